/*
 * Builds the scanner's view of the ledger in one job: a store opened with the busy timeout
 * supplies the trades and buy zones, and the result leaves as a single PortfolioLink.
 */
#include "portfolio_link_worker.h"

#include "core/error_log.h"
#include "core/trading_calendar.h"
#include "workers/worker_support.h"

PortfolioLinkWorker::PortfolioLinkWorker(std::filesystem::path ledger,
                                         std::chrono::milliseconds busy_timeout, QObject* parent)
    : QObject(parent), _ledger(std::move(ledger)), _busy_timeout(busy_timeout) {
    qRegisterMetaType<PortfolioLink>("PortfolioLink");
}

void PortfolioLinkWorker::run() {
    try {
        const PortfolioStore store(_ledger, _busy_timeout);
        PortfolioLink link;
        // The trades are loaded once and feed both the holdings and the day's positions, so these
        // two agree.
        const std::vector<Trade> trades = store.all_trades();
        link.holdings = holdings_of(trades);
        // The date is taken once and reused, so a midnight passing during the job cannot separate
        // day_date from the positions.
        link.day_date = trading_calendar::pkt_today();
        link.day = day_positions(trades, link.day_date);
        link.buy_zones = store.previous_buy_zones();
        emit completed(link);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Portfolio history link update", describe_exception(error));
        emit failed(exception_message(error));
    }
    emit finished();
}
