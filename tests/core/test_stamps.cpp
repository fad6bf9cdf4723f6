// The one reader of stored time stamps: the forms it takes, the instants it gives and the
// moments it names on the local clock.

#include "core/stamps.h"

#include <QTest>
#include <QTimeZone>

// Two layers are tested: read_stamp splits a stamp into its parts, and the read_utc_stamp
// functions turn a stamp into a count since 1970, or nothing if any part is wrong. A stamp without
// an offset is UTC to those functions but local time to stamp_moment.
class TestStamps : public QObject {
    Q_OBJECT

private slots:
    void utc_instants_data() {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<bool>("date_alone");
        QTest::addColumn<qint64>("ms");  // -1: none
        // 05:10 UTC on 2 March 2026. Many rows below spell this one instant in different ways, so
        // they must all give the same number.
        const qint64 base =
            QDateTime(QDate(2026, 3, 2), QTime(5, 10), QTimeZone::utc()).toMSecsSinceEpoch();
        QTest::newRow("stored form") << "2026-03-02T05:10:00+00:00" << false << base;
        QTest::newRow("padded") << "  2026-03-02T05:10:00+00:00\n" << false << base;
        QTest::newRow("no offset is UTC") << "2026-03-02 05:10:00" << false << base;
        QTest::newRow("Z and z") << "2026-03-02T05:10:00z" << false << base;
        QTest::newRow("PKT offset") << "2026-03-02T10:10:00+05:00" << false << base;
        QTest::newRow("compact offset") << "2026-03-02T10:10:00+0500" << false << base;
        // The seconds are missing too, so an offset may follow directly after the minutes.
        QTest::newRow("hours-only offset") << "2026-03-02T10:10+05" << false << base;
        // A negative offset is added to reach UTC: 23:40 plus 5:30 is 05:10 on the next day, which
        // carries the date from 1 to 2 March.
        QTest::newRow("west of UTC") << "2026-03-01T23:40:00-05:30" << false << base;
        // The fourth digit is dropped: .2509 gives 250 ms, where rounding would give 251.
        QTest::newRow("fraction cut to the ms")
            << "2026-03-02T05:10:00.2509+00:00" << false << base + 250;
        // A single digit counts tenths, so ",5" is 500 ms and not 5.
        QTest::newRow("comma fraction") << "2026-03-02T05:10:00,5" << false << base + 500;
        QTest::newRow("to the minute") << "2026-03-02T05:10" << false << base;
        QTest::newRow("date alone refused") << "2026-03-02" << false << qint64(-1);
        QTest::newRow("date alone as midnight")
            << "2026-03-02" << true
            << QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QTest::newRow("leap day")
            << "2024-02-29T00:00:00" << false
            << QDateTime(QDate(2024, 2, 29), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        QTest::newRow("before 1970") << "1969-12-31T23:59:59.5" << false << qint64(-500);
        // 2100 divides by 100 but not by 400, so it is no leap year.
        QTest::newRow("no leap day in 2100") << "2100-02-29T00:00:00" << false << qint64(-1);
        QTest::newRow("bad day") << "2026-02-30T05:10:00+00:00" << false << qint64(-1);
        QTest::newRow("hour 24") << "2026-03-02T24:00:00" << false << qint64(-1);
        QTest::newRow("second 60") << "2026-03-02T05:10:60" << false << qint64(-1);
        QTest::newRow("offset hour 24") << "2026-03-02T05:10:00+24:00" << false << qint64(-1);
        QTest::newRow("slashes") << "2026/03/02T05:10:00" << false << qint64(-1);
        QTest::newRow("empty fraction") << "2026-03-02T05:10:00." << false << qint64(-1);
        QTest::newRow("trailing text") << "2026-03-02T05:10:00+00:00x" << false << qint64(-1);
        // The date-alone flag is set here and for the empty text, so the refusal cannot come from
        // a missing time.
        QTest::newRow("garbage") << "yesterday" << true << qint64(-1);
        QTest::newRow("empty") << "" << true << qint64(-1);
    }
    void utc_instants() {
        QFETCH(QString, stamp);
        QFETCH(bool, date_alone);
        QFETCH(qint64, ms);
        const std::string text = stamp.toStdString();
        const std::optional<long long> read = read_utc_stamp_ms(text, date_alone);
        const std::optional<long long> seconds = read_utc_stamp_seconds(text, date_alone);
        // Both readers must refuse the same stamps. The table's -1 stands for "none", so the
        // instant one millisecond before 1970 cannot be used as a row.
        if (ms == -1) {
            QVERIFY(!read);
            QVERIFY(!seconds);
            return;
        }
        QVERIFY(read);
        QCOMPARE(qint64(*read), ms);
        // Whole seconds toward the earlier one, before 1970 too.
        QVERIFY(seconds);
        // Integer division cuts toward zero, so negative values need the extra 999: for -500 ms,
        // (500 + 999) / 1000 is 1 and the expected second is -1, not 0.
        QCOMPARE(qint64(*seconds), ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    }

    void civil_days() {
        QCOMPARE(days_from_civil(1970, 1, 1), 0LL);
        QCOMPARE(days_from_civil(1969, 12, 31), -1LL);
        // 30 years of 365 days are 10950, the 7 leap days from 1972 to 1996 make 10957, and the 60
        // days of January and February 2000 make 11017.
        QCOMPARE(days_from_civil(2000, 3, 1), 11017LL);
        QCOMPARE(days_from_civil(2026, 3, 2), QDate(1970, 1, 1).daysTo(QDate(2026, 3, 2)));
        // 1600 divides by 400, so 29 February exists. Qt's own calendar serves as the independent
        // reference.
        QCOMPARE(days_from_civil(1600, 2, 29), QDate(1970, 1, 1).daysTo(QDate(1600, 2, 29)));
    }

    // Without an offset a stamp is the local clock's; with one it names its own instant.
    void moments() {
        const auto local = read_stamp("2024-05-01T14:30:59.9995");
        QVERIFY(local);
        // .9995 is cut to 999 ms; rounding would carry the moment into 14:31:00.
        QCOMPARE(stamp_moment(*local), QDateTime(QDate(2024, 5, 1), QTime(14, 30, 59, 999)));
        // QDateTime equality compares instants, so the local time spec needs a check of its own.
        QCOMPARE(stamp_moment(*local).timeSpec(), Qt::LocalTime);
        // The count is of the digits as written, four, although the moment keeps only three of
        // them.
        QCOMPARE(local->fraction_digits, 4);
        QCOMPARE(local->fraction_mark, '.');

        // Unlike the UTC readers, the parts reader takes a date alone without a flag and leaves
        // has_time for the caller to judge.
        const auto midnight = read_stamp("2024-05-01");
        QVERIFY(midnight && !midnight->has_time);
        QCOMPARE(stamp_moment(*midnight), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));

        const auto pkt = read_stamp("2024-05-01T09:30:00+05:00");
        QVERIFY(pkt);
        QCOMPARE(pkt->offset_seconds, std::optional<int>(5 * 3600));
        QCOMPARE(stamp_moment(*pkt).toUTC(),
                 QDateTime(QDate(2024, 5, 1), QTime(4, 30), QTimeZone::utc()));
        const auto utc = read_stamp("2024-05-01T04:30:00Z");
        QVERIFY(utc);
        // The two stamps are written with different offsets, but 09:30 at +05:00 and 04:30 at Z
        // are one instant and so compare equal.
        QCOMPARE(stamp_moment(*utc), stamp_moment(*pkt));
        // Nothing is trimmed by the parts reader itself.
        QVERIFY(!read_stamp(" 2024-05-01"));
    }
};

// Makes a QCoreApplication but no GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestStamps)
#include "test_stamps.moc"
