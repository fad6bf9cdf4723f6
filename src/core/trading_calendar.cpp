/*
 * Answers what the exchange's clock and calendar say about a moment: its PKT day and time, whether
 * that day trades, the market's phase and the band of the session. Moments arrive either as
 * QDateTime, converted by to_pkt, or as UTC milliseconds, which pkt_clock splits by plain
 * arithmetic; both paths meet at the same day number and the same holiday table. Holidays are a
 * fixed list by month and day plus a replaceable list of dates. set_listed_holidays builds a new
 * table and publishes it through an atomic pointer, so lookups can run on other threads meanwhile.
 * Until it is called, only the fixed holidays count.
 */
#include "trading_calendar.h"

#include "clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace trading_calendar {
namespace {

// Comparisons against a limit work on whole seconds, so a moment 400 ms past the closing second
// still equals it.
QTime whole_seconds(const QTime& time) {
    return QTime(time.hour(), time.minute(), time.second());
}

// Takes 0 to 1439: 570 gives 09:30.
QTime at_minute(int minute_of_day) {
    return QTime(minute_of_day / 60, minute_of_day % 60, 0);
}

// Qt numbers Monday as 1 and Sunday as 7; an invalid date gives 0 and so is not a Friday.
bool is_friday(const QDate& day) {
    return day.dayOfWeek() == 5;
}

// Limits are minutes of the PKT day: 570 is 9 * 60 + 30. An end minute belongs to the next band,
// except in the closing band, whose last flag keeps it. The times also stand in the label text, so
// both must change together.
const std::vector<Band> MONDAY_TO_THURSDAY{
    {"Opening", "Opening 09:30–10:30", 570, 630, false},
    {"Morning", "Morning 10:30–12:00", 630, 720, false},
    {"Midday", "Midday 12:00–13:30", 720, 810, false},
    {"Afternoon", "Afternoon 13:30–14:30", 810, 870, false},
    {"Closing", "Closing 14:30–15:30", 870, 930, true},
};

// Minutes 750 to 809 (12:30 to 13:29) lie in no band, so band_at gives null for them.
const std::vector<Band> FRIDAY{
    {"Opening", "Opening 09:30–10:30", 570, 630, false},
    {"Morning", "Morning 10:30–12:30", 630, 750, false},
    {"Afternoon", "Afternoon 13:30–15:30", 810, 930, false},
    {"Closing", "Closing 15:30–16:30", 930, 990, true},
};

const std::vector<Band> NO_BANDS{};

// ---- holidays ---------------------------------------------------------------------------

struct FixedHoliday {
    int month;
    int day;
    const char* name;
};

// The mask and the name lookup both read this list, so a new entry reaches both.
constexpr FixedHoliday FIXED_HOLIDAYS[] = {
    {2, 5, "Kashmir Solidarity Day"}, {3, 23, "Pakistan Day"},     {5, 1, "Labour Day"},
    {5, 28, "Youm-e-Takbeer"},        {8, 14, "Independence Day"}, {11, 9, "Iqbal Day"},
    {12, 25, "Quaid-e-Azam Day"},
};

// Bit d of FIXED_MASK[m] is set when day d of month m is a fixed-date holiday.
constexpr std::array<std::uint32_t, 13> fixed_mask() {
    // Months index the array directly, leaving entry 0 unused; days up to 31 fit in 32 bits.
    // February 5 sets bit 5 of entry 2.
    std::array<std::uint32_t, 13> mask{};
    for (const FixedHoliday& holiday : FIXED_HOLIDAYS)
        mask[holiday.month] |= std::uint32_t{1} << holiday.day;
    return mask;
}
constexpr std::array<std::uint32_t, 13> FIXED_MASK = fixed_mask();

// Month and day of a day number, by the civil-from-days arithmetic of the proleptic Gregorian
// calendar.
std::pair<int, int> month_and_day(long long day_number) {
    // Moves day 0 to March 1 of year 0, so that leap days end the counted years. Day 35 has
    // day-of-year 341 there, which gives mp 11 and then February 5.
    const long long z = day_number + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {month, day};
}

bool is_fixed_holiday(long long day_number) {
    const auto [month, day] = month_and_day(day_number);
    return (FIXED_MASK[month] >> day) & 1U;
}

const char* fixed_holiday_name(const QDate& day) {
    for (const FixedHoliday& holiday : FIXED_HOLIDAYS) {
        if (holiday.month == day.month() && holiday.day == day.day())
            return holiday.name;
    }
    return nullptr;
}

// Day number 0. pkt_clock counts from the same day, so its numbers can be looked up in the table
// directly.
const QDate EPOCH_DAY(1970, 1, 1);

// The listed holidays, sorted by day number, and every holiday (fixed or listed) of the days
// from 1970 to 2100 as one bit per day: the per-stamp test is one bit. Never changed once
// published.
constexpr long long BIT_DAYS = 48000;  // 1970-01-01 ... 2101-05-31
// The constructor expects valid dates in ascending order without duplicates: days[i] belongs to
// holidays[i], and listed() searches days by halving.
struct HolidayTable {
    std::vector<long long> days;
    std::vector<Holiday> holidays;  // the same order
    std::vector<std::uint64_t> bits;

