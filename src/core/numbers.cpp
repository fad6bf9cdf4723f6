/*
 * Turns loosely written figures from text cells and JSON values into numbers, and numbers back
 * into grouped or fixed-decimal text. The readers first strip characters their rule ignores, then
 * either hand the whole trimmed rest to parse_real or scan for the first run of digits, and
 * std::from_chars does the conversion in both cases. A failed reading travels as an empty optional
 * until a reader that returns a plain number turns it into 0. The fixed-decimal writers print the
 * magnitude first and add commas and sign afterwards. Nothing is kept between calls, so they can
 * be made in any order.
 */
#include "numbers.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// A fixed list keeps the locale out of it, and the bytes of multi-byte UTF-8 characters never
// match.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

// The result points into the caller's buffer, so it must not outlive that text. Each pass removes
// one blank of either kind, so mixed runs of spaces and no-break spaces go in any order.
std::string_view trim_view(std::string_view text) {
    // The portal pads cells with no-break spaces (UTF-8 C2 A0) as well as ordinary blanks.
    for (;;) {
        if (!text.empty() && is_space(text.front())) {
            text.remove_prefix(1);
        } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                   static_cast<unsigned char>(text[1]) == 0xA0) {
            text.remove_prefix(2);
        } else {
            break;
        }
    }
    for (;;) {
        // Both bytes of the no-break space are checked because A0 alone can end another character:
        // "à" is C3 A0 and must stay whole.
        if (!text.empty() && is_space(text.back())) {
            text.remove_suffix(1);
        } else if (text.size() >= 2 && static_cast<unsigned char>(text[text.size() - 2]) == 0xC2 &&
                   static_cast<unsigned char>(text.back()) == 0xA0) {
            text.remove_suffix(2);
        } else {
            break;
        }
    }
    return text;
}

std::string trimmed(std::string_view text) {
    return std::string(trim_view(text));
}

// Only the bytes a to z change, so UTF-8 text outside ASCII passes through intact.
std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Works byte by byte, so `chars` should hold ASCII only; a multi-byte character there would have
// each of its bytes removed separately.
std::string strip_chars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (chars.find(c) == std::string_view::npos)
            out.push_back(c);
    }
    return out;
}

