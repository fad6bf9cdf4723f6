// The intraday history database against real SQLite files in a temporary folder.

#include "core/clock.h"
#include "core/numbers.h"
#include "storage/history_db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Builds a moment from PKT wall-clock parts, so a test can name session times directly. PKT is
// five hours ahead of UTC, so 10:05:09 here is the 05:05:09 that the UTC stamps are compared with.
QDateTime pkt_time(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), pkt_zone());
}

// Builds one table row the way the save expects it. Price, volume and rank are JSON values rather
// than numbers, so a test can pass 100.0, "1,234.50", "n/a" or null and exercise the cleaning. The
// change of 1.5 and the status UP are fixed here, and later checks on stored rows count on those
// exact values.
MarketRow market_row(const std::string& symbol, ordered_json current, ordered_json volume,
                     ordered_json rank = 1, std::string signal = "Weak") {
    MarketRow row;
    row["Symbol"] = symbol;
    row["Current"] = std::move(current);
    row["Change %"] = 1.5;
    row["Volume"] = std::move(volume);
    row["Rank"] = std::move(rank);
    row["Vol Change"] = 0;
    row["Status"] = "UP";
    row["Score"] = 50;
    row["Signal"] = std::move(signal);
    return row;
}

// Counts through a separate read-only connection, so it sees committed rows only, and it throws
// rather than creating the file when there is none.
long long row_count(const fs::path& db) {
    SQLite::Database connection(db.string(), SQLite::OPEN_READONLY);
    return connection.execAndGet("SELECT COUNT(*) FROM stock_history").getInt64();
}

// Column 1 of `table_info` is the column's name. A set drops the order, which matters because
// columns added by an upgrade come after the old ones while a new file may list them elsewhere.
std::set<std::string> column_names(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement query(db, "PRAGMA table_info(stock_history)");
    while (query.executeStep())
        names.insert(query.getColumn(1).getString());
    return names;
}

// Holds a write lock on `db` from another connection until destroyed.
class WriteLock {
public:
    // The file and its table must already exist: the connection opens without the create flag, and
    // the insert below needs `stock_history`. BEGIN IMMEDIATE takes the write lock at once instead
    // of at the first write, so the lock is held when the constructor returns.
    explicit WriteLock(const fs::path& db, const char* begin = "BEGIN IMMEDIATE")
        : _db(db.string(), SQLite::OPEN_READWRITE) {
        _db.exec(begin);
        // Leaves a real uncommitted row behind the lock. With a plain BEGIN passed as `begin`,
        // this write would be what takes the lock.
        _db.exec("INSERT INTO stock_history (snapshot_time, symbol) VALUES ('x', 'LOCK')");
    }
    // Rolls back rather than commits, so the LOCK row never reaches the file and later row counts
    // see only what the tests themselves saved.
    ~WriteLock() { _db.exec("ROLLBACK"); }

private:
    SQLite::Database _db;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot of the same name. `init` and `cleanup` run around each of those rows, so every case starts
// with an empty folder, the clock at a known moment and a short lock wait. Tests move the clock,
// write through the storage functions, then read back through them or through plain SQL on a
// separate connection.
class TestHistoryDb : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folder: destroying it deletes the folder with any database left in it, so
    // connections should be closed by then.
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the code under test through `set_clock`, so moving this object moves the time
    // that the next save is stamped with.
    std::shared_ptr<FixedClock> _clock;
    // Lies in a `database` subfolder that `init` does not create. That lets tests check both that
    // a write makes the folder and that a read does not.
    fs::path _db;

    void at(const QDateTime& moment) { _clock->set_utc(moment.toUTC()); }

