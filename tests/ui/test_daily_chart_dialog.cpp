// The daily chart dialog over real candle databases in a temporary folder, and the candle
// chart's geometry and painting.

#include "test_support.h"

#include "analysis/daily_analysis.h"
#include "core/app_paths.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "storage/portfolio_store.h"
#include "ui/app_settings.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/candle_chart.h"
#include "workers/coalescing_file_writer.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The fixtures below also spell this symbol out in raw text, in the JSON for the 52-week file, the
// alerts and the calls, and in the CSV rows. A change here has to be made there too, or the dialog
// will look up a symbol whose data is filed under the old one.
const QString kSymbol = QStringLiteral("TESTSYM");
// Expected in both zone labels whenever the analysis yields no zones. The comparison is exact, so
// a change to the dialog's wording has to be repeated here.
const QString kNoZones =
    QStringLiteral("Building enough daily history to confirm repeated-touch zones.");
const QString kImportNote =
    QStringLiteral("Daily Chart, Smart RSI and Hilega-Milega now share these historical closes.");

// Index 0 is 2023-01-02 and index 1 is 2023-01-03. Days run on without weekend gaps, so different
// indexes give different dates and a series has as many days as its count. The ISO form makes text
// order equal date order while the year has four digits, which still holds for index 99999, the
// largest used here.
std::string date_text(int day_index) {
    return QDate(2023, 1, 2).addDays(day_index).toString(Qt::ISODate).toStdString();
}

// The fields are filled by position, so the argument order has to follow the declaration of
// DailyCandle. Nothing here checks that the high and low enclose the body; a test that passes a
// candle on to the importer has to supply prices the importer accepts.
DailyCandle candle(const std::string& date, double open, double high, double low, double close,
                   long long volume = 1000) {
    return DailyCandle{date, open, high, low, close, volume, SOURCE_DOWNLOAD, QUALITY_IMPORTED};
}

// Closes 1, 2, ..., count, each day opening 0.2 below its close with a range of ±0.5.
std::vector<DailyCandle> rising_candles(int count) {
    std::vector<DailyCandle> out;
    // Counting starts at 1 so that the first candle is still a usable price row: open 0.8, high
    // 1.5, low 0.5, close 1.0 on 2023-01-03. With a start at 0 the close would be 0 and the low
    // negative, and the importer skips rows with a zero price.
    for (int i = 1; i <= count; ++i) {
        const double c = i;
        out.push_back(candle(date_text(i), c - 0.2, c + 0.5, c - 0.5, c));
    }
    return out;
}

// A seeded random walk that looks like a traded stock: daily moves of about 1.5 %, shadows on
// both sides, volumes between 0.2 and 2 million.
std::vector<DailyCandle> market_candles(int count, unsigned seed = 7) {
    // The same seed gives the same candles on every run. The standard fixes the numbers of mt19937
    // but not the algorithms of the distributions, so the prices can differ between standard
    // libraries. For that reason tests compare against the generated vector instead of literal
    // prices. A shorter series is a prefix of a longer one with the same seed, because the draws
    // are made day by day.
    std::mt19937 random(seed);
    std::normal_distribution<double> move(0.0, 0.015);
    std::uniform_real_distribution<double> shadow(0.0, 0.012);
    std::uniform_int_distribution<long long> volume(200000, 2000000);
    std::vector<DailyCandle> out;
    double previous = 142.0;
    for (int i = 0; i < count; ++i) {
        // The opening gap is a third of a normal daily move, measured from the previous close.
        // Each draw sits in its own statement, which fixes the order in which the generator is
        // used; several draws inside one argument list could be evaluated in a different order by
        // another compiler.
        const double open = previous * (1.0 + move(random) / 3.0);
        const double close = open * (1.0 + move(random));
        // Scaling the larger of open and close by a factor of at least 1, and the smaller by one
        // of at most 1, keeps low ≤ body ≤ high whatever the draws are. The importer therefore
        // finds no row to skip, which add() checks.
        const double high = std::max(open, close) * (1.0 + shadow(random));
        const double low = std::min(open, close) * (1.0 - shadow(random));
        out.push_back(candle(date_text(i), open, high, low, close, volume(random)));
        previous = close;
    }
    return out;
}

// A temporary data folder with the three files the dialog uses.
class ChartFiles {
public:
    // Only the paths are set; no file is created. A test that adds nothing therefore starts from
    // missing databases and a missing cache, which the dialog has to cope with. The folder is
    // removed with this object, so tests declare it before the dialog, and the dialog is destroyed
    // first while its files still exist.
    ChartFiles() {
        const fs::path root = _dir.path().toStdString();
        paths.market_history_db = root / "market_history.db";
        paths.history_db = root / "psx_history.db";
        paths.week52_cache = root / "52week_highs.json";
        paths.portfolio_db = root / "portfolio_v2.db";
        paths.group_calls = root / "group_calls.json";
        paths.alert_rules = root / "stock_alerts.json";
    }

    // Candles go in through the same row import as a CSV file, so the keys are the CSV column
    // names and the rows pass the same checks. That way a fixture cannot hold a candle the program
    // itself would have refused.
    void add(const QString& symbol, const std::vector<DailyCandle>& candles) const {
        std::vector<ordered_json> rows;
        for (const DailyCandle& c : candles) {
            rows.push_back({{"Symbol", symbol.toStdString()},
                            {"Date", c.trade_date},
                            {"Open", c.open},
                            {"High", c.high},
                            {"Low", c.low},
                            {"Close", c.close},
                            {"Volume", c.volume}});
        }
        const ImportCounts counts =
            import_ohlcv_rows(rows, paths.market_history_db, paths.history_db);
        // A skipped row would make later counts wrong in ways that are hard to trace, so it is
        // reported here. By default a failed QCOMPARE returns from this helper only: the test is
        // marked as failed but goes on running.
        QCOMPARE(counts.skipped, 0);
    }

    void write_week52(const std::string& json) const { write(paths.week52_cache, json); }

    fs::path folder() const { return fs::path(_dir.path().toStdString()); }

    fs::path write_csv(const std::string& name, const std::string& text) const {
        const fs::path file = folder() / name;
        write(file, text);
        return file;
    }

    // Replaces the candle database with bytes SQLite refuses to open.
    void corrupt_database() const {
        // A rollback journal left beside the database could make SQLite try to restore pages into
        // the replaced file, so it goes first. Removing a file that is not there is no error. The
        // new content lacks the SQLite header, which is what makes opening it fail.
        fs::remove(fs::path(paths.market_history_db.string() + "-journal"));
        write(paths.market_history_db, std::string(4096, 'x'));
    }

    DailyChartPaths paths;

private:
    static void write(const fs::path& file, const std::string& text) {
        // Binary mode keeps the bytes as given, so line ends and a byte order mark reach the
        // reader unchanged on every platform. Truncating matters when an existing file is
        // replaced, as corrupt_database() does.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    QTemporaryDir _dir;
};

// Answers every message box that comes up while it lives, recording what it said. Boxes are
// opened without a nested event loop, so a test waits for them (QTRY_*).
class BoxAnswerer : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        Qt::TextFormat format;
        QWidget* parent;
    };

    // A timer polls the top-level windows every 5 ms, so a box is seen only while an event loop
    // runs. A test that expects no box must therefore wait a little before it checks that the list
    // is empty; without the wait the check would pass even if a box had just been opened.
    BoxAnswerer() {
        connect(&_timer, &QTimer::timeout, this, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                if (box == nullptr || !box->isVisible())
                    continue;
                // The contents are copied before the box is closed, because closing may delete it.
                // Closing also hides it, and hidden boxes are skipped above, so the next tick does
                // not record the same box twice. The parent is kept as a bare pointer, good for
                // comparing but not for use once the dialog is gone.
                boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat(),
                                 box->parentWidget()});
                box->done(QMessageBox::Ok);
            }
        });
        _timer.start(5);
    }

    std::vector<Box> boxes;

private:
    QTimer _timer;
};

// What a user can read in the dialog apart from its heading, as one value. Tests use it to compare
// a whole state at once, or to take a picture before an action and show that nothing changed after
// it.
struct DialogTexts {
    QString status, trend, confidence, detail, support, resistance, candle, explanation, bullish,
        bearish, quality;
    QStringList metrics;
    bool operator==(const DialogTexts&) const = default;
};

// Lets a failed comparison show every text side by side.
char* toString(const DialogTexts& t) {
    // QCOMPARE finds this overload through the namespace of its argument and prints the result on
    // failure. Only then do the texts matter, so they are joined in declaration order to make the
    // differing one easy to spot in both outputs.
    QStringList parts = {t.status, t.trend,       t.confidence, t.detail,  t.support, t.resistance,
                         t.candle, t.explanation, t.bullish,    t.bearish, t.quality};
    parts << t.metrics;
    // Qt Test releases the returned text with delete[], so it has to be allocated with new[],
    // which qstrdup does.
    return qstrdup(parts.join(QStringLiteral(" | ")).toUtf8().constData());
}

// The initialisers follow the declaration order of DialogTexts. All of them are strings, so
// swapping two would still compile and would put texts in the wrong fields. The metrics come in
// the order of daily_metric_titles(), and the expected lists in the tests rely on that.
DialogTexts texts_of(const DailyChartDialog& dialog) {
    DialogTexts t{dialog.status_label()->text(),     dialog.trend_label()->text(),
                  dialog.confidence_label()->text(), dialog.detail_label()->text(),
                  dialog.support_label()->text(),    dialog.resistance_label()->text(),
                  dialog.candle_label()->text(),     dialog.explanation_label()->text(),
                  dialog.bullish_label()->text(),    dialog.bearish_label()->text(),
                  dialog.quality_label()->text(),    {}};
    for (const QString& title : daily_metric_titles())
        t.metrics << dialog.metric_label(title)->text();
    return t;
}

// Ordinary "over" mixing of two opaque colours, per channel. With alpha 51 the weight is 51 / 255
// = 0.2, so black over white gives 0.8, or 204 of 255. Tests use it to work out the tint of a zone
// band from the actual background instead of fixing a colour.
QColor blend(const QColor& under, const QColor& over, int alpha) {
    const double a = alpha / 255.0;
    return QColor::fromRgbF(under.redF() * (1 - a) + over.redF() * a,
                            under.greenF() * (1 - a) + over.greenF() * a,
                            under.blueF() * (1 - a) + over.blueF() * a);
}

// Allows a few steps per channel, since painting and blend() may round a mixed colour differently.
// The tolerance applies to red, green and blue separately, and alpha is ignored.
bool close_colour(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int count_pixels(const QImage& image, const QRect& region, const QColor& colour, int tolerance) {
    int found = 0;
    // Clipping keeps pixelColor() within the image. A region wholly outside becomes an empty
    // rectangle whose bottom lies above its top, so the loops do not run and the count is 0.
    // Widget coordinates can be used as image coordinates as long as the device pixel ratio is 1.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (close_colour(image.pixelColor(x, y), colour, tolerance))
                ++found;
        }
    }
    return found;
}

