/*
 * Runs the page that scans the market's stocks for Smart RSI, Hilega-Milega and ADX readings,
 * shows them in a sortable and filterable table, and keeps a card with the same readings for the
 * KSE-100 index. The scanning is done by IndicatorScanController; its signals fill `results`, the
 * page's own copy, from which a timer adds table rows in batches while a scan runs, and the table
 * is sorted and filtered when the scan completes. CSV import and the two downloads run as workers
 * on job runners, and their completion handlers rebuild the indicator engines so that later
 * readings use the new candles. A daily update and a scan do not run together: the update pauses
 * the scan, and starting, resuming or loading one is refused until the update has ended. Messages
 * go through _set_status, which also carries a failed cache write along.
 */
#include "indicators_page.h"

#include "analysis/trend_confirmation.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "storage/daily_candle_store.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/wrap_row_layout.h"
#include "workers/csv_import_worker.h"
#include "workers/historical_data_worker.h"
#include "workers/index_history_worker.h"
#include "workers/job_runner.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// This and the stop text are the two faces of one button; _running_changed swaps them.
const QString SCAN_TEXT = QStringLiteral("▶ Scan All Stocks");
// While a scan runs the scan button stops it, and says so.
const QString STOP_TEXT = QStringLiteral("■ Stop Scan");
// Also the base to which _refresh_resume_text adds the number of waiting stocks. stop_scan spells
// the same words out in its message, so a new wording has to be made in both places.
const QString RESUME_TEXT = QStringLiteral("↻ Resume Pending");
// Shown by start_scan and resume_pending when there are no market rows to work on yet.
const QString WAITING_TEXT = QStringLiteral("Waiting for the first market refresh");
// From this many stored bars the index card says "Ready". The "/32" in the card's texts and in the
// HM Bars column is typed out, so it has to be changed along with this.
constexpr int HISTORY_BARS_READY = 32;
// How long a scanned result may wait before it is added to the table.
constexpr int ROW_INTERVAL_MS = 100;
// Given to the daily update's worker. The question asked before the update names about 120 days in
// its own text.
constexpr int INITIAL_DAYS = 120;

// Number columns are given a numeric sort value and right alignment in _fill_row; text columns get
// neither.
enum class Sort { number, text };

// One table column. `key` is looked up in each scan result, and `width` is the starting width in
// pixels, which the user may change.
struct Column {
    const char* title;
    int width;
    const char* key;
    Sort sort;
    // Shows "0" where the result has no value under the key, so that a score or bar count still
    // sorts as a number.
    bool zero_when_missing = false;
};

// The table's columns: title, width, the result key shown, how it sorts.
const std::vector<Column>& columns() {
    // The order here is the order on screen, and other code relies on it: the *_COLUMN numbers
    // below, the two frozen columns, and the 1 in selected_symbol. Inserting a column before one
    // of these means moving those numbers.
    static const std::vector<Column> all = {
        {"Rank", 58, fields::RANK, Sort::number},
        {"Symbol", 78, fields::SYMBOL, Sort::text},
        {"Current", 82, fields::CURRENT, Sort::number},
        {"Change %", 82, fields::CHANGE_PCT, Sort::number},
        {"Smart RSI", 82, smart_rsi_keys::RSI, Sort::number},
        {"RSI Zone", 92, smart_rsi_keys::ZONE, Sort::text},
        {"RSI Score", 78, smart_rsi_keys::SCORE, Sort::number, true},
        {"Smart Signal", 118, smart_rsi_keys::SIGNAL, Sort::text},
        {"RSI Source", 105, smart_rsi_keys::SOURCE, Sort::text},
        {"HM RSI", 72, hm_keys::RSI, Sort::number},
        {"HM Zone", 96, hm_keys::ZONE, Sort::text},
        {"Fast EMA", 82, hm_keys::FAST, Sort::number},
        {"WMA Strength", 102, hm_keys::STRENGTH, Sort::number},
        {"HM Trend", 90, hm_keys::TREND, Sort::text},
        {"HM Score", 78, hm_keys::SCORE, Sort::number, true},
        {"HM Smart Signal", 145, hm_keys::SIGNAL, Sort::text},
        {"HM Source", 105, hm_keys::SOURCE, Sort::text},
        {"HM Bars", 72, hm_keys::BARS, Sort::number, true},
        {"ADX", 64, trend_keys::ADX, Sort::number},
        {"+DI", 64, trend_keys::PLUS_DI, Sort::number},
        {"-DI", 64, trend_keys::MINUS_DI, Sort::number},
        {"ADX Trend", 125, trend_keys::TREND, Sort::text},
        {"ATR %", 72, trend_keys::ATR_PCT, Sort::number},
        {"Combined Confirmation", 205, scan_keys::COMBINED, Sort::text},
    };
    return all;
}

// The texts a column of verdicts can show, each to be read whole; none for other columns.
std::vector<const char*> key_texts_of(std::string_view key) {
    // `key` is a string_view, so these tests compare the characters and not the addresses of the
    // constants.
    if (key == smart_rsi_keys::ZONE)
        return {rsi_zones::BUILDING, rsi_zones::OVERSOLD, rsi_zones::OVERBOUGHT,
                rsi_zones::RECOVERY, rsi_zones::COOLING,  rsi_zones::HEALTHY,
                rsi_zones::NEUTRAL};
    if (key == smart_rsi_keys::SIGNAL)
        return {smart_rsi_signals::STRONG_SETUP, smart_rsi_signals::WATCH,
                smart_rsi_signals::CAUTION, smart_rsi_signals::BUILDING_DATA,
                smart_rsi_signals::NEUTRAL};
    // Both indicators name their data source from the same set of texts, so the two source columns
    // share one list.
    if (key == smart_rsi_keys::SOURCE || key == hm_keys::SOURCE)
        return {indicator_sources::DAILY_CLOSE, indicator_sources::SESSION_SNAPSHOTS,
                indicator_sources::INTRADAY_5MIN};
    if (key == hm_keys::ZONE)
        return {hm_zones::BUILDING, hm_zones::OVERSOLD, hm_zones::OVERBOUGHT, hm_zones::NEUTRAL_50,
                hm_zones::MID_RANGE};
    if (key == hm_keys::TREND)
        return {hm_trends::BUILDING, hm_trends::BULLISH, hm_trends::BEARISH, hm_trends::FLAT};
    if (key == hm_keys::SIGNAL)
        return {hm_signals::BUILDING_DATA,
                hm_signals::CONFIRMED_MOMENTUM,
                hm_signals::EARLY_RECOVERY,
                hm_signals::BULLISH_CROSSOVER,
                hm_signals::MOMENTUM_WEAKENING,
                hm_signals::BEARISH_CONFIRMATION,
                hm_signals::OVERBOUGHT_CAUTION,
                hm_signals::OVERSOLD_WATCH,
                hm_signals::NEUTRAL};
    if (key == trend_keys::TREND)
        return {adx_trends::BUILDING,       adx_trends::RANGE_WEAK, adx_trends::BULLISH,
                adx_trends::BULLISH_STRONG, adx_trends::BEARISH,    adx_trends::BEARISH_STRONG};
    if (key == scan_keys::COMBINED)
        return {verdicts::BUILDING_DATA,
                verdicts::EARLY_RECOVERY,
                verdicts::STRONG_MOMENTUM,
                verdicts::PROFIT_RISK_CAUTION,
                verdicts::BEARISH_CONFIRMATION,
                verdicts::WEAK_TREND_WAIT,
                verdicts::MIXED_WAIT};
    // An empty list tells _build_layout to set no key texts for the column.
    return {};
}