    // Stores one snapshot of a single symbol at `moment`.
    void snapshot(const QDateTime& moment, const std::string& symbol, double price,
                  long long volume, int rank = 1, const std::string& signal = "Weak") {
        // The clock has to move first, because the save takes its stamp from the clock and not
        // from an argument.
        at(moment);
        save_history_snapshot({market_row(symbol, price, volume, rank, signal)}, _db);
    }

private slots:
    // Runs before each test and each data row. If the folder check fails, the test itself is not
    // run.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = fs::path(_dir->path().toStdString()) / "database" / "psx_history.db";
        // Thursday 11:00 PKT is the default moment. The clock stands still until a test calls
        // `at`, so two saves in a row get identical stamps.
        _clock = std::make_shared<FixedClock>(pkt_time(2025, 1, 30, 11, 0).toUTC());
        set_clock(_clock);
        // Short enough that the tests which expect a lock failure end quickly. The schema test
        // also reads this 250 back from a connection, so the two numbers must change together.
        set_history_busy_timeout(std::chrono::milliseconds(250));
    }

    // Runs after each test, failed ones included. The clock and the lock wait are shared settings
    // outside this object, so they are put back here and cannot leak into whatever runs next.
    void cleanup() {
        set_clock(nullptr);
        set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        _dir.reset();
    }

    // Each text goes through both readers, with one expected result for each. Text that is not a
    // plain number gives zero and no error: "(1.25)" is not taken as a negative amount, and "inf"
    // is refused although a C++ number parser would accept it.
    void clean_readers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("real");
        QTest::addColumn<qlonglong>("whole");
        QTest::newRow("thousands") << "1,234,567" << 1234567.0 << 1234567LL;
        QTest::newRow("sign and percent") << " +2.75% " << 2.75 << 2LL;
        // Separates truncation from flooring: -3.7 must become -3, while rounding down would give
        // -4.
        QTest::newRow("negative truncates toward zero") << "-3.7" << -3.7 << -3LL;
        QTest::newRow("dash") << "-" << 0.0 << 0LL;
        QTest::newRow("empty") << "" << 0.0 << 0LL;
        QTest::newRow("words") << "n/a" << 0.0 << 0LL;
        QTest::newRow("brackets") << "(1.25)" << 0.0 << 0LL;
        QTest::newRow("infinity") << "inf" << 0.0 << 0LL;
        // The two readers differ here: 1e30 fits a double, but it is far beyond the largest 64-bit
        // integer, about 9.2e18, so the whole-number reader gives 0 instead of an overflowed
        // value.
        QTest::newRow("beyond 64 bits") << "1e30" << 1e30 << 0LL;
    }

    void clean_readers() {
        QFETCH(QString, text);
        QFETCH(double, real);
        QFETCH(qlonglong, whole);
        QCOMPARE(clean_float(text.toStdString()), real);
        QCOMPARE(clean_int(text.toStdString()), whole);
    }

    void new_file_gets_wal_schema_and_indexes() {
        // Opening is what creates the missing folder, the file, the table and its indexes; nothing
        // in this test prepares them.
        SQLite::Database db = get_connection(_db);
        QVERIFY(fs::exists(_db.parent_path()));
        // WAL mode is stored in the file, so it holds for later connections too. The busy timeout
        // checked next belongs to one connection and has to be read from this very one.
        QCOMPARE(db.execAndGet("PRAGMA journal_mode").getString(), std::string("wal"));
        QCOMPARE(db.execAndGet("PRAGMA busy_timeout").getInt(), 250);
        const std::set<std::string> expected_columns{
            "id",           "snapshot_time", "symbol", "rank",  "current", "change_percent",
            "volume",       "vol_change",    "status", "score", "signal",  "snapshot_utc",
            "record_source"};
        // Comparing whole sets catches an extra column as well as a missing one.
        QVERIFY(column_names(db) == expected_columns);
        for (const char* name :
             {"idx_stock_history_time", "idx_stock_history_symbol", "idx_stock_history_symbol_time",
              "idx_stock_history_utc", "idx_stock_history_imported_daily"}) {
            SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE name = ?");
            query.bind(1, name);
            QVERIFY2(query.executeStep(), name);
        }
        // The name is quoted because UNIQUE is an SQL keyword. A value of 1 means the index
        // enforces uniqueness, which the update of imported closes depends on; finding the index
        // by name alone would not show that.
        QCOMPARE(db.execAndGet("SELECT \"unique\" FROM pragma_index_list('stock_history') "
                               "WHERE name = 'idx_stock_history_imported_daily'")
                     .getInt(),
                 1);
    }

    void old_file_is_upgraded_keeping_every_row() {
        // SQLite creates a missing file but not a missing folder, and this test makes the old file
        // by hand.
        fs::create_directories(_db.parent_path());
        {
            // The inner block closes this connection before the upgrade opens the same file.
            SQLite::Database old(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // The older layout: the same table without `snapshot_utc` and `record_source`, which
            // the upgrade has to add.
            old.exec(
                "CREATE TABLE stock_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "snapshot_time TEXT NOT NULL, symbol TEXT NOT NULL, rank INTEGER, current REAL, "
                "change_percent REAL, volume INTEGER, vol_change INTEGER, status TEXT, "
                "score INTEGER, signal TEXT)");
            // One of the indexes is already there, so the upgrade must cope with an existing one.
            // The count further down looks for the other four.
            old.exec("CREATE INDEX idx_stock_history_time ON stock_history(snapshot_time)");
            // Three identical rows, so an upgrade that merged or dropped duplicates would show in
            // the count of 3.
            for (int i = 0; i < 3; ++i) {
                old.exec(
                    "INSERT INTO stock_history (snapshot_time, symbol, rank, current, volume) "
                    "VALUES ('2024-06-03 10:00:00', 'OGDC', 4, 101.5, 2000)");
            }
        }
        SQLite::Database db = get_connection(_db);
        QVERIFY(column_names(db).count("snapshot_utc"));
        QVERIFY(column_names(db).count("record_source"));
        // The added columns stay NULL in old rows; no UTC stamp is worked out for them. Readers
        // therefore have to handle rows that lack one.
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM stock_history WHERE symbol = 'OGDC' "
                               "AND current = 101.5 AND snapshot_utc IS NULL "
                               "AND record_source IS NULL")
                     .getInt(),
                 3);
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                               "('idx_stock_history_symbol', 'idx_stock_history_symbol_time', "
                               "'idx_stock_history_utc', 'idx_stock_history_imported_daily')")
                     .getInt(),
                 4);
        // The upgraded file takes new snapshots after the old rows.
        save_history_snapshot({market_row("OGDC", 102.0, 2500)}, _db);
        QCOMPARE(row_count(_db), 4LL);
        // The old rows hold ids 1 to 3, so the new snapshot takes 4, and it is the only one with a
        // UTC stamp.
        QCOMPARE(db.execAndGet("SELECT MAX(id) FROM stock_history WHERE snapshot_utc IS NOT NULL")
                     .getInt(),
                 4);
    }

    void snapshot_stores_cleaned_values_with_one_stamp() {
        const QDateTime moment = pkt_time(2025, 1, 30, 10, 5, 9);
        at(moment);
        // A row with almost nothing usable: the price is not a number, the volume is null, and
        // rank, status, score, signal and change are missing altogether. The save must still store
        // it.
        MarketRow odd;
        odd["Symbol"] = "  hbl ";
        odd["Current"] = "n/a";
        odd["Volume"] = nullptr;
        MarketFrame frame{market_row("OGDC", "1,234.50", "1,234,567", "7", "Strong Watch"), odd};
        // Counts arrive as text with separators and may be negative; "-1,500" has to come back as
        // -1500.
        frame[0]["Vol Change"] = "-1,500";
        // A fraction in a whole-number column is cut off, not rounded: 61.9 is stored as 61.
        frame[0]["Score"] = 61.9;
        save_history_snapshot(frame, _db);

        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        // `record_source` is tested inside SQL because reading a NULL as text gives an empty
        // string, which would hide the difference between NULL and ''. A live row must have NULL
        // there.
        SQLite::Statement query(db,
                                "SELECT snapshot_time, symbol, rank, current, change_percent, "
                                "volume, vol_change, status, score, signal, snapshot_utc, "
                                "record_source IS NULL FROM stock_history ORDER BY id");
        // The local stamp follows the zone of the machine running the test, so the expected text
        // is computed the same way. The UTC stamp can be written out: 10:05:09 PKT is 05:05:09
        // UTC.
        const std::string local =
            moment.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        QVERIFY(query.executeStep());
        QCOMPARE(query.getColumn(0).getString(), local);
        QCOMPARE(query.getColumn(1).getString(), std::string("OGDC"));
        QCOMPARE(query.getColumn(2).getInt64(), 7LL);
        QCOMPARE(query.getColumn(3).getDouble(), 1234.5);
        QCOMPARE(query.getColumn(4).getDouble(), 1.5);
        QCOMPARE(query.getColumn(5).getInt64(), 1234567LL);
        QCOMPARE(query.getColumn(6).getInt64(), -1500LL);
        QCOMPARE(query.getColumn(7).getString(), std::string("UP"));
        QCOMPARE(query.getColumn(8).getInt64(), 61LL);
        QCOMPARE(query.getColumn(9).getString(), std::string("Strong Watch"));
        QCOMPARE(query.getColumn(10).getString(), std::string("2025-01-30T05:05:09+00:00"));
        QCOMPARE(query.getColumn(11).getInt(), 1);
        // Unreadable values are stored as zeros and empty texts, never refused.
        QVERIFY(query.executeStep());
        QCOMPARE(query.getColumn(0).getString(), local);
        // The symbol is trimmed and upper-cased on the way in, "  hbl " becoming HBL. Readers can
        // then match stored symbols exactly.
        QCOMPARE(query.getColumn(1).getString(), std::string("HBL"));
        QCOMPARE(query.getColumn(3).getDouble(), 0.0);
        QCOMPARE(query.getColumn(5).getInt64(), 0LL);
        QCOMPARE(query.getColumn(7).getString(), std::string());
        QCOMPARE(query.getColumn(9).getString(), std::string());
        QCOMPARE(query.getColumn(10).getString(), std::string("2025-01-30T05:05:09+00:00"));
        QVERIFY(!query.executeStep());
    }

    void empty_snapshot_does_not_touch_the_file() {
        // With no rows the save returns before it opens anything, so not even an empty database
        // appears.
        save_history_snapshot({}, _db);
        QVERIFY(!fs::exists(_db));
        QCOMPARE(import_daily_closes({}, _db), 0);
        // This list has a row, but its symbol is empty. The result shows that rows are checked
        // before the file is opened, since the last line finds no folder either.
        QCOMPARE(import_daily_closes({{{"symbol", ""}, {"trade_date", "2024-01-05"}, {"close", 5}}},
                                     _db),
                 0);
        QVERIFY(!fs::exists(_db.parent_path()));
    }

    void live_snapshots_are_never_unique() {
        // Two snapshots in the same second: the unique index only binds imported closes.
        save_history_snapshot({market_row("OGDC", 100.0, 10)}, _db);
        save_history_snapshot({market_row("OGDC", 100.0, 10)}, _db);
        QCOMPARE(row_count(_db), 2LL);
    }

    void save_fails_loudly_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("locked longer than the wait") << "locked";
        QTest::newRow("folder blocked by a file") << "blocked";
        QTest::newRow("read-only folder") << "read-only";
    }

    void save_fails_loudly() {
        // Each kind sets up one obstacle, and the same save must then throw. A silent return would
        // lose a snapshot without anybody noticing.
        QFETCH(QString, kind);
        std::unique_ptr<WriteLock> lock;
        fs::path db = _db;
        if (kind == "garbage") {
            fs::create_directories(db.parent_path());
            // The unnamed stream is destroyed at the end of the statement, so the text is on disk
            // before the save opens the file.
            std::ofstream(db) << "this is a text file, not a database, padded out to a page....";
        } else if (kind == "locked") {
            // A normal save first, because the lock needs an existing table to write to. This row
            // is also the one counted at the end.
            save_history_snapshot({market_row("OGDC", 100.0, 10)}, db);
            lock = std::make_unique<WriteLock>(db);
        } else if (kind == "blocked") {
            // This is the same path as the parent of the database, now taken by a file, so the
            // folder cannot be created.
            std::ofstream(_dir->filePath("database").toStdString()) << "x";
        } else {
            // The superuser may write in a folder without write permission, so the save would
            // succeed and the case would prove nothing.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            fs::create_directories(db.parent_path());
            // Read and execute without write: the folder can be entered and listed, but no file
            // can be created in it.
            fs::permissions(db.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        }
        // The base class is expected because the failure may come from the file system as well as
        // from SQLite, depending on the obstacle.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 save_history_snapshot({market_row("HBL", 50.0, 10)}, db));
        if (kind == "read-only") {
            // Write permission is restored so that the temporary folder can be removed with its
            // contents.
            fs::permissions(db.parent_path(), fs::perms::owner_all);
        }
        if (kind == "locked") {
            // Releasing the lock rolls back its own row, so a count of 1 can only be the row saved
            // before the lock.
            lock.reset();
            QCOMPARE(row_count(db), 1LL);  // nothing of the failed snapshot was kept
        }
    }

    void writer_waits_for_a_lock_released_within_the_wait() {
        save_history_snapshot({market_row("OGDC", 100.0, 10)}, _db);
        // Far longer than the 200 ms for which the lock is held, so a slow machine does not turn
        // the wait into a failure.
        set_history_busy_timeout(std::chrono::milliseconds(10000));
        // Taken before the thread starts, so the save below meets a lock that is already held.
        auto lock = std::make_unique<WriteLock>(_db);
        std::thread release([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            lock.reset();
        });
        save_history_snapshot({market_row("HBL", 50.0, 10)}, _db);
        // The thread uses `lock` by reference, so it must end before that variable goes out of
        // scope. Two rows remain, OGDC and HBL; the row of the lock was rolled back.
        release.join();
        QCOMPARE(row_count(_db), 2LL);
    }

    void import_accepts_and_skips_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("trade_date");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("accepted");
        // The stored columns have meaning only where `accepted` is 1; for skipped rows they are
        // fillers that are not compared.
        QTest::addColumn<QString>("stored_time");
        QTest::addColumn<double>("stored_close");
        QTest::newRow("plain") << "ogdc "
                               << "2024-01-05"
                               << "101.25" << 1 << "2024-01-05 23:59:59" << 101.25;
        // Only the date part counts. The given midnight is replaced by 23:59:59, so the close
        // sorts after the live snapshots of its day.
        QTest::newRow("date with time") << "OGDC"
                                        << "2024-01-05T00:00:00"
                                        << "1,234.5" << 1 << "2024-01-05 23:59:59" << 1234.5;
        QTest::newRow("close of zero") << "OGDC"
                                       << "2024-01-05"
                                       << "0" << 0 << "" << 0.0;
        QTest::newRow("negative close") << "OGDC"
                                        << "2024-01-05"
                                        << "-4" << 0 << "" << 0.0;
        // The date must be zero-padded. Stamps are compared as text, where "2024-1-5" would sort
        // after "2024-01-31".
        QTest::newRow("short date") << "OGDC"
                                    << "2024-1-5"
                                    << "10" << 0 << "" << 0.0;
        QTest::newRow("empty symbol") << "  "
                                      << "2024-01-05"
                                      << "10" << 0 << "" << 0.0;
    }

    void import_accepts_and_skips() {
        QFETCH(QString, symbol);
        QFETCH(QString, trade_date);
        QFETCH(QString, close);
        QFETCH(int, accepted);
        QFETCH(QString, stored_time);
        QFETCH(double, stored_close);
        const std::vector<ordered_json> rows{{{"symbol", symbol.toStdString()},
                                              {"trade_date", trade_date.toStdString()},
                                              {"close", close.toStdString()},
                                              {"volume", "12,000"}}};
        QCOMPARE(import_daily_closes(rows, _db), accepted);
        // A skipped row leaves nothing to read back, so the returned count is the whole check.
        if (accepted == 0)
            return;
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT snapshot_time, symbol, rank, current, change_percent, "
                                "volume, vol_change, status, score, signal, snapshot_utc, "
                                "record_source FROM stock_history");
        QVERIFY(query.executeStep());
        QCOMPARE(QString::fromStdString(query.getColumn(0).getString()), stored_time);
        QCOMPARE(query.getColumn(1).getString(), std::string("OGDC"));
        // An imported close has no rank, and 0 stands for that. The momentum read passes over such
        // rows when it looks for a first and last rank.
        QCOMPARE(query.getColumn(2).getInt(), 0);
        QCOMPARE(query.getColumn(3).getDouble(), stored_close);
        QCOMPARE(query.getColumn(4).getDouble(), 0.0);
        QCOMPARE(query.getColumn(5).getInt64(), 12000LL);
        QCOMPARE(query.getColumn(6).getInt(), 0);
        QCOMPARE(query.getColumn(7).getString(), std::string("HISTORICAL"));
        QCOMPARE(query.getColumn(8).getInt(), 0);
        QCOMPARE(query.getColumn(9).getString(), std::string());
        // The close is placed at 23:59:59 PKT, which is 18:59:59 UTC. Unlike the local stamp of a
        // live row, neither stamp of an import depends on the zone of the machine.
        QCOMPARE(query.getColumn(10).getString(), std::string("2024-01-05T18:59:59+00:00"));
        QCOMPARE(query.getColumn(11).getString(), std::string("OHLCV_IMPORT"));
    }

    void reimport_updates_the_same_day_data() {
        QTest::addColumn<bool>("full_unique_index");
        QTest::newRow("index over imported closes") << false;
        // Files that already carry the unique index over every row keep it, and work alike.
        QTest::newRow("index over every row") << true;
    }

    void reimport_updates_the_same_day() {
        QFETCH(bool, full_unique_index);
        // Replaces the standard index by a wider one under the same name, in a block that closes
        // the connection before the import. The upsert must find a matching unique index in either
        // form, or SQLite rejects its conflict clause.
        if (full_unique_index) {
            SQLite::Database db = get_connection(_db);
            db.exec("DROP INDEX idx_stock_history_imported_daily");
            db.exec(
                "CREATE UNIQUE INDEX idx_stock_history_imported_daily "
                "ON stock_history(symbol, snapshot_time, record_source)");
        }
        // These two closes get ids 1 and 2; the first is the one imported again below.
        QCOMPARE(import_daily_closes({{{"symbol", "OGDC"},
                                       {"trade_date", "2024-01-05"},
                                       {"close", 100.0},
                                       {"volume", 500}},
                                      {{"symbol", "OGDC"},
                                       {"trade_date", "2024-01-08"},
                                       {"close", 103.0},
                                       {"volume", 700}}},
                                     _db),
                 2);
        // A live snapshot in between must not be touched by the upsert.
        save_history_snapshot({market_row("OGDC", 99.0, 10)}, _db);
        // The same day again, with the symbol in lower case: it has to be normalised before the
        // conflict check, or it would be stored as a third close. An updated row counts as
        // accepted, so the result is 1.
        QCOMPARE(import_daily_closes({{{"symbol", "ogdc"},
                                       {"trade_date", "2024-01-05"},
                                       {"close", 101.5},
                                       {"volume", 900}}},
                                     _db),
                 1);
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        // Two imported closes and one live row; a duplicate from the second import would make it
        // four.
        QCOMPARE(row_count(_db), 3LL);
        SQLite::Statement query(db,
                                "SELECT id, current, volume FROM stock_history "
                                "WHERE snapshot_time = '2024-01-05 23:59:59'");
        QVERIFY(query.executeStep());
        // Keeping id 1 rules out a replace, which deletes the old row and inserts one with a new
        // id.
        QCOMPARE(query.getColumn(0).getInt(), 1);  // updated in place, not re-inserted
        QCOMPARE(query.getColumn(1).getDouble(), 101.5);
        QCOMPARE(query.getColumn(2).getInt64(), 900LL);
        QVERIFY(!query.executeStep());
        // The index itself refuses a second close of the same symbol and date.
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception,
            get_connection(_db).exec(
                "INSERT INTO stock_history (snapshot_time, symbol, record_source) "
                "VALUES ('2024-01-05 23:59:59', 'OGDC', 'OHLCV_IMPORT')"));
    }

    // An empty key stands for a moment outside any session. The rows sit on the edges: a bucket
    // includes its first minute, and the minute in which trading ends still belongs to Closing.
    void session_bucket_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("key");
        // 2025-01-29 is a Wednesday, 2025-01-30 a Thursday, 2025-01-31 a Friday.
        QTest::newRow("Wed before open") << pkt_time(2025, 1, 29, 9, 29, 59) << "";
        QTest::newRow("Wed open") << pkt_time(2025, 1, 29, 9, 30) << "Opening";
        QTest::newRow("Wed 10:30") << pkt_time(2025, 1, 29, 10, 30) << "Morning";
        QTest::newRow("Wed 12:00") << pkt_time(2025, 1, 29, 12, 0) << "Midday";
        QTest::newRow("Thu 12:34") << pkt_time(2025, 1, 30, 12, 34) << "Midday";
        QTest::newRow("Wed 13:30") << pkt_time(2025, 1, 29, 13, 30) << "Afternoon";
        QTest::newRow("Wed 14:30") << pkt_time(2025, 1, 29, 14, 30) << "Closing";
        // The end is judged by the minute: 15:30:45 is still inside, 15:31:00 is out.
        QTest::newRow("Wed 15:30:45") << pkt_time(2025, 1, 29, 15, 30, 45) << "Closing";
        QTest::newRow("Wed 15:31") << pkt_time(2025, 1, 29, 15, 31) << "";
        // Friday has its own timetable: Morning runs on past 12:00, 12:34 falls in a break where
        // other days have Midday, and Closing lasts through 16:30 instead of 15:30.
        QTest::newRow("Fri 12:29") << pkt_time(2025, 1, 31, 12, 29) << "Morning";
        QTest::newRow("Fri break 12:34") << pkt_time(2025, 1, 31, 12, 34) << "";
        QTest::newRow("Fri 13:30") << pkt_time(2025, 1, 31, 13, 30) << "Afternoon";
        QTest::newRow("Fri 15:30") << pkt_time(2025, 1, 31, 15, 30) << "Closing";
        QTest::newRow("Fri 16:30:59") << pkt_time(2025, 1, 31, 16, 30, 59) << "Closing";
        QTest::newRow("Fri 16:31") << pkt_time(2025, 1, 31, 16, 31) << "";
        QTest::newRow("Saturday") << pkt_time(2025, 2, 1, 11, 0) << "";
        QTest::newRow("Sunday") << pkt_time(2025, 2, 2, 11, 0) << "";
        // The moment is read in PKT whatever zone it is given in: 04:30 UTC is 09:30 PKT.
        QTest::newRow("given in UTC")
            << QDateTime(QDate(2025, 1, 29), QTime(4, 30), QTimeZone::utc()) << "Opening";
    }

    void session_bucket() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, key);
        const auto bucket = _psx_session_bucket(moment);
        // A missing bucket becomes a null QString, which compares equal to the empty key in the
        // table.
        QCOMPARE(bucket ? QString::fromStdString(bucket->key) : QString(), key);
    }

    void session_labels_use_en_dashes() {
        // A Friday at 15:45, so the label has to carry the longer Friday hours. The dash is
        // compared as the character U+2013; a plain hyphen would not match.
        const auto bucket = _psx_session_bucket(pkt_time(2025, 1, 31, 15, 45));
        QVERIFY(bucket);
        QCOMPARE(bucket->label, std::string("Closing 15:30\u201316:30"));
    }

    // ---- reads of one symbol ------------------------------------------------------------

    void symbol_reads_keep_priced_rows_in_time_order() {
        snapshot(pkt_time(2025, 1, 27, 10, 0), "OGDC", 100.0, 10);
        snapshot(pkt_time(2025, 1, 28, 10, 0), "OGDC", 0.0, 10);   // no price: left out
        snapshot(pkt_time(2025, 1, 28, 10, 0), "OGDCL", 7.0, 10);  // another symbol
        snapshot(pkt_time(2025, 1, 29, 10, 0), "OGDC", 102.0, 10);
        snapshot(pkt_time(2025, 1, 29, 10, 0), "OGDC", 102.5, 10);  // same second: id order
        // Imported after the live rows, for an earlier date: it sorts by its stamp.
        at(pkt_time(2025, 1, 29, 17, 0));
        // The stamp comes from the trade date, not from the clock set above, so this row is
        // inserted after the live ones of the 29th and yet sorts before them.
        QCOMPARE(import_daily_closes({{{"symbol", "OGDC"},
                                       {"trade_date", "2025-01-28"},
                                       {"close", 101.0},
                                       {"volume", 500}}},
                                     _db),
                 1);
        {
            // Rows of older versions: prices as text, no UTC stamp.
            SQLite::Database db = get_connection(_db);
            // Written by SQL because the save would clean these prices. SQLite keeps text it
            // cannot convert even in a numeric column, so the reader has to clean it: '1,103.5'
            // becomes 1103.5, while 'n/a' becomes 0 and is left out like the -4.
            db.exec(
                "INSERT INTO stock_history (snapshot_time, symbol, current) VALUES "
                "('2025-01-29 11:00:00', 'OGDC', '1,103.5'), "
                "('2025-01-29 11:05:00', 'OGDC', 'n/a'), "
                "('2025-01-29 11:10:00', 'OGDC', -4)");
        }
        const auto local = [](const QDateTime& moment) {
            return moment.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        };
        const std::string day27 = local(pkt_time(2025, 1, 27, 10, 0));
        const std::string day29 = local(pkt_time(2025, 1, 29, 10, 0));
        // What is left of the rows for OGDC, each with local stamp, UTC stamp, price and whether
        // it was imported. The last one has an empty UTC stamp because it was stored without one.
        const std::vector<PricePoint> all{
            {day27, "2025-01-27T05:00:00+00:00", 100.0, false},
            {"2025-01-28 23:59:59", "2025-01-28T18:59:59+00:00", 101.0, true},
            {day29, "2025-01-29T05:00:00+00:00", 102.0, false},
            {day29, "2025-01-29T05:00:00+00:00", 102.5, false},
            {"2025-01-29 11:00:00", "", 1103.5, false},
        };
        // The machine's zone decides where the local stamps of the live rows sort against the
        // imported close's fixed 23:59:59; this order holds in any zone within a few hours of PKT.
        QVERIFY(day27 < "2025-01-28 23:59:59" && day29 > "2025-01-28 23:59:59");

        QCOMPARE(read_symbol_prices_since("OGDC", "", _db), all);
        // An empty start sorts before any stamp and so means everything. A given start is
        // inclusive: this one equals the stamp of the imported close, and the result begins with
        // that row.
        QCOMPARE(read_symbol_prices_since("OGDC", "2025-01-28 23:59:59", _db),
                 std::vector<PricePoint>(all.begin() + 1, all.end()));
        QVERIFY(read_symbol_prices_since("ogdc", "", _db).empty());  // stored upper case
        QVERIFY(read_symbol_prices_since("OGDC", "2025-01-30", _db).empty());

        // The limit picks the newest rows, but they come back oldest first, here 102.5 and then
        // 1103.5. A limit above the number of rows gives all of them.
        QCOMPARE(read_symbol_latest_prices("OGDC", 2, _db),
                 std::vector<PricePoint>(all.end() - 2, all.end()));
        QCOMPARE(read_symbol_latest_prices("OGDC", 50, _db), all);
        QVERIFY(read_symbol_latest_prices("OGDC", 0, _db).empty());
        QVERIFY(read_symbol_latest_prices("NONE", 5, _db).empty());
    }

    void reads_never_create_anything_data() {
        QTest::addColumn<QString>("read");
        for (const char* read : {"prices since", "latest prices", "day points", "momentum windows",
                                 "last snapshots"}) {
            // The row name doubles as the value the test uses to choose the read.
            QTest::newRow(read) << read;
        }
    }

    // Every read opens the file read-only: a missing file stays missing, a damaged one is an
    // error and is left as it was.
    void reads_never_create_anything() {
        QFETCH(QString, read);
        // Reduces each read to the number of results, so the same four stages can be run against
        // any of them: no file, a folder that is a file, a database without the table, and a
        // damaged file.
        const auto run = [&]() -> std::size_t {
            if (read == "prices since")
                return read_symbol_prices_since("OGDC", "", _db).size();
            if (read == "latest prices")
                return read_symbol_latest_prices("OGDC", 5, _db).size();
            if (read == "day points")
                return read_intraday_points(QDate(2025, 1, 30), _db).size();
            if (read == "momentum windows")
                return read_momentum_windows("", _db).size();
            return last_snapshots({"OGDC"}, _db).size();
        };
        QCOMPARE(run(), std::size_t(0));
        QVERIFY(!fs::exists(_db.parent_path()));

        // A folder that is a file is a fault, not a history still to come.
        std::ofstream(_db.parent_path()) << "x";
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, run());
        // The blocking file has to go before a folder of the same name can be made.
        fs::remove(_db.parent_path());

        fs::create_directories(_db.parent_path());
        {
            SQLite::Database other(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE unrelated (x)");
        }
        // The reads part ways here: without the table the last-snapshot read throws, while the
        // others treat the database as having no history yet.
        if (read == "last snapshots") {
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, run());
        } else {
            QCOMPARE(run(), std::size_t(0));
        }
        QVERIFY(
            !SQLite::Database(_db.string(), SQLite::OPEN_READONLY).tableExists("stock_history"));

        // A run of x is not a SQLite header, so the first access fails. The bytes are compared
        // afterwards to show that the read did not reset or repair the file.
        const std::string junk(4096, 'x');
        std::ofstream(_db, std::ios::trunc | std::ios::binary) << junk;
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, run());
        std::ifstream in(_db, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), junk);
    }

    void day_points_take_the_pkt_day_in_stored_order() {
        // Thursday 2025-01-30 PKT runs from 2025-01-29T19:00:00Z to 2025-01-30T19:00:00Z.
        {
            SQLite::Database db = get_connection(_db);
            // `snapshot_time` is 'x' throughout, so only `snapshot_utc` can decide the day. Its
            // start is included and its end is not: 19:00:00 on the 29th counts, 19:00:00 on the
            // 30th does not. The stamp ending in "nonsense" falls in the text range but is no
            // time, and the blank symbol names nothing, so both are dropped.
            db.exec(
                "INSERT INTO stock_history (snapshot_time, symbol, current, volume, snapshot_utc) "
                "VALUES ('x', 'OGDC', 1, 10, '2025-01-29T18:59:59+00:00'), "  // Wednesday PKT
                "('x', 'OGDC', 3, '1,300', '2025-01-30T05:05:00+00:00'), "
                "('x', 'OGDC', 2, 20, '2025-01-29T19:00:00+00:00'), "
                "('x', ' ogdc ', 4, 40, '2025-01-30T05:05:00+00:00'), "  // sorts before OGDC
                "('x', 'OGDC', 5, 50, '2025-01-30Tnonsense'), "
                "('x', '  ', 6, 60, '2025-01-30T05:00:00+00:00'), "
                "('x', 'HBL', 'n/a', -5, '2025-01-30T18:59:59+00:00'), "
                "('x', 'HBL', 7, 70, '2025-01-30T19:00:00+00:00')");  // Friday PKT
        }
        const auto ms = [](int d, int h, int mi, int s = 0) {
            return QDateTime(QDate(2025, 1, d), QTime(h, mi, s), QTimeZone::utc())
                .toMSecsSinceEpoch();
        };
        const auto points = read_intraday_points(QDate(2025, 1, 30), _db);
        QCOMPARE(points.size(), std::size_t(2));
        // Rows are ordered by the symbol as stored and then by time, and are grouped under the
        // cleaned symbol. So the row of ' ogdc ' comes first although 19:00 on the 29th is
        // earlier, and the other two follow in time order, not in the order they were inserted.
        QCOMPARE(points.at("OGDC"), (std::vector<IntradayPoint>{{ms(30, 5, 5), 4.0, 40},
                                                                {ms(29, 19, 0), 2.0, 20},
                                                                {ms(30, 5, 5), 3.0, 1300}}));
        // An unreadable price is kept here as 0, unlike in the reads of one symbol, and a negative
        // volume passes through unchanged.
        QCOMPARE(points.at("HBL"), (std::vector<IntradayPoint>{{ms(30, 18, 59, 59), 0.0, -5}}));
    }

    // The ends of a period are its first and last rows in time, whatever order they were
    // inserted in; the ranks are those of the first and last rows that have one.
    void momentum_windows_take_first_and_last_in_time() {
        // Lies before the start of the period. If it were included, OGDC would begin at 90.0 with
        // rank 30.
        snapshot(pkt_time(2025, 1, 20, 10, 0), "OGDC", 90.0, 100, 30, "Watch");  // before since
        snapshot(pkt_time(2025, 1, 28, 10, 0), "OGDC", 100.0, 1000, 20, "Strong Watch");
        snapshot(pkt_time(2025, 1, 28, 10, 5), "OGDC", 105.0, 2000, 15, "Watch");
        snapshot(pkt_time(2025, 1, 28, 10, 10), "OGDC", 110.0, 3000, 12, "Strong Watch");
        // One row has no separate first and last, so LONE yields no window and three symbols
        // remain.
        snapshot(pkt_time(2025, 1, 28, 10, 0), "LONE", 10.0, 100, 5);  // one row only
        snapshot(pkt_time(2025, 1, 28, 10, 0), "HBL", 100.0, 5000, 40);
        snapshot(pkt_time(2025, 1, 28, 10, 5), "HBL", 99.0, 6000, 42);
        at(pkt_time(2025, 1, 28, 18, 0));
        // The day before, imported afterwards: the first row of HBL, not the last. PSO has
        // imported closes only, so no rank at all.
        const auto close = [](const char* symbol, const char* date, double price) {
            return nlohmann::ordered_json{
                {"symbol", symbol}, {"trade_date", date}, {"close", price}, {"volume", 900}};
        };
        QCOMPARE(import_daily_closes(
                     {close("HBL", "2025-01-27", 101.0), close("PSO", "2025-01-27", 50.0),
                      close("PSO", "2025-01-24", 48.0)},
                     _db),
                 3);
        // The start is given as local text, in the same form as the stored stamps it is compared
        // with.
        const std::string since =
            pkt_time(2025, 1, 23, 0, 0).toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        const auto windows = read_momentum_windows(since, _db);
        QCOMPARE(windows.size(), std::size_t(3));
        // The windows come sorted by symbol, which is why they can be taken by position: HBL,
        // OGDC, PSO.
        const MomentumWindow& hbl = windows[0];
        QCOMPARE(hbl.symbol, std::string("HBL"));
        QCOMPARE(hbl.first_price, 101.0);
        QCOMPARE(hbl.first_volume, 900.0);
        QCOMPARE(hbl.last_price, 99.0);
        QCOMPARE(hbl.last_volume, 6000.0);
        // Price and rank come from different rows: the first price is the imported 101.0, but that
        // row has no rank, so the first rank is the 40 of the earliest live row.
        QCOMPARE(hbl.first_rank, 40.0);
        QCOMPARE(hbl.last_rank, 42.0);
        QCOMPARE(hbl.last_change, 1.5);
        const MomentumWindow& ogdc = windows[1];
        QCOMPARE(ogdc.symbol, std::string("OGDC"));
        QCOMPARE(ogdc.first_price, 100.0);
        QCOMPARE(ogdc.first_volume, 1000.0);
        QCOMPARE(ogdc.first_rank, 20.0);
        QCOMPARE(ogdc.last_price, 110.0);
        QCOMPARE(ogdc.last_volume, 3000.0);
        QCOMPARE(ogdc.last_rank, 12.0);
        QCOMPARE(ogdc.last_change, 1.5);
        // Of the three signals in the period two are "Strong Watch" and one is "Watch". The match
        // is on the whole text, so a strong one is not counted as a plain one too.
        QCOMPARE(ogdc.strong_count, 2LL);
        QCOMPARE(ogdc.watch_count, 1LL);
        const MomentumWindow& pso = windows[2];
        QCOMPARE(pso.symbol, std::string("PSO"));
        // The close of the 24th was passed to the import after that of the 27th, but it is earlier
        // in time and so is the first.
        QCOMPARE(pso.first_price, 48.0);
        QCOMPARE(pso.last_price, 50.0);
        QCOMPARE(pso.first_rank, 0.0);
        QCOMPARE(pso.last_rank, 0.0);
    }

    // Pairs each query text with the index it must use. Changing a query or an index can turn a
    // search into a full scan with the same results, which only a look at the plan reveals.
    void reads_use_their_indexes_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("covering");
        const QString symbol_time = "idx_stock_history_symbol_time";
        QTest::newRow("prices since")
            << history_read_sql::SYMBOL_PRICES_SINCE << symbol_time << true;
        QTest::newRow("latest prices")
            << history_read_sql::SYMBOL_LATEST_PRICES << symbol_time << true;
        QTest::newRow("day points")
            << history_read_sql::DAY_POINTS << "idx_stock_history_utc" << false;
        QTest::newRow("momentum windows")
            << history_read_sql::MOMENTUM_WINDOWS << "idx_stock_history_time" << false;
        QTest::newRow("period first row")
            << history_read_sql::PERIOD_FIRST_ROW << symbol_time << false;
        QTest::newRow("period last row")
            << history_read_sql::PERIOD_LAST_ROW << symbol_time << false;
        QTest::newRow("period first rank")
            << history_read_sql::PERIOD_FIRST_RANK << symbol_time << false;
        QTest::newRow("period last rank")
            << history_read_sql::PERIOD_LAST_RANK << symbol_time << false;
        QTest::newRow("last snapshot") << history_read_sql::LAST_SNAPSHOT << symbol_time << false;
    }

    // Each read searches its index rather than scanning the table or another index, and sorts
    // no rows for their order; the price reads need nothing but their index.
    void reads_use_their_indexes() {
        QFETCH(QString, sql);
        QFETCH(QString, index);
        QFETCH(bool, covering);
        // A few symbols and days, so the planner has something to choose between.
        SQLite::Database db = get_connection(_db);
        {
            // One transaction makes the 60 inserts a single commit, and rolls them back if one
            // fails.
            SQLite::Transaction fill(db);
            SQLite::Statement insert(
                db,
                "INSERT INTO stock_history (snapshot_time, symbol, current, signal, snapshot_utc) "
                "VALUES (?, ?, ?, 'Weak', ?)");
            for (int day = 1; day <= 20; ++day) {
                for (const char* symbol : {"AAA", "BBB", "CCC"}) {
                    // The day is zero-padded so that text order matches date order.
                    const std::string date = QString::asprintf("2025-01-%02d", day).toStdString();
                    insert.bind(1, date + " 10:00:00");
                    insert.bind(2, symbol);
                    insert.bind(3, 10.0 + day);
                    insert.bind(4, date + "T05:00:00+00:00");
                    insert.exec();
                    // A statement must be reset before new values can be bound for the next row.
                    insert.reset();
                }
            }
            fill.commit();
        }
        // SQLite only describes the plan here and does not run the query, so its parameters can
        // stay unbound. Column 3 holds the text of each step.
        SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + sql.toStdString());
        QString steps;
        while (plan.executeStep())
            steps += QString::fromStdString(plan.getColumn(3).getString()) + "\n";
        // The space after the index name makes the match cover the whole name, so an index whose
        // name merely starts the same does not pass. `h` is accepted as an alias of the table.
        QVERIFY2(steps.contains(QRegularExpression(
                     "SEARCH (stock_history|h) USING (COVERING )?INDEX " + index + " ")),
                 qPrintable(steps));
        QVERIFY2(!steps.contains(QRegularExpression("SCAN stock_history")), qPrintable(steps));
        // SQLite reports a sort as a temporary B-tree for ORDER BY, so its absence means the index
        // already delivers the order.
        QVERIFY2(!steps.contains("ORDER BY"), qPrintable(steps));
        // The pattern above leaves COVERING optional, so it is required separately for the price
        // reads, which must not look up the table row for each entry.
        if (covering)
            QVERIFY2(steps.contains("COVERING INDEX"), qPrintable(steps));
    }

    void outdated_symbol_time_index_is_rebuilt() {
        {
            SQLite::Database db = get_connection(_db);
            db.exec("DROP INDEX idx_stock_history_symbol_time");
            // Has the right name but only three columns, so a check for the name alone would leave
            // it in place. Opening the file again must compare the columns.
            db.exec(
                "CREATE INDEX idx_stock_history_symbol_time "
                "ON stock_history(symbol, snapshot_time, current)");
        }
        SQLite::Database db = get_connection(_db);
        SQLite::Statement columns(db,
                                  "SELECT group_concat(name, ',') FROM "
                                  "pragma_index_info('idx_stock_history_symbol_time')");
        QVERIFY(columns.executeStep());
        // The order matters: symbol and time serve the search, `id` keeps rows of the same second
        // in insertion order without a sort, and the last three let the price reads be answered
        // from the index alone.
        QCOMPARE(columns.getColumn(0).getString(),
                 std::string("symbol,snapshot_time,id,current,snapshot_utc,record_source"));
    }

    // ---- the history thread's writer -------------------------------------------------------

    void writer_stores_what_a_save_stores() {
        at(pkt_time(2025, 1, 30, 10, 5, 9));
        // Mixes a lower-case symbol, text numbers, an unreadable price and a null volume, so the
        // writer and the plain save are compared on cleaning too.
        MarketFrame frame{market_row(" ogdc ", "1,234.50", "1,234,567", "7", "Strong Watch"),
                          market_row("HBL", "n/a", nullptr, 2)};
        frame[0]["Vol Change"] = "-1,500";
        const fs::path saved_db = _db.parent_path() / "saved.db";
        save_history_snapshot(frame, saved_db);
        HistoryWriter writer(_db);
        writer.save_snapshot({});
        QVERIFY(!fs::exists(_db));  // an empty list opens nothing
        writer.save_snapshot(frame);
        at(pkt_time(2025, 1, 30, 10, 10));
        // A second snapshot through the same writer, at a new time, shows that the stamp is taken
        // at each save and not once when the writer is made.
        writer.save_snapshot({frame[1]});
        save_history_snapshot({frame[1]}, saved_db);

        // Joins all the columns of a row, id included, into one text, so the two files can be
        // compared row by row.
        const auto rows = [](const fs::path& db) {
            SQLite::Database connection(db.string(), SQLite::OPEN_READONLY);
            SQLite::Statement query(connection,
                                    "SELECT id, snapshot_time, symbol, rank, current, "
                                    "change_percent, volume, vol_change, status, score, signal, "
                                    "snapshot_utc, record_source FROM stock_history ORDER BY id");
            std::vector<std::string> texts;
            while (query.executeStep()) {
                std::string text;
                for (int i = 0; i < query.getColumnCount(); ++i)
                    text += query.getColumn(i).getString() + "|";
                texts.push_back(text);
            }
            return texts;
        };
        const auto written = rows(_db);
        // Two rows and then one. The count also keeps the comparison below from passing on two
        // empty lists.
        QCOMPARE(written.size(), std::size_t(3));
        QCOMPARE(written, rows(saved_db));
    }

    void writer_recovers_from_a_failed_save() {
        set_history_busy_timeout(std::chrono::milliseconds(100));
        HistoryWriter writer(_db);
        // Creates the file and table that the lock needs, and gives the writer an earlier
        // successful save.
        writer.save_snapshot({market_row("OGDC", 100.0, 10)});
        {
            // The block ends the lock by rollback before the next save. The same writer must then
            // work again, with no half-open transaction left from the failure.
            WriteLock lock(_db);
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                     writer.save_snapshot({market_row("HBL", 50.0, 10)}));
        }
        writer.save_snapshot({market_row("HBL", 50.0, 10)});
        // OGDC and one HBL; a third row would mean the failed save had stored something.
        QCOMPARE(row_count(_db), 2LL);
    }

    void writer_follows_the_file_at_its_path() {
        HistoryWriter writer(_db);
        writer.save_snapshot({market_row("OGDC", 100.0, 10)});
        // The file moved aside (by the user, or a restore): the next snapshot goes to a new
        // file at the path, not into the moved one nobody reads.
        const fs::path moved = _db.parent_path() / "moved.db";
        fs::rename(_db, moved);
        // SQLite finds these side files by the name of the database. Left behind, they would lie
        // beside the new file at the old path, and the moved one would lose any rows still in its
        // log.
        for (const char* suffix : {"-wal", "-shm"}) {
            if (fs::exists(_db.string() + suffix))
                fs::rename(_db.string() + suffix, moved.string() + suffix);
        }
        writer.save_snapshot({market_row("HBL", 50.0, 10)});
        QVERIFY(fs::exists(_db));
        // Only HBL is in the new file. OGDC went with the moved one, so asking for both finds a
        // single symbol.
        QCOMPARE(row_count(_db), 1LL);
        QCOMPARE(last_snapshots({"HBL", "OGDC"}, _db).size(), std::size_t(1));

        // Replaced by another file (a restored copy renamed over it): the copy takes the next one.
        const fs::path restored = _db.parent_path() / "restored.db";
        save_history_snapshot({market_row("MEBL", 70.0, 10)}, restored);
        // Leaving WAL mode writes the log back into the database and removes the side files, so
        // renaming the one file carries everything.
        get_connection(restored).exec("PRAGMA journal_mode=DELETE");
        fs::rename(restored, _db);
        writer.save_snapshot({market_row("LUCK", 80.0, 10)});
        // MEBL from the copy and LUCK from the writer. HBL was in the file that the rename
        // replaced, so it is no longer found.
        QCOMPARE(row_count(_db), 2LL);
        QCOMPARE(last_snapshots({"MEBL", "LUCK", "HBL"}, _db).size(), std::size_t(2));
    }

    // The newest row in time is the comparison base: an import of an earlier date, inserted
    // last, is not; one of the newest date is.
    void last_snapshots_take_the_newest_in_time() {
        snapshot(pkt_time(2025, 1, 30, 10, 0), "OGDC", 100.0, 5000, 4);
        snapshot(pkt_time(2025, 1, 30, 10, 5), "OGDC", 101.0, 6000, 3);
        snapshot(pkt_time(2025, 1, 30, 10, 5), "HBL", 50.0, 700, 9);
        // The later import for the 29th is stamped 23:59:59 and so replaces this price as the
        // newest. The one for OGDC is dated ten days before its live rows and does not.
        snapshot(pkt_time(2025, 1, 29, 10, 5), "MEBL", 70.0, 100, 5);
        const auto close = [](const char* symbol, const char* date, double price) {
            return nlohmann::ordered_json{
                {"symbol", symbol}, {"trade_date", date}, {"close", price}, {"volume", 4000}};
        };
        QCOMPARE(import_daily_closes(
                     {close("OGDC", "2025-01-20", 95.0), close("MEBL", "2025-01-29", 72.0)}, _db),
                 2);
        // The second pass drops the index to show that the answer does not depend on it. The read
        // opens the file read-only, so the index is not rebuilt in between.
        for (bool with_index : {true, false}) {
            if (!with_index)
                get_connection(_db).exec("DROP INDEX idx_stock_history_symbol_time");
            // A symbol without rows gets no entry, and one asked for twice gets a single entry, so
            // five names give three results.
            const auto found = last_snapshots({"OGDC", "HBL", "MEBL", "NONE", "OGDC"}, _db);
            QCOMPARE(found.size(), std::size_t(3));
            QCOMPARE(found.at("OGDC").current, 101.0);
            QCOMPARE(found.at("OGDC").volume, 6000.0);
            QCOMPARE(found.at("OGDC").rank, 3.0);
            QCOMPARE(found.at("HBL").current, 50.0);
            QCOMPARE(found.at("HBL").rank, 9.0);
            QCOMPARE(found.at("MEBL").current, 72.0);
            // The newest row of MEBL is an imported close, so its rank is 0 and not the 5 of the
            // earlier live row.
            QCOMPARE(found.at("MEBL").rank, 0.0);
        }
    }

    void last_snapshots_never_create_anything() {
        QVERIFY(last_snapshots({"OGDC"}, _db).empty());
        QVERIFY(!fs::exists(_db));
        // A database without the table is an error, and stays without it.
        fs::create_directories(_db.parent_path());
        {
            // A valid database holding some other table, so the error comes from the missing
            // history table and not from a damaged file.
            SQLite::Database other(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE unrelated (x)");
        }
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, last_snapshots({"OGDC"}, _db));
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        QVERIFY(!db.tableExists("stock_history"));
    }
};

// Runs the tests with a core application object only, so no display is needed. The include below
// pulls in the generated code for the test class, which Qt needs because the class is declared in
// a source file.
QTEST_GUILESS_MAIN(TestHistoryDb)
#include "test_history_db.moc"
