// The theme catalogue, the name lookup and the application style sheet: the sheet's text, and
// what Qt makes of it once applied (resolved palettes and fonts, painted pixels).

#include "ui/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Role = QString Theme::*;

// Maps each role's name, as the test rows write it, to a pointer to the Theme member, so one piece
// of text can be read from whichever theme a row names. The catalogue check also walks it to cover
// the colours. A role added to Theme needs a row here, or expected_value takes its name for
// literal text.
const std::vector<std::pair<QString, Role>>& colour_roles() {
    // Local static, built on the first call; callers loop over a reference to it, so the list is
    // not copied for each lookup.
    static const std::vector<std::pair<QString, Role>> roles = {
        {"background", &Theme::background},
        {"surface", &Theme::surface},
        {"surface_alt", &Theme::surface_alt},
        {"border", &Theme::border},
        {"text", &Theme::text},
        {"muted", &Theme::muted},
        {"accent", &Theme::accent},
        {"accent_hover", &Theme::accent_hover},
        {"positive", &Theme::positive},
        {"negative", &Theme::negative},
        {"warning", &Theme::warning},
        {"table_header", &Theme::table_header},
        {"row_alt", &Theme::row_alt},
        {"selection", &Theme::selection},
    };
    return roles;
}

// The value a sheet declaration must have: a role's colour, or a literal text.
QString expected_value(const Theme& theme, const QString& wanted) {
    // Role names are tried before anything else, so "text" or "border" in a test row stands for
    // the theme's colour and cannot be used as a literal.
    for (const auto& [name, role] : colour_roles()) {
        if (wanted == name) {
            return theme.*role;
        }
    }
    // The border shorthand the way the sheet writes it, with the border role's colour filled in.
    if (wanted == "line") {
        return "1px solid " + theme.border;
    }
    // Text on the accent fills: white on the light theme's deep blue; on the dark themes' bright
    // accents white reads under 4.5 : 1, so the page's background colour is used there.
    if (wanted == "on accent" || wanted == "on accent_hover") {
        return theme.name == "Signature Light" ? QString("#FFFFFF") : theme.background;
    }
    // "arrow_down muted": the bundled arrow image in that role's colour.
    if (wanted.startsWith("arrow_")) {
        // Needs exactly one space: the first word is the image's base name, the second a role
        // resolved by the recursive call. "arrow_up background" under Graphite Pro gives
        // "#0B0F17", mid(1) drops the "#", and the result is
        // "url(:/virellan/theme/arrow_up_0b0f17.png)". Image names use lower-case digits, hence
        // toLower().
        const QStringList parts = wanted.split(' ');
        return "url(:/virellan/theme/" + parts[0] + "_" +
               expected_value(theme, parts[1]).mid(1).toLower() + ".png)";
    }
    // Literals such as "10px" or "none" come back unchanged. A mistyped role name ends here too,
    // and shows up as a mismatch with the colour in the sheet.
    return wanted;
}

// One selector string split over three source lines. It must equal the sheet's text character for
// character, order and spacing included, because parsed rules are looked up by the whole
// comma-separated group.
const char* const DISABLED_CONTROLS =
    "QPushButton:disabled, QPushButton#Primary:disabled, QPushButton#TopNav:disabled, "
    "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, "
    "QDateTimeEdit:disabled, QDateEdit:disabled";

// The sheet as text, with no cascade worked out. A comma-separated selector group stays one key
// and is not split into its parts.
struct ParsedSheet {
    QStringList selectors;                        // in sheet order
    QMap<QString, QMap<QString, QString>> rules;  // selector -> property -> value
};

// Reads the flat rule list the sheet is made of; a nested or unbalanced brace fails the test.
ParsedSheet parse_sheet(const QString& sheet) {
    ParsedSheet parsed;
    // Group 1 is the brace-free text before "{", group 2 the brace-free body. With "a { b { c: d }
    // }" the first match is "b { c: d }", which leaves "a {" behind for the gap check below to
    // find.
    static const QRegularExpression rule_pattern(R"(([^{}]+)\{([^{}]*)\})");
    qsizetype consumed = 0;
    auto it = rule_pattern.globalMatch(sheet);
    while (it.hasNext()) {
        const auto match = it.next();
        // Whatever lies between the previous match and this one must be blank. The pattern takes
        // in all brace-free text before a rule, so anything left over contains a brace that does
        // not belong to a rule.
        if (!sheet.mid(consumed, match.capturedStart() - consumed).trimmed().isEmpty()) {
            qWarning() << "stray text before" << match.captured(1);
            // The empty result has no selectors, so the calling test fails at its first check and
            // does not go on with half a sheet.
            return {};
        }
        consumed = match.capturedEnd();
        const QString selector = match.captured(1).trimmed();
        parsed.selectors.append(selector);
        // A selector that occurs twice shares one map, and a later value replaces an earlier one,
        // as in the cascade. The selectors list still holds both occurrences, so the order test
        // notices the repeat.
        auto& declarations = parsed.rules[selector];
        for (const QString& item : match.captured(2).split(';', Qt::SkipEmptyParts)) {
            if (item.trimmed().isEmpty()) {
                // The line break between the last semicolon and the closing brace is not an empty
                // string, so SkipEmptyParts lets it through.
                continue;
            }
            // Only the first colon separates property from value. "image:
            // url(:/virellan/theme/check_ffffff.png)" keeps its second colon in the value.
            const qsizetype colon = item.indexOf(':');
            declarations.insert(item.left(colon).trimmed(), item.mid(colon + 1).trimmed());
        }
    }
    // Text after the last complete rule, such as a final rule whose closing brace is absent, is
    // not matched by the loop and is caught here.
    if (!sheet.mid(consumed).trimmed().isEmpty()) {
        return {};
    }
    return parsed;
}

