#include "market_session.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/trading_calendar.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "workers/job_runner.h"
#include "workers/kse100_worker.h"
#include "workers/market_worker.h"
#include "workers/worker_support.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMinimumRefreshMs = 10000;
constexpr int kIndexIntervalMs = 300000;
constexpr qint64 kHistoryHandOffSeconds = 5 * 60;

QString file_name_of(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}
}  // namespace

// ---- the portal as a frame source -------------------------------------------------------

PortalFrameSource::PortalFrameSource(int limit, QObject* parent)
    : FrameSource(parent), _limit(limit), _jobs(new JobRunner(this)) {
    connect(_jobs, &JobRunner::job_finished, this, &FrameSource::read_ended);
}

// A read still running is stopped and waited for while the slots its signals reach still exist.
PortalFrameSource::~PortalFrameSource() {
    delete _jobs;
}

bool PortalFrameSource::start_read() {
    if (_jobs->busy())
        return false;
    auto* worker = new MarketWorker(_limit);
    connect(worker, &MarketWorker::completed, this, &FrameSource::loaded);
    connect(worker, &MarketWorker::failed, this, &FrameSource::failed);
    return _jobs->start(worker);
}

bool PortalFrameSource::busy() const {
    return _jobs->busy();
}

QThread* PortalFrameSource::read_thread() const {
    return _jobs->thread();
}

// ---- the session ------------------------------------------------------------------------

MarketSession::MarketSession(std::filesystem::path ledger, QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)) {
    _use_source(std::make_unique<PortalFrameSource>(500));

    // One writer, used only on the history thread, keeps the snapshot database open there.
    _history_writer = std::make_unique<HistoryWriter>();
    _history_stores.save_snapshot = [writer = _history_writer.get()](const MarketFrame& rows) {
        writer->save_snapshot(rows);
    };
    _history_stores.update_daily_candles = [](const MarketFrame& rows) {
        update_daily_candles(rows);
    };
    _index_candle_store = [](const IndexReading& reading) {
        update_index_candle(reading, KSE100_SYMBOL);
    };
    _history = std::make_unique<HistoryExecutor>();
    _kse_jobs = new JobRunner(this);
    _portfolio_jobs = new JobRunner(this);
    connect(_portfolio_jobs, &JobRunner::job_finished, this,
            &MarketSession::_portfolio_link_job_ended);

    _refresh_timer = new QTimer(this);
    _refresh_timer->setInterval(_refresh_interval);
    connect(_refresh_timer, &QTimer::timeout, this, &MarketSession::refresh_market);
    _index_timer = new QTimer(this);
    _index_timer->setInterval(kIndexIntervalMs);
    connect(_index_timer, &QTimer::timeout, this, &MarketSession::refresh_kse100);
    // The age text counts seconds; the age itself turns stale with time alone.
    _data_age_timer = new QTimer(this);
    _data_age_timer->setInterval(1000);
    connect(_data_age_timer, &QTimer::timeout, this, &MarketSession::_update_data_age);
}

MarketSession::~MarketSession() {
    // The history thread may still be running a task that calls back into this session; end it
    // before any member it reads goes away.
    _history.reset();
    // Jobs still running are stopped and waited for while the handlers they reach still exist.
    _source.reset();
    delete _kse_jobs;
    delete _portfolio_jobs;
}

void MarketSession::start() {
    if (_auto_refresh)
        _refresh_timer->start();
    _index_timer->start();
    _data_age_timer->start();
    // The ledger is read once now and again at each change, never at every refresh.
    _read_portfolio_link();
    QTimer::singleShot(400, this, &MarketSession::refresh_market);
    QTimer::singleShot(900, this, &MarketSession::refresh_kse100);
}

void MarketSession::stop_timers() {
    _refresh_timer->stop();
    _index_timer->stop();
}

void MarketSession::shutdown_history() {
    _history->shutdown();
}

QList<QThread*> MarketSession::running_threads() const {
    QList<QThread*> running;
    for (QThread* thread :
         {_source->read_thread(), _kse_jobs->thread(), _portfolio_jobs->thread()}) {
        if (thread != nullptr && thread->isRunning())
            running.append(thread);
    }
    return running;
}

bool MarketSession::refresh_busy() const {
    return _source->busy();
}
bool MarketSession::index_busy() const {
    return _kse_jobs->busy();
}
QThread* MarketSession::market_thread() const {
    return _source->read_thread();
}
bool MarketSession::portfolio_link_busy() const {
    return _portfolio_jobs->busy();
}

// ---- where frames come from -------------------------------------------------------------

bool MarketSession::set_frame_source(std::unique_ptr<FrameSource> source) {
    if (source == nullptr || _source->busy())
        return false;
    _use_source(std::move(source));
    return true;
}

