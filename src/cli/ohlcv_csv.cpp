/*
 * Cleans a comma-separated symbol list and turns downloaded price records into CSV rows. Records
 * are sorted first, then flattened cell by cell through small helpers that give an empty string
 * when a field is absent or has another JSON type, so one bad field costs a cell and not the row.
 * Price cells get their text from price_text.
 */
#include "ohlcv_csv.h"

#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

std::vector<std::string> parse_symbol_list(std::string_view text) {
    std::set<std::string> symbols;
    std::size_t begin = 0;
    // The test includes begin == size so that the part after a trailing comma is still visited
    // (and dropped as empty). On the last part comma becomes size, so begin ends at size + 1 and
    // stops the loop.
    while (begin <= text.size()) {
        std::size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string symbol = to_upper_ascii(trim_view(text.substr(begin, comma - begin)));
        if (!symbol.empty())
            symbols.insert(std::move(symbol));
        begin = comma + 1;
    }
    return {symbols.begin(), symbols.end()};
}

std::string price_text(double value) {
    // Non-finite values must leave before the ".0" step below, which would turn "inf" into
    // "inf.0".
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation without a precision is the shortest text that reads back exactly; the
    // largest double needs 309 digits before the point.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

namespace {

// Returns a reference into the record, or to one static empty string, so the sort compares without
// copying. The result must not outlive the record.
const std::string& text_cell(const OhlcvRecord& record, const char* key) {
    static const std::string empty;
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string())
        return empty;
    return found->get_ref<const std::string&>();
}

std::string price_cell(const OhlcvRecord& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number())
        return {};
    return price_text(found->get<double>());
}

std::string volume_cell(const OhlcvRecord& record) {
    const auto found = record.find(ohlcv_fields::VOLUME);
    if (found == record.end())
        return {};
    // Integers skip the double path, which cannot hold every whole number above 2^53.
    if (found->is_number_integer())
        return std::to_string(found->get<long long>());
    if (found->is_number()) {
        if (const auto whole = truncated_whole(found->get<double>()))
            return std::to_string(*whole);
    }
    return {};
}

}  // namespace

std::vector<CsvRow> ohlcv_csv_rows(std::vector<OhlcvRecord> records) {
    // Stable, so records with equal symbol and date keep their incoming order. Dates compare as
    // text.
    std::stable_sort(records.begin(), records.end(),
                     [](const OhlcvRecord& a, const OhlcvRecord& b) {
                         const std::string& sa = text_cell(a, ohlcv_fields::SYMBOL);
                         const std::string& sb = text_cell(b, ohlcv_fields::SYMBOL);
                         if (sa != sb)
                             return sa < sb;
                         return text_cell(a, ohlcv_fields::DATE) < text_cell(b, ohlcv_fields::DATE);
                     });
    std::vector<CsvRow> rows;
    rows.reserve(records.size() + 1);
    rows.push_back(OHLCV_CSV_HEADER);
    for (const OhlcvRecord& record : records) {
        // Cell order must match OHLCV_CSV_HEADER.
        rows.push_back(
            {text_cell(record, ohlcv_fields::SYMBOL), text_cell(record, ohlcv_fields::DATE),
             price_cell(record, ohlcv_fields::OPEN), price_cell(record, ohlcv_fields::HIGH),
             price_cell(record, ohlcv_fields::LOW), price_cell(record, ohlcv_fields::CLOSE),
             volume_cell(record)});
    }
    return rows;
}
