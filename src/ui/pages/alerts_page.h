#pragma once
// The Alerts page: the user's stock alert rules, checked at every market refresh whether the
// page is shown or not, and the one alert history of rule triggers and scanner events, with
// its filters, search, CSV export and clearing.
//
// The page owns the program's AlertStore. Scanner events arrive one by one from the dashboard's
// feed and are written in batches. The rules are written on the GUI thread; the history, which
// grows to 5000 entries of each source, is written on a thread of its own (the GUI thread only
// hands its list over, bench/bench_alerts). A write that fails is shown in a box while the
// change stays in memory for the next save.
//
// The page opens on the trader's own triggers ("My Alerts"); a trigger stands out until the
// page has been seen, and the newest one stays in the last-event line.

#include "analysis/volume_price.h"
#include "market_page.h"
#include "storage/alert_store.h"
#include "storage/indicator_scan_cache.h"
#include "ui/alert_sounds.h"
#include "ui/dialogs/new_alert_dialog.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertHistoryModel;
class CoalescingFileWriter;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;

// One history entry as the page shows and searches it, prepared once per change of the history.
struct AlertHistoryLine {
    const AlertEvent* entry = nullptr;            // the store's entry
    QString time, type, symbol, message, source;  // the table's texts, defaults filled in
    QString raw_type;                             // "type" as stored, for the type filter
    QString haystack;                             // what the search looks in, case-folded
    QString time_key;      // "time" as local YYYY-MM-DDTHH:MM:SS, empty when unreadable
    bool trigger = false;  // a rule's trigger, not a scanner event
    bool unseen = false;   // a trigger newer than the page last showed
};

class AlertsPage : public MarketPage {
    Q_OBJECT
public:
    explicit AlertsPage(QWidget* parent = nullptr,
                        std::filesystem::path rules_file = app_paths().ALERT_RULES_FILE,
                        std::filesystem::path history_file = app_paths().ALERT_HISTORY_FILE);
    ~AlertsPage() override;

    // Evaluates the rules against a refresh; a trigger beeps and is announced. Scanner events
    // still waiting for their batch are stored with the same save. An empty frame does nothing.
    void update_market(const MarketFrame& frame) override;
    // The rules are checked at every refresh, shown or not.
    bool follows_every_refresh() const override { return true; }
    // While a stored day is replayed no rule is evaluated and no event is recorded.
    void set_replaying(bool replaying) override { _replaying = replaying; }
    // The symbol of the selected rule.
    QString selected_symbol() const override;
    // The history's filters (search, type, period) and the divider between rules and history;
    // state_changed follows each change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;

    // A notification of the dashboard's feed, stored with the others that arrive within 180 ms
    // of each other (and at most one second after the first of them).
    void record_scanner_event(const QString& category, const QString& message);

    // Redraws the rules table, the summary and the history; the history only while the page is
    // shown (otherwise it is redrawn when the page is next shown).
    void refresh_view();

    // Where the indicator kinds read the newest scan results and the Volume + Price scores;
    // each is asked at every refresh and may give none.
    void set_scan_source(std::function<const std::vector<SharedScanResult>*()> source) {
        _scan_source = std::move(source);
    }
    void set_kv_source(std::function<const VolumePriceResult*()> source) {
        _kv_source = std::move(source);
    }
    // The readings of a refresh for the store: RSI, ADX and verdict from the scan results, the
    // KV score of every row (the Volume + Price page's where it lists the stock).
    static AlertIndicatorMap indicator_inputs(const MarketFrame& rows,
                                              const std::vector<SharedScanResult>* scan,
                                              const VolumePriceResult* volume_price);

    // "New Alert…" of a table's row: the rule form as a dialog over the window, filled with
    // `symbol`, the first kind ("Price Above") and `price` as the target (left empty when none),
    // with `note` above it. "+ Add Alert" stores the rule as the page's "+ Add Alert" does (the
    // same refusal box, over the dialog, which then stays open). Window-modal; deleted when
    // closed.
    NewAlertDialog* open_new_alert(const QString& symbol, std::optional<double> price,
                                   const QString& note);