// Positions in columns(), counted from 0: Rank is 0, Symbol 1, and the 24th and last column,
// Combined Confirmation, is 23.
constexpr int SYMBOL_COLUMN = 1;
constexpr int RSI_SCORE_COLUMN = 6;
constexpr int HM_SCORE_COLUMN = 14;
constexpr int HM_SIGNAL_COLUMN = 15;
constexpr int HM_BARS_COLUMN = 17;
constexpr int COMBINED_COLUMN = 23;

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

QString count_text(long long value) {
    return qtext(format_thousands(value));
}

// Looks a key up without failing: a record that is not an object and a key that is absent both
// give the same null value. The result refers into `record`, so it must not be used after the
// record is gone.
const nlohmann::ordered_json& field_of(const nlohmann::ordered_json& record, const char* key) {
    // Static, because the function returns a reference and a local null would be gone by the time
    // the caller reads it.
    static const nlohmann::ordered_json none;
    if (!record.is_object())
        return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

QString text_field(const nlohmann::ordered_json& record, const char* key) {
    return qtext(scan_cell_text(field_of(record, key)));
}

// True as soon as one part occurs anywhere in the text. The match is case-sensitive and the
// callers pass capitals, which is why _fill_row upper-cases the cell text first.
bool has_any(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.contains(QLatin1String(part)))
            return true;
    return false;
}

