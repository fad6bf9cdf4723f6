/*
 * Scans a market list stock by stock from a timer while read jobs fetch the stored history ahead
 * of it. start() and resume() fill the pending list, _request_reads() gives batches of it to idle
 * runners, _reads_arrived() attaches the rows to their stocks, and each tick evaluates the front
 * stock once its rows are there. A generation number ties each read to the state it was asked for,
 * so answers that come after _forget_reads() are ignored. Unfinished and completed scans go to the
 * cache file through the coalescing writer.
 */
#include "indicator_scan_controller.h"

#include "analysis/trend_confirmation.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "workers/coalescing_file_writer.h"
#include "workers/job_runner.h"
#include "workers/worker_support.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace {

constexpr int ADX_PERIOD = 14;

QString local_stamp(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Hands each asked symbol its rows: moved out for its last occurrence in the batch, copied for
// an earlier one (a market list may name a stock twice).
template <class Rows, class Found>
void hand_out(const std::vector<std::string>& symbols, Found& found, std::vector<ScanInput>& inputs,
              Rows ScanInput::*member) {
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        auto it = found.find(symbols[i]);
        // A symbol with no stored rows keeps its default member and gets no error, so it is still
        // evaluated.
        if (it == found.end())
            continue;
        // For A, B, A the first A finds its repeat and copies, the last finds none and moves.
        // Moving at the first would leave the later one without its rows.
        bool again = false;
        for (std::size_t j = i + 1; j < symbols.size() && !again; ++j)
            again = symbols[j] == symbols[i];
        if (again)
            inputs[i].*member = it->second;
        else
            inputs[i].*member = std::move(it->second);
    }
}

}  // namespace

// Reads the two stores in independent steps: when the first fails, the second still runs, and an
// input keeps the first message it got. Errors travel inside the inputs instead of as exceptions,
// and _evaluate() turns them into skipped stocks. inputs[i] belongs to symbols[i] throughout.
ScanInputBatch read_scan_inputs(const std::vector<std::string>& symbols, const QDateTime& now,
                                const IndicatorScanPaths& paths) {
    ScanInputBatch batch;
    batch.now = now;
    batch.symbols = symbols;
    const std::string since = history_window_start(now, HM_HISTORY_DAYS);
    batch.inputs.resize(symbols.size());
    const auto fail_all = [&](const std::string& message) {
        for (ScanInput& input : batch.inputs)
            if (input.error.empty())
                input.error = message;
    };
    try {
        auto prices = read_symbols_prices_since(symbols, since, paths.history_db);
        hand_out(symbols, prices, batch.inputs, &ScanInput::history);
    } catch (...) {
        fail_all(exception_message(std::current_exception()).toStdString());
    }
    try {
        auto candles = read_daily_candles_of(symbols, ADX_CANDLES, paths.market_history_db);
        hand_out(symbols, candles, batch.inputs, &ScanInput::candles);
    } catch (...) {
        fail_all(exception_message(std::current_exception()).toStdString());
    }
    return batch;
}

ScanReadWorker::ScanReadWorker(std::vector<std::string> symbols, QDateTime now,
                               IndicatorScanPaths paths, unsigned long long generation,
                               std::size_t first)
    : _symbols(std::move(symbols)),
      _now(std::move(now)),
      _paths(std::move(paths)),
      _generation(generation),
      _first(first) {}

void ScanReadWorker::run() {
    auto batch = std::make_shared<ScanInputBatch>(read_scan_inputs(_symbols, _now, _paths));
    // Tells _reads_arrived() where in the scan list the batch begins.
    batch->first = _first;
    emit completed(std::move(batch), _generation);
    emit finished();
}

IndicatorScanController::IndicatorScanController(IndicatorScanPaths paths,
                                                 IndicatorSettings settings, QObject* parent)
    : QObject(parent),
      _paths(std::move(paths)),
      _settings(std::move(settings)),
      _cache_file(std::make_shared<IndicatorScanCache>(_paths.scan_cache)),
      _cache_writer(std::make_unique<CoalescingFileWriter>("the indicator scan cache")),
      _timer(new QTimer(this)) {
    qRegisterMetaType<std::shared_ptr<ScanInputBatch>>();
    for (std::size_t k = 0; k < READ_JOBS; ++k) {
        auto* reads = new JobRunner(this);
        // A runner that becomes free asks for the next batch itself, so reading ahead does not
        // wait for a tick.
        connect(reads, &JobRunner::job_finished, this, &IndicatorScanController::_request_reads);
        _reads.push_back(reads);
    }
    // The timer is not running yet, so the read request inside this call does nothing.
    rebuild_engines();
    _cache = _cache_file->load();
    // Each timeout handles at most one stock and then returns to the event loop, so other events
    // are served during a long scan.
    _timer->setInterval(1);
    connect(_timer, &QTimer::timeout, this, &IndicatorScanController::tick);
}

