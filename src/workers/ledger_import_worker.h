#pragma once
// An import of trades or cash entries from CSV, off the GUI thread, in two jobs: the preview
// (read the file, judge every row against the ledger; nothing is written) and, once the user
// confirmed, the import itself (judged again against the ledger as it is then, the new rows
// stored in one transaction).

#include "storage/ledger_csv.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

// What the preview found: the rows of the file and what the import would do with each.
struct ImportPreview {
    std::filesystem::path file;
    LedgerCsv csv;
    std::vector<ImportVerdict> verdicts;  // one per row of csv, in file order
    std::size_t fresh = 0;
    std::size_t duplicates = 0;
    std::size_t refused = 0;
};
using ImportPreviewResult = std::shared_ptr<const ImportPreview>;
Q_DECLARE_METATYPE(ImportPreviewResult)

// "Export Trades…" / "Export Cash…" off the GUI thread: the rows of a read of the ledger
// written whole through the one CSV writer (some 60 ms for 100,000 trades).
class LedgerExportWorker : public QObject {
    Q_OBJECT
public:
    LedgerExportWorker(std::shared_ptr<const LedgerSnapshot> snapshot, bool trades,
                       std::filesystem::path file, QObject* parent = nullptr);

public slots:
    // Emits exported (the rows written) or failed, then finished. Never throws.
    void run();

signals:
    void exported(int rows);
    void failed(const QString& message, const QString& report);
    void finished();

private:
    std::shared_ptr<const LedgerSnapshot> _snapshot;
    bool _trades = true;
    std::filesystem::path _file;
};

// Files larger than this are refused unread; 100,000 trades take some 8 MB.
inline constexpr std::uintmax_t LEDGER_IMPORT_MAX_BYTES = std::uintmax_t{256} << 20;

class LedgerImportWorker : public QObject {
    Q_OBJECT
public:
    // The preview of `file` against `ledger`.
    LedgerImportWorker(std::filesystem::path ledger, std::filesystem::path file,
                       QObject* parent = nullptr);
    // The import of a previewed file.
    LedgerImportWorker(std::filesystem::path ledger, ImportPreviewResult preview,
                       QObject* parent = nullptr);

public slots:
    // The preview emits progress, then previewed or failed; the import emits imported or
    // failed. finished always last; never throws. A stop request ends the preview early
    // (failed "The import was stopped.").
    void run();

signals:
    void progress(int percent);
    void previewed(const ImportPreviewResult& preview);
    // The rows stored (the new rows as judged at the moment of the import).
    void imported(int stored);
    void failed(const QString& message, const QString& report);
    void finished();

private:
    std::filesystem::path _ledger;
    std::filesystem::path _file;
    ImportPreviewResult _preview;
};
