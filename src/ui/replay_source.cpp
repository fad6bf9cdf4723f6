/*
 * Rebuilds a stored day of market snapshots so that each moment of it can be shown as a live
 * refresh would have shown it. ReplayBook reads the day once and computes, for an index, the
 * frame, journeys, feed and active buy zones; these build on the snapshots before, so it keeps a
 * checkpoint per snapshot. The workers run it and hand on its results or errors as signals.
 * ReplayFrameSource holds the cursor, runs one read at a time and then has a second job compute
 * the following snapshot. Both jobs share one book, whose mutex lets one of them in at a time.
 */
#include "replay_source.h"

#include "analysis/market_enrichment.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/stamps.h"
#include "storage/week52_cache.h"
#include "workers/job_runner.h"
#include "workers/worker_support.h"

#include <QLocale>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace {

// Snapshots are stored every five minutes; a step longer than this one and a half times the
// cadence means some were not stored (the program was closed, the portal was down).
constexpr qint64 kCadenceSeconds = 5 * 60;
// 450 seconds: snapshots at 10:00 and 10:07 (420 s) count as neighbours, at 10:00 and 10:08 (480
// s) as a gap.
constexpr qint64 kGapSeconds = kCadenceSeconds * 3 / 2;

// The exchange's time of a snapshot, from its UTC stamp (its local one for old rows).
QDateTime pkt_moment(const StoredSnapshot& snapshot) {
    if (const auto utc_ms = read_utc_stamp_ms(snapshot.snapshot_utc))
        return QDateTime::fromMSecsSinceEpoch(*utc_ms, QTimeZone::utc()).toTimeZone(pkt_zone());
    // The parsed text is taken in this machine's time zone and then converted to the exchange's.
    // Text that does not parse gives an invalid moment, which callers have to allow for.
    return QDateTime::fromString(QString::fromStdString(snapshot.snapshot_time),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toTimeZone(pkt_zone());
}

// Stays in the machine's own zone, so the feed's times follow the local clock while times() lists
// the exchange's.
QDateTime local_moment(const std::string& stamp) {
    return QDateTime::fromString(QString::fromStdString(stamp),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The raw market-watch row a stored row came from, in the reader's key order.
MarketRow raw_row(const StoredRow& stored, const QHash<QString, QString>& names) {
    MarketRow row = MarketRow::object();
    row[fields::SYMBOL] = stored.symbol;
    row[fields::CURRENT] = stored.current;
    row[fields::CHANGE_PCT] = stored.change_percent;
    row[fields::VOLUME] = format_thousands(static_cast<long long>(stored.volume));
    // The lookup uses the trimmed, upper-case symbol, so the keys of `names` must have that form;
    // an unknown symbol gets an empty company name.
    row[fields::COMPANY_NAME] =
        names.value(QString::fromStdString(stored.symbol).trimmed().toUpper()).toStdString();
    row[fields::RANK] = static_cast<long long>(stored.rank);
    return row;
}

// The live feed's push: the same message twice in a row is kept once; newest first, capped.
void push_entry(std::deque<NotificationFeed::Entry>& feed, const QString& time,
                const dashboard_rules::FeedEntry& entry) {
    // Only the newest entry is compared: messages A, A leave one entry with the first one's time,
    // while A, B, A leave three.
    if (!feed.empty() && feed.front().message == entry.message)
        return;
    feed.push_front({time, entry.category, entry.message});
    while (feed.size() > static_cast<std::size_t>(NotificationFeed::LIMIT))
        feed.pop_back();
}

// Journeys rebuilt in memory only: their saves go nowhere.
RankJourneys memory_journeys() {
    RankJourneys journeys;
    journeys.set_save_runner([](RankJourneySave) {});
    return journeys;
}

}  // namespace

// ---- the day ----------------------------------------------------------------------------

ReplayBook::ReplayBook(QString date, std::filesystem::path history_db,
                       std::filesystem::path week52_file, dashboard_rules::BuyZoneLevels zones,
                       QHash<QString, QString> company_names)
    : _date(std::move(date)),
      _history_db(std::move(history_db)),
      _week52_file(std::move(week52_file)),
      _zones(std::move(zones)),
      _company_names(std::move(company_names)) {}

ReplayBook::~ReplayBook() = default;

// Lets a caller read the day, and meet its errors, before asking for a moment; moment() would
// otherwise load it itself.
void ReplayBook::load() {
    std::lock_guard lock(_mutex);
    _load_locked();
}

// The caller must hold _mutex. _loaded turns true only after the last step, so when something
// throws, the next call runs the whole load again.
void ReplayBook::_load_locked() {
    if (_loaded)
        return;
    std::vector<StoredSnapshot> snapshots = read_stored_day(_date.toStdString(), _history_db);
    if (snapshots.empty())
        throw std::runtime_error("no live snapshots are stored for " + _date.toStdString());

    // The base of the first snapshot is what was stored before the day; each later base is the
    // one before it with the previous snapshot's rows laid over it, as the store had them.
    std::vector<std::string> symbols;
    for (const StoredSnapshot& snapshot : snapshots) {
        for (const StoredRow& row : snapshot.rows)
            symbols.push_back(row.symbol);
    }
    // Sorted first because unique drops only neighbouring duplicates, and a symbol occurs once for
    // each snapshot that lists it.
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    std::vector<std::unordered_map<std::string, LastSnapshot>> bases;
    bases.reserve(snapshots.size());
    bases.push_back(last_snapshots_before(symbols, snapshots.front().snapshot_time, _history_db));
    // With three snapshots, base 2 is base 0 overlaid with the rows of snapshot 0 and then of
    // snapshot 1. A symbol absent from snapshot 1 keeps its values from snapshot 0, or from before
    // the day.
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        auto base = bases.back();
        for (const StoredRow& row : snapshots[i - 1].rows)
            base[row.symbol] = LastSnapshot{row.current, row.volume, row.rank};
        bases.push_back(std::move(base));
    }

    QStringList missing;
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        const QDateTime before = pkt_moment(snapshots[i - 1]);
        const QDateTime after = pkt_moment(snapshots[i]);
        // A pair with an unreadable time cannot be measured and is left out of the search.
        if (!before.isValid() || !after.isValid() || before.secsTo(after) <= kGapSeconds)
            continue;
        // From 10:00 to 10:15 this lists 10:05 and 10:10; at 10:15 no time is left, so it stops.
        // The 150-second limit keeps a slot lying close to the next stored snapshot from being
        // listed. A gap is longer than 450 s, so its first slot has more than 150 s left and is
        // listed.
        for (QDateTime slot = before.addSecs(kCadenceSeconds);
             slot.secsTo(after) >= kCadenceSeconds / 2; slot = slot.addSecs(kCadenceSeconds)) {
            missing << slot.toString(QStringLiteral("HH:mm"));
        }
    }
    QStringList notes;
    // A single snapshot is both the first and the last, so the joined and left counts below stay 0
    // for it.
    if (snapshots.size() == 1) {
        notes << QStringLiteral("only one snapshot stored");
    } else if (!missing.isEmpty()) {
        notes << QStringLiteral("%1 missing: %2")
                     .arg(missing.size() == 1 ? QStringLiteral("1 snapshot")
                                              : QStringLiteral("%1 snapshots").arg(missing.size()),
                          missing.join(QStringLiteral(", ")));
    }
    // Stocks the market watch listed only for part of the day.
    std::set<std::string> first_symbols;
    std::set<std::string> last_symbols;
    for (const StoredRow& row : snapshots.front().rows)
        first_symbols.insert(row.symbol);
    for (const StoredRow& row : snapshots.back().rows)
        last_symbols.insert(row.symbol);
    int joined = 0;
    int left = 0;
    // A symbol seen only in the middle of the day counts in both numbers; one that vanished and
    // came back counts in neither.
    for (const std::string& symbol : symbols) {
        joined += first_symbols.count(symbol) == 0 ? 1 : 0;
        left += last_symbols.count(symbol) == 0 ? 1 : 0;
    }
    const auto symbols_text = [](int count) {
        return count == 1 ? QStringLiteral("1 symbol") : QStringLiteral("%1 symbols").arg(count);
    };
    if (joined > 0)
        notes << QStringLiteral("%1 listed later").arg(symbols_text(joined));
    if (left > 0)
        notes << QStringLiteral("%1 gone before the end").arg(symbols_text(left));
    _missing = notes.join(QStringLiteral(" · "));

    // _state_at reads the ranges, checkpoints, bases and snapshots set here, so all four must be
    // in place before it is called below.
    _week52 = std::make_unique<SavedRanges>(read_saved_range_index(_week52_file));
    _checkpoints.assign(snapshots.size(), std::nullopt);
    _bases = std::move(bases);
    _snapshots = std::move(snapshots);
    // The whole day's feed and journeys once, here on the replay thread: a seek to any moment
    // then costs that one snapshot.
    MarketFrame last;
    // Asking for the last index fills the checkpoints from the first to the last. The frame is
    // dropped: checkpoints hold no frames, and moment() enriches its own again.
    _state_at(static_cast<int>(_snapshots.size()) - 1, last);
    _loaded = true;
}

