#include "indicators_basic.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// RSI of the `period` changes that end at position `last`; the caller guarantees last >= period.
double rsi_window(const std::vector<double>& values, std::size_t last, int period) {
    double gains = 0.0;
    double losses = 0.0;
    for (std::size_t k = last + 1 - static_cast<std::size_t>(period); k <= last; ++k) {
        const double change = values[k] - values[k - 1];
        if (change > 0) {
            gains += change;
        } else if (change < 0) {
            losses -= change;
        }
    }
    const double average_gain = gains / period;
    const double average_loss = losses / period;
    if (average_loss == 0.0)
        return average_gain > 0 ? 100.0 : 50.0;
    return 100.0 - 100.0 / (1.0 + average_gain / average_loss);
}

// ATR of the `period` candles that end at position `last`; the caller guarantees last >= period.
double atr_window(const std::vector<DailyCandle>& candles, std::size_t last, int period) {
    const std::size_t first = last + 1 - static_cast<std::size_t>(period);
    double previous_close = candles[first - 1].close;
    double sum = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
        sum += true_range(candles[k], previous_close);
        previous_close = candles[k].close;
    }
    return sum / period;
}

// 4-decimal figure without a negative zero, so a vanishing MACD never reads "-0.0".
double rounded4(double value) {
    return round_half_even(value, 4) + 0.0;
}

}  // namespace

std::vector<double> ema_series(const std::vector<double>& values, int period) {
    std::vector<double> out(values.size(), NaN);
    if (period <= 0 || values.size() < static_cast<std::size_t>(period))
        return out;
    const auto p = static_cast<std::size_t>(period);
    // The seed is the mean of the first `period` values, taken as a running mean: a plain sum
    // divided by the period is not exact in binary (twenty closes of 45.67 give
    // 45.66999999999999), and a flat series would then read as above or below its own average.
    // A running mean of equal values is that value exactly.
    double running = values[0];
    for (std::size_t k = 1; k < p; ++k)
        running += (values[k] - running) / static_cast<double>(k + 1);
    out[p - 1] = running;
    const double alpha = 2.0 / (period + 1.0);
    for (std::size_t k = p; k < values.size(); ++k) {
        running = running + (values[k] - running) * alpha;
        out[k] = running;
    }
    return out;
}

std::optional<double> ema(const std::vector<double>& values, int period) {
    if (period <= 0 || values.size() < static_cast<std::size_t>(period))
        return std::nullopt;
    return ema_series(values, period).back();
}

std::vector<double> rsi_series(const std::vector<double>& values, int period) {
    std::vector<double> out(values.size(), NaN);
    if (period <= 0)
        return out;
    // Each window is summed afresh rather than rolled forward, so a running value is exactly
    // the one rsi() gives for the same prefix.
    for (std::size_t k = static_cast<std::size_t>(period); k < values.size(); ++k) {
        out[k] = rsi_window(values, k, period);
    }
    return out;
}

std::optional<double> rsi(const std::vector<double>& values, int period) {
    if (period <= 0 || values.size() <= static_cast<std::size_t>(period))
        return std::nullopt;
    return rsi_window(values, values.size() - 1, period);
}

double true_range(const DailyCandle& candle, double previous_close) {
    return std::max({candle.high - candle.low, std::abs(candle.high - previous_close),
                     std::abs(candle.low - previous_close)});
}

std::vector<double> atr_series(const std::vector<DailyCandle>& candles, int period) {
    std::vector<double> out(candles.size(), NaN);
    if (period <= 0)
        return out;
    for (std::size_t k = static_cast<std::size_t>(period); k < candles.size(); ++k) {
        out[k] = atr_window(candles, k, period);
    }
    return out;
}

std::optional<double> atr(const std::vector<DailyCandle>& candles, int period) {
    if (period <= 0 || candles.size() <= static_cast<std::size_t>(period))
        return std::nullopt;
    return atr_window(candles, candles.size() - 1, period);
}

std::vector<double> macd_line_series(const std::vector<double>& values, int fast, int slow) {
    const std::vector<double> fast_line = ema_series(values, fast);
    const std::vector<double> slow_line = ema_series(values, slow);
    std::vector<double> out(values.size(), NaN);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!std::isnan(fast_line[k]) && !std::isnan(slow_line[k])) {
            out[k] = fast_line[k] - slow_line[k];
        }
    }
    return out;
}

MacdResult macd(const std::vector<double>& values, int fast, int slow, int signal_period) {
    MacdResult result;
    if (fast <= 0 || slow <= 0 || values.empty())
        return result;
    const std::size_t start = static_cast<std::size_t>(std::max(fast, slow)) - 1;
    if (values.size() <= start)
        return result;

    const std::vector<double> line = macd_line_series(values, fast, slow);
    const double value = line.back();
    result.value = rounded4(value);

    // The signal runs over the defined part of the line only: the warm-up NaNs are not values.
    const std::vector<double> defined_line(line.begin() + static_cast<std::ptrdiff_t>(start),
                                           line.end());
    const std::optional<double> signal = ema(defined_line, signal_period);
    if (!signal)
        return result;
    const double histogram = value - *signal;
    result.signal = rounded4(*signal);
    result.histogram = rounded4(histogram);
    if (value > *signal && histogram > 0) {
        result.status = MACD_BULLISH;
    } else if (value < *signal && histogram < 0) {
        result.status = MACD_BEARISH;
    } else {
        result.status = MACD_NEUTRAL;
    }
    return result;
}