IndicatorScanController::~IndicatorScanController() {
    _timer->stop();
    // The reads post their rows here: they end while the controller still exists.
    std::vector<JobRunner*> reads;
    // Emptied before the deletes, so a read request made while the runners end finds none to start
    // a job on.
    reads.swap(_reads);
    for (JobRunner* runner : reads)
        delete runner;
    // Destroying the writer runs the save that still waits and joins its thread. That must happen
    // while this object exists, because the write uses the controller pointer on that thread.
    _cache_writer.reset();
}

QList<QThread*> IndicatorScanController::read_threads() const {
    QList<QThread*> threads;
    for (const JobRunner* reads : _reads) {
        if (reads->thread() != nullptr)
            threads.append(reads->thread());
    }
    return threads;
}

// Results already made are kept; the new engines apply to the stocks still pending.
void IndicatorScanController::rebuild_engines() {
    _smart = std::make_unique<SmartRSIEngine>(_settings, _paths.history_db);
    _hilega = std::make_unique<HilegaMilegaEngine>(_settings, _paths.history_db);
    // What was read before the new history arrived is read again.
    _forget_reads();
    _request_reads();
}

bool IndicatorScanController::running() const {
    return _timer->isActive();
}

// Also true with nothing pending, because the next tick then finishes the scan without waiting for
// a read.
bool IndicatorScanController::next_ready() const {
    return running() && (_pending.empty() || _pending.front().input.has_value());
}

std::string IndicatorScanController::next_symbol() const {
    return _pending.empty() ? std::string() : _pending.front().symbol;
}

std::size_t IndicatorScanController::saved_pending_count() const {
    return _cache.active ? _cache.active->pending_symbols.size() : 0;
}

void IndicatorScanController::wait_for_cache_writes() const {
    _cache_writer->wait_until_idle();
}

bool IndicatorScanController::start(const MarketFrame& rows) {
    if (rows.empty())
        return false;
    _set_running(false);
    _forget_reads();
    std::deque<Pending> pending;
    // Places run from 0 without gaps and stocks leave only at the front, so a stock's index in
    // _pending is its place minus the front's place. After three stocks are done, place 7 is at
    // index 4.
    for (const MarketRow& row : rows)
        pending.push_back(Pending{row, indicator_row::symbol(row), pending.size(), {}, {}});
    _replace_results({});
    _begin(std::move(pending), local_stamp(clock_now::local()).toStdString());
    // Saved before the first stock, so a scan broken off early can be resumed with its whole list.
    _save_active();
    return true;
}

IndicatorScanController::ResumeOutcome IndicatorScanController::resume(const MarketFrame& rows) {
    if (!_cache.active || _cache.active->pending_symbols.empty())
        return ResumeOutcome::nothing_waiting;
    if (rows.empty())
        return ResumeOutcome::waiting_for_market;
    // A copy, so a slot that reacts to the signals below by saving another scan cannot change what
    // is being resumed.
    const ActiveScan saved = *_cache.active;
    std::unordered_map<std::string, const MarketRow*> by_symbol;
    // emplace keeps the first row when the market names a symbol twice.
    for (const MarketRow& row : rows)
        by_symbol.emplace(indicator_row::symbol(row), &row);
    std::deque<Pending> pending;
    std::set<std::string> taken;
    for (const std::string& symbol : saved.pending_symbols) {
        auto it = by_symbol.find(symbol);
        // Stocks gone from the market and repeats are left out: a saved A, B, A with B gone gives
        // just A, at place 0. If nothing remains, the first tick goes straight to _finish().
        if (it == by_symbol.end() || !taken.insert(symbol).second)
            continue;
        pending.push_back(Pending{*it->second, symbol, pending.size(), {}, {}});
    }
    _set_running(false);
    _forget_reads();
    _replace_results(saved.results);
    _begin(std::move(pending), saved.started_at.empty()
                                   ? local_stamp(clock_now::local()).toStdString()
                                   : saved.started_at);
    return ResumeOutcome::resumed;
}

