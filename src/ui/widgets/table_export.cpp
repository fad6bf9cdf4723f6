/*
 * Defuses the cells in place, then hands the rows to the CSV writer; the worker runs the same
 * function on its own rows and turns the outcome, exceptions included, into signals.
 */
#include "table_export.h"

#include <QThread>

#include <stdexcept>
#include <utility>

void write_table_csv(const std::filesystem::path& file, std::vector<CsvRow>& rows,
                     const std::function<bool(std::size_t, std::size_t)>& progress) {
    constexpr std::size_t STEP = 4096;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row 0 reports too, so a stop asked early is seen before any work; 10000 rows report at
        // 0, 4096 and 8192.
        if (progress && r % STEP == 0 && !progress(r, rows.size()))
            throw std::runtime_error("The export was stopped.");
        for (std::string& cell : rows[r]) {
            if (!cell.empty())
                cell = defused_csv_cell(cell);
        }
    }
    write_csv_file(file, rows, /*byte_order_mark=*/true, "\r\n");
    // The answer is ignored: the file is already written.
    if (progress)
        progress(rows.size(), rows.size());
}

TableExportWorker::TableExportWorker(std::vector<CsvRow> rows, std::filesystem::path file,
                                     QObject* parent)
    : QObject(parent), _rows(std::move(rows)), _file(std::move(file)) {}

void TableExportWorker::run() {
    try {
        // The first row holds the headings, so 5 rows are 4 records.
        const int records = _rows.empty() ? 0 : int(_rows.size()) - 1;
        write_table_csv(_file, _rows, [this](std::size_t done, std::size_t total) {
            emit progress(int(done), int(total));
            return !QThread::currentThread()->isInterruptionRequested();
        });
        emit exported(records);
    } catch (const std::exception& error) {
        emit failed(QString::fromUtf8(error.what()));
    } catch (...) {
        emit failed(QStringLiteral("unknown error"));
    }
    emit finished();
}