    explicit HolidayTable(std::vector<Holiday> sorted) : holidays(std::move(sorted)) {
        days.reserve(holidays.size());
        for (const Holiday& holiday : holidays)
            days.push_back(EPOCH_DAY.daysTo(holiday.date));
        bits.assign(static_cast<std::size_t>(BIT_DAYS / 64 + 1), 0);
        // This walk over the whole range runs once per table, so that a later lookup needs no
        // calendar arithmetic.
        for (long long day = 0; day < BIT_DAYS; ++day) {
            if (is_fixed_holiday(day))
                set(day);
        }
        for (long long day : days) {
            // A listed date outside the bit range would index past the words; holiday() finds it
            // through listed() instead.
            if (day >= 0 && day < BIT_DAYS)
                set(day);
        }
    }
    // The day must lie in the bit range. Day 130 is bit 2 of word 2.
    void set(long long day) {
        bits[static_cast<std::size_t>(day / 64)] |= std::uint64_t{1} << (day % 64);
    }
    const Holiday* listed(long long day_number) const {
        const auto found = std::lower_bound(days.begin(), days.end(), day_number);
        if (found == days.end() || *found != day_number)
            return nullptr;
        return &holidays[static_cast<std::size_t>(found - days.begin())];
    }
    bool holiday(long long day) const {
        if (day >= 0 && day < BIT_DAYS)
            return (bits[static_cast<std::size_t>(day / 64)] >> (day % 64)) & 1U;
        return is_fixed_holiday(day) || listed(day) != nullptr;
    }
};

// Guards only the writers; a function-local static is ready at its first use, even during static
// initialisation.
std::mutex& listed_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Readers load the pointer without a lock; a replaced table is kept alive for the life of the
// process (the list is set at start-up and by tests, a handful of times).
std::atomic<const HolidayTable*> listed_table{nullptr};

const HolidayTable& table() {
    // The acquire load pairs with the release store in set_listed_holidays, so a reader that sees
    // the pointer also sees the finished table.
    if (const HolidayTable* set = listed_table.load(std::memory_order_acquire))
        return *set;
    static const HolidayTable built_in_only{{}};
    return built_in_only;
}

const char* const DAY_NAMES[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

void set_listed_holidays(std::vector<Holiday> holidays) {
    // An invalid date has to go first: daysTo returns 0 for it, which would mark 1970-01-01 as a
    // holiday.
    holidays.erase(std::remove_if(holidays.begin(), holidays.end(),
                                  [](const Holiday& holiday) { return !holiday.date.isValid(); }),
                   holidays.end());
    // Stable, so of one date listed twice the first stays first and is kept.
    std::stable_sort(holidays.begin(), holidays.end(),
                     [](const Holiday& a, const Holiday& b) { return a.date < b.date; });
    // std::unique removes adjacent repeats only, so it depends on the sort above.
    holidays.erase(std::unique(holidays.begin(), holidays.end(),
                               [](const Holiday& a, const Holiday& b) { return a.date == b.date; }),
                   holidays.end());
    // Built before the lock is taken, so other writers don't wait for the bit table to be filled.
    auto built = std::make_unique<HolidayTable>(std::move(holidays));

    std::lock_guard lock(listed_mutex());
    static std::vector<std::unique_ptr<HolidayTable>> kept;
    // The raw pointer is taken before the move below empties `built`. Readers may still hold
    // references into the former table, which is why `kept` frees nothing.
    listed_table.store(built.get(), std::memory_order_release);
    kept.push_back(std::move(built));
}

// Returns a copy of the list as cleaned and sorted; the fixed holidays are not in it.
std::vector<Holiday> listed_holidays() {
    return table().holidays;
}

std::optional<QString> holiday_name(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return std::nullopt;
    // The listed name wins when a date is both listed and fixed. Weekends are not excluded, so a
    // holiday on a Sunday has a name too.
    if (const Holiday* holiday = table().listed(EPOCH_DAY.daysTo(pkt_day)))
        return holiday->name;
    if (const char* name = fixed_holiday_name(pkt_day))
        return QString::fromUtf8(name);
    return std::nullopt;
}

bool is_holiday(long long pkt_day_number) {
    return table().holiday(pkt_day_number);
}

// Day 0 gives weekday (0 + 7 + 3) % 7 + 1 = 4, Thursday, and day -1 gives 3, Wednesday; adding 7
// keeps the remainder from going negative.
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
    // With the day floored, the remainder is not negative, so the minute stays within 0 to 1439.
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
    return weekday >= 1 && weekday <= 5 && !is_holiday(EPOCH_DAY.daysTo(pkt_day));
}

// Must agree with the QDate overload: same weekday numbers, same holiday table, but no QDate is
// made.
bool is_trading_day(const PktClock& clock) {
    return clock.weekday >= 1 && clock.weekday <= 5 && !is_holiday(clock.day);
}

// The date is ignored: Fridays open at the same minute as other days.
QTime session_open(const QDate&) {
    return at_minute(OPEN_MINUTE);
}

// Doesn't ask whether the day trades; a Saturday gets the Monday to Thursday close.
QTime session_close(const QDate& pkt_day) {
    return at_minute(is_friday(pkt_day) ? FRIDAY_CLOSE_MINUTE : CLOSE_MINUTE);
}

QTime capture_end(const QDate& pkt_day) {
    return at_minute(is_friday(pkt_day) ? FRIDAY_CAPTURE_END_MINUTE : CAPTURE_END_MINUTE);
}

// Compares within the moment's own PKT date, so the answer turns false again at midnight. The
// closing second itself counts.
bool at_or_after_session_close(const QDateTime& moment) {
    if (!moment.isValid())
        return false;
    const QDateTime pkt = to_pkt(moment);
    return whole_seconds(pkt.time()) >= session_close(pkt.date());
}

// There is no lower limit: the hours from midnight to the open count as well, on whatever day.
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
    // Both ends are included, so the whole last second still belongs to the window.
    return time >= session_open(pkt.date()) && time <= capture_end(pkt.date());
}

