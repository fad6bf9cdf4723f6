#pragma once
// The market refresh cycle of the running program, apart from any window: the refresh and index
// timers, the market and KSE-100 jobs, the five-minute hand-off of the rows to the history
// thread, the ledger read the Scanner's holdings come from, how old the prices are, and the
// stores that keep failing. The window subscribes to its signals and hands the results to its
// pages; nothing here knows a widget.
//
// Frames come from one FrameSource. The live one reads the exchange portal; another source
// (a stored day played back) plugs in through set_frame_source without any change in the pages.

#include "core/fields.h"
#include "portal/kse100_index.h"
#include "workers/history_executor.h"
#include "workers/portfolio_link_worker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class HistoryWriter;
class JobRunner;
class QThread;
class QTimer;

// Where market frames come from. One read at a time: start_read() while a read runs is refused.
// Each read ends with exactly one of loaded or failed, then read_ended, all on the owner's
// thread.
class FrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts one read; false (and nothing starts) while one runs.
    virtual bool start_read() = 0;
    virtual bool busy() const = 0;
    // The running read's thread, for the close to stop and wait for; nullptr when idle.
    virtual QThread* read_thread() const = 0;
    // Whether a frame from here is the market as it is now: only live frames are handed to the
    // history and bring a failed index read back. A stored day played back is not live.
    virtual bool live() const { return true; }
    // For a source that is not live: the moment (UTC) its last frame shows; none otherwise.
    virtual std::optional<QDateTime> market_time() const { return std::nullopt; }

signals:
    void loaded(const MarketFrame& frame);
    void failed(const QString& message);
    // After loaded or failed; busy() is false again, so a slot may start the next read.
    void read_ended();
};

// The exchange portal: a MarketWorker (market watch and enrichment) on a fresh thread per read.
class PortalFrameSource : public FrameSource {
    Q_OBJECT
public:
    explicit PortalFrameSource(int limit = 500, QObject* parent = nullptr);
    ~PortalFrameSource() override;

    bool start_read() override;
    bool busy() const override;
    QThread* read_thread() const override;

private:
    int _limit;
    JobRunner* _jobs = nullptr;
};

class MarketSession : public QObject {
    Q_OBJECT
public:
    // The two stores the history task writes, in order; replaceable for tests.
    struct HistoryStores {
        std::function<void(const MarketFrame&)> save_snapshot;
        std::function<void(const MarketFrame&)> update_daily_candles;
    };
    // Where an index reading becomes today's index candle; replaceable for tests. Runs on the
    // history thread, queued behind the history tasks.
    using IndexCandleStore = std::function<void(const IndexReading&)>;

    // How current the prices are: fresh, older than two refresh intervals, or the last read
    // failed.
    // Replay: the frames are a stored day played back (see replay_time).
    enum class DataAge { None, Fresh, Stale, Failed, Replay };

    // `ledger` is the portfolio file whose holdings and buy zones go with every refresh. Reads
    // the portal until set_frame_source says otherwise. Nothing runs before start().
    explicit MarketSession(std::filesystem::path ledger, QObject* parent = nullptr);
    // Ends the history thread first (its tasks call back here), then stops running jobs.
    ~MarketSession() override;

    // Starts the refresh timer and the index timer, reads the ledger, and schedules the first
    // market read after 400 ms and the first index read after 900 ms.
    void start();
    // The close: both timers stop and stay stopped.
    void stop_timers();
    // The close, once nothing runs: queued history tasks are dropped, a running one completes.
    void shutdown_history();

    // Starts one market read unless one runs (then the call is dropped, not queued).
    void refresh_market();
    // refresh_market for callers whose change must show (the end of a 52-week job, a manual
    // range, a reload): while a read runs, one more runs after it instead of being dropped.
    void refresh_market_after_change();
    // Starts one KSE-100 read unless one runs: every five minutes, and at the first good live
    // market read after an index read failed.
    void refresh_kse100();

    // The refresh period becomes max(10000, milliseconds); a running timer restarts, so the
    // next refresh comes one full interval later.
    void set_refresh_interval(int milliseconds);
    // Starts or stops the refresh timer; the other callers of refresh_market still refresh.
    void set_auto_refresh(bool enabled);
    int refresh_interval() const { return _refresh_interval; }
    // "1 minute" from 60000 ms on, else "{seconds} seconds".
    QString interval_label() const;
    QTimer* refresh_timer() const { return _refresh_timer; }
    QTimer* index_timer() const { return _index_timer; }

    bool refresh_busy() const;
    bool index_busy() const;
    QThread* market_thread() const;
    FrameSource& frame_source() const { return *_source; }
    // Replaces where frames come from; refused (false) while a read runs.
    bool set_frame_source(std::unique_ptr<FrameSource> source);

    // A stored day played back: the live refreshes and index reads pause (their timers stop)
    // and frames come from `source`, which is not live, so nothing is handed to the history.
    // Refused (false) while a read runs. A second call replaces the replayed source.
    bool begin_replay(std::unique_ptr<FrameSource> source);
    // Back to the portal: the timers run again as they were and a live read starts at once.
    // A replay read still running is waited for.
    void end_replay();
    bool replaying() const { return _replaying; }
    // The moment (UTC) the replayed frame shows; none when not replaying or before its first.
    std::optional<QDateTime> replay_time() const;

