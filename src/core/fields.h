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
