/*
 * Fetches the end-of-day series of one index, turns the entries into bars and stores them under
 * the same symbol. run() does these steps in sequence with a session that lives for one job, and
 * reports coarse progress before each. An exception from any step ends in one handler that logs it
 * and reports the failure.
 */
#include "index_history_worker.h"

#include "core/error_log.h"
#include "core/numbers.h"
#include "portal/historical_download.h"
#include "portal/http_session.h"
#include "storage/daily_candle_store.h"
#include "workers/worker_support.h"

#include <exception>
#include <string>
#include <vector>

IndexHistoryWorker::IndexHistoryWorker(const QString& symbol, QObject* parent)
    : QObject(parent), _symbol(symbol.trimmed().toUpper()) {
    // Tested after trimming, so a symbol of blanks alone also falls back to the default index.
    if (_symbol.isEmpty())
        _symbol = QString::fromLatin1(INDEX_SYMBOL);
}

void IndexHistoryWorker::run() {
    try {
        emit progress(10, QStringLiteral("Connecting to official PSX index history…"));
        const std::string symbol = _symbol.toStdString();
        HttpSession session;
        const std::vector<nlohmann::json> entries = fetch_eod_entries(session, symbol);
        // An empty answer is reported as a failure but not logged, and the store is left
        // untouched.
        if (entries.empty()) {
            emit failed(QString::fromUtf8(INDEX_HISTORY_EMPTY_MESSAGE));
        } else {
            // Counts the raw entries, before they are turned into bars; completed passes on this
            // number as available.
            const long long available = static_cast<long long>(entries.size());
            emit progress(55, QStringLiteral("Normalizing %1 official KSE-100 bars…")
                                  .arg(QString::fromStdString(format_thousands(available))));
            const std::vector<IndexBar> bars = eod_index_bars(entries);

            emit progress(80, QStringLiteral("Saving KSE-100 history and rebuilding indicators…"));
            const ImportCounts counts = import_index_timeseries_rows(bars, symbol);

            emit progress(100, QStringLiteral("KSE-100 historical intelligence is ready"));
            emit completed(counts.imported, counts.skipped, static_cast<int>(available));
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Index history download", describe_exception(error));
        emit failed(exception_message(error));
    }
    emit finished();
}
