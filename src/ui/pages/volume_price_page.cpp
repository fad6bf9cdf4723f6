/*
 * Ranks the last market frame with the page's filters and an intraday timing map, and shows the
 * result as a sortable table with summary badges. refresh_view is the centre: it reads the
 * controls, asks _ensure_timing for the day's timing, evaluates and renders. A worker reads the
 * timing and its result calls refresh_view again, so a first evaluation can end early with a
 * loading badge. A timing is fresh while its day, replay moment and history generation match the
 * current ones. Frames and history saves that reach a hidden page are only noted, and showEvent
 * catches up on them.
 */
#include "volume_price_page.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/row_values.h"
#include "core/trading_calendar.h"
#include "ui/app_settings.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/kept_selection.h"
#include "ui/widgets/placeholder_fit.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"
#include "ui/widgets/wrap_row_layout.h"
#include "workers/intraday_timing_worker.h"
#include "workers/job_runner.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// A failed read is tried again at the next history save, or after this long.
constexpr std::int64_t kRetryAfterFailureMs = 30000;

struct Column {
    const char* title;
    int width;
};
// The ranking (KV Score and its Signal) comes right after the price, so a laptop screen shows it
// without a sideways scroll; the measures behind it follow.
enum ColumnIndex {
    // Each value is the column's index both in the table and in kColumns, so a new column has to
    // go into both lists at the same place.
    kRankColumn,
    kSymbolColumn,
    kCurrentColumn,
    kChangeColumn,
    kKvScoreColumn,
    kSignalColumn,
    kVolumeColumn,
    kVolIncreaseColumn,
    kVolumeRatioColumn,
    kRankMoveColumn,
    kPeakTimeColumn,
    kWindowVolumeColumn,
    kWindowPriceColumn,
    kBandScoreColumn,
    kHighColumn,
    kBreakoutColumn,
};
constexpr Column kColumns[] = {
    {"KV Rank", 70},          {"Symbol", 85},      {"Current", 90},    {"Change %", 90},
    {"KV Score", 90},         {"Signal", 155},     {"Volume", 120},    {"Vol Increase", 115},
    {"Volume Ratio", 105},    {"Rank Move", 95},   {"Peak Time", 155}, {"Window ΔVol", 120},
    {"Window ΔPrice %", 125}, {"Close Score", 95}, {"52W High", 100},  {"Breakout", 105},
};
// Checks only the number of entries. Two swapped entries in kColumns would still compile and put
// headings above the wrong cells.
static_assert(std::size(kColumns) == kBreakoutColumn + 1);

// The number becomes the item's data, which _filters reads as the minimum. The label is what
// save_state writes, so rewording one affects choices saved earlier.
const std::pair<const char*, double> kVolumeChoices[] = {
    {"100,000+", 100000.0},    {"500,000+", 500000.0},      {"1 Million+", 1000000.0},
    {"5 Million+", 5000000.0}, {"10 Million+", 10000000.0},
};
// An index into kVolumeChoices and not a volume: entry 2 is "1 Million+", the same 1000000 that
// _filters falls back to.
constexpr int kDefaultVolumeChoice = 2;
constexpr double kDefaultMinChange = 0.5;
// The page's entry under "page_filters".
constexpr const char* kFiltersKey = "volume_price";
// The first text is the caption and the one save_state stores; the second is the key that _filters
// passes on as the band. Changing a key changes what the evaluation is asked for, changing a
// caption only what is shown and saved.
const std::pair<const char*, const char*> kBandChoices[] = {
    {"All Sessions", "All"},
    {"Opening Momentum", "Opening"},
    {"Morning Momentum", "Morning"},
    {"Midday Momentum", "Midday"},
    {"Afternoon Momentum", "Afternoon"},
    {"Closing Momentum", "Closing"},
};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A NaN or an infinity is written as zero. This covers the text alone, since the sort key is given
// to number_cell separately.
QString grouped(double value, int decimals) {
    return decimal_text(value,
                        {.decimals = decimals, .thousands = true, .non_finite_as_zero = true});
}
QString whole(double value) {
    return grouped(value, 0);
}
QString signed_two(double value) {
    return decimal_text(value, {.with_sign = true, .non_finite_as_zero = true});
}
QString two(double value) {
    return decimal_text(value, {.non_finite_as_zero = true});
}
// The shortest general form: whole numbers as their digits, others as 'g' does.
QString general(double value) {
    // The bound of 1e15 keeps the cast well inside long long and inside the range where a double
    // holds whole numbers exactly. So 7.0 gives 7, 2.5 goes on to the general form and stays 2.5,
    // and NaN or an infinity skips the cast, which would be undefined for them.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return QString::number(value, 'g', 12);
}

