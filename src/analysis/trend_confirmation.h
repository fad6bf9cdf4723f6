#pragma once
// Wilder's ADX with +DI, -DI and the ATR from a symbol's daily candles, the trend it names, and
// the one verdict that reads the Smart RSI, Hilega-Milega and ADX results together without
// changing any of them.

#include "analysis/hilega_milega.h"
#include "analysis/smart_rsi.h"
#include "core/app_paths.h"
#include "storage/daily_candle_store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ADX result, keyed by its display titles in this order. "ADX", "+DI", "-DI" (1 decimal)
// and "ATR %" (2 decimals) are null while the trend is building; "ADX Rising" is there only
// when the ADX was computed.
using TrendResult = nlohmann::ordered_json;

namespace trend_keys {
inline constexpr const char* ADX = "ADX";
inline constexpr const char* PLUS_DI = "+DI";
inline constexpr const char* MINUS_DI = "-DI";
inline constexpr const char* ATR_PCT = "ATR %";
inline constexpr const char* TREND = "ADX Trend";
inline constexpr const char* RISING = "ADX Rising";
inline constexpr const char* BARS = "Trend Bars";
}  // namespace trend_keys

namespace adx_trends {
inline constexpr const char* BUILDING = "BUILDING";
inline constexpr const char* RANGE_WEAK = "RANGE / WEAK";
inline constexpr const char* BULLISH = "BULLISH";
inline constexpr const char* BULLISH_STRONG = "BULLISH STRONG";
inline constexpr const char* BEARISH = "BEARISH";
inline constexpr const char* BEARISH_STRONG = "BEARISH STRONG";
}  // namespace adx_trends

namespace verdicts {
inline constexpr const char* BUILDING_DATA = "BUILDING DATA";
inline constexpr const char* EARLY_RECOVERY = "EARLY RECOVERY CONFIRMED";
inline constexpr const char* STRONG_MOMENTUM = "STRONG MOMENTUM CONFIRMED";
inline constexpr const char* PROFIT_RISK_CAUTION = "PROFIT / RISK CAUTION";
inline constexpr const char* BEARISH_CONFIRMATION = "BEARISH CONFIRMATION";
inline constexpr const char* WEAK_TREND_WAIT = "WEAK TREND — WAIT";
inline constexpr const char* MIXED_WAIT = "MIXED — WAIT";
}  // namespace verdicts

// How many of the newest candles the ADX reads.
inline constexpr int ADX_CANDLES = 160;

// The unrounded figures of Wilder's ADX.
struct AdxFigures {
    double adx = 0.0;
    double previous_adx = 0.0;  // before the last smoothing step (the ADX itself without one)
    double plus_di = 0.0;
    double minus_di = 0.0;
    double atr = 0.0;          // last smoothed true range / p, price units
    double atr_percent = 0.0;  // 100 x ATR / last close, 0 when that close is 0
};

// Wilder's ADX of period p over candles oldest first: +DM, -DM and the true range of each pair
// of neighbours, smoothed as running sums (first = sum of p, then previous - previous / p + new),
// DI and DX per smoothed triple, the ADX the mean of the first p DX then (ADX (p - 1) + DX) / p.
// None with fewer than 2p + 1 candles or p < 1.
std::optional<AdxFigures> wilder_adx(const std::vector<DailyCandle>& candles, int period = 14);

// The trend an ADX names: below 20 "RANGE / WEAK"; else "BULLISH" when +DI > -DI, "BEARISH"
// otherwise, each with " STRONG" from 25 on.
const char* adx_trend_name(double adx, double plus_di, double minus_di);

// The ADX result of candles already read (oldest first). Fewer than 2p + 1 candles give the
// building result with "Trend Bars" = their count.
TrendResult trend_of_candles(const std::vector<DailyCandle>& candles, int period = 14);

// The ADX result of a symbol's newest 160 candles in market_history.db, read-only: a missing
// file gives the building result and creates nothing. Throws SQLite::Exception when the file
// cannot be read as the candle database.
TrendResult analyze_adx(std::string_view symbol, int period = 14,
                        const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);

// The one verdict of the three readings. "BUILDING DATA" without an ADX or while the
// Hilega-Milega signal is building; otherwise the first row of the verdict table that holds.
// The rows that compare the RSI need one: a stock without a Smart RSI gets only the ADX-trend
// verdicts ("WEAK TREND — WAIT" or "MIXED — WAIT").
std::string combined_confirmation(const SmartRSIResult& smart, const HilegaMilegaResult& hilega,
                                  const TrendResult& trend);
