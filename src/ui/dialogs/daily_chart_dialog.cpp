/*
 * Shows one stock's daily analysis as a scrolling window of cards around a candle chart. reload()
 * computes the analysis and passes it to show_analysis(), which fills the labels and the chart and
 * then starts the read of the trade, group-call and alert marks. Marks and intraday snapshots are
 * read by two job runners into shared results, picked up when the job ends; a request made during
 * a read sets a flag and is repeated afterwards. CSV imports use a runner shared with other
 * charts. Toolbar choices reach the chart at once and are remembered when there are settings.
 */
#include "daily_chart_dialog.h"

#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/trading_calendar.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "ui/app_settings.h"
#include "ui/plain_text.h"
#include "ui/widgets/candle_chart.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using nlohmann::ordered_json;

namespace {

const QString DIALOG_TITLE_SUFFIX = QStringLiteral("Daily Chart Intelligence");
const QString ANALYSIS_FAILED_TITLE = QStringLiteral("Daily Intelligence");
const QString IMPORT_CAPTION = QStringLiteral("Import Historical Daily OHLCV");
const QString IMPORT_FILTER = QStringLiteral("CSV Files (*.csv)");
const QString IMPORT_FAILED_TITLE = QStringLiteral("CSV Import Failed");
const QString IMPORT_DONE_TITLE = QStringLiteral("Historical Data Imported");
const QString IMPORT_SHARED_NOTE =
    QStringLiteral("Daily Chart, Smart RSI and Hilega-Milega now share these historical closes.");
const QString NO_ZONES_TEXT =
    QStringLiteral("Building enough daily history to confirm repeated-touch zones.");
const QString BUILDING = QStringLiteral("BUILDING");
const QString BUILDING_VALUE = QStringLiteral("Building");
const QString BULLET = QStringLiteral("  \u2022  ");
const QString IMPORTING_TEXT = QStringLiteral("Importing CSV\u2026");
// Limits only the text cards; the chart is given the whole list of zones.
constexpr int ZONE_LINES = 3;

// ---- forgiving readers of the analysis record ---------------------------------------------
// The record normally comes straight from the analysis, but every reader copes with a missing
// key, a null, or a number written as text, so a partial record still fills the dialog.

// A text reading; missing, null and empty values give `fallback`.
QString text_of(const ordered_json& record, const char* key, const QString& fallback) {
    const ordered_json& value = record_field(record, key);
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return text.empty() ? fallback : QString::fromStdString(text);
    }
    // A number is shown as its text rather than replaced; booleans, arrays and objects fall
    // through to the fallback.
    if (value.is_number())
        return QString::fromStdString(number_text(value));
    return fallback;
}

