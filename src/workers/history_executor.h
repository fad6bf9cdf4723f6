#pragma once
// The single long-lived background thread that stores market history. Tasks run one at a time
// in the order they were queued, so store writes never overlap.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class HistoryExecutor {
public:
    HistoryExecutor();
    // Drops what has not started and waits for a running task to complete.
    ~HistoryExecutor();
    HistoryExecutor(const HistoryExecutor&) = delete;
    HistoryExecutor& operator=(const HistoryExecutor&) = delete;

    // Queues a task; ignored after shutdown. A task must not throw (an escaping exception is
    // caught and written to the background error log so the thread survives).
    void submit(std::function<void()> task);

    // Stops taking tasks and drops the queued ones without waiting; a task already running
    // completes (the destructor waits for it).
    void shutdown();

    // Tasks queued and not yet started.
    std::size_t pending() const;
    // True while a task runs.
    bool busy() const;

private:
    void _run();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    bool _running_task = false;
    std::thread _thread;
};
