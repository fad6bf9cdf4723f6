/*
 * Stores trades and cash entries in a SQLite ledger and derives holdings, realised results, cash
 * balance and import verdicts from them. Each PortfolioStore call opens its own connection and
 * runs in one transaction, while LedgerReader keeps a read-only connection open between calls.
 * Input is checked and normalised before it is written, and stored times are fixed-width local
 * text, so text order is time order. Positions are not stored: trades are replayed oldest first
 * through book_trade, and the order of that replay decides the results. The free functions near
 * the end do the same over trades already in memory.
 */
#include "portfolio_store.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/stamps.h"
#include "storage/portfolio_backups.h"
#include "storage/sqlite_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// IF NOT EXISTS lets the constructor run this on every start. AUTOINCREMENT keeps SQLite from
// handing a deleted row's id to a new row, which is what lets restore_trade and restore_cash put a
// row back under its old number.
constexpr const char* SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS cash_ledger (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    occurred_at TEXT NOT NULL,
    amount REAL NOT NULL,
    kind TEXT NOT NULL,
    note TEXT DEFAULT ''
);
CREATE TABLE IF NOT EXISTS trades (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    occurred_at TEXT NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    quantity REAL NOT NULL,
    price REAL NOT NULL,
    fees REAL NOT NULL DEFAULT 0,
    note TEXT DEFAULT ''
);
)sql";

constexpr const char* INVALID_FIELDS_MESSAGE = "Symbol, BUY/SELL, quantity and price are required.";
constexpr const char* NEGATIVE_FEES_MESSAGE = "Fees / taxes cannot be negative.";
constexpr const char* INVALID_TIME_MESSAGE = "Enter a valid transaction date and time.";
constexpr const char* FUTURE_TIME_MESSAGE = "Transaction date and time cannot be in the future.";
constexpr const char* MISSING_TRADE_MESSAGE = "The selected transaction could not be found.";
constexpr const char* MISSING_CASH_MESSAGE = "The selected cash entry could not be found.";
constexpr const char* TAKEN_ID_MESSAGE =
    "The deleted row could not be put back: its number is in use again.";

// Below this a book counts as empty: repeated partial sells of fractional shares leave dust.
constexpr double EMPTY_BOOK = 1e-9;
// Two buy prices this close (or closer) are one zone.
constexpr double SAME_ZONE = 0.005;

// Fixed width, largest unit first and without a zone, so comparing two texts compares the times:
// "2024-05-01T09:30:00" sorts before "2024-05-01T10:00:00". The ORDER BY clauses and the import
// checks depend on this.
const QString STORED_TIME_FORMAT = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// A moment given in another zone is turned into local wall-clock time first: 10:00 UTC is stored
// as 12:00 where local time is two hours ahead.
std::string stored_time(const QDateTime& moment) {
    // Formatting to the second drops the fraction; it never rounds up into the next second.
    return moment.toLocalTime().toString(STORED_TIME_FORMAT).toStdString();
}

// The stored form only orders correctly while the year has four digits.
bool storable_year(const QDateTime& moment) {
    const int year = moment.toLocalTime().date().year();
    return year >= 1 && year <= 9999;
}

// A transaction time written in ISO 8601's extended form: YYYY-MM-DD, optionally followed by
// "T" (or a blank) and HH:MM or HH:MM:SS, a fraction of the second after "." or "," (any
// number of digits, cut to the millisecond, never rounded: 23:59:59.9995 is still the same
// day), and an offset ("Z", +HH:MM, +HHMM or +HH, at most 14 hours). Anything else gives none:
// the date's parts must be joined by "-", so 2024/05/01 or 2024.05.01 is refused rather than
// guessed. Read by core's one stamp reader.
QDateTime read_trade_time_text(std::string_view text) {
    const std::optional<StampParts> parts = read_stamp(text);
    if (!parts)
        return {};
    // No zone of the world is further than 14 hours from UTC.
    if (parts->offset_seconds && std::abs(*parts->offset_seconds) >= 15 * 3600)
        return {};
    return stamp_moment(*parts);
}

// Accepts no time at all, a QDateTime or a text, and gives the stored form or throws
// PortfolioValidationError. An invalid moment is refused before the comparison with now, as
// comparing it would tell nothing.
std::string settle_trade_time(const TradeTime& occurred_at) {
    // Read once, so a trade without a time gets exactly this moment and cannot fail the future
    // test below.
    const QDateTime now = clock_now::local();
    QDateTime moment;
    if (std::holds_alternative<std::monostate>(occurred_at)) {
        moment = now;
    } else if (const auto* value = std::get_if<QDateTime>(&occurred_at)) {
        moment = *value;
    } else {
        moment = read_trade_time_text(trimmed(std::get<std::string>(occurred_at)));
    }
    if (!moment.isValid() || !storable_year(moment)) {
        throw PortfolioValidationError(INVALID_TIME_MESSAGE);
    }
    if (moment > now)
        throw PortfolioValidationError(FUTURE_TIME_MESSAGE);
    return stored_time(moment);
}

// Holds just the values the checks rewrite. Quantity, price and fees are tested but not altered,
// so callers go on using their own.
struct CheckedTrade {
    std::string occurred_at;
    std::string symbol;
    std::string side;
};

// The checks shared by adding and correcting, in the order the user should hear about them.
CheckedTrade check_trade(const std::string& symbol, const std::string& side, double quantity,
                         double price, double fees, const TradeTime& occurred_at) {
    CheckedTrade checked;
    // Normalising comes before the tests, so " buy " passes as BUY and is stored that way.
    checked.symbol = to_upper_ascii(trim_view(symbol));
    checked.side = to_upper_ascii(trim_view(side));
    // A NaN would slip past "0 or less" and then reach the file as NULL; infinity would poison
    // every sum. Neither is a quantity or a price.
    const bool quantity_ok = std::isfinite(quantity) && quantity > 0;
    const bool price_ok = std::isfinite(price) && price > 0;
    if (checked.symbol.empty() || (checked.side != "BUY" && checked.side != "SELL") ||
        !quantity_ok || !price_ok) {
        throw PortfolioValidationError(INVALID_FIELDS_MESSAGE);
    }
    // The isfinite test is needed for NaN, for which fees < 0 is false. Zero fees are allowed.
    if (!std::isfinite(fees) || fees < 0)
        throw PortfolioValidationError(NEGATIVE_FEES_MESSAGE);
    checked.occurred_at = settle_trade_time(occurred_at);
    return checked;
}

