// The main window: its frame, the refresh job, the fan-out, the history hand-off and the close.

#include "analysis/group_calls.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/trading_calendar.h"
#include "portal_sim_process.h"
#include "scripted_frame_source.h"
#include "storage/history_db.h"
#include "storage/portfolio_store.h"
#include "test_support.h"
#include "ui/app_settings.h"
#include "ui/desktop_notices.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/alerts_page.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/indicators_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/reports_page.h"
#include "ui/pages/volume_price_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/theme.h"
#include "ui/week52_flows.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {
// Answers the next modal box with the button whose text is `button` (or the default one when
// empty) and records its title and text.
void answer_next_box(const QString& button, QString* title = nullptr, QString* text = nullptr) {
    // Must be called before the statement that opens the box, because a box run with exec() blocks
    // its caller. The zero timer then fires inside the box's own event loop. If no message box is
    // up yet, the function arms itself again and so polls once per pass of the loop. The pointers
    // are copied into the timer, so the strings behind them must live until the box has been
    // answered.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            answer_next_box(button, title, text);  // not open yet
            return;
        }
        if (title != nullptr)
            *title = box->windowTitle();
        if (text != nullptr)
            *text = box->text();
        // The default button is the starting choice, a button whose text matches replaces it, and
        // the first button is used when neither exists. A misspelt button text therefore does not
        // hang the test; it presses the default.
        QAbstractButton* target = box->defaultButton();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button)
                target = b;
        }
        if (target == nullptr && !box->buttons().isEmpty())
            target = box->buttons().first();
        // The click comes last because it ends the box, and the title and text have to be read
        // before that.
        target->click();
    });
}

// Builds market rows from symbol and name alone. The other columns are the same in each row, and
// the volume is text with a thousands separator, not a number.
MarketFrame frame_of(std::initializer_list<std::pair<const char*, const char*>> rows) {
    MarketFrame frame;
    int rank = 1;
    for (const auto& [symbol, name] : rows) {
        MarketRow row;
        row["Symbol"] = symbol;
        row["Current"] = 10.0;
        row["Change %"] = 1.0;
        row["Volume"] = "1,000";
        row["Company Name"] = name;
        // Ranks follow the order of the list, starting at 1: in {HBL, FFC} HBL gets 1 and FFC 2.
        // Handing over the same symbols in another order is thus a change of ranks, which the rank
        // journey test uses.
        row["Rank"] = rank++;
        frame.push_back(row);
    }
    return frame;
}

// A dashboard whose update fails, to show that one failing page does not stop the others.
class FailingDashboard : public DashboardPage {
public:
    using DashboardPage::DashboardPage;
    // The text of the exception is what the failing-page test later looks for in the error log.
    void update_market(const MarketFrame&) override { throw std::runtime_error("dashboard broke"); }
};

class CountingAlerts : public AlertsPage {
public:
    using AlertsPage::AlertsPage;
    void update_market(const MarketFrame& frame) override {
        // Counts the call and then lets the real page do its work, so a window built with this
        // page behaves as usual.
        ++calls;
        AlertsPage::update_market(frame);
    }
    int calls = 0;
};

// Announces an alert from inside the refresh's fan-out, as a triggered rule does.
class AnnouncingAlerts : public AlertsPage {
public:
    using AlertsPage::AlertsPage;
    // The base update is left out: the announcement comes with each frame, without a stored rule
    // having to match.
    void update_market(const MarketFrame&) override { emit alert_triggered("HBL crossed 120.00"); }
};

class CountingReports : public ReportsPage {
public:
    using ReportsPage::ReportsPage;
    void update_market(const MarketFrame& frame) override {
        // Records the call and the size of the frame without passing it to the real Reports page,
        // so these tests check that the frame was delivered and not what a report makes of it.
        ++calls;
        last_size = frame.size();
    }
    int calls = 0;
    std::size_t last_size = 0;
};

class CountingDashboard : public DashboardPage {
public:
    using DashboardPage::DashboardPage;
    void update_market(const MarketFrame& frame) override {
        ++calls;
        DashboardPage::update_market(frame);
    }
    int calls = 0;
};

// The seven pages in stack order, with counting (or failing) ones where a test looks in.
template <class Alerts = CountingAlerts>
QList<MarketPage*> counting_pages(QWidget* parent, bool failing_dashboard = false) {
    // Both branches are cast to the base class because the conditional operator needs one common
    // type for two unrelated subclasses.
    auto* dashboard = failing_dashboard
                          ? static_cast<DashboardPage*>(new FailingDashboard(parent))
                          : static_cast<DashboardPage*>(new CountingDashboard(parent));
    // The order is a contract with the tests: they reach pages by stack index, such as 6 for
    // Reports, and cast the Alerts and Reports pages back to the counting classes made here. A
    // page put in another place would break both.
    return {dashboard,
            new VolumePricePage(parent),
            new WatchlistPage(parent),
            new PortfolioPage(parent),
            new IndicatorsPage(parent),
            new Alerts(parent),
            new CountingReports(parent)};
}

QString log_text() {
    // The path is asked for at the time of the call, because each test gets its own data folder
    // and with it its own log.
    return QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE));
}

// The window's first read (the closed portal's failure) has come and gone.
bool first_read_over(const MainWindow& window) {
    // Both halves are needed. refresh_busy() is also false before the first read has started, and
    // the label can leave its first text as soon as a read begins. Together they mean that a read
    // began and ended.
    return window.connection_label()->text() != "● Connecting" && !window.session()->refresh_busy();
}

// On screen and active, so that its shortcuts reach it.
bool show_active(MainWindow& window) {
    // Returns false when the window does not become active in time, so callers wrap it in QVERIFY
    // rather than send keys to a window that would not get them.
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Monday 2 March 2026, 10:00 PKT: inside the live capture window, where snapshots are taken.
std::shared_ptr<FixedClock> pin_trading_hours() {
    // Pakistan is five hours ahead of UTC, so 05:00 UTC is 10:00 PKT. The same clock object is
    // installed and returned, so a test that calls advance_ms() on it moves the time the window
    // sees.
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
    set_clock(clock);
    return clock;
}
}  // namespace

