/*
 * Turns a list of trades into one record per symbol and works out the day's result from it. Trades
 * are replayed in time order: those before the PKT day go into cost books, and the first one
 * inside the day freezes those books as the overnight positions, after which trades are merely
 * collected. `walk_day` then plays a position's trades against the overnight shares and the day's
 * lots. `day_pl` and `day_end_quantity` both run on that walk, so profit and share count rest on
 * the same treatment of sells.
 */
#include "analysis/day_pl.h"

#include "core/clock.h"

#include <QDateTime>

#include <algorithm>
#include <deque>
#include <map>

namespace {

// Below this a book or a lot counts as empty, as in the store's books.
constexpr double EMPTY = 1e-9;

// The shares bought today still held, each at its own price, oldest first.
struct Lot {
    double quantity = 0.0;
    double price = 0.0;
};

}  // namespace

// Midnight is taken in the PKT zone and then written in the computer's local time, because stored
// trade times are compared with it as text. On a computer set to UTC, five hours behind PKT, the
// result is 19:00 of the previous date.
std::string pkt_day_start_text(const QDate& pkt_day) {
    const QDateTime start(pkt_day, QTime(0, 0), pkt_zone());
    return start.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

std::vector<DayPosition> day_positions(const std::vector<Trade>& trades, const QDate& pkt_day) {
    const std::string day_start = pkt_day_start_text(pkt_day);
    std::map<std::string, CostBook> books;
    std::map<std::string, DayPosition> positions;
    // The books as the day began: every position held overnight.
    const auto open_day = [&books, &positions] {
        for (const auto& [held, book] : books) {
            if (book.quantity > EMPTY)
                positions[held] = {held, book.quantity, book.cost, {}};
        }
    };
    bool in_day = false;
    for (const Trade* trade : trades_in_time_order(trades)) {
        const std::string symbol = ledger_key(trade->symbol);
        const bool buy = ledger_key(trade->side) == "BUY";
        // Comparing text is enough because the fixed-width, largest-unit-first form sorts in time
        // order. The books must be copied before this trade is added, and only once, so the flag
        // stays set for the rest of the loop.
        if (!in_day && trade->occurred_at >= day_start) {
            in_day = true;
            open_day();
        }
        if (!in_day) {
            book_trade(books[symbol], buy, trade->quantity, trade->price, trade->fees);
            continue;
        }
        // A symbol not held overnight gets its entry here with an overnight quantity of zero.
        DayPosition& position = positions[symbol];
        position.symbol = symbol;
        position.trades.push_back({buy, trade->quantity, trade->price, trade->fees});
    }
    // With no trade in the day the loop never copied the books, so the overnight positions are
    // still due.
    if (!in_day)
        open_day();
    std::vector<DayPosition> result;
    result.reserve(positions.size());
    for (auto& [symbol, position] : positions)
        result.push_back(std::move(position));
    return result;
}

DayPosition overnight_position(const Holding& holding) {
    return {ledger_key(holding.symbol), holding.quantity, holding.cost, {}};
}

namespace {

// Walks the day's trades: `on_sale(shares, sell price, reference price)` for every share sold,
// and gives the lots of today's buys still held and the overnight shares still held.
template <class OnSale>
std::pair<double, std::deque<Lot>> walk_day(const DayPosition& position, double& fees,
                                            OnSale&& on_sale) {
    double overnight = position.overnight_quantity > EMPTY ? position.overnight_quantity : 0.0;
    std::deque<Lot> lots;
    for (const DayTrade& trade : position.trades) {
        if (trade.buy) {
            lots.push_back({trade.quantity, trade.price});
            fees += trade.fees;
            continue;
        }
        double held = overnight;
        for (const Lot& lot : lots)
            held += lot.quantity;
        if (held <= EMPTY || !(trade.quantity > 0))
            continue;
        double left = std::min(trade.quantity, held);
        // A sell larger than the holding pays only its share of the fee: selling 100 with a fee of
        // 50 while 80 are held gives `left` 80 and adds 40.
        fees += trade.fees * left / trade.quantity;
        const double from_overnight = std::min(left, overnight);
        if (from_overnight > 0) {
            // No reference price is passed for overnight shares; `day_pl` fills in the previous
            // close or the average cost.
            on_sale(from_overnight, trade.price, std::nullopt);
            overnight -= from_overnight;
            left -= from_overnight;
        }
        // Lots are used up oldest first. With lots of 10 at 50 and 20 at 52, a sell of 15 takes 10
        // from the first and 5 from the second, leaving 15 at 52. `lot` refers into the deque, so
        // it must not be used after `pop_front`.
        while (left > EMPTY && !lots.empty()) {
            Lot& lot = lots.front();
            const double taken = std::min(left, lot.quantity);
            on_sale(taken, trade.price, lot.price);
            lot.quantity -= taken;
            left -= taken;
            if (lot.quantity <= EMPTY)
                lots.pop_front();
        }
    }
    return {overnight, std::move(lots)};
}

}  // namespace

double day_pl(const DayPosition& position, double current, std::optional<double> previous_close) {
    const double overnight_average = position.overnight_quantity > EMPTY
                                         ? position.overnight_cost / position.overnight_quantity
                                         : 0.0;
    const double reference = previous_close ? *previous_close : overnight_average;
    double fees = 0.0;
    double result = 0.0;
    // Example without fees: 100 overnight, previous close 50, buy 50 at 52, sell 120 at 53,
    // current 54. The sell gives 100 × 3 + 20 × 1 = 320, the 30 shares left give 30 × 2 = 60, and
    // the result is 380.
    const auto [overnight, lots] = walk_day(
        position, fees, [&](double shares, double sell_price, std::optional<double> bought_at) {
            result += (sell_price - bought_at.value_or(reference)) * shares;
        });
    result += (current - reference) * overnight;
    for (const Lot& lot : lots)
        result += (current - lot.price) * lot.quantity;
    return result - fees;
}

double day_end_quantity(const DayPosition& position) {
    double fees = 0.0;
    const auto [overnight, lots] = walk_day(position, fees, [](double, double, auto) {});
    double held = overnight;
    for (const Lot& lot : lots)
        held += lot.quantity;
    return held;
}