// A stored number by the store rule, clean_float for text; a missing fee reads as 0.
double column_real(const SQLite::Column& column) {
    return sqlite_support::column_real(column, clean_float);
}

// The note columns allow NULL, which reads as an empty text here.
std::string column_text(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

// One trade as the derived reads need it.
struct LedgerTrade {
    std::string symbol;  // normalised
    bool buy = false;
    bool sell = false;  // stored side "SELL"; a side that is neither only counts as a sell in books
    double quantity = 0.0;
    double price = 0.0;
    double fees = 0.0;
};

// The rows of a statement read by column name, located once per statement.
class TradeColumns {
public:
    explicit TradeColumns(SQLite::Statement& query)
        : _symbol(query.getColumnIndex("symbol")),
          _side(query.getColumnIndex("side")),
          _quantity(query.getColumnIndex("quantity")),
          _price(query.getColumnIndex("price")),
          _fees(query.getColumnIndex("fees")) {}

    // The query must stand on a row and have the column layout the constructor saw, as only
    // positions were kept. Symbol and side are normalised here, so the books see one spelling.
    LedgerTrade read(SQLite::Statement& query) const {
        LedgerTrade trade;
        trade.symbol = ledger_key(column_text(query.getColumn(_symbol)));
        const std::string side = ledger_key(column_text(query.getColumn(_side)));
        trade.buy = side == "BUY";
        trade.sell = side == "SELL";
        trade.quantity = column_real(query.getColumn(_quantity));
        trade.price = column_real(query.getColumn(_price));
        trade.fees = column_real(query.getColumn(_fees));
        return trade;
    }

private:
    int _symbol, _side, _quantity, _price, _fees;
};

// The id decides between trades of the same second, so a buy entered before a sell is also booked
// before it.
constexpr const char* CHRONOLOGICAL_TRADES_SQL =
    "SELECT symbol, side, quantity, price, fees FROM trades ORDER BY occurred_at ASC, id ASC";

// The exact reverse of the chronological order, ties included. trades_in_time_order profits from
// this: it reverses such a list instead of sorting it.
constexpr const char* NEWEST_TRADES_SQL =
    "SELECT id, occurred_at, symbol, side, quantity, price, fees, note FROM trades "
    "ORDER BY occurred_at DESC, id DESC";

// Works for any query that names these eight columns, in whatever order. Symbol and side come back
// as stored, not normalised, so code computing from Trade passes them through ledger_key first.
std::vector<Trade> read_trades(SQLite::Statement& query, bool with_id) {
    const int id = query.getColumnIndex("id");
    const int occurred_at = query.getColumnIndex("occurred_at");
    const int symbol = query.getColumnIndex("symbol");
    const int side = query.getColumnIndex("side");
    const int quantity = query.getColumnIndex("quantity");
    const int price = query.getColumnIndex("price");
    const int fees = query.getColumnIndex("fees");
    const int note = query.getColumnIndex("note");
    std::vector<Trade> trades;
    while (query.executeStep()) {
        Trade trade;
        if (with_id)
            trade.id = query.getColumn(id).getInt64();
        trade.occurred_at = column_text(query.getColumn(occurred_at));
        trade.symbol = column_text(query.getColumn(symbol));
        trade.side = column_text(query.getColumn(side));
        trade.quantity = column_real(query.getColumn(quantity));
        trade.price = column_real(query.getColumn(price));
        trade.fees = column_real(query.getColumn(fees));
        trade.note = column_text(query.getColumn(note));
        trades.push_back(std::move(trade));
    }
    return trades;
}

// Books a trade read by TradeColumns.
std::optional<BookedSale> book(CostBook& book, const LedgerTrade& trade) {
    return book_trade(book, trade.buy, trade.quantity, trade.price, trade.fees);
}

// Realised results gathered sell by sell, per symbol in the order of its first counted sell.
class RealizedTally {
public:
    void add(const std::string& symbol, const BookedSale& sale) {
        // The map stores a position in the vector, not a pointer, because the vector may move its
        // elements as it grows. The size before the insert is the position a new record will get.
        auto [slot, created] = _record_of.try_emplace(symbol, _records.size());
        if (created)
            _records.push_back({symbol});
        RealizedPerformance& record = _records[slot->second];
        record.sold_quantity += sale.sold;
        record.cost_basis += sale.cost_basis;
        record.proceeds += sale.proceeds;
        record.realized_pl += sale.proceeds - sale.cost_basis;
    }
    // Percentages wait until here because they need the final sums: 34 gained on a cost basis of
    // 404 is about 8.4 percent. A basis of 0 gives 0 instead of a division by zero. The records
    // are moved out, so a tally is good for one take.
    std::vector<RealizedPerformance> take() {
        for (RealizedPerformance& record : _records) {
            record.return_percent =
                record.cost_basis != 0 ? record.realized_pl / record.cost_basis * 100.0 : 0.0;
        }
        return std::move(_records);
    }

private:
    std::unordered_map<std::string, std::size_t> _record_of;
    std::vector<RealizedPerformance> _records;
};

// Cost is what the held shares cost with buying fees, so cost / quantity is the average price: 606
// for 6 shares is 101. Empty books are skipped before that division.
std::vector<Holding> open_holdings(const std::map<std::string, CostBook>& books) {
    std::vector<Holding> result;
    for (const auto& [symbol, book] : books) {
        if (book.quantity <= EMPTY_BOOK)
            continue;
        result.push_back({symbol, book.quantity, book.cost, book.cost / book.quantity});
    }
    return result;
}

SQLite::Database open_connection(const fs::path& db_path, std::chrono::milliseconds wait,
                                 int mode) {
    // A connection lives inside one call on one thread, so SQLite's per-call locking is pure
    // overhead (about a fifth of a long ledger's read time).
    return sqlite_support::open_database(db_path, mode | SQLite::OPEN_NOMUTEX, wait);
}

// Operations open the file without creating it: a ledger that vanished while the program ran
// must surface as an error, not silently restart as an empty portfolio.
SQLite::Database open_existing(const fs::path& db_path, std::chrono::milliseconds wait) {
    return open_connection(db_path, wait, SQLite::OPEN_READWRITE);
}

// One operation on the ledger: its own connection and one transaction, so every query of a read
// sees the same ledger. Nothing is committed when `work` throws. Gives what `work` gives.
template <class Work>
auto in_transaction(const fs::path& db_path, std::chrono::milliseconds wait,
                    SQLite::TransactionBehavior behaviour, Work&& work) {
    SQLite::Database db = open_existing(db_path, wait);
    // Declared after the connection and so destroyed before it: when work throws, the rollback
    // happens while the connection is still open.
    SQLite::Transaction transaction(db, behaviour);
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, SQLite::Database&>>) {
        work(db);
        transaction.commit();
    } else {
        // The result is held back until the commit succeeds. If the commit throws, the caller gets
        // the exception, not a value for a change that was not kept.
        auto result = work(db);
        transaction.commit();
        return result;
    }
}

