/*
 * Builds the window from its pages, the market session, the settings and the background flows, and
 * carries signals between them. A frame read by the session goes through _market_loaded, which
 * collects company names, links the portfolio and then hands the frame to the pages; a replay
 * swaps the session's source and uses the same route with fewer receivers. Titles, pages, stack
 * indexes and buttons share one order. Saved state is put back before its save signals are
 * connected or under _restoring_layout, so restoring is not taken for a change by the trader.
 * Closing waits for running threads first.
 */
#include "main_window.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/record_keys.h"
#include "core/row_values.h"
#include "pages/alerts_page.h"
#include "pages/dashboard_page.h"
#include "pages/indicators_page.h"
#include "pages/portfolio_page.h"
#include "pages/reports_page.h"
#include "pages/volume_price_page.h"
#include "pages/watchlist_page.h"
#include "ui/app_settings.h"
#include "ui/desktop_notices.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/dialogs/restore_backup_dialog.h"
#include "ui/plain_text.h"
#include "ui/replay_source.h"
#include "ui/status_area.h"
#include "ui/symbol_actions.h"
#include "ui/theme.h"
#include "ui/week52_flows.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/replay_bar.h"
#include "ui/widgets/table_toolkit.h"
#include "ui/window_placement.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {
// The navigation buttons, one per page in stack order; also the names the fan-out logs a page's
// failure under.
constexpr const char* kPageTitles[] = {"Scanner",    "Volume + Price", "Watchlist", "Portfolio",
                                       "Indicators", "Alerts",         "Reports"};
// The page list, the stack, the navigation buttons and the saved open page are matched to the
// titles by position, so a page added in one place has to be added in the others too. The
// constructor refuses a list of another length.
constexpr int kPageCount = int(std::size(kPageTitles));

// Gives symbols one spelling for use as keys and in comparisons: a row's " abc " and a typed ABC
// both become ABC. A blank text becomes empty, which the loops that collect symbols skip.
QString normalised_symbol(const std::string& text) {
    return QString::fromStdString(text).trimmed().toUpper();
}

// A missing key and a value of another JSON type both give an empty text; get() on a number or
// null would throw and end the loop over the rows.
std::string string_field(const MarketRow& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

QString company_name_of(const MarketRow& row) {
    return QString::fromStdString(string_field(row, fields::COMPANY_NAME)).trimmed();
}

// The connection text most often shown; the navigation row is planned to hold it whole.
const QString kUsualConnectionText = QStringLiteral("● Online · 500 symbols");
// The padding of a page button when the row is tight (the style sheet's is roomier).
const QString kTightNavButton = QStringLiteral("padding-left: 7px; padding-right: 7px;");

// The price of `symbol` in the last refreshed frame, when it holds one above 0.
std::optional<double> live_price_of(const std::optional<MarketFrame>& frame,
                                    const QString& symbol) {
    return frame ? price_in_frame(*frame, symbol).price : std::nullopt;
}

}  // namespace

QList<MarketPage*> MainWindow::default_pages(QWidget* parent) {
    auto* dashboard = new DashboardPage(parent);
    auto* portfolio = new PortfolioPage(parent);
    auto* volume_price = new VolumePricePage(parent);
    auto* watchlist = new WatchlistPage(parent);
    auto* indicators = new IndicatorsPage(parent);
    auto* alerts = new AlertsPage(parent);
    // The reports read the portfolio page's ledger, so both show the one file.
    auto* reports = new ReportsPage(portfolio->ledger_path(), PORTFOLIO_BUSY_TIMEOUT, parent);
    // Stack order, which has to match kPageTitles. It differs from the order of creation above,
    // where the portfolio page has to exist before the reports page is given its ledger path.
    return {dashboard, volume_price, watchlist, portfolio, indicators, alerts, reports};
}

MainWindow::MainWindow(const PageFactory& factory, QWidget* parent) : QMainWindow(parent) {
    // The demo's simulated prices live in a folder of their own; the title says whose data is
    // on screen.
    setWindowTitle(demo_data_in_use()
                       ? QStringLiteral("Kestrovane Virellan — Modern Edition — demo data")
                       : QStringLiteral("Kestrovane Virellan — Modern Edition"));
    setMinimumSize(1050, 680);

    // Moves and resizes restart this timer, so a drag ends in one check shortly after its last
    // event instead of one for each step.
    _screen_guard = new QTimer(this);
    _screen_guard->setSingleShot(true);
    connect(_screen_guard, &QTimer::timeout, this, &MainWindow::_keep_window_on_screen);

    // Seeded here so the index has a name even when no market row supplies one.
    _company_names.insert(QString::fromUtf8(KSE100_SYMBOL), QStringLiteral("KSE-100 Index"));
    // Stored as a function so set_chart_opener can replace it. It uses _session, _settings and
    // _theme_name when a chart is opened, not now, which is why it can be set before the session
    // and the settings exist.
    _chart_opener = [this](const QString& symbol, const QString& company) {
        DailyChartDialog dialog(symbol, this, company, DailyChartPaths(),
                                live_price_of(_session->last_market_frame(), symbol), _settings);
        dialog.apply_theme(theme_by_name(_theme_name));
        dialog.exec();
    };

    const auto icon = app_paths().RESOURCE_ROOT / "assets" / "Kestrovane_Virellan.ico";
    if (std::filesystem::exists(icon))
        setWindowIcon(QIcon(QString::fromStdString(icon.string())));

    // Read once here; every change is written in the background.
    _settings = new AppSettings(app_paths().SETTINGS_FILE, this);
    connect(_settings, &AppSettings::save_failed, this, [this](const QString& reason) {
        report_store_state(QStringLiteral("settings.json"), reason);
    });
    connect(_settings, &AppSettings::saved, this,
            [this] { report_store_state(QStringLiteral("settings.json"), QString()); });
    _notices = new DesktopNotices(this, _settings, windowIcon(), this);

    _pages = factory ? factory(this) : default_pages(this);
    // The wiring below names each kind once; a list without one of them is a programming error.
    if (_pages.size() != kPageCount || !page<DashboardPage>() || !page<VolumePricePage>() ||
        !page<WatchlistPage>() || !page<PortfolioPage>() || !page<IndicatorsPage>() ||
        !page<AlertsPage>() || !page<ReportsPage>()) {
        throw std::logic_error("the main window needs its seven pages");
    }
    _session = new MarketSession(page<PortfolioPage>()->ledger_path(), this);
    // The flows reach the pages and the session through these hooks. The symbols are gathered when
    // the hook is called, from the rows the Scanner then holds, in row order and without blanks;
    // the fourth hook asks the session for a new market read after a change.
    _week52 = new Week52Flows(
        this,
        Week52FlowHooks{[this] {
                            QStringList symbols;
                            for (const MarketRow& row : page<DashboardPage>()->current_records()) {
                                const QString symbol =
                                    normalised_symbol(string_field(row, fields::SYMBOL));
                                if (!symbol.isEmpty())
                                    symbols << symbol;
                            }
                            return symbols;
                        },
                        [this](bool active, const QString& text) {
                            page<DashboardPage>()->set_week52_update_state(active, text);
                        },
                        [this](const QString& text, int timeout_ms) {
                            statusBar()->showMessage(text, timeout_ms);
                        },
                        [this] { _session->refresh_market_after_change(); },
                        [this](const QString& file_name, const QString& problem) {
                            report_store_state(file_name, problem);
                        }},
        this);
    // The order matters. The layout creates the stack, buttons and status area that the later
    // steps use; the pages restore their state before their tables do; the session's signals are
    // connected and the saved theme and interval applied before start(), so the first results find
    // their receivers and the right settings.
    _build_layout();
    _connect_pages();
    _restore_tables();
    _connect_session();
    // The watches are functions because these threads come and go: the answer is wanted at the
    // moment of closing, not now. The two replay ones return null while no replay or day list has
    // been asked for.
    add_close_watch([this] { return _week52->job_thread(); });
    add_close_watch([this] { return _week52->entry_thread(); });
    add_close_watch([this] { return _week52->reload_thread(); });
    add_close_watch([] { return csv_import_jobs().thread(); });
    add_close_watch(
        [this] { return _replay_source != nullptr ? _replay_source->ahead_thread() : nullptr; });
    add_close_watch([this] { return _replay_days != nullptr ? _replay_days->thread() : nullptr; });
    _build_menu();
    _install_symbol_actions();
    _restore_layout();
    _session->start();
}

