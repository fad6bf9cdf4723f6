/*
 * Runs queued tasks in order on one thread. submit() appends under the mutex and wakes _run(),
 * which takes the front task and runs it unlocked, so a task may itself queue another. shutdown()
 * sets the stop flag and clears the queue, and the destructor calls it before joining.
 */
#include "history_executor.h"

#include "core/error_log.h"

#include <exception>

HistoryExecutor::HistoryExecutor() : _thread([this] { _run(); }) {}

HistoryExecutor::~HistoryExecutor() {
    shutdown();
    if (_thread.joinable())
        _thread.join();
}

void HistoryExecutor::submit(std::function<void()> task) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _queue.push_back(std::move(task));
    }
    _wake.notify_one();
}

void HistoryExecutor::shutdown() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
}

std::size_t HistoryExecutor::pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

bool HistoryExecutor::busy() const {
    std::lock_guard lock(_mutex);
    return _running_task;
}

void HistoryExecutor::_run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            // Cleared at the top of the loop, so it also falls after a task that threw.
            _running_task = false;
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping)
                return;
            task = std::move(_queue.front());
            _queue.pop_front();
            // Set under the lock that removed the task, so no caller sees a taken task as neither
            // pending nor running.
            _running_task = true;
        }
        try {
            task();
        } catch (...) {
            append_error_log("History task failed", describe_exception(std::current_exception()));
        }
    }
}