// Turns the "T" between date and time into a space for reading. An empty stamp gives the usual
// no-value text.
QString shown_stamp(const std::string& stamp) {
    if (stamp.empty())
        return QString::fromUtf8(fields::NO_VALUE);
    return qtext(stamp).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// The object name is what the style sheets select on. The label belongs to `parent`, which deletes
// it.
QLabel* badge(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Badge"));
    return label;
}

// The label keeps its tone so that a theme change can colour it again.
constexpr const char* TONE_PROPERTY = "signal_tone";

// Keeps the tone as a number on the label next to the style made from it, because the finished
// style no longer tells which tone it came from.
void set_label_tone(QLabel* label, SignalTone tone, const Theme& theme) {
    label->setProperty(TONE_PROPERTY, static_cast<int>(tone));
    label->setStyleSheet(tone_rule(theme, tone));
}

// A label that never had a tone has no such property and is left as it is, for instance the
// verdict badge before the first index reading.
void recolour_label(QLabel* label, const Theme& theme) {
    const QVariant tone = label->property(TONE_PROPERTY);
    if (tone.isValid())
        label->setStyleSheet(tone_rule(theme, static_cast<SignalTone>(tone.toInt())));
}

// The default question: a window-modal Yes/No box with Yes preselected, answered when it closes.
void ask_with_box(QWidget* parent, const QString& title, const QString& text,
                  std::function<void(bool)> answer) {
    QMessageBox* box = open_plain_message(parent, QMessageBox::Question, title, text, false);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    // Anything but a click on Yes counts as no, including closing the box with Esc.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    // Returns at once, with the box still open. Code after a question therefore runs before the
    // answer, and whatever depends on the answer belongs in the callback.
    box->open();
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. _scan is
// built from _paths, so _paths has to be declared before it.
IndicatorsPage::IndicatorsPage(QWidget* parent, IndicatorsPaths paths)
    : MarketPage(parent),
      _paths(std::move(paths)),
      _scan(new IndicatorScanController(_paths, default_indicator_settings(), this)),
      _history_jobs(new JobRunner(this)),
      _index_jobs(new JobRunner(this)),
      _question(
          [this](const QString& title, const QString& text, std::function<void(bool)> answer) {
              ask_with_box(this, title, text, std::move(answer));
          }),
      _choose_file([](QWidget* owner, const QString& caption, const QString& filter) {
          // Blocks until the chooser closes and gives an empty string when it is cancelled, which
          // import_csv takes as "do nothing".
          return QFileDialog::getOpenFileName(owner, caption, QString(), filter);
      }) {
    // Comes first, since the summary, the signal handlers and _refresh_buttons all write to the
    // widgets made here.
    _build_layout();
    _show_saved_summary();
    // Single-shot: the first result of a batch starts it, and those arriving within the next 100
    // ms share one table update. It has to exist before a saved scan is loaded, because
    // _results_replaced stops it.
    _row_timer = new QTimer(this);
    _row_timer->setSingleShot(true);
    _row_timer->setInterval(ROW_INTERVAL_MS);
    connect(_row_timer, &QTimer::timeout, this, &IndicatorsPage::show_scanned_rows);

    connect(_scan, &IndicatorScanController::running_changed, this,
            &IndicatorsPage::_running_changed);
    // A loaded scan reaches `results` and the table through this signal. The connection must
    // therefore stand before load_last() is called below, or the count shown after it would be 0.
    connect(_scan, &IndicatorScanController::results_replaced, this,
            &IndicatorsPage::_results_replaced);
    connect(_scan, &IndicatorScanController::result_added, this, &IndicatorsPage::_result_added);
    connect(_scan, &IndicatorScanController::progressed, this, &IndicatorsPage::_show_progress);
    connect(_scan, &IndicatorScanController::completed, this, &IndicatorsPage::_scan_completed);
    connect(_scan, &IndicatorScanController::failed, this, &IndicatorsPage::_scan_failed);
    connect(_scan, &IndicatorScanController::cache_changed, this,
            &IndicatorsPage::_refresh_resume_text);
    connect(_scan, &IndicatorScanController::cache_write_outcome, this,
            &IndicatorsPage::_cache_write_done);
    // The page opens with the newest completed scan on screen rather than an empty table.
    if (_scan->load_last())
        _completed->setText(QStringLiteral("Completed: %1").arg(results.size()));

    connect(_history_jobs, &JobRunner::job_finished, this, &IndicatorsPage::_update_ended);
    // Frees the button however the download ended; _start_index_download disabled it.
    connect(_index_jobs, &JobRunner::job_finished, this,
            [this] { _index_download_button->setEnabled(true); });
    // The import runner is reached through a global function and this fires for imports started
    // elsewhere too. _importing tells whether this page's own import was under way; the buttons
    // are refreshed in either case.
    connect(&csv_import_jobs(), &JobRunner::job_finished, this, [this] {
        if (_importing) {
            // Stopped before it could report (the program is ending).
            _importing = false;
            _set_status(QStringLiteral("Historical import stopped"));
        }
        _refresh_buttons();
    });
    // Sets the first enabled states, which also depend on whether an import is already running on
    // the shared runner.
    _refresh_buttons();
}

IndicatorsPage::~IndicatorsPage() {
    // The jobs post their results to this page: they end while it still exists.
    delete _history_jobs;
    // update_running() and history_thread() test for null, so a call that arrives during the rest
    // of the teardown finds no job instead of a deleted runner. The index runner is cleared for
    // the same reason.
    _history_jobs = nullptr;
    delete _index_jobs;
    _index_jobs = nullptr;
    delete _scan;
    _scan = nullptr;
}

// ---- layout -------------------------------------------------------------------------------

void IndicatorsPage::_build_layout() {
    // The page is built from top to bottom: title row, index card, controls, statistics, table.
    // Each widget belongs to the page or to its card, and the page keeps pointers to those it has
    // to change later.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 16, 18, 16);
    outer->setSpacing(12);

    // Title row: the titles, then the scan and history buttons at the right, those that do not
    // fit beside the titles on further lines.
    auto* title_row = new WrapRowLayout(nullptr, 8);
    title_row->set_right_aligned(true);
    auto* titles_box = new QWidget(this);
    titles_box->setObjectName(QStringLiteral("IndicatorTitles"));
    auto* titles = new QVBoxLayout(titles_box);
    titles->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Smart RSI + Hilega-Milega Intelligence"), titles_box);
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral(
            "Full PSX scan • persistent results • click any column heading to sort ↑ or ↓"),
        titles_box);
    subtitle->setObjectName(QStringLiteral("Muted"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    title_row->addWidget(titles_box);
    title_row->add_stretch();
    _scan_button = new QPushButton(SCAN_TEXT, this);
    _scan_button->setObjectName(QStringLiteral("Primary"));
    _resume_button = new QPushButton(RESUME_TEXT, this);
    _load_button = new QPushButton(QStringLiteral("Load Last Scan"), this);
    _import_button = new QPushButton(QStringLiteral("Import Historical OHLCV"), this);
    _import_button->setToolTip(QStringLiteral(
        "Load daily PSX data into Daily Chart, Smart RSI and Hilega-Milega together"));
    _update_button = new QPushButton(QStringLiteral("Update PSX Daily Data"), this);
    _update_button->setObjectName(QStringLiteral("Primary"));
    _update_button->setToolTip(
        QStringLiteral("Download missing official daily candles for the current PSX market list"));
    for (QPushButton* button :
         {_scan_button, _resume_button, _load_button, _import_button, _update_button})
        title_row->addWidget(button);
    outer->addLayout(title_row);

    connect(_scan_button, &QPushButton::clicked, this, &IndicatorsPage::_scan_button_clicked);
    connect(_resume_button, &QPushButton::clicked, this, &IndicatorsPage::resume_pending);
    connect(_load_button, &QPushButton::clicked, this, &IndicatorsPage::load_last_scan);
    connect(_import_button, &QPushButton::clicked, this, &IndicatorsPage::import_csv);
    connect(_update_button, &QPushButton::clicked, this, &IndicatorsPage::update_daily_data);

    // The index card: its title, badges and buttons on as many lines as the width needs.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("Card"));
    auto* card_layout = new WrapRowLayout(card, 8);
    card_layout->setContentsMargins(14, 10, 14, 10);
    auto* card_title = new QLabel(QStringLiteral("KSE-100 MARKET INTELLIGENCE"), card);
    card_title->setObjectName(QStringLiteral("SectionTitle"));
    card_layout->addWidget(card_title);
    _index_current = badge(QStringLiteral("Current: --"), card);
    _index_change = badge(QStringLiteral("Change: --"), card);
    _index_rsi = badge(QStringLiteral("Smart RSI: BUILDING"), card);
    _index_hm = badge(QStringLiteral("Hilega-Milega: BUILDING"), card);
    _index_adx = badge(QStringLiteral("ADX: BUILDING"), card);
    _index_verdict = badge(QStringLiteral("BUILDING DATA"), card);
    for (QLabel* label :
         {_index_current, _index_change, _index_rsi, _index_hm, _index_adx, _index_verdict})
        card_layout->addWidget(label);
    // Replaced by _refresh_index_card with the real bar count at the first index reading.
    _index_history = new QLabel(QStringLiteral("History: 0/32 bars"), card);
    _index_history->setObjectName(QStringLiteral("Muted"));
    card_layout->addWidget(_index_history);
    card_layout->add_stretch();
    _index_download_button = new QPushButton(QStringLiteral("Download KSE-100 History"), card);
    _index_download_button->setObjectName(QStringLiteral("Primary"));
    _index_download_button->setToolTip(
        QStringLiteral("Download the official PSX KSE-100 daily index series"));
    auto* chart_button = new QPushButton(QStringLiteral("Open KSE-100 Chart"), card);
    chart_button->setToolTip(
        QStringLiteral("Open KSE-100 daily candles and technical intelligence"));
    card_layout->addWidget(_index_download_button);
    card_layout->addWidget(chart_button);
    outer->addWidget(card);
    connect(_index_download_button, &QPushButton::clicked, this,
            &IndicatorsPage::download_index_history);
    // The page only asks for the chart, by signal; opening it is left to whoever is connected.
    connect(chart_button, &QPushButton::clicked, this,
            [this] { emit index_chart_requested(QString::fromUtf8(KSE100_SYMBOL)); });

    // Controls card.
    auto* controls = new QFrame(this);
    controls->setObjectName(QStringLiteral("Card"));
    auto* controls_layout = new QHBoxLayout(controls);
    controls_layout->setContentsMargins(14, 10, 14, 10);
    _search = new QLineEdit(controls);
    _search->setPlaceholderText(QStringLiteral("Search symbol..."));
    _filter = new QComboBox(controls);
    // _apply_filters casts the chosen position straight to ScanFilter, so the titles must come in
    // the order of that enum's values.
    for (const std::string& name : scan_filter_titles())
        _filter->addItem(qtext(name));
    _progress = new QProgressBar(controls);
    // Works in percent. Scan, daily update and index download all write to this one bar.
    _progress->setRange(0, 100);
    _progress->setValue(0);
    _status = new QLabel(QStringLiteral("Ready"), controls);
    _status->setObjectName(QStringLiteral("Muted"));
    // Status messages can contain error texts from elsewhere; as plain text, a "<" in them is
    // shown and not read as markup.
    _status->setTextFormat(Qt::PlainText);
    controls_layout->addWidget(_search, 2);
    controls_layout->addWidget(_filter, 1);
    controls_layout->addWidget(_progress, 2);
    controls_layout->addWidget(_status, 2);
    outer->addWidget(controls);
    // Filters again on every keystroke, over the rows already in the table.
    connect(_search, &QLineEdit::textChanged, this, &IndicatorsPage::_apply_filters);
    connect(_filter, &QComboBox::currentIndexChanged, this, &IndicatorsPage::_apply_filters);

    // Statistics row.
    auto* stats = new QHBoxLayout();
    coverage = badge(QStringLiteral("Market: 0 stocks"), this);
    _completed = badge(QStringLiteral("Completed: 0"), this);
    _pending_badge = badge(QStringLiteral("Pending: 0"), this);
    _building = badge(QStringLiteral("Building data: 0"), this);
    _last_scan = badge(QStringLiteral("Last scan: --"), this);
    for (QLabel* label : {coverage, _completed, _pending_badge, _building, _last_scan})
        stats->addWidget(label);
    stats->addStretch(1);
    outer->addLayout(stats);

    // The results table.
    _table = new QTableWidget(0, static_cast<int>(columns().size()), this);
    QStringList headings;
    for (const Column& column : columns())
        headings << QString::fromUtf8(column.title);
    _table->setHorizontalHeaderLabels(headings);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setAlternatingRowColors(true);
    _table->verticalHeader()->setVisible(false);
    // Fixed heights spare the table from measuring rows when hundreds are added.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(27);
    QHeaderView* header = _table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Must be set before sorting is enabled below, because enabling it sorts at once by the column
    // the header shows.
    header->setSortIndicator(_sort_column, _sort_order);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setToolTip(QStringLiteral(
        "Drag a column border to resize it; double-click the border to fit its contents"));
    for (int k = 0; k < static_cast<int>(columns().size()); ++k)
        _table->setColumnWidth(k, columns()[k].width);
    _table->setToolTip(
        QStringLiteral("Double-click any stock row to open its Daily Chart Intelligence"));
    _table->setSortingEnabled(true);
    // Keeps Rank and Symbol in view while the other columns scroll sideways.
    new FrozenColumns(_table, 2);
    // Headings whole at the bold heading font; the verdict columns as wide as their longest
    // verdict.
    auto* fit = new ColumnFit(_table);
    for (int k = 0; k < static_cast<int>(columns().size()); ++k) {
        QStringList texts;
        for (const char* text : key_texts_of(columns()[k].key))
            texts << QString::fromUtf8(text);
        if (!texts.isEmpty())
            fit->set_key_texts(k, texts);
    }
    outer->addWidget(_table, 1);
    // Remembers the user's choice, so that _sort_and_filter can apply it again after a scan,
    // during which the table does not sort. Connected after the header is set up, so the set-up
    // itself changes nothing here.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                _sort_column = column;
                _sort_order = order;
            });
    // The symbol is read from the clicked row and not from `results`, because sorting moves the
    // rows out of step with that list.
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = _table->item(row, SYMBOL_COLUMN);
        if (item == nullptr)
            return;
        const QString symbol = item->text().trimmed().toUpper();
        if (!symbol.isEmpty())
            emit stock_chart_requested(symbol);
    });
}

