/*
 * Builds and reads the records of the indicator scan. A market row and its history go through the
 * two engines and the ADX analysis, and the readings are merged into one ordered record with the
 * combined verdict last. The filters then work on that record alone, matching words in its signal
 * texts or ranges of its RSI value, so the wording the engines produce decides what passes. Cell
 * text and sort numbers are derived separately from single values.
 */
#include "analysis/indicator_scan.h"

#include "core/numbers.h"
#include "core/record_keys.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// A missing key and a record that is not an object both read as null, so callers need just one
// test. The shared static null lets the result be a reference; otherwise it points into `record`,
// which must outlive it.
const nlohmann::ordered_json& field_of(const nlohmann::ordered_json& record, const char* key) {
    static const nlohmann::ordered_json none;
    if (!record.is_object())
        return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

// Upper-casing lets the filters search with upper-case words whatever the case of the signal. A
// value that is not a string becomes empty text, which contains none of those words.
std::string upper_text_of(const nlohmann::ordered_json& record, const char* key) {
    const auto& value = field_of(record, key);
    return value.is_string() ? to_upper_ascii(value.get_ref<const std::string&>()) : std::string();
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (contains(text, part))
            return true;
    return false;
}

// Only a finite JSON number counts; a placeholder string gives nullopt, so it cannot be mistaken
// for an RSI of 0.
std::optional<double> rsi_value_of(const ScanResult& result) {
    const auto& value = field_of(result, smart_rsi_keys::RSI_VALUE);
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// A key already in `target` keeps its place but takes the new value; new keys are appended in the
// order of `source`.
void append_all(ScanResult& target, const nlohmann::ordered_json& source) {
    if (!source.is_object())
        return;
    for (auto it = source.begin(); it != source.end(); ++it)
        target[it.key()] = it.value();
}

}  // namespace

// Rank and company name are left out, so make_scan_result would use the position and an empty name
// for such a row.
MarketRow index_scan_row(double current, double change_percent) {
    return MarketRow{{fields::SYMBOL, KSE100_SYMBOL},
                     {fields::CURRENT, current},
                     {fields::CHANGE_PCT, change_percent},
                     {fields::VOLUME, 0},
                     {fields::SIGNAL, ""}};
}

ScanResult make_scan_result(const MarketRow& row, std::size_t position, const SmartRSIResult& smart,
                            const HilegaMilegaResult& hilega, const TrendResult& trend) {
    ScanResult result = ScanResult::object();
    // A rank that is present but null is replaced by the position too; other values are kept with
    // their own type, text or number.
    const auto& rank = field_of(row, fields::RANK);
    result[fields::RANK] =
        rank.is_null() ? nlohmann::ordered_json(static_cast<long long>(position)) : rank;
    result[fields::SYMBOL] = indicator_row::symbol(row);
    const auto& name = field_of(row, fields::COMPANY_NAME);
    result[fields::COMPANY_NAME] =
        name.is_string() ? trimmed(name.get_ref<const std::string&>()) : std::string();
    const auto& current = field_of(row, fields::CURRENT);
    result[fields::CURRENT] =
        current.is_null() ? nlohmann::ordered_json(fields::NO_VALUE) : current;
    const auto& change = field_of(row, fields::CHANGE_PCT);
    result[fields::CHANGE_PCT] = change.is_null() ? nlohmann::ordered_json(0) : change;
    // The order of these calls sets the order of the record's keys, and if two readings share a
    // key the later one wins.
    append_all(result, smart);
    append_all(result, hilega);
    append_all(result, trend);
    result[scan_keys::COMBINED] = combined_confirmation(smart, hilega, trend);
    return result;
}

ScanResult scan_row(SmartRSIEngine& smart, HilegaMilegaEngine& hilega, const MarketRow& row,
                    std::size_t position, const ScanSources& sources, const QDateTime& now) {
    const std::string symbol = indicator_row::symbol(row);
    const std::vector<PricePoint> history =
        read_indicator_history(symbol, HM_HISTORY_DAYS, sources.history_db);
    const TrendResult trend = analyze_adx(symbol, 14, sources.market_history_db);
    const SmartRSIResult smart_result = smart.analyze_history(row, history, now);
    // Both engines get the same `history` and `now`, so their readings describe the same moment.
    const HilegaMilegaResult hm_result = hilega.analyze_history(row, history, now);
    return make_scan_result(row, position, smart_result, hm_result, trend);
}

const std::vector<std::string>& scan_filter_titles() {
    // The position ties a title to its filter: index 6, "Near RSI 50", is near_rsi_50. A new
    // filter needs its title at the matching place.
    static const std::vector<std::string> titles = {
        "All Results", "Building Data",         "Oversold RSI",
        "RSI Watch",   "Bullish Hilega-Milega", "Bearish Hilega-Milega",
        "Near RSI 50", "Confirmed Momentum",    "Early Recovery Confirmed",
        "Mixed / Wait"};
    return titles;
}

bool scan_result_building(const ScanResult& result) {
    // One building signal is enough, even if the other engine already has a full reading.
    return contains(upper_text_of(result, smart_rsi_keys::SIGNAL), "BUILDING") ||
           contains(upper_text_of(result, hm_keys::SIGNAL), "BUILDING");
}

bool passes_scan_filter(const ScanResult& result, ScanFilter filter) {
    switch (filter) {
        case ScanFilter::all_results:
            return true;
        case ScanFilter::building_data:
            return scan_result_building(result);
        case ScanFilter::oversold_rsi: {
            const auto rsi = rsi_value_of(result);
            // The presence test comes first because dereferencing an empty optional is undefined.
            // Negative values are rejected as well.
            return rsi && *rsi >= 0.0 && *rsi <= 30.0;
        }
        case ScanFilter::rsi_watch:
            return contains(upper_text_of(result, smart_rsi_keys::SIGNAL), "WATCH");
        case ScanFilter::bullish_hilega_milega:
            return contains_any(upper_text_of(result, hm_keys::SIGNAL),
                                {"BULLISH", "RECOVERY", "CONFIRMED"});
        case ScanFilter::bearish_hilega_milega:
            return contains_any(upper_text_of(result, hm_keys::SIGNAL), {"BEARISH", "WEAKENING"});
        case ScanFilter::near_rsi_50: {
            // A missing value can become 0 here because 0 lies outside 45 to 55 and so fails the
            // test.
            const double rsi = rsi_value_of(result).value_or(0.0);
            return rsi >= 45.0 && rsi <= 55.0;
        }
        case ScanFilter::confirmed_momentum:
            return contains(upper_text_of(result, scan_keys::COMBINED), "STRONG MOMENTUM");
        case ScanFilter::early_recovery:
            return contains(upper_text_of(result, scan_keys::COMBINED), "EARLY RECOVERY");
        case ScanFilter::mixed_wait:
            return contains(upper_text_of(result, scan_keys::COMBINED), "WAIT");
    }
    return true;
}

std::string scan_cell_text(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    // Tested before the float branch so that whole numbers keep their plain form: 12 stays "12",
    // while the real 12.0 becomes "12.0".
    if (value.is_number_integer())
        return value.dump();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return fields::NO_VALUE;
        // 64 characters are more than the shortest form of a double needs. to_chars writes no
        // terminating null, so the text is built from the range up to `end`.
        std::array<char, 64> buffer{};
        const auto [end, error] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        if (error != std::errc())
            return fields::NO_VALUE;
        std::string text(buffer.data(), end);
        // Only a bare run of digits gets the suffix; "1e+22" already shows that it is a real and
        // is left alone.
        if (text.find_first_of(".eEn") == std::string::npos)
            text += ".0";
        return text;
    }
    return fields::NO_VALUE;
}

double scan_sort_number(std::string_view text) {
    // "1,234.5%" is read as 1234.5. Because unreadable text counts as 0, "--" sorts between the
    // gains and the losses in a change column.
    return parse_real(strip_chars(text, ",%")).value_or(0.0);
}
