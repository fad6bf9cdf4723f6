#include "daily_candle_store.h"

#include "core/clock.h"
#include "core/csv.h"
#include "core/numbers.h"
#include "core/trading_calendar.h"
#include "storage/history_db.h"
#include "storage/sqlite_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QDate>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> busy_timeout_ms{CANDLE_BUSY_TIMEOUT.count()};

std::chrono::milliseconds busy_wait() {
    return std::chrono::milliseconds(
        std::clamp<long long>(busy_timeout_ms.load(), 0, 24LL * 3600 * 1000));
}

constexpr int MIN_CANDLE_LIMIT = 10;
constexpr int MAX_CANDLE_LIMIT = 500;

constexpr const char* CREATE_TABLE_SQL = R"sql(
CREATE TABLE IF NOT EXISTS daily_candles (
    symbol TEXT NOT NULL,
    trade_date TEXT NOT NULL,
    open REAL NOT NULL,
    high REAL NOT NULL,
    low REAL NOT NULL,
    close REAL NOT NULL,
    volume INTEGER NOT NULL DEFAULT 0,
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'KESTROVANE_LIVE',
    quality TEXT NOT NULL DEFAULT 'PARTIAL',
    PRIMARY KEY (symbol, trade_date)
))sql";

constexpr const char* INDEX_NAME = "idx_daily_candles_symbol_date";
constexpr const char* CREATE_INDEX_SQL =
    "CREATE INDEX IF NOT EXISTS idx_daily_candles_symbol_date "
    "ON daily_candles(symbol, trade_date DESC)";

SQLite::Database open_database(const fs::path& db_path) {
    return sqlite_support::open_database(db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                         busy_wait());
}

// Called inside a write transaction.
void create_schema(SQLite::Database& db) {
    db.exec(CREATE_TABLE_SQL);
    db.exec(CREATE_INDEX_SQL);
}

// Every write of the store: a connection of its own, one IMMEDIATE transaction (so a second
// writer waits at the start instead of failing halfway), the schema made inside it, then
// `write`. Nothing is committed when `write` throws.
template <class Write>
void in_write_transaction(const fs::path& db_path, Write&& write) {
    SQLite::Database db = open_database(db_path);
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    create_schema(db);
    write(db);
    transaction.commit();
}

// Readers look before they create, so opening a current file for reading never takes the write
// lock and never queues behind a writer holding it.
void ensure_schema_for_reading(SQLite::Database& db) {
    SQLite::Statement look(db,
                           "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = "
                           "'daily_candles') OR (type = 'index' AND name = ?)");
    look.bind(1, INDEX_NAME);
    look.executeStep();
    const bool present = look.getColumn(0).getInt() == 2;
    look.reset();
    if (present)
        return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    create_schema(db);
    transaction.commit();
}

// The value under `key`, or under `fallback` when the first is missing or blank.
std::string field_text(const nlohmann::ordered_json& record, const char* key,
                       const char* fallback) {
    std::string text = number_text(record_field(record, key));
    if (trim_view(text).empty())
        text = number_text(record_field(record, fallback));
    return text;
}

// The store's number rule: commas and "%" removed, trimmed, read as a real; 0 otherwise.
double read_real(std::string_view text) {
    return clean_number(text);
}

// The same, truncated toward zero; negatives become 0 since volumes are never below it.
long long read_volume(std::string_view text) {
    return std::max(0LL, truncated_whole(read_real(text)).value_or(0));
}

