/*
 * Queries the momentum leaders for one look-back period and hands them back with the period's
 * text, on success and on failure alike. The count of live workers rises in the constructor and
 * falls in the destructor.
 */
#include "momentum_worker.h"

#include "core/error_log.h"
#include "workers/worker_support.h"

#include <atomic>
#include <exception>

namespace {
std::atomic<int> live_workers{0};
}

MomentumWorker::MomentumWorker(QString period, int days, std::filesystem::path db, QObject* parent)
    : QObject(parent), _period(std::move(period)), _days(days), _db(std::move(db)) {
    qRegisterMetaType<MomentumLeaders>("MomentumLeaders");
    ++live_workers;
}

MomentumWorker::~MomentumWorker() {
    --live_workers;
}

int MomentumWorker::live_count() {
    return live_workers.load();
}

void MomentumWorker::run() {
    try {
        // A valid _until selects the query that ends at that moment. It is a plain member read
        // here without a lock, so set_until() belongs before the job starts.
        const MomentumLeaders leaders = _until.isValid()
                                            ? get_momentum_until(_until, _days, MOMENTUM_LIMIT, _db)
                                            : get_momentum(_days, MOMENTUM_LIMIT, _db);
        emit completed(_period, leaders);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The panel shows no error text, so the reason goes to the background log.
        append_error_log("Momentum query (" + _period.toStdString() + ") failed",
                         describe_exception(error));
        emit failed(_period, exception_message(error, QStringLiteral("momentum query failed")));
    }
    emit finished();
}
