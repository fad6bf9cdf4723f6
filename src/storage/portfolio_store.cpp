#include "portfolio_store.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/stamps.h"
#include "storage/sqlite_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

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

// Below this a book counts as empty: repeated partial sells of fractional shares leave dust.
constexpr double EMPTY_BOOK = 1e-9;
// Two buy prices this close (or closer) are one zone.
constexpr double SAME_ZONE = 0.005;

const QString STORED_TIME_FORMAT = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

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

std::string settle_trade_time(const TradeTime& occurred_at) {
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

struct CheckedTrade {
    std::string occurred_at;
    std::string symbol;
    std::string side;
};

// The checks shared by adding and correcting, in the order the user should hear about them.
CheckedTrade check_trade(const std::string& symbol, const std::string& side, double quantity,
                         double price, double fees, const TradeTime& occurred_at) {
    CheckedTrade checked;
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
    if (!std::isfinite(fees) || fees < 0)
        throw PortfolioValidationError(NEGATIVE_FEES_MESSAGE);
    checked.occurred_at = settle_trade_time(occurred_at);
    return checked;
}

// A stored number by the store rule, clean_float for text; a missing fee reads as 0.
double column_real(const SQLite::Column& column) {
    return sqlite_support::column_real(column, clean_float);
}

std::string column_text(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

// Symbols and sides the way this store writes them, so rows of older files that were typed in
// another case are booked with the rest.
std::string normalised(const std::string& text) {
    return to_upper_ascii(trim_view(text));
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

    LedgerTrade read(SQLite::Statement& query) const {
        LedgerTrade trade;
        trade.symbol = normalised(column_text(query.getColumn(_symbol)));
        const std::string side = normalised(column_text(query.getColumn(_side)));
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

constexpr const char* CHRONOLOGICAL_TRADES_SQL =
    "SELECT symbol, side, quantity, price, fees FROM trades ORDER BY occurred_at ASC, id ASC";

constexpr const char* NEWEST_TRADES_SQL =
    "SELECT id, occurred_at, symbol, side, quantity, price, fees, note FROM trades "
    "ORDER BY occurred_at DESC, id DESC";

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

// The shares of one symbol still held and what they cost, buy fees included.
struct Book {
    double quantity = 0.0;
    double cost = 0.0;

    void buy(const LedgerTrade& trade) {
        quantity += trade.quantity;
        cost += trade.quantity * trade.price + trade.fees;
    }
};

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
    SQLite::Transaction transaction(db, behaviour);
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, SQLite::Database&>>) {
        work(db);
        transaction.commit();
    } else {
        auto result = work(db);
        transaction.commit();
        return result;
    }
}

template <class Read>
auto in_read_transaction(const fs::path& db_path, std::chrono::milliseconds wait, Read&& read) {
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
        SQLite::Statement query(db, limit ? std::string(NEWEST_TRADES_SQL) + " LIMIT ?"
                                          : std::string(NEWEST_TRADES_SQL));
        if (limit)
            query.bind(1, *limit);
        return read_trades(query, with_id);
    });
}

}  // namespace

PortfolioStore::PortfolioStore(fs::path db_path, std::chrono::milliseconds busy_timeout)
    : _db_path(std::move(db_path)), _busy_timeout(busy_timeout) {
    SQLite::Database db =
        open_connection(_db_path, _busy_timeout, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Transaction transaction(db);
    db.exec(SCHEMA_SQL);
    transaction.commit();
}

long long PortfolioStore::add_cash(double amount, const std::string& kind,
                                   const std::string& note) {
    if (!std::isfinite(amount))
        throw std::invalid_argument("cash amount is not a finite number");
    const double signed_amount = kind == "DEPOSIT" ? std::fabs(amount) : -std::fabs(amount);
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
        update.bind(8, static_cast<int64_t>(trade_id));
        // The transaction rolls back on the way out, though an update of no row changed nothing.
        if (update.exec() == 0)
            throw PortfolioValidationError(MISSING_TRADE_MESSAGE);
    });
}

double PortfolioStore::cash_balance() const {
    return in_read_transaction(_db_path, _busy_timeout, [](SQLite::Database& db) {
        double deposits = 0.0;
        SQLite::Statement cash(db, "SELECT amount FROM cash_ledger");
        const int amount = cash.getColumnIndex("amount");
        while (cash.executeStep())
            deposits += column_real(cash.getColumn(amount));

        double bought = 0.0;
        double sold = 0.0;
        SQLite::Statement query(db, "SELECT symbol, side, quantity, price, fees FROM trades");
        const TradeColumns columns(query);
        while (query.executeStep()) {
            const LedgerTrade trade = columns.read(query);
            if (trade.buy)
                bought += trade.quantity * trade.price + trade.fees;
            if (trade.sell)
                sold += trade.quantity * trade.price - trade.fees;
        }
        return deposits - bought + sold;
    });
}

