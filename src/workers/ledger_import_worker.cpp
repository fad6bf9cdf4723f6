/*
 * Runs the ledger's CSV import and export jobs, each a QObject that reports through signals. The
 * import has two modes, chosen by whether the worker holds a preview: without one, run() reads and
 * parses the file and judges its rows against the ledger; with one, it hands the preview's rows to
 * the store. The parsed rows travel from the first job to the second inside the shared preview, so
 * the CSV file is not read twice. An exception in any job becomes a failed signal, and finished
 * follows either way.
 */
#include "ledger_import_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The size is checked before memory is taken for the contents, so an oversized file is refused
// without the allocation. Binary mode keeps the bytes as they are on disk, line endings included.
std::string read_bytes(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw LedgerCsvError("The file cannot be read: " + ec.message() + ".");
    if (size > LEDGER_IMPORT_MAX_BYTES)
        throw LedgerCsvError("The file is too large to be a list of trades.");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw LedgerCsvError("The file cannot be opened.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may have shrunk since its size was taken: with 100 bytes expected and 80 read, the
    // string is cut to 80, so no padding zeros reach the parser.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}
}  // namespace

LedgerImportWorker::LedgerImportWorker(fs::path ledger, fs::path file, QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)), _file(std::move(file)) {
    qRegisterMetaType<ImportPreviewResult>("ImportPreviewResult");
}

LedgerImportWorker::LedgerImportWorker(fs::path ledger, ImportPreviewResult preview,
                                       QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)), _preview(std::move(preview)) {
    qRegisterMetaType<ImportPreviewResult>("ImportPreviewResult");
}

void LedgerImportWorker::run() {
    try {
        if (_preview) {
            PortfolioStore store(_ledger);
            const std::vector<ImportVerdict> verdicts =
                _preview->csv.kind == LedgerCsv::Kind::trades
                    ? store.import_trades(_preview->csv.trades)
                    : store.import_cash(_preview->csv.cash);
            // Counts only the rows the store itself judged fresh: five rows with two fresh give 2,
            // whatever the earlier preview had counted.
            int stored = 0;
            for (const ImportVerdict& verdict : verdicts)
                stored += verdict.kind == ImportVerdict::Kind::fresh ? 1 : 0;
            emit imported(stored);
        } else {
            auto preview = std::make_shared<ImportPreview>();
            preview->file = _file;
            // Reading is the first half of the work, judging the second.
            int shown = -1;
            // Sends a percent only when the whole number changes; shown starts at -1 so that 0 is
            // sent too. The result is false once a stop is requested, which is how the reading and
            // judging steps learn of it.
            const auto report = [&](double fraction) {
                const int percent = static_cast<int>(fraction * 100.0);
                if (percent != shown) {
                    shown = percent;
                    emit progress(percent);
                }
                return !stop_requested();
            };
            const std::string bytes = read_bytes(_file);
            // Half of the total done gives 0.25, sent as 25 percent. A total of zero counts as
            // reading complete and avoids a division by zero.
            preview->csv = read_ledger_csv(bytes, [&](std::size_t done, std::size_t total) {
                return report(total == 0 ? 0.5 : 0.5 * double(done) / double(total));
            });
            const LedgerSnapshot ledger = LedgerReader(_ledger).read();
            const std::size_t rows = preview->csv.rows();
            if (preview->csv.kind == LedgerCsv::Kind::trades) {
                // One of four rows judged gives 0.5 + 0.5 * 0.25 = 0.625, cut to 62 percent. The
                // max keeps the divisor at 1 or more.
                preview->verdicts =
                    judge_trade_import(ledger.trades, preview->csv.trades, [&](std::size_t done) {
                        return report(0.5 +
                                      0.5 * double(done) / double(std::max<std::size_t>(rows, 1)));
                    });
                // A list shorter than the file means the judging ended early, and a partial
                // preview must not be offered for import.
                if (preview->verdicts.size() != rows)
                    throw LedgerCsvError("The import was stopped.");
            } else {
                preview->verdicts = judge_cash_import(ledger.cash, preview->csv.cash);
            }
            for (const ImportVerdict& verdict : preview->verdicts) {
                switch (verdict.kind) {
                    case ImportVerdict::Kind::fresh:
                        ++preview->fresh;
                        break;
                    case ImportVerdict::Kind::duplicate:
                        ++preview->duplicates;
                        break;
                    case ImportVerdict::Kind::refused:
                        ++preview->refused;
                        break;
                }
            }
            report(1.0);
            emit previewed(preview);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}

LedgerExportWorker::LedgerExportWorker(std::shared_ptr<const LedgerSnapshot> snapshot, bool trades,
                                       fs::path file, QObject* parent)
    : QObject(parent), _snapshot(std::move(snapshot)), _trades(trades), _file(std::move(file)) {}

void LedgerExportWorker::run() {
    try {
        write_csv_file(_file, _trades ? trade_export_rows(_snapshot->trades)
                                      : cash_export_rows(_snapshot->cash));
        // Reached only if the write did not throw; the count comes from the snapshot, not from the
        // writer.
        emit exported(
            static_cast<int>(_trades ? _snapshot->trades.size() : _snapshot->cash.size()));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}
