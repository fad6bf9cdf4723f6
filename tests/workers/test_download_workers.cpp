// The two download jobs end to end on real worker threads, wired the way the indicators page
// wires them, writing real SQLite files in a temporary data folder. The month pages come from a
// loopback portal built here (its requests are inspected) or from the stand-in portal.

#include "loopback_server.h"
#include "portal_sim_process.h"
#include "test_support.h"

#include "core/clock.h"
#include "portal/historical_download.h"
#include "storage/daily_candle_store.h"
#include "workers/historical_data_worker.h"
#include "workers/index_history_worker.h"
#include "workers/job_runner.h"

#include <QThread>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// Monday 2026-03-02, 12:00 at the exchange; the local date is the same in every zone from
// UTC-7 to UTC+16.
const QDateTime PINNED_NOW(QDate(2026, 3, 2), QTime(7, 0), QTimeZone::utc());
// The loopback portal lists no session after this day, while the worker takes its date from the
// pinned clock. Both have to name the same day or the expected row counts no longer fit.
const QDate TODAY(2026, 3, 2);

using Progress = std::tuple<int, int, QString, int>;

// Everything a historical job reported. The slots that fill it run on the test's thread, so it
// needs no lock; the tests read it once run_historical has returned.
struct HistoricalLog {
    std::vector<std::string> events;
    // One entry for each finished stock: its position counted from 1, the number of stocks, the
    // symbol, and the rows downloaded, or -1 when the stock failed.
    std::vector<Progress> progress;
    std::vector<int> completed;  // imported, skipped, failures, total
    QString message;
    bool thread_done = false;
};

struct IndexLog {
    std::vector<std::string> events;
    std::vector<std::pair<int, QString>> progress;
    std::vector<int> completed;  // imported, skipped, available
    QString message;
    bool thread_done = false;
};

// Starts a worker as the indicators page does, on a job runner of `owner`: `wire` hooks the
// worker's own signals up before the start; `thread_done` turns true once the job's thread ended.
template <typename Worker>
void start_wired_job(Worker* worker, QObject* owner, bool& thread_done,
                     const std::function<void(Worker*)>& wire) {
    // Connecting comes before the start because the job runs on another thread, and a signal
    // emitted before its connection exists is lost.
    wire(worker);
    // Being a child of `owner`, the runner is destroyed together with it when the calling helper
    // returns.
    auto* jobs = new JobRunner(owner);
    // The slot keeps a reference to the flag, so the flag has to outlive `owner`. Here it is a
    // member of the log that the test itself holds.
    QObject::connect(jobs, &JobRunner::job_finished, owner, [&thread_done] { thread_done = true; });
    QVERIFY(jobs->start(worker));
}

// Runs one job to its end and fills `log`. The tests pass a worker made with new and do not delete
// it themselves. `extra` can add connections of its own, which are made after those of the log and
// still before the start.
void run_historical(HistoricalDataWorker* worker, HistoricalLog& log,
                    const std::function<void(HistoricalDataWorker*)>& extra = {}) {
    // The context object of every logging connection. It lives on the test's thread, so signals
    // emitted by the worker's thread arrive there through the event loop, and the connections end
    // with it before `log` can go away.
    QObject owner;
    start_wired_job<HistoricalDataWorker>(
        worker, &owner, log.thread_done, [&](HistoricalDataWorker* w) {
            QObject::connect(w, &HistoricalDataWorker::progress, &owner,
                             [&log](int index, int total, const QString& symbol, int rows) {
                                 log.events.push_back("progress");
                                 log.progress.emplace_back(index, total, symbol, rows);
                             });
            QObject::connect(w, &HistoricalDataWorker::completed, &owner,
                             [&log](int imported, int skipped, int failures, int total) {
                                 log.events.push_back("completed");
                                 log.completed = {imported, skipped, failures, total};
                             });
            QObject::connect(w, &HistoricalDataWorker::failed, &owner,
                             [&log](const QString& message) {
                                 log.events.push_back("failed");
                                 log.message = message;
                             });
            // Recorded among the events so that the tests can check that it comes last, after
            // completed or failed.
            QObject::connect(w, &HistoricalDataWorker::finished, &owner,
                             [&log] { log.events.push_back("finished"); });
            // An empty std::function tests as false, so callers that pass nothing skip this step.
            if (extra)
                extra(w);
        });
    // Waits for the end of the thread and not just for the finished signal, so the job is no
    // longer running when the test looks at the log, the requests and the database.
    QVERIFY(wait_until([&] { return log.thread_done; }, 60s));
}

