#include "week52_flows.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/week52_cache.h"
#include "ui/plain_text.h"
#include "workers/job_runner.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {
// Handed to the dashboard with active = false once an update job ends, replacing the last progress
// text.
const QString IDLE_TOOL_TIP = QStringLiteral("Download missing or expired 52-week ranges");
constexpr int STATUS_UNTIL_REPLACED = 0;
}  // namespace

// Separate runners keep the busy states apart, so a manual entry can be saved or a reload counted
// while a long update is still running.
Week52Flows::Week52Flows(QWidget* dialog_parent, Week52FlowHooks hooks, QObject* parent)
    : QObject(parent),
      _dialog_parent(dialog_parent),
      _hooks(std::move(hooks)),
      _update_jobs(new JobRunner(this)),
      _entry_jobs(new JobRunner(this)),
      _reload_jobs(new JobRunner(this)) {
    // Queued signals between threads need the type registered with Qt, so this comes before a
    // worker that carries a summary can be connected.
    qRegisterMetaType<Week52Summary>("Week52Summary");
    connect(_update_jobs, &JobRunner::job_finished, this, &Week52Flows::_week52_finished);
    // This connection drives the queue: the end of one save starts the next waiting entry.
    connect(_entry_jobs, &JobRunner::job_finished, this, &Week52Flows::_save_next_entry);
}

// Entries that have not started are discarded. Emptying the queue first also means that a
// job_finished arriving during the deletes finds nothing to start, and _save_next_entry returns
// before it touches the runner.
Week52Flows::~Week52Flows() {
    // The window normally waits for the jobs on close; an owner torn down without that wait
    // still has them stopped and waited for here, before the handlers they call go away.
    _pending_entries.clear();
    // The runners are also QObject children, but the base class would delete them only after
    // _hooks and the queue are destroyed. A child deleted here leaves its parent's list, so it is
    // not deleted twice.
    delete _update_jobs;
    delete _entry_jobs;
    delete _reload_jobs;
}

bool Week52Flows::is_running() const {
    return _update_jobs->busy();
}
QThread* Week52Flows::job_thread() const {
    return _update_jobs->thread();
}
QThread* Week52Flows::entry_thread() const {
    return _entry_jobs->thread();
}
bool Week52Flows::entry_saving() const {
    return _entry_jobs->busy() || !_pending_entries.empty();
}
QThread* Week52Flows::reload_thread() const {
    return _reload_jobs->thread();
}

void Week52Flows::start_week52_update() {
    if (_update_jobs->busy())
        return;

    QStringList symbols;
    if (_hooks.current_symbols) {
        for (const QString& raw : _hooks.current_symbols()) {
            const QString symbol = raw.trimmed().toUpper();
            if (!symbol.isEmpty())
                symbols.append(symbol);
        }
    }
    if (symbols.isEmpty()) {
        QMessageBox::information(
            _dialog_parent, QStringLiteral("52W Update"),
            QStringLiteral("Wait for the first market refresh, then try again."));
        return;
    }

    QMessageBox choice(_dialog_parent);
    choice.setWindowTitle(QStringLiteral("Update 52-Week Database"));
    choice.setText(QStringLiteral("Choose how the 52-week database should be updated."));
    QPushButton* missing =
        choice.addButton(QStringLiteral("Missing / Expired"), QMessageBox::AcceptRole);
    QPushButton* force_all =
        choice.addButton(QStringLiteral("Force All"), QMessageBox::DestructiveRole);
    QPushButton* cancel = choice.addButton(QMessageBox::Cancel);
    choice.setDefaultButton(missing);
    choice.setEscapeButton(cancel);
    choice.exec();
    QAbstractButton* clicked = choice.clickedButton();
    if (clicked != missing && clicked != force_all)
        return;
    const bool force = clicked == force_all;

    auto* worker = new Week52Worker(symbols, force);
    worker->set_pause(_pause);
    connect(worker, &Week52Worker::progress, this, &Week52Flows::_week52_progress);
    connect(worker, &Week52Worker::completed, this, &Week52Flows::_week52_completed);
    connect(worker, &Week52Worker::failed, this, &Week52Flows::_week52_failed);
    if (!_update_jobs->start(worker))
        return;
    if (_hooks.set_update_state) {
        _hooks.set_update_state(true, QStringLiteral("52-week database update is running"));
    }
}

void Week52Flows::_week52_progress(int current, int total, const QString& symbol) {
    const QString text =
        QStringLiteral("52W update %1/%2 \u2022 %3").arg(current).arg(total).arg(symbol);
    if (_hooks.show_status)
        _hooks.show_status(text, STATUS_UNTIL_REPLACED);
    if (_hooks.set_update_state)
        _hooks.set_update_state(true, text);
}

namespace {
QString week52_file_name() {
    // Just the last part of the path, without its folders.
    return QString::fromStdString(app_paths().WEEK52_CACHE_FILE.filename().string());
}
}  // namespace

void Week52Flows::_report_store(const QString& problem) {
    if (_hooks.store_state)
        _hooks.store_state(week52_file_name(), problem);
}