// Does not load the day: the answer is 0 until a load has filled the snapshots.
int ReplayBook::count() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_snapshots.size());
}

QStringList ReplayBook::times() const {
    std::lock_guard lock(_mutex);
    // One entry per snapshot in stored order, so a position here is the index moment() takes. An
    // unreadable time gives an empty text and keeps the positions aligned.
    QStringList times;
    for (const StoredSnapshot& snapshot : _snapshots)
        times << pkt_moment(snapshot).toString(QStringLiteral("HH:mm"));
    return times;
}

QString ReplayBook::missing_text() const {
    std::lock_guard lock(_mutex);
    return _missing;
}

// The caller must hold _mutex with the snapshots filled. _bases[index] holds the values known
// before this snapshot; the base after it would compare the rows with themselves.
MarketFrame ReplayBook::_enriched(int index) const {
    MarketFrame raw;
    raw.reserve(_snapshots[index].rows.size());
    for (const StoredRow& row : _snapshots[index].rows)
        raw.push_back(raw_row(row, _company_names));
    return enrich_market_frame_against(raw, _bases[index], *_week52);
}

// The caller must hold _mutex and pass an index within the snapshots; `frame` ends up as that
// index's frame. Asked for 7 with checkpoints up to 4, it copies state 4 and computes 5, 6 and 7,
// storing each. With a checkpoint at 7 the loop does not run and only the frame is enriched.
ReplayBook::Checkpoint ReplayBook::_state_at(int index, MarketFrame& frame) {
    // The nearest state computed before (or at) the moment asked for.
    int start = index;
    while (start >= 0 && !_checkpoints[start])
        --start;
    // Without a checkpoint `start` is -1: the state begins empty, and the first snapshot is
    // compared with a null previous view.
    Checkpoint state{memory_journeys(), {}, {}};
    std::shared_ptr<const dashboard_rules::MarketView> view;
    if (start >= 0) {
        state = *_checkpoints[start];
        frame = _enriched(start);
        if (start < index) {
            // Checkpoints hold no view, so the previous one is rebuilt, and only when a later step
            // will compare against it.
            view = std::make_shared<const dashboard_rules::MarketView>(
                dashboard_rules::market_view(std::make_shared<const MarketFrame>(frame)));
        }
    }
    // The live refresh's order: journeys, market notifications, buy-zone notifications.
    for (int step = start + 1; step <= index; ++step) {
        frame = _enriched(step);
        auto current = std::make_shared<const dashboard_rules::MarketView>(
            dashboard_rules::market_view(std::make_shared<const MarketFrame>(frame)));
        // Must come before market_notifications, which reads the journeys with this snapshot
        // already in them.
        state.journeys.append(frame);
        const QString time = QLocale::c().toString(
            local_moment(_snapshots[step].snapshot_time).time(), QStringLiteral("hh:mm:ss AP"));
        for (const auto& entry :
             dashboard_rules::market_notifications(view.get(), *current, state.journeys))
            push_entry(state.feed, time, entry);
        dashboard_rules::BuyZoneScan zones =
            dashboard_rules::buy_zone_notifications(*current, _zones, state.zones);
        for (const auto& entry : zones.entries)
            push_entry(state.feed, time, entry);
        // Replaced only after the scan has compared against the earlier zones; the next step's
        // scan receives these.
        state.zones = std::move(zones.active);
        // Stored after the journeys, feed and zones are all updated, so that a later call can
        // resume at the following step without repeating this one.
        _checkpoints[step] = state;
        view = std::move(current);
    }
    return state;
}

