/*
 * Does one of two jobs, chosen by whether a restore path was given, and reports the outcome as one
 * signal before finished.
 */
#include "ledger_backup_worker.h"

#include "core/error_log.h"
#include "storage/portfolio_backups.h"
#include "workers/worker_support.h"

LedgerBackupWorker::LedgerBackupWorker(std::filesystem::path ledger,
                                       std::filesystem::path restore_from, QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)), _restore_from(std::move(restore_from)) {}

void LedgerBackupWorker::run() {
    try {
        if (!_restore_from.empty()) {
            const auto kept = restore_backup(_ledger, _restore_from);
            emit restored(kept ? QString::fromStdString(kept->string()) : QString());
        } else {
            const BackupOutcome outcome = backup_after_open(_ledger);
            // Damage comes back as an outcome, not an exception, so it has its own signal apart
            // from failed.
            if (outcome.kind == BackupOutcome::Kind::damaged)
                emit damaged(QString::fromStdString(outcome.problem));
            else
                emit backed_up(QString::fromStdString(outcome.file.string()),
                               static_cast<int>(outcome.removed.size()));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Nothing is logged here; the full report travels with the signal for its receiver.
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}