// Shared by the data functions whose tests run once per theme. A row carries just the name; the
// test fetches it and looks the theme up again, so Theme itself need not be a type that QFETCH can
// handle.
void add_theme_rows() {
    QTest::addColumn<QString>("theme_name");
    for (const Theme& theme : THEMES) {
        QTest::newRow(qPrintable(theme.name)) << theme.name;
    }
}

QColor pixel(const QImage& image, QPoint at) {
    return image.pixelColor(at);
}

}  // namespace

// Qt Test runs the private slots as test functions in the order declared. A slot with the suffix
// _data fills the table for the slot of the same name without it, which then runs once per row;
// init() and cleanup() surround each of those runs.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void catalogue_lists_three_themes_in_order();
    void catalogue_roles_data();
    void catalogue_roles();
    void lookup_falls_back_to_graphite_pro_data();
    void lookup_falls_back_to_graphite_pro();

    void sheet_holds_every_rule_in_order();
    void sheet_substitutes_theme_colours_data();
    void sheet_substitutes_theme_colours();
    void sheet_uses_only_its_own_colours_data();
    void sheet_uses_only_its_own_colours();

    void applied_sheet_resolves_data();
    void applied_sheet_resolves();
    void switching_themes_and_back_restores_every_colour();
    void applied_sheet_paints_theme_colours_data();
    void applied_sheet_paints_theme_colours();

    void sheet_images_are_bundled_data();
    void sheet_images_are_bundled();
    void controls_show_their_state_data();
    void controls_show_their_state();
    void page_sheet_keeps_control_states_data();
    void page_sheet_keeps_control_states();
    void combo_list_fills_its_popup();
};

// Registered before each run because a failOnWarning pattern is dropped when the test function
// ends. The optional space in the pattern matches both "stylesheet" and "style sheet".
void TestTheme::init() {
    // Qt reports a sheet it cannot parse only as a warning; make that a failure.
    QTest::failOnWarning(
        QRegularExpression("style ?sheet", QRegularExpression::CaseInsensitiveOption));
}

// The application object outlives the single test, so its sheet would carry over into the next
// row. This also runs after a failed check, which leaves the test function early and would skip a
// reset placed at its end.
void TestTheme::cleanup() {
    qApp->setStyleSheet(QString());
}

// The order is part of the contract here: the default theme comes first, and
// catalogue_roles_data() pairs its colour lists with the themes by position.
void TestTheme::catalogue_lists_three_themes_in_order() {
    QCOMPARE(THEMES.size(), std::size_t{3});
    QCOMPARE(THEMES.names(), QStringList({"Graphite Pro", "Midnight Terminal", "Signature Light"}));
    QCOMPARE(THEMES.begin()->name, DEFAULT_THEME_NAME);

    // Anchored at both ends, so short forms, alpha digits and colour names are refused. Other code
    // relies on the form: expected_value() cuts off the first character and uses the remaining six
    // digits in an image name.
    static const QRegularExpression hex_colour("^#[0-9A-Fa-f]{6}$");
    for (const Theme& theme : THEMES) {
        QCOMPARE(THEMES.at(theme.name).name, theme.name);
        // Covers the roles the sheet does not use as well, such as positive, negative and warning,
        // which the sheet tests cannot reach.
        for (const auto& [role_name, role] : colour_roles()) {
            QVERIFY2(hex_colour.match(theme.*role).hasMatch(),
                     qPrintable(theme.name + " " + role_name + " = " + theme.*role));
        }
    }
}

void TestTheme::catalogue_roles_data() {
    QTest::addColumn<QString>("theme_name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("colour");

    // The names come from the catalogue and the colours from the lists below, joined by index
    // alone. Reordering the themes or adding one means changing `colours` to match.
    const QStringList names = THEMES.names();
    const QStringList roles = {"background", "surface_alt",  "text",     "accent_hover",
                               "warning",    "table_header", "selection"};
    // One column of the catalogue table per theme, in the order of `roles`.
    const QList<QStringList> colours = {
        {"#0B0F17", "#182131", "#F4F7FB", "#6C91FF", "#F2B84B", "#1B2535", "#253A66"},
        {"#07111F", "#13243A", "#EAF2FF", "#54BCFF", "#FFBF5C", "#12263C", "#17466D"},
        {"#F3F6FB", "#F7F9FC", "#152033", "#174BBF", "#92400E", "#EAF0F8", "#D9E6FF"},
    };
    // Makes 3 x 7 = 21 rows. With t = 2 and r = 3 the row is "Signature Light/accent_hover" and
    // expects "#174BBF".
    for (int t = 0; t < names.size(); ++t) {
        for (int r = 0; r < roles.size(); ++r) {
            QTest::addRow("%s/%s", qPrintable(names[t]), qPrintable(roles[r]))
                << names[t] << roles[r] << colours[t][r];
        }
    }
}

void TestTheme::catalogue_roles() {
    QFETCH(QString, theme_name);
    QFETCH(QString, role);
    QFETCH(QString, colour);
    // Compares text, so the case of the hex digits counts. Going through expected_value() also
    // proves that the role table points at the right members, on which the sheet tests depend.
    QCOMPARE(expected_value(THEMES.at(theme_name), role), colour);
}

// `resolved` is the name of the theme that theme_by_name() must return. The near misses show that
// matching is exact: neither letter case nor a trailing space is forgiven.
void TestTheme::lookup_falls_back_to_graphite_pro_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("known") << "Midnight Terminal"
                           << "Midnight Terminal";
    QTest::newRow("known light") << "Signature Light"
                                 << "Signature Light";
    QTest::newRow("default itself") << "Graphite Pro"
                                    << "Graphite Pro";
    QTest::newRow("empty") << ""
                           << "Graphite Pro";
    QTest::newRow("unknown") << "Solar Flare"
                             << "Graphite Pro";
    QTest::newRow("other case") << "signature light"
                                << "Graphite Pro";
    QTest::newRow("trailing space") << "Signature Light "
                                    << "Graphite Pro";
}

