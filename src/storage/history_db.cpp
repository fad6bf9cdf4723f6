#include "history_db.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/stamps.h"
#include "core/trading_calendar.h"
#include "storage/sqlite_support.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <tuple>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> busy_timeout_ms{HISTORY_BUSY_TIMEOUT.count()};

std::chrono::milliseconds busy_wait() {
    return std::chrono::milliseconds(
        std::clamp<long long>(busy_timeout_ms.load(), 0, 24LL * 3600 * 1000));
}

constexpr const char* CREATE_TABLE_SQL = R"sql(
CREATE TABLE IF NOT EXISTS stock_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    snapshot_time TEXT NOT NULL,
    symbol TEXT NOT NULL,
    rank INTEGER,
    current REAL,
    change_percent REAL,
    volume INTEGER,
    vol_change INTEGER,
    status TEXT,
    score INTEGER,
    signal TEXT,
    snapshot_utc TEXT,
    record_source TEXT
))sql";

struct IndexDefinition {
    const char* name;
    const char* sql;
};

// Indexes that only need the original columns; created before the upgrade adds the new ones.
constexpr IndexDefinition BASE_INDEXES[] = {
    {"idx_stock_history_time",
     "CREATE INDEX IF NOT EXISTS idx_stock_history_time ON stock_history(snapshot_time)"},
    // Every SQLite index ends in the row id, so this one also hands out a symbol's rows in
    // insertion order: the newest snapshot of a symbol is one seek, however long the history.
    {"idx_stock_history_symbol",
     "CREATE INDEX IF NOT EXISTS idx_stock_history_symbol ON stock_history(symbol)"},
};

// The price reads of one symbol: its rows over a period, and its newest ones, are one range of
// this index read in order (snapshot_time, then id) and answered from the index alone, price
// filter included. Without the id right after the time the reader would sort every second's
// rows, and without the stamps and the source it would visit the table once per row, a
// different page for each in a long history.
constexpr const char* SYMBOL_TIME_INDEX = "idx_stock_history_symbol_time";
const std::vector<std::string> SYMBOL_TIME_COLUMNS{"symbol",  "snapshot_time", "id",
                                                   "current", "snapshot_utc",  "record_source"};

constexpr IndexDefinition UPGRADED_INDEXES[] = {
    {"idx_stock_history_utc",
     "CREATE INDEX IF NOT EXISTS idx_stock_history_utc ON stock_history(snapshot_utc)"},
    // Only imported closes are unique per symbol and date: nulls never collide, so live
    // snapshots (source null) are not constrained. Leaving them out of the index altogether
    // keeps the same rule and spares every snapshot one index leaf per symbol, which is half
    // the pages a snapshot writes into a long history.
    {"idx_stock_history_imported_daily",
     "CREATE UNIQUE INDEX IF NOT EXISTS idx_stock_history_imported_daily "
     "ON stock_history(symbol, snapshot_time, record_source) WHERE record_source IS NOT NULL"},
    {SYMBOL_TIME_INDEX,
     "CREATE INDEX IF NOT EXISTS idx_stock_history_symbol_time ON stock_history(symbol, "
     "snapshot_time, id, current, snapshot_utc, record_source)"},
};

std::set<std::string> table_columns(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement query(db, "PRAGMA table_info(stock_history)");
    while (query.executeStep())
        names.insert(query.getColumn(1).getString());
    return names;
}