std::string read_symbol(std::string_view text) {
    return to_upper_ascii(trim_view(text));
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// The first ten characters as a calendar date, YYYY-MM-DD or the compact YYYYMMDD, given back
// as YYYY-MM-DD. Dates without leading zeros, other orders and impossible days give none.
std::optional<std::string> read_trade_date(std::string_view text) {
    const std::string_view head = trim_view(text).substr(0, 10);
    int year = 0;
    int month = 0;
    int day = 0;
    if (head.size() == 10 && head[4] == '-' && head[7] == '-' && all_digits(head.substr(0, 4)) &&
        all_digits(head.substr(5, 2)) && all_digits(head.substr(8, 2))) {
        year = to_int(head.substr(0, 4));
        month = to_int(head.substr(5, 2));
        day = to_int(head.substr(8, 2));
    } else if (head.size() == 8 && all_digits(head)) {
        year = to_int(head.substr(0, 4));
        month = to_int(head.substr(4, 2));
        day = to_int(head.substr(6, 2));
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Live stamps carry the exchange's offset: 2026-03-02T10:05:00+05:00.
std::string live_stamp(const QDateTime& pkt) {
    const int offset_minutes = pkt.offsetFromUtc() / 60;
    const int magnitude = std::abs(offset_minutes);
    const QString offset = QStringLiteral("%1%2:%3")
                               .arg(offset_minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return (pkt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + offset).toStdString();
}

// What the live roads note of the moment a sample was taken (read in PKT).
struct LiveMoment {
    std::string trade_date;  // YYYY-MM-DD
    std::string stamp;       // live_stamp
    bool near_open;          // by 09:45:00, so the candle captured the open
    bool after_close;        // at or after the session close
};

LiveMoment live_moment(const QDateTime& pkt) {
    return {trading_calendar::pkt_date_text(pkt), live_stamp(pkt), trading_calendar::near_open(pkt),
            trading_calendar::at_or_after_session_close(pkt)};
}

// Imports are stamped with the computer's local time, without an offset.
std::string import_stamp() {
    return clock_now::local().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

double column_real(const SQLite::Column& column) {
    return sqlite_support::column_real(column, read_real);
}

// Whole numbers stored as reals or text follow the volume rule (negatives give 0).
long long column_int(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return column.getInt64();
        case SQLITE_FLOAT:
        case SQLITE_TEXT:
            return read_volume(column.getString());
        default:
            return 0;
    }
}

constexpr const char* CANDLE_COLUMNS_SQL =
    "SELECT trade_date, open, high, low, close, volume, source, quality FROM daily_candles ";

// A symbol's newest candle before a date: one seek into the symbol and date index.
const std::string PREVIOUS_CANDLE_SQL = std::string(CANDLE_COLUMNS_SQL) +
                                        "WHERE symbol = ? AND trade_date < ? "
                                        "ORDER BY trade_date DESC LIMIT 1";

// The candle of a row read with CANDLE_COLUMNS_SQL.
DailyCandle candle_of(const SQLite::Statement& row) {
    DailyCandle candle;
    candle.trade_date = row.getColumn(0).getString();
    candle.open = column_real(row.getColumn(1));
    candle.high = column_real(row.getColumn(2));
    candle.low = column_real(row.getColumn(3));
    candle.close = column_real(row.getColumn(4));
    candle.volume = column_int(row.getColumn(5));
    candle.source = row.getColumn(6).getString();
    candle.quality = row.getColumn(7).getString();
    return candle;
}

nlohmann::ordered_json close_row(const std::string& symbol, const std::string& date, double close,
                                 long long volume) {
    nlohmann::ordered_json row;
    row["symbol"] = symbol;
    row[candle_keys::TRADE_DATE] = date;
    row["close"] = close;
    row["volume"] = volume;
    return row;
}

struct OhlcvBar {
    std::string symbol;
    std::string date;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    long long volume = 0;
};

std::optional<OhlcvBar> read_ohlcv(std::string_view symbol, std::string_view date,
                                   std::string_view open, std::string_view high,
                                   std::string_view low, std::string_view close,
                                   std::string_view volume) {
    OhlcvBar bar;
    bar.symbol = read_symbol(symbol);
    auto trade_date = read_trade_date(date);
    if (bar.symbol.empty() || !trade_date)
        return std::nullopt;
    bar.date = std::move(*trade_date);
    bar.open = read_real(open);
    bar.high = read_real(high);
    bar.low = read_real(low);
    bar.close = read_real(close);
    bar.volume = read_volume(volume);
    if (bar.open <= 0.0 || bar.high <= 0.0 || bar.low <= 0.0 || bar.close <= 0.0)
        return std::nullopt;
    if (bar.high < std::max({bar.open, bar.low, bar.close}))
        return std::nullopt;
    if (bar.low > std::min({bar.open, bar.high, bar.close}))
        return std::nullopt;
    return bar;
}

// The inserted columns of an import; its ON CONFLICT clause says how an existing candle takes
// the bar. Parameters: ?1 symbol ... ?7 volume, ?8 the import stamp (first and last seen),
// ?9 source, ?10 quality.
constexpr const char* IMPORT_INSERT_SQL =
    "INSERT INTO daily_candles (symbol, trade_date, open, high, low, close, volume, "
    "first_seen, last_seen, source, quality) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10) ";

// A downloaded or hand-made candle replaces whatever was there, keeping only its first-seen stamp.
constexpr const char* OHLCV_CONFLICT_SQL =
    "ON CONFLICT(symbol, trade_date) DO UPDATE SET "
    "open = excluded.open, high = excluded.high, low = excluded.low, "
    "close = excluded.close, volume = excluded.volume, last_seen = excluded.last_seen, "
    "source = excluded.source, quality = excluded.quality";

// A candle watched live through the open or the close has a real high and low, which the index
// series (open and close only) cannot give; it keeps them, widened just enough to take in the
// series' open and close so the candle never contradicts itself.
constexpr const char* INDEX_SERIES_CONFLICT_SQL =
    "ON CONFLICT(symbol, trade_date) DO UPDATE SET "
    "open = excluded.open, close = excluded.close, volume = excluded.volume, "
    "last_seen = excluded.last_seen, "
    "high = CASE WHEN quality IN ('COMPLETE', 'OPEN_CAPTURED') "
    "THEN MAX(high, excluded.high) ELSE excluded.high END, "
    "low = CASE WHEN quality IN ('COMPLETE', 'OPEN_CAPTURED') "
    "THEN MIN(low, excluded.low) ELSE excluded.low END, "
    "source = CASE WHEN quality IN ('COMPLETE', 'OPEN_CAPTURED') "
    "THEN source ELSE excluded.source END, "
    "quality = CASE WHEN quality IN ('COMPLETE', 'OPEN_CAPTURED') "
    "THEN quality ELSE excluded.quality END";

// Upserts the bars of one import under `source` and `quality`, `conflict_sql` deciding how an
// existing candle takes a bar, and after the commit hands their closes to psx_history.db.
// Nothing is opened for an empty list.
// Thrown inside the write transaction when the progress callback asks to stop, so the
// transaction rolls back; never leaves this file.
struct ImportStopped {};

ImportCounts import_bars(const std::vector<OhlcvBar>& bars, int skipped, const char* conflict_sql,
                         const char* source, const char* quality, const fs::path& db_path,
                         const fs::path& history_db_path, const ImportProgress& progress = {}) {
    ImportCounts counts{static_cast<int>(bars.size()), skipped};
    const std::size_t total = bars.size() + static_cast<std::size_t>(std::max(skipped, 0));
    const std::size_t already = total - bars.size();
    if (bars.empty()) {
        if (progress)
            progress(total, total);
        return counts;
    }
    const std::string stamp = import_stamp();
    try {
        in_write_transaction(db_path, [&](SQLite::Database& db) {
            if (progress && !progress(already, total))
                throw ImportStopped{};
            SQLite::Statement upsert(db, std::string(IMPORT_INSERT_SQL) + conflict_sql);
            std::size_t written = 0;
            for (const auto& bar : bars) {
                upsert.bind(1, bar.symbol);
                upsert.bind(2, bar.date);
                upsert.bind(3, bar.open);
                upsert.bind(4, bar.high);
                upsert.bind(5, bar.low);
                upsert.bind(6, bar.close);
                upsert.bind(7, static_cast<int64_t>(bar.volume));
                upsert.bind(8, stamp);
                upsert.bind(9, source);
                upsert.bind(10, quality);
                upsert.exec();
                upsert.reset();
                ++written;
                if (progress && written % IMPORT_PROGRESS_STEP == 0 && written < bars.size() &&
                    !progress(already + written, total)) {
                    throw ImportStopped{};
                }
            }
        });
    } catch (const ImportStopped&) {
        return ImportCounts{0, skipped};
    }
    std::vector<nlohmann::ordered_json> closes;
    closes.reserve(bars.size());
    for (const auto& bar : bars)
        closes.push_back(close_row(bar.symbol, bar.date, bar.close, bar.volume));
    import_daily_closes(closes, history_db_path);
    if (progress)
        progress(total, total);
    return counts;
}

ImportCounts write_ohlcv(const std::vector<OhlcvBar>& bars, int skipped, const fs::path& db_path,
                         const fs::path& history_db_path, const ImportProgress& progress = {}) {
    return import_bars(bars, skipped, OHLCV_CONFLICT_SQL, SOURCE_DOWNLOAD, QUALITY_IMPORTED,
                       db_path, history_db_path, progress);
}

std::string header_key(std::string_view name) {
    std::string key(trim_view(name));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ' || c == '\t') {
            c = '_';
        }
    }
    return key;
}

}  // namespace

std::chrono::milliseconds candle_busy_timeout() {
    return std::chrono::milliseconds(busy_timeout_ms.load());
}

void set_candle_busy_timeout(std::chrono::milliseconds wait) {
    busy_timeout_ms.store(wait.count());
}

bool repeats_previous_session(const std::vector<LiveQuote>& quotes,
                              const std::map<std::string, DailyCandle>& previous) {
    bool compared = false;
    for (const LiveQuote& quote : quotes) {
        const auto it = previous.find(quote.symbol);
        if (it == previous.end())
            continue;
        if (quote.price != it->second.close || quote.volume != it->second.volume)
            return false;
        compared = true;
    }
    return compared;
}

bool index_repeats_previous_session(double value, const std::optional<DailyCandle>& previous) {
    return previous && value == previous->close;
}

void update_daily_candles(const MarketFrame& records, const fs::path& db_path) {
    if (records.empty())
        return;
    const QDateTime pkt = clock_now::pkt();
    // Before the open, at night and on weekends the market watch still shows the last
    // session's prices; folding them in would invent a candle for a day that did not trade.
    if (!trading_calendar::in_live_capture_window(pkt))
        return;

    std::vector<LiveQuote> observations;
    observations.reserve(records.size());
    for (const auto& record : records) {
        LiveQuote seen{read_symbol(field_text(record, fields::SYMBOL, "symbol")),
                       read_real(field_text(record, fields::CURRENT, "current")),
                       read_volume(field_text(record, fields::VOLUME, "volume"))};
        if (seen.symbol.empty() || seen.price <= 0.0)
            continue;
        observations.push_back(std::move(seen));
    }
    if (observations.empty())
        return;

    const LiveMoment moment = live_moment(pkt);

    in_write_transaction(db_path, [&](SQLite::Database& db) {
        // A weekday the exchange does not trade looks like any other from the clock; the
        // market watch then still shows the last session, figure for figure.
        std::map<std::string, DailyCandle> previous;
        {
            SQLite::Statement before(db, PREVIOUS_CANDLE_SQL);
            for (const auto& seen : observations) {
                before.bind(1, seen.symbol);
                before.bind(2, moment.trade_date);
                if (before.executeStep())
                    previous.emplace(seen.symbol, candle_of(before));
                before.reset();
            }
        }
        if (repeats_previous_session(observations, previous))
            return;
        // Open, first seen and source are left alone on update: a candle keeps the road it came
        // by, so an imported candle stays imported while the day's refreshes widen it.
        SQLite::Statement upsert(
            db,
            "INSERT INTO daily_candles (symbol, trade_date, open, high, low, close, volume, "
            "first_seen, last_seen, source, quality) "
            "VALUES (?1, ?2, ?3, ?3, ?3, ?3, ?4, ?5, ?5, ?6, ?7) "
            "ON CONFLICT(symbol, trade_date) DO UPDATE SET "
            "high = MAX(high, excluded.close), low = MIN(low, excluded.close), "
            "close = excluded.close, volume = MAX(volume, excluded.volume), "
            "last_seen = excluded.last_seen, "
            "quality = CASE WHEN ?8 AND quality IN ('COMPLETE', 'OPEN_CAPTURED') "
            "THEN 'COMPLETE' ELSE quality END");
        for (const auto& seen : observations) {
            upsert.bind(1, seen.symbol);
            upsert.bind(2, moment.trade_date);
            upsert.bind(3, seen.price);
            upsert.bind(4, static_cast<int64_t>(seen.volume));
            upsert.bind(5, moment.stamp);
            upsert.bind(6, SOURCE_LIVE);
            upsert.bind(7, moment.near_open ? QUALITY_OPEN_CAPTURED : QUALITY_PARTIAL);
            upsert.bind(8, moment.after_close ? 1 : 0);
            upsert.exec();
            upsert.reset();
        }
    });
}

bool update_index_candle(const IndexReading& reading, std::string_view symbol,
                         const fs::path& db_path, const fs::path& history_db_path) {
    if (!reading.is_object() || reading.empty())
        return false;
    const std::string name = read_symbol(symbol);
    if (name.empty())
        return false;
    const QDateTime pkt = clock_now::pkt();
    if (!trading_calendar::in_live_capture_window(pkt))
        return false;
    const double value = read_real(number_text(record_field(reading, index_fields::CURRENT)));
    if (value <= 0.0)
        return false;

    const LiveMoment moment = live_moment(pkt);
    bool stored = false;
    in_write_transaction(db_path, [&](SQLite::Database& db) {
        SQLite::Statement today(db,
                                "SELECT 1 FROM daily_candles WHERE symbol = ? AND trade_date = ?");
        today.bind(1, name);
        today.bind(2, moment.trade_date);
        if (!today.executeStep()) {
            // No candle yet today: a reading of the last session's close is that session still
            // on show (a day the exchange did not trade), not the open of a new one.
            SQLite::Statement before(db, PREVIOUS_CANDLE_SQL);
            before.bind(1, name);
            before.bind(2, moment.trade_date);
            std::optional<DailyCandle> previous;
            if (before.executeStep())
                previous = candle_of(before);
            if (index_repeats_previous_session(value, previous))
                return;
        }
        stored = true;
        // The inserted quality is COMPLETE exactly when the sample is at or after the close,
        // which is also when an existing candle completes.
        SQLite::Statement upsert(
            db,
            "INSERT INTO daily_candles (symbol, trade_date, open, high, low, close, volume, "
            "first_seen, last_seen, source, quality) "
            "VALUES (?1, ?2, ?3, ?3, ?3, ?3, 0, ?4, ?4, ?5, ?6) "
            "ON CONFLICT(symbol, trade_date) DO UPDATE SET "
            "high = MAX(high, excluded.close), low = MIN(low, excluded.close), "
            "close = excluded.close, last_seen = excluded.last_seen, "
            "quality = CASE WHEN excluded.quality = 'COMPLETE' THEN 'COMPLETE' ELSE quality END");
        upsert.bind(1, name);
        upsert.bind(2, moment.trade_date);
        upsert.bind(3, value);
        upsert.bind(4, moment.stamp);
        upsert.bind(5, SOURCE_INDEX_LIVE);
        upsert.bind(6, moment.after_close ? QUALITY_COMPLETE : QUALITY_PARTIAL);
        upsert.exec();
    });
    if (!stored)
        return false;
    const std::vector<nlohmann::ordered_json> closes{close_row(name, moment.trade_date, value, 0)};
    import_daily_closes(closes, history_db_path);
    return true;
}

namespace {
// The newest `count` candles of `name`, oldest first.
std::vector<DailyCandle> newest_candles(SQLite::Database& db, const std::string& name, int count) {
    std::vector<DailyCandle> candles;
    SQLite::Statement query(
        db, std::string(CANDLE_COLUMNS_SQL) + "WHERE symbol = ? ORDER BY trade_date DESC LIMIT ?");
    query.bind(1, name);
    query.bind(2, count);
    while (query.executeStep())
        candles.push_back(candle_of(query));
    std::reverse(candles.begin(), candles.end());
    return candles;
}
}  // namespace

std::vector<DailyCandle> daily_candles(std::string_view symbol, int limit,
                                       const fs::path& db_path) {
    const std::string name = read_symbol(symbol);
    if (name.empty())
        return {};
    const int count = std::clamp(limit, MIN_CANDLE_LIMIT, MAX_CANDLE_LIMIT);

    SQLite::Database db = open_database(db_path);
    ensure_schema_for_reading(db);
    return newest_candles(db, name, count);
}

std::vector<DailyCandle> read_daily_candles(std::string_view symbol, int limit,
                                            const fs::path& db_path) {
    const std::string name = read_symbol(symbol);
    if (name.empty() || limit < 1)
        return {};
    std::error_code error;
    if (!fs::is_regular_file(db_path, error))
        return {};

    SQLite::Database db =
        sqlite_support::open_database(db_path, SQLite::OPEN_READONLY, candle_busy_timeout());
    {
        SQLite::Statement look(
            db,
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'daily_candles'");
        look.executeStep();
        if (look.getColumn(0).getInt() == 0)
            return {};
    }
    return newest_candles(db, name, limit);
}

std::map<std::string, CandleCoverage> candle_coverage(const std::vector<std::string>& symbols,
                                                      const fs::path& db_path) {
    std::map<std::string, CandleCoverage> coverage;
    std::set<std::string> wanted;
    for (const auto& symbol : symbols) {
        std::string name = read_symbol(symbol);
        if (!name.empty())
            wanted.insert(std::move(name));
    }
    if (wanted.empty())
        return coverage;
    const std::vector<std::string> sorted(wanted.begin(), wanted.end());

    SQLite::Database db = open_database(db_path);
    ensure_schema_for_reading(db);
    SQLite::Transaction transaction(db);  // one consistent view across the groups
    for (std::size_t start = 0; start < sorted.size(); start += sqlite_support::IN_LIST_GROUP) {
        const std::size_t size = std::min(sqlite_support::IN_LIST_GROUP, sorted.size() - start);
        std::string sql =
            "SELECT symbol, MAX(trade_date), COUNT(*) FROM daily_candles WHERE symbol IN (" +
            sqlite_support::parameter_list(size) + ") GROUP BY symbol";
        SQLite::Statement query(db, sql);
        for (std::size_t i = 0; i < size; ++i) {
            query.bind(static_cast<int>(i + 1), sorted[start + i]);
        }
        while (query.executeStep()) {
            coverage[query.getColumn(0).getString()] =
                CandleCoverage{query.getColumn(1).getString(), query.getColumn(2).getInt()};
        }
    }
    transaction.commit();
    return coverage;
}

ImportCounts import_ohlcv_rows(const std::vector<OhlcvRecord>& records, const fs::path& db_path,
                               const fs::path& history_db_path) {
    std::vector<OhlcvBar> bars;
    bars.reserve(records.size());
    int skipped = 0;
    for (const auto& record : records) {
        auto text = [&record](const char* key) { return number_text(record_field(record, key)); };
        auto bar =
            read_ohlcv(text(ohlcv_fields::SYMBOL), text(ohlcv_fields::DATE),
                       text(ohlcv_fields::OPEN), text(ohlcv_fields::HIGH), text(ohlcv_fields::LOW),
                       text(ohlcv_fields::CLOSE), text(ohlcv_fields::VOLUME));
        if (bar) {
            bars.push_back(std::move(*bar));
        } else {
            ++skipped;
        }
    }
    return write_ohlcv(bars, skipped, db_path, history_db_path);
}

ImportCounts import_index_timeseries_rows(const std::vector<IndexBar>& records,
                                          std::string_view symbol, const fs::path& db_path,
                                          const fs::path& history_db_path) {
    const std::string name = read_symbol(symbol);
    std::vector<OhlcvBar> bars;
    bars.reserve(records.size());
    int skipped = 0;
    for (const auto& record : records) {
        OhlcvBar bar;
        bar.symbol = name;
        auto date = read_trade_date(number_text(record_field(record, ohlcv_fields::DATE)));
        bar.open = read_real(number_text(record_field(record, ohlcv_fields::OPEN)));
        bar.close = read_real(number_text(record_field(record, ohlcv_fields::CLOSE)));
        bar.volume = read_volume(number_text(record_field(record, ohlcv_fields::VOLUME)));
        if (name.empty() || !date || bar.open <= 0.0 || bar.close <= 0.0) {
            ++skipped;
            continue;
        }
        bar.date = std::move(*date);
        bar.high = std::max(bar.open, bar.close);
        bar.low = std::min(bar.open, bar.close);
        bars.push_back(std::move(bar));
    }
    return import_bars(bars, skipped, INDEX_SERIES_CONFLICT_SQL, SOURCE_INDEX_TIMESERIES,
                       QUALITY_OPEN_CLOSE_HISTORY, db_path, history_db_path);
}

ImportCounts import_ohlcv_csv(const fs::path& csv_path, const fs::path& db_path,
                              const fs::path& history_db_path, const ImportProgress& progress) {
    const std::string text = read_utf8_file(csv_path);
    CsvReader reader(text);
    CsvRow header;
    reader.next(header);

    enum Field { SYMBOL, DATE, OPEN, HIGH, LOW, CLOSE, VOLUME, FIELD_COUNT };
    static const std::array<std::vector<std::string>, FIELD_COUNT> names = {{
        {"scrip", "symbol", "ticker"},
        {"date", "tradedate", "trade_date"},
        {"open", "opening"},
        {"high"},
        {"low"},
        {"close", "price", "closing"},
        {"volume", "vol"},
    }};
    std::array<std::optional<std::size_t>, FIELD_COUNT> column;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string key = header_key(header[i]);
        for (std::size_t f = 0; f < FIELD_COUNT; ++f) {
            if (column[f])
                continue;
            if (std::find(names[f].begin(), names[f].end(), key) != names[f].end())
                column[f] = i;
        }
    }
    for (std::size_t f = SYMBOL; f <= CLOSE; ++f) {
        if (!column[f])
            throw std::runtime_error(CSV_COLUMNS_MESSAGE);
    }

    std::vector<OhlcvBar> bars;
    int skipped = 0;
    CsvRow row;
    auto cell = [&](Field f) -> std::string_view {
        if (!column[f] || *column[f] >= row.size())
            return {};
        return row[*column[f]];
    };
    while (reader.next(row)) {
        // A blank line holds no record, not even an invalid one.
        if (row.empty())
            continue;
        auto bar = read_ohlcv(cell(SYMBOL), cell(DATE), cell(OPEN), cell(HIGH), cell(LOW),
                              cell(CLOSE), cell(VOLUME));
        if (bar) {
            bars.push_back(std::move(*bar));
        } else {
            ++skipped;
        }
    }
    return write_ohlcv(bars, skipped, db_path, history_db_path, progress);
}

namespace {

// A read-only connection to a file holding the candle table, none when there is nothing to
// read (no file, no table): readers create nothing.
std::optional<SQLite::Database> open_candles_for_reading(const fs::path& db_path) {
    std::error_code error;
    if (!fs::is_regular_file(db_path, error))
        return std::nullopt;
    SQLite::Database db =
        sqlite_support::open_database(db_path, SQLite::OPEN_READONLY, candle_busy_timeout());
    SQLite::Statement look(
        db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'daily_candles'");
    look.executeStep();
    if (look.getColumn(0).getInt() == 0)
        return std::nullopt;
    return db;
}

}  // namespace

std::map<std::string, std::vector<DailyCandle>> read_daily_candles_of(
    const std::vector<std::string>& symbols, int limit, const fs::path& db_path) {
    std::map<std::string, std::vector<DailyCandle>> found;
    std::set<std::string> wanted;
    for (const auto& symbol : symbols) {
        std::string name = read_symbol(symbol);
        if (!name.empty())
            wanted.insert(std::move(name));
    }
    if (wanted.empty() || limit < 1)
        return found;
    auto opened = open_candles_for_reading(db_path);
    if (!opened)
        return found;
    SQLite::Database& db = *opened;
    SQLite::Transaction transaction(db);  // one consistent view across the groups
    const std::vector<std::string> sorted(wanted.begin(), wanted.end());
    for (std::size_t start = 0; start < sorted.size(); start += sqlite_support::IN_LIST_GROUP) {
        const std::size_t size = std::min(sqlite_support::IN_LIST_GROUP, sorted.size() - start);
        // Each symbol's candles newest first, one range of the symbol and date index each; the
        // older ones beyond the limit are stepped over.
        std::string sql =
            "SELECT trade_date, open, high, low, close, volume, source, quality, symbol FROM "
            "daily_candles WHERE symbol IN (" +
            sqlite_support::parameter_list(size) + ") ORDER BY symbol, trade_date DESC";
        SQLite::Statement query(db, sql);
        for (std::size_t i = 0; i < size; ++i)
            query.bind(static_cast<int>(i + 1), sorted[start + i]);
        std::vector<DailyCandle>* candles = nullptr;
        std::string symbol;
        while (query.executeStep()) {
            const std::string name = query.getColumn(8).getString();
            if (candles == nullptr || name != symbol) {
                symbol = name;
                candles = &found[symbol];
            }
            if (static_cast<int>(candles->size()) < limit)
                candles->push_back(candle_of(query));
        }
    }
    transaction.commit();
    for (auto& [symbol, candles] : found)
        std::reverse(candles.begin(), candles.end());
    return found;
}

long long read_candle_count(std::string_view symbol, const fs::path& db_path) {
    const std::string name = read_symbol(symbol);
    if (name.empty())
        return 0;
    auto opened = open_candles_for_reading(db_path);
    if (!opened)
        return 0;
    SQLite::Statement query(*opened, "SELECT COUNT(*) FROM daily_candles WHERE symbol = ?");
    query.bind(1, name);
    query.executeStep();
    return query.getColumn(0).getInt64();
}
