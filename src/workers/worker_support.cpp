/*
 * Polls the calling thread's interruption flag, on its own or between short slices of sleep, and
 * turns a captured exception into text, keeping no state between calls.
 */
#include "worker_support.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

bool stop_requested() {
    QThread* thread = QThread::currentThread();
    return thread != nullptr && thread->isInterruptionRequested();
}

bool sleep_unless_stopped(std::chrono::milliseconds pause) {
    constexpr qint64 step_ms = 20;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (stop_requested())
            return false;
        // Read once: a second reading could already lie past the pause and make a negative
        // (as unsigned, endless) sleep.
        const qint64 remaining = pause.count() - timer.elapsed();
        if (remaining <= 0)
            return true;
        // The last slice shrinks to what remains, so a 50 ms pause sleeps about 20, 20 and 10 ms.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(step_ms, remaining)));
    }
}

QString exception_message(const std::exception_ptr& error, const QString& fallback) {
    if (!error)
        return fallback;
    try {
        // An exception_ptr can't be inspected directly; rethrowing lets the handlers sort it by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return fallback;
}