std::set<std::string> table_indexes(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement query(
        db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'stock_history'");
    while (query.executeStep())
        names.insert(query.getColumn(0).getString());
    return names;
}

std::vector<std::string> index_columns(SQLite::Database& db, const char* index) {
    std::vector<std::string> columns;
    SQLite::Statement query(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    query.bind(1, index);
    while (query.executeStep())
        columns.push_back(query.getColumn(0).getString());
    return columns;
}

// Whether the index of that name is missing or has other columns (an early build made it
// without the stamps and the source).
bool symbol_time_index_outdated(SQLite::Database& db) {
    return index_columns(db, SYMBOL_TIME_INDEX) != SYMBOL_TIME_COLUMNS;
}

bool schema_is_current(SQLite::Database& db) {
    const auto columns = table_columns(db);
    if (!columns.count("snapshot_utc") || !columns.count("record_source"))
        return false;
    const auto indexes = table_indexes(db);
    for (const auto& index : BASE_INDEXES) {
        if (!indexes.count(index.name))
            return false;
    }
    for (const auto& index : UPGRADED_INDEXES) {
        if (!indexes.count(index.name))
            return false;
    }
    return !symbol_time_index_outdated(db);
}

void bring_schema_up_to_date(SQLite::Database& db) {
    // A file that is already current needs no write lock at all, so readers opening it while
    // the history thread writes a snapshot never queue behind the writer.
    if (schema_is_current(db))
        return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(CREATE_TABLE_SQL);
    for (const auto& index : BASE_INDEXES)
        db.exec(index.sql);
    // Files of older versions lack the UTC stamp and the source; adding the columns keeps
    // every row, which reads them as null.
    const auto columns = table_columns(db);
    if (!columns.count("snapshot_utc")) {
        db.exec("ALTER TABLE stock_history ADD COLUMN snapshot_utc TEXT");
    }
    if (!columns.count("record_source")) {
        db.exec("ALTER TABLE stock_history ADD COLUMN record_source TEXT");
    }
    if (table_indexes(db).count(SYMBOL_TIME_INDEX) && symbol_time_index_outdated(db))
        db.exec(std::string("DROP INDEX ") + SYMBOL_TIME_INDEX);
    // On a long history the new indexes take a while (the symbol and time index some 15 seconds
    // for ten million rows), once.
    for (const auto& index : UPGRADED_INDEXES)
        db.exec(index.sql);
    transaction.commit();
}

// A stored cell read by the store's number rule, clean_float for text.
double column_real(const SQLite::Column& column) {
    return sqlite_support::column_real(column, clean_float);
}

// The same rule for whole numbers: reals truncated toward zero, text through clean_int.
long long column_int(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return column.getInt64();
        case SQLITE_FLOAT:
            return truncated_whole(column.getDouble()).value_or(0);
        case SQLITE_TEXT:
            return clean_int(column.getString());
        default:
            return 0;
    }
}

std::string utc_stamp(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + "+00:00";
}

// The first `count` characters of UTF-8 text (not bytes, so a character is never cut in half).
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::size_t character_count(const std::string& text) {
    std::size_t seen = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++seen;
    }
    return seen;
}

// An instant as milliseconds since the epoch, from an ISO 8601 stamp; one without an offset (a
// bare date included, as its midnight) is UTC.
std::optional<long long> parse_utc_stamp(std::string_view text) {
    return read_utc_stamp_ms(text, /*date_alone=*/true);
}

// Whether the table has the index that yields a symbol's rows in time order (snapshot_time,
// then id).
bool has_symbol_time_index(SQLite::Database& db) {
    const std::vector<std::string> columns = index_columns(db, SYMBOL_TIME_INDEX);
    return columns.size() >= 3 && columns[0] == "symbol" && columns[1] == "snapshot_time" &&
           columns[2] == "id";
}

}  // namespace

std::chrono::milliseconds history_busy_timeout() {
    return std::chrono::milliseconds(busy_timeout_ms.load());
}

void set_history_busy_timeout(std::chrono::milliseconds wait) {
    busy_timeout_ms.store(std::max<long long>(0, wait.count()));
}

SQLite::Database get_connection(const fs::path& db_path) {
    SQLite::Database db = sqlite_support::open_database(
        db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, busy_wait());
    // Readers then go on while the history thread writes.
    sqlite_support::try_write_ahead_logging(db);
    bring_schema_up_to_date(db);
    return db;
}

