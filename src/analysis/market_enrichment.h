#pragma once
// Turns the raw market-watch rows into the scored rows every page shows: movement against the
// last stored snapshot, position against the saved 52-week high, a 0-100 opportunity score and
// a signal.

#include "core/app_paths.h"
#include "core/fields.h"
#include "storage/history_db.h"
#include "storage/week52_cache.h"

#include <filesystem>
#include <string>
#include <unordered_map>

// Returns a copy of `frame`, same rows in the same order, each row with "Rank" rewritten (its
// position in the frame, 1-based, when the row has none) and "% Move", "Vol Change",
// "Volume Ratio", "Volume Surge", "Rank Improvement", "Status", "52W High", "Distance %",
// "Breakout", "Score" and "Signal" set. A missing or unreadable history makes every row "NEW"
// (an unreadable one is noted in the background error log); a missing or unreadable 52-week
// file leaves every high "--". The saved high is read by saved_week52_high
// (storage/week52_cache.h), as the daily analysis reads it. Never throws for either; an empty
// frame comes back unchanged without reading anything.
MarketFrame enrich_market_frame(
    const MarketFrame& frame,
    const std::filesystem::path& history_db_path = app_paths().HISTORY_DB_FILE,
    const std::filesystem::path& week52_path = app_paths().WEEK52_CACHE_FILE);

// The same rules against a comparison base and 52-week ranges the caller has read: `previous`
// maps upper-cased symbols to their last stored row (a stored day played back hands in the
// rows as they stood before the moment it shows). Reads nothing.
MarketFrame enrich_market_frame_against(
    const MarketFrame& frame, const std::unordered_map<std::string, LastSnapshot>& previous,
    const SavedRanges& week52);
