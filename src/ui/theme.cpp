/*
 * Defines the built-in themes, turns one into the application's style sheet and supplies the
 * signal colours that are set directly on items and labels. The sheet is a pure function of the
 * theme: stylesheet() appends rules in a fixed order, takes in the control states halfway through
 * and picks the text on accent fills by contrast. The signal colours form a separate set, chosen
 * by the theme's name. A coloured table or list item also stores its tone, so the recolour
 * functions can repaint it for another theme without knowing why it was coloured.
 */
#include "theme.h"

#include <QListWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

// Order of the fields: name, background, surface, surface_alt, border, text, muted, accent,
// accent_hover, positive, negative, warning, table_header, row_alt, selection.
std::vector<Theme> built_in_themes() {
    // The values are matched to the fields by position, and all are strings, so two swapped
    // colours still compile. The name "Signature Light" is also tested in signal_colours();
    // renaming it here alone would give that theme the bright set meant for dark backgrounds.
    return {
        {"Graphite Pro", "#0B0F17", "#121824", "#182131", "#293548", "#F4F7FB", "#94A3B8",
         "#4F7CFF", "#6C91FF", "#24C875", "#FF5C67", "#F2B84B", "#1B2535", "#101722", "#253A66"},
        {"Midnight Terminal", "#07111F", "#0D1A2B", "#13243A", "#203956", "#EAF2FF", "#8FA8C7",
         "#28A9FF", "#54BCFF", "#29D391", "#FF6375", "#FFBF5C", "#12263C", "#0A1727", "#17466D"},
        {"Signature Light", "#F3F6FB", "#FFFFFF", "#F7F9FC", "#D9E1EC", "#152033", "#5B6B80",
         "#245EDB", "#174BBF", "#166534", "#B91C1C", "#92400E", "#EAF0F8", "#F8FAFD", "#D9E6FF"},
    };
}

}  // namespace

ThemeCatalogue::ThemeCatalogue(std::vector<Theme> themes) : _themes(std::move(themes)) {}

bool ThemeCatalogue::contains(const QString& name) const {
    return find(name) != nullptr;
}

// The name must match exactly, including case. The pointer leads into the catalogue's own vector
// and is valid as long as the catalogue is; an unknown name gives null.
const Theme* ThemeCatalogue::find(const QString& name) const {
    for (const Theme& theme : _themes) {
        if (theme.name == name) {
            return &theme;
        }
    }
    return nullptr;
}

// For callers to whom an unknown name is an error; theme_by_name() is the forgiving way in.
const Theme& ThemeCatalogue::at(const QString& name) const {
    if (const Theme* theme = find(name)) {
        return *theme;
    }
    throw std::out_of_range("no theme named " + name.toStdString());
}

QStringList ThemeCatalogue::names() const {
    QStringList result;
    for (const Theme& theme : _themes) {
        result.append(theme.name);
    }
    return result;
}

// Built while the program starts. The order of such set-up between source files is not fixed, so a
// static initialiser elsewhere must not use it.
const ThemeCatalogue THEMES{built_in_themes()};

// An unknown name, an empty one included, falls back to the default theme. The default goes
// through at(), so a default name missing from the catalogue throws instead of returning a
// dangling reference.
const Theme& theme_by_name(const QString& name) {
    if (const Theme* theme = THEMES.find(name)) {
        return *theme;
    }
    return THEMES.at(DEFAULT_THEME_NAME);
}

// Appends one rule, a declaration per line, so the sheet stays readable when dumped while
// tracking down a styling problem.
void add_style_rule(QString& sheet, const char* selector, StyleDeclarations declarations) {
    // The texts go in unescaped, so a selector or value must already be valid style sheet text.
    // "QLabel#Muted" with one colour becomes "QLabel#Muted {", an indented "color: #94A3B8;" and
    // "}", each on its own line.
    sheet += QLatin1String(selector);
    sheet += QLatin1String(" {\n");
    // Declarations keep the order they are given in. Callers rely on this where "border" is
    // followed by "border-right" or "border-bottom", because the later one replaces a single side
    // of the earlier.
    for (const auto& [property, value] : declarations) {
        sheet += QLatin1String("    ");
        sheet += QLatin1String(property);
        sheet += QLatin1String(": ");
        sheet += value;
        sheet += QLatin1String(";\n");
    }
    sheet += QLatin1String("}\n");
}