// A reading that may be absent: null, missing and empty text are absent; text that does not
// read as a number counts as 0.
std::optional<double> optional_real_of(const ordered_json& record, const char* key) {
    const ordered_json& value = record_field(record, key);
    if (value.is_number()) {
        const double number = value.get<double>();
        // NaN and infinity count as 0, so neither can appear as text in a card.
        return std::isfinite(number) ? number : 0.0;
    }
    if (value.is_string()) {
        // Text of blanks alone is absent as well, so it shows as "Building" and not as 0.00.
        if (trim_view(value.get_ref<const std::string&>()).empty())
            return std::nullopt;
        return clean_float(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

// For readings where absent may be shown as 0, such as the current price. Where the two must look
// different, use optional_real_of with reading_text.
double real_of(const ordered_json& record, const char* key) {
    return optional_real_of(record, key).value_or(0.0);
}

// A whole-number reading, truncated toward zero; 0 when missing or unreadable.
long long whole_of(const ordered_json& record, const char* key) {
    const ordered_json& value = record_field(record, key);
    // Integers are taken directly: a detour through double would round those beyond 2^53.
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number()) {
        const double number = value.get<double>();
        // Converting a double outside the range of long long (about 9.22e18) is undefined, hence
        // the bound; such values, NaN and infinity give 0. In range the cast drops the fraction:
        // 57.9 gives 57 and -57.9 gives -57.
        return std::isfinite(number) && std::abs(number) < 9.0e18 ? static_cast<long long>(number)
                                                                  : 0;
    }
    return clean_int(number_text(value));
}

// Two decimals, without a "-0.00" for a value that rounds to zero.
QString fixed2(double value) {
    return decimal_text(value, {.unsigned_zero = true});
}

// Two decimals and the suffix, or "Building" (without the suffix) while the reading is absent.
QString reading_text(const std::optional<double>& value, const QString& suffix = QString()) {
    // For example, 2.5 with the suffix "%" gives "2.50%".
    return value ? fixed2(*value) + suffix : BUILDING_VALUE;
}

QString whole_text(long long value) {
    return QString::number(value);
}

// One line per zone for the first ZONE_LINES records, in the order of the analysis, such as "PKR
// 101.50 – 103.00  •  4 touches". Anything but a filled array gives the "building" sentence.
QString zones_text(const ordered_json& zones) {
    if (!zones.is_array() || zones.empty())
        return NO_ZONES_TEXT;
    QStringList lines;
    for (const ordered_json& record : zones) {
        if (lines.size() == ZONE_LINES)
            break;
        const PriceZone zone = zone_from_json(record);
        lines << QStringLiteral("PKR %1 \u2013 %2").arg(fixed2(zone.low), fixed2(zone.high)) +
                     BULLET + QStringLiteral("%1 touches").arg(zone.touches);
    }
    return lines.join(QLatin1Char('\n'));
}

// Converts the whole list for the chart. A missing or null list gives an empty vector, so
// show_analysis can pass the result on without a check.
std::vector<PriceZone> zones_of(const ordered_json& zones) {
    std::vector<PriceZone> out;
    if (!zones.is_array())
        return out;
    for (const ordered_json& record : zones)
        out.push_back(zone_from_json(record));
    return out;
}

// Keeps the order of the record, which is the order the chart receives. Anything but an array
// gives an empty series.
std::vector<DailyCandle> candles_of(const ordered_json& candles) {
    std::vector<DailyCandle> out;
    if (!candles.is_array())
        return out;
    out.reserve(candles.size());
    for (const ordered_json& record : candles)
        out.push_back(candle_from_json(record));
    return out;
}

QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// ---- building blocks of the window ---------------------------------------------------------

// Every label of the dialog shows plain text: symbols, company names, file names in error
// texts and the analysis' sentences are shown as written, never read as markup.
QLabel* styled_label(const QString& text, const QString& style_name, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    // The object name is what a style sheet's "#Name" rule matches, so changing one of these names
    // changes the label's look.
    if (!style_name.isEmpty())
        label->setObjectName(style_name);
    return label;
}

QLabel* wrapping_label(QWidget* parent) {
    QLabel* label = plain_label(QString(), parent);
    label->setWordWrap(true);
    return label;
}

// Tool tips have no text format of their own: one that looks like markup is escaped first.
QString rows_text(qint64 rows) {
    return QString::fromStdString(format_thousands(static_cast<long long>(rows)));
}

// A card of the dialog: a "Card" frame with its inner margins and spacing, and a title on top
// when one is given. Returns the frame; its layout is the QVBoxLayout set on it.
QFrame* make_card(const QString& title, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(6);
    if (!title.isEmpty())
        layout->addWidget(styled_label(title, QStringLiteral("SectionTitle"), card));
    return card;
}

// The cast is unchecked: it holds only for frames from make_card, which sets a QVBoxLayout on each
// one.
QVBoxLayout* card_layout(QFrame* card) {
    return static_cast<QVBoxLayout*>(card->layout());
}

// A titled card holding one word-wrapping text; the text label is returned.
QLabel* add_text_card(const QString& title, QWidget* parent, QBoxLayout* into) {
    QFrame* card = make_card(title, parent);
    QLabel* label = wrapping_label(card);
    card_layout(card)->addWidget(label);
    // The equal stretch lets cards that share a row divide its width evenly; in a column it shares
    // out spare height.
    into->addWidget(card, 1);
    return label;
}

}  // namespace

// The list has two uses: its order is the order of the values in show_analysis, and each title is
// the key of its label in _metric_labels. Titles must therefore stay distinct, and a new one needs
// a value at the same position there.
const QStringList& daily_metric_titles() {
    static const QStringList titles = {
        QStringLiteral("Trend Score"), QStringLiteral("Breakout Chance"),
        QStringLiteral("Momentum"),    QStringLiteral("Risk"),
        QStringLiteral("RSI 14"),      QStringLiteral("MACD"),
        QStringLiteral("EMA 20 / 50"), QStringLiteral("ATR %"),
        QStringLiteral("52W Status"),  QStringLiteral("52W Distance")};
    return titles;
}

DailyChartDialog::DailyChartDialog(const QString& symbol, QWidget* parent,
                                   const QString& company_name, DailyChartPaths paths,
                                   std::optional<double> live_price, AppSettings* settings)
    : QDialog(parent),
      _symbol(symbol.trimmed().toUpper()),
      _company_name(company_name.trimmed()),
      _paths(std::move(paths)),
      _live_price(live_price),
      _choose_file([](QWidget* owner, const QString& caption, const QString& filter) {
          // The default choosers open the platform's file dialogs and give an empty path on
          // cancel, which the callers take as "do nothing". The two setters below replace them.
          return QFileDialog::getOpenFileName(owner, caption, QString(), filter);
      }),
      _choose_save([](QWidget* owner, const QString& caption, const QString& filter) {
          return QFileDialog::getSaveFileName(owner, caption, QString(), filter);
      }),
      _settings(settings) {
    // The runners must exist before _build(): when the remembered timeframe is Intraday, building
    // the toolbar already starts a read on _intraday_jobs.
    _marks_jobs = new JobRunner(this);
    _intraday_jobs = new JobRunner(this);
    connect(_marks_jobs, &JobRunner::job_finished, this, &DailyChartDialog::_marks_read);
    connect(_intraday_jobs, &JobRunner::job_finished, this, &DailyChartDialog::_intraday_read);
    _build();
    JobRunner& imports = csv_import_jobs();
    // This runner is shared, so the dialog hears the end of an import it did not start, too. That
    // is how its button, disabled below while one runs, becomes usable again.
    connect(&imports, &JobRunner::job_finished, this, &DailyChartDialog::_import_job_ended);
    _import_button->setEnabled(!imports.busy());
    // An import started from a chart closed meanwhile may be writing this symbol's candles.
    _reload_after_other_import = imports.busy();
    // Comes last, since it fills the widgets made by _build() and starts the read of the marks.
    reload();
}

// Both runners are children of the dialog, but QObject deletes children only after the members of
// this class are gone. Deleting them here ends the reads while the dialog is still whole.
DailyChartDialog::~DailyChartDialog() {
    // The reads hold no pointer to the dialog; their runners wait for them as they go.
    delete _marks_jobs;
    _marks_jobs = nullptr;
    delete _intraday_jobs;
    _intraday_jobs = nullptr;
}

void DailyChartDialog::set_file_chooser(FileChooser chooser) {
    _choose_file = std::move(chooser);
}

void DailyChartDialog::set_save_chooser(FileChooser chooser) {
    _choose_save = std::move(chooser);
}

void DailyChartDialog::_build() {
    // Both values go into one arg call, which fills all places in a single pass, so a "%2" inside
    // a company name stays as it is.
    const QString heading = _company_name.isEmpty()
                                ? _symbol
                                : QStringLiteral("%1 \u2014 %2").arg(_symbol, _company_name);
    setWindowTitle(QStringLiteral("%1 \u2014 %2").arg(heading, DIALOG_TITLE_SUFFIX));
    // A laptop screen 768 pixels high leaves about 700 for the dialog once the title bar and a
    // panel are counted; the body scrolls, so the dialog never needs more than that.
    setMinimumSize(880, DAILY_CHART_MINIMUM_HEIGHT);
    // With 1040 pixels available this gives min(800, 1000) = 800; with 728 it gives 688, and the
    // minimum height takes over below if it is larger. Without a known screen it stays at 800.
    int height = 800;
    if (const QScreen* shown_on = screen()) {
        height = std::min(height, shown_on->availableGeometry().height() - 40);
    }
    resize(1180, std::max(DAILY_CHART_MINIMUM_HEIGHT, height));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);

    // This row lies outside the scroll area, so the title, the status and both buttons stay in
    // view while the cards scroll.
    auto* tools = new QHBoxLayout();
    _title_label = styled_label(QStringLiteral("%1 \u2022 DAILY INTELLIGENCE").arg(heading),
                                QStringLiteral("PageTitle"), this);
    _title_label->setToolTip(plain_tool_tip(_company_name.isEmpty() ? _symbol : _company_name));
    // A long company name wraps onto a second line instead of running under the buttons.
    _title_label->setWordWrap(true);
    _title_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _status_label = styled_label(QStringLiteral("Loading\u2026"), QStringLiteral("Muted"), this);
    _import_button = new QPushButton(QStringLiteral("Import Historical OHLCV CSV"), this);
    _recalculate_button = new QPushButton(QStringLiteral("\u21bb Recalculate"), this);
    _recalculate_button->setObjectName(QStringLiteral("Primary"));
    // The title takes the room the buttons leave, so it wraps only when it truly runs out.
    tools->addWidget(_title_label, 1);
    tools->addWidget(_status_label);
    tools->addWidget(_import_button);
    tools->addWidget(_recalculate_button);
    outer->addLayout(tools);
    connect(_import_button, &QPushButton::clicked, this, &DailyChartDialog::import_csv);
    connect(_recalculate_button, &QPushButton::clicked, this, &DailyChartDialog::reload);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the window, so the word-wrapping labels wrap to it
    // instead of keeping a fixed width.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // 1. The hero card: the trend in large type, the confidence at the far end, the detail.
    QFrame* hero = make_card(QString(), content);
    auto* hero_row = new QHBoxLayout();
    _trend_label = styled_label(BUILDING, QStringLiteral("PageTitle"), hero);
    _confidence_label = styled_label(QStringLiteral("Confidence --"), QString(), hero);
    hero_row->addWidget(_trend_label);
    hero_row->addStretch(1);
    hero_row->addWidget(_confidence_label);
    card_layout(hero)->addLayout(hero_row);
    _detail_label = styled_label(QString(), QStringLiteral("Muted"), hero);
    card_layout(hero)->addWidget(_detail_label);
    column->addWidget(hero);

    // 2. The chart.
    QFrame* chart_card = make_card(
        QStringLiteral("Daily Candles \u2022 green Support zones \u2022 red Resistance zones"),
        content);
    // Created before _build_chart_tools(), which sets its layers, scale and timeframe, but added
    // to the layout after it, so the chart sits below its toolbar.
    _chart = new CandleChart(chart_card);
    auto* chart_tools = new QHBoxLayout();
    chart_tools->addWidget(styled_label(
        QStringLiteral("Wheel to zoom \u2022 drag to pan \u2022 double-click to reset"),
        QStringLiteral("Muted"), chart_card));
    chart_tools->addStretch(1);
    _reset_view_button = new QPushButton(QStringLiteral("Reset View"), chart_card);
    chart_tools->addWidget(_reset_view_button);
    card_layout(chart_card)->addLayout(chart_tools);
    _build_chart_tools(chart_card, card_layout(chart_card));
    card_layout(chart_card)->addWidget(_chart);
    connect(_reset_view_button, &QPushButton::clicked, _chart, &CandleChart::reset_view);
    column->addWidget(chart_card);

    // 3. The ten readings, five per row.
    QFrame* metrics_card = make_card(QStringLiteral("Technical Intelligence"), content);
    auto* grid = new QGridLayout();
    grid->setSpacing(10);
    const QStringList& titles = daily_metric_titles();
    // The index gives the cell: "ATR %" at index 7 lands in row 7 / 5 = 1, column 7 % 5 = 2.
    for (int i = 0; i < titles.size(); ++i) {
        QFrame* small = make_card(titles[i], metrics_card);
        QLabel* value = styled_label(BUILDING_VALUE, QStringLiteral("MetricValue"), small);
        // The reading, not its name, is what the eye should land on.
        value->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: 700;"));
        card_layout(small)->addWidget(value);
        // show_analysis finds the label again by this title.
        _metric_labels.insert(titles[i], value);
        grid->addWidget(small, i / 5, i % 5);
    }
    // Equal stretch shares spare width evenly, whatever the length of the readings.
    for (int c = 0; c < 5; ++c)
        grid->setColumnStretch(c, 1);
    card_layout(metrics_card)->addLayout(grid);
    column->addWidget(metrics_card);

    // 4. Zones side by side.
    auto* zones_row = new QHBoxLayout();
    zones_row->setSpacing(10);
    _support_label = add_text_card(QStringLiteral("Support Zones"), content, zones_row);
    _resistance_label = add_text_card(QStringLiteral("Resistance Zones"), content, zones_row);
    column->addLayout(zones_row);

    // 5. and 6.
    _candle_label = add_text_card(QStringLiteral("Latest Candle"), content, column);
    _explanation_label = add_text_card(QStringLiteral("Kestrovane Explanation"), content, column);

    // 7. The two scenarios side by side.
    auto* scenario_row = new QHBoxLayout();
    scenario_row->setSpacing(10);
    _bullish_label = add_text_card(QStringLiteral("Bullish Confirmation"), content, scenario_row);
    _bearish_label = add_text_card(QStringLiteral("Bearish Invalidation"), content, scenario_row);
    column->addLayout(scenario_row);

    // 8.
    _quality_label = add_text_card(QStringLiteral("Data Quality"), content, column);
}