namespace {

constexpr const char* INSERT_SNAPSHOT_SQL =
    "INSERT INTO stock_history (snapshot_time, symbol, rank, current, change_percent, volume, "
    "vol_change, status, score, signal, snapshot_utc, record_source) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)";

// Writes one snapshot through `insert` (prepared on `db`) in one transaction.
void insert_snapshot(SQLite::Database& db, SQLite::Statement& insert, const MarketFrame& records) {
    // One instant for the whole snapshot, so its rows share both stamps exactly.
    const QDateTime now_utc = clock_now::utc();
    const std::string local_time =
        now_utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    const std::string utc_time = utc_stamp(now_utc);

    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const MarketRow& row : records) {
        insert.bind(1, local_time);
        insert.bind(2, to_upper_ascii(trimmed(number_text(record_field(row, fields::SYMBOL)))));
        const auto whole = [&row](const char* key) {
            return static_cast<int64_t>(clean_int(number_text(record_field(row, key))));
        };
        insert.bind(3, whole(fields::RANK));
        insert.bind(4, clean_float(number_text(record_field(row, fields::CURRENT))));
        insert.bind(5, clean_float(number_text(record_field(row, fields::CHANGE_PCT))));
        insert.bind(6, whole(fields::VOLUME));
        insert.bind(7, whole(fields::VOL_CHANGE));
        insert.bind(8, number_text(record_field(row, fields::STATUS)));
        insert.bind(9, whole(fields::SCORE));
        insert.bind(10, number_text(record_field(row, fields::SIGNAL)));
        insert.bind(11, utc_time);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// Whether the file holds the history table; a reader that finds none has nothing to read.
bool has_history_table(SQLite::Database& db) {
    SQLite::Statement look(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'stock_history'");
    return look.executeStep();
}

// Whether the file is simply not there yet: it does not exist, and neither does its folder or
// the folder is one. A folder that is a file, or one that cannot be looked into, is a fault
// to report, not an empty history.
bool history_file_missing(const fs::path& db_path) {
    std::error_code ec;
    if (fs::exists(db_path, ec) || ec)
        return false;
    if (!db_path.has_parent_path())
        return true;
    const fs::file_status folder = fs::status(db_path.parent_path(), ec);
    return folder.type() == fs::file_type::not_found || folder.type() == fs::file_type::directory;
}

// A read-only connection, or none when the file is missing: readers never create it. A file
// that cannot be opened throws SQLite::Exception.
std::optional<SQLite::Database> open_for_reading(const fs::path& db_path) {
    if (history_file_missing(db_path))
        return std::nullopt;
    return sqlite_support::open_database(db_path, SQLite::OPEN_READONLY, busy_wait());
}

// A price row, or none when its price (read by the store's number rule) is not above 0; old
// files may hold prices as text, which the SQL filter cannot judge.
std::optional<PricePoint> price_point(const SQLite::Statement& row) {
    const double current = column_real(row.getColumn(2));
    if (!(current > 0.0))
        return std::nullopt;
    PricePoint point;
    point.snapshot_time = row.getColumn(0).getString();
    point.snapshot_utc = row.getColumn(1).getString();
    point.current = current;
    const SQLite::Column source = row.getColumn(3);
    point.imported = source.isText() && source.getString() == OHLCV_IMPORT_SOURCE;
    return point;
}

}  // namespace

// Both price reads are one range of idx_stock_history_symbol_time, in its order and from it
// alone.
const char* const history_read_sql::SYMBOL_PRICES_SINCE =
    "SELECT snapshot_time, snapshot_utc, current, record_source FROM stock_history "
    "WHERE symbol = ? AND snapshot_time >= ? AND current > 0 ORDER BY snapshot_time, id";
// No LIMIT: a row whose price only the number rule can refuse must not take the place of an
// older row that counts, so the reader stops stepping once it has enough.
const char* const history_read_sql::SYMBOL_LATEST_PRICES =
    "SELECT snapshot_time, snapshot_utc, current, record_source FROM stock_history "
    "WHERE symbol = ? AND current > 0 ORDER BY snapshot_time DESC, id DESC";
// The day's rows only, through the UTC index. They are put in order by the reader rather than
// by the database, which would spill a day of rows into a temporary b-tree to sort them.
const char* const history_read_sql::DAY_POINTS =
    "SELECT symbol, current, volume, snapshot_utc, id FROM stock_history "
    "WHERE snapshot_utc >= ? AND snapshot_utc < ?";
// The period's symbols and their signal counts, grouped in the database. The group key is
// `+symbol` so that the planner does not walk the whole table in symbol order to spare the
// grouping sort, which reads a year of history to use a month of it: the time index reads the
// period only (the signal counts need every row of the period anyway).
const char* const history_read_sql::MOMENTUM_WINDOWS =
    "SELECT symbol,"
    "       COUNT(CASE WHEN signal = 'Strong Watch' THEN 1 END),"
    "       COUNT(CASE WHEN signal = 'Watch' THEN 1 END) "
    "FROM stock_history WHERE snapshot_time >= ? GROUP BY +symbol HAVING COUNT(*) >= 2";
// A symbol's first and last rows of the period in time: one seek into the symbol and time
// index each. An import is stamped with the last second of its date, so it is the last row only
// when its date is the newest, however late it was inserted.
const char* const history_read_sql::PERIOD_FIRST_ROW =
    "SELECT current, volume, change_percent FROM stock_history "
    "WHERE symbol = ? AND snapshot_time >= ? ORDER BY snapshot_time, id LIMIT 1";
const char* const history_read_sql::PERIOD_LAST_ROW =
    "SELECT current, volume, change_percent FROM stock_history "
    "WHERE symbol = ? AND snapshot_time >= ? ORDER BY snapshot_time DESC, id DESC LIMIT 1";
// The same walk, past the rows without a known rank (imports carry 0): only a few imports
// stand between the ends of the period and a ranked snapshot.
const char* const history_read_sql::PERIOD_FIRST_RANK =
    "SELECT rank FROM stock_history WHERE symbol = ? AND snapshot_time >= ? "
    "AND CAST(rank AS REAL) > 0 ORDER BY snapshot_time, id LIMIT 1";
const char* const history_read_sql::PERIOD_LAST_RANK =
    "SELECT rank FROM stock_history WHERE symbol = ? AND snapshot_time >= ? "
    "AND CAST(rank AS REAL) > 0 ORDER BY snapshot_time DESC, id DESC LIMIT 1";
// The newest row of a symbol in time, one seek into the symbol and time index.
const char* const history_read_sql::LAST_SNAPSHOT =
    "SELECT current, volume, rank FROM stock_history "
    "WHERE symbol = ? ORDER BY snapshot_time DESC, id DESC LIMIT 1";

namespace {

// The file a path names right now (device and inode), none when it names nothing.
std::optional<std::pair<dev_t, ino_t>> file_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

}  // namespace

struct HistoryWriter::Open {
    explicit Open(const fs::path& path)
        : db(get_connection(path)),
          insert(db, INSERT_SNAPSHOT_SQL),
          identity(file_identity(path)) {}
    SQLite::Database db;
    SQLite::Statement insert;
    std::optional<std::pair<dev_t, ino_t>> identity;  // the file the connection writes to
};

HistoryWriter::HistoryWriter(fs::path db_path) : _db_path(std::move(db_path)) {}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::_open() {
    _open_db.reset();
    _open_db = std::make_unique<Open>(_db_path);
}

void HistoryWriter::save_snapshot(const MarketFrame& records) {
    if (records.empty())
        return;
    // A file moved away, deleted or replaced under the connection would take the snapshot where
    // nobody reads it; the path is what counts.
    if (_open_db && (!_open_db->identity || file_identity(_db_path) != _open_db->identity))
        _open_db.reset();
    try {
        if (!_open_db)
            _open();
        insert_snapshot(_open_db->db, _open_db->insert, records);
    } catch (...) {
        // Whatever failed (a lock held too long, a damaged or replaced file), the next snapshot
        // starts from a fresh connection instead of one in an unknown state.
        _open_db.reset();
        throw;
    }
}

void save_history_snapshot(const MarketFrame& records, const fs::path& db_path) {
    if (records.empty())
        return;
    SQLite::Database db = get_connection(db_path);
    SQLite::Statement insert(db, INSERT_SNAPSHOT_SQL);
    insert_snapshot(db, insert, records);
}

std::vector<PricePoint> read_symbol_prices_since(const std::string& symbol,
                                                 const std::string& since,
                                                 const fs::path& db_path) {
    std::vector<PricePoint> points;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db))
        return points;
    SQLite::Statement query(*db, history_read_sql::SYMBOL_PRICES_SINCE);
    query.bind(1, symbol);
    query.bind(2, since);
    while (query.executeStep()) {
        if (auto point = price_point(query))
            points.push_back(std::move(*point));
    }
    return points;
}

