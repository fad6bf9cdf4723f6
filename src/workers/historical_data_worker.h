#pragma once
// One daily-history job: brings the stored daily candles of a list of stocks up to date from
// the portal's monthly table, downloading only the stretch each stock is missing. Lives on its
// own thread for the length of one job.

#include "storage/daily_candle_store.h"
#include "workers/worker_support.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// A stock counts as fully downloaded once it holds this many candles; later jobs then only
// top up its last weeks.
inline constexpr int FULL_HISTORY_CANDLES = 45;
// The shortest first download, whatever the caller asks for.
inline constexpr int MIN_INITIAL_DAYS = 60;

// The first day to download for one stock on `today`. A stock with a stored newest date that
// reads as YYYY-MM-DD and at least FULL_HISTORY_CANDLES candles starts at the earlier of
// today - 14 days and newest - 7 days: never less than the last 14 days, and after a break of
// more than a week or two every day since a week before the newest stored one. Any other
// stock, and one without coverage, starts at today - initial_days.
QDate download_window_start(const std::optional<CandleCoverage>& coverage, const QDate& today,
                            int initial_days);

class HistoricalDataWorker : public QObject {
    Q_OBJECT
public:
    // How the worker waits between attempts and between stocks; returns false when the wait was
    // cut short because the thread is being stopped.
    using PauseFunction = std::function<bool(std::chrono::milliseconds)>;

    // `symbols` are trimmed and upper-cased, empty ones and repeats dropped, and sorted;
    // `initial_days` is raised to at least MIN_INITIAL_DAYS.
    explicit HistoricalDataWorker(const QStringList& symbols, int initial_days = 120,
                                  QObject* parent = nullptr);

    // Replaces the waits (1.0 s and 2.5 s before the second and third attempt, 0.12 s after
    // every stock); tests record them instead of sleeping.
    void set_pause_function(PauseFunction pause) { _pause = std::move(pause); }

    const QStringList& symbols() const { return _symbols; }
    int initial_days() const { return _initial_days; }

public slots:
    // Walks the stocks in order: progress for each, then completed with the totals (also when
    // the thread was asked to stop, with the counts so far), or failed for an error outside the
    // downloads (a database error); finished always last. Never throws.
    void run();

signals:
    // `rows` is the number of records downloaded for `symbol`, -1 when it failed or gave none.
    void progress(int index, int total, const QString& symbol, int rows);
    void completed(int imported, int skipped, int failures, int total);
    void failed(const QString& message);
    void finished();

private:
    // The waits before the second and third attempt, and after every stock.
    static constexpr std::chrono::milliseconds RETRY_PAUSES[2] = {std::chrono::milliseconds(1000),
                                                                  std::chrono::milliseconds(2500)};
    static constexpr std::chrono::milliseconds SYMBOL_PAUSE{120};
    static constexpr int ATTEMPTS = 3;

    QStringList _symbols;
    int _initial_days;
    // Real waits unless replaced; a stop request cuts them short.
    PauseFunction _pause = &sleep_unless_stopped;
};
