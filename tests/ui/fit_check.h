#pragma once
// Finds the texts a widget tree shows only in part: labels cut or elided, header sections
// narrower than their headings (at the section's own font, e.g. a style sheet's bold), buttons,
// check boxes, tabs and combo boxes narrower than their texts, line edits whose placeholder is cut,
// and visible widgets of one layout lying over each other. Only widgets on screen are looked at
// (a hidden page, or a widget inside a hidden one, is skipped).

#include <QList>
#include <QString>

class QTableView;
class QWidget;

namespace fit_check {

enum class Kind {
    label_cut,        // a QLabel narrower (or lower) than its text, or a word wider than it
    label_elided,     // a label showing the start of its text and "…"
    header_cut,       // a header section narrower than its heading
    button_cut,       // a button, check box or radio button narrower than its text
    tabs_cut,         // a tab bar whose tabs do not all fit (scroll arrows) or a tab cut
    combo_cut,        // a combo box narrower than its current text
    placeholder_cut,  // an empty line edit narrower than its placeholder text
    overlap,          // two visible widgets of one layout over each other
    cell_elided,      // a table cell narrower than its text (elided_cells only)
};

QString kind_name(Kind kind);

struct Problem {
    Kind kind;
    QString path;    // object path from the root: "MainWindow/…/QLabel#Title"
    QString text;    // the text concerned (for an overlap, the two widgets' texts)
    QString detail;  // widths and what was expected
    QString describe() const;
};

struct Options {
    // Labels that elide by design with the whole text in their tool tip pass.
    bool elided_with_whole_tool_tip_ok = false;
};

// Every problem of the visible widgets of `root` and below.
QList<Problem> check(const QWidget* root, const Options& options = {});

// The visible rows' cells of `columns` (model columns) of `view` whose text needs more width than
// the cell has.
QList<Problem> elided_cells(const QTableView* view, const QList<int>& columns);

// One problem a line, for a failure message.
QString describe(const QList<Problem>& problems);

// The object path of `widget` below `root` (class names, "#objectName" where one is set).
QString object_path(const QWidget* widget, const QWidget* root = nullptr);

}  // namespace fit_check
