#pragma once
// What the job workers share: noticing that their thread is being stopped, waiting in a way a
// stop cuts short, and the message their `failed` signal carries for an error. Jobs are started
// by a JobRunner (job_runner.h).

#include <QString>

#include <chrono>
#include <exception>

// True when the thread running the caller has been asked to stop (QThread::requestInterruption),
// as it is when the window closes.
bool stop_requested();

// Sleeps for `pause` in short slices, so a stop request ends the wait within a few
// milliseconds; closing the window waits for the worker's thread, and short slices keep that
// wait short. Gives false when the thread is being stopped (also when it was before the wait),
// true when the whole pause passed. A pause of 0 or less only checks.
bool sleep_unless_stopped(std::chrono::milliseconds pause);

// The text a worker's `failed` signal carries for `error`: the message of a std::exception
// (read as UTF-8), `fallback` for anything else or for no exception at all.
QString exception_message(const std::exception_ptr& error,
                          const QString& fallback = QStringLiteral("Unknown error"));