std::vector<Holding> PortfolioStore::holdings() const {
    std::map<std::string, Book> books;  // ordered: the result is listed by symbol
    for_each_trade_in_order(_db_path, _busy_timeout, [&](const LedgerTrade& trade) {
        Book& book = books[trade.symbol];
        if (trade.buy) {
            book.buy(trade);
            return;
        }
        // A sell of shares not held, or one of no shares, has nothing to take from the book.
        if (book.quantity <= 0 || trade.quantity <= 0)
            return;
        const double average = book.cost / book.quantity;
        const double sold = std::min(trade.quantity, book.quantity);
        book.quantity -= sold;
        book.cost -= average * sold;
    });

    std::vector<Holding> result;
    for (const auto& [symbol, book] : books) {
        if (book.quantity <= EMPTY_BOOK)
            continue;
        result.push_back({symbol, book.quantity, book.cost, book.cost / book.quantity});
    }
    return result;
}

std::vector<Trade> PortfolioStore::recent_trades(int limit) const {
    if (limit <= 0)
        return {};
    return newest_trades(_db_path, _busy_timeout, limit, false);
}

std::vector<Trade> PortfolioStore::all_trades() const {
    return newest_trades(_db_path, _busy_timeout, std::nullopt, true);
}

std::vector<CashEntry> PortfolioStore::cash_entries() const {
    return in_read_transaction(_db_path, _busy_timeout, [](SQLite::Database& db) {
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
    });
}

PreviousBuyZones PortfolioStore::previous_buy_zones(int limit_per_symbol) const {
    std::vector<LedgerTrade> ledger;
    for_each_trade_in_order(_db_path, _busy_timeout,
                            [&](LedgerTrade trade) { ledger.push_back(std::move(trade)); });

    // In chronological order "a later sell" is simply a sell further down the list, so one pass
    // finds each symbol's last sell and a buy qualifies when that sell comes after it.
    std::unordered_map<std::string, std::size_t> last_sell;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        if (ledger[i].sell)
            last_sell[ledger[i].symbol] = i;
    }

    const std::size_t limit = static_cast<std::size_t>(std::max(1, limit_per_symbol));
    PreviousBuyZones zones;
    std::unordered_map<std::string, std::size_t> zone_of;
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
        if (prices.size() >= limit)
            continue;
        const bool known = std::any_of(prices.begin(), prices.end(), [&](double price) {
            return std::fabs(price - buy.price) <= SAME_ZONE;
        });
        if (!known)
            prices.push_back(buy.price);
    }
    return zones;
}

std::vector<RealizedPerformance> PortfolioStore::realized_performance() const {
    std::unordered_map<std::string, Book> books;
    std::unordered_map<std::string, std::size_t> record_of;
    std::vector<RealizedPerformance> records;  // in the order of each symbol's first counted sell
    for_each_trade_in_order(_db_path, _busy_timeout, [&](const LedgerTrade& trade) {
        Book& book = books[trade.symbol];
        if (trade.buy) {
            book.buy(trade);
            return;
        }
        if (book.quantity <= EMPTY_BOOK || trade.quantity <= 0)
            return;
        const double sold = std::min(trade.quantity, book.quantity);
        const double allotted_cost = book.cost / book.quantity * sold;
        const double allotted_fee = trade.fees * sold / trade.quantity;
        const double proceeds = sold * trade.price - allotted_fee;

        auto [slot, created] = record_of.try_emplace(trade.symbol, records.size());
        if (created)
            records.push_back({trade.symbol});
        RealizedPerformance& record = records[slot->second];
        record.sold_quantity += sold;
        record.cost_basis += allotted_cost;
        record.proceeds += proceeds;
        record.realized_pl += proceeds - allotted_cost;

        book.quantity -= sold;
        book.cost -= allotted_cost;
    });

    for (RealizedPerformance& record : records) {
        record.return_percent =
            record.cost_basis != 0 ? record.realized_pl / record.cost_basis * 100.0 : 0.0;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const RealizedPerformance& a, const RealizedPerformance& b) {
                         return a.realized_pl > b.realized_pl;
                     });
    return records;
}