template <class Read>
auto in_read_transaction(const fs::path& db_path, std::chrono::milliseconds wait, Read&& read) {
    // Deferred means no lock is taken until the first query reads.
    return in_transaction(db_path, wait, SQLite::TransactionBehavior::DEFERRED,
                          std::forward<Read>(read));
}

// Changes take the write lock at the start, so a second writer waits there instead of failing
// halfway.
template <class Write>
auto in_write_transaction(const fs::path& db_path, std::chrono::milliseconds wait, Write&& write) {
    return in_transaction(db_path, wait, SQLite::TransactionBehavior::IMMEDIATE,
                          std::forward<Write>(write));
}

// Every trade oldest first (ties in insertion order), handed to `visit` as it is read.
template <class Visit>
void for_each_trade_in_order(const fs::path& db_path, std::chrono::milliseconds wait,
                             Visit&& visit) {
    // The visitor runs while the transaction is open and gets one trade at a time, so the rows
    // need not all be in memory. The read lock lasts as long as the visitor takes.
    in_read_transaction(db_path, wait, [&](SQLite::Database& db) {
        SQLite::Statement query(db, CHRONOLOGICAL_TRADES_SQL);
        const TradeColumns columns(query);
        while (query.executeStep())
            visit(columns.read(query));
    });
}

// The values of a checked trade in the column order both the insert and the update use.
void bind_trade(SQLite::Statement& statement, const CheckedTrade& checked, double quantity,
                double price, double fees, const std::string& note) {
    statement.bind(1, checked.occurred_at);
    statement.bind(2, checked.symbol);
    statement.bind(3, checked.side);
    statement.bind(4, quantity);
    statement.bind(5, price);
    statement.bind(6, fees);
    statement.bind(7, note);
}

// The newest trades first, with or without their ids; `limit` of them when given.
std::vector<Trade> newest_trades(const fs::path& db_path, std::chrono::milliseconds wait,
                                 std::optional<int> limit, bool with_id) {
    return in_read_transaction(db_path, wait, [&](SQLite::Database& db) {
        // The placeholder is added only together with a limit, because binding a parameter the
        // statement lacks is an error.
        SQLite::Statement query(db, limit ? std::string(NEWEST_TRADES_SQL) + " LIMIT ?"
                                          : std::string(NEWEST_TRADES_SQL));
        if (limit)
            query.bind(1, *limit);
        return read_trades(query, with_id);
    });
}

constexpr const char* TRADE_BY_ID_SQL =
    "SELECT id, occurred_at, symbol, side, quantity, price, fees, note FROM trades WHERE id = ?";

// The id is the primary key, so the query gives one row or none; none becomes nullopt and is left
// to the caller to judge.
std::optional<Trade> read_trade(SQLite::Database& db, long long trade_id) {
    SQLite::Statement query(db, TRADE_BY_ID_SQL);
    query.bind(1, static_cast<int64_t>(trade_id));
    std::vector<Trade> found = read_trades(query, true);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// Ordered by id and not by date: an entry just imported with a date from last year still comes
// first.
std::vector<CashEntry> read_cash_entries(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT id, occurred_at, amount, kind, note FROM cash_ledger ORDER BY id DESC");
    const int id = query.getColumnIndex("id");
    const int occurred_at = query.getColumnIndex("occurred_at");
    const int amount = query.getColumnIndex("amount");
    const int kind = query.getColumnIndex("kind");
    const int note = query.getColumnIndex("note");
    std::vector<CashEntry> entries;
    while (query.executeStep()) {
        CashEntry entry;
        entry.id = query.getColumn(id).getInt64();
        entry.occurred_at = column_text(query.getColumn(occurred_at));
        entry.amount = column_real(query.getColumn(amount));
        entry.kind = column_text(query.getColumn(kind));
        entry.note = column_text(query.getColumn(note));
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

PortfolioStore::PortfolioStore(fs::path db_path, std::chrono::milliseconds busy_timeout)
    : _db_path(std::move(db_path)), _busy_timeout(busy_timeout) {
    // The one place that may create the file. Later calls go through open_existing, so a store has
    // to be constructed before a new ledger can be used.
    SQLite::Database db =
        open_connection(_db_path, _busy_timeout, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Transaction transaction(db);
    db.exec(SCHEMA_SQL);
    transaction.commit();
}

// The kind alone decides the sign: -50 as DEPOSIT is stored as 50, and 50 as WITHDRAW as -50.
// "DEPOSIT" must match exactly; any other kind counts as money going out. With signed amounts
// stored, a balance is a plain sum.
long long PortfolioStore::add_cash(double amount, const std::string& kind,
                                   const std::string& note) {
    if (!std::isfinite(amount))
        throw std::invalid_argument("cash amount is not a finite number");
    const double signed_amount = kind == "DEPOSIT" ? std::fabs(amount) : -std::fabs(amount);
    // Taken before the write lock, so time spent waiting for another writer does not move the
    // entry's date.
    const std::string now = stored_time(clock_now::local());

    return in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        SQLite::Statement insert(
            db, "INSERT INTO cash_ledger (occurred_at, amount, kind, note) VALUES (?, ?, ?, ?)");
        insert.bind(1, now);
        insert.bind(2, signed_amount);
        insert.bind(3, kind);
        insert.bind(4, note);
        insert.exec();
        return static_cast<long long>(db.getLastInsertRowid());
    });
}

long long PortfolioStore::add_trade(const std::string& symbol, const std::string& side,
                                    double quantity, double price, double fees,
                                    const std::string& note, const TradeTime& occurred_at) {
    // Checked before the ledger is opened, so refused input takes no lock.
    const CheckedTrade checked = check_trade(symbol, side, quantity, price, fees, occurred_at);

    return in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        SQLite::Statement insert(db,
                                 "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                                 "fees, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
        bind_trade(insert, checked, quantity, price, fees, note);
        insert.exec();
        return static_cast<long long>(db.getLastInsertRowid());
    });
}

void PortfolioStore::update_trade(long long trade_id, const std::string& symbol,
                                  const std::string& side, double quantity, double price,
                                  double fees, const std::string& note,
                                  const TradeTime& occurred_at) {
    const CheckedTrade checked = check_trade(symbol, side, quantity, price, fees, occurred_at);

    in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        SQLite::Statement update(db,
                                 "UPDATE trades SET occurred_at = ?, symbol = ?, side = ?, "
                                 "quantity = ?, price = ?, fees = ?, note = ? WHERE id = ?");
        bind_trade(update, checked, quantity, price, fees, note);
        // The seven values of bind_trade fill parameters 1 to 7, so the row's id is the eighth.
        update.bind(8, static_cast<int64_t>(trade_id));
        // The transaction rolls back on the way out, though an update of no row changed nothing.
        if (update.exec() == 0)
            throw PortfolioValidationError(MISSING_TRADE_MESSAGE);
    });
}

