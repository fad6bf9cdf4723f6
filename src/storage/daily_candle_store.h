#pragma once
// market_history.db: one open-high-low-close-volume candle per symbol and trading day.
//
// Candles arrive by four roads and each row says which (`source`) and how complete it is
// (`quality`): the live market refreshes, the live KSE-100 readings, downloaded or hand-made
// OHLCV files, and the index end-of-day series. Every road but the live stock one also hands its
// closes to psx_history.db (import_daily_closes), after its own commit, so the RSI engines see
// the same daily history as the charts.
//
// Every operation opens its own connection, makes sure the table and its index exist, runs as
// one transaction and closes the connection before it returns. The file keeps the default
// rollback journal; a connection waits candle_busy_timeout() for a lock another writer holds.
// Database errors (a lock held too long, a file that is not a database, a full disk) are thrown
// as SQLite::Exception with nothing of the operation committed; invalid input records never
// throw, they are counted as skipped.

#include "core/app_paths.h"
#include "core/fields.h"
#include "core/record_keys.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Source tags: which road a candle's values came by.
inline constexpr const char* SOURCE_LIVE = "KESTROVANE_LIVE";
inline constexpr const char* SOURCE_INDEX_LIVE = "PSX_INDEX_LIVE";
inline constexpr const char* SOURCE_DOWNLOAD = "PSX_DOWNLOAD";
inline constexpr const char* SOURCE_INDEX_TIMESERIES = "PSX_INDEX_TIMESERIES";

// Quality tags: how complete a candle is.
inline constexpr const char* QUALITY_OPEN_CAPTURED = "OPEN_CAPTURED";
inline constexpr const char* QUALITY_PARTIAL = "PARTIAL";
inline constexpr const char* QUALITY_COMPLETE = "COMPLETE";
inline constexpr const char* QUALITY_IMPORTED = "IMPORTED";
inline constexpr const char* QUALITY_OPEN_CLOSE_HISTORY = "OPEN_CLOSE_HISTORY";

// The symbol the KSE-100 index is stored under.
inline constexpr const char* INDEX_SYMBOL = KSE100_SYMBOL;

// The message of a CSV file that lacks a required column.
inline constexpr const char* CSV_COLUMNS_MESSAGE =
    "CSV needs Symbol, Date, Open, High, Low and Close columns.";

// How long a connection waits for a lock held by another writer before it fails.
inline constexpr std::chrono::milliseconds CANDLE_BUSY_TIMEOUT{5000};

// The wait every new connection gets; CANDLE_BUSY_TIMEOUT unless changed. Tests shorten it so a
// lock held elsewhere fails fast.
std::chrono::milliseconds candle_busy_timeout();
void set_candle_busy_timeout(std::chrono::milliseconds wait);

// One stored candle as callers see it.
struct DailyCandle {
    std::string trade_date;  // YYYY-MM-DD
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    long long volume = 0;  // shares; 0 for live index candles
    std::string source;
    std::string quality;

    bool operator==(const DailyCandle&) const = default;
};

// What an import did: records written (new or replacing) and records refused as invalid.
struct ImportCounts {
    int imported = 0;
    int skipped = 0;

    bool operator==(const ImportCounts&) const = default;
};

// A symbol's stored history in brief.
struct CandleCoverage {
    std::string newest_date;  // greatest trade_date, YYYY-MM-DD
    int count = 0;            // number of stored candles

    bool operator==(const CandleCoverage&) const = default;
};

// One price of a market refresh as the live road reads it.
struct LiveQuote {
    std::string symbol;  // trimmed, upper case
    double price = 0.0;
    long long volume = 0;
};

// Whether a refresh only repeats the last session before its day, as the market watch does all
// day long on a weekday the exchange does not trade (a public holiday): every quote whose symbol
// has a candle of an earlier day shows exactly that candle's close and volume, and at least one
// quote has such a candle. `previous` holds each symbol's newest candle before the refresh's
// day. A session that really trades moves some price or volume within minutes of the open.
// The rule can only see a repeat where the store holds the earlier session's last figures (the
// program watched it to the close, or it was downloaded or imported since).
bool repeats_previous_session(const std::vector<LiveQuote>& quotes,
                              const std::map<std::string, DailyCandle>& previous);

// The same rule for one index reading: it equals the close of the index's newest candle before
// the reading's day. Without such a candle it is no repeat.
bool index_repeats_previous_session(double value, const std::optional<DailyCandle>& previous);

// Folds one market refresh into today's (PKT) candles. Each record gives "Symbol" (or
// "symbol"), "Current" (or "current", a price > 0) and "Volume" (or "volume", cumulative shares,
// thousands separators allowed, negatives taken as 0); records without a symbol or price are
// skipped. A new candle opens at the price, "OPEN_CAPTURED" when first seen by 09:45:00 PKT,
// else "PARTIAL"; an existing one (of any source) widens its high and low, moves its close,
// keeps the larger volume, and turns "COMPLETE" at the session close (15:30, Friday 16:30) when
// it captured the open. An empty list, or a refresh outside the live capture window
// (trading_calendar::in_live_capture_window: outside it the portal still shows the previous
// session's prices, which would make a candle for a day that did not trade), does nothing and
// does not touch the file. A refresh inside the window that only repeats the previous session
// (repeats_previous_session: a day the exchange did not trade) stores nothing either.
void update_daily_candles(const MarketFrame& records, const std::filesystem::path& db_path =
                                                          app_paths().MARKET_HISTORY_DB_FILE);