// The table sorts by `value` and not by `text`: 950 ranks below 1,200, while compared as text the
// 1 would put 1,200 first.
QTableWidgetItem* number_cell(const QString& text, double value) {
    auto* item = new SortableTableItem(text, QVariant(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// SignalTone::none leaves the item untouched, so it keeps the table's ordinary text colour. The
// item is returned so that the call can wrap number_cell inside setItem.
QTableWidgetItem* toned(QTableWidgetItem* item, SignalTone tone, const Theme& theme) {
    if (tone != SignalTone::none)
        set_signal_tone(item, tone, theme);
    return item;
}

QTableWidgetItem* text_cell(const QString& text) {
    return new SortableTableItem(text, QVariant(text));
}

// "--" or any other text that is not a number sorts below every price.
QTableWidgetItem* high_cell(const MarketRow& row) {
    // The sort key is parsed back from the text that is shown, so the two cannot drift apart:
    // 1,250.50 sorts as 1250.5, while "--" gives no number and takes minus infinity.
    const QString text = qs(row_values::_display(row_values::_field(row, fields::WEEK52_HIGH)));
    const std::optional<double> value = parse_grouped_real(text.toStdString());
    return new SortableTableItem(
        text, QVariant(value ? *value : -std::numeric_limits<double>::infinity()));
}

// A null field shows the page's no-value mark; other values go through the same display rule as
// the 52-week high.
QString text_of(const MarketRow& row, const char* key) {
    const auto& value = row_values::_field(row, key);
    if (value.is_null())
        return QString::fromLatin1(fields::NO_VALUE);
    return qs(row_values::_display(value));
}

QLabel* badge(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Badge"));
    // A symbol or band name is shown as written, where the label's automatic detection could take
    // markup characters for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Starts no timing read. The work begins when the page is shown or when one of its controls
// changes.
VolumePricePage::VolumePricePage(QWidget* parent, std::filesystem::path history_db)
    : MarketPage(parent), _history_db(std::move(history_db)), _timing_jobs(new JobRunner(this)) {
    connect(_timing_jobs, &JobRunner::job_finished, this, &VolumePricePage::_timing_job_ended);
    _build_layout();
}

void VolumePricePage::_build_layout() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Volume + Price Momentum"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral("Kestrovane full-PSX ranking • click any column heading to sort ↑ or ↓"),
        this);
    subtitle->setObjectName(QStringLiteral("Muted"));
    layout->addWidget(title);
    layout->addWidget(subtitle);

    // The filters on one line where the width allows, else on two; each caption stays with its
    // control.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("Card"));
    auto* controls = new WrapRowLayout(card, 10);
    controls->setContentsMargins(10, 8, 10, 8);
    // Joins a caption and its control into one row, so the wrapping layout moves them to the next
    // line together. The row has no parent until add_layout receives it.
    const auto captioned = [](std::initializer_list<QWidget*> parts) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (QWidget* part : parts)
            row->addWidget(part);
        return row;
    };
    _search = new QLineEdit(card);
    _search->setPlaceholderText(QStringLiteral("Search symbol..."));
    fit_placeholder(_search);
    controls->add_widget(_search, 1);
    _min_volume = new QComboBox(card);
    for (const auto& [label, value] : kVolumeChoices)
        _min_volume->addItem(QString::fromUtf8(label), value);
    _min_volume->setCurrentIndex(kDefaultVolumeChoice);
    controls->add_layout(
        captioned({new QLabel(QStringLiteral("Minimum volume"), card), _min_volume}));
    _min_change = new QDoubleSpinBox(card);
    // restore_state passes these limits on for the saved value, so a change here also changes
    // which saved values fit.
    _min_change->setRange(0.01, 20.0);
    _min_change->setDecimals(2);
    _min_change->setSingleStep(0.25);
    _min_change->setValue(kDefaultMinChange);
    controls->add_layout(captioned({new QLabel(QStringLiteral("Minimum price increase"), card),
                                    _min_change, new QLabel(QStringLiteral("%"), card)}));
    _band = new QComboBox(card);
    for (const auto& [label, key] : kBandChoices)
        _band->addItem(QString::fromUtf8(label), QString::fromUtf8(key));
    controls->add_layout(captioned({new QLabel(QStringLiteral("Momentum time"), card), _band}));
    controls->add_stretch();
    _apply = new QPushButton(QStringLiteral("↻ Apply"), card);
    _apply->setObjectName(QStringLiteral("Primary"));
    controls->addWidget(_apply);
    layout->addWidget(card);

    auto* summary = new QHBoxLayout();
    _market_badge = badge(QStringLiteral("Market: 0"), this);
    _qualified_badge = badge(QStringLiteral("Qualified: 0"), this);
    _best_badge = badge(QStringLiteral("Best: --"), this);
    _time_badge = badge(QStringLiteral("Time data: building"), this);
    for (QLabel* label : {_market_badge, _qualified_badge, _best_badge, _time_badge})
        summary->addWidget(label, 0, Qt::AlignVCenter);
    _guide = new QLabel(qs(band_guide_text(ALL_SESSIONS)), this);
    _guide->setObjectName(QStringLiteral("Muted"));
    // The session hours go on to a second line rather than past the page's edge.
    _guide->setWordWrap(true);
    summary->addWidget(_guide, 1);
    layout->addLayout(summary);

    table = new QTableWidget(0, int(std::size(kColumns)), this);
    QStringList titles;
    for (const Column& column : kColumns)
        titles << QString::fromUtf8(column.title);
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(28);
    table->setToolTip(QStringLiteral("Double-click any stock to open Daily Chart Intelligence"));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setToolTip(QStringLiteral(
        "Drag a column border to resize it; double-click the border to fit its contents"));
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        table->setColumnWidth(i, kColumns[i].width);
    // The indicator is set before sorting is switched on, which sorts by it at once, and before
    // _sort_changed is connected, so this first setting is not taken for a choice of the user.
    header->setSortIndicator(_sort_column, _sort_order);
    table->setSortingEnabled(true);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &VolumePricePage::_sort_changed);
    // Rank and Symbol stay in view while the wide table scrolls sideways.
    new FrozenColumns(table, 2);
    TableToolkit::install(table, QStringLiteral("volume_price.ranking"), TableToolkitOptions(1));
    // Headings whole at the bold heading font, the band score's renamed heading included.
    new ColumnFit(table);
    layout->addWidget(table, 1);

    // Connected only after the controls have their first values, so building the page triggers no
    // evaluation. The search text is the one filter without a state_changed connection, as
    // save_state does not store it.
    connect(_search, &QLineEdit::textChanged, this, [this] { refresh_view(); });
    connect(_min_volume, &QComboBox::currentIndexChanged, this, [this] { refresh_view(); });
    connect(_min_change, &QDoubleSpinBox::valueChanged, this, [this] { refresh_view(); });
    connect(_band, &QComboBox::currentIndexChanged, this, [this] { refresh_view(); });
    connect(_min_volume, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    connect(_min_change, &QDoubleSpinBox::valueChanged, this, &MarketPage::state_changed);
    connect(_band, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    // Moving the failure back by the full retry time makes the elapsed time at least 30000 ms, so
    // the waiting test in _ensure_timing no longer holds and refresh_view can start a read at
    // once.
    connect(_apply, &QPushButton::clicked, this, [this] {
        // The button also retries a timing read that failed, without waiting for the next save.
        if (_timing_broken)
            _failed_at_ms = clock_now::monotonic_ms() - kRetryAfterFailureMs;
        refresh_view();
    });
}

// An empty frame is dropped and the last rows stay. A hidden page takes the rows and the count but
// leaves the evaluation to showEvent.
void VolumePricePage::update_market(const MarketFrame& frame) {
    if (frame.empty())
        return;
    // The entries of _result point into _rows by index. Once the rows are replaced the old result
    // no longer fits them, so it must not be rendered until refresh_view has evaluated again.
    _rows = frame;
    _market_badge->setText(QStringLiteral("Market: %1").arg(_rows.size()));
    if (isVisible())
        _schedule_evaluation();
}

void VolumePricePage::showEvent(QShowEvent* event) {
    MarketPage::showEvent(event);
    // The window's page change hands the last frame right after the page is shown: both land in
    // one evaluation.
    _schedule_evaluation();
}

// Merges several requests within one pass of the event loop into one evaluation. If refresh_view
// runs directly in the meantime it clears the flag, and the queued call then finds nothing to do.
void VolumePricePage::_schedule_evaluation() {
    if (_evaluation_pending)
        return;
    _evaluation_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (_evaluation_pending)
            refresh_view();
    });
}

