#pragma once
// The program's only top-level window: the navigation row over the stack of seven pages, the
// menus, the status area, the daily chart, and the orderly close. The market cycle (timers,
// jobs, history hand-off, ledger link, data age) is the MarketSession's; the window subscribes
// to it and hands each frame to its pages, which it keeps as one list of MarketPage.

#include "core/fields.h"
#include "ui/market_session.h"
#include "ui/pages/market_page.h"
#include "ui/status_area.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>

#include <functional>
#include <memory>
#include <vector>

class AppSettings;
class DesktopNotices;
class QAction;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QTableWidget;
class QThread;
class QTimer;
class ReplayBar;
class ReplayFrameSource;
struct ReplayMoment;
class Week52Flows;
class JobRunner;
class SymbolActions;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The seven pages in stack order: Scanner, Volume + Price, Watchlist, Portfolio, Indicators,
    // Alerts, Reports (a DashboardPage, VolumePricePage, WatchlistPage, PortfolioPage,
    // IndicatorsPage, AlertsPage and ReportsPage, or pages derived from them), created by the
    // window or by a test that wants its own.
    using PageFactory = std::function<QList<MarketPage*>(QWidget* parent)>;
    // The pages the window builds itself.
    static QList<MarketPage*> default_pages(QWidget* parent);

    explicit MainWindow(const PageFactory& factory = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The market cycle the window shows.
    MarketSession* session() const { return _session; }

    // F5 and the dashboard's "↻ Refresh Now".
    void refresh_market() { _session->refresh_market(); }
    // The refresh period and pause, with their status texts.
    void set_refresh_interval(int milliseconds);
    void set_auto_refresh(bool enabled);
    // Switches the colour theme by catalogue name; an unknown name gives "Graphite Pro". Each
    // page takes the theme's colour roles.
    void apply_theme(const QString& name);
    void show_daily_chart_prompt();
    // The 52-week flows started from the dashboard; each ends with a market refresh.
    void start_week52_update();
    void reload_week52_data();
    void show_manual_week52_entry(const QString& selected_symbol);
    Week52Flows* week52_flows() const { return _week52; }
    void _open_daily_chart(const QString& symbol);
    void _open_daily_chart_from_table(QTableWidget* table, int row, int symbol_column);

    void _report_ui_error(const QString& page_name);
    void _active_page_changed(int index);
    void _portfolio_changed();
    void _keep_window_on_screen();

    // The pages in stack order, and the first of a kind (nullptr when there is none).
    const QList<MarketPage*>& pages() const { return _pages; }
    template <class Page>
    Page* page() const {
        for (MarketPage* candidate : _pages) {
            if (auto* typed = qobject_cast<Page*>(candidate))
                return typed;
        }
        return nullptr;
    }
    QStackedWidget* stack() const { return _stack; }
    // The page on screen.
    MarketPage* current_page() const;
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
    const QHash<QString, QString>& company_names() const { return _company_names; }
    // Called with (symbol, company name) to show a symbol's daily chart.
    void set_chart_opener(std::function<void(const QString&, const QString&)> opener);
    // Background threads the close must stop and wait for, besides the session's jobs.
    void add_close_watch(std::function<QThread*()> thread_of);
    // How long the close waits for each running thread (5000 ms).
    void set_close_wait_ms(int milliseconds) { _close_wait_ms = milliseconds; }

    // A store whose writes or reads keep failing is named in the status area, with the reason,
    // until it works again: `file_name` is the file's name ("psx_history.db"), `problem` empty
    // when the store worked. The session, the pages and the 52-week flows report here (GUI
    // thread only).
    void report_store_state(const QString& file_name, const QString& problem);
    // File name -> problem, for the stores failing now.
    const QMap<QString, QString>& failing_stores() const { return _status->failing_stores(); }
    QLabel* store_problem_label() const { return _status->store_problem_label(); }
    // The settings kept in config/settings.json, and the system notices they switch.
    AppSettings* settings() const { return _settings; }
    DesktopNotices* desktop_notices() const { return _notices; }

    // The status bar's permanent "Data …" text: how old the prices on screen are.
    QLabel* data_age_label() const { return _status->data_age_label(); }
    StatusArea* status_area() const { return _status; }
    // The window's menu actions, by name ("refresh", "find", "daily_chart", "page_1"…"page_7",
    // "desktop_notices", "shortcuts", "about", "restore_portfolio", "exit").
    QAction* action(const QString& name) const { return _actions.value(name); }
    // The text Help > Keyboard Shortcuts shows.
    static QString shortcuts_text();
    void show_keyboard_shortcuts();
    // "File ▸ Restore Portfolio Backup…": the list of the ledger's backups; the chosen one is
    // restored by the Portfolio page, after which every reader of the ledger reads it again.
    void restore_portfolio_backup();
    // "File ▸ Export CSV…": the table of the page on screen that has the focus (or had it
    // last), else its first shown, as CSV to a file the trader picks.
    void export_current_table();
    // Ctrl+D: the chart of the symbol selected on the page on screen, else the symbol prompt.
    void open_selected_daily_chart();
    void focus_search();

    // "File ▸ Replay a Trading Day…": the days with live snapshots, then the replay of the
    // one chosen.
    void show_replay_dialog();
    // Replays the stored day `date` ("YYYY-MM-DD") from its first snapshot: live refreshes
    // pause, the replay bar shows, and the Scanner, Volume + Price and Watchlist show the day.
    // Nothing is written meanwhile. While a live read runs the start waits for its end.
    void start_replay(const QString& date);
    // "Back to Live": the pages show the live market again and a live read starts at once.
    void back_to_live();
    // Shows the replayed snapshot at `index` (a newer request replaces one not yet read).
    void replay_seek(int index);
    bool replaying() const { return _replay_source != nullptr; }
    ReplayBar* replay_bar() const { return _replay_bar; }
    ReplayFrameSource* replay_source() const { return _replay_source; }

signals:
    // A replayed snapshot is on the pages.
    void replay_moment_shown(int index);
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
    // The tables' column states from the settings, saved again as they change.
    void _restore_tables();
    void _connect_session();
    // Start-up: the theme, the refresh period and pause, and the window's layout as saved
    // (defaults for what is not); then the open page is saved whenever it changes.
    void _restore_layout();
    // The window's place, size and maximised state, and the open page, as saved.
    void _restore_window_layout();
    // After AppSettings::reset_layout(): the pages and the window take their defaults.
    void _reset_layout();
    // The window's place and size, or that it is maximised, into the settings.
    void _save_window_place();
    QList<QThread*> _running_threads() const;
    // The session's outcomes, shown.
    void _market_loaded(const MarketFrame& frame);
    void _market_failed();
    void _show_data_age();
    void _portfolio_link_done(bool ok);
    void _link_portfolio();
    // Runs `step`; what it throws is logged under `name` and gives false.
    bool _guarded(const QString& name, const std::function<void()>& step);
    void _show_replay_moment(const ReplayMoment& moment);
    void _replay_read_ended();
    // The symbol actions of every table's row menu (chart, watchlist, alert, trade).
    void _install_symbol_actions();

    QList<MarketPage*> _pages;
    MarketSession* _session = nullptr;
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
    StatusArea* _status = nullptr;
    AppSettings* _settings = nullptr;
    DesktopNotices* _notices = nullptr;
    QHash<QString, QAction*> _actions;
    // Tables where Enter opens the chart of the current row's symbol, with their symbol column.
    QHash<QObject*, int> _chart_tables;
    QComboBox* _theme_selector = nullptr;
    QString _theme_name;
    QTimer* _screen_guard = nullptr;
    Week52Flows* _week52 = nullptr;
    QHash<QString, QString> _company_names;
    std::function<void(const QString&, const QString&)> _chart_opener;
    std::vector<std::function<QThread*()>> _close_watch;
    int _close_wait_ms = 5000;
    ReplayBar* _replay_bar = nullptr;
    // The session owns it while replaying; nullptr when live.
    ReplayFrameSource* _replay_source = nullptr;
    bool _replay_seek_pending = false;
    // Set while saved values are put back, so putting them back saves nothing.
    bool _restoring_layout = false;
    JobRunner* _replay_days = nullptr;
    std::unique_ptr<SymbolActions> _symbol_actions;
};
