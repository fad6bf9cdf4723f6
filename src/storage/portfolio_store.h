#pragma once
// portfolio_v2.db: the user's cash ledger and trade ledger, the program's only record of money.
//
// Only the two ledgers are stored. Cash balance, open holdings at average cost, realised results
// and the previous buy zones are recomputed from them on every call, so a change made through any
// store object on the same file is seen by the next read. Every operation opens its own
// connection and is one transaction; the database's own file locking is the only guard.

#include "core/app_paths.h"

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How long an operation waits on a file another connection has locked before it fails. The
// store is used from the GUI thread, so the wait is kept short enough not to freeze the window
// for long while still riding out another program's brief write.
inline constexpr std::chrono::milliseconds PORTFOLIO_BUSY_TIMEOUT{5000};

// A refused input. what() is the exact text the pages show in their warning box.
class PortfolioValidationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One buy or sell. Times are local "YYYY-MM-DDTHH:MM:SS"; money in PKR.
struct Trade {
    long long id = 0;  // 0 in recent_trades(), which does not carry the number
    std::string occurred_at;
    std::string symbol;
    std::string side;       // "BUY" or "SELL"
    double quantity = 0.0;  // shares, fractions allowed
    double price = 0.0;     // per share
    double fees = 0.0;      // fees and taxes of the whole transaction
    std::string note;
};

// One deposit or withdrawal.
struct CashEntry {
    long long id = 0;
    std::string occurred_at;
    double amount = 0.0;  // PKR, deposits positive, withdrawals negative
    std::string kind;     // "DEPOSIT" or "WITHDRAW"
    std::string note;
};

// An open position valued at average cost.
struct Holding {
    std::string symbol;
    double quantity = 0.0;  // shares still held, above 1e-9
    double cost = 0.0;      // PKR cost still open, buy fees included
    double avg_buy = 0.0;   // cost / quantity
};

// What the sells of one symbol earned against the average cost of the shares they took.
struct RealizedPerformance {
    std::string symbol;
    double sold_quantity = 0.0;
    double cost_basis = 0.0;      // average cost of the shares sold, buy fees included
    double proceeds = 0.0;        // sale value less the sell fees allotted to those shares
    double realized_pl = 0.0;     // proceeds - cost_basis
    double return_percent = 0.0;  // realized_pl / cost_basis * 100, 0 when cost_basis is 0
};

// The earlier entry prices of one symbol whose buys were later followed by a sell.
struct BuyZone {
    std::string symbol;
    std::vector<double> prices;  // distinct (more than 0.005 apart), newest first
};

// Symbols in the order of their newest qualifying buy.
using PreviousBuyZones = std::vector<BuyZone>;

// The derived reads over trades already read (any order; taken by time, then id), for readers
// that read the ledger once and show several figures. The store's own reads give the same.
// Open positions by symbol, as PortfolioStore::holdings.
std::vector<Holding> holdings_of(const std::vector<Trade>& trades);
// Realised results by symbol in the order of each symbol's first counted sell (not sorted by
// P/L). Every sell reduces its book; only those `counted` accepts (all when empty) add to the
// results, so a period's sells are costed with every earlier trade.
std::vector<RealizedPerformance> realized_results(
    const std::vector<Trade>& trades, const std::function<bool(const Trade&)>& counted = {});
// The realised results as PortfolioStore::realized_performance lists them: largest P/L first,
// ties in the order of their first counted sell.
void sort_by_realized_pl(std::vector<RealizedPerformance>& records);
// Cash rows plus sells less buys, as PortfolioStore::cash_balance.
double cash_balance_of(const std::vector<CashEntry>& cash, const std::vector<Trade>& trades);

// The state of the ledger file as one reader saw it: its PRAGMA data_version, which only
// compares within one connection, and which connection of the reader that was.
struct LedgerVersion {
    std::uint64_t connection = 0;
    std::int64_t data_version = 0;
    bool operator==(const LedgerVersion&) const = default;
};

// Both ledgers as one read transaction saw them.
struct LedgerSnapshot {
    std::optional<LedgerVersion> version;  // none when the file did not exist
    std::vector<Trade> trades;             // newest first, with ids
    std::vector<CashEntry> cash;           // newest first
};

// ---- the ledger's booking rule -------------------------------------------------------------
// Every figure derived from the trades (holdings, realised results, the reports' periods, the
// day's result) books them by these functions, so a row of an older file counts the same
// everywhere.

// A stored symbol or side as the books read it: trimmed and upper-cased (" hbl " -> "HBL").
std::string ledger_key(std::string_view text);

// The shares of one symbol still held and what they cost, buy fees included.
struct CostBook {
    double quantity = 0.0;
    double cost = 0.0;
};

// What a counted sell took from its book.
struct BookedSale {
    double sold = 0.0;        // shares: the smaller of the sell's and the book's
    double cost_basis = 0.0;  // their average cost, buy fees included
    double proceeds = 0.0;    // sold x price less the sell's fees allotted to those shares
};

