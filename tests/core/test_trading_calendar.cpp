// The trading calendar: PKT dates and clocks of moments given in any zone, the session times,
// the live capture window, the intraday bands, the holidays and the market's state; and the
// holidays file the trader keeps.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/holidays_file.h"
#include "core/trading_calendar.h"
#include "test_support.h"

#include <QTest>
#include <QTimeZone>

#include <memory>

namespace tc = trading_calendar;

namespace {

// 2026-03-02 is a Monday.
const QDate MONDAY(2026, 3, 2);
// The named days are counted from MONDAY and run from 3 to 8 March 2026. Moving MONDAY to another
// weekday would break the tables that rely on the Friday hours and the weekend.
const QDate TUESDAY = MONDAY.addDays(1);
const QDate THURSDAY = MONDAY.addDays(3);
const QDate FRIDAY = MONDAY.addDays(4);
const QDate SATURDAY = MONDAY.addDays(5);
const QDate SUNDAY = MONDAY.addDays(6);

// The zone is given explicitly, so the expected results do not depend on the zone of the computer
// that runs the tests.
QDateTime pkt(const QDate& day, const QTime& time) {
    return QDateTime(day, time, pkt_zone());
}

// Same moment type in another zone, used to show that the calendar converts to PKT (five hours
// ahead) before it looks at the date or the clock.
QDateTime utc(const QDate& day, const QTime& time) {
    return QDateTime(day, time, QTimeZone::utc());
}

// Around Eid in March 2026: the listed Eid on Friday 20 March runs into the weekend and into
// Monday 23 March, Pakistan Day (built in).
const QDate EID(2026, 3, 20);
// With Eid listed, this Thursday and the Tuesday after Pakistan Day are neighbouring trading days,
// with four closed days between them.
const QDate BEFORE_EID = EID.addDays(-1);  // Thursday
const QDate PAKISTAN_DAY(2026, 3, 23);
const QDate AFTER_PAKISTAN_DAY = PAKISTAN_DAY.addDays(1);  // Tuesday

// Replaces the whole list, so a test that calls it does not add to earlier entries. The 2150 entry
// checks that a listed date far ahead is still found.
void list_eid() {
    tc::set_listed_holidays(
        {{EID, QStringLiteral("Eid ul-Fitr")}, {QDate(2150, 6, 3), QStringLiteral("Far ahead")}});
}

}  // namespace