// Adds one index reading (its "current" value) to today's candle of `symbol`, inside the live
// capture window only (trading_calendar::in_live_capture_window). The candle is "COMPLETE" from
// the session close on, "PARTIAL" before; open, volume (0) and source of an existing candle
// never change. A day without a candle yet is not opened by a reading that repeats the previous
// session's close (index_repeats_previous_session: a day the exchange did not trade).
// Hands today's close to import_daily_closes after the commit. Returns true when the sample was
// stored; false for an empty reading, a value not above 0, an empty symbol or a time outside
// the window (the file is not touched then), and for a repeat of the previous session.
bool update_index_candle(
    const IndexReading& reading, std::string_view symbol = INDEX_SYMBOL,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE,
    const std::filesystem::path& history_db_path = app_paths().HISTORY_DB_FILE);

// The newest `limit` candles of a symbol, oldest first. `limit` is clamped to 10 ... 500. A
// symbol without candles (or an empty one) gives an empty list.
std::vector<DailyCandle> daily_candles(
    std::string_view symbol, int limit = 220,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);

// The newest `limit` candles of `symbol` (trimmed, upper-cased), oldest first, read through a
// read-only connection, for readers that must not change the file (the indicator engines scan
// every stock, and a scan on a computer without candles yet must not create the database). A
// missing file, a file without the candle table, an empty symbol or a limit below 1 give an empty
// list and create nothing. Throws SQLite::Exception for a file that is not a database or stays
// locked beyond candle_busy_timeout().
std::vector<DailyCandle> read_daily_candles(
    std::string_view symbol, int limit,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);

// Newest trade date and candle count per symbol (trimmed, upper-cased, duplicates merged),
// only for symbols that have candles; asked in groups of 400. An empty list gives an empty map.
std::map<std::string, CandleCoverage> candle_coverage(
    const std::vector<std::string>& symbols,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);

// Upserts daily OHLCV records keyed "Symbol", "Date", "Open", "High", "Low", "Close", "Volume"
// (numbers or texts). "Date" must begin with YYYY-MM-DD or YYYYMMDD. A record is skipped for an
// empty symbol, an unreadable date, a price not above 0, or a high below / a low above the other
// prices. A written candle becomes "PSX_DOWNLOAD"/"IMPORTED" whatever was there, keeping only
// its first-seen stamp; a date repeated in the list is written (and counted) each time, the
// last one winning. The written closes then go to import_daily_closes.
ImportCounts import_ohlcv_rows(
    const std::vector<OhlcvRecord>& records,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE,
    const std::filesystem::path& history_db_path = app_paths().HISTORY_DB_FILE);

// Upserts index end-of-day bars keyed "Date", "Open", "Close", "Volume" under `symbol`; high and
// low are the larger and smaller of open and close. Bars with an unreadable date or an open or
// close not above 0 are skipped. A candle observed live that captured the open or completed
// keeps its source, quality and observed range (widened to take in the bar's open and close);
// any other gets the series' values and the "PSX_INDEX_TIMESERIES"/"OPEN_CLOSE_HISTORY" tags.
// The closes then go to import_daily_closes.
ImportCounts import_index_timeseries_rows(
    const std::vector<IndexBar>& records, std::string_view symbol = INDEX_SYMBOL,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE,
    const std::filesystem::path& history_db_path = app_paths().HISTORY_DB_FILE);

// Imports a daily OHLCV CSV file (UTF-8, optional byte-order mark, header line first) through
// import_ohlcv_rows. Header names are compared trimmed, lower-cased, blanks as underscores; per
// field the leftmost matching column is used: symbol (scrip, symbol, ticker), date (date,
// tradedate, trade_date), open (open, opening), high, low, close (close, price, closing) and the
// optional volume (volume, vol; 0 when absent). Blank lines are ignored; every other line counts
// as imported or skipped. Throws std::runtime_error with CSV_COLUMNS_MESSAGE, before anything
// is written, when a required column is missing, and std::runtime_error naming the file when it
// cannot be read or is not UTF-8.
//
// `progress`, when given, is called from the calling thread with the records handled so far and
// the records of the file (imported plus skipped): once before the first write, every
// IMPORT_PROGRESS_STEP written candles, and once at the end (rows_done == rows_total) after
// everything is stored; a file without a good record gets the last call only. Returning false from
// any call but the last stops the import and rolls all of it back: no candle is stored and no close
// reaches psx_history.db; the counts returned then have imported == 0. The last call's answer
// changes nothing, the import being complete.
using ImportProgress = std::function<bool(std::size_t rows_done, std::size_t rows_total)>;
inline constexpr std::size_t IMPORT_PROGRESS_STEP = 2000;
ImportCounts import_ohlcv_csv(
    const std::filesystem::path& csv_path,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE,
    const std::filesystem::path& history_db_path = app_paths().HISTORY_DB_FILE,
    const ImportProgress& progress = {});

// read_daily_candles for many symbols at once, as the indicator scan reads ahead of its ticks:
// one read-only connection and one read transaction, the symbols (trimmed, upper-cased,
// duplicates merged) asked in groups of 400 per query. Each symbol with candles maps to its
// newest `limit` candles, oldest first; symbols without candles are absent. The same read-only
// rules: a missing file, a file without the candle table or a limit below 1 give an empty map
// and create nothing; SQLite::Exception for a file that is not a database or stays locked.
std::map<std::string, std::vector<DailyCandle>> read_daily_candles_of(
    const std::vector<std::string>& symbols, int limit,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);

// How many candles of `symbol` (trimmed, upper-cased) are stored, read-only: 0 for a missing
// file, table or symbol. SQLite::Exception as read_daily_candles.
long long read_candle_count(std::string_view symbol, const std::filesystem::path& db_path =
                                                         app_paths().MARKET_HISTORY_DB_FILE);