// Runs the analysis on the calling thread, so the window waits for it. When it throws, a message
// is opened and the cards and the chart keep what they showed before.
void DailyChartDialog::reload() {
    DailyAnalysis analysis;
    try {
        analysis = analyze_symbol(_symbol.toStdString(), DAILY_ANALYSIS_CANDLES,
                                  _paths.market_history_db, _paths.week52_cache);
    } catch (const std::exception& error) {
        open_plain_message(this, QMessageBox::Warning, ANALYSIS_FAILED_TITLE, error_text(error));
        return;
    }
    // Only a symbol without a single candle gets a substitute price; otherwise the price comes
    // from the analysis.
    if (whole_of(analysis, daily_keys::DATA_POINTS) == 0) {
        // No candle yet: the live price of the last refresh, else the one the refreshes
        // stored, rather than a price of 0.
        if (_live_price && std::isfinite(*_live_price) && *_live_price > 0) {
            // The price handed to the constructor wins: returning here skips the database.
            analysis[daily_keys::CURRENT_PRICE] = *_live_price;
            show_analysis(analysis);
            return;
        }
        try {
            const std::vector<PricePoint> latest =
                read_symbol_latest_prices(_symbol.toStdString(), 1, _paths.history_db);
            // NaN, infinity, zero and negative prices are passed over, so an unusable stored row
            // counts the same as no row.
            if (!latest.empty() && std::isfinite(latest.back().current) &&
                latest.back().current > 0) {
                analysis[daily_keys::CURRENT_PRICE] = latest.back().current;
            }
        } catch (const std::exception& error) {
            // The chart stays usable; the price simply stays unknown.
            append_error_log("Daily chart live price read", error.what());
        }
    }
    // Also reached when no substitute was found or the read failed: the remaining cards are still
    // filled, mostly with their "building" texts.
    show_analysis(analysis);
}