std::vector<PricePoint> read_symbol_latest_prices(const std::string& symbol, int count,
                                                  const fs::path& db_path) {
    std::vector<PricePoint> points;
    if (count < 1)
        return points;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db))
        return points;
    SQLite::Statement query(*db, history_read_sql::SYMBOL_LATEST_PRICES);
    query.bind(1, symbol);
    while (static_cast<int>(points.size()) < count && query.executeStep()) {
        if (auto point = price_point(query))
            points.push_back(std::move(*point));
    }
    std::reverse(points.begin(), points.end());
    return points;
}

int import_daily_closes(const std::vector<nlohmann::ordered_json>& rows, const fs::path& db_path) {
    struct DailyClose {
        std::string symbol;
        std::string date;
        double close;
        long long volume;
    };
    std::vector<DailyClose> accepted;
    accepted.reserve(rows.size());
    for (const auto& row : rows) {
        DailyClose close{
            to_upper_ascii(trimmed(number_text(record_field(row, "symbol")))),
            first_characters(number_text(record_field(row, candle_keys::TRADE_DATE)), 10),
            clean_float(number_text(record_field(row, "close"))),
            clean_int(number_text(record_field(row, "volume")))};
        if (close.symbol.empty() || character_count(close.date) != 10 || close.close <= 0.0) {
            continue;
        }
        accepted.push_back(std::move(close));
    }
    if (accepted.empty())
        return 0;

    SQLite::Database db = get_connection(db_path);
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The last second of the trade date, so the close sorts after every live snapshot of that
    // date; in UTC that is 18:59:59 of the same date (23:59:59 PKT).
    SQLite::Statement upsert(
        db,
        "INSERT INTO stock_history (snapshot_time, symbol, rank, current, change_percent, volume, "
        "vol_change, status, score, signal, snapshot_utc, record_source) "
        "VALUES (?1, ?2, 0, ?3, 0, ?4, 0, ?7, 0, '', ?5, ?6) "
        "ON CONFLICT(symbol, snapshot_time, record_source) WHERE record_source IS NOT NULL "
        "DO UPDATE SET "
        "current = excluded.current, volume = excluded.volume, "
        "snapshot_utc = excluded.snapshot_utc");
    for (const auto& close : accepted) {
        upsert.bind(1, close.date + " 23:59:59");
        upsert.bind(2, close.symbol);
        upsert.bind(3, close.close);
        upsert.bind(4, static_cast<int64_t>(close.volume));
        upsert.bind(5, close.date + "T18:59:59+00:00");
        upsert.bind(6, OHLCV_IMPORT_SOURCE);
        upsert.bind(7, status_words::HISTORICAL);
        upsert.exec();
        upsert.reset();
    }
    transaction.commit();
    return static_cast<int>(accepted.size());
}