void IndicatorsPage::_build_engines() {
    // Called whenever new candles have come in, before anything is calculated from them.
    _scan->rebuild_engines();
}

void IndicatorsPage::_show_saved_summary() {
    _refresh_resume_text();
    const IndicatorScans& cache = _scan->cache();
    // back() is undefined on an empty list, so the badge keeps its "--" until a scan has been
    // saved.
    if (!cache.scans.empty())
        _last_scan->setText(
            QStringLiteral("Last scan: %1").arg(shown_stamp(cache.scans.back().finished_at)));
}

void IndicatorsPage::_refresh_resume_text() {
    // Counts the pending stocks of the saved scan, not of the running one. With 40 waiting the
    // button reads "↻ Resume Pending (40)".
    const std::size_t waiting = _scan->saved_pending_count();
    _resume_button->setText(waiting > 0 ? QStringLiteral("%1 (%2)").arg(RESUME_TEXT).arg(waiting)
                                        : RESUME_TEXT);
}

// ---- market rows --------------------------------------------------------------------------

void IndicatorsPage::update_market(const MarketFrame& frame) {
    // An empty frame is ignored, so a refresh that brought nothing does not take away the rows a
    // scan could start with.
    if (frame.empty())
        return;
    // Only stored: a running scan is not restarted, and the rows are used by the next start,
    // resume or daily update.
    market_rows = frame;
    coverage->setText(QStringLiteral("Market: %1 stocks").arg(frame.size()));
}

// ---- scan ---------------------------------------------------------------------------------

bool IndicatorsPage::scanning() const {
    return _scan->running();
}

bool IndicatorsPage::next_scan_input_ready() const {
    return _scan->next_ready();
}

std::size_t IndicatorsPage::pending_count() const {
    return _scan->pending_count();
}

int IndicatorsPage::skipped_count() const {
    return _scan->skipped_count();
}

const IndicatorScans& IndicatorsPage::scan_cache() const {
    return _scan->cache();
}

void IndicatorsPage::wait_for_cache_writes() const {
    _scan->wait_for_cache_writes();
}

bool IndicatorsPage::update_running() const {
    return _history_jobs != nullptr && _history_jobs->busy();
}

bool IndicatorsPage::index_download_running() const {
    return _index_jobs != nullptr && _index_jobs->busy();
}

QThread* IndicatorsPage::history_thread() const {
    return _history_jobs != nullptr ? _history_jobs->thread() : nullptr;
}

QThread* IndicatorsPage::index_history_thread() const {
    return _index_jobs != nullptr ? _index_jobs->thread() : nullptr;
}

// One button does both, so what a click means depends on the state at that moment and not on the
// button's text.
void IndicatorsPage::_scan_button_clicked() {
    if (scanning())
        stop_scan();
    else
        start_scan();
}

void IndicatorsPage::stop_scan() {
    if (!scanning())
        return;
    _scan->stop();
    // The total is what is done plus what still waits: 120 results with 380 pending read
    // "120/500".
    const std::size_t done = _scan->results().size();
    _set_status(QStringLiteral("Scan stopped • %1/%2 scanned • ↻ Resume Pending goes on")
                    .arg(done)
                    .arg(done + _scan->pending_count()));
}

// Refused while a daily update runs, since the candles the scan reads are being changed. On
// success nothing more is done here, because the controller's signals update the page.
void IndicatorsPage::start_scan() {
    if (update_running())
        return;
    if (!_scan->start(market_rows))
        _set_status(WAITING_TEXT);
}

void IndicatorsPage::scan_next() {
    _scan->tick();
}

// Sorting is off while rows are added. With it on, setting the cell of the sort column could move
// a row that _fill_row is still filling, and the remaining cells would land in another stock's
// row.
void IndicatorsPage::_running_changed(bool running) {
    if (running)
        _table->setSortingEnabled(false);
    else
        show_scanned_rows();
    // The button's text follows the controller's state, so it is also right when a scan ends by
    // itself or is paused.
    _scan_button->setText(running ? STOP_TEXT : SCAN_TEXT);
    _refresh_buttons();
}

// Takes over a whole new set of results, such as a loaded scan or the saved part of a resumed one.
// The waiting timer is stopped because the full render shows everything.
void IndicatorsPage::_results_replaced() {
    _row_timer->stop();
    results.clear();
    results.reserve(_scan->results().size());
    for (const SharedScanResult& result : _scan->results())
        results.push_back(*result);
    _full_render();
    // _full_render leaves sorting on, but a running scan is about to append rows and needs it off.
    if (_scan->running())
        _table->setSortingEnabled(false);
}

// `results` grows at once and the table follows later. The running timer is not restarted, so a
// steady stream of results cannot keep pushing the update back.
void IndicatorsPage::_result_added(const ScanResult& result) {
    results.push_back(result);
    if (!_row_timer->isActive())
        _row_timer->start();
}

