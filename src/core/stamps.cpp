/*
 * Parses stored time stamps by fixed character positions into checked parts, and turns those parts
 * into an epoch count or a QDateTime. The two UTC readers share one path: the text is trimmed,
 * read_stamp validates it, and utc_ms_of counts the days with days_from_civil and applies the
 * offset. The seconds reader builds on the milliseconds reader, so both accept the same forms.
 * stamp_moment starts from parts already read and, unlike that path, takes a missing offset as
 * local time.
 */
#include "stamps.h"

#include "numbers.h"

#include <QTimeZone>

#include <cstdlib>

namespace {

// `count` decimal digits at `at`, none when any is missing or not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
    // The length test comes first, so a successful read also proves that the characters before it
    // exist; read_stamp indexes its separators on that basis.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

// The month must already be 1 to 12, because it indexes the table. 1900 gets 28 days in February,
// 2000 gets 29.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// C++ division cuts toward zero; stepping down on a negative remainder gives the floor: -500 by
// 1000 is 0, then -1.
long long floor_div(long long value, long long divisor) {
    long long quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0))
        --quotient;
    return quotient;
}

}  // namespace

std::optional<StampParts> read_stamp(std::string_view text) {
    StampParts parts;
    const auto year = digits_at(text, 0, 4);
    const auto month = digits_at(text, 5, 2);
    const auto day = digits_at(text, 8, 2);
    if (!year || !month || !day || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // The month is tested before days_in_month uses it as an index.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
        return std::nullopt;
    parts.year = *year;
    parts.month = *month;
    parts.day = *day;
    if (text.size() == 10)
        return parts;

    if (text[10] != 'T' && text[10] != ' ')
        return std::nullopt;
    const auto hour = digits_at(text, 11, 2);
    const auto minute = digits_at(text, 14, 2);
    if (!hour || !minute || text[13] != ':' || *hour > 23 || *minute > 59)
        return std::nullopt;
    parts.has_time = true;
    parts.hour = *hour;
    parts.minute = *minute;
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        const auto second = digits_at(text, at + 1, 2);
        if (!second || *second > 59)
            return std::nullopt;
        parts.second = *second;
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            parts.fraction_mark = text[at];
            const std::size_t first = ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                // Only three digits enter the value, so a long fraction cannot overflow it; the
                // rest are just counted.
                if (at - first < 3)
                    parts.millisecond = parts.millisecond * 10 + (text[at] - '0');
                ++at;
            }
            if (at == first)
                return std::nullopt;
            parts.fraction_digits = static_cast<int>(at - first);
            // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500, while
            // ".123456" already holds 123.
            for (std::size_t k = std::min<std::size_t>(at - first, 3); k < 3; ++k)
                parts.millisecond *= 10;
        }
    }
    if (at == text.size())
        return parts;

    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        parts.offset_seconds = 0;
        return parts;
    }
    if (text[at] != '+' && text[at] != '-')
        return std::nullopt;
    const int sign = text[at] == '-' ? -1 : 1;
    const auto offset_hours = digits_at(text, at + 1, 2);
    if (!offset_hours)
        return std::nullopt;
    std::optional<int> offset_minutes = 0;
    // Cannot wrap below zero, since the hour digits were just read. The remainder tells the forms
    // apart: 3 for "+05:00", 2 for "+0500", 0 for "+05".
    const std::size_t rest = text.size() - (at + 3);
    if (rest == 3 && text[at + 3] == ':') {
        offset_minutes = digits_at(text, at + 4, 2);
    } else if (rest == 2) {
        offset_minutes = digits_at(text, at + 3, 2);
    } else if (rest != 0) {
        return std::nullopt;
    }
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59)
        return std::nullopt;
    parts.offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
    return parts;
}

long long days_from_civil(long long year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day last, so month lengths follow one formula.
    // 1970-01-01 becomes year 1969, day 306 of that year, and the result is 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

long long utc_ms_of(const StampParts& parts) {
    const long long days = days_from_civil(parts.year, static_cast<unsigned>(parts.month),
                                           static_cast<unsigned>(parts.day));
    // Subtracting the offset leads back to UTC: 09:00 at +05:00 is 04:00.
    const long long seconds = days * 86400 + parts.hour * 3600 + parts.minute * 60 + parts.second -
                              parts.offset_seconds.value_or(0);
    return seconds * 1000 + parts.millisecond;
}

std::optional<long long> read_utc_stamp_ms(std::string_view text, bool date_alone) {
    const std::optional<StampParts> parts = read_stamp(trim_view(text));
    if (!parts || (!parts->has_time && !date_alone))
        return std::nullopt;
    return utc_ms_of(*parts);
}

std::optional<long long> read_utc_stamp_seconds(std::string_view text, bool date_alone) {
    const std::optional<long long> ms = read_utc_stamp_ms(text, date_alone);
    if (!ms)
        return std::nullopt;
    // Half a second before 1970 is -500 ms and must give second -1, not 0.
    return floor_div(*ms, 1000);
}

QDateTime stamp_moment(const StampParts& parts) {
    const QDate date(parts.year, parts.month, parts.day);
    const QTime time(parts.hour, parts.minute, parts.second, parts.millisecond);
    if (!parts.offset_seconds)
        return QDateTime(date, time);
    if (*parts.offset_seconds == 0)
        return QDateTime(date, time, QTimeZone::utc());
    return QDateTime(date, time, QTimeZone(*parts.offset_seconds));
}
