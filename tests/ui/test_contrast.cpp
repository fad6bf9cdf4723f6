// Every coloured text of the program measured against what it is drawn on, in the three themes:
// the real widgets are filled with data that gives each colour, switched to the theme with
// apply_theme (after being filled under another theme, so re-colouring is what is measured),
// and each coloured table cell, list entry, label and painted label is checked. The light
// theme must reach 4.5 : 1 everywhere; on the dark themes the pairs under 4.5 are reported,
// since their colours are the ones the program has always shown.
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/fields.h"
#include "storage/group_calls_store.h"
#include "storage/history_db.h"
#include "storage/indicator_scan_cache.h"
#include "storage/portfolio_store.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/indicators_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/reports_page.h"
#include "ui/pages/volume_price_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/theme.h"
#include "ui/widgets/candle_chart.h"
#include "ui/widgets/kse100_card.h"
#include "ui/widgets/my_stocks_panel.h"
#include "ui/widgets/notification_feed.h"
#include "ui/widgets/portfolio_charts.h"

#include "test_dashboard_frames.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// check() compares theme names with this to choose between failing and reporting, and
// other_theme() to choose the opposite theme. The text has to match the name in THEMES exactly, or
// the strict limit would be applied to no theme at all.
const QString LIGHT = QStringLiteral("Signature Light");
constexpr double LEAST_RATIO = 4.5;

// One text colour on the colour under it, named for the failure message.
struct Pair {
    QString where;
    QColor text;
    // An opaque colour: translucent row tints are flattened with composite() before they are
    // stored here, because the ratio is taken between two solid colours.
    QColor background;
};

// The theme a widget is filled under before the measured theme is applied: a different one,
// so a widget that keeps its first colours shows.
const Theme& other_theme(const Theme& theme) {
    // Both dark themes start from the light one, and the light one from the default. A Midnight
    // Terminal run, for instance, fills its widgets under Signature Light first.
    return theme_by_name(theme.name == LIGHT ? DEFAULT_THEME_NAME : LIGHT);
}

// What a widget's text sits on: a badge or mini card paints its own pale fill, a card its
// surface, anything else the window's background.
QColor backdrop(const QWidget* widget, const Theme& theme) {
    // The walk starts at the widget itself and stops at the first known name, so the nearest
    // container wins: a label in a MiniCard inside a Card is measured on surface_alt, not on
    // surface.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name == QLatin1String("Badge") || name == QLatin1String("MiniCard") ||
            name == QLatin1String("KSECard")) {
            return QColor(theme.surface_alt);
        }
        if (name == QLatin1String("Card"))
            return QColor(theme.surface);
    }
    return QColor(theme.background);
}

// The row's own fill (drawn over the view) over the view's plain or alternate row colour.
QColor row_background(const QAbstractItemView* view, int row, const QVariant& fill,
                      const Theme& theme) {
    // Rows count from 0, so with alternating colours on, rows 1, 3, 5 take row_alt and the rest
    // take surface.
    const QColor base(view->alternatingRowColors() && row % 2 == 1 ? theme.row_alt : theme.surface);
    // An invalid fill means the item sets no background of its own; the history table, whose rows
    // are measured without a tint, passes an empty QVariant for this.
    if (!fill.isValid())
        return base;
    return composite(fill.value<QBrush>().color(), base);
}

// Every cell with a colour of its own; the tones the cells keep go to `tones`.
void add_cells(std::vector<Pair>& pairs, std::set<SignalTone>& tones, const QTableWidget* table,
               const QString& where, const Theme& theme) {
    // Pairs and tones are appended and never cleared here, so one test can gather several tables
    // into a single check. A caller that wants the tones of one table alone clears the set first.
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            if (item == nullptr)
                continue;
            // The tone is noted before the foreground is looked at, so a cell with a tone but no
            // foreground still counts for require_tones() although it adds no pair.
            const QVariant tone = item->data(SIGNAL_TONE_ROLE);
            if (tone.isValid())
                tones.insert(static_cast<SignalTone>(tone.toInt()));
            const QVariant foreground = item->data(Qt::ForegroundRole);
            // A cell without a foreground is drawn in the view's ordinary text colour, which is
            // not collected here; light_tones_read_on_every_light_surface() measures the light
            // theme's plain text instead.
            if (!foreground.isValid())
                continue;
            // The cell's text is filled in last, so a percent sign followed by a digit inside it
            // cannot be taken for one of the other place markers.
            pairs.push_back(
                {QStringLiteral("%1 (%2, %3) \"%4\"").arg(where).arg(r).arg(c).arg(item->text()),
                 foreground.value<QBrush>().color(),
                 row_background(table, r, item->data(Qt::BackgroundRole), theme)});
        }
    }
}

