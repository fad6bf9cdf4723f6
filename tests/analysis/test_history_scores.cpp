// The scores made from the intraday history, over real SQLite files in a temporary folder
// filled through the store, with the clock pinned.

#include "analysis/history_scores.h"
#include "core/clock.h"
#include "core/trading_calendar.h"
#include "storage/history_db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The result stays in Pakistan time, so addSecs and the dates in the tests read as exchange time;
// at() converts to UTC when the clock is set.
QDateTime pkt_time(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), pkt_zone());
}

// Only price, volume, rank and signal vary between tests; the other columns are constant. The
// change of 1.5 comes back later as the leader's last_change.
MarketRow market_row(const std::string& symbol, double current, long long volume, int rank,
                     const std::string& signal) {
    MarketRow row;
    row["Symbol"] = symbol;
    row["Current"] = current;
    row["Change %"] = 1.5;
    row["Volume"] = volume;
    row["Rank"] = rank;
    row["Vol Change"] = 0;
    row["Status"] = "UP";
    row["Score"] = 50;
    row["Signal"] = signal;
    return row;
}

}  // namespace

// Each test fills a fresh database through the store while moving a pinned clock, then sets the
// clock to the moment of reading and checks the scores. The order matters, because the clock
// decides both the stamp of a stored row and what counts as today or as inside the period.
class TestHistoryScores : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folder: resetting the pointer deletes it along with the database.
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the installed clock, so moving this object changes the time that the store and
    // the scores see.
    std::shared_ptr<FixedClock> _clock;
    fs::path _db;

    void at(const QDateTime& moment) { _clock->set_utc(moment.toUTC()); }

    // Stores one snapshot of a single symbol at `moment`.
    void snapshot(const QDateTime& moment, const std::string& symbol, double price,
                  long long volume, int rank = 1, const std::string& signal = "Weak") {
        // The store is not given a time, so the clock has to be moved before saving to stamp the
        // row. It stays there afterwards, which is why tests call at() again before they read.
        at(moment);
        save_history_snapshot({market_row(symbol, price, volume, rank, signal)}, _db);
    }