// The counter makes the timing at hand stale without dropping it, so its figures stay in use until
// a newer read arrives. A hidden page reads only when it is shown again.
void VolumePricePage::history_changed() {
    ++_history_generation;
    if (isVisible())
        _ensure_timing();
}

bool VolumePricePage::timing_busy() const {
    return _timing_jobs->busy();
}
QThread* VolumePricePage::timing_thread() const {
    return _timing_jobs->thread();
}

// Only stores the moment; the next evaluation picks it up through _filters and _ensure_timing. An
// empty value means live.
void VolumePricePage::set_replay_time(std::optional<QDateTime> utc) {
    _replay_utc = std::move(utc);
}

void VolumePricePage::set_replaying(bool replaying) {
    if (replaying)
        return;  // the moment comes with each replayed snapshot
    // The moment has to go before _ensure_timing runs, or the read would again be made for the
    // replayed day.
    _replay_utc.reset();
    _timing.reset();  // the replayed bands say nothing of today's
    if (isVisible())
        _ensure_timing();
}

// Starts a timing read unless one is running, the timing at hand is fresh, or a recent failure
// asks for patience. Callers may call it as often as they like; the answer comes later through
// _timing_loaded or _timing_failed.
void VolumePricePage::_ensure_timing() {
    if (_timing_jobs->busy())
        return;
    // A replayed moment reads its own day up to that moment; live reads today's.
    const QDate day =
        _replay_utc ? _replay_utc->toTimeZone(pkt_zone()).date() : trading_calendar::pkt_today();
    const std::optional<long long> until =
        _replay_utc ? std::optional<long long>(_replay_utc->toMSecsSinceEpoch()) : std::nullopt;
    // In live use both moments are empty and compare equal, so one read serves the whole day until
    // a save raises the generation. In a replay each new moment differs and needs a read of its
    // own.
    const bool fresh = _timing && _timing_day == day && _timing_until_ms == until &&
                       _timing_generation == _history_generation;
    if (fresh)
        return;
    // Only live reads wait, and only while the history is the one that failed. A failure at 10000
    // ms is tried again from 40000 ms on, and a new save lifts the wait at once.
    if (!until && _timing_broken && _timing_generation == _history_generation &&
        clock_now::monotonic_ms() - _failed_at_ms < kRetryAfterFailureMs) {
        return;
    }
    // Yesterday's timing says nothing about today.
    if (_timing && (_timing_day != day || _timing_until_ms != until))
        _timing.reset();
    // Notes which history the read is made for. The counter can move on while the worker runs, and
    // the result must then not pass for current.
    _query_generation = _history_generation;
    auto* worker = new IntradayTimingWorker(_history_db);
    if (until)
        worker->set_moment(day, *until);
    connect(worker, &IntradayTimingWorker::completed, this,
            [this, day, until](const IntradayTimingMap& timing) {
                // Day and moment are captured when the read starts and stored before
                // _timing_loaded, whose refresh_view compares them again in _ensure_timing. Set
                // later, the new timing could be taken for that of another day and dropped.
                _timing_day = day;
                _timing_until_ms = until;
                _timing_loaded(timing);
            });
    connect(worker, &IntradayTimingWorker::failed, this, &VolumePricePage::_timing_failed);
    _timing_jobs->start(worker);
}

