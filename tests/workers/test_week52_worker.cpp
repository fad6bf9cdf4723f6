// The 52-week update job against a loopback company-page server and a real file: which symbols
// are downloaded, what the file holds afterwards, the summary, and stopping on request.

#include "core/clock.h"
#include "storage/week52_cache.h"
#include "workers/week52_worker.h"

#include "company_page_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// Now, for every test: 2025-06-10 12:00 local.
QDateTime now_local() {
    // Built in local time because record stamps carry no zone; that way the expected
    // 2025-06-10T12:00:00 holds whatever zone the tests run in.
    return QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::LocalTime);
}

// Takes seconds off the fixed now and writes a stamp without zone. For 19 h 59 min that is 71940
// s, giving 2025-06-09T16:01:00; for 20 h it is 16:00:00 on the same day.
std::string stamp_hours_ago(int hours, int minutes) {
    return now_local()
        .addSecs(-(hours * 3600 + minutes * 60))
        .toString("yyyy-MM-ddTHH:mm:ss")
        .toStdString();
}

Week52Summary summary_of(const QSignalSpy& spy) {
    return spy.at(0).at(0).value<Week52Summary>();
}
}  // namespace

class TestWeek52Worker : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so every run gets an empty directory
    // and the same now. The data folder does not exist yet; saving has to create it.
    void init() {
        set_clock(std::make_shared<FixedClock>(now_local().toUTC()));
        _dir = std::make_unique<QTemporaryDir>();
        _file = fs::path(_dir->path().toStdString()) / "data" / "52week_highs.json";
    }
    void cleanup() { set_clock(nullptr); }

    void symbol_list_is_cleaned();
    void freshness_decides_what_is_downloaded_data();
    void freshness_decides_what_is_downloaded();
    void failed_downloads_keep_old_records();
    void every_download_failing_leaves_file_unchanged();
    void write_failure_still_completes();
    void runs_on_its_own_thread_and_stops_on_request();

private:
    // These workers stay on the test thread and run() is called directly, so their signals reach
    // the spies before it returns. The test object is the parent and owns them.
    Week52Worker* make_worker(const QStringList& symbols, bool force) {
        auto* worker = new Week52Worker(symbols, force, this);
        worker->set_pause(std::chrono::milliseconds(0));
        worker->set_cache_file(_file);
        return worker;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    fs::path _file;
};

void TestWeek52Worker::symbol_list_is_cleaned() {
    // Names are trimmed and upper-cased before blanks and repeats go, and the first place is kept:
    // OGDC matches the earlier " ogdc", and "pso " matches PSO.
    const Week52Worker worker({" ogdc", "PSO", "", "  ", "OGDC", "pso ", "HBL"}, false);
    QCOMPARE(worker.symbols(), QStringList({"OGDC", "PSO", "HBL"}));
}

void TestWeek52Worker::freshness_decides_what_is_downloaded_data() {
    QTest::addColumn<bool>("force");
    QTest::addColumn<QStringList>("downloaded");
    // downloaded also gives the expected successful count, so each row must add up to five
    // symbols: 4 + 1 without force, 5 + 0 with it.
    QTest::addColumn<int>("reused");
    // YOUNG is 19h59m old, AGED 20h, ZERO has no usable high, ODD is not a record, NEW is absent.
    QTest::newRow("missing / expired") << false << QStringList({"AGED", "ZERO", "ODD", "NEW"}) << 1;
    QTest::newRow("force all") << true << QStringList({"YOUNG", "AGED", "ZERO", "ODD", "NEW"}) << 0;
}

