#pragma once
// The all-market indicator scan without its widgets: the pending stocks, the results, the scan
// cache and its saves, the two engines (built afresh after a history import or download), the
// one-stock-per-tick timer and the reads that feed it.
//
// A tick only computes. The stocks' stored prices and candles are read ahead of the ticks on a
// job thread of their own, a batch of stocks per query and read-only, and handed back to the
// GUI thread; a tick whose stock has not been read yet waits for the next one. The Indicators
// page drives the controller and shows what it reports.

#include "analysis/hilega_milega.h"
#include "analysis/indicator_scan.h"
#include "analysis/smart_rsi.h"
#include "core/app_paths.h"
#include "core/fields.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "storage/indicator_scan_cache.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CoalescingFileWriter;
class JobRunner;
class QTimer;

// The files the scan reads and writes.
struct IndicatorScanPaths {
    std::filesystem::path history_db = app_paths().HISTORY_DB_FILE;
    std::filesystem::path market_history_db = app_paths().MARKET_HISTORY_DB_FILE;
    std::filesystem::path scan_cache = app_paths().INDICATOR_CACHE_FILE;
};

// What a stock's evaluation needs from storage: its prices of the engines' longer window and its
// newest candles for the ADX; or the reason the read failed.
struct ScanInput {
    std::vector<PricePoint> history;
    std::vector<DailyCandle> candles;
    std::string error;
};

// The inputs of a batch of stocks, in the order they were asked for: the stocks from `first`
// (their place in the scan) on, read at `now`, the moment they are evaluated at.
struct ScanInputBatch {
    std::size_t first = 0;
    QDateTime now;
    std::vector<std::string> symbols;
    std::vector<ScanInput> inputs;
};
Q_DECLARE_METATYPE(std::shared_ptr<ScanInputBatch>)

// Reads a batch of stocks' inputs at `now`: their prices of the engines' longer window before
// `now` and their newest candles, one query per store for the whole batch. A read that fails
// marks every stock of the batch with its message. Never throws.
ScanInputBatch read_scan_inputs(const std::vector<std::string>& symbols, const QDateTime& now,
                                const IndicatorScanPaths& paths);

// The job that runs read_scan_inputs on its own thread (JobRunner).
class ScanReadWorker : public QObject {
    Q_OBJECT
public:
    ScanReadWorker(std::vector<std::string> symbols, QDateTime now, IndicatorScanPaths paths,
                   unsigned long long generation, std::size_t first);

public slots:
    // completed(batch) with the inputs, then finished. Never throws.
    void run();

signals:
    void completed(std::shared_ptr<ScanInputBatch> batch, unsigned long long generation);
    void finished();

private:
    std::vector<std::string> _symbols;
    QDateTime _now;
    IndicatorScanPaths _paths;
    unsigned long long _generation;
    std::size_t _first;
};

class IndicatorScanController : public QObject {
    Q_OBJECT
public:
    // How many stocks one read asks for, how many reads run at once, and how far ahead of the
    // ticks the reads may go.
    static constexpr std::size_t READ_BATCH = 12;
    static constexpr std::size_t READ_JOBS = 2;
    static constexpr std::size_t READ_AHEAD = 24;
    static constexpr std::size_t SAVE_EVERY = 10;

    enum class ResumeOutcome { nothing_waiting, waiting_for_market, resumed };

    // Reads the cache file once and builds both engines with `settings`.
    explicit IndicatorScanController(IndicatorScanPaths paths = IndicatorScanPaths(),
                                     IndicatorSettings settings = default_indicator_settings(),
                                     QObject* parent = nullptr);
    ~IndicatorScanController() override;

    // A new scan of `rows` (a copy, in their order) from scratch: the results are cleared, the
    // active state saved and the timer started. False, with nothing changed, for no rows.
    bool start(const MarketFrame& rows);
    // Continues the saved unfinished scan over the current market rows of its pending symbols
    // (duplicates collapse, symbols no longer listed are dropped), beside its saved results.
    ResumeOutcome resume(const MarketFrame& rows);
    // The user's stop: the timer stops and the whole state (every result so far and the stocks
    // still pending) is saved as the unfinished scan, so a resume continues exactly here.
    void stop();
    // Stops the timer and keeps the pending stocks (a daily update runs); the file keeps the
    // last save. start() or resume() goes on from there.
    void pause();
    // The newest completed scan's results become the results (a running scan is stopped first,
    // as by stop()). False when no completed scan is saved.
    bool load_last();