QImage grab_image(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestDailyChartDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed check has
    // returned early. The style sheet belongs to the whole application, so without this reset a
    // themed test could change fonts and sizes in the tests that follow.
    void cleanup() { qApp->setStyleSheet(QString()); }

    // The dialog.
    void window_titles_data();
    void window_titles();
    void layout_and_initial_texts_when_analysis_fails();
    void symbol_without_candles();
    void symbol_without_candles_shows_the_live_price_data();
    void symbol_without_candles_shows_the_live_price();
    void symbol_with_candles_fills_every_reading();
    void three_hundred_candles_feed_analysis_and_chart();
    void series_without_volume_shows_no_ratio();
    void zone_texts_and_record_defaults();
    void failed_reload_keeps_previous_contents();
    void recalculate_reads_the_store_again();
    void csv_import_data();
    void csv_import();
    void import_runs_in_background_with_progress();
    void closing_during_import_data();
    void closing_during_import();
    void cancelled_import_does_nothing();

    // The chart.
    void set_data_keeps_last_candles_and_first_zones();
    void layout_step_and_body_width_data();
    void layout_step_and_body_width();
    void layout_price_scale_and_candle_shapes();
    void flat_prices_keep_a_minimum_span();
    void painting_puts_candles_and_zones_where_the_layout_says();
    void empty_chart_paints_only_its_message();
    void crosshair_reads_out_the_candle_under_the_pointer_data();
    void crosshair_reads_out_the_candle_under_the_pointer();
    void wheel_zooms_drag_pans_and_reset_goes_back();
    void volume_pane_and_date_ticks();
    void dialog_fits_a_768_pixel_screen();
    void dialog_renders_in_default_theme();
    void damaged_ledger_draws_without_trades();
    void toolbar_choices_are_remembered();
    void save_image_writes_png_at_shown_and_double_size();
    void intraday_view_reads_the_day_in_the_background();
    void screenshots_of_every_view();
};

// ---- the dialog -------------------------------------------------------------------------

void TestDailyChartDialog::window_titles_data() {
    // The first two columns are what the caller passes, the other three what the dialog has to
    // make of it. The first row has spaces around both inputs and a lower-case symbol, so trimming
    // and upper-casing are covered together.
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("window_title");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("tool_tip");
    QTest::newRow("with company") << " ogdc "
                                  << "  Oil & Gas Development  "
                                  << "OGDC — Oil & Gas Development — Daily Chart Intelligence"
                                  << "OGDC — Oil & Gas Development • DAILY INTELLIGENCE"
                                  << "Oil & Gas Development";
    // With no company the name and its dash drop out of both titles, and the tool tip falls back
    // to the symbol. The next row shows that a name made only of spaces is treated the same way.
    QTest::newRow("without company") << "kse100"
                                     << ""
                                     << "KSE100 — Daily Chart Intelligence"
                                     << "KSE100 • DAILY INTELLIGENCE"
                                     << "KSE100";
    QTest::newRow("blank company") << "HBL"
                                   << "   "
                                   << "HBL — Daily Chart Intelligence"
                                   << "HBL • DAILY INTELLIGENCE"
                                   << "HBL";
    // A name that looks like a placeholder must come through as written.
    QTest::newRow("placeholder-like name") << "ABC"
                                           << "Alpha %1 %2 Co"
                                           << "ABC — Alpha %1 %2 Co — Daily Chart Intelligence"
                                           << "ABC — Alpha %1 %2 Co • DAILY INTELLIGENCE"
                                           << "Alpha %1 %2 Co";
    // Names that look like markup are shown as written, tool tip included.
    QTest::newRow("markup-like name") << "x<y"
                                      << "<b>Pak</b> & <i>Sons</i>"
                                      << "X<Y — <b>Pak</b> & <i>Sons</i> — Daily Chart Intelligence"
                                      << "X<Y — <b>Pak</b> & <i>Sons</i> • DAILY INTELLIGENCE"
                                      << "<b>Pak</b> & <i>Sons</i>";
}

void TestDailyChartDialog::window_titles() {
    QFETCH(QString, symbol);
    QFETCH(QString, company);
    QFETCH(QString, window_title);
    QFETCH(QString, heading);
    QFETCH(QString, tool_tip);
    ChartFiles files;
    DailyChartDialog dialog(symbol, nullptr, company, files.paths);
    QCOMPARE(dialog.windowTitle(), window_title);
    QCOMPARE(dialog.title_label()->text(), heading);
    QCOMPARE(dialog.title_label()->textFormat(), Qt::PlainText);
    // What a tool tip shows: rich text when it looks like markup, else the text itself.
    const QString tip = dialog.title_label()->toolTip();
    QTextDocument shown;
    // This follows the choice Qt makes when it shows a tool tip. A name such as "<b>Pak</b>" would
    // lose its tags if it were set unescaped, so the test compares what a reader would see and not
    // the stored string, which may hold escapes.
    if (Qt::mightBeRichText(tip)) {
        shown.setHtml(tip);
    } else {
        shown.setPlainText(tip);
    }
    QCOMPARE(shown.toPlainText(), tool_tip);
    QCOMPARE(dialog.symbol(), symbol.trimmed().toUpper());
    QCOMPARE(dialog.company_name(), company.trimmed());
}

void TestDailyChartDialog::layout_and_initial_texts_when_analysis_fails() {
    ChartFiles files;
    // The dialog loads while it is being constructed, so the database has to be damaged, and the
    // answerer running, before the dialog exists.
    files.corrupt_database();
    BoxAnswerer answers;
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);

    // The load at construction failed: one warning, and the labels keep their first texts.
    QTRY_COMPARE(answers.boxes.size(), std::size_t(1));
    QCOMPARE(answers.boxes[0].parent, &dialog);
    QCOMPARE(answers.boxes[0].title, QString("Daily Intelligence"));
    QCOMPARE(answers.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(!answers.boxes[0].text.isEmpty());
    // The first texts differ from those of a successful load without candles, which shows "0 daily
    // candles • Building history" and "Confidence 0%". That difference tells a failed load from an
    // empty one.
    QCOMPARE(dialog.status_label()->text(), QString("Loading…"));
    QCOMPARE(dialog.trend_label()->text(), QString("BUILDING"));
    QCOMPARE(dialog.confidence_label()->text(), QString("Confidence --"));
    for (const QString& title : daily_metric_titles()) {
        QCOMPARE(dialog.metric_label(title)->text(), QString("Building"));
        QCOMPARE(dialog.metric_label(title)->objectName(), QString("MetricValue"));
    }
    QVERIFY(dialog.chart()->candles().empty());

    // The width is fixed but the height is only bounded from above. The minimum size is compared
    // with the shared constant, so it follows a change of that constant.
    QCOMPARE(dialog.width(), 1180);
    QVERIFY(dialog.height() <= 800);
    QCOMPARE(dialog.minimumSize(), QSize(880, DAILY_CHART_MINIMUM_HEIGHT));
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(dialog.title_label()->objectName(), QString("PageTitle"));
    QCOMPARE(dialog.status_label()->objectName(), QString("Muted"));
    QCOMPARE(dialog.trend_label()->objectName(), QString("PageTitle"));
    QCOMPARE(dialog.detail_label()->objectName(), QString("Muted"));
    QCOMPARE(dialog.import_button()->text(), QString("Import Historical OHLCV CSV"));
    QCOMPARE(dialog.recalculate_button()->text(), QString("↻ Recalculate"));
    QCOMPARE(dialog.recalculate_button()->objectName(), QString("Primary"));
    // The oscillator panes add their own room to the chart's least height.
    QCOMPARE(dialog.chart()->minimumHeight(),
             285 + static_cast<int>(CHART_RSI_HEIGHT + CHART_MACD_HEIGHT + 2 * CHART_PANE_GAP));
    // Both oscillator panes start switched on, because no settings object was passed in.
    // Unchecking a button must take that pane's height and its gap off the chart's minimum at
    // once, which leaves 285 when both are off.
    dialog.layer_button(ChartLayer::Rsi)->setChecked(false);
    dialog.layer_button(ChartLayer::Macd)->setChecked(false);
    QCOMPARE(dialog.chart()->minimumHeight(), 285);

    auto* scroll = dialog.findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);

    // Every card title in page order, the ten small cards in reading order among them.
    QStringList section_titles;
    // findChildren() walks the object tree, so the labels come in the order in which widgets were
    // added to their parents, not by screen position. Building the cards in another order fails
    // this test even if the layout puts them in the same places.
    for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
        if (label->objectName() == "SectionTitle")
            section_titles << label->text();
    }
    QStringList expected = {"Daily Candles • green Support zones • red Resistance zones",
                            "Technical Intelligence"};
    // The titles of the small cards come from the same function the dialog's metric labels are
    // looked up by, so adding or renaming a metric needs no change in this list.
    expected << daily_metric_titles();
    expected << QStringList{
        "Support Zones",        "Resistance Zones",     "Latest Candle", "Kestrovane Explanation",
        "Bullish Confirmation", "Bearish Invalidation", "Data Quality"};
    QCOMPARE(section_titles, expected);
}

void TestDailyChartDialog::symbol_without_candles() {
    ChartFiles files;
    // Candles of another symbol make the database and its tables exist. The empty result below
    // then comes from the filter on the symbol and not from a missing file.
    files.add(QStringLiteral("OTHER"), rising_candles(30));
    BoxAnswerer answers;
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    // Lets the answerer's 5 ms timer fire several times. A warning opened by the load would have
    // been recorded by then.
    QTest::qWait(30);
    QVERIFY(answers.boxes.empty());

    // A load that finds nothing is a success with empty readings, not an error. "Confidence 0%" in
    // place of the initial "Confidence --" shows that the analysis really ran, and "BUILDING — "
    // ends in a dash because there is no explanation to follow it.
    const DialogTexts expected{"0 daily candles • Building history",
                               "BUILDING",
                               "Confidence 0%",
                               "Current PKR 0.00  •  Momentum BUILDING  •  Volume BUILDING (0.00×)",
                               kNoZones,
                               kNoZones,
                               "BUILDING — ",
                               QString::fromUtf8(DAILY_COLLECTING_MESSAGE),
                               "Building confirmation level.",
                               "Building invalidation level.",
                               "Imported candles preserve their source quality.",
                               {"0/100", "0%", "0/100", "BUILDING (0)", "Building", "BUILDING",
                                "Building / Building", "Building", "NO DATA", "Building"}};
    QCOMPARE(texts_of(dialog), expected);
    QVERIFY(dialog.chart()->candles().empty());
}

// No candle yet: the price of the caller's last refresh is the current price shown, else the
// one the refreshes stored.
void TestDailyChartDialog::symbol_without_candles_shows_the_live_price_data() {
    QTest::addColumn<double>("refreshed");  // 0: the caller has no refresh
    QTest::addColumn<QString>("current");
    QTest::newRow("stored snapshot") << 0.0 << QStringLiteral("123.46");
    QTest::newRow("last refresh first") << 130.5 << QStringLiteral("130.50");
}

void TestDailyChartDialog::symbol_without_candles_shows_the_live_price() {
    QFETCH(double, refreshed);
    QFETCH(QString, current);
    ChartFiles files;
    // The stored snapshot price has three decimals and is expected back as 123.46, so the row also
    // covers rounding to two places. The volume is given as text with a thousands separator. The
    // candle count stays 0: a snapshot supplies a price but does not count as a daily candle.
    MarketRow row;
    row["Symbol"] = kSymbol.toStdString();
    row["Current"] = 123.456;
    row["Volume"] = "1,000";
    save_history_snapshot({row}, files.paths.history_db);
    BoxAnswerer answers;
    // The data table cannot say "no value" in a column of doubles, so 0 stands for it and becomes
    // an empty optional here. In the second row the caller's 130.50 has to win although 123.456 is
    // in the database.
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths,
                            refreshed > 0 ? std::optional<double>(refreshed) : std::nullopt);
    QTest::qWait(30);
    QVERIFY(answers.boxes.empty());
    QCOMPARE(dialog.status_label()->text(), QStringLiteral("0 daily candles • Building history"));
    QCOMPARE(dialog.detail_label()->text(),
             QStringLiteral("Current PKR %1  •  Momentum BUILDING  •  Volume BUILDING (0.00×)")
                 .arg(current));
}

