#include "weekly_candles.h"

#include <algorithm>
#include <cmath>

namespace {

double readable(double value) {
    return std::isfinite(value) ? value : 0.0;
}

bool digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view text) {
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<long long> civil_day_number(std::string_view date) {
    if (date.size() < 10 || date[4] != '-' || date[7] != '-')
        return std::nullopt;
    const std::string_view y_text = date.substr(0, 4);
    const std::string_view m_text = date.substr(5, 2);
    const std::string_view d_text = date.substr(8, 2);
    if (!digits(y_text) || !digits(m_text) || !digits(d_text))
        return std::nullopt;
    long long y = number(y_text);
    const unsigned m = static_cast<unsigned>(number(m_text));
    const unsigned d = static_cast<unsigned>(number(d_text));
    static constexpr unsigned LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const unsigned length = m == 2 && leap ? 29U : LENGTHS[m - 1];
    if (d > length)
        return std::nullopt;
    // Days from civil (proleptic Gregorian calendar), with March as the first month of the year.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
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
        candle.high = std::max(candle.high, high);
        candle.low = std::min(candle.low, low);
        candle.close = readable(day.close);
        candle.volume += day.volume;
        candle.source = day.source;
        candle.quality = day.quality;
    }
    return weeks;
}
