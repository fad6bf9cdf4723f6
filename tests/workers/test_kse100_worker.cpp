// The index job end to end: a KSE100Worker on a fresh thread, wired the way the main window
// wires it, reading the stand-in portal over loopback.

#include "test_support.h"

#include "portal/http_session.h"
#include "workers/kse100_worker.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// The stand-in portal as a child process on a free loopback port; the portal address points at
// it while it lives.
class PortalSim {
public:
    PortalSim() {
        const QString program = qEnvironmentVariable("VIRELLAN_PORTAL_SIM");
        QVERIFY2(!program.isEmpty(), "VIRELLAN_PORTAL_SIM is not set");
        _process.setProgram(program);
        _process.setArguments({"--port", "0", "--step-ms", "0", "--seed", "5"});
        _process.start();
        QVERIFY(_process.waitForStarted(5000));
        const QRegularExpression banner("^portal-sim listening on (127\\.0\\.0\\.1:\\d+)");
        QString first_line;
        while (!_process.canReadLine() && _process.waitForReadyRead(5000)) {
        }
        first_line = QString::fromUtf8(_process.readLine()).trimmed();
        const QRegularExpressionMatch match = banner.match(first_line);
        QVERIFY2(match.hasMatch(), qPrintable(first_line));
        _base = "http://" + match.captured(1).toStdString();
        _previous = qgetenv("VIRELLAN_PORTAL_URL");
        qputenv("VIRELLAN_PORTAL_URL", QByteArray::fromStdString(_base));
    }
    ~PortalSim() {
        qputenv("VIRELLAN_PORTAL_URL", _previous);
        _process.kill();
        _process.waitForFinished(5000);
    }

    std::string base() const { return _base; }

    // Switches a fault on for one path (status=503, body=notable, ...).
    void fault(const std::string& path, const std::string& key, const std::string& value) {
        HttpSession session;
        session.post_form(_base + "/__sim/fault", {{"path", path}, {key, value}});
    }

private:
    QProcess _process;
    std::string _base;
    QByteArray _previous;
};

// What the owner of one index job sees, in order.
struct JobLog {
    std::vector<std::string> events;
    IndexReading reading;
    QString message;
    bool thread_done = false;
};

// Starts one job exactly as the window does: the thread's start runs the worker, the worker's
// end quits the thread and deletes the worker, the thread's end deletes the thread.
void run_job(QObject* owner, JobLog& log) {
    auto* thread = new QThread;
    auto* worker = new KSE100Worker(std::chrono::seconds(10));
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &KSE100Worker::run);
    QObject::connect(worker, &KSE100Worker::completed, owner, [&log](const IndexReading& reading) {
        log.events.push_back("completed");
        log.reading = reading;
    });
    QObject::connect(worker, &KSE100Worker::failed, owner, [&log](const QString& message) {
        log.events.push_back("failed");
        log.message = message;
    });
    QObject::connect(worker, &KSE100Worker::finished, owner, [&log] { log.events.push_back("finished"); });
    QObject::connect(worker, &KSE100Worker::finished, thread, &QThread::quit);
    QObject::connect(worker, &KSE100Worker::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, owner, [&log] { log.thread_done = true; });
    thread->start();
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
    QVERIFY(log.reading["current"].get<double>() > 0.0);
    QVERIFY(log.reading["change"].is_number());
    QVERIFY(log.reading["percent"].is_number());
    QCOMPARE(log.reading["source"].get<std::string>(), sim.base() + "/indices");
    QCOMPARE(log.reading["online"].get<bool>(), true);
}

void TestKse100Worker::falls_back_to_the_home_page() {
    PortalSim sim;
    sim.fault("/indices", "status", "503");
    QObject owner;
    JobLog log;
    run_job(&owner, log);
    QVERIFY(wait_until([&] { return log.thread_done; }, std::chrono::seconds(20)));

    QCOMPARE(log.events, (std::vector<std::string>{"completed", "finished"}));
    QCOMPARE(log.reading["source"].get<std::string>(), sim.base() + "/");
    QVERIFY(log.reading["current"].get<double>() > 0.0);
}

void TestKse100Worker::failure_is_reported_then_finished() {
    PortalSim sim;
    sim.fault("/indices", "body", "notable");
    sim.fault("/", "body", "notable");
    QObject owner;
    JobLog log;
    run_job(&owner, log);
    QVERIFY(wait_until([&] { return log.thread_done; }, std::chrono::seconds(20)));

    QCOMPARE(log.events, (std::vector<std::string>{"failed", "finished"}));
    QCOMPARE(log.message, QString::fromStdString("Unable to read KSE-100 from official PSX sources. "
                                                 "No KSE-100 values found at " +
                                                 sim.base() + "/indices | No KSE-100 values found at " +
                                                 sim.base() + "/"));
    QVERIFY(log.reading.is_null());
}

QTEST_GUILESS_MAIN(TestKse100Worker)
#include "test_kse100_worker.moc"
