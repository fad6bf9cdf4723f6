#include "job_runner.h"

namespace {
constexpr unsigned long kDestructorWaitMs = 5000;
}

JobRunner::JobRunner(QObject* owner) : QObject(owner) {}

JobRunner::~JobRunner() {
    QThread* thread = _thread.data();
    if (thread == nullptr)
        return;
    disconnect(thread, nullptr, this, nullptr);
    thread->requestInterruption();
    thread->quit();
    if (thread->wait(kDestructorWaitMs)) {
        delete thread;
        return;
    }
    // A job that ignores the stop keeps its thread; it deletes itself when it finally ends
    // rather than being destroyed while it runs.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

void JobRunner::_launch(QThread* thread) {
    _busy = true;
    _thread = thread;
    // Queued onto the owner's thread: busy() turns false only there, so the owner never sees a
    // half-ended job.
    connect(
        thread, &QThread::finished, this, [this, thread] { _thread_ended(thread); },
        Qt::QueuedConnection);
    thread->start();
}

void JobRunner::_thread_ended(QThread* thread) {
    // `finished` comes from the thread's last moments; wait() returns once it has truly ended.
    thread->wait();
    delete thread;
    _busy = false;
    _thread = nullptr;
    emit job_finished();
}

void JobRunner::request_stop() {
    if (QThread* thread = _thread.data())
        thread->requestInterruption();
}