void MarketSession::_use_source(std::unique_ptr<FrameSource> source) {
    _source = std::move(source);
    _source->setParent(nullptr);  // owned here, not by a Qt parent
    connect(_source.get(), &FrameSource::loaded, this, &MarketSession::_market_loaded);
    connect(_source.get(), &FrameSource::failed, this, &MarketSession::_market_failed);
    connect(_source.get(), &FrameSource::read_ended, this, &MarketSession::_read_ended);
}

bool MarketSession::begin_replay(std::unique_ptr<FrameSource> source) {
    if (!set_frame_source(std::move(source)))
        return false;
    _refresh_after_current = false;
    _refresh_timer->stop();
    _index_timer->stop();
    if (!_replaying)
        _live_frame = _last_market_frame;
    _replaying = true;
    _last_read_failed = false;
    _update_data_age();
    return true;
}

void MarketSession::end_replay() {
    if (!_replaying)
        return;
    _replaying = false;
    _refresh_after_current = false;
    // The replay's own reads are short; its destructor waits for one still running.
    _use_source(std::make_unique<PortalFrameSource>(500));
    // The last live frame is again what a page opened now catches up with.
    _last_market_frame = std::move(_live_frame);
    _live_frame.reset();
    _last_read_failed = false;
    if (_auto_refresh)
        _refresh_timer->start(_refresh_interval);
    _index_timer->start();
    refresh_market();
    _update_data_age();
}

std::optional<QDateTime> MarketSession::replay_time() const {
    if (!_replaying)
        return std::nullopt;
    return _source->market_time();
}

// ---- the market refresh -----------------------------------------------------------------

void MarketSession::refresh_market() {
    if (_source->busy())
        return;  // dropped, not queued
    if (_source->start_read())
        emit refresh_started();
}

void MarketSession::refresh_market_after_change() {
    if (_source->busy()) {
        _refresh_after_current = true;
        return;
    }
    refresh_market();
}

void MarketSession::_read_ended() {
    if (!_refresh_after_current)
        return;
    _refresh_after_current = false;
    refresh_market();
}

void MarketSession::_market_loaded(const MarketFrame& frame) {
    _last_market_frame = frame;
    const bool live = _source->live();

    // The holdings of the ledger's last read; a read that failed (a locked file) is tried again
    // off the GUI thread, and the last holdings stay until it succeeds.
    if (_portfolio_link_stale && !_portfolio_jobs->busy())
        _read_portfolio_link();

    emit market_loaded(frame);

    // Snapshots are taken only while live prices are captured; outside the window the portal
    // repeats the last session's prices, which would only pile up copies.
    const QDateTime now = clock_now::local();
    if (live && !frame.empty() && trading_calendar::in_live_capture_window(clock_now::utc()) &&
        (!_last_history_hand_off ||
         _last_history_hand_off->secsTo(now) >= kHistoryHandOffSeconds)) {
        _last_history_hand_off = now;
        // The stores go with the task: the history thread never reads the session's copy,
        // which set_history_stores may replace meanwhile.
        _history->submit([this, rows = frame, stores = _history_stores] {
            _persist_market_history(rows, stores);
        });
    }

    // The portal answers again: an index card left offline by a failed read is read at once
    // rather than at its next five-minute turn.
    if (live && !frame.empty() && _index_offline && !_kse_jobs->busy())
        refresh_kse100();

    // A replayed frame has its own moment (replay_time); the age stays that of the live prices.
    if (!_replaying)
        _data_time = clock_now::utc();
    _last_read_failed = false;
    _update_data_age();
}

void MarketSession::_market_failed(const QString& message) {
    _last_read_failed = true;
    emit market_failed(message);
    _update_data_age();
}

// ---- interval and pause -----------------------------------------------------------------

QString MarketSession::interval_label() const {
    if (_refresh_interval >= 60000)
        return QStringLiteral("1 minute");
    return QStringLiteral("%1 seconds").arg(_refresh_interval / 1000);
}

void MarketSession::set_refresh_interval(int milliseconds) {
    _refresh_interval = std::max(kMinimumRefreshMs, milliseconds);
    const bool running = _refresh_timer->isActive() && !_replaying;
    _refresh_timer->setInterval(_refresh_interval);
    if (running)
        _refresh_timer->start();  // the next refresh comes one full interval later
    _update_data_age();
}

void MarketSession::set_auto_refresh(bool enabled) {
    _auto_refresh = enabled;
    if (_replaying)
        return;  // kept for the return to live
    if (enabled)
        _refresh_timer->start(_refresh_interval);
    else
        _refresh_timer->stop();
}

// ---- data age ---------------------------------------------------------------------------

