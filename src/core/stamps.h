#pragma once
// The one reader of the time stamps the program stores: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and
// the ISO 8601 forms with a "T", a fraction of the second and an offset. It works by arithmetic
// alone, since a day of history holds tens of thousands of stamps and a QDateTime for each
// would cost more than the rest of the work. Stores and engines keep their own rules about
// which forms they take; the reading is done here.

#include <QDateTime>

#include <optional>
#include <string_view>

// A stamp's parts as written.
struct StampParts {
    int year = 0;
    int month = 0;
    int day = 0;
    bool has_time = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;                // the fraction cut (never rounded) to the millisecond
    int fraction_digits = 0;            // digits the fraction had; 0 without one
    char fraction_mark = 0;             // '.' or ',' before the fraction; 0 without one
    std::optional<int> offset_seconds;  // east of UTC; none when the stamp names no offset
};

// Reads the whole of `text`, nothing trimmed: YYYY-MM-DD, then optionally "T" or a blank and
// HH:MM, optionally ":SS", optionally "." or "," and one or more digits, and optionally an
// offset: "Z" (or "z"), or "+" / "-" with HH:MM, HHMM or HH, hours up to 23. The date must exist
// in the proleptic Gregorian calendar, hours run 0 to 23, minutes and seconds 0 to 59. None for
// anything else ("2024/05/01", "2026-02-30", trailing text).
std::optional<StampParts> read_stamp(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date (negative before it).
long long days_from_civil(long long year, unsigned month, unsigned day);

// Milliseconds since 1970-01-01T00:00:00Z of the parts, by their offset; parts without an
// offset count as UTC.
long long utc_ms_of(const StampParts& parts);

// The instant of a stored UTC stamp in milliseconds since the epoch: surrounding white space is
// trimmed, a stamp without an offset is UTC ("2025-01-31T04:00:00+00:00", "2025-01-31 04:00:00",
// "2025-01-31T09:00:00+05:00" all read alike). A bare date reads as its UTC midnight when
// `date_alone` allows it, else as none; so does anything read_stamp does not read.
std::optional<long long> read_utc_stamp_ms(std::string_view text, bool date_alone = false);

// The same in whole seconds (the fraction dropped toward the earlier second).
std::optional<long long> read_utc_stamp_seconds(std::string_view text, bool date_alone = false);

// The moment the parts name: at their offset ("Z" is UTC), or on the computer's local clock
// without one, as QDateTime(date, time) makes it (a time the local clock skips is Qt's to
// settle). A bare date is local midnight.
QDateTime stamp_moment(const StampParts& parts);
