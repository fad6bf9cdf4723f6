#pragma once
// The basic indicators the daily analysis and the indicator engines share: EMA, simple-mean RSI,
// ATR and MACD over price series.
//
// Each comes in two forms. The series form gives one value per input position, NaN where the
// indicator is not defined yet (the warm-up), so an engine can read any running value. The
// scalar form gives the value at the last position, or no value while the input is too short.
// Neither form rounds: rounding belongs to the records the callers build. The one exception is
// macd(), which hands back its own record with 4-decimal values.
//
// Inputs are used as they are: a NaN among the values makes every value that depends on it NaN,
// and zero or negative prices are not filtered here (callers that must ignore them drop them
// before calling).

#include "storage/daily_candle_store.h"

#include <optional>
#include <string>
#include <vector>

// MACD status texts.
inline constexpr const char* MACD_BUILDING = "BUILDING";
inline constexpr const char* MACD_BULLISH = "BULLISH";
inline constexpr const char* MACD_BEARISH = "BEARISH";
inline constexpr const char* MACD_NEUTRAL = "NEUTRAL";

// Exponential moving average of period p, same length as `values`. Positions before p - 1 are
// NaN; position p - 1 holds the mean of the first p values (the seed, a running mean, so equal
// values give exactly that value and a flat series has an EMA equal to it); each later position
// k holds previous + (values[k] - previous) * 2 / (p + 1). Fewer than p values, or p <= 0, give
// all NaN; an empty input gives an empty output.
std::vector<double> ema_series(const std::vector<double>& values, int period);

// The last value of ema_series: none with fewer than `period` values or period <= 0.
std::optional<double> ema(const std::vector<double>& values, int period);

// Relative strength index (0 ... 100) of period p with simple means, no smoothing: position k
// (k >= p) is the RSI of the p changes ending at k, average gain = sum of rises / p, average
// loss = sum of falls / p; loss 0 gives 100 when the gain is above 0 and 50 when it is 0, else
// 100 - 100 / (1 + gain / loss). Positions 0 ... p - 1 are NaN; p <= 0 gives all NaN.
std::vector<double> rsi_series(const std::vector<double>& values, int period = 14);

// The RSI over the last p changes (the last p + 1 values): none with p or fewer values or
// p <= 0. Equal to the last value of rsi_series.
std::optional<double> rsi(const std::vector<double>& values, int period = 14);

// True range of `candle` against the close before it (price units, >= 0 for sane candles):
// the largest of high - low, |high - previous close| and |low - previous close|.
double true_range(const DailyCandle& candle, double previous_close);

// Average true range of period p with a plain mean, same length as `candles`: position k
// (k >= p) is the mean of the true ranges of candles k - p + 1 ... k, each against the close of
// the candle before it. Positions 0 ... p - 1 are NaN; p <= 0 gives all NaN.
std::vector<double> atr_series(const std::vector<DailyCandle>& candles, int period = 14);

// The ATR over the last p candles (price units): none with p or fewer candles or p <= 0. Equal
// to the last value of atr_series.
std::optional<double> atr(const std::vector<DailyCandle>& candles, int period = 14);

// MACD line: EMA fast - EMA slow of the values up to each position (the running values of both
// EMAs), same length as `values`; NaN wherever either EMA is not defined yet, that is before
// position max(fast, slow) - 1.
std::vector<double> macd_line_series(const std::vector<double>& values, int fast = 12,
                                     int slow = 26);

// A MACD reading. Values are rounded to 4 decimals; absent ones are none.
struct MacdResult {
    std::optional<double> value;      // EMA fast - EMA slow of all values
    std::optional<double> signal;     // EMA of the defined part of the MACD line
    std::optional<double> histogram;  // value - signal
    std::string status = MACD_BUILDING;

    bool operator==(const MacdResult&) const = default;
};

// MACD of the values (12, 26, 9 by default). Either EMA missing: everything absent, "BUILDING".
// The signal needs `signal_period` defined line values (34 values with the defaults); without
// it the value is present, signal and histogram absent, status "BUILDING". Otherwise "BULLISH"
// when value > signal and histogram > 0, "BEARISH" when value < signal and histogram < 0, else
// "NEUTRAL"; the status is decided on the unrounded figures.
MacdResult macd(const std::vector<double>& values, int fast = 12, int slow = 26,
                int signal_period = 9);