std::optional<SessionBucket> _psx_session_bucket(const QDateTime& moment) {
    const trading_calendar::Band* band = trading_calendar::band_of(moment);
    if (band == nullptr)
        return std::nullopt;
    return SessionBucket{band->key, band->label};
}

std::unordered_map<std::string, std::vector<IntradayPoint>> read_intraday_points(
    const QDate& pkt_day, const fs::path& db_path) {
    std::unordered_map<std::string, std::vector<IntradayPoint>> result;
    if (!pkt_day.isValid())
        return result;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db))
        return result;
    const std::string start = utc_stamp(QDateTime(pkt_day, QTime(0, 0), pkt_zone()));
    const std::string end = utc_stamp(QDateTime(pkt_day.addDays(1), QTime(0, 0), pkt_zone()));

    struct Row {
        std::string stored_symbol;  // only when it differs from the trimmed, upper-case key
        std::string stamp;
        long long id;
        IntradayPoint point;
    };
    std::unordered_map<std::string, std::vector<Row>> rows;
    SQLite::Statement query(*db, history_read_sql::DAY_POINTS);
    query.bind(1, start);
    query.bind(2, end);
    while (query.executeStep()) {
        const SQLite::Column symbol_column = query.getColumn(0);
        const char* raw_symbol = symbol_column.getText("");
        std::string symbol = to_upper_ascii(trim_view(raw_symbol));
        if (symbol.empty())
            continue;
        const SQLite::Column stamp_column = query.getColumn(3);
        std::string stamp = stamp_column.getString();
        const auto utc_ms = parse_utc_stamp(stamp);
        if (!utc_ms)
            continue;
        std::string stored = symbol == raw_symbol ? std::string() : std::string(raw_symbol);
        rows[std::move(symbol)].push_back(
            Row{std::move(stored), std::move(stamp), query.getColumn(4).getInt64(),
                IntradayPoint{*utc_ms, column_real(query.getColumn(1)),
                              column_int(query.getColumn(2))}});
    }

    for (auto& [symbol, series] : rows) {
        // The order of the stored symbols, then of the stamps as text, then of insertion.
        std::sort(series.begin(), series.end(), [&symbol = symbol](const Row& a, const Row& b) {
            const std::string& a_symbol = a.stored_symbol.empty() ? symbol : a.stored_symbol;
            const std::string& b_symbol = b.stored_symbol.empty() ? symbol : b.stored_symbol;
            if (a_symbol != b_symbol)
                return a_symbol < b_symbol;
            if (a.stamp != b.stamp)
                return a.stamp < b.stamp;
            return a.id < b.id;
        });
        std::vector<IntradayPoint>& points = result[symbol];
        points.reserve(series.size());
        for (const Row& row : series)
            points.push_back(row.point);
    }
    return result;
}

namespace {

// The statements of one momentum read: the groups, then per symbol its first and last rows and
// first and last known ranks.
struct MomentumStatements {
    const char* groups;
    const char* first_row;
    const char* last_row;
    const char* first_rank;
    const char* last_rank;
};

// The same reads bounded above by snapshot_time <= until (a replayed moment).
constexpr MomentumStatements BOUNDED_MOMENTUM{
    "SELECT symbol,"
    "       COUNT(CASE WHEN signal = 'Strong Watch' THEN 1 END),"
    "       COUNT(CASE WHEN signal = 'Watch' THEN 1 END) "
    "FROM stock_history WHERE snapshot_time >= ? AND snapshot_time <= ? GROUP BY +symbol "
    "HAVING COUNT(*) >= 2",
    "SELECT current, volume, change_percent FROM stock_history WHERE symbol = ? "
    "AND snapshot_time >= ? AND snapshot_time <= ? ORDER BY snapshot_time, id LIMIT 1",
    "SELECT current, volume, change_percent FROM stock_history WHERE symbol = ? "
    "AND snapshot_time >= ? AND snapshot_time <= ? ORDER BY snapshot_time DESC, id DESC LIMIT 1",
    "SELECT rank FROM stock_history WHERE symbol = ? AND snapshot_time >= ? "
    "AND snapshot_time <= ? AND CAST(rank AS REAL) > 0 ORDER BY snapshot_time, id LIMIT 1",
    "SELECT rank FROM stock_history WHERE symbol = ? AND snapshot_time >= ? "
    "AND snapshot_time <= ? AND CAST(rank AS REAL) > 0 "
    "ORDER BY snapshot_time DESC, id DESC LIMIT 1",
};

std::vector<MomentumWindow> read_windows(const MomentumStatements& sql,
                                         const std::vector<std::string>& bounds,
                                         const fs::path& db_path);

}  // namespace