MainWindow::~MainWindow() {
    // No table's menu may reach the pages once they start going.
    if (symbol_menu_provider() == _symbol_actions.get())
        set_symbol_menu_provider(nullptr);
    // The stack announces the pages going away while the base classes delete them; nothing of
    // this window may answer by then.
    disconnect(_stack, nullptr, this, nullptr);
    // The session's jobs and history thread end while the pages their results reach still exist.
    delete _session;
    _session = nullptr;
}

MarketPage* MainWindow::current_page() const {
    return qobject_cast<MarketPage*>(_stack->currentWidget());
}

void MainWindow::_build_layout() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);

    auto* nav = new QHBoxLayout();
    _nav = nav;
    _app_title = new QLabel(QStringLiteral("Kestrovane Virellan"), central);
    _app_title->setObjectName(QStringLiteral("AppTitle"));
    nav->addWidget(_app_title);
    nav->addSpacing(24);
    // The spacer just added is the last item of the row; it is remembered so that
    // _set_navigation_level can shrink it together with the title. The layout keeps owning it.
    _title_gap = nav->itemAt(nav->count() - 1)->spacerItem();

    _stack = new QStackedWidget(central);
    // The stack follows the list; the window builds the portfolio page before the reports page
    // so the reports can share its store, and hands them over in stack order.
    // The open page's button stays checked, however the page was opened.
    _page_buttons = new QButtonGroup(central);
    _page_buttons->setExclusive(true);
    for (int i = 0; i < _pages.size(); ++i) {
        // The stack index is also the button's id, which the menu and the currentChanged handler
        // use to get from a page to its button.
        const int index = _stack->addWidget(_pages[i]);
        auto* button = new QPushButton(QString::fromUtf8(kPageTitles[i]), central);
        button->setObjectName(QStringLiteral("TopNav"));
        button->setCheckable(true);
        // Never narrower than the label: the row gives up padding and the title instead.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _nav_buttons.append(button);
        _page_buttons->addButton(button, index);
        connect(button, &QPushButton::clicked, this,
                [this, index] { _stack->setCurrentIndex(index); });
        nav->addWidget(button);
    }
    // Set by hand because the stack chose its first page while it was being filled, before the
    // connection below existed.
    _page_buttons->button(_stack->currentIndex())->setChecked(true);
    connect(_stack, &QStackedWidget::currentChanged, _page_buttons, [this](int index) {
        if (QAbstractButton* button = _page_buttons->button(index))
            button->setChecked(true);
    });
    auto* chart_button = new QPushButton(QStringLiteral("Daily Chart"), central);
    chart_button->setObjectName(QStringLiteral("TopNav"));
    chart_button->setToolTip(
        QStringLiteral("Open daily candles, support/resistance and technical intelligence"));
    connect(chart_button, &QPushButton::clicked, this, &MainWindow::show_daily_chart_prompt);
    chart_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This button shares the padding changes of the page buttons but stays out of _page_buttons:
    // it opens a dialog, so it must not take the check mark from the open page.
    _nav_buttons.append(chart_button);
    nav->addWidget(chart_button);
    nav->addStretch(1);

    _connection_label = new ElidingLabel(central);
    _connection_label->setObjectName(QStringLiteral("Muted"));
    _connection_label->setTextFormat(Qt::PlainText);
    _set_connection_text(QStringLiteral("● Connecting"));
    nav->addWidget(_connection_label);

    _theme_selector = new QComboBox(central);
    _theme_selector->setObjectName(QStringLiteral("ThemeSelector"));
    // Its longest name stays readable however narrow the window.
    _theme_selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _theme_selector->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _theme_selector->addItems(THEMES.names());
    // Connected after the names are added, since the first item added becomes current and would
    // otherwise apply that theme and save it over the trader's own.
    connect(_theme_selector, &QComboBox::currentTextChanged, this, &MainWindow::apply_theme);
    nav->addWidget(_theme_selector);

    layout->addLayout(nav);
    // Across the window, under the navigation, while a stored day is replayed.
    _replay_bar = new ReplayBar(central);
    _replay_bar->hide();
    connect(_replay_bar, &ReplayBar::seek_requested, this, &MainWindow::replay_seek);
    connect(_replay_bar, &ReplayBar::back_to_live_requested, this, &MainWindow::back_to_live);
    layout->addWidget(_replay_bar);
    layout->addWidget(_stack, 1);
    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("Kestrovane Modern UI ready"));
    _status = new StatusArea(statusBar());

    connect(_stack, &QStackedWidget::currentChanged, this, &MainWindow::_active_page_changed);
}