// Adds only the rows the table lacks: with 40 rows shown and 47 results it fills rows 40 to 46.
// This works because, between full renders, results are only appended.
void IndicatorsPage::show_scanned_rows() {
    _row_timer->stop();
    // While a scan adds rows the table is unsorted; it holds the first results (a resumed scan's
    // saved ones in their sorted order) and the rest follow in scan order.
    const int shown = _table->rowCount();
    const int total = static_cast<int>(results.size());
    if (shown >= total)
        return;
    _table->setRowCount(total);
    for (int row = shown; row < total; ++row)
        _fill_row(row, results[static_cast<std::size_t>(row)]);
}

// Rows were added in scan order, so sorting and filtering are done again at the end.
void IndicatorsPage::_scan_completed(int count, int skipped) {
    _progress->setValue(100);
    QString text = QStringLiteral("Full scan completed: %1 stocks").arg(count);
    if (skipped > 0)
        text += QStringLiteral(" • %1 skipped").arg(skipped);
    _set_status(text);
    // Reads the newest saved scan, so the controller must have stored the finished scan before it
    // sends this signal.
    _last_scan->setText(
        QStringLiteral("Last scan: %1").arg(shown_stamp(_scan->cache().scans.back().finished_at)));
    _pending_badge->setText(QStringLiteral("Pending: 0"));
    _sort_and_filter();
}

// The results gathered before the failure stay in the table, sorted and filtered like those of a
// full scan.
void IndicatorsPage::_scan_failed(const QString& reason, int skipped) {
    QString text = QStringLiteral("Scan failed: %1").arg(reason);
    if (skipped > 0)
        text += QStringLiteral(" • %1 skipped").arg(skipped);
    _set_status(text);
    _sort_and_filter();
}

// An empty text means the write succeeded. The status line is rebuilt only when the outcome
// differs from the last one, which adds the notice or takes it away again.
void IndicatorsPage::_cache_write_done(const QString& problem) {
    const QString before = _cache_problem;
    _cache_problem = problem;
    if (_cache_problem != before)
        _set_status(_status_text);
}

// The bare message is kept in _status_text and the notice is added only for display.
// _cache_write_done can therefore pass the same message in again without the notice piling up.
void IndicatorsPage::_set_status(const QString& text) {
    _status_text = text;
    if (_cache_problem.isEmpty()) {
        _status->setText(text);
    } else {
        // Both texts go in with one arg() call. With two calls, a "%2" inside the first text would
        // be taken for the place of the second.
        _status->setText(QStringLiteral("%1 • Scan cache not saved: %2").arg(text, _cache_problem));
    }
}

void IndicatorsPage::_show_progress() {
    const std::size_t done = _scan->results().size();
    const std::size_t pending = _scan->pending_count();
    const std::size_t total = done + pending;
    // Whole percent, rounded down: 37 of 480 gives 3700 / 480 = 7. The test for zero avoids a
    // division by zero when there is nothing to scan.
    _progress->setValue(total == 0 ? 0 : static_cast<int>(done * 100 / total));
    _completed->setText(QStringLiteral("Completed: %1").arg(done));
    _pending_badge->setText(QStringLiteral("Pending: %1").arg(pending));
    _building->setText(QStringLiteral("Building data: %1").arg(_scan->building_count()));
    const std::string next = _scan->next_symbol();
    // Names the stock that comes next, or the no-value text once nothing is pending.
    _set_status(QStringLiteral("Scanning %1 • %2/%3")
                    .arg(pending == 0 ? QString::fromUtf8(fields::NO_VALUE) : qtext(next))
                    .arg(done)
                    .arg(total));
}

// Builds the cells of one row from one result. The caller must have sorting switched off and the
// row already created.
void IndicatorsPage::_fill_row(int row, const ScanResult& result) {
    const auto& all = columns();
    for (int k = 0; k < static_cast<int>(all.size()); ++k) {
        const Column& column = all[k];
        const auto& value = field_of(result, column.key);
        QString text;
        // Score and bar columns show 0 for a missing value; the other columns leave the text to
        // scan_cell_text.
        if (value.is_null() && column.zero_when_missing) {
            text = QStringLiteral("0");
        } else {
            text = qtext(scan_cell_text(value));
        }
        // Stays invalid for text columns.
        QVariant sort;
        // The sort value is taken before "/32" is added. As text, "9/32" would come after "12/32";
        // as numbers, 9 comes before 12.
        if (k == HM_BARS_COLUMN) {
            const double bars = scan_sort_number(text.toStdString());
            sort = bars;
            text = QStringLiteral("%1/32").arg(text);
        } else if (column.sort == Sort::number) {
            sort = scan_sort_number(text.toStdString());
        }
        // setItem below hands the cell to the table, which deletes the one it replaces.
        auto* item = new SortableTableItem(text, sort);
        if (column.sort == Sort::number)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SignalTone tone = SignalTone::none;
        // 55 itself is already marked and 54.9 is not. Both columns are number columns, so `sort`
        // has been filled by now.
        if ((k == RSI_SCORE_COLUMN || k == HM_SCORE_COLUMN) && sort.toDouble() >= 55.0) {
            tone = SignalTone::gain;
        } else if (k == HM_SIGNAL_COLUMN) {
            const QString upper = text.toUpper();
            // "CONFIRMED" does not match the word "CONFIRMATION", so a bearish confirmation is not
            // taken for a gain here and reaches the second test.
            if (has_any(upper, {"BULLISH", "RECOVERY", "CONFIRMED", "OVERSOLD WATCH"}))
                tone = SignalTone::gain;
            else if (has_any(upper, {"BEARISH", "WEAKENING", "CAUTION"}))
                tone = SignalTone::loss;
        } else if (k == COMBINED_COLUMN) {
            const QString upper = text.toUpper();
            // Losses are tested first, so a verdict holding words of both kinds gets the loss
            // tone.
            if (has_any(upper, {"BEARISH", "CAUTION"}))
                tone = SignalTone::loss;
            else if (has_any(upper, {"STRONG", "RECOVERY"}))
                tone = SignalTone::gain;
        }
        if (tone != SignalTone::none)
            set_signal_tone(item, tone, _theme);
        _table->setItem(row, k, item);
    }
}

// Rebuilds every row. With sorting off, row n stays result n until all are filled; with updates
// off, the table is repainted once instead of for each cell.
void IndicatorsPage::_full_render() {
    _table->setSortingEnabled(false);
    _table->setUpdatesEnabled(false);
    _table->setRowCount(static_cast<int>(results.size()));
    for (int row = 0; row < static_cast<int>(results.size()); ++row)
        _fill_row(row, results[row]);
    _table->setUpdatesEnabled(true);
    _sort_and_filter();
}

// Brings back the user's sort column and direction after a time without sorting, then decides
// afresh which rows are hidden.
void IndicatorsPage::_sort_and_filter() {
    _table->setSortingEnabled(true);
    _table->sortItems(_sort_column, _sort_order);
    _apply_filters();
}

