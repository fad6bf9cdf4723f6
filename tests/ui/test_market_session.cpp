// The market session on its own, without a window: where its frames come from, what it tells,
// and the refresh asked for while one runs.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/holidays_file.h"
#include "scripted_frame_source.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "test_support.h"
#include "ui/market_session.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {
MarketFrame two_rows() {
    MarketFrame frame;
    for (const char* symbol : {"HBL", "FFC"}) {
        MarketRow row;
        row["Symbol"] = symbol;
        row["Current"] = 10.0;
        frame.push_back(row);
    }
    return frame;
}
}  // namespace

class TestMarketSession : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        qputenv("VIRELLAN_PORTAL_URL", closed_portal_url().toUtf8());
    }
    void cleanup() { _root.reset(); }

    void a_source_feeds_the_session_and_a_change_gets_one_more_read() {
        MarketSession session(app_paths().PORTFOLIO_DB_FILE);  // not started: no timer, no read
        auto owned = std::make_unique<ScriptedSource>(two_rows());
        ScriptedSource* source = owned.get();
        QVERIFY(session.set_frame_source(std::move(owned)));
        QSignalSpy started(&session, &MarketSession::refresh_started);
        QSignalSpy loaded(&session, &MarketSession::market_loaded);
        QSignalSpy aged(&session, &MarketSession::data_age_changed);
        QCOMPARE(session.data_age(), MarketSession::DataAge::None);

        session.refresh_market();
        QVERIFY(session.refresh_busy());
        // While it runs: a plain refresh is dropped, a source cannot be swapped, and changes
        // asked for (however many) make one more read after it.
        session.refresh_market();
        QVERIFY(!session.set_frame_source(std::make_unique<ScriptedSource>(MarketFrame{})));
        session.refresh_market_after_change();
        session.refresh_market_after_change();
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 2 && !session.refresh_busy(); }));
        QTest::qWait(20);
        QCOMPARE(source->reads, 2);
        QCOMPARE(started.count(), 2);
        QCOMPARE(loaded.count(), 2);
        QCOMPARE(loaded.at(0).at(0).value<MarketFrame>().size(), std::size_t(2));
        QCOMPARE(session.last_market_frame()->size(), std::size_t(2));
        QCOMPARE(session.data_age(), MarketSession::DataAge::Fresh);
        QVERIFY(aged.count() >= 2);

        // A failed read keeps the last frame and says so in the data age.
        source->fail = true;
        QSignalSpy failed(&session, &MarketSession::market_failed);
        session.refresh_market();
        QVERIFY(QTest::qWaitFor([&] { return failed.count() == 1; }));
        QCOMPARE(session.data_age(), MarketSession::DataAge::Failed);
        QCOMPARE(session.last_market_frame()->size(), std::size_t(2));
    }

    void a_replay_pauses_the_live_cycle_until_back_to_live() {
        // Monday 10:00 PKT, inside the live capture window.
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC)));
        MarketSession session(app_paths().PORTFOLIO_DB_FILE);
        std::atomic<int> saved{0};
        session.set_history_stores({[&](const MarketFrame&) { ++saved; }, {}});
        auto live = std::make_unique<ScriptedSource>(two_rows());
        live->is_live = true;
        QVERIFY(session.set_frame_source(std::move(live)));
        session.start();
        QVERIFY(QTest::qWaitFor([&] { return saved == 1 && !session.refresh_busy(); }));

        MarketFrame replayed = two_rows();
        replayed.pop_back();
        // Refused while a read runs; taken once it has ended.
        session.refresh_market();
        QVERIFY(!session.begin_replay(std::make_unique<ScriptedSource>(replayed)));
        QVERIFY(QTest::qWaitFor([&] { return !session.refresh_busy(); }));
        QVERIFY(session.begin_replay(std::make_unique<ScriptedSource>(replayed)));
        QVERIFY(session.replaying());
        QVERIFY(!session.refresh_timer()->isActive());
        QVERIFY(!session.index_timer()->isActive());
        QCOMPARE(session.data_age(), MarketSession::DataAge::Replay);
        // The pause button while replaying only decides what Back to Live does.
        session.set_auto_refresh(true);
        QVERIFY(!session.refresh_timer()->isActive());
        QSignalSpy loaded(&session, &MarketSession::market_loaded);
        session.refresh_market();
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1 && !session.refresh_busy(); }));
        QCOMPARE(session.last_market_frame()->size(), std::size_t(1));
        QTest::qWait(30);
        QCOMPARE(saved.load(), 1);  // nothing replayed reaches the history

        session.end_replay();
        QVERIFY(!session.replaying());
        QVERIFY(session.refresh_busy());  // the live read starts at once
        QVERIFY(session.refresh_timer()->isActive());
        QVERIFY(session.index_timer()->isActive());
        QCOMPARE(session.last_market_frame()->size(), std::size_t(2));  // the live rows again
        QVERIFY(session.data_age() != MarketSession::DataAge::Replay);
        session.stop_timers();
        QVERIFY(QTest::qWaitFor([&] { return !session.refresh_busy(); }));
        set_clock(nullptr);
    }

    // Through the real stores: on a holiday, listed in the file or built in, the portal only
    // repeats the last session, and nothing of it is kept.
    void no_snapshot_is_stored_on_a_holiday_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("stored");
        QTest::newRow("listed holiday, a Friday") << QDate(2026, 3, 20) << false;
        QTest::newRow("built-in holiday, a Monday") << QDate(2026, 3, 23) << false;
        QTest::newRow("the trading day after") << QDate(2026, 3, 24) << true;
    }

    void no_snapshot_is_stored_on_a_holiday() {
        QFETCH(QDate, day);
        QFETCH(bool, stored);
        write_file_bytes(app_paths().HOLIDAYS_FILE,
                         R"([{"date": "2026-03-20", "name": "Eid ul-Fitr"}])");
        load_listed_holidays(app_paths().HOLIDAYS_FILE);
        auto unlist = qScopeGuard([] {
            trading_calendar::set_listed_holidays({});
            set_clock(nullptr);
        });
        set_clock(std::make_shared<FixedClock>(QDateTime(day, QTime(11, 0), pkt_zone()).toUTC()));

        MarketSession session(app_paths().PORTFOLIO_DB_FILE);
        QSignalSpy loaded(&session, &MarketSession::market_loaded);
        QSignalSpy saved(&session, &MarketSession::history_task_done);
        auto live = std::make_unique<ScriptedSource>(two_rows());
        live->is_live = true;
        QVERIFY(session.set_frame_source(std::move(live)));
        session.start();
        QVERIFY(QTest::qWaitFor([&] { return loaded.count() == 1 && !session.refresh_busy(); }));
        if (stored)
            QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1; }));
        else
            QTest::qWait(200);
        session.stop_timers();
        QCOMPARE(saved.count(), stored ? 1 : 0);
        QCOMPARE(read_symbol_latest_prices("HBL", 5).size(), std::size_t(stored ? 1 : 0));
        QCOMPARE(read_daily_candles("HBL", 5).size(), std::size_t(stored ? 1 : 0));
    }

    void interval_floor_and_labels() {
        MarketSession session(app_paths().PORTFOLIO_DB_FILE);
        session.set_refresh_interval(5000);
        QCOMPARE(session.refresh_interval(), 10000);
        QCOMPARE(session.refresh_timer()->interval(), 10000);
        QCOMPARE(session.interval_label(), QStringLiteral("10 seconds"));
        QVERIFY(!session.refresh_timer()->isActive());  // a stopped timer stays stopped
        session.set_auto_refresh(true);
        QVERIFY(session.refresh_timer()->isActive());
        session.set_refresh_interval(90000);
        QCOMPARE(session.interval_label(), QStringLiteral("1 minute"));
        session.stop_timers();
        QVERIFY(!session.refresh_timer()->isActive() && !session.index_timer()->isActive());
    }
};

QTEST_MAIN(TestMarketSession)
#include "test_market_session.moc"