void IndicatorScanController::stop() {
    if (!running())
        return;
    _set_running(false);
    _forget_reads();
    _save_active();
}

// Unlike stop(), this saves nothing: what can be resumed from the cache is the active scan as last
// saved.
void IndicatorScanController::pause() {
    _set_running(false);
    _forget_reads();
}

bool IndicatorScanController::load_last() {
    if (_cache.scans.empty())
        return false;
    // Must come before the list is cleared, because it saves a running scan together with its
    // pending stocks.
    stop();
    _pending.clear();
    _replace_results(_cache.scans.back().results);
    return true;
}

void IndicatorScanController::_replace_results(std::vector<SharedScanResult> results) {
    _results = std::move(results);
    _building = 0;
    for (const SharedScanResult& result : _results)
        if (scan_result_building(*result))
            ++_building;
    emit results_replaced();
}

void IndicatorScanController::_begin(std::deque<Pending> pending, std::string started_at) {
    _pending = std::move(pending);
    _next_request = _pending.empty() ? 0 : _pending.front().place;
    _started_at = std::move(started_at);
    _skipped = 0;
    _first_problem.clear();
    // Must come before the read request, which does nothing while the timer is stopped.
    _set_running(true);
    _request_reads();
    emit progressed();
}

void IndicatorScanController::_set_running(bool running) {
    // Stopping an idle scan emits nothing, so callers need not check first. Starting over a
    // running scan emits false and then true.
    if (running == _timer->isActive())
        return;
    if (running)
        _timer->start();
    else
        _timer->stop();
    emit running_changed(running);
}

void IndicatorScanController::tick() {
    if (!running())
        return;
    if (_pending.empty()) {
        _finish();
        return;
    }
    if (!_pending.front().input) {
        _request_reads();  // waiting for the read of this stock
        return;
    }
    // Off the list before it is evaluated, so the save below does not list it as pending as well
    // as among the results.
    Pending next = std::move(_pending.front());
    _pending.pop_front();
    const std::size_t before = _results.size();
    _evaluate(next);
    // A skipped stock adds no result. Without the size comparison, a run of skips at a multiple of
    // SAVE_EVERY would save again for each of them.
    if (_results.size() > before && _results.size() % SAVE_EVERY == 0)
        _save_active();
    // The front has moved on by one stock, which may bring the next batch within the read-ahead
    // limit.
    _request_reads();
    emit progressed();
}

void IndicatorScanController::_evaluate(Pending& next) {
    try {
        const ScanInput& input = *next.input;
        // Thrown here so that a failed read takes the same skip path as a failing engine.
        if (!input.error.empty())
            throw std::runtime_error(input.error);
        // At the moment the rows were read: the engines' windows are those of the read.
        const QDateTime& now = next.read_at;
        const SmartRSIResult smart = _smart->analyze_history(next.row, input.history, now);
        const HilegaMilegaResult hilega = _hilega->analyze_history(next.row, input.history, now);
        const TrendResult trend = trend_of_candles(input.candles, ADX_PERIOD);
        // Numbers follow the results and not the places: after 4 results and 2 skips, the next
        // stock gets 5.
        auto result = std::make_shared<const ScanResult>(
            make_scan_result(next.row, _results.size() + 1, smart, hilega, trend));
        if (scan_result_building(*result))
            ++_building;
        _results.push_back(result);
        emit result_added(*result);
    } catch (const std::exception& error) {
        // One unreadable database can fail every stock, so only the first problem is logged and
        // kept for _finish(), while the count covers them all.
        if (_skipped++ == 0) {
            _first_problem = error.what();
            append_error_log("Indicator scan", next.symbol + ": " + error.what());
        }
    }
}

void IndicatorScanController::_finish() {
    _set_running(false);
    _forget_reads();
    if (_results.empty()) {
        // Nothing was scanned (an unreadable history skips every stock): this is no completed
        // scan and must not push a good one out. The unfinished scan as last saved stays
        // resumable.
        const QString reason = _first_problem.empty()
                                   ? QStringLiteral("no stock of the list could be scanned")
                                   : QString::fromStdString(_first_problem);
        emit failed(reason, _skipped);
        return;
    }
    add_completed_scan(
        _cache,
        CompletedScan{_started_at, local_stamp(clock_now::local()).toStdString(), _results});
    _submit_cache_write();
    emit completed(static_cast<int>(_results.size()), _skipped);
}