// Shows a row only when its symbol contains the search text and its result passes the chosen
// filter. Rows are hidden, not removed, so clearing the search brings them back without a new
// render.
void IndicatorsPage::_apply_filters() {
    // The comparison is case-sensitive, so the input is put in capitals like the symbols. "ab"
    // finds every symbol that has "AB" anywhere in it.
    const QString search = _search->text().trimmed().toUpper();
    // A box without a selection reports -1, which is treated as the first filter.
    const auto filter = static_cast<ScanFilter>(std::max(0, _filter->currentIndex()));
    // Table rows may be in another order than `results`, so each row finds its result by symbol.
    // The pointers lead into `results` and hold only while that list is unchanged, which is why
    // the map is rebuilt on each call.
    std::unordered_map<std::string, const ScanResult*> by_symbol;
    by_symbol.reserve(results.size());
    for (const ScanResult& result : results) {
        const auto& symbol = field_of(result, fields::SYMBOL);
        // If a symbol occurs twice, the later result is the one tested.
        if (symbol.is_string())
            by_symbol[symbol.get<std::string>()] = &result;
    }
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QTableWidgetItem* item = _table->item(row, SYMBOL_COLUMN);
        const QString symbol = item != nullptr ? item->text() : QString();
        bool shown = search.isEmpty() || symbol.contains(search);
        if (shown) {
            auto it = by_symbol.find(symbol.toStdString());
            // A row whose symbol has no result cannot be tested, so it shows only under the filter
            // for all results.
            shown = it != by_symbol.end() ? passes_scan_filter(*it->second, filter)
                                          : filter == ScanFilter::all_results;
        }
        _table->setRowHidden(row, !shown);
    }
}

void IndicatorsPage::resume_pending() {
    if (update_running())
        return;
    // A resumed scan needs no message here, because its progress signals write the status.
    switch (_scan->resume(market_rows)) {
        case IndicatorScanController::ResumeOutcome::nothing_waiting:
            _set_status(QStringLiteral("No incomplete scan is waiting"));
            return;
        case IndicatorScanController::ResumeOutcome::waiting_for_market:
            _set_status(WAITING_TEXT);
            return;
        case IndicatorScanController::ResumeOutcome::resumed:
            return;
    }
}

// Swaps the table for the newest completed scan. The rows come in through _results_replaced during
// load_last(), so `results` already holds them when the badges are written.
void IndicatorsPage::load_last_scan() {
    if (update_running())
        return;
    if (!_scan->load_last()) {
        _set_status(QStringLiteral("No completed scan has been saved yet"));
        return;
    }
    const CompletedScan& newest = _scan->cache().scans.back();
    _pending_badge->setText(QStringLiteral("Pending: 0"));
    _last_scan->setText(QStringLiteral("Last scan: %1").arg(shown_stamp(newest.finished_at)));
    _completed->setText(QStringLiteral("Completed: %1").arg(results.size()));
    _set_status(QStringLiteral("Loaded the most recent saved scan"));
}

// The one place that decides which buttons may be used. It is called after every change of the
// scan, the update or an import, and reads the state afresh each time.
void IndicatorsPage::_refresh_buttons() {
    const bool updating = update_running();
    // Stays enabled during a scan, because the same button then stops it.
    _scan_button->setEnabled(!updating);
    // The scan that runs is the one the file holds as unfinished.
    _resume_button->setEnabled(!updating && !scanning());
    _load_button->setEnabled(!updating);
    _update_button->setEnabled(!updating);
    // _importing covers this page's import, and busy() also covers one started elsewhere on the
    // shared runner.
    _import_button->setEnabled(!updating && !_importing && !csv_import_jobs().busy());
}

// ---- index card ---------------------------------------------------------------------------

void IndicatorsPage::update_index(const IndexReading& reading) {
    // Without a usable reading only the current value says "offline". The other badges and the
    // stored reading keep their last state.
    if (!reading.is_object() || reading.empty()) {
        _index_current->setText(QStringLiteral("Current: offline"));
        return;
    }
    // Kept so that the card can be calculated again after a history download, without waiting for
    // the next reading.
    _index_reading = reading;
    _refresh_index_card();
}

// Treats the index like a stock: its reading is put into a row that the same engines analyse, and
// the results are combined into a verdict the same way. The ADX part reads stored candles from the
// database.
void IndicatorsPage::_refresh_index_card() {
    const double current = clean_float_value(field_of(_index_reading, index_fields::CURRENT));
    const double change = clean_float_value(field_of(_index_reading, index_fields::PERCENT));
    const MarketRow row = index_scan_row(current, change);
    const TrendResult trend = analyze_adx(KSE100_SYMBOL, 14, _paths.market_history_db);
    const SmartRSIResult smart = _scan->smart().analyze_row(row);
    const HilegaMilegaResult hilega = _scan->hilega().analyze_row(row);
    const QString verdict = qtext(combined_confirmation(smart, hilega, trend));

    _index_current->setText(
        QStringLiteral("Current: %1").arg(decimal_text(current, {.thousands = true})));
    _index_change->setText(
        QStringLiteral("Change: %1%").arg(decimal_text(change, {.with_sign = true})));
    // The tone is kept on the label, so apply_theme can colour it again without a new reading.
    set_label_tone(_index_change, sign_tone(change), _theme);
    _index_rsi->setText(
        QStringLiteral("Smart RSI: %1 • %2")
            .arg(text_field(smart, smart_rsi_keys::RSI), text_field(smart, smart_rsi_keys::ZONE)));
    _index_hm->setText(
        QStringLiteral("HM: %1 • %2")
            .arg(text_field(hilega, hm_keys::RSI), text_field(hilega, hm_keys::ZONE)));
    _index_adx->setText(
        QStringLiteral("ADX: %1 • %2")
            .arg(text_field(trend, trend_keys::ADX), text_field(trend, trend_keys::TREND)));
    _index_verdict->setText(verdict);
    if (has_any(verdict, {"STRONG", "RECOVERY"}))
        set_label_tone(_index_verdict, SignalTone::gain, _theme);
    else if (has_any(verdict, {"BEARISH", "CAUTION"}))
        set_label_tone(_index_verdict, SignalTone::loss, _theme);
    else
        set_label_tone(_index_verdict, SignalTone::none, _theme);

    // Every KSE-100 bar count on the page is this one, the daily bars stored (the ADX reads the
    // newest 160 of them; the download box also names the rows the portal offered).
    const long long bars = read_candle_count(KSE100_SYMBOL, _paths.market_history_db);
    // 20 stored bars read "History: 20/32 bars"; from 32 on the text ends in "Ready".
    _index_history->setText(bars < HISTORY_BARS_READY
                                ? QStringLiteral("History: %1/32 bars").arg(bars)
                                : QStringLiteral("History: %1 bars • Ready").arg(bars));
}

// ---- CSV import ---------------------------------------------------------------------------