// The list counterpart of add_cells(). Entries are measured on the plain surface colour, with no
// alternate row or fill taken into account.
void add_entries(std::vector<Pair>& pairs, std::set<SignalTone>& tones, const QListWidget* list,
                 const QString& where, const Theme& theme) {
    for (int r = 0; r < list->count(); ++r) {
        const QListWidgetItem* item = list->item(r);
        const QVariant tone = item->data(SIGNAL_TONE_ROLE);
        if (tone.isValid())
            tones.insert(static_cast<SignalTone>(tone.toInt()));
        const QVariant foreground = item->data(Qt::ForegroundRole);
        if (!foreground.isValid())
            continue;
        // Only the first line of an entry goes into the message, which keeps a failure on one line
        // when the entry spans several.
        pairs.push_back({QStringLiteral("%1 [%2] \"%3\"")
                             .arg(where)
                             .arg(r)
                             .arg(item->text().section('\n', 0, 0)),
                         foreground.value<QBrush>().color(), QColor(theme.surface)});
    }
}

// A label's text as the style sheets leave it, on what it sits on.
void add_label(std::vector<Pair>& pairs, QLabel* label, const QString& where, const Theme& theme) {
    // A style sheet's colours reach the palette when the widget is polished, which normally
    // happens on first show. The pages are measured before they are shown, so without this call
    // the palette could still hold default colours.
    label->ensurePolished();
    // Text and colours are copied at the moment of the call, so the same label can be added again
    // after its reading changes, as the KSE card's labels are.
    pairs.push_back({QStringLiteral("%1 \"%2\"").arg(where, label->text()),
                     label->palette().color(label->foregroundRole()), backdrop(label, theme)});
}

// Checks the pairs: under 4.5 fails on the light theme and is reported on the dark ones.
void check(const std::vector<Pair>& pairs, const Theme& theme) {
    // With no pairs the loop below would have nothing to reject and the test would pass without
    // measuring anything.
    QVERIFY2(!pairs.empty(), "nothing coloured was measured");
    for (const Pair& pair : pairs) {
        // A model cell without a colour gives an invalid QColor, whose components read as black.
        // It is stopped here, before it could earn a good ratio on a light background.
        QVERIFY2(pair.text.isValid() && pair.background.isValid(), qPrintable(pair.where));
        const double ratio = contrast_ratio(pair.text, pair.background);
        // The ratio is rounded for display only: 4.496 prints as 4.50 and still fails. Both
        // colours are printed as hex names, so the pair can be looked up in the theme.
        const QString line = QStringLiteral("%1: %2 on %3 = %4 : 1")
                                 .arg(pair.where, pair.text.name(), pair.background.name())
                                 .arg(ratio, 0, 'f', 2);
        if (theme.name == LIGHT) {
            // A failing pair ends check() but not the test function that called it, so pairs after
            // the first failure go unreported in that run.
            QVERIFY2(ratio >= LEAST_RATIO, qPrintable(line));
        } else if (ratio < LEAST_RATIO) {
            qWarning("under 4.5 on %s: %s", qPrintable(theme.name), qPrintable(line));
        }
    }
}

// Guards the test data rather than the colours: if the sample rows stopped producing, say, a loss
// cell, the contrast check would pass with that colour never measured. Tones beyond the wanted
// ones are allowed.
void require_tones(const std::set<SignalTone>& seen, std::initializer_list<SignalTone> wanted) {
    for (SignalTone tone : wanted) {
        QVERIFY2(seen.count(tone) == 1,
                 qPrintable(QStringLiteral("no cell of tone %1").arg(int(tone))));
    }
}

// Change and percent share a sign, so the card sees a consistent direction: 1.2 gives a change of
// 1200, -0.8 gives -800 and 0.0 gives 0. The index level itself stays the same in each case.
IndexReading index_reading(double percent) {
    return IndexReading{{index_fields::NAME, "KSE-100"},
                        {index_fields::CURRENT, 112345.5},
                        {index_fields::CHANGE, percent * 1000.0},
                        {index_fields::PERCENT, percent}};
}

// Only the symbol, price and day change vary between rows. The volume is text with a thousands
// separator here, not a number.
MarketRow priced(const std::string& symbol, double current, double change) {
    return MarketRow{{"Symbol", symbol},  {"Current", current}, {"Change %", change},
                     {"Volume", "1,000"}, {"Breakout", "NEAR"}, {"Signal", "Watch"}};
}

// The levels that the watchlist test plays its prices against: entry 100 to 104, stop 95, first
// target 110, second 120. A price of 111 is past the first target but not the second, and 90 is
// under the stop.
GroupCall stored_call(const std::string& id, const std::string& symbol) {
    return GroupCall{
        {"id", id},           {"symbol", symbol},    {"call_date", "2026-03-02"},
        {"entry_low", 100.0}, {"entry_high", 104.0}, {"target", 110.0},
        {"target1", 110.0},   {"target2", 120.0},    {"stop", 95.0},
        {"note", ""},         {"peak_price", 0.0},   {"entries", ordered_json::array()}};
}