void TestTheme::lookup_falls_back_to_graphite_pro() {
    QFETCH(QString, name);
    QFETCH(QString, resolved);
    QCOMPARE(theme_by_name(name).name, resolved);
    // name == resolved doubles as "this name is in the catalogue", since a fallback row asks for
    // some name other than the default's. For "signature light" the resolved name is "Graphite
    // Pro", so contains() must be false and find() null.
    QCOMPARE(THEMES.contains(name), name == resolved);
    QCOMPARE(THEMES.find(name) != nullptr, name == resolved);
    if (name != resolved) {
        // at() is the strict lookup: where theme_by_name() falls back to the default, it throws.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, THEMES.at(name));
    }
}

// Order is behaviour in a style sheet: of two rules with equal specificity, the later one wins.
// The plain "QComboBox" rule, for instance, comes after the group that lists QComboBox among the
// input fields. A rule added, removed or moved in the sheet needs the same change here.
void TestTheme::sheet_holds_every_rule_in_order() {
    const ParsedSheet parsed = parse_sheet(stylesheet(THEMES.at("Graphite Pro")));
    // Each entry is a whole selector group. Adjacent literals with no comma between them join into
    // one entry, as the long ":disabled" groups do, so a comma lost or added at a line end changes
    // the number of entries.
    const QStringList expected = {
        "*",
        "QMainWindow, QWidget",
        "QFrame#Card",
        "QFrame#Card QLabel, QFrame#MiniCard QLabel",
        "QLabel#AppTitle",
        "QLabel#PageTitle",
        "QLabel#CardTitle",
        "QLabel#CardValue",
        "QLabel#Muted",
        "QLabel#BrandTitle",
        "QLabel#SectionTitle",
        "QLabel#Badge, QFrame QLabel#Badge",
        "QFrame#MiniCard",
        "QLabel#MiniTitle",
        "QLabel#MiniValue",
        "QPushButton",
        "QPushButton:hover",
        "QPushButton#Primary",
        "QPushButton#Primary:hover",
        "QPushButton#TopNav",
        "QPushButton#TopNav:checked",
        "QPushButton#TopNav:checked:hover",
        "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QDateEdit",
        "QComboBox QAbstractItemView",
        "QComboBox::drop-down, QDateTimeEdit::drop-down",
        "QComboBox::down-arrow, QDateTimeEdit::down-arrow",
        "QComboBox",
        "QComboBox QAbstractItemView::item",
        "QComboBox::down-arrow:on, QComboBox::down-arrow:hover",
        "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button",
        "QAbstractSpinBox::up-button",
        "QAbstractSpinBox::down-button",
        "QAbstractSpinBox::up-arrow",
        "QAbstractSpinBox::down-arrow",
        "QAbstractSpinBox::up-arrow:hover",
        "QAbstractSpinBox::down-arrow:hover",
        "QCheckBox",
        "QCheckBox::indicator",
        "QCheckBox::indicator:hover",
        "QCheckBox::indicator:checked",
        "QCheckBox:disabled",
        "QCheckBox::indicator:disabled",
        "QCheckBox::indicator:checked:disabled",
        "QPushButton:disabled, QPushButton#Primary:disabled, QPushButton#TopNav:disabled, "
        "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, "
        "QDateTimeEdit:disabled, QDateEdit:disabled",
        "QComboBox::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled, "
        "QAbstractSpinBox::down-arrow:disabled",
        "QAbstractSpinBox::up-arrow:disabled",
        "QTabWidget::pane",
        "QTabBar::tab",
        "QTabBar::tab:selected",
        "QTabBar::tab:!selected:hover",
        "QScrollArea, QAbstractScrollArea > QWidget#qt_scrollarea_viewport",
        "QListWidget",
        "QListWidget::item",
        "QTableView",
        "QHeaderView::section",
        "QHeaderView",
        "QAbstractScrollArea::corner",
        "QTableCornerButton::section",
        "QScrollBar:vertical",
        "QScrollBar::handle:vertical",
        "QScrollBar:horizontal",
        "QScrollBar::handle:horizontal",
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
        "QScrollBar::add-page, QScrollBar::sub-page",
        "QStatusBar",
        "QToolTip",
        "QMenuBar, QMenu",
        "QMenuBar::item:selected, QMenu::item:selected",
        "QMenu::item:disabled",
    };
    QCOMPARE(parsed.selectors, expected);
}

