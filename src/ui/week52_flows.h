#pragma once
// The three 52-week flows behind the dashboard's "52W Update", "Manual" and "Reload" buttons,
// with their dialogs and status texts. The main window owns one and forwards the dashboard's
// requests to it; the window's close asks job_thread() to stop and waits for it.

#include "workers/week52_worker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>

class QWidget;

// What the flows need from the window and its dashboard.
struct Week52FlowHooks {
    // The "Symbol" of every row the dashboard currently holds, in its order.
    std::function<QStringList()> current_symbols;
    // The dashboard's set_week52_update_state(active, text).
    std::function<void(bool active, const QString& text)> set_update_state;
    // Shows a status-bar text for `timeout_ms` milliseconds; 0 keeps it until replaced.
    std::function<void(const QString& text, int timeout_ms)> show_status;
    // The window's refresh_market().
    std::function<void()> refresh_market;
};

class Week52Flows : public QObject {
    Q_OBJECT
public:
    // Dialogs and boxes open over `dialog_parent`.
    Week52Flows(QWidget* dialog_parent, Week52FlowHooks hooks, QObject* parent = nullptr);
    ~Week52Flows() override;

    // True from the user's choice in the update box until the job's thread has finished.
    bool is_running() const { return _week52_busy; }
    // The running job's thread, or null. (Not named thread(): that would hide QObject::thread().)
    QThread* job_thread() const { return _week52_thread.data(); }

    // The pause between company pages of the jobs started from now on; 300 ms by default.
    void set_pause_between_pages(std::chrono::milliseconds pause) { _pause = pause; }

public slots:
    void start_week52_update();
    void reload_week52_data();
    void show_manual_week52_entry(const QString& selected_symbol);

private slots:
    void _week52_progress(int current, int total, const QString& symbol);
    void _week52_completed(const Week52Summary& summary);
    void _week52_failed(const QString& message);
    void _week52_finished();

private:
    QWidget* _dialog_parent;
    Week52FlowHooks _hooks;
    bool _week52_busy = false;
    QPointer<QThread> _week52_thread;
    QPointer<Week52Worker> _week52_worker;
    std::chrono::milliseconds _pause{300};
};
