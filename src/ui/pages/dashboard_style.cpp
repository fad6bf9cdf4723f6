// The Scanner page's own style sheet. It is set on the page, so it wins over the application
// style sheet inside the page; its fonts are in pixels so the dense tables keep their size on
// screens with other point scalings.

#include "dashboard_page.h"

namespace {

// Builds a pixel length for the sheet, so px(12) gives "12px". Zero keeps its unit too, as "0px".
QString px(int size) {
    return QString::number(size) + QStringLiteral("px");
}

}  // namespace

QString dashboard_stylesheet(const Theme& t) {
    // The full border shorthand, shared by the rules below. Hover, focus and checked rules set
    // border-color alone, so the width stays 1px and nothing shifts when the state changes.
    const QString line = QStringLiteral("1px solid ") + t.border;
    // The accent and its hover shade are different fills, so the text colour is asked for
    // separately for each of them.
    const QString on_accent = text_on(t.accent, t);
    const QString on_accent_hover = text_on(t.accent_hover, t);
    const QString transparent = QStringLiteral("transparent");
    const QString none = QStringLiteral("none");

    // Plain type selectors first: the named roles below outrank them by their id, and among
    // equal selectors the later rule wins, so the order of this list is the order of the look.
    QString sheet;
    // Reserves room for the whole sheet at once, so that the many appends need not keep moving it.
    // It is a size hint, not a limit.
    sheet.reserve(7000);
    // A QWidget selector also matches its subclasses, so this is the base look of the page. It has
    // to stay first: placed after the QLabel rule, which ranks the same, it would give labels an
    // opaque background again.
    add_style_rule(sheet, "QWidget",
                   {{"background-color", t.background},
                    {"color", t.text},
                    {"font-family", QStringLiteral("\"Segoe UI\"")},
                    {"font-size", px(12)}});
    // Labels would otherwise paint the page background as a box on the lighter or darker surface
    // of a card.
    add_style_rule(sheet, "QLabel", {{"background-color", transparent}, {"color", t.text}});
    add_style_rule(sheet, "QFrame#Card, QFrame#MiniCard",
                   {{"background-color", t.surface}, {"border", line}, {"border-radius", px(7)}});
    // MiniCard shares the shape above but is left out here, so it does not react to the mouse.
    add_style_rule(sheet, "QFrame#Card:hover", {{"border-color", t.accent}});
    add_style_rule(sheet, "QLabel#SectionTitle",
                   {{"color", t.text},
                    {"font-size", px(14)},
                    {"font-weight", QStringLiteral("700")},
                    {"padding", QStringLiteral("1px 2px 4px 2px")}});
    add_style_rule(
        sheet, "QLabel#PageTitle",
        {{"color", t.text}, {"font-size", px(20)}, {"font-weight", QStringLiteral("800")}});
    add_style_rule(sheet, "QLabel#BrandTitle",
                   {{"color", t.accent},
                    {"font-size", px(34)},
                    {"font-weight", QStringLiteral("800")},
                    {"font-style", QStringLiteral("italic")}});
    add_style_rule(sheet, "QLabel#Muted", {{"color", t.muted}, {"font-size", px(11)}});
    // A qproperty- entry sets the widget's own property when the style is applied, so an alignment
    // given in code before that is overwritten.
    add_style_rule(sheet, "QLabel#MiniTitle",
                   {{"color", t.muted},
                    {"font-size", px(10)},
                    {"font-weight", QStringLiteral("700")},
                    {"qproperty-alignment", QStringLiteral("AlignCenter")}});
    add_style_rule(sheet, "QLabel#MiniValue",
                   {{"color", t.text},
                    {"font-size", px(13)},
                    {"font-weight", QStringLiteral("700")},
                    {"qproperty-alignment", QStringLiteral("AlignCenter")}});
    add_style_rule(sheet, "QLabel#PanelCaption",
                   {{"color", t.text}, {"font-weight", QStringLiteral("700")}});
    // The id lets this rule win over the plain QPushButton rule further down. That rule still
    // supplies what is not named here, such as the font weight of 600.
    add_style_rule(sheet, "QPushButton#Badge",
                   {{"background-color", t.surface_alt},
                    {"border", line},
                    {"border-radius", px(5)},
                    {"color", t.text},
                    {"padding", QStringLiteral("4px 9px")},
                    {"font-size", px(11)}});
    // The badge's background is set by id and so outranks QPushButton:hover. Without a hover rule
    // of its own a badge would keep its fill under the mouse.
    add_style_rule(sheet, "QPushButton#Badge:hover",
                   {{"background-color", t.table_header}, {"border-color", t.accent}});
    // Has the same rank as the hover rule above and must follow it, so that a checked badge keeps
    // its accent fill while the mouse is over it.
    add_style_rule(
        sheet, "QPushButton#Badge:checked",
        {{"background-color", t.accent}, {"border-color", t.accent}, {"color", on_accent}});
    add_style_rule(
        sheet, "QFrame#KSECard",
        {{"background-color", t.surface_alt}, {"border", line}, {"border-radius", px(7)}});
    add_style_rule(
        sheet, "QLabel#KSEName",
        {{"color", t.text}, {"font-size", px(12)}, {"font-weight", QStringLiteral("800")}});
    add_style_rule(
        sheet, "QLabel#KSEValue",
        {{"color", t.text}, {"font-size", px(18)}, {"font-weight", QStringLiteral("900")}});
    // Names no colour, so the one from the plain QLabel rule applies unless the label is given its
    // own.
    add_style_rule(sheet, "QLabel#KSEChange",
                   {{"font-size", px(12)}, {"font-weight", QStringLiteral("800")}});
    // The three moods share this shape, and the rules below add only their colours. A new mood
    // needs its name here as well as a colour rule.
    add_style_rule(sheet, "QLabel#KSEMoodBull, QLabel#KSEMoodBear, QLabel#KSEMoodNeutral",
                   {{"border-radius", px(5)},
                    {"padding", QStringLiteral("6px 10px")},
                    {"font-size", px(11)},
                    {"font-weight", QStringLiteral("900")}});
    // The bull and bear pairs are fixed colours, dark fill with pale text, and stay the same in
    // every theme. The neutral one follows the theme.
    add_style_rule(
        sheet, "QLabel#KSEMoodBull",
        {{"background-color", QStringLiteral("#14532d")}, {"color", QStringLiteral("#dcfce7")}});
    add_style_rule(
        sheet, "QLabel#KSEMoodBear",
        {{"background-color", QStringLiteral("#991b1b")}, {"color", QStringLiteral("#fee2e2")}});
    add_style_rule(sheet, "QLabel#KSEMoodNeutral",
                   {{"background-color", t.table_header}, {"color", t.text}});
    add_style_rule(sheet, "QLineEdit, QComboBox",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-radius", px(5)},
                    {"padding", QStringLiteral("7px 10px")},
                    {"selection-background-color", t.selection}});
    // Outranks the border of the plain rule through its :focus state and changes only the colour.
    add_style_rule(sheet, "QLineEdit:focus, QComboBox:focus", {{"border-color", t.accent}});
    // The length chooser of "All Stocks" sits among the badges and keeps to their size.
    add_style_rule(sheet, "QComboBox#AllStocksLimit",
                   {{"padding", QStringLiteral("3px 9px")}, {"font-size", px(11)}});
    // Base look of the buttons. Named buttons override single entries of it and inherit the rest,
    // so a change here also reaches Primary, Period and Badge wherever they do not set that entry.
    add_style_rule(sheet, "QPushButton",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-radius", px(5)},
                    {"padding", QStringLiteral("7px 12px")},
                    {"font-weight", QStringLiteral("600")}});
    add_style_rule(sheet, "QPushButton:hover",
                   {{"background-color", t.table_header}, {"border-color", t.accent}});
    add_style_rule(
        sheet, "QPushButton#Primary, QPushButton#PeriodActive",
        {{"background-color", t.accent}, {"border-color", t.accent}, {"color", on_accent}});
    // The accent fill is set by id and would beat QPushButton:hover, so the hover shade needs the
    // ids too. The text colour changes with it, to suit the new fill.
    add_style_rule(sheet, "QPushButton#Primary:hover, QPushButton#PeriodActive:hover",
                   {{"background-color", t.accent_hover}, {"color", on_accent_hover}});
    // Both names get the same padding and font size, so the active period button is as large as
    // its neighbours.
    add_style_rule(sheet, "QPushButton#Period, QPushButton#PeriodActive",
                   {{"padding", QStringLiteral("6px 7px")}, {"font-size", px(11)}});
    // The alternate colour shows only in views that have alternating rows switched on. With the
    // outline off, no focus frame is drawn around the current cell.
    add_style_rule(sheet, "QTableWidget, QListWidget",
                   {{"background-color", t.surface},
                    {"alternate-background-color", t.row_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-radius", px(4)},
                    {"gridline-color", t.border},
                    {"outline", none}});
    add_style_rule(sheet, "QTableWidget::item", {{"padding", QStringLiteral("3px 7px")}});
    // The text colour is stated as well, so that selected rows keep the theme's text instead of
    // the platform's highlight text.
    add_style_rule(sheet, "QTableWidget::item:selected, QListWidget::item:selected",
                   {{"background-color", t.selection}, {"color", t.text}});
    // The border shorthand has to come before the two sides: after them it would clear the lines
    // it is meant to leave.
    add_style_rule(sheet, "QHeaderView::section",
                   {{"background-color", t.table_header},
                    {"color", t.text},
                    {"border", none},
                    {"border-right", line},
                    {"border-bottom", line},
                    {"padding", QStringLiteral("7px 5px")},
                    {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QListWidget::item",
                   {{"border-bottom", line}, {"padding", QStringLiteral("8px 7px")}});
    // Replaces only the padding; the separating line still comes from the QListWidget::item rule.
    add_style_rule(sheet, "QListWidget#MomentumList::item", {{"padding", px(7)}});
    // Every scrolling widget names its viewport qt_scrollarea_viewport.
    add_style_rule(sheet, "QAbstractScrollArea > QWidget#qt_scrollarea_viewport",
                   {{"background-color", t.surface}, {"color", t.text}});
    add_style_rule(sheet, "QScrollBar:vertical",
                   {{"background-color", t.surface}, {"width", px(9)}, {"margin", px(0)}});
    // The minimum height keeps the handle large enough to grab when the content is very long.
    add_style_rule(
        sheet, "QScrollBar::handle:vertical",
        {{"background-color", t.border}, {"min-height", px(28)}, {"border-radius", px(4)}});
    // A height of zero removes the arrow buttons at both ends of the bar.
    add_style_rule(sheet, "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
                   {{"height", px(0)}});
    // The wide tables also scroll sideways; without these rules that bar would keep the
    // toolkit's light default in the dark themes.
    add_style_rule(sheet, "QScrollBar:horizontal",
                   {{"background-color", t.surface}, {"height", px(9)}, {"margin", px(0)}});
    // Mirrors the vertical handle, so the minimum is a width here.
    add_style_rule(
        sheet, "QScrollBar::handle:horizontal",
        {{"background-color", t.border}, {"min-width", px(28)}, {"border-radius", px(4)}});
    add_style_rule(sheet, "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
                   {{"width", px(0)}});
    add_style_rule(sheet, "QSplitter::handle", {{"background-color", t.border}});
    // The state names the splitter's direction: a vertical splitter stacks its panes, so its
    // handle is a flat bar and is sized by height.
    add_style_rule(sheet, "QSplitter::handle:vertical",
                   {{"height", px(7)},
                    {"border-top", line},
                    {"border-bottom", QStringLiteral("1px solid ") + t.background}});
    add_style_rule(sheet, "QSplitter::handle:hover", {{"background-color", t.accent}});
    // The page's own rules outrank the application's, so the disabled and open states of its
    // controls are stated again here.
    add_control_state_rules(sheet, t);
    return sheet;
}