QDate last_trading_day_on_or_before(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return {};
    QDate day = pkt_day;
    // The given day is tested first and returned unchanged if it trades.
    while (!is_trading_day(day))
        day = day.addDays(-1);
    return day;
}

QDate previous_trading_day(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return {};
    return last_trading_day_on_or_before(pkt_day.addDays(-1));
}

QDate next_trading_day(const QDate& pkt_day) {
    if (!pkt_day.isValid())
        return {};
    QDate day = pkt_day.addDays(1);
    // The limit ends the search even if the listed holidays fill the whole span; the caller then
    // gets an invalid date and must check for it.
    for (int step = 0; step < 550; ++step, day = day.addDays(1)) {
        if (is_trading_day(day))
            return day;
    }
    return {};
}

// An invalid moment means now. The open phase includes the opening second but not the closing one,
// matching at_or_after_session_close.
MarketState market_state(const QDateTime& moment) {
    MarketState state;
    const QDateTime pkt = to_pkt(moment.isValid() ? moment : clock_now::utc());
    const QDate today = pkt.date();
    const QTime time = whole_seconds(pkt.time());
    // Tested before the weekday, so a holiday that falls on a weekend shows as a holiday, not just
    // as closed.
    if (const std::optional<QString> name = holiday_name(today)) {
        state.phase = MarketPhase::holiday;
        state.holiday = *name;
        state.next_open = next_trading_day(today);
        return state;
    }
    if (is_trading_day(today)) {
        if (time >= session_open(today) && time < session_close(today)) {
            state.phase = MarketPhase::open;
            return state;
        }
        // Past the close neither branch returns, and control falls to the end, where the next open
        // is a later day.
        if (time < session_open(today)) {
            state.phase =
                time >= at_minute(PRE_OPEN_MINUTE) ? MarketPhase::pre_open : MarketPhase::closed;
            state.next_open = today;
            return state;
        }
    }
    state.phase = MarketPhase::closed;
    state.next_open = next_trading_day(today);
    return state;
}

QString market_state_text(const MarketState& state) {
    switch (state.phase) {
        case MarketPhase::open:
            return QStringLiteral("Market open");
        case MarketPhase::pre_open:
            return QStringLiteral("Pre-open");
        case MarketPhase::holiday:
            return QStringLiteral("Holiday · ") + state.holiday;
        case MarketPhase::closed:
            break;
    }
    // An invalid date has weekday 0 and would index DAY_NAMES at -1, so it must leave here.
    if (!state.next_open.isValid())
        return QStringLiteral("Closed");
    return QStringLiteral("Closed · opens %1 %2")
        .arg(QLatin1String(DAY_NAMES[state.next_open.dayOfWeek() - 1]),
             session_open(state.next_open).toString(QStringLiteral("HH:mm")));
}

// Looks at the weekday alone, so holidays have bands too. Weekends get the empty list, over which
// the callers' loops simply find nothing.
const std::vector<Band>& bands_of_weekday(int weekday) {
    if (weekday >= 1 && weekday <= 4)
        return MONDAY_TO_THURSDAY;
    if (weekday == 5)
        return FRIDAY;
    return NO_BANDS;
}

// On a Monday, minute 630 is Morning because Opening stops before it, 930 is still Closing, and
// 931 gives null.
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

// Seconds are dropped, so on a Monday 15:30:59 is still in the closing band although market_state
// already says closed. The pointer refers to a static table and needs no freeing.
const Band* band_of(const QDateTime& moment) {
    if (!moment.isValid())
        return nullptr;
    const QDateTime pkt = to_pkt(moment);
    const QTime time = pkt.time();
    return band_at(pkt.date().dayOfWeek(), time.hour() * 60 + time.minute());
}

// The same key can start at different times: "Closing" gives 14:30 on a Monday and 15:30 on a
// Friday. "Midday" on a Friday gives an empty text.
QString band_start_text(std::string_view key, int weekday) {
    for (const Band& band : bands_of_weekday(weekday)) {
        if (key == band.key)
            return at_minute(band.start_minute).toString(QStringLiteral("HH:mm"));
    }
    return {};
}

}  // namespace trading_calendar
