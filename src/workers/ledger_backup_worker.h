#pragma once
// The ledger's backups off the GUI thread: the check and copy after the ledger opens, and the
// restore of a chosen copy. Trading goes on meanwhile; the database's own locking orders the
// copy against the page's writes.

#include <QObject>
#include <QString>

#include <filesystem>

class LedgerBackupWorker : public QObject {
    Q_OBJECT
public:
    // With an empty `restore_from`, the backup after open of `ledger`; otherwise the restore of
    // that copy into it.
    explicit LedgerBackupWorker(std::filesystem::path ledger,
                                std::filesystem::path restore_from = {}, QObject* parent = nullptr);

public slots:
    // Emits one of backed_up, damaged, restored or failed, then finished. Never throws.
    void run();

signals:
    // A copy was written (`file`) or the newest one still matched (empty `file`); `pruned`
    // copies were removed.
    void backed_up(const QString& file, int pruned);
    // The ledger failed its check: nothing was copied or removed.
    void damaged(const QString& problem);
    // The chosen copy is now the ledger; the replaced file was kept as `kept` (empty: none).
    void restored(const QString& kept);
    // The reason, and the full report for the error log.
    void failed(const QString& message, const QString& report);
    void finished();

private:
    std::filesystem::path _ledger;
    std::filesystem::path _restore_from;
};
