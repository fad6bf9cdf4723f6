#pragma once
// The trader's own marks on the daily chart: the trades of the symbol from the portfolio ledger
// with the average cost of the open holding, the levels of a tracked group call, and the
// enabled price alerts. read_chart_marks() reads them from the stores without writing anything,
// for a background job (ChartReadWorker) to run off the GUI thread.

#include "core/app_paths.h"
#include "storage/history_db.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One buy or sell of the symbol.
struct ChartTrade {
    std::string date;  // YYYY-MM-DD of occurred_at
    std::string time;  // HH:MM of occurred_at, empty when it has none
    bool buy = true;
    double quantity = 0.0;
    double price = 0.0;
};

// A tracked (active) group call's levels; 0 where the call does not give one.
struct ChartCallLevels {
    double entry_low = 0.0;
    double entry_high = 0.0;
    double tp1 = 0.0;
    double tp2 = 0.0;
    double stop = 0.0;
};

// An enabled price alert: above (Price Above) or below (Price Below) its threshold.
struct ChartAlertLevel {
    double price = 0.0;
    bool above = true;
};

struct ChartMarks {
    std::vector<ChartTrade> trades;       // oldest first
    std::optional<double> average_cost;   // of the open holding, none when nothing is held
    bool trades_unavailable = false;      // the ledger could not be read
    QString trades_problem;               // why, for the log
    std::optional<ChartCallLevels> call;  // the newest active call of the symbol
    std::vector<ChartAlertLevel> alerts;
};

struct ChartMarkPaths {
    std::filesystem::path portfolio_db = app_paths().PORTFOLIO_DB_FILE;
    std::filesystem::path group_calls = app_paths().GROUP_CALLS_FILE;
    std::filesystem::path alert_rules = app_paths().ALERT_RULES_FILE;
};

// The marks of `symbol` (trimmed, upper-cased). Read-only: missing files give no marks and
// nothing is created. A ledger that cannot be read (locked past a short wait, not a database)
// sets trades_unavailable; a damaged calls or alerts file gives no levels from it. Never throws.
ChartMarks read_chart_marks(const std::string& symbol, const ChartMarkPaths& paths);

// One snapshot of the intraday price line.
struct ChartIntradayPoint {
    long long utc_ms = 0;
    double price = 0.0;
    long long volume = 0;  // the day's cumulative volume
};

// The stored snapshots of `symbol` on the PKT day `day`, oldest first, prices above 0 only.
// Read-only; throws SQLite::Exception for a file that is not this database.
std::vector<ChartIntradayPoint> read_chart_intraday(const std::string& symbol, const QDate& day,
                                                    const std::filesystem::path& history_db);

// A read of the chart's run on a job's thread (JobRunner): `job` runs there, then finished.
class ChartReadWorker : public QObject {
    Q_OBJECT
public:
    explicit ChartReadWorker(std::function<void()> job, QObject* parent = nullptr);

public slots:
    void run();

signals:
    void finished();

private:
    std::function<void()> _job;
};
