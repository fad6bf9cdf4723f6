#include "historical_data_worker.h"

#include "core/clock.h"
#include "core/error_log.h"
#include "portal/historical_download.h"
#include "portal/http_session.h"
#include "storage/daily_candle_store.h"
#include "workers/worker_support.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A topped-up stock starts at the earlier of today - TOP_UP_DAYS and its newest stored day -
// OVERLAP_DAYS: the last two weeks are always fetched again (replacing candles the live
// refreshes built with the portal's final figures), and after a longer break the download
// reaches back over the whole gap, which would otherwise never be filled.
constexpr int TOP_UP_DAYS = 14;
constexpr int OVERLAP_DAYS = 7;

}  // namespace

QDate download_window_start(const std::optional<CandleCoverage>& coverage, const QDate& today,
                            int initial_days) {
    if (coverage && coverage->count >= FULL_HISTORY_CANDLES) {
        const QDate newest = QDate::fromString(QString::fromStdString(coverage->newest_date),
                                               QStringLiteral("yyyy-MM-dd"));
        if (newest.isValid()) {
            const QDate start =
                std::min(today.addDays(-TOP_UP_DAYS), newest.addDays(-OVERLAP_DAYS));
            return start;
        }
    }
    return today.addDays(-static_cast<qint64>(initial_days));
}

HistoricalDataWorker::HistoricalDataWorker(const QStringList& symbols, int initial_days,
                                           QObject* parent)
    : QObject(parent), _initial_days(std::max(MIN_INITIAL_DAYS, initial_days)) {
    // Sorted by their UTF-8 bytes, the order the store and the downloader use.
    std::set<std::string> unique;
    for (const QString& raw : symbols) {
        const QString symbol = raw.trimmed().toUpper();
        if (!symbol.isEmpty())
            unique.insert(symbol.toStdString());
    }
    for (const std::string& symbol : unique)
        _symbols.append(QString::fromStdString(symbol));
}

void HistoricalDataWorker::run() {
    try {
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(_symbols.size()));
        for (const QString& symbol : _symbols)
            names.push_back(symbol.toStdString());

        const std::map<std::string, CandleCoverage> coverage = candle_coverage(names);
        const QDate today = clock_now::local().date();
        const int total = static_cast<int>(names.size());
        int imported = 0;
        int skipped = 0;
        int failures = 0;

        auto session = std::make_unique<HttpSession>();
        for (int index = 0; index < total; ++index) {
            if (stop_requested())
                break;
            const std::string& symbol = names[static_cast<std::size_t>(index)];
            const auto found = coverage.find(symbol);
            const std::optional<CandleCoverage> stored =
                found != coverage.end() ? std::optional<CandleCoverage>(found->second)
                                        : std::nullopt;
            const QDate start = download_window_start(stored, today, _initial_days);

            std::vector<OhlcvRecord> records;
            for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
                try {
                    records = download_symbol(*session, symbol, start, today);
                    break;
                } catch (const std::exception& error) {
                    records.clear();
                    append_error_log("Historical download of " + symbol + " (attempt " +
                                         std::to_string(attempt) + " of " +
                                         std::to_string(ATTEMPTS) + ")",
                                     describe_exception(std::current_exception(), false));
                    // A stop request aborts every further request at once; retrying would only
                    // hold up the close.
                    if (attempt == ATTEMPTS || stop_requested())
                        break;
                    // A fresh session drops a connection or cookies the portal may have spoilt.
                    session.reset();
                    session = std::make_unique<HttpSession>();
                    if (!_pause(RETRY_PAUSES[attempt - 1]))
                        break;
                }
            }

            const QString name = _symbols.at(index);
            if (!records.empty()) {
                const ImportCounts counts = import_ohlcv_rows(records);
                imported += counts.imported;
                skipped += counts.skipped;
                emit progress(index + 1, total, name, static_cast<int>(records.size()));
            } else {
                ++failures;
                emit progress(index + 1, total, name, -1);
            }
            // The loop's own check ends the job when this wait is cut short.
            _pause(SYMBOL_PAUSE);
        }
        session.reset();
        emit completed(imported, skipped, failures, total);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Daily history download", describe_exception(error));
        emit failed(exception_message(error));
    }
    emit finished();
}