MarketSession::DataAge MarketSession::data_age() const {
    if (_replaying)
        return DataAge::Replay;
    if (_last_read_failed)
        return DataAge::Failed;
    if (!_data_time)
        return DataAge::None;
    const qint64 age_ms = _data_time->msecsTo(clock_now::utc());
    return age_ms > 2LL * _refresh_interval ? DataAge::Stale : DataAge::Fresh;
}

void MarketSession::_update_data_age() {
    emit data_age_changed();
}

// ---- the KSE-100 job --------------------------------------------------------------------

void MarketSession::refresh_kse100() {
    if (_kse_jobs->busy())
        return;
    auto* worker = new KSE100Worker();
    connect(worker, &KSE100Worker::completed, this, &MarketSession::_kse_loaded);
    connect(worker, &KSE100Worker::failed, this, &MarketSession::_kse_failed);
    _kse_jobs->start(worker);
}

void MarketSession::_kse_loaded(const IndexReading& reading) {
    _index_offline = false;
    emit index_loaded(reading);
    if (!_index_candle_store) {
        emit index_stored(reading);
        return;
    }
    // The candle write touches two databases, so it runs on the history thread, in turn with
    // the snapshot saves; index_stored follows once the candle is stored.
    _history->submit(
        [this, store = _index_candle_store, reading] { _store_index_candle(store, reading); });
}

void MarketSession::_store_index_candle(const IndexCandleStore& store,
                                        const IndexReading& reading) {
    QString problem;
    bool ok = true;
    try {
        store(reading);
    } catch (...) {
        ok = false;
        problem = exception_message(std::current_exception(), QStringLiteral("unknown error"));
    }
    // The history thread ends before the session goes (see the destructor), and a call queued
    // to a session already gone is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, ok, problem, reading] {
            emit store_state(file_name_of(app_paths().MARKET_HISTORY_DB_FILE),
                             ok ? QString() : problem);
            if (ok)
                emit index_stored(reading);
            else
                emit index_store_failed(problem);
        },
        Qt::QueuedConnection);
}

void MarketSession::_kse_failed(const QString&) {
    _index_offline = true;
    emit index_failed();
}

// ---- the history hand-off ---------------------------------------------------------------

void MarketSession::_persist_market_history(const MarketFrame& records,
                                            const HistoryStores& stores) {
    bool ok = true;
    // The store being written, named on screen while it keeps failing.
    QString file_name = file_name_of(app_paths().HISTORY_DB_FILE);
    try {
        if (stores.save_snapshot)
            stores.save_snapshot(records);
        _report_store_state_later(file_name, {});
        file_name = file_name_of(app_paths().MARKET_HISTORY_DB_FILE);
        if (stores.update_daily_candles)
            stores.update_daily_candles(records);
        _report_store_state_later(file_name, {});
    } catch (...) {
        ok = false;
        const std::exception_ptr error = std::current_exception();
        append_error_log("History save", describe_exception(error));
        _report_store_state_later(file_name, exception_message(error));
    }
    emit history_task_done(ok);
}

void MarketSession::_report_store_state_later(const QString& file_name, const QString& problem) {
    // From the history thread; a call queued to a session already gone is dropped.
    QMetaObject::invokeMethod(
        this, [this, file_name, problem] { emit store_state(file_name, problem); },
        Qt::QueuedConnection);
}

// ---- the ledger read --------------------------------------------------------------------

void MarketSession::ledger_changed() {
    _read_portfolio_link();
}

void MarketSession::_read_portfolio_link() {
    if (_portfolio_jobs->busy()) {
        // The running read may predate the change; one more read follows it.
        _portfolio_reread = true;
        return;
    }
    _portfolio_reread = false;
    auto* worker = new PortfolioLinkWorker(_ledger, _portfolio_busy_timeout);
    connect(worker, &PortfolioLinkWorker::completed, this, &MarketSession::_portfolio_link_loaded);
    connect(worker, &PortfolioLinkWorker::failed, this, &MarketSession::_portfolio_link_failed);
    _portfolio_jobs->start(worker);
}

void MarketSession::_portfolio_link_loaded(const PortfolioLink& link) {
    _portfolio_link = link;
    _portfolio_link_stale = false;
    emit store_state(_ledger_file_name(), {});
    emit portfolio_link_done(true);
}

void MarketSession::_portfolio_link_failed(const QString& message) {
    // The worker has logged why; the last holdings stay.
    _portfolio_link_stale = true;
    emit store_state(_ledger_file_name(),
                     message.isEmpty() ? QStringLiteral("cannot be read") : message);
    emit portfolio_link_done(false);
}

QString MarketSession::_ledger_file_name() const {
    return file_name_of(_ledger);
}

void MarketSession::_portfolio_link_job_ended() {
    if (_portfolio_reread)
        _read_portfolio_link();
}
