#pragma once
// The Indicators page: the all-market scan through the Smart RSI, Hilega-Milega and ADX
// readings, one stock per timer tick, into a sortable, filterable table; the KSE-100 card with
// the same readings; and the tools that fill the history the engines read (CSV import, the
// daily data update, the index history download).
//
// The scan itself (its ticks, the reads ahead of them, the results and the scan cache) is an
// IndicatorScanController the page drives; the page shows what it reports.

#include "analysis/hilega_milega.h"
#include "analysis/indicator_scan.h"
#include "analysis/smart_rsi.h"
#include "core/app_paths.h"
#include "core/fields.h"
#include "market_page.h"
#include "storage/indicator_scan_cache.h"
#include "ui/theme.h"
#include "workers/indicator_scan_controller.h"

#include <QLabel>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class JobRunner;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;
class QTimer;

// The files the page reads and writes.
using IndicatorsPaths = IndicatorScanPaths;

class IndicatorsPage : public MarketPage {
    Q_OBJECT
public:
    // Asks a Yes/No question and calls `answer` with true for Yes, later or at once.
    using Question = std::function<void(const QString& title, const QString& text,
                                        std::function<void(bool)> answer)>;
    // Gives the CSV file to import, or an empty text when the user cancelled.
    using FileChooser =
        std::function<QString(QWidget* owner, const QString& caption, const QString& filter)>;

    explicit IndicatorsPage(QWidget* parent = nullptr, IndicatorsPaths paths = IndicatorsPaths());
    ~IndicatorsPage() override;

    void update_market(const MarketFrame& frame) override;
    // Hidden, the page keeps the rows of a non-empty frame for its next scan and shows their
    // count ("Market: {n} stocks").
    void market_while_hidden(const MarketFrame& frame) override;
    QString hidden_work_name() const override { return QStringLiteral("Indicators market"); }
    // The symbol of the selected result row.
    QString selected_symbol() const override;
    QList<QThread*> background_threads() const override;
    // Takes a KSE-100 reading and refreshes the index card; an empty reading (the read failed)
    // marks the card offline and keeps the last good one. Throws what the candle read throws.
    void update_index(const IndexReading& reading);
    const IndexReading& index_reading() const { return _index_reading; }
    // Keeps the theme's colours and re-colours the table's zones and signals and the index card.
    void apply_theme(const Theme& theme) override;
    // The results filter (the symbol search starts empty); state_changed follows each change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;

    // The market rows the scan runs over (set by the window on every refresh), and the results
    // of the scan on screen, in processing order.
    MarketFrame market_rows;
    MarketFrame results;
    QLabel* coverage = nullptr;

    // The buttons' actions. The scan button starts a scan, or stops the one running (its state
    // saved whole, so a resume goes on from there).
    void start_scan();
    void stop_scan();
    void resume_pending();
    void load_last_scan();
    void import_csv();
    void update_daily_data();
    void download_index_history();

    // Scans the next pending stock once its stored history has been read (what each timer tick
    // does); finishes the scan when none is left. Nothing while no scan runs.
    void scan_next();
    // True when the next pending stock's history has been read, so scan_next() evaluates it.
    bool next_scan_input_ready() const;
    // Puts the results of the running scan not on screen yet into the table. Rows are added a
    // few times a second rather than on every tick, since each addition repaints the table.
    void show_scanned_rows();
    IndicatorScanController& scan_controller() { return *_scan; }

    bool scanning() const;
    // True while a daily update runs and the scan waits for it.
    bool update_running() const;
    bool index_download_running() const;
    std::size_t pending_count() const;
    // Stocks left out of the running scan because their evaluation failed.
    int skipped_count() const;
    // The threads the window's close must stop and wait for; nullptr when idle.
    QThread* history_thread() const;
    QThread* index_history_thread() const;
    // The cache as the page holds it (what the file holds once the writer has caught up).
    const IndicatorScans& scan_cache() const;
    // Blocks until every save handed to the writer has run; for shutdown and tests.
    void wait_for_cache_writes() const;