void TestTheme::sheet_substitutes_theme_colours_data() {
    QTest::addColumn<QString>("theme_name");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");  // a role name, "line" for the border line, or literal

    // Plain C strings, turned into QString when the rows are streamed into the table. The selector
    // must be the whole group as the sheet writes it, not one member of it.
    struct Expectation {
        const char* selector;
        const char* property;
        const char* value;
    };
    // The values are the words expected_value() understands. The tick's image is spelled out in
    // full because that function builds addresses only for names that start with "arrow_"; the
    // same white image is expected under each theme.
    const Expectation expectations[] = {
        {"*", "font-family", "\"Segoe UI\""},
        {"*", "font-size", "10pt"},
        {"QMainWindow, QWidget", "background-color", "background"},
        {"QMainWindow, QWidget", "color", "text"},
        {"QFrame#Card", "background-color", "surface"},
        {"QFrame#Card", "border", "line"},
        {"QFrame#Card", "border-radius", "10px"},
        {"QLabel#CardTitle", "color", "muted"},
        {"QLabel#BrandTitle", "color", "accent"},
        {"QLabel#BrandTitle", "font-weight", "800"},
        {"QLabel#Badge, QFrame QLabel#Badge", "padding", "5px 9px"},
        {"QLabel#MiniValue", "color", "text"},
        {"QPushButton", "padding", "7px 12px"},
        {"QPushButton:hover", "border-color", "accent"},
        {"QPushButton:hover", "background-color", "table_header"},
        {"QPushButton#Primary", "color", "on accent"},
        {"QPushButton#Primary:hover", "color", "on accent_hover"},
        {"QPushButton#Primary:hover", "background-color", "accent_hover"},
        {"QPushButton#TopNav", "padding", "7px 14px"},
        {"QPushButton#TopNav:checked", "background-color", "accent"},
        {"QPushButton#TopNav:checked", "color", "on accent"},
        {"QPushButton#TopNav:checked:hover", "color", "on accent_hover"},
        {"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QDateEdit",
         "background-color", "surface_alt"},
        {"QComboBox::drop-down, QDateTimeEdit::drop-down", "width", "20px"},
        {"QComboBox::down-arrow, QDateTimeEdit::down-arrow", "image", "arrow_down muted"},
        {"QComboBox::down-arrow:on, QComboBox::down-arrow:hover", "image", "arrow_down accent"},
        {"QComboBox", "combobox-popup", "0"},
        {"QAbstractSpinBox::up-arrow", "image", "arrow_up muted"},
        {"QAbstractSpinBox::down-arrow", "image", "arrow_down muted"},
        {DISABLED_CONTROLS, "background-color", "background"},
        {DISABLED_CONTROLS, "color", "muted"},
        {"QComboBox::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled, "
         "QAbstractSpinBox::down-arrow:disabled",
         "image", "arrow_down border"},
        {"QAbstractSpinBox::up-arrow:disabled", "image", "arrow_up border"},
        {"QCheckBox::indicator", "background-color", "surface_alt"},
        {"QCheckBox::indicator:checked", "background-color", "accent"},
        {"QCheckBox::indicator:checked", "image", "url(:/virellan/theme/check_ffffff.png)"},
        {"QComboBox QAbstractItemView", "selection-background-color", "selection"},
        {"QComboBox QAbstractItemView", "selection-color", "text"},
        {"QTabWidget::pane", "top", "-1px"},
        {"QTabBar::tab", "border-bottom", "none"},
        {"QTabBar::tab", "min-width", "105px"},
        {"QTabBar::tab:!selected:hover", "background-color", "table_header"},
        {"QScrollArea, QAbstractScrollArea > QWidget#qt_scrollarea_viewport", "background-color",
         "surface"},
        {"QListWidget", "background-color", "transparent"},
        {"QListWidget::item", "border-bottom", "line"},
        {"QTableView", "alternate-background-color", "row_alt"},
        {"QTableView", "gridline-color", "border"},
        {"QTableView", "selection-background-color", "selection"},
        {"QTableView", "selection-color", "text"},
        {"QHeaderView", "background-color", "surface"},
        {"QTableCornerButton::section", "background-color", "table_header"},
        {"QHeaderView::section", "background-color", "table_header"},
        {"QHeaderView::section", "border-right", "line"},
        {"QScrollBar::handle:vertical", "background-color", "border"},
        {"QStatusBar", "color", "muted"},
        {"QStatusBar", "border-top", "line"},
        {"QToolTip", "background-color", "surface_alt"},
        {"QMenuBar::item:selected, QMenu::item:selected", "background-color", "selection"},
        {"QMenu::item:disabled", "color", "muted"},
    };
    // Each expectation is checked under each theme. Theme, selector and property go into the row's
    // tag, so a failure names the exact declaration.
    for (const Theme& theme : THEMES) {
        for (const Expectation& e : expectations) {
            QTest::addRow("%s: %s %s", qPrintable(theme.name), e.selector, e.property)
                << theme.name << e.selector << e.property << e.value;
        }
    }
}

void TestTheme::sheet_substitutes_theme_colours() {
    QFETCH(QString, theme_name);
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, value);
    const Theme& theme = THEMES.at(theme_name);
    const ParsedSheet parsed = parse_sheet(stylesheet(theme));
    // The two contains() checks come first because operator[] on a const map returns an empty
    // value for an absent key. Without them a lost rule would look like a wrong value.
    QVERIFY2(parsed.rules.contains(selector), qPrintable(selector));
    QVERIFY2(parsed.rules[selector].contains(property), qPrintable(property));
    QCOMPARE(parsed.rules[selector][property], expected_value(theme, value));
}

void TestTheme::sheet_uses_only_its_own_colours_data() {
    add_theme_rows();
}