void IndicatorsPage::import_csv() {
    // Checks that nothing stands in the way, asks for the file, then hands a worker to the shared
    // import runner. The page stays usable meanwhile and hears back through _import_completed or
    // _import_failed.
    JobRunner& imports = csv_import_jobs();
    if (update_running() || _importing || imports.busy())
        return;
    const QString path = _choose_file
                             ? _choose_file(this, QStringLiteral("Import Historical Daily OHLCV"),
                                            QStringLiteral("CSV Files (*.csv)"))
                             : QString();
    // The chooser runs its own event loop, in which another import or an update may have begun.
    if (path.isEmpty() || imports.busy() || update_running())
        return;

    // The path goes over as UTF-16, so file names with characters outside the system's code page
    // survive on Windows.
    auto* worker = new CsvImportWorker(std::filesystem::path(path.toStdU16String()),
                                       _paths.market_history_db, _paths.history_db);
    connect(worker, &CsvImportWorker::progress, this, [this](qint64 done, qint64 total) {
        // During a scan the status line belongs to the scan's own progress, so import counts are
        // left out.
        if (_importing && !scanning())
            _set_status(QStringLiteral("Importing historical candles… %1/%2 rows")
                            .arg(count_text(done), count_text(total)));
    });
    connect(worker, &CsvImportWorker::completed, this, &IndicatorsPage::_import_completed);
    connect(worker, &CsvImportWorker::failed, this, &IndicatorsPage::_import_failed);
    // If the runner refuses the job, the page stays as it was, with neither flag nor message set.
    if (!imports.start(worker))
        return;
    _importing = true;
    _refresh_buttons();
    _set_status(QStringLiteral("Importing historical candles…"));
}

// The flag is cleared here, so the job_finished handler that follows does not report the import as
// stopped. That handler refreshes the buttons once more, when the runner is free again.
void IndicatorsPage::_import_completed(int imported, int skipped) {
    _importing = false;
    _refresh_buttons();
    // The existing results are not recalculated; the message asks the user to scan again.
    _build_engines();
    _set_status(
        QStringLiteral("Historical data ready • %1 candles imported").arg(count_text(imported)));
    open_plain_message(
        this, QMessageBox::Information, QStringLiteral("Historical Intelligence Ready"),
        QStringLiteral("Imported/updated: %1\nSkipped invalid rows: %2\n\nThe same data is now "
                       "available to Daily Chart, Smart RSI and Hilega-Milega. Click Scan All "
                       "Stocks to recalculate results.")
            .arg(count_text(imported), count_text(skipped)));
}

// Clears the flag like the success path does, or the import button would stay disabled.
void IndicatorsPage::_import_failed(const QString& message) {
    _importing = false;
    _refresh_buttons();
    _set_status(QStringLiteral("Historical import failed"));
    open_plain_message(this, QMessageBox::Warning, QStringLiteral("Historical Import Failed"),
                       message);
}

// ---- daily data update --------------------------------------------------------------------

void IndicatorsPage::update_daily_data() {
    // Collects the symbols of the current market rows, asks the user, and starts the download only
    // from the answer.
    if (update_running()) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("Daily Data Update"),
                           QStringLiteral("A historical update is already running."));
        return;
    }
    // The set finds duplicates quickly and the list is what gets sorted and passed on; empty
    // symbols are dropped.
    QSet<QString> seen;
    QStringList symbols;
    for (const MarketRow& row : market_rows) {
        const QString symbol = qtext(indicator_row::symbol(row));
        if (symbol.isEmpty() || seen.contains(symbol))
            continue;
        seen.insert(symbol);
        symbols << symbol;
    }
    symbols.sort();
    if (symbols.isEmpty()) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("Daily Data Update"),
                           QStringLiteral("Wait for the first market refresh, then try again."));
        return;
    }
    const QString text = QStringLiteral(
                             "Download missing/recent daily candles for %1 live PSX stocks?\n\n"
                             "The first update loads approximately 120 days. Later updates only "
                             "refresh recent dates and are much faster.")
                             .arg(symbols.size());
    // The answer comes later, when the page may already be gone, hence the guarded pointer. The
    // symbols are copied, so a market refresh in between does not change the list whose size the
    // question named.
    _question(QStringLiteral("Update Official PSX Daily Data"), text,
              [page = QPointer<IndicatorsPage>(this), symbols](bool yes) {
                  if (yes && page)
                      page->_start_daily_update(symbols);
              });
}