// Books one trade, in time order, on its symbol's book. A buy adds its quantity and quantity x
// price + fees and gives none. Any other side is a sell: ignored (none) when the book holds
// 1e-9 shares or fewer or the sell is of 0 shares or fewer; otherwise it takes the smaller of
// its quantity and the book's at the book's average cost, with its fees allotted pro rata.
std::optional<BookedSale> book_trade(CostBook& book, bool buy, double quantity, double price,
                                     double fees);

// Trades oldest first: by the text of occurred_at, then by id (the order every read of the
// store takes them in). `trades` may come in any order.
std::vector<const Trade*> trades_in_time_order(const std::vector<Trade>& trades);

// The moment of a transaction as a caller hands it over: nothing (now), a date-time taken as it
// is, or ISO 8601 text in the extended form ("2024-05-01T14:30:00", or "2024-05-01" for
// midnight; minutes alone, a fraction of the second and an offset are read too). Any other
// text, such as "2024/05/01", is refused. Fractions of a second are dropped, never rounded.
using TradeTime = std::variant<std::monostate, QDateTime, std::string>;

// ---- imports ----------------------------------------------------------------------------------

// One trade as a file gave it, before any check. `problem` is set when a field could not be read
// at all (the row is then refused with it).
struct TradeImportRow {
    int line = 0;             // the file's line of the row's start, for the preview
    std::string occurred_at;  // ISO 8601 text, as for add_trade
    std::string symbol;
    std::string side;
    double quantity = 0.0;
    double price = 0.0;
    double fees = 0.0;
    std::string note;
    std::string problem;
};

// One deposit or withdrawal as a file gave it.
struct CashImportRow {
    int line = 0;
    std::string occurred_at;
    std::string kind;  // "DEPOSIT" or "WITHDRAW", any case
    double amount = 0.0;
    std::string note;
    std::string problem;
};

// What an import does with one row.
struct ImportVerdict {
    enum class Kind { fresh, duplicate, refused } kind = Kind::refused;
    long long duplicate_of = 0;  // the existing row's id, for a duplicate
    std::string reason;          // why it is refused
    // The row as it would be stored (symbol and side normalised, time in the stored form);
    // filled for new rows and duplicates.
    std::string occurred_at;
    std::string symbol;
    std::string side;
    bool operator==(const ImportVerdict&) const = default;
};

// Judges trades to import against the ledger's `existing` trades, as of now (program clock): the
// checks of add_trade; a duplicate when time, symbol, side, quantity and price equal an existing
// trade's; and a sell is refused when, at its moment, the symbol's shares held (the ledger's and
// the new rows' before it, taken by time and then in file order after the ledger's own) are
// fewer than it sells, or when it would leave a later sell of the ledger, which found its shares,
// without them. `progress` (when given) is called now and then with the rows judged;
// returning false stops the judging (the result is then empty).
std::vector<ImportVerdict> judge_trade_import(
    const std::vector<Trade>& existing, const std::vector<TradeImportRow>& rows,
    const std::function<bool(std::size_t)>& progress = {});

// Judges cash rows: the time rule of add_trade, a kind of "DEPOSIT" or "WITHDRAW", an amount that
// is a number other than 0; a duplicate when time, kind and amount (signed by the kind) equal an
// existing entry's.
std::vector<ImportVerdict> judge_cash_import(const std::vector<CashEntry>& existing,
                                             const std::vector<CashImportRow>& rows);

// A row a delete took out, whole, so that it can be put back; and the copy of the ledger kept
// just before the delete.
struct DeletedTrade {
    Trade trade;
    std::filesystem::path backup;
};
struct DeletedCash {
    CashEntry entry;
    std::filesystem::path backup;
};

class PortfolioStore {
public:
    // Opens the file (creating it and its folder when missing) and creates both tables when they
    // do not exist; an existing file is used unchanged. Throws SQLite::Exception when the file is
    // not a database or stays locked longer than `busy_timeout`, and
    // std::filesystem::filesystem_error when the folder cannot be made.
    explicit PortfolioStore(std::filesystem::path db_path = app_paths().PORTFOLIO_DB_FILE,
                            std::chrono::milliseconds busy_timeout = PORTFOLIO_BUSY_TIMEOUT);

    const std::filesystem::path& db_path() const { return _db_path; }

    // Stores a cash row stamped with the current local second. The sign comes from `kind`
    // alone: "DEPOSIT" stores |amount|, any other kind -|amount|. Zero is stored and the balance
    // is not checked (the page refuses zero; withdrawals may overdraw). Returns the new id.
    // Throws std::invalid_argument for an amount that is not a finite number.
    long long add_cash(double amount, const std::string& kind, const std::string& note = "");

