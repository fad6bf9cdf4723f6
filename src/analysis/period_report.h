#pragma once
// The reports' figures for one period of the trade ledger: the totals, the realised results at
// historical average cost, the activity per symbol and per month. Pure: the trades come in as
// the portfolio store reads them.

#include "storage/portfolio_store.h"

#include <QDate>

#include <string>
#include <string_view>
#include <vector>

// The periods of the reports, in the order the selector lists them.
inline constexpr const char* REPORT_PERIODS[] = {"All Time", "This Year", "This Month"};

// The month key of trades whose time does not start with a readable YYYY-MM.
inline constexpr const char* UNKNOWN_MONTH = "Unknown";

// The text a trade's time must start with to fall in `period` on `today` (local date): "" for
// "All Time" (and any name not listed), "YYYY" for "This Year", "YYYY-MM" for "This Month".
std::string period_prefix(std::string_view period, const QDate& today);

// A symbol's realised result within a period.
struct PeriodRealized {
    std::string symbol;
    double cost_basis = 0.0;
    double realized_pl = 0.0;
    double return_percent = 0.0;  // realized_pl / cost_basis * 100, 0 when cost_basis is 0
};

// Realised results of the sells whose time starts with `prefix` (every sell for ""). Each sell
// is costed at the average of its symbol's book built from every earlier trade, inside the
// period or not, taken in time order and then id order, by the store's booking rule
// (book_trade: symbols and sides trimmed and upper-cased, sells of no shares ignored). Symbols
// in the order of their first counted sell.
std::vector<PeriodRealized> period_realized(const std::vector<Trade>& trades,
                                            std::string_view prefix);

struct SymbolActivity {
    std::string symbol;
    double buy_quantity = 0.0;
    double average_buy = 0.0;  // buy_value / buy_quantity, 0 without buys
    double buy_value = 0.0;    // quantity x price, fees apart
    double sell_quantity = 0.0;
    double average_sell = 0.0;
    double sell_value = 0.0;
    double fees = 0.0;  // of buys and sells
    double realized_pl = 0.0;
    double return_percent = 0.0;
};

struct MonthActivity {
    std::string month;  // YYYY-MM, or UNKNOWN_MONTH
    long long transactions = 0;
    double buy_value = 0.0;
    double sell_value = 0.0;
    double fees = 0.0;
    double net_trade_flow = 0.0;  // sell value - buy value - fees
};

struct PeriodReport {
    long long transactions = 0;
    double total_bought = 0.0;  // BUY quantity x price, fees apart
    double total_sold = 0.0;    // SELL quantity x price, fees apart
    double realized_pl = 0.0;
    // In order of first appearance among the period's trades as given (newest first from the
    // store, so the symbol traded last comes first).
    std::vector<SymbolActivity> symbols;
    // Latest month first; UNKNOWN_MONTH sorts above every dated month.
    std::vector<MonthActivity> months;
};

// The whole report of `trades` (every trade of the ledger, newest first as all_trades gives
// them) for the period `prefix`.
PeriodReport period_report(const std::vector<Trade>& trades, std::string_view prefix);
