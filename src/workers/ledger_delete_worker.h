#pragma once
// One trade or cash entry deleted from the ledger off the GUI thread: the store keeps a copy of
// the whole ledger first (a copy that grows with the ledger), and a ledger another program
// holds locked is waited on here, not in the window.

#include "storage/portfolio_store.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>

Q_DECLARE_METATYPE(Trade)
Q_DECLARE_METATYPE(CashEntry)

class LedgerDeleteWorker : public QObject {
    Q_OBJECT
public:
    enum class Row { trade, cash };
    LedgerDeleteWorker(std::filesystem::path ledger, std::chrono::milliseconds busy_timeout,
                       Row row, long long id, QObject* parent = nullptr);

public slots:
    // Emits one of deleted_trade, deleted_cash, refused or failed, then finished. Never throws.
    void run();

signals:
    // The row as it was, to be put back; the ledger was copied to `backup` first.
    void deleted_trade(const Trade& trade, const QString& backup);
    void deleted_cash(const CashEntry& entry, const QString& backup);
    // The store's message for a row that is gone.
    void refused(const QString& message);
    // The reason (a lock held too long, a full disk), and the full report for the error log;
    // nothing was deleted.
    void failed(const QString& message, const QString& report);
    void finished();

private:
    std::filesystem::path _ledger;
    std::chrono::milliseconds _busy_timeout;
    Row _row;
    long long _id;
};