// The counterpart of run_historical for the index job, with the same ownership and threading. Its
// progress carries a percentage and a text instead of a stock.
void run_index(IndexHistoryWorker* worker, IndexLog& log) {
    QObject owner;
    start_wired_job<IndexHistoryWorker>(
        worker, &owner, log.thread_done, [&](IndexHistoryWorker* w) {
            QObject::connect(w, &IndexHistoryWorker::progress, &owner,
                             [&log](int percent, const QString& message) {
                                 log.events.push_back("progress");
                                 log.progress.emplace_back(percent, message);
                             });
            QObject::connect(w, &IndexHistoryWorker::completed, &owner,
                             [&log](int imported, int skipped, int available) {
                                 log.events.push_back("completed");
                                 log.completed = {imported, skipped, available};
                             });
            QObject::connect(w, &IndexHistoryWorker::failed, &owner,
                             [&log](const QString& message) {
                                 log.events.push_back("failed");
                                 log.message = message;
                             });
            QObject::connect(w, &IndexHistoryWorker::finished, &owner,
                             [&log] { log.events.push_back("finished"); });
        });
    QVERIFY(wait_until([&] { return log.thread_done; }, 60s));
}

// Every weekday from..to, both included: the sessions the loopback portal shows.
std::vector<QDate> weekdays(const QDate& from, const QDate& to) {
    std::vector<QDate> days;
    // Qt numbers Monday 1 and Sunday 7, so 5 is Friday. From Saturday 2026-02-21 to Monday
    // 2026-03-02 this gives six days: 23 to 27 February and 2 March. When `from` lies after `to`
    // the list stays empty.
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (d.dayOfWeek() <= 5)
            days.push_back(d);
    return days;
}

// What the portal noted of one request. `cookie` is empty when the request sent no Cookie header,
// which is how the tests recognise a new session.
struct SeenRequest {
    std::string symbol;
    int year = 0;
    int month = 0;
    std::string cookie;
};

// A loopback portal for the month table: every known symbol traded on every weekday up to
// TODAY; unknown symbols get the table without rows. `fail(n)` (n counts requests from 0)
// turns a request into a 503 answer.
class MonthPortal {
public:
    MonthPortal(std::vector<std::string> known,
                std::function<bool(int, const std::string&)> fail = {})
        : _known(std::move(known)), _fail(std::move(fail)) {
        // The handler runs on the server's side while the test's thread may be reading, so the
        // request list is only touched under `_mutex`.
        _server.server().Post(HISTORICAL_PATH, [this](const httplib::Request& req,
                                                      httplib::Response& res) {
            SeenRequest seen{
                req.get_param_value("symbol"), std::atoi(req.get_param_value("year").c_str()),
                std::atoi(req.get_param_value("month").c_str()), req.get_header_value("Cookie")};
            // The number is taken under the same lock as the append, so request n is always
            // `_seen[n]`, and its cookie is "portal_session=s" followed by n.
            int number = 0;
            {
                std::lock_guard lock(_mutex);
                number = static_cast<int>(_seen.size());
                _seen.push_back(seen);
            }
            // Set before the failure is decided, so a 503 answer hands out a cookie too. Without
            // that, the retry test could not show that a failed session is dropped.
            res.set_header("Set-Cookie", "portal_session=s" + std::to_string(number) + "; Path=/");
            if (_fail && _fail(number, seen.symbol)) {
                res.status = 503;
                res.set_content("<html><body>Service Unavailable</body></html>", "text/html");
                return;
            }
            res.set_content(_page(seen), "text/html; charset=utf-8");
        });
        QVERIFY(_server.start());
        // Created after the start, when the server can tell its base URL. From here until this
        // object is destroyed, the jobs talk to this server.
        _portal = std::make_unique<ScopedPortalUrl>(_server.base_url());
    }

    // Returns a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    std::vector<SeenRequest> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

