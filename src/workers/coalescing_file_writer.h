#pragma once
// Writes one file's newest state on a thread of its own. The GUI thread hands in a ready-made
// write and returns at once; while a write runs, the next one waits, and a newer one replaces
// the one waiting. So writes never overlap, run in the order handed in, and the newest state
// always ends on disk — the states in between may be skipped. A failed write goes to the
// background error log; the owner keeps its state in memory and the next write tries again.

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CoalescingFileWriter : public QObject {
    Q_OBJECT
public:
    // Throws std::exception (with the reason) when the write fails.
    using Write = std::function<void()>;

    // `what` names the file in the error log ("the rank journeys").
    explicit CoalescingFileWriter(std::string what, QObject* parent = nullptr);
    // Runs the write still waiting, then ends the thread.
    ~CoalescingFileWriter() override;

    // Queues `write`, replacing one that waits and has not started.
    void submit(Write write);

    // Writes handed in, writes that ran to the end (failed ones included), writes that failed.
    std::uint64_t submitted() const;
    std::uint64_t finished() const;
    std::uint64_t failed() const;
    // Blocks until nothing runs or waits; for shutdown paths and tests, never the GUI thread.
    void wait_until_idle() const;

signals:
    // From the writer thread, after a write failed and was logged.
    void write_failed(const QString& reason);

private:
    void _run();

    std::string _what;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::optional<Write> _waiting;
    bool _running = false;
    bool _stopping = false;
    std::uint64_t _submitted = 0;
    std::uint64_t _finished = 0;
    std::uint64_t _failed = 0;
    // Last, so it starts once everything it reads is in place.
    std::thread _thread;
};
