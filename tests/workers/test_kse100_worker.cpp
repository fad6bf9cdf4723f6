// The index job end to end: a KSE100Worker on a fresh thread, wired the way the main window
// wires it, reading the stand-in portal over loopback.

#include "portal_sim_process.h"
#include "test_support.h"

#include "workers/job_runner.h"
#include "workers/kse100_worker.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// The stand-in portal on a free loopback port, with the portal address pointing at it.
struct PortalSim {
    PortalSim() { QVERIFY2(process.is_running(), qPrintable(process.error())); }
    std::string base() const { return process.base_url().toStdString(); }

    // Declared before portal because members are built in this order and portal needs the running
    // process's address. With --step-ms 0 and no step posted, the simulated market stays at step
    // 0.
    PortalSimProcess process{{"--step-ms", "0", "--seed", "5"}};
    ScopedPortalUrl portal{process.base_url()};
};

// What the owner of one index job sees, in order.
struct JobLog {
    std::vector<std::string> events;
    // Written only by the completed handler, so it stays null when the job fails.
    IndexReading reading;
    QString message;
    bool thread_done = false;
};

// Starts one job as the window does, on a job runner of `owner`.
void run_job(QObject* owner, JobLog& log) {
    // Created without a parent, since Qt refuses to move an object with a parent to another
    // thread.
    auto* worker = new KSE100Worker(std::chrono::seconds(10));
    // owner as context makes the handlers run on its thread, so log needs no lock. log is held by
    // reference and must outlive the deliveries.
    QObject::connect(worker, &KSE100Worker::completed, owner, [&log](const IndexReading& reading) {
        log.events.push_back("completed");
        log.reading = reading;
    });
    QObject::connect(worker, &KSE100Worker::failed, owner, [&log](const QString& message) {
        log.events.push_back("failed");
        log.message = message;
    });
    QObject::connect(worker, &KSE100Worker::finished, owner,
                     [&log] { log.events.push_back("finished"); });
    // On the heap because the job outlives this call; a local runner would be destroyed on return
    // and stop the job.
    auto* jobs = new JobRunner(owner);
    QObject::connect(jobs, &JobRunner::job_finished, owner, [&log] { log.thread_done = true; });
    QVERIFY(jobs->start(worker));
}

}  // namespace

class TestKse100Worker : public QObject {
    Q_OBJECT

private slots:
    void reading_reaches_the_owner_thread();
    void falls_back_to_the_home_page();
    void failure_is_reported_then_finished();
};

void TestKse100Worker::reading_reaches_the_owner_thread() {
    PortalSim sim;
    QObject owner;
    JobLog log;
    run_job(&owner, log);
    QVERIFY(wait_until([&] { return log.thread_done; }, std::chrono::seconds(20)));

    QCOMPARE(log.events, (std::vector<std::string>{"completed", "finished"}));
    QCOMPARE(log.reading["name"].get<std::string>(), std::string("KSE-100"));
    // The index value must be positive, while change and percent can be zero or negative, so only
    // their type is checked.
    QVERIFY(log.reading["current"].get<double>() > 0.0);
    QVERIFY(log.reading["change"].is_number());
    QVERIFY(log.reading["percent"].is_number());
    QCOMPARE(log.reading["source"].get<std::string>(), sim.base() + "/indices");
    QCOMPARE(log.reading["online"].get<bool>(), true);
}

void TestKse100Worker::falls_back_to_the_home_page() {
    PortalSim sim;
    sim.process.set_fault("/indices", "status=503");
    QObject owner;
    JobLog log;
    run_job(&owner, log);
    QVERIFY(wait_until([&] { return log.thread_done; }, std::chrono::seconds(20)));

    // The fallback is silent: the failed first source is not reported, and source names the page
    // that answered.
    QCOMPARE(log.events, (std::vector<std::string>{"completed", "finished"}));
    QCOMPARE(log.reading["source"].get<std::string>(), sim.base() + "/");
    QVERIFY(log.reading["current"].get<double>() > 0.0);
}

void TestKse100Worker::failure_is_reported_then_finished() {
    PortalSim sim;
    // A body fault alone leaves the status at 200, so both reads fail on the page's content and
    // not on HTTP.
    sim.process.set_fault("/indices", "body=notable");
    sim.process.set_fault("/", "body=notable");
    QObject owner;
    JobLog log;
    run_job(&owner, log);
    QVERIFY(wait_until([&] { return log.thread_done; }, std::chrono::seconds(20)));

    QCOMPARE(log.events, (std::vector<std::string>{"failed", "finished"}));
    // One message covers both sources: each reason is followed by its address, in the order tried,
    // joined by " | ".
    QCOMPARE(log.message,
             QString::fromStdString("Unable to read KSE-100 from official PSX sources. "
                                    "No KSE-100 values found at " +
                                    sim.base() + "/indices | No KSE-100 values found at " +
                                    sim.base() + "/"));
    QVERIFY(log.reading.is_null());
}

QTEST_GUILESS_MAIN(TestKse100Worker)
#include "test_kse100_worker.moc"