std::optional<double> parse_real(std::string_view text) {
    text = trim_view(text);
    // from_chars accepts a leading "-" but no "+", so one "+" is dropped here. The second check
    // stops "+-3" from then reading as -3.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Stopping early counts as failure: "12abc" parses up to the "a" and is refused, as is
    // "1e999", which is out of range.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // A price or volume of "inf" or "nan" would poison every sum it reaches.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Unlike clean_float, this leaves "+" to parse_real, which takes just one in front: "+-3" gives 0
// here and -3 there.
double clean_number(std::string_view text) {
    return parse_real(strip_chars(text, ",%")).value_or(0.0);
}

std::string format_thousands(long long value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude
    // 9223372036854775808 does not fit the signed type.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative)
        out.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in when the digits still to come form whole groups of three: for 1234567
        // that is at i = 1 (six left) and i = 4 (three left). Without the i != 0 test, 123 would
        // become ",123".
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

double round_half_even(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    // In the default rounding mode nearbyint sends ties to even, so 2.5 gives 2. Negative
    // `decimals` count as 0.
    if (decimals <= 0)
        return std::nearbyint(value);
    // printf rounds the exact binary value, halves to even: the same result a decimal-aware
    // round gives, without the error of scaling by a power of ten first.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::strtod(buffer, nullptr);
}

namespace {
// Makes one pass from left to right and does not search again across the joins. `what` must not be
// empty, or the search would hit at `pos` forever.
void erase_all(std::string& text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(what, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        pos = hit + what.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

double first_number_without_rupees(std::string_view text) {
    std::string cleaned = strip_chars(text, ",");
    // The longer spellings go first so "Rs." never leaves a stray point in front of the digits.
    erase_all(cleaned, "Rs.");
    erase_all(cleaned, "RS.");
    erase_all(cleaned, "Rs");
    const std::string_view rest = trim_view(cleaned);

    std::size_t start = 0;
    // A "-" counts only directly before a digit, so "10-20" gives 10 and "- 5" gives 5.
    while (start < rest.size()) {
        if (is_digit(rest[start]))
            break;
        if (rest[start] == '-' && start + 1 < rest.size() && is_digit(rest[start + 1]))
            break;
        ++start;
    }
    if (start == rest.size())
        return 0.0;
    std::size_t end = start + (rest[start] == '-' ? 1 : 0);
    while (end < rest.size() && is_digit(rest[end]))
        ++end;
    // The point belongs to the number only when a digit follows, so "12." reads as 12.
    if (end + 1 < rest.size() && rest[end] == '.' && is_digit(rest[end + 1])) {
        ++end;
        while (end < rest.size() && is_digit(rest[end]))
            ++end;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(rest.data() + start, rest.data() + end, value);
    // A run too long for a double is no usable range bound.
    if (ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

double clean_float(std::string_view text) {
    return parse_real(strip_chars(text, ",%+")).value_or(0.0);
}

// Large numbers survive the trip through text: 1e20 is dumped as "1e+20", and losing the "+"
// leaves "1e20", the same value.
double clean_float_value(const nlohmann::ordered_json& value) {
    return clean_float(number_text(value));
}

std::optional<double> parse_grouped_real(std::string_view text) {
    return parse_real(strip_chars(text, ","));
}

std::optional<long long> truncated_whole(double value) {
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; anything at or beyond it would overflow the conversion.
    // NaN fails both comparisons.
    constexpr double limit = 9223372036854775808.0;
    // The negated test is what catches NaN. Both bounds are exclusive, so -2^63 itself gives no
    // value either.
    if (!(whole > -limit && whole < limit))
        return std::nullopt;
    return static_cast<long long>(whole);
}

// The value passes through a double, so whole numbers are exact up to 2^53.
long long clean_int(std::string_view text) {
    return truncated_whole(clean_float(text)).value_or(0);
}

std::string number_text(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return {};
}

std::optional<double> first_signed_number(std::string_view text) {
    std::string cleaned;
    const std::string_view rest = trim_view(text);
    cleaned.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // Brackets are dropped, not read as a minus: "(1.25)" gives 1.25.
        if (c == ',' || c == '%' || c == '(' || c == ')')
            continue;
        // U+2212 MINUS SIGN is E2 88 92 and U+2013 EN DASH is E2 80 93 in UTF-8: pages and
        // typography tools write negative changes with either.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < rest.size()) {
            const auto b1 = static_cast<unsigned char>(rest[i + 1]);
            const auto b2 = static_cast<unsigned char>(rest[i + 2]);
            if ((b1 == 0x88 && b2 == 0x92) || (b1 == 0x80 && b2 == 0x93)) {
                cleaned.push_back('-');
                // Together with the loop's own step this passes all three bytes of the dash.
                i += 2;
                continue;
            }
        }
        cleaned.push_back(c);
    }

    std::size_t start = 0;
    for (; start < cleaned.size(); ++start) {
        if (is_digit(cleaned[start]))
            break;
        if ((cleaned[start] == '-' || cleaned[start] == '+') && start + 1 < cleaned.size() &&
            is_digit(cleaned[start + 1])) {
            break;
        }
    }
    if (start == cleaned.size())
        return std::nullopt;
    const bool negative = cleaned[start] == '-';
    // `digits` skips the sign, if there is one, so the conversion sees digits and a point only.
    std::size_t digits = start + (is_digit(cleaned[start]) ? 0 : 1);
    std::size_t end = digits;
    while (end < cleaned.size() && is_digit(cleaned[end]))
        ++end;
    if (end + 1 < cleaned.size() && cleaned[end] == '.' && is_digit(cleaned[end + 1])) {
        ++end;
        while (end < cleaned.size() && is_digit(cleaned[end]))
            ++end;
    }
    double value = 0.0;
    // from_chars takes no "+", so the sign is applied by hand.
    auto [ptr, ec] = std::from_chars(cleaned.data() + digits, cleaned.data() + end, value);
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string format_decimal(double value, int decimals, bool with_sign, bool thousands) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The clamp also bounds the output: at most 309 whole digits, a point and 17 places, which
    // fits the buffer.
    decimals = std::clamp(decimals, 0, 17);
    // printf reads the exact binary value and, in the default rounding mode, sends an exact
    // tie to the even digit; a detour through a rounded double would not.
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    std::string digits(buffer, static_cast<std::size_t>(std::max(0, length)));
    if (thousands) {
        const std::size_t point = digits.find('.');
        const std::size_t end = point == std::string::npos ? digits.size() : point;
        // Commas go in from right to left, so positions still to be visited do not shift:
        // "1234567.50" gets one at 4, then one at 1, giving "1,234,567.50".
        for (std::size_t at = end; at > 3; at -= 3)
            digits.insert(at - 3, 1, ',');
    }
    // signbit also sees the minus of -0.0, which a comparison with 0 would miss.
    if (std::signbit(value))
        return "-" + digits;
    return with_sign ? "+" + digits : digits;
}

std::string format_decimal(double value, const DecimalStyle& style) {
    if (!std::isfinite(value) && style.non_finite_as_zero)
        value = 0.0;
    // With two places -0.004 prints as "0.00" and becomes plain 0, while -0.006 prints as "0.01"
    // and keeps its minus.
    if (style.unsigned_zero && std::isfinite(value)) {
        // The text of the magnitude decides: a value whose digits are all zeros is zero.
        const std::string digits = format_decimal(std::fabs(value), style.decimals);
        if (digits.find_first_not_of("0.") == std::string::npos)
            value = 0.0;
    }
    return format_decimal(value, style.decimals, style.with_sign, style.thousands);
}

QString decimal_text(double value, const DecimalStyle& style) {
    return QString::fromStdString(format_decimal(value, style));
}
