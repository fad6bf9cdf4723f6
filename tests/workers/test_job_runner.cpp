// The job helper on real threads: one job at a time, the worker's signals before the runner's,
// stop requests, and a thread that ends while its owner's event loop is blocked.

#include "test_support.h"

#include "workers/job_runner.h"
#include "workers/worker_support.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Runs until released or asked to stop; records which thread ran it.
class GateWorker : public QObject {
    Q_OBJECT
public:
    // The flag is borrowed from the test, which sets it while run() reads it on another thread,
    // hence the atomic.
    explicit GateWorker(std::atomic<bool>* release) : _release(release) {}

public slots:
    // Polls the flag every 5 ms. A stop request adds stopped, then control still falls through to
    // done and finished, so both endings report the end. With the flag already true the loop is
    // skipped and stopped is not sent.
    void run() {
        ran_on = QThread::currentThread();
        while (!_release->load()) {
            if (!sleep_unless_stopped(std::chrono::milliseconds(5))) {
                emit stopped();
                break;
            }
        }
        emit done();
        emit finished();
    }

signals:
    void done();
    void stopped();
    void finished();

public:
    // Null until run() begins. Atomic because the test thread polls it while the job's thread
    // writes it.
    std::atomic<QThread*> ran_on{nullptr};

private:
    std::atomic<bool>* _release;
};

}  // namespace

class TestJobRunner : public QObject {
    Q_OBJECT

private slots:
    void runs_one_job_and_reports_it_last();
    void drops_a_start_while_busy();
    void stop_request_reaches_the_job();
    void next_job_may_start_from_job_finished();
    void thread_ends_while_the_owner_is_blocked();
    void destructor_stops_and_waits_for_a_running_job();
};

void TestJobRunner::runs_one_job_and_reports_it_last() {
    QObject owner;
    JobRunner runner(&owner);
    std::atomic<bool> release{false};
    std::vector<std::string> events;
    bool busy_at_end = true;
    bool thread_at_end = true;

    auto* worker = new GateWorker(&release);
    QPointer<GateWorker> watched(worker);
    // The lambdas use owner as context, so signals from the job's thread are queued and run on the
    // test thread while wait_until turns its event loop. The vector therefore needs no lock.
    QObject::connect(worker, &GateWorker::done, &owner, [&] { events.push_back("done"); });
    QObject::connect(&runner, &JobRunner::job_finished, &owner, [&] {
        events.push_back("job_finished");
        // Sampled inside the handler, since the rule under test is that the runner is already idle
        // when it sends job_finished, not some time later.
        busy_at_end = runner.busy();
        thread_at_end = runner.thread() != nullptr;
    });
    QVERIFY(runner.start(worker));
    QVERIFY(runner.busy());
    QPointer<QThread> thread(runner.thread());
    QVERIFY(thread);
    // The raw worker pointer may be read here because release is still false: the job cannot end,
    // so the worker has not been deleted.
    QVERIFY(wait_until([&] { return worker->ran_on.load() != nullptr; }));
    QCOMPARE(worker->ran_on.load(), thread.data());
    QVERIFY(thread.data() != QThread::currentThread());

    release = true;
    QVERIFY(wait_until([&] { return !events.empty() && events.back() == "job_finished"; }));
    QCOMPARE(events, (std::vector<std::string>{"done", "job_finished"}));
    QVERIFY(!busy_at_end);
    QVERIFY(!thread_at_end);
    QVERIFY(wait_until([&] { return watched.isNull() && thread.isNull(); }));
}

