// The CSV import job on its real thread over real files in a temporary folder: progress and
// counts, the errors it reports, a stop request in the middle of a large file, and the one
// runner the program keeps for it.

#include "test_support.h"

#include "core/app_paths.h"
#include "storage/daily_candle_store.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <QCoreApplication>
#include <QDate>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// `count` valid days of `symbol` from 2000-01-03 on, then `bad` lines the import must skip.
std::string ohlcv_csv(const std::string& symbol, int count, int bad = 0) {
    std::string text = "Symbol,Date,Open,High,Low,Close,Volume\n";
    text.reserve(static_cast<std::size_t>(count) * 48 + 64);
    const QDate first(2000, 1, 3);
    for (int i = 0; i < count; ++i) {
        text += symbol + "," + first.addDays(i).toString(Qt::ISODate).toStdString() +
                ",10,11,9,10.5,1500\n";
    }
    for (int i = 0; i < bad; ++i)
        text += symbol + ",2099-01-01,10,9,8,10,5\n";  // high below close
    return text;
}

class ImportFiles {
public:
    fs::path folder() const { return fs::path(_dir.path().toStdString()); }
    fs::path candles_db() const { return folder() / "market_history.db"; }
    fs::path history_db() const { return folder() / "psx_history.db"; }

    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path file = folder() / name;
        write_file_bytes(file, text);
        return file;
    }

    int stored(const std::string& symbol) const {
        if (!fs::exists(candles_db()))
            return 0;
        const auto coverage = candle_coverage({symbol}, candles_db());
        const auto found = coverage.find(symbol);
        return found == coverage.end() ? 0 : found->second.count;
    }

    CsvImportWorker* worker(const fs::path& csv) const {
        return new CsvImportWorker(csv, candles_db(), history_db());
    }

private:
    QTemporaryDir _dir;
};

bool wait_idle(JobRunner& runner) {
    return wait_until([&] { return !runner.busy(); }, std::chrono::milliseconds(60000));
}

}  // namespace

class TestCsvImportWorker : public QObject {
    Q_OBJECT

private slots:
    void imports_with_progress_and_counts();
    void reports_failures_data();
    void reports_failures();
    void stop_request_ends_a_large_import_early();
    void one_runner_owned_by_the_application();
};

void TestCsvImportWorker::imports_with_progress_and_counts() {
    TemporaryDataRoot root;
    ImportFiles files;
    const fs::path csv = files.write("daily.csv", ohlcv_csv("PSO", 30000, 3));
    JobRunner runner(this);
    CsvImportWorker* worker = files.worker(csv);
    QSignalSpy progress(worker, &CsvImportWorker::progress);
    QSignalSpy completed(worker, &CsvImportWorker::completed);
    QSignalSpy failed(worker, &CsvImportWorker::failed);
    QSignalSpy stopped(worker, &CsvImportWorker::stopped);
    QVERIFY(runner.start(worker));
    // A second job while this one runs is refused (and its worker deleted by the runner).
    QPointer<CsvImportWorker> second = files.worker(csv);
    QVERIFY(!runner.start(second.data()));
    QVERIFY(second.isNull());
    QVERIFY(wait_idle(runner));

    QCOMPARE(failed.size(), 0);
    QCOMPARE(stopped.size(), 0);
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed[0][0].toInt(), 30000);
    QCOMPARE(completed[0][1].toInt(), 3);
    QCOMPARE(files.stored("PSO"), 30000);

    // Rows done never go back, and the last signal says the whole file is done.
    QVERIFY(!progress.isEmpty());
    qint64 previous = 0;
    for (const QList<QVariant>& signal : progress) {
        QVERIFY(signal[0].toLongLong() >= previous);
        previous = signal[0].toLongLong();
    }
    QCOMPARE(progress.last()[0].toLongLong(), progress.last()[1].toLongLong());
    QCOMPARE(progress.last()[1].toLongLong(), qint64(30003));
}

void TestCsvImportWorker::reports_failures_data() {
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("contents");  // empty: the file is not there
    QTest::addColumn<QString>("message");   // the exact message, or a text it must contain
    QTest::addColumn<bool>("exact");
    QTest::newRow("missing close column") << "no_close.csv"
                                          << "Symbol,Date,Open,High,Low\nPSO,2024-01-05,10,11,9\n"
                                          << QString::fromUtf8(CSV_COLUMNS_MESSAGE) << true;
    QTest::newRow("missing file") << "not there.csv"
                                  << ""
                                  << "not there.csv" << false;
}

void TestCsvImportWorker::reports_failures() {
    QFETCH(QString, file_name);
    QFETCH(QString, contents);
    QFETCH(QString, message);
    QFETCH(bool, exact);
    TemporaryDataRoot root;
    ImportFiles files;
    const fs::path csv = contents.isEmpty()
                             ? files.folder() / file_name.toStdString()
                             : files.write(file_name.toStdString(), contents.toStdString());
    JobRunner runner(this);
    CsvImportWorker* worker = files.worker(csv);
    QSignalSpy completed(worker, &CsvImportWorker::completed);
    QSignalSpy failed(worker, &CsvImportWorker::failed);
    QVERIFY(runner.start(worker));
    QVERIFY(wait_idle(runner));

    QCOMPARE(completed.size(), 0);
    QCOMPARE(failed.size(), 1);
    const QString said = failed[0][0].toString();
    if (exact) {
        QCOMPARE(said, message);
    } else {
        QVERIFY2(said.contains(message), qPrintable(said));
    }
    QCOMPARE(files.stored("PSO"), 0);
    // A failure the caller reports is not logged by the job as well.
    QVERIFY(!fs::exists(app_paths().ERROR_LOG_FILE));
}

void TestCsvImportWorker::stop_request_ends_a_large_import_early() {
    TemporaryDataRoot root;
    ImportFiles files;
    const int rows = 400000;
    const fs::path csv = files.write("large history.csv", ohlcv_csv("HBL", rows));
    JobRunner runner(this);
    CsvImportWorker* worker = files.worker(csv);
    QSignalSpy completed(worker, &CsvImportWorker::completed);
    QSignalSpy failed(worker, &CsvImportWorker::failed);
    QSignalSpy stopped(worker, &CsvImportWorker::stopped);
    // Stop at the first sign of life, well before the last row.
    connect(worker, &CsvImportWorker::progress, &runner, [&](qint64 done, qint64 total) {
        if (done < total)
            runner.request_stop();
    });
    QVERIFY(runner.start(worker));
    QVERIFY(wait_idle(runner));

    QCOMPARE(completed.size(), 0);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(stopped.size(), 1);
    // A stopped import is rolled back whole.
    QCOMPARE(files.stored("HBL"), 0);
    // Nobody is left to be told, so the log names the file that was not imported in full.
    const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
    QVERIFY2(log.find("CSV import") != std::string::npos, log.c_str());
    QVERIFY2(log.find("large history.csv") != std::string::npos, log.c_str());
}

void TestCsvImportWorker::one_runner_owned_by_the_application() {
    JobRunner& runner = csv_import_jobs();
    QCOMPARE(&csv_import_jobs(), &runner);
    QCOMPARE(runner.parent(), QCoreApplication::instance());
    QVERIFY(!runner.busy());
}

QTEST_GUILESS_MAIN(TestCsvImportWorker)
#include "test_csv_import_worker.moc"