namespace {
// Removes the row `read` found, in one write transaction holding the write lock before the
// before-delete copy is taken; a copy whose delete did not commit is removed again.
template <class Row, class Read>
std::pair<Row, fs::path> delete_row(const fs::path& db_path, std::chrono::milliseconds wait,
                                    const char* table, long long id, const char* missing,
                                    Read&& read) {
    // Lives outside the transaction so the catch block can still see which copy was made after the
    // transaction has rolled back.
    fs::path copy;
    try {
        return in_write_transaction(db_path, wait, [&](SQLite::Database& db) {
            // Read under the write lock, so the row returned for a later undo is the very row that
            // is deleted.
            std::optional<Row> row = read(db);
            if (!row)
                throw PortfolioValidationError(missing);
            // The copy is read through a second connection. It gets in because a write lock that
            // has changed nothing yet still lets readers in, and it holds the row because the
            // delete comes after it. With the lock held, no other writer can slip a change in
            // between.
            copy = keep_before_delete(db_path, static_cast<int>(wait.count()));
            SQLite::Statement remove(db, std::string("DELETE FROM ") + table + " WHERE id = ?");
            remove.bind(1, static_cast<int64_t>(id));
            remove.exec();
            return std::pair<Row, fs::path>(std::move(*row), copy);
        });
    } catch (...) {
        // Empty when the row was not found or the copy itself failed; then there is nothing to
        // remove. Otherwise the delete or its commit failed, and the copy would record a deletion
        // that did not happen.
        if (!copy.empty()) {
            std::error_code ignore;
            fs::remove(copy, ignore);
        }
        throw;
    }
}

// An insert of a row with its own id: a taken id refuses, leaving the ledger as it was.
void insert_again(SQLite::Database& db, const char* table, long long id,
                  const std::function<void()>& insert) {
    // Must run inside a write transaction: the lock keeps another writer from taking the id
    // between this test and the insert. Testing first gives the user a clear message in place of a
    // constraint error.
    SQLite::Statement taken(db, std::string("SELECT 1 FROM ") + table + " WHERE id = ?");
    taken.bind(1, static_cast<int64_t>(id));
    if (taken.executeStep())
        throw PortfolioValidationError(TAKEN_ID_MESSAGE);
    insert();
}
}  // namespace

DeletedTrade PortfolioStore::delete_trade(long long trade_id) {
    auto [trade, copy] =
        delete_row<Trade>(_db_path, _busy_timeout, "trades", trade_id, MISSING_TRADE_MESSAGE,
                          [&](SQLite::Database& db) { return read_trade(db, trade_id); });
    return {std::move(trade), std::move(copy)};
}

DeletedCash PortfolioStore::delete_cash(long long entry_id) {
    auto [entry, copy] = delete_row<CashEntry>(
        _db_path, _busy_timeout, "cash_ledger", entry_id, MISSING_CASH_MESSAGE,
        [&](SQLite::Database& db) -> std::optional<CashEntry> {
            // Goes through the whole cash list to find the entry, so the row is read by the same
            // code that lists it.
            for (CashEntry& entry : read_cash_entries(db)) {
                if (entry.id == entry_id)
                    return std::move(entry);
            }
            return std::nullopt;
        });
    return {std::move(entry), std::move(copy)};
}

// Writes the row back as given, id and time included, without passing check_trade. A row of an
// older file that today's checks would refuse or rewrite thus returns unchanged. Its old id also
// restores its place among trades of the same second.
void PortfolioStore::restore_trade(const Trade& trade) {
    in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        insert_again(db, "trades", trade.id, [&] {
            SQLite::Statement insert(
                db,
                "INSERT INTO trades (id, occurred_at, symbol, side, "
                "quantity, price, fees, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, static_cast<int64_t>(trade.id));
            insert.bind(2, trade.occurred_at);
            insert.bind(3, trade.symbol);
            insert.bind(4, trade.side);
            insert.bind(5, trade.quantity);
            insert.bind(6, trade.price);
            insert.bind(7, trade.fees);
            insert.bind(8, trade.note);
            insert.exec();
        });
    });
}

// Works as restore_trade does. The amount already carries its sign, so it is bound directly and
// not derived from the kind again.
void PortfolioStore::restore_cash(const CashEntry& entry) {
    in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        insert_again(db, "cash_ledger", entry.id, [&] {
            SQLite::Statement insert(
                db,
                "INSERT INTO cash_ledger (id, occurred_at, amount, kind, note) VALUES (?, ?, ?, "
                "?, ?)");
            insert.bind(1, static_cast<int64_t>(entry.id));
            insert.bind(2, entry.occurred_at);
            insert.bind(3, entry.amount);
            insert.bind(4, entry.kind);
            insert.bind(5, entry.note);
            insert.exec();
        });
    });
}

double PortfolioStore::cash_balance() const {
    // Both tables are read in one transaction, so a trade saved in between cannot show up in one
    // sum and be absent from the other.
    return in_read_transaction(_db_path, _busy_timeout, [](SQLite::Database& db) {
        SQLite::Statement trades(db, NEWEST_TRADES_SQL);
        return cash_balance_of(read_cash_entries(db), read_trades(trades, false));
    });
}

