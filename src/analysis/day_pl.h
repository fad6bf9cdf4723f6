#pragma once
// Today's profit or loss of a day trader's positions, as brokers count it: shares held
// overnight move from the previous close, shares bought today from their own price, and
// today's sells are counted from the previous close (overnight shares) or from their buy price
// (shares bought today), less today's fees. "Today" is the PKT trading date. Pure: the trades
// come in as the portfolio store reads them, the prices from the caller.

#include "storage/portfolio_store.h"

#include <QDate>

#include <optional>
#include <string>
#include <vector>

// One of today's trades as the books take it.
struct DayTrade {
    bool buy = false;
    double quantity = 0.0;
    double price = 0.0;
    double fees = 0.0;
};

// One symbol's day: what was held when the day began and what was traded since.
struct DayPosition {
    std::string symbol;               // as the books key it (trimmed, upper-case)
    double overnight_quantity = 0.0;  // shares held when the day began
    double overnight_cost = 0.0;      // their cost at average cost, buy fees included
    std::vector<DayTrade> trades;     // today's, oldest first
};

// Every symbol held when the PKT day `pkt_day` began or traded on it, by symbol. The books
// follow the store's rule (book_trade); trades stamped on or after the day's start (read as
// the computer's local time, the stored form) are the day's. `trades` may come in any order.
std::vector<DayPosition> day_positions(const std::vector<Trade>& trades, const QDate& pkt_day);

// The stored-time text (local "YYYY-MM-DDTHH:MM:SS") of the moment the PKT day begins: a trade
// whose time sorts at or after it belongs to that day or a later one.
std::string pkt_day_start_text(const QDate& pkt_day);

// A position without trades today, from a holding: all of it held overnight.
DayPosition overnight_position(const Holding& holding);

// Today's result in PKR of `position` priced at `current`. Shares still held overnight count
// (current - previous close) each; shares bought today (current - their price); a sell takes
// the overnight shares first, then today's buys in order, each at its own price, and counts
// (sell price - previous close) or (sell price - buy price); a sell beyond the shares held is
// cut to them, and one of no shares, or with none held, is left out, as the store books it.
// Today's fees are subtracted (a cut sell's pro rata). Without a previous close the
// overnight shares' average cost stands in for it.
double day_pl(const DayPosition& position, double current, std::optional<double> previous_close);

// The shares `position` holds at the end of its trades (the holding's quantity).
double day_end_quantity(const DayPosition& position);
