#pragma once
// Keeps a table's first columns in view while it scrolls sideways: a second view laid over the
// left edge of the table, showing the same model and the same selection, with only the first
// columns visible. It appears once the table is scrolled sideways, so an unscrolled table works
// exactly as without it; rows, widths, hidden rows, vertical scrolling and the sort follow the
// table, and clicks on it act on the table. No column shows in part beside it: one cut by its edge
// is covered whole until it comes out whole.

#include <QObject>

class QTableView;
class QTableWidget;

class FrozenColumns : public QObject {
    Q_OBJECT
public:
    // Owned by `table` (through its overlay view); freezes its columns 0 .. count - 1.
    FrozenColumns(QTableWidget* table, int count);

    QTableView* view() const { return _view; }
    // How many leading columns it keeps in view.
    int count() const { return _count; }
    // The width the frozen columns cover.
    int frozen_width() const;
    // The width the overlay covers: the frozen columns, and once the table is scrolled sideways
    // the rest of a column whose start is hidden under them.
    int covered_width() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _update_geometry();
    void _update_visibility();
    void _hide_columns();
    void _sync_rows();

    QTableWidget* _table;
    int _count;
    QTableView* _view;
};
