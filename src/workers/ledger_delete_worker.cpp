/*
 * Opens the ledger, deletes one trade or cash row through the store, and reports the deleted row,
 * a refusal or a failure before finished.
 */
#include "ledger_delete_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

LedgerDeleteWorker::LedgerDeleteWorker(std::filesystem::path ledger,
                                       std::chrono::milliseconds busy_timeout, Row row,
                                       long long id, QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)), _busy_timeout(busy_timeout), _row(row), _id(id) {
    qRegisterMetaType<Trade>("Trade");
    qRegisterMetaType<CashEntry>("CashEntry");
}

void LedgerDeleteWorker::run() {
    try {
        // Opened here and not in the constructor, so the work on the ledger happens on the job's
        // thread; the store is destroyed before finished is emitted.
        PortfolioStore store(_ledger, _busy_timeout);
        if (_row == Row::trade) {
            const DeletedTrade deleted = store.delete_trade(_id);
            emit deleted_trade(deleted.trade, QString::fromStdString(deleted.backup.string()));
        } else {
            const DeletedCash deleted = store.delete_cash(_id);
            emit deleted_cash(deleted.entry, QString::fromStdString(deleted.backup.string()));
        }
    } catch (const PortfolioValidationError& gone) {
        // A refusal carries only the store's own message, without the report that failed adds.
        emit refused(QString::fromUtf8(gone.what()));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}
