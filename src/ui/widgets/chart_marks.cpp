/*
 * Gathers what the chart draws for one symbol from a ledger database, two JSON files and the
 * intraday history. read_chart_marks() normalises the symbol once and passes that key to three
 * readers, each filling its own fields of one ChartMarks, so a source that fails to read leaves
 * the marks of the others in place. read_chart_intraday() stands apart and lets exceptions through
 * to its caller. ChartReadWorker runs the job it is given and then signals, whether or not the job
 * threw.
 */
#include "chart_marks.h"

#include "analysis/group_calls.h"
#include "core/clock.h"
#include "core/fields.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "storage/alert_store.h"
#include "storage/group_calls_store.h"
#include "storage/portfolio_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

// The chart waits this long on a ledger another connection has locked, then draws without it.
constexpr std::chrono::milliseconds CHART_LEDGER_WAIT{1500};

std::string normalised(const std::string& symbol) {
    return ledger_key(symbol);
}

void read_trades(const std::string& symbol, const std::filesystem::path& db, ChartMarks& marks) {
    // A missing ledger counts as no trades rather than as a failure, so trades_unavailable stays
    // false.
    if (!std::filesystem::exists(db))
        return;
    try {
        LedgerReader reader(db, CHART_LEDGER_WAIT);
        const LedgerSnapshot snapshot = reader.read();
        // The symbol's trades are picked out once, so the marks and the average cost below come
        // from the same snapshot.
        std::vector<Trade> mine;
        for (const Trade& trade : snapshot.trades) {
            if (ledger_key(trade.symbol) == symbol)
                mine.push_back(trade);
        }
        for (const Trade* trade : trades_in_time_order(mine)) {
            ChartTrade mark;
            mark.date = trade->occurred_at.substr(0, 10);
            // "2024-03-05 14:30:00" gives the date "2024-03-05" and, from index 11, the time
            // "14:30"; 16 characters are the least that hold both. Without the test, substr(11, 5)
            // would throw on a bare date of 10 characters and the catch below would drop every
            // trade.
            if (trade->occurred_at.size() >= 16)
                mark.time = trade->occurred_at.substr(11, 5);
            mark.buy = ledger_key(trade->side) == "BUY";
            mark.quantity = trade->quantity;
            mark.price = trade->price;
            marks.trades.push_back(mark);
        }
        for (const Holding& holding : holdings_of(mine)) {
            if (holding.symbol == symbol && holding.quantity > 0.0 &&
                std::isfinite(holding.avg_buy) && holding.avg_buy > 0.0)
                marks.average_cost = holding.avg_buy;
        }
    } catch (const std::exception& error) {
        // The exception may come after some trades were added, so the partial result is dropped:
        // the chart gets the whole list or none.
        marks.trades.clear();
        marks.average_cost.reset();
        marks.trades_unavailable = true;
        marks.trades_problem = QString::fromUtf8(error.what());
    }
}

void read_call(const std::string& symbol, const std::filesystem::path& file, ChartMarks& marks) {
    const std::optional<nlohmann::ordered_json> list = read_json_file(file);
    if (!list || !list->is_array())
        return;
    for (const nlohmann::ordered_json& call : *list) {
        if (!call.is_object())
            continue;
        const group_calls::CallFigures figures = group_calls::call_figures(call, 0.0, QDate());
        // The symbol is trimmed but its case is left as it is, so the match relies on
        // call_figures() giving it in the form of the key.
        if (figures.symbol.trimmed().toStdString() != symbol || !figures.active())
            continue;
        // The newest tracked call of the symbol wins: later calls come later in the file.
        marks.call =
            ChartCallLevels{figures.low, figures.high, figures.tp1, figures.tp2, figures.stop};
    }
}

void read_alerts(const std::string& symbol, const std::filesystem::path& file, ChartMarks& marks) {
    const std::optional<nlohmann::ordered_json> rules = read_json_file(file);
    if (!rules || !rules->is_array())
        return;
    // Taken once, so that all rules are judged against the same day even if midnight passes during
    // the loop.
    const std::string today = clock_now::local().date().toString(Qt::ISODate).toStdString();
    for (const nlohmann::ordered_json& rule : *rules) {
        if (!rule.is_object())
            continue;
        const auto symbol_field = rule.find(alert_keys::SYMBOL);
        // The type is tested before get(), which throws on a value that is not a string; one odd
        // rule is then skipped instead of costing the symbol all its alerts.
        if (symbol_field == rule.end() || !symbol_field->is_string() ||
            normalised(symbol_field->get<std::string>()) != symbol)
            continue;
        // Drawn as the alert check reads it: a rule switched off or past its last day is not
        // checked, so it has no line.
        if (!rule_enabled(rule) || rule_expired(rule, today))
            continue;
        const auto type = rule.find(alert_keys::TYPE);
        if (type == rule.end() || !type->is_string())
            continue;
        const std::string kind = type->get<std::string>();
        // Also the direction stored with the level: a PRICE_BELOW rule gives false here and passes
        // the next test, while any other kind is skipped.
        const bool above = kind == alert_kinds::PRICE_ABOVE;
        if (!above && kind != alert_kinds::PRICE_BELOW)
            continue;
        // Read as the alert check reads it, so the line sits where the alert fires.
        const double threshold = clean_float_value(record_field(rule, alert_keys::THRESHOLD));
        if (!std::isfinite(threshold) || threshold <= 0.0)
            continue;
        marks.alerts.push_back({threshold, above});
    }
}

}  // namespace

ChartMarks read_chart_marks(const std::string& symbol, const ChartMarkPaths& paths) {
    ChartMarks marks;
    const std::string key = normalised(symbol);
    read_trades(key, paths.portfolio_db, marks);
    try {
        read_call(key, paths.group_calls, marks);
    } catch (const std::exception&) {
        // Drops a level set from an earlier entry before the failure, as an older call could
        // otherwise pass for the newest one.
        marks.call.reset();
    }
    try {
        read_alerts(key, paths.alert_rules, marks);
    } catch (const std::exception&) {
        marks.alerts.clear();
    }
    return marks;
}

std::vector<ChartIntradayPoint> read_chart_intraday(const std::string& symbol, const QDate& day,
                                                    const std::filesystem::path& history_db) {
    std::vector<ChartIntradayPoint> points;
    const auto all = read_intraday_points(day, history_db);
    const auto found = all.find(normalised(symbol));
    if (found == all.end())
        return points;
    for (const IntradayPoint& point : found->second) {
        if (std::isfinite(point.price) && point.price > 0.0)
            points.push_back({point.utc_ms, point.price, point.volume});
    }
    // Stable, so snapshots with the same utc_ms keep the order in which they were read.
    std::stable_sort(points.begin(), points.end(),
                     [](const ChartIntradayPoint& a, const ChartIntradayPoint& b) {
                         return a.utc_ms < b.utc_ms;
                     });
    return points;
}

ChartReadWorker::ChartReadWorker(std::function<void()> job, QObject* parent)
    : QObject(parent), _job(std::move(job)) {}

void ChartReadWorker::run() {
    try {
        if (_job)
            _job();
    } catch (...) {
        // The job reports its own failures through what it fills in; nothing may escape a thread.
    }
    // Outside the try, so that a job that is empty or has thrown still ends with the signal and
    // nobody waits for it forever.
    emit finished();
}