void TestJobRunner::drops_a_start_while_busy() {
    QObject owner;
    JobRunner runner(&owner);
    std::atomic<bool> release{false};
    int finished = 0;
    QObject::connect(&runner, &JobRunner::job_finished, &owner, [&] { ++finished; });

    auto* first = new GateWorker(&release);
    QVERIFY(runner.start(first));
    QThread* running = runner.thread();

    auto* second = new GateWorker(&release);
    int second_ran = 0;
    QObject::connect(second, &GateWorker::done, &owner, [&] { ++second_ran; });
    QPointer<GateWorker> dropped(second);
    QVERIFY(!runner.start(second));
    QVERIFY(dropped.isNull());  // deleted at once, never run
    QCOMPARE(runner.thread(), running);
    QVERIFY(runner.busy());

    release = true;
    QVERIFY(wait_until([&] { return finished == 1; }));
    // The wait above ends at the first job_finished; these 50 ms let a wrong second one, or a done
    // from the dropped worker, arrive and be counted.
    QTest::qWait(50);
    QCOMPARE(finished, 1);
    QCOMPARE(second_ran, 0);
}

void TestJobRunner::stop_request_reaches_the_job() {
    QObject owner;
    JobRunner runner(&owner);
    std::atomic<bool> release{false};
    bool stopped = false;
    bool finished = false;
    runner.request_stop();  // idle: nothing to stop, nothing breaks

    auto* worker = new GateWorker(&release);
    QObject::connect(worker, &GateWorker::stopped, &owner, [&] { stopped = true; });
    QObject::connect(&runner, &JobRunner::job_finished, &owner, [&] { finished = true; });
    QVERIFY(runner.start(worker));
    // Sent without waiting for run() to begin, so an early request must not be lost. release stays
    // false, which leaves stopping as the only way out of the loop.
    runner.request_stop();
    QVERIFY(wait_until([&] { return finished; }));
    QVERIFY(stopped);
    QVERIFY(!runner.busy());
}

void TestJobRunner::next_job_may_start_from_job_finished() {
    QObject owner;
    JobRunner runner(&owner);
    std::atomic<bool> release{true};
    int finished = 0;
    bool restarted = false;
    QObject::connect(&runner, &JobRunner::job_finished, &owner, [&] {
        // Only the first finish starts another job; without the count each finish would start the
        // next one without end.
        if (++finished == 1)
            restarted = runner.start(new GateWorker(&release));
    });
    QVERIFY(runner.start(new GateWorker(&release)));
    QVERIFY(wait_until([&] { return finished == 2; }));
    QVERIFY(restarted);
    QVERIFY(!runner.busy());
}

void TestJobRunner::thread_ends_while_the_owner_is_blocked() {
    // The close waits on the job's thread from the GUI thread without running its event loop;
    // the thread must still end once the job is done.
    QObject owner;
    JobRunner runner(&owner);
    std::atomic<bool> release{false};
    bool finished = false;
    QObject::connect(&runner, &JobRunner::job_finished, &owner, [&] { finished = true; });
    QVERIFY(runner.start(new GateWorker(&release)));
    QThread* thread = runner.thread();
    release = true;
    // wait() blocks without delivering events, so job_finished stays pending and the runner still
    // counts as busy; it turns idle only once wait_until runs the event loop.
    QVERIFY(thread->wait(5000));
    QVERIFY(runner.busy());  // the owner has not heard yet
    QVERIFY(wait_until([&] { return finished; }));
    QVERIFY(!runner.busy());
}

void TestJobRunner::destructor_stops_and_waits_for_a_running_job() {
    QObject owner;
    std::atomic<bool> release{false};
    auto* runner = new JobRunner(&owner);
    auto* worker = new GateWorker(&release);
    bool stopped = false;
    // A direct connection sets the flag on the job's thread at once. A queued call would still be
    // pending after the delete, as no event loop runs in between, and the check would fail.
    QObject::connect(
        worker, &GateWorker::stopped, &owner, [&] { stopped = true; }, Qt::DirectConnection);
    QVERIFY(runner->start(worker));
    QPointer<QThread> thread(runner->thread());
    QVERIFY(wait_until([&] { return worker->ran_on.load() != nullptr; }));
    delete runner;
    QVERIFY(stopped);
    QVERIFY(thread.isNull());
}

QTEST_GUILESS_MAIN(TestJobRunner)
#include "test_job_runner.moc"