std::vector<MomentumWindow> read_momentum_windows(const std::string& since,
                                                  const fs::path& db_path) {
    const MomentumStatements sql{
        history_read_sql::MOMENTUM_WINDOWS, history_read_sql::PERIOD_FIRST_ROW,
        history_read_sql::PERIOD_LAST_ROW, history_read_sql::PERIOD_FIRST_RANK,
        history_read_sql::PERIOD_LAST_RANK};
    return read_windows(sql, {since}, db_path);
}

std::vector<MomentumWindow> read_momentum_windows_until(const std::string& since,
                                                        const std::string& until,
                                                        const fs::path& db_path) {
    return read_windows(BOUNDED_MOMENTUM, {since, until}, db_path);
}

namespace {

std::vector<MomentumWindow> read_windows(const MomentumStatements& sql,
                                         const std::vector<std::string>& bounds,
                                         const fs::path& db_path) {
    std::vector<MomentumWindow> windows;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db))
        return windows;
    SQLite::Transaction transaction(*db);  // the groups and their rows from one view
    {
        SQLite::Statement groups(*db, sql.groups);
        for (std::size_t i = 0; i < bounds.size(); ++i)
            groups.bind(static_cast<int>(i) + 1, bounds[i]);
        while (groups.executeStep()) {
            MomentumWindow window;
            window.symbol = groups.getColumn(0).getString();
            window.strong_count = groups.getColumn(1).getInt64();
            window.watch_count = groups.getColumn(2).getInt64();
            windows.push_back(std::move(window));
        }
    }
    SQLite::Statement first_row(*db, sql.first_row);
    SQLite::Statement last_row(*db, sql.last_row);
    SQLite::Statement first_rank(*db, sql.first_rank);
    SQLite::Statement last_rank(*db, sql.last_rank);
    // The row of `query` for the window's symbol, none when the period has no such row.
    const auto step = [&bounds](SQLite::Statement& query, const std::string& symbol) {
        query.reset();
        query.bind(1, symbol);
        for (std::size_t i = 0; i < bounds.size(); ++i)
            query.bind(static_cast<int>(i) + 2, bounds[i]);
        return query.executeStep();
    };
    for (MomentumWindow& window : windows) {
        if (step(first_row, window.symbol)) {
            window.first_price = column_real(first_row.getColumn(0));
            window.first_volume = column_real(first_row.getColumn(1));
        }
        if (step(last_row, window.symbol)) {
            window.last_price = column_real(last_row.getColumn(0));
            window.last_volume = column_real(last_row.getColumn(1));
            window.last_change = column_real(last_row.getColumn(2));
        }
        // Both ends known or neither: a rank the number rule cannot read counts as unknown.
        if (step(first_rank, window.symbol) && step(last_rank, window.symbol)) {
            const double first = column_real(first_rank.getColumn(0));
            const double last = column_real(last_rank.getColumn(0));
            if (first > 0.0 && last > 0.0) {
                window.first_rank = first;
                window.last_rank = last;
            }
        }
    }
    first_row.reset();
    last_row.reset();
    first_rank.reset();
    last_rank.reset();
    transaction.commit();
    // A few hundred groups: sorted here, since the database would sort them in a temporary
    // b-tree of its own.
    std::sort(windows.begin(), windows.end(),
              [](const MomentumWindow& a, const MomentumWindow& b) { return a.symbol < b.symbol; });
    return windows;
}

}  // namespace

