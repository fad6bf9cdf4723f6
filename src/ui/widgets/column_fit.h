#pragma once
// Widths that follow a table's texts. A section narrower than its heading, at the header's own
// font (the themes' headings are bold) with room for the sort arrow, is widened to it; so is a
// column narrower than the widest of the texts it is there to show (a verdict such as
// "STRONG MOMENTUM CONFIRMED", never to be read as "STRONG MOMENTUM …"). It happens when the
// table is set up, again at each change of style or font (a theme switch) and of the headings,
// and after a width set by the program (a saved layout, a reset); a width the user drags stays
// as the user left it.

#include <QHash>
#include <QObject>
#include <QStringList>

class QHeaderView;
class QTableView;
class QWidget;

class ColumnFit : public QObject {
    Q_OBJECT
public:
    // Owned by the view's header.
    explicit ColumnFit(QTableView* view);

    // Column `column` also fits each of `texts` whole in a cell.
    void set_key_texts(int column, const QStringList& texts);

    // The least width of `column`: its heading's, and its key texts'.
    int least_width(int column) const;
    // Widens every section narrower than its least width.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fit_later();

    QTableView* _view;
    QHeaderView* _header;
    QWidget* _header_viewport;
    QHash<int, QStringList> _key_texts;
    bool _dragging = false;
    bool _fitting = false;
    bool _queued = false;
};