// With VIRELLAN_CONTRAST_SHOTS naming a folder, the measured widget is also shown offscreen at
// `size` and saved there as "<name> - <theme>.png", to look at.
void save_shot(QWidget* widget, const QString& name, const Theme& theme, QSize size) {
    // Unset and empty are treated alike, so an ordinary run returns here and shows no window.
    const QString folder = qEnvironmentVariable("VIRELLAN_CONTRAST_SHOTS");
    if (folder.isEmpty())
        return;
    widget->resize(size);
    widget->show();
    // Showing a widget only queues its layout and painting. Running the events and waiting briefly
    // lets both finish before the grab.
    QApplication::processEvents();
    QTest::qWait(50);
    // The folder has to exist already, since saving a pixmap does not create directories. The
    // theme's name in the file name keeps the rows of one test from overwriting each other.
    widget->grab().save(QStringLiteral("%1/%2 - %3.png").arg(folder, name, theme.name));
}

void add_theme_rows() {
    QTest::addColumn<QString>("theme");
    // Rows come from THEMES, so a theme added there is measured by each test that uses this
    // helper; unless it is named LIGHT, its low ratios are reported and do not fail.
    for (const Theme& theme : THEMES)
        QTest::newRow(qPrintable(theme.name)) << theme.name;
}

}  // namespace

// The widget tests share one order: set the other theme, fill the widget, switch both the
// application sheet and the widget to the measured theme, collect pairs, then check them. Filling
// after the switch would hide a widget that fails to re-colour what it already holds.
class TestContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryDataRoot> _root;

    // The application sheet of the theme, as the window sets it.
    static const Theme& use_theme(const QString& name) {
        const Theme& theme = theme_by_name(name);
        // The sheet alone is not enough for the tests: colours stored in table and list items are
        // data that a style sheet does not rewrite, so each test also calls apply_theme() on its
        // widgets.
        qApp->setStyleSheet(stylesheet(theme));
        return theme;
    }