// Runs after a yes. It pauses a running scan before the worker starts, so that no scan reads
// candles while they are being replaced.
void IndicatorsPage::_start_daily_update(const QStringList& symbols) {
    // A second question answered while the first update already runs.
    if (update_running())
        return;
    // The scan pauses: its pending rows stay here and in the file.
    _scan->pause();
    _progress->setValue(0);
    _set_status(QStringLiteral("Starting PSX daily update for %1 stocks…").arg(symbols.size()));

    auto* worker = new HistoricalDataWorker(symbols, INITIAL_DAYS);
    connect(worker, &HistoricalDataWorker::progress, this, &IndicatorsPage::_update_progress);
    // Read on the job's own thread: whether the close asked it to stop before it reported.
    const QPointer<IndicatorsPage> page(this);
    // The direct connection runs this in the thread that sends the signal, where currentThread()
    // is the job's thread. A queued one would run in the page's thread and ask the wrong thread
    // about the interruption.
    connect(
        worker, &HistoricalDataWorker::completed, worker,
        [page](int imported, int skipped, int failures, int total) {
            const bool stopped = QThread::currentThread()->isInterruptionRequested();
            // Moves the result over to the page's thread, where widgets may be touched. The page
            // is tested again there, since it may have been deleted while the call was waiting.
            QMetaObject::invokeMethod(
                page.data(),
                [=] {
                    if (page)
                        page->_update_completed(imported, skipped, failures, total, stopped);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The failure takes the same two steps, so _update_failed also learns whether the job had been
    // told to stop.
    connect(
        worker, &HistoricalDataWorker::failed, worker,
        [page](const QString& message) {
            const bool stopped = QThread::currentThread()->isInterruptionRequested();
            QMetaObject::invokeMethod(
                page.data(),
                [=] {
                    if (page)
                        page->_update_failed(message, stopped);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    _history_jobs->start(worker);
    // Comes after the start, because the buttons are disabled only once update_running() is true.
    _refresh_buttons();
}

void IndicatorsPage::_update_progress(int current, int total, const QString& symbol, int rows) {
    // Multiplies in 64 bits so that a large count cannot overflow, then rounds down: 150 of 400
    // gives 37. A total of 0 shows 0.
    _progress->setValue(
        total <= 0 ? 0 : static_cast<int>(static_cast<long long>(current) * 100 / total));
    // `rows` carries the outcome as well: negative means the symbol failed, 0 that it had no rows,
    // and anything above is the number of candles.
    const QString detail = rows < 0    ? QStringLiteral("failed")
                           : rows == 0 ? QStringLiteral("no rows")
                                       : QStringLiteral("%1 candles").arg(rows);
    _set_status(QStringLiteral("PSX daily data • %1/%2 • %3: %4")
                    .arg(current)
                    .arg(total)
                    .arg(symbol, detail));
}

void IndicatorsPage::_update_completed(int imported, int skipped, int failures, int total,
                                       bool stopped) {
    // Done even after a stop, because the candles saved up to then already count for later
    // readings.
    _build_engines();
    if (stopped) {
        // The window is closing: no box and no new scan; the paused scan stays resumable.
        _set_status(QStringLiteral("PSX daily update stopped • %1 candles saved")
                        .arg(count_text(imported)));
        return;
    }
    _progress->setValue(100);
    _set_status(QStringLiteral("Daily data updated • %1 candles • recalculating indicators…")
                    .arg(count_text(imported)));
    QMessageBox* box = open_plain_message(
        this, QMessageBox::Information, QStringLiteral("PSX Daily Intelligence Updated"),
        QStringLiteral(
            "Market symbols checked: %1\nImported/updated candles: %2\nSkipped invalid rows: %3\n"
            "Symbols unavailable from PSX: %4\n\nSmart RSI and Hilega-Milega will now be "
            "recalculated automatically.")
            .arg(count_text(total), count_text(imported), count_text(skipped),
                 count_text(failures)));
    // The new scan starts when the box is closed, and by way of the event loop, so the closing is
    // finished first. It is a full scan from the current market rows and does not continue the
    // paused one.
    connect(box, &QMessageBox::finished, this,
            [this] { QTimer::singleShot(0, this, &IndicatorsPage::start_scan); });
}

// When the job had been told to stop, the failure goes to the error log instead of a box that
// would open over a closing window.
void IndicatorsPage::_update_failed(const QString& message, bool stopped) {
    _set_status(QStringLiteral("PSX daily data update failed"));
    if (stopped) {
        append_error_log("PSX daily data update", message.toStdString());
        return;
    }
    open_plain_message(this, QMessageBox::Warning, QStringLiteral("Daily Data Update Failed"),
                       message);
}

// Runs when the job itself has ended, after a success, a failure or a stop alike. This is what
// enables the buttons again.
void IndicatorsPage::_update_ended() {
    _refresh_buttons();
}

// ---- index history download ---------------------------------------------------------------

void IndicatorsPage::download_index_history() {
    // Only asks here; the download starts from the answer, which may come after the page is gone
    // and is therefore guarded like the one for the daily update.
    if (index_download_running()) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("KSE-100 History"),
                           QStringLiteral("The KSE-100 update is already running."));
        return;
    }
    _question(QStringLiteral("Download Official KSE-100 History"),
              QStringLiteral(
                  "Download the official PSX KSE-100 daily opening, closing and volume history?\n\n"
                  "This builds Smart RSI and Hilega-Milega immediately. PSX does not include "
                  "historical intraday high/low in this feed, so ADX remains a conservative proxy "
                  "until complete live candles accumulate."),
              [page = QPointer<IndicatorsPage>(this)](bool yes) {
                  if (yes && page)
                      page->_start_index_download();
              });
}

// Tests again for a running download, because two questions may have been open and both answered
// with yes.
void IndicatorsPage::_start_index_download() {
    if (index_download_running())
        return;
    _index_download_button->setEnabled(false);
    _progress->setValue(0);
    _set_status(QStringLiteral("Starting official KSE-100 history download…"));
    auto* worker = new IndexHistoryWorker(QString::fromUtf8(KSE100_SYMBOL));
    connect(worker, &IndexHistoryWorker::progress, this,
            [this](int percent, const QString& message) {
                // Keeps the value within the bar's range, because QProgressBar ignores values
                // outside it.
                _progress->setValue(std::clamp(percent, 0, 100));
                _set_status(message);
            });
    connect(worker, &IndexHistoryWorker::completed, this, &IndicatorsPage::_index_completed);
    connect(worker, &IndexHistoryWorker::failed, this, &IndicatorsPage::_index_failed);
    // A refused job never sends job_finished, so the button has to be enabled again here.
    if (!_index_jobs->start(worker))
        _index_download_button->setEnabled(true);
}

// The engines are rebuilt before the card, because the card calculates with them. Trouble with the
// card or the count is logged and does not hide that the download itself succeeded.
void IndicatorsPage::_index_completed(int imported, int skipped, int available) {
    _build_engines();
    QString card_problem;
    // Before the first index reading there is no price to calculate the card from, so it waits for
    // update_index.
    if (_index_reading.is_object() && !_index_reading.empty()) {
        // Caught here because an exception must not leave a slot and run into Qt's event loop.
        try {
            _refresh_index_card();
        } catch (const std::exception& error) {
            card_problem = QString::fromUtf8(error.what());
        }
    }
    // Stays 0 if the count cannot be read, and the messages below then show 0.
    long long bars = 0;
    try {
        bars = read_candle_count(KSE100_SYMBOL, _paths.market_history_db);
    } catch (const std::exception& error) {
        // Replaces an earlier problem with the card, so only the later of the two reaches the log.
        card_problem = QString::fromUtf8(error.what());
    }
    if (!card_problem.isEmpty())
        append_error_log("KSE-100 history card", card_problem.toStdString());
    _set_status(QStringLiteral("KSE-100 ready • %1 daily bars").arg(count_text(bars)));
    open_plain_message(
        this, QMessageBox::Information, QStringLiteral("KSE-100 Historical Intelligence Ready"),
        QStringLiteral(
            "Official PSX rows available: %1\nImported/updated: %2\nSkipped invalid: %3\n"
            "Stored KSE-100 bars: %4\n\nSmart RSI and Hilega-Milega are now ready. The "
            "downloader is safe to run again after market close; existing dates are "
            "updated, not duplicated.")
            .arg(count_text(available), count_text(imported), count_text(skipped),
                 count_text(bars)));
}

// The button needs no care here, since job_finished enables it after a failure too.
void IndicatorsPage::_index_failed(const QString& message) {
    _set_status(QStringLiteral("KSE-100 history update failed"));
    open_plain_message(this, QMessageBox::Warning, QStringLiteral("KSE-100 History Failed"),
                       message);
}

// Tones are stored as finished colours in the cells and labels, so a new theme has to colour them
// again. _theme is set first and also serves the rows added later.
void IndicatorsPage::apply_theme(const Theme& theme) {
    _theme = theme;
    recolour_signal_tones(_table, _theme);
    recolour_label(_index_change, _theme);
    recolour_label(_index_verdict, _theme);
}

// ---- what the window asks every page ------------------------------------------------------

void IndicatorsPage::market_while_hidden(const MarketFrame& frame) {
    // Like update_market, keeps the last rows when the frame is empty, so the page has current
    // rows to scan when it is next shown.
    if (frame.empty())
        return;
    market_rows = frame;
    coverage->setText(QStringLiteral("Market: %1 stocks").arg(frame.size()));
}

QString IndicatorsPage::selected_symbol() const {
    // The 1 is the position of the Symbol column in columns() and has to move with it.
    return selected_table_symbol(_table, 1);
}

// Gathers the scan's reading threads and those of the two downloads, leaving out any that do not
// exist. The thread of the shared CSV import runner is not among them.
QList<QThread*> IndicatorsPage::background_threads() const {
    QList<QThread*> threads = _scan->read_threads();
    for (QThread* thread : {history_thread(), index_history_thread()}) {
        if (thread != nullptr)
            threads.append(thread);
    }
    return threads;
}