ReplayMoment ReplayBook::moment(int index) {
    std::lock_guard lock(_mutex);
    _load_locked();
    const int count = static_cast<int>(_snapshots.size());
    // The clamp needs at least one snapshot, which the load guarantees by throwing on an empty
    // day. An index past the end means the last snapshot.
    index = std::clamp(index, 0, count - 1);
    // Only the latest moment is kept. After a read of 5, the job ahead leaves 6 here, and a step
    // forward gets it without computing.
    if (_last && _last->index == index)
        return *_last;
    MarketFrame frame;
    Checkpoint state = _state_at(index, frame);

    ReplayMoment moment;
    moment.index = index;
    moment.count = count;
    moment.snapshot_time = QString::fromStdString(_snapshots[index].snapshot_time);
    const auto utc_ms = read_utc_stamp_ms(_snapshots[index].snapshot_utc);
    moment.utc = utc_ms ? QDateTime::fromMSecsSinceEpoch(*utc_ms, QTimeZone::utc())
                        : local_moment(_snapshots[index].snapshot_time).toUTC();
    moment.frame = std::move(frame);
    moment.journeys = state.journeys;
    moment.feed = state.feed;
    moment.active_buy_zones = state.zones;
    if (index > 0) {
        // As the stored refresh ranked them: the stored rank, else the place in the snapshot.
        const auto& before = _snapshots[index - 1].rows;
        // A row in third place with rank 0 gets rank 3. If a symbol occurs twice, the later row's
        // rank replaces the earlier one. For index 0 the map stays empty.
        for (std::size_t p = 0; p < before.size(); ++p) {
            const QString symbol = QString::fromStdString(before[p].symbol).trimmed().toUpper();
            const int rank =
                before[p].rank >= 1 ? static_cast<int>(before[p].rank) : static_cast<int>(p + 1);
            if (!symbol.isEmpty())
                moment.previous_ranks.insert(symbol, rank);
        }
    }
    _last = moment;
    return moment;
}