// The timing gets the generation noted at the start of the read, not the current one. timing_done
// comes last, so its listeners find the table already updated.
void VolumePricePage::_timing_loaded(const IntradayTimingMap& timing) {
    _timing = timing;
    _timing_generation = _query_generation;
    _timing_broken = false;
    refresh_view();
    emit timing_done(true);
}

void VolumePricePage::_timing_failed(const QString&) {
    // The worker has logged why. The table keeps what it shows; the band figures it would need
    // are not to be had.
    _timing.reset();
    // The generation and the time of the failure are set before refresh_view, because the
    // _ensure_timing it calls uses both to hold back the next live read.
    _timing_generation = _query_generation;
    _timing_broken = true;
    _failed_at_ms = clock_now::monotonic_ms();
    refresh_view();
    emit timing_done(false);
}

// A save during a read cannot start a second one, so the follow-up begins here. For example, a
// read begun at generation 4 ends when the counter is at 5: the result is kept as 4, differs, and
// is read again. After a failure there is no timing, and the retry is left to _ensure_timing.
void VolumePricePage::_timing_job_ended() {
    // A save ended while the read ran: the result misses its snapshot.
    if (isVisible() && _timing && _timing_generation != _history_generation)
        _ensure_timing();
}

// Turns the controls and the clock into one set of values for the evaluation. Nothing is cached,
// so each evaluation sees the current state of the controls.
VolumePriceFilters VolumePricePage::_filters() const {
    VolumePriceFilters filters;
    const QVariant volume = _min_volume->currentData();
    // A combo box without a current item gives invalid data; the fallback equals the default
    // choice, where a plain conversion would give 0 and let any volume through.
    filters.min_volume = volume.isValid() ? volume.toDouble() : 1000000.0;
    filters.min_change = _min_change->value();
    const QString band = _band->currentData().toString();
    filters.band = band.isEmpty() ? std::string(ALL_SESSIONS) : band.toStdString();
    filters.query = _search->text().toStdString();
    // A replayed day is read as of its own moment, live as of now.
    const QDateTime moment = _replay_utc ? *_replay_utc : clock_now::utc();
    // "All" adds only the bands of that day that have begun on the exchange's clock.
    const trading_calendar::PktClock clock =
        trading_calendar::pkt_clock(moment.toMSecsSinceEpoch());
    // Weekday and minute come from the same moment as the market state below, so a replay cannot
    // mix the bands of one time with the market phase of another.
    filters.begun_bands = bands_begun(clock.weekday, clock.minute_of_day);
    filters.market_open =
        trading_calendar::market_state(moment).phase == trading_calendar::MarketPhase::open;
    return filters;
}