void TestTheme::sheet_uses_only_its_own_colours() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);

    QSet<QString> used;
    // The "#" is required, so the digits in image names do not count; otherwise check_ffffff.png
    // would add white to the dark themes too. The word boundary keeps the first six digits of a
    // longer hex run from passing as a colour.
    static const QRegularExpression colour("#[0-9A-Fa-f]{6}\\b");
    auto it = colour.globalMatch(stylesheet(theme));
    while (it.hasNext()) {
        // Upper case makes the sheet's spelling irrelevant, but the expected set is taken from the
        // theme as written, so the catalogue has to use upper-case digits for the two sets to
        // agree.
        used.insert(it.next().captured().toUpper());
    }
    // Every role but the three value colours, plus white text on the light theme's accent.
    QSet<QString> expected = {theme.background, theme.surface,      theme.surface_alt,
                              theme.border,     theme.text,         theme.muted,
                              theme.accent,     theme.accent_hover, theme.table_header,
                              theme.row_alt,    theme.selection};
    // The dark themes put their background colour on the accent fills, and that is already in the
    // set.
    if (theme.name == "Signature Light")
        expected.insert("#FFFFFF");
    // Equality works in both directions: a colour hard-coded into the sheet appears as an extra
    // one, and a role the sheet has stopped using as an absent one.
    QCOMPARE(used, expected);
}

void TestTheme::applied_sheet_resolves_data() {
    add_theme_rows();
}

void TestTheme::applied_sheet_resolves() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);
    qApp->setStyleSheet(stylesheet(theme));

    // The window owns the widgets created with it as parent and deletes them when it goes out of
    // scope, which happens before cleanup() removes the sheet.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain_label = new QLabel("plain", &window);
    auto* card_title = new QLabel("Portfolio Value", &window);
    // The name is set before polishing, because that is when the "#CardTitle" selector is matched.
    // A name changed afterwards does not restyle the widget by itself.
    card_title->setObjectName("CardTitle");
    auto* brand = new QLabel("Kestrovane", &window);
    brand->setObjectName("BrandTitle");
    auto* plain_button = new QPushButton("52W Update", &window);
    auto* primary = new QPushButton("Open Portfolio", &window);
    primary->setObjectName("Primary");
    auto* table = new QTableWidget(2, 2, &window);
    auto* status = new QStatusBar(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{plain_label, card_title, brand, plain_button,
                                                      primary, table, status}) {
        layout->addWidget(w);
    }
    // The window is not shown in this test, and polishing normally waits for that. This call
    // polishes the window and its children now, which puts the sheet's colours and fonts into the
    // palettes and fonts read below.
    window.ensurePolished();

    QCOMPARE(window.palette().color(QPalette::Window), QColor(theme.background));
    QCOMPARE(plain_label->palette().color(QPalette::WindowText), QColor(theme.text));
    // family() reports the family that was asked for, not the one the system found, so this holds
    // on a machine without Segoe UI.
    QCOMPARE(plain_label->font().family(), QString("Segoe UI"));
    QCOMPARE(plain_label->font().pointSize(), 10);

    QCOMPARE(card_title->palette().color(QPalette::WindowText), QColor(theme.muted));
    QCOMPARE(card_title->font().pointSize(), 9);
    QCOMPARE(card_title->font().weight(), QFont::DemiBold);
    QCOMPARE(brand->palette().color(QPalette::WindowText), QColor(theme.accent));
    QCOMPARE(brand->font().pointSize(), 24);
    // ExtraBold is weight 800, the number the sheet gives for "QLabel#BrandTitle".
    QCOMPARE(brand->font().weight(), QFont::ExtraBold);

    QCOMPARE(plain_button->palette().color(QPalette::Button), QColor(theme.surface_alt));
    QCOMPARE(plain_button->palette().color(QPalette::ButtonText), QColor(theme.text));
    QCOMPARE(primary->palette().color(QPalette::Button), QColor(theme.accent));
    QCOMPARE(primary->palette().color(QPalette::ButtonText),
             QColor(expected_value(theme, "on accent")));
    // Measures the resolved colours themselves, so a changed accent has to keep the 4.5 : 1
    // contrast even when the sheet and expected_value() agree with each other.
    QVERIFY(contrast_ratio(primary->palette().color(QPalette::ButtonText), QColor(theme.accent)) >=
            4.5);

    // For an item view the sheet's background, alternate background, selection background and
    // selection text arrive in these four palette roles.
    QCOMPARE(table->palette().color(QPalette::Base), QColor(theme.surface));
    QCOMPARE(table->palette().color(QPalette::AlternateBase), QColor(theme.row_alt));
    QCOMPARE(table->palette().color(QPalette::Highlight), QColor(theme.selection));
    QCOMPARE(table->palette().color(QPalette::HighlightedText), QColor(theme.text));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(theme.muted));
}

void TestTheme::switching_themes_and_back_restores_every_colour() {
    const Theme& graphite = THEMES.at("Graphite Pro");
    const Theme& light = THEMES.at("Signature Light");
    const QString graphite_sheet = stylesheet(graphite);
    // If the two sheets were equal, the switch below would prove nothing.
    QVERIFY(graphite_sheet != stylesheet(light));

    qApp->setStyleSheet(graphite_sheet);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* primary = new QPushButton("Refresh", &window);
    primary->setObjectName("Primary");
    auto* muted = new QLabel("● Connecting", &window);
    muted->setObjectName("Muted");
    auto* table = new QTableWidget(2, 2, &window);
    layout->addWidget(primary);
    layout->addWidget(muted);
    layout->addWidget(table);
    window.ensurePolished();

    // Reads the palettes afresh at each call. The order is window, primary button, muted label,
    // table base, alternate base, and the list written out for the light theme further down has to
    // follow it.
    auto snapshot = [&] {
        return QList<QColor>{
            window.palette().color(QPalette::Window), primary->palette().color(QPalette::Button),
            muted->palette().color(QPalette::WindowText), table->palette().color(QPalette::Base),
            table->palette().color(QPalette::AlternateBase)};
    };
    const QList<QColor> before = snapshot();
    // Shows that the first snapshot holds the theme's colours and not the toolkit's defaults; two
    // unstyled snapshots would also be equal at the end.
    QCOMPARE(before.front(), QColor(graphite.background));

    // Setting the application's sheet restyles widgets that already exist, so no second
    // ensurePolished() is needed before the next snapshot.
    qApp->setStyleSheet(stylesheet(light));
    // The outer parentheses keep the commas in the braced list from being read as further macro
    // arguments.
    QCOMPARE(snapshot(),
             (QList<QColor>{QColor(light.background), QColor(light.accent), QColor(light.muted),
                            QColor(light.surface), QColor(light.row_alt)}));

    qApp->setStyleSheet(stylesheet(graphite));
    // Building the light sheet in between must leave nothing behind that changes the text built
    // for Graphite Pro.
    QCOMPARE(stylesheet(graphite), graphite_sheet);
    QCOMPARE(snapshot(), before);
}

