/*
 * Fetches up to _limit rows of the market watch, enriches them and emits one frame, or logs the
 * error and emits a fixed message.
 */
#include "market_worker.h"

#include "analysis/market_enrichment.h"
#include "core/error_log.h"
#include "portal/market_watch.h"

#include <atomic>

namespace {
// Atomic because workers may be created and destroyed on different threads.
std::atomic<int> live_workers{0};
}

MarketWorker::MarketWorker(int limit, QObject* parent) : QObject(parent), _limit(limit) {
    qRegisterMetaType<MarketFrame>("MarketFrame");
    ++live_workers;
}

MarketWorker::~MarketWorker() {
    --live_workers;
}

int MarketWorker::live_count() {
    return live_workers.load();
}

QString MarketWorker::failure_message() {
    return QStringLiteral("Temporary market-data delay. Retrying is safe.");
}

// The window gets only the general text; the exception's description goes to the log.
void MarketWorker::run() {
    try {
        MarketFrame frame = enrich_market_frame(get_market_watch(_limit));
        emit completed(frame);
    } catch (...) {
        append_error_log("Market refresh", describe_exception(std::current_exception(), false));
        emit failed(failure_message());
    }
    emit finished();
}
