// The history thread: tasks in order, one at a time, and a failing task that is logged without
// ending the thread.

#include "core/app_paths.h"
#include "test_support.h"
#include "workers/history_executor.h"

#include <QtTest>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The tasks write to locals of the test by reference, so each test keeps its executor in an inner
// block: its destructor ends the thread before those locals are checked or go away.
class TestHistoryExecutor : public QObject {
    Q_OBJECT

private slots:
    void failing_task_is_logged_and_the_next_still_runs_data() {
        QTest::addColumn<bool>("standard_exception");
        QTest::newRow("std::exception") << true;
        QTest::newRow("anything else") << false;
    }
    void failing_task_is_logged_and_the_next_still_runs() {
        QFETCH(bool, standard_exception);
        TemporaryDataRoot root;
        std::mutex mutex;
        std::vector<std::string> ran;
        std::thread::id ran_on;
        {
            HistoryExecutor executor;
            // Notes that it ran before it throws, so the list shows the order even for a failing
            // task.
            executor.submit([&] {
                {
                    std::lock_guard lock(mutex);
                    ran.push_back("first");
                    ran_on = std::this_thread::get_id();
                }
                if (standard_exception)
                    throw std::runtime_error("disk I/O error");
                // An int is not a std::exception, so this row needs a catch-all on the history
                // thread.
                throw 42;
            });
            executor.submit([&] {
                std::lock_guard lock(mutex);
                ran.push_back("second");
            });
            // The second entry proves that the thread survived the throw.
            QVERIFY(wait_until([&] {
                std::lock_guard lock(mutex);
                return ran.size() == 2;
            }));
        }
        QCOMPARE(ran, (std::vector<std::string>{"first", "second"}));
        QVERIFY(ran_on != std::this_thread::get_id());
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        QVERIFY2(log.find("] History task failed\n") != std::string::npos, log.c_str());
        // Only a std::exception carries a text that can be logged.
        if (standard_exception)
            QVERIFY(log.find("disk I/O error") != std::string::npos);
    }

    void shutdown_drops_queued_tasks_and_waits_for_the_running_one() {
        std::atomic<bool> release{false};
        std::atomic<int> finished{0};
        std::atomic<bool> second_ran{false};
        {
            HistoryExecutor executor;
            executor.submit([&] {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++finished;
            });
            executor.submit([&] { second_ran = true; });
            // Once the first task runs it has left the queue, so exactly one is pending.
            QVERIFY(wait_until([&] { return executor.busy(); }));
            QCOMPARE(executor.pending(), std::size_t(1));
            // Has to return while the first task still runs: `release` is only set further down,
            // so waiting here would never end.
            executor.shutdown();
            QCOMPARE(executor.pending(), std::size_t(0));
            executor.submit([&] { second_ran = true; });  // ignored after shutdown
            release = true;
        }  // the destructor waits for the running task
        QCOMPARE(finished.load(), 1);
        QVERIFY(!second_ran);
    }
};

QTEST_GUILESS_MAIN(TestHistoryExecutor)
#include "test_history_executor.moc"
