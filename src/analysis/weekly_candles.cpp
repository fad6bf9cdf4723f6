/*
 * Groups daily candles into weekly ones in a single forward pass. civil_day_number turns each
 * trade date into a day count, from which weekly_candles works out the Monday of its week. A day
 * with the same Monday as the candle being built is merged into it; any other opens a new one.
 */
#include "weekly_candles.h"

#include "core/stamps.h"

#include <algorithm>
#include <cmath>

namespace {

double readable(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

std::optional<long long> civil_day_number(std::string_view date) {
    const std::optional<StampParts> parts = read_stamp(date.substr(0, 10));
    if (!parts)
        return std::nullopt;
    return days_from_civil(parts->year, static_cast<unsigned>(parts->month),
                           static_cast<unsigned>(parts->day));
}

std::vector<DailyCandle> weekly_candles(const std::vector<DailyCandle>& daily) {
    std::vector<DailyCandle> weeks;
    weeks.reserve(daily.size() / 4 + 1);
    long long current_week = 0;
    bool open_week = false;
    for (const DailyCandle& day : daily) {
        const std::optional<long long> number_of_day = civil_day_number(day.trade_date);
        if (!number_of_day)
            continue;
        // 1970-01-01 was a Thursday: (days + 3) mod 7 counts from Monday = 0.
        const long long weekday = ((*number_of_day + 3) % 7 + 7) % 7;
        // The Monday's day number identifies the week. Day 0, a Thursday, has weekday 3 and so
        // belongs to week -3; the doubled modulo above keeps weekdays in 0 to 6 for dates before
        // 1970 too.
        const long long week = *number_of_day - weekday;
        const double high = readable(day.high);
        const double low = readable(day.low);
        if (!open_week || week != current_week) {
            DailyCandle candle;
            candle.trade_date = day.trade_date.substr(0, 10);
            candle.open = readable(day.open);
            candle.high = high;
            candle.low = low;
            candle.close = readable(day.close);
            candle.volume = day.volume;
            candle.source = day.source;
            candle.quality = day.quality;
            weeks.push_back(std::move(candle));
            current_week = week;
            open_week = true;
            continue;
        }
        DailyCandle& candle = weeks.back();
        // The open and the date stay those of the first day; the close, source and quality are
        // overwritten until the last day's remain.
        candle.high = std::max(candle.high, high);
        candle.low = std::min(candle.low, low);
        candle.close = readable(day.close);
        candle.volume += day.volume;
        candle.source = day.source;
        candle.quality = day.quality;
    }
    return weeks;
}