void IndicatorScanController::_save_active() {
    ActiveScan active;
    active.started_at = _started_at;
    active.results = _results;
    active.pending_symbols.reserve(_pending.size());
    // Only symbols are saved; resume() takes the rows from the market list it is given.
    for (const Pending& pending : _pending)
        active.pending_symbols.push_back(pending.symbol);
    _cache.active = std::move(active);
    _submit_cache_write();
}

void IndicatorScanController::_submit_cache_write() {
    // The state is copied here (shared results, so pointers only) and written on the writer's
    // thread; the outcome comes back to this controller.
    _cache_writer->submit(
        [file = _cache_file, state = _cache, owner = QPointer<IndicatorScanController>(this)] {
            QString problem;
            try {
                file->write(state);
            } catch (const std::exception& error) {
                problem = QString::fromUtf8(error.what());
                // An empty text stands for success in cache_write_outcome, so a failure without a
                // message needs some text.
                if (problem.isEmpty())
                    problem = QStringLiteral("Unknown error");
            }
            // Queued, so the signal is emitted on the controller's thread; it is posted after a
            // successful write too.
            QMetaObject::invokeMethod(
                owner.data(),
                [owner, problem] {
                    if (owner)
                        emit owner->cache_write_outcome(problem);
                },
                Qt::QueuedConnection);
            if (!problem.isEmpty())
                throw std::runtime_error(problem.toStdString());  // the writer logs it
        });
    emit cache_changed();
}

// Reads under way are not stopped; the raised number makes their answers stale. Since the rows
// already attached are dropped as well, reading starts again at the front stock.
void IndicatorScanController::_forget_reads() {
    ++_generation;
    _next_request = _pending.empty() ? 0 : _pending.front().place;
    for (Pending& pending : _pending)
        pending.input.reset();
}

// Gives each idle runner the next unread stretch of the list. If the front is place 20,
// _next_request is 30 and READ_BATCH were 10, the batch takes places 30 to 39, at indexes 10 to 19
// of _pending.
void IndicatorScanController::_request_reads() {
    if (!running() || _pending.empty())
        return;
    const std::size_t first = _pending.front().place;
    const std::size_t end = first + _pending.size();
    for (JobRunner* reads : _reads) {
        // Checked only where a batch begins, so one that starts just inside the read-ahead limit
        // may run past it by up to READ_BATCH - 1 stocks.
        if (_next_request >= end || _next_request >= first + READ_AHEAD)
            return;
        if (reads->busy())
            continue;
        std::vector<std::string> symbols;
        for (std::size_t place = _next_request; place < end && symbols.size() < READ_BATCH; ++place)
            symbols.push_back(_pending[place - first].symbol);
        auto* worker =
            new ScanReadWorker(symbols, clock_now::utc(), _paths, _generation, _next_request);
        connect(worker, &ScanReadWorker::completed, this, &IndicatorScanController::_reads_arrived);
        // The mark moves only when the job really started; a refused batch is asked for again by a
        // later call.
        if (reads->start(worker))
            _next_request += symbols.size();
    }
}

void IndicatorScanController::_reads_arrived(std::shared_ptr<ScanInputBatch> batch,
                                             unsigned long long generation) {
    // Parallel reads may answer in any order, which does no harm: each batch fills its own places,
    // and tick() waits only for the front one.
    if (generation != _generation || !batch || _pending.empty())
        return;
    const std::size_t first = _pending.front().place;
    for (std::size_t i = 0; i < batch->inputs.size(); ++i) {
        // With a batch from place 30 and the front at 20, i = 3 gives place 33 and index 13.
        // Testing for a place before the front comes first because the unsigned subtraction would
        // wrap around.
        const std::size_t place = batch->first + i;
        // Stocks are taken off the list only once read, so a read's stocks are still pending.
        if (place < first || place - first >= _pending.size())
            continue;
        Pending& pending = _pending[place - first];
        if (pending.symbol != batch->symbols[i]) {
            // Not the stocks this read was asked for (it cannot happen within one generation):
            // read again from the first pending stock rather than wait for it forever.
            _forget_reads();
            _request_reads();
            return;
        }
        pending.input = std::move(batch->inputs[i]);
        pending.read_at = batch->now;
    }
}