    std::vector<std::tuple<std::string, int, int>> months_asked() {
        std::vector<std::tuple<std::string, int, int>> out;
        for (const auto& s : seen())
            out.emplace_back(s.symbol, s.year, s.month);
        return out;
    }

private:
    std::string _page(const SeenRequest& seen) const {
        std::vector<std::vector<std::string>> rows;
        // An unknown symbol is not an error: it gets an ordinary page whose table has no rows.
        if (std::find(_known.begin(), _known.end(), seen.symbol) != _known.end()) {
            const QDate first(seen.year, seen.month, 1);
            // The last day is the end of the month or TODAY, whichever is earlier. For March 2026
            // that is 1 to 2 March, and as the 1st is a Sunday the page has a single row.
            const auto days = weekdays(first, std::min(first.addMonths(1).addDays(-1), TODAY));
            // Walks backwards so that the newest day is the first row. The page holds the whole
            // month; cutting off days before the window is left to the worker.
            for (auto it = days.rbegin(); it != days.rend(); ++it)
                rows.push_back(
                    {portal_date(*it), "100.00", "1,102.50", "99.00", "101.25", "12,345"});
        }
        return month_table_page(rows);
    }

    std::vector<std::string> _known;
    std::function<bool(int, const std::string&)> _fail;
    LoopbackServer _server;
    std::mutex _mutex;
    std::vector<SeenRequest> _seen;
    // Members are destroyed in reverse order, so as the last one this goes first and the URL
    // setting ends while the server still exists.
    std::unique_ptr<ScopedPortalUrl> _portal;
};

// Records the worker's waits instead of sleeping through them.
struct PauseRecorder {
    // Shared, because the worker keeps the function on its own thread and may outlive the
    // recorder, as it does where a test passes the function of a temporary recorder.
    std::shared_ptr<std::vector<long long>> waits = std::make_shared<std::vector<long long>>();
    HistoricalDataWorker::PauseFunction function() const {
        // Copies the pointer for the lambda instead of capturing `this`, so the lambda does not
        // depend on the recorder itself.
        auto list = waits;
        return [list](std::chrono::milliseconds pause) {
            list->push_back(pause.count());
            return true;
        };
    }
};

// A stored candle with prices far from those of the loopback portal, so a downloaded row can be
// told from a stored one.
ordered_json candle(const std::string& symbol, const QDate& day) {
    return ordered_json{{"Symbol", symbol}, {"Date", day.toString(Qt::ISODate).toStdString()},
                        {"Open", 10.0},     {"High", 11.0},
                        {"Low", 9.0},       {"Close", 10.5},
                        {"Volume", 100}};
}

}  // namespace