void Week52Flows::_week52_completed(const Week52Summary& summary) {
    if (!summary.save_error.isEmpty()) {
        // The downloads were not kept: the user must not read this as a saved update.
        _report_store(summary.save_error);
        if (_hooks.show_status) {
            _hooks.show_status(
                QStringLiteral("52W update not saved \u2022 %1").arg(summary.save_error), 15000);
        }
        const QString lines =
            QStringLiteral(
                "Processed: %1\nDownloaded: %2\nFresh cache reused: %3\n"
                "Failed (old values preserved): %4\n\n"
                "The 52-week file was not saved: %5\n"
                "The saved ranges are unchanged; run the update again once the file "
                "can be written.")
                .arg(summary.total)
                .arg(summary.successful)
                .arg(summary.reused)
                .arg(summary.failed)
                .arg(summary.save_error);
        open_plain_message(_dialog_parent, QMessageBox::Warning,
                           QStringLiteral("52W Update Not Saved"), lines);
        return;
    }
    _report_store({});
    if (_hooks.show_status) {
        _hooks.show_status(
            QStringLiteral("52W complete \u2022 %1 saved records").arg(summary.records), 15000);
    }
    const QString lines = QStringLiteral(
                              "Processed: %1\nDownloaded: %2\nFresh cache reused: %3\n"
                              "Failed (old values preserved): %4\nTotal saved records: %5")
                              .arg(summary.total)
                              .arg(summary.successful)
                              .arg(summary.reused)
                              .arg(summary.failed)
                              .arg(summary.records);
    open_plain_message(_dialog_parent, QMessageBox::Information,
                       QStringLiteral("52W Update Complete"), lines);
    // The new highs reach every page through the next enrichment.
    QTimer::singleShot(100, this, [this] {
        if (_hooks.refresh_market)
            _hooks.refresh_market();
    });
}

// Shows just the reason. The running state is cleared by _week52_finished, which follows the job's
// end and not its outcome.
void Week52Flows::_week52_failed(const QString& message) {
    open_plain_message(_dialog_parent, QMessageBox::Warning, QStringLiteral("52W Update Failed"),
                       message);
}

void Week52Flows::_week52_finished() {
    if (_hooks.set_update_state)
        _hooks.set_update_state(false, IDLE_TOOL_TIP);
}

// The worker supplies a number for the status text; the real re-reading comes from the refresh
// that _reload_counted asks for.
void Week52Flows::reload_week52_data() {
    // A reload asked for while one counts is the same reload.
    auto* worker = new Week52CountWorker;
    connect(worker, &Week52CountWorker::counted, this, &Week52Flows::_reload_counted);
    _reload_jobs->start(worker);
}

void Week52Flows::_reload_counted(int records) {
    if (_hooks.show_status) {
        _hooks.show_status(QStringLiteral("Reloading %1 saved 52W records\u2026").arg(records),
                           STATUS_UNTIL_REPLACED);
    }
    // The enrichment reads the file afresh at every refresh.
    if (_hooks.refresh_market)
        _hooks.refresh_market();
}

void Week52Flows::show_manual_week52_entry(const QString& selected_symbol) {
    QDialog dialog(_dialog_parent);
    dialog.setWindowTitle(QStringLiteral("Manual 52-Week Data Entry"));
    auto* form = new QFormLayout(&dialog);

    auto* symbol_edit = new QLineEdit(selected_symbol, &dialog);
    symbol_edit->setObjectName(QStringLiteral("week52_symbol"));
    symbol_edit->setPlaceholderText(QStringLiteral("Example: SYS"));

    auto make_price_field = [&dialog](const QString& name) {
        auto* field = new QDoubleSpinBox(&dialog);
        field->setObjectName(name);
        field->setDecimals(2);
        field->setRange(0.01, 10000000.0);
        field->setValue(0.01);
        return field;
    };
    QDoubleSpinBox* low_field = make_price_field(QStringLiteral("week52_low"));
    QDoubleSpinBox* high_field = make_price_field(QStringLiteral("week52_high"));

    form->addRow(QStringLiteral("Symbol"), symbol_edit);
    form->addRow(QStringLiteral("52W Low"), low_field);
    form->addRow(QStringLiteral("52W High"), high_field);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;

    const QString name = symbol_edit->text().trimmed().toUpper();
    const double low = low_field->value();
    const double high = high_field->value();
    if (name.isEmpty() || high < low) {
        QMessageBox::warning(
            _dialog_parent, QStringLiteral("Invalid Range"),
            QStringLiteral("Enter a symbol and ensure 52W High is not below 52W Low."));
        return;
    }

    // Stamped now, when the user pressed Save, however long the save then waits.
    _pending_entries.push_back(make_week52_record(
        name.toStdString(), low, high, manual_stamp(clock_now::local()), WEEK52_STATUS_MANUAL));
    _save_next_entry();
}

void Week52Flows::_save_next_entry() {
    if (_pending_entries.empty() || _entry_jobs->busy())
        return;
    // Stored under the file lock, read afresh, so a job saving at the same moment cannot drop
    // it. An update job holds that lock while it writes; the wait happens on the entry's thread.
    auto* worker = new Week52EntryWorker(std::move(_pending_entries.front()));
    _pending_entries.pop_front();
    connect(worker, &Week52EntryWorker::saved, this, &Week52Flows::_entry_saved);
    _entry_jobs->start(worker);
}

void Week52Flows::_entry_saved(const QString& name, bool ok) {
    _report_store(ok ? QString()
                     : QStringLiteral("the range for %1 could not be written").arg(name));
    if (!ok) {
        // The reason is already on standard output; the user must not be told it was saved.
        open_plain_message(
            _dialog_parent, QMessageBox::Warning, QStringLiteral("Manual 52-Week Data Entry"),
            QStringLiteral("The 52-week range for %1 could not be saved.").arg(name));
        return;
    }
    if (_hooks.show_status) {
        _hooks.show_status(QStringLiteral("Manual 52W range saved for %1").arg(name), 10000);
    }
    if (_hooks.refresh_market)
        _hooks.refresh_market();
}