void TestDailyChartDialog::symbol_with_candles_fills_every_reading() {
    // Twenty rising closes 1 ... 20 against a 52-week high of 25: the readings are known by hand.
    ChartFiles files;
    files.add(kSymbol, rising_candles(20));
    // The key is upper case while the dialog below is opened with "testsym", so a match shows that
    // the symbol is normalised before the lookup.
    files.write_week52(R"({"TESTSYM": {"week_high": 25}})");
    DailyChartDialog dialog(QStringLiteral("testsym"), nullptr, QStringLiteral("Test Co"),
                            files.paths);

    // Some values can be checked by hand. The mean of 1 to 20 is 10.5, the EMA 20 shown. No close
    // falls, so the RSI is 100. A day's high lies 1.5 above the close before it, and 1.5 / 20 is
    // the 7.50%. The last close against the 52-week high gives (20 − 25) / 25 = −20%. The volume
    // never changes, hence 1.00×. EMA 50 has too few closes and reads "Building".
    const DialogTexts expected{
        "20 daily candles • Ready",
        "STRONG BULLISH",
        "Confidence 45%",
        "Current PKR 20.00  •  Momentum STRONG  •  Volume AVERAGE (1.00×)",
        kNoZones,
        kNoZones,
        "BULLISH CANDLE — A normal directional daily candle.",
        "Price is above EMA 20 (10.50). RSI 14 is 100.0, indicating strong momentum. "
        "Volume is 1.00× its recent average.",
        "A close above the recent swing high with stronger volume may confirm continuation.",
        "A close below the recent swing low would weaken the current structure.",
        QString::fromUtf8(DAILY_QUALITY_NOTE),
        {"84/100", "72%", "75/100", "HIGH (90)", "100.00", "BUILDING", "10.50 / Building", "7.50%",
         "BELOW LEVEL", "-20.00%"}};
    QCOMPARE(texts_of(dialog), expected);

    QCOMPARE(dialog.chart()->candles().size(), std::size_t(20));
    QCOMPARE(dialog.chart()->candles().front().trade_date, date_text(1));
    QCOMPARE(dialog.chart()->candles().back().close, 20.0);
}

void TestDailyChartDialog::three_hundred_candles_feed_analysis_and_chart() {
    ChartFiles files;
    // Three limits meet here: 300 candles are stored, 220 are read for the analysis and 60 are
    // drawn. The first candle drawn is therefore number 300 − 60 = 240, counted from 0.
    const std::vector<DailyCandle> stored = market_candles(300);
    files.add(kSymbol, stored);
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);

    QCOMPARE(dialog.status_label()->text(), QString("220 daily candles • Ready"));
    const std::vector<DailyCandle>& drawn = dialog.chart()->candles();
    QCOMPARE(drawn.size(), std::size_t(60));
    QCOMPARE(drawn.front().trade_date, stored[240].trade_date);
    QCOMPARE(drawn.back().trade_date, stored[299].trade_date);
    QCOMPARE(drawn.back().close, stored[299].close);

    // The zones shown are the analysis's, in its order, at most three a side.
    const DailyAnalysis analysis = analyze_symbol(
        kSymbol.toStdString(), 220, files.paths.market_history_db, files.paths.week52_cache);
    // The analysis is run again with the dialog's own limit of 220, so the expected zones follow
    // the generated prices and need no literals. Both sides go through the same checks: the chart
    // must keep as many zones as the analysis returned, in the same order, and the label must show
    // one line for each.
    for (const auto& [key, label, kept] :
         {std::tuple{"support_zones", dialog.support_label(), &dialog.chart()->supports()},
          std::tuple{"resistance_zones", dialog.resistance_label(),
                     &dialog.chart()->resistances()}}) {
        const ordered_json& zones = analysis[key];
        QCOMPARE(kept->size(), zones.size());
        // The random prices may leave a side without zones. The label then holds the placeholder,
        // and splitting it into zone lines would make no sense.
        if (zones.empty()) {
            QCOMPARE(label->text(), kNoZones);
            continue;
        }
        const QStringList lines = label->text().split('\n');
        QCOMPARE(lines.size(), int(zones.size()));
        const PriceZone first = zone_from_json(zones[0]);
        QCOMPARE(lines[0],
                 QString("PKR %1 – %2  •  %3 touches")
                     .arg(QString::number(first.low, 'f', 2), QString::number(first.high, 'f', 2))
                     .arg(first.touches));
        QCOMPARE(kept->front(), first);
    }
}

void TestDailyChartDialog::series_without_volume_shows_no_ratio() {
    // Index candles carry no volume: the detail line says so instead of "LOW (0.00×)".
    ChartFiles files;
    std::vector<DailyCandle> candles = rising_candles(40);
    // The prices stay as they are and only the volumes go to zero, so the text at the end of the
    // detail line depends on the volume alone.
    for (DailyCandle& c : candles)
        c.volume = 0;
    files.add(kSymbol, candles);
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    const QString detail = dialog.detail_label()->text();
    QVERIFY2(detail.endsWith(QStringLiteral("Volume N/A")), qPrintable(detail));
}

void TestDailyChartDialog::zone_texts_and_record_defaults() {
    ChartFiles files;
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);

    // Records are handed straight to show_analysis() here, which allows combinations that would be
    // hard to produce from real prices. There are four zones, one more than is shown, and the
    // highs end on half a paisa: 100 + 1.005 is expected as 101.00, not 101.01.
    ordered_json zones = ordered_json::array();
    for (double low : {100.0, 96.5, 90.25, 80.0}) {
        zones.push_back(
            {{"low", low}, {"high", low + 1.005}, {"center", low + 0.5}, {"touches", 3}});
    }
    ordered_json record = {{"data_points", 4},
                           {"ready", false},
                           {"support_zones", zones},
                           {"resistance_zones", ordered_json::array({zones[0]})},
                           {"explanation", ""},
                           {"message", "From the short record."},
                           {"trend_strength", 61.7},
                           {"rsi_14", "1,055.557"},
                           {"candles", ordered_json::array()}};
    dialog.show_analysis(record);

    // The zone at 80.0 is missing because only the first three are kept, in the label and on the
    // chart alike. The order is that of the record; nothing is sorted here.
    QCOMPARE(dialog.support_label()->text(), QString("PKR 100.00 – 101.00  •  3 touches\n"
                                                     "PKR 96.50 – 97.50  •  3 touches\n"
                                                     "PKR 90.25 – 91.25  •  3 touches"));
    QCOMPARE(dialog.resistance_label()->text(), QString("PKR 100.00 – 101.00  •  3 touches"));
    QCOMPARE(dialog.chart()->supports().size(), std::size_t(3));
    QCOMPARE(dialog.status_label()->text(), QString("4 daily candles • Building history"));
    // An empty explanation falls back to the short record's message.
    QCOMPARE(dialog.explanation_label()->text(), QString("From the short record."));
    // The score is cut to a whole number, so 61.7 reads 61 and not 62. The RSI arrives as the text
    // "1,055.557", and its separator has to be dropped before it is shown with two decimals.
    QCOMPARE(dialog.metric_label("Trend Score")->text(), QString("61/100"));
    QCOMPARE(dialog.metric_label("RSI 14")->text(), QString("1055.56"));

    // A record with nothing in it shows every default.
    dialog.show_analysis(ordered_json::object());
    // The second record must leave nothing of the first behind. Texts that the first one set
    // return to their defaults, and the zones disappear from the label and the chart.
    QCOMPARE(dialog.explanation_label()->text(), QString("Daily history is building."));
    QCOMPARE(dialog.candle_label()->text(), QString("BUILDING — "));
    QCOMPARE(dialog.status_label()->text(), QString("0 daily candles • Building history"));
    QCOMPARE(dialog.support_label()->text(), kNoZones);
    QVERIFY(dialog.chart()->supports().empty());
}

