#pragma once
// The Smart RSI engine: a relative strength index per stock, from its daily closes in the
// intraday history (or today's session snapshots while that history is short), turned together
// with the stock's live signals into a zone, a 0 ... 100 score, a signal and a reason text.
//
// The pieces the Hilega-Milega engine shares with it live here too: the indicator settings, the
// ordering of stored prices by their instant and the daily series with the live price.
//
// The engine reads psx_history.db read-only through storage; everything it decides is pure and
// can be driven with a price list (analyze_history) as well.

#include "core/app_paths.h"
#include "core/fields.h"
#include "storage/history_db.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The settings both engines are built with: a map of the keys below to whole numbers. A key
// that is missing, unreadable or below 1 takes its default.
using IndicatorSettings = nlohmann::ordered_json;

namespace indicator_settings {
inline constexpr const char* RSI_PERIOD = "rsi_period";                  // 14
inline constexpr const char* RSI_OVERSOLD = "rsi_oversold";              // 30
inline constexpr const char* RSI_OVERBOUGHT = "rsi_overbought";          // 70
inline constexpr const char* HM_RSI_PERIOD = "hm_rsi_period";            // 9
inline constexpr const char* HM_FAST_PERIOD = "hm_fast_period";          // 3
inline constexpr const char* HM_STRENGTH_PERIOD = "hm_strength_period";  // 21
}  // namespace indicator_settings

// The settings the indicators page hands to every engine it builds, in this order.
IndicatorSettings default_indicator_settings();

// A whole-number setting: a number or numeric text (truncated), else `fallback`; a value below
// `minimum` gives `fallback` too.
int setting_int(const IndicatorSettings& settings, const char* key, int fallback, int minimum = 1);

// The Smart RSI result, keyed by its display titles in this order.
using SmartRSIResult = nlohmann::ordered_json;

namespace smart_rsi_keys {
inline constexpr const char* RSI = "RSI";              // text, 1 decimal, or "--"
inline constexpr const char* RSI_VALUE = "RSI Value";  // real (2 decimals) or null
inline constexpr const char* ZONE = "RSI Zone";
inline constexpr const char* SOURCE = "RSI Source";
inline constexpr const char* RECOVERY = "RSI Recovery";  // bool
inline constexpr const char* COOLING = "RSI Cooling";    // bool
inline constexpr const char* SCORE = "Smart RSI Score";  // integer 0 ... 100
inline constexpr const char* SIGNAL = "Smart RSI Signal";
inline constexpr const char* REASON = "Smart RSI Reason";
}  // namespace smart_rsi_keys

namespace rsi_zones {
inline constexpr const char* BUILDING = "BUILDING";
inline constexpr const char* OVERSOLD = "OVERSOLD";
inline constexpr const char* OVERBOUGHT = "OVERBOUGHT";
inline constexpr const char* RECOVERY = "RECOVERY";
inline constexpr const char* COOLING = "COOLING";
inline constexpr const char* HEALTHY = "HEALTHY";
inline constexpr const char* NEUTRAL = "NEUTRAL";
}  // namespace rsi_zones

namespace smart_rsi_signals {
inline constexpr const char* STRONG_SETUP = "STRONG RSI SETUP";
inline constexpr const char* WATCH = "RSI WATCH";
inline constexpr const char* CAUTION = "TAKE CAUTION";
inline constexpr const char* BUILDING_DATA = "BUILDING DATA";
inline constexpr const char* NEUTRAL = "NEUTRAL";
}  // namespace smart_rsi_signals

// Where an engine's prices came from.
namespace indicator_sources {
inline constexpr const char* DAILY_CLOSE = "DAILY CLOSE";
inline constexpr const char* SESSION_SNAPSHOTS = "SESSION SNAPSHOTS";
inline constexpr const char* INTRADAY_5MIN = "INTRADAY 5-MIN";
}  // namespace indicator_sources

// The local-time text ("YYYY-MM-DD HH:MM:SS") `days` days before `now`: the start of an
// engine's history window, compared with snapshot_time as text.
std::string history_window_start(const QDateTime& now, int days);

// A symbol's stored prices of the last `days` days (local time) at the clock's present moment,
// read-only (read_symbol_prices_since). A caller that runs both engines on one symbol reads
// once with the longer window (HM_HISTORY_DAYS) and hands the rows to both analyze_history
// calls: each engine keeps only the rows of its own window. Throws what the read throws.
std::vector<PricePoint> read_indicator_history(
    const std::string& symbol, int days,
    const std::filesystem::path& history_db = app_paths().HISTORY_DB_FILE);

// The same for an engine's own read: a failed read gives no rows (the reading shows "BUILDING")
// and is written to the error log under `heading` the first time only (`logged` remembers it),
// since a damaged file would otherwise fill the log once per stock.
std::vector<PricePoint> read_indicator_history_or_none(const std::string& symbol, int days,
                                                       const std::filesystem::path& history_db,
                                                       const char* heading, bool& logged);

// The text shown where an indicator has no value.
inline constexpr const char* NO_INDICATOR_TEXT = "--";
// Joins the reasons of a result.
inline constexpr const char* REASON_SEPARATOR = " • ";

// How far back the Smart RSI reads daily closes.
inline constexpr int SMART_RSI_HISTORY_DAYS = 90;
// How many of today's snapshots the session fallback reads at most.
inline constexpr int SMART_RSI_SESSION_ROWS = 60;

