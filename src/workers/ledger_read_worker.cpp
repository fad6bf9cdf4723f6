#include "ledger_read_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

LedgerReadWorker::LedgerReadWorker(std::shared_ptr<LedgerReader> reader,
                                   std::optional<LedgerVersion> known, Derive derive,
                                   QObject* parent)
    : QObject(parent), _reader(std::move(reader)), _known(known), _derive(std::move(derive)) {
    qRegisterMetaType<LedgerReadResult>("LedgerReadResult");
}

void LedgerReadWorker::run() {
    try {
        if (_known && _reader->version() == _known) {
            emit unchanged();
        } else {
            auto read = std::make_shared<LedgerRead>();
            read->snapshot = _reader->read();
            if (_derive)
                _derive(*read);
            emit loaded(read);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        emit failed(exception_message(error), QString::fromStdString(describe_exception(error)));
    }
    emit finished();
}

void derive_portfolio_figures(LedgerRead& read, const QDate& day) {
    const std::vector<Trade>& trades = read.snapshot.trades;
    read.holdings = holdings_of(trades);
    read.realized = realized_results(trades);
    sort_by_realized_pl(read.realized);
    read.cash_balance = cash_balance_of(read.snapshot.cash, trades);
    read.day_date = day;
    read.day = day_positions(trades, day);
}

void derive_report_figures(LedgerRead& read, const std::vector<std::string>& prefixes) {
    read.cash_balance = cash_balance_of(read.snapshot.cash, read.snapshot.trades);
    for (const std::string& prefix : prefixes)
        read.reports.emplace_back(prefix, period_report(read.snapshot.trades, prefix));
}
