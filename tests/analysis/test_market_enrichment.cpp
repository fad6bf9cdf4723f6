// Market enrichment against a real history database and 52-week file in a temporary folder.

#include "analysis/market_enrichment.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "storage/history_db.h"
#include "test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Builds a row as it looks before enrichment. Keys are inserted in a fixed order, which the key
// order test relies on. Values are JSON, so a case can pass a number, a text or null.
MarketRow raw_row(const std::string& symbol, ordered_json current, ordered_json change,
                  ordered_json volume, ordered_json rank) {
    MarketRow row;
    row["Symbol"] = symbol;
    row["Current"] = std::move(current);
    row["Change %"] = std::move(change);
    row["Volume"] = std::move(volume);
    row["Company Name"] = "";
    // A null rank leaves the key out altogether, whereas an empty string is stored. The rank test
    // needs both forms.
    if (!rank.is_null())
        row["Rank"] = std::move(rank);
    return row;
}

}  // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each case
// starts with an empty folder. A case first writes the history or the 52-week file it needs, then
// enriches a frame and checks the fields that were added.
class TestMarketEnrichment : public QObject {
    Q_OBJECT

private:
    // Owns the folder that holds both paths below; resetting it removes the folder with everything
    // in it.
    std::unique_ptr<QTemporaryDir> _dir;
    // Just a path at first: no file or parent folder exists until a case creates them, and several
    // tests depend on that.
    fs::path _db;
    fs::path _week52;

    // Stores one earlier snapshot the way the history thread does.
    void store_previous(const std::string& symbol, double price, double volume, int rank) {
        MarketRow row = raw_row(symbol, price, 0.0, volume, rank);
        // The snapshot call also creates the folder and the database when they are missing, so
        // callers need no preparation.
        save_history_snapshot({row}, _db);
    }

    // Merges one symbol into the file, keeping entries already there and replacing one for the
    // same symbol. The high is JSON so that it can be saved as text as well.
    void save_high(const std::string& symbol, ordered_json high) {
        ordered_json cache = read_json_file(_week52).value_or(ordered_json::object());
        cache[symbol] = {{"symbol", symbol}, {"week_low", 1.0}, {"week_high", std::move(high)}};
        write_json_file(_week52, cache, 4);
    }

