// A stored trading day played back through the window: a "live" day recorded against the
// stand-in portal under a pinned clock, then replayed; the Scanner at a chosen snapshot shows
// what the live refresh of that snapshot showed, and the data folder is left as it was. Also
// the day reads themselves: the days offered, gaps, a day of one snapshot, a damaged file.

#include "analysis/history_scores.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "portal_sim_process.h"
#include "storage/history_db.h"
#include "test_support.h"
#include "ui/dialogs/group_call_dialogs.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/volume_price_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/replay_source.h"
#include "ui/widgets/group_calls_tab.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/replay_bar.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <map>
#include <memory>

namespace {

// Monday 2 March 2026, 10:00 PKT, inside the live capture window.
const QDateTime kDayStart(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC);
constexpr int kLiveRefreshes = 5;

// What the Scanner showed after one refresh.
struct ScannerShot {
    QStringList table;  // every cell, row by row
    std::map<std::string, std::vector<int>> journeys;
    QStringList feed;  // "time | category | message", newest first
};

ScannerShot shot_of(const DashboardPage* dashboard) {
    ScannerShot shot;
    const QTableWidget* table = dashboard->table;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            cells << (item != nullptr ? item->text() : QString());
        }
        shot.table << cells.join(QLatin1Char('\t'));
    }
    shot.journeys = dashboard->rank_journeys().histories();
    for (const auto& entry : dashboard->notifications())
        shot.feed << entry.time + " | " + entry.category + " | " + entry.message;
    return shot;
}

