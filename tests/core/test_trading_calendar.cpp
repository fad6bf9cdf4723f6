// The trading calendar: PKT dates and clocks of moments given in any zone, the session times,
// the live capture window and the intraday bands.

#include "core/clock.h"
#include "core/trading_calendar.h"

#include <QTest>
#include <QTimeZone>

#include <memory>

namespace tc = trading_calendar;

namespace {

// 2026-03-02 is a Monday.
const QDate MONDAY(2026, 3, 2);
const QDate TUESDAY = MONDAY.addDays(1);
const QDate THURSDAY = MONDAY.addDays(3);
const QDate FRIDAY = MONDAY.addDays(4);
const QDate SATURDAY = MONDAY.addDays(5);
const QDate SUNDAY = MONDAY.addDays(6);

QDateTime pkt(const QDate& day, const QTime& time) {
    return QDateTime(day, time, pkt_zone());
}

QDateTime utc(const QDate& day, const QTime& time) {
    return QDateTime(day, time, QTimeZone::utc());
}

}  // namespace

class TestTradingCalendar : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { set_clock(nullptr); }

    void pkt_clock_matches_the_zone_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("epoch") << utc(QDate(1970, 1, 1), QTime(0, 0));
        QTest::newRow("last UTC second of a PKT day")
            << utc(QDate(2025, 1, 29), QTime(18, 59, 59, 999));
        QTest::newRow("first UTC second of the next") << utc(QDate(2025, 1, 29), QTime(19, 0));
        QTest::newRow("session open") << pkt(MONDAY, QTime(9, 30));
        QTest::newRow("sunday night") << pkt(SUNDAY, QTime(23, 59, 59));
        QTest::newRow("before 1970, mid-minute") << utc(QDate(1969, 12, 31), QTime(18, 59, 30));
        QTest::newRow("leap day") << pkt(QDate(2024, 2, 29), QTime(12, 1));
    }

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
        QCOMPARE(tc::pkt_date_text(evening.addSecs(-1)), std::string("2026-03-01"));
        QCOMPARE(tc::pkt_date_text(QDateTime()), std::string());
        QVERIFY(!tc::pkt_date(QDateTime()).isValid());
        set_clock(std::make_shared<FixedClock>(evening));
        QCOMPARE(tc::pkt_today(), MONDAY);
    }

    void session_times_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("trading");
        QTest::addColumn<QTime>("close");
        QTest::addColumn<QTime>("capture_end");
        QTest::addColumn<QDate>("previous");
        QTest::addColumn<QDate>("on_or_before");
        QTest::newRow("monday") << MONDAY << true << QTime(15, 30) << QTime(18, 0)
                                << MONDAY.addDays(-3) << MONDAY;
        QTest::newRow("thursday") << THURSDAY << true << QTime(15, 30) << QTime(18, 0)
                                  << THURSDAY.addDays(-1) << THURSDAY;
        QTest::newRow("friday") << FRIDAY << true << QTime(16, 30) << QTime(19, 0) << THURSDAY
                                << FRIDAY;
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
        QTest::newRow("monday 09:29:59") << pkt(MONDAY, QTime(9, 29, 59, 900)) << false;
        QTest::newRow("monday at the open") << pkt(MONDAY, QTime(9, 30)) << true;
        QTest::newRow("monday 18:00:00.400") << pkt(MONDAY, QTime(18, 0, 0, 400)) << true;
        QTest::newRow("tuesday 18:00:01") << pkt(TUESDAY, QTime(18, 0, 1)) << false;
        QTest::newRow("monday small hours") << pkt(MONDAY, QTime(3, 0)) << false;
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
        QTest::newRow("09:45:00.900") << pkt(MONDAY, QTime(9, 45, 0, 900)) << true << false;
        QTest::newRow("09:45:01") << pkt(MONDAY, QTime(9, 45, 1)) << false << false;
        QTest::newRow("15:29:59.999") << pkt(MONDAY, QTime(15, 29, 59, 999)) << false << false;
        QTest::newRow("15:30:00") << pkt(MONDAY, QTime(15, 30)) << false << true;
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
        QTest::newRow("15:30:45 still closing") << pkt(THURSDAY, QTime(15, 30, 45)) << "Closing"
                                                << "Closing 14:30\u201315:30";
        QTest::newRow("15:31 after the close") << pkt(THURSDAY, QTime(15, 31)) << ""
                                               << "";
        QTest::newRow("friday morning runs longer") << pkt(FRIDAY, QTime(12, 29)) << "Morning"
                                                    << "Morning 10:30\u201312:30";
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
        QCOMPARE(band ? QString::fromUtf8(band->key) : QString(), key);
        QCOMPARE(band ? QString::fromUtf8(band->label) : QString(), label);
        // The minute form gives the same band as the moment.
        const tc::PktClock clock = tc::pkt_clock(moment.toMSecsSinceEpoch());
        QCOMPARE(tc::band_at(clock.weekday, clock.minute_of_day), band);
    }

    void band_start_texts() {
        QCOMPARE(tc::band_start_text("Closing", 1), QStringLiteral("14:30"));
        QCOMPARE(tc::band_start_text("Closing", 5), QStringLiteral("15:30"));
        QCOMPARE(tc::band_start_text("Opening", 3), QStringLiteral("09:30"));
        QCOMPARE(tc::band_start_text("Midday", 5), QString());
        QCOMPARE(tc::band_start_text("Closing", 6), QString());
        QCOMPARE(tc::band_start_text("Lunch", 1), QString());
    }
};

QTEST_GUILESS_MAIN(TestTradingCalendar)
#include "test_trading_calendar.moc"
