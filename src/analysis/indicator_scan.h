#pragma once
// One row of the all-market indicator scan: a stock's market row run through the Smart RSI and
// Hilega-Milega engines and its ADX, with the combined verdict, kept as one record keyed by the
// display titles. Also the rules the scan table applies to those records: the filters, the text
// of a cell and the value it sorts by.

#include "analysis/hilega_milega.h"
#include "analysis/smart_rsi.h"
#include "analysis/trend_confirmation.h"
#include "core/app_paths.h"
#include "core/fields.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// "Rank", "Symbol", "Company Name", "Current", "Change %", then every key of the Smart RSI,
// Hilega-Milega and ADX results in their own orders, then "Combined Confirmation".
using ScanResult = nlohmann::ordered_json;

namespace scan_keys {
inline constexpr const char* COMBINED = "Combined Confirmation";
}

// The synthetic market row the index card hands the engines.
MarketRow index_scan_row(double current, double change_percent);

// Builds the record of one stock from its market row and the three readings. `position` (from
// 1) stands in for a missing "Rank"; the symbol is upper-cased, the company name trimmed, a
// missing "Current" is "--" and a missing "Change %" is 0.
ScanResult make_scan_result(const MarketRow& row, std::size_t position, const SmartRSIResult& smart,
                            const HilegaMilegaResult& hilega, const TrendResult& trend);

// Where the scan reads its history: psx_history.db for the engines, market_history.db for
// the ADX.
struct ScanSources {
    std::filesystem::path history_db = app_paths().HISTORY_DB_FILE;
    std::filesystem::path market_history_db = app_paths().MARKET_HISTORY_DB_FILE;
};

// Evaluates one row at `now`: one history read (the longer Hilega-Milega window) serves both
// engines, then the ADX of the symbol's candles and the verdict.
// Throws what the reads throw (a damaged or locked database), so the caller can leave the stock
// out; a missing file gives the building readings.
ScanResult scan_row(SmartRSIEngine& smart, HilegaMilegaEngine& hilega, const MarketRow& row,
                    std::size_t position, const ScanSources& sources, const QDateTime& now);

// The filters of the scan table, in the order the page lists them.
enum class ScanFilter {
    all_results,
    building_data,
    oversold_rsi,
    rsi_watch,
    bullish_hilega_milega,
    bearish_hilega_milega,
    near_rsi_50,
    confirmed_momentum,
    early_recovery,
    mixed_wait,
};
// The titles of the filters, index = the enum's value.
const std::vector<std::string>& scan_filter_titles();

// Whether a result passes a filter. The RSI filters read "RSI Value": "Oversold RSI" needs a
// value at or below 30 (a real RSI of 0 included; no value never passes), "Near RSI 50" one
// from 45 to 55.
bool passes_scan_filter(const ScanResult& result, ScanFilter filter);

// True when the Smart RSI or the Hilega-Milega signal is still building.
bool scan_result_building(const ScanResult& result);

// The text of a value in a cell: strings as they are, whole numbers plainly, reals in their
// shortest form with at least one decimal (101.5, 12.0), true/false as "True"/"False", null and
// anything else "--".
std::string scan_cell_text(const nlohmann::ordered_json& value);

// The value a number column sorts by: the text with "," and "%" removed read as a real; "--"
// and unreadable text give 0.
double scan_sort_number(std::string_view text);
