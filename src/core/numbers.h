#pragma once
// The forgiving number readers. Each reader follows one rule of the program and is named after
// it; callers pick the one their behaviour names. None of them throws: text that does not read
// as a number gives 0.

#include <optional>
#include <string>
#include <string_view>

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

// Formats a whole number with comma thousands separators: 1234567 -> "1,234,567", -1000 -> "-1,000".
std::string format_thousands(long long value);

// Rounds to `decimals` places, halves to the even neighbour (2.675 stays 2.67 because the binary
// value lies below the half; 0.125 -> 0.12).
double round_half_even(double value, int decimals = 0);