    // One tick: evaluates the next pending stock once its inputs are read (nothing until then),
    // or finishes the scan when none is pending. Nothing while no scan runs.
    void tick();

    // New engines from the settings, so history stored since takes effect; inputs already read
    // for the running scan are read again.
    void rebuild_engines();
    SmartRSIEngine& smart() { return *_smart; }
    HilegaMilegaEngine& hilega() { return *_hilega; }
    const IndicatorSettings& settings() const { return _settings; }

    bool running() const;
    // The read-ahead jobs running now.
    QList<QThread*> read_threads() const;
    // True when the next pending stock's inputs have been read (a tick will evaluate it).
    bool next_ready() const;
    const std::vector<SharedScanResult>& results() const { return _results; }
    std::size_t pending_count() const { return _pending.size(); }
    // The next stock to scan, empty when none is pending.
    std::string next_symbol() const;
    // Results whose Smart RSI or Hilega-Milega signal is still building.
    std::size_t building_count() const { return _building; }
    // Stocks left out of this scan because their read or evaluation failed, and the first reason.
    int skipped_count() const { return _skipped; }
    const std::string& first_problem() const { return _first_problem; }
    const std::string& started_at() const { return _started_at; }

    // The cache as held in memory (what the file holds once the writer has caught up), and the
    // pending symbols of its unfinished scan.
    const IndicatorScans& cache() const { return _cache; }
    std::size_t saved_pending_count() const;
    // Blocks until every save handed to the writer has run; for shutdown and tests.
    void wait_for_cache_writes() const;

signals:
    // A result was appended to results().
    void result_added(const ScanResult& result);
    // The results were replaced as a whole (a resume or a load).
    void results_replaced();
    // The progress moved (a tick, a start, a resume).
    void progressed();
    // The scan finished with results and was stored as the newest completed scan.
    void completed(int count, int skipped);
    // The scan ended without a single result; nothing was stored as completed and the saved
    // unfinished scan stays resumable.
    void failed(const QString& reason, int skipped);
    // The timer started or stopped.
    void running_changed(bool running);
    // The cache in memory changed (a save was handed to the writer).
    void cache_changed();
    // The outcome of a save on the writer's thread: problem is empty when it was written.
    void cache_write_outcome(const QString& problem);

private:
    struct Pending {
        MarketRow row;
        std::string symbol;
        std::size_t place = 0;  // in the scan, from 0
        std::optional<ScanInput> input;
        QDateTime read_at;
    };

    void _begin(std::deque<Pending> pending, std::string started_at);
    void _set_running(bool running);
    void _finish();
    void _evaluate(Pending& next);
    void _save_active();
    void _submit_cache_write();
    void _request_reads();
    void _reads_arrived(std::shared_ptr<ScanInputBatch> batch, unsigned long long generation);
    void _forget_reads();
    void _replace_results(std::vector<SharedScanResult> results);

    IndicatorScanPaths _paths;
    IndicatorSettings _settings;
    std::unique_ptr<SmartRSIEngine> _smart;
    std::unique_ptr<HilegaMilegaEngine> _hilega;

    std::deque<Pending> _pending;
    // The place of the first pending stock not asked for yet.
    std::size_t _next_request = 0;
    // Tells the reads of an earlier scan (or of engines since replaced) from the current ones.
    unsigned long long _generation = 0;
    std::vector<SharedScanResult> _results;
    std::size_t _building = 0;
    std::string _started_at;
    int _skipped = 0;
    std::string _first_problem;

    IndicatorScans _cache;
    std::shared_ptr<IndicatorScanCache> _cache_file;
    std::unique_ptr<CoalescingFileWriter> _cache_writer;

    QTimer* _timer = nullptr;
    std::vector<JobRunner*> _reads;
};
