// The momentum card against real snapshot databases in a temporary folder, with real worker
// threads and a pinned clock.

#include "core/clock.h"
#include "storage/history_db.h"
#include "ui/widgets/momentum_panel.h"
#include "workers/momentum_worker.h"

#include "test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
MarketRow snapshot_row(const std::string& symbol, double price, long long volume, int rank) {
    return MarketRow{{"Rank", rank},    {"Symbol", symbol}, {"Current", price},
                     {"Change %", 1.0}, {"Volume", volume}, {"Vol Change", 0},
                     {"Status", "UP"},  {"Score", 40},      {"Signal", "Weak"}};
}

// Adds every line the panel's list ever shows to `shown`, for as long as the panel lives.
void record_every_line_shown(const MomentumPanel& panel, QStringList& shown) {
    const QListWidget* list = panel.list();
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &panel,
                     [list, &shown](const QModelIndex&, int first, int last) {
                         for (int i = first; i <= last; ++i)
                             shown << list->item(i)->text();
                     });
}

QStringList texts_of(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Holds the database file exclusively from another connection, so even readers wait on it.
class ExclusiveLock {
public:
    // The file and its stock_history table must already exist: the connection is opened without
    // the create flag and the INSERT needs the table, so call seed() first. The locking mode is
    // set before the transaction starts because, in WAL journal mode, BEGIN EXCLUSIVE alone would
    // still let other connections read.
    explicit ExclusiveLock(const fs::path& db) : _db(db.string(), SQLite::OPEN_READWRITE) {
        _db.exec("PRAGMA locking_mode=EXCLUSIVE");
        _db.exec("BEGIN EXCLUSIVE");
        _db.exec("INSERT INTO stock_history (snapshot_time, symbol) VALUES ('x', 'LOCK')");
    }
    // The rollback discards the LOCK row, so the seeded data is unchanged. In exclusive locking
    // mode SQLite keeps its file lock after a transaction ends; it is let go when `_db` closes,
    // right after this body.
    ~ExclusiveLock() { _db.exec("ROLLBACK"); }

private:
    SQLite::Database _db;
};

// The panel shows this same line when there is too little history and when the query fails, so
// tests for both cases compare against it.
const QString kBuilding7 = QStringLiteral("Building 7-day momentum history • keep scanner running");
// The 7-day window sees the last two snapshots; the 30-day window the first one as well.
const QStringList kSevenDayList = {
    QStringLiteral("1. AAA   +9.09%\n   Rank 18 → 6  •  Vol ×2.40"),
    QStringLiteral("2. BBB   +10.00%\n   Rank 4 → 4  •  Vol ×1.10"),
};
// Each figure compares the oldest and newest snapshot in the window. OLD goes from 10 to 15, which
// is +50%, with volume 100 to 300, ×3.00. AAA goes from 10 to 12 and from 500 to 2400, ×4.80. BBB
// has the same two snapshots in both windows, so only its list number differs from the 7-day list.
const QStringList kThirtyDayList = {
    QStringLiteral("1. OLD   +50.00%\n   Rank 30 → 9  •  Vol ×3.00"),
    QStringLiteral("2. AAA   +20.00%\n   Rank 25 → 6  •  Vol ×4.80"),
    QStringLiteral("3. BBB   +10.00%\n   Rank 4 → 4  •  Vol ×1.10"),
};
}  // namespace

