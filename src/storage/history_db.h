#pragma once
// psx_history.db: the intraday snapshots of the whole market and the imported daily closes.
//
// Every operation opens its own connection, runs as one transaction and closes the connection
// before it returns (only HistoryWriter, the history thread's writer, keeps one open), so the
// market thread, the history thread, the momentum thread and the pages can all use the file at
// once: write-ahead logging lets readers go on while the single writer writes, and the busy wait
// covers writer against writer. Readers open the file read-only and never create or upgrade it;
// the writers bring the schema up to date. Rows are never deleted.
//
// This file stores and reads; the scores made from what it reads are computed in
// analysis/history_scores.h.

#include "core/app_paths.h"
#include "core/fields.h"

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// How long an operation waits on a database another connection has locked before it fails.
inline constexpr std::chrono::milliseconds HISTORY_BUSY_TIMEOUT{15000};

// The wait every new connection gets; HISTORY_BUSY_TIMEOUT unless changed. Tests shorten it so
// a lock held by another connection fails fast instead of after 15 seconds.
std::chrono::milliseconds history_busy_timeout();
void set_history_busy_timeout(std::chrono::milliseconds wait);

// record_source of imported daily closes; live snapshots leave it null.
inline constexpr const char* OHLCV_IMPORT_SOURCE = "OHLCV_IMPORT";