namespace {

// The arrow images ship as resources, one per direction and theme colour, named by the
// colour's hex digits (theme_images/ holds a 1x and a 2x copy of each).
QString arrow_image(const char* direction, const QString& colour) {
    // Cuts off the "#" and lower-cases the rest: "down" with "#94A3B8" asks for
    // arrow_down_94a3b8.png. Arrows are drawn in the muted, accent and border colours, so a theme
    // with a new value for one of these needs images of that name.
    return QStringLiteral("url(:/virellan/theme/arrow_%1_%2.png)")
        .arg(QLatin1String(direction), colour.mid(1).toLower());
}

}  // namespace

// Adds the arrows, the check box and the disabled look. The rules build on each other: plain
// first, then hover, then disabled, so that of two with equal specificity the disabled one wins.
// They also count on the field borders and padding that stylesheet() has set before calling this.
void add_control_state_rules(QString& sheet, const Theme& t) {
    const QString none = QStringLiteral("none");
    const QString transparent = QStringLiteral("transparent");
    const QString arrow_width = QStringLiteral("10px");
    const QString arrow_height = QStringLiteral("6px");
    // Once a sheet gives a combo box or spin box a border the toolkit stops drawing its
    // arrows, so the sheet draws them itself in the theme's muted text colour.
    add_style_rule(sheet, "QComboBox::drop-down, QDateTimeEdit::drop-down",
                   {{"subcontrol-origin", QStringLiteral("padding")},
                    {"subcontrol-position", QStringLiteral("center right")},
                    {"border", none},
                    {"background-color", transparent},
                    {"width", QStringLiteral("20px")}});
    add_style_rule(sheet, "QComboBox::down-arrow, QDateTimeEdit::down-arrow",
                   {{"image", arrow_image("down", t.muted)},
                    {"width", arrow_width},
                    {"height", arrow_height}});
    // A combo box opens a plain list under itself: the menu-like list the toolkit opens
    // otherwise paints its margins with the toolkit's light menu panel, white bands above
    // and below the items on a dark theme.
    add_style_rule(sheet, "QComboBox", {{"combobox-popup", QStringLiteral("0")}});
    add_style_rule(sheet, "QComboBox QAbstractItemView::item",
                   {{"min-height", QStringLiteral("24px")}});
    // A combo box is in the "on" state while its list is open, so the arrow keeps the accent even
    // when the pointer has moved into the list.
    add_style_rule(sheet, "QComboBox::down-arrow:on, QComboBox::down-arrow:hover",
                   {{"image", arrow_image("down", t.accent)}});
    // Placed from the border and not from the padding: the fields have 6px 8px of padding, which
    // would otherwise push the buttons inwards and squeeze them.
    add_style_rule(sheet, "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button",
                   {{"subcontrol-origin", QStringLiteral("border")},
                    {"width", QStringLiteral("18px")},
                    {"border", none},
                    {"background-color", transparent}});
    add_style_rule(sheet, "QAbstractSpinBox::up-button",
                   {{"subcontrol-position", QStringLiteral("top right")}});
    add_style_rule(sheet, "QAbstractSpinBox::down-button",
                   {{"subcontrol-position", QStringLiteral("bottom right")}});
    add_style_rule(
        sheet, "QAbstractSpinBox::up-arrow",
        {{"image", arrow_image("up", t.muted)}, {"width", arrow_width}, {"height", arrow_height}});
    add_style_rule(sheet, "QAbstractSpinBox::down-arrow",
                   {{"image", arrow_image("down", t.muted)},
                    {"width", arrow_width},
                    {"height", arrow_height}});
    add_style_rule(sheet, "QAbstractSpinBox::up-arrow:hover",
                   {{"image", arrow_image("up", t.accent)}});
    add_style_rule(sheet, "QAbstractSpinBox::down-arrow:hover",
                   {{"image", arrow_image("down", t.accent)}});
    // The toolkit's own check box square is drawn in the window colours and vanishes on the
    // dark themes; this one has the field colours and fills with the accent when ticked.
    add_style_rule(sheet, "QCheckBox",
                   {{"background-color", transparent}, {"spacing", QStringLiteral("6px")}});
    add_style_rule(sheet, "QCheckBox::indicator",
                   {{"width", QStringLiteral("14px")},
                    {"height", QStringLiteral("14px")},
                    {"border", QStringLiteral("1px solid ") + t.muted},
                    {"border-radius", QStringLiteral("3px")},
                    {"background-color", t.surface_alt}});
    // Changes the border colour alone; size, radius and fill still come from the rule above.
    add_style_rule(sheet, "QCheckBox::indicator:hover", {{"border-color", t.accent}});
    add_style_rule(sheet, "QCheckBox::indicator:checked",
                   {{"background-color", t.accent},
                    {"border-color", t.accent},
                    {"image", QStringLiteral("url(:/virellan/theme/check_ffffff.png)")}});
    add_style_rule(sheet, "QCheckBox:disabled", {{"color", t.muted}});
    add_style_rule(sheet, "QCheckBox::indicator:disabled",
                   {{"background-color", t.background}, {"border-color", t.border}});
    // Two states make this more specific than the checked rule, so the accent gives way to the
    // border colour. The tick image is not reset and still shows, which tells a disabled ticked
    // box from a disabled empty one.
    add_style_rule(sheet, "QCheckBox::indicator:checked:disabled",
                   {{"background-color", t.border}, {"border-color", t.border}});
    // A control that cannot be used sinks to the window background and greys its text, and
    // a primary button loses its accent, so nobody clicks at a control that will not answer.
    add_style_rule(
        sheet,
        "QPushButton:disabled, QPushButton#Primary:disabled, QPushButton#TopNav:disabled, "
        "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, "
        "QDoubleSpinBox:disabled, QDateTimeEdit:disabled, QDateEdit:disabled",
        {{"background-color", t.background}, {"color", t.muted}, {"border-color", t.border}});
    // Names the sub-controls again because the rule above styles the fields themselves, while the
    // arrows are images with a colour of their own.
    add_style_rule(sheet,
                   "QComboBox::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled, "
                   "QAbstractSpinBox::down-arrow:disabled",
                   {{"image", arrow_image("down", t.border)}});
    add_style_rule(sheet, "QAbstractSpinBox::up-arrow:disabled",
                   {{"image", arrow_image("up", t.border)}});
}