std::vector<Holding> PortfolioStore::holdings() const {
    std::map<std::string, CostBook> books;  // ordered: the result is listed by symbol
    // A symbol whose first trade is a sell gets an empty book here; open_holdings leaves it out
    // again.
    for_each_trade_in_order(_db_path, _busy_timeout,
                            [&](const LedgerTrade& trade) { book(books[trade.symbol], trade); });
    return open_holdings(books);
}

std::vector<Trade> PortfolioStore::recent_trades(int limit) const {
    // SQLite takes a negative LIMIT as no limit, so without this test -1 would return the whole
    // ledger.
    if (limit <= 0)
        return {};
    return newest_trades(_db_path, _busy_timeout, limit, false);
}

std::vector<Trade> PortfolioStore::all_trades() const {
    return newest_trades(_db_path, _busy_timeout, std::nullopt, true);
}

std::vector<CashEntry> PortfolioStore::cash_entries() const {
    return in_read_transaction(_db_path, _busy_timeout, read_cash_entries);
}

// Gives, per symbol, the distinct prices of buys that were followed by a later sell, newest buy
// first. Take buys at 10.00 and 10.004, a sell, then a buy at 12: the last sell has index 2, so 12
// at index 3 is skipped, 10.004 is kept, and 10.00 lies within 0.005 of it and is dropped.
PreviousBuyZones PortfolioStore::previous_buy_zones(int limit_per_symbol) const {
    std::vector<LedgerTrade> ledger;
    for_each_trade_in_order(_db_path, _busy_timeout,
                            [&](LedgerTrade trade) { ledger.push_back(std::move(trade)); });

    // In chronological order "a later sell" is simply a sell further down the list, so one pass
    // finds each symbol's last sell and a buy qualifies when that sell comes after it.
    std::unordered_map<std::string, std::size_t> last_sell;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        // Later sells overwrite earlier ones, which leaves the index of the last.
        if (ledger[i].sell)
            last_sell[ledger[i].symbol] = i;
    }

    // A limit of 0 or less is raised to 1. The max must come before the cast, as a negative number
    // would turn into a huge unsigned one.
    const std::size_t limit = static_cast<std::size_t>(std::max(1, limit_per_symbol));
    PreviousBuyZones zones;
    std::unordered_map<std::string, std::size_t> zone_of;
    // Counts down from size - 1 to 0: the test looks at i before the decrement, so an empty ledger
    // runs no round and the unsigned index does not wrap inside the loop. Going backwards also
    // orders symbols by their newest qualifying buy.
    for (std::size_t i = ledger.size(); i-- > 0;) {
        const LedgerTrade& buy = ledger[i];
        if (!buy.buy || buy.symbol.empty() || buy.price <= 0)
            continue;
        const auto sell = last_sell.find(buy.symbol);
        if (sell == last_sell.end() || sell->second <= i)
            continue;

        auto [slot, created] = zone_of.try_emplace(buy.symbol, zones.size());
        if (created)
            zones.push_back({buy.symbol, {}});
        std::vector<double>& prices = zones[slot->second].prices;
        // This symbol is full, but older trades may still belong to other symbols, so the loop
        // goes on.
        if (prices.size() >= limit)
            continue;
        // Compared with the prices kept so far, not with dropped ones, so zones do not chain:
        // after 10.004 is kept and 10.00 dropped, 9.996 is 0.008 away and opens a new zone.
        const bool known = std::any_of(prices.begin(), prices.end(), [&](double price) {
            return std::fabs(price - buy.price) <= SAME_ZONE;
        });
        if (!known)
            prices.push_back(buy.price);
    }
    return zones;
}

std::vector<RealizedPerformance> PortfolioStore::realized_performance() const {
    std::unordered_map<std::string, CostBook> books;
    RealizedTally tally;
    for_each_trade_in_order(_db_path, _busy_timeout, [&](const LedgerTrade& trade) {
        // Buys, and sells that find no shares, give no sale and are only booked.
        if (const auto sale = book(books[trade.symbol], trade))
            tally.add(trade.symbol, *sale);
    });
    std::vector<RealizedPerformance> records = tally.take();
    // Stable sorting leaves symbols with equal results in the order of their first sell.
    sort_by_realized_pl(records);
    return records;
}

std::optional<Trade> PortfolioStore::trade(long long trade_id) const {
    return in_read_transaction(_db_path, _busy_timeout,
                               [&](SQLite::Database& db) { return read_trade(db, trade_id); });
}

// ---- imports ----------------------------------------------------------------------------------

namespace {

constexpr const char* OVERSOLD_MESSAGE = "Sells more shares than are held at that time.";
constexpr const char* LATER_OVERSOLD_MESSAGE =
    "Would leave a later sell with more shares than are held.";
constexpr const char* CASH_KIND_MESSAGE = "The type must be DEPOSIT or WITHDRAW.";
constexpr const char* CASH_AMOUNT_MESSAGE = "Enter an amount greater than zero.";

// Builds the text by which two rows count as the same. The numbers go in as raw bytes, so they
// must match exactly: 0.1 + 0.2 and 0.3 give different keys. Being of fixed size they need no
// separator, while the texts do. Fees and note are not part of it, so rows differing only there
// count as duplicates.
std::string trade_key(const std::string& at, const std::string& symbol, const std::string& side,
                      double quantity, double price) {
    std::string key = at;
    key += '\x1f';
    key += symbol;
    key += '\x1f';
    key += side;
    key += '\x1f';
    key.append(reinterpret_cast<const char*>(&quantity), sizeof quantity);
    key.append(reinterpret_cast<const char*>(&price), sizeof price);
    return key;
}

// One symbol's ledger as time goes: the shares held after each of its trades.
struct HeldAfter {
    // These lists run in parallel, one element per trade. The slack list has one more, so that it
    // can be indexed by the number of trades at or before a moment, from 0 up to all of them.
    std::vector<std::string> times;  // occurred_at, ascending
    std::vector<double> held;
    std::vector<double> sold;  // the shares each sell asked for, 0 for a buy
    // From each trade on: the least spare shares (held before minus sold) over the sells that
    // follow and found their shares; infinity when none. An earlier new sell may take no more.
    std::vector<double> slack;
};

}  // namespace