std::unordered_map<std::string, LastSnapshot> last_snapshots(
    const std::vector<std::string>& symbols, const fs::path& db_path) {
    std::unordered_map<std::string, LastSnapshot> found;
    if (symbols.empty())
        return found;
    // Read-only: the market thread must never create or upgrade the file it only compares with.
    auto opened = open_for_reading(db_path);
    if (!opened)
        return found;
    SQLite::Database& db = *opened;
    SQLite::Transaction transaction(db);  // one consistent view for every symbol
    auto read = [](const SQLite::Statement& row) {
        return LastSnapshot{column_real(row.getColumn(0)), column_real(row.getColumn(1)),
                            column_real(row.getColumn(2))};
    };
    if (has_symbol_time_index(db)) {
        SQLite::Statement query(db, history_read_sql::LAST_SNAPSHOT);
        for (const auto& symbol : symbols) {
            if (found.count(symbol))
                continue;
            query.bind(1, symbol);
            if (query.executeStep())
                found.emplace(symbol, read(query));
            query.reset();
        }
    } else {
        // A file the writer has not brought up to date lacks the index that hands out a
        // symbol's rows in time order; one pass over the table reads it once instead of once
        // per symbol.
        const std::set<std::string> wanted(symbols.begin(), symbols.end());
        struct Newest {
            std::string time;
            long long id = 0;
            LastSnapshot row;
        };
        std::unordered_map<std::string, Newest> newest;
        SQLite::Statement query(
            db, "SELECT current, volume, rank, symbol, snapshot_time, id FROM stock_history");
        while (query.executeStep()) {
            std::string symbol = query.getColumn(3).getString();
            if (!wanted.count(symbol))
                continue;
            std::string time = query.getColumn(4).getString();
            const long long id = query.getColumn(5).getInt64();
            auto it = newest.find(symbol);
            if (it != newest.end() &&
                std::tie(it->second.time, it->second.id) > std::tie(time, id)) {
                continue;
            }
            newest[std::move(symbol)] = Newest{std::move(time), id, read(query)};
        }
        for (auto& [symbol, row] : newest)
            found.emplace(symbol, row.row);
    }
    transaction.commit();
    return found;
}

std::unordered_map<std::string, std::vector<PricePoint>> read_symbols_prices_since(
    const std::vector<std::string>& symbols, const std::string& since, const fs::path& db_path) {
    std::unordered_map<std::string, std::vector<PricePoint>> found;
    const std::set<std::string> wanted(symbols.begin(), symbols.end());
    if (wanted.empty())
        return found;
    if (history_file_missing(db_path))
        return found;
    // Read-only and used by this call's thread alone, so without SQLite's per-call locking; the
    // file mapped rather than copied page by page.
    SQLite::Database db = sqlite_support::open_database(
        db_path, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX, busy_wait());
    if (!has_history_table(db))
        return found;
    db.exec("PRAGMA mmap_size=1073741824");
    SQLite::Transaction transaction(db);  // one consistent view across the groups
    const std::vector<std::string> sorted(wanted.begin(), wanted.end());
    for (std::size_t start = 0; start < sorted.size(); start += sqlite_support::IN_LIST_GROUP) {
        const std::size_t size = std::min(sqlite_support::IN_LIST_GROUP, sorted.size() - start);
        // The same columns and order as one symbol's read; the rows of a group come symbol by
        // symbol, each in its own range of the index.
        std::string sql =
            "SELECT snapshot_time, snapshot_utc, current, record_source, symbol FROM "
            "stock_history WHERE symbol IN (" +
            sqlite_support::parameter_list(size) +
            ") AND snapshot_time >= ? AND current > 0 ORDER BY symbol, snapshot_time, id";
        // Tens of thousands of rows a batch: read straight off the statement, without a column
        // object per cell. Prices stored as text take the store's number rule as elsewhere.
        sqlite3* handle = db.getHandle();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw SQLite::Exception(handle, sqlite3_errcode(handle));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement_owner(
            raw, sqlite3_finalize);
        sqlite3_stmt* statement = raw;
        for (std::size_t i = 0; i < size; ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), sorted[start + i].c_str(),
                              static_cast<int>(sorted[start + i].size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, static_cast<int>(size + 1), since.c_str(),
                          static_cast<int>(since.size()), SQLITE_STATIC);
        const auto text_of = [statement](int column) {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string_view(text == nullptr ? "" : text,
                                    text == nullptr ? 0
                                                    : static_cast<std::size_t>(
                                                          sqlite3_column_bytes(statement, column)));
        };
        std::string symbol;
        std::vector<PricePoint>* rows = nullptr;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW)
                throw SQLite::Exception(handle, step);
            double current = 0.0;
            switch (sqlite3_column_type(statement, 2)) {
                case SQLITE_FLOAT:
                    current = sqlite3_column_double(statement, 2);
                    break;
                case SQLITE_INTEGER:
                    current = static_cast<double>(sqlite3_column_int64(statement, 2));
                    break;
                case SQLITE_TEXT:
                    current = clean_float(text_of(2));
                    break;
                default:
                    break;
            }
            if (!(current > 0.0) || !std::isfinite(current))
                continue;
            const std::string_view name = text_of(4);
            if (rows == nullptr || name != symbol) {
                symbol.assign(name);
                rows = &found[symbol];
            }
            PricePoint& point = rows->emplace_back();
            point.snapshot_time.assign(text_of(0));
            point.snapshot_utc.assign(text_of(1));
            point.current = current;
            point.imported = sqlite3_column_type(statement, 3) == SQLITE_TEXT &&
                             text_of(3) == OHLCV_IMPORT_SOURCE;
        }
    }
    transaction.commit();
    return found;
}

