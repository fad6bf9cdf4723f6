#pragma once
// One kind of background job and everything its owner used to wire by hand: the job's thread,
// the flag that drops a second request while one runs, and the clean-up when it ends.

#include <QObject>
#include <QPointer>
#include <QThread>

class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(QObject* owner);
    // A job still running is asked to stop and waited for (up to five seconds); the window's
    // close normally did that already.
    ~JobRunner() override;

    // True from a successful start() until the job's thread has ended.
    bool busy() const { return _busy; }
    // The running job's thread, nullptr when idle. This hides QObject::thread() on purpose: the
    // runner's own thread affinity is its owner's and is never what a caller wants to know.
    QThread* thread() const { return _thread.data(); }

    // Starts `worker` (a fresh QObject with a `run` slot and a `finished` signal emitted last;
    // connect its own signals before the call) on a fresh thread unless a job runs; gives false
    // and deletes the worker when busy. From a true return on, the worker belongs to the job:
    // it is deleted on its own thread after `finished`.
    template <class Worker>
    bool start(Worker* worker);

    // Asks the running job to stop (QThread::requestInterruption); nothing when idle.
    void request_stop();

signals:
    // After the thread ended; busy() is false again and thread() is nullptr, so a slot may
    // start the next job at once.
    void job_finished();

private:
    void _launch(QThread* thread);
    void _thread_ended(QThread* thread);

    bool _busy = false;
    QPointer<QThread> _thread;
};

template <class Worker>
bool JobRunner::start(Worker* worker) {
    if (_busy) {
        delete worker;
        return false;
    }
    auto* thread = new QThread();
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &Worker::run);
    // Direct: the thread ends as soon as the job says so, even while the owner's event loop is
    // blocked (the close waits on the thread from the GUI thread).
    QObject::connect(worker, &Worker::finished, thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(worker, &Worker::finished, worker, &QObject::deleteLater);
    _launch(thread);
    return true;
}
