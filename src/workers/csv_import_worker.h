#pragma once
// One CSV import job: reads a daily OHLCV CSV file into the daily candle store (and its closes
// into the intraday history) on its own thread, reporting how far it has come.
//
// The program runs one such import at a time, through csv_import_jobs(). That runner belongs to
// the application object rather than to the window that started the import, so closing the
// daily chart while an import runs lets the import finish; only the end of the program stops
// it, through the stop request its runner makes.

#include "core/app_paths.h"

#include <QObject>
#include <QString>

#include <filesystem>

class JobRunner;

class CsvImportWorker : public QObject {
    Q_OBJECT
public:
    explicit CsvImportWorker(std::filesystem::path csv_path,
                             std::filesystem::path db_path = app_paths().MARKET_HISTORY_DB_FILE,
                             std::filesystem::path history_db_path = app_paths().HISTORY_DB_FILE,
                             QObject* parent = nullptr);

    const std::filesystem::path& csv_path() const { return _csv_path; }

public slots:
    // progress(rows done, rows total) now and then (at most every PROGRESS_INTERVAL_MS, and
    // once at the end), then exactly one of completed(imported, skipped), failed(message) for a
    // file or database error, or stopped() when a stop request cut the import short; finished
    // always last. Never throws.
    void run();

signals:
    void progress(qint64 rows_done, qint64 rows_total);
    void completed(int imported, int skipped);
    void failed(const QString& message);
    void stopped();
    void finished();

public:
    // The least time between two progress signals, so a file of millions of lines does not
    // flood the receiving event loop.
    static constexpr int PROGRESS_INTERVAL_MS = 40;

private:
    std::filesystem::path _csv_path;
    std::filesystem::path _db_path;
    std::filesystem::path _history_db_path;
};

// The program's one CSV import job, owned by the application object (created on first use; a
// QCoreApplication must exist). busy() is true while any window's import runs.
JobRunner& csv_import_jobs();
