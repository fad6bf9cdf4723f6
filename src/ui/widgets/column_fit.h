#pragma once
// Column widths that follow the text of a small table kept in a narrow card: every column at
// least as wide as its heading and its widest cell, and the room the view has beyond that
// shared out towards the columns' preferred widths, so the last column is whole on screen at
// every width the card allows. The view's least width holds all columns at their text widths
// (with its frame and vertical scroll bar), which is what keeps the card from getting narrower.
// The widths are worked out again when the view is resized or its style or font changes; new
// rows only widen a column too narrow for them, so a width the user dragged stays until then.

#include <QObject>
#include <QStringList>

#include <vector>

class QHeaderView;
class QTableView;

// The width section `logical` of a horizontal header needs for its whole heading in the
// header's style (the style sheet's padding and bold), with room for the sort arrow wherever the
// header shows one, since any heading may become the sorted one.
int heading_width(const QHeaderView* header, int logical);

// Widens every section narrower than its heading, now and whenever the header's style or font
// or the headings change, and after a width the program sets (a saved layout, "Reset Columns");
// wider sections (the page's widths, the user's) are left as they are, and so is a width the
// user drags.
void keep_headings_whole(QHeaderView* header);
// As keep_headings_whole, and column `column` of `view` is also kept as wide as the widest of
// `texts` needs in a cell: a column of verdicts reads "STRONG MOMENTUM CONFIRMED" whole before
// any row shows it, never "STRONG MOMENTUM …".
void keep_texts_whole(QTableView* view, int column, const QStringList& texts);
// The least width those two keep for section `logical`.
int kept_width(const QHeaderView* header, int logical);

class ColumnFit : public QObject {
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
    static ColumnFit* install(QTableView* view, std::vector<int> preferred,
                              Mode mode = Mode::share_width);

    // Sets the widths now.
    void fit();
    // The width column `column` needs for its heading and cells.
    int text_width(int column) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColumnFit(QTableView* view, std::vector<int> preferred, Mode mode);
    void _later(bool whole);
    void _widen();
    void _hold(int need_total);

    QTableView* _view;
    std::vector<int> _preferred;
    mutable std::vector<int> _heading_widths;  // -1: to be measured
    Mode _mode;
    bool _queued = false;
    bool _whole = false;
    bool _hidden_change = false;  // the rows changed while the view was out of sight
};