// Every file of the data folder and a digest of its bytes. The WAL index (-shm) is left out:
// every reader of a write-ahead-logged database marks its reads there; it holds no data.
std::map<QString, QByteArray> folder_digest(const std::filesystem::path& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(QString::fromStdString(root.string()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("-shm")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        files[path] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

MarketRow stored_row(const std::string& symbol, double price, long long volume, int rank) {
    MarketRow row;
    row["Rank"] = rank;
    row["Symbol"] = symbol;
    row["Current"] = price;
    row["Change %"] = 0.5;
    row["Volume"] = std::to_string(volume);
    row["Score"] = 10;
    row["Signal"] = "Weak";
    return row;
}

}  // namespace

class TestReplay : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;
    std::shared_ptr<FixedClock> _clock;

    // The live day: kLiveRefreshes refreshes five minutes apart, each storing its snapshot
    // before the next one reads; the Scanner after each is kept in `shots`.
    bool live_day(MainWindow& window, PortalSimProcess& sim, std::vector<ScannerShot>& shots) {
        MarketSession* session = window.session();
        session->refresh_timer()->stop();
        session->index_timer()->stop();
        int stored = 0;
        connect(session, &MarketSession::history_task_done, this, [&stored] { ++stored; });
        // The window's first index read stores its candle behind the snapshots; it is part of
        // the live day, so it is waited for.
        bool index_done = false;
        connect(session, &MarketSession::index_stored, this, [&index_done] { index_done = true; });
        connect(session, &MarketSession::index_store_failed, this,
                [&index_done] { index_done = true; });
        connect(session, &MarketSession::index_failed, this, [&index_done] { index_done = true; });
        // The first read was scheduled by the window itself.
        if (!wait_until([&] { return stored == 1 && !session->refresh_busy(); },
                        std::chrono::seconds(20)))
            return false;
        shots.push_back(shot_of(window.page<DashboardPage>()));
        for (int refresh = 1; refresh < kLiveRefreshes; ++refresh) {
            sim.step(3);
            _clock->advance_ms(5 * 60 * 1000);
            window.refresh_market();
            if (!wait_until([&] { return stored == refresh + 1 && !session->refresh_busy(); },
                            std::chrono::seconds(20)))
                return false;
            shots.push_back(shot_of(window.page<DashboardPage>()));
        }
        const bool index_ended = wait_until([&] { return index_done && !session->index_busy(); });
        disconnect(session, nullptr, this, nullptr);
        return index_ended;
    }

    static bool show_snapshot(MainWindow& window, int index) {
        int shown = -1;
        auto connection = QObject::connect(&window, &MainWindow::replay_moment_shown,
                                           [&shown](int at) { shown = at; });
        window.replay_seek(index);
        const bool ok = wait_until([&] { return shown == index; });
        QObject::disconnect(connection);
        return ok;
    }

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        _clock = std::make_shared<FixedClock>(kDayStart);
        set_clock(_clock);
    }
    void cleanup() {
        set_clock(nullptr);
        _root.reset();
    }

    void a_replayed_snapshot_shows_what_its_live_refresh_showed() {
        PortalSimProcess sim({"--seed", "7", "--symbols", "60", "--step-ms", "0"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        const ScopedPortalUrl portal(sim.base_url());
        MainWindow window;
        std::vector<ScannerShot> live;
        QVERIFY(live_day(window, sim, live));
        QCOMPARE(int(live.size()), kLiveRefreshes);
        QVERIFY(!live[2].feed.isEmpty());
        const ScannerShot live_now = shot_of(window.page<DashboardPage>());
        auto* momentum = window.page<DashboardPage>()->momentum_panel();
        auto momentum_texts = [momentum] {
            QStringList texts;
            for (int i = 0; i < momentum->list()->count(); ++i)
                texts << momentum->list()->item(i)->text();
            return texts;
        };
        momentum->request(momentum->period(), true);
        QVERIFY(wait_until([&] { return !momentum->busy(); }));
        const QStringList live_momentum = momentum_texts();
        QVERIFY(!live_momentum.isEmpty() && !live_momentum[0].startsWith("Building"));

        window.start_replay(QStringLiteral("2026-03-02"));
        QVERIFY(window.replaying());
        QVERIFY(window.replay_bar()->isVisible() || !window.isVisible());
        QVERIFY(wait_until([&] { return window.replay_bar()->count() == kLiveRefreshes; }));
        for (int index : {2, 0, 4, 1, 3}) {
            QVERIFY(show_snapshot(window, index));
            const ScannerShot replayed = shot_of(window.page<DashboardPage>());
            QCOMPARE(replayed.table, live[index].table);
            QCOMPARE(replayed.journeys, live[index].journeys);
            QCOMPARE(replayed.feed, live[index].feed);
        }
        QCOMPARE(window.data_age_label()->text(), QStringLiteral("Replay · 2026-03-02 10:15 PKT"));
        QCOMPARE(window.data_age_label()->property("age").toString(), QStringLiteral("replay"));
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Replay);
        QVERIFY(!window.session()->refresh_timer()->isActive());
        QVERIFY(!window.session()->index_timer()->isActive());
        // The momentum panel reads as the history stood at the moment shown: at the first
        // snapshot nothing had two rows yet; at the last, the live leaders of the day's end.
        QVERIFY(momentum->replaying());
        QVERIFY(show_snapshot(window, 0));
        QVERIFY(wait_until([&] { return !momentum->busy(); }));
        QCOMPARE(momentum_texts(),
                 QStringList{"Building 7-day momentum history • keep scanner running"});
        QVERIFY(show_snapshot(window, kLiveRefreshes - 1));
        QVERIFY(wait_until([&] { return !momentum->busy() && momentum_texts() == live_momentum; }));
        QVERIFY(show_snapshot(window, 3));
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Replay"));

        // Back to Live: the live state as it was, and a live read at once.
        window.back_to_live();
        QVERIFY(!window.replaying());
        QVERIFY(window.session()->refresh_busy());
        const ScannerShot back = shot_of(window.page<DashboardPage>());
        QCOMPARE(back.table, live_now.table);
        QCOMPARE(back.journeys, live_now.journeys);
        QCOMPARE(back.feed, live_now.feed);
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QVERIFY(window.session()->refresh_timer()->isActive());
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Fresh);
    }

    void a_replay_writes_nothing_to_the_data_folder() {
        PortalSimProcess sim({"--seed", "5", "--symbols", "12", "--step-ms", "0"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        const ScopedPortalUrl portal(sim.base_url());
        MainWindow window;
        std::vector<ScannerShot> live;
        QVERIFY(live_day(window, sim, live));

        // A call on every stock whose first target sits a paisa above its first stored price:
        // played back, the day crosses them, but no peak or alert may come of it.
        GroupCallsTab* tab = window.page<WatchlistPage>()->calls_tab;
        const std::vector<StoredSnapshot> day = read_stored_day("2026-03-02");
        QCOMPARE(int(day.size()), kLiveRefreshes);
        for (const StoredRow& row : day.front().rows) {
            if (row.current < 1.0)
                continue;
            tab->add_button->click();
            auto* dialog = tab->findChild<CallDialog*>();
            QVERIFY(dialog != nullptr);
            dialog->symbol_edit->setText(QString::fromStdString(row.symbol));
            dialog->stop_box->setValue(row.current * 0.5);
            dialog->low_box->setValue(row.current * 0.97);
            dialog->high_box->setValue(row.current);
            dialog->tp1_box->setValue(row.current + 0.01);
            dialog->tp2_box->setValue(row.current * 1.01);
            dialog->accept();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QTest::qWait(300);  // the journey writer and the settings writer settle
        int call_alerts = 0;
        connect(window.page<WatchlistPage>(), &WatchlistPage::call_alert_generated, this,
                [&call_alerts] { ++call_alerts; });
        const auto before = folder_digest(app_paths().USER_DATA_ROOT);
        QVERIFY(!before.empty());

        window.start_replay(QStringLiteral("2026-03-02"));
        QVERIFY(wait_until([&] { return window.replay_bar()->count() == kLiveRefreshes; }));
        for (int page : {0, 1, 2}) {
            window.stack()->setCurrentIndex(page);
            for (int index = 0; index < kLiveRefreshes; ++index)
                QVERIFY(show_snapshot(window, index));
        }
        // The bands of Volume + Price were read for the replayed day, up to the moment shown.
        window.stack()->setCurrentIndex(1);
        QVERIFY(wait_until([&] { return !window.page<VolumePricePage>()->timing_busy(); }));
        window.refresh_market();  // F5 while replaying reads the replayed moment again
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QTest::qWait(300);
        QCOMPARE(call_alerts, 0);
        QVERIFY(tab->unsaved_peaks().empty());
        const auto after = folder_digest(app_paths().USER_DATA_ROOT);
        QStringList changed;
        // The settings keep what the trader does meanwhile (the page opened), not the day.
        const QString settings = QString::fromStdString(app_paths().SETTINGS_FILE.string());
        for (const auto& [path, digest] : after) {
            if (path != settings && (!before.count(path) || before.at(path) != digest))
                changed << path;
        }
        for (const auto& [path, digest] : before) {
            if (!after.count(path))
                changed << path;
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(", ")));
        window.back_to_live();
    }

    void the_days_offered_are_those_with_live_snapshots() {
        const auto db = app_paths().HISTORY_DB_FILE;
        auto stamp = [&](int day, int hour, int minute) {
            _clock->set_utc(QDateTime(QDate(2026, 3, day), QTime(hour - 5, minute), Qt::UTC));
        };
        // 2 March: 10:00, 10:05, then a gap to 10:25 (10:10, 10:15, 10:20 missing); FFC only
        // from 10:05, HBL gone at 10:25.
        stamp(2, 10, 0);
        save_history_snapshot({stored_row("HBL", 100, 1000, 1)}, db);
        stamp(2, 10, 5);
        save_history_snapshot({stored_row("HBL", 101, 2000, 1), stored_row("FFC", 50, 900, 2)}, db);
        stamp(2, 10, 25);
        save_history_snapshot({stored_row("FFC", 52, 5000, 1)}, db);
        // 3 March: one snapshot. 4 March: imported closes only.
        stamp(3, 11, 0);
        save_history_snapshot({stored_row("HBL", 99, 500, 1)}, db);
        import_daily_closes(
            {{{"symbol", "HBL"}, {"trade_date", "2026-03-04"}, {"close", 98.0}, {"volume", 100}}},
            db);

        // Momentum as it stood at 10:05 on 2 March: HBL had gained 1 %; read later, its fall on
        // 3 March drops it.
        const auto at_five_past =
            get_momentum_until(QDateTime(QDate(2026, 3, 2), QTime(5, 5), Qt::UTC), 7, 10, db);
        QCOMPARE(at_five_past.size(), std::size_t(1));
        QCOMPARE(at_five_past[0].symbol, std::string("HBL"));
        QCOMPARE(at_five_past[0].price_gain, 1.0);
        for (const MomentumLeader& leader : get_momentum(7, 10, db))
            QVERIFY(leader.symbol != "HBL");

        // The bands as they stood: at 10:00 no step had been measured, at 10:05 HBL's first.
        const auto pkt_ms = [](int hour, int minute) {
            return QDateTime(QDate(2026, 3, 2), QTime(hour - 5, minute), Qt::UTC)
                .toMSecsSinceEpoch();
        };
        QVERIFY(intraday_time_momentum_until(QDate(2026, 3, 2), pkt_ms(10, 0), db).empty());
        const auto bands = intraday_time_momentum_until(QDate(2026, 3, 2), pkt_ms(10, 5), db);
        QCOMPARE(bands.size(), std::size_t(1));
        QCOMPARE(bands.at("HBL").samples, 1);

        QCOMPARE(read_stored_days(db),
                 (std::vector<StoredDay>{{"2026-03-03", 1}, {"2026-03-02", 3}}));

        ReplayBook gaps(QStringLiteral("2026-03-02"), db, app_paths().WEEK52_CACHE_FILE, {}, {});
        const ReplayMoment last = gaps.moment(99);  // clamped to the last snapshot
        QCOMPARE(last.index, 2);
        QCOMPARE(gaps.missing_text(),
                 QStringLiteral("3 snapshots missing: 10:10, 10:15, 10:20 · 1 symbol listed "
                                "later · 1 symbol gone before the end"));
        QCOMPARE(gaps.times(), (QStringList{"10:00", "10:05", "10:25"}));
        QCOMPARE(last.frame.size(), std::size_t(1));
        // FFC is compared with its 10:05 row, HBL is no longer listed.
        QCOMPARE(last.frame[0]["Symbol"].get<std::string>(), std::string("FFC"));
        QCOMPARE(last.frame[0]["Status"].get<std::string>(), std::string("UP"));
        QCOMPARE(last.frame[0]["Vol Change"].get<long long>(), 4100LL);
        const ReplayMoment second = gaps.moment(1);
        QCOMPARE(second.frame[1]["Status"].get<std::string>(), std::string("NEW"));
        QCOMPARE(second.frame[0]["% Move"].get<double>(), 1.0);

        // Another program locks the file: a day already read plays on; one not read yet fails
        // with the reason, after the (here short) wait.
        {
            set_history_busy_timeout(std::chrono::milliseconds(100));
            SQLite::Database locker(db.string(), SQLite::OPEN_READWRITE);
            locker.exec("PRAGMA locking_mode=EXCLUSIVE");
            locker.exec("BEGIN EXCLUSIVE");
            locker.exec("UPDATE stock_history SET volume = volume WHERE 0");
            QCOMPARE(gaps.moment(0).index, 0);
            ReplayBook locked(QStringLiteral("2026-03-03"), db, app_paths().WEEK52_CACHE_FILE, {},
                              {});
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, locked.moment(0));
            locker.exec("ROLLBACK");
            set_history_busy_timeout(HISTORY_BUSY_TIMEOUT);
        }

        // One snapshot: compared with the day before, as the live refresh was.
        ReplayBook single(QStringLiteral("2026-03-03"), db, app_paths().WEEK52_CACHE_FILE, {}, {});
        const ReplayMoment only = single.moment(0);
        QCOMPARE(only.count, 1);
        QCOMPARE(single.missing_text(), QStringLiteral("only one snapshot stored"));
        QCOMPARE(only.frame[0]["Status"].get<std::string>(), std::string("DOWN"));

        // A date of imported closes only has nothing to play.
        ReplayBook imported(QStringLiteral("2026-03-04"), db, app_paths().WEEK52_CACHE_FILE, {},
                            {});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, imported.moment(0));
    }

    void the_file_menu_lists_the_days_and_replays_the_one_chosen() {
        const ScopedPortalUrl portal(closed_portal_url());
        const auto db = app_paths().HISTORY_DB_FILE;
        for (int minute : {0, 5}) {
            _clock->set_utc(QDateTime(QDate(2026, 3, 2), QTime(5, minute), Qt::UTC));
            save_history_snapshot({stored_row("HBL", 100 + minute, 1000, 1)}, db);
        }
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ReplayDayDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            wait_until([&] { return dialog->day_list()->count() > 0; });
            for (int i = 0; i < dialog->day_list()->count(); ++i)
                listed << dialog->day_list()->item(i)->text();
            dialog->replay_button()->click();
        });
        window.action(QStringLiteral("replay_day"))->trigger();
        QCOMPARE(listed, QStringList{"2026-03-02 · 2 snapshots"});
        QVERIFY(window.replaying());
        QVERIFY(wait_until([&] { return window.replay_bar()->count() == 2; }));
        QCOMPARE(window.replay_bar()->time_label()->text(), QStringLiteral("10:00 PKT · 1/2"));
        QVERIFY(!window.replay_bar()->back_button()->isEnabled());
        window.replay_bar()->forward_button()->click();
        QVERIFY(wait_until([&] { return window.replay_bar()->position() == 1; }));
        QCOMPARE(window.page<DashboardPage>()->current_records().size(), std::size_t(1));
        QCOMPARE(window.page<DashboardPage>()->current_records()[0]["Status"].get<std::string>(),
                 std::string("UP"));
        QCOMPARE(window.replay_bar()->step_interval_ms(), 30000);
        window.replay_bar()->set_speed_index(3);
        QCOMPARE(window.replay_bar()->step_interval_ms(), 500);
        window.replay_bar()->live_button()->click();
        QVERIFY(!window.replaying());
        QVERIFY(window.replay_bar()->isHidden());
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
    }

    void a_damaged_history_is_said_and_nothing_breaks() {
        const auto db = app_paths().HISTORY_DB_FILE;
        std::filesystem::create_directories(db.parent_path());
        std::ofstream(db, std::ios::binary) << std::string(4096, 'x');
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, read_stored_days(db));

        auto book = std::make_shared<ReplayBook>(
            QStringLiteral("2026-03-02"), db, app_paths().WEEK52_CACHE_FILE,
            dashboard_rules::BuyZoneLevels(), QHash<QString, QString>());
        ReplayFrameSource source(book);
        QString problem;
        bool ended = false;
        connect(&source, &FrameSource::failed, this, [&](const QString& text) { problem = text; });
        connect(&source, &FrameSource::read_ended, this, [&] { ended = true; });
        QVERIFY(source.start_read());
        QVERIFY(wait_until([&] { return ended; }));
        QVERIFY(!problem.isEmpty());
        QVERIFY(!source.moment());
    }
};

QTEST_MAIN(TestReplay)
#include "test_replay.moc"
