#pragma once
// A table's rows written as CSV: every cell through the one formula rule of core/csv, then the
// one CSV writer (UTF-8 with a byte-order mark, CRLF, RFC 4180 quoting, a temporary file renamed
// into place). The same function serves the GUI thread's small exports and the job that writes
// large ones.

#include "core/csv.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

// Defuses every cell of `rows` in place and writes them to `file`. `progress(done, total)` is
// called every few thousand rows; false stops the export before anything is written (throws
// std::runtime_error "The export was stopped."). Throws std::runtime_error with the reason when
// the file cannot be written; a file already there then stays as it was.
void write_table_csv(const std::filesystem::path& file, std::vector<CsvRow>& rows,
                     const std::function<bool(std::size_t, std::size_t)>& progress = {});

// The job of one large export, for a JobRunner.
class TableExportWorker : public QObject {
    Q_OBJECT
public:
    TableExportWorker(std::vector<CsvRow> rows, std::filesystem::path file,
                      QObject* parent = nullptr);

public slots:
    // Emits progress now and then, then exported (the records written, headings not counted)
    // or failed, then finished. A stop asked through the thread writes nothing. Never throws.
    void run();

signals:
    void progress(int done, int total);
    void exported(int rows);
    void failed(const QString& reason);
    void finished();

private:
    std::vector<CsvRow> _rows;
    std::filesystem::path _file;
};