void MainWindow::_build_menu() {
    auto add = [this](QMenu* menu, const QString& name, const QString& text,
                      const QKeySequence& keys, auto&& slot) {
        QAction* action = menu->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        _actions.insert(name, action);
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("replay_day"), QStringLiteral("&Replay a Trading Day…"),
        QKeySequence(), [this] { show_replay_dialog(); });
    add(file, QStringLiteral("restore_portfolio"), QStringLiteral("&Restore Portfolio Backup…"),
        QKeySequence(), [this] { restore_portfolio_backup(); });
    add(file, QStringLiteral("export_csv"), QStringLiteral("&Export CSV…"), QKeySequence(),
        [this] { export_current_table(); });
    file->addSeparator();
    add(file, QStringLiteral("exit"), QStringLiteral("E&xit"), QKeySequence(), [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, QStringLiteral("refresh"), QStringLiteral("&Refresh Market"),
        QKeySequence(Qt::Key_F5), [this] { _session->refresh_market(); });
    add(view, QStringLiteral("find"), QStringLiteral("&Find Symbol"),
        QKeySequence(Qt::CTRL | Qt::Key_F), [this] { focus_search(); });
    add(view, QStringLiteral("daily_chart"), QStringLiteral("&Daily Chart"),
        QKeySequence(Qt::CTRL | Qt::Key_D), [this] { open_selected_daily_chart(); });
    view->addSeparator();
    for (int index = 0; index < _stack->count(); ++index) {
        const QString label = _page_buttons->button(index)->text();
        // Index 2 gives the name page_3, the text &3 Watchlist and Ctrl+3. The digit keys have
        // consecutive codes from Key_1, so this holds for up to nine pages.
        add(view, QStringLiteral("page_%1").arg(index + 1),
            QStringLiteral("&%1 %2").arg(index + 1).arg(label),
            QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)),
            [this, index] { _stack->setCurrentIndex(index); });
    }
    view->addSeparator();
    view->addAction(_notices->toggle_action());
    _actions.insert(QStringLiteral("desktop_notices"), _notices->toggle_action());
    add_alert_sound_menu(view, page<AlertsPage>()->sounds(), *_settings);
    view->addSeparator();
    add(view, QStringLiteral("reset_layout"), QStringLiteral("Reset &Layout"), QKeySequence(),
        [this] { _settings->reset_layout(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("shortcuts"), QStringLiteral("&Keyboard Shortcuts"), QKeySequence(),
        [this] { show_keyboard_shortcuts(); });
    add(help, QStringLiteral("about"), QStringLiteral("&About"), QKeySequence(), [this] {
        open_plain_message(
            this, QMessageBox::Information, QStringLiteral("Kestrovane"),
            QStringLiteral(
                "Kestrovane Virellan\nModern Qt Edition with integrated Portfolio Intelligence."));
    });
}

// The tab parts the keys from their meaning. The page names after Ctrl+7 repeat kPageTitles by
// hand, so a changed page order has to be changed here too.
QString MainWindow::shortcuts_text() {
    return QStringLiteral(
        "F5\tRefresh the market now\n"
        "Ctrl+F\tSearch a symbol on the Scanner\n"
        "Ctrl+D\tDaily chart of the selected symbol\n"
        "Ctrl+1 … Ctrl+7\tScanner, Volume + Price, Watchlist, Portfolio, Indicators, Alerts, "
        "Reports\n"
        "Enter\tDaily chart of the table row\n"
        "Ctrl+C\tCopy the selected table rows, with their headings\n"
        "Escape\tClose the dialog\n"
        "Alt+letter\tOpen a menu (File, View, Help)");
}

void MainWindow::show_keyboard_shortcuts() {
    open_plain_message(this, QMessageBox::Information, QStringLiteral("Keyboard Shortcuts"),
                       shortcuts_text());
}

void MainWindow::focus_search() {
    auto* dashboard = page<DashboardPage>();
    _stack->setCurrentWidget(dashboard);
    QLineEdit* search = dashboard->search_box();
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

void MainWindow::open_selected_daily_chart() {
    const MarketPage* shown = current_page();
    const QString symbol = shown != nullptr ? shown->selected_symbol() : QString();
    if (!symbol.isEmpty()) {
        _open_daily_chart(symbol);
        return;
    }
    show_daily_chart_prompt();
}

// Lets plain Enter on a chart table do what a double click does, with the symbol column taken from
// _chart_tables. The cast to a table holds because _connect_pages puts nothing but tables into
// that map. Returning true ends the key press here; with no current row it goes on to the table as
// usual.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && _chart_tables.contains(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            auto* table = static_cast<QTableWidget*>(watched);
            if (table->currentRow() >= 0) {
                _open_daily_chart_from_table(table, table->currentRow(),
                                             _chart_tables.value(watched));
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::_connect_pages() {
    auto* dashboard = page<DashboardPage>();
    auto* portfolio = page<PortfolioPage>();
    auto* volume_price = page<VolumePricePage>();
    auto* watchlist = page<WatchlistPage>();
    auto* indicators = page<IndicatorsPage>();
    auto* alerts = page<AlertsPage>();
    for (MarketPage* each : _pages) {
        // What a page keeps across runs (its filters and dividers) comes back before the window
        // shows and is saved, in the background, as soon as it changes; putting it back (at
        // start or after Reset Layout) saves nothing.
        each->restore_state(*_settings);
        // Connected after the first restore, so putting the state back at start raises no save; a
        // later Reset Layout runs with the connection in place and relies on the flag.
        connect(each, &MarketPage::state_changed, _settings, [this, each] {
            if (!_restoring_layout)
                each->save_state(*_settings);
        });
        connect(each, &MarketPage::store_state_changed, this, &MainWindow::report_store_state);
    }
    connect(portfolio, &PortfolioPage::restore_requested, this,
            &MainWindow::restore_portfolio_backup);
    // The reports are read again at once, but holdings and buy zones have to wait for the
    // session's read of the ledger and arrive through _portfolio_link_done.
    connect(portfolio, &PortfolioPage::ledger_restored, this, [this] {
        _session->ledger_changed();
        page<ReportsPage>()->refresh_view();
        statusBar()->showMessage(QStringLiteral("Portfolio backup restored · Portfolio, Reports "
                                                "and Buy Zones refreshed"),
                                 8000);
    });
    connect(dashboard, &DashboardPage::refresh_requested, _session, &MarketSession::refresh_market);
    connect(dashboard, &DashboardPage::refresh_interval_changed, this,
            &MainWindow::set_refresh_interval);
    connect(dashboard, &DashboardPage::auto_refresh_toggled, this, &MainWindow::set_auto_refresh);
    connect(dashboard, &DashboardPage::week52_update_requested, this,
            &MainWindow::start_week52_update);
    connect(dashboard, &DashboardPage::week52_manual_requested, this,
            &MainWindow::show_manual_week52_entry);
    connect(dashboard, &DashboardPage::week52_reload_requested, this,
            &MainWindow::reload_week52_data);
    connect(dashboard, &DashboardPage::portfolio_requested, this,
            [this, portfolio] { _stack->setCurrentWidget(portfolio); });
    // The number is the column that holds the symbol in that table. Enter and double click both
    // read the symbol from it, so a table rebuilt with its symbol elsewhere needs the new number
    // here.
    const std::pair<QTableWidget*, int> chart_tables[] = {{dashboard->table, 1},
                                                          {dashboard->my_table, 0},
                                                          {portfolio->table, 0},
                                                          {volume_price->table, 1}};
    for (const auto& [table, column] : chart_tables) {
        _chart_tables.insert(table, column);
        table->installEventFilter(this);
        connect(table, &QTableWidget::cellDoubleClicked, this,
                [this, table = table, column = column](int row, int) {
                    _open_daily_chart_from_table(table, row, column);
                });
    }
    // Emitted on the history thread, so queued: a new snapshot makes the bands worth reading again.
    connect(_session, &MarketSession::history_task_done, volume_price,
            &VolumePricePage::history_changed);

    connect(watchlist, &WatchlistPage::symbol_open_requested, this, &MainWindow::_open_daily_chart);
    connect(watchlist, &WatchlistPage::call_alert_generated, this,
            [this, dashboard, alerts](const QString& category, const QString& message) {
                alerts->sounds().play(AlertSounds::group_call_kind(category));
                dashboard->add_notification(message, category);
                _notices->notify(DesktopNotices::group_call_title(category), message);
            });
    connect(indicators, &IndicatorsPage::index_chart_requested, this,
            &MainWindow::_open_daily_chart);
    connect(indicators, &IndicatorsPage::stock_chart_requested, this,
            &MainWindow::_open_daily_chart);
    connect(portfolio, &PortfolioPage::portfolio_changed, this, &MainWindow::_portfolio_changed);
    // Queued: an alert found during a refresh's fan-out is announced after that refresh has put
    // its own "Last refresh" text up, so the announcement is what stays.
    connect(
        alerts, &AlertsPage::alert_triggered, this,
        [this, dashboard](const QString& text) {
            statusBar()->showMessage(text);
            dashboard->add_notification(text);
            _notices->notify(QStringLiteral("Stock Alert"), text);
        },
        Qt::QueuedConnection);
    connect(dashboard, &DashboardPage::notification_generated, alerts,
            &AlertsPage::record_scanner_event);
    // The feed's noise control is kept in the settings file.
    NotificationFeed* feed = dashboard->feed();
    // Set before filter_changed is connected, so loading the saved filter does not write it back.
    feed->set_filter(FeedFilter::from_json(_settings->feed_filter()));
    feed->set_row_lookup([dashboard](const QString& symbol) {
        return NotificationFeed::find_row(dashboard->current_records(), symbol);
    });
    connect(feed, &NotificationFeed::filter_changed, _settings,
            [this](const FeedFilter& filter) { _settings->set_feed_filter(filter.to_json()); });
    // The indicator alerts read the newest scan results and the Volume + Price scores.
    alerts->set_scan_source([indicators] { return &indicators->scan_controller().results(); });
    // Both sources hand out a pointer into the page's own results rather than a copy, so what the
    // alerts read is what that page holds at the moment they ask.
    alerts->set_kv_source([volume_price] { return &volume_price->result(); });
}

// ---- the session, shown -----------------------------------------------------------------

void MainWindow::_restore_tables() {
    // After the pages' own restore_state: a table's columns come back as the trader left them
    // and are saved whenever they change.
    for (MarketPage* each : _pages) {
        for (TableToolkit* toolkit : each->findChildren<TableToolkit*>()) {
            // An empty saved state means the columns stay as built. Saving is connected only
            // afterwards, so a signal raised while restoring is not written back.
            const nlohmann::ordered_json saved = _settings->table_state(toolkit->key());
            if (!saved.empty())
                toolkit->restore(saved);
            connect(toolkit, &TableToolkit::state_changed, _settings, [this, toolkit] {
                _settings->set_table_state(toolkit->key(), toolkit->state());
            });
            // The defaults again, without saving them: the reset has just forgotten the states.
            connect(_settings, &AppSettings::layout_reset, toolkit,
                    [toolkit] { toolkit->restore(nlohmann::ordered_json()); });
            // The watch list lives as long as the window, so the toolkit is held weakly: once it
            // is gone the watch answers null, meaning nothing to wait for.
            add_close_watch([toolkit = QPointer<TableToolkit>(toolkit)] {
                return toolkit != nullptr ? toolkit->export_thread() : nullptr;
            });
        }
    }
}

void MainWindow::export_current_table() {
    TableToolkit* toolkit = TableToolkit::preferred_in(current_page());
    if (toolkit == nullptr) {
        statusBar()->showMessage(QStringLiteral("This page has no table to export"), 5000);
        return;
    }
    toolkit->export_csv();
}

void MainWindow::_connect_session() {
    connect(_session, &MarketSession::refresh_started, this,
            [this] { _set_connection_text(QStringLiteral("● Scanning in background")); });
    connect(_session, &MarketSession::market_loaded, this, &MainWindow::_market_loaded);
    connect(_session, &MarketSession::market_failed, this, &MainWindow::_market_failed);
    connect(_session, &MarketSession::data_age_changed, this, &MainWindow::_show_data_age);
    connect(_session, &MarketSession::store_state, this, &MainWindow::report_store_state);
    connect(_session, &MarketSession::portfolio_link_done, this, &MainWindow::_portfolio_link_done);
    // An index reading takes two routes: the dashboard shows it on index_loaded, while the
    // Indicators page waits for index_stored.
    connect(_session, &MarketSession::index_loaded, this, [this](const IndexReading& reading) {
        page<DashboardPage>()->update_kse100(reading, true);
    });
    connect(_session, &MarketSession::index_failed, this, [this] {
        // The dashboard keeps its last good reading and marks it as not live.
        page<DashboardPage>()->update_kse100(IndexReading(), false);
        page<IndicatorsPage>()->update_index(IndexReading());
    });
    // Used for a failed store and for an exception in the Indicators page alike: in both cases the
    // reading has not fully reached that page.
    auto skipped = [this](const QString& problem) {
        statusBar()->showMessage(
            QStringLiteral("KSE-100 intelligence update skipped: %1").arg(problem), 10000);
    };
    connect(_session, &MarketSession::index_store_failed, this, skipped);
    connect(_session, &MarketSession::index_stored, this,
            [this, skipped](const IndexReading& reading) {
                try {
                    page<IndicatorsPage>()->update_index(reading);
                } catch (const std::exception& error) {
                    skipped(QString::fromUtf8(error.what()));
                }
            });
}

// Runs one page's share of the work so that its failure stays its own: an exception of whatever
// type is logged under the name and turned into false, and the caller goes on with the next page.
bool MainWindow::_guarded(const QString& name, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (...) {
        _report_ui_error(name);
        return false;
    }
}

// Has to be called from inside a catch block, as _guarded does: outside one
// std::current_exception() is null and there is nothing to describe.
void MainWindow::_report_ui_error(const QString& page_name) {
    append_error_log((page_name + QStringLiteral(" update")).toStdString(),
                     describe_exception(std::current_exception()));
}

void MainWindow::_market_loaded(const MarketFrame& frame) {
    for (const MarketRow& row : frame) {
        const QString symbol = normalised_symbol(string_field(row, fields::SYMBOL));
        const QString name = company_name_of(row);
        if (!symbol.isEmpty() && !name.isEmpty())
            _company_names.insert(symbol, name);
    }

    // A link step that fails (logged) leaves the status text saying the portfolio is not linked.
    const bool link_ok =
        _guarded(QStringLiteral("Portfolio history link"), [&] { _link_portfolio(); });

    MarketPage* shown = current_page();
    // Names and the portfolio link above are taken up for replayed frames as well. Returning from
    // this branch keeps the live fan-out and the Last refresh text below to live frames.
    if (replaying()) {
        // A replayed snapshot: the Scanner has taken its moment already; the page on screen
        // shows it when it shows a replay. No page does its hidden work (call peaks, alerts).
        if (shown != nullptr && shown->shows_replay() && shown != page<DashboardPage>())
            _guarded(QStringLiteral("Active page"), [&] { shown->update_market(frame); });
        _set_connection_text(QStringLiteral("● Replay · %1 symbols").arg(frame.size()));
        return;
    }

    // The pages that follow every refresh first, then the page on screen, then what the hidden
    // pages do with a refresh; each guarded by itself, so one failing page stops no other.
    for (int i = 0; i < _pages.size(); ++i) {
        MarketPage* each = _pages[i];
        if (each->follows_every_refresh())
            _guarded(QString::fromUtf8(kPageTitles[i]), [&] { each->update_market(frame); });
    }
    if (shown != nullptr && !shown->follows_every_refresh())
        _guarded(QStringLiteral("Active page"), [&] { shown->update_market(frame); });
    // With the two steps above, a page gets one call per live frame: update_market if it follows
    // every refresh or is on screen, market_while_hidden otherwise. The conditions exclude each
    // other, so a page is not drawn twice.
    for (MarketPage* each : _pages) {
        if (each != shown && !each->follows_every_refresh())
            _guarded(each->hidden_work_name(), [&] { each->market_while_hidden(frame); });
    }

    _set_connection_text(QStringLiteral("● Online · %1 symbols").arg(frame.size()));
    // Two things can spoil the link: the session's read may be out of date, or handing it to the
    // dashboard may have failed just now. The text says linked only if neither happened.
    const bool linked = !_session->portfolio_link_stale() && link_ok;
    statusBar()->showMessage(
        QStringLiteral("Last refresh: %1 · %2 · Auto refresh %3")
            .arg(QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP")),
                 linked ? QStringLiteral("Portfolio linked")
                        : QStringLiteral("Portfolio not linked"),
                 _session->interval_label()));
}

void MainWindow::_market_failed() {
    _set_connection_text(QStringLiteral("● Temporary market-data delay"));
    statusBar()->showMessage(
        QStringLiteral("Market data is temporarily delayed. Retrying automatically."));
}

void MainWindow::_show_data_age() {
    using DataAge = MarketSession::DataAge;
    const DataAge state = _session->data_age();
    // In a replay the time shown is that of the replayed moment, otherwise that of the live data.
    // An empty colour puts the label back to its theme style.
    const QString colour = _status->show_data_age(
        state, state == DataAge::Replay ? _session->replay_time() : _session->data_time(),
        theme_by_name(_theme_name));
    // The connection text takes the same colour, not the weight: the navigation row is tight.
    // Otherwise it keeps the muted style (every theme's muted text reads on its background).
    _connection_label->setStyleSheet(colour.isEmpty() ? QString()
                                                      : QStringLiteral("color: %1;").arg(colour));
    // Other states, Replay among them, leave the dashboard's delay mark as it was.
    if (state == DataAge::Stale || state == DataAge::Failed) {
        page<DashboardPage>()->set_market_delayed(true);
    } else if (state == DataAge::Fresh) {
        page<DashboardPage>()->set_market_delayed(false);
    }
}

void MainWindow::report_store_state(const QString& file_name, const QString& problem) {
    _status->report_store_state(file_name, problem);
}

// Brings the application style sheet, the pages' own colours, the status area and the navigation
// widths in line with one theme, in that order. An unknown name is replaced by the default, which
// is also what gets saved.
void MainWindow::apply_theme(const QString& name) {
    const Theme& theme = theme_by_name(name);
    _theme_name = THEMES.contains(name) ? name : DEFAULT_THEME_NAME;
    // When the call comes from elsewhere than the selector, the selector is moved along silently;
    // its currentTextChanged would otherwise call this method a second time.
    if (_theme_selector != nullptr && _theme_selector->currentText() != _theme_name) {
        const QSignalBlocker quiet(_theme_selector);
        _theme_selector->setCurrentText(_theme_name);
    }
    if (!_restoring_layout)
        _settings->set_theme(_theme_name);
    qApp->setStyleSheet(stylesheet(theme));
    // The pages colour figures themselves, from the theme's roles and signal colours.
    for (MarketPage* each : _pages)
        each->apply_theme(theme);
    if (_status != nullptr) {
        _status->apply_theme(theme);
        _show_data_age();
    }
    // Fonts and paddings may differ: the navigation row is measured again.
    _nav_widths.clear();
    _fit_navigation();
}

void MainWindow::_set_connection_text(const QString& text) {
    _connection_label->setText(text);
    _connection_label->setToolTip(text);
}

// Level 0 is the roomy row, level 1 tightens the buttons' padding, and level 2 also hides the
// title and its gap.
void MainWindow::_set_navigation_level(int level) {
    if (level == _nav_level)
        return;
    _nav_level = level;
    const bool tight = level >= 1;
    for (QPushButton* button : _nav_buttons)
        button->setStyleSheet(tight ? kTightNavButton : QString());
    _app_title->setVisible(level < 2);
    _title_gap->changeSize(level < 2 ? 24 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // A spacer changed with changeSize does not tell its layout, so the row is made to measure
    // itself again.
    _nav->invalidate();
}

void MainWindow::_fit_navigation() {
    // Measured once shown: the title takes its font from the style sheet only when polished.
    if (_nav == nullptr || centralWidget() == nullptr || !isVisible())
        return;
    // Each level is applied in turn to measure it, then the former one is put back. The three
    // widths are kept until a theme change clears them, so a resize costs no more than a
    // comparison.
    if (_nav_widths.isEmpty()) {
        // What each level needs, with the connection text at its usual length.
        const QFontMetrics metrics = _connection_label->fontMetrics();
        // The label's width apart from its text, plus the width of the usual text. With a size
        // hint of 130, a current text of 120 and a usual text of 170 this gives 180, so a short
        // status does not make the row look roomier than it will be.
        const int usual = _connection_label->sizeHint().width() -
                          metrics.horizontalAdvance(_connection_label->text()) +
                          metrics.horizontalAdvance(kUsualConnectionText);
        const int kept = _nav_level;
        for (int level = 0; level < 3; ++level) {
            _set_navigation_level(level);
            // Needed because _set_navigation_level returns early when the level is already the
            // current one, and then the row could answer with an old size.
            _nav->invalidate();
            _nav_widths.append(_nav->sizeHint().width() - _connection_label->sizeHint().width() +
                               usual);
        }
        _set_navigation_level(kept);
    }
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int room = centralWidget()->width() - margins.left() - margins.right();
    int level = 0;
    // Takes the roomiest level that fits. With widths 1200, 1130 and 950, a room of 1150 gives
    // level 1 and one of 1100 gives level 2; level 2 is also the answer when nothing fits.
    while (level < 2 && _nav_widths.value(level) > room)
        ++level;
    _set_navigation_level(level);
}

// ---- interval and pause -----------------------------------------------------------------

void MainWindow::set_refresh_interval(int milliseconds) {
    _session->set_refresh_interval(milliseconds);
    // What is saved is the interval the session reports after the call, not the argument, so the
    // settings hold the one in force.
    _settings->set_refresh_interval_ms(_session->refresh_interval());
    statusBar()->showMessage(
        QStringLiteral("Auto refresh changed to %1").arg(_session->interval_label()));
}

void MainWindow::set_auto_refresh(bool enabled) {
    _session->set_auto_refresh(enabled);
    _settings->set_auto_refresh_paused(!enabled);
    if (enabled) {
        statusBar()->showMessage(
            QStringLiteral("Auto refresh resumed · %1").arg(_session->interval_label()));
    } else {
        statusBar()->showMessage(
            QStringLiteral("Auto refresh paused · manual refresh remains available"));
    }
}

// ---- pages ------------------------------------------------------------------------------

void MainWindow::_active_page_changed(int index) {
    auto* shown = qobject_cast<MarketPage*>(_stack->widget(index));
    const auto& frame = _session->last_market_frame();
    // A page that is not on screen gets no update_market unless it follows every refresh, so it is
    // brought up to date when opened. Followers already have the frame, and before the first read
    // there is nothing to give.
    if (shown == nullptr || shown->follows_every_refresh() || !frame)
        return;
    // While replaying, only a page that shows a replay takes the replayed rows.
    if (replaying() && !shown->shows_replay())
        return;
    _guarded(QStringLiteral("Opened page"), [&] { shown->update_market(*frame); });
}

// Called from both ends, when a frame arrives and when a ledger read ends, because either can come
// first; with no read finished yet it changes nothing and still counts as a success in _guarded.
void MainWindow::_link_portfolio() {
    const auto& link = _session->portfolio_link();
    if (!link)
        return;  // the first read has not ended yet
    auto* dashboard = page<DashboardPage>();
    dashboard->my_stocks()->set_day_positions(link->day, link->day_date);
    dashboard->set_portfolio_holdings(link->holdings);
    dashboard->set_previous_buy_zones(link->buy_zones);
}

void MainWindow::_portfolio_link_done(bool ok) {
    if (ok) {
        _guarded(QStringLiteral("Portfolio history link"), [&] { _link_portfolio(); });
        // The scanner shows holdings and buy zones through its rows, so the rows it holds are
        // drawn again with the new ones.
        auto* dashboard = page<DashboardPage>();
        if (const MarketFrame* frame = dashboard->frame()) {
            _guarded(QStringLiteral("Scanner"), [&] { dashboard->update_market(*frame); });
        }
    }
    emit portfolio_link_done(ok);
}

// The window's half of a restore: the dialog picks a copy and the portfolio page puts it back. A
// false from restore_from brings the request to try again; a finished restore is followed up by
// the ledger_restored handler in _connect_pages.
void MainWindow::restore_portfolio_backup() {
    auto* portfolio = page<PortfolioPage>();
    RestoreBackupDialog dialog(list_backups(portfolio->ledger_path(), true), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    if (!portfolio->restore_from(*dialog.chosen()))
        open_plain_message(this, QMessageBox::Information,
                           QStringLiteral("Restore Portfolio Backup"),
                           QStringLiteral("A backup of the portfolio is being written; try again "
                                          "in a moment."));
}

void MainWindow::_portfolio_changed() {
    // The holdings and buy zones reach the dashboard (which then redraws its rows) when the
    // read of the changed ledger ends.
    _session->ledger_changed();
    page<ReportsPage>()->refresh_view();
    statusBar()->showMessage(page<PortfolioPage>()->change_status(), 8000);
}

// ---- 52-week ranges --------------------------------------------------------------------

void MainWindow::start_week52_update() {
    _week52->start_week52_update();
}
void MainWindow::reload_week52_data() {
    _week52->reload_week52_data();
}
void MainWindow::show_manual_week52_entry(const QString& selected_symbol) {
    _week52->show_manual_week52_entry(selected_symbol);
}

// ---- daily chart ------------------------------------------------------------------------

void MainWindow::_install_symbol_actions() {
    // The provider is set through a free function and points at an object this window owns, which
    // is why the destructor takes it back, and does so only if it is still this one.
    _symbol_actions = std::make_unique<SymbolActions>(*this);
    set_symbol_menu_provider(_symbol_actions.get());
}

void MainWindow::set_chart_opener(std::function<void(const QString&, const QString&)> opener) {
    _chart_opener = std::move(opener);
}

void MainWindow::_open_daily_chart_from_table(QTableWidget* table, int row, int symbol_column) {
    if (table == nullptr)
        return;
    const QTableWidgetItem* item = table->item(row, symbol_column);
    if (item == nullptr)
        return;
    const QString symbol = item->text().trimmed().toUpper();
    if (!symbol.isEmpty())
        _open_daily_chart(symbol);
}

void MainWindow::_open_daily_chart(const QString& requested) {
    const QString symbol = requested.trimmed().toUpper();
    if (symbol.isEmpty())
        return;
    // Names normally come from the market frames. A symbol not met there is looked for in the
    // Indicators page's rows, and a name found is remembered; an empty one is not, so the next
    // chart of that symbol looks again.
    if (!_company_names.contains(symbol)) {
        // The first row of the Indicators page's rows that lists the symbol names it.
        const auto* indicators = page<IndicatorsPage>();
        const QString name = [&] {
            // The lambda's return leaves both loops at the first row with the symbol, market_rows
            // before results, even if that row has no name.
            for (const MarketFrame* rows : {&indicators->market_rows, &indicators->results}) {
                for (const MarketRow& row : *rows) {
                    if (normalised_symbol(string_field(row, fields::SYMBOL)) == symbol)
                        return company_name_of(row);
                }
            }
            return QString();
        }();
        if (!name.isEmpty())
            _company_names.insert(symbol, name);
    }
    if (_chart_opener)
        _chart_opener(symbol, _company_names.value(symbol));
}

void MainWindow::show_daily_chart_prompt() {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Daily Chart Intelligence"));
    dialog.setLabelText(QStringLiteral("Stock symbol:"));
    dialog.setTextValue(page<DashboardPage>()->selected_symbol());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString symbol = dialog.textValue().trimmed().toUpper();
    if (!symbol.isEmpty())
        _open_daily_chart(symbol);
}

// ---- replay of a stored day -------------------------------------------------------------

void MainWindow::show_replay_dialog() {
    ReplayDayDialog dialog(this);
    if (_replay_days == nullptr)
        _replay_days = new JobRunner(this);
    auto* worker = new StoredDaysWorker(app_paths().HISTORY_DB_FILE);
    // The read runs in the background and can end after the dialog has closed. The dialog lives on
    // the stack, so both answers go through a weak pointer that turns null with it.
    QPointer<ReplayDayDialog> shown(&dialog);
    connect(worker, &StoredDaysWorker::completed, this,
            [shown](const std::vector<StoredDay>& days) {
                if (shown)
                    shown->set_days(days);
            });
    connect(worker, &StoredDaysWorker::failed, this, [shown](const QString& message) {
        if (shown)
            shown->show_problem(message);
    });
    // Started before exec(), whose event loop then delivers the days to the open dialog. A refusal
    // is shown as an earlier read still going.
    if (!_replay_days->start(worker))
        dialog.show_problem(QStringLiteral("the days are still being read; try again"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString date = dialog.chosen_date();
    if (!date.isEmpty())
        start_replay(date);
}

void MainWindow::start_replay(const QString& date) {
    dashboard_rules::BuyZoneLevels zones;
    if (const auto& link = _session->portfolio_link())
        zones = dashboard_rules::buy_zone_levels(link->buy_zones);
    auto book = std::make_shared<ReplayBook>(date, app_paths().HISTORY_DB_FILE,
                                             app_paths().WEEK52_CACHE_FILE, std::move(zones),
                                             _company_names);
    auto source = std::make_unique<ReplayFrameSource>(book);
    // The plain pointer is taken before the source is moved into the session, which owns it from
    // then on; the connections below and _replay_source use it.
    ReplayFrameSource* replay = source.get();
    const bool was_replaying = replaying();
    if (!_session->begin_replay(std::move(source))) {
        // A read runs (live or replayed); the replay starts once it has ended.
        statusBar()->showMessage(QStringLiteral("Finishing the current market read…"));
        // The source made here is not kept: the whole start runs again after 200 ms, with a new
        // book and the buy zones and names of that time.
        QTimer::singleShot(200, this, [this, date] { start_replay(date); });
        return;
    }
    _replay_source = replay;
    _replay_seek_pending = false;
    // Connected before the refresh_market() at the end, so the first moment is not missed.
    connect(replay, &ReplayFrameSource::moment_loaded, this, &MainWindow::_show_replay_moment);
    connect(replay, &FrameSource::failed, this, [this](const QString& message) {
        _replay_bar->show_problem(message);
        statusBar()->showMessage(QStringLiteral("Replay: %1").arg(message));
    });
    connect(replay, &FrameSource::read_ended, this, &MainWindow::_replay_read_ended);
    // Going from one replayed day to another leaves the pages in replay, so they are told only
    // when the replay begins from live.
    if (!was_replaying) {
        for (MarketPage* each : _pages)
            _guarded(QStringLiteral("Replay start"), [&] { each->set_replaying(true); });
    }
    // The bar starts without times; _show_replay_moment fills them in when it sees that the bar's
    // count differs from the moment's.
    _replay_bar->set_day(date, {}, {});
    _replay_bar->show_position(0);
    _replay_bar->show();
    statusBar()->showMessage(QStringLiteral("Replay of %1 · live refreshes paused").arg(date));
    _session->refresh_market();
}

void MainWindow::back_to_live() {
    if (!replaying())
        return;
    _replay_bar->pause();
    _replay_bar->hide();
    // Cleared before end_replay(), which lets the session drop the source: a pointer left here
    // would be read by the close watch and by seeks after the object had gone.
    _replay_source = nullptr;
    _replay_seek_pending = false;
    for (MarketPage* each : _pages)
        _guarded(QStringLiteral("Replay end"), [&] { each->set_replaying(false); });
    // The session drops the replay (waiting for a read still running) and reads live at once.
    _session->end_replay();
    statusBar()->showMessage(QStringLiteral("Back to live market"));
    MarketPage* shown = current_page();
    const auto& frame = _session->last_market_frame();
    if (shown != nullptr && !shown->follows_every_refresh() && frame)
        _guarded(QStringLiteral("Active page"), [&] { shown->update_market(*frame); });
}

void MainWindow::replay_seek(int index) {
    if (!replaying())
        return;
    _replay_source->set_cursor(index);
    // The cursor moves even while a read runs, and the flag asks for one more read after it.
    // Dragging through 40, 41 and 42 during the read of 39 leaves the cursor at 42 and costs one
    // extra read, not three.
    if (_session->refresh_busy()) {
        _replay_seek_pending = true;
        return;
    }
    _session->refresh_market();
}

void MainWindow::_replay_read_ended() {
    if (!_replay_seek_pending || !replaying())
        return;
    // Cleared before the refresh, so the end of that read does not ask for another.
    _replay_seek_pending = false;
    _session->refresh_market();
}

void MainWindow::_show_replay_moment(const ReplayMoment& moment) {
    // A different count means the bar has not been given this day's times yet, as after
    // start_replay, which sets it with none.
    if (_replay_bar->count() != moment.count) {
        const ReplayBook& book = _replay_source->book();
        _replay_bar->set_day(book.date(), book.times(), book.missing_text());
    }
    _replay_bar->show_position(moment.index);
    _guarded(QStringLiteral("Scanner"), [&] {
        // The momentum read ends at the replayed moment, before the side panels ask for it.
        page<DashboardPage>()->momentum_panel()->set_replay_moment(moment.utc);
        page<DashboardPage>()->show_replay(moment.frame, moment.journeys, moment.feed,
                                           moment.active_buy_zones, moment.previous_ranks);
    });
    if (auto* volume_price = page<VolumePricePage>())
        volume_price->set_replay_time(moment.utc);
    emit replay_moment_shown(moment.index);
}

// ---- window placement -------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    _fit_navigation();
    _screen_guard->start(0);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (_screen_guard != nullptr)
        _screen_guard->start(120);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    _fit_navigation();
    if (_screen_guard != nullptr)
        _screen_guard->start(120);
}

void MainWindow::_keep_window_on_screen() {
    // Corrected first and saved second, so the settings get the place the window really has.
    keep_window_on_screen(*this);
    _save_window_place();
}

// ---- how the trader left the window -----------------------------------------------------

void MainWindow::_restore_layout() {
    // While this is set, apply_theme, the pages' saves, the open-page handler and
    // _save_window_place write nothing, so values being put back are not taken for the trader's
    // changes.
    _restoring_layout = true;
    // The theme, the refresh period and the pause are kept by a Reset Layout as well.
    apply_theme(_settings->theme().isEmpty() ? QString(DEFAULT_THEME_NAME) : _settings->theme());
    const bool paused = _settings->auto_refresh_paused();
    // The dashboard's controls take the saved interval first and return the one the session then
    // uses, so the control and the timer agree. Without a saved interval the session's own is
    // offered.
    const int interval = page<DashboardPage>()->show_refresh_settings(
        _settings->refresh_interval_ms().value_or(_session->refresh_interval()), paused);
    _session->set_refresh_interval(interval);
    if (paused)
        _session->set_auto_refresh(false);
    _restore_window_layout();
    _restoring_layout = false;

    // Connected after the restore, so opening the saved page at start is not saved again; the flag
    // covers a later Reset Layout.
    connect(_stack, &QStackedWidget::currentChanged, this, [this](int index) {
        if (!_restoring_layout && index >= 0 && index < kPageCount)
            _settings->set_open_page(QString::fromUtf8(kPageTitles[index]));
    });
    connect(_settings, &AppSettings::layout_reset, this, &MainWindow::_reset_layout);
}

void MainWindow::_restore_window_layout() {
    // A place on a screen that is gone gives the first place on the primary screen.
    const std::optional<QRect> place = _settings->window_geometry();
    // The window leaves the maximised state before it is placed, so the place becomes its normal
    // geometry; maximising comes last, and undoing it returns there.
    if (isMaximized() || isFullScreen())
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    if (!place || !place_window_at(*this, *place))
        place_window_initially(*this);
    if (_settings->window_maximized())
        setWindowState(windowState() | Qt::WindowMaximized);

    // The page is saved by title, not by index, so a changed page order keeps the choice; an
    // unknown or empty title opens the Scanner.
    int open = 0;
    const QString title = _settings->open_page();
    for (int i = 0; i < kPageCount; ++i) {
        if (title == QString::fromUtf8(kPageTitles[i]))
            open = i;
    }
    _stack->setCurrentIndex(open);
}

void MainWindow::_reset_layout() {
    // The tables are not handled here: their toolkits answer layout_reset themselves, as connected
    // in _restore_tables.
    _restoring_layout = true;
    // Nothing is saved any more: each page goes back to its defaults.
    for (MarketPage* each : _pages)
        _guarded(QStringLiteral("Reset layout"), [&] { each->restore_state(*_settings); });
    _restore_window_layout();
    _restoring_layout = false;
    statusBar()->showMessage(QStringLiteral("Layout reset to the defaults"), 8000);
}

void MainWindow::_save_window_place() {
    if (_restoring_layout || !isVisible() || isMinimized() || isFullScreen())
        return;
    // For a maximised window only the flag is written. The rectangle saved before stays, so the
    // next start can both maximise and restore to it.
    _settings->set_window_maximized(isMaximized());
    if (!isMaximized())
        _settings->set_window_geometry(QRect(pos(), size()));
}

// ---- close ------------------------------------------------------------------------------

void MainWindow::add_close_watch(std::function<QThread*()> thread_of) {
    _close_watch.push_back(std::move(thread_of));
}

QList<QThread*> MainWindow::_running_threads() const {
    QList<QThread*> running = _session->running_threads();
    // The pages' own jobs stop with the window like the session's.
    for (const MarketPage* page : _pages) {
        for (QThread* thread : page->background_threads()) {
            if (thread->isRunning() && !running.contains(thread))
                running.append(thread);
        }
    }
    for (const auto& thread_of : _close_watch) {
        QThread* thread = thread_of();
        if (thread != nullptr && thread->isRunning())
            running.append(thread);
    }
    return running;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With the timers stopped, no timed refresh starts while the threads are being waited for.
    _session->stop_timers();
    const QList<QThread*> threads = _running_threads();
    for (QThread* thread : threads) {
        // The threads are all told first and waited for afterwards, so they finish side by side.
        // The interruption request is for work that checks for it, quit() for a thread that runs
        // an event loop.
        thread->requestInterruption();
        thread->quit();
    }
    bool still_running = false;
    for (QThread* thread : threads) {
        if (!thread->wait(_close_wait_ms))
            still_running = true;
    }
    if (still_running) {
        statusBar()->showMessage(
            QStringLiteral("Finishing the current safe market update before closing…"));
        // The close is refused and tried again after a second, which repeats this method from the
        // top with the threads still running then.
        event->ignore();
        QTimer::singleShot(1000, this, &QWidget::close);
        return;
    }
    // Reached only once the listed threads have ended. The place is saved here directly because
    // the 120 ms timer may not get to run any more.
    _session->shutdown_history();
    _save_window_place();
    event->accept();
}