void TestTheme::applied_sheet_paints_theme_colours_data() {
    add_theme_rows();
}

void TestTheme::applied_sheet_paints_theme_colours() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);
    qApp->setStyleSheet(stylesheet(theme));

    QWidget window;
    window.resize(360, 520);
    auto* layout = new QVBoxLayout(&window);
    // Leaves a bare strip round the edge, so the window sample at (5, 5) does not hit a child
    // widget.
    layout->setContentsMargins(20, 20, 20, 20);
    auto* card = new QFrame(&window);
    card->setObjectName("Card");
    // The frame has no content to give it a height; the minimum keeps its centre well away from
    // its border.
    card->setMinimumHeight(60);
    auto* plain_button = new QPushButton("Reload", &window);
    auto* primary = new QPushButton("↻ Refresh Now", &window);
    primary->setObjectName("Primary");
    auto* table = new QTableWidget(3, 2, &window);
    table->setAlternatingRowColors(true);
    layout->addWidget(card);
    layout->addWidget(plain_button);
    layout->addWidget(primary);
    layout->addWidget(table);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Taken once the window is exposed and the layout has placed the widgets. The image is in
    // device pixels and can be larger than the window.
    const QImage image = window.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Turns a point in a widget into a point in the window's image. A point at (30, 20) in the
    // window becomes (60, 40) at a pixel ratio of 2.
    auto at = [ratio](QWidget* w, QPoint local) {
        return (QPointF(w->mapTo(w->window(), local)) * ratio).toPoint();
    };
    // Sample flat fills well inside each widget's border and corner radius, away from text.
    QCOMPARE(pixel(image, at(&window, {5, 5})), QColor(theme.background));
    QCOMPARE(pixel(image, at(card, {card->width() / 2, card->height() / 2})),
             QColor(theme.surface));
    // Row 0 is the border line itself, sampled halfway along so that the 10 px corner radius plays
    // no part.
    QCOMPARE(pixel(image, at(card, {card->width() / 2, 0})), QColor(theme.border));
    // Four pixels from the left is less than the 12 px side padding of a button, so the sample
    // cannot land on the label.
    QCOMPARE(pixel(image, at(plain_button, {4, plain_button->height() / 2})),
             QColor(theme.surface_alt));
    QCOMPARE(pixel(image, at(primary, {4, primary->height() / 2})), QColor(theme.accent));
    QCOMPARE(pixel(image, at(table->horizontalHeader(), {2, 3})), QColor(theme.table_header));
    // Row 1 is the first alternate row. The table has no items, so the centre of a cell is plain
    // fill.
    const QRect second_row = table->visualRect(table->model()->index(1, 0));
    // A row scrolled or squeezed out of the viewport would put the sample on some other widget's
    // pixels.
    QVERIFY(table->viewport()->rect().contains(second_row));
    QCOMPARE(pixel(image, at(table->viewport(), second_row.center())), QColor(theme.row_alt));
    // Row 2 is not an alternate row. It is selected only after the first image has been taken, so
    // the samples above do not see the selection.
    table->selectRow(2);
    // visualRect() gives viewport coordinates, so grabbing the viewport itself needs no mapping,
    // only the pixel ratio.
    const QImage selected = table->viewport()->grab().toImage();
    const QPoint third_row = table->visualRect(table->model()->index(2, 0)).center();
    QCOMPARE(selected.pixelColor((QPointF(third_row) * selected.devicePixelRatio()).toPoint()),
             QColor(theme.selection));
}

namespace {

// How many pixels of `image` inside `area` (widget pixels) have exactly `colour`.
int count_colour(const QImage& image, QRect area, const QColor& colour) {
    const qreal ratio = image.devicePixelRatio();
    // Scales widget pixels to image pixels. At ratio 2 an area at (10, 2) of 24 x 26 becomes (20,
    // 4) of 48 x 52, so counts grow with the ratio and callers that look for a drawn shape set a
    // minimum.
    const QRect scaled(QPointF(area.topLeft()).toPoint() * ratio, area.size() * ratio);
    int found = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence "<=".
    for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            // Points outside the image are skipped, so an area may stick out. The colour must
            // match exactly: blended pixels along a smooth edge do not count, which is why the
            // minimums in the tests are low.
            if (image.valid(x, y) && image.pixelColor(x, y) == colour) {
                ++found;
            }
        }
    }
    return found;
}

QColor fill_of(QWidget* widget) {
    // Paints the widget anew at each call, so the result follows a sheet or state set since the
    // last one. The sample is 4 px from the left at half height: inside the border and left of the
    // text.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(
        (QPointF(4, widget->height() / 2) * image.devicePixelRatio()).toPoint());
}

