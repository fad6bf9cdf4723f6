#pragma once
// The program's only top-level window: the navigation row over the stack of seven pages, the
// timers that drive the market refresh, the fan-out of each refreshed frame to the pages, the
// five-minute hand-off to the history thread, and the orderly close.

#include "core/fields.h"
#include "portal/kse100_index.h"
#include "workers/history_executor.h"
#include "workers/portfolio_link_worker.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AlertsPage;
class AppSettings;
class DashboardPage;
class DesktopNotices;
class IndicatorsPage;
class JobRunner;
class PortfolioPage;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QSpacerItem;
class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QThread;
class QTimer;
class ReportsPage;
class VolumePricePage;
class HistoryWriter;
class Week52Flows;
class WatchlistPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The seven pages, created by the window (or by a test that wants its own pages).
    struct Pages {
        DashboardPage* dashboard = nullptr;
        PortfolioPage* portfolio = nullptr;
        VolumePricePage* volume_price = nullptr;
        WatchlistPage* watchlist = nullptr;
        IndicatorsPage* indicators = nullptr;
        AlertsPage* alerts = nullptr;
        ReportsPage* reports = nullptr;
    };
    using PageFactory = std::function<Pages(QWidget* parent)>;

    // The two stores the history task writes, in order; replaceable for tests.
    struct HistoryStores {
        std::function<void(const MarketFrame&)> save_snapshot;
        std::function<void(const MarketFrame&)> update_daily_candles;
    };
    // Where an index reading becomes today's index candle; replaceable for tests. Runs on the
    // history thread, queued behind the history tasks.
    using IndexCandleStore = std::function<void(const IndexReading&)>;

    explicit MainWindow(const PageFactory& factory = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    void refresh_market();
    // refresh_market for callers whose change must show (the end of a 52-week job, a manual
    // range, a reload): while a refresh runs, one more runs after it instead of being dropped.
    void refresh_market_after_change();
    // Starts one KSE-100 read unless one is running.
    void refresh_kse100();
    void set_refresh_interval(int milliseconds);
    void set_auto_refresh(bool enabled);
    // Switches the colour theme by catalogue name; an unknown name gives "Graphite Pro".
    void apply_theme(const QString& name);
    void show_daily_chart_prompt();
    // The 52-week flows started from the dashboard; each ends with a market refresh.
    void start_week52_update();
    void reload_week52_data();
    void show_manual_week52_entry(const QString& selected_symbol);
    Week52Flows* week52_flows() const { return _week52; }
    void _open_daily_chart(const QString& symbol);
    void _open_daily_chart_from_table(QTableWidget* table, int row, int symbol_column);

    void _market_loaded(const MarketFrame& frame);
    void _market_failed(const QString& message);
    void _kse_loaded(const IndexReading& data);
    void _kse_failed(const QString& message);
    void _persist_market_history(const MarketFrame& records, const HistoryStores& stores);
    void _report_ui_error(const QString& page_name);
    void _active_page_changed(int index);
    void _portfolio_changed();
    void _keep_window_on_screen();
    QString _interval_label() const;

    // State, read by the pages' owners and by tests.
    const Pages& pages() const { return _pages; }
    QStackedWidget* stack() const { return _stack; }
    // The navigation row's page buttons, by stack index; the open page's is checked.
    QButtonGroup* page_buttons() const { return _page_buttons; }
    // The connection text. Where the navigation row is too narrow for it, it shows what fits
    // ending in "…"; its tool tip always holds the whole text.
    QLabel* connection_label() const { return _connection_label; }
    // The title at the start of the navigation row; it makes way for the page buttons on a
    // narrow window.
    QLabel* app_title() const { return _app_title; }
    QComboBox* theme_selector() const { return _theme_selector; }
    const QString& theme_name() const { return _theme_name; }
    QTimer* refresh_timer() const { return _refresh_timer; }
    QTimer* index_timer() const { return _index_timer; }
    bool index_busy() const;
    bool refresh_busy() const;
    QThread* market_thread() const;
    // The holdings and buy zones read from the ledger at its last change (none before the
    // first read ends); every refresh hands these to the dashboard.
    const std::optional<PortfolioLink>& portfolio_link() const { return _portfolio_link; }
    // True while the ledger is being read.
    bool portfolio_link_busy() const;
    // How long a ledger read waits on a file another program has locked.
    void set_portfolio_busy_timeout(std::chrono::milliseconds timeout) {
        _portfolio_busy_timeout = timeout;
    }
    const std::optional<MarketFrame>& last_market_frame() const { return _last_market_frame; }
    int refresh_interval() const { return _refresh_interval; }
    const QHash<QString, QString>& company_names() const { return _company_names; }
    HistoryExecutor& history_executor() { return *_history; }
    void set_history_stores(HistoryStores stores);
    void set_index_candle_store(IndexCandleStore store) { _index_candle_store = std::move(store); }
    // Called with (symbol, company name) to show a symbol's daily chart.
    void set_chart_opener(std::function<void(const QString&, const QString&)> opener);
    // Background threads the close must stop and wait for, besides the window's own jobs.
    void add_close_watch(std::function<QThread*()> thread_of);
    // How long the close waits for each running thread (5000 ms).
    void set_close_wait_ms(int milliseconds) { _close_wait_ms = milliseconds; }

    // A store whose writes or reads keep failing is named in the status area, with the reason,
    // until it works again: `file_name` is the file's name ("psx_history.db"), `problem` empty
    // when the store worked. Any store may report here (GUI thread only).
    void report_store_state(const QString& file_name, const QString& problem);
    // File name -> problem, for the stores failing now.
    const QMap<QString, QString>& failing_stores() const { return _failing_stores; }
    QLabel* store_problem_label() const { return _store_problem_label; }
    // The settings kept in config/settings.json, and the system notices they switch.
    AppSettings* settings() const { return _settings; }
    DesktopNotices* desktop_notices() const { return _notices; }

    // How current the prices on screen are: fresh, older than two refresh intervals, or the
    // last read failed. The status bar's permanent "Data …" text and the connection dot say it.
    enum class DataAge { None, Fresh, Stale, Failed };
    DataAge data_age() const;
    QLabel* data_age_label() const { return _data_age_label; }
    // Re-reads the clock and redraws the age text and the states that follow it.
    void _update_data_age();
    // The window's menu actions, by name ("refresh", "find", "daily_chart", "page_1"…"page_7",
    // "desktop_notices", "shortcuts", "about", "exit").
    QAction* action(const QString& name) const { return _actions.value(name); }
    // The text Help > Keyboard Shortcuts shows.
    static QString shortcuts_text();
    void show_keyboard_shortcuts();
    // Ctrl+D: the chart of the Scanner table's selected row, else the symbol prompt.
    void open_selected_daily_chart();
    void focus_search();

signals:
    // A history task ended; `ok` is false when a store failed (emitted from the history thread).
    void history_task_done(bool ok);
    // A ledger read ended and its result (or, on failure, the last one) is on the dashboard.
    void portfolio_link_done(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_layout();
    void _build_menu();
    void _set_connection_text(const QString& text);
    // Narrow windows: the page buttons keep their whole labels by giving up padding and then
    // the title; the connection text takes what is left.
    void _fit_navigation();
    void _set_navigation_level(int level);
    void _connect_pages();
    void _place_initially();
    QList<QThread*> _running_threads() const;
    void _link_portfolio();
    void _read_portfolio_link();
    void _portfolio_link_loaded(const PortfolioLink& link);
    void _portfolio_link_failed(const QString& message);
    void _portfolio_link_job_ended();
    void _store_index_candle(const IndexCandleStore& store, const IndexReading& data);
    void _guarded(const char* name, const std::function<void()>& step);
    void _market_job_ended();
    QString _ledger_file_name() const;
    void _report_store_state_later(const QString& file_name, const QString& problem);

    Pages _pages;
    QStackedWidget* _stack = nullptr;
    QButtonGroup* _page_buttons = nullptr;
    QLabel* _connection_label = nullptr;
    QLabel* _app_title = nullptr;
    QHBoxLayout* _nav = nullptr;
    QSpacerItem* _title_gap = nullptr;
    QList<QPushButton*> _nav_buttons;
    // 0: title and roomy buttons, 1: title and tight buttons, 2: tight buttons alone.
    int _nav_level = 0;
    // The row's width at each level, with the connection text at its usual length; measured
    // again after a theme switch, since fonts and paddings come from the style sheet.
    QList<int> _nav_widths;
    QLabel* _store_problem_label = nullptr;
    AppSettings* _settings = nullptr;
    DesktopNotices* _notices = nullptr;
    QLabel* _data_age_label = nullptr;
    QTimer* _data_age_timer = nullptr;
    // When the prices on screen were read (UTC); none before the first good read.
    std::optional<QDateTime> _data_time;
    bool _last_read_failed = false;
    QHash<QString, QAction*> _actions;
    // Tables where Enter opens the chart of the current row's symbol, with their symbol column.
    QHash<QObject*, int> _chart_tables;
    QMap<QString, QString> _failing_stores;
    QComboBox* _theme_selector = nullptr;
    QString _theme_name;
    QTimer* _screen_guard = nullptr;
    QTimer* _refresh_timer = nullptr;
    QTimer* _index_timer = nullptr;
    Week52Flows* _week52 = nullptr;

    JobRunner* _market_jobs = nullptr;
    // A change asked for a refresh while one ran: one more follows it.
    bool _refresh_after_current = false;
    // The link step of this refresh failed (logged); the status text says so.
    bool _portfolio_link_failed_now = false;
    std::optional<MarketFrame> _last_market_frame;
    JobRunner* _kse_jobs = nullptr;
    JobRunner* _portfolio_jobs = nullptr;
    std::optional<PortfolioLink> _portfolio_link;
    // A ledger change came while a read ran: read again when it ends.
    bool _portfolio_reread = false;
    // The last read failed (the file was locked or damaged): the next refresh tries again.
    bool _portfolio_link_stale = false;
    std::chrono::milliseconds _portfolio_busy_timeout = PORTFOLIO_BUSY_TIMEOUT;
    QHash<QString, QString> _company_names;
    int _refresh_interval = 30000;
    std::optional<QDateTime> _last_history_hand_off;

    HistoryStores _history_stores;
    IndexCandleStore _index_candle_store;
    std::function<void(const QString&, const QString&)> _chart_opener;
    std::vector<std::function<QThread*()>> _close_watch;
    int _close_wait_ms = 5000;
    // Declared before the executor: the executor's thread, which uses the writer, ends first.
    std::unique_ptr<HistoryWriter> _history_writer;
    std::unique_ptr<HistoryExecutor> _history;
};