void VolumePricePage::refresh_view() {
    // Cleared first, so an evaluation still queued by _schedule_evaluation is skipped once this
    // one has run.
    _evaluation_pending = false;
    const VolumePriceFilters filters = _filters();
    const bool all = filters.band == ALL_SESSIONS;
    // Heading and guide follow the chosen band even when the method returns early below for want
    // of timing.
    table->horizontalHeaderItem(kBandScoreColumn)->setText(qs(band_score_title(filters.band)));
    _guide->setText(qs(band_guide_text(filters.band)));

    _ensure_timing();
    // Failure is tested before the running read: _timing_broken stays set until a read succeeds,
    // so the badge keeps saying "unavailable" during a retry and does not switch to "loading".
    if (!_timing) {
        if (_timing_broken) {
            // Without the timing no row can be scored: the table stays as it was.
            _time_badge->setText(all ? QStringLiteral("Time data: unavailable")
                                     : qs(filters.band) + QStringLiteral(" data: unavailable"));
            return;
        }
        if (timing_busy()) {
            // The first read of the day is on its way; its result evaluates again.
            _time_badge->setText(QStringLiteral("Time data: loading"));
            return;
        }
    }
    // Gives the reference below something to bind to when no timing is at hand. Being static, the
    // empty map is made once and outlives the call.
    static const IntradayTimingMap no_timing;
    const IntradayTimingMap& timing = _timing ? *_timing : no_timing;
    _result = evaluate_volume_price(_rows, filters, timing);
    // Counts finished evaluations only; the early returns above leave the number as it is.
    ++_evaluations;

    QString time_text =
        qs(time_data_badge(filters.band, _result.ready, timing.size(), filters.market_open));
    // A single band without any row gets a text that explains the empty table in place of the
    // usual badge. "All Sessions" keeps the badge text.
    if (!all && _result.rows.empty()) {
        const int weekday = trading_calendar::pkt_today().dayOfWeek();
        time_text =
            qs(band_waiting_text(filters.band, _result.ready, weekday, filters.market_open));
    }
    _time_badge->setText(time_text);
    _render(filters.band);
}