// ---- the workers ------------------------------------------------------------------------

StoredDaysWorker::StoredDaysWorker(std::filesystem::path history_db)
    : _history_db(std::move(history_db)) {
    // Qt needs the type registered to carry it in a queued signal between threads.
    qRegisterMetaType<std::vector<StoredDay>>("std::vector<StoredDay>");
}

// An exception of whatever type ends here as a log entry and a failed signal, and finished follows
// on both paths, so a listener for the end of the job need not tell them apart.
void StoredDaysWorker::run() {
    try {
        emit completed(read_stored_days(_history_db));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Replay days", describe_exception(error));
        emit failed(exception_message(error, QStringLiteral("unknown error")));
    }
    emit finished();
}

ReplayMomentWorker::ReplayMomentWorker(std::shared_ptr<ReplayBook> book, int index)
    : _book(std::move(book)), _index(index) {
    qRegisterMetaType<ReplayMoment>("ReplayMoment");
}

// The book clamps the index, so the moment handed over may carry another index than the one asked
// for.
void ReplayMomentWorker::run() {
    try {
        emit completed(_book->moment(_index));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Replay read", describe_exception(error));
        emit failed(exception_message(error, QStringLiteral("unknown error")));
    }
    emit finished();
}

// ---- the source -------------------------------------------------------------------------

ReplayFrameSource::ReplayFrameSource(std::shared_ptr<ReplayBook> book, QObject* parent)
    : FrameSource(parent),
      _book(std::move(book)),
      _reads(new JobRunner(this)),
      _ahead(new JobRunner(this)) {
    // Reading ahead waits until the read has ended, so that the job ahead does not take the book's
    // mutex before the moment the user asked for.
    connect(_reads, &JobRunner::job_finished, this, [this] {
        emit read_ended();
        _read_ahead();
    });
}

// The runners are children of this object, and QObject's destructor would delete them only after
// _book and _moment are gone. Deleted here, they go while the members their handlers use still
// exist.
ReplayFrameSource::~ReplayFrameSource() {
    delete _reads;
    delete _ahead;
}

// Returns false while a read is running; the request is not queued, so the caller has to ask
// again. The worker takes the cursor's value at the start.
bool ReplayFrameSource::start_read() {
    if (_reads->busy())
        return false;
    auto* worker = new ReplayMomentWorker(_book, _cursor);
    connect(worker, &ReplayMomentWorker::completed, this, [this](const ReplayMoment& moment) {
        _moment = moment;
        // Takes over the book's clamped index: with 80 snapshots, a first read at cursor 500
        // brings the cursor to 79. Both members are set before the signals, so slots asking
        // market_time() get the new moment.
        _cursor = moment.index;
        emit moment_loaded(moment);
        emit loaded(moment.frame);
    });
    connect(worker, &ReplayMomentWorker::failed, this, &FrameSource::failed);
    return _reads->start(worker);
}

bool ReplayFrameSource::busy() const {
    return _reads->busy();
}

QThread* ReplayFrameSource::read_thread() const {
    return _reads->thread();
}

// Gives the replayed snapshot's time in UTC, and no value until a first moment has arrived.
std::optional<QDateTime> ReplayFrameSource::market_time() const {
    if (!_moment)
        return std::nullopt;
    return _moment->utc;
}

QThread* ReplayFrameSource::ahead_thread() const {
    return _ahead->thread();
}

void ReplayFrameSource::set_cursor(int index) {
    // The upper bound is known only once a moment has brought its count; until then a cursor that
    // is too large stays, and the book clamps it in the read.
    _cursor = std::max(0, index);
    if (_moment)
        _cursor = std::min(_cursor, _moment->count - 1);
}

void ReplayFrameSource::_read_ahead() {
    // The next snapshot's state, so that a step forward costs only its hand-over.
    if (!_moment || _moment->index + 1 >= _moment->count || _ahead->busy())
        return;
    // Nothing is connected to this worker's signals: its result stays in the book, as the kept
    // moment and a checkpoint, and an error goes to the log alone.
    _ahead->start(new ReplayMomentWorker(_book, _moment->index + 1));
}