private slots:
    // Qt Test runs this before every test and every data row, so no stored rows carry over from
    // one to the next.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // The "database" folder is not created here. Writing through the store makes it, and one
        // test relies on its absence to show that reading does not.
        _db = fs::path(_dir->path().toStdString()) / "database" / "psx_history.db";
        _clock = std::make_shared<FixedClock>(pkt_time(2025, 1, 30, 11, 0).toUTC());
        set_clock(_clock);
    }

    void cleanup() {
        // The pinned clock is global, so it is taken down here, after failed tests as well.
        set_clock(nullptr);
        _dir.reset();
    }

    void intraday_steps_and_bands() {
        // Thursday 2025-01-30. Yesterday's last snapshot must not feed today's first step.
        snapshot(pkt_time(2025, 1, 29, 15, 25), "OGDC", 90.0, 5000);
        snapshot(pkt_time(2025, 1, 30, 9, 35), "OGDC", 100.0, 1000);
        snapshot(pkt_time(2025, 1, 30, 9, 50), "OGDC", 101.0, 101000);   // 15 min: counts
        snapshot(pkt_time(2025, 1, 30, 10, 10), "OGDC", 102.0, 201000);  // 20 min: ignored
        // More than two hours after the row before, so the gap gives no step. This row only serves
        // as the start of the next one, 12:29 to 12:34.
        snapshot(pkt_time(2025, 1, 30, 12, 29), "OGDC", 100.0, 300000);
        snapshot(pkt_time(2025, 1, 30, 12, 34), "OGDC", 99.0, 250000);      // volume fell
        snapshot(pkt_time(2025, 1, 30, 15, 30, 45), "OGDC", 99.0, 260000);  // 15:25 missing
        // From 15:20 to 15:30:45 is under 15 minutes, so this pair forms a step, and its end still
        // lies in the closing minute.
        snapshot(pkt_time(2025, 1, 30, 15, 20), "HBL", 50.0, 100);
        snapshot(pkt_time(2025, 1, 30, 15, 30, 45), "HBL", 50.5, 2100);  // in Closing
        snapshot(pkt_time(2025, 1, 30, 15, 35), "HBL", 51.0, 9000);      // after the close
        // An imported close of today sits at 23:59:59 PKT, outside every band.
        at(pkt_time(2025, 1, 30, 16, 0));
        QCOMPARE(import_daily_closes({{{"symbol", "HBL"},
                                       {"trade_date", "2025-01-30"},
                                       {"close", 60.0},
                                       {"volume", 99999}}},
                                     _db),
                 1);
        // Single-row symbols and unreadable stamps give no entry.
        snapshot(pkt_time(2025, 1, 30, 10, 0), "LONE", 10.0, 100);
        {
            // The store writes its own valid stamps, so an unreadable one has to be inserted
            // directly. BAD keeps just one usable row and therefore has no step. The block closes
            // the connection before the scores are read.
            SQLite::Database db = get_connection(_db);
            db.exec(
                "INSERT INTO stock_history (snapshot_time, symbol, current, volume, "
                "snapshot_utc) VALUES ('x', 'BAD', 1, 1, '2025-01-30Tnonsense'), "
                "('x', 'BAD', 2, 5, '2025-01-30T05:00:00+00:00')");
        }

        // Still the same day, after the close: the scores look at the date of the clock, so moving
        // it to the 31st would leave nothing to measure.
        at(pkt_time(2025, 1, 30, 16, 5));
        const auto timing = get_intraday_time_momentum(_db);
        QCOMPARE(timing.size(), std::size_t(2));
        QVERIFY(timing.count("OGDC") && timing.count("HBL"));

        // Two steps survive out of the symbol's six rows of today: 09:35 to 09:50 and 12:29 to
        // 12:34. Bands without a step are left out of the list and do not appear with zeros.
        const IntradayTiming& ogdc = timing.at("OGDC");
        QCOMPARE(ogdc.samples, 2);
        QCOMPARE(ogdc.sessions.size(), std::size_t(2));
        QCOMPARE(ogdc.sessions[0].first, std::string("Opening"));
        QCOMPARE(ogdc.sessions[1].first, std::string("Midday"));
        const SessionBand* opening = ogdc.session("Opening");
        QVERIFY(opening);
        // 101000 - 1000: the stored volume is a running total for the day, so a band holds
        // differences between neighbouring rows.
        QCOMPARE(opening->volume, 100000LL);
        QCOMPARE(opening->price_pct, 1.0);
        QCOMPARE(opening->samples, 1);
        // (log10(100001) - 3) * 12 + 1 * 35 = 59.00005
        QCOMPARE(opening->score, 59);
        QCOMPARE(opening->label, std::string("Opening 09:30\u201310:30"));
        const SessionBand* midday = ogdc.session("Midday");
        QVERIFY(midday);
        // The total went from 300000 down to 250000. A falling total counts as no volume, while
        // the price change of the same step, 100 to 99, is still used.
        QCOMPARE(midday->volume, 0LL);
        QCOMPARE(midday->price_pct, -1.0);
        QCOMPARE(midday->samples, 1);
        QCOMPARE(midday->score, 0);
        // The only band with both volume and a rise, so its figures are also the window figures
        // below.
        QCOMPARE(ogdc.peak_bucket, std::string("Opening"));
        QCOMPARE(ogdc.peak_window, std::string("Opening 09:30\u201310:30"));
        QCOMPARE(ogdc.window_volume, 100000LL);
        QCOMPARE(ogdc.window_score, 59);
        // No step of this symbol ended in the last band, so the lookup gives a null pointer and
        // the close fields keep their zeros. Callers have to check the pointer.
        QVERIFY(ogdc.session("Closing") == nullptr);
        QCOMPARE(ogdc.close_volume, 0LL);
        QCOMPARE(ogdc.close_score, 0);

        const IntradayTiming& hbl = timing.at("HBL");
        QCOMPARE(hbl.samples, 1);
        QCOMPARE(hbl.peak_bucket, std::string("Closing"));
        // 2100 - 100; the later row at 15:35 with 9000 lies after the close and adds nothing.
        QCOMPARE(hbl.close_volume, 2000LL);
        QCOMPARE(hbl.close_price_pct, 1.0);
        // (log10(2001) - 3) * 12 + 35 = 38.6
        QCOMPARE(hbl.close_score, 39);
        QCOMPARE(hbl.window_score, 39);
    }

    void intraday_peak_prefers_a_rising_band() {
        // Thursday: a heavy falling morning scores higher than a small rising afternoon, but the
        // peak must be a band that both traded and rose.
        snapshot(pkt_time(2025, 1, 30, 10, 30), "OGDC", 100.0, 0);
        // Ten million shares give about 4 x 12 = 48 points even though the price fell, while the
        // afternoon's rise of 0.1 % gives only about 3.5.
        snapshot(pkt_time(2025, 1, 30, 10, 40), "OGDC", 99.0, 10000000);
        snapshot(pkt_time(2025, 1, 30, 13, 30), "OGDC", 99.0, 10000000);
        snapshot(pkt_time(2025, 1, 30, 13, 40), "OGDC", 99.099, 10000010);
        // A day that never rose names its best band anyway, ties to the first.
        snapshot(pkt_time(2025, 1, 30, 9, 40), "HBL", 50.0, 100);
        // Neither of the two falling steps traded anything, so both bands score 0 and only their
        // order can decide the peak.
        snapshot(pkt_time(2025, 1, 30, 9, 45), "HBL", 49.0, 100);
        snapshot(pkt_time(2025, 1, 30, 10, 40), "HBL", 49.0, 100);
        snapshot(pkt_time(2025, 1, 30, 10, 45), "HBL", 48.0, 100);
        at(pkt_time(2025, 1, 30, 15, 0));
        const auto timing = get_intraday_time_momentum(_db);
        const IntradayTiming& ogdc = timing.at("OGDC");
        QVERIFY(ogdc.session("Morning")->score > ogdc.session("Afternoon")->score);
        QCOMPARE(ogdc.peak_bucket, std::string("Afternoon"));
        QCOMPARE(ogdc.window_volume, 10LL);
        const IntradayTiming& hbl = timing.at("HBL");
        QCOMPARE(hbl.session("Opening")->score, 0);
        QCOMPARE(hbl.session("Morning")->score, 0);
        QCOMPARE(hbl.peak_bucket, std::string("Opening"));
    }

    void intraday_friday_break_is_not_measured() {
        // The pair that counts as Midday on a Thursday. On a Friday 12:34 is past the end of the
        // morning session, so the step is dropped in spite of its rise and volume.
        snapshot(pkt_time(2025, 1, 31, 12, 29), "OGDC", 100.0, 1000);
        snapshot(pkt_time(2025, 1, 31, 12, 34), "OGDC", 101.0, 2000);
        at(pkt_time(2025, 1, 31, 13, 0));
        QVERIFY(get_intraday_time_momentum(_db).empty());
    }

    // Stamps of a day later listed as a holiday (the portal repeating the last session) are no
    // session either.
    void intraday_holiday_is_not_measured() {
        snapshot(pkt_time(2025, 1, 29, 10, 0), "OGDC", 100.0, 1000);
        snapshot(pkt_time(2025, 1, 29, 10, 5), "OGDC", 101.0, 2000);
        at(pkt_time(2025, 1, 29, 10, 30));
        QVERIFY(!get_intraday_time_momentum(_db).empty());
        // The rows are already stored and were measured a moment ago. The holiday is looked up
        // when the scores are read, so a later listing takes effect without changing the database.
        trading_calendar::set_listed_holidays({{QDate(2025, 1, 29), QStringLiteral("Closure")}});
        // The list of holidays is global. The guard empties it even when the check below fails and
        // returns early, so that other tests do not lose this day.
        auto unlist = qScopeGuard([] { trading_calendar::set_listed_holidays({}); });
        QVERIFY(get_intraday_time_momentum(_db).empty());
    }

    void intraday_stamp_without_offset_counts_as_utc() {
        // Nine hours ahead of UTC locally, so reading the stamps as local time would put them
        // at 01:00 PKT, outside every band.
        const QByteArray previous_tz = qgetenv("TZ");
        // POSIX zone strings count westwards, so "-9" means nine hours ahead of UTC. The C library
        // takes the new value over only when tzset is called.
        qputenv("TZ", "JST-9");
        ::tzset();
        // An empty earlier value is treated as an unset variable. The zone belongs to the whole
        // process, so it has to be restored on every way out.
        auto restore = qScopeGuard([&] {
            previous_tz.isEmpty() ? qunsetenv("TZ") : qputenv("TZ", previous_tz);
            ::tzset();
        });
        {
            // Written directly, because the stamps need to lack an offset; the second also has a
            // fraction of a second, which must be accepted. They mean 10:00 and 10:05 in Pakistan.
            SQLite::Database db = get_connection(_db);
            db.exec(
                "INSERT INTO stock_history (snapshot_time, symbol, current, volume, "
                "snapshot_utc) VALUES ('x', 'OGDC', 100, 10, '2025-01-30T05:00:00'), "
                "('x', 'OGDC', 102, 20, '2025-01-30T05:05:00.250')");
        }
        at(pkt_time(2025, 1, 30, 12, 0));
        const auto timing = get_intraday_time_momentum(_db);
        QVERIFY(timing.count("OGDC"));
        QCOMPARE(timing.at("OGDC").peak_bucket, std::string("Opening"));  // 10:05 PKT
        QCOMPARE(timing.at("OGDC").window_price_pct, 2.0);
    }

    void momentum_leaders() {
        const QDateTime day1 = pkt_time(2025, 1, 20, 11, 0);
        const QDateTime day9 = pkt_time(2025, 1, 28, 11, 0);
        // Outside a 7-day window seen from 2025-01-30: must not be the first row.
        snapshot(day1, "OGDC", 10.0, 1000, 40);
        // The first row inside the period, so it sets the base: price 100, volume 1000, rank 20.
        // Had the row of the 20th counted, the gain would be 1000 % instead of 10 %.
        snapshot(day9, "OGDC", 100.0, 1000, 20, "Strong Watch");
        snapshot(day9.addSecs(300), "OGDC", 110.0, 3000, 12, "Watch");
        // Fell in price: dropped even with every other part at its cap (25 + 15 + 10 + 5).
        snapshot(day9, "HBL", 100.0, 1, 40, "Strong Watch");
        for (int i = 0; i < 5; ++i)
            snapshot(day9.addSecs(60 * i), "HBL", 100.0, 1, 40, "Watch");
        // The last price is 99 against a first of 100. A symbol that did not rise is left out
        // before its other points can matter.
        for (int i = 0; i < 4; ++i) {
            snapshot(day9.addSecs(600 + 60 * i), "HBL", 99.0, 100, 10, "Strong Watch");
        }
        // 20 % up (40) with the volume 2.99 times (19.9) scores 59.9, truncated to 59.
        snapshot(day9, "MEBL", 100.0, 1000, 5);
        snapshot(day9.addSecs(300), "MEBL", 120.0, 2990, 5);
        // One row only in the window.
        snapshot(day9, "LUCK", 100.0, 1000, 5);
        // Today's fall from 100 to 99 (rank 40 -> 42) after yesterday's imported close of 101,
        // inserted last: the period runs from the import to today's last row, so the price fell
        // and PSO is no leader.
        snapshot(day9, "PSO", 100.0, 1000, 40);
        snapshot(day9.addSecs(300), "PSO", 99.0, 1000, 42);
        // FFC starts on an import (no rank) and is ranked afterwards; KEL has imports only.
        snapshot(day9, "FFC", 55.0, 1000, 7);
        snapshot(day9.addSecs(300), "FFC", 60.0, 1000, 5);
        // Imported closes are stamped 23:59:59 of their trade date. Those of the 27th therefore
        // come before the snapshots of the 28th, although they are inserted after them.
        at(pkt_time(2025, 1, 29, 18, 0));
        // Builds one record in the shape the import expects, with the same volume for all of them,
        // so these rows do not differ by volume.
        const auto close = [](const char* symbol, const char* date, double price) {
            return ordered_json{
                {"symbol", symbol}, {"trade_date", date}, {"close", price}, {"volume", 1000}};
        };
        QCOMPARE(import_daily_closes(
                     {close("PSO", "2025-01-27", 101.0), close("FFC", "2025-01-27", 50.0),
                      close("KEL", "2025-01-24", 10.0), close("KEL", "2025-01-27", 11.0)},
                     _db),
                 4);

        // Seven days back from here is 23 January at 12:00. That leaves out the row of the 20th
        // but keeps KEL's close of the 24th.
        at(pkt_time(2025, 1, 30, 12, 0));
        const auto leaders = get_momentum(7, 10, _db);
        // HBL and PSO fell and LUCK has a single row; the other four follow by falling score: 59,
        // 51, 42, 20.
        QCOMPARE(leaders.size(), std::size_t(4));
        QCOMPARE(leaders[0].symbol, std::string("MEBL"));
        QCOMPARE(leaders[0].score, 59);
        // OGDC: gain 10 % -> 20, ratio 3 -> 20, rank 20 -> 12 -> 8, one strong -> 2, one watch
        // -> 1.
        QCOMPARE(leaders[1].symbol, std::string("OGDC"));
        QCOMPARE(leaders[1].score, 51);
        QCOMPARE(leaders[1].price_gain, 10.0);
        QCOMPARE(leaders[1].volume_ratio, 3.0);
        QCOMPARE(leaders[1].rank_info, std::string("20 \u2192 12"));
        QCOMPARE(leaders[1].last_price, 110.0);
        QCOMPARE(leaders[1].last_change, 1.5);
        QCOMPARE(leaders[1].period_days, 7);
        // FFC: 50 -> 60 is 20 % -> 40; the ranks known run 7 -> 5 -> 2.
        QCOMPARE(leaders[2].symbol, std::string("FFC"));
        QCOMPARE(leaders[2].score, 42);
        QCOMPARE(leaders[2].price_gain, 20.0);
        QCOMPARE(leaders[2].rank_info, std::string("7 \u2192 5"));
        // KEL: 10 % -> 20, and no rank to show.
        QCOMPARE(leaders[3].symbol, std::string("KEL"));
        QCOMPARE(leaders[3].score, 20);
        QCOMPARE(leaders[3].rank_info, std::string());

        // With a limit of 1 the best leader remains, so the list is sorted before it is cut.
        const auto top = get_momentum(7, 1, _db);
        QCOMPARE(top.size(), std::size_t(1));
        QCOMPARE(top[0].symbol, std::string("MEBL"));
    }

    // Both parameters are doubles, so fractions, negative numbers and NaN can reach the function
    // and must all end as usable whole numbers.
    void momentum_parameters_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("count");
        QTest::newRow("fractions truncate") << 10.9 << 1.9 << 10 << 1;
        QTest::newRow("zero and negative rise to 1") << 0.0 << -4.0 << 1 << 1;
        // NaN for the days becomes 7. The count of 3 is simply all the symbols stored, so it shows
        // that the fallback limit is at least 3, not its exact value.
        QTest::newRow("not a number falls back") << std::nan("") << std::nan("") << 7 << 3;
    }

    void momentum_parameters() {
        QFETCH(double, days);
        QFETCH(double, limit);
        QFETCH(int, period);
        QFETCH(int, count);
        // Three rising symbols, each with two rows 8 and 12 hours before "now".
        const QDateTime now = pkt_time(2025, 1, 30, 12, 0);
        // The rows fall at midnight and 04:00, outside trading hours, and still count: leaders are
        // not restricted to sessions as the intraday bands are. Both lie within a single day, the
        // shortest period.
        for (const char* symbol : {"AAA", "BBB", "CCC"}) {
            snapshot(now.addSecs(-12 * 3600), symbol, 10.0, 100);
            snapshot(now.addSecs(-8 * 3600), symbol, 11.0, 100);
        }
        at(now);
        const auto leaders = get_momentum(days, limit, _db);
        QCOMPARE(int(leaders.size()), count);
        QCOMPARE(leaders[0].period_days, period);
    }

    void momentum_score_is_capped() {
        const QDateTime now = pkt_time(2025, 1, 30, 12, 0);
        // The starting row is weak in price, volume and rank, so each comparison with the later
        // rows is as large as possible: the price doubles, the volume grows a hundredfold and the
        // rank goes from 30 to 1.
        snapshot(now.addSecs(-7200), "OGDC", 10.0, 100, 30, "Strong Watch");
        for (int i = 0; i < 6; ++i) {
            snapshot(now.addSecs(-3600 + 60 * i), "OGDC", 20.0, 10000, 1, "Strong Watch");
        }
        for (int i = 0; i < 6; ++i)
            snapshot(now.addSecs(-1800 + 60 * i), "OGDC", 20.0, 10000, 1, "Watch");
        at(now);
        const auto leaders = get_momentum(1, 5, _db);
        QCOMPARE(leaders.size(), std::size_t(1));
        // At the 2 points per percent seen in the leaders test, the doubled price alone would
        // bring 200, so 100 can only be a ceiling.
        QCOMPARE(leaders[0].score, 100);
    }

    void band_score_rounds_half_to_even_and_clamps_data() {
        QTest::addColumn<qlonglong>("volume");
        QTest::addColumn<double>("price_pct");
        QTest::addColumn<int>("score");
        QTest::newRow("quiet band") << 0LL << 0.0 << 0;
        // log10(1 + 999) is exactly 3, where the volume part begins. Smaller volumes would give a
        // negative part, which the quiet band above shows is held at 0.
        QTest::newRow("a thousand shares add nothing") << 999LL << 0.0 << 0;
        // log10(1 + 9999) - 3 = 1.0000434: 12.0005 rounds to 12.
        QTest::newRow("ten thousand shares") << 9999LL << 0.0 << 12;
        // 0.5 * 35 = 17.5 goes to the even 18; 1.5 * 35 = 52.5 to the even 52.
        QTest::newRow("half rounds up to even") << 0LL << 0.5 << 18;
        QTest::newRow("half rounds down to even") << 0LL << 1.5 << 52;
        // A million shares give about 3 x 12 = 36, and the fall of 3 % takes nothing away from
        // that.
        QTest::newRow("a fall counts as no rise") << 1000000LL << -3.0 << 36;
        // The volume part is about 6 x 12 = 72 and the price part 5 x 35 = 175, 247 together
        // before the cap.
        QTest::newRow("capped at 100") << 1000000000LL << 5.0 << 100;
    }

    void band_score_rounds_half_to_even_and_clamps() {
        QFETCH(qlonglong, volume);
        QFETCH(double, price_pct);
        QFETCH(int, score);
        QCOMPARE(band_score(volume, price_pct), score);
    }

    void scores_read_without_creating_anything() {
        QVERIFY(get_intraday_time_momentum(_db).empty());
        QVERIFY(get_momentum(7, 10, _db).empty());
        // The parent folder is checked, not just the file, since opening the database for writing
        // would have created both.
        QVERIFY(!fs::exists(_db.parent_path()));
    }

    void scores_fail_on_a_damaged_file() {
        // No snapshot was stored in this test, so the folder has to be made by hand before the
        // file can be written.
        fs::create_directories(_db.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before the first read.
        std::ofstream(_db) << std::string(4096, 'x');
        // The error reaches the caller as an exception. An empty result is kept for a missing
        // file, so the two cases can be told apart.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, get_intraday_time_momentum(_db));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, get_momentum(7, 10, _db));
    }
};

// No display is needed, only a core application. The moc include must follow the class, because
// Q_OBJECT is used in a source file here.
QTEST_GUILESS_MAIN(TestHistoryScores)
#include "test_history_scores.moc"