namespace price_history {

// A stored price placed in time: its instant (UTC seconds) and its PKT day number (days since
// 1970-01-01 in PKT).
struct TimedPrice {
    std::int64_t utc_seconds = 0;
    std::int64_t pkt_day = 0;
    double price = 0.0;
    bool imported = false;
};

// One trading day's price: the last stored price of that PKT day.
struct DayPrice {
    std::int64_t pkt_day = 0;
    double price = 0.0;
};

// Seconds since the epoch of an ISO 8601 stamp "YYYY-MM-DD[T| ]HH:MM[:SS[.fff]]" with an
// optional "Z" or "+HH:MM" / "-HH:MM" / "+HHMM" / "+HH" offset; a stamp without offset counts as
// UTC. None for anything else. The stamp reader of core (read_utc_stamp_seconds).
std::optional<std::int64_t> parse_utc_seconds(std::string_view stamp);

// The PKT day number of an instant, and of a moment.
std::int64_t pkt_day_of(std::int64_t utc_seconds);
std::int64_t pkt_day_of(const QDateTime& moment);

// The stored rows placed in time, prices above 0 only, in the order of their instants (rows of
// one instant keep their stored order). The instant is snapshot_utc where it reads; an imported
// close without it is 23:59:59 PKT of its trade date; an older live row without it is its
// snapshot_time read as the computer's local time. A row none of these reads is left out, and
// so is one whose snapshot_time is before `since` (text compare) when `since` is given.
std::vector<TimedPrice> in_time_order(const std::vector<PricePoint>& rows,
                                      std::string_view since = {});

// The last price of each PKT day, days ascending. An imported close (23:59:59 PKT) is the day's
// price whenever it exists.
std::vector<DayPrice> daily_prices(const std::vector<TimedPrice>& prices);

// Puts the live price into a daily series: it replaces the last day's price when that day is
// today (PKT); it is appended as today's price when today has no entry yet and `now` lies in
// the live capture window of a trading day. Otherwise (weekend, night, before the open) the
// series stays as it is, so yesterday's close is never overwritten and no made-up day is added.
// A price not above 0 changes nothing.
void apply_live_price(std::vector<DayPrice>& days, double current, const QDateTime& now);

// The prices of a daily series.
std::vector<double> prices_of(const std::vector<DayPrice>& days);

}  // namespace price_history

// Text with one decimal of a value kept to two decimals, halves to even on the decimal digits
// (12.25 -> "12.2", 12.35 -> "12.4").
std::string one_decimal_of_hundredths(double value);
// Text with one decimal of any real, halves to even (round_half_even).
std::string one_decimal(double value);

// An engine keeps no reading between evaluations: each one depends on the row and the stored
// history alone. Use it from one thread at a time (it logs its first failed read once).
class SmartRSIEngine {
public:
    explicit SmartRSIEngine(IndicatorSettings settings = default_indicator_settings(),
                            std::filesystem::path history_db = app_paths().HISTORY_DB_FILE);

    // The RSI of period p over the prices above 0: none with fewer than p + 1 of them; otherwise
    // the simple means of the rises and falls of the last p changes (both 0 -> 50, no falls ->
    // 100, no rises -> 0), rounded to 2 decimals.
    static std::optional<double> calculate_rsi(const std::vector<double>& prices, int period = 14);

    // Reads the symbol's history (the last 90 days, read-only; a missing or unreadable file
    // gives none) and evaluates the row at the clock's present moment.
    SmartRSIResult analyze_row(const MarketRow& row);

    // The same over rows already read (ascending, as read_symbol_prices_since gives them), at
    // `now`; rows older than the engine's 90-day window are left out. The daily series (with the
    // live price, apply_live_price) gives the RSI; without one, today's live snapshots do: the 60
    // newest taken in the live capture window, imported closes left out, the live price added
    // when it moved and today is live (inside the window, or today already has snapshots).
    // A recovery or a cooling compares that RSI with the RSI of the same series without its
    // newest point (yesterday's close, or the series before today's live price), so a rescan of
    // the same data, by this engine or a fresh one, gives the same reading.
    SmartRSIResult analyze_history(const MarketRow& row, const std::vector<PricePoint>& history,
                                   const QDateTime& now);

    // Zone, score, signal and reason of an RSI against the previous one (the RSI of the same
    // series without its newest point), with the row's live signals. Pure; the settings give
    // the thresholds.
    SmartRSIResult evaluate(std::optional<double> rsi, std::optional<double> previous,
                            const char* source, const MarketRow& row) const;

    const IndicatorSettings& settings() const { return _settings; }

private:
    IndicatorSettings _settings;
    std::filesystem::path _history_db;
    int _period;
    double _oversold;
    double _overbought;
    bool _read_failure_logged = false;
};

// Readers of the row fields both engines share; forgiving (missing or unreadable gives 0,
// false or the empty text).
namespace indicator_row {
std::string symbol(const MarketRow& row);              // trimmed, upper case
double number(const MarketRow& row, const char* key);  // ",", "%", "+" removed, trimmed
bool volume_surge(const MarketRow& row);               // true, or the text "true" in any case
std::string signal(const MarketRow& row);              // trimmed
std::string breakout(const MarketRow& row);            // trimmed, upper case
}  // namespace indicator_row
