#pragma once
// Field titles of the records passed between the readers, the enrichment and the pages.
// Rows are keyed by their display titles so they can go to disk and to the tables unchanged.

#include <nlohmann/json.hpp>

#include <vector>

namespace fields {
// Raw market-watch fields, in the order the reader writes them.
inline constexpr const char* SYMBOL = "Symbol";
inline constexpr const char* CURRENT = "Current";
inline constexpr const char* CHANGE_PCT = "Change %";
inline constexpr const char* VOLUME = "Volume";
inline constexpr const char* COMPANY_NAME = "Company Name";
inline constexpr const char* RANK = "Rank";

// Enriched fields, added after the raw ones.
inline constexpr const char* MOVE_PCT = "% Move";
inline constexpr const char* VOL_CHANGE = "Vol Change";
inline constexpr const char* VOLUME_RATIO = "Volume Ratio";
inline constexpr const char* VOLUME_SURGE = "Volume Surge";
inline constexpr const char* RANK_IMPROVEMENT = "Rank Improvement";
inline constexpr const char* STATUS = "Status";
inline constexpr const char* WEEK52_HIGH = "52W High";
inline constexpr const char* DISTANCE_PCT = "Distance %";
inline constexpr const char* BREAKOUT = "Breakout";
inline constexpr const char* SCORE = "Score";
inline constexpr const char* SIGNAL = "Signal";

// The placeholder shown where a value is unknown ("52W High", "Distance %", "Breakout").
inline constexpr const char* NO_VALUE = "--";
}  // namespace fields

// One stock's record keyed by the titles above; key order is kept.
using MarketRow = nlohmann::ordered_json;
// The rows of one refresh in rank order; may be empty.
using MarketFrame = std::vector<MarketRow>;

// One symbol's 52-week range, keys in this order: "symbol" (upper case), "week_low",
// "week_high" (above 0 in a stored record), "updated_at" (local ISO 8601 without offset),
// "status". The company-page reader hands these out and the 52-week file keeps them, so both
// sides share the one shape.
using Week52Record = nlohmann::ordered_json;

namespace week52_keys {
inline constexpr const char* SYMBOL = "symbol";
inline constexpr const char* WEEK_LOW = "week_low";
inline constexpr const char* WEEK_HIGH = "week_high";
inline constexpr const char* UPDATED_AT = "updated_at";
inline constexpr const char* STATUS = "status";
}  // namespace week52_keys

// The status of a range that was read ("OK") or typed in ("MANUAL").
inline constexpr const char* WEEK52_STATUS_OK = "OK";
inline constexpr const char* WEEK52_STATUS_MANUAL = "MANUAL";

// One successful KSE-100 read, keyed by the names below in this order. Kept as a record (like
// the other records handed to the pages) so that "no reading" is simply a null value. The
// index reader makes it; the daily candle store folds its "current" into today's candle.
using IndexReading = nlohmann::ordered_json;

namespace index_fields {
inline constexpr const char* NAME = "name";              // always "KSE-100"
inline constexpr const char* CURRENT = "current";        // index level, real, above 0
inline constexpr const char* CHANGE = "change";          // point change, real, signed
inline constexpr const char* PERCENT = "percent";        // percentage change, real, signed
inline constexpr const char* UPDATED_AT = "updated_at";  // local YYYY-MM-DDTHH:MM:SS of the read
inline constexpr const char* SOURCE = "source";          // address of the page the values came from
inline constexpr const char* ONLINE = "online";          // always true
}  // namespace index_fields

// Daily OHLCV records as the downloads produce them and the daily candle store imports them.
namespace ohlcv_fields {
inline constexpr const char* SYMBOL = "Symbol";
inline constexpr const char* DATE = "Date";
inline constexpr const char* OPEN = "Open";
inline constexpr const char* HIGH = "High";
inline constexpr const char* LOW = "Low";
inline constexpr const char* CLOSE = "Close";
inline constexpr const char* VOLUME = "Volume";
}  // namespace ohlcv_fields

// One downloaded day of one stock, keyed by the titles above in that order.
using OhlcvRecord = nlohmann::ordered_json;
// One end-of-day index bar keyed "Date", "Open", "Close", "Volume".
using IndexBar = nlohmann::ordered_json;

// The value under `key` in a record, or a null value when the key is missing or the record is
// not an object, so a forgiving reader never has to check both first. Never throws.
inline const nlohmann::ordered_json& record_field(const nlohmann::ordered_json& record,
                                                  const char* key) {
    static const nlohmann::ordered_json missing;
    if (!record.is_object())
        return missing;
    const auto it = record.find(key);
    return it == record.end() ? missing : *it;
}