    // The neutral values of a row without a base. The volume ratio is 1.0, meaning unchanged, and
    // not 0. A failed comparison returns only from this helper; the caller goes on, though the
    // test is still marked as failed.
    static void verify_compared_with_nothing(const MarketRow& row) {
        QCOMPARE(row["Status"].get<std::string>(), std::string("NEW"));
        QCOMPARE(row["% Move"].get<double>(), 0.0);
        QCOMPARE(row["Vol Change"].get<long long>(), 0LL);
        QCOMPARE(row["Volume Ratio"].get<double>(), 1.0);
        QCOMPARE(row["Rank Improvement"].get<long long>(), 0LL);
    }

private slots:
    // Sets the paths without creating the subfolders, so a case that stores nothing runs against a
    // missing database and a missing 52-week file.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        const fs::path root = _dir->path().toStdString();
        _db = root / "database" / "psx_history.db";
        _week52 = root / "data" / "52week_highs.json";
        // A short wait keeps the case with a locked database quick. The setting is not tied to the
        // folder, so cleanup() has to put the normal value back.
        set_history_busy_timeout(std::chrono::milliseconds(250));
    }

    // Runs after failed cases as well, so neither the short wait nor the folder is carried into
    // the next case.
    void cleanup() {
        set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        _dir.reset();
    }

    // Most cases isolate one part of the score and sit on a limit or just beside it. The parts
    // seen here are 4 points per percent of price move, 2.5 per percent of day change, 1.5 per
    // place gained, 5 for UP, and 30 or 18 for the 52-week high, plus points for volume and volume
    // ratio.
    void score_data() {
        QTest::addColumn<double>("previous_price");  // 0: no earlier snapshot
        QTest::addColumn<double>("previous_volume");
        QTest::addColumn<int>("previous_rank");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("change");
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("rank");
        QTest::addColumn<double>("high");  // 0: no saved range
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("breakout");
        QTest::addColumn<QString>("signal");

        // 10.0 to 10.5 is 5 %, which at 4 points each would be 20, so the cap of 18 applies; 5 for
        // UP makes 23. Volume and rank are unchanged and add nothing.
        QTest::newRow("move of 5 % caps at 18, plus 5 for UP")
            << 10.0 << 1000.0 << 1 << 10.5 << 0.0 << 1000.0 << 1 << 0.0 << 23 << "UP"
            << "--"
            << "Weak";
        // The fall of 5 % is not counted as a negative part; the score stays at 0.
        QTest::newRow("falling price scores nothing for the move")
            << 10.0 << 1000.0 << 1 << 9.5 << 0.0 << 1000.0 << 1 << 0.0 << 0 << "DOWN"
            << "--"
            << "Weak";
        // 4 % at 2.5 points each gives 10. Without an earlier snapshot the status is NEW, which
        // earns no status points.
        QTest::newRow("day change 4 %")
            << 0.0 << 0.0 << 0 << 10.0 << 4.0 << 1000.0 << 1 << 0.0 << 10 << "NEW"
            << "--"
            << "Weak";
        // 20 % would give 50 points, so the cap of 25 decides.
        QTest::newRow("day change caps at 25")
            << 0.0 << 0.0 << 0 << 10.0 << 20.0 << 1000.0 << 1 << 0.0 << 25 << "NEW"
            << "--"
            << "Weak";
        // The limit itself counts: one million shares score, while one share fewer, in the next
        // case, gives nothing.
        QTest::newRow("volume of exactly 1,000,000 gives 16.2")
            << 0.0 << 0.0 << 0 << 10.0 << 0.0 << 1000000.0 << 1 << 0.0 << 16 << "NEW"
            << "--"
            << "Weak";
        QTest::newRow("volume just below 1,000,000 gives nothing")
            << 0.0 << 0.0 << 0 << 10.0 << 0.0 << 999999.0 << 1 << 0.0 << 0 << "NEW"
            << "--"
            << "Weak";
        QTest::newRow("volume part caps at 18")
            << 0.0 << 0.0 << 0 << 10.0 << 0.0 << 20000000.0 << 1 << 0.0 << 18 << "NEW"
            << "--"
            << "Weak";
        // 1000 / 800 is exactly 1.25, and the limit is included. A half goes to the even
        // neighbour, so 4.5 becomes 4; ordinary rounding would show 5.
        QTest::newRow("ratio of exactly 1.25 gives 4.5, rounded to even")
            << 10.0 << 800.0 << 1 << 10.0 << 0.0 << 1000.0 << 1 << 0.0 << 4 << "FLAT"
            << "--"
            << "Weak";
        // 1000 / 801 is about 1.248, which would round to 1.25 at two decimals. The expected 0
        // shows that the limit is tested on the unrounded ratio.
        QTest::newRow("ratio just under 1.25 gives nothing")
            << 10.0 << 801.0 << 1 << 10.0 << 0.0 << 1000.0 << 1 << 0.0 << 0 << "FLAT"
            << "--"
            << "Weak";
        // Seven places at 1.5 points each are 10.5, and the even neighbour is 10.
        QTest::newRow("rank 12 to 5 gives 10.5, rounded to even")
            << 10.0 << 1000.0 << 12 << 10.0 << 0.0 << 1000.0 << 5 << 0.0 << 10 << "FLAT"
            << "--"
            << "Weak";
        // 30 for the breakout + 25 for the day + 7.5 for five places gained.
        QTest::newRow("62.5 rounds to 62")
            << 100.0 << 1000.0 << 10 << 100.0 << 10.0 << 1000.0 << 5 << 100.0 << 62 << "FLAT"
            << "BREAKOUT"
            << "Strong Watch";
        // 30 for the breakout + 18 for the move + 5 for UP + 10.5 for seven places.
        QTest::newRow("63.5 rounds to 64")
            << 90.0 << 1000.0 << 12 << 100.0 << 0.0 << 1000.0 << 5 << 100.0 << 64 << "UP"
            << "BREAKOUT"
            << "Strong Watch";
        // Breakout 30, day 25, move 18, UP 5 and volume 18 already make 96. The doubled volume and
        // the nineteen places gained would carry the sum past 100.
        QTest::newRow("every part at once stops at 100")
            << 90.0 << 10000000.0 << 20 << 100.0 << 10.0 << 20000000.0 << 1 << 100.0 << 100 << "UP"
            << "BREAKOUT"
            << "Strong Watch";
        // Equality is enough for a breakout: 100 against a high of 100 earns the full 30 points.
        // That alone is still a Weak signal.
        QTest::newRow("price at the high is a breakout")
            << 0.0 << 0.0 << 0 << 100.0 << 0.0 << 1000.0 << 1 << 100.0 << 30 << "NEW"
            << "BREAKOUT"
            << "Weak";
        // 97 against 100 is exactly -3 %, which still counts as NEAR and earns 18. At 96.99, in
        // the next case, the distance is -3.01 % and both label and points are gone.
        QTest::newRow("3 % below the high is near")
            << 0.0 << 0.0 << 0 << 97.0 << 0.0 << 1000.0 << 1 << 100.0 << 18 << "NEW"
            << "NEAR"
            << "Weak";
        QTest::newRow("just over 3 % below is nothing")
            << 0.0 << 0.0 << 0 << 96.99 << 0.0 << 1000.0 << 1 << 100.0 << 0 << "NEW"
            << "--"
            << "Weak";
        // 30 for the breakout and 6 x 2.5 = 15 for the day make 45, the lowest score that gives
        // Watch. The next case has 5.6 x 2.5 = 14 and stops at 44.
        QTest::newRow("45 is a watch")
            << 0.0 << 0.0 << 0 << 100.0 << 6.0 << 1000.0 << 1 << 100.0 << 45 << "NEW"
            << "BREAKOUT"
            << "Watch";
        QTest::newRow("44 is weak")
            << 0.0 << 0.0 << 0 << 100.0 << 5.6 << 1000.0 << 1 << 100.0 << 44 << "NEW"
            << "BREAKOUT"
            << "Weak";
        // 30 + 25 + 0.04 for a 0.01 % move + 5 for UP.
        QTest::newRow("60 is a strong watch")
            << 99.99 << 1000.0 << 1 << 100.0 << 10.0 << 1000.0 << 1 << 100.0 << 60 << "UP"
            << "BREAKOUT"
            << "Strong Watch";
    }

    // Turns one table row into files and a frame with a single market row. A previous price or a
    // high of 0 means that nothing is stored for it.
    void score() {
        QFETCH(double, previous_price);
        QFETCH(double, previous_volume);
        QFETCH(int, previous_rank);
        QFETCH(double, current);
        QFETCH(double, change);
        QFETCH(double, volume);
        QFETCH(int, rank);
        QFETCH(double, high);
        QFETCH(int, score);
        QFETCH(QString, status);
        QFETCH(QString, breakout);
        QFETCH(QString, signal);

        if (previous_price > 0)
            store_previous("OGDC", previous_price, previous_volume, previous_rank);
        // Must happen before the enrichment, as must storing the snapshot, because both files are
        // read during that call.
        if (high > 0)
            save_high("OGDC", high);
        const MarketFrame frame{raw_row("OGDC", current, change, volume, rank)};
        const MarketFrame enriched = enrich_market_frame(frame, _db, _week52);
        QCOMPARE(enriched.size(), std::size_t(1));
        const MarketRow& row = enriched[0];
        QCOMPARE(row["Score"].get<int>(), score);
        QCOMPARE(QString::fromStdString(row["Status"].get<std::string>()), status);
        QCOMPARE(QString::fromStdString(row["Breakout"].get<std::string>()), breakout);
        QCOMPARE(QString::fromStdString(row["Signal"].get<std::string>()), signal);
    }

    // Feeds numbers in as text to show that they are parsed for the calculation while the raw
    // fields stay as given. It also fixes the order of the added keys and their JSON types.
    void fields_follow_the_raw_ones_with_their_types() {
        store_previous("OGDC", 3.0, 3000, 4);
        // Saved as text with a comma, yet the row must get the number 1250.5.
        save_high("OGDC", "1,250.50");
        const MarketFrame frame{raw_row("OGDC", "3.1", "+1.25%", "1,000", 4)};
        const MarketFrame enriched = enrich_market_frame(frame, _db, _week52);
        const MarketRow& row = enriched.at(0);
        std::vector<std::string> keys;
        for (auto it = row.begin(); it != row.end(); ++it)
            keys.push_back(it.key());
        // The first six keys come from raw_row() in its order; the eleven added ones follow.
        const std::vector<std::string> expected{
            "Symbol",       "Current",      "Change %",         "Volume",
            "Company Name", "Rank",         "% Move",           "Vol Change",
            "Volume Ratio", "Volume Surge", "Rank Improvement", "Status",
            "52W High",     "Distance %",   "Breakout",         "Score",
            "Signal"};
        QVERIFY(keys == expected);
        // The raw fields stay as they came.
        QCOMPARE(row["Volume"].get<std::string>(), std::string("1,000"));
        QCOMPARE(row["Current"].get<std::string>(), std::string("3.1"));
        QVERIFY(row["Rank"].is_number_integer());
        // (3.1 - 3.0) / 3.0 is 3.3333 %, kept to three decimals. The ratio below, 1000 / 3000, is
        // kept to two.
        QCOMPARE(row["% Move"].get<double>(), 3.333);
        QVERIFY(row["Vol Change"].is_number_integer());
        // 1000 now minus 3000 before: a drop gives a negative whole number and is not cut off at
        // 0.
        QCOMPARE(row["Vol Change"].get<long long>(), -2000LL);
        QCOMPARE(row["Volume Ratio"].get<double>(), 0.33);
        QVERIFY(row["Volume Surge"].is_boolean() && !row["Volume Surge"].get<bool>());
        QCOMPARE(row["Rank Improvement"].get<long long>(), 0LL);
        QCOMPARE(row["52W High"].get<double>(), 1250.5);
        // (3.1 - 1250.5) / 1250.5 is -99.752 %, shown with two decimals.
        QCOMPARE(row["Distance %"].get<double>(), -99.75);
        QVERIFY(row["Score"].is_number_integer());
        // change 1.25 -> 3.125, move 3.33 -> 13.33, UP -> 5: 21.46
        QCOMPARE(row["Score"].get<int>(), 21);
    }

    // A missing rank and an empty one are both replaced by the row's position, counted from 1. A
    // rank that is present wins: the first row keeps 7.
    void rank_falls_back_to_the_position() {
        store_previous("HBL", 50.0, 100, 5);
        const MarketFrame frame{raw_row("OGDC", 1.0, 0.0, "10", 7),
                                raw_row("HBL", 1.0, 0.0, "10", nullptr),
                                raw_row("MEBL", 1.0, 0.0, "10", "")};
        const MarketFrame enriched = enrich_market_frame(frame, _db, _week52);
        QCOMPARE(enriched[0]["Rank"].get<long long>(), 7LL);
        QCOMPARE(enriched[1]["Rank"].get<long long>(), 2LL);
        // The fallback also enters the comparison: stored rank 5 minus position 2 gives 3 places
        // gained.
        QCOMPARE(enriched[1]["Rank Improvement"].get<long long>(), 3LL);
        QCOMPARE(enriched[2]["Rank"].get<long long>(), 3LL);
        QCOMPARE(enriched[0]["Symbol"].get<std::string>(), std::string("OGDC"));  // order kept
        QCOMPARE(enriched[2]["Symbol"].get<std::string>(), std::string("MEBL"));
    }

    // The base is the newest row in time: yesterday's close imported after today's snapshots
    // is not compared against, an import of today's date (stamped with its last second) is.
    void newest_row_in_time_is_the_base() {
        auto clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2025, 1, 30), QTime(10, 0), pkt_zone()).toUTC());
        // The test keeps its own pointer to the clock so that it can move the time on between the
        // two snapshots.
        set_clock(clock);
        // A failed comparison returns early, so a scope guard restores the clock on every way out.
        // Otherwise the fixed time would leak into later tests.
        auto restore = qScopeGuard([] { set_clock(nullptr); });
        store_previous("HBL", 100.0, 100, 40);
        // Five minutes later, so the second snapshot, at 99.0 with rank 42, is the newer one and
        // becomes the base.
        clock->advance_ms(300000);
        store_previous("HBL", 99.0, 100, 42);
        const auto close = [](const char* date, double price) {
            return ordered_json{
                {"symbol", "HBL"}, {"trade_date", date}, {"close", price}, {"volume", 100}};
        };
        // This close is inserted last but dated a day earlier. If insertion order decided, the
        // base would be 101.0 and the status DOWN instead of FLAT.
        QCOMPARE(import_daily_closes({close("2025-01-29", 101.0)}, _db), 1);
        MarketFrame enriched =
            enrich_market_frame({raw_row("hbl", 99.0, 0.0, "100", 40)}, _db, _week52);
        QCOMPARE(enriched[0]["Status"].get<std::string>(), std::string("FLAT"));
        QCOMPARE(enriched[0]["% Move"].get<double>(), 0.0);
        // Rank 42 in the newer snapshot minus 40 now gives 2; the older snapshot, with rank 40,
        // would give 0. The row's lower-case "hbl" still finds the history stored under "HBL".
        QCOMPARE(enriched[0]["Rank Improvement"].get<long long>(), 2LL);
        // An imported close has rank 0: it moves the price base but gains no places.
        QCOMPARE(import_daily_closes({close("2025-01-30", 110.0)}, _db), 1);
        enriched = enrich_market_frame({raw_row("HBL", 99.0, 0.0, "100", 40)}, _db, _week52);
        QCOMPARE(enriched[0]["Status"].get<std::string>(), std::string("DOWN"));
        // The base is now the imported 110.0: (99 - 110) / 110 is -10 %. Taken as an ordinary
        // rank, the stored 0 would have given -40 places below.
        QCOMPARE(enriched[0]["% Move"].get<double>(), -10.0);
        QCOMPARE(enriched[0]["Rank Improvement"].get<long long>(), 0LL);
    }

    // Names the ways in which the history can fail to supply a base; the test below prepares the
    // database for each.
    void unusable_history_gives_new_rows_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("database without the table") << "no table";
        QTest::newRow("locked beyond the wait") << "locked";
        QTest::newRow("read-only folder") << "read-only";
    }

    // Whatever is wrong with the history, the enrichment must return all rows with neutral
    // comparison values and must not throw.
    void unusable_history_gives_new_rows() {
        QFETCH(QString, kind);
        // Declared outside the branches so that the connection, and with it the lock, lasts until
        // the enrichment has run.
        std::unique_ptr<SQLite::Database> holder;
        if (kind == "garbage") {
            fs::create_directories(_db.parent_path());
            // 4096 bytes without a SQLite header, so the file can be opened on disk but not read
            // as a database.
            std::ofstream(_db) << std::string(4096, 'x');
        } else if (kind == "empty") {
            fs::create_directories(_db.parent_path());
            // SQLite accepts a file of zero length as an empty database, so this case fails only
            // when the table is looked up.
            std::ofstream(_db).flush();
        } else if (kind == "no table") {
            fs::create_directories(_db.parent_path());
            SQLite::Database(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                .exec("CREATE TABLE unrelated (x)");
        } else if (kind == "locked") {
            // With the rollback journal an exclusive writer shuts readers out entirely.
            store_previous("OGDC", 90.0, 100, 3);
            holder = std::make_unique<SQLite::Database>(_db.string(), SQLite::OPEN_READWRITE);
            // The journal mode has to be changed before the transaction begins, because SQLite
            // cannot leave write-ahead logging inside one.
            holder->exec("PRAGMA journal_mode=DELETE");
            holder->exec("BEGIN EXCLUSIVE");
            holder->exec("INSERT INTO stock_history (snapshot_time, symbol) VALUES ('x', 'Y')");
        } else if (kind == "read-only") {
            // The superuser can write in spite of the permission bits, so the case would not test
            // anything then.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            store_previous("OGDC", 90.0, 100, 3);
            // The snapshot is stored first, while writing is still allowed. Without write
            // permission on the folder SQLite cannot create its side files next to the database.
            fs::permissions(_db.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            fs::permissions(_db, fs::perms::owner_read);
        }
        // Remembered to show later that reading left the file as it was; a missing file counts as
        // 0.
        const auto size_before = fs::exists(_db) ? fs::file_size(_db) : 0;

        const MarketFrame frame{raw_row("OGDC", 100.0, 2.0, "1,000", 1),
                                raw_row("HBL", 50.0, 0.0, "500", 2)};
        MarketFrame enriched;
        try {
            enriched = enrich_market_frame(frame, _db, _week52);
        } catch (...) {
            QFAIL("enrichment let an exception out");
        }
        // Permissions come back before the comparisons, since a failed one returns at once and a
        // locked folder could not be removed by cleanup().
        if (kind == "read-only") {
            fs::permissions(_db.parent_path(), fs::perms::owner_all);
            fs::permissions(_db, fs::perms::owner_read | fs::perms::owner_write);
        }
        QCOMPARE(enriched.size(), std::size_t(2));
        if (kind == "read-only" && enriched[0]["Status"] == "UP") {
            return;  // a readable file in a read-only folder may still serve as the base
        }
        for (const MarketRow& row : enriched)
            verify_compared_with_nothing(row);
        // 2 % at 2.5 points each. The volume of 1,000 is far below the limit, and a NEW row gets
        // nothing for move or places.
        QCOMPARE(enriched[0]["Score"].get<int>(), 5);  // only the day change of 2 %
        // Looking for a base must not create the database or even its folder.
        if (kind == "missing")
            QVERIFY(!fs::exists(_db.parent_path()));
        if (kind == "empty" || kind == "no table") {
            QCOMPARE(fs::file_size(_db), size_before);  // nothing was created in it
        }
    }

    // Repeated failures must not fill the log: one entry stands for a whole run of them, and a
    // successful read in between lets the next failure be logged again.
    void unreadable_history_is_logged_once_while_it_lasts() {
        // Has to live until the end of the test, because app_paths() is asked for the log file at
        // every count.
        const TemporaryDataRoot root;  // the error log goes below it
        // Counts how often the message occurs in the log, reading the file afresh on each call.
        const auto logged = [] {
            const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
            std::size_t count = 0;
            for (std::size_t at = log.find("] History comparison unavailable\n");
                 at != std::string::npos;
                 at = log.find("] History comparison unavailable\n", at + 1))
                ++count;
            return count;
        };
        const MarketFrame frame{raw_row("OGDC", 100.0, 2.0, "1,000", 1)};
        fs::create_directories(_db.parent_path());
        std::ofstream(_db) << std::string(4096, 'x');
        // Two failures in a row on the same damaged file should leave a single entry.
        enrich_market_frame(frame, _db, _week52);
        enrich_market_frame(frame, _db, _week52);
        QCOMPARE(logged(), std::size_t(1));
        // A missing file counts as having no history and not as an error, so the next call ends
        // the run of failures.
        fs::remove(_db);
        enrich_market_frame(frame, _db, _week52);  // readable (empty) in between
        std::ofstream(_db) << std::string(4096, 'x');
        enrich_market_frame(frame, _db, _week52);
        QCOMPARE(logged(), std::size_t(2));
    }

    void reads_beside_a_running_writer() {
        store_previous("OGDC", 90.0, 100, 3);
        // The history thread in the middle of a snapshot: the write lock is held and the new
        // rows are not committed yet. The enrichment reads the committed base without waiting.
        SQLite::Database writer(_db.string(), SQLite::OPEN_READWRITE);
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for the first insert.
        writer.exec("BEGIN IMMEDIATE");
        writer.exec(
            "INSERT INTO stock_history (snapshot_time, symbol, current, volume, rank) "
            "VALUES ('x', 'OGDC', 200, 100, 3)");
        const MarketFrame enriched =
            enrich_market_frame({raw_row("OGDC", 99.0, 0.0, "100", 1)}, _db, _week52);
        writer.exec("ROLLBACK");
        QCOMPARE(enriched[0]["Status"].get<std::string>(), std::string("UP"));
        // (99 - 90) / 90 is 10 %, so the committed 90 was the base. Had the pending price of 200
        // been seen, the status would be DOWN.
        QCOMPARE(enriched[0]["% Move"].get<double>(), 10.0);
    }

    // Covers damaged, oddly shaped and usable files. A high of "--" means that no usable high is
    // expected, whatever the reason.
    void week52_file_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("breakout");
        QTest::newRow("no file") << QByteArray() << "--"
                                 << "--";
        QTest::newRow("damaged") << QByteArray("{\"OGDC\": {\"week_high\": 1") << "--"
                                 << "--";
        QTest::newRow("top level is a list") << QByteArray("[{\"week_high\": 100}]") << "--"
                                             << "--";
        // An older file kept the bare high under the symbol; the daily chart reads it too.
        QTest::newRow("bare high as text") << QByteArray("{\"OGDC\": \"102.5\"}") << "102.5"
                                           << "NEAR";
        QTest::newRow("entry is a list") << QByteArray("{\"OGDC\": [100]}") << "--"
                                         << "--";
        QTest::newRow("entry without a high") << QByteArray("{\"OGDC\": {\"week_low\": 5}}") << "--"
                                              << "--";
        // A high of 0 is treated as absent; the distance is a percentage of the high and could not
        // be calculated from it.
        QTest::newRow("high of zero") << QByteArray("{\"OGDC\": {\"week_high\": 0}}") << "--"
                                      << "--";
        // Commas are dropped wherever they stand, without checking the grouping, so "1,02.5" reads
        // as 102.5.
        QTest::newRow("high as text")
            << QByteArray("{\"OGDC\": {\"week_high\": \"1,02.5\"}}") << "102.5"
            << "NEAR";
        QTest::newRow("other symbols only") << QByteArray("{\"HBL\": {\"week_high\": 90}}") << "--"
                                            << "--";
    }

    // Writes the bytes as given, so that damaged JSON reaches the reader unchanged, and enriches a
    // row priced at 100.
    void week52_file() {
        QFETCH(QByteArray, content);
        QFETCH(QString, high);
        QFETCH(QString, breakout);
        if (!content.isEmpty()) {
            fs::create_directories(_week52.parent_path());
            std::ofstream(_week52, std::ios::binary) << content.toStdString();
        }
        const MarketFrame enriched =
            enrich_market_frame({raw_row("OGDC", 100.0, 0.0, "100", 1)}, _db, _week52);
        const MarketRow& row = enriched.at(0);
        QCOMPARE(QString::fromStdString(row["Breakout"].get<std::string>()), breakout);
        if (high == "--") {
            // Both fields hold the text "--" when there is no high, neither null nor 0, so code
            // that reads them must expect a text or a number.
            QVERIFY(row["52W High"] == "--");
            QVERIFY(row["Distance %"] == "--");
        } else {
            QCOMPARE(row["52W High"].get<double>(), high.toDouble());
            // Both usable cases have a high of 102.5: (100 - 102.5) / 102.5 is -2.44 %, within the
            // 3 % that counts as NEAR.
            QCOMPARE(row["Distance %"].get<double>(), -2.44);
        }
    }

    // A price that cannot be read counts as 0, which is 100 % below the high of 50. The dashes for
    // change and volume add no points either.
    void unreadable_price_against_a_high() {
        save_high("OGDC", 50.0);
        const MarketFrame enriched =
            enrich_market_frame({raw_row("OGDC", "n/a", "-", "-", 1)}, _db, _week52);
        QCOMPARE(enriched[0]["Distance %"].get<double>(), -100.0);
        QCOMPARE(enriched[0]["Breakout"].get<std::string>(), std::string("--"));
        QCOMPARE(enriched[0]["Score"].get<int>(), 0);
    }

    // With no rows there is nothing to compare, so the call must return an empty frame without
    // creating the database folder.
    void empty_frame_comes_back_untouched() {
        QVERIFY(enrich_market_frame({}, _db, _week52).empty());
        QVERIFY(!fs::exists(_db.parent_path()));
    }
};

// Runs the tests with a core application object and no graphical interface. The moc file below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMarketEnrichment)
#include "test_market_enrichment.moc"