// Opens (creating when missing) the database and its folder, switches it to write-ahead logging
// where the file allows it, and brings the schema up to date: the table, the columns added by
// later versions (older files keep every row) and the indexes. Throws SQLite::Exception when the
// file is not a database or stays locked longer than history_busy_timeout(), and
// std::filesystem::filesystem_error when the folder cannot be made.
SQLite::Database get_connection(const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// Stores one snapshot of enriched market rows, all stamped with the same local and UTC time.
// Unreadable numbers are stored as 0, missing texts as empty. An empty list stores nothing and
// does not touch the file. Throws on any database failure; nothing of the snapshot is kept then.
void save_history_snapshot(const MarketFrame& records,
                           const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// The history thread's one writer of psx_history.db. It opens its connection (and brings the
// schema up to date) at the first snapshot and keeps it, with the insert ready, for its
// lifetime, so a snapshot costs its rows only. A failed save drops the connection and the next
// save opens a fresh one; so does a save that finds another file or none at the path (the file
// deleted, moved away or replaced), which would otherwise go on writing into a file nobody
// reads. Use it from one thread at a time.
class HistoryWriter {
public:
    explicit HistoryWriter(std::filesystem::path db_path = app_paths().HISTORY_DB_FILE);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Same contract as save_history_snapshot.
    void save_snapshot(const MarketFrame& records);

    const std::filesystem::path& db_path() const { return _db_path; }

private:
    struct Open;
    void _open();

    std::filesystem::path _db_path;
    std::unique_ptr<Open> _open_db;
};

// One stored price of a symbol, as the history reads give it.
struct PricePoint {
    std::string
        snapshot_time;  // local "YYYY-MM-DD HH:MM:SS" as stored (imports: trade date 23:59:59)
    std::string snapshot_utc;  // "YYYY-MM-DDTHH:MM:SS+00:00" as stored; may be empty (old rows)
    double current = 0.0;
    bool imported = false;  // record_source is OHLCV_IMPORT_SOURCE

    bool operator==(const PricePoint&) const = default;
};

// Rows of `symbol` (matched exactly; stored symbols are upper case) with snapshot_time >= since
// (text compare) and current > 0, ascending by snapshot_time then id, answered from the index
// idx_stock_history_symbol_time alone (files whose writer has not run since it was added are
// read through the table, more slowly). Read-only: a missing file
// or table gives an empty list and creates nothing. Throws SQLite::Exception for a file that
// cannot be read as this database.
std::vector<PricePoint> read_symbol_prices_since(
    const std::string& symbol, const std::string& since,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// The `count` newest rows of `symbol` with current > 0 (by snapshot_time, then id), returned in
// ascending order; a count below 1 gives none. Same read-only rules.
std::vector<PricePoint> read_symbol_latest_prices(
    const std::string& symbol, int count,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// Upserts historical daily closes. Each row has "symbol", "trade_date" (text starting with
// YYYY-MM-DD), "close" and "volume". Rows with an empty symbol, a date that is not exactly ten
// characters or a close <= 0 are skipped; a symbol and date imported before get the new close,
// volume and UTC stamp. Returns the number of rows accepted (0 for an empty list, without
// opening the file). Throws on any database failure.
int import_daily_closes(const std::vector<nlohmann::ordered_json>& rows,
                        const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// A trading-day band of the exchange: its key ("Opening" ... "Closing") and its label.
struct SessionBucket {
    std::string key;
    std::string label;
};

// The band of a moment, read in PKT whatever zone the moment carries; none on weekends, before
// 09:30 and after the last band (whose final minute still counts: 15:30:59 Mon-Thu, 16:30:59 Fri).
std::optional<SessionBucket> _psx_session_bucket(const QDateTime& moment);

// One stored row of today's trading, as the intraday timing reads it.
struct IntradayPoint {
    long long utc_ms = 0;  // snapshot_utc as milliseconds since the epoch
    double price = 0.0;    // current, by the store's number rule
    long long volume = 0;  // the day's cumulative volume, by the store's number rule

    bool operator==(const IntradayPoint&) const = default;
};

// The rows of the PKT calendar day `pkt_day` (found by snapshot_utc), per symbol (trimmed,
// upper case; empty symbols left out). Rows whose snapshot_utc does not read as an ISO 8601
// moment (one without an offset counts as UTC) are left out. Each symbol's points are in the
// order of the stored symbol, then of the stamp as text, then of insertion. Read-only: a missing
// file or table gives an empty map and creates nothing. Throws SQLite::Exception for a file that
// cannot be read as this database.
std::unordered_map<std::string, std::vector<IntradayPoint>> read_intraday_points(
    const QDate& pkt_day, const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// One symbol's first and last rows of a period in time (the rows with snapshot_time >= since,
// in the order of snapshot_time, then id, whatever their source) and its signal counts over
// the period. A rank of 0 or less (an imported close has none) is unknown: the ranks are those
// of the first and last rows of the period whose rank is known, both 0 when no row has one.
// Numbers are read by the store's number rule.
struct MomentumWindow {
    std::string symbol;
    double first_price = 0.0;
    double first_volume = 0.0;
    double first_rank = 0.0;  // the first known rank of the period, 0 when none is known
    double last_price = 0.0;
    double last_volume = 0.0;
    double last_rank = 0.0;      // the last known rank of the period, 0 when none is known
    double last_change = 0.0;    // the last row's change_percent
    long long strong_count = 0;  // rows whose signal is "Strong Watch"
    long long watch_count = 0;   // rows whose signal is "Watch"
};

// The window of every symbol with at least two rows whose snapshot_time >= since (text
// compare), in symbol order. Same read-only rules as read_intraday_points.
std::vector<MomentumWindow> read_momentum_windows(
    const std::string& since, const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// read_momentum_windows over the rows with since <= snapshot_time <= until only, as the
// history stood at `until` (a replayed moment). Same read-only rules.
std::vector<MomentumWindow> read_momentum_windows_until(
    const std::string& since, const std::string& until,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// The statements of the reads above, for checks of their query plans. Parameters in order:
// symbol and since; symbol; the UTC start and end of the day; since (the period's groups);
// symbol and since (a symbol's first or last row of the period, or the first or last with a
// known rank); symbol (its newest row).
namespace history_read_sql {
extern const char* const SYMBOL_PRICES_SINCE;
extern const char* const SYMBOL_LATEST_PRICES;
extern const char* const DAY_POINTS;
extern const char* const MOMENTUM_WINDOWS;
extern const char* const PERIOD_FIRST_ROW;
extern const char* const PERIOD_LAST_ROW;
extern const char* const PERIOD_FIRST_RANK;
extern const char* const PERIOD_LAST_RANK;
extern const char* const LAST_SNAPSHOT;
}  // namespace history_read_sql

// The newest stored row of a symbol in time (the latest snapshot_time, then the largest row id,
// whatever its source): an imported close is the newest only when its date is.
struct LastSnapshot {
    double current = 0.0;
    double volume = 0.0;
    double rank = 0.0;
};

// The newest stored row of each of `symbols` (matched exactly, stored symbols are upper case),
// read without changing the file: no schema is created and a missing file gives an empty map.
// Symbols with no row are absent from the map. Throws SQLite::Exception when the file cannot
// be read as this database.
std::unordered_map<std::string, LastSnapshot> last_snapshots(
    const std::vector<std::string>& symbols,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// read_symbol_prices_since for many symbols at once, as the indicator scan reads ahead of its
// ticks: one read-only connection and one read transaction (one consistent view), the symbols
// asked in groups of up to 400 per query, each group one range of idx_stock_history_symbol_time
// per symbol. Each symbol asked (matched exactly, duplicates asked once) maps to its rows with
// snapshot_time >= since and current > 0, ascending by snapshot_time then id; symbols without
// such rows are absent. Same read-only rules: a missing file or table gives an empty map and
// creates nothing; a file that cannot be read as this database throws SQLite::Exception.
std::unordered_map<std::string, std::vector<PricePoint>> read_symbols_prices_since(
    const std::vector<std::string>& symbols, const std::string& since,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// ---- a stored trading day, read back ---------------------------------------------------

// A local date ("YYYY-MM-DD") that holds live snapshots, and how many snapshots it holds.
struct StoredDay {
    std::string date;
    int snapshots = 0;

    bool operator==(const StoredDay&) const = default;
};

// Every date with at least one live snapshot (record_source null), newest first, with its count
// of distinct snapshot moments. Dates that hold only imported closes are left out. Walks the
// moments through idx_stock_history_time (one seek per moment), never the whole table. Same
// read-only rules as read_intraday_points.
std::vector<StoredDay> read_stored_days(
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// One stored row of a live snapshot as the enrichment took it in.
struct StoredRow {
    std::string symbol;
    double rank = 0.0;
    double current = 0.0;
    double change_percent = 0.0;
    double volume = 0.0;
};

// One live snapshot: its local and UTC stamps as stored, and its rows in insertion order.
struct StoredSnapshot {
    std::string snapshot_time;
    std::string snapshot_utc;
    std::vector<StoredRow> rows;
};

// The live snapshots of local date `date` ("YYYY-MM-DD"), oldest first, each with its rows in
// insertion order, in one read transaction; imported closes are left out. Same read-only rules.
std::vector<StoredSnapshot> read_stored_day(
    const std::string& date, const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// last_snapshots as it stood before `before` (local "YYYY-MM-DD HH:MM:SS"): for each of
// `symbols`, its newest row with snapshot_time < before. Same read-only rules.
std::unordered_map<std::string, LastSnapshot> last_snapshots_before(
    const std::vector<std::string>& symbols, const std::string& before,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);
