#include "trading_calendar.h"

#include "clock.h"

#include <cstring>

namespace trading_calendar {
namespace {

QTime whole_seconds(const QTime& time) {
    return QTime(time.hour(), time.minute(), time.second());
}

QTime at_minute(int minute_of_day) {
    return QTime(minute_of_day / 60, minute_of_day % 60, 0);
}

bool is_friday(const QDate& day) {
    return day.dayOfWeek() == 5;
}

const std::vector<Band> MONDAY_TO_THURSDAY{
    {"Opening", "Opening 09:30–10:30", 570, 630, false},
    {"Morning", "Morning 10:30–12:00", 630, 720, false},
    {"Midday", "Midday 12:00–13:30", 720, 810, false},
    {"Afternoon", "Afternoon 13:30–14:30", 810, 870, false},
    {"Closing", "Closing 14:30–15:30", 870, 930, true},
};

const std::vector<Band> FRIDAY{
    {"Opening", "Opening 09:30–10:30", 570, 630, false},
    {"Morning", "Morning 10:30–12:30", 630, 750, false},
    {"Afternoon", "Afternoon 13:30–15:30", 810, 930, false},
    {"Closing", "Closing 15:30–16:30", 930, 990, true},
};

const std::vector<Band> NO_BANDS{};

}  // namespace

PktClock pkt_clock(long long utc_ms) {
    constexpr long long MS_PER_DAY = 24LL * 3600 * 1000;
    const long long pkt_ms = utc_ms + PKT_OFFSET_SECONDS * 1000LL;
    // Floor division, so instants before 1970 fall on the day they belong to.
    long long day = pkt_ms / MS_PER_DAY;
    if (pkt_ms % MS_PER_DAY < 0)
        --day;
    PktClock clock;
    clock.day = day;
    // 1970-01-01 was a Thursday.
    clock.weekday = static_cast<int>(((day % 7) + 7 + 3) % 7) + 1;
    clock.minute_of_day = static_cast<int>((pkt_ms - day * MS_PER_DAY) / (60 * 1000));
    return clock;
}

QDateTime to_pkt(const QDateTime& moment) {
    if (!moment.isValid())
        return {};
    return moment.toTimeZone(pkt_zone());
}

QDate pkt_date(const QDateTime& moment) {
    if (!moment.isValid())
        return {};
    return to_pkt(moment).date();
}

QDate pkt_today() {
    return clock_now::pkt().date();
}

std::string pkt_date_text(const QDateTime& moment) {
    const QDate day = pkt_date(moment);
    if (!day.isValid())
        return {};
    return day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

bool is_trading_day(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return false;
    const int weekday = pkt_day.dayOfWeek();
    return weekday >= 1 && weekday <= 5;
}

QTime session_open(const QDate&) {
    return at_minute(OPEN_MINUTE);
}

QTime session_close(const QDate& pkt_day) {
    return at_minute(is_friday(pkt_day) ? FRIDAY_CLOSE_MINUTE : CLOSE_MINUTE);
}

QTime capture_end(const QDate& pkt_day) {
    return at_minute(is_friday(pkt_day) ? FRIDAY_CAPTURE_END_MINUTE : CAPTURE_END_MINUTE);
}

bool at_or_after_session_close(const QDateTime& moment) {
    if (!moment.isValid())
        return false;
    const QDateTime pkt = to_pkt(moment);
    return whole_seconds(pkt.time()) >= session_close(pkt.date());
}

bool near_open(const QDateTime& moment) {
    if (!moment.isValid())
        return false;
    return whole_seconds(to_pkt(moment).time()) <= at_minute(NEAR_OPEN_END_MINUTE);
}

bool in_live_capture_window(const QDateTime& moment) {
    if (!moment.isValid())
        return false;
    const QDateTime pkt = to_pkt(moment);
    if (!is_trading_day(pkt.date()))
        return false;
    const QTime time = whole_seconds(pkt.time());
    return time >= session_open(pkt.date()) && time <= capture_end(pkt.date());
}

QDate last_trading_day_on_or_before(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return {};
    QDate day = pkt_day;
    while (!is_trading_day(day))
        day = day.addDays(-1);
    return day;
}

QDate previous_trading_day(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return {};
    return last_trading_day_on_or_before(pkt_day.addDays(-1));
}

const std::vector<Band>& bands_of_weekday(int weekday) {
    if (weekday >= 1 && weekday <= 4)
        return MONDAY_TO_THURSDAY;
    if (weekday == 5)
        return FRIDAY;
    return NO_BANDS;
}

const Band* band_at(int weekday, int minute_of_day) {
    for (const Band& band : bands_of_weekday(weekday)) {
        if (minute_of_day < band.start_minute)
            continue;
        if (minute_of_day < band.end_minute ||
            (band.includes_end_minute && minute_of_day == band.end_minute)) {
            return &band;
        }
    }
    return nullptr;
}

const Band* band_of(const QDateTime& moment) {
    if (!moment.isValid())
        return nullptr;
    const QDateTime pkt = to_pkt(moment);
    const QTime time = pkt.time();
    return band_at(pkt.date().dayOfWeek(), time.hour() * 60 + time.minute());
}

QString band_start_text(std::string_view key, int weekday) {
    for (const Band& band : bands_of_weekday(weekday)) {
        if (key == band.key)
            return at_minute(band.start_minute).toString(QStringLiteral("HH:mm"));
    }
    return {};
}

}  // namespace trading_calendar