// Builds the whole sheet anew from the theme's fields and keeps no state, so a theme change means
// calling it again and applying the result. Names after "#" are object names set on widgets
// elsewhere; a changed object name loses its style without an error.
QString stylesheet(const Theme& t) {
    const QString line = QStringLiteral("1px solid ") + t.border;
    // Worked out separately for the accent and its hover shade, since white may be readable on one
    // and not on the other.
    const QString on_accent = text_on(t.accent, t);
    const QString on_accent_hover = text_on(t.accent_hover, t);
    const QString none = QStringLiteral("none");

    // Order matters: a later rule of equal specificity wins, so the generic widget colours come
    // first and the scroll viewports, lists and tables override them further down.
    QString sheet;
    // Saves repeated growth while the rules are appended. It is not a limit: a longer sheet still
    // fits.
    sheet.reserve(6000);
    add_style_rule(
        sheet, "*",
        {{"font-family", QStringLiteral("\"Segoe UI\"")}, {"font-size", QStringLiteral("10pt")}});
    // A type selector also matches subclasses, so this reaches labels, buttons and fields too and
    // is the base that the later rules override.
    add_style_rule(sheet, "QMainWindow, QWidget",
                   {{"background-color", t.background}, {"color", t.text}});
    add_style_rule(sheet, "QFrame#Card",
                   {{"background-color", t.surface},
                    {"border", line},
                    {"border-radius", QStringLiteral("10px")}});
    // The rule above gives every widget the window background; texts inside a card show the
    // card through them instead of sitting on a dark strip.
    add_style_rule(sheet, "QFrame#Card QLabel, QFrame#MiniCard QLabel",
                   {{"background-color", QStringLiteral("transparent")}});
    add_style_rule(sheet, "QLabel#AppTitle",
                   {{"font-size", QStringLiteral("16pt")}, {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QLabel#PageTitle",
                   {{"font-size", QStringLiteral("18pt")}, {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QLabel#CardTitle",
                   {{"color", t.muted},
                    {"font-size", QStringLiteral("9pt")},
                    {"font-weight", QStringLiteral("600")}});
    add_style_rule(sheet, "QLabel#CardValue",
                   {{"font-size", QStringLiteral("18pt")}, {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QLabel#Muted", {{"color", t.muted}});
    add_style_rule(sheet, "QLabel#BrandTitle",
                   {{"color", t.accent},
                    {"font-size", QStringLiteral("24pt")},
                    {"font-weight", QStringLiteral("800")}});
    add_style_rule(sheet, "QLabel#SectionTitle",
                   {{"font-size", QStringLiteral("11pt")}, {"font-weight", QStringLiteral("700")}});
    // The second selector is needed inside cards. "QFrame#Card QLabel" counts one id and two types
    // and would beat "QLabel#Badge" with one id and one type, making the badge transparent.
    // "QFrame QLabel#Badge" has the same weight as the card rule and comes later, so it wins.
    add_style_rule(sheet, "QLabel#Badge, QFrame QLabel#Badge",
                   {{"background-color", t.surface_alt},
                    {"border", line},
                    {"border-radius", QStringLiteral("10px")},
                    {"padding", QStringLiteral("5px 9px")},
                    {"font-weight", QStringLiteral("600")}});
    add_style_rule(sheet, "QFrame#MiniCard",
                   {{"background-color", t.surface},
                    {"border", line},
                    {"border-radius", QStringLiteral("9px")}});
    add_style_rule(sheet, "QLabel#MiniTitle",
                   {{"color", t.muted},
                    {"font-size", QStringLiteral("8pt")},
                    {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QLabel#MiniValue",
                   {{"color", t.text},
                    {"font-size", QStringLiteral("11pt")},
                    {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QPushButton",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-radius", QStringLiteral("7px")},
                    {"padding", QStringLiteral("7px 12px")},
                    {"font-weight", QStringLiteral("600")}});
    add_style_rule(sheet, "QPushButton:hover",
                   {{"border-color", t.accent}, {"background-color", t.table_header}});
    // Sets the colour of the border alone; its width and style come from the plain button rule.
    // The id outranks "QPushButton:hover", which is why hovering needs a rule of its own below.
    add_style_rule(
        sheet, "QPushButton#Primary",
        {{"background-color", t.accent}, {"color", on_accent}, {"border-color", t.accent}});
    add_style_rule(sheet, "QPushButton#Primary:hover",
                   {{"background-color", t.accent_hover}, {"color", on_accent_hover}});
    add_style_rule(sheet, "QPushButton#TopNav", {{"padding", QStringLiteral("7px 14px")}});
    // The open page's button in the navigation row stays checked.
    add_style_rule(
        sheet, "QPushButton#TopNav:checked",
        {{"background-color", t.accent}, {"color", on_accent}, {"border-color", t.accent}});
    add_style_rule(sheet, "QPushButton#TopNav:checked:hover",
                   {{"background-color", t.accent_hover}, {"color", on_accent_hover}});
    // These need their own fill because the generic rule would paint them in the window
    // background. Their padding is also what the arrows and step buttons below are placed against.
    add_style_rule(sheet,
                   "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QDateEdit",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-radius", QStringLiteral("6px")},
                    {"padding", QStringLiteral("6px 8px")}});
    // The opened list is a view of its own inside the combo box and does not take over the field's
    // colours, so it is styled separately.
    add_style_rule(sheet, "QComboBox QAbstractItemView",
                   {{"background-color", t.surface},
                    {"color", t.text},
                    {"border", line},
                    {"selection-background-color", t.selection},
                    {"selection-color", t.text},
                    {"outline", none}});
    // Must follow the button and field rules. "QPushButton#Primary:disabled" weighs as much as
    // "QPushButton#Primary:hover", and "#TopNav:disabled" as much as "#TopNav:checked", so a
    // disabled button would keep its accent if these rules came first.
    add_control_state_rules(sheet, t);
    // The pane moves up by one pixel so that its top border lies under the tabs' lower edge and
    // the two join without a gap.
    add_style_rule(sheet, "QTabWidget::pane",
                   {{"background-color", t.surface},
                    {"border", line},
                    {"border-radius", QStringLiteral("7px")},
                    {"top", QStringLiteral("-1px")}});
    // "border-bottom" has to stay after "border", which sets all four sides: the other way round
    // the line between a tab and its pane would come back.
    add_style_rule(sheet, "QTabBar::tab",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"border-bottom", none},
                    {"padding", QStringLiteral("7px 14px")},
                    {"margin-right", QStringLiteral("3px")},
                    {"min-width", QStringLiteral("105px")},
                    {"font-weight", QStringLiteral("600")}});
    add_style_rule(
        sheet, "QTabBar::tab:selected",
        {{"background-color", t.accent}, {"color", on_accent}, {"border-color", t.accent}});
    // Restricted to tabs that are not selected. A plain hover rule would weigh as much as the
    // selected one and come later, so the open tab would lose its accent under the pointer.
    add_style_rule(sheet, "QTabBar::tab:!selected:hover",
                   {{"background-color", t.table_header}, {"border-color", t.accent}});
    // Every scrolling widget names its viewport qt_scrollarea_viewport; the id makes this rule
    // outrank the generic widget background above.
    add_style_rule(sheet, "QScrollArea, QAbstractScrollArea > QWidget#qt_scrollarea_viewport",
                   {{"background-color", t.surface}, {"color", t.text}, {"border", none}});
    add_style_rule(
        sheet, "QListWidget",
        {{"background-color", QStringLiteral("transparent")}, {"color", t.text}, {"border", none}});
    add_style_rule(sheet, "QListWidget::item",
                   {{"border-bottom", line}, {"padding", QStringLiteral("5px 3px")}});
    // QTableView, not only QTableWidget: model-backed tables would otherwise keep the toolkit's
    // white alternate rows.
    add_style_rule(sheet, "QTableView",
                   {{"background-color", t.surface},
                    {"alternate-background-color", t.row_alt},
                    {"color", t.text},
                    {"gridline-color", t.border},
                    {"border", line},
                    {"selection-background-color", t.selection},
                    // Without it the toolkit's white highlighted text sits on
                    // the light theme's pale selection and cannot be read.
                    {"selection-color", t.text},
                    {"border-radius", QStringLiteral("8px")}});
    // Each section draws its right edge alone; with a full border, neighbouring sections would
    // show a double line.
    add_style_rule(sheet, "QHeaderView::section",
                   {{"background-color", t.table_header},
                    {"color", t.text},
                    {"border", none},
                    {"border-right", line},
                    {"padding", QStringLiteral("8px")},
                    {"font-weight", QStringLiteral("700")}});
    // The header's strip beyond its last section.
    add_style_rule(sheet, "QHeaderView", {{"background-color", t.surface}});
    // The square where a scroll area's two scroll bars meet.
    add_style_rule(sheet, "QAbstractScrollArea::corner",
                   {{"background-color", t.surface}, {"border", none}});
    add_style_rule(
        sheet, "QTableCornerButton::section",
        {{"background-color", t.table_header}, {"border", none}, {"border-right", line}});
    add_style_rule(sheet, "QScrollBar:vertical",
                   {{"background-color", t.surface},
                    {"width", QStringLiteral("11px")},
                    {"margin", QStringLiteral("0px")}});
    // The minimum length keeps the handle large enough to grasp in a long table, where its share
    // of the bar would shrink to a few pixels.
    add_style_rule(sheet, "QScrollBar::handle:vertical",
                   {{"background-color", t.border},
                    {"min-height", QStringLiteral("28px")},
                    {"border-radius", QStringLiteral("5px")}});
    add_style_rule(sheet, "QScrollBar:horizontal",
                   {{"background-color", t.surface},
                    {"height", QStringLiteral("11px")},
                    {"margin", QStringLiteral("0px")}});
    add_style_rule(sheet, "QScrollBar::handle:horizontal",
                   {{"background-color", t.border},
                    {"min-width", QStringLiteral("28px")},
                    {"border-radius", QStringLiteral("5px")}});
    // Without these the toolkit draws its light step buttons at both ends of every bar.
    add_style_rule(sheet, "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
                   {{"height", QStringLiteral("0px")}, {"border", none}});
    // The step buttons' extent runs along the bar, so a horizontal bar needs its width set to zero
    // where the vertical one needs its height.
    add_style_rule(sheet, "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
                   {{"width", QStringLiteral("0px")}, {"border", none}});
    // These are the stretches of track before and after the handle; transparent, they show the
    // bar's own fill instead of the toolkit's pattern.
    add_style_rule(sheet, "QScrollBar::add-page, QScrollBar::sub-page",
                   {{"background-color", QStringLiteral("transparent")}});
    add_style_rule(sheet, "QStatusBar",
                   {{"background-color", t.surface}, {"color", t.muted}, {"border-top", line}});
    add_style_rule(sheet, "QToolTip",
                   {{"background-color", t.surface_alt},
                    {"color", t.text},
                    {"border", line},
                    {"padding", QStringLiteral("4px")}});
    add_style_rule(sheet, "QMenuBar, QMenu", {{"background-color", t.surface}, {"color", t.text}});
    add_style_rule(sheet, "QMenuBar::item:selected, QMenu::item:selected",
                   {{"background-color", t.selection}});
    // A menu entry that cannot be chosen now (a table's frozen column) reads as such.
    add_style_rule(sheet, "QMenu::item:disabled", {{"color", t.muted}});
    return sheet;
}

// Gives a reference to one of two sets built on first use and kept until the program ends, so
// callers may hold on to it. Values are matched to the fields by position, and both sets must
// follow the same order. In the bright set five colours have a fourth number, their opacity: 92 of
// 255 is about 36 %, so the row beneath shows through. The light set's counterparts are opaque.
const SignalColours& signal_colours(const Theme& theme) {
    // The bright set is what the dark themes have always shown.
    static const SignalColours BRIGHT{
        QColor(0x22, 0xc5, 0x5e), QColor(0xef, 0x44, 0x44), QColor(0xf5, 0x9e, 0x0b),
        QColor(0x38, 0xbd, 0xf8), QColor(20, 83, 45, 92),   QColor(127, 29, 29, 78),
        QColor(120, 73, 10, 82),  QColor(12, 74, 110, 55),  QColor(88, 60, 145, 115),
        QColor(0xcb, 0xd5, 0xe1), QColor(0x94, 0xa3, 0xb8), QColor(0xa7, 0x8b, 0xfa),
        QColor(0x2d, 0xd4, 0xbf), QColor(0xc0, 0x84, 0xfc), QColor(0xf9, 0x73, 0x16),
        QColor(0xe5, 0xed, 0xf5), QColor(0x64, 0x74, 0x8b),
    };
    // Each text colour keeps 4.5 : 1 on white, the pale rows and cards, the tints below and
    // the selection.
    static const SignalColours LIGHT{
        QColor(0x16, 0x65, 0x34), QColor(0xb9, 0x1c, 0x1c), QColor(0x92, 0x40, 0x0e),
        QColor(0x07, 0x59, 0x85), QColor(0xdc, 0xfc, 0xe7), QColor(0xfe, 0xe2, 0xe2),
        QColor(0xfe, 0xf3, 0xc7), QColor(0xe0, 0xf2, 0xfe), QColor(0xed, 0xe9, 0xfe),
        QColor(0x33, 0x41, 0x55), QColor(0x47, 0x55, 0x69), QColor(0x6d, 0x28, 0xd9),
        QColor(0x11, 0x5e, 0x59), QColor(0x7e, 0x22, 0xce), QColor(0x9a, 0x34, 0x12),
        QColor(0x1e, 0x29, 0x3b), QColor(0x5b, 0x6b, 0x80),
    };
    // A theme under another name gets the bright set, so a further light theme would have to be
    // added to this test.
    return theme.name == QLatin1String("Signature Light") ? LIGHT : BRIGHT;
}

// Maps a tone to the theme's colour for it. An invalid colour means "no colour of its own", which
// callers test with isValid().
QColor tone_colour(const Theme& theme, SignalTone tone) {
    const SignalColours& c = signal_colours(theme);
    // There is no default case, so a compiler that checks enum switches can point out a tone added
    // later and not handled here.
    switch (tone) {
        case SignalTone::none:
            return {};
        case SignalTone::gain:
            return c.gain;
        case SignalTone::loss:
            return c.loss;
        case SignalTone::caution:
            return c.caution;
        case SignalTone::info:
            return c.info;
        case SignalTone::neutral:
            return c.neutral;
        case SignalTone::quiet:
            return c.quiet;
        case SignalTone::hidden:
            return c.hidden;
        case SignalTone::volume:
            return c.volume;
        case SignalTone::buy_zone:
            return c.buy_zone;
        case SignalTone::alert:
            return c.alert;
        case SignalTone::plain:
            return c.plain;
    }
    // Reached by a value outside the enum, which is possible because _recolour() casts a stored
    // number back to a tone. It is treated like no tone.
    return {};
}

// Gives a bare declaration without a selector, in the form "color: #rrggbb;", or an empty text
// when the tone has no colour. A colour's name() leaves out the opacity, so a translucent one
// would come out solid.
QString tone_rule(const Theme& theme, SignalTone tone) {
    const QColor colour = tone_colour(theme, tone);
    if (!colour.isValid())
        return {};
    return QStringLiteral("color: %1;").arg(colour.name());
}

namespace {

// A template because table items and list items offer the same calls but share no base class.
template <class Item>
void _colour_item(Item* item, SignalTone tone, const Theme& theme) {
    const QColor colour = tone_colour(theme, tone);
    if (colour.isValid()) {
        item->setForeground(colour);
    } else {
        // An empty value removes the stored colour, so the view goes back to the text colour of
        // the style sheet. Passing the invalid colour to setForeground() would store a brush and
        // override that.
        item->setData(Qt::ForegroundRole, QVariant());
    }
}

template <class Item>
void _recolour(Item* item, const Theme& theme) {
    // A table gives null for a cell that has no item.
    if (item == nullptr)
        return;
    // Items without a stored tone keep the colour they have. The tone "none" is stored as a value
    // too, so it passes this test and clears the colour.
    const QVariant kept = item->data(SIGNAL_TONE_ROLE);
    if (kept.isValid())
        _colour_item(item, static_cast<SignalTone>(kept.toInt()), theme);
}

}  // namespace

// Stores the tone as well as painting it; a colour set directly, without the stored tone, would be
// missed by recolour_signal_tones() and keep the old theme's shade. The item must not be null. If
// it is already in a table, both writes can raise itemChanged, which slots connected to that
// signal have to expect.
void set_signal_tone(QTableWidgetItem* item, SignalTone tone, const Theme& theme) {
    item->setData(SIGNAL_TONE_ROLE, static_cast<int>(tone));
    _colour_item(item, tone, theme);
}

// Works as for table items, with the same stored role, so both kinds can be repainted by the same
// helper.
void set_signal_tone(QListWidgetItem* item, SignalTone tone, const Theme& theme) {
    item->setData(SIGNAL_TONE_ROLE, static_cast<int>(tone));
    _colour_item(item, tone, theme);
}

// Meant for after a theme change: repaints from the stored tones and leaves texts and data alone.
// It visits all cells, so its cost grows with rows times columns.
void recolour_signal_tones(QTableWidget* table, const Theme& theme) {
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            _recolour(table->item(r, c), theme);
    }
}

void recolour_signal_tones(QListWidget* list, const Theme& theme) {
    for (int r = 0; r < list->count(); ++r)
        _recolour(list->item(r), theme);
}

namespace {

// Gives the brightness as the eye weighs it, from 0 for black to 1 for white, the three weights
// adding up to 1. Each channel is first turned from its stored value into linear light: 128 is
// 0.502 of the range but about 0.216 of the light. Opacity is ignored.
double relative_luminance(const QColor& colour) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        // Very dark values follow a straight line; the power curve takes over above it.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

}  // namespace

// The order of the two colours does not matter, because the lighter one goes on top. The result
// runs from 1 for equal colours to 21 for black and white (1.05 / 0.05), and the added 0.05 keeps
// black from dividing by zero. A translucent colour has to go through composite() first.
double contrast_ratio(const QColor& first, const QColor& second) {
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Takes white where it reaches 4.5 : 1 on the fill, else the theme's background colour. "#245EDB"
// of Signature Light gives about 5.7, so white. "#4F7CFF" of Graphite Pro gives about 3.7, so the
// near-black "#0B0F17". A light theme's background is pale, so its accents must be dark enough for
// white.
QString text_on(const QString& fill, const Theme& theme) {
    return contrast_ratio(QColor(Qt::white), QColor(fill)) >= 4.5 ? QStringLiteral("#FFFFFF")
                                                                  : theme.background;
}

// Gives the solid colour seen when a translucent one lies on an opaque one, so that its contrast
// can be measured. QColor(20, 83, 45, 92) over "#121824" has an opacity of 0.361 and becomes (19,
// 45, 39). The opacity of the lower colour is not used, and the result is opaque.
QColor composite(const QColor& over, const QColor& under) {
    const double alpha = over.alpha() / 255.0;
    auto mix = [alpha](int top, int bottom) {
        // Rounds to the nearest step; a plain cast would cut the fraction off and darken the
        // result slightly, here 18.7 to 18 for red.
        return static_cast<int>(std::lround(top * alpha + bottom * (1.0 - alpha)));
    };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}