void TestWeek52Worker::freshness_decides_what_is_downloaded() {
    QFETCH(bool, force);
    QFETCH(QStringList, downloaded);
    QFETCH(int, reused);

    ordered_json cache = ordered_json::object();
    // Old records hold 1 to 2 and the server offers 10.5 to 20.25, so a saved value tells whether
    // it was kept or downloaded.
    cache["YOUNG"] = make_week52_record("YOUNG", 1, 2, stamp_hours_ago(19, 59), "OK");
    cache["AGED"] = make_week52_record("AGED", 1, 2, stamp_hours_ago(20, 0), "OK");
    // One hour old, so its age alone would let it be reused; only the zero high sends it to
    // download.
    cache["ZERO"] = make_week52_record("ZERO", 0, 0, stamp_hours_ago(1, 0), "OK");
    cache["ODD"] = "not a record";
    QVERIFY(save_cache(cache, _file));

    CompanyPageServer server;
    for (const char* symbol : {"YOUNG", "AGED", "ZERO", "ODD", "NEW"})
        server.set_range(symbol, "10.5 \u2014 20.25");

    Week52Worker* worker = make_worker({"YOUNG", "AGED", "ZERO", "ODD", "NEW"}, force);
    QSignalSpy progress(worker, &Week52Worker::progress);
    QSignalSpy completed(worker, &Week52Worker::completed);
    QSignalSpy failed(worker, &Week52Worker::failed);
    QSignalSpy finished(worker, &Week52Worker::finished);
    worker->run();

    QCOMPARE(server.requested(), downloaded);
    // Reused symbols are reported too, so there are five reports in both rows, counted from 1.
    QCOMPARE(progress.count(), 5);
    QCOMPARE(progress.at(0), QVariantList({1, 5, QString("YOUNG")}));
    QCOMPARE(progress.at(4), QVariantList({5, 5, QString("NEW")}));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(finished.count(), 1);
    const Week52Summary summary = summary_of(completed);
    QCOMPARE(summary.total, 5);
    QCOMPARE(summary.successful, int(downloaded.size()));
    QCOMPARE(summary.reused, reused);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(summary.records, 5);

    const ordered_json saved = load_cache(_file);
    QCOMPARE(saved["NEW"]["week_high"].get<double>(), 20.25);
    QCOMPARE(saved["NEW"]["status"].get<std::string>(), std::string("OK"));
    QCOMPARE(saved["NEW"]["updated_at"].get<std::string>(), std::string("2025-06-10T12:00:00"));
    QCOMPARE(saved["ODD"]["week_low"].get<double>(), 10.5);
    QCOMPARE(saved["YOUNG"]["week_high"].get<double>(), force ? 20.25 : 2.0);
}

void TestWeek52Worker::failed_downloads_keep_old_records() {
    ordered_json cache = ordered_json::object();
    // Past the 20 hours, so it is tried again, but the server has no page for it. BLANK below has
    // a page without a range; both count as failed.
    cache["GONE"] = make_week52_record("GONE", 5, 6, stamp_hours_ago(30, 0), "OK");
    QVERIFY(save_cache(cache, _file));
    CompanyPageServer server;
    server.set_range("GOOD", "1 - 2");
    server.set_range("BLANK", "no range here");

    Week52Worker* worker = make_worker({"GONE", "GOOD", "BLANK"}, false);
    QSignalSpy completed(worker, &Week52Worker::completed);
    worker->run();

    const Week52Summary summary = summary_of(completed);
    QCOMPARE(summary.successful, 1);
    QCOMPARE(summary.failed, 2);
    QCOMPARE(summary.records, 2);  // BLANK had no record and gets none
    const ordered_json saved = load_cache(_file);
    // Compares the whole record, updated_at included: a failed download must not make the old data
    // look fresh.
    QCOMPARE(saved["GONE"], cache["GONE"]);
    QVERIFY(!saved.contains("BLANK"));
}

void TestWeek52Worker::every_download_failing_leaves_file_unchanged() {
    ordered_json cache = ordered_json::object();
    cache["A"] = make_week52_record("A", 5, 6, stamp_hours_ago(30, 0), "OK");
    cache["B"] = make_week52_record("B", 7, 8, stamp_hours_ago(2, 0), "MANUAL");
    QVERIFY(save_cache(cache, _file));
    // Bytes rather than parsed JSON, so even a rewrite with the same records in another layout
    // would be noticed.
    const std::string before = read_file_bytes(_file);
    CompanyPageServer server;  // knows no symbol: every page is a 404

    Week52Worker* worker = make_worker({"A", "B", "C"}, true);
    QSignalSpy completed(worker, &Week52Worker::completed);
    worker->run();

    QCOMPARE(completed.count(), 1);
    const Week52Summary summary = summary_of(completed);
    QCOMPARE(summary.failed, 3);
    QCOMPARE(summary.successful, 0);
    QCOMPARE(summary.records, 2);
    QCOMPARE(read_file_bytes(_file), before);
}