// Each job test points the store at a temporary folder and the worker at a portal, runs one job to
// the end of its thread, and then compares three things: the signals in their order, the requests
// the portal saw, and the rows in the database. The tests that use MonthPortal to count downloaded
// rows also pin the clock, since both the window and the expected weekdays depend on the date.
class TestDownloadWorkers : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, also after a failed one, so a
    // pinned clock never reaches the next test.
    void cleanup() { set_clock(nullptr); }

    // The expected start is the earlier of newest - 7 and today - 14 when at least 45 candles are
    // stored, and today - `initial_days` otherwise. With today at 2 March, a newest day of 20
    // February gives 13 February against 16 February, so the 13th is taken.
    void window_start_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<int>("initial_days");
        QTest::addColumn<QDate>("expected");
        // Never less than the last 14 days, and nothing after the newest stored day is left out.
        QTest::newRow("topped up: newest - 7 is earlier than today - 14")
            << 50 << "2026-02-20" << 120 << QDate(2026, 2, 13);
        // Exactly 45 candles are already enough for a top-up. Newest - 7 would be 21 February, so
        // the 14 days win with 16 February.
        QTest::newRow("topped up: today - 14 is earlier")
            << 45 << "2026-02-28" << 120 << QDate(2026, 2, 16);
        QTest::newRow("after a month away the gap is fetched")
            << 50 << "2026-01-20" << 120 << QDate(2026, 1, 13);
        QTest::newRow("after half a year away") << 50 << "2025-09-01" << 120 << QDate(2025, 8, 25);
        QTest::newRow("fewer than 45 candles: a full download")
            << 40 << "2026-02-20" << 120 << QDate(2025, 11, 2);
        // The 50 candles would allow a top-up, but without a readable day there is nothing to
        // count back from: the window is the full one, 2 March - 90 days = 2 December.
        QTest::newRow("stored date does not read")
            << 50 << "20/02/2026" << 90 << QDate(2025, 12, 2);
        // A count of -1 stands for a stock without any coverage; the test then passes an empty
        // optional.
        QTest::newRow("no coverage") << -1 << "" << 120 << QDate(2025, 11, 2);
        // Newest - 7 would be 23 April, a start in the future. Taking the earlier date keeps the
        // window at 16 February.
        QTest::newRow("stored date ahead of the clock")
            << 50 << "2026-04-30" << 120 << QDate(2026, 2, 16);
    }
    void window_start() {
        QFETCH(int, count);
        QFETCH(QString, newest);
        QFETCH(int, initial_days);
        QFETCH(QDate, expected);
        std::optional<CandleCoverage> coverage;
        if (count >= 0)
            coverage = CandleCoverage{newest.toStdString(), count};
        QCOMPARE(download_window_start(coverage, TODAY, initial_days), expected);
    }

    // Symbols are trimmed, put in upper case, sorted and freed of blanks and duplicates, so five
    // inputs leave two. A first window of 30 days is raised to 60, while 200 is kept.
    void symbols_and_days_are_normalised() {
        HistoricalDataWorker worker({" hbl", "", "ffc", "HBL ", "  "}, 30);
        QCOMPARE(worker.symbols(), (QStringList{"FFC", "HBL"}));
        QCOMPARE(worker.initial_days(), 60);
        QCOMPARE(HistoricalDataWorker({}, 200).initial_days(), 200);
    }

    // A stock with a full history is only topped up; a new one gets its whole first window.
    void downloads_only_what_is_missing() {
        TemporaryDataRoot root;
        set_clock(std::make_shared<FixedClock>(PINNED_NOW));
        // 50 consecutive calendar days back from 20 February, weekends included. That is above the
        // 45 needed for a top-up, so HBL is asked from 13 February on.
        std::vector<ordered_json> stored;
        for (int i = 0; i < 50; ++i)
            stored.push_back(candle("HBL", QDate(2026, 2, 20).addDays(-i)));
        QCOMPARE(import_ohlcv_rows(stored).imported, 50);

        MonthPortal portal({"HBL", "FFC"});
        PauseRecorder pauses;
        auto* worker = new HistoricalDataWorker({"hbl", "FFC", " ffc"});
        worker->set_pause_function(pauses.function());
        HistoricalLog log;
        run_historical(worker, log);

        using Asked = std::tuple<std::string, int, int>;
        // One request for each calendar month the window touches, oldest first, and the stocks in
        // sorted order. FFC starts on 2 November and needs five months; HBL starts on 13 February
        // and needs two.
        QCOMPARE(portal.months_asked(), (std::vector<Asked>{{"FFC", 2025, 11},
                                                            {"FFC", 2025, 12},
                                                            {"FFC", 2026, 1},
                                                            {"FFC", 2026, 2},
                                                            {"FFC", 2026, 3},
                                                            {"HBL", 2026, 2},
                                                            {"HBL", 2026, 3}}));
        const int ffc_rows = static_cast<int>(weekdays(QDate(2025, 11, 2), TODAY).size());
        // 12 weekdays, although the February page alone lists 20: days before the start of the
        // window are dropped and not counted. FFC has 86, so the job reports 98 imported rows.
        const int hbl_rows = static_cast<int>(weekdays(QDate(2026, 2, 13), TODAY).size());
        QCOMPARE(log.progress,
                 (std::vector<Progress>{{1, 2, "FFC", ffc_rows}, {2, 2, "HBL", hbl_rows}}));
        QCOMPARE(log.completed, (std::vector<int>{ffc_rows + hbl_rows, 0, 0, 2}));
        QCOMPARE(log.events.back(), std::string("finished"));
        QCOMPARE(log.events.at(log.events.size() - 2), std::string("completed"));
        // One short wait follows each stock, the last one included. No longer wait appears because
        // no request failed.
        QCOMPARE(*pauses.waits, (std::vector<long long>{120, 120}));

        const auto coverage = candle_coverage({"FFC", "HBL"});
        QCOMPARE(coverage.at("FFC"), (CandleCoverage{"2026-03-02", ffc_rows}));
        // Days 02-13 ... 02-20 were stored already and are replaced, not added.
        QCOMPARE(coverage.at("HBL").count,
                 50 + static_cast<int>(weekdays(QDate(2026, 2, 21), TODAY).size()));
        // The limit lies well above the 56 stored rows. The newest candle comes last.
        const auto hbl = daily_candles("HBL", 500);
        QCOMPARE(hbl.back().trade_date, std::string("2026-03-02"));
        // The page shows "1,102.50" and "12,345", so these two values prove that the thousands
        // separators are read correctly.
        QCOMPARE(hbl.back().high, 1102.5);
        QCOMPARE(hbl.back().volume, 12345LL);
        QCOMPARE(hbl.back().source, std::string(SOURCE_DOWNLOAD));
    }

    void retries_with_a_fresh_session() {
        TemporaryDataRoot root;
        set_clock(std::make_shared<FixedClock>(PINNED_NOW));
        // Requests 0 and 1 fail, which uses up two attempts at their first month. Requests 2 to 6
        // are the five months of the third attempt.
        MonthPortal portal({"AAA"}, [](int number, const std::string&) { return number < 2; });
        PauseRecorder pauses;
        auto* worker = new HistoricalDataWorker({"AAA"});
        worker->set_pause_function(pauses.function());
        HistoricalLog log;
        run_historical(worker, log);

        const auto seen = portal.seen();
        QCOMPARE(seen.size(), std::size_t(2 + 5));
        // Each retry starts a new session: the cookie of the failed answer is not sent back...
        QCOMPARE(seen[1].cookie, std::string());
        QCOMPARE(seen[2].cookie, std::string());
        // ...while the months of one attempt share theirs.
        QCOMPARE(seen[3].cookie, std::string("portal_session=s2"));
        // 1000 ms after the first failed attempt, 2500 ms after the second, then the usual 120 ms
        // after the stock.
        QCOMPARE(*pauses.waits, (std::vector<long long>{1000, 2500, 120}));
        const int rows = static_cast<int>(weekdays(QDate(2025, 11, 2), TODAY).size());
        // A single entry: failed attempts are not reported while a later one can still succeed.
        QCOMPARE(log.progress, (std::vector<Progress>{{1, 1, "AAA", rows}}));
        QCOMPARE(log.completed, (std::vector<int>{rows, 0, 0, 1}));
    }

    void gives_up_after_three_attempts_and_goes_on() {
        TemporaryDataRoot root;
        set_clock(std::make_shared<FixedClock>(PINNED_NOW));
        MonthPortal portal({"BAD", "GOOD"},
                           [](int, const std::string& symbol) { return symbol == "BAD"; });
        PauseRecorder pauses;
        // Given in this order on purpose: sorting puts BAD first, so the test shows that the job
        // goes on to GOOD after a failure.
        auto* worker = new HistoricalDataWorker({"GOOD", "BAD"});
        worker->set_pause_function(pauses.function());
        HistoricalLog log;
        run_historical(worker, log);

        using Asked = std::tuple<std::string, int, int>;
        const auto asked = portal.months_asked();
        // Each attempt stops at its first failed month, so November is asked three times and
        // December never.
        QCOMPARE(std::vector<Asked>(asked.begin(), asked.begin() + 3),
                 (std::vector<Asked>{{"BAD", 2025, 11}, {"BAD", 2025, 11}, {"BAD", 2025, 11}}));
        QCOMPARE(asked.size(), std::size_t(3 + 5));
        const int rows = static_cast<int>(weekdays(QDate(2025, 11, 2), TODAY).size());
        QCOMPARE(log.progress, (std::vector<Progress>{{1, 2, "BAD", -1}, {2, 2, "GOOD", rows}}));
        // A stock that fails is counted in the third number and the job still completes; the
        // failed signal is not used for it.
        QCOMPARE(log.completed, (std::vector<int>{rows, 0, 1, 2}));
        // The third failure is final, so no retry wait follows it, only the wait after the stock.
        QCOMPARE(*pauses.waits, (std::vector<long long>{1000, 2500, 120, 120}));
        QVERIFY(candle_coverage({"BAD"}).empty());
    }

    void an_empty_answer_is_a_failure_without_retries() {
        TemporaryDataRoot root;
        set_clock(std::make_shared<FixedClock>(PINNED_NOW));
        MonthPortal portal({"HBL"});
        PauseRecorder pauses;
        auto* worker = new HistoricalDataWorker({"NOPE"});
        worker->set_pause_function(pauses.function());
        HistoricalLog log;
        run_historical(worker, log);

        // Five requests are one pass over the five months. The answers are valid but empty, and
        // asking again would show here as ten or more.
        QCOMPARE(portal.seen().size(), std::size_t(5));
        QCOMPARE(log.progress, (std::vector<Progress>{{1, 1, "NOPE", -1}}));
        QCOMPARE(log.completed, (std::vector<int>{0, 0, 1, 1}));
        QCOMPARE(*pauses.waits, (std::vector<long long>{120}));
    }

    // A stop request (the window closing) ends the job after the stock in hand; the totals so far
    // are still reported. The real pauses are used, so the wait after the stock is cut short.
    void interruption_ends_the_job_with_the_counts_so_far() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "5", "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        const ScopedPortalUrl portal(sim.base_url());

        auto* worker = new HistoricalDataWorker({"HBL", "OGDC", "PSO", "UBL"});
        HistoricalLog log;
        run_historical(worker, log, [](HistoricalDataWorker* w) {
            // Runs on the worker's thread as soon as the first stock is done.
            QObject::connect(
                w, &HistoricalDataWorker::progress, w,
                [](int, int, const QString&, int) {
                    // Only sets a flag on the worker's thread. It is set while the progress signal
                    // is being emitted, so the worker finds it before it can begin the second
                    // stock.
                    QThread::currentThread()->requestInterruption();
                },
                Qt::DirectConnection);
        });

        QCOMPARE(log.progress.size(), std::size_t(1));
        const auto& [index, total, symbol, rows] = log.progress.front();
        QCOMPARE(index, 1);
        QCOMPARE(total, 4);
        QCOMPARE(symbol, QString("HBL"));
        // The clock is not pinned here, so the exact number of rows depends on the day of the run
        // and only a lower bound is checked.
        QVERIFY(rows > 40);
        QCOMPARE(log.events, (std::vector<std::string>{"progress", "completed", "finished"}));
        // The total stays at the four stocks requested, although only one was handled.
        QCOMPARE(log.completed, (std::vector<int>{rows, 0, 0, 4}));
        QCOMPARE(candle_coverage({"HBL", "OGDC"}).size(), std::size_t(1));
        // A window of 120 days touches at most five months and at least four, so one stock stays
        // within the limit and a second would exceed it.
        QVERIFY(sim.log().count("POST /historical") <= 6);
    }

    void a_database_error_fails_the_job() {
        TemporaryDataRoot root;
        // A folder where the database file should be: the store cannot open it.
        std::filesystem::create_directories(app_paths().MARKET_HISTORY_DB_FILE);
        MonthPortal portal({"HBL"});
        auto* worker = new HistoricalDataWorker({"HBL"});
        worker->set_pause_function(PauseRecorder().function());
        HistoricalLog log;
        run_historical(worker, log);
        QCOMPARE(log.events, (std::vector<std::string>{"failed", "finished"}));
        QVERIFY(!log.message.isEmpty());
        // The store is needed before the first request, so a database that cannot be opened costs
        // the portal nothing.
        QVERIFY(portal.seen().empty());
    }

    void index_series_is_stored_in_four_steps() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "5", "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        const ScopedPortalUrl portal(sim.base_url());
        const auto answer = sim.get("/timeseries/eod/KSE100");
        const int available =
            static_cast<int>(nlohmann::json::parse(answer.body.toStdString())["data"].size());
        QVERIFY(available > 500);

        IndexLog log;
        // The blanks and lower case are deliberate: the job has to ask for and store KSE100.
        run_index(new IndexHistoryWorker(" kse100 "), log);

        using Step = std::pair<int, QString>;
        QCOMPARE(log.progress,
                 (std::vector<Step>{{10, "Connecting to official PSX index history…"},
                                    {55, QString("Normalizing %1 official KSE-100 bars…")
                                             .arg(QLocale(QLocale::English).toString(available))},
                                    {80, "Saving KSE-100 history and rebuilding indicators…"},
                                    {100, "KSE-100 historical intelligence is ready"}}));
        QCOMPARE(log.completed, (std::vector<int>{available, 0, available}));
        QCOMPARE(log.events.back(), std::string("finished"));
        const auto coverage = candle_coverage({"KSE100"});
        QCOMPARE(coverage.at("KSE100").count, available);
        const auto candles = daily_candles("KSE100", 10);
        QCOMPARE(candles.back().source, std::string(SOURCE_INDEX_TIMESERIES));
        QCOMPARE(candles.back().quality, std::string(QUALITY_OPEN_CLOSE_HISTORY));
    }

    void spoilt_index_entries_are_left_out() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "5", "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // Set before the answer is read below, so that the test and the job see the same spoilt
        // data.
        QVERIFY(sim.set_fault("/timeseries/eod/", "body=malformed"));
        const ScopedPortalUrl portal(sim.base_url());
        // `auto` makes a copy, which is needed because the parsed document is a temporary that
        // ends with this statement.
        const auto data =
            nlohmann::json::parse(sim.get("/timeseries/eod/KSE100").body.toStdString())["data"];

        // The spoilt answer mixes in three-item entries, a text, an object, and entries with an
        // empty volume that repeat the day before them.
        int broken = 0;
        std::string empty_volume_day;
        for (const auto& entry : data) {
            // The array check comes first, so the text and the object are counted as broken
            // without being indexed. Usable entries have at least four items, with the time in
            // seconds first and the volume third.
            if (!entry.is_array() || entry.size() < 4)
                ++broken;
            else if (entry[2] == "" && empty_volume_day.empty())
                empty_volume_day =
                    QDateTime::fromSecsSinceEpoch(entry[0].get<qint64>(), QTimeZone::utc())
                        .date()
                        .toString(Qt::ISODate)
                        .toStdString();
        }
        // Both checks guard against an answer that happens to hold no spoilt entries, with which
        // the rest would pass without testing anything.
        QVERIFY(broken > 0);
        QVERIFY(!empty_volume_day.empty());

        IndexLog log;
        run_index(new IndexHistoryWorker(), log);

        const int available = static_cast<int>(data.size());
        // Broken entries appear in neither the imported nor the skipped number; only `available`
        // includes them. An entry that repeats a day still counts as imported.
        QCOMPARE(log.completed, (std::vector<int>{available - broken, 0, available}));
        bool found = false;
        for (const DailyCandle& c : daily_candles("KSE100", 500)) {
            if (c.trade_date != empty_volume_day)
                continue;
            found = true;
            QCOMPARE(c.volume, 0LL);  // the later entry of the day wins, and its volume is empty
        }
        QVERIFY(found);
    }

    void index_failures_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown symbol") << "NOPE"
                                        << "" << INDEX_HISTORY_EMPTY_MESSAGE;
        QTest::newRow("maintenance page") << "KSE100"
                                          << "body=notjson" << EOD_NOT_JSON_MESSAGE;
        QTest::newRow("empty data") << "KSE100"
                                    << "body=notable" << INDEX_HISTORY_EMPTY_MESSAGE;
        QTest::newRow("server error") << "KSE100"
                                      << "status=503"
                                      << "503 Server Error";
    }
    void index_failures() {
        QFETCH(QString, symbol);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "5", "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        if (!fault.isEmpty())
            QVERIFY(sim.set_fault("/timeseries/eod/", fault));
        const ScopedPortalUrl portal(sim.base_url());
        IndexLog log;
        run_index(new IndexHistoryWorker(symbol), log);

        // Only the first step is reported before the failure, and failed takes the place of
        // completed.
        QCOMPARE(log.events, (std::vector<std::string>{"progress", "failed", "finished"}));
        // Looks for a part of the text, since the server error row gives only the status and not
        // the whole message.
        QVERIFY2(log.message.contains(message), qPrintable(log.message));
        QVERIFY(candle_coverage({symbol.toStdString()}).empty());
    }
};

QTEST_GUILESS_MAIN(TestDownloadWorkers)
#include "test_download_workers.moc"
