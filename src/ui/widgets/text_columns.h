#pragma once
// Column widths that follow the text of a small table kept in a narrow card: every column at
// least as wide as its heading and its widest cell, and the room the view has beyond that
// shared out towards the columns' preferred widths, so the last column is whole on screen at
// every width the card allows. The view's least width holds all columns at their text widths
// (with its frame and vertical scroll bar), which is what keeps the card from getting narrower.
// The widths are worked out again when the view is resized or its style or font changes; new
// rows only widen a column too narrow for them, so a width the user dragged stays until then.

#include <QObject>

#include <vector>

class ColumnFit;
class QTableView;
class QWidget;

class TextColumns : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        // As above: the columns share the view's width, and the view holds them all.
        share_width,
        // Only widens a column too narrow for its heading or a cell; the view scrolls sideways
        // as before (a live table whose figures grow).
        widen_only,
    };
    // `preferred`: the widths the columns take when the view has room for them all (columns
    // without an entry prefer their text width); unused when widening only.
    static TextColumns* install(QTableView* view, std::vector<int> preferred,
                                Mode mode = Mode::share_width);

    // Sets the widths now.
    void fit();
    // The width column `column` needs for its heading and cells.
    int text_width(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextColumns(QTableView* view, std::vector<int> preferred, Mode mode);
    void _later(bool whole);
    void _widen();
    void _hold(int need_total);

    QTableView* _view;
    QWidget* _viewport;
    ColumnFit* _headings;  // the headings' widths
    std::vector<int> _preferred;
    mutable std::vector<int> _heading_widths;  // -1: to be measured
    Mode _mode;
    bool _queued = false;
    bool _whole = false;
    bool _hidden_change = false;  // the rows changed while the view was out of sight
};
