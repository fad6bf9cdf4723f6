#pragma once
// The three 52-week flows behind the dashboard's "52W Update", "Manual" and "Reload" buttons,
// with their dialogs and status texts. The main window owns one and forwards the dashboard's
// requests to it; the window's close asks job_thread() and entry_thread() to stop and waits.

#include "workers/week52_worker.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>

class JobRunner;

class QWidget;

// What the flows need from the window and its dashboard.
struct Week52FlowHooks {
    // The "Symbol" of every row the dashboard currently holds, in its order.
    std::function<QStringList()> current_symbols;
    // The dashboard's set_week52_update_state(active, text).
    std::function<void(bool active, const QString& text)> set_update_state;
    // Shows a status-bar text for `timeout_ms` milliseconds; 0 keeps it until replaced.
    std::function<void(const QString& text, int timeout_ms)> show_status;
    // The window's refresh_market_after_change(): a refresh asked for while one runs follows it.
    std::function<void()> refresh_market;
    // Tells the window whether the 52-week file could be written: its name, and the reason it
    // could not (empty when the write worked). Optional.
    std::function<void(const QString& file_name, const QString& problem)> store_state;
};

class Week52Flows : public QObject {
    Q_OBJECT
public:
    // Dialogs and boxes open over `dialog_parent`.
    Week52Flows(QWidget* dialog_parent, Week52FlowHooks hooks, QObject* parent = nullptr);
    ~Week52Flows() override;

    // True from the user's choice in the update box until the job's thread has finished.
    bool is_running() const;
    // The running update job's thread, or null. (Not named thread(): that would hide
    // QObject::thread().)
    QThread* job_thread() const;
    // The thread saving a manual entry, or null.
    QThread* entry_thread() const;
    // True while a manual entry is being saved or waits to be.
    bool entry_saving() const;
    // The thread counting the saved records for a reload, or null.
    QThread* reload_thread() const;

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
    void _entry_saved(const QString& symbol, bool ok);
    void _reload_counted(int records);

private:
    void _save_next_entry();
    void _report_store(const QString& problem);

    QWidget* _dialog_parent;
    Week52FlowHooks _hooks;
    JobRunner* _update_jobs = nullptr;
    JobRunner* _entry_jobs = nullptr;
    JobRunner* _reload_jobs = nullptr;
    // Entries typed while an earlier one was still being saved, oldest first.
    std::deque<nlohmann::ordered_json> _pending_entries;
    std::chrono::milliseconds _pause{300};
};