QRect arrow_area(QWidget* widget) {
    // The strip at the right end that holds the arrows: for a 200 x 30 widget, x from 174 to 197
    // and y from 2 to 27. The outer 2 px are left out because a disabled arrow has the same colour
    // as the widget's border, and counting that border would hide an arrow that is not drawn.
    return QRect(widget->width() - 26, 2, 24, widget->height() - 4);
}

}  // namespace

void TestTheme::sheet_images_are_bundled_data() {
    add_theme_rows();
}

// Every image the sheet names loads from the program's resources, and an arrow named after a
// colour is drawn in that colour: a theme colour changed without new images fails here.
void TestTheme::sheet_images_are_bundled() {
    QFETCH(QString, theme_name);
    // Captures the resource path alone, from ":/" up to the closing bracket, in the form QImage
    // can load.
    static const QRegularExpression url(R"(url\((:/[^)]+)\))");
    static const QRegularExpression colour_in_name(R"(_([0-9a-f]{6})\.png$)");
    // A set, because several rules name the same image.
    QSet<QString> paths;
    auto it = url.globalMatch(stylesheet(THEMES.at(theme_name)));
    while (it.hasNext()) {
        paths.insert(it.next().captured(1));
    }
    QVERIFY(paths.size() >= 5);  // up and down arrows in two colours at least, the tick
    for (const QString& path : paths) {
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        // The tick is square and the arrows are wider than high; the sheet shows them in the space
        // it gives them, so a new image must keep its size.
        QCOMPARE(image.size(), path.contains("/check_") ? QSize(10, 10) : QSize(10, 6));
        const auto match = colour_in_name.match(path);
        QVERIFY2(match.hasMatch(), qPrintable(path));
        if (path.contains("/arrow_")) {
            // The centre of a 10 x 6 arrow lies in its solid part, so one pixel is enough to tell
            // the colour.
            QCOMPARE(image.pixelColor(5, 3), QColor("#" + match.captured(1)));
        } else {
            // A tick is a thin stroke with no point that is sure to be solid, so a few pixels of
            // the pure colour are asked for.
            QVERIFY(count_colour(image, image.rect(), QColor("#" + match.captured(1))) >= 4);
        }
        // Checks that the background is transparent, so the control's fill shows through. The
        // corner tested is the empty one beside the shape: top left for an up arrow, bottom left,
        // row 5 or row 9, for a down arrow or the tick.
        QCOMPARE(image.pixelColor(0, path.contains("_up_") ? 0 : image.height() - 1).alpha(), 0);
    }
}

void TestTheme::controls_show_their_state_data() {
    add_theme_rows();
}

void TestTheme::controls_show_their_state() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);
    qApp->setStyleSheet(stylesheet(theme));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox(&window);
    combo->addItems({"10 Sec", "30 Sec", "1 Minute"});
    auto* off_combo = new QComboBox(&window);
    off_combo->addItems({"10 Sec", "30 Sec", "1 Minute"});
    off_combo->setEnabled(false);
    auto* open_page = new QPushButton("Scanner", &window);
    auto* other_page = new QPushButton("Alerts", &window);
    for (QPushButton* nav : {open_page, other_page}) {
        // Named and made checkable before the window is shown, so the "#TopNav" and ":checked"
        // rules apply from the first paint.
        nav->setObjectName("TopNav");
        nav->setCheckable(true);
    }
    open_page->setChecked(true);
    auto* off_button = new QPushButton("Apply", &window);
    off_button->setEnabled(false);
    auto* off_primary = new QPushButton("Save", &window);
    off_primary->setObjectName("Primary");
    off_primary->setEnabled(false);
    auto* date = new QDateEdit(QDate(2026, 3, 2), &window);
    // With a calendar popup the date field has a drop-down arrow in place of step buttons, which
    // brings in the QDateTimeEdit::down-arrow rule.
    date->setCalendarPopup(true);
    auto* spin = new QSpinBox(&window);
    auto* off_spin = new QDoubleSpinBox(&window);
    off_spin->setEnabled(false);
    auto* tick = new QCheckBox("Trigger once", &window);
    auto* ticked = new QCheckBox("Trigger once", &window);
    ticked->setChecked(true);
    // The view does not take ownership of the model; this local lives until the end of the test.
    // Its cells are empty, so a sample from the middle of one finds no text.
    QStandardItemModel model(4, 2);
    auto* table = new QTableView(&window);
    table->setModel(&model);
    table->setAlternatingRowColors(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{combo, off_combo, open_page, other_page, off_button,
                                         off_primary, date, spin, off_spin, tick, ticked, table}) {
        layout->addWidget(w);
    }
    window.resize(320, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Drop-down and step arrows are drawn, in the muted colour, or the border colour when the
    // control is off.
    const QColor muted(theme.muted);
    const QColor dim(theme.border);
    for (QWidget* w : std::initializer_list<QWidget*>{combo, date, spin}) {
        const QImage image = w->grab().toImage();
        // Four exact pixels are enough to show that an arrow was drawn and leave room for smoothed
        // edges. The class name in the message tells which control of the loop failed.
        QVERIFY2(count_colour(image, arrow_area(w), muted) >= 4, w->metaObject()->className());
    }
    for (QWidget* w : std::initializer_list<QWidget*>{off_combo, off_spin}) {
        const QImage image = w->grab().toImage();
        QVERIFY2(count_colour(image, arrow_area(w), dim) >= 4, w->metaObject()->className());
        // Disabled text is muted as well, so this also relies on the text staying clear of the
        // strip at the right; the 320 px window leaves the room for that.
        QCOMPARE(count_colour(image, arrow_area(w), muted), 0);
    }

    // Off controls sink to the window background, a primary button included; on ones keep
    // their raised fill.
    QCOMPARE(fill_of(combo), QColor(theme.surface_alt));
    QCOMPARE(fill_of(date), QColor(theme.surface_alt));
    for (QWidget* w :
         std::initializer_list<QWidget*>{off_combo, off_button, off_primary, off_spin}) {
        QCOMPARE(fill_of(w), QColor(theme.background));
    }
    // Asks for the Disabled group by name, the one a switched-off control takes its text colour
    // from.
    QCOMPARE(off_combo->palette().color(QPalette::Disabled, QPalette::ButtonText), muted);

    // The open page's navigation button stands out from the others.
    QCOMPARE(fill_of(open_page), QColor(theme.accent));
    QCOMPARE(fill_of(other_page), QColor(theme.surface_alt));

    // A check box square has the field colours, and the accent with a white tick when ticked.
    QStyleOptionButton option;
    // Copies the check box's rectangle, state and palette into the option, from which the style
    // works out where the square goes.
    option.initFrom(tick);
    const QRect square = tick->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, tick);
    QCOMPARE(square.size(), QSize(16, 16));  // 14 px inside a 1 px border
    // Taking 3 px off each side of 16 leaves 10 x 10, clear of the border, and that whole area
    // must be one flat colour while the box is not ticked.
    const QRect inside = square.adjusted(3, 3, -3, -3);
    QCOMPARE(count_colour(tick->grab().toImage(), inside, QColor(theme.surface_alt)),
             inside.width() * inside.height());
    const QImage ticked_image = ticked->grab().toImage();
    // The two check boxes have the same label and differ only in being ticked, so the square
    // measured on the first serves for the second. The tick covers part of the accent, hence a
    // minimum and not the full area.
    QVERIFY(count_colour(ticked_image, square, QColor(theme.accent)) >= 20);
    QVERIFY(count_colour(ticked_image, square, QColor(Qt::white)) >= 4);

    // A model-backed table takes the theme's alternate rows, not the toolkit's white ones.
    const QRect second_row = table->visualRect(model.index(1, 0));
    const QImage rows = table->viewport()->grab().toImage();
    QCOMPARE(rows.pixelColor((QPointF(second_row.center()) * rows.devicePixelRatio()).toPoint()),
             QColor(theme.row_alt));
}