    // The sounds of triggers and group calls (volume and mute from the View menu).
    AlertSounds& sounds() { return *_sounds; }
    // Triggers shown up to now stop standing out (done when the page is left).
    void mark_triggers_seen();

    // Blocks until the history writes handed to the writer's thread have ended; for tests and
    // shutdown paths.
    void wait_for_history_writes() const;

    AlertStore& store() { return *_store; }
    const AlertStore& store() const { return *_store; }

    // The history entries the filters and the search keep, newest first (the export's rows).
    std::vector<const AlertHistoryLine*> filtered_history();

    // The proposed export file name for a moment: "Kestrovane_Alert_History_YYYYMMDD_HHMM.csv".
    static QString export_file_name(const QDateTime& local_moment);
    // One export cell: a text a spreadsheet would run as a formula gets a leading apostrophe.
    static QString export_cell(const QString& text);

    // Rule form.
    QLineEdit* symbol_input = nullptr;
    QComboBox* kind_box = nullptr;
    QDoubleSpinBox* target_input = nullptr;
    QCheckBox* once_box = nullptr;
    QCheckBox* daily_box = nullptr;
    QCheckBox* expiry_box = nullptr;
    QDateEdit* expiry_input = nullptr;
    QPushButton* add_button = nullptr;
    // Action row.
    QLabel* summary_label = nullptr;
    QLabel* last_event_label = nullptr;
    QPushButton* toggle_button = nullptr;
    QPushButton* delete_button = nullptr;
    QLabel* damaged_note = nullptr;
    QSplitter* splitter = nullptr;
    QTableWidget* rules_table = nullptr;
    // History.
    QLineEdit* search_input = nullptr;
    QComboBox* type_box = nullptr;
    QComboBox* period_box = nullptr;
    QLabel* count_label = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* clear_button = nullptr;
    QTableView* history_table = nullptr;

    // Whether the history table waits for the page to be shown to be redrawn.
    bool history_out_of_date() const { return _history_stale; }

signals:
    void alert_triggered(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The sound of a trigger (the system beep where no sound can play).
    virtual void _sound_beep();

private:
    void _show_last_event(const QString& text);
    bool _replaying = false;
    void _build();
    void _fill_rules();
    void _redraw_history();
    void _rebuild_lines();
    void _add_alert();
    // Stores one rule from the form or the dialog; a refusal is shown over `over` (false).
    bool _add_rule(QWidget* over, const NewAlertEntry& rule);
    void _toggle_selected();
    void _delete_selected();
    std::optional<long long> _selected_rule_id();
    void _ask_clear_history();
    void _clear_history();
    void _export_csv();
    void _write_export(const QString& path);
    void _flush_events();
    void _save_failed(const QString& reason, bool background);
    void _save_worked();

    std::unique_ptr<AlertStore> _store;
    // The history file goes out on a thread of its own (newest state wins); declared after the
    // store, so it ends, with its last write, first.
    std::unique_ptr<CoalescingFileWriter> _history_writer;
    AlertSounds* _sounds = nullptr;
    std::function<const std::vector<SharedScanResult>*()> _scan_source;
    std::function<const VolumePriceResult*()> _kv_source;
    QString _seen_until;  // the newest trigger's time key the trader has seen
    AlertHistoryModel* _model = nullptr;
    std::vector<AlertHistoryLine> _lines;
    std::uint64_t _lines_revision = ~std::uint64_t(0);
    bool _history_stale = false;

    std::vector<ScannerEvent> _pending;
    std::int64_t _oldest_pending_ms = 0;
    QTimer _batch_timer;

    QPointer<QMessageBox> _failure_box;
    bool _background_failure_told = false;
};