    // The frame of the most recent successful read, empty frames included.
    const std::optional<MarketFrame>& last_market_frame() const { return _last_market_frame; }

    // The ledger changed: it is read again off the GUI thread (once more after a read that
    // runs now, which may predate the change).
    void ledger_changed();
    // The holdings and buy zones of the ledger's last good read; none before the first ends.
    const std::optional<PortfolioLink>& portfolio_link() const { return _portfolio_link; }
    bool portfolio_link_busy() const;
    // The last ledger read failed (a locked or damaged file): the next refresh tries again.
    bool portfolio_link_stale() const { return _portfolio_link_stale; }
    // How long a ledger read waits on a file another program has locked.
    void set_portfolio_busy_timeout(std::chrono::milliseconds timeout) {
        _portfolio_busy_timeout = timeout;
    }

    HistoryExecutor& history_executor() { return *_history; }
    void set_history_stores(HistoryStores stores) { _history_stores = std::move(stores); }
    void set_index_candle_store(IndexCandleStore store) { _index_candle_store = std::move(store); }

    DataAge data_age() const;
    // When the prices on screen were read (UTC); none before the first good read.
    const std::optional<QDateTime>& data_time() const { return _data_time; }

    // The threads of the jobs running now (market, index, ledger), for the close.
    QList<QThread*> running_threads() const;

    // The outcomes of the jobs; public so tests can drive the cycle without a portal.
    void _market_loaded(const MarketFrame& frame);
    void _market_failed(const QString& message);
    void _kse_loaded(const IndexReading& reading);
    void _kse_failed(const QString& message);
    void _persist_market_history(const MarketFrame& records, const HistoryStores& stores);
    // Re-reads the clock and announces the data age (also every second on its own).
    void _update_data_age();

signals:
    // A market read started.
    void refresh_started();
    // A read ended with a frame (maybe empty): the pages take it now. The hand-off and the
    // data age follow once every slot has run.
    void market_loaded(const MarketFrame& frame);
    // A read failed; the last frame stays.
    void market_failed(const QString& message);
    // A KSE-100 reading, at once; its candle is stored behind the history tasks, then
    // index_stored (or index_store_failed with the reason).
    void index_loaded(const IndexReading& reading);
    void index_stored(const IndexReading& reading);
    void index_store_failed(const QString& problem);
    // The index read failed: the last reading is no longer live.
    void index_failed();
    // The data age or the age text may have changed (every second, and after each read).
    void data_age_changed();
    // A store worked (`problem` empty) or failed with `problem`; `file_name` names its file.
    void store_state(const QString& file_name, const QString& problem);
    // A history task ended; `ok` is false when a store failed (emitted from the history thread).
    void history_task_done(bool ok);
    // A ledger read ended: portfolio_link() holds its result (or, on failure, the last one).
    void portfolio_link_done(bool ok);

private:
    // `source` becomes where frames come from (owned here), its signals connected.
    void _use_source(std::unique_ptr<FrameSource> source);
    void _read_ended();
    void _read_portfolio_link();
    void _portfolio_link_loaded(const PortfolioLink& link);
    void _portfolio_link_failed(const QString& message);
    void _portfolio_link_job_ended();
    void _store_index_candle(const IndexCandleStore& store, const IndexReading& reading);
    void _report_store_state_later(const QString& file_name, const QString& problem);
    QString _ledger_file_name() const;

    std::filesystem::path _ledger;
    std::unique_ptr<FrameSource> _source;
    QTimer* _refresh_timer = nullptr;
    QTimer* _index_timer = nullptr;
    QTimer* _data_age_timer = nullptr;
    int _refresh_interval = 30000;
    // A change asked for a refresh while one ran: one more follows it.
    bool _refresh_after_current = false;
    std::optional<MarketFrame> _last_market_frame;
    std::optional<QDateTime> _data_time;
    bool _last_read_failed = false;
    bool _replaying = false;
    // The last live frame, kept while a replay shows others.
    std::optional<MarketFrame> _live_frame;
    // Whether the refresh timer runs when not replaying (the user's pause).
    bool _auto_refresh = true;
    std::optional<QDateTime> _last_history_hand_off;

    JobRunner* _kse_jobs = nullptr;
    // The last index read failed: the first good market read reads the index again.
    bool _index_offline = false;

    JobRunner* _portfolio_jobs = nullptr;
    std::optional<PortfolioLink> _portfolio_link;
    // A ledger change came while a read ran: read again when it ends.
    bool _portfolio_reread = false;
    bool _portfolio_link_stale = false;
    std::chrono::milliseconds _portfolio_busy_timeout = PORTFOLIO_BUSY_TIMEOUT;

    HistoryStores _history_stores;
    IndexCandleStore _index_candle_store;
    // Declared before the executor: the executor's thread, which uses the writer, ends first.
    std::unique_ptr<HistoryWriter> _history_writer;
    std::unique_ptr<HistoryExecutor> _history;
};
