#include "theme.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

// Order of the fields: name, background, surface, surface_alt, border, text, muted, accent,
// accent_hover, positive, negative, warning, table_header, row_alt, selection.
std::vector<Theme> built_in_themes() {
    return {
        {"Graphite Pro", "#0B0F17", "#121824", "#182131", "#293548", "#F4F7FB", "#94A3B8",
         "#4F7CFF", "#6C91FF", "#24C875", "#FF5C67", "#F2B84B", "#1B2535", "#101722", "#253A66"},
        {"Midnight Terminal", "#07111F", "#0D1A2B", "#13243A", "#203956", "#EAF2FF", "#8FA8C7",
         "#28A9FF", "#54BCFF", "#29D391", "#FF6375", "#FFBF5C", "#12263C", "#0A1727", "#17466D"},
        {"Signature Light", "#F3F6FB", "#FFFFFF", "#F7F9FC", "#D9E1EC", "#152033", "#66758A",
         "#245EDB", "#174BBF", "#0F9F62", "#D94756", "#C68516", "#EAF0F8", "#F8FAFD", "#D9E6FF"},
    };
}

}  // namespace

ThemeCatalogue::ThemeCatalogue(std::vector<Theme> themes) : _themes(std::move(themes)) {}

bool ThemeCatalogue::contains(const QString& name) const {
    return find(name) != nullptr;
}

const Theme* ThemeCatalogue::find(const QString& name) const {
    for (const Theme& theme : _themes) {
        if (theme.name == name) {
            return &theme;
        }
    }
    return nullptr;
}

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

const ThemeCatalogue THEMES{built_in_themes()};

const Theme& theme_by_name(const QString& name) {
    if (const Theme* theme = THEMES.find(name)) {
        return *theme;
    }
    return THEMES.at(DEFAULT_THEME_NAME);
}

// Appends one rule, a declaration per line, so the sheet stays readable when dumped while
// tracking down a styling problem.
void add_style_rule(QString& sheet, const char* selector, StyleDeclarations declarations) {
    sheet += QLatin1String(selector);
    sheet += QLatin1String(" {\n");
    for (const auto& [property, value] : declarations) {
        sheet += QLatin1String("    ");
        sheet += QLatin1String(property);
        sheet += QLatin1String(": ");
        sheet += value;
        sheet += QLatin1String(";\n");
    }
    sheet += QLatin1String("}\n");
}

QString stylesheet(const Theme& t) {
    const QString line = QStringLiteral("1px solid ") + t.border;
    const QString white = QStringLiteral("#FFFFFF");
    const QString none = QStringLiteral("none");

    // Order matters: a later rule of equal specificity wins, so the generic widget colours come
    // first and the scroll viewports, lists and tables override them further down.
    QString sheet;
    sheet.reserve(6000);
    add_style_rule(
        sheet, "*",
        {{"font-family", QStringLiteral("\"Segoe UI\"")}, {"font-size", QStringLiteral("10pt")}});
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
    add_style_rule(sheet, "QPushButton#Primary",
             {{"background-color", t.accent}, {"color", white}, {"border-color", t.accent}});
    add_style_rule(sheet, "QPushButton#Primary:hover", {{"background-color", t.accent_hover}});
    add_style_rule(sheet, "QPushButton#TopNav", {{"padding", QStringLiteral("7px 14px")}});
    add_style_rule(sheet, "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox",
             {{"background-color", t.surface_alt},
              {"color", t.text},
              {"border", line},
              {"border-radius", QStringLiteral("6px")},
              {"padding", QStringLiteral("6px 8px")}});
    add_style_rule(sheet, "QComboBox::drop-down", {{"border", none}, {"width", QStringLiteral("24px")}});
    add_style_rule(sheet, "QComboBox QAbstractItemView",
             {{"background-color", t.surface},
              {"color", t.text},
              {"border", line},
              {"selection-background-color", t.selection},
              {"selection-color", t.text},
              {"outline", none}});
    add_style_rule(sheet, "QTabWidget::pane",
             {{"background-color", t.surface},
              {"border", line},
              {"border-radius", QStringLiteral("7px")},
              {"top", QStringLiteral("-1px")}});
    add_style_rule(sheet, "QTabBar::tab",
             {{"background-color", t.surface_alt},
              {"color", t.text},
              {"border", line},
              {"border-bottom", none},
              {"padding", QStringLiteral("7px 14px")},
              {"margin-right", QStringLiteral("3px")},
              {"min-width", QStringLiteral("105px")},
              {"font-weight", QStringLiteral("600")}});
    add_style_rule(sheet, "QTabBar::tab:selected",
             {{"background-color", t.accent}, {"color", white}, {"border-color", t.accent}});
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
    add_style_rule(sheet, "QTableWidget",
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
    add_style_rule(sheet, "QHeaderView::section",
             {{"background-color", t.table_header},
              {"color", t.text},
              {"border", none},
              {"border-right", line},
              {"padding", QStringLiteral("8px")},
              {"font-weight", QStringLiteral("700")}});
    add_style_rule(sheet, "QScrollBar:vertical",
             {{"background-color", t.surface},
              {"width", QStringLiteral("11px")},
              {"margin", QStringLiteral("0px")}});
    add_style_rule(sheet, "QScrollBar::handle:vertical",
             {{"background-color", t.border},
              {"min-height", QStringLiteral("28px")},
              {"border-radius", QStringLiteral("5px")}});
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
    return sheet;
}