void TestWeek52Worker::write_failure_still_completes() {
    // A plain file stands where the cache's folder should be, so neither the folder nor the cache
    // file can be created.
    const fs::path blocker = fs::path(_dir->path().toStdString()) / "blocked";
    write_file_bytes(blocker, "x");
    CompanyPageServer server;
    server.set_range("A", "1 - 2");

    auto* worker = new Week52Worker({"A"}, false, this);
    worker->set_pause(std::chrono::milliseconds(0));
    worker->set_cache_file(blocker / "52week_highs.json");
    QSignalSpy completed(worker, &Week52Worker::completed);
    QSignalSpy failed(worker, &Week52Worker::failed);
    CapturedStdout out;
    worker->run();

    QVERIFY2(out.text().find("52-week cache saving error: ") != std::string::npos,
             out.text().c_str());
    // Not being able to save is only printed; the job still completes and counts the download as
    // successful.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(summary_of(completed).successful, 1);
}

void TestWeek52Worker::runs_on_its_own_thread_and_stops_on_request() {
    CompanyPageServer server;
    const QStringList symbols = {"S1", "S2", "S3", "S4", "S5", "S6"};
    for (const QString& s : symbols)
        server.set_range(s.toStdString(), "3 - 4");
    // With the 300 ms pause each symbol takes about half a second, which leaves symbols still to
    // do when the stop comes.
    server.set_delay(std::chrono::milliseconds(200));
    // Not in the symbol list, so it survives only if the job saves into the existing records and
    // does not replace them.
    store_record(make_week52_record("KEEP", 1, 2, stamp_hours_ago(1, 0), "MANUAL"), _file);

    auto* thread = new QThread;
    auto* worker = new Week52Worker(symbols, true);
    worker->set_pause(std::chrono::milliseconds(300));
    worker->set_cache_file(_file);
    worker->moveToThread(thread);

    // Progress arrives queued on this thread, as it does in the window.
    QStringList progressed;
    int completed = 0, failed = 0;
    std::atomic<bool> finished = false;
    connect(thread, &QThread::started, worker, &Week52Worker::run);
    connect(worker, &Week52Worker::progress, this,
            [&](int, int, const QString& s) { progressed << s; });
    connect(worker, &Week52Worker::completed, this, [&] { ++completed; });
    connect(worker, &Week52Worker::failed, this, [&] { ++failed; });
    connect(worker, &Week52Worker::finished, thread, &QThread::quit);
    // The deletion is left to the worker's own thread; QThread carries out pending deferred
    // deletions as it ends, so the quit before it does not lose this one.
    connect(worker, &Week52Worker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [&] { finished = true; });
    thread->start();

    QVERIFY(wait_until([&] { return progressed.size() >= 2; }));
    // What the window's close does: ask to stop, end the event loop, wait.
    thread->requestInterruption();
    // quit() only ends the event loop and cannot cut run() short; the interruption request is what
    // makes run() return early.
    thread->quit();
    QVERIFY(thread->wait(3000));  // far less than the four pages and pauses still to come
    // finished is set by a call queued to this thread, which wait() did not deliver. The event
    // loop run here also brings in any completed or failed still queued, so the zero counts below
    // mean something.
    QVERIFY(wait_until([&] { return finished.load(); }));
    delete thread;

    QVERIFY(progressed.size() < symbols.size());
    QCOMPARE(completed, 0);
    QCOMPARE(failed, 0);
    // What was downloaded before the stop is saved, next to the entry that was already there.
    const ordered_json saved = load_cache(_file);
    QVERIFY(saved.contains("KEEP"));
    QVERIFY(saved.contains("S1"));
    QVERIFY(!saved.contains("S6"));
}

QTEST_GUILESS_MAIN(TestWeek52Worker)
#include "test_week52_worker.moc"
