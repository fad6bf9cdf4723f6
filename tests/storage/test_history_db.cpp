// The intraday history database against real SQLite files in a temporary folder.

#include "core/clock.h"
#include "core/numbers.h"
#include "storage/history_db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

QDateTime pkt_time(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), pkt_zone());
}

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

long long row_count(const fs::path& db) {
    SQLite::Database connection(db.string(), SQLite::OPEN_READONLY);
    return connection.execAndGet("SELECT COUNT(*) FROM stock_history").getInt64();
}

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
    explicit WriteLock(const fs::path& db, const char* begin = "BEGIN IMMEDIATE")
        : _db(db.string(), SQLite::OPEN_READWRITE) {
        _db.exec(begin);
        _db.exec("INSERT INTO stock_history (snapshot_time, symbol) VALUES ('x', 'LOCK')");
    }
    ~WriteLock() { _db.exec("ROLLBACK"); }

private:
    SQLite::Database _db;
};

}  // namespace

class TestHistoryDb : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<FixedClock> _clock;
    fs::path _db;

    void at(const QDateTime& moment) { _clock->set_utc(moment.toUTC()); }

    // Stores one snapshot of a single symbol at `moment`.
    void snapshot(const QDateTime& moment, const std::string& symbol, double price,
                  long long volume, int rank = 1, const std::string& signal = "Weak") {
        at(moment);
        save_history_snapshot({market_row(symbol, price, volume, rank, signal)}, _db);
    }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = fs::path(_dir->path().toStdString()) / "database" / "psx_history.db";
        _clock = std::make_shared<FixedClock>(pkt_time(2025, 1, 30, 11, 0).toUTC());
        set_clock(_clock);
        set_history_busy_timeout(std::chrono::milliseconds(250));
    }

    void cleanup() {
        set_clock(nullptr);
        set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        _dir.reset();
    }

    void clean_readers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("real");
        QTest::addColumn<qlonglong>("whole");
        QTest::newRow("thousands") << "1,234,567" << 1234567.0 << 1234567LL;
        QTest::newRow("sign and percent") << " +2.75% " << 2.75 << 2LL;
        QTest::newRow("negative truncates toward zero") << "-3.7" << -3.7 << -3LL;
        QTest::newRow("dash") << "-" << 0.0 << 0LL;
        QTest::newRow("empty") << "" << 0.0 << 0LL;
        QTest::newRow("words") << "n/a" << 0.0 << 0LL;
        QTest::newRow("brackets") << "(1.25)" << 0.0 << 0LL;
        QTest::newRow("infinity") << "inf" << 0.0 << 0LL;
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
        SQLite::Database db = get_connection(_db);
        QVERIFY(fs::exists(_db.parent_path()));
        QCOMPARE(db.execAndGet("PRAGMA journal_mode").getString(), std::string("wal"));
        QCOMPARE(db.execAndGet("PRAGMA busy_timeout").getInt(), 250);
        const std::set<std::string> expected_columns{
            "id",           "snapshot_time", "symbol", "rank",  "current", "change_percent",
            "volume",       "vol_change",    "status", "score", "signal",  "snapshot_utc",
            "record_source"};
        QVERIFY(column_names(db) == expected_columns);
        for (const char* name : {"idx_stock_history_time", "idx_stock_history_symbol",
                                 "idx_stock_history_utc", "idx_stock_history_imported_daily"}) {
            SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE name = ?");
            query.bind(1, name);
            QVERIFY2(query.executeStep(), name);
        }
        QCOMPARE(db.execAndGet("SELECT \"unique\" FROM pragma_index_list('stock_history') "
                               "WHERE name = 'idx_stock_history_imported_daily'")
                     .getInt(),
                 1);
    }

    void old_file_is_upgraded_keeping_every_row() {
        fs::create_directories(_db.parent_path());
        {
            SQLite::Database old(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            old.exec(
                "CREATE TABLE stock_history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "snapshot_time TEXT NOT NULL, symbol TEXT NOT NULL, rank INTEGER, current REAL, "
                "change_percent REAL, volume INTEGER, vol_change INTEGER, status TEXT, "
                "score INTEGER, signal TEXT)");
            old.exec("CREATE INDEX idx_stock_history_time ON stock_history(snapshot_time)");
            for (int i = 0; i < 3; ++i) {
                old.exec(
                    "INSERT INTO stock_history (snapshot_time, symbol, rank, current, volume) "
                    "VALUES ('2024-06-03 10:00:00', 'OGDC', 4, 101.5, 2000)");
            }
        }
        SQLite::Database db = get_connection(_db);
        QVERIFY(column_names(db).count("snapshot_utc"));
        QVERIFY(column_names(db).count("record_source"));
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM stock_history WHERE symbol = 'OGDC' "
                               "AND current = 101.5 AND snapshot_utc IS NULL "
                               "AND record_source IS NULL")
                     .getInt(),
                 3);
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                               "('idx_stock_history_symbol', 'idx_stock_history_utc', "
                               "'idx_stock_history_imported_daily')")
                     .getInt(),
                 3);
        // The upgraded file takes new snapshots after the old rows.
        save_history_snapshot({market_row("OGDC", 102.0, 2500)}, _db);
        QCOMPARE(row_count(_db), 4LL);
        QCOMPARE(db.execAndGet("SELECT MAX(id) FROM stock_history WHERE snapshot_utc IS NOT NULL")
                     .getInt(),
                 4);
    }

    void snapshot_stores_cleaned_values_with_one_stamp() {
        const QDateTime moment = pkt_time(2025, 1, 30, 10, 5, 9);
        at(moment);
        MarketRow odd;
        odd["Symbol"] = "  hbl ";
        odd["Current"] = "n/a";
        odd["Volume"] = nullptr;
        MarketFrame frame{market_row("OGDC", "1,234.50", "1,234,567", "7", "Strong Watch"), odd};
        frame[0]["Vol Change"] = "-1,500";
        frame[0]["Score"] = 61.9;
        save_history_snapshot(frame, _db);

        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT snapshot_time, symbol, rank, current, change_percent, "
                                "volume, vol_change, status, score, signal, snapshot_utc, "
                                "record_source IS NULL FROM stock_history ORDER BY id");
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
        QCOMPARE(query.getColumn(1).getString(), std::string("HBL"));
        QCOMPARE(query.getColumn(3).getDouble(), 0.0);
        QCOMPARE(query.getColumn(5).getInt64(), 0LL);
        QCOMPARE(query.getColumn(7).getString(), std::string());
        QCOMPARE(query.getColumn(9).getString(), std::string());
        QCOMPARE(query.getColumn(10).getString(), std::string("2025-01-30T05:05:09+00:00"));
        QVERIFY(!query.executeStep());
    }

    void empty_snapshot_does_not_touch_the_file() {
        save_history_snapshot({}, _db);
        QVERIFY(!fs::exists(_db));
        QCOMPARE(import_daily_closes({}, _db), 0);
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
        QFETCH(QString, kind);
        std::unique_ptr<WriteLock> lock;
        fs::path db = _db;
        if (kind == "garbage") {
            fs::create_directories(db.parent_path());
            std::ofstream(db) << "this is a text file, not a database, padded out to a page....";
        } else if (kind == "locked") {
            save_history_snapshot({market_row("OGDC", 100.0, 10)}, db);
            lock = std::make_unique<WriteLock>(db);
        } else if (kind == "blocked") {
            std::ofstream(_dir->filePath("database").toStdString()) << "x";
        } else {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            fs::create_directories(db.parent_path());
            fs::permissions(db.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        }
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 save_history_snapshot({market_row("HBL", 50.0, 10)}, db));
        if (kind == "read-only") {
            fs::permissions(db.parent_path(), fs::perms::owner_all);
        }
        if (kind == "locked") {
            lock.reset();
            QCOMPARE(row_count(db), 1LL);  // nothing of the failed snapshot was kept
        }
    }

    void writer_waits_for_a_lock_released_within_the_wait() {
        save_history_snapshot({market_row("OGDC", 100.0, 10)}, _db);
        set_history_busy_timeout(std::chrono::milliseconds(10000));
        auto lock = std::make_unique<WriteLock>(_db);
        std::thread release([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            lock.reset();
        });
        save_history_snapshot({market_row("HBL", 50.0, 10)}, _db);
        release.join();
        QCOMPARE(row_count(_db), 2LL);
    }

    void import_accepts_and_skips_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("trade_date");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("stored_time");
        QTest::addColumn<double>("stored_close");
        QTest::newRow("plain") << "ogdc "
                               << "2024-01-05"
                               << "101.25" << 1 << "2024-01-05 23:59:59" << 101.25;
        QTest::newRow("date with time") << "OGDC"
                                        << "2024-01-05T00:00:00"
                                        << "1,234.5" << 1 << "2024-01-05 23:59:59" << 1234.5;
        QTest::newRow("close of zero") << "OGDC"
                                       << "2024-01-05"
                                       << "0" << 0 << "" << 0.0;
        QTest::newRow("negative close") << "OGDC"
                                        << "2024-01-05"
                                        << "-4" << 0 << "" << 0.0;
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
        QCOMPARE(query.getColumn(2).getInt(), 0);
        QCOMPARE(query.getColumn(3).getDouble(), stored_close);
        QCOMPARE(query.getColumn(4).getDouble(), 0.0);
        QCOMPARE(query.getColumn(5).getInt64(), 12000LL);
        QCOMPARE(query.getColumn(6).getInt(), 0);
        QCOMPARE(query.getColumn(7).getString(), std::string("HISTORICAL"));
        QCOMPARE(query.getColumn(8).getInt(), 0);
        QCOMPARE(query.getColumn(9).getString(), std::string());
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
        if (full_unique_index) {
            SQLite::Database db = get_connection(_db);
            db.exec("DROP INDEX idx_stock_history_imported_daily");
            db.exec(
                "CREATE UNIQUE INDEX idx_stock_history_imported_daily "
                "ON stock_history(symbol, snapshot_time, record_source)");
        }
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
        QCOMPARE(import_daily_closes({{{"symbol", "ogdc"},
                                       {"trade_date", "2024-01-05"},
                                       {"close", 101.5},
                                       {"volume", 900}}},
                                     _db),
                 1);
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        QCOMPARE(row_count(_db), 3LL);
        SQLite::Statement query(db,
                                "SELECT id, current, volume FROM stock_history "
                                "WHERE snapshot_time = '2024-01-05 23:59:59'");
        QVERIFY(query.executeStep());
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
        QTest::newRow("Wed 15:30:45") << pkt_time(2025, 1, 29, 15, 30, 45) << "Closing";
        QTest::newRow("Wed 15:31") << pkt_time(2025, 1, 29, 15, 31) << "";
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
        QCOMPARE(bucket ? QString::fromStdString(bucket->key) : QString(), key);
    }

    void session_labels_use_en_dashes() {
        const auto bucket = _psx_session_bucket(pkt_time(2025, 1, 31, 15, 45));
        QVERIFY(bucket);
        QCOMPARE(bucket->label, std::string("Closing 15:30\u201316:30"));
    }

    void intraday_steps_and_bands() {
        // Thursday 2025-01-30. Yesterday's last snapshot must not feed today's first step.
        snapshot(pkt_time(2025, 1, 29, 15, 25), "OGDC", 90.0, 5000);
        snapshot(pkt_time(2025, 1, 30, 9, 35), "OGDC", 100.0, 1000);
        snapshot(pkt_time(2025, 1, 30, 9, 50), "OGDC", 101.0, 101000);   // 15 min: counts
        snapshot(pkt_time(2025, 1, 30, 10, 10), "OGDC", 102.0, 201000);  // 20 min: ignored
        snapshot(pkt_time(2025, 1, 30, 12, 29), "OGDC", 100.0, 300000);
        snapshot(pkt_time(2025, 1, 30, 12, 34), "OGDC", 99.0, 250000);      // volume fell
        snapshot(pkt_time(2025, 1, 30, 15, 30, 45), "OGDC", 99.0, 260000);  // 15:25 missing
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
            SQLite::Database db = get_connection(_db);
            db.exec(
                "INSERT INTO stock_history (snapshot_time, symbol, current, volume, "
                "snapshot_utc) VALUES ('x', 'BAD', 1, 1, '2025-01-30Tnonsense'), "
                "('x', 'BAD', 2, 5, '2025-01-30T05:00:00+00:00')");
        }

        at(pkt_time(2025, 1, 30, 16, 5));
        const auto timing = get_intraday_time_momentum(_db);
        QCOMPARE(timing.size(), std::size_t(2));
        QVERIFY(timing.count("OGDC") && timing.count("HBL"));

        const IntradayTiming& ogdc = timing.at("OGDC");
        QCOMPARE(ogdc.samples, 2);
        QCOMPARE(ogdc.sessions.size(), std::size_t(2));
        QCOMPARE(ogdc.sessions[0].first, std::string("Opening"));
        QCOMPARE(ogdc.sessions[1].first, std::string("Midday"));
        const SessionBand* opening = ogdc.session("Opening");
        QVERIFY(opening);
        QCOMPARE(opening->volume, 100000LL);
        QCOMPARE(opening->price_pct, 1.0);
        QCOMPARE(opening->samples, 1);
        // (log10(100001) - 3) * 12 + 1 * 35 = 59.00005
        QCOMPARE(opening->score, 59);
        QCOMPARE(opening->label, std::string("Opening 09:30\u201310:30"));
        const SessionBand* midday = ogdc.session("Midday");
        QVERIFY(midday);
        QCOMPARE(midday->volume, 0LL);
        QCOMPARE(midday->price_pct, -1.0);
        QCOMPARE(midday->samples, 1);
        QCOMPARE(midday->score, 0);
        QCOMPARE(ogdc.peak_bucket, std::string("Opening"));
        QCOMPARE(ogdc.peak_window, std::string("Opening 09:30\u201310:30"));
        QCOMPARE(ogdc.window_volume, 100000LL);
        QCOMPARE(ogdc.window_score, 59);
        QVERIFY(ogdc.session("Closing") == nullptr);
        QCOMPARE(ogdc.close_volume, 0LL);
        QCOMPARE(ogdc.close_score, 0);

        const IntradayTiming& hbl = timing.at("HBL");
        QCOMPARE(hbl.samples, 1);
        QCOMPARE(hbl.peak_bucket, std::string("Closing"));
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
        snapshot(pkt_time(2025, 1, 30, 10, 40), "OGDC", 99.0, 10000000);
        snapshot(pkt_time(2025, 1, 30, 13, 30), "OGDC", 99.0, 10000000);
        snapshot(pkt_time(2025, 1, 30, 13, 40), "OGDC", 99.099, 10000010);
        // A day that never rose names its best band anyway, ties to the first.
        snapshot(pkt_time(2025, 1, 30, 9, 40), "HBL", 50.0, 100);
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
        snapshot(pkt_time(2025, 1, 31, 12, 29), "OGDC", 100.0, 1000);
        snapshot(pkt_time(2025, 1, 31, 12, 34), "OGDC", 101.0, 2000);
        at(pkt_time(2025, 1, 31, 13, 0));
        QVERIFY(get_intraday_time_momentum(_db).empty());
    }

    void intraday_stamp_without_offset_counts_as_utc() {
        // Nine hours ahead of UTC locally, so reading the stamps as local time would put them
        // at 01:00 PKT, outside every band.
        const QByteArray previous_tz = qgetenv("TZ");
        qputenv("TZ", "JST-9");
        ::tzset();
        auto restore = qScopeGuard([&] {
            previous_tz.isEmpty() ? qunsetenv("TZ") : qputenv("TZ", previous_tz);
            ::tzset();
        });
        {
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
        snapshot(day9, "OGDC", 100.0, 1000, 20, "Strong Watch");
        snapshot(day9.addSecs(300), "OGDC", 110.0, 3000, 12, "Watch");
        // Fell in price: dropped even with every other part at its cap (25 + 15 + 10 + 5).
        snapshot(day9, "HBL", 100.0, 1, 40, "Strong Watch");
        for (int i = 0; i < 5; ++i)
            snapshot(day9.addSecs(60 * i), "HBL", 100.0, 1, 40, "Watch");
        for (int i = 0; i < 4; ++i) {
            snapshot(day9.addSecs(600 + 60 * i), "HBL", 99.0, 100, 10, "Strong Watch");
        }
        // 20 % up (40) with the volume 2.99 times (19.9) scores 59.9, truncated to 59.
        snapshot(day9, "MEBL", 100.0, 1000, 5);
        snapshot(day9.addSecs(300), "MEBL", 120.0, 2990, 5);
        // One row only in the window.
        snapshot(day9, "LUCK", 100.0, 1000, 5);
        // The last row is the newest insert, whatever its time: an imported close of an
        // earlier date, added afterwards, ends the period.
        snapshot(day9, "PSO", 100.0, 1000, 3);
        snapshot(day9.addSecs(300), "PSO", 150.0, 1000, 3);
        at(pkt_time(2025, 1, 29, 18, 0));
        QCOMPARE(import_daily_closes({{{"symbol", "PSO"},
                                       {"trade_date", "2025-01-27"},
                                       {"close", 104.0},
                                       {"volume", 1000}}},
                                     _db),
                 1);

        at(pkt_time(2025, 1, 30, 12, 0));
        const auto leaders = get_momentum(7, 10, _db);
        QCOMPARE(leaders.size(), std::size_t(3));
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
        // PSO ends on the import (104, rank 0): 4 % -> 8, rank 3 -> 0 -> 3.
        QCOMPARE(leaders[2].symbol, std::string("PSO"));
        QCOMPARE(leaders[2].score, 11);
        QCOMPARE(leaders[2].last_price, 104.0);
        QCOMPARE(leaders[2].rank_info, std::string("3 \u2192 0"));

        const auto top = get_momentum(7, 1, _db);
        QCOMPARE(top.size(), std::size_t(1));
        QCOMPARE(top[0].symbol, std::string("MEBL"));
    }

    void momentum_parameters_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("count");
        QTest::newRow("fractions truncate") << 10.9 << 1.9 << 10 << 1;
        QTest::newRow("zero and negative rise to 1") << 0.0 << -4.0 << 1 << 1;
        QTest::newRow("not a number falls back") << std::nan("") << std::nan("") << 7 << 3;
    }

    void momentum_parameters() {
        QFETCH(double, days);
        QFETCH(double, limit);
        QFETCH(int, period);
        QFETCH(int, count);
        // Three rising symbols, each with two rows 8 and 12 hours before "now".
        const QDateTime now = pkt_time(2025, 1, 30, 12, 0);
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
        snapshot(now.addSecs(-7200), "OGDC", 10.0, 100, 30, "Strong Watch");
        for (int i = 0; i < 6; ++i) {
            snapshot(now.addSecs(-3600 + 60 * i), "OGDC", 20.0, 10000, 1, "Strong Watch");
        }
        for (int i = 0; i < 6; ++i)
            snapshot(now.addSecs(-1800 + 60 * i), "OGDC", 20.0, 10000, 1, "Watch");
        at(now);
        const auto leaders = get_momentum(1, 5, _db);
        QCOMPARE(leaders.size(), std::size_t(1));
        QCOMPARE(leaders[0].score, 100);
    }

    void queries_fail_on_a_damaged_file() {
        fs::create_directories(_db.parent_path());
        std::ofstream(_db) << std::string(4096, 'x');
        QVERIFY_THROWS_EXCEPTION(std::exception, get_intraday_time_momentum(_db));
        QVERIFY_THROWS_EXCEPTION(std::exception, get_momentum(7, 10, _db));
        QVERIFY_THROWS_EXCEPTION(std::exception, last_snapshots({"OGDC"}, _db));
    }

    void last_snapshots_take_the_newest_insert() {
        snapshot(pkt_time(2025, 1, 30, 10, 0), "OGDC", 100.0, 5000, 4);
        snapshot(pkt_time(2025, 1, 30, 10, 5), "OGDC", 101.0, 6000, 3);
        snapshot(pkt_time(2025, 1, 30, 10, 5), "HBL", 50.0, 700, 9);
        // Imported afterwards for an earlier date: still the newest row of OGDC.
        QCOMPARE(import_daily_closes({{{"symbol", "OGDC"},
                                       {"trade_date", "2025-01-20"},
                                       {"close", 95.0},
                                       {"volume", 4000}}},
                                     _db),
                 1);
        for (bool with_index : {true, false}) {
            if (!with_index)
                get_connection(_db).exec("DROP INDEX idx_stock_history_symbol");
            const auto found = last_snapshots({"OGDC", "HBL", "NONE", "OGDC"}, _db);
            QCOMPARE(found.size(), std::size_t(2));
            QCOMPARE(found.at("OGDC").current, 95.0);
            QCOMPARE(found.at("OGDC").volume, 4000.0);
            QCOMPARE(found.at("OGDC").rank, 0.0);
            QCOMPARE(found.at("HBL").current, 50.0);
            QCOMPARE(found.at("HBL").rank, 9.0);
        }
    }

    void last_snapshot_lookup_is_one_seek() {
        get_connection(_db);
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        SQLite::Statement plan(db,
                               "EXPLAIN QUERY PLAN SELECT current, volume, rank FROM stock_history "
                               "WHERE symbol = ? ORDER BY id DESC LIMIT 1");
        std::string steps;
        while (plan.executeStep())
            steps += plan.getColumn(3).getString() + "\n";
        QVERIFY2(steps.find("SEARCH stock_history USING INDEX idx_stock_history_symbol") !=
                     std::string::npos,
                 steps.c_str());
        QVERIFY2(steps.find("TEMP B-TREE") == std::string::npos, steps.c_str());
    }

    void last_snapshots_never_create_anything() {
        QVERIFY(last_snapshots({"OGDC"}, _db).empty());
        QVERIFY(!fs::exists(_db));
        // A database without the table is an error, and stays without it.
        fs::create_directories(_db.parent_path());
        {
            SQLite::Database other(_db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE unrelated (x)");
        }
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, last_snapshots({"OGDC"}, _db));
        SQLite::Database db(_db.string(), SQLite::OPEN_READONLY);
        QVERIFY(!db.tableExists("stock_history"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryDb)
#include "test_history_db.moc"
