#include "row_values.h"

#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace row_values {

namespace {
// The rank and volume columns follow a narrower rule than _float: only thousands commas are
// dropped, so "12%" or "+-3" is no rank and no volume at all.
std::optional<double> comma_free_real(const nlohmann::ordered_json& value) {
    return parse_grouped_real(number_text(value));
}

// JSON text that never throws: broken UTF-8 inside a nested text is replaced, not fatal.
std::string dumped(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

const nlohmann::ordered_json& _field(const MarketRow& row, const char* key) {
    return record_field(row, key);
}

double _float(const nlohmann::ordered_json& value) {
    return clean_float_value(value);
}

double _num(const MarketRow& row, const char* key) {
    return _float(_field(row, key));
}

double _first_number(const MarketRow& row, std::initializer_list<const char*> keys) {
    if (!row.is_object())
        return 0.0;
    for (const char* key : keys) {
        const auto it = row.find(key);
        if (it == row.end())
            continue;
        const double value = _float(*it);
        if (value != 0.0)
            return value;
    }
    return 0.0;
}

int _rank_value(const MarketRow& row, int fallback) {
    const auto value = comma_free_real(_field(row, fields::RANK));
    if (!value)
        return fallback;
    const double whole = std::trunc(*value);
    // A rank beyond int cannot be a position in the market watch; treat it as unreadable.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        return fallback;
    return static_cast<int>(whole);
}

std::string _display(const nlohmann::ordered_json& value) {
    if (value.is_null())
        return "--";
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty() || text == "nan" || text == "NaN")
            return "--";
        return text;
    }
    if (value.is_number_float()) {
        const double real = value.get<double>();
        if (std::isnan(real))
            return "--";
        if (std::isinf(real))
            return real > 0 ? "inf" : "-inf";
        // Fixed notation keeps prices and volumes readable (100000.0, not 1e+05); without a
        // precision to_chars gives the shortest digits that read back as the same double.
        char buffer[400];
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::fixed);
        if (ec != std::errc())
            return dumped(value);
        std::string text(buffer, end);
        if (text.find('.') == std::string::npos)
            text += ".0";
        return text;
    }
    // Whole numbers as their digits; true/false, arrays and objects as their JSON text.
    return dumped(value);
}

std::string _format_volume(const nlohmann::ordered_json& value) {
    const auto real = comma_free_real(value);
    if (!real)
        return "0";
    const auto whole = truncated_whole(*real);
    if (!whole)
        return "0";
    return format_thousands(*whole);
}

}  // namespace row_values