// Each test builds a real MainWindow on a temporary data folder. Many call the session's
// _market_loaded() or _kse_loaded() directly, which runs the steps after a download without a
// network; the others let the jobs read a simulated portal. Work on other threads is awaited by
// polling with wait_until(), which keeps the event loop running.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    // Runs before each test function and each data row, so databases, settings and logs start
    // empty. The portal address is set again here too, which undoes the simulator address a
    // previous test left in the environment.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        // The portal is a closed loopback port: reads fail at once.
        qputenv("VIRELLAN_PORTAL_URL", closed_portal_url().toUtf8());
    }
    void cleanup() {
        // A clock pinned by a test is global and would otherwise go on into the next one. The data
        // folder is given up after it.
        set_clock(nullptr);
        _root.reset();
    }

    void window_frame() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrovane Virellan — Modern Edition"));
        QCOMPARE(window.minimumSize(), QSize(1050, 680));
        // No event loop has run since the window was built, so the first read, which starts from a
        // timer, cannot have changed these texts yet.
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Connecting"));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Kestrovane Modern UI ready"));
        QStringList buttons;
        for (auto* button : window.findChildren<QPushButton*>(QStringLiteral("TopNav"))) {
            buttons << button->text();
        }
        // Eight buttons stand against seven pages: Daily Chart is in the row but has no page in
        // the stack, since it opens a dialog.
        QCOMPARE(buttons, (QStringList{"Scanner", "Volume + Price", "Watchlist", "Portfolio",
                                       "Indicators", "Alerts", "Reports", "Daily Chart"}));
        QCOMPARE(window.stack()->indexOf(window.page<DashboardPage>()), 0);
        QCOMPARE(window.stack()->indexOf(window.page<VolumePricePage>()), 1);
        QCOMPARE(window.stack()->indexOf(window.page<WatchlistPage>()), 2);
        QCOMPARE(window.stack()->indexOf(window.page<PortfolioPage>()), 3);
        QCOMPARE(window.stack()->indexOf(window.page<IndicatorsPage>()), 4);
        QCOMPARE(window.stack()->indexOf(window.page<AlertsPage>()), 5);
        QCOMPARE(window.stack()->indexOf(window.page<ReportsPage>()), 6);
        QCOMPARE(window.pages().size(), 7);
        QStringList menus;
        for (QAction* action : window.menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{"&File", "&View", "&Help"}));
        QCOMPARE(window.session()->refresh_timer()->interval(), 30000);
        QVERIFY(window.session()->refresh_timer()->isActive());
    }

    // The demo's own data folder is said in the title; real use keeps the plain title above.
    void demo_data_is_named_in_the_title() {
        qputenv("VIRELLAN_DEMO", "1");
        // The guard takes the variable away even when a QCOMPARE fails, because a failed check
        // returns from the function at once. Left set, it would turn the windows of later tests
        // into demo windows.
        auto unset = qScopeGuard([] { qunsetenv("VIRELLAN_DEMO"); });
        // init() has already set up the paths for a run without the variable, so they have to be
        // worked out again before the demo folder can show.
        reload_app_paths_for_tests();
        QCOMPARE(app_paths().USER_DATA_ROOT.filename(), std::filesystem::path("Virellan-demo"));
        MainWindow window;
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Kestrovane Virellan — Modern Edition — demo data"));
    }

    void market_state_sits_beside_the_data_age_and_turns_with_the_minute() {
        // Friday 16:29:30 PKT, half a minute before the close.
        auto clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 6), QTime(16, 29, 30), pkt_zone()).toUTC());
        set_clock(clock);
        MainWindow window;
        // Stops the session's own timers so that no read disturbs the status area. The timer
        // checked below belongs to the status area and is still running after this.
        window.session()->stop_timers();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* state = window.status_area()->market_state_label();
        QCOMPARE(state->text(), QStringLiteral("Market open"));
        QVERIFY(state->isVisibleTo(&window));
        QVERIFY(state->geometry().left() >= window.data_age_label()->geometry().right());
        // Read again just past the turn of the minute.
        QTimer* timer = window.status_area()->market_state_timer();
        QVERIFY(timer->isActive());
        // The pinned clock says 16:29:30, so the minute turns in 30,000 ms. The timer itself runs
        // in real time, and showing the window has used up some of it, hence the lower bound of
        // 29,000; the upper one allows 50 ms past the turn.
        QVERIFY2(timer->remainingTime() > 29000 && timer->remainingTime() <= 30050,
                 qPrintable(QString::number(timer->remainingTime())));
        // This puts the clock at 16:30:00.050, just after the close. It is a Friday, so the next
        // open is two days over the weekend, on Monday.
        clock->advance_ms(30050);
        QCOMPARE(window.status_area()->show_market_state(),
                 QStringLiteral("Closed · opens Mon 09:30"));
        QCOMPARE(state->text(), QStringLiteral("Closed · opens Mon 09:30"));
        // Showing the state also arms the timer anew. At 50 ms into the minute the next turn is
        // 59,950 ms away, so more than 59,000 must be left.
        QVERIFY(timer->remainingTime() > 59000);

        // A listed holiday names itself; the next open is in the tool tip.
        trading_calendar::set_listed_holidays({{QDate(2026, 3, 9), QStringLiteral("Eid ul-Fitr")}});
        // The list of holidays is global like the clock, but cleanup() does not touch it, so the
        // guard empties it on each way out.
        auto unlist = qScopeGuard([] { trading_calendar::set_listed_holidays({}); });
        // 9 March 2026 is a Monday and 11:00 would be trading time, so nothing but the listed
        // holiday can close the market here. The next open is then Tuesday the 10th.
        clock->set_utc(QDateTime(QDate(2026, 3, 9), QTime(11, 0), pkt_zone()).toUTC());
        window.status_area()->show_market_state();
        QCOMPARE(state->text(), QStringLiteral("Holiday · Eid ul-Fitr"));
        QVERIFY2(state->toolTip().contains(QStringLiteral("Tue 10 Mar 09:30")),
                 qPrintable(state->toolTip()));
    }

    void first_refresh_starts_after_400_ms_and_a_busy_job_drops_calls() {
        MainWindow window;
        QVERIFY(!window.session()->refresh_busy());
        // The wait ends on either sign: the job is running, or it has come and gone between two
        // polls. With a closed port the read can fail that quickly.
        QVERIFY(wait_until(
            [&] {
                return window.session()->refresh_busy() ||
                       window.connection_label()->text() != "● Connecting";
            },
            std::chrono::milliseconds(2000)));
        // The job may already be over when the wait ends (the label then shows its outcome).
        const bool was_busy = window.session()->refresh_busy();
        // The thread stands for the running job. If the call below were not dropped, a new job
        // would bring another thread. The comparison is made only if the job was seen running,
        // since otherwise the call rightly starts a new one.
        QThread* first = window.session()->market_thread();
        window.refresh_market();  // dropped while the job runs
        if (was_busy)
            QCOMPARE(window.session()->market_thread(), first);
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QCOMPARE(window.connection_label()->text(),
                 QStringLiteral("● Temporary market-data delay"));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Market data is temporarily delayed. Retrying automatically."));
        // A failed read leaves no frame behind, so the window can tell "nothing read yet" from an
        // empty market.
        QVERIFY(!window.session()->last_market_frame());
    }

    void interval_and_pause_texts_data() {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("label");
        // The first number is what is asked for, the second what the timer gets. 5,000 ms is
        // raised to the floor of 10,000, and the text names the raised value. 45,500 ms is kept
        // exactly by the timer while the text drops the half second.
        QTest::newRow("below the floor") << 5000 << 10000 << "10 seconds";
        QTest::newRow("thirty") << 30000 << 30000 << "30 seconds";
        QTest::newRow("rounded down") << 45500 << 45500 << "45 seconds";
        QTest::newRow("one minute") << 60000 << 60000 << "1 minute";
        QTest::newRow("longer") << 120000 << 120000 << "1 minute";
    }
    void interval_and_pause_texts() {
        QFETCH(int, requested);
        QFETCH(int, interval);
        QFETCH(QString, label);
        MainWindow window;
        window.set_refresh_interval(requested);
        QCOMPARE(window.session()->refresh_timer()->interval(), interval);
        QVERIFY(window.session()->refresh_timer()->isActive());
        QCOMPARE(window.statusBar()->currentMessage(), "Auto refresh changed to " + label);
        window.set_auto_refresh(false);
        QVERIFY(!window.session()->refresh_timer()->isActive());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Auto refresh paused · manual refresh remains available"));
        window.set_refresh_interval(requested);  // a paused timer stays paused
        QVERIFY(!window.session()->refresh_timer()->isActive());
        // The interval was set again during the pause, and resuming must start the timer with that
        // value, not with the default of 30 seconds.
        window.set_auto_refresh(true);
        QVERIFY(window.session()->refresh_timer()->isActive());
        QCOMPARE(window.session()->refresh_timer()->interval(), interval);
        QCOMPARE(window.statusBar()->currentMessage(), "Auto refresh resumed · " + label);
    }

    void history_hand_off_every_five_minutes() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
        set_clock(clock);
        MainWindow window;
        // The store callback runs on the history thread while the test reads the counters on this
        // one, hence the atomics.
        std::atomic<int> saved{0};
        std::atomic<std::size_t> rows{0};
        window.session()->set_history_stores({[&](const MarketFrame& f) {
                                                  rows = f.size();
                                                  ++saved;
                                              },
                                              {}});
        const MarketFrame frame = frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}});
        const std::pair<int, int> steps[] = {
            // seconds advanced before the refresh, hand-offs expected after it
            {0, 1}, {30, 1}, {269, 1}, {1, 2}, {30, 2}, {299, 3},
        };
        // The steps add up to 0, 30, 299, 300, 330 and 629 seconds. The first frame is handed off
        // at once, 299 is one second short, and 300 is exactly due. The next count starts at 300,
        // so 330 is too early and 629, which is 329 seconds later, is due again.
        for (const auto& [seconds, expected] : steps) {
            clock->advance_ms(seconds * 1000LL);
            window.session()->_market_loaded(frame);
            // Waits for an empty queue and for the running task to end. This also covers the steps
            // where no hand-off is expected: a wrong extra task would have finished by the time
            // the counter is read.
            QVERIFY(wait_until([&] {
                return window.session()->history_executor().pending() == 0 &&
                       !window.session()->history_executor().busy();
            }));
            QCOMPARE(saved.load(), expected);
        }
        QCOMPARE(rows.load(), std::size_t(2));
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 2 symbols"));
        QVERIFY(window.statusBar()->currentMessage().startsWith("Last refresh: "));
        QVERIFY(window.statusBar()->currentMessage().endsWith(
            " · Portfolio linked · Auto refresh 30 seconds"));
        // Only the shape of the time is checked, twelve-hour with AM or PM; its digits are left
        // open.
        QVERIFY(QRegularExpression("^Last refresh: \\d\\d:\\d\\d:\\d\\d (AM|PM) · ")
                    .match(window.statusBar()->currentMessage())
                    .hasMatch());
    }

    // No stores are replaced here, so the frames go through the real ones into the temporary
    // history database and are read back from it.
    void default_stores_keep_writing_snapshots() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
        set_clock(clock);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QSignalSpy done(window.session(), &MarketSession::history_task_done);
        window.session()->_market_loaded(
            frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}}));
        QVERIFY(wait_until([&] { return done.count() == 1; }));
        // Exactly five minutes, the shortest gap at which the second frame is handed off. HBL is
        // in both frames and ends with two prices, FFC only in the first and ends with one.
        clock->advance_ms(5 * 60 * 1000);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return done.count() == 2; }));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(done.at(1).at(0).toBool(), true);
        QCOMPARE(read_symbol_latest_prices("HBL", 10).size(), std::size_t(2));
        QCOMPARE(read_symbol_latest_prices("FFC", 10).size(), std::size_t(1));
    }

    void empty_frame_keeps_pages_and_stores_nothing() {
        pin_trading_hours();
        MainWindow window([](QWidget* parent) { return counting_pages(parent); });
        std::atomic<int> saved{0};
        window.session()->set_history_stores({[&](const MarketFrame&) { ++saved; }, {}});
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return saved == 1; }));
        // An empty frame counts as a good read: the label says 0 symbols and the frame becomes the
        // last one. The pages, however, keep the single row they had, so a portal that answers
        // without a table does not blank the screen.
        window.session()->_market_loaded(MarketFrame{});
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 0 symbols"));
        QVERIFY(window.session()->last_market_frame() &&
                window.session()->last_market_frame()->empty());
        QCOMPARE(window.page<DashboardPage>()->current_records().size(), std::size_t(1));
        QCOMPARE(window.page<IndicatorsPage>()->market_rows.size(), std::size_t(1));
        // A save that must not happen sends no signal to wait for, so the test gives a stray one
        // 50 ms to appear.
        QTest::qWait(50);
        QCOMPARE(saved.load(), 1);
    }

    void failing_page_is_logged_and_the_rest_still_runs() {
        pin_trading_hours();
        MainWindow window([](QWidget* parent) { return counting_pages(parent, true); });
        std::atomic<int> saved{0};
        window.session()->set_history_stores({[&](const MarketFrame&) { ++saved; }, {}});
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        // The cast is valid because counting_pages() put a CountingAlerts in this place. Alerts is
        // updated although it is not the page on screen, and although the dashboard, which comes
        // earlier in the stack, has thrown.
        auto* alerts = static_cast<CountingAlerts*>(window.page<AlertsPage>());
        QCOMPARE(alerts->calls, 1);
        QCOMPARE(window.page<IndicatorsPage>()->coverage->text(),
                 QStringLiteral("Market: 1 stocks"));
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 1 symbols"));
        QVERIFY(wait_until([&] { return saved == 1; }));
        const QString log = log_text();
        // Without the multiline option the caret means the very start of the log, so the
        // dashboard's failure must be the first entry: a blank line, a time stamp in brackets,
        // then the name of the step that failed.
        QVERIFY2(QRegularExpression(
                     "^\\n\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] Scanner update\\n")
                     .match(log)
                     .hasMatch(),
                 qPrintable(log));
        QVERIFY(log.contains("dashboard broke"));
    }

    void failed_history_task_is_logged_and_waits_five_minutes() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
        set_clock(clock);
        MainWindow window;
        std::atomic<int> attempts{0};
        std::atomic<int> candles{0};
        // The two callbacks run one after the other in a single task on the history thread:
        // snapshots first, then candles. The exception from the first must be caught there,
        // reported as false through history_task_done, and keep the second from running.
        window.session()->set_history_stores({[&](const MarketFrame&) {
                                                  ++attempts;
                                                  throw std::runtime_error("database is locked");
                                              },
                                              [&](const MarketFrame&) { ++candles; }});
        QSignalSpy done(window.session(), &MarketSession::history_task_done);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until(
            [&] { return done.count() == 1; }));  // the signal may come before a wait() starts
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(candles.load(), 0);  // the rest of the task is skipped
        QVERIFY(log_text().contains("] History save\n"));
        QVERIFY(log_text().contains("database is locked"));
        // One minute after the failed attempt nothing is tried; at five minutes, 60 plus 240
        // seconds, it is. A failed save thus starts the same waiting time as a good one, so a
        // locked database is not tried again with each refresh.
        clock->advance_ms(60 * 1000);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QTest::qWait(50);
        QCOMPARE(attempts.load(), 1);
        clock->advance_ms(4 * 60 * 1000);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return done.count() == 2; }));
        QCOMPARE(attempts.load(), 2);
    }

    void opened_page_gets_the_last_frame_at_once() {
        MainWindow window([](QWidget* parent) { return counting_pages(parent); });
        auto* reports = static_cast<CountingReports*>(window.page<ReportsPage>());
        auto* dashboard = static_cast<CountingDashboard*>(window.page<DashboardPage>());
        window.stack()->setCurrentIndex(6);
        QCOMPARE(reports->calls, 0);  // nothing to replay before the first refresh
        window.stack()->setCurrentIndex(0);
        window.session()->_market_loaded(
            frame_of({{"HBL", "Habib Bank"}, {"PSO", "Pakistan State Oil"}}));
        QCOMPARE(dashboard->calls, 1);
        // Reports was hidden when the frame arrived and was passed over then. Opening it hands it
        // the last frame, which makes its first call, with both rows.
        window.stack()->setCurrentIndex(6);
        QCOMPARE(reports->calls, 1);
        QCOMPARE(reports->last_size, std::size_t(2));
        window.stack()->setCurrentIndex(0);
        QCOMPARE(dashboard->calls, 1);
        // The second opening is call 2, and the frame that arrives while the page is shown is call
        // 3. Coming back to the dashboard in between adds nothing to its count, as checked above.
        window.stack()->setCurrentIndex(6);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QCOMPARE(reports->calls, 3);  // the shown page is updated by the fan-out too
    }

    void company_names_outlive_the_frame() {
        MainWindow window;
        QStringList opened;
        window.set_chart_opener([&](const QString& s, const QString& n) { opened << s + "|" + n; });
        // Symbols are trimmed and put in upper case before they are looked up. The index has its
        // name before a frame has been loaded.
        window._open_daily_chart(" kse100 ");
        window.session()->_market_loaded(frame_of({{"hbl ", " Habib Bank "}, {"FFC", ""}}));
        window.session()->_market_loaded(frame_of({{"PSO", "Pakistan State Oil"}}));
        // The latest frame no longer holds HBL, but its name from the first frame is still known,
        // cleaned of the spaces around it. FFC came without a name and opens with an empty one,
        // and a symbol of blanks opens nothing, so four entries are expected from five calls.
        window._open_daily_chart("HBL");
        window._open_daily_chart("ffc");
        window._open_daily_chart("   ");
        // LUCK is in no market frame; its name is found in the results of the indicators page, and
        // the check at the end shows that it is then kept with the others.
        window.page<IndicatorsPage>()->results = frame_of({{"LUCK", "Lucky Cement"}});
        window._open_daily_chart("luck");
        QCOMPARE(opened, (QStringList{"KSE100|KSE-100 Index", "HBL|Habib Bank", "FFC|",
                                      "LUCK|Lucky Cement"}));
        QCOMPARE(window.company_names().value("LUCK"), QStringLiteral("Lucky Cement"));
    }

    void daily_chart_opens_modally_from_the_prompt() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QString prompt_title, prompt_label, chart_title;
        // show_daily_chart_prompt() blocks twice, first in the input dialog and then in the chart.
        // The outer timer fires inside the first dialog, the inner one inside the second, which it
        // closes so that the call can return. The locals are captured by reference, which holds
        // because this function is still running while the timers fire.
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input != nullptr);
            prompt_title = input->windowTitle();
            prompt_label = input->labelText();
            input->setTextValue(" kse100 ");
            // Armed before accept(), while the prompt is still open. If no chart follows, the
            // title stays empty and the comparison at the end fails instead of the test hanging.
            QTimer::singleShot(0, [&] {
                QWidget* chart = QApplication::activeModalWidget();
                if (chart != nullptr) {
                    chart_title = chart->windowTitle();
                    chart->close();
                }
            });
            input->accept();
        });
        window.show_daily_chart_prompt();
        QCOMPARE(prompt_title, QStringLiteral("Daily Chart Intelligence"));
        QCOMPARE(prompt_label, QStringLiteral("Stock symbol:"));
        QCOMPARE(chart_title, QStringLiteral("KSE100 — KSE-100 Index — Daily Chart Intelligence"));
    }

    void double_click_opens_the_symbol_column() {
        MainWindow window;
        QStringList opened;
        window.set_chart_opener([&](const QString& s, const QString&) { opened << s; });
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QTableWidget* table = window.page<DashboardPage>()->table;
        // The double click is reported for column 4, yet the symbol must be taken from the row's
        // symbol column. The call after it names row 7 of a table with one row and has to be
        // ignored.
        emit table->cellDoubleClicked(0, 4);
        window._open_daily_chart_from_table(table, 7, 1);  // no such row
        QCOMPARE(opened, QStringList{"HBL"});
    }

    void page_tables_open_the_chart_of_their_symbol_column_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("symbol_column");
        QTest::newRow("portfolio holdings") << QStringLiteral("portfolio") << 0;
        QTest::newRow("volume + price") << QStringLiteral("volume_price") << 1;
    }

    void page_tables_open_the_chart_of_their_symbol_column() {
        QFETCH(QString, page);
        QFETCH(int, symbol_column);
        MainWindow window;
        QStringList opened;
        window.set_chart_opener([&](const QString& s, const QString&) { opened << s; });
        QTableWidget* table = page == QLatin1String("portfolio")
                                  ? window.page<PortfolioPage>()->table
                                  : window.page<VolumePricePage>()->table;
        // With sorting on, setting an item can move its row while the row is still being filled,
        // and later cells would land elsewhere.
        table->setSortingEnabled(false);
        table->setRowCount(1);
        // All the other cells hold "12". If the window read the clicked column, or a wrong one,
        // the chart would open for "12" and the comparison would show it.
        for (int column = 0; column < table->columnCount(); ++column) {
            table->setItem(0, column,
                           new QTableWidgetItem(column == symbol_column ? "ogdc" : "12"));
        }
        emit table->cellDoubleClicked(0, table->columnCount() - 1);
        QCOMPARE(opened, QStringList{"OGDC"});
    }

    void open_page_is_marked_in_the_navigation_row() {
        MainWindow window;
        QCOMPARE(window.page_buttons()->checkedId(), 0);
        // Button ids equal the page's index in the stack, so button 5 opens the sixth page.
        window.page_buttons()->button(5)->click();  // Alerts
        QCOMPARE(window.stack()->currentIndex(), 5);
        QCOMPARE(window.page_buttons()->checkedId(), 5);
        // Opened another way (the Scanner's "Open Portfolio"), the mark follows.
        emit window.page<DashboardPage>()->portfolio_requested();
        QCOMPARE(window.page_buttons()->checkedId(), 3);
    }

    void window_dragged_off_screen_comes_back() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(-5000, -5000);
        window._keep_window_on_screen();
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        // It is enough that the top left corner, frame included, is back in the usable area, since
        // that is where the window can be taken hold of. A maximised window may have its corner
        // outside and is left where it is.
        QVERIFY(a.contains(window.frameGeometry().topLeft()));
        window.showMaximized();
        const QPoint maximised_at = window.pos();
        window._keep_window_on_screen();
        QCOMPARE(window.pos(), maximised_at);
    }

    void theme_selector_switches_and_falls_back() {
        MainWindow window;
        QCOMPARE(window.theme_selector()->itemText(0), QStringLiteral("Graphite Pro"));
        QCOMPARE(window.theme_selector()->count(), 3);
        QCOMPARE(qApp->styleSheet(), stylesheet(theme_by_name("Graphite Pro")));
        // Choosing an entry in the box changes three things together: the window's theme name, the
        // application sheet and the theme the pages hold for colours they paint themselves.
        window.theme_selector()->setCurrentText("Signature Light");
        QCOMPARE(window.theme_name(), QStringLiteral("Signature Light"));
        QCOMPARE(qApp->styleSheet(), stylesheet(*THEMES.find("Signature Light")));
        QVERIFY(window.page<DashboardPage>()->theme() == *THEMES.find("Signature Light"));
        QVERIFY(window.page<PortfolioPage>()->theme() == *THEMES.find("Signature Light"));
        // An unknown name, as an old settings file might hold, gives the first theme and not an
        // error. The pages must follow it too, or they would keep the light colours under a dark
        // sheet.
        window.apply_theme("No Such Theme");
        QCOMPARE(window.theme_name(), QStringLiteral("Graphite Pro"));
        QCOMPARE(qApp->styleSheet(), stylesheet(theme_by_name("Graphite Pro")));
        QVERIFY(window.page<DashboardPage>()->theme() == theme_by_name("Graphite Pro"));
    }

    void refresh_against_the_portal_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("status");
        // The rows divide into two kinds. An HTTP error status is a failed read and shows the
        // delay text. A page that arrives without a table, or empty, is a good read of zero
        // symbols and shows the usual refresh text.
        QTest::newRow("healthy") << ""
                                 << "● Online · 500 symbols"
                                 << "Last refresh: ";
        QTest::newRow("server error")
            << "status=503"
            << "● Temporary market-data delay"
            << "Market data is temporarily delayed. Retrying automatically.";
        QTest::newRow("not found") << "status=404"
                                   << "● Temporary market-data delay"
                                   << "Market data is temporarily delayed. Retrying automatically.";
        QTest::newRow("no table") << "body=notable"
                                  << "● Online · 0 symbols"
                                  << "Last refresh: ";
        QTest::newRow("empty body") << "body=empty"
                                    << "● Online · 0 symbols"
                                    << "Last refresh: ";
    }
    void refresh_against_the_portal() {
        QFETCH(QString, fault);
        QFETCH(QString, label);
        QFETCH(QString, status);
        PortalSimProcess sim({"--seed", "11"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        if (!fault.isEmpty())
            QVERIFY(sim.set_fault("/market-watch", fault));
        // Set before the window is built, so that its first read already goes to the simulator.
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        // Stops the repeating timer. The first read starts on its own shortly after the window is
        // built, so the wait below needs no call of refresh_market().
        window.session()->refresh_timer()->stop();
        QVERIFY(wait_until([&] { return window.connection_label()->text() == label; }));
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QVERIFY2(window.statusBar()->currentMessage().startsWith(status),
                 qPrintable(window.statusBar()->currentMessage()));
        // The next refresh tries again and recovers once the portal does.
        sim.clear_faults();
        window.refresh_market();
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        // Whatever the row's first answer was, the second read brings the full market, so a
        // failure leaves nothing behind that blocks later reads.
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 500 symbols"));
        QCOMPARE(window.page<DashboardPage>()->current_records().size(), std::size_t(500));
        QVERIFY(!window.company_names().value("HBL").isEmpty());
    }

    void week52_update_before_the_first_refresh_waits() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QString title, text;
        // Armed before the signal is emitted, because the box blocks inside the emit until it is
        // answered.
        answer_next_box("OK", &title, &text);
        emit window.page<DashboardPage>()->week52_update_requested();
        QCOMPARE(title, QStringLiteral("52W Update"));
        QCOMPARE(text, QStringLiteral("Wait for the first market refresh, then try again."));
        QVERIFY(!window.week52_flows()->is_running());
    }

    void week52_update_brings_breakouts_to_the_next_refresh() {
        PortalSimProcess sim({"--seed", "5", "--symbols", "60"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        window.session()->refresh_timer()->stop();
        // The update makes a pause between the pages it reads. Set to zero, 60 symbols go by
        // quickly.
        window.week52_flows()->set_pause_between_pages(std::chrono::milliseconds(0));
        QVERIFY(wait_until([&] {
            return window.page<DashboardPage>()->has_frame() && !window.session()->refresh_busy();
        }));
        // Counts the rows whose Breakout column names one of the two states. The empty default
        // covers rows that do not have the column.
        auto count_states = [&] {
            int n = 0;
            for (const MarketRow& row : window.page<DashboardPage>()->current_records()) {
                const auto state = row.value("Breakout", std::string());
                if (state == "BREAKOUT" || state == "NEAR")
                    ++n;
            }
            return n;
        };
        QCOMPARE(count_states(), 0);  // no ranges saved yet

        QString summary_title, summary;
        // The update first asks which symbols to read, and this answer takes those whose saved
        // range is missing or expired. Nothing is saved yet, so that is all 60, the number the
        // summary must give.
        answer_next_box("Missing / Expired");
        emit window.page<DashboardPage>()->week52_update_requested();
        QVERIFY(window.week52_flows()->is_running());
        // Armed while the job is still running. There is no box yet, so the function keeps polling
        // until the summary appears, however long the job takes.
        answer_next_box("OK", &summary_title, &summary);
        // The summary box opens without blocking the window; the job ends on its own.
        QVERIFY(wait_until(
            [&] { return !window.week52_flows()->is_running() && !summary_title.isEmpty(); },
            std::chrono::milliseconds(60000)));
        QCOMPARE(summary_title, QStringLiteral("52W Update Complete"));
        QVERIFY2(summary.contains("Processed: 60"), qPrintable(summary));
        // The test does not call refresh_market() and the repeating timer is stopped, so the
        // breakouts can only come from a refresh the finished update asked for itself.
        QVERIFY(
            wait_until([&] { return count_states() > 0 && !window.session()->refresh_busy(); }));
    }

    void index_reading_reaches_dashboard_candles_and_indicators() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        window.session()->index_timer()->stop();
        // Written on the history thread, read here only once the indicators page, which is
        // updated after the store returns, shows the reading.
        QStringList stored;
        QThread* stored_on = nullptr;
        // A gate for the store callback: while it is false, the callback sleeps in short steps on
        // the history thread, which stands in for a slow disk. It is atomic because this thread
        // opens it.
        std::atomic<bool> release{true};
        window.session()->set_index_candle_store([&](const IndexReading& r) {
            while (!release)
                QThread::msleep(2);
            stored_on = QThread::currentThread();
            // QString::number() writes six significant digits by default, so 160834.25 is stored
            // as "160834", the text compared below.
            stored << QString::number(r.value("current", 0.0));
        });
        IndexReading reading = {{"name", "KSE100"},
                                {"current", 160834.25},
                                {"change", 512.5},
                                {"percent", 0.32},
                                {"updated_at", "2026-03-02T10:00:00"},
                                {"source", "http://x/indices"},
                                {"online", true}};
        // The candle store is slow: the window does not wait for it, and the indicators page
        // follows only once the candle is stored.
        release = false;
        window.session()->_kse_loaded(reading);
        QVERIFY(window.page<DashboardPage>()->kse_value()->text().contains("160,834"));
        QTest::qWait(30);
        // 30 ms after the reading came in, the dashboard shows it but the indicators page is still
        // empty, because its update is queued behind the store, which is being held.
        QVERIFY(window.page<IndicatorsPage>()->index_reading().empty());
        release = true;
        QVERIFY(
            wait_until([&] { return window.page<IndicatorsPage>()->index_reading() == reading; }));
        QCOMPARE(stored, QStringList{"160834"});
        QVERIFY(stored_on != nullptr && stored_on != QThread::currentThread());

        // A failed index read marks the dashboard's card as offline but does not take the reading
        // away from the indicators page.
        window.session()->_kse_failed("both pages failed");
        QCOMPARE(window.page<IndicatorsPage>()->index_reading(),
                 reading);  // last good reading kept
        QVERIFY(window.page<DashboardPage>()->kse_mood()->text().contains("OFFLINE"));

        // A store that throws ends the index step early. The message goes to the status bar, and
        // the indicators page keeps 160834.25 rather than show 161000, for which no candle was
        // saved.
        window.session()->set_index_candle_store(
            [](const IndexReading&) { throw std::runtime_error("candle file locked"); });
        IndexReading later = reading;
        later["current"] = 161000.0;
        window.session()->_kse_loaded(later);
        QVERIFY(window.page<DashboardPage>()->kse_mood()->text() != "OFFLINE");
        const QString skipped =
            QStringLiteral("KSE-100 intelligence update skipped: candle file locked");
        QVERIFY(wait_until([&] { return window.statusBar()->currentMessage() == skipped; }));
        QCOMPARE(window.page<IndicatorsPage>()->index_reading(),
                 reading);  // the rest of the step skipped
    }

    void index_candle_waits_its_turn_behind_history_tasks() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
        set_clock(clock);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        window.session()->index_timer()->stop();
        // The callbacks append on the history thread and the test reads on this one, so each
        // access to the list takes the mutex.
        std::mutex mutex;
        QStringList order;
        // Holds the snapshot back until the index candle has been queued as well. Without the gate
        // the first task could be over before the second exists, and the order would prove
        // nothing.
        std::atomic<bool> release{false};
        window.session()->set_history_stores({[&](const MarketFrame&) {
                                                  while (!release)
                                                      QThread::msleep(2);
                                                  std::lock_guard lock(mutex);
                                                  order << "snapshot";
                                              },
                                              [&](const MarketFrame&) {
                                                  std::lock_guard lock(mutex);
                                                  order << "candles";
                                              }});
        window.session()->set_index_candle_store([&](const IndexReading&) {
            std::lock_guard lock(mutex);
            order << "index candle";
        });
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        window.session()->_kse_loaded(IndexReading{{"name", "KSE100"}, {"current", 1.0}});
        release = true;
        QVERIFY(wait_until([&] {
            // The lock is taken inside the condition and given back after each poll, so the
            // callbacks can add their entries between two looks.
            std::lock_guard lock(mutex);
            return order.size() == 3;
        }));
        std::lock_guard lock(mutex);
        QCOMPARE(order, (QStringList{"snapshot", "candles", "index candle"}));
    }

    void index_job_reads_the_portal() {
        PortalSimProcess sim({"--seed", "3"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        window.session()->refresh_timer()->stop();
        int stored = 0;
        window.session()->set_index_candle_store([&](const IndexReading&) { ++stored; });
        // The window reads the index once by itself after it is built, which accounts for the
        // first stored candle.
        QVERIFY(wait_until([&] { return stored == 1 && !window.session()->index_busy(); }));
        window.session()->refresh_kse100();
        window.session()->refresh_kse100();  // dropped while the first runs
        QVERIFY(wait_until([&] { return !window.session()->index_busy(); }));
        // One candle from the start-up read and one from the two calls above. A third would mean
        // the second call was not dropped.
        QCOMPARE(stored, 2);
        QVERIFY(window.page<IndicatorsPage>()->index_reading().value("current", 0.0) > 0);
    }

    void index_card_comes_back_with_the_first_good_refresh() {
        PortalSimProcess sim({"--seed", "3"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        MarketSession* session = window.session();
        session->refresh_timer()->stop();
        // With the index timer stopped, a later index read can only come from the calls made here
        // or from a market refresh that asks for it, which is the point under test.
        session->index_timer()->stop();
        session->set_index_candle_store([](const IndexReading&) {});
        QSignalSpy loaded(session, &MarketSession::index_loaded);
        QVERIFY(wait_until([&] { return loaded.count() == 1 && !session->index_busy(); }));
        QLabel* mood = window.page<DashboardPage>()->kse_mood();
        QVERIFY(!mood->text().contains("OFFLINE"));

        // The portal goes away: both reads fail, the card shows its last reading offline.
        for (const char* path : {"/market-watch", "/indices", "/"})
            QVERIFY(sim.set_fault(path, "status=503"));
        session->refresh_kse100();
        QVERIFY(wait_until([&] { return !session->index_busy(); }));
        QCOMPARE(mood->text(), QStringLiteral("OFFLINE"));
        window.refresh_market();
        QVERIFY(wait_until([&] { return !session->refresh_busy(); }));
        QVERIFY(!session->index_busy());  // a failed market read does not read the index

        // It comes back: the first good refresh reads the index too, long before its timer.
        sim.clear_faults();
        window.refresh_market();
        // Nobody calls refresh_kse100() here. The second loaded signal comes because a good market
        // refresh found the index offline and started the read itself.
        QVERIFY(wait_until([&] { return loaded.count() == 2; }));
        QVERIFY(wait_until([&] { return !mood->text().contains("OFFLINE"); }));
        QVERIFY(!window.page<DashboardPage>()->kse_change()->text().contains("LAST KNOWN"));

        // With the index live again, a refresh reads the market alone.
        QVERIFY(wait_until([&] { return !session->index_busy(); }));
        // The index is live again, so this refresh must not start another index read, and the
        // count of signals stays at 2.
        window.refresh_market();
        QVERIFY(wait_until([&] { return !session->refresh_busy(); }));
        QVERIFY(!session->index_busy());
        QTest::qWait(50);
        QCOMPARE(loaded.count(), 2);
    }

    void portfolio_link_is_read_once_per_ledger_change() {
        {
            // The inner block closes the ledger before the window opens the same file. Bought 100,
            // sold 100, bought 50: HBL is held with 50 shares, which gives the one linked symbol
            // and the one buy zone checked below.
            PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
            ledger.add_trade("HBL", "BUY", 100, 120.0);
            ledger.add_trade("HBL", "SELL", 100, 125.0);
            ledger.add_trade("HBL", "BUY", 50, 118.0);
        }
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
        // Read once at start-up, off the GUI thread.
        QVERIFY(wait_until([&] { return linked.count() == 1; }));
        QCOMPARE(linked.at(0).at(0).toBool(), true);
        const MarketFrame frame = frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}});
        window.session()->_market_loaded(frame);
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), QStringList{"HBL"});
        QCOMPARE(window.session()->portfolio_link()->buy_zones.size(), std::size_t(1));

        // A trade written without a change notice: refreshes keep handing the cached result and
        // start no read.
        window.page<PortfolioPage>()->store().add_trade("FFC", "BUY", 10, 300.0);
        // FFC is in the file by now, but no notice was sent. Each refresh takes the cached link,
        // so the dashboard goes on showing HBL alone and the signal count stays at 1.
        for (int i = 0; i < 3; ++i) {
            window.session()->_market_loaded(frame);
            QVERIFY(!window.session()->portfolio_link_busy());
        }
        QTest::qWait(50);
        QCOMPARE(linked.count(), 1);
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), QStringList{"HBL"});

        // The change notice reads the ledger again; the dashboard's rows follow at once.
        emit window.page<PortfolioPage>()->portfolio_changed();
        // The status text is there as soon as the signal has been handled. The new holdings follow
        // once the background read ends.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Portfolio, Reports and Buy Zones refreshed"));
        QVERIFY(wait_until([&] { return linked.count() == 2; }));
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), (QStringList{"FFC", "HBL"}));

        // Two notices in a row while a read runs: the last change is read too.
        window.page<PortfolioPage>()->store().add_trade("PSO", "BUY", 5, 400.0);
        emit window.page<PortfolioPage>()->portfolio_changed();
        // This trade is written after the first notice has started its read, so that read may miss
        // it. The second notice has to be remembered and answered with another read when the first
        // one ends.
        window.page<PortfolioPage>()->store().add_trade("OGDC", "BUY", 5, 100.0);
        emit window.page<PortfolioPage>()->portfolio_changed();
        // At least three signals, and nothing running. The exact number is left open; the four
        // holdings, HBL, FFC, PSO and OGDC, show that the last trade was read.
        QVERIFY(wait_until(
            [&] { return linked.count() >= 3 && !window.session()->portfolio_link_busy(); }));
        QTest::qWait(50);
        QVERIFY(!window.session()->portfolio_link_busy());
        QCOMPARE(window.session()->portfolio_link()->holdings.size(), std::size_t(4));
    }

    void locked_ledger_keeps_the_last_holdings() {
        {
            PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
            ledger.add_trade("HBL", "BUY", 100, 120.0);
        }
        MainWindow window;
        window.session()->refresh_timer()->stop();
        // Shortens the time a read waits for a locked file to 300 ms, so the failing read below
        // ends soon.
        window.session()->set_portfolio_busy_timeout(std::chrono::milliseconds(300));
        QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
        QVERIFY(wait_until([&] { return linked.count() == 1; }));
        const MarketFrame frame = frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}});
        window.session()->_market_loaded(frame);
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), QStringList{"HBL"});

        // Another program writes the ledger and holds it locked.
        auto other = std::make_unique<SQLite::Database>(app_paths().PORTFOLIO_DB_FILE.string(),
                                                        SQLite::OPEN_READWRITE);
        // The exclusive transaction keeps the session's read out until COMMIT, and the inserted
        // trade stays unseen by others until then.
        other->exec("BEGIN EXCLUSIVE");
        other->exec(
            "INSERT INTO trades (occurred_at, symbol, side, quantity, price) "
            "VALUES ('2024-01-02T10:00:00', 'FFC', 'BUY', 10, 300)");
        emit window.page<PortfolioPage>()->portfolio_changed();
        // The notice starts the read at once, and it hangs on the lock in the background. The
        // refresh on the next line has to finish meanwhile with the holdings already known.
        QVERIFY(window.session()->portfolio_link_busy());
        window.session()->_market_loaded(frame);  // the refresh does not wait for the file
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), QStringList{"HBL"});
        QVERIFY(wait_until([&] { return linked.count() == 2; }));
        // The read gave up on the lock and reports false. The link keeps its last good result, so
        // HBL does not vanish from the dashboard.
        QCOMPARE(linked.at(1).at(0).toBool(), false);
        window.session()->_market_loaded(frame);
        QCOMPARE(window.page<DashboardPage>()->portfolio_symbols(), QStringList{"HBL"});
        QVERIFY(log_text().contains("] Portfolio history link update\n"));

        // Once the file is free, the next refresh's read brings the change in.
        other->exec("COMMIT");
        other.reset();
        QVERIFY(window.statusBar()->currentMessage().contains(" · Portfolio not linked · "));
        // A refresh after a failed link starts a new read of the ledger. The condition hands in a
        // frame whenever no read is running, and so repeats the attempt until FFC shows up.
        QVERIFY(wait_until([&] {
            if (!window.session()->portfolio_link_busy())
                window.session()->_market_loaded(frame);
            return window.page<DashboardPage>()->portfolio_symbols() == QStringList({"FFC", "HBL"});
        }));
        // The status text is written by the refresh, so one more frame is needed before it can
        // speak of the restored link.
        window.session()->_market_loaded(frame);
        QVERIFY(window.statusBar()->currentMessage().contains(" · Portfolio linked · "));
        QVERIFY(window.failing_stores().isEmpty());
    }

    void damaged_ledger_is_logged_and_the_refresh_goes_on() {
        // A ledger that is not a database: the link is logged, the refresh goes on.
        std::filesystem::create_directories(app_paths().PORTFOLIO_DB_FILE.parent_path());
        // 4,096 letters are no SQLite header, so the read must fail. The stream is a temporary and
        // closes at the end of the statement, which puts the bytes on disk before the window opens
        // the file.
        std::ofstream(app_paths().PORTFOLIO_DB_FILE) << std::string(4096, 'x');
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
        QVERIFY(wait_until([&] { return linked.count() == 1; }));
        QCOMPARE(linked.at(0).at(0).toBool(), false);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 1 symbols"));
        QCOMPARE(window.page<DashboardPage>()->current_records().size(), std::size_t(1));
        QVERIFY(window.page<DashboardPage>()->portfolio_symbols().isEmpty());
        QVERIFY(log_text().contains("] Portfolio history link update\n"));
        QVERIFY2(window.statusBar()->currentMessage().contains(" · Portfolio not linked · "),
                 qPrintable(window.statusBar()->currentMessage()));
        // The label names the file and the failure. The message after the colon comes from the
        // database library, so only the start is compared.
        QVERIFY(window.store_problem_label()->text().startsWith("⚠ portfolio_v2.db failing: "));
    }

    void snapshots_only_inside_the_capture_window_data() {
        QTest::addColumn<QDateTime>("pkt");
        QTest::addColumn<int>("hand_offs");
        const QTimeZone pkt = pkt_zone();
        // The rows sit close to the edges of the window: 09:29:59 gives nothing and 09:30:00 one
        // hand-off; on Tuesday 17:00 still counts and 18:00:01 does not. Friday at 18:30 does
        // count, so Friday's window ends later than Tuesday's.
        QTest::newRow("Saturday morning") << QDateTime(QDate(2026, 3, 7), QTime(11, 0), pkt) << 0;
        QTest::newRow("Sunday") << QDateTime(QDate(2026, 3, 8), QTime(12, 0), pkt) << 0;
        QTest::newRow("weekday night") << QDateTime(QDate(2026, 3, 3), QTime(2, 0), pkt) << 0;
        QTest::newRow("before the open")
            << QDateTime(QDate(2026, 3, 3), QTime(9, 29, 59), pkt) << 0;
        QTest::newRow("at the open") << QDateTime(QDate(2026, 3, 3), QTime(9, 30), pkt) << 1;
        QTest::newRow("after the close, still capturing")
            << QDateTime(QDate(2026, 3, 3), QTime(17, 0), pkt) << 1;
        QTest::newRow("after the capture end")
            << QDateTime(QDate(2026, 3, 3), QTime(18, 0, 1), pkt) << 0;
        QTest::newRow("Friday evening") << QDateTime(QDate(2026, 3, 6), QTime(18, 30), pkt) << 1;
    }
    void snapshots_only_inside_the_capture_window() {
        QFETCH(QDateTime, pkt);
        QFETCH(int, hand_offs);
        // The clock is kept in UTC, so the row's time is converted: 09:30 PKT becomes 04:30 UTC.
        auto clock = std::make_shared<FixedClock>(pkt.toUTC());
        set_clock(clock);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        std::atomic<int> saved{0};
        std::atomic<int> candles{0};
        window.session()->set_history_stores(
            {[&](const MarketFrame&) { ++saved; }, [&](const MarketFrame&) { ++candles; }});
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QTest::qWait(50);
        QVERIFY(wait_until([&] {
            return window.session()->history_executor().pending() == 0 &&
                   !window.session()->history_executor().busy();
        }));
        QCOMPARE(saved.load(), hand_offs);
        // Both callbacks belong to one task, so candles are written exactly when snapshots are.
        QCOMPARE(candles.load(), saved.load());
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 1 symbols"));
    }

    void a_night_refresh_leaves_the_next_hand_off_due() {
        // 09:25 PKT: the refresh before the open stores nothing, and the first one inside the
        // window stores at once rather than five minutes after the one outside.
        auto clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 2), QTime(9, 25), pkt_zone()).toUTC());
        set_clock(clock);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        std::atomic<int> saved{0};
        window.session()->set_history_stores({[&](const MarketFrame&) { ++saved; }, {}});
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        // This frame comes one second before the open and stores nothing. If it had started the
        // five-minute count, the frame at 09:30:00 would be four minutes and 59 seconds too early
        // and nothing would be saved.
        clock->advance_ms(5 * 60 * 1000 - 1000);  // 09:29:59
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        clock->advance_ms(1000);  // 09:30:00
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return saved == 1; }));
        QTest::qWait(50);
        QCOMPARE(saved.load(), 1);
    }

    void alert_announcement_outlasts_the_refresh_text() {
        pin_trading_hours();
        MainWindow window([](QWidget* parent) { return counting_pages<AnnouncingAlerts>(parent); });
        window.session()->refresh_timer()->stop();
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        // The alert is announced in the middle of the fan-out, and the refresh writes its own
        // status text as well. The announcement has to be the text that remains, and the second
        // look 20 ms later makes sure nothing replaces it.
        QVERIFY(wait_until(
            [&] { return window.statusBar()->currentMessage() == "HBL crossed 120.00"; }));
        QTest::qWait(20);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("HBL crossed 120.00"));
    }

    // The window is never shown here, so it is not in front: announcements also go to the
    // desktop, until the setting turns them off.
    void alerts_and_group_calls_reach_the_desktop_while_in_the_background() {
        pin_trading_hours();
        MainWindow window([](QWidget* parent) { return counting_pages<AnnouncingAlerts>(parent); });
        window.session()->refresh_timer()->stop();
        QStringList shown;
        // The presenter takes the place of the real desktop notice and only records what would be
        // shown.
        window.desktop_notices()->set_presenter(
            [&](const QString& title, const QString& text) { shown << title + " | " + text; });
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return !shown.isEmpty(); }));
        QCOMPARE(shown, QStringList{"Stock Alert | HBL crossed 120.00"});

        // The kind of call becomes part of the title. The notice is there as soon as the signal
        // returns, so no wait is needed.
        emit window.page<WatchlistPage>()->call_alert_generated(group_calls::ALERT_TP1,
                                                                "OGDC reached TP1");
        QCOMPARE(shown.last(), QStringLiteral("Group Call · TP1 | OGDC reached TP1"));

        // The menu action switches the setting off. The signal that follows must add nothing,
        // which leaves the alert and the first group call as the two entries.
        window.action("desktop_notices")->trigger();
        QVERIFY(!window.settings()->desktop_notices());
        emit window.page<WatchlistPage>()->call_alert_generated(group_calls::ALERT_TP1,
                                                                "PPL reached TP1");
        QCOMPARE(shown.size(), 2);
    }

    void scanner_notifications_reach_the_alert_history() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        emit window.page<DashboardPage>()->notification_generated("BREAKOUT",
                                                                  "HBL broke its 52-week high");
        // The history is searched as text, so the test does not depend on how an entry is laid
        // out. It polls because the entry need not be there when the signal returns.
        QVERIFY(wait_until([&] {
            return window.page<AlertsPage>()->store().history().dump().find(
                       "HBL broke its 52-week high") != std::string::npos;
        }));
    }

    void failing_store_is_shown_until_it_works_again() {
        auto clock = pin_trading_hours();
        MainWindow window;
        window.session()->refresh_timer()->stop();
        // Read by the store on the history thread and cleared by the test further down, so that
        // one store callback can first fail and then work.
        std::atomic<bool> broken{true};
        window.session()->set_history_stores({[&](const MarketFrame&) {
                                                  if (broken)
                                                      throw std::runtime_error(
                                                          "file is not a database");
                                              },
                                              {}});
        QSignalSpy done(window.session(), &MarketSession::history_task_done);
        QLabel* label = window.store_problem_label();
        // isVisibleTo() asks whether the label would be seen if the window were shown. The window
        // stays hidden in this test, so isVisible() would be false throughout.
        QVERIFY(!label->isVisibleTo(&window));
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return done.count() == 1; }));
        QVERIFY(wait_until([&] { return label->isVisibleTo(&window); }));
        QCOMPARE(label->text(), QStringLiteral("⚠ psx_history.db failing: file is not a database"));
        // Still there after the next refreshes replace the status text.
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        // The clock has not moved, so this refresh hands nothing to the history and the failure
        // has not been tried again. The label must therefore stay, although the status text beside
        // it is new.
        QVERIFY(label->isVisibleTo(&window));
        QVERIFY(window.statusBar()->currentMessage().startsWith("Last refresh: "));

        // A second store failing joins it; each leaves when it works again.
        window.report_store_state("52week_highs.json", "disk full");
        // The entries stand in the order of their file names, not in the order in which they
        // failed: the 52-week file came second and is listed first.
        QCOMPARE(label->text(), QStringLiteral("⚠ 52week_highs.json failing: disk full · "
                                               "psx_history.db failing: file is not a database"));
        // An empty message means that the store works again and takes it off the label.
        window.report_store_state("52week_highs.json", {});
        broken = false;
        // Moves the clock to the next due hand-off. The store works this time, and its success is
        // what clears the label, without a further call from the test.
        clock->advance_ms(5 * 60 * 1000);
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return done.count() == 2; }));
        QVERIFY(wait_until([&] { return !label->isVisibleTo(&window); }));
        QVERIFY(window.failing_stores().isEmpty());
    }

    void failing_rank_journey_file_is_named_until_it_works_again() {
        pin_trading_hours();
        // Something other than a file where the journey file's temporary twin goes: every write
        // fails, as on a full disk or a read-only folder.
        const std::filesystem::path blocker = suffix_temporary_of(app_paths().RANK_JOURNEYS_FILE);
        // A folder now stands at the path of the temporary file that the save writes first, so
        // that file cannot be opened.
        std::filesystem::create_directories(blocker);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QLabel* label = window.store_problem_label();
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji"}}));
        QVERIFY(wait_until([&] { return label->isVisibleTo(&window); }));
        QVERIFY2(label->text().startsWith("⚠ daily_rank_journeys.json failing: cannot write "),
                 qPrintable(label->text()));
        QVERIFY(window.failing_stores().contains("daily_rank_journeys.json"));

        // The folder is writable again: the next change of ranks is saved and the name goes.
        std::filesystem::remove_all(blocker);
        // The two symbols have changed places, so their ranks differ from the last frame and there
        // is something to save. The successful write then takes the file's name off the label.
        window.session()->_market_loaded(frame_of({{"FFC", "Fauji"}, {"HBL", "Habib Bank"}}));
        QVERIFY(wait_until([&] { return !label->isVisibleTo(&window); }));
        QVERIFY(window.failing_stores().isEmpty());
        QVERIFY(std::filesystem::is_regular_file(app_paths().RANK_JOURNEYS_FILE));
    }

    void a_change_asked_for_while_a_refresh_runs_gets_its_own_refresh() {
        // Each market read is held for 1.5 seconds, long enough for the reload to ask for its
        // refresh while the first one is still running.
        PortalSimProcess sim({"--fault", "/market-watch:delay_ms=1500"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        window.set_auto_refresh(false);  // paused: only the change's own refresh can show it
        window.refresh_market();
        QVERIFY(window.session()->refresh_busy());
        // The thread tells one refresh from the next: a busy session with another thread means
        // that the second refresh has begun.
        QThread* first = window.session()->market_thread();
        // The reload counts the saved ranges and then asks for a refresh while this one runs.
        window.reload_week52_data();
        QVERIFY(wait_until(
            [&] { return window.statusBar()->currentMessage().startsWith("Reloading "); }));
        QVERIFY(window.session()->refresh_busy());
        // The request has been made and the first refresh is still going, on the same thread. It
        // was neither broken off nor doubled.
        QCOMPARE(window.session()->market_thread(), first);
        // The longer limit leaves room for the delayed first read to end before the second one
        // starts.
        QVERIFY(wait_until(
            [&] {
                return window.session()->refresh_busy() &&
                       window.session()->market_thread() != first;
            },
            std::chrono::milliseconds(8000)));
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); },
                           std::chrono::milliseconds(8000)));
        // Auto refresh is paused, so a further refresh here could only come from a request that
        // was not cleared after it was served.
        QTest::qWait(100);
        QVERIFY(!window.session()->refresh_busy());  // one more, not a loop
        // A refresh asked for with nothing running starts at once, as before.
        window.week52_flows();
        window.session()->refresh_market_after_change();
        QVERIFY(window.session()->refresh_busy());
    }

    void data_age_follows_reads_and_the_clock() {
        auto clock = pin_trading_hours();
        MainWindow window;
        window.session()->refresh_timer()->stop();
        // The first read has to be over before frames are handed in by hand. Its failure would
        // otherwise arrive later and overwrite the state under test.
        QVERIFY(wait_until([&] { return first_read_over(window); }));
        // The closed portal failed the first read: no data yet, and it says the read failed.
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Failed);
        QCOMPARE(window.data_age_label()->text(), QStringLiteral("Data: none · last read failed"));
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Delayed"));

        // The expected time is made from the pinned clock in local time, so the comparison holds
        // in whatever time zone the test runs.
        const QString read_at =
            QLocale::c().toString(clock->utc_now().toLocalTime().time(), "hh:mm:ss AP");
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Fresh);
        QCOMPARE(window.data_age_label()->text(), "Data " + read_at + " · 0 s ago");
        QCOMPARE(window.data_age_label()->property("age").toString(), QStringLiteral("fresh"));
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Connected"));

        // Other messages come and go; the age stays on screen.
        window.statusBar()->showMessage(QStringLiteral("Transaction corrected"));
        clock->advance_ms(12000);
        // The pinned clock does not tick by itself, so the age is worked out by a direct call
        // after each move.
        window.session()->_update_data_age();
        QCOMPARE(window.data_age_label()->text(), "Data " + read_at + " · 12 s ago");
        QVERIFY(window.data_age_label()->isVisibleTo(&window));

        // Exactly two intervals is still fresh; one second more is stale.
        clock->advance_ms(48000);
        window.session()->_update_data_age();
        // 12 plus 48 seconds is 60, twice the 30 second interval, and still counts as fresh. The
        // next second makes 61, and the data is stale. The text gives whole minutes from there on,
        // so 61 seconds reads "1 min ago".
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Fresh);
        clock->advance_ms(1000);
        window.session()->_update_data_age();
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Stale);
        QCOMPARE(window.data_age_label()->text(), "Data " + read_at + " · 1 min ago");
        QCOMPARE(window.data_age_label()->property("age").toString(), QStringLiteral("stale"));
        const SignalColours& tones = signal_colours(theme_by_name(window.theme_name()));
        QVERIFY(window.data_age_label()->styleSheet().contains(tones.caution.name()));
        QVERIFY(window.connection_label()->styleSheet().contains(tones.caution.name()));
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Delayed"));

        // A longer interval makes the same age fresh again.
        window.set_refresh_interval(60000);
        // The limit follows the interval: with 60 seconds it is 120, and an age of 61 seconds is
        // fresh again without a new read.
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Fresh);
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Connected"));

        // The portal is down: red, the last prices' time kept, the card delayed, also when the
        // dashboard redraws its rows (a ledger read ending).
        window.refresh_market();
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Failed);
        QCOMPARE(window.data_age_label()->text(),
                 "Data " + read_at + " · 1 min ago · last read failed");
        QVERIFY(window.data_age_label()->styleSheet().contains(tones.loss.name()));
        QVERIFY(window.connection_label()->styleSheet().contains(tones.loss.name()));
        QCOMPARE(window.connection_label()->text(),
                 QStringLiteral("● Temporary market-data delay"));
        // Hands the page its own frame again, as a redraw would. The card must not turn back to
        // connected just because rows were drawn.
        window.page<DashboardPage>()->update_market(*window.page<DashboardPage>()->frame());
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Delayed"));

        // The next good read clears it all.
        window.session()->_market_loaded(frame_of({{"HBL", "Habib Bank"}}));
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Fresh);
        // The good read takes the colour sheets off both labels, which returns them to the colours
        // of the theme.
        QVERIFY(window.data_age_label()->styleSheet().isEmpty());
        QVERIFY(window.connection_label()->styleSheet().isEmpty());
        QCOMPARE(window.page<DashboardPage>()->mini_value("LIVE MARKET")->text(),
                 QStringLiteral("Market Connected"));
    }

    void page_shortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("page");
        // The keys 1 to 7 have consecutive codes in Qt, so adding i gives the key: Ctrl+1 opens
        // page 0 and Ctrl+7 page 6.
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QString("Ctrl+%1").arg(i + 1))) << int(Qt::Key_1 + i) << i;
    }
    void page_shortcuts() {
        QFETCH(int, key);
        QFETCH(int, page);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QVERIFY(show_active(window));
        // Starts on a different page from the one the key opens, or the test would pass without
        // the shortcut doing anything.
        window.stack()->setCurrentIndex(page == 0 ? 6 : 0);
        QTest::keyClick(&window, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(window.stack()->currentIndex(), page);
        QVERIFY(window.page_buttons()->button(page)->isChecked());
    }

    void frames_from_another_source_reach_the_pages() {
        pin_trading_hours();
        MainWindow window([](QWidget* parent) { return counting_pages(parent); });
        MarketSession* session = window.session();
        session->refresh_timer()->stop();
        // The closed portal's first read comes and goes first.
        QVERIFY(wait_until([&] { return first_read_over(window); }));
        std::atomic<int> saved{0};
        session->set_history_stores({[&](const MarketFrame&) { ++saved; }, {}});
        auto source = std::make_unique<ScriptedSource>(
            frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}}));
        // The session takes over ownership in the next line. The raw pointer is kept to turn the
        // source live later on, and is good for as long as the session holds the source.
        ScriptedSource* scripted = source.get();
        QVERIFY(session->set_frame_source(std::move(source)));

        // A stored day played back: the pages take it, the history does not.
        window.refresh_market();
        QVERIFY(session->refresh_busy());
        QVERIFY(wait_until([&] { return !session->refresh_busy(); }));
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Online · 2 symbols"));
        QCOMPARE(window.page<DashboardPage>()->current_records().size(), std::size_t(2));
        // One call, from the scripted frame. The failed first read did not reach the pages.
        QCOMPARE(static_cast<CountingAlerts*>(window.page<AlertsPage>())->calls, 1);
        QCOMPARE(window.company_names().value("FFC"), QStringLiteral("Fauji Fertilizer"));
        QCOMPARE(session->data_age(), MarketSession::DataAge::Fresh);
        QTest::qWait(50);
        // The clock stands inside the capture window, so the time of day is not the reason that
        // nothing was saved. The source does not call itself live, and that keeps its rows out of
        // the history.
        QCOMPARE(saved.load(), 0);

        // A live source hands its rows on as the portal does.
        scripted->is_live = true;
        // The source now says it is live. The played-back frame did not count as a hand-off, so
        // the first live one is saved at once although the clock has not moved.
        window.refresh_market();
        QVERIFY(wait_until([&] { return saved == 1; }));
    }

    void ctrl_d_charts_the_selection_of_the_page_on_screen_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("symbol_column");
        QTest::newRow("volume + price") << 1 << 1;
        QTest::newRow("watchlist") << 2 << 0;
        QTest::newRow("portfolio holdings") << 3 << 0;
    }
    void ctrl_d_charts_the_selection_of_the_page_on_screen() {
        QFETCH(int, page);
        QFETCH(int, symbol_column);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QStringList opened;
        window.set_chart_opener([&](const QString& symbol, const QString&) { opened << symbol; });
        QVERIFY(show_active(window));
        QVERIFY(wait_until([&] { return first_read_over(window); }));
        // A row selected on the Scanner is not what another page's Ctrl+D charts.
        auto* dashboard = window.page<DashboardPage>();
        // The frame goes straight to the dashboard, so that the Scanner has a selected row while
        // the other pages get nothing.
        dashboard->update_market(frame_of({{"HBL", "Habib Bank"}}));
        dashboard->table->selectRow(0);
        QCOMPARE(dashboard->selected_symbol(), QStringLiteral("HBL"));
        // The page settles (its own background reads end) before its table is filled here.
        window.stack()->setCurrentIndex(page);
        QVERIFY(wait_until([&] { return !window.page<VolumePricePage>()->timing_busy(); }));
        QTest::qWait(50);
        // The keys are the pages' places in the stack, the same numbers the data rows use.
        const std::map<int, QTableWidget*> tables = {{1, window.page<VolumePricePage>()->table},
                                                     {2, window.page<WatchlistPage>()->table},
                                                     {3, window.page<PortfolioPage>()->table}};
        QTableWidget* table = tables.at(page);
        table->setSortingEnabled(false);
        table->setRowCount(1);
        for (int column = 0; column < table->columnCount(); ++column) {
            table->setItem(0, column,
                           new QTableWidgetItem(column == symbol_column ? " ogdc " : "12"));
        }

        // Nothing selected on the page on screen: the prompt, as on the Scanner.
        table->clearSelection();
        QString prompt_title;
        // Runs inside the prompt that the key press opens, and turns it down. The list of opened
        // charts must stay empty: neither the prompt nor the row selected on the Scanner may open
        // one.
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input != nullptr);
            prompt_title = input->windowTitle();
            input->reject();
        });
        QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(prompt_title, QStringLiteral("Daily Chart Intelligence"));
        QVERIFY(opened.isEmpty());

        // With a row selected no prompt appears. The cell holds " ogdc ", so the symbol is trimmed
        // and put in upper case on the way.
        table->selectRow(0);
        window.action("daily_chart")->trigger();  // Ctrl+D; the box took the window's focus
        QCOMPARE(opened, QStringList{"OGDC"});
    }

    void refresh_find_and_chart_shortcuts() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QStringList opened;
        window.set_chart_opener([&](const QString& symbol, const QString&) { opened << symbol; });
        QVERIFY(show_active(window));
        QVERIFY(wait_until([&] { return first_read_over(window); }));

        QTest::keyClick(&window, Qt::Key_F5);
        // The label changes during the key press itself, before the job can report back, so it can
        // be compared without waiting.
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● Scanning in background"));
        QVERIFY(wait_until([&] { return !window.session()->refresh_busy(); }));

        window.stack()->setCurrentIndex(4);
        // Sent from the Indicators page. The shortcut has to bring the Scanner to the front first,
        // because its search box can only take the focus on the page that is shown.
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(window.stack()->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), window.page<DashboardPage>()->search_box());

        // Ctrl+D opens the selected Scanner row's chart...
        window.session()->_market_loaded(
            frame_of({{"HBL", "Habib Bank"}, {"FFC", "Fauji Fertilizer"}}));
        QTableWidget* table = window.page<DashboardPage>()->table;
        // The table may have sorted its rows, so FFC is searched for by its text in the symbol
        // column instead of taking the second row for granted.
        int ffc = -1;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 1) && table->item(row, 1)->text() == "FFC")
                ffc = row;
        }
        QVERIFY(ffc >= 0);
        table->selectRow(ffc);
        QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(opened, QStringList{"FFC"});

        // ...and with no row selected asks for a symbol.
        table->clearSelection();
        QString prompt_title;
        // The timer answers the prompt while the key press is still being handled, so the chart
        // for OGDC has been opened when keyClick() returns.
        QTimer::singleShot(0, [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(input != nullptr);
            prompt_title = input->windowTitle();
            input->setTextValue("ogdc");
            input->accept();
        });
        QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(prompt_title, QStringLiteral("Daily Chart Intelligence"));
        QCOMPARE(opened, (QStringList{"FFC", "OGDC"}));
    }

    void enter_on_a_table_row_opens_its_chart_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("column");
        QTest::newRow("scanner") << 0 << 1;
        QTest::newRow("my stocks") << 1 << 0;
        QTest::newRow("portfolio holdings") << 2 << 0;
        QTest::newRow("volume + price") << 3 << 1;
    }
    void enter_on_a_table_row_opens_its_chart() {
        QFETCH(int, which);
        QFETCH(int, column);
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QStringList opened;
        window.set_chart_opener([&](const QString& symbol, const QString&) { opened << symbol; });
        auto* dashboard = window.page<DashboardPage>();
        QTableWidget* tables[] = {dashboard->table, dashboard->my_table,
                                  window.page<PortfolioPage>()->table,
                                  window.page<VolumePricePage>()->table};
        QTableWidget* table = tables[which];
        table->setRowCount(2);
        for (int row = 0; row < 2; ++row) {
            // Columns before the symbol get "x" as filler, and those after it stay empty. Taking
            // the symbol from a wrong column would open "X" or nothing.
            for (int c = 0; c <= column; ++c) {
                table->setItem(
                    row, c, new QTableWidgetItem(c == column ? (row == 0 ? "PSO" : "lucky") : "x"));
            }
        }
        // A sorting table may have moved the rows.
        auto row_of = [&](const QString& text) {
            for (int row = 0; row < table->rowCount(); ++row) {
                if (table->item(row, column)->text() == text)
                    return row;
            }
            return -1;
        };
        // The current cell is put in column 0, which on the Scanner is not the symbol column: the
        // row decides which chart opens, not the cell.
        table->setCurrentCell(row_of("lucky"), 0);
        QTest::keyClick(table, Qt::Key_Return);
        QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(opened, (QStringList{"LUCKY"}));  // the keypad Enter carries a modifier
        table->setCurrentCell(row_of("PSO"), 0);
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(opened, (QStringList{"LUCKY", "PSO"}));
    }

    void keyboard_shortcuts_box_lists_them_and_escape_closes_it() {
        MainWindow window;
        window.session()->refresh_timer()->stop();
        window.show();
        window.action("shortcuts")->trigger();
        // The box is already there when trigger() returns, so it does not block, and it is found
        // as a child of the window.
        auto* box = window.findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
        for (const char* keys : {"F5", "Ctrl+F", "Ctrl+D", "Ctrl+1", "Ctrl+7", "Enter", "Escape"}) {
            QVERIFY2(box->text().contains(QLatin1String(keys)), keys);
        }
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(wait_until([&] { return !box->isVisible(); }));
        // The chart that Enter and Ctrl+D open closes the same way.
        DailyChartDialog chart(QStringLiteral("HBL"), &window, QStringLiteral("Habib Bank"));
        chart.open();
        QVERIFY(chart.isVisible());
        QTest::keyClick(&chart, Qt::Key_Escape);
        QVERIFY(!chart.isVisible());
        // Escape ends the dialog through reject(), the same way out as for the other dialogs.
        QCOMPARE(chart.result(), int(QDialog::Rejected));
        // Every menu item has an access key.
        for (QAction* menu : window.menuBar()->actions()) {
            QVERIFY(menu->text().contains('&'));
            // Separators have no text and are left out. For the rest the ampersand marks the
            // access key in the item's text.
            for (QAction* item : menu->menu()->actions()) {
                if (!item->isSeparator())
                    QVERIFY2(item->text().contains('&'), qPrintable(item->text()));
            }
        }
    }

    void close_abandons_a_slow_download() {
        PortalSimProcess sim({"--fault", "/market-watch:delay_ms=20000"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
        MainWindow window;
        window.show();
        window.refresh_market();
        QVERIFY(window.session()->refresh_busy());
        // Gives the request time to go out, so that the window closes during the download and not
        // before it.
        QTest::qWait(300);  // the request is on its way
        QElapsedTimer timer;
        timer.start();
        QVERIFY(window.close());
        // The answer is held back for 20 seconds. Closing in under 3 shows that the read was
        // broken off rather than waited for.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // The thread may have been cleared away or have ended. It must not be running any more,
        // since the objects it uses go away with the window.
        QVERIFY(window.session()->market_thread() == nullptr ||
                window.session()->market_thread()->isFinished());
    }

    void close_waits_for_the_ledger_read() {
        {
            PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
            ledger.add_trade("HBL", "BUY", 100, 120.0);
        }
        auto other = std::make_unique<SQLite::Database>(app_paths().PORTFOLIO_DB_FILE.string(),
                                                        SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        MainWindow window;  // its start-up read waits on the lock
        // The time close() itself waits for running work. With 50 ms the first attempt gives up
        // while the ledger is still locked.
        window.set_close_wait_ms(50);
        window.show();
        QVERIFY(window.session()->portfolio_link_busy());
        // close() returns false because the window turned the close event down. It stays open and
        // tells the user what it is waiting for.
        QVERIFY(!window.close());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Finishing the current safe market update before closing…"));
        other->exec("COMMIT");
        other.reset();
        // The test does not call close() a second time. Once the lock is gone and the read has
        // ended, the window closes by itself.
        QVERIFY(wait_until([&] { return !window.isVisible(); }, std::chrono::milliseconds(8000)));
    }

    void close_waits_for_a_page_read() {
        {
            PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
            ledger.add_trade("HBL", "BUY", 100, 120.0);
        }
        auto other = std::make_unique<SQLite::Database>(app_paths().PORTFOLIO_DB_FILE.string(),
                                                        SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        // The Portfolio page's own read waits on the lock longer than the window's ledger link.
        MainWindow window([](QWidget* parent) {
            // Takes the usual pages and exchanges one of them. The loop variable is a reference,
            // so the new page lands in the same place and the order of the stack is kept.
            QList<MarketPage*> pages = MainWindow::default_pages(parent);
            for (auto& page : pages) {
                if (qobject_cast<PortfolioPage*>(page) != nullptr) {
                    delete page;
                    // With 20 seconds this page is still waiting for the lock when the window's
                    // own link, which has a shorter limit, has given up.
                    page = new PortfolioPage(parent, app_paths().PORTFOLIO_DB_FILE,
                                             std::chrono::milliseconds(20000));
                }
            }
            return pages;
        });
        window.set_close_wait_ms(50);
        window.show();
        // The window's own ledger read must be over first. After that the page's read is the one
        // that makes close() return false.
        QVERIFY(wait_until([&] { return !window.session()->portfolio_link_busy(); },
                           std::chrono::milliseconds(8000)));
        QVERIFY(window.page<PortfolioPage>()->ledger_busy());
        QVERIFY(!window.close());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Finishing the current safe market update before closing…"));
        other->exec("COMMIT");
        other.reset();
        QVERIFY(wait_until([&] { return !window.isVisible(); }, std::chrono::milliseconds(8000)));
    }

    void close_waits_and_retries_while_a_thread_runs() {
        MainWindow window;
        window.set_close_wait_ms(50);
        QThread stubborn;
        std::atomic<bool> release{false};
        // A functor connected without a context object runs in the thread that emits the signal,
        // which for started() is the new thread. The loop therefore keeps that thread busy, and a
        // request to quit has no effect until release is set.
        QObject::connect(&stubborn, &QThread::started, [&] {
            while (!release)
                QThread::msleep(5);
        });
        // The window asks this function for a thread to wait for, so work the window does not know
        // of can hold up the close as well.
        window.add_close_watch([&] { return &stubborn; });
        stubborn.start();
        window.show();
        QVERIFY(!window.close());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Finishing the current safe market update before closing…"));
        // The refused close has already stopped the automatic refresh, so no new download begins
        // while the window waits to go.
        QVERIFY(!window.session()->refresh_timer()->isActive());
        release = true;
        // After the loop the thread goes into QThread's event loop, which needs a request to quit
        // before it ends. The test makes none, so the wait succeeds because the window asked for
        // it while closing.
        QVERIFY(stubborn.wait(2000));
        QVERIFY(wait_until([&] { return !window.isVisible(); }, std::chrono::milliseconds(3000)));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
