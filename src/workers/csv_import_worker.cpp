/*
 * Runs one CSV import and turns its outcome into signals. run() hands the import a progress
 * callback that thins out the progress signals and answers false once a stop is requested.
 * stop_seen carries that answer back to run(), which then reports a stop instead of a success or a
 * failure. csv_import_jobs() gives out one shared runner for such jobs.
 */
#include "csv_import_worker.h"

#include "core/error_log.h"
#include "storage/daily_candle_store.h"
#include "workers/job_runner.h"
#include "workers/worker_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

CsvImportWorker::CsvImportWorker(std::filesystem::path csv_path, std::filesystem::path db_path,
                                 std::filesystem::path history_db_path, QObject* parent)
    : QObject(parent),
      _csv_path(std::move(csv_path)),
      _db_path(std::move(db_path)),
      _history_db_path(std::move(history_db_path)) {}

void CsvImportWorker::run() {
    bool stop_seen = false;
    QElapsedTimer since_signal;
    const auto on_progress = [&](std::size_t rows_done, std::size_t rows_total) {
        // The call with every row done comes after the commit: a stop then changes nothing.
        const bool last = rows_done >= rows_total;
        if (!last && stop_requested()) {
            stop_seen = true;
            return false;
        }
        // The timer is invalid until the first signal, so the first call reports at once. Later
        // calls inside the interval are dropped, except the last one, so the receiver still gets
        // the final count.
        if (last || !since_signal.isValid() || since_signal.elapsed() >= PROGRESS_INTERVAL_MS) {
            emit progress(static_cast<qint64>(rows_done), static_cast<qint64>(rows_total));
            since_signal.start();
        }
        return true;
    };
    // A stop request means the program is ending and no window is left to tell, so the log
    // says which file was not imported in full.
    const auto report_stop = [this] {
        append_error_log(
            "CSV import",
            "Stopped before it finished because the program was closing: " + _csv_path.string());
        emit stopped();
    };

    if (stop_requested()) {
        report_stop();
    } else {
        try {
            const ImportCounts counts =
                import_ohlcv_csv(_csv_path, _db_path, _history_db_path, on_progress);
            // Tested here and in the catch block, so a cut-short import is reported as stopped
            // whether it returns normally or throws.
            if (stop_seen) {
                report_stop();
            } else {
                emit completed(counts.imported, counts.skipped);
            }
        } catch (...) {
            if (stop_seen) {
                report_stop();
            } else {
                emit failed(exception_message(std::current_exception()));
            }
        }
    }
    emit finished();
}

JobRunner& csv_import_jobs() {
    static QPointer<JobRunner> runner;
    // The pointer turns null when the application object deletes its runner, so a later call
    // creates a new one instead of using a dangling pointer.
    if (runner.isNull())
        runner = new JobRunner(QCoreApplication::instance());
    return *runner;
}
