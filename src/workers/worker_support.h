#pragma once
// What the job workers share: the one way a job is started on its thread, noticing that the
// thread is being stopped, waiting in a way a stop cuts short, and the message their `failed`
// signal carries for an error.

#include <QObject>
#include <QString>
#include <QThread>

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

// Starts one job the way every background job of the program runs: `worker` (a fresh object
// with a `run` slot and a `finished` signal, emitted last) moves onto the fresh `thread`; the
// thread's start runs it, its `finished` quits the thread and deletes the worker, and the
// thread's end deletes the thread, then calls `on_thread_finished` on `owner` (queued onto the
// owner's thread). Connect the worker's own signals before the call; from then on the thread
// and the worker belong to the job.
template <class Worker, class Owner, class Slot>
void start_job(QThread* thread, Worker* worker, const Owner* owner, Slot on_thread_finished) {
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &Worker::run);
    QObject::connect(worker, &Worker::finished, thread, &QThread::quit);
    QObject::connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, owner, on_thread_finished);
    thread->start();
}