// Judges rows without writing anything. It indexes the ledger's trades and builds a timeline per
// symbol, then checks each row and looks for duplicates in file order, and last walks the
// remaining rows in time order to see whether sells find their shares. Verdict i belongs to row i.
// When progress returns false the result is empty, which for a non-empty import means it was
// stopped.
std::vector<ImportVerdict> judge_trade_import(const std::vector<Trade>& existing,
                                              const std::vector<TradeImportRow>& rows,
                                              const std::function<bool(std::size_t)>& progress) {
    std::unordered_map<std::string, long long> known;
    known.reserve(existing.size());
    std::unordered_map<std::string, HeldAfter> held;
    {
        std::unordered_map<std::string, CostBook> books;
        for (const Trade* trade : trades_in_time_order(existing)) {
            const std::string symbol = ledger_key(trade->symbol);
            const std::string side = ledger_key(trade->side);
            const std::string key =
                trade_key(trade->occurred_at, symbol, side, trade->quantity, trade->price);
            // When the ledger holds equal trades more than once, the smallest id is the one named
            // as the original.
            const auto [it, inserted] = known.emplace(key, trade->id);
            if (!inserted)
                it->second = std::min(it->second, trade->id);
            CostBook& book = books[symbol];
            book_trade(book, side == "BUY", trade->quantity, trade->price, trade->fees);
            HeldAfter& after = held[symbol];
            after.times.push_back(trade->occurred_at);
            after.held.push_back(book.quantity);
            // As in book_trade, a side that is not BUY counts as a sell.
            after.sold.push_back(side == "BUY" ? 0.0 : trade->quantity);
        }
        for (auto& [symbol, after] : held) {
            const std::size_t n = after.times.size();
            after.slack.assign(n + 1, std::numeric_limits<double>::infinity());
            // Goes backwards so each entry can build on the one after it. Buy 10, sell 4, sell 5
            // leaves 10, 6 and 1 held; the sells have 10 - 4 = 6 and 6 - 5 = 1 to spare, so slack
            // is 1, 1, 1, infinity. A new sell of 2 right after the buy would leave the last sell
            // one share short.
            for (std::size_t k = n; k-- > 0;) {
                double least = after.slack[k + 1];
                if (after.sold[k] > 0.0) {
                    // Before the first trade nothing is held, hence the 0 for k == 0.
                    const double spare = (k == 0 ? 0.0 : after.held[k - 1]) - after.sold[k];
                    // A sell that already sold more than was held stays as it was.
                    if (spare >= -EMPTY_BOOK)
                        least = std::min(least, spare);
                }
                after.slack[k] = least;
            }
        }
    }

    std::vector<ImportVerdict> verdicts(rows.size());
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each pass counts for half. With 10000 rows this one reports 0, 2048 and 4096, and the
        // second starts at 5000; asking only every 4096 rows keeps the callback cheap.
        if (progress && i % 4096 == 0 && !progress(i / 2))
            return {};
        const TradeImportRow& row = rows[i];
        ImportVerdict& verdict = verdicts[i];
        // The row was already found faulty when it was read; its reason is passed on and the other
        // checks are skipped.
        if (!row.problem.empty()) {
            verdict.reason = row.problem;
            continue;
        }
        try {
            // The same checks as for a trade entered by hand. Their exception becomes this row's
            // reason, so one bad row does not stop the others.
            const CheckedTrade checked = check_trade(row.symbol, row.side, row.quantity, row.price,
                                                     row.fees, TradeTime(row.occurred_at));
            verdict.occurred_at = checked.occurred_at;
            verdict.symbol = checked.symbol;
            verdict.side = checked.side;
        } catch (const PortfolioValidationError& error) {
            verdict.reason = error.what();
            continue;
        }
        // The key uses the checked texts, as those are what would be stored. Only the ledger is
        // searched, so two equal rows within one import both remain candidates.
        const auto duplicate = known.find(
            trade_key(verdict.occurred_at, verdict.symbol, verdict.side, row.quantity, row.price));
        if (duplicate != known.end()) {
            verdict.kind = ImportVerdict::Kind::duplicate;
            verdict.duplicate_of = duplicate->second;
            continue;
        }
        candidates.push_back(i);
    }

    // Holdings: the new rows by time, in file order at equal times, after the ledger's own.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        return verdicts[a].occurred_at < verdicts[b].occurred_at;
    });
    // Per symbol, the shares the accepted new rows have added so far, less those they sold. It
    // goes negative when new sells draw on shares the ledger holds.
    std::unordered_map<std::string, double> added;
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        if (progress && n % 4096 == 0 && !progress(rows.size() / 2 + n / 2))
            return {};
        const std::size_t i = candidates[n];
        ImportVerdict& verdict = verdicts[i];
        const TradeImportRow& row = rows[i];
        double& net = added[verdict.symbol];
        if (verdict.side == "SELL") {
            double before = 0.0;
            double slack = std::numeric_limits<double>::infinity();
            const auto found = held.find(verdict.symbol);
            if (found != held.end()) {
                const auto& times = found->second.times;
                // The first ledger trade later than the row, so trades of the same second count as
                // before it. The index is then the number of trades up to that moment, and the
                // shares held are those after the last of them.
                const auto upper =
                    std::upper_bound(times.begin(), times.end(), verdict.occurred_at);
                const auto at = static_cast<std::size_t>(upper - times.begin());
                if (at > 0)
                    before = found->second.held[at - 1];
                slack = found->second.slack[at];
            }
            // With 5 held in the ledger and 3 from an accepted new buy, a sell of 8 passes and one
            // of 9 does not. The small allowance absorbs rounding in fractional shares.
            if (row.quantity > before + net + EMPTY_BOOK) {
                verdict.reason = OVERSOLD_MESSAGE;
                // A refused sell leaves the net untouched, so later rows are judged as if it were
                // not in the file.
                continue;
            }
            // Every new row so far lies before the ledger's later sells of the symbol, which
            // must still find their shares.
            if (slack + net - row.quantity < -EMPTY_BOOK) {
                verdict.reason = LATER_OVERSOLD_MESSAGE;
                continue;
            }
            net -= row.quantity;
        } else {
            net += row.quantity;
        }
        verdict.kind = ImportVerdict::Kind::fresh;
    }
    if (progress)
        progress(rows.size());
    return verdicts;
}