void TestTheme::page_sheet_keeps_control_states_data() {
    add_theme_rows();
}

// A page's own sheet outranks the application's; appending the state rules to it brings the
// arrows and the disabled look back inside the page.
void TestTheme::page_sheet_keeps_control_states() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);
    qApp->setStyleSheet(stylesheet(theme));

    QString page_sheet;
    // The selector names no state, so inside the page this look applies to enabled and disabled
    // controls alike.
    add_style_rule(page_sheet, "QComboBox, QPushButton",
                   {{"background-color", theme.surface_alt},
                    {"color", theme.text},
                    {"border", "1px solid " + theme.border},
                    {"padding", "7px 10px"}});
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* combo = new QComboBox(&page);
    combo->addItems({"10 Sec", "30 Sec"});
    combo->setEnabled(false);
    auto* button = new QPushButton("52W Update", &page);
    button->setEnabled(false);
    layout->addWidget(combo);
    layout->addWidget(button);
    page.setStyleSheet(page_sheet);
    page.resize(240, 100);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The starting point: the combo is disabled, yet shows the raised fill, because the page's
    // rule beats the application's ":disabled" rule. Without this check the second half could pass
    // with no help from the added rules.
    QCOMPARE(fill_of(combo), QColor(theme.surface_alt));

    // Appends to the same string, so the page keeps its own look, and the state rules, being more
    // specific, win where they apply. The page does not see the longer text until it is set again
    // on the next line.
    add_control_state_rules(page_sheet, theme);
    page.setStyleSheet(page_sheet);
    QCOMPARE(fill_of(combo), QColor(theme.background));
    QCOMPARE(fill_of(button), QColor(theme.background));
    // The arrow is checked as well as the fill, since the page's rule also changes the combo's
    // border and padding.
    QVERIFY(count_colour(combo->grab().toImage(), arrow_area(combo), QColor(theme.border)) >= 4);
}

// The opened list covers its whole popup frame, with no margin band left for the toolkit's
// menu panel to paint.
void TestTheme::combo_list_fills_its_popup() {
    const Theme& theme = THEMES.at("Graphite Pro");
    qApp->setStyleSheet(stylesheet(theme));
    QWidget page;
    // Sets only the padding, so the application sheet's "combobox-popup: 0" still has to reach a
    // combo that is styled by its page too.
    page.setStyleSheet("QComboBox { padding: 7px 10px; }");
    auto* layout = new QVBoxLayout(&page);
    auto* combo = new QComboBox(&page);
    combo->addItems({"10 Sec", "30 Sec", "1 Minute"});
    layout->addWidget(combo);
    page.resize(240, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    combo->showPopup();
    // The list view sits inside a separate frame that is the actual popup window; the view's
    // parent is that frame.
    QWidget* container = combo->view()->parentWidget();
    // The popup may appear a little after showPopup() returns, so this waits and does not test
    // just once.
    QTRY_VERIFY(container->isVisible());
    // geometry() is in the parent's coordinates and the frame's rect() starts at (0, 0), so
    // equality means no gap on any of the four sides.
    QCOMPARE(combo->view()->geometry(), container->rect());
    combo->hidePopup();
}

// Supplies main() and the application object that qApp and the widgets need. The class is declared
// in a .cpp file, so the moc output is included after it; without that the slots would not be
// known to Qt.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
