/*
 * Runs submitted writes one after another on a private thread, holding at most one that has not
 * started. submit() overwrites the waiting slot and wakes the thread; _run() takes the slot, runs
 * the write and then updates the counters. One mutex guards the slot, the flags and the counters,
 * and one condition variable serves both the thread and wait_until_idle().
 */
#include "coalescing_file_writer.h"

#include "core/error_log.h"

#include <exception>

CoalescingFileWriter::CoalescingFileWriter(std::string what, QObject* parent)
    : QObject(parent), _what(std::move(what)), _thread([this] { _run(); }) {}

CoalescingFileWriter::~CoalescingFileWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    // The thread writes what still waits before it ends, so the newest state is on disk.
    _thread.join();
}

void CoalescingFileWriter::submit(Write write) {
    {
        std::lock_guard lock(_mutex);
        _waiting = std::move(write);
        ++_submitted;
    }
    _changed.notify_all();
}

void CoalescingFileWriter::_run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _waiting.has_value() || _stopping; });
        if (!_waiting)
            return;  // stopping with nothing left to write
        Write write = std::move(*_waiting);
        _waiting.reset();
        _running = true;
        // Unlocked while writing, so submit() can go on replacing the waiting write. If B and then
        // C arrive while A runs, B is dropped: submitted() ends at 3, finished() at 2.
        lock.unlock();

        std::optional<QString> failure;
        try {
            write();
        } catch (const std::exception& error) {
            append_error_log("Writing " + _what + " failed", error.what());
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            append_error_log("Writing " + _what + " failed",
                             describe_exception(std::current_exception()));
            failure = QStringLiteral("unknown error");
        }
        // Emitted without the lock, so a directly connected slot may call submit() without
        // deadlock, and before _running falls, so wait_until_idle() returns only after the signal
        // went out.
        if (failure)
            emit write_failed(*failure);

        lock.lock();
        _running = false;
        ++_finished;
        if (failure)
            ++_failed;
        _changed.notify_all();
    }
}

std::uint64_t CoalescingFileWriter::submitted() const {
    std::lock_guard lock(_mutex);
    return _submitted;
}

std::uint64_t CoalescingFileWriter::finished() const {
    std::lock_guard lock(_mutex);
    return _finished;
}

std::uint64_t CoalescingFileWriter::failed() const {
    std::lock_guard lock(_mutex);
    return _failed;
}

void CoalescingFileWriter::wait_until_idle() const {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return !_running && !_waiting.has_value(); });
}