// Sets each label and the chart's data on every call, using a fallback where the record has
// nothing, so no reading of an earlier record stays behind. It can be called with a partial
// record.
void DailyChartDialog::show_analysis(const DailyAnalysis& analysis) {
    const long long points = whole_of(analysis, daily_keys::DATA_POINTS);
    // Only a real boolean true counts as ready. The type is tested first because get<bool>()
    // throws on any other type.
    const bool ready = record_field(analysis, daily_keys::READY).is_boolean() &&
                       record_field(analysis, daily_keys::READY).get<bool>();
    _status_label->setText(QStringLiteral("%1 daily candles \u2022 %2")
                               .arg(whole_text(points), ready
                                                            ? QStringLiteral("Ready")
                                                            : QStringLiteral("Building history")));
    _trend_label->setText(text_of(analysis, daily_keys::TREND, BUILDING));
    // The last % is literal, since arg replaces only a % followed by a digit: 72 gives "Confidence
    // 72%".
    _confidence_label->setText(
        QStringLiteral("Confidence %1%").arg(whole_of(analysis, daily_keys::CONFIDENCE)));

    const ordered_json& volume = record_field(analysis, daily_keys::VOLUME);
    const QString volume_status = text_of(volume, daily_keys::volume_keys::STATUS, BUILDING);
    // A series without volume (the index) has no ratio to show.
    const QString volume_text =
        volume_status == QLatin1String(VOLUME_NOT_AVAILABLE)
            ? QStringLiteral("Volume %1").arg(volume_status)
            : QStringLiteral("Volume %1 (%2\u00d7)")
                  .arg(volume_status, fixed2(real_of(volume, daily_keys::volume_keys::RATIO)));
    // Each part is filled before the parts are joined, so text from the record is never searched
    // for a placeholder of the next part.
    _detail_label->setText(
        QStringLiteral("Current PKR %1").arg(fixed2(real_of(analysis, daily_keys::CURRENT_PRICE))) +
        BULLET +
        QStringLiteral("Momentum %1").arg(text_of(analysis, daily_keys::MOMENTUM_LABEL, BUILDING)) +
        BULLET + volume_text);

    const QStringList& titles = daily_metric_titles();
    // One entry per title, in the order of daily_metric_titles(), because the loop below pairs
    // them by index. Each half of the EMA pair is read separately, so a short history can show
    // "104.20 / Building".
    const QStringList values = {
        QStringLiteral("%1/100").arg(whole_of(analysis, daily_keys::TREND_STRENGTH)),
        QStringLiteral("%1%").arg(whole_of(analysis, daily_keys::BREAKOUT_PROBABILITY)),
        QStringLiteral("%1/100").arg(whole_of(analysis, daily_keys::MOMENTUM_SCORE)),
        QStringLiteral("%1 (%2)")
            .arg(text_of(analysis, daily_keys::RISK, BUILDING))
            .arg(whole_of(analysis, daily_keys::RISK_SCORE)),
        reading_text(optional_real_of(analysis, daily_keys::RSI_14)),
        text_of(record_field(analysis, daily_keys::MACD), daily_keys::macd_keys::STATUS, BUILDING),
        QStringLiteral("%1 / %2").arg(reading_text(optional_real_of(analysis, daily_keys::EMA_20)),
                                      reading_text(optional_real_of(analysis, daily_keys::EMA_50))),
        reading_text(optional_real_of(analysis, daily_keys::ATR_PERCENT), QStringLiteral("%")),
        text_of(analysis, daily_keys::BREAKOUT_52WEEK_STATUS,
                QString::fromUtf8(week52_status_words::NO_SAVED_HIGH)),
        reading_text(optional_real_of(analysis, daily_keys::DISTANCE_TO_52WEEK_PERCENT),
                     QStringLiteral("%")),
    };
    // value() gives a null pointer for an unknown title, so this relies on _build() having made a
    // label for every entry of the same list.
    for (int i = 0; i < titles.size(); ++i)
        _metric_labels.value(titles[i])->setText(values[i]);

    const ordered_json& supports = record_field(analysis, daily_keys::SUPPORT_ZONES);
    const ordered_json& resistances = record_field(analysis, daily_keys::RESISTANCE_ZONES);
    _support_label->setText(zones_text(supports));
    _resistance_label->setText(zones_text(resistances));

    const ordered_json& candle = record_field(analysis, daily_keys::LATEST_CANDLE);
    _candle_label->setText(QStringLiteral("%1 \u2014 %2")
                               .arg(text_of(candle, daily_keys::pattern_keys::NAME, BUILDING),
                                    text_of(candle, daily_keys::pattern_keys::MEANING, QString())));
    // Three steps: the explanation, else the record's message, else the fixed sentence. The inner
    // call is the fallback of the outer one.
    _explanation_label->setText(text_of(
        analysis, daily_keys::EXPLANATION,
        text_of(analysis, daily_keys::MESSAGE, QStringLiteral("Daily history is building."))));
    _bullish_label->setText(text_of(analysis, daily_keys::BULLISH_SCENARIO,
                                    QStringLiteral("Building confirmation level.")));
    _bearish_label->setText(text_of(analysis, daily_keys::BEARISH_SCENARIO,
                                    QStringLiteral("Building invalidation level.")));
    _quality_label->setText(
        text_of(analysis, daily_keys::QUALITY_NOTE,
                QStringLiteral("Imported candles preserve their source quality.")));

    _chart->set_data(candles_of(record_field(analysis, daily_keys::CANDLES)), zones_of(supports),
                     zones_of(resistances));
    // Without a saved high this passes 0.
    _chart->set_high_52week(real_of(analysis, daily_keys::HIGH_52WEEK));
    // Started after the candles are set, because _marks_read asks the chart how many trades fall
    // outside them. It runs for each new analysis, so a recalculation also picks up new trades,
    // calls and alerts.
    _read_marks();
}

