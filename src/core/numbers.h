#pragma once
// The forgiving number readers. Each reader follows one rule of the program and is named after
// it; callers pick the one their behaviour names. None of them throws: text that does not read
// as a number gives 0.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

class QString;

// Parses the whole of `text` (surrounding white space allowed, a leading "+" allowed) as a
// finite real number. Anything else, the empty text included, gives no value.
std::optional<double> parse_real(std::string_view text);

// Market-watch cells: removes every "," and "%", trims, parses. "-", "", "(1.25)" give 0.
double clean_number(std::string_view text);

// Removes every character of `chars` from `text`.
std::string strip_chars(std::string_view text, std::string_view chars);

// Trims ASCII white space (and the no-break space) from both ends.
std::string_view trim_view(std::string_view text);
std::string trimmed(std::string_view text);
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// Formats a whole number with comma thousands separators: 1234567 -> "1,234,567", -1000 ->
// "-1,000".
std::string format_thousands(long long value);

// The program's one fixed-decimal text: `value` with `decimals` places (0 to 17), read from its
// exact binary value, an exact tie going to the even digit (0.125 -> "0.12", 0.375 -> "0.38";
// 2.675 lies below the half and gives "2.67"). `with_sign` puts a "+" before values that are not
// negative; `thousands` groups the whole part with commas ("1,234.50"). A value that rounds to
// zero keeps the sign it has ("-0.00" for -0.001). NaN and infinities give "nan", "inf", "-inf".
std::string format_decimal(double value, int decimals = 2, bool with_sign = false,
                           bool thousands = false);

// How a fixed-decimal text is written, for the calls that need more than the places.
struct DecimalStyle {
    int decimals = 2;
    bool with_sign = false;  // "+" before values that are not negative
    bool thousands = false;  // comma groups in the whole part
    // A value that rounds to zero reads without a minus: "0.00" (or "+0.00") for -0.001.
    bool unsigned_zero = false;
    // NaN and infinities read as 0 ("0.00"), for figures shown where a "nan" would be noise.
    bool non_finite_as_zero = false;
};
std::string format_decimal(double value, const DecimalStyle& style);

// format_decimal as a QString, for the pages: decimal_text(1234.125, {.thousands = true}) ->
// "1,234.12"; decimal_text(0.5, {.with_sign = true}) -> "+0.50".
QString decimal_text(double value, const DecimalStyle& style = {});

// Rounds to `decimals` places, halves to the even neighbour (2.675 stays 2.67 because the binary
// value lies below the half; 0.125 -> 0.12).
double round_half_even(double value, int decimals = 0);

// Company-page range numbers: removes every ",", then "Rs.", "RS." and "Rs", trims, and reads
// the first run of an optional "-", digits and optionally "." and digits found anywhere in what
// is left. "1,250.50" -> 1250.5, "Rs. 12" -> 12, "abc" and "" -> 0.
double first_number_without_rupees(std::string_view text);

// Store rule (intraday history, market enrichment): removes every ",", "%" and "+", trims and
// parses the rest as a real. "+1,234.5%" -> 1234.5; "", "-", "n/a", "inf" give 0.
double clean_float(std::string_view text);

// clean_float of a record value's number_text: JSON numbers as they are, numeric text by the
// store rule, anything else 0. "+1,234.5%" -> 1234.5, 12 -> 12, null -> 0.
double clean_float_value(const nlohmann::ordered_json& value);

// Thousands commas removed, then the whole of the rest must read as a finite real (parse_real):
// "1,204.5" -> 1204.5; "12%", "+-3" and "" give no value. For columns where a stray sign or
// percent means the cell is not a number at all.
std::optional<double> parse_grouped_real(std::string_view text);

// A real truncated toward zero when the whole part fits a 64-bit integer: 12.9 -> 12,
// -3.7 -> -3. NaN, infinities and values at or beyond 2^63 in size give no value.
std::optional<long long> truncated_whole(double value);

// The store rule above, truncated toward zero: "12.9" -> 12, "-3.7" -> -3. A value outside the
// 64-bit integer range gives 0 as well, since no count or volume of the program gets there.
long long clean_int(std::string_view text);

// The text a forgiving reader sees for a record value: a string as it is, a number written out
// (12, 10.5), anything else (null, missing, true/false, arrays, objects) the empty text.
std::string number_text(const nlohmann::ordered_json& value);

// Index reader rule: trims, removes every ",", "%", "(" and ")", reads the minus sign U+2212 and
// the en dash U+2013 as "-", then takes the first run of an optional "+" or "-", digits, and
// optionally "." and digits. "(-1.27%)" -> -1.27, "+2,314.73" -> 2314.73, "−5" -> -5,
// "12.5 pts" -> 12.5. Text without such a run ("", "n/a", "-") gives no value rather than 0, and
// so does a run too long to be a finite real.
std::optional<double> first_signed_number(std::string_view text);