void VolumePricePage::_render(const std::string& band) {
    // Created before the table is cleared, while the selected symbol can still be found. The
    // selection is tied to the symbol because the row number may belong to another stock after the
    // refill.
    KeptSelection kept_selection(table, kSymbolColumn);
    // With sorting on, setting a cell of the sort column could move row r while its other cells
    // are still to be written, and they would land in another stock's row.
    table->setSortingEnabled(false);
    table->setUpdatesEnabled(false);
    table->clearContents();
    // The row count changes before the model's signals are blocked, so the view still hears of the
    // rows added or removed.
    table->setRowCount(int(_result.rows.size()));
    // Thousands of cells are set below; the view learns of them at once from the sort's layout
    // change instead of one change signal per cell.
    table->model()->blockSignals(true);
    // Becomes the rank shown, counted from 1, while r is the table row counted from 0. The rank
    // follows the order of _result.rows and stays with its stock when the user sorts by another
    // column.
    int n = 0;
    for (const VolumePriceRow& kept : _result.rows) {
        // `source` is an index into the very rows that were evaluated, which holds because
        // refresh_view evaluates and renders without a return to the event loop in between.
        const MarketRow& row = _rows[kept.source];
        const int r = n++;
        const int session = kept.displayed_session_score;
        const double current = market_number(row, fields::CURRENT);
        const double change = market_number(row, fields::CHANGE_PCT);
        const double volume = market_number(row, fields::VOLUME);
        const double vol_change = market_number(row, fields::VOL_CHANGE);
        const double ratio = market_number(row, fields::VOLUME_RATIO);
        const double rank_move = market_number(row, fields::RANK_IMPROVEMENT);
        // Both limits belong to the higher step: 65 is a gain, 64 and 35 are caution, and 34 has
        // no tone.
        const SignalTone band_tone = session >= 65   ? SignalTone::gain
                                     : session >= 35 ? SignalTone::caution
                                                     : SignalTone::none;

        table->setItem(r, kRankColumn, number_cell(general(n), n));
        table->setItem(r, kSymbolColumn, text_cell(qs(kept.symbol)));
        table->setItem(r, kCurrentColumn, number_cell(grouped(current, 2), current));
        // Coloured as a gain without a look at the sign; the smallest price increase that can be
        // asked for is 0.01 %.
        table->setItem(r, kChangeColumn,
                       toned(number_cell(signed_two(change), change), SignalTone::gain, _theme));
        table->setItem(r, kVolumeColumn, number_cell(whole(volume), volume));
        table->setItem(r, kVolIncreaseColumn, number_cell(whole(vol_change), vol_change));
        table->setItem(r, kVolumeRatioColumn, number_cell(two(ratio) + QStringLiteral("×"), ratio));
        table->setItem(r, kRankMoveColumn, number_cell(general(rank_move), rank_move));
        QTableWidgetItem* peak = text_cell(qs(kept.peak_time));
        // The whole reason on hover, as the badge says it.
        if (kept.peak_time == PEAK_TIME_MARKET_CLOSED)
            peak->setToolTip(QString::fromUtf8(trading_calendar::MARKET_CLOSED_WAITING_TEXT));
        table->setItem(r, kPeakTimeColumn, peak);
        table->setItem(r, kWindowVolumeColumn,
                       number_cell(whole(double(kept.window_volume)), double(kept.window_volume)));
        // Rows without a window get minus infinity as their key, so they gather below even the
        // largest fall when the column is sorted. A key of 0 would mix them with stocks whose
        // price did not move.
        if (kept.has_window) {
            table->setItem(
                r, kWindowPriceColumn,
                toned(number_cell(signed_two(kept.window_price_pct), kept.window_price_pct),
                      kept.window_price_pct > 0 ? SignalTone::gain : SignalTone::loss, _theme));
        } else {
            // Nothing measured yet: no change to show, and none to colour as a loss.
            table->setItem(r, kWindowPriceColumn,
                           toned(number_cell(QString::fromLatin1(fields::NO_VALUE),
                                             -std::numeric_limits<double>::infinity()),
                                 SignalTone::quiet, _theme));
        }
        table->setItem(r, kBandScoreColumn,
                       toned(number_cell(general(session), session), band_tone, _theme));
        table->setItem(r, kHighColumn, high_cell(row));
        table->setItem(r, kBreakoutColumn, text_cell(text_of(row, fields::BREAKOUT)));
        // A score of 70 is coloured and 69 is not. The tooltip is built from the whole row, so it
        // can explain the score beyond the number in the cell.
        QTableWidgetItem* score_cell =
            toned(number_cell(general(kept.kv_score), kept.kv_score),
                  kept.kv_score >= 70 ? SignalTone::gain : SignalTone::none, _theme);
        score_cell->setToolTip(qs(kv_score_tooltip(kept)));
        table->setItem(r, kKvScoreColumn, score_cell);
        table->setItem(r, kSignalColumn,
                       text_cell(qs(volume_price_signal(band, session, kept.kv_score))));
    }
    // Has to come before sorting is switched on: the layout change sent by the sort is what tells
    // the view about the new cells, and a blocked model would swallow it.
    table->model()->blockSignals(false);
    table->setUpdatesEnabled(true);
    // Switching sorting on sorts once, by the heading the user chose last.
    table->horizontalHeader()->setSortIndicator(_sort_column, _sort_order);
    table->setSortingEnabled(true);
    // Runs after the sort, when the rows have reached their final places.
    kept_selection.restore();

    _qualified_badge->setText(QStringLiteral("Qualified: %1").arg(_result.rows.size()));
    if (_result.rows.empty()) {
        _best_badge->setText(QStringLiteral("Best: --"));
    } else {
        // The front of the result is the stock with rank 1, whichever heading the table is sorted
        // by at the moment.
        const VolumePriceRow& best = _result.rows.front();
        _best_badge->setText(
            QStringLiteral("Best: %1 • Score %2").arg(qs(best.symbol)).arg(best.kv_score));
    }
}

