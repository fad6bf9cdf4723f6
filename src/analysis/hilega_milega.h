#pragma once
// The Hilega-Milega engine: a three-line momentum reading per stock. An RSI 9 line, its fast
// line (EMA 3) and its strength line (WMA 21), with the RSI centre line 50: their positions,
// their crossings between the series' last two points and the stock's live signals give a zone,
// a trend, a 0 ... 100 score, a signal and a reason text.
//
// Prices are the daily closes of the last 120 days (the Smart RSI engine's daily series), or
// today's snapshots inside the trading session while fewer than p + s + 2 days are stored.

#include "analysis/smart_rsi.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The Hilega-Milega result, keyed by its display titles in this order.
using HilegaMilegaResult = nlohmann::ordered_json;

namespace hm_keys {
inline constexpr const char* RSI = "HM RSI";              // text, 1 decimal, or "--"
inline constexpr const char* RSI_VALUE = "HM RSI Value";  // real or null
inline constexpr const char* FAST = "HM Fast";
inline constexpr const char* FAST_VALUE = "HM Fast Value";
inline constexpr const char* STRENGTH = "HM Strength";
inline constexpr const char* STRENGTH_VALUE = "HM Strength Value";
inline constexpr const char* SOURCE = "HM Source";
inline constexpr const char* BARS = "HM Bars";                // prices used
inline constexpr const char* BARS_NEEDED = "HM Bars Needed";  // max(0, p + s + 2 - bars)
inline constexpr const char* ZONE = "HM Zone";
inline constexpr const char* TREND = "HM Trend";
inline constexpr const char* SIGNAL = "HM Signal";
inline constexpr const char* SCORE = "HM Score";
inline constexpr const char* CROSS_UP = "HM Cross Up";
inline constexpr const char* CROSS_DOWN = "HM Cross Down";
inline constexpr const char* CROSS_50_UP = "HM Cross 50 Up";
inline constexpr const char* CROSS_50_DOWN = "HM Cross 50 Down";
inline constexpr const char* STRENGTH_RISING = "HM Strength Rising";
inline constexpr const char* REASON = "HM Reason";
}  // namespace hm_keys

namespace hm_zones {
inline constexpr const char* BUILDING = "BUILDING";
inline constexpr const char* OVERSOLD = "OVERSOLD";
inline constexpr const char* OVERBOUGHT = "OVERBOUGHT";
inline constexpr const char* NEUTRAL_50 = "NEUTRAL 50";
inline constexpr const char* MID_RANGE = "MID RANGE";
}  // namespace hm_zones

namespace hm_trends {
inline constexpr const char* BUILDING = "BUILDING";
inline constexpr const char* BULLISH = "BULLISH";
inline constexpr const char* BEARISH = "BEARISH";
inline constexpr const char* FLAT = "FLAT";
}  // namespace hm_trends

namespace hm_signals {
inline constexpr const char* BUILDING_DATA = "BUILDING DATA";
inline constexpr const char* CONFIRMED_MOMENTUM = "CONFIRMED MOMENTUM";
inline constexpr const char* EARLY_RECOVERY = "EARLY RECOVERY";
inline constexpr const char* BULLISH_CROSSOVER = "BULLISH CROSSOVER";
inline constexpr const char* MOMENTUM_WEAKENING = "MOMENTUM WEAKENING";
inline constexpr const char* BEARISH_CONFIRMATION = "BEARISH CONFIRMATION";
inline constexpr const char* OVERBOUGHT_CAUTION = "OVERBOUGHT CAUTION";
inline constexpr const char* OVERSOLD_WATCH = "OVERSOLD WATCH";
inline constexpr const char* NEUTRAL = "NEUTRAL";
}  // namespace hm_signals

// How far back the daily closes are read, and how many of today's snapshots at most.
inline constexpr int HM_HISTORY_DAYS = 120;
inline constexpr int HM_SESSION_ROWS = 120;

// The engine's own session test, in PKT: never on a day the calendar does not trade (Saturday,
// Sunday, a holiday) or before 09:30; on Friday
// 09:30 to 12:30 and 13:30 to 16:30, each last minute included; other days up to 15:30
// included. (Friday 12:30 counts here, unlike the intraday bands of the calendar.)
bool in_hm_trading_session(std::int64_t utc_seconds);
bool in_hm_trading_session(const QDateTime& moment);

// The three lines of one evaluation; each may be absent.
struct HilegaMilegaLines {
    std::optional<double> rsi;
    std::optional<double> fast;
    std::optional<double> strength;
};

// Like SmartRSIEngine: no reading is kept between evaluations; one thread at a time.
class HilegaMilegaEngine {
public:
    explicit HilegaMilegaEngine(IndicatorSettings settings = default_indicator_settings(),
                                std::filesystem::path history_db = app_paths().HISTORY_DB_FILE);

    // The RSI as the Smart RSI engine computes it (prices above 0, simple means over the last p
    // changes), not rounded; none with fewer than p + 1 such prices.
    static std::optional<double> calculate_rsi(const std::vector<double>& prices, int period = 9);
    // One RSI per price from the (p + 1)-th on (prices above 0 only), each over the p changes
    // ending there; empty while there are too few prices.
    static std::vector<double> rsi_line(const std::vector<double>& prices, int period = 9);
    // EMA of period f over the last max(5 f, 15) RSI values, seeded with the first of them;
    // none without RSI values.
    static std::optional<double> fast_line(const std::vector<double>& rsi_values, int period = 3);
    // WMA of the last s RSI values, weights 1 (oldest) ... s (newest); none with fewer than s.
    static std::optional<double> strength_line(const std::vector<double>& rsi_values,
                                               int period = 21);
    // Today's (PKT, at `now`) session prices among `rows`: rows with a readable snapshot_utc of
    // today, the 120 newest by instant, in time order; of those, the ones inside the session
    // test, and only the first of each clock minute.
    static std::vector<double> session_prices(const std::vector<PricePoint>& rows,
                                              const QDateTime& now);

    // Reads the symbol's last 120 days (read-only; a missing or unreadable file gives none) and
    // evaluates the row at the clock's present moment.
    HilegaMilegaResult analyze_row(const MarketRow& row);
    // The same over rows already read (ascending, as read_symbol_prices_since gives them); rows
    // older than 120 days are left out. With fewer than minimum_bars() daily prices (the live
    // price put in by apply_live_price) today's session_prices are used, the live price added
    // inside the session test when it moved. The crossings, and the strength rising or
    // falling, compare the lines with those of the same series without its newest point
    // (yesterday's close, or the series before today's live price), so a rescan of the same
    // data, by this engine or a fresh one, gives the same reading.
    HilegaMilegaResult analyze_history(const MarketRow& row, const std::vector<PricePoint>& history,
                                       const QDateTime& now);

    // The reading of `lines` against `previous` (the lines of the series without its newest
    // point; none when the series is empty) with the row's live signals. Pure.
    HilegaMilegaResult evaluate(const HilegaMilegaLines& lines,
                                const std::optional<HilegaMilegaLines>& previous,
                                const char* source, int bars, const MarketRow& row) const;

    const IndicatorSettings& settings() const { return _settings; }
    // p + s + 2: daily prices needed before the daily closes are used.
    int minimum_bars() const { return _rsi_period + _strength_period + 2; }

private:
    IndicatorSettings _settings;
    std::filesystem::path _history_db;
    int _rsi_period;
    int _fast_period;
    int _strength_period;
    bool _read_failure_logged = false;
};