    void set_question(Question question) { _question = std::move(question); }
    void set_file_chooser(FileChooser chooser) { _choose_file = std::move(chooser); }

    // The widgets, for the window and tests.
    QTableWidget* table() const { return _table; }
    QLabel* status_label() const { return _status; }
    QProgressBar* progress_bar() const { return _progress; }
    QComboBox* filter_box() const { return _filter; }
    QLineEdit* search_field() const { return _search; }
    QPushButton* scan_button() const { return _scan_button; }
    QPushButton* resume_button() const { return _resume_button; }
    QPushButton* load_button() const { return _load_button; }
    QPushButton* import_button() const { return _import_button; }
    QPushButton* update_button() const { return _update_button; }
    QPushButton* index_download_button() const { return _index_download_button; }
    QLabel* last_scan_label() const { return _last_scan; }
    QLabel* index_current_badge() const { return _index_current; }
    QLabel* index_change_badge() const { return _index_change; }
    QLabel* index_rsi_badge() const { return _index_rsi; }
    QLabel* index_hm_badge() const { return _index_hm; }
    QLabel* index_adx_badge() const { return _index_adx; }
    QLabel* index_verdict_badge() const { return _index_verdict; }
    QLabel* index_history_label() const { return _index_history; }
    QLabel* completed_badge() const { return _completed; }
    QLabel* pending_badge() const { return _pending_badge; }
    QLabel* building_badge() const { return _building; }

signals:
    void index_chart_requested(const QString& symbol);
    void stock_chart_requested(const QString& symbol);

private:
    void _build_layout();
    void _build_engines();
    void _show_saved_summary();

    // The scan, as the controller reports it.
    void _scan_button_clicked();
    void _running_changed(bool running);
    void _results_replaced();
    void _result_added(const ScanResult& result);
    void _scan_completed(int count, int skipped);
    void _scan_failed(const QString& reason, int skipped);
    void _refresh_resume_text();
    void _cache_write_done(const QString& problem);
    void _show_progress();
    void _fill_row(int row, const ScanResult& result);
    void _full_render();
    void _sort_and_filter();
    void _apply_filters();
    void _set_status(const QString& text);
    void _refresh_buttons();

    // The index card.
    void _refresh_index_card();

    // The history tools.
    void _start_daily_update(const QStringList& symbols);
    void _update_progress(int current, int total, const QString& symbol, int rows);
    void _update_completed(int imported, int skipped, int failures, int total, bool stopped);
    void _update_failed(const QString& message, bool stopped);
    void _update_ended();
    void _start_index_download();
    void _index_completed(int imported, int skipped, int available);
    void _index_failed(const QString& message);
    void _import_completed(int imported, int skipped);
    void _import_failed(const QString& message);

    IndicatorsPaths _paths;
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    IndexReading _index_reading;
    IndicatorScanController* _scan = nullptr;
    QTimer* _row_timer = nullptr;
    int _sort_column = 0;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;
    QString _cache_problem;
    QString _status_text;

    JobRunner* _history_jobs = nullptr;
    JobRunner* _index_jobs = nullptr;
    bool _importing = false;

    Question _question;
    FileChooser _choose_file;

    QTableWidget* _table = nullptr;
    QLabel* _status = nullptr;
    QProgressBar* _progress = nullptr;
    QComboBox* _filter = nullptr;
    QLineEdit* _search = nullptr;
    QPushButton* _scan_button = nullptr;
    QPushButton* _resume_button = nullptr;
    QPushButton* _load_button = nullptr;
    QPushButton* _import_button = nullptr;
    QPushButton* _update_button = nullptr;
    QPushButton* _index_download_button = nullptr;
    QLabel* _last_scan = nullptr;
    QLabel* _completed = nullptr;
    QLabel* _pending_badge = nullptr;
    QLabel* _building = nullptr;
    QLabel* _index_current = nullptr;
    QLabel* _index_change = nullptr;
    QLabel* _index_rsi = nullptr;
    QLabel* _index_hm = nullptr;
    QLabel* _index_adx = nullptr;
    QLabel* _index_verdict = nullptr;
    QLabel* _index_history = nullptr;
};
