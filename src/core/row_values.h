#pragma once
// The dashboard's forgiving readers of MarketRow fields. Every dashboard panel reads row values
// through these, so one malformed field can never stop a refresh: unreadable values become 0.0,
// 0, "0" or "--". None of them throws.

#include "core/fields.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace row_values {

// The row's field `key`, or a null value when the row has no such field (or is not an object).
const nlohmann::ordered_json& _field(const MarketRow& row, const char* key);

// The value's text with every ",", "%" and "+" removed and trimmed, read as a real.
// "+1,234.5%" -> 1234.5; null, "", "--", text, true/false, "inf" and "nan" give 0.0.
double _float(const nlohmann::ordered_json& value);

// _float of the row's field `key`; 0.0 when the field is missing.
double _num(const MarketRow& row, const char* key);

// The first non-zero _float among the listed fields the row has, in the order given; 0.0 when
// none is non-zero (or the list is empty).
double _first_number(const MarketRow& row, std::initializer_list<const char*> keys);

// The row's "Rank" with "," removed, read as a real and truncated toward zero: "12.7" -> 12,
// "1,204" -> 1204. A missing or unreadable rank (also one outside the int range) gives
// `fallback`.
int _rank_value(const MarketRow& row, int fallback);

// The text a table cell shows for a value: "--" for null, "", "nan", "NaN" and a real NaN; a
// text as it is; a whole number as its digits; a real in its shortest exact decimal form with
// at least one decimal (100.0 -> "100.0", 12.5 -> "12.5", 0.1 -> "0.1").
std::string _display(const nlohmann::ordered_json& value);

// The value with "," removed, read as a real, truncated toward zero and written with ","
// thousands separators: 1234567.9 -> "1,234,567", "-1500" -> "-1,500". "0" when it cannot be
// read (no digits, "12%", null), or when it lies beyond the 64-bit whole-number range.
std::string _format_volume(const nlohmann::ordered_json& value);

}  // namespace row_values
