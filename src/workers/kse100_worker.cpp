/*
 * Fetches the index once and reports the reading, or the caught exception, as a signal before
 * finished.
 */
#include "kse100_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

#include <QMetaType>

#include <exception>

void register_index_reading_type() {
    qRegisterMetaType<IndexReading>("IndexReading");
}

KSE100Worker::KSE100Worker(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), _timeout(timeout) {
    // Registered before run() can emit, so a queued completed can carry the reading to another
    // thread.
    register_index_reading_type();
}

void KSE100Worker::run() {
    try {
        const IndexReading reading = get_kse100_index(_timeout);
        emit completed(reading);
    } catch (...) {
        // Captured once for both the log and the message.
        const std::exception_ptr error = std::current_exception();
        append_error_log("KSE-100 refresh", describe_exception(error));
        emit failed(
            exception_message(error, QStringLiteral("KSE-100 read failed for an unknown reason.")));
    }
    emit finished();
}
