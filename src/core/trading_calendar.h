#pragma once
// The exchange's trading calendar, in one place: the trading days and holidays, the session
// times, the window in which live prices are captured, the PKT date of a moment, the intraday
// time bands and the market's state. Every store, engine and page asks here, so a time of the
// exchange is written once.
//
// Every moment is read in PKT (a fixed UTC+5), whatever zone it carries and whatever zone the
// computer is in; trading days are PKT dates, never the computer's local date.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trading_calendar {

// Minutes after PKT midnight of the fixed times of a session.
inline constexpr int OPEN_MINUTE = 9 * 60 + 30;  // 09:30, every trading day
inline constexpr int NEAR_OPEN_END_MINUTE =
    9 * 60 + 45;  // 09:45, a candle first seen by then captured the open
inline constexpr int CLOSE_MINUTE = 15 * 60 + 30;          // 15:30, Monday to Thursday
inline constexpr int FRIDAY_CLOSE_MINUTE = 16 * 60 + 30;   // 16:30, Friday
inline constexpr int CAPTURE_END_MINUTE = 18 * 60;         // 18:00, Monday to Thursday
inline constexpr int FRIDAY_CAPTURE_END_MINUTE = 19 * 60;  // 19:00, Friday

// PKT is a fixed offset from UTC, without daylight saving.
inline constexpr int PKT_OFFSET_SECONDS = 5 * 3600;

// A moment on the PKT clock, worked out by arithmetic alone: for readers of many stored stamps,
// where a QDateTime per stamp would cost more than the rest of the work.
struct PktClock {
    long long day = 0;      // days since 1970-01-01, PKT
    int weekday = 0;        // 1 = Monday ... 7 = Sunday
    int minute_of_day = 0;  // minutes after PKT midnight, 0 ... 1439

    bool operator==(const PktClock&) const = default;
};
// The PKT clock of an instant given as milliseconds since 1970-01-01T00:00:00Z (negative ones
// included).
PktClock pkt_clock(long long utc_ms);

// The moment in PKT (an invalid moment stays invalid).
QDateTime to_pkt(const QDateTime& moment);
// The PKT calendar date of a moment; an invalid moment gives an invalid date.
QDate pkt_date(const QDateTime& moment);
// Today's PKT date on the program's clock.
QDate pkt_today();
// The same as YYYY-MM-DD text.
std::string pkt_date_text(const QDateTime& moment);

// ---- holidays -------------------------------------------------------------------------
// A day the exchange is closed on although it is a weekday: the fixed-date public holidays,
// built in and the same every year (5 February, 23 March, 1 May, 28 May, 14 August, 9 November,
// 25 December), and the listed ones (the moving holidays and the closures the exchange
// announces, from config/holidays.json).
struct Holiday {
    QDate date;
    QString name;

    bool operator==(const Holiday&) const = default;
};

// Replaces the listed holidays for the whole process (start-up, tests); safe while other
// threads ask the calendar. Invalid dates are dropped; of one date listed twice the first name
// is kept. A listed date also a fixed-date holiday shows the listed name.
void set_listed_holidays(std::vector<Holiday> holidays);
// The listed holidays, in date order.
std::vector<Holiday> listed_holidays();

// The holiday's name when `pkt_day` is a holiday (any weekday), none otherwise.
std::optional<QString> holiday_name(const QDate& pkt_day);
// The same test by day number (days since 1970-01-01): a few integer steps and a binary search,
// for readers of many stamps.
bool is_holiday(long long pkt_day_number);

// Monday to Friday, except the holidays.
bool is_trading_day(const QDate& pkt_day);
// The same for a clock from pkt_clock, without building a date.
bool is_trading_day(const PktClock& clock);
// Session open and close of a trading day (PKT): 09:30, and 15:30 (Friday 16:30).
QTime session_open(const QDate& pkt_day);
QTime session_close(const QDate& pkt_day);
// The end of the live capture window: 18:00 (Friday 19:00).
QTime capture_end(const QDate& pkt_day);

// At or after the session close of its PKT day, to the whole second (15:30:00 counts).
bool at_or_after_session_close(const QDateTime& moment);
// At or before 09:45:00 PKT, to the whole second (the date does not matter).
bool near_open(const QDateTime& moment);
// A trading day between 09:30:00 and the capture end, both included, to the whole second.
// Live prices (snapshots, live candles, the index candle) are taken only inside it: outside it
// the market watch still shows the last session's prices.
bool in_live_capture_window(const QDateTime& moment);

// The latest trading day on or before `pkt_day` (a Saturday or Sunday gives the Friday before,
// holidays skipped).
QDate last_trading_day_on_or_before(const QDate& pkt_day);
// The trading day before `pkt_day`.
QDate previous_trading_day(const QDate& pkt_day);
// The first trading day after `pkt_day`; invalid when none comes within a year and a half (a
// holidays file that lists every day).
QDate next_trading_day(const QDate& pkt_day);

// ---- market state ---------------------------------------------------------------------
// The pre-open period: from 09:15 to the open of a trading day.
inline constexpr int PRE_OPEN_MINUTE = 9 * 60 + 15;

enum class MarketPhase { open, pre_open, closed, holiday };

struct MarketState {
    MarketPhase phase = MarketPhase::closed;
    QString holiday;  // the holiday's name when phase == holiday
    QDate next_open;  // the trading day of the next open (today before it), when not open
    bool operator==(const MarketState&) const = default;
};

// The exchange at `moment` (read in PKT): open from 09:30 to the session close of a trading day
// (the close itself counts as closed), pre-open from 09:15, a holiday all day long on a holiday,
// closed otherwise.
MarketState market_state(const QDateTime& moment);
// "Market open", "Pre-open", "Holiday · {name}" or "Closed · opens {Ddd} 09:30" (English day
// names, whatever the computer's language; "Closed" alone when no open is in sight).
QString market_state_text(const MarketState& state);
// Pages that wait for a session say this instead of "Building history" while the market is
// not open.
inline constexpr const char* MARKET_CLOSED_WAITING_TEXT =
    "Market closed: intraday history resumes at 09:30 PKT";

// One intraday band of the trading day: its key ("Opening", "Morning", "Midday", "Afternoon",
// "Closing"), its label ("Opening 09:30–10:30", en dashes), its minutes [start, end) after PKT
// midnight. The last band of a day also holds its final minute (15:30:00 to 15:30:59).
struct Band {
    const char* key;
    const char* label;
    int start_minute;
    int end_minute;
    bool includes_end_minute;
};

// The band keys in the order of the day.
inline constexpr const char* BAND_KEYS[] = {"Opening", "Morning", "Midday", "Afternoon", "Closing"};

// The bands of a PKT weekday (1 = Monday ... 7 = Sunday) in the order of the day; none on
// Saturday and Sunday. Friday has no "Midday" (the prayer break is not measured).
const std::vector<Band>& bands_of_weekday(int weekday);
// The band of a PKT weekday and minute after midnight; nullptr outside every band.
const Band* band_at(int weekday, int minute_of_day);
// The band of a moment read in PKT; nullptr on weekends, before 09:30, in the Friday break and
// after the last band.
const Band* band_of(const QDateTime& moment);
// "HH:MM" of the start of a band key on a PKT weekday ("Closing" begins 14:30, Friday 15:30);
// empty for an unknown key or a weekday without that band.
QString band_start_text(std::string_view key, int weekday);

}  // namespace trading_calendar
