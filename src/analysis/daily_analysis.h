#pragma once
// Technical reading of one symbol's daily candles for the daily chart: trend score and label,
// EMAs, RSI, ATR, MACD, 7- and 30-candle momentum, support and resistance zones from clustered
// lows and highs, the latest candle's pattern, volume status, breakout chance, risk, confidence
// and the position against the 52-week high, with sentences that explain them.
//
// analyze_daily_candles is pure; analyze_symbol loads what it needs from the candle store and
// the 52-week file and then calls it.

#include "core/app_paths.h"
#include "storage/daily_candle_store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The analysis of one symbol, a record whose keys keep the order the dialog and any saved copy
// expect: symbol, timeframe, ready, data_points, trend, trend_strength, current_price, ema_20,
// ema_50, ema_100, ema_200, rsi_14, atr_14, atr_percent, macd {value, signal, histogram, status},
// momentum_7d, momentum_30d, momentum_score, momentum_label, support_zones, resistance_zones,
// latest_candle {name, meaning}, volume {ratio, status}, breakout_probability, risk, risk_score,
// confidence, high_52week, distance_to_52week_percent, breakout_52week_status, explanation,
// bullish_scenario, bearish_scenario, quality_note, candles. A reading that cannot be computed
// yet is null. Without candles the record is only symbol, timeframe, ready, data_points,
// message and candles.
using DailyAnalysis = nlohmann::ordered_json;

inline constexpr const char* DAILY_TIMEFRAME = "1D";
// How many of the newest candles the chart's analysis reads.
inline constexpr int DAILY_ANALYSIS_CANDLES = 220;
// Candles needed before the analysis calls itself ready.
inline constexpr int DAILY_READY_CANDLES = 5;
inline constexpr const char* DAILY_COLLECTING_MESSAGE =
    "Daily history is being collected. Allow future sessions or import historical OHLCV data.";
inline constexpr const char* DAILY_QUALITY_NOTE =
    "Imported candles follow their source. Live-built candles may be partial if the server did "
    "not observe the full trading session.";

// The volume status of a series that carries no volume (index candles): its ratio is absent
// then, and it adds nothing to the risk.
inline constexpr const char* VOLUME_NOT_AVAILABLE = "N/A";
inline constexpr const char* VOLUME_NOT_AVAILABLE_SENTENCE =
    "Volume is not available for this series.";

// A price band where recent lows (support) or highs (resistance) gathered.
struct PriceZone {
    double low = 0.0;     // smallest member
    double high = 0.0;    // largest member
    double center = 0.0;  // mean of the members
    int touches = 0;      // member count, at least 2 in a returned zone

    bool operator==(const PriceZone&) const = default;
};

// What the latest candle's shape says.
struct CandlePattern {
    std::string name;
    std::string meaning;

    bool operator==(const CandlePattern&) const = default;
};

// Clusters prices with a 1.2 % tolerance: values of 0 or less are dropped, the rest sorted
// ascending, and each joins the first cluster (in creation order) whose mean lies within
// max(mean * 1.2 / 100, 0.01) of it, or starts a new one. Returns the clusters of two or more
// values in creation order (so ascending), unrounded. An empty input gives no zones.
std::vector<PriceZone> cluster_price_zones(const std::vector<double>& values);

// Which side of the price a zone list is for.
enum class ZoneSide { Support, Resistance };

// The zones on one side of `current` (supports: centre at or below it; resistances: at or
// above), nearest centre first; equal distances put more touches first and otherwise keep the
// given order. At most the first three are kept; an empty input gives none.
std::vector<PriceZone> nearest_price_zones(std::vector<PriceZone> zones, double current,
                                           ZoneSide side);

// The pattern of the last candle, judged with the one before it where a rule needs it (DOJI,
// HAMMER / HANGING MAN, INVERTED HAMMER / SHOOTING STAR, BULLISH / BEARISH ENGULFING,
// BULLISH / BEARISH MARUBOZU, BULLISH / BEARISH CANDLE; the first rule that holds decides).
// An empty list gives none.
std::optional<CandlePattern> latest_candle_pattern(const std::vector<DailyCandle>& candles);

// The candle as a record keyed by its column names (trade_date, open, high, low, close,
// volume, source, quality), as the analysis hands its candles on.
nlohmann::ordered_json candle_to_json(const DailyCandle& candle);

// The reverse of candle_to_json for the chart: numbers may be JSON numbers or numeric text;
// missing or unreadable ones count as 0, the volume is truncated toward zero.
DailyCandle candle_from_json(const nlohmann::ordered_json& record);

// A zone record of the analysis (low, high, center with 2 decimals, touches) read back;
// missing or unreadable numbers count as 0.
PriceZone zone_from_json(const nlohmann::ordered_json& record);

// The running readings the chart draws, one value per candle (oldest first), NaN while a
// reading is still warming up: EMA 20 and 50 and RSI 14 of the closes, the MACD line (EMA 12 -
// EMA 26), its signal (EMA 9 of the defined part of the line) and the histogram (line - signal).
// Unrounded; the last values are the readings analyze_daily_candles reports (before its
// rounding), because it takes them from here.
struct DailySeries {
    std::vector<double> ema_20;
    std::vector<double> ema_50;
    std::vector<double> rsi_14;
    std::vector<double> macd;
    std::vector<double> macd_signal;
    std::vector<double> macd_histogram;
};

// The series of `candles` with the analysis' own rules (a non-finite price counts as 0).
DailySeries daily_series(const std::vector<DailyCandle>& candles);

// Analyses `candles` (oldest first) of `symbol` against `high_52week` (price; 0 or less means
// none). Pure: no files, no clock. Non-finite prices count as 0; the candles go into the
// record unchanged. Prices come out with 2 decimals, the ATR with 4, the MACD with 4; an empty
// list gives the short "collecting" record.
DailyAnalysis analyze_daily_candles(std::string_view symbol,
                                    const std::vector<DailyCandle>& candles,
                                    double high_52week = 0.0);

// The analysis of the symbol's newest `limit` stored candles (the store clamps the limit to
// 10 ... 500) against its saved 52-week high (storage/week52_cache.h saved_week52_high, the
// rule every reader of the file shares); a 52-week file that is missing, unreadable or not an
// object means no high, and nothing is created. Database errors are thrown (SQLite::Exception) for
// the caller to show.
DailyAnalysis analyze_symbol(
    std::string_view symbol, int limit = DAILY_ANALYSIS_CANDLES,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE,
    const std::filesystem::path& week52_path = app_paths().WEEK52_CACHE_FILE);