// Starts at most one import at a time across the charts that share the runner. The import itself
// runs in the worker; its signals bring progress and outcome back to the slots below.
void DailyChartDialog::import_csv() {
    JobRunner& imports = csv_import_jobs();
    // Checked before the chooser opens, so nobody picks a file for an import that could not start.
    if (imports.busy())
        return;
    const QString path =
        _choose_file ? _choose_file(this, IMPORT_CAPTION, IMPORT_FILTER) : QString();
    // The chooser runs its own event loop, in which another dialog may have started an import.
    if (path.isEmpty() || imports.busy())
        return;

    // Building the path from UTF-16 keeps file names intact that the local 8-bit code page of
    // Windows cannot hold.
    auto* worker = new CsvImportWorker(std::filesystem::path(path.toStdU16String()),
                                       _paths.market_history_db, _paths.history_db);
    // Connected before the start, so that no early signal is missed. These three connections end
    // with the dialog.
    connect(worker, &CsvImportWorker::progress, this, &DailyChartDialog::_import_progressed);
    connect(worker, &CsvImportWorker::completed, this, &DailyChartDialog::_import_completed);
    connect(worker, &CsvImportWorker::failed, this, &DailyChartDialog::_import_failed);
    // Once this dialog is closed nobody sees the failure box; the log keeps the error instead.
    connect(worker, &CsvImportWorker::failed, &imports,
            [dialog = QPointer<DailyChartDialog>(this), file = path](const QString& message) {
                // The QPointer becomes null when the dialog is deleted. The context of this
                // connection is the shared runner, not the dialog, so it still works then; while
                // the dialog lives, _import_failed reports the error and nothing is logged here.
                if (!dialog.isNull())
                    return;
                append_error_log("CSV import",
                                 (QStringLiteral("%1\n%2").arg(file, message)).toStdString());
            });
    // The importing state is entered only after a successful start, so a refused one leaves the
    // button and the status line as they were.
    if (!imports.start(worker))
        return;
    _importing = true;
    // Kept so that each way an import can end, including being stopped, can put the old status
    // back.
    _status_before_import = _status_label->text();
    _import_button->setEnabled(false);
    set_plain_text(_status_label, IMPORTING_TEXT);
}

void DailyChartDialog::_import_progressed(qint64 rows_done, qint64 rows_total) {
    // Progress arriving after the outcome must not overwrite the restored status line.
    if (!_importing)
        return;
    set_plain_text(_status_label,
                   QStringLiteral("%1 %2 of %3 rows")
                       .arg(IMPORTING_TEXT, rows_text(rows_done), rows_text(rows_total)));
}

void DailyChartDialog::_import_completed(int imported, int skipped) {
    // Cleared first, so that _import_job_ended takes the import as settled and does not put the
    // old status over the one set by reload().
    _importing = false;
    // Shown again should the reload fail; a successful one replaces it.
    set_plain_text(_status_label, _status_before_import);
    open_plain_message(this, QMessageBox::Information, IMPORT_DONE_TITLE,
                       QStringLiteral("Imported/updated: %1\nSkipped invalid rows: %2\n\n%3")
                           .arg(rows_text(imported), rows_text(skipped), IMPORT_SHARED_NOTE));
    // The imported rows change the analysis itself, so everything is computed again, not just the
    // chart.
    reload();
}