class TestMomentumPanel : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the code under test through set_clock(), so moving it here changes both the time
    // stamped on snapshots and the age of the panel's cached results.
    std::shared_ptr<FixedClock> _clock;
    fs::path _db;
    QDateTime _now = local_time(2025, 3, 12, 11, 0);

    // Three snapshots: 20, 2 and 1 days ago; the clock is back at "now" afterwards.
    void seed(const fs::path& db) {
        _clock->set_utc(_now.addDays(-20).toUTC());
        save_history_snapshot(
            {snapshot_row("AAA", 10.0, 500, 25), snapshot_row("OLD", 10.0, 100, 30)}, db);
        _clock->set_utc(_now.addDays(-2).toUTC());
        save_history_snapshot(
            {snapshot_row("AAA", 11.0, 1000, 18), snapshot_row("BBB", 20.0, 1000, 4)}, db);
        _clock->set_utc(_now.addDays(-1).toUTC());
        save_history_snapshot(
            {snapshot_row("AAA", 12.0, 2400, 6), snapshot_row("BBB", 22.0, 1100, 4),
             snapshot_row("OLD", 15.0, 300, 9)},
            db);
        _clock->set_utc(_now.toUTC());
    }

    static bool idle(const MomentumPanel& panel) { return !panel.busy(); }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row
    // inherits another's database or clock.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // Neither the "database" folder nor the file is created here. Tests that skip seed()
        // therefore begin with no database at all, and the blocked-folder case can put a plain
        // file in the folder's place.
        _db = fs::path(_dir->path().toStdString()) / "database" / "psx_history.db";
        _clock = std::make_shared<FixedClock>(_now.toUTC());
        set_clock(_clock);
        // Long enough that a query held up by ExclusiveLock keeps waiting instead of failing;
        // tests that want the failure shorten it themselves.
        set_history_busy_timeout(std::chrono::milliseconds(10000));
    }

    void cleanup() {
        // Every query has ended and its thread and worker are gone before the next test.
        QVERIFY(wait_until([] {
            // Objects released with deleteLater() go only when their deferred-delete event is
            // handled, so those events are sent explicitly on every poll until the live worker
            // count reaches zero.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return MomentumWorker::live_count() == 0;
        }));
        set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        set_clock(nullptr);
        // Removed last, when no worker can still have the database file open.
        _dir.reset();
    }

    void card_starts_on_seven_days() {
        MomentumPanel panel(nullptr, _db);
        QCOMPARE(panel.objectName(), QStringLiteral("Card"));
        QCOMPARE(panel.period(), QStringLiteral("7 Days"));
        QCOMPARE(panel.title()->text(), QStringLiteral("⠿  7 Days Momentum"));
        QCOMPARE(panel.list()->objectName(), QStringLiteral("MomentumList"));
        QCOMPARE(panel.list()->selectionMode(), QAbstractItemView::NoSelection);
        for (const auto& [period, days] : MomentumPanel::periods()) {
            QPushButton* button = panel.period_button(period);
            QVERIFY(button != nullptr);
            QVERIFY(button->isCheckable());
            QCOMPARE(button->isChecked(), period == "7 Days");
            QCOMPARE(button->objectName(), period == "7 Days" ? QStringLiteral("PeriodActive")
                                                              : QStringLiteral("Period"));
        }
        QVERIFY(!panel.busy());
        QCOMPARE(panel.list()->count(), 0);
    }

    void fresh_database_shows_building_item() {
        MomentumPanel panel(nullptr, _db);
        panel.request_selected();
        // Checked before any waiting: the request has to set the busy state, the thread and the
        // loading line before it returns.
        QVERIFY(panel.busy());
        QVERIFY(panel.momentum_thread() != nullptr);
        QCOMPARE(texts_of(panel.list()),
                 QStringList{QStringLiteral("Loading 7 days momentum in background…")});
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(texts_of(panel.list()), QStringList{kBuilding7});
        QVERIFY(panel.momentum_thread() == nullptr);
        const QListWidgetItem* item = panel.list()->item(0);
        QCOMPARE(item->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
    }

    void leaders_are_listed_two_lines_each() {
        seed(_db);
        MomentumPanel panel(nullptr, _db);
        panel.request_selected();
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(texts_of(panel.list()), kSevenDayList);
    }

    void switching_period_while_a_query_runs() {
        seed(_db);
        MomentumPanel panel(nullptr, _db);
        QStringList ever_shown;
        record_every_line_shown(panel, ever_shown);

        auto lock = std::make_unique<ExclusiveLock>(_db);
        panel.request_selected();
        QVERIFY(panel.busy());
        panel.choose_period(QStringLiteral("30 Days"));
        QCOMPARE(texts_of(panel.list()),
                 QStringList{QStringLiteral("Loading 30 days momentum in background…")});
        QCOMPARE(panel.pending_period(), QStringLiteral("30 Days"));
        QTest::qWait(100);
        QVERIFY2(panel.busy(), "the 7-day query should still wait on the lock");

        lock.reset();
        QVERIFY(
            wait_until([&] { return idle(panel) && texts_of(panel.list()) == kThirtyDayList; }));
        QVERIFY(panel.pending_period().isEmpty());
        for (const QString& text : kSevenDayList) {
            QVERIFY2(!ever_shown.contains(text), qPrintable(text));
        }

        // The 7-day result was cached when it arrived: going back shows it at once.
        panel.choose_period(QStringLiteral("7 Days"));
        QVERIFY(!panel.busy());
        QCOMPARE(texts_of(panel.list()), kSevenDayList);
    }

    // The limit is 5 × 60 × 1000 = 300000 ms and is exclusive: a result aged 299999 ms is reused,
    // one aged exactly 300000 ms is queried again. The forced row shows that `force` overrides
    // even a brand-new result.
    void cache_is_reused_for_five_minutes_data() {
        QTest::addColumn<qint64>("age_ms");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("queries");
        QTest::newRow("just received") << qint64(0) << false << false;
        QTest::newRow("just under five minutes") << qint64(299999) << false << false;
        QTest::newRow("five minutes") << qint64(300000) << false << true;
        QTest::newRow("forced") << qint64(0) << true << true;
    }
    void cache_is_reused_for_five_minutes() {
        QFETCH(qint64, age_ms);
        QFETCH(bool, force);
        QFETCH(bool, queries);
        seed(_db);
        MomentumPanel panel(nullptr, _db);
        panel.request_selected();
        QVERIFY(wait_until([&] { return idle(panel); }));
        // A newer snapshot shows whether the list came from a new query or from the cache.
        save_history_snapshot({snapshot_row("AAA", 24.0, 2400, 2)}, _db);
        // Moved after the extra snapshot is saved, so that snapshot is stamped with "now" and the
        // age counts from the first result's arrival.
        _clock->advance_ms(age_ms);

        panel.request(panel.period(), force);
        // The choice between cache and query is made inside request(), so busy() already tells
        // which one was taken.
        QCOMPARE(panel.busy(), queries);
        QVERIFY(wait_until([&] { return idle(panel); }));
        // value(0) yields an empty string for an empty list, so a missing result fails the
        // comparison instead of reading out of range.
        const QString first = texts_of(panel.list()).value(0);
        if (queries) {
            // From 11, the oldest AAA price within 7 days, to the new 24 is 13/11 = +118.18%. The
            // cached list would still say +9.09%.
            QVERIFY2(first.startsWith(QStringLiteral("1. AAA   +118.18%")), qPrintable(first));
        } else {
            QCOMPARE(texts_of(panel.list()), kSevenDayList);
        }
    }

    void selected_button_click_keeps_it_selected() {
        seed(_db);
        MomentumPanel panel(nullptr, _db);
        panel.request_selected();
        QVERIFY(wait_until([&] { return idle(panel); }));
        QPushButton* seven = panel.period_button(QStringLiteral("7 Days"));
        seven->click();  // toggles the checkable button off before the panel sees the click
        // The panel has to check the button again itself, as no other period was chosen. The
        // cached result is still fresh, so the click starts no query either.
        QVERIFY(seven->isChecked());
        QCOMPARE(seven->objectName(), QStringLiteral("PeriodActive"));
        QVERIFY(!panel.busy());
        QCOMPARE(texts_of(panel.list()), kSevenDayList);
    }

    void failing_query_shows_building_and_is_retried_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("locked database") << "locked";
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("folder blocked by a file") << "blocked";
    }
    void failing_query_shows_building_and_is_retried() {
        QFETCH(QString, fault);
        // Keeps the locked case short: the query gives up after 200 ms instead of the 10 seconds
        // set in init().
        set_history_busy_timeout(std::chrono::milliseconds(200));
        std::unique_ptr<ExclusiveLock> lock;
        const fs::path folder = _db.parent_path();
        if (fault == "locked") {
            seed(_db);
            lock = std::make_unique<ExclusiveLock>(_db);
        } else if (fault == "garbage") {
            // An output stream does not create missing folders, so the folder comes first. The
            // 4096 bytes lack SQLite's file header, so opening them as a database fails on first
            // use. The temporary stream closes at the end of its statement, so the bytes are on
            // disk before the panel looks.
            fs::create_directories(folder);
            std::ofstream(_db, std::ios::binary) << std::string(4096, 'x');
        } else {
            // A plain file sits where the folder should be, so neither the folder nor the database
            // inside it can be created.
            std::ofstream(folder, std::ios::binary) << "not a folder";
        }

        MomentumPanel panel(nullptr, _db);
        panel.request_selected();
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(texts_of(panel.list()), QStringList{kBuilding7});

        // Nothing was cached: once the database is sound again, the next refresh queries.
        if (fault == "locked") {
            lock.reset();
        } else {
            // Removes just what the fault put there: the bad database file, or the plain file
            // standing in for the folder. seed() can then build a proper database.
            fs::remove(fault == "garbage" ? _db : folder);
            seed(_db);
        }
        panel.request_selected();
        // The clock has not moved since the failure, so had the failure been cached, this request
        // would be answered from the cache and busy() would be false.
        QVERIFY(panel.busy());
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(texts_of(panel.list()), kSevenDayList);
    }

    void failure_for_a_left_period_is_not_shown() {
        set_history_busy_timeout(std::chrono::milliseconds(200));
        seed(_db);
        MomentumPanel panel(nullptr, _db);
        QStringList ever_shown;
        record_every_line_shown(panel, ever_shown);
        auto lock = std::make_unique<ExclusiveLock>(_db);
        panel.request_selected();
        panel.choose_period(QStringLiteral("2 Weeks"));
        // Both the 7-day query and the pending 2-week one behind it fail on the lock; only the
        // selected period's failure reaches the list.
        const QString building14 =
            QStringLiteral("Building 14-day momentum history • keep scanner running");
        QVERIFY(wait_until(
            [&] { return idle(panel) && texts_of(panel.list()) == QStringList{building14}; }));
        QVERIFY(!ever_shown.contains(kBuilding7));

        lock.reset();
        panel.request_selected();
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(texts_of(panel.list()), kSevenDayList);  // the same two stocks within 14 days
    }

    void period_buttons_follow_the_selection() {
        MomentumPanel panel(nullptr, _db);
        panel.setStyleSheet(
            QStringLiteral("QPushButton#PeriodActive { color: #ff0000; }"
                           "QPushButton#Period { color: #00ff00; }"));
        panel.show();
        QPushButton* weeks = panel.period_button(QStringLiteral("2 Weeks"));
        QPushButton* seven = panel.period_button(QStringLiteral("7 Days"));
        QCOMPARE(seven->palette().color(QPalette::ButtonText), QColor("#ff0000"));
        QCOMPARE(weeks->palette().color(QPalette::ButtonText), QColor("#00ff00"));

        weeks->click();
        QCOMPARE(panel.period(), QStringLiteral("2 Weeks"));
        QCOMPARE(panel.title()->text(), QStringLiteral("⠿  2 Weeks Momentum"));
        for (const auto& [period, days] : MomentumPanel::periods()) {
            QPushButton* button = panel.period_button(period);
            QCOMPARE(button->isChecked(), period == "2 Weeks");
            QCOMPARE(button->objectName(), period == "2 Weeks" ? QStringLiteral("PeriodActive")
                                                               : QStringLiteral("Period"));
        }
        // Re-polished: the style follows the new names.
        QCOMPARE(weeks->palette().color(QPalette::ButtonText), QColor("#ff0000"));
        QCOMPARE(seven->palette().color(QPalette::ButtonText), QColor("#00ff00"));
        QCOMPARE(texts_of(panel.list()),
                 QStringList{QStringLiteral("Loading 2 weeks momentum in background…")});
        QVERIFY(wait_until([&] { return idle(panel); }));
        QCOMPARE(
            texts_of(panel.list()),
            QStringList{QStringLiteral("Building 14-day momentum history • keep scanner running")});
    }

    void leader_text_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("rank");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "OGDC" << 4.2512 << 2.4 << "18 → 6"
                              << "3. OGDC   +4.25%\n   Rank 18 → 6  •  Vol ×2.40";
        QTest::newRow("loss") << "HUBC" << -1.5 << 0.333 << "2 → 9"
                              << "3. HUBC   -1.50%\n   Rank 2 → 9  •  Vol ×0.33";
        QTest::newRow("missing texts") << "" << 0.0 << 1.0 << ""
                                       << "3. --   +0.00%\n   Rank --  •  Vol ×1.00";
        QTest::newRow("unreadable numbers") << "LUCK" << std::numeric_limits<double>::quiet_NaN()
                                            << std::numeric_limits<double>::infinity() << "1 → 1"
                                            << "3. LUCK   +0.00%\n   Rank 1 → 1  •  Vol ×0.00";
    }
    void leader_text() {
        QFETCH(QString, symbol);
        QFETCH(double, gain);
        QFETCH(double, ratio);
        QFETCH(QString, rank);
        QFETCH(QString, expected);
        MomentumLeader leader;
        leader.symbol = symbol.toStdString();
        leader.price_gain = gain;
        leader.volume_ratio = ratio;
        leader.rank_info = rank.toStdString();
        QCOMPARE(momentum_leader_text(3, leader), expected);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMomentumPanel)
#include "test_momentum_panel.moc"