// The cash counterpart of judge_trade_import, in a single pass, as no balance is checked. The
// verdict's side carries the normalised kind, and its symbol is not set.
std::vector<ImportVerdict> judge_cash_import(const std::vector<CashEntry>& existing,
                                             const std::vector<CashImportRow>& rows) {
    std::unordered_map<std::string, long long> known;
    for (const CashEntry& entry : existing) {
        // The amount takes the quantity's place in the key and the price is a fixed 0.0. Both
        // sides of the comparison must fill the key this way.
        const std::string key =
            trade_key(entry.occurred_at, ledger_key(entry.kind), "", entry.amount, 0.0);
        const auto [it, inserted] = known.emplace(key, entry.id);
        if (!inserted)
            it->second = std::min(it->second, entry.id);
    }
    std::vector<ImportVerdict> verdicts(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CashImportRow& row = rows[i];
        ImportVerdict& verdict = verdicts[i];
        if (!row.problem.empty()) {
            verdict.reason = row.problem;
            continue;
        }
        const std::string kind = ledger_key(row.kind);
        if (kind != "DEPOSIT" && kind != "WITHDRAW") {
            verdict.reason = CASH_KIND_MESSAGE;
            continue;
        }
        if (!std::isfinite(row.amount) || row.amount == 0.0) {
            verdict.reason = CASH_AMOUNT_MESSAGE;
            continue;
        }
        try {
            // Cash rows follow the same time rules as trades, so a future or unreadable date is
            // refused here too.
            verdict.occurred_at = settle_trade_time(TradeTime(row.occurred_at));
        } catch (const PortfolioValidationError& error) {
            verdict.reason = error.what();
            continue;
        }
        verdict.side = kind;
        // The sign is set as add_cash sets it, because the key is compared with stored, signed
        // amounts. A withdrawal written as 50 has to look for -50.
        const double amount = kind == "DEPOSIT" ? std::fabs(row.amount) : -std::fabs(row.amount);
        const auto duplicate = known.find(trade_key(verdict.occurred_at, kind, "", amount, 0.0));
        if (duplicate != known.end()) {
            verdict.kind = ImportVerdict::Kind::duplicate;
            verdict.duplicate_of = duplicate->second;
            continue;
        }
        verdict.kind = ImportVerdict::Kind::fresh;
    }
    return verdicts;
}

// Judges the rows again under the write lock, so the verdicts fit the ledger that is actually
// written to, whatever a preview showed earlier. All fresh rows go in together: if one insert
// throws, none of them is kept.
std::vector<ImportVerdict> PortfolioStore::import_trades(const std::vector<TradeImportRow>& rows) {
    return in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        SQLite::Statement query(db, NEWEST_TRADES_SQL);
        const std::vector<Trade> existing = read_trades(query, true);
        // No progress callback is passed, so the judging cannot be stopped and there is a verdict
        // for each row, which the loop below relies on when indexing.
        std::vector<ImportVerdict> verdicts = judge_trade_import(existing, rows);
        SQLite::Statement insert(db,
                                 "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                                 "fees, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // Inserted in file order, so new ids rise in that order and come after the existing ones.
        // That matches how the judging ordered trades of the same second.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ImportVerdict& verdict = verdicts[i];
            if (verdict.kind != ImportVerdict::Kind::fresh)
                continue;
            const CheckedTrade checked{verdict.occurred_at, verdict.symbol, verdict.side};
            bind_trade(insert, checked, rows[i].quantity, rows[i].price, rows[i].fees,
                       rows[i].note);
            insert.exec();
            // A finished statement must be reset before it can run again. Old bindings would
            // survive the reset, but bind_trade replaces all seven.
            insert.reset();
        }
        return verdicts;
    });
}

std::vector<ImportVerdict> PortfolioStore::import_cash(const std::vector<CashImportRow>& rows) {
    return in_write_transaction(_db_path, _busy_timeout, [&](SQLite::Database& db) {
        std::vector<ImportVerdict> verdicts = judge_cash_import(read_cash_entries(db), rows);
        SQLite::Statement insert(
            db, "INSERT INTO cash_ledger (occurred_at, amount, kind, note) VALUES (?, ?, ?, ?)");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ImportVerdict& verdict = verdicts[i];
            if (verdict.kind != ImportVerdict::Kind::fresh)
                continue;
            insert.bind(1, verdict.occurred_at);
            // The verdict gives time and kind, but the amount comes from the row, so its sign has
            // to be derived here once more.
            insert.bind(2, verdict.side == "DEPOSIT" ? std::fabs(rows[i].amount)
                                                     : -std::fabs(rows[i].amount));
            insert.bind(3, verdict.side);
            insert.bind(4, rows[i].note);
            insert.exec();
            insert.reset();
        }
        return verdicts;
    });
}

// ---- the booking rule and the derived reads over trades read before ----------------------

// Symbols and sides the way this store writes them, so rows of older files that were typed in
// another case or with blanks around are booked with the rest.
std::string ledger_key(std::string_view text) {
    return to_upper_ascii(trim_view(text));
}

// Books by average cost. Buying 10 at 100 with a fee of 10 makes the cost 1010, or 101 a share.
// Selling 4 at 110 with a fee of 2 takes 404 as basis, brings 438, and leaves 6 shares at 606,
// still 101 each. Trades must come in time order, since each sale uses the average of that moment.
std::optional<BookedSale> book_trade(CostBook& book, bool buy, double quantity, double price,
                                     double fees) {
    if (buy) {
        book.quantity += quantity;
        book.cost += quantity * price + fees;
        return std::nullopt;
    }
    // A sell of shares not held, or one of no shares, has nothing to take from the book.
    if (book.quantity <= EMPTY_BOOK || !(quantity > 0))
        return std::nullopt;
    BookedSale sale;
    // A sell larger than the book takes only what is there, so the quantity does not go below
    // zero.
    sale.sold = std::min(quantity, book.quantity);
    sale.cost_basis = book.cost / book.quantity * sale.sold;
    // The fee is shared out by the part really sold: selling 8 with 6 held and a fee of 4 charges
    // 4 * 6 / 8 = 3. The test above has ruled out a quantity of 0 in this division.
    sale.proceeds = sale.sold * price - fees * sale.sold / quantity;
    book.quantity -= sale.sold;
    book.cost -= sale.cost_basis;
    return sale;
}