private slots:
    // Qt Test calls this before each data row, not once per test function, so every theme starts
    // with a new data root and finds nothing an earlier row left in it.
    void init() { _root = std::make_unique<TemporaryDataRoot>(); }
    // Runs after a failed row too, so a fixed clock or an application sheet cannot carry over into
    // the next row.
    void cleanup() {
        set_clock(nullptr);
        qApp->setStyleSheet(QString());
        _root.reset();
    }

    void ratio_and_blend_data() {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        // The two ends of the scale: (1 + 0.05) / (0 + 0.05) = 21. Having both orders checks that
        // the ratio does not depend on which colour is the text.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("same colour") << QColor("#245edb") << QColor("#245edb") << 1.0;
        // Mid grey against white: (1.05) / (0.2159 + 0.05).
        QTest::newRow("grey on white") << QColor("#808080") << QColor(Qt::white) << 3.949;
    }
    void ratio_and_blend() {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        // The expected figures are rounded to three decimals, so the comparison allows a small
        // difference in place of exact equality.
        QVERIFY2(qAbs(contrast_ratio(first, second) - ratio) < 0.005,
                 qPrintable(QString::number(contrast_ratio(first, second))));
    }

    void composite_blends_by_alpha() {
        // Half-transparent white over black: 255 * 128 / 255 + 0 = 128 in each channel. The next
        // two lines take the ends, where full alpha gives the upper colour and zero alpha the
        // lower one.
        QCOMPARE(composite(QColor(255, 255, 255, 128), QColor(Qt::black)), QColor(128, 128, 128));
        QCOMPARE(composite(QColor(200, 100, 0, 255), QColor(Qt::white)), QColor(200, 100, 0));
        QCOMPARE(composite(QColor(200, 100, 0, 0), QColor(10, 20, 30)), QColor(10, 20, 30));
        // The result is opaque whatever the alpha drawn with.
        QCOMPARE(composite(QColor(0, 0, 255, 64), QColor(255, 255, 255)).alpha(), 255);
    }

    // The dark themes show exactly the colours the program has always shown.
    void dark_themes_keep_their_colours_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("colour");
        // The expected values are written out here and not read from the theme code, so a changed
        // dark colour fails this test. Both dark themes share the list.
        const std::vector<std::pair<SignalTone, const char*>> bright = {
            {SignalTone::gain, "#22c55e"},     {SignalTone::loss, "#ef4444"},
            {SignalTone::caution, "#f59e0b"},  {SignalTone::info, "#38bdf8"},
            {SignalTone::neutral, "#cbd5e1"},  {SignalTone::quiet, "#94a3b8"},
            {SignalTone::hidden, "#a78bfa"},   {SignalTone::volume, "#2dd4bf"},
            {SignalTone::buy_zone, "#c084fc"}, {SignalTone::alert, "#f97316"},
            {SignalTone::plain, "#e5edf5"},
        };
        for (const char* theme : {"Graphite Pro", "Midnight Terminal"}) {
            for (const auto& [tone, colour] : bright) {
                // The tone travels as an int because the data column is declared as int. Eleven
                // tones in two themes make 22 rows, and since no colour repeats in the list each
                // row's name is unique.
                QTest::addRow("%s/%s", theme, colour) << theme << int(tone) << QColor(colour);
            }
        }
    }
    void dark_themes_keep_their_colours() {
        QFETCH(QString, theme);
        QFETCH(int, tone);
        QFETCH(QColor, colour);
        QCOMPARE(tone_colour(theme_by_name(theme), static_cast<SignalTone>(tone)), colour);
        // The axis colour is not a tone and so has no row of its own; it is compared again with
        // each tone of the theme.
        QCOMPARE(signal_colours(theme_by_name(theme)).axis, QColor("#64748b"));
        // An invalid colour is how the absence of a tone is expressed, so it must not turn into a
        // real colour such as black.
        QVERIFY(!tone_colour(theme_by_name(theme), SignalTone::none).isValid());
    }

    // Every light text colour on every light surface a coloured text can sit on: rows, cards,
    // badges, headings, the selection and the opportunities table's row tints.
    void light_tones_read_on_every_light_surface() {
        const Theme& light = theme_by_name(LIGHT);
        const SignalColours& c = signal_colours(light);
        const QColor surface(light.surface);
        std::vector<std::pair<QString, QColor>> under = {
            {"surface", surface},
            {"row_alt", QColor(light.row_alt)},
            {"surface_alt", QColor(light.surface_alt)},
            {"background", QColor(light.background)},
            {"table_header", QColor(light.table_header)},
            {"selection", QColor(light.selection)},
        };
        // The row tints are blended over both the plain and the alternate row, because the same
        // tint gives a different result on each. Five tints add ten backgrounds to the six above,
        // so each tone is measured on sixteen.
        for (const auto& [name, tint] : std::initializer_list<std::pair<const char*, QColor>>{
                 {"gain_row", c.gain_row},
                 {"loss_row", c.loss_row},
                 {"high_row", c.high_row},
                 {"strong_row", c.strong_row},
                 {"buy_zone_row", c.buy_zone_row}}) {
            under.emplace_back(QString::fromLatin1(name), composite(tint, surface));
            under.emplace_back(QString::fromLatin1(name) + "/row_alt",
                               composite(tint, QColor(light.row_alt)));
        }
        // Walks the enum by number, which relies on gain coming first, plain last and no gaps
        // between them. A tone added outside that range would not be measured here.
        for (int t = int(SignalTone::gain); t <= int(SignalTone::plain); ++t) {
            const QColor text = tone_colour(light, static_cast<SignalTone>(t));
            for (const auto& [name, background] : under) {
                const double ratio = contrast_ratio(text, background);
                QVERIFY2(ratio >= LEAST_RATIO, qPrintable(QStringLiteral("tone %1 (%2) on %3: %4")
                                                              .arg(t)
                                                              .arg(text.name(), name)
                                                              .arg(ratio)));
            }
        }
        // These four are separate theme colours that the tone loop does not reach. They are held
        // to the limit on the two card fills only, not on tinted rows or a selection.
        for (const QColor& text :
             {c.axis, QColor(light.positive), QColor(light.negative), QColor(light.warning)}) {
            QVERIFY2(contrast_ratio(text, surface) >= LEAST_RATIO, qPrintable(text.name()));
            QVERIFY2(contrast_ratio(text, QColor(light.surface_alt)) >= LEAST_RATIO,
                     qPrintable(text.name()));
        }
        // The plain and muted text of every label, cell and heading, on the page, the cards,
        // the rows and the headings (muted text is not drawn on a selected row).
        for (const QString& role : {light.text, light.muted}) {
            for (const QString& under_role : {light.background, light.surface, light.surface_alt,
                                              light.row_alt, light.table_header}) {
                const double ratio = contrast_ratio(QColor(role), QColor(under_role));
                QVERIFY2(
                    ratio >= LEAST_RATIO,
                    qPrintable(QStringLiteral("%1 on %2: %3").arg(role, under_role).arg(ratio)));
            }
        }
    }

    // The Scanner's KSE-100 card, My Stocks and the notification feed.
    void scanner_panels_data() { add_theme_rows(); }
    void scanner_panels() {
        QFETCH(QString, theme);
        // theme_by_name() is resolved first so that other_theme() can compare names; the panels
        // below are then filled under that opposite theme.
        const Theme& first = use_theme(other_theme(theme_by_name(theme)).name);
        DashboardPage page;
        page.resize(1600, 1000);
        page.apply_theme(first);
        // The card, My Stocks and the feed are each given the theme directly as well as through
        // the page, here and again after the switch.
        Kse100Card* kse = page.kse_card();
        kse->apply_theme(first);
        page.my_stocks()->apply_theme(first);
        page.feed()->apply_theme(first);

        // A rise, a fall and no change, so that both gain and loss cells appear; require_tones()
        // below depends on the first two.
        page.my_stocks()->set_symbols({"RISE", "FALL", "FLAT"});
        page.my_stocks()->set_frame(std::make_shared<const MarketFrame>(
            MarketFrame{dashboard_frames::stock(1, "RISE", 10.0, 2.5),
                        dashboard_frames::stock(2, "FALL", 20.0, -3.0),
                        dashboard_frames::stock(3, "FLAT", 30.0, 0.0)}));
        page.my_stocks()->redraw();
        // Ten categories chosen to bring out the nine feed tones required further down. Dropping
        // one may leave a tone without an entry and fail that check.
        const QStringList categories = {"SYSTEM", "MOMENTUM",      "HIDDEN",   "RANK",
                                        "PRICE",  "VOLUME",        "BREAKOUT", "BUY_ZONE",
                                        "ALERT",  "GROUP_CALL_TP1"};
        for (const QString& category : categories)
            page.feed()->push(category, category + " entry");
        page.feed()->draw();
        // Shown before the switch, so the rising figure measured later is one that had to be
        // re-coloured by apply_theme().
        kse->show_reading(index_reading(1.2));

        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);
        kse->apply_theme(measured);
        page.my_stocks()->apply_theme(measured);
        page.feed()->apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.my_stocks()->table(), "My Stocks", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        // Without this, the gain seen in My Stocks would satisfy the feed's own requirement even
        // if the feed had no such entry.
        tones.clear();
        add_entries(pairs, tones, page.feed()->list(), "feed", measured);
        require_tones(tones, {SignalTone::quiet, SignalTone::gain, SignalTone::hidden,
                              SignalTone::info, SignalTone::volume, SignalTone::caution,
                              SignalTone::buy_zone, SignalTone::alert, SignalTone::plain});
        // The card's figures in each direction, the last one shown after the switch.
        add_label(pairs, kse->value_label(), "KSE value up", measured);
        // These readings arrive after the switch and so test that new figures use the new theme.
        // Zero has to stay last: the comparison after the loop expects the neutral colour it
        // leaves on the label.
        for (double percent : {-0.8, 0.0}) {
            kse->show_reading(index_reading(percent));
            add_label(pairs, kse->value_label(), QStringLiteral("KSE value %1").arg(percent),
                      measured);
            add_label(pairs, kse->change_label(), QStringLiteral("KSE change %1").arg(percent),
                      measured);
        }
        QCOMPARE(kse->change_label()->palette().color(QPalette::WindowText),
                 tone_colour(measured, SignalTone::neutral));
        check(pairs, measured);
        // Puts a falling reading back for the picture only; the pairs were copied and checked
        // before this.
        kse->show_reading(index_reading(-0.8));
        save_shot(&page, "scanner", measured, QSize(1600, 1000));
    }

    // Holdings, the trade history's sides and the two charts' texts.
    void portfolio_figures_data() { add_theme_rows(); }
    void portfolio_figures() {
        QFETCH(QString, theme);
        QTemporaryDir dir;
        const fs::path db = fs::path(dir.path().toStdString()) / "portfolio.db";
        {
            // The store lives only inside this block, so it is closed before the page opens the
            // same database file.
            PortfolioStore ledger(db);
            // Leaves 100 GAIN bought at 10 and, after the sale, 90 LOSS bought at 50. The three
            // trades are also the three history rows counted later, with both a BUY and a SELL
            // side.
            ledger.add_trade("GAIN", "BUY", 100, 10.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            ledger.add_trade("LOSS", "BUY", 100, 50.0, 0.0, "", std::string("2024-05-01T11:00:00"));
            ledger.add_trade("LOSS", "SELL", 10, 45.0, 0.0, "", std::string("2024-05-02T10:00:00"));
        }
        use_theme(other_theme(theme_by_name(theme)).name);
        PortfolioPage page(nullptr, db);
        page.resize(1400, 800);
        // The holdings have to be loaded before the prices are applied, or there would be no rows
        // for the prices to colour.
        QVERIFY(wait_until([&] { return !page.ledger_busy(); }));  // read off the GUI thread
        page.apply_theme(other_theme(theme_by_name(theme)));
        // At 12 against a cost of 10, GAIN is up 200 on 100 shares; at 40 against 50, LOSS is down
        // 900 on 90 shares. The day changes have the same signs, so each holding points one way
        // throughout.
        page.update_market({priced("GAIN", 12.0, 3.0), priced("LOSS", 40.0, -2.0)});

        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.table, "holdings", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});

        page.tabs->setCurrentIndex(2);  // the history is read when its tab opens
        const QAbstractItemModel* history = page.transactions_table->model();
        QCOMPARE(history->rowCount(), 3);
        // The history is a model behind a view and not a QTableWidget, so add_cells() cannot read
        // it. The side is in column 2 and its colour is taken through the model's foreground role.
        for (int r = 0; r < history->rowCount(); ++r) {
            const QModelIndex side = history->index(r, 2);
            pairs.push_back({"history side " + side.data().toString(),
                             side.data(Qt::ForegroundRole).value<QColor>(),
                             row_background(page.transactions_table, r, QVariant(), measured)});
        }

        const QColor card(measured.surface);
        const PerformanceChart* bars = page.performance_chart;
        // One bar for each holding is needed, or the loop below could miss the rising or the
        // falling figure.
        QVERIFY(bars->entries().size() >= 2);
        for (const PerformanceEntry& entry : bars->entries()) {
            pairs.push_back({"bar figure " + entry.symbol, bars->value_color(entry), card});
        }
        // The charts paint their own text, so there is no item or palette to read and the colours
        // are asked of the charts. The empty texts are measured this way too, though these charts
        // have data.
        pairs.push_back({"bar labels", bars->text_color(), card});
        pairs.push_back({"bar empty text", bars->muted_color(), card});
        pairs.push_back({"allocation legend", page.allocation_chart->text_color(), card});
        pairs.push_back({"allocation empty text", page.allocation_chart->muted_color(), card});
        check(pairs, measured);
        page.tabs->setCurrentIndex(0);
        save_shot(&page, "portfolio holdings", measured, QSize(1400, 800));
        for (int tab = 1; tab < page.tabs->count(); ++tab) {
            page.tabs->setCurrentIndex(tab);
            save_shot(&page, QStringLiteral("portfolio tab %1").arg(tab), measured,
                      QSize(1400, 800));
        }
    }

    // Realised results by symbol and month, cash movements and the problem line.
    void report_figures_data() { add_theme_rows(); }
    void report_figures() {
        QFETCH(QString, theme);
        // Noon in the system's zone makes the local date 15 March wherever the test runs. The LOSS
        // sale falls in that month and the GAIN sale in the one before.
        set_clock(std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 15), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC()));
        QTemporaryDir dir;
        PortfolioStore store(fs::path(dir.path().toStdString()) / "portfolio.db");
        // Bought at 10 and sold at 12, GAIN realises 100 * 2 = 200 in February; LOSS, sold at 8,
        // realises -200 in March. Both the symbol and the month tables therefore get one positive
        // and one negative result.
        store.add_trade("GAIN", "BUY", 100, 10.0, 0.0, "", std::string("2026-01-10T10:00:00"));
        store.add_trade("GAIN", "SELL", 100, 12.0, 0.0, "", std::string("2026-02-10T10:00:00"));
        store.add_trade("LOSS", "BUY", 100, 10.0, 0.0, "", std::string("2026-01-11T10:00:00"));
        store.add_trade("LOSS", "SELL", 100, 8.0, 0.0, "", std::string("2026-03-02T10:00:00"));
        store.add_cash(100000, "DEPOSIT", "opening");
        store.add_cash(2500, "WITHDRAW", "rent");

        use_theme(other_theme(theme_by_name(theme)).name);
        // The page is built on the store and declared after it, so it is destroyed first, then the
        // store, then the folder holding the database.
        ReportsPage page(store);
        QVERIFY(wait_until([&] { return !page.ledger_busy(); }));  // read off the GUI thread
        page.apply_theme(other_theme(theme_by_name(theme)));
        page.refresh_view();
        // Waits a second time because refresh_view() may start another read; switching themes
        // while one is running could measure tables that are filled only after the switch.
        QVERIFY(wait_until([&] { return !page.ledger_busy(); }));
        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.symbol_table(), "by symbol", measured);
        add_cells(pairs, tones, page.month_table(), "by month", measured);
        add_cells(pairs, tones, page.cash_table(), "cash", measured);
        // The tones of all three tables are in one set, so this asks for gain and loss somewhere
        // among them, not in each.
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        add_label(pairs, page.problem_label(), "problem line", measured);
        // The contrast check would accept any dark enough colour, so the loss colour itself is
        // compared as well.
        QCOMPARE(page.problem_label()->palette().color(QPalette::WindowText),
                 tone_colour(measured, SignalTone::loss));
        check(pairs, measured);
        for (int tab = 0; tab < page.tabs()->count(); ++tab) {
            page.tabs()->setCurrentIndex(tab);
            save_shot(&page, QStringLiteral("reports tab %1").arg(tab), measured, QSize(1400, 800));
        }
    }

    // The volume + price ranking over a real history file.
    void volume_price_figures_data() { add_theme_rows(); }
    void volume_price_figures() {
        QFETCH(QString, theme);
        QTemporaryDir dir;
        const fs::path db = fs::path(dir.path().toStdString()) / "database" / "psx_history.db";
        const QTimeZone pkt("Asia/Karachi");
        // The test keeps its own pointer to the clock after installing it, so set_utc() below
        // moves the time the program sees: 9:35, then 9:45, then 9:50 in Karachi.
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 12, 18), QTime(9, 35), pkt).toUTC());
        set_clock(clock);
        // The four arguments are what the test varies; the remaining columns are fixed so that
        // they do not distinguish the rows.
        auto row = [](const std::string& symbol, double current, long long volume, double change) {
            return MarketRow{{"Rank", 1},           {"Symbol", symbol},      {"Current", current},
                             {"Change %", change},  {"Volume", volume},      {"Vol Change", 1000},
                             {"Volume Ratio", 1.2}, {"Rank Improvement", 2}, {"Breakout", "--"},
                             {"52W High", "--"}};
        };
        save_history_snapshot({row("UP", 10.0, 100000, 1.0), row("DOWN", 20.0, 100000, 1.0)}, db);
        clock->set_utc(QDateTime(QDate(2026, 12, 18), QTime(9, 45), pkt).toUTC());
        // Ten minutes later UP has gone from 10 to 10.5 on 500,000 more shares, and DOWN from 20
        // to 19 on 800,000 more. DOWN keeps a positive day change of 1.0, so its fall shows only
        // between the snapshots.
        save_history_snapshot({row("UP", 10.5, 600000, 5.0), row("DOWN", 19.0, 900000, 1.0)}, db);
        clock->set_utc(QDateTime(QDate(2026, 12, 18), QTime(9, 50), pkt).toUTC());

        use_theme(other_theme(theme_by_name(theme)).name);
        VolumePricePage page(nullptr, db);
        page.apply_theme(other_theme(theme_by_name(theme)));
        // Volumes rise again over the saved ones, to 2,000,000 and 3,000,000. NEW appears in
        // neither snapshot, so the page also meets a symbol without history.
        page.update_market({row("UP", 10.5, 2000000, 5.0), row("DOWN", 19.0, 3000000, 2.0),
                            row("NEW", 9.8, 1500000, 1.0)});
        page.refresh_view();
        // The timings are worked out in the background, so the rows are counted and the theme
        // switched only once that has finished.
        QVERIFY(wait_until([&] { return !page.timing_busy(); }));
        QVERIFY(page.table->rowCount() >= 2);
        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.table, "volume + price", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        check(pairs, measured);
        save_shot(&page, "volume price", measured, QSize(1400, 800));
    }

    // Indicator zones and signals of a saved scan, and the index card.
    void indicator_signals_data() { add_theme_rows(); }
    void indicator_signals() {
        QFETCH(QString, theme);
        IndicatorScans state;
        // The third member, the results, starts empty and is filled by the loop below as shared
        // pointers to constant objects.
        CompletedScan scan{"2026-03-01T10:00:00", "2026-03-01T10:05:00", {}};
        for (const ordered_json& result :
             {ordered_json{{"Rank", 1},
                           {"Symbol", "BEAR"},
                           {"Smart RSI Score", 60},
                           {"HM Signal", "BEARISH CONFIRMATION"},
                           {"Combined Confirmation", "STRONG MOMENTUM"}},
              ordered_json{{"Rank", 2},
                           {"Symbol", "BULL"},
                           {"Smart RSI Score", 40},
                           {"HM Signal", "EARLY RECOVERY"},
                           {"Combined Confirmation", "CAUTION"}}}) {
            scan.results.push_back(std::make_shared<const ordered_json>(result));
        }
        state.scans.push_back(scan);
        // The scan has to be on disk before load_last_scan() is called, since the page is handed
        // no results directly.
        IndicatorScanCache(app_paths().INDICATOR_CACHE_FILE).write(state);

        use_theme(other_theme(theme_by_name(theme)).name);
        IndicatorsPage page;
        page.apply_theme(other_theme(theme_by_name(theme)));
        page.load_last_scan();
        // A falling index before the switch, so the badge has to move from the other theme's loss
        // colour to the measured one, which is compared below.
        page.update_index(index_reading(-0.6));
        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.table(), "indicators", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        add_label(pairs, page.index_change_badge(), "index change", measured);
        QCOMPARE(page.index_change_badge()->palette().color(QPalette::WindowText),
                 tone_colour(measured, SignalTone::loss));
        // A rising reading after the switch measures the badge's other direction. The earlier pair
        // is unaffected, as its text and colours were copied.
        page.update_index(index_reading(0.4));
        add_label(pairs, page.index_change_badge(), "index change", measured);
        check(pairs, measured);
        page.update_index(index_reading(-0.6));
        save_shot(&page, "indicators", measured, QSize(1400, 800));
    }

    // Watchlist figures and the group calls' results and advice.
    void watchlist_and_call_figures_data() { add_theme_rows(); }
    void watchlist_and_call_figures() {
        QFETCH(QString, theme);
        // Ten days after the call date that stored_call() writes, so the age of the calls does not
        // depend on the day the test runs.
        set_clock(std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 12), QTime(6, 0), QTimeZone::utc())));
        QTemporaryDir dir;
        const fs::path watch_file = fs::path(dir.path().toStdString()) / "watchlists.json";
        const fs::path calls_file = fs::path(dir.path().toStdString()) / "group_calls.json";
        // Both files are written before the page is built from their paths. The watchlist and the
        // calls use the same two symbols, so one market update drives both tables.
        write_file_bytes(watch_file, R"({"Favorite": ["RISE", "FALL"]})");
        write_file_bytes(
            calls_file,
            ordered_json::array({stored_call("c1", "RISE"), stored_call("c2", "FALL")}).dump());

        use_theme(other_theme(theme_by_name(theme)).name);
        WatchlistPage page(nullptr, watch_file, calls_file);
        page.apply_theme(other_theme(theme_by_name(theme)));
        // RISE passes its first target, FALL is under its stop.
        page.update_market({priced("RISE", 111.0, 2.0), priced("FALL", 90.0, -4.0)});
        const Theme& measured = use_theme(theme);
        page.apply_theme(measured);

        std::vector<Pair> pairs;
        std::set<SignalTone> tones;
        add_cells(pairs, tones, page.table, "watchlist", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        // The watchlist has already put gain and loss in the set; clearing it makes the calls
        // table show both by itself.
        tones.clear();
        add_cells(pairs, tones, page.calls_tab->table, "group calls", measured);
        require_tones(tones, {SignalTone::gain, SignalTone::loss});
        check(pairs, measured);
        save_shot(&page, "watchlist", measured, QSize(1400, 800));
        page.tabs->setCurrentIndex(1);
        save_shot(&page, "group calls", measured, QSize(1400, 800));
    }

    // The daily chart's axis labels, empty text and readout, painted on their card.
    void daily_chart_texts_data() { add_theme_rows(); }
    void daily_chart_texts() {
        QFETCH(QString, theme);
        use_theme(other_theme(theme_by_name(theme)).name);
        // No candles are set before the measuring, so the first picture shows the chart's empty
        // state.
        DailyChartDialog dialog(QStringLiteral("OGDC"));
        dialog.apply_theme(other_theme(theme_by_name(theme)));
        const Theme& measured = use_theme(theme);
        dialog.apply_theme(measured);

        const CandleChart* chart = dialog.chart();
        const QColor under = backdrop(chart, measured);
        // Makes sure the walk found a Card above the chart. If the chart were moved out of it,
        // backdrop() would fall back to another fill and the pairs below would be measured on the
        // wrong colour.
        QCOMPARE(under, QColor(measured.surface));
        // The readout's two colours are constants shared by all themes. Its panel is blended over
        // the card first, because what lies under it changes with the theme.
        check({{"chart labels", chart->label_colour(), under},
               {"chart empty text", chart->empty_colour(), under},
               {"chart readout", CHART_READOUT_TEXT, composite(CHART_READOUT_BACKGROUND, under)}},
              measured);
        save_shot(&dialog, "daily chart empty", measured, QSize(1180, 760));
        // The candles serve only the second picture; the colours have been checked by now, so an
        // ordinary run skips building them.
        if (!qEnvironmentVariable("VIRELLAN_CONTRAST_SHOTS").isEmpty()) {
            std::vector<DailyCandle> candles;
            QDate day(2026, 1, 5);
            double close = 100.0;
            for (int i = 0; i < 120; ++i, day = day.addDays(1)) {
                const double open = close;
                // The step runs from -3 to +3 in units of 0.6: day 0 goes from 100 to 97, day 1 up
                // 1.2 to 98.2. Over any 11 days the steps add up to zero, so the price keeps
                // swinging near 100 and does not drift.
                close = open + ((i * 7) % 11 - 5) * 0.6;
                // The high and low lie 1.0 outside the body, so day 0 spans 96 to 101. The volume
                // stays between 100,000 and 296,000; day 1 gives 37 * 4000 + 100,000 = 248,000.
                candles.push_back({day.toString(Qt::ISODate).toStdString(), open,
                                   std::max(open, close) + 1.0, std::min(open, close) - 1.0, close,
                                   100000 + (i * 37 % 50) * 4000, "", ""});
            }
            dialog.chart()->set_data(candles, {{96, 98, 97, 3}}, {{112, 114, 113, 3}});
            save_shot(&dialog, "daily chart", measured, QSize(1180, 760));
        }
    }
};

// Creates the QApplication that the widgets need and that qApp stands for in use_theme() and
// cleanup().
QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
