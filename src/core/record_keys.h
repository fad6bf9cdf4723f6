#pragma once
// The words the records carry and the keys they are read by, in one place. Writers and readers
// name these constants instead of repeating the text, so renaming a key or a word breaks the
// build of every reader instead of quietly turning a value into a placeholder or 0.
//
// Row titles of the market records ("Symbol", "Breakout", ...) stay in fields.h.

#include <array>
#include <string_view>

// The KSE-100 index as a symbol: the name the index's candles and history rows are kept under.
inline constexpr const char* KSE100_SYMBOL = "KSE100";

// The "Breakout" column of a market row. The enrichment writes BREAKOUT, NEAR or fields::NO_VALUE;
// AT_HIGH comes from other sources and counts like BREAKOUT wherever the two are told apart.
namespace breakout_words {
inline constexpr const char* BREAKOUT = "BREAKOUT";
inline constexpr const char* AT_HIGH = "AT HIGH";
inline constexpr const char* NEAR = "NEAR";

// The states that mean "at or close to the 52-week high", compared after upper-casing.
inline constexpr std::array<const char*, 3> BREAKOUT_SET = {NEAR, BREAKOUT, AT_HIGH};

// Whether `word` (already upper-cased) is one of BREAKOUT_SET.
constexpr bool in_breakout_set(std::string_view word) {
    for (const char* member : BREAKOUT_SET) {
        if (word == member)
            return true;
    }
    return false;
}

// Whether `word` (already upper-cased) is BREAKOUT or AT_HIGH.
constexpr bool is_at_or_above_high(std::string_view word) {
    return word == BREAKOUT || word == AT_HIGH;
}
}  // namespace breakout_words

// The "Status" column of a market row: the move against the last stored snapshot, and the
// status of rows imported from downloaded closes.
namespace status_words {
inline constexpr const char* NEW = "NEW";
inline constexpr const char* UP = "UP";
inline constexpr const char* DOWN = "DOWN";
inline constexpr const char* FLAT = "FLAT";
inline constexpr const char* HISTORICAL = "HISTORICAL";
}  // namespace status_words

// The scanner's "Signal" column.
namespace signal_words {
inline constexpr const char* STRONG_WATCH = "Strong Watch";
inline constexpr const char* WATCH = "Watch";
inline constexpr const char* WEAK = "Weak";

// Whether `signal` is WATCH or STRONG_WATCH (the signals worth a second look).
constexpr bool is_watch(std::string_view signal) {
    return signal == WATCH || signal == STRONG_WATCH;
}
}  // namespace signal_words

// One daily candle as a record (the daily analysis' "candles", the chart's input).
namespace candle_keys {
inline constexpr const char* TRADE_DATE = "trade_date";
inline constexpr const char* OPEN = "open";
inline constexpr const char* HIGH = "high";
inline constexpr const char* LOW = "low";
inline constexpr const char* CLOSE = "close";
inline constexpr const char* VOLUME = "volume";
inline constexpr const char* SOURCE = "source";
inline constexpr const char* QUALITY = "quality";
}  // namespace candle_keys

// The daily analysis record, in the order the analysis writes them.
namespace daily_keys {
inline constexpr const char* SYMBOL = "symbol";
inline constexpr const char* TIMEFRAME = "timeframe";
inline constexpr const char* READY = "ready";
inline constexpr const char* DATA_POINTS = "data_points";
inline constexpr const char* MESSAGE = "message";  // only in the short "collecting" record
inline constexpr const char* TREND = "trend";
inline constexpr const char* TREND_STRENGTH = "trend_strength";
inline constexpr const char* CURRENT_PRICE = "current_price";
inline constexpr const char* EMA_20 = "ema_20";
inline constexpr const char* EMA_50 = "ema_50";
inline constexpr const char* EMA_100 = "ema_100";
inline constexpr const char* EMA_200 = "ema_200";
inline constexpr const char* RSI_14 = "rsi_14";
inline constexpr const char* ATR_14 = "atr_14";
inline constexpr const char* ATR_PERCENT = "atr_percent";
inline constexpr const char* MACD = "macd";  // object of macd_keys
inline constexpr const char* MOMENTUM_7D = "momentum_7d";
inline constexpr const char* MOMENTUM_30D = "momentum_30d";
inline constexpr const char* MOMENTUM_SCORE = "momentum_score";
inline constexpr const char* MOMENTUM_LABEL = "momentum_label";
inline constexpr const char* SUPPORT_ZONES = "support_zones";        // array of zone_keys objects
inline constexpr const char* RESISTANCE_ZONES = "resistance_zones";  // array of zone_keys objects
inline constexpr const char* LATEST_CANDLE = "latest_candle";        // object of pattern_keys
inline constexpr const char* VOLUME = "volume";                      // object of volume_keys
inline constexpr const char* BREAKOUT_PROBABILITY = "breakout_probability";
inline constexpr const char* RISK = "risk";
inline constexpr const char* RISK_SCORE = "risk_score";
inline constexpr const char* CONFIDENCE = "confidence";
inline constexpr const char* HIGH_52WEEK = "high_52week";
inline constexpr const char* DISTANCE_TO_52WEEK_PERCENT = "distance_to_52week_percent";
inline constexpr const char* BREAKOUT_52WEEK_STATUS = "breakout_52week_status";
inline constexpr const char* EXPLANATION = "explanation";
inline constexpr const char* BULLISH_SCENARIO = "bullish_scenario";
inline constexpr const char* BEARISH_SCENARIO = "bearish_scenario";
inline constexpr const char* QUALITY_NOTE = "quality_note";
inline constexpr const char* CANDLES = "candles";  // array of candle_keys objects

namespace macd_keys {
inline constexpr const char* VALUE = "value";
inline constexpr const char* SIGNAL = "signal";
inline constexpr const char* HISTOGRAM = "histogram";
inline constexpr const char* STATUS = "status";
}  // namespace macd_keys

namespace zone_keys {
inline constexpr const char* LOW = "low";
inline constexpr const char* HIGH = "high";
inline constexpr const char* CENTER = "center";
inline constexpr const char* TOUCHES = "touches";
}  // namespace zone_keys

namespace pattern_keys {
inline constexpr const char* NAME = "name";
inline constexpr const char* MEANING = "meaning";
}  // namespace pattern_keys

namespace volume_keys {
inline constexpr const char* RATIO = "ratio";
inline constexpr const char* STATUS = "status";
}  // namespace volume_keys
}  // namespace daily_keys

// The daily analysis' "breakout_52week_status": the price against the saved 52-week high.
namespace week52_status_words {
// (Not NO_DATA: <netdb.h> defines that name as a macro.)
inline constexpr const char* NO_SAVED_HIGH = "NO DATA";
inline constexpr const char* CONFIRMED = "CONFIRMED";
inline constexpr const char* NEAR = "NEAR";
inline constexpr const char* WATCH = "WATCH";
inline constexpr const char* BELOW_LEVEL = "BELOW LEVEL";
}  // namespace week52_status_words