void DailyChartDialog::_import_failed(const QString& message) {
    // Clearing the flag tells _import_job_ended that the outcome has been handled. The cards are
    // left alone.
    _importing = false;
    set_plain_text(_status_label, _status_before_import);
    open_plain_message(this, QMessageBox::Warning, IMPORT_FAILED_TITLE, message);
}

// Runs at the end of every job of the shared runner, whichever chart started it, and whether it
// completed, failed or was stopped.
void DailyChartDialog::_import_job_ended() {
    _import_button->setEnabled(true);
    // A stopped import ends without an outcome; the status line must not stay on its progress.
    if (_importing) {
        _importing = false;
        set_plain_text(_status_label, _status_before_import);
    }
    // The flag is set only in the constructor and used once: it covers an import that was already
    // running when this chart opened and first read its candles.
    if (_reload_after_other_import) {
        _reload_after_other_import = false;
        reload();
    }
}

void DailyChartDialog::apply_theme(const Theme& theme) {
    _chart->apply_theme(theme);
}

namespace {

// One layer button of the toolbar: what it switches, how it looks and under which name its state
// is saved.
struct LayerSwitch {
    ChartLayer layer;
    const char* label;
    const char* key;  // its name in the settings
    const char* tip;
    QColor colour;  // underlines the switch while it is on, as the layer's legend
};

// The order is that of the toolbar and also the index shared with _layer_buttons. A new entry gets
// its button, its saved state and a default of on without further code; changing a key makes the
// choice saved under the old one go unused.
const std::vector<LayerSwitch>& layer_switches() {
    static const std::vector<LayerSwitch> switches = {
        {ChartLayer::Ema20, "EMA 20", "ema_20", "EMA 20 of the closes", CHART_EMA20_COLOUR},
        {ChartLayer::Ema50, "EMA 50", "ema_50", "EMA 50 of the closes", CHART_EMA50_COLOUR},
        {ChartLayer::High52, "52W High", "high_52week", "The saved 52-week high",
         CHART_HIGH52_COLOUR},
        {ChartLayer::Rsi, "RSI 14", "rsi_14", "RSI 14 pane with its 30 and 70 guides",
         CHART_EMA50_COLOUR},
        {ChartLayer::Macd, "MACD", "macd", "MACD pane: line, signal and histogram",
         CHART_EMA20_COLOUR},
        {ChartLayer::Trades, "Trades", "trades",
         "Buys and sells from the portfolio ledger, with the average cost of the holding",
         CHART_RISING_COLOUR},
        {ChartLayer::GroupCall, "Group Call", "group_call",
         "The tracked group call's entry band, TP1, TP2 and stop", CHART_COST_COLOUR},
        {ChartLayer::Alerts, "Alerts", "alerts", "Enabled price alerts of the symbol",
         CHART_ALERT_COLOUR},
    };
    return switches;
}

// The switch of `layer`; none for a layer the toolbar does not offer.
const LayerSwitch* switch_of(ChartLayer layer) {
    // The table is static, so the returned pointer stays valid for the life of the program.
    for (const LayerSwitch& entry : layer_switches()) {
        if (entry.layer == layer)
            return &entry;
    }
    return nullptr;
}

// These two share one settings object with the layer keys, so they must differ from all of those.
constexpr const char* TIMEFRAME_KEY = "timeframe";
constexpr const char* LOG_SCALE_KEY = "log_scale";
// The position is the meaning: _timeframe_chosen reads index 1 as weekly and 2 as intraday. The
// names in lower case are also the saved values, so a renamed entry no longer matches an older
// choice.
const QStringList TIMEFRAME_NAMES = {QStringLiteral("Daily"), QStringLiteral("Weekly"),
                                     QStringLiteral("Intraday")};
const QString SAVE_IMAGE_TITLE = QStringLiteral("Save Chart Image");
const QString SAVE_FAILED_TITLE = QStringLiteral("Save Image Failed");

}  // namespace

