/*
 * Runs one intraday timing query and turns its result or exception into a signal, followed by
 * finished.
 */
#include "intraday_timing_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

#include <exception>

IntradayTimingWorker::IntradayTimingWorker(std::filesystem::path db, QObject* parent)
    : QObject(parent), _db(std::move(db)) {
    // A queued completed copies the map across threads, which needs this registration first.
    qRegisterMetaType<IntradayTimingMap>("IntradayTimingMap");
}

void IntradayTimingWorker::run() {
    try {
        // A default QDate is invalid, so without set_moment this reads today's timing.
        const IntradayTimingMap timing = _day.isValid()
                                             ? intraday_time_momentum_until(_day, _until_ms, _db)
                                             : get_intraday_time_momentum(_db);
        emit completed(timing);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("Volume + Price intraday timing failed", describe_exception(error));
        emit failed(exception_message(error, QStringLiteral("intraday timing query failed")));
    }
    emit finished();
}