// The result points into the given vector, which must outlive it and must not be resized
// meanwhile. The trades themselves are not copied or reordered.
std::vector<const Trade*> trades_in_time_order(const std::vector<Trade>& trades) {
    std::vector<const Trade*> ordered;
    ordered.reserve(trades.size());
    for (const Trade& trade : trades)
        ordered.push_back(&trade);
    // Trades read newest first are simply reversed; anything else is sorted.
    const auto earlier = [](const Trade* a, const Trade* b) {
        if (a->occurred_at != b->occurred_at)
            return a->occurred_at < b->occurred_at;
        return a->id < b->id;
    };
    // Reversing and then testing the order takes linear time for the usual newest-first list; the
    // sort runs only if the test fails.
    std::reverse(ordered.begin(), ordered.end());
    if (!std::is_sorted(ordered.begin(), ordered.end(), earlier))
        std::stable_sort(ordered.begin(), ordered.end(), earlier);
    return ordered;
}

// Gives what PortfolioStore::holdings gives, but from trades already read, so no file is opened.
// Symbols come out in ascending order through the map.
std::vector<Holding> holdings_of(const std::vector<Trade>& trades) {
    std::map<std::string, CostBook> books;
    for (const Trade* trade : trades_in_time_order(trades)) {
        book_trade(books[ledger_key(trade->symbol)], ledger_key(trade->side) == "BUY",
                   trade->quantity, trade->price, trade->fees);
    }
    return open_holdings(books);
}

// The filter only decides which sales are reported. Each trade is booked regardless, as a sale's
// cost basis depends on everything before it, so a period must be chosen through the filter and
// not by passing fewer trades. Without a filter all sales count. The result is in order of first
// counted sell, not sorted by profit.
std::vector<RealizedPerformance> realized_results(
    const std::vector<Trade>& trades, const std::function<bool(const Trade&)>& counted) {
    std::unordered_map<std::string, CostBook> books;
    RealizedTally tally;
    for (const Trade* trade : trades_in_time_order(trades)) {
        const std::string symbol = ledger_key(trade->symbol);
        const auto sale = book_trade(books[symbol], ledger_key(trade->side) == "BUY",
                                     trade->quantity, trade->price, trade->fees);
        if (sale && (!counted || counted(*trade)))
            tally.add(symbol, *sale);
    }
    return tally.take();
}

void sort_by_realized_pl(std::vector<RealizedPerformance>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const RealizedPerformance& a, const RealizedPerformance& b) {
                         return a.realized_pl > b.realized_pl;
                     });
}

// Fees add to the price of a buy and reduce the yield of a sell. With 1000 paid in, 5 bought at
// 100 for a fee of 2 and 2 sold at 110 for a fee of 1, the balance is 1000 - 502 + 219 = 717.
// Order does not matter here, and a side that is neither BUY nor SELL moves no cash.
double cash_balance_of(const std::vector<CashEntry>& cash, const std::vector<Trade>& trades) {
    double deposits = 0.0;
    // Withdrawals are stored as negative amounts, so this sum is already net of them.
    for (const CashEntry& entry : cash)
        deposits += entry.amount;
    double bought = 0.0;
    double sold = 0.0;
    for (const Trade& trade : trades) {
        const std::string side = ledger_key(trade.side);
        if (side == "BUY")
            bought += trade.quantity * trade.price + trade.fees;
        if (side == "SELL")
            sold += trade.quantity * trade.price - trade.fees;
    }
    return deposits - bought + sold;
}

// ---- the pages' reader ----------------------------------------------------------------------

struct LedgerReader::Connection {
    explicit Connection(SQLite::Database opened) : db(std::move(opened)) {}
    SQLite::Database db;
    // Tells this connection apart from earlier ones of the same reader; version_of makes it part
    // of each version.
    std::uint64_t serial = 0;
};

// Does not touch the file; the connection is opened by the first call of version or read that
// finds it.
LedgerReader::LedgerReader(fs::path db_path, std::chrono::milliseconds busy_timeout)
    : _db_path(std::move(db_path)), _busy_timeout(busy_timeout) {}

// Defined here because destroying the held Connection needs its full definition, which only this
// source file has.
LedgerReader::~LedgerReader() = default;

// Gives the kept connection, or opens one. Null means there is no file yet, which callers report
// as no ledger instead of an error; the next call looks again. The pointer stays owned by the
// reader and is lost when a failure resets the connection.
LedgerReader::Connection* LedgerReader::_open() {
    if (!_connection) {
        std::error_code missing;
        if (!fs::exists(_db_path, missing))
            return nullptr;
        _connection = std::make_unique<Connection>(
            open_connection(_db_path, _busy_timeout, SQLite::OPEN_READONLY));
        // A new number for each connection, so a version from before a reopening does not equal
        // one from after it.
        _connection->serial = ++_connections;
    }
    return _connection.get();
}

namespace {
// SQLite's data_version changes when another connection commits to the file, but its values can be
// compared only within one connection. Pairing it with the serial makes two versions comparable
// across reopenings.
LedgerVersion version_of(SQLite::Database& db, std::uint64_t serial) {
    SQLite::Statement query(db, "PRAGMA data_version");
    query.executeStep();
    return {serial, query.getColumn(0).getInt64()};
}
}  // namespace

std::optional<LedgerVersion> LedgerReader::version() {
    try {
        Connection* connection = _open();
        if (connection == nullptr)
            return std::nullopt;
        return version_of(connection->db, connection->serial);
    } catch (...) {
        // After a failure the connection is dropped, so the next call starts with a fresh one
        // instead of one in an unknown state.
        _connection.reset();
        throw;
    }
}

LedgerSnapshot LedgerReader::read() {
    try {
        LedgerSnapshot snapshot;
        Connection* connection = _open();
        if (connection == nullptr)
            return snapshot;
        SQLite::Database& db = connection->db;
        // Covers the version and both tables, so the snapshot is one state of the ledger and the
        // version belongs to exactly these rows. Read outside, a commit in between could pair new
        // rows with an old version.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::DEFERRED);
        snapshot.version = version_of(db, connection->serial);
        // A file made by hand or by another program may lack a table; it reads as empty.
        const auto has_table = [&](const char* name) {
            SQLite::Statement query(
                db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
            query.bind(1, name);
            return query.executeStep();
        };
        // The statement lives in its own block and is finished before the commit below.
        if (has_table("trades")) {
            SQLite::Statement trades(db, NEWEST_TRADES_SQL);
            snapshot.trades = read_trades(trades, true);
        }
        if (has_table("cash_ledger"))
            snapshot.cash = read_cash_entries(db);
        transaction.commit();
        return snapshot;
    } catch (...) {
        // By now the transaction has been unwound and rolled back, so the connection it used can
        // be closed.
        _connection.reset();
        throw;
    }
}