// Builds the toolbar and restores the remembered choices. Each control gets its saved state before
// its signal is connected, so restoring writes nothing back to the settings; the chart is
// therefore told each state directly.
void DailyChartDialog::_build_chart_tools(QWidget* card, QVBoxLayout* layout) {
    const nlohmann::ordered_json saved =
        _settings != nullptr ? _settings->daily_chart() : nlohmann::ordered_json::object();
    // A missing key or a value that is not a boolean gives the fallback, since get<bool>() would
    // throw on another type.
    const auto saved_flag = [&saved](const char* key, bool fallback) {
        const auto found = saved.find(key);
        return found != saved.end() && found->is_boolean() ? found->get<bool>() : fallback;
    };

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    _timeframe_box = new QComboBox(card);
    _timeframe_box->addItems(TIMEFRAME_NAMES);
    _timeframe_box->setToolTip(
        QStringLiteral("Daily candles, weekly candles, or one trading day's snapshots"));
    // Starts on the latest trading day up to today, so the field holds a trading day even when
    // today is not one.
    _day_edit = new QDateEdit(
        trading_calendar::last_trading_day_on_or_before(trading_calendar::pkt_today()), card);
    _day_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    _day_edit->setCalendarPopup(true);
    _day_edit->setToolTip(QStringLiteral("The trading day of the intraday view"));
    _scale_box = new QComboBox(card);
    _scale_box->addItems({QStringLiteral("Linear"), QStringLiteral("Log")});
    _scale_box->setToolTip(QStringLiteral("Price axis"));
    row->addWidget(_timeframe_box);
    row->addWidget(_day_edit);
    row->addWidget(_scale_box);
    for (const LayerSwitch& entry : layer_switches()) {
        auto* button = new QToolButton(card);
        button->setText(QString::fromUtf8(entry.label));
        button->setToolTip(QString::fromUtf8(entry.tip));
        button->setCheckable(true);
        // A layer that was never switched is on.
        const bool on = saved_flag(entry.key, true);
        button->setChecked(on);
        // A swatch of the layer's colour, filled while the layer is on: the lines' legend.
        const QColor colour = entry.colour;
        // Captures by value, because it runs again on later toggles, long after this pass of the
        // loop. It redraws the icon from scratch each time.
        const auto mark = [button, colour](bool checked) {
            QPixmap swatch(12, 12);
            swatch.fill(Qt::transparent);
            QPainter painter(&swatch);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(colour, 2.0));
            painter.setBrush(checked ? QBrush(colour) : QBrush(Qt::NoBrush));
            // The pen is 2 wide and centred on the edge, so a 10 by 10 rectangle starting at 1
            // paints from 0 to 12 and just fills the swatch.
            painter.drawRoundedRect(QRectF(1.0, 1.0, 10.0, 10.0), 2.0, 2.0);
            // The painter must let go of the pixmap before the icon is made from it.
            painter.end();
            button->setIcon(QIcon(swatch));
        };
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        mark(on);
        // The button is the context, so this connection ends with it. It only redraws the swatch;
        // the one below changes the chart and the settings.
        connect(button, &QToolButton::toggled, button, mark);
        // The toggled signal has no listener yet when the saved state is set, so the chart is told
        // here.
        _chart->set_layer(entry.layer, on);
        const ChartLayer which = entry.layer;
        connect(button, &QToolButton::toggled, this,
                [this, which](bool checked) { _layer_switched(which, checked); });
        // Appended once per entry of layer_switches(), which keeps both lists at the same index
        // for layer_button().
        _layer_buttons.push_back(button);
        row->addWidget(button);
    }
    _marks_label = styled_label(QString(), QStringLiteral("Muted"), card);
    row->addWidget(_marks_label);
    row->addStretch(1);
    _save_image_button = new QToolButton(card);
    _save_image_button->setText(QStringLiteral("Save Image\u2026"));
    // A click opens the menu at once, as the button has no action of its own.
    _save_image_button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(_save_image_button);
    connect(menu->addAction(QStringLiteral("At Shown Size\u2026")), &QAction::triggered, this,
            [this] { save_image(1.0); });
    connect(menu->addAction(QStringLiteral("At 2\u00d7 Size\u2026")), &QAction::triggered, this,
            [this] { save_image(2.0); });
    _save_image_button->setMenu(menu);
    row->addWidget(_save_image_button);
    layout->addLayout(row);

    const auto timeframe = saved.find(TIMEFRAME_KEY);
    if (timeframe != saved.end() && timeframe->is_string()) {
        const QString name = QString::fromStdString(timeframe->get<std::string>());
        // The name is saved in lower case and compared without regard to case, so "weekly" finds
        // "Weekly" at index 1. An unknown name leaves -1, and the box stays on its first entry,
        // Daily.
        int index = -1;
        for (int i = 0; i < TIMEFRAME_NAMES.size(); ++i) {
            if (TIMEFRAME_NAMES[i].compare(name, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index >= 0)
            _timeframe_box->setCurrentIndex(index);
    }
    const bool log_scale = saved_flag(LOG_SCALE_KEY, false);
    _scale_box->setCurrentIndex(log_scale ? 1 : 0);
    _chart->set_log_scale(log_scale);
    // Called by hand because the box has no listener yet. It is needed for Daily too, where it
    // hides the day field; for Intraday it starts the first read.
    _timeframe_chosen();
    connect(_timeframe_box, &QComboBox::currentIndexChanged, this, [this] {
        _timeframe_chosen();
        // Only a change of the box is remembered, not the restoring above.
        _remember(TIMEFRAME_KEY, _timeframe_box->currentText().toLower().toStdString());
    });
    connect(_scale_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        _chart->set_log_scale(index == 1);
        _remember(LOG_SCALE_KEY, index == 1);
    });
    connect(_day_edit, &QDateEdit::dateChanged, this, [this] {
        // In the other timeframes a new day needs no read: switching to Intraday reads whatever
        // day the field then holds.
        if (_chart->timeframe() == ChartTimeframe::Intraday)
            _read_intraday();
    });
}

// Pairs the table with the buttons by index. The second bound matters while the toolbar is being
// built: a layer whose button does not exist yet gives null, as does one the toolbar does not
// offer.
QToolButton* DailyChartDialog::layer_button(ChartLayer layer) const {
    const auto& switches = layer_switches();
    for (std::size_t i = 0; i < switches.size() && i < _layer_buttons.size(); ++i) {
        if (switches[i].layer == layer)
            return _layer_buttons[i];
    }
    return nullptr;
}

void DailyChartDialog::_layer_switched(ChartLayer layer, bool on) {
    _chart->set_layer(layer, on);
    // The table supplies the settings key; a layer without an entry is switched but not
    // remembered.
    if (const LayerSwitch* entry = switch_of(layer))
        _remember(entry->key, on);
}

void DailyChartDialog::_remember(const char* key, const nlohmann::ordered_json& value) {
    // Without settings the choice lasts only as long as the window.
    if (_settings != nullptr)
        _settings->set_daily_chart_value(key, value);
}

