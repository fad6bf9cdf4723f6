#include "analysis/period_report.h"

#include "core/numbers.h"

#include <cctype>
#include <map>
#include <unordered_map>

namespace {

// A plain text comparison of the start of the stored time, so no date is parsed; an empty prefix
// matches every trade.
bool in_period(const Trade& trade, std::string_view prefix) {
    return std::string_view(trade.occurred_at).starts_with(prefix);
}

std::string month_key(const std::string& occurred_at) {
    const auto digit = [&](std::size_t i) {
        return std::isdigit(static_cast<unsigned char>(occurred_at[i])) != 0;
    };
    // The length test must come first, because the digit checks index the text directly. Only the
    // shape is checked, so a month such as 2024-13 is kept as its own key.
    if (occurred_at.size() < 7 || !digit(0) || !digit(1) || !digit(2) || !digit(3) ||
        occurred_at[4] != '-' || !digit(5) || !digit(6)) {
        return UNKNOWN_MONTH;
    }
    return occurred_at.substr(0, 7);
}

}  // namespace

std::string period_prefix(std::string_view period, const QDate& today) {
    if (period == "This Year")
        return today.toString(QStringLiteral("yyyy")).toStdString();
    if (period == "This Month")
        return today.toString(QStringLiteral("yyyy-MM")).toStdString();
    return {};
}

std::vector<PeriodRealized> period_realized(const std::vector<Trade>& trades,
                                            std::string_view prefix) {
    // The store's own rule, so a period of "All Time" shows what the portfolio page shows.
    const std::vector<RealizedPerformance> records =
        realized_results(trades, [prefix](const Trade& trade) { return in_period(trade, prefix); });
    std::vector<PeriodRealized> rows;
    rows.reserve(records.size());
    for (const RealizedPerformance& record : records) {
        rows.push_back(
            {record.symbol, record.cost_basis, record.realized_pl, record.return_percent});
    }
    return rows;
}

PeriodReport period_report(const std::vector<Trade>& trades, std::string_view prefix) {
    PeriodReport report;
    std::unordered_map<std::string, std::size_t> symbol_row;
    std::map<std::string, MonthActivity, std::greater<>> months;

    for (const Trade& trade : trades) {
        if (!in_period(trade, prefix))
            continue;
        ++report.transactions;
        const std::string side = ledger_key(trade.side);
        const double value = trade.quantity * trade.price;
        if (side == "BUY")
            report.total_bought += value;
        if (side == "SELL")
            report.total_sold += value;

        const std::string symbol = ledger_key(trade.symbol);
        auto [it, added] = symbol_row.try_emplace(symbol, report.symbols.size());
        if (added)
            report.symbols.push_back(SymbolActivity{symbol});
        SymbolActivity& activity = report.symbols[it->second];
        activity.fees += trade.fees;

        MonthActivity& month = months[month_key(trade.occurred_at)];
        ++month.transactions;
        month.fees += trade.fees;
        if (side == "BUY") {
            activity.buy_quantity += trade.quantity;
            activity.buy_value += value;
            month.buy_value += value;
        } else {
            activity.sell_quantity += trade.quantity;
            activity.sell_value += value;
            month.sell_value += value;
        }
    }

    const std::vector<PeriodRealized> realized = period_realized(trades, prefix);
    std::unordered_map<std::string, const PeriodRealized*> realized_of;
    for (const PeriodRealized& row : realized) {
        report.realized_pl += row.realized_pl;
        realized_of.emplace(row.symbol, &row);
    }
    for (SymbolActivity& activity : report.symbols) {
        if (activity.buy_quantity != 0.0)
            activity.average_buy = activity.buy_value / activity.buy_quantity;
        if (activity.sell_quantity != 0.0)
            activity.average_sell = activity.sell_value / activity.sell_quantity;
        if (auto it = realized_of.find(activity.symbol); it != realized_of.end()) {
            activity.realized_pl = it->second->realized_pl;
            activity.return_percent = it->second->return_percent;
        }
    }
    report.months.reserve(months.size());
    for (auto& [key, month] : months) {
        month.month = key;
        month.net_trade_flow = month.sell_value - month.buy_value - month.fees;
        report.months.push_back(std::move(month));
    }
    return report;
}