    // Stores a trade; symbol and side are trimmed and upper-cased. Refuses, in this order, a
    // missing symbol, side, quantity or price, negative fees, and a time that is not valid or
    // lies after now (now itself is accepted), throwing PortfolioValidationError with the page's
    // message; nothing is written then. Returns the new id.
    long long add_trade(const std::string& symbol, const std::string& side, double quantity,
                        double price, double fees = 0.0, const std::string& note = "",
                        const TradeTime& occurred_at = {});

    // Replaces all seven fields of trade `trade_id` after the same checks as add_trade. Throws
    // PortfolioValidationError "The selected transaction could not be found." when no row has
    // that id; nothing changes then.
    void update_trade(long long trade_id, const std::string& symbol, const std::string& side,
                      double quantity, double price, double fees = 0.0,
                      const std::string& note = "", const TradeTime& occurred_at = {});

    // Deletes trade `trade_id` in one write transaction: the write lock is taken first (waiting
    // up to the busy timeout for another program's), the ledger is then kept as a before-delete
    // copy in its backups folder (keep_before_delete), and the row removed. Gives the row as it
    // was and the copy. Throws PortfolioValidationError "The selected transaction could not be
    // found." when no row has that id, SQLite::Exception when the file stays locked, and what
    // the copy throws (a full disk); nothing is deleted and no copy is left then.
    DeletedTrade delete_trade(long long trade_id);
    // The same for cash entry `entry_id` ("The selected cash entry could not be found.").
    DeletedCash delete_cash(long long entry_id);
    // Puts a deleted row back with its own id and every field as it was, in one write
    // transaction, unchecked (an older row keeps what it held). Throws PortfolioValidationError
    // "The deleted row could not be put back: its number is in use again." when a row holds
    // that id; nothing changes then.
    void restore_trade(const Trade& trade);
    void restore_cash(const CashEntry& entry);

    // Judges `rows` against the ledger as it is now and stores the new ones, all in one write
    // transaction: nothing is written when any insert fails. Gives the verdicts, in the order
    // of `rows`.
    std::vector<ImportVerdict> import_trades(const std::vector<TradeImportRow>& rows);
    std::vector<ImportVerdict> import_cash(const std::vector<CashImportRow>& rows);

    // Deposits and withdrawals, minus every buy's value and fees, plus every sell's value less
    // its fees (in full, even beyond the shares held). PKR; 0 for empty ledgers.
    double cash_balance() const;

    // Open positions at average cost, by symbol in ascending character order. A sell with no
    // shares held is ignored, a larger one is cut to the holding. Empty ledger: empty list.
    std::vector<Holding> holdings() const;

    // At most `limit` trades (none for 0 or less), newest first, without their ids.
    std::vector<Trade> recent_trades(int limit = 100) const;

    // Every trade, newest first (time, then id, descending).
    std::vector<Trade> all_trades() const;

    // The trade with that id, none when no row has it.
    std::optional<Trade> trade(long long trade_id) const;

    // Every cash row in order of entry, newest first.
    std::vector<CashEntry> cash_entries() const;

    // Buy prices of completed buy-then-sell cycles per symbol, newest first, at most
    // max(1, limit_per_symbol) distinct prices each. Empty ledger: empty list.
    PreviousBuyZones previous_buy_zones(int limit_per_symbol = 12) const;

    // Realised results per symbol at average cost, largest realized_pl first (ties keep the
    // order of each symbol's first counted sell). Symbols without a counted sell are absent.
    std::vector<RealizedPerformance> realized_performance() const;

private:
    std::filesystem::path _db_path;
    std::chrono::milliseconds _busy_timeout;
};

// Reads the ledger for a page off the GUI thread and tells whether it changed since the last
// read. It keeps one read-only connection open between reads, because SQLite's data_version
// only tells of commits made by other connections since that same connection last looked; the
// program's own writes go through PortfolioStore's connections and so count as other ones.
// A missing file reads as empty ledgers and creates nothing. Not for concurrent use: one read
// or check at a time, from any one thread at a time.
class LedgerReader {
public:
    explicit LedgerReader(std::filesystem::path db_path,
                          std::chrono::milliseconds busy_timeout = PORTFOLIO_BUSY_TIMEOUT);
    ~LedgerReader();

    // The file's version as this reader sees it now; none while the file does not exist. A
    // version equal to an earlier one means no commit was made to the file in between. Throws
    // SQLite::Exception when the file is locked past the timeout or is not a database (the
    // connection is then dropped and opened afresh, with a new connection number, next time).
    std::optional<LedgerVersion> version();
    // Both ledgers in one read transaction, with the data version they were read at. Throws
    // like data_version.
    LedgerSnapshot read();

    const std::filesystem::path& db_path() const { return _db_path; }

private:
    struct Connection;
    Connection* _open();

    std::filesystem::path _db_path;
    std::chrono::milliseconds _busy_timeout;
    std::unique_ptr<Connection> _connection;
    std::uint64_t _connections = 0;
};