void DailyChartDialog::_timeframe_chosen() {
    const int index = _timeframe_box->currentIndex();
    // Every index other than 1 and 2, including -1 for no selection, means Daily.
    const ChartTimeframe timeframe = index == 1   ? ChartTimeframe::Weekly
                                     : index == 2 ? ChartTimeframe::Intraday
                                                  : ChartTimeframe::Daily;
    _day_edit->setVisible(timeframe == ChartTimeframe::Intraday);
    _chart->set_timeframe(timeframe);
    // Each switch to Intraday reads again, so snapshots stored in the meantime show up.
    if (timeframe == ChartTimeframe::Intraday)
        _read_intraday();
}

// Starts a background read of the marks. Requests made while one runs collapse into a single flag:
// three of them lead to one more read, not three.
void DailyChartDialog::_read_marks() {
    if (_marks_jobs->busy()) {
        _marks_again = true;
        return;
    }
    // The worker and the dialog share ownership, so the worker can finish writing whatever becomes
    // of the dialog. The dialog looks at the contents only in _marks_read, once the job has ended.
    auto result = std::make_shared<ChartMarks>();
    _marks_result = result;
    // Paths and symbol are copied into the job, so the worker's thread never touches the dialog's
    // members.
    const ChartMarkPaths paths{_paths.portfolio_db, _paths.group_calls, _paths.alert_rules};
    const std::string symbol = _symbol.toStdString();
    _marks_jobs->start(new ChartReadWorker(
        [result, paths, symbol] { *result = read_chart_marks(symbol, paths); }));
}

void DailyChartDialog::_marks_read() {
    // A newer request came in during the read, so this result may be out of date: it is dropped
    // unseen and the read repeated.
    if (_marks_again) {
        _marks_again = false;
        _read_marks();
        return;
    }
    if (!_marks_result)
        return;
    const ChartMarks& marks = *_marks_result;
    _chart->set_marks(marks);
    // The empty text removes the note of an earlier failed read once the ledger can be read again.
    set_plain_text(_marks_label, marks.trades_unavailable ? CHART_TRADES_UNAVAILABLE : QString());
    if (marks.trades_unavailable) {
        _marks_label->setToolTip(plain_tool_tip(marks.trades_problem));
        append_error_log("Daily chart: the portfolio ledger could not be read",
                         marks.trades_problem.toStdString());
    } else {
        _marks_label->setToolTip(QString());
    }
    // Rebuilt from the table's own tip each time, so the added line does not pile up. With 3
    // trades outside it reads "3 trades dated outside the candles, not drawn"; with none the plain
    // tip returns.
    if (QToolButton* trades = layer_button(ChartLayer::Trades)) {
        const QString tip = QString::fromUtf8(switch_of(ChartLayer::Trades)->tip);
        // Asked after set_marks above, so the count belongs to the marks just read.
        const int outside = _chart->trades_outside();
        trades->setToolTip(
            outside == 0 ? tip
                         : tip + QStringLiteral("\n%1 dated outside the candles, not drawn")
                                     .arg(outside == 1 ? QStringLiteral("1 trade")
                                                       : QStringLiteral("%1 trades").arg(outside)));
    }
}

// Reads the snapshots of the day in the date field, in the same way as _read_marks: one read at a
// time, with a flag for a request made meanwhile.
void DailyChartDialog::_read_intraday() {
    if (_intraday_jobs->busy()) {
        _intraday_again = true;
        return;
    }
    // The first part holds the points, the second the error text, which stays empty when the read
    // worked.
    auto result = std::make_shared<std::pair<std::vector<ChartIntradayPoint>, QString>>();
    _intraday_result = result;
    const QDate day = _day_edit->date();
    const std::string symbol = _symbol.toStdString();
    const std::filesystem::path db = _paths.history_db;
    // Clears the chart first, so the points of the previous day do not stand under the new date
    // while the read runs.
    _chart->set_intraday(day, {});
    _intraday_jobs->start(new ChartReadWorker([result, day, symbol, db] {
        // The exception is carried back as text, and _intraday_read logs it when the job has
        // ended.
        try {
            result->first = read_chart_intraday(symbol, day, db);
        } catch (const std::exception& error) {
            result->second = QString::fromUtf8(error.what());
        }
    }));
}

void DailyChartDialog::_intraday_read() {
    // The day may have changed during the read, so the old result is dropped and the field's
    // present day is read.
    if (_intraday_again) {
        _intraday_again = false;
        _read_intraday();
        return;
    }
    if (!_intraday_result)
        return;
    // The field still holds the day that was read: changing it in the intraday view during a read
    // sets the flag, which returns above. After a failure the points are empty, so the chart gets
    // an empty day and the error goes to the log alone.
    _chart->set_intraday(_day_edit->date(), _intraday_result->first);
    if (!_intraday_result->second.isEmpty()) {
        append_error_log("Daily chart: the intraday snapshots could not be read",
                         _intraday_result->second.toStdString());
    }
}

// Covers the two background reads only; a running CSV import does not count.
bool DailyChartDialog::reading() const {
    return _marks_jobs->busy() || _intraday_jobs->busy();
}

// Returns true only when the file was written. Cancelling and a failed write both give false, but
// only the failure opens a message.
bool DailyChartDialog::save_image(double scale) {
    QString path = _choose_save(this, SAVE_IMAGE_TITLE, QStringLiteral("PNG Images (*.png)"));
    if (path.isEmpty())
        return false;
    // A typed "chart" becomes "chart.png", while "chart.PNG" stays as it is.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // Rendered after the path is known, so cancelling costs no drawing.
    const QImage image = _chart->render_image(scale);
    // The format is named outright, so it does not depend on the file's suffix.
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        open_plain_message(this, QMessageBox::Warning, SAVE_FAILED_TITLE,
                           QStringLiteral("%1\n%2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}