void TestDailyChartDialog::failed_reload_keeps_previous_contents() {
    ChartFiles files;
    files.add(kSymbol, market_candles(80));
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    const DialogTexts before = texts_of(dialog);
    const std::size_t drawn = dialog.chart()->candles().size();
    QCOMPARE(before.status, QString("80 daily candles • Ready"));

    // The first load has to succeed so that there is something to lose. The database is damaged
    // only after the texts and the candle count have been noted, and the click then runs into the
    // unreadable file.
    files.corrupt_database();
    BoxAnswerer answers;
    dialog.recalculate_button()->click();

    QTRY_COMPARE(answers.boxes.size(), std::size_t(1));
    QCOMPARE(answers.boxes[0].title, QString("Daily Intelligence"));
    QCOMPARE(answers.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(!answers.boxes[0].text.isEmpty());
    // A failed load must change nothing. If the dialog updated its labels before the read had
    // fully succeeded, the user would see a mixture of old and new readings, and this comparison
    // would show it.
    QCOMPARE(texts_of(dialog), before);
    QCOMPARE(dialog.chart()->candles().size(), drawn);
}

void TestDailyChartDialog::recalculate_reads_the_store_again() {
    ChartFiles files;
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    QCOMPARE(dialog.status_label()->text(), QString("0 daily candles • Building history"));

    files.add(kSymbol, rising_candles(3));
    // The same text as before, although three candles are now stored: the dialog does not watch
    // the database. Only the click below brings the new candles in.
    QCOMPARE(dialog.status_label()->text(), QString("0 daily candles • Building history"));
    dialog.recalculate_button()->click();
    QCOMPARE(dialog.status_label()->text(), QString("3 daily candles • Building history"));
    QCOMPARE(dialog.chart()->candles().size(), std::size_t(3));
}

void TestDailyChartDialog::csv_import_data() {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("csv");  // empty: the file is not there
    QTest::addColumn<QString>("box_title");
    QTest::addColumn<QString>("box_text");  // the whole text, or (for a missing file) a part of it
    QTest::addColumn<QMessageBox::Icon>("box_icon");
    QTest::addColumn<QString>("status_after");

    // 1,200 good days and 3 bad ones (a high below the close, an unreadable date, a zero open).
    std::string many = "\xEF\xBB\xBFSymbol,Date,Open,High,Low,Close,Volume\n";
    // The header above starts with a UTF-8 byte order mark, which the importer has to skip or the
    // first column would not be named "Symbol". The volume is quoted because it contains a comma,
    // so the parser must honour quotes as well as the thousands separator.
    for (int i = 0; i < 1200; ++i)
        many += "TESTSYM," + date_text(i) + ",10,11,9,10.5,\"1,500\"\n";
    many +=
        "TESTSYM,2030-01-01,10,9,8,10,5\nTESTSYM,01/02/"
        "2030,10,11,9,10,5\nTESTSYM,2030-01-03,0,11,9,10,5\n";
    // The box counts the rows of the file, while the status counts the candles read for the
    // analysis. That is why 1,200 rows are imported and only 220 candles are reported.
    QTest::newRow("imported") << "daily ohlcv.csv" << QString::fromStdString(many)
                              << "Historical Data Imported"
                              << "Imported/updated: 1,200\nSkipped invalid rows: 3\n\n" +
                                     kImportNote
                              << QMessageBox::Information << "220 daily candles • Ready";
    // Both rows are bad, one for the unpadded date 2024-1-5 and the other for its empty symbol.
    // The file has no Volume column and is still accepted. An import of nothing ends with the
    // ordinary information box, not with a warning.
    QTest::newRow("nothing imported")
        << "daily ohlcv.csv"
        << "Symbol,Date,Open,High,Low,Close\nTESTSYM,2024-1-5,10,11,9,10\n,2024-01-06,10,11,9,10\n"
        << "Historical Data Imported"
        << "Imported/updated: 0\nSkipped invalid rows: 2\n\n" + kImportNote
        << QMessageBox::Information << "0 daily candles • Building history";
    // Without a Close column the whole file is refused before rows are counted, so the box is a
    // warning that names the columns needed.
    QTest::newRow("missing column") << "daily ohlcv.csv"
                                    << "Symbol,Date,Open,High,Low\nTESTSYM,2024-01-05,10,11,9\n"
                                    << "CSV Import Failed" << QString::fromUtf8(CSV_COLUMNS_MESSAGE)
                                    << QMessageBox::Warning << "0 daily candles • Building history";
    // The error names the file as it is called, markup-like characters and all.
    QTest::newRow("missing file") << "<b>gone</b>.csv"
                                  << ""
                                  << "CSV Import Failed"
                                  << "<b>gone</b>.csv" << QMessageBox::Warning
                                  << "0 daily candles • Building history";
}

void TestDailyChartDialog::csv_import() {
    QFETCH(QString, file_name);
    QFETCH(QString, csv);
    QFETCH(QString, box_title);
    QFETCH(QString, box_text);
    QFETCH(QMessageBox::Icon, box_icon);
    QFETCH(QString, status_after);

    ChartFiles files;
    // For an empty CSV text only the path is built and the file is never written, so the import
    // meets a missing file.
    const fs::path file = csv.isEmpty()
                              ? files.folder() / file_name.toStdString()
                              : files.write_csv(file_name.toStdString(), csv.toStdString());
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    QString asked_caption, asked_filter;
    // The chooser stands in for the file dialog, which would otherwise block the test. It returns
    // the path only when it is given the dialog as parent. With another parent it returns an empty
    // string, which counts as a cancel, and the wait for a box below would fail.
    dialog.set_file_chooser([&](QWidget* parent, const QString& caption, const QString& filter) {
        asked_caption = caption;
        asked_filter = filter;
        return parent == &dialog ? QString::fromStdString(file.string()) : QString();
    });

    BoxAnswerer answers;
    dialog.import_button()->click();
    QCOMPARE(asked_caption, QString("Import Historical Daily OHLCV"));
    QCOMPARE(asked_filter, QString("CSV Files (*.csv)"));
    // The import runs in a job outside the dialog, so the click returns before it has ended. First
    // the job has to finish, and then the box that reports it needs a moment to appear and be
    // answered.
    QVERIFY(wait_until([&] { return !csv_import_jobs().busy(); }, 30s));
    QTRY_COMPARE(answers.boxes.size(), std::size_t(1));
    QCOMPARE(answers.boxes[0].title, box_title);
    // The message for a missing file may also carry wording from elsewhere, so only the file name
    // is looked for. The other texts are the program's own and are compared in full.
    if (csv.isEmpty()) {
        QVERIFY2(answers.boxes[0].text.contains(box_text), qPrintable(answers.boxes[0].text));
    } else {
        QCOMPARE(answers.boxes[0].text, box_text);
    }
    QCOMPARE(answers.boxes[0].icon, box_icon);
    // The box has to show plain text, or the file name "<b>gone</b>.csv" would be displayed in
    // bold without its tags.
    QCOMPARE(answers.boxes[0].format, Qt::PlainText);
    QCOMPARE(answers.boxes[0].parent, &dialog);
    QCOMPARE(dialog.status_label()->text(), status_after);
    QVERIFY(!dialog.import_running());
    QVERIFY(dialog.import_button()->isEnabled());
}

void TestDailyChartDialog::import_runs_in_background_with_progress() {
    ChartFiles files;
    std::string csv = "Symbol,Date,Open,High,Low,Close,Volume\n";
    // The file is this long so that the import lasts long enough for progress messages to arrive
    // between the dialog's events. The dates are all different, so the last candle in the store is
    // date_text(99999).
    for (int i = 0; i < 100000; ++i)
        csv += "TESTSYM," + date_text(i) + ",10,11,9,10.5,1500\n";
    const fs::path file = files.write_csv("hundred thousand.csv", csv);
    qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
    DailyChartDialog dialog(kSymbol, nullptr, QStringLiteral("Test Securities Limited"),
                            files.paths);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    int asked = 0;
    dialog.set_file_chooser([&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString::fromStdString(file.string());
    });

    // Every status text while the import runs, read between the dialog's own events.
    QStringList statuses;
    QTimer watch;
    const QByteArray snapshots = qgetenv("VIRELLAN_SNAPSHOT_DIR");
    // The poll keeps a text only when it differs from the last one kept, so the list stays short
    // and shows the order of changes. It can miss a text that lasts less than one tick, and for
    // that reason the test asks for at least one progress text and not for a particular one.
    connect(&watch, &QTimer::timeout, [&] {
        const QString now = dialog.status_label()->text();
        if (!statuses.isEmpty() && statuses.last() == now)
            return;
        statuses << now;
        if (!snapshots.isEmpty() && now.contains(QStringLiteral(" of "))) {
            // Each new progress text overwrites the picture, so the file that remains shows the
            // last progress seen.
            dialog.grab().save(QDir(QString::fromLocal8Bit(snapshots))
                                   .filePath("daily_chart_dialog_importing.png"));
        }
    });
    watch.start(1);

    BoxAnswerer answers;
    dialog.import_button()->click();
    // The click returns at once with the import under way and a second one refused.
    QVERIFY(dialog.import_running());
    QVERIFY(!dialog.import_button()->isEnabled());
    QVERIFY(dialog.status_label()->text().startsWith(QStringLiteral("Importing CSV…")));
    // Calls the import directly because the disabled button would ignore a click. The refusal has
    // to come before the file chooser is opened, which the unchanged count proves.
    dialog.import_csv();
    QCOMPARE(asked, 1);

    QVERIFY(wait_until([&] { return !csv_import_jobs().busy(); }, 60s));
    QTRY_COMPARE(answers.boxes.size(), std::size_t(1));
    watch.stop();
    QCOMPARE(answers.boxes[0].title, QString("Historical Data Imported"));
    QCOMPARE(answers.boxes[0].text,
             "Imported/updated: 100,000\nSkipped invalid rows: 0\n\n" + kImportNote);

    // Progress came through in rows of the whole file.
    const QRegularExpression progress(QStringLiteral("^Importing CSV… ([0-9,]+) of 100,000 rows$"));
    // The pattern is anchored at both ends and fixes the total at 100,000. A progress text that
    // counted only the rows of one batch would not match.
    QStringList progress_texts = statuses.filter(progress);
    QVERIFY2(!progress_texts.isEmpty(), qPrintable(statuses.join(" | ")));
    // The chart reloaded from the store with the imported history.
    QCOMPARE(dialog.status_label()->text(), QString("220 daily candles • Ready"));
    QCOMPARE(dialog.chart()->candles().size(), std::size_t(60));
    QCOMPARE(dialog.chart()->candles().back().trade_date, date_text(99999));
    QVERIFY(dialog.import_button()->isEnabled());
    QVERIFY(!dialog.import_running());
}

// The two rows lie on opposite sides of the busy timeout. In the first the lock lasts about 300 ms
// and the import may wait 5,000 ms, so it gets through. In the second the import gives up after
// 100 ms while the lock lasts 600 ms, so it fails with no dialog left to report to.
void TestDailyChartDialog::closing_during_import_data() {
    QTest::addColumn<int>("lock_ms");       // how long another connection holds the write lock
    QTest::addColumn<int>("busy_wait_ms");  // how long the import waits for it
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QString>("status_after");  // of a chart opened while the import ran
    QTest::newRow("lock released in time: the import finishes")
        << 300 << 5000 << true << "220 daily candles • Ready";
    QTest::newRow("lock held too long: the failure is logged")
        << 600 << 100 << false << "0 daily candles • Building history";
}

void TestDailyChartDialog::closing_during_import() {
    QFETCH(int, lock_ms);
    QFETCH(int, busy_wait_ms);
    QFETCH(bool, imported);
    QFETCH(QString, status_after);
    TemporaryDataRoot root;  // a fresh error log
    ChartFiles files;
    // Creates the candle database. The connection below opens it for reading and writing but does
    // not create it, so it would fail on a missing file.
    files.add(QStringLiteral("OTHER"), rising_candles(3));
    std::string csv = "Symbol,Date,Open,High,Low,Close,Volume\n";
    for (int i = 0; i < 500; ++i)
        csv += "TESTSYM," + date_text(i) + ",10,11,9,10.5,1500\n";
    const fs::path file = files.write_csv("closed early.csv", csv);
    // The timeout applies beyond this dialog, so it is set before the import starts and put back
    // to CANDLE_BUSY_TIMEOUT at the end for the tests that follow.
    set_candle_busy_timeout(std::chrono::milliseconds(busy_wait_ms));

    BoxAnswerer answers;
    {
        // Another writer holds the candle file, so the import is still waiting when the dialog
        // goes.
        SQLite::Database holder(files.paths.market_history_db, SQLite::OPEN_READWRITE);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. Readers are
        // still let in, so both dialogs can load their candles while the import has to wait.
        holder.exec("BEGIN IMMEDIATE");
        // Held by pointer so that the dialog can be destroyed in the middle of the import while
        // the test goes on.
        auto dialog = std::make_unique<DailyChartDialog>(kSymbol, nullptr, QString(), files.paths);
        dialog->set_file_chooser([&](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(file.string());
        });
        dialog->show();
        dialog->import_button()->click();
        QVERIFY(dialog->import_running());
        // Gives the import time to read the file and arrive at the locked database before its
        // dialog is destroyed.
        QTest::qWait(50);
        dialog.reset();

        // A dialog opened meanwhile refuses a second import until the first has ended, then
        // shows what it stored.
        DailyChartDialog again(kSymbol, nullptr, QString(), files.paths);
        // The job is still running although the dialog that started it is gone. The new dialog has
        // to learn this from the shared job runner, since it started no import itself, and keep
        // its button disabled.
        QVERIFY(csv_import_jobs().busy());
        QVERIFY(!again.import_button()->isEnabled());
        QCOMPARE(again.status_label()->text(), QString("0 daily candles • Building history"));
        // In the second data row the import's 100 ms run out during this wait, so releasing the
        // lock afterwards comes too late for it. In the first row the import is still waiting and
        // goes on after the rollback.
        QTest::qWait(lock_ms);
        holder.exec("ROLLBACK");
        QVERIFY(wait_until([&] { return !csv_import_jobs().busy(); }, 30s));
        QTRY_VERIFY(again.import_button()->isEnabled());
        // In the first row the second dialog has to reload by itself once the import ends, since
        // nothing here clicks Recalculate. In the second row nothing was stored, so its text stays
        // as it was.
        QCOMPARE(again.status_label()->text(), status_after);
    }
    set_candle_busy_timeout(CANDLE_BUSY_TIMEOUT);

    // No box for a dialog that is gone; the candles are there, or the log says why not.
    QTest::qWait(30);
    QVERIFY(answers.boxes.empty());
    // The limit equals the number of rows in the file, so a complete import gives exactly 500. A
    // failed one must give 0, which also shows that no part of the file was stored.
    QCOMPARE(daily_candles(kSymbol.toStdString(), 500, files.paths.market_history_db).size(),
             std::size_t(imported ? 500 : 0));
    const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
    // The log is the only trace of a failure after the dialog has closed, so it has to name both
    // the job and the file. A successful import must leave it empty, and the fresh data root
    // ensures that earlier tests have written nothing to it.
    if (imported) {
        QVERIFY2(log.empty(), log.c_str());
    } else {
        QVERIFY2(log.find("CSV import") != std::string::npos, log.c_str());
        QVERIFY2(log.find("closed early.csv") != std::string::npos, log.c_str());
    }
}

void TestDailyChartDialog::cancelled_import_does_nothing() {
    ChartFiles files;
    files.add(kSymbol, rising_candles(8));
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    bool asked = false;
    dialog.set_file_chooser([&](QWidget*, const QString&, const QString&) {
        asked = true;
        // While the user is choosing, another program adds candles; a cancel must not reload.
        files.add(kSymbol, rising_candles(12));
        return QString();
    });
    // Taken before the chooser runs, when the store holds 8 candles. The chooser then adds a
    // series of 12, so a reload after the cancel would change the status text and be noticed.
    const DialogTexts before = texts_of(dialog);

    BoxAnswerer answers;
    dialog.import_csv();
    QTest::qWait(30);
    QVERIFY(asked);
    QVERIFY(answers.boxes.empty());
    QCOMPARE(texts_of(dialog), before);
}

// ---- the chart --------------------------------------------------------------------------

void TestDailyChartDialog::set_data_keeps_last_candles_and_first_zones() {
    CandleChart chart;
    const std::vector<DailyCandle> candles = market_candles(75);
    std::vector<PriceZone> supports, resistances;
    // The limits and touch counts differ from zone to zone, so the comparisons below can tell
    // which zones were kept and in what order.
    for (int i = 0; i < 5; ++i) {
        supports.push_back({100.0 - i, 101.0 - i, 100.5 - i, 2 + i});
        resistances.push_back({150.0 + i, 151.0 + i, 150.5 + i, 2 + i});
    }
    chart.set_data(candles, supports, resistances);
    QCOMPARE(chart.candles().size(), std::size_t(60));
    // Of 75 candles the last 60 are shown, so the first one is number 75 − 60 = 15.
    QCOMPARE(chart.candles().front(), candles[15]);
    QCOMPARE(chart.candles().back(), candles[74]);
    QCOMPARE(chart.supports(), std::vector<PriceZone>(supports.begin(), supports.begin() + 3));
    QCOMPARE(chart.resistances(),
             std::vector<PriceZone>(resistances.begin(), resistances.begin() + 3));

    // Fewer than the limits are kept whole; a later call replaces everything.
    chart.set_data(std::vector<DailyCandle>(candles.begin(), candles.begin() + 4), {supports[4]},
                   {});
    QCOMPARE(chart.candles().size(), std::size_t(4));
    QCOMPARE(chart.candles().front(), candles[0]);
    QCOMPARE(chart.supports(), std::vector<PriceZone>{supports[4]});
    QVERIFY(chart.resistances().empty());

    // A number the painter cannot use counts as 0.
    DailyCandle broken = candles[0];
    // NaN compares unequal to everything and would spread through the minimum and maximum of the
    // price scale, so set_data() has to replace it before a layout is worked out.
    broken.low = std::nan("");
    chart.set_data({broken}, {}, {});
    QCOMPARE(chart.candles().front().low, 0.0);
}

void TestDailyChartDialog::layout_step_and_body_width_data() {
    QTest::addColumn<int>("area_width");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("body_width");
    // The body is 56 % of the step, held between 2.5 and 10 pixels. Here the step is 100 / 60 =
    // 1.67 and its share 0.93, which is raised to 2.5. In 1200 pixels the step is 20 and the share
    // 11.2, cut to 10. A step of 10 gives 5.6, inside the limits.
    QTest::newRow("60 in 100 px: body held at 2.5") << 100 << 60 << 100.0 / 60.0 << 2.5;
    QTest::newRow("60 in 1200 px: body held at 10") << 1200 << 60 << 20.0 << 10.0;
    QTest::newRow("30 in 300 px: 56 % of the step") << 300 << 30 << 10.0 << 5.6;
    QTest::newRow("one candle") << 400 << 1 << 400.0 << 10.0;
}

void TestDailyChartDialog::layout_step_and_body_width() {
    QFETCH(int, area_width);
    QFETCH(int, count);
    QFETCH(double, step);
    QFETCH(double, body_width);
    const std::vector<DailyCandle> candles = market_candles(count);
    // The wanted width is that of the plot area, so the margins for the labels are added to get
    // the widget's width.
    const double widget_width = area_width + CHART_MARGIN_LEFT + CHART_MARGIN_RIGHT;
    const CandleLayout layout = candle_layout(QRectF(0, 0, widget_width, 300), candles);
    QCOMPARE(layout.area.width(), double(area_width));
    QCOMPARE(layout.step, step);
    QCOMPARE(layout.body_width, body_width);
    // The plot area starts at x = 52, and a candle stands in the middle of its slot. With 30
    // candles in 300 pixels the first is centred at 57 and the last at 347, half a step from
    // either edge.
    QCOMPARE(layout.x_of(0), 52.0 + step / 2);
    QCOMPARE(layout.x_of(count - 1), 52.0 + area_width - step / 2);
}

void TestDailyChartDialog::layout_price_scale_and_candle_shapes() {
    const std::vector<DailyCandle> candles = {
        candle("2024-03-01", 105, 110, 100, 108),  // rising: body 105 ... 108
        candle("2024-03-04", 104, 106, 101, 102),  // falling: body 102 ... 104
        candle("2024-03-05", 103, 103, 103, 103),  // unchanged all day
    };
    // Widget 368 x 300: plot area x 52 ... 352 (300 wide), y 12 ... 270 (258 high), prices
    // 100 ... 110, so one price unit is 25.8 pixels.
    const CandleLayout layout = candle_layout(QRectF(0, 0, 368, 300), candles);
    QCOMPARE(layout.area, QRectF(52, 12, 300, 258));
    QCOMPARE(layout.top_price, 110.0);
    QCOMPARE(layout.bottom_price, 100.0);
    QCOMPARE(layout.span, 10.0);
    QCOMPARE(layout.y_of(110), 12.0);
    QCOMPARE(layout.y_of(100), 270.0);
    // A price p lies at 12 + (110 − p) × 25.8. For 105 that is 12 + 129 = 141, the middle of the
    // area. The y axis points down, so the highest price has the smallest y.
    QCOMPARE(layout.y_of(105), 141.0);
    // Five grid lines divide the range into four equal parts: 110, 107.5, 105, 102.5 and 100.
    for (int i = 0; i <= 4; ++i) {
        QCOMPARE(layout.grid_y(i), 12.0 + 258.0 * i / 4);
        QCOMPARE(layout.grid_price(i), 110.0 - 2.5 * i);
    }

    QCOMPARE(layout.step, 100.0);
    QCOMPARE(layout.body_width, 10.0);
    // The three slots are 100 pixels wide, so the first centre is 52 + 50 = 102 and its 10-pixel
    // body starts at 97. The wick covers the full range of the day from 110 to 100, while the body
    // runs only from 108 to 105, which is 2 units below the top and 3 units high.
    QCOMPARE(layout.wick(candles[0], 0), QLineF(102, 12, 102, 270));
    QCOMPARE(layout.body(candles[0], 0), QRectF(97, 12 + 2 * 25.8, 10, 3 * 25.8));
    QCOMPARE(layout.body(candles[1], 1), QRectF(197, 12 + 6 * 25.8, 10, 2 * 25.8));
    QCOMPARE(candle_colour(candles[0]), CHART_RISING_COLOUR);
    QCOMPARE(candle_colour(candles[1]), CHART_FALLING_COLOUR);

    // Open equal to close counts as rising and keeps a visible body.
    QCOMPARE(candle_colour(candles[2]), CHART_RISING_COLOUR);
    // The body would have no height, so it is given 1.8 pixels, measured downwards from the line
    // of its price. The zone band of a single price below gets 2 pixels in the same manner.
    QCOMPARE(layout.body(candles[2], 2), QRectF(297, 12 + 7 * 25.8, 10, 1.8));

    // A zone band spans the plot area from its high to its low, at least 2 pixels.
    QCOMPARE(layout.zone_band({101, 102, 101.5, 3}), QRectF(52, 12 + 8 * 25.8, 300, 25.8));
    QCOMPARE(layout.zone_band({104, 104, 104, 2}), QRectF(52, 12 + 6 * 25.8, 300, 2));
}

void TestDailyChartDialog::flat_prices_keep_a_minimum_span() {
    const std::vector<DailyCandle> flat(5, candle("2024-03-01", 10, 10, 10, 10));
    const CandleLayout layout = candle_layout(QRectF(0, 0, 400, 300), flat);
    // With one price for everything the range is 0, and dividing the height by it would give
    // infinite positions. The span is held at 0.01 instead and extends downwards, so the price
    // itself lies on the top edge and the lowest grid line is at 9.99.
    QCOMPARE(layout.span, 0.01);
    QCOMPARE(layout.y_of(10), layout.area.top());
    for (int i = 0; i <= 4; ++i)
        QVERIFY(std::abs(layout.grid_price(i) - (10.0 - 0.0025 * i)) < 1e-12);
    QCOMPARE(QString::number(layout.grid_price(4), 'f', 2), QString("9.99"));
    QVERIFY(std::isfinite(layout.body(flat[0], 0).height()));
}

void TestDailyChartDialog::painting_puts_candles_and_zones_where_the_layout_says() {
    CandleChart chart;
    // The same size and candles as in the layout test, so the positions worked out there hold here
    // as well.
    chart.resize(368, 300);
    const std::vector<DailyCandle> candles = {
        candle("2024-03-01", 105, 110, 100, 108),
        candle("2024-03-04", 104, 106, 101, 102),
        candle("2024-03-05", 103, 103, 103, 103),
    };
    const PriceZone support{101, 102, 101.5, 3};
    const PriceZone resistance{108.5, 109.5, 109, 2};
    chart.set_data(candles, {support}, {resistance});
    const QImage image = grab_image(chart);
    const CandleLayout layout = chart.layout_now();
    // Taken from the corner, outside the plot area, so it is the plain background that the tinted
    // bands are compared with.
    const QColor background = image.pixelColor(2, 2);

    // Body centres carry the candle colours, the unchanged day's thin body included.
    for (int i = 0; i < 3; ++i) {
        // The unchanged day is the hard case. Its body runs from y = 192.6 to 194.4 with its
        // centre at 193.5, and the pixel row from 193 to 194 lies wholly inside. Rounding up to
        // 194 would pick a row that is only partly covered and has a mixed colour.
        const QPointF exact = layout.body(candles[i], i).center();
        // The pixel whose square holds the centre, so the 1.8-pixel body covers it whole.
        const QPoint centre(int(std::floor(exact.x())), int(std::floor(exact.y())));
        QVERIFY2(close_colour(image.pixelColor(centre), candle_colour(candles[i])),
                 qPrintable(QString("candle %1 at %2,%3 is %4")
                                .arg(i)
                                .arg(centre.x())
                                .arg(centre.y())
                                .arg(image.pixelColor(centre).name())));
    }
    // The wick runs beyond the body: above the first body, towards the high.
    bool wick_seen = false;
    // Row 30 lies above the first body, whose top is at y = 63.6, so green there can only come
    // from the wick. A thin line may be smoothed over neighbouring columns, which is why a few are
    // searched for a clear excess of green instead of the exact colour. The red resistance band
    // crosses this row but cannot cause such an excess.
    for (int px = 100; px <= 104; ++px) {
        const QColor c = image.pixelColor(px, 30);
        if (c.green() - c.red() > 60)
            wick_seen = true;
    }
    QVERIFY(wick_seen);

    // The bands are the zone colours at alpha 35 over the background, away from any candle.
    const int x = 150;
    // Column 150 lies between the first two candles, which stand at 102 and 202 with bodies 10
    // pixels wide. The rows sampled for both bands and for the price 106 also miss the grid lines
    // at 110, 107.5, 105, 102.5 and 100, so nothing but the band is mixed into the colour.
    const QColor green_band = image.pixelColor(x, int(layout.zone_band(support).center().y()));
    const QColor red_band = image.pixelColor(x, int(layout.zone_band(resistance).center().y()));
    QVERIFY2(close_colour(green_band, blend(background, CHART_RISING_COLOUR, CHART_ZONE_ALPHA)),
             qPrintable(green_band.name()));
    QVERIFY2(close_colour(red_band, blend(background, CHART_FALLING_COLOUR, CHART_ZONE_ALPHA)),
             qPrintable(red_band.name()));
    // Between the bands nothing is tinted.
    QVERIFY(close_colour(image.pixelColor(x, int(layout.y_of(106))), background));
    // No candle colour leaks outside the plot area.
    QCOMPARE(count_pixels(image, QRect(0, 0, 50, 300), CHART_RISING_COLOUR, 10), 0);
    QCOMPARE(count_pixels(image, QRect(0, 272, 368, 28), CHART_FALLING_COLOUR, 10), 0);
}

void TestDailyChartDialog::empty_chart_paints_only_its_message() {
    CandleChart chart;
    chart.resize(600, 300);
    // A zone is passed in without candles. There is no price scale to place it on, so it must not
    // be drawn.
    chart.set_data({}, {{100, 101, 100.5, 2}}, {});
    const QImage image = grab_image(chart);
    // The message is drawn in its grey around the middle of the plot area; nothing else is.
    const QRect middle_band(52, 120, 532, 40);
    QVERIFY(count_pixels(image, middle_band, chart.empty_colour(), 30) > 10);
    QCOMPARE(count_pixels(image, image.rect(), CHART_RISING_COLOUR, 20), 0);
    // Grid lines would need a price range, so they have to be absent too. The last check goes
    // further: the top 110 rows must match the background exactly, with no tolerance, in all 600 ×
    // 110 pixels.
    QCOMPARE(count_pixels(image, image.rect(), CHART_GRID_COLOUR, 4), 0);
    const QColor background = image.pixelColor(2, 2);
    QCOMPARE(count_pixels(image, QRect(0, 0, 600, 110), background, 0), 600 * 110);
}

void TestDailyChartDialog::dialog_renders_in_default_theme() {
    qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
    ChartFiles files;
    files.add(kSymbol, market_candles(320, 11));
    files.write_week52(R"({"TESTSYM": {"week_high": 180.5}})");
    DailyChartDialog dialog(kSymbol, nullptr, QStringLiteral("Test Securities Limited"),
                            files.paths);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The whole dialog is grabbed, not just the chart, so the colours are those that result from
    // the style sheet and the card around the chart.
    const QImage image = grab_image(dialog);

    if (const QByteArray folder = qgetenv("VIRELLAN_SNAPSHOT_DIR"); !folder.isEmpty()) {
        const QDir into(QString::fromLocal8Bit(folder));
        image.save(into.filePath("daily_chart_dialog.png"));
        // The whole scrolled column as well, to see the cards below the fold.
        dialog.findChild<QScrollArea*>()->widget()->grab().save(
            into.filePath("daily_chart_dialog_cards.png"));
        DailyChartDialog empty(QStringLiteral("NEWCO"), nullptr, QString(), files.paths);
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        empty.grab().save(into.filePath("daily_chart_dialog_empty.png"));
    }

    // The chart is on screen under the style sheet with both candle colours in its area.
    CandleChart* chart = dialog.chart();
    QVERIFY(chart->isVisible());
    QVERIFY(chart->height() >= 285);
    // The layout is in the chart's own coordinates while the picture is of the dialog, so the area
    // is moved by the chart's position before its pixels are counted.
    const QRect area =
        chart->layout_now().area.toRect().translated(chart->mapTo(&dialog, QPoint(0, 0)));
    QVERIFY(count_pixels(image, area, CHART_RISING_COLOUR, 12) > 50);
    QVERIFY(count_pixels(image, area, CHART_FALLING_COLOUR, 12) > 50);

    // Texts in cards sit on the card's own colour, not on a strip of the window background.
    QLabel* detail = dialog.detail_label();
    // A point near the right edge of the label at half its height, where the text is not expected
    // to reach. If the label painted its own background, the strip would show here as a colour
    // other than the card's. Colour names come out in lower case, hence the conversion of the
    // theme's value.
    const QPoint beside_text =
        detail->mapTo(&dialog, QPoint(detail->width() - 4, detail->height() / 2));
    QCOMPARE(image.pixelColor(beside_text).name(),
             theme_by_name(DEFAULT_THEME_NAME).surface.toLower());
}

// ---- the chart's interaction -------------------------------------------------------------

namespace {

// The event is sent directly, so the handler has finished when this returns and neither the real
// pointer nor a visible window is needed. For a move the changed button is none; a drag is
// recognised by the buttons held, which the caller passes.
void move_pointer(QWidget* widget, const QPointF& at, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void press_button(QWidget* widget, QEvent::Type type, const QPointF& at) {
    // Qt reports the buttons held after the event, so a release of the left button carries none. A
    // press or double click still has it down.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void turn_wheel(QWidget* widget, const QPointF& at, int notches) {
    // One notch of an ordinary wheel is 120 units in Qt. A positive count turns the wheel away
    // from the user, which zooms the chart in; a negative one zooms out.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

void TestDailyChartDialog::crosshair_reads_out_the_candle_under_the_pointer_data() {
    // The rows name a place instead of giving coordinates, since those depend on the chart's
    // layout, which is known only once the chart has its data.
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("expected");  // index among the shown candles, -1 for none
    QTest::newRow("over a candle") << "price" << 3;
    QTest::newRow("over its volume bar") << "volume" << 3;
    QTest::newRow("over the last candle's right edge") << "right" << 4;
    QTest::newRow("over the price labels") << "labels" << -1;
    QTest::newRow("over the date row") << "dates" << -1;
}

void TestDailyChartDialog::crosshair_reads_out_the_candle_under_the_pointer() {
    QFETCH(QString, where);
    QFETCH(int, expected);
    CandleChart chart;
    chart.resize(468, 380);
    std::vector<DailyCandle> candles = {
        candle("2024-03-01", 105, 110, 100, 108, 1200),
        candle("2024-03-04", 104, 106, 101, 102, 900),
        candle("2024-03-05", 103, 107, 102, 106, 4000),
        candle("2024-03-06", 106, 109, 104.5, 104.75, 1234567),
        candle("2024-03-07", 105, 108, 103, 107, 0),
    };
    chart.set_data(candles, {}, {});
    const CandleLayout layout = chart.layout_now();
    const QRectF volume = chart.volume_area();
    QVERIFY(volume.top() > layout.area.bottom());
    QPointF at;
    // The pointer is 0.4 of a step from the candle's centre, off the narrow body but still inside
    // its slot, which ends at 0.5. The volume row does the same to the left, so the two together
    // show that the whole slot counts.
    if (where == "price")
        at = QPointF(layout.x_of(3) + layout.step * 0.4, layout.y_of(105));
    if (where == "volume")
        at = QPointF(layout.x_of(3) - layout.step * 0.4, volume.center().y());
    // Half a pixel inside the right edge. The division by the step must still give the last index,
    // 4, and not run past the end of the candles.
    if (where == "right")
        at = QPointF(layout.area.right() - 0.5, layout.area.center().y());
    if (where == "labels")
        at = QPointF(layout.area.left() - 10, layout.area.center().y());
    if (where == "dates")
        at = QPointF(layout.x_of(3), volume.bottom() + 10);

    move_pointer(&chart, at);
    QCOMPARE(chart.hovered_index(), expected);
    // Over the labels and dates there is no candle, so the readout is empty and the painting
    // checks below do not apply.
    if (expected < 0) {
        QVERIFY(chart.readout().isEmpty());
        return;
    }
    QCOMPARE(chart.readout(), candle_readout(candles[static_cast<std::size_t>(expected)]));
    if (expected == 3) {
        QCOMPARE(chart.readout(),
                 QString("2024-03-06   O 106.00   H 109.00   L 104.50   C 104.75   V 1,234,567"));
    }

    // The readout is painted in the top corner away from the pointer.
    const QImage plain = [&] {
        // A second chart with the same size and data but no pointer over it. The two pictures can
        // then differ only through the crosshair and the readout.
        CandleChart other;
        other.resize(chart.size());
        other.set_data(candles, {}, {});
        return other.grab().toImage();
    }();
    const QImage hovered = chart.grab().toImage();
    // The readout changes sides so that it does not cover the candle being read. With the pointer
    // in the left half the right corner is sampled, otherwise the left one, a few pixels inside
    // the plot area.
    const QPoint corner(
        static_cast<int>(at.x() < layout.area.center().x() ? layout.area.right() - 8
                                                           : layout.area.left() + 8),
        static_cast<int>(layout.area.top()) + 6);
    QVERIFY(plain.pixelColor(corner) != hovered.pixelColor(corner));

    // When the pointer leaves the chart, the index goes back to −1 and the readout is cleared.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    QCOMPARE(chart.hovered_index(), -1);
    QVERIFY(chart.readout().isEmpty());
}

void TestDailyChartDialog::wheel_zooms_drag_pans_and_reset_goes_back() {
    CandleChart chart;
    chart.resize(900, 380);
    const std::vector<DailyCandle> candles = market_candles(300);
    chart.set_data(candles, {}, {});
    QCOMPARE(chart.all_candles().size(), std::size_t(300));
    QCOMPARE(chart.candles().size(), std::size_t(60));
    QCOMPARE(chart.first_shown(), 240);
    int changes = 0;
    connect(&chart, &CandleChart::view_changed, [&] { ++changes; });

    // Zooming in about a candle keeps that candle under the pointer.
    CandleLayout layout = chart.layout_now();
    // Slot 20 shows candle 260 of the 300, counted from the first candle shown, 240. The pointer
    // is moved there first so that the chart has a readout to compare after the zoom.
    const QPointF at(layout.x_of(20), layout.area.center().y());
    move_pointer(&chart, at);
    const QString under = chart.readout();
    turn_wheel(&chart, at, 1);
    // One notch keeps 80 % of the candles: 60 × 0.8 = 48. The readout must stay the same, so the
    // window has to shrink around the pointer's candle and not around its middle or its end.
    QCOMPARE(chart.candles().size(), std::size_t(48));
    QCOMPARE(chart.readout(), under);
    QCOMPARE(changes, 1);
    // Many more notches than needed, to show that the zoom stops at CHART_FEWEST_CANDLES and that
    // the candle under the pointer is still the same one at that limit.
    for (int i = 0; i < 20; ++i)
        turn_wheel(&chart, at, 1);
    QCOMPARE(chart.candles().size(), std::size_t(CHART_FEWEST_CANDLES));
    QCOMPARE(chart.readout(), under);

    // Zooming out stops at every candle kept.
    for (int i = 0; i < 30; ++i)
        turn_wheel(&chart, at, -1);
    QCOMPARE(chart.candles().size(), std::size_t(300));
    QCOMPARE(chart.first_shown(), 0);
    QCOMPARE(chart.candles().front(), candles.front());

    // Dragging right shows earlier days; the view stops at the ends of the data.
    chart.reset_view();
    // The layout has to be read again, since zooming changed the step and the drags below are
    // measured in steps of the present view.
    layout = chart.layout_now();
    const QPointF start(layout.area.center().x(), layout.area.center().y());
    press_button(&chart, QEvent::MouseButtonPress, start);
    // Ten steps to the right bring in ten earlier candles, 240 − 10 = 230, and the number shown
    // stays at 60.
    move_pointer(&chart, start + QPointF(layout.step * 10, 0), Qt::LeftButton);
    QCOMPARE(chart.first_shown(), 230);
    QCOMPARE(chart.candles().size(), std::size_t(60));
    // Twenty-five steps to the left of where the button went down would give 265, but the last
    // window of 60 starts at 300 − 60 = 240, so the view stops there.
    move_pointer(&chart, start - QPointF(layout.step * 25, 0), Qt::LeftButton);
    QCOMPARE(chart.first_shown(), 240);  // already showing the latest day
    press_button(&chart, QEvent::MouseButtonRelease, start);
    move_pointer(&chart, start + QPointF(layout.step * 30, 0));
    QCOMPARE(chart.first_shown(), 240);  // released: moving no longer pans
    // A negative count goes back in time. The request is far larger than the data and is cut off
    // at the first candle.
    chart.pan_by(-1000);
    QCOMPARE(chart.first_shown(), 0);
    QCOMPARE(chart.candles().front(), candles.front());

    // A double click goes back to the last 60 days.
    press_button(&chart, QEvent::MouseButtonDblClick, start);
    QCOMPARE(chart.first_shown(), 240);
    QCOMPARE(chart.candles().size(), std::size_t(60));
    QCOMPARE(chart.candles().back(), candles.back());

    // New data starts from the last 60 days again.
    chart.pan_by(-50);
    // Thirty candles are fewer than the usual 60, so they are all shown from index 0 and whatever
    // remains of the earlier pan has to be dropped. Zooming out after that has nothing more to
    // add.
    chart.set_data(market_candles(30), {}, {});
    QCOMPARE(chart.first_shown(), 0);
    QCOMPARE(chart.candles().size(), std::size_t(30));
    turn_wheel(&chart, at, -1);
    QCOMPARE(chart.candles().size(), std::size_t(30));
}

void TestDailyChartDialog::volume_pane_and_date_ticks() {
    CandleChart chart;
    chart.resize(900, 380);
    std::vector<DailyCandle> candles = market_candles(60);
    // The generated volumes are at most 2 million, so beside 50 million their bars fill no more
    // than 4 % of the pane. That leaves the space at the top of the neighbouring slot empty.
    candles[30].volume = 50000000;  // the tallest bar by far
    chart.set_data(candles, {}, {});
    const CandleLayout layout = chart.layout_now();
    const QRectF volume = chart.volume_area();
    QCOMPARE(volume.left(), layout.area.left());
    QCOMPARE(volume.width(), layout.area.width());
    QCOMPARE(volume.top(), layout.area.bottom() + CHART_VOLUME_GAP);
    // The 20 pixels below the pane are left for the row of dates.
    QVERIFY(volume.bottom() <= chart.height() - 20);

    const QImage image = chart.grab().toImage();
    // The pixel at height 2 in the same column lies above the plot area, which starts at 12, so it
    // shows the background whatever the theme is.
    const auto is_background = [&](double x, double y) {
        return image.pixelColor(QPoint(static_cast<int>(x), static_cast<int>(y))) ==
               image.pixelColor(QPoint(static_cast<int>(x), 2));
    };
    // The tallest bar reaches the pane's top; its neighbours' bars stay low.
    QVERIFY(!is_background(layout.x_of(30), volume.top() + 2));
    QVERIFY(is_background(layout.x_of(31), volume.top() + 2));
    QVERIFY(!is_background(layout.x_of(30), volume.bottom() - 2));

    // Dates along the whole axis, far enough apart to read, on whole candles.
    const std::vector<DateTick> ticks = chart.date_ticks();
    QVERIFY(ticks.size() >= 4);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Each tick has to stand on a real candle and carry that candle's date. Ticks placed at
        // even distances in pixels could fall between two days.
        QCOMPARE(ticks[i].date, QString::fromStdString(
                                    candles[static_cast<std::size_t>(ticks[i].index)].trade_date));
        if (i > 0)
            QVERIFY(layout.x_of(ticks[i].index) - layout.x_of(ticks[i - 1].index) >=
                    CHART_DATE_SPACING);
    }
    // With 60 candles these limits are the first and the last quarter, so the dates cannot all be
    // crowded into one part of the axis.
    QVERIFY(ticks.front().index < 15);
    QVERIFY(ticks.back().index > 45);

    // Panning keeps the ticks on the same days.
    chart.set_data(market_candles(300), {}, {});
    // A pan by 7 leaves 53 of the 60 days in view. Ticks tied to the days keep some of their
    // dates, while ticks tied to places on the screen would show dates shifted by a week and could
    // have none in common. One shared date is enough here, since those near the edges may come and
    // go.
    const std::vector<DateTick> before = chart.date_ticks();
    chart.pan_by(-7);
    const std::vector<DateTick> after = chart.date_ticks();
    QVERIFY(!before.empty() && !after.empty());
    QSet<QString> before_dates, after_dates;
    for (const DateTick& tick : before)
        before_dates.insert(tick.date);
    for (const DateTick& tick : after)
        after_dates.insert(tick.date);
    QVERIFY(before_dates.intersects(after_dates));
}

void TestDailyChartDialog::dialog_fits_a_768_pixel_screen() {
    qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
    ChartFiles files;
    files.add(kSymbol, market_candles(300));
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    // A 1366 x 768 screen less a title bar and a panel.
    constexpr int available = 768 - 68;
    // The dialog's own minimum and the one its layout asks for are checked separately. Either of
    // them could force the window to be taller than the 700 pixels available, and the later check
    // of the height shows that the resize was honoured.
    QVERIFY(dialog.minimumHeight() <= available);
    QVERIFY(dialog.layout()->minimumSize().height() <= available);
    dialog.resize(1366, available);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.height(), available);

    // The buttons stay on screen and the body scrolls.
    for (QWidget* button : {static_cast<QWidget*>(dialog.import_button()),
                            static_cast<QWidget*>(dialog.recalculate_button())}) {
        // The button's position is relative to its parent, so it is mapped to the dialog before it
        // is tested against the dialog's rectangle.
        const QRect where(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY(dialog.rect().contains(where));
    }
    auto* scroll = dialog.findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY(scroll->geometry().bottom() < dialog.height());

    // A reading is set larger than its card's title.
    for (const QString& title : daily_metric_titles()) {
        // The value and its title share a card, so the title is found by its text among the labels
        // of the value's parent widget.
        QLabel* value = dialog.metric_label(title);
        QLabel* heading = nullptr;
        for (QLabel* label : value->parentWidget()->findChildren<QLabel*>()) {
            if (label->text() == title)
                heading = label;
        }
        QVERIFY2(heading, qPrintable(title));
        // QFontInfo gives the size in pixels of the font really used. QFont::pixelSize() returns
        // −1 when the size was set in points, which would make the comparison meaningless.
        QVERIFY2(QFontInfo(value->font()).pixelSize() > QFontInfo(heading->font()).pixelSize(),
                 qPrintable(title));
    }

    // The reset button puts a zoomed chart back.
    dialog.chart()->zoom_by(0.5, 10);
    // A factor of 0.5 halves the 60 candles to 30, and the button has to bring back the usual
    // view.
    QCOMPARE(dialog.chart()->candles().size(), std::size_t(30));
    dialog.reset_view_button()->click();
    QCOMPARE(dialog.chart()->candles().size(), std::size_t(60));

    if (const QByteArray folder = qgetenv("VIRELLAN_SNAPSHOT_DIR"); !folder.isEmpty()) {
        dialog.grab().save(
            QDir(QString::fromLocal8Bit(folder)).filePath("daily_chart_dialog_768.png"));
        CandleChart* chart = dialog.chart();
        // Zooms out until the data ends, since the pointer is placed over slot 200 below and the
        // usual 60 candles have no such slot.
        for (int i = 0; i < 20; ++i)
            turn_wheel(chart, QPointF(chart->width() / 2.0, 100), -1);
        const CandleLayout layout = chart->layout_now();
        move_pointer(chart, QPointF(layout.x_of(200), layout.area.center().y()));
        chart->grab().save(
            QDir(QString::fromLocal8Bit(folder)).filePath("daily_chart_300_crosshair.png"));
    }
    qApp->setStyleSheet(QString());
}

// A ledger that cannot be read: the chart draws its candles and the other marks, and the
// toolbar says "Trades unavailable"; a readable one brings its trades back on recalculating.
void TestDailyChartDialog::damaged_ledger_draws_without_trades() {
    ChartFiles files;
    const std::vector<DailyCandle> stored = market_candles(120);
    files.add(kSymbol, stored);
    // write_csv() writes any text under the given name, so here it supplies a broken ledger and a
    // valid alerts file. The names have to match the paths set in the ChartFiles constructor.
    files.write_csv("portfolio_v2.db", std::string(8192, 'x'));
    files.write_csv("stock_alerts.json",
                    R"([{"id":1,"symbol":"TESTSYM","type":"Price Above","threshold":150}])");
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    // The marks are read in the background after the dialog has opened, so their label and counts
    // mean nothing until the reading has ended.
    QTRY_VERIFY(!dialog.reading());
    QCOMPARE(dialog.marks_label()->text(), CHART_TRADES_UNAVAILABLE);
    QVERIFY(dialog.chart()->marks().trades.empty());
    // The sources are read independently of each other: the alert is there although the trades
    // could not be read.
    QCOMPARE(dialog.chart()->marks().alerts.size(), std::size_t(1));
    QCOMPARE(dialog.chart()->candles().size(), std::size_t(CHART_CANDLES));

    // The damaged file has to go before the store opens, so that a new ledger is created in its
    // place.
    fs::remove(files.paths.portfolio_db);
    {
        PortfolioStore store(files.paths.portfolio_db);
        // The first trade falls on candle 110, which is among the last 60 of 120, numbers 60 to
        // 119. The second is dated 2020, before the first candle of 2023, so it has no candle to
        // stand on. The block closes the store before the dialog reads the ledger again.
        store.add_trade(kSymbol.toStdString(), "BUY", 10, stored[110].close, 0.0, "",
                        stored[110].trade_date + "T10:00:00");
        store.add_trade(kSymbol.toStdString(), "BUY", 10, 50.0, 0.0, "",
                        std::string("2020-01-02T10:00:00"));
    }
    dialog.reload();
    QTRY_VERIFY(!dialog.reading());
    // Both trades are loaded, but only one gets a marker. The other is not dropped in silence: the
    // tool tip of the Trades button counts it.
    QTRY_COMPARE(dialog.chart()->marks().trades.size(), std::size_t(2));
    QCOMPARE(dialog.marks_label()->text(), QString());
    QCOMPARE(dialog.chart()->trade_markers().size(), std::size_t(1));
    QVERIFY(dialog.layer_button(ChartLayer::Trades)
                ->toolTip()
                .contains(QStringLiteral("1 trade dated outside the candles, not drawn")));
}

// Layers, timeframe and axis are kept in the settings file and come back with the next chart.
void TestDailyChartDialog::toolbar_choices_are_remembered() {
    ChartFiles files;
    files.add(kSymbol, market_candles(120));
    const fs::path settings_file = files.folder() / "settings.json";
    {
        // The settings object is declared before the dialog and so outlives it, as the dialog
        // holds on to the pointer. Both are destroyed at the end of the block, and only then is
        // the file read and a second dialog opened, as if the program had been started again.
        AppSettings settings(settings_file);
        DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths, std::nullopt, &settings);
        // With no settings file yet, the layer is on. The change below therefore leaves the
        // default, and finding it off later cannot be a coincidence.
        QVERIFY(dialog.layer_button(ChartLayer::Ema20)->isChecked());
        QVERIFY(dialog.chart()->layer(ChartLayer::Ema20));
        dialog.layer_button(ChartLayer::Ema20)->setChecked(false);
        dialog.layer_button(ChartLayer::Macd)->setChecked(false);
        QVERIFY(!dialog.chart()->layer(ChartLayer::Ema20));
        dialog.timeframe_box()->setCurrentIndex(1);
        QCOMPARE(dialog.chart()->timeframe(), ChartTimeframe::Weekly);
        dialog.scale_box()->setCurrentIndex(1);
        QVERIFY(dialog.chart()->log_scale_wanted());
        QTRY_VERIFY(!dialog.reading());
    }
    const std::string text = read_file_bytes(settings_file);
    QVERIFY2(text.find("\"daily_chart\"") != std::string::npos, text.c_str());
    AppSettings settings(settings_file);
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths, std::nullopt, &settings);
    QVERIFY(!dialog.layer_button(ChartLayer::Ema20)->isChecked());
    QVERIFY(!dialog.chart()->layer(ChartLayer::Ema20));
    QVERIFY(!dialog.chart()->layer(ChartLayer::Macd));
    // The RSI layer was never touched and has to stay on, which shows that switching off two
    // layers does not affect the others.
    QVERIFY(dialog.chart()->layer(ChartLayer::Rsi));
    QCOMPARE(dialog.timeframe_box()->currentText(), QStringLiteral("Weekly"));
    QCOMPARE(dialog.chart()->timeframe(), ChartTimeframe::Weekly);
    QVERIFY(dialog.chart()->log_scale_wanted());
    QTRY_VERIFY(!dialog.reading());
}

void TestDailyChartDialog::save_image_writes_png_at_shown_and_double_size() {
    ChartFiles files;
    files.add(kSymbol, market_candles(120));
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QString asked;
    // The chooser captures the variable by reference, so assigning to it before each call sets the
    // next answer. It starts out empty, which counts as a cancel, and save_image() then returns
    // false without a box.
    dialog.set_save_chooser([&asked](QWidget*, const QString&, const QString&) { return asked; });
    QVERIFY(!dialog.save_image(1.0));  // cancelled

    // The name has no extension, so .png has to be added. The second name ends in .PNG and must be
    // kept as it is, without a second extension; otherwise the image could not be read back under
    // that name.
    asked = QString::fromStdString((files.folder() / "chart").string());
    QVERIFY(dialog.save_image(1.0));
    QImage shown(asked + QStringLiteral(".png"));
    QCOMPARE(shown.size(), dialog.chart()->size());
    asked = QString::fromStdString((files.folder() / "chart2x.PNG").string());
    QVERIFY(dialog.save_image(2.0));
    QImage doubled(asked);
    // The size is in pixels, so a factor of 2 gives four times as many of them for the same view.
    QCOMPARE(doubled.size(), dialog.chart()->size() * 2);
    // Candles drawn at double size: both candle colours are in the image.
    bool rising = false;
    // Looks for one pixel of exactly the rising colour and stops at the first. Testing every
    // second pixel both ways is enough, because bodies drawn at double size are several pixels
    // wide.
    for (int y = 0; y < doubled.height() && !rising; y += 2)
        for (int x = 0; x < doubled.width() && !rising; x += 2)
            rising = doubled.pixelColor(x, y) == CHART_RISING_COLOUR;
    QVERIFY(rising);

    BoxAnswerer answers;
    // The folder does not exist, so the file cannot be written. Unlike a cancel, this returns
    // false and also tells the user through a box.
    asked = QString::fromStdString((files.folder() / "missing" / "chart.png").string());
    QVERIFY(!dialog.save_image(1.0));
    QTRY_COMPARE(answers.boxes.size(), std::size_t(1));
    QCOMPARE(answers.boxes[0].title, QStringLiteral("Save Image Failed"));
    QTRY_VERIFY(!dialog.reading());
}

namespace {

// Five-minute snapshots of `symbol` through one trading day, written as the refresh stores them.
void write_day(const fs::path& db, const QString& symbol, const QDate& day, int count) {
    // Rows are inserted directly so that the test can choose the time of each snapshot. Both
    // callers add candles with the same paths beforehand.
    SQLite::Database connection = get_connection(db);
    SQLite::Statement insert(connection,
                             "INSERT INTO stock_history (snapshot_time, symbol, current, volume, "
                             "snapshot_utc) VALUES (?, ?, ?, ?, ?)");
    const QDateTime open(day, QTime(4, 30), QTimeZone::utc());  // 09:30 PKT
    for (int i = 0; i < count; ++i) {
        const QDateTime at = open.addSecs(i * 300);
        // The column holds local time, made by adding five hours to the UTC time, so the result
        // does not depend on the computer's time zone. With 72 rows the last is 71 × 5 minutes
        // after 09:30, at 15:25.
        insert.bind(1, at.addSecs(5 * 3600).toString("yyyy-MM-dd HH:mm:ss").toStdString());
        insert.bind(2, symbol.toStdString());
        // The price is a gentle wave around 150 with a slow rise, which gives the line a visible
        // shape. The volume grows over the day but not evenly: it is 7,800 at i = 6 and 7,000 at i
        // = 7.
        insert.bind(3, 150.0 + std::sin(i / 6.0) * 2.0 + i * 0.03);
        insert.bind(4, static_cast<int64_t>(1000 * i + (i % 7) * 300));
        insert.bind(5, at.toString("yyyy-MM-ddTHH:mm:ss+00:00").toStdString());
        insert.exec();
        // SQLite does not accept new values for a statement that has been stepped until it is
        // reset, so the next round's binds would fail without this.
        insert.reset();
    }
}

}  // namespace

void TestDailyChartDialog::intraday_view_reads_the_day_in_the_background() {
    ChartFiles files;
    files.add(kSymbol, market_candles(120));
    const QDate day(2025, 1, 30);
    write_day(files.paths.history_db, kSymbol, day, 72);
    // These rows have the same times as the first ten of the tested symbol. If the query did not
    // filter by symbol, the chart would receive 82 points instead of 72.
    write_day(files.paths.history_db, QStringLiteral("OTHER"), day, 10);
    DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
    QVERIFY(dialog.day_edit()->isHidden());
    // The day is set while the daily view is still shown and its field is hidden. The switch to
    // the intraday view then has to use this day.
    dialog.day_edit()->setDate(day);
    dialog.timeframe_box()->setCurrentIndex(2);
    QCOMPARE(dialog.chart()->timeframe(), ChartTimeframe::Intraday);
    QTRY_COMPARE(dialog.chart()->intraday_points().size(), std::size_t(72));
    QCOMPARE(dialog.chart()->intraday_day(), day);
    // The next day has no snapshots. The points of the day before must be cleared and not left
    // under the new date, and an empty day is a normal result, not an error.
    dialog.day_edit()->setDate(day.addDays(1));
    QTRY_VERIFY(!dialog.reading());
    QVERIFY(dialog.chart()->intraday_points().empty());
    QCOMPARE(dialog.chart()->intraday_day(), day.addDays(1));
}

// Pictures of a 300-candle chart with everything on, in the light and a dark theme, weekly and
// intraday, for a person to look at (VIRELLAN_SNAPSHOT_DIR); without the folder it still
// checks that each view paints.
void TestDailyChartDialog::screenshots_of_every_view() {
    ChartFiles files;
    const std::vector<DailyCandle> stored = market_candles(300, 11);
    files.add(kSymbol, stored);
    files.write_week52(R"({"TESTSYM": {"week_high": 182.0}})");
    const QDate day(2025, 1, 30);
    write_day(files.paths.history_db, kSymbol, day, 73);
    {
        PortfolioStore store(files.paths.portfolio_db);
        // Two buys come before the first sale, so the ledger never sells more than it holds: 200
        // shares, then 100, 200 and 100 again. The price is the middle of the day's range, which
        // puts the marker on its candle. All five days are among the last 220, the ones the chart
        // receives.
        for (int k : {230, 250, 262, 281, 290}) {
            const DailyCandle& c = stored[static_cast<std::size_t>(k)];
            store.add_trade(kSymbol.toStdString(), k == 262 || k == 290 ? "SELL" : "BUY", 100,
                            (c.high + c.low) / 2.0, 0.0, "", c.trade_date + "T11:00:00");
        }
    }
    // The levels of the call and the alert are fractions of the last close. They therefore stay
    // close to the candles whatever prices the generator gives, and do not squeeze them into a
    // narrow strip.
    const double last = stored.back().close;
    files.write_csv("group_calls.json",
                    QStringLiteral(R"([{"symbol":"TESTSYM","entry_low":%1,"entry_high":%2,)"
                                   R"("target1":%3,"target2":%4,"stop":%5}])")
                        .arg(last * 0.97)
                        .arg(last * 0.99)
                        .arg(last * 1.05)
                        .arg(last * 1.1)
                        .arg(last * 0.93)
                        .toStdString());
    files.write_csv("stock_alerts.json",
                    QStringLiteral(R"([{"id":1,"symbol":"TESTSYM","type":"Price Above",)"
                                   R"("threshold":%1}])")
                        .arg(last * 1.03)
                        .toStdString());
    const QByteArray folder = qgetenv("VIRELLAN_SNAPSHOT_DIR");
    for (const QString& theme_name : {QStringLiteral("Signature Light"), DEFAULT_THEME_NAME}) {
        qApp->setStyleSheet(stylesheet(theme_by_name(theme_name)));
        DailyChartDialog dialog(kSymbol, nullptr, QString(), files.paths);
        // The style sheet reaches the widgets, but the chart paints with colours of its own, so
        // the theme is handed to the dialog as well.
        dialog.apply_theme(theme_by_name(theme_name));
        dialog.day_edit()->setDate(day);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(!dialog.reading());
        CandleChart* chart = dialog.chart();
        // The factor 300 / 60 = 5 asks for 300 candles, with the latest one as the fixed point.
        // The chart has only the 220 read for the analysis and stops there.
        chart->zoom_by(300.0 / CHART_CANDLES, CHART_CANDLES - 1);
        QCOMPARE(chart->candles().size(), std::size_t(220));  // all the analysis reads
        // Slot 150 exists only in the wide view, so the zoom has to come first. The pointer brings
        // up the readout of the overlays, which is then part of the rendered daily picture.
        const QPointF at(chart->layout_now().x_of(150), chart->layout_now().area.center().y());
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(chart, &move);
        QVERIFY(!chart->overlay_readout().isEmpty());
        QVERIFY(!chart->trade_markers().empty());
        const QString tag = theme_name.toLower().replace(' ', '_');
        const QImage daily = chart->render_image(1.0);
        QVERIFY(!daily.isNull());
        dialog.timeframe_box()->setCurrentIndex(1);
        const QImage weekly = chart->render_image(1.0);
        dialog.timeframe_box()->setCurrentIndex(2);
        // The intraday points are read in the background. Rendering before they arrive would give
        // a picture of an empty day.
        QTRY_COMPARE(chart->intraday_points().size(), std::size_t(73));
        const QImage intraday = chart->render_image(1.0);
        if (!folder.isEmpty()) {
            const QDir into(QString::fromLocal8Bit(folder));
            daily.save(into.filePath(QStringLiteral("chart_daily_%1.png").arg(tag)));
            weekly.save(into.filePath(QStringLiteral("chart_weekly_%1.png").arg(tag)));
            intraday.save(into.filePath(QStringLiteral("chart_intraday_%1.png").arg(tag)));
            // Back to the daily view, so that the picture of the whole dialog shows candles with
            // their panes and marks.
            dialog.timeframe_box()->setCurrentIndex(0);
            QTest::qWait(50);  // the panes' room is laid out by the event loop
            grab_image(dialog).save(into.filePath(QStringLiteral("chart_dialog_%1.png").arg(tag)));
        }
    }
    qApp->setStyleSheet(QString());
}

// Supplies main() with a QApplication and runs the private slots as tests. The class with Q_OBJECT
// is declared in this source file and not in a header, so the moc output has to be included after
// it.
QTEST_MAIN(TestDailyChartDialog)
#include "test_daily_chart_dialog.moc"
