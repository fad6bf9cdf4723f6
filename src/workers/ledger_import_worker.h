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