// ---- a stored trading day, read back ---------------------------------------------------

namespace {

// The first stored moment after `after` (text compare), from idx_stock_history_time alone.
std::optional<std::string> next_moment(SQLite::Statement& query, const std::string& after) {
    query.reset();
    query.bind(1, after);
    std::optional<std::string> moment;
    if (query.executeStep() && !query.getColumn(0).isNull())
        moment = query.getColumn(0).getString();
    return moment;
}

}  // namespace

std::vector<StoredDay> read_stored_days(const fs::path& db_path) {
    std::vector<StoredDay> days;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db))
        return days;
    SQLite::Transaction transaction(*db);
    SQLite::Statement next(*db,
                           "SELECT MIN(snapshot_time) FROM stock_history WHERE snapshot_time > ?");
    // An imported close shares its moment (the date's 23:59:59) with every close of that date:
    // a moment counts when any of its rows is live.
    SQLite::Statement live(*db,
                           "SELECT EXISTS(SELECT 1 FROM stock_history WHERE snapshot_time = ? "
                           "AND record_source IS NULL)");
    std::string after;
    while (auto moment = next_moment(next, after)) {
        live.reset();
        live.bind(1, *moment);
        if (live.executeStep() && live.getColumn(0).getInt() != 0) {
            const std::string date = moment->substr(0, 10);
            if (days.empty() || days.back().date != date)
                days.push_back({date, 0});
            ++days.back().snapshots;
        }
        after = std::move(*moment);
    }
    transaction.commit();
    std::reverse(days.begin(), days.end());
    return days;
}

std::vector<StoredSnapshot> read_stored_day(const std::string& date, const fs::path& db_path) {
    std::vector<StoredSnapshot> snapshots;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db) || date.size() != 10)
        return snapshots;
    SQLite::Transaction transaction(*db);
    SQLite::Statement query(*db,
                            "SELECT snapshot_time, snapshot_utc, symbol, rank, current, "
                            "change_percent, volume FROM stock_history "
                            "WHERE snapshot_time >= ? AND snapshot_time <= ? "
                            "AND record_source IS NULL ORDER BY snapshot_time, id");
    query.bind(1, date + " 00:00:00");
    query.bind(2, date + " 23:59:59");
    while (query.executeStep()) {
        std::string time = query.getColumn(0).getString();
        if (snapshots.empty() || snapshots.back().snapshot_time != time) {
            StoredSnapshot snapshot;
            snapshot.snapshot_time = std::move(time);
            snapshot.snapshot_utc = query.getColumn(1).getString();
            snapshots.push_back(std::move(snapshot));
        }
        StoredRow row;
        row.symbol = query.getColumn(2).getString();
        row.rank = column_real(query.getColumn(3));
        row.current = column_real(query.getColumn(4));
        row.change_percent = column_real(query.getColumn(5));
        row.volume = column_real(query.getColumn(6));
        snapshots.back().rows.push_back(std::move(row));
    }
    transaction.commit();
    return snapshots;
}

std::unordered_map<std::string, LastSnapshot> last_snapshots_before(
    const std::vector<std::string>& symbols, const std::string& before, const fs::path& db_path) {
    std::unordered_map<std::string, LastSnapshot> found;
    auto db = open_for_reading(db_path);
    if (!db || !has_history_table(*db) || symbols.empty())
        return found;
    SQLite::Transaction transaction(*db);
    SQLite::Statement query(*db,
                            "SELECT current, volume, rank FROM stock_history WHERE symbol = ? "
                            "AND snapshot_time < ? ORDER BY snapshot_time DESC, id DESC LIMIT 1");
    for (const auto& symbol : symbols) {
        if (found.count(symbol))
            continue;
        query.reset();
        query.bind(1, symbol);
        query.bind(2, before);
        if (query.executeStep()) {
            found.emplace(symbol, LastSnapshot{column_real(query.getColumn(0)),
                                               column_real(query.getColumn(1)),
                                               column_real(query.getColumn(2))});
        }
    }
    transaction.commit();
    return found;
}