// The clock and the listed holidays are state shared by the whole process, and the calendar
// functions answer from them. Tests that need Eid call list_eid first, and tests of the file go
// through load_listed_holidays, which sets the same list. The other answers depend only on the day
// or moment passed in.
class TestTradingCalendar : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and, for tables, after each row. Without it a
    // FixedClock or a holiday list from one test would change the dates and trading days seen by
    // the next.
    void cleanup() {
        set_clock(nullptr);
        tc::set_listed_holidays({});
    }

    void pkt_clock_matches_the_zone_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("epoch") << utc(QDate(1970, 1, 1), QTime(0, 0));
        // In PKT this is 23:59:59.999 on 29 January; the next row, one millisecond later, is
        // midnight on the 30th.
        QTest::newRow("last UTC second of a PKT day")
            << utc(QDate(2025, 1, 29), QTime(18, 59, 59, 999));
        QTest::newRow("first UTC second of the next") << utc(QDate(2025, 1, 29), QTime(19, 0));
        QTest::newRow("session open") << pkt(MONDAY, QTime(9, 30));
        QTest::newRow("sunday night") << pkt(SUNDAY, QTime(23, 59, 59));
        // In PKT this is 23:59:30 on 31 December 1969, or -30 seconds from the PKT midnight that
        // starts 1970. Division that cuts toward zero would give day 0, minute 0; the right answer
        // is day -1, minute 1439.
        QTest::newRow("before 1970, mid-minute") << utc(QDate(1969, 12, 31), QTime(18, 59, 30));
        QTest::newRow("leap day") << pkt(QDate(2024, 2, 29), QTime(12, 1));
    }

    // Qt's zone conversion is the reference for the plain numbers of PktClock: days since
    // 1970-01-01, weekday from 1 for Monday to 7 for Sunday, and minutes since midnight, so 09:30
    // is 570.
    void pkt_clock_matches_the_zone() {
        QFETCH(QDateTime, moment);
        const QDateTime in_pkt = moment.toTimeZone(pkt_zone());
        const tc::PktClock clock = tc::pkt_clock(moment.toMSecsSinceEpoch());
        QCOMPARE(clock.day, QDate(1970, 1, 1).daysTo(in_pkt.date()));
        QCOMPARE(clock.weekday, in_pkt.date().dayOfWeek());
        QCOMPARE(clock.minute_of_day, in_pkt.time().hour() * 60 + in_pkt.time().minute());
        QCOMPARE(tc::pkt_date(moment), in_pkt.date());
    }

    void pkt_dates_ignore_the_given_zone() {
        // 19:00 UTC is already the next day in PKT; the computer's zone plays no part.
        const QDateTime evening = utc(QDate(2026, 3, 1), QTime(19, 0));
        QCOMPARE(tc::pkt_date_text(evening), std::string("2026-03-02"));
        // One second earlier is 23:59:59 on 1 March in PKT, so the date turns exactly at 19:00
        // UTC.
        QCOMPARE(tc::pkt_date_text(evening.addSecs(-1)), std::string("2026-03-01"));
        // An invalid moment gives an empty text and an invalid date, not a date near 1970.
        QCOMPARE(tc::pkt_date_text(QDateTime()), std::string());
        QVERIFY(!tc::pkt_date(QDateTime()).isValid());
        // pkt_today takes its moment from the replaceable clock. The fixed one stands on Sunday 1
        // March in UTC, yet the answer has to be Monday. The cleanup slot removes it again.
        set_clock(std::make_shared<FixedClock>(evening));
        QCOMPARE(tc::pkt_today(), MONDAY);
    }

    // "previous" is strictly before the day, while "on_or_before" may be the day itself; the two
    // differ on each trading day and agree on the weekend.
    void session_times_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("trading");
        QTest::addColumn<QTime>("close");
        QTest::addColumn<QTime>("capture_end");
        QTest::addColumn<QDate>("previous");
        QTest::addColumn<QDate>("on_or_before");
        // Three days back is Friday 27 February, so the step also crosses a month's end.
        QTest::newRow("monday") << MONDAY << true << QTime(15, 30) << QTime(18, 0)
                                << MONDAY.addDays(-3) << MONDAY;
        QTest::newRow("thursday") << THURSDAY << true << QTime(15, 30) << QTime(18, 0)
                                  << THURSDAY.addDays(-1) << THURSDAY;
        // Friday closes an hour later, and the capture end moves with it: 15:30 and 18:00 become
        // 16:30 and 19:00, two and a half hours after the close in both cases.
        QTest::newRow("friday") << FRIDAY << true << QTime(16, 30) << QTime(19, 0) << THURSDAY
                                << FRIDAY;
        // Weekend days still get the Monday to Thursday times. A valid session_close therefore
        // does not mean that the market trades that day; is_trading_day has to be asked as well.
        QTest::newRow("saturday") << SATURDAY << false << QTime(15, 30) << QTime(18, 0) << FRIDAY
                                  << FRIDAY;
        QTest::newRow("sunday") << SUNDAY << false << QTime(15, 30) << QTime(18, 0) << FRIDAY
                                << FRIDAY;
    }

    void session_times() {
        QFETCH(QDate, day);
        QFETCH(bool, trading);
        QFETCH(QTime, close);
        QFETCH(QTime, capture_end);
        QFETCH(QDate, previous);
        QFETCH(QDate, on_or_before);
        QCOMPARE(tc::is_trading_day(day), trading);
        QCOMPARE(tc::session_open(day), QTime(9, 30));
        QCOMPARE(tc::session_close(day), close);
        QCOMPARE(tc::capture_end(day), capture_end);
        QCOMPARE(tc::previous_trading_day(day), previous);
        QCOMPARE(tc::last_trading_day_on_or_before(day), on_or_before);
    }

    // Invalid input has a quiet answer everywhere: false, an invalid date or a null band. A caller
    // may pass an unset moment on without checking it first, but must check what comes back.
    void invalid_days_are_no_trading_days() {
        QVERIFY(!tc::is_trading_day(QDate()));
        QVERIFY(!tc::previous_trading_day(QDate()).isValid());
        QVERIFY(!tc::in_live_capture_window(QDateTime()));
        QVERIFY(!tc::at_or_after_session_close(QDateTime()));
        QVERIFY(!tc::near_open(QDateTime()));
        QVERIFY(tc::band_of(QDateTime()) == nullptr);
    }

    // Live prices are taken Monday to Friday from 09:30 to 18:00, Friday to 19:00, both ends
    // included to the whole second.
    void live_capture_window_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("inside");
        // The fraction is cut, not rounded: 09:29:59.900 counts as 09:29:59 and is outside, though
        // it is only 100 ms from the open.
        QTest::newRow("monday 09:29:59") << pkt(MONDAY, QTime(9, 29, 59, 900)) << false;
        QTest::newRow("monday at the open") << pkt(MONDAY, QTime(9, 30)) << true;
        // Cut to 18:00:00, which is still inside; the first moment outside is 18:00:01.
        QTest::newRow("monday 18:00:00.400") << pkt(MONDAY, QTime(18, 0, 0, 400)) << true;
        QTest::newRow("tuesday 18:00:01") << pkt(TUESDAY, QTime(18, 0, 1)) << false;
        QTest::newRow("monday small hours") << pkt(MONDAY, QTime(3, 0)) << false;
        // Past Monday's end of 18:00 but before Friday's of 19:00, so the end must be chosen by
        // the PKT weekday.
        QTest::newRow("friday 18:30") << pkt(FRIDAY, QTime(18, 30)) << true;
        QTest::newRow("friday 19:00:00") << pkt(FRIDAY, QTime(19, 0)) << true;
        QTest::newRow("friday 19:00:01") << pkt(FRIDAY, QTime(19, 0, 1)) << false;
        QTest::newRow("saturday midday") << pkt(SATURDAY, QTime(11, 0)) << false;
        QTest::newRow("sunday midday") << pkt(SUNDAY, QTime(11, 0)) << false;
        // 04:30 UTC is 09:30 PKT; 13:30 UTC on a Friday is 18:30 PKT.
        QTest::newRow("given in UTC") << utc(MONDAY, QTime(4, 30)) << true;
        QTest::newRow("friday evening given in UTC") << utc(FRIDAY, QTime(13, 30)) << true;
        // 23:00 UTC on Friday is already 04:00 Saturday in PKT.
        QTest::newRow("UTC friday night") << utc(FRIDAY, QTime(23, 0)) << false;
    }

    void live_capture_window() {
        QFETCH(QDateTime, moment);
        QFETCH(bool, inside);
        QCOMPARE(tc::in_live_capture_window(moment), inside);
    }

    void open_and_close_marks_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("near_open");
        QTest::addColumn<bool>("after_close");
        // The mark lasts to 15 minutes after the open, with the whole last second included:
        // 09:45:00.900 is in, 09:45:01 is out.
        QTest::newRow("09:45:00.900") << pkt(MONDAY, QTime(9, 45, 0, 900)) << true << false;
        QTest::newRow("09:45:01") << pkt(MONDAY, QTime(9, 45, 1)) << false << false;
        QTest::newRow("15:29:59.999") << pkt(MONDAY, QTime(15, 29, 59, 999)) << false << false;
        // The close itself already counts as after the close, while one millisecond earlier does
        // not.
        QTest::newRow("15:30:00") << pkt(MONDAY, QTime(15, 30)) << false << true;
        // At 15:30 on a Friday the session has another hour to run, so the answer differs from
        // Monday's at the same time.
        QTest::newRow("friday 15:30") << pkt(FRIDAY, QTime(15, 30)) << false << false;
        QTest::newRow("friday 16:30") << pkt(FRIDAY, QTime(16, 30)) << false << true;
        QTest::newRow("10:30 UTC is 15:30 PKT") << utc(MONDAY, QTime(10, 30)) << false << true;
    }

    void open_and_close_marks() {
        QFETCH(QDateTime, moment);
        QFETCH(bool, near_open);
        QFETCH(bool, after_close);
        QCOMPARE(tc::near_open(moment), near_open);
        QCOMPARE(tc::at_or_after_session_close(moment), after_close);
    }

    // A band holds its first minute and not its last: 10:30 is Morning, not Opening. The closing
    // band is the exception and keeps its last minute. An empty key in the table means that no
    // band is expected.
    void bands_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("before the open") << pkt(THURSDAY, QTime(9, 29, 59)) << ""
                                         << "";
        QTest::newRow("opening") << pkt(THURSDAY, QTime(9, 30)) << "Opening"
                                 << "Opening 09:30\u201310:30";
        QTest::newRow("morning") << pkt(THURSDAY, QTime(10, 30)) << "Morning"
                                 << "Morning 10:30\u201312:00";
        QTest::newRow("thursday 12:34") << pkt(THURSDAY, QTime(12, 34)) << "Midday"
                                        << "Midday 12:00\u201313:30";
        QTest::newRow("afternoon") << pkt(THURSDAY, QTime(14, 29, 59)) << "Afternoon"
                                   << "Afternoon 13:30\u201314:30";
        QTest::newRow("closing") << pkt(THURSDAY, QTime(14, 30)) << "Closing"
                                 << "Closing 14:30\u201315:30";
        // Bands work in whole minutes, so all of 15:30 belongs to Closing and 15:31 is the first
        // minute outside. at_or_after_session_close is already true from 15:30:00, so for that
        // minute both hold.
        QTest::newRow("15:30:45 still closing") << pkt(THURSDAY, QTime(15, 30, 45)) << "Closing"
                                                << "Closing 14:30\u201315:30";
        QTest::newRow("15:31 after the close") << pkt(THURSDAY, QTime(15, 31)) << ""
                                               << "";
        QTest::newRow("friday morning runs longer") << pkt(FRIDAY, QTime(12, 29)) << "Morning"
                                                    << "Morning 10:30\u201312:30";
        // Friday has no Midday band. Morning runs on to 12:30, and from then until Afternoon
        // starts at 13:30 there is no band at all, though the session has not closed.
        QTest::newRow("friday break") << pkt(FRIDAY, QTime(12, 34)) << ""
                                      << "";
        QTest::newRow("friday afternoon") << pkt(FRIDAY, QTime(13, 30)) << "Afternoon"
                                          << "Afternoon 13:30\u201315:30";
        QTest::newRow("friday 16:30:59") << pkt(FRIDAY, QTime(16, 30, 59)) << "Closing"
                                         << "Closing 15:30\u201316:30";
        QTest::newRow("friday 16:31") << pkt(FRIDAY, QTime(16, 31)) << ""
                                      << "";
        QTest::newRow("saturday") << pkt(SATURDAY, QTime(11, 0)) << ""
                                  << "";
        QTest::newRow("given in UTC") << utc(THURSDAY, QTime(4, 30)) << "Opening"
                                      << "Opening 09:30\u201310:30";
    }

    void bands() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, key);
        QFETCH(QString, label);
        const tc::Band* band = tc::band_of(moment);
        // The pointer is null outside the bands, so it is tested before it is followed. Qt treats
        // a null QString and an empty one as equal, so this matches the table's "".
        QCOMPARE(band ? QString::fromUtf8(band->key) : QString(), key);
        QCOMPARE(band ? QString::fromUtf8(band->label) : QString(), label);
        // The minute form gives the same band as the moment.
        const tc::PktClock clock = tc::pkt_clock(moment.toMSecsSinceEpoch());
        // This compares pointers, so both functions must hand out the very same Band and not an
        // equal copy.
        QCOMPARE(tc::band_at(clock.weekday, clock.minute_of_day), band);
    }

    // The second argument is the weekday, 1 for Monday to 7 for Sunday. Closing starts at 14:30 on
    // a Monday but at 15:30 on a Friday (5). An unknown key, a band the day lacks or a weekend day
    // gives an empty text.
    void band_start_texts() {
        QCOMPARE(tc::band_start_text("Closing", 1), QStringLiteral("14:30"));
        QCOMPARE(tc::band_start_text("Closing", 5), QStringLiteral("15:30"));
        QCOMPARE(tc::band_start_text("Opening", 3), QStringLiteral("09:30"));
        QCOMPARE(tc::band_start_text("Midday", 5), QString());
        QCOMPARE(tc::band_start_text("Closing", 6), QString());
        QCOMPARE(tc::band_start_text("Lunch", 1), QString());
    }

    void holidays_are_no_trading_days_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("holiday");  // empty: a trading day
        QTest::newRow("built-in, on a Monday") << PAKISTAN_DAY << "Pakistan Day";
        // A built-in holiday is kept by month and day with no year, which is why 2028, 2150 and
        // 1969 all find theirs.
        QTest::newRow("built-in, every year") << QDate(2028, 12, 25) << "Quaid-e-Azam Day";
        QTest::newRow("built-in 28 May") << QDate(2025, 5, 28) << "Youm-e-Takbeer";
        QTest::newRow("listed") << EID << "Eid ul-Fitr";
        QTest::newRow("listed, far ahead") << QDate(2150, 6, 3) << "Far ahead";
        QTest::newRow("built-in, far ahead") << QDate(2150, 3, 23) << "Pakistan Day";
        QTest::newRow("far ahead") << QDate(2150, 3, 24) << "";
        // Rows with an empty holiday must fall on a weekday, as the test also expects them to be
        // trading days.
        QTest::newRow("the day after a built-in one") << QDate(2026, 2, 6) << "";
        QTest::newRow("an ordinary Tuesday") << AFTER_PAKISTAN_DAY << "";
        QTest::newRow("leap day") << QDate(2028, 2, 29) << "";
        // The day number is -7 here, so the lookup by number must also work below zero.
        QTest::newRow("before 1970") << QDate(1969, 12, 25) << "Quaid-e-Azam Day";
    }

    void holidays_are_no_trading_days() {
        QFETCH(QDate, day);
        QFETCH(QString, holiday);
        list_eid();
        // holiday_name gives no value on an ordinary day; that is turned into the empty text the
        // table uses for it.
        QCOMPARE(tc::holiday_name(day).value_or(QString()), holiday);
        QCOMPARE(tc::is_trading_day(day), holiday.isEmpty());
        // The day-number forms, for readers of many stamps, agree with the date forms.
        QCOMPARE(tc::is_holiday(QDate(1970, 1, 1).daysTo(day)), !holiday.isEmpty());
        // 11:00 is inside the capture window on any weekday, so a refusal can only come from the
        // holiday and not from the hour.
        const tc::PktClock clock = tc::pkt_clock(pkt(day, QTime(11, 0)).toMSecsSinceEpoch());
        QCOMPARE(tc::is_trading_day(clock), holiday.isEmpty());
        // Nothing live is captured on a holiday.
        QCOMPARE(tc::in_live_capture_window(pkt(day, QTime(11, 0))), holiday.isEmpty());
    }

    void trading_days_skip_holidays() {
        list_eid();
        // From Tuesday 24 March the search passes Pakistan Day, Sunday, Saturday and the listed
        // Eid before it stops at Thursday 19 March. Weekends, built-in and listed days must all be
        // tested at each step.
        QCOMPARE(tc::previous_trading_day(AFTER_PAKISTAN_DAY), BEFORE_EID);
        QCOMPARE(tc::last_trading_day_on_or_before(PAKISTAN_DAY), BEFORE_EID);
        QCOMPARE(tc::next_trading_day(BEFORE_EID), AFTER_PAKISTAN_DAY);
        QCOMPARE(tc::next_trading_day(QDate(2026, 3, 6)), QDate(2026, 3, 9));  // Fri -> Mon
        // Taking the list away makes Eid a trading day again; the built-in day stays.
        tc::set_listed_holidays({});
        // With the list empty, Friday 20 March trades again, so the same search now stops one
        // trading day sooner.
        QCOMPARE(tc::previous_trading_day(AFTER_PAKISTAN_DAY), EID);
        QVERIFY(!tc::is_trading_day(PAKISTAN_DAY));
        // A list that closes every day for years leaves no next open, rather than a hang.
        std::vector<tc::Holiday> every_day;
        // Closes all of 2030 and 2031, 730 days in a row. The first day off the list is 1 January
        // 2032, so the search from 31 December 2029 has to give up before it gets that far.
        for (QDate day(2030, 1, 1); day.year() < 2032; day = day.addDays(1))
            every_day.push_back({day, QStringLiteral("Closed")});
        tc::set_listed_holidays(every_day);
        QVERIFY(!tc::next_trading_day(QDate(2029, 12, 31)).isValid());
        // At 16:00 on that Monday the session is over and there is no next open to name, so the
        // text ends after "Closed", without the "opens" part.
        QCOMPARE(tc::market_state_text(tc::market_state(pkt(QDate(2029, 12, 31), QTime(16, 0)))),
                 QStringLiteral("Closed"));
    }

    void a_list_keeps_one_holiday_per_date_in_order() {
        // The entries are out of order, one has an invalid date and 17 June comes twice. The list
        // is expected sorted by date, without the invalid entry, and with the first name given for
        // 17 June, "Ashura" and not "again".
        tc::set_listed_holidays({{QDate(2026, 6, 17), QStringLiteral("Ashura")},
                                 {QDate(), QStringLiteral("nothing")},
                                 {QDate(2026, 5, 27), QStringLiteral("Eid ul-Adha")},
                                 {QDate(2026, 6, 17), QStringLiteral("again")},
                                 {QDate(2026, 5, 1), QStringLiteral("Labour Day closure")}});
        const std::vector<tc::Holiday> expected{
            {QDate(2026, 5, 1), QStringLiteral("Labour Day closure")},
            {QDate(2026, 5, 27), QStringLiteral("Eid ul-Adha")},
            {QDate(2026, 6, 17), QStringLiteral("Ashura")}};
        QCOMPARE(tc::listed_holidays(), expected);
        // A listed built-in date shows the listed name.
        QCOMPARE(*tc::holiday_name(QDate(2026, 5, 1)), QStringLiteral("Labour Day closure"));
    }

    // Pre-open runs from 09:15 to the open; the close itself counts as closed.
    void market_state_texts_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        // The weekday shown is that of the next trading day's open, so on both weekend days it is
        // Monday.
        QTest::newRow("saturday") << pkt(SATURDAY, QTime(11, 0)) << "Closed · opens Mon 09:30";
        QTest::newRow("sunday night") << pkt(SUNDAY, QTime(23, 59)) << "Closed · opens Mon 09:30";
        QTest::newRow("tuesday night") << pkt(TUESDAY, QTime(22, 0)) << "Closed · opens Wed 09:30";
        // On a trading day before 09:15 the next open is the same day's, so the search has to
        // start from the day itself and not from the day after.
        QTest::newRow("after midnight, before pre-open")
            << pkt(TUESDAY, QTime(3, 0)) << "Closed · opens Tue 09:30";
        QTest::newRow("last second before pre-open")
            << pkt(TUESDAY, QTime(9, 14, 59)) << "Closed · opens Tue 09:30";
        QTest::newRow("pre-open begins") << pkt(TUESDAY, QTime(9, 15)) << "Pre-open";
        QTest::newRow("last second of pre-open") << pkt(TUESDAY, QTime(9, 29, 59)) << "Pre-open";
        QTest::newRow("open") << pkt(TUESDAY, QTime(9, 30)) << "Market open";
        QTest::newRow("given in UTC") << utc(TUESDAY, QTime(6, 0)) << "Market open";
        QTest::newRow("last second of the session")
            << pkt(THURSDAY, QTime(15, 29, 59)) << "Market open";
        QTest::newRow("close") << pkt(THURSDAY, QTime(15, 30)) << "Closed · opens Fri 09:30";
        QTest::newRow("friday's longer session") << pkt(FRIDAY, QTime(16, 0)) << "Market open";
        QTest::newRow("friday close") << pkt(FRIDAY, QTime(16, 30)) << "Closed · opens Mon 09:30";
        QTest::newRow("listed holiday") << pkt(EID, QTime(11, 0)) << "Holiday · Eid ul-Fitr";
        // 09:20 would be pre-open on a trading day; the holiday is decided first and hides it.
        QTest::newRow("built-in holiday, at pre-open time")
            << pkt(PAKISTAN_DAY, QTime(9, 20)) << "Holiday · Pakistan Day";
        // After Thursday's close the next open is five days off, past Eid, the weekend and
        // Pakistan Day. The text names only the weekday, "Tue", and not the date.
        QTest::newRow("the day before a holiday")
            << pkt(BEFORE_EID, QTime(16, 0)) << "Closed · opens Tue 09:30";
        QTest::newRow("the morning before a holiday")
            << pkt(BEFORE_EID, QTime(9, 0)) << "Closed · opens Thu 09:30";
    }

    void market_state_texts() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        list_eid();
        QCOMPARE(tc::market_state_text(tc::market_state(moment)), text);
    }

    void holidays_file_bad_input_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("used");   // "YYYY-MM-DD name" of each holiday used
        QTest::addColumn<QStringList>("named");  // what each skipped line names, in order
        QTest::addColumn<bool>("damaged");
        QTest::newRow("good") << QByteArray(R"([{"date": "2026-03-20", "name": "Eid ul-Fitr"},
            {"date": "2026-06-26", "name": "Ashura"}])")
                              << QStringList{"2026-03-20 Eid ul-Fitr", "2026-06-26 Ashura"}
                              << QStringList{} << false;
        // Only zero-padded YYYY-MM-DD text for a real day is taken; even a leading blank is
        // refused. A skipped line names the date as it was written, the number 20260320 included,
        // and where there is no date it names the entry's place, counted from 1: "entry 5".
        QTest::newRow("bad dates") << QByteArray(R"([{"date": "2026-02-30", "name": "a"},
            {"date": "20-03-2026", "name": "b"}, {"date": "2026-3-20", "name": "c"},
            {"date": 20260320, "name": "d"}, {"name": "e"}, {"date": " 2026-03-20", "name": "f"},
            {"date": "2026-03-21", "name": "kept"}])")
                                   << QStringList{"2026-03-21 kept"}
                                   << QStringList{"2026-02-30", "20-03-2026", "2026-3-20",
                                                  "20260320",   "entry 5",    " 2026-03-20"}
                                   << false;
        // The first entry for a date wins, and the later one is reported by its place and not
        // dropped silently.
        QTest::newRow("duplicates")
            << QByteArray(R"([{"date": "2026-03-20", "name": "first"},
            {"date": "2026-03-20", "name": "second"}])")
            << QStringList{"2026-03-20 first"} << QStringList{"entry 2"} << false;
        // A missing or blank name keeps the holiday under the default "Exchange holiday", but a
        // name that is not text, such as 7, drops the entry even though its date is good.
        QTest::newRow("junk entries and names")
            << QByteArray(R"([3, "2026-03-20", null, [], {"date": "2026-03-22", "name": 7},
                {"date": "2026-03-23"}, {"date": "2026-03-24", "name": "  "}])")
            << QStringList{"2026-03-23 Exchange holiday", "2026-03-24 Exchange holiday"}
            << QStringList{"entry 1", "entry 2", "entry 3", "entry 4", "7"} << false;
        // A single object in place of the list makes the whole file damaged: nothing is used, and
        // no entries are reported one by one.
        QTest::newRow("not a list") << QByteArray(R"({"date": "2026-03-20", "name": "Eid"})")
                                    << QStringList{} << QStringList{} << true;
        QTest::newRow("junk") << QByteArray("\xff\xfe not json [") << QStringList{} << QStringList{}
                              << true;
        // A file that exists but holds nothing is damaged, not missing, so it is logged.
        QTest::newRow("empty") << QByteArray() << QStringList{} << QStringList{} << true;
    }

    void holidays_file_bad_input() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, used);
        QFETCH(QStringList, named);
        QFETCH(bool, damaged);
        TemporaryDataRoot root;
        const AppPaths& paths = app_paths();
        write_file_bytes(paths.HOLIDAYS_FILE, content.toStdString());
        // Leaves an old holiday in place first. If a damaged file left the list alone, this date
        // would show up in the comparison below and fail the rows that expect no holidays.
        tc::set_listed_holidays({{QDate(2020, 1, 1), QStringLiteral("left from before")}});

        const HolidaysFileRead read = load_listed_holidays(paths.HOLIDAYS_FILE);
        QStringList got;
        // Read from the calendar and not from the load's result, which proves that loading also
        // puts the holidays into use.
        for (const tc::Holiday& holiday : tc::listed_holidays())
            got << holiday.date.toString(Qt::ISODate) + " " + holiday.name;
        QCOMPARE(got, used);
        QCOMPARE(read.state == JsonFileState::damaged, damaged);
        // QCOMPARE ends the test when the counts differ, so the loop below can index both lists
        // without running past the end of either.
        QCOMPARE(int(read.skipped.size()), int(named.size()));
        for (int i = 0; i < named.size(); ++i) {
            // Only the telling part of each line is checked, so the wording around it may change.
            // The lines must still come in the order of the file.
            QVERIFY2(QString::fromStdString(read.skipped[size_t(i)]).contains(named[i]),
                     read.skipped[size_t(i)].c_str());
        }
        // What was left out is in the log once, each bad entry by name; a file left as it
        // was is never copied aside or rewritten.
        const QString log = QString::fromStdString(read_file_bytes(paths.ERROR_LOG_FILE));
        // The condition covers both reasons to log, since ?: binds more loosely than ||. Several
        // bad entries still make one log entry, and a good file makes none.
        QCOMPARE(log.count(QStringLiteral("Holidays file")), damaged || !named.isEmpty() ? 1 : 0);
        for (const QString& each : named)
            QVERIFY2(log.contains(each), qPrintable(log));
        QCOMPARE(read_file_bytes(paths.HOLIDAYS_FILE), content.toStdString());
        int files = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(paths.CONFIG_FOLDER))
            ++files;
        // The holidays file must be the only one in the folder. A backup copy, a temporary file or
        // a log written there would raise the count.
        QCOMPARE(files, 1);
    }

    // Thousands of bad entries make one bounded log entry, and the good one is still used.
    void a_flood_of_bad_entries_is_logged_in_brief() {
        TemporaryDataRoot root;
        std::string content = R"([{"date": "2026-03-20", "name": "Eid ul-Fitr"})";
        // Month 13 makes each of these bad. The good entry comes first, so the bad ones are
        // entries 2 to 10001.
        for (int i = 0; i < 10000; ++i)
            content += R"(, {"date": "2026-13-01"})";
        content += "]";
        write_file_bytes(app_paths().HOLIDAYS_FILE, content);
        const HolidaysFileRead read = load_listed_holidays(app_paths().HOLIDAYS_FILE);
        // The result keeps every skipped line; only the log is shortened.
        QCOMPARE(read.skipped.size(), std::size_t(10000));
        QCOMPARE(tc::listed_holidays().size(), std::size_t(1));
        const QString log = QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE));
        QVERIFY(log.contains(QStringLiteral("10000 entries left out, 1 used")));
        // The log names the first 50 bad entries, which are entries 2 to 51 because entry 1 is
        // good. Entry 52 must not appear, and 10000 - 50 leaves the "9950 more".
        QVERIFY(log.contains(QStringLiteral("entry 51: ")));
        QVERIFY(!log.contains(QStringLiteral("entry 52: ")));
        QVERIFY(log.contains(QStringLiteral("and 9950 more")));
        // Caps the whole log in characters: even one short line for each bad entry would go past
        // this.
        QVERIFY(log.size() < 10000);
    }

    void a_missing_holidays_file_leaves_the_built_in_ones() {
        TemporaryDataRoot root;
        // Fills the list first, so the empty list below shows that a missing file clears it and
        // does not just leave it as it was.
        list_eid();
        const HolidaysFileRead read = load_listed_holidays(app_paths().HOLIDAYS_FILE);
        QVERIFY(read.state == JsonFileState::missing);
        QVERIFY(tc::listed_holidays().empty());
        QVERIFY(!tc::is_trading_day(PAKISTAN_DAY));
        // Having no holidays file is a normal state, unlike a damaged or an empty one, so not even
        // a log file may be created.
        QVERIFY(!std::filesystem::exists(app_paths().ERROR_LOG_FILE));
    }
};

// Like the GUI form but with a plain QCoreApplication, so the tests also run where there is no
// display.
QTEST_GUILESS_MAIN(TestTradingCalendar)
#include "test_trading_calendar.moc"