// Remembers the heading beyond the next refill, since _render sets the indicator from these two
// members before it sorts.
void VolumePricePage::_sort_changed(int column, Qt::SortOrder order) {
    _sort_column = column;
    _sort_order = order;
}

void VolumePricePage::apply_theme(const Theme& theme) {
    // Stored before recolouring, because the next _render takes its tones from it. The cells shown
    // now change colour without a new evaluation, and the sort and selection are left alone.
    _theme = theme;
    recolour_signal_tones(table, _theme);
}

// ---- what the window asks every page ------------------------------------------------------

QString VolumePricePage::selected_symbol() const {
    // Read from the table's own cell and not from _result, whose order differs from the rows on
    // screen once the user has sorted.
    return selected_table_symbol(table, kSymbolColumn);
}

QList<QThread*> VolumePricePage::background_threads() const {
    QThread* timing = timing_thread();
    // Without a running timing read the list is empty, so it holds no null pointer.
    return timing != nullptr ? QList<QThread*>{timing} : QList<QThread*>{};
}

// ---- what the page keeps across runs ------------------------------------------------------

void VolumePricePage::save_state(AppSettings& settings) const {
    nlohmann::ordered_json filters = nlohmann::ordered_json::object();
    // Volume and band are saved by their captions, the change as a number. The search text is left
    // out, so it does not come back at the next start.
    filters["min_volume"] = _min_volume->currentText().toStdString();
    filters["min_change"] = _min_change->value();
    filters["band"] = _band->currentText().toStdString();
    settings.set_page_filters(kFiltersKey, filters);
}

void VolumePricePage::restore_state(const AppSettings& settings) {
    const nlohmann::ordered_json saved = settings.page_filters(kFiltersKey);
    // A missing key gives a null JSON value, so older or empty settings do not throw here. A
    // control whose value changes runs refresh_view and emits state_changed through its
    // connections, so several evaluations can follow from one restore.
    restore_choice(_min_volume, saved.value("min_volume", nlohmann::ordered_json()),
                   kDefaultVolumeChoice);
    // The range comes from the spin box itself, which leaves its limits defined in one place, in
    // _build_layout.
    _min_change->setValue(saved_number(saved.value("min_change", nlohmann::ordered_json()),
                                       _min_change->minimum(), _min_change->maximum(),
                                       kDefaultMinChange));
    restore_choice(_band, saved.value("band", nlohmann::ordered_json()), 0);
}
