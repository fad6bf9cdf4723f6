#include "main_window.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/trading_calendar.h"
#include "pages/alerts_page.h"
#include "pages/dashboard_page.h"
#include "pages/indicators_page.h"
#include "pages/portfolio_page.h"
#include "pages/reports_page.h"
#include "pages/volume_price_page.h"
#include "pages/watchlist_page.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "ui/app_settings.h"
#include "ui/desktop_notices.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/plain_text.h"
#include "ui/theme.h"
#include "ui/week52_flows.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"
#include "workers/kse100_worker.h"
#include "workers/market_worker.h"
#include "workers/worker_support.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMinimumRefreshMs = 10000;
constexpr qint64 kHistoryHandOffSeconds = 5 * 60;

MainWindow::Pages default_pages(QWidget* parent) {
    MainWindow::Pages p;
    p.dashboard = new DashboardPage(parent);
    p.portfolio = new PortfolioPage(parent);
    p.volume_price = new VolumePricePage(parent);
    p.watchlist = new WatchlistPage(parent);
    p.indicators = new IndicatorsPage(parent);
    p.alerts = new AlertsPage(parent);
    // The reports read the portfolio page's ledger, so both show the one file.
    p.reports = new ReportsPage(p.portfolio->ledger_path(), PORTFOLIO_BUSY_TIMEOUT, parent);
    return p;
}

QString normalised_symbol(const std::string& text) {
    return QString::fromStdString(text).trimmed().toUpper();
}

std::string string_field(const MarketRow& row, const char* key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// The connection text most often shown; the navigation row is planned to hold it whole.
const QString kUsualConnectionText = QStringLiteral("● Online · 500 symbols");
// The padding of a page button when the row is tight (the style sheet's is roomier).
const QString kTightNavButton = QStringLiteral("padding-left: 7px; padding-right: 7px;");

// A label that, when it is given less width than its text needs, shows the start of the text
// ending in "…" instead of a cut-off piece; text() stays whole.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override {
        QSize hint = QLabel::minimumSizeHint();
        const QMargins m = contentsMargins();
        hint.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("● …")) + m.left() +
                      m.right() + 2 * margin());
        return hint;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        if (fontMetrics().horizontalAdvance(text()) <= area.width()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area,
                              QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown, foregroundRole());
    }
};

}  // namespace

MainWindow::MainWindow(const PageFactory& factory, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kestrovane Virellan — Modern Edition"));
    setMinimumSize(1050, 680);
    _place_initially();

    _screen_guard = new QTimer(this);
    _screen_guard->setSingleShot(true);
    connect(_screen_guard, &QTimer::timeout, this, &MainWindow::_keep_window_on_screen);

    _company_names.insert(QString::fromUtf8(KSE100_SYMBOL), QStringLiteral("KSE-100 Index"));
    _chart_opener = [this](const QString& symbol, const QString& company) {
        DailyChartDialog dialog(symbol, this, company);
        dialog.apply_theme(theme_by_name(_theme_name));
        dialog.exec();
    };
    // One writer, used only on the history thread, keeps the snapshot database open there.
    _history_writer = std::make_unique<HistoryWriter>();
    _history_stores.save_snapshot = [writer = _history_writer.get()](const MarketFrame& rows) {
        writer->save_snapshot(rows);
    };
    _history_stores.update_daily_candles = [](const MarketFrame& rows) {
        update_daily_candles(rows);
    };
    _index_candle_store = [](const IndexReading& reading) {
        update_index_candle(reading, KSE100_SYMBOL);
    };
    _history = std::make_unique<HistoryExecutor>();
    _market_jobs = new JobRunner(this);
    connect(_market_jobs, &JobRunner::job_finished, this, &MainWindow::_market_job_ended);
    _kse_jobs = new JobRunner(this);
    _portfolio_jobs = new JobRunner(this);
    connect(_portfolio_jobs, &JobRunner::job_finished, this,
            &MainWindow::_portfolio_link_job_ended);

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
    _week52 = new Week52Flows(
        this,
        Week52FlowHooks{[this] {
                            QStringList symbols;
                            for (const MarketRow& row : _pages.dashboard->current_records()) {
                                const QString symbol =
                                    normalised_symbol(string_field(row, fields::SYMBOL));
                                if (!symbol.isEmpty())
                                    symbols << symbol;
                            }
                            return symbols;
                        },
                        [this](bool active, const QString& text) {
                            _pages.dashboard->set_week52_update_state(active, text);
                        },
                        [this](const QString& text, int timeout_ms) {
                            statusBar()->showMessage(text, timeout_ms);
                        },
                        [this] { refresh_market_after_change(); },
                        [this](const QString& file_name, const QString& problem) {
                            report_store_state(file_name, problem);
                        }},
        this);
    _build_layout();
    _connect_pages();
    // The pages' own jobs stop with the window like its own.
    add_close_watch([this] { return _pages.indicators->history_thread(); });
    add_close_watch([this] { return _pages.indicators->index_history_thread(); });
    add_close_watch([this] { return _pages.volume_price->timing_thread(); });
    add_close_watch([] { return csv_import_jobs().thread(); });
    _build_menu();
    apply_theme(DEFAULT_THEME_NAME);

    _refresh_timer = new QTimer(this);
    _refresh_timer->setInterval(_refresh_interval);
    connect(_refresh_timer, &QTimer::timeout, this, &MainWindow::refresh_market);
    _refresh_timer->start();
    _index_timer = new QTimer(this);
    _index_timer->setInterval(300000);
    connect(_index_timer, &QTimer::timeout, this, &MainWindow::refresh_kse100);
    _index_timer->start();

    // The ledger is read once now and again at each change, never at every refresh.
    _read_portfolio_link();
    QTimer::singleShot(400, this, &MainWindow::refresh_market);
    QTimer::singleShot(900, this, &MainWindow::refresh_kse100);
}

MainWindow::~MainWindow() {
    // The history thread may still be running a task that calls back into this window; end it
    // before any member it reads goes away.
    _history.reset();
    // Jobs still running (a window destroyed without its close) are stopped and waited for
    // while the handlers their signals reach still exist.
    delete _market_jobs;
    delete _kse_jobs;
    delete _portfolio_jobs;
}

bool MainWindow::refresh_busy() const {
    return _market_jobs->busy();
}
bool MainWindow::index_busy() const {
    return _kse_jobs->busy();
}
QThread* MainWindow::market_thread() const {
    return _market_jobs->thread();
}
bool MainWindow::portfolio_link_busy() const {
    return _portfolio_jobs->busy();
}

void MainWindow::_place_initially() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        resize(1580, 930);
        return;
    }
    const QRect a = screen->availableGeometry();
    const int width = std::min(1580, static_cast<int>(a.width() * 0.96));
    const int height = std::min(930, static_cast<int>(a.height() * 0.94));
    resize(width, height);
    move(a.x() + std::max(0, (a.width() - width) / 2),
         a.y() + std::max(0, (a.height() - height) / 2));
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
    _title_gap = nav->itemAt(nav->count() - 1)->spacerItem();

    _stack = new QStackedWidget(central);
    // Stack order differs from creation order: the window builds the portfolio page second so
    // the reports page can share its store.
    const std::pair<const char*, QWidget*> entries[] = {
        {"Scanner", _pages.dashboard},     {"Volume + Price", _pages.volume_price},
        {"Watchlist", _pages.watchlist},   {"Portfolio", _pages.portfolio},
        {"Indicators", _pages.indicators}, {"Alerts", _pages.alerts},
        {"Reports", _pages.reports},
    };
    // The open page's button stays checked, however the page was opened.
    _page_buttons = new QButtonGroup(central);
    _page_buttons->setExclusive(true);
    for (const auto& [label, page] : entries) {
        const int index = _stack->addWidget(page);
        auto* button = new QPushButton(QString::fromUtf8(label), central);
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
    connect(_theme_selector, &QComboBox::currentTextChanged, this, &MainWindow::apply_theme);
    nav->addWidget(_theme_selector);

    layout->addLayout(nav);
    layout->addWidget(_stack, 1);
    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("Kestrovane Modern UI ready"));
    _store_problem_label = new QLabel(this);
    _store_problem_label->setObjectName(QStringLiteral("StoreProblem"));
    _store_problem_label->setTextFormat(Qt::PlainText);
    // Coloured as a caution (see apply_theme) and bold: it must not read as one more passing
    // status text.
    _store_problem_label->setVisible(false);
    statusBar()->addPermanentWidget(_store_problem_label);
    // Permanent, so no passing message ever hides how old the prices are.
    _data_age_label = new QLabel(QStringLiteral("Data: none yet"), this);
    _data_age_label->setObjectName(QStringLiteral("DataAge"));
    _data_age_label->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(_data_age_label);
    _data_age_timer = new QTimer(this);
    _data_age_timer->setInterval(1000);
    connect(_data_age_timer, &QTimer::timeout, this, &MainWindow::_update_data_age);
    _data_age_timer->start();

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
    add(file, QStringLiteral("exit"), QStringLiteral("E&xit"), QKeySequence(), [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, QStringLiteral("refresh"), QStringLiteral("&Refresh Market"),
        QKeySequence(Qt::Key_F5), [this] { refresh_market(); });
    add(view, QStringLiteral("find"), QStringLiteral("&Find Symbol"),
        QKeySequence(Qt::CTRL | Qt::Key_F), [this] { focus_search(); });
    add(view, QStringLiteral("daily_chart"), QStringLiteral("&Daily Chart"),
        QKeySequence(Qt::CTRL | Qt::Key_D), [this] { open_selected_daily_chart(); });
    view->addSeparator();
    for (int index = 0; index < _stack->count(); ++index) {
        const QString label = _page_buttons->button(index)->text();
        add(view, QStringLiteral("page_%1").arg(index + 1),
            QStringLiteral("&%1 %2").arg(index + 1).arg(label),
            QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)),
            [this, index] { _stack->setCurrentIndex(index); });
    }
    view->addSeparator();
    view->addAction(_notices->toggle_action());
    _actions.insert(QStringLiteral("desktop_notices"), _notices->toggle_action());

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

QString MainWindow::shortcuts_text() {
    return QStringLiteral(
        "F5\tRefresh the market now\n"
        "Ctrl+F\tSearch a symbol on the Scanner\n"
        "Ctrl+D\tDaily chart of the selected symbol\n"
        "Ctrl+1 … Ctrl+7\tScanner, Volume + Price, Watchlist, Portfolio, Indicators, Alerts, "
        "Reports\n"
        "Enter\tDaily chart of the table row\n"
        "Escape\tClose the dialog\n"
        "Alt+letter\tOpen a menu (File, View, Help)");
}

void MainWindow::show_keyboard_shortcuts() {
    open_plain_message(this, QMessageBox::Information, QStringLiteral("Keyboard Shortcuts"),
                       shortcuts_text());
}

void MainWindow::focus_search() {
    _stack->setCurrentWidget(_pages.dashboard);
    QLineEdit* search = _pages.dashboard->search_box();
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

void MainWindow::open_selected_daily_chart() {
    QTableWidget* table = _pages.dashboard->table;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    const int row = !selected.isEmpty() ? selected.first()->row() : -1;
    const QTableWidgetItem* item = row >= 0 ? table->item(row, 1) : nullptr;
    if (item != nullptr && !item->text().trimmed().isEmpty()) {
        _open_daily_chart(item->text());
        return;
    }
    show_daily_chart_prompt();
}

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
    DashboardPage* dashboard = _pages.dashboard;
    connect(dashboard, &DashboardPage::refresh_requested, this, &MainWindow::refresh_market);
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
            [this] { _stack->setCurrentIndex(3); });
    // The divider above the Scanner's table stays where the user left it, across runs.
    dashboard->restore_splitter_state(_settings->scanner_split());
    connect(dashboard, &DashboardPage::splitter_state_changed, _settings,
            [this] { _settings->set_scanner_split(_pages.dashboard->splitter_state()); });
    const std::pair<QTableWidget*, int> chart_tables[] = {{dashboard->table, 1},
                                                          {dashboard->my_table, 0},
                                                          {_pages.portfolio->table, 0},
                                                          {_pages.volume_price->table, 1}};
    for (const auto& [table, column] : chart_tables) {
        _chart_tables.insert(table, column);
        table->installEventFilter(this);
    }
    connect(dashboard->table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        _open_daily_chart_from_table(_pages.dashboard->table, row, 1);
    });
    connect(dashboard->my_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        _open_daily_chart_from_table(_pages.dashboard->my_table, row, 0);
    });
    connect(_pages.portfolio->table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        _open_daily_chart_from_table(_pages.portfolio->table, row, 0);
    });
    connect(
        _pages.volume_price->table, &QTableWidget::cellDoubleClicked, this,
        [this](int row, int) { _open_daily_chart_from_table(_pages.volume_price->table, row, 1); });
    // Emitted on the history thread, so queued: a new snapshot makes the bands worth reading again.
    connect(this, &MainWindow::history_task_done, _pages.volume_price,
            &VolumePricePage::history_changed);

    connect(_pages.watchlist, &WatchlistPage::symbol_open_requested, this,
            &MainWindow::_open_daily_chart);
    connect(_pages.watchlist, &WatchlistPage::call_alert_generated, this,
            [this](const QString& category, const QString& message) {
                _pages.dashboard->add_notification(message, category);
                _notices->notify(DesktopNotices::group_call_title(category), message);
            });
    connect(_pages.indicators, &IndicatorsPage::index_chart_requested, this,
            &MainWindow::_open_daily_chart);
    connect(_pages.indicators, &IndicatorsPage::stock_chart_requested, this,
            &MainWindow::_open_daily_chart);
    connect(_pages.portfolio, &PortfolioPage::portfolio_changed, this,
            &MainWindow::_portfolio_changed);
    // Queued: an alert found during a refresh's fan-out is announced after that refresh has put
    // its own "Last refresh" text up, so the announcement is what stays.
    connect(
        _pages.alerts, &AlertsPage::alert_triggered, this,
        [this](const QString& text) {
            statusBar()->showMessage(text);
            _pages.dashboard->add_notification(text);
            _notices->notify(QStringLiteral("Stock Alert"), text);
        },
        Qt::QueuedConnection);
    connect(dashboard, &DashboardPage::notification_generated, _pages.alerts,
            &AlertsPage::record_scanner_event);
}

// ---- the market refresh job -------------------------------------------------------------

void MainWindow::refresh_market_after_change() {
    if (_market_jobs->busy()) {
        _refresh_after_current = true;
        return;
    }
    refresh_market();
}

void MainWindow::_market_job_ended() {
    if (!_refresh_after_current)
        return;
    _refresh_after_current = false;
    refresh_market();
}

void MainWindow::refresh_market() {
    if (_market_jobs->busy())
        return;  // dropped, not queued
    _set_connection_text(QStringLiteral("● Scanning in background"));

    auto* worker = new MarketWorker(500);
    connect(worker, &MarketWorker::completed, this, &MainWindow::_market_loaded);
    connect(worker, &MarketWorker::failed, this, &MainWindow::_market_failed);
    _market_jobs->start(worker);
}

// ---- the KSE-100 job --------------------------------------------------------------------

void MainWindow::refresh_kse100() {
    if (_kse_jobs->busy())
        return;
    auto* worker = new KSE100Worker();
    connect(worker, &KSE100Worker::completed, this, &MainWindow::_kse_loaded);
    connect(worker, &KSE100Worker::failed, this, &MainWindow::_kse_failed);
    _kse_jobs->start(worker);
}

void MainWindow::_kse_loaded(const IndexReading& data) {
    _pages.dashboard->update_kse100(data, true);
    if (!_index_candle_store) {
        _guarded("Indicators index", [&] { _pages.indicators->update_index(data); });
        return;
    }
    // The candle write touches two databases, so it runs on the history thread, in turn with
    // the snapshot saves; the indicators page follows once the candle is stored.
    _history->submit(
        [this, store = _index_candle_store, data] { _store_index_candle(store, data); });
}

void MainWindow::_store_index_candle(const IndexCandleStore& store, const IndexReading& data) {
    QString problem;
    bool ok = true;
    try {
        store(data);
    } catch (const std::exception& error) {
        ok = false;
        problem = QString::fromUtf8(error.what());
    } catch (...) {
        ok = false;
        problem = QStringLiteral("unknown error");
    }
    // The history thread ends before the window goes (see the destructor), and a call queued
    // to a window already gone is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, ok, problem, data] {
            report_store_state(
                QString::fromStdString(app_paths().MARKET_HISTORY_DB_FILE.filename().string()),
                ok ? QString() : problem);
            if (!ok) {
                statusBar()->showMessage(
                    QStringLiteral("KSE-100 intelligence update skipped: %1").arg(problem), 10000);
                return;
            }
            try {
                _pages.indicators->update_index(data);
            } catch (const std::exception& error) {
                statusBar()->showMessage(QStringLiteral("KSE-100 intelligence update skipped: %1")
                                             .arg(QString::fromUtf8(error.what())),
                                         10000);
            }
        },
        Qt::QueuedConnection);
}

void MainWindow::_kse_failed(const QString&) {
    // The dashboard keeps its last good reading and marks it as not live.
    _pages.dashboard->update_kse100(IndexReading(), false);
    _pages.indicators->update_index(IndexReading());
}

void MainWindow::_guarded(const char* name, const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        _report_ui_error(QString::fromUtf8(name));
    }
}

void MainWindow::_report_ui_error(const QString& page_name) {
    append_error_log((page_name + QStringLiteral(" update")).toStdString(),
                     describe_exception(std::current_exception()));
}

void MainWindow::_market_loaded(const MarketFrame& frame) {
    _last_market_frame = frame;

    for (const MarketRow& row : frame) {
        const QString symbol = normalised_symbol(string_field(row, fields::SYMBOL));
        const QString name =
            QString::fromStdString(string_field(row, fields::COMPANY_NAME)).trimmed();
        if (!symbol.isEmpty() && !name.isEmpty())
            _company_names.insert(symbol, name);
    }

    // The holdings of the ledger's last read; a read that failed (a locked file) is tried again
    // off this thread, and the last holdings stay until it succeeds.
    _portfolio_link_failed_now = false;
    _guarded("Portfolio history link", [&] {
        _portfolio_link_failed_now = true;
        _link_portfolio();
        _portfolio_link_failed_now = false;
    });
    if (_portfolio_link_stale && !_portfolio_jobs->busy())
        _read_portfolio_link();

    QWidget* shown = _stack->currentWidget();
    _guarded("Scanner", [&] { _pages.dashboard->update_market(frame); });
    _guarded("Alerts", [&] { _pages.alerts->update_market(frame); });
    if (shown != _pages.dashboard && shown != _pages.alerts) {
        if (auto* page = qobject_cast<MarketPage*>(shown)) {
            _guarded("Active page", [&] { page->update_market(frame); });
        }
    }
    if (shown != _pages.watchlist) {
        _guarded("Group Calls monitor", [&] { _pages.watchlist->monitor_calls(frame); });
    }
    if (shown != _pages.indicators && !frame.empty()) {
        _pages.indicators->market_rows = frame;
        _pages.indicators->coverage->setText(QStringLiteral("Market: %1 stocks").arg(frame.size()));
    }

    // Snapshots are taken only while live prices are captured; outside the window the portal
    // repeats the last session's prices, which would only pile up copies.
    const QDateTime now = clock_now::local();
    if (!frame.empty() && trading_calendar::in_live_capture_window(clock_now::utc()) &&
        (!_last_history_hand_off ||
         _last_history_hand_off->secsTo(now) >= kHistoryHandOffSeconds)) {
        _last_history_hand_off = now;
        // The stores go with the task: the history thread never reads the window's copy, which
        // set_history_stores may replace meanwhile.
        _history->submit([this, rows = frame, stores = _history_stores] {
            _persist_market_history(rows, stores);
        });
    }

    _set_connection_text(QStringLiteral("● Online · %1 symbols").arg(frame.size()));
    _data_time = clock_now::utc();
    _last_read_failed = false;
    _update_data_age();
    const bool linked = !_portfolio_link_stale && !_portfolio_link_failed_now;
    statusBar()->showMessage(
        QStringLiteral("Last refresh: %1 · %2 · Auto refresh %3")
            .arg(QLocale::c().toString(now.time(), QStringLiteral("hh:mm:ss AP")),
                 linked ? QStringLiteral("Portfolio linked")
                        : QStringLiteral("Portfolio not linked"),
                 _interval_label()));
}

void MainWindow::_market_failed(const QString&) {
    _set_connection_text(QStringLiteral("● Temporary market-data delay"));
    _last_read_failed = true;
    _update_data_age();
    statusBar()->showMessage(
        QStringLiteral("Market data is temporarily delayed. Retrying automatically."));
}

MainWindow::DataAge MainWindow::data_age() const {
    if (_last_read_failed)
        return DataAge::Failed;
    if (!_data_time)
        return DataAge::None;
    const qint64 age_ms = _data_time->msecsTo(clock_now::utc());
    return age_ms > 2LL * _refresh_interval ? DataAge::Stale : DataAge::Fresh;
}

namespace {
QString age_text(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 d ago").arg(seconds / 86400);
}
}  // namespace

void MainWindow::_update_data_age() {
    const DataAge state = data_age();
    QString text;
    if (_data_time) {
        text = QStringLiteral("Data %1 · %2")
                   .arg(QLocale::c().toString(_data_time->toLocalTime().time(),
                                              QStringLiteral("hh:mm:ss AP")),
                        age_text(_data_time->secsTo(clock_now::utc())));
        if (state == DataAge::Failed)
            text += QStringLiteral(" · last read failed");
    } else {
        text = state == DataAge::Failed ? QStringLiteral("Data: none · last read failed")
                                        : QStringLiteral("Data: none yet");
    }
    _data_age_label->setText(text);
    // The theme's caution and loss text colours, which read on its status bar and window
    // background (the light theme has darker ones).
    const Theme& theme = theme_by_name(_theme_name);
    const SignalColours& tones = signal_colours(theme);
    QString colour;
    if (state == DataAge::Stale)
        colour = tones.caution.name();
    if (state == DataAge::Failed)
        colour = tones.loss.name();
    const QString style =
        colour.isEmpty() ? QString() : QStringLiteral("color: %1; font-weight: 600;").arg(colour);
    _data_age_label->setStyleSheet(style);
    _data_age_label->setProperty("age", state == DataAge::Stale    ? "stale"
                                        : state == DataAge::Failed ? "failed"
                                                                   : "fresh");
    // The connection text takes the same colour, not the weight: the navigation row is tight.
    // Otherwise it keeps the muted style (every theme's muted text reads on its background).
    _connection_label->setStyleSheet(colour.isEmpty() ? QString()
                                                      : QStringLiteral("color: %1;").arg(colour));
    if (state == DataAge::Stale || state == DataAge::Failed) {
        _pages.dashboard->set_market_delayed(true);
    } else if (state == DataAge::Fresh) {
        _pages.dashboard->set_market_delayed(false);
    }
}

void MainWindow::_persist_market_history(const MarketFrame& records, const HistoryStores& stores) {
    bool ok = true;
    // The store being written, named on screen while it keeps failing.
    QString file_name = QString::fromStdString(app_paths().HISTORY_DB_FILE.filename().string());
    try {
        if (stores.save_snapshot)
            stores.save_snapshot(records);
        _report_store_state_later(file_name, {});
        file_name = QString::fromStdString(app_paths().MARKET_HISTORY_DB_FILE.filename().string());
        if (stores.update_daily_candles)
            stores.update_daily_candles(records);
        _report_store_state_later(file_name, {});
    } catch (...) {
        ok = false;
        const std::exception_ptr error = std::current_exception();
        append_error_log("History save", describe_exception(error));
        _report_store_state_later(file_name, exception_message(error));
    }
    emit history_task_done(ok);
}

void MainWindow::_report_store_state_later(const QString& file_name, const QString& problem) {
    // From the history thread; a call queued to a window already gone is dropped.
    QMetaObject::invokeMethod(
        this, [this, file_name, problem] { report_store_state(file_name, problem); },
        Qt::QueuedConnection);
}

void MainWindow::report_store_state(const QString& file_name, const QString& problem) {
    if (problem.isEmpty()) {
        if (_failing_stores.remove(file_name) == 0)
            return;
    } else {
        _failing_stores.insert(file_name, problem);
    }
    QStringList parts;
    for (auto it = _failing_stores.cbegin(); it != _failing_stores.cend(); ++it) {
        parts << QStringLiteral("%1 failing: %2").arg(it.key(), it.value());
    }
    _store_problem_label->setText(QStringLiteral("⚠ ") + parts.join(QStringLiteral(" · ")));
    _store_problem_label->setVisible(!_failing_stores.isEmpty());
}

void MainWindow::set_history_stores(HistoryStores stores) {
    _history_stores = std::move(stores);
}

void MainWindow::apply_theme(const QString& name) {
    const Theme& theme = theme_by_name(name);
    _theme_name = THEMES.contains(name) ? name : DEFAULT_THEME_NAME;
    qApp->setStyleSheet(stylesheet(theme));
    // The pages colour figures themselves, from the theme's roles and signal colours.
    _pages.dashboard->apply_theme(theme);
    _pages.portfolio->apply_theme(theme);
    _pages.volume_price->apply_theme(theme);
    _pages.watchlist->apply_theme(theme);
    _pages.indicators->apply_theme(theme);
    _pages.reports->apply_theme(theme);
    if (_store_problem_label != nullptr) {
        _store_problem_label->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                                .arg(signal_colours(theme).caution.name()));
    }
    if (_data_age_label != nullptr)
        _update_data_age();
    // Fonts and paddings may differ: the navigation row is measured again.
    _nav_widths.clear();
    _fit_navigation();
}

void MainWindow::_set_connection_text(const QString& text) {
    _connection_label->setText(text);
    _connection_label->setToolTip(text);
}

void MainWindow::_set_navigation_level(int level) {
    if (level == _nav_level)
        return;
    _nav_level = level;
    const bool tight = level >= 1;
    for (QPushButton* button : _nav_buttons)
        button->setStyleSheet(tight ? kTightNavButton : QString());
    _app_title->setVisible(level < 2);
    _title_gap->changeSize(level < 2 ? 24 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _nav->invalidate();
}

void MainWindow::_fit_navigation() {
    // Measured once shown: the title takes its font from the style sheet only when polished.
    if (_nav == nullptr || centralWidget() == nullptr || !isVisible())
        return;
    if (_nav_widths.isEmpty()) {
        // What each level needs, with the connection text at its usual length.
        const QFontMetrics metrics = _connection_label->fontMetrics();
        const int usual = _connection_label->sizeHint().width() -
                          metrics.horizontalAdvance(_connection_label->text()) +
                          metrics.horizontalAdvance(kUsualConnectionText);
        const int kept = _nav_level;
        for (int level = 0; level < 3; ++level) {
            _set_navigation_level(level);
            _nav->invalidate();
            _nav_widths.append(_nav->sizeHint().width() - _connection_label->sizeHint().width() +
                               usual);
        }
        _set_navigation_level(kept);
    }
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int room = centralWidget()->width() - margins.left() - margins.right();
    int level = 0;
    while (level < 2 && _nav_widths.value(level) > room)
        ++level;
    _set_navigation_level(level);
}

// ---- interval and pause -----------------------------------------------------------------

QString MainWindow::_interval_label() const {
    if (_refresh_interval >= 60000)
        return QStringLiteral("1 minute");
    return QStringLiteral("%1 seconds").arg(_refresh_interval / 1000);
}

void MainWindow::set_refresh_interval(int milliseconds) {
    _refresh_interval = std::max(kMinimumRefreshMs, milliseconds);
    const bool running = _refresh_timer->isActive();
    _refresh_timer->setInterval(_refresh_interval);
    if (running)
        _refresh_timer->start();  // the next refresh comes one full interval later
    _update_data_age();
    statusBar()->showMessage(QStringLiteral("Auto refresh changed to %1").arg(_interval_label()));
}

void MainWindow::set_auto_refresh(bool enabled) {
    if (enabled) {
        _refresh_timer->start(_refresh_interval);
        statusBar()->showMessage(
            QStringLiteral("Auto refresh resumed · %1").arg(_interval_label()));
    } else {
        _refresh_timer->stop();
        statusBar()->showMessage(
            QStringLiteral("Auto refresh paused · manual refresh remains available"));
    }
}

// ---- pages ------------------------------------------------------------------------------

void MainWindow::_active_page_changed(int index) {
    QWidget* page = _stack->widget(index);
    if (page == _pages.dashboard || page == _pages.alerts || !_last_market_frame)
        return;
    if (auto* market_page = qobject_cast<MarketPage*>(page)) {
        _guarded("Opened page", [&] { market_page->update_market(*_last_market_frame); });
    }
}

void MainWindow::_link_portfolio() {
    if (!_portfolio_link)
        return;  // the first read has not ended yet
    _pages.dashboard->my_stocks()->set_day_positions(_portfolio_link->day,
                                                     _portfolio_link->day_date);
    _pages.dashboard->set_portfolio_holdings(_portfolio_link->holdings);
    _pages.dashboard->set_previous_buy_zones(_portfolio_link->buy_zones);
}

// ---- the ledger read --------------------------------------------------------------------

void MainWindow::_read_portfolio_link() {
    if (_portfolio_jobs->busy()) {
        // The running read may predate the change; one more read follows it.
        _portfolio_reread = true;
        return;
    }
    _portfolio_reread = false;
    auto* worker =
        new PortfolioLinkWorker(_pages.portfolio->ledger_path(), _portfolio_busy_timeout);
    connect(worker, &PortfolioLinkWorker::completed, this, &MainWindow::_portfolio_link_loaded);
    connect(worker, &PortfolioLinkWorker::failed, this, &MainWindow::_portfolio_link_failed);
    _portfolio_jobs->start(worker);
}

void MainWindow::_portfolio_link_loaded(const PortfolioLink& link) {
    _portfolio_link = link;
    _portfolio_link_stale = false;
    report_store_state(_ledger_file_name(), {});
    _guarded("Portfolio history link", [&] { _link_portfolio(); });
    // The scanner shows holdings and buy zones through its rows, so the rows it holds are
    // drawn again with the new ones.
    if (const MarketFrame* frame = _pages.dashboard->frame()) {
        _guarded("Scanner", [&] { _pages.dashboard->update_market(*frame); });
    }
    emit portfolio_link_done(true);
}

void MainWindow::_portfolio_link_failed(const QString& message) {
    // The worker has logged why; the dashboard keeps the last holdings.
    _portfolio_link_stale = true;
    report_store_state(_ledger_file_name(),
                       message.isEmpty() ? QStringLiteral("cannot be read") : message);
    emit portfolio_link_done(false);
}

QString MainWindow::_ledger_file_name() const {
    return QString::fromStdString(_pages.portfolio->ledger_path().filename().string());
}

void MainWindow::_portfolio_link_job_ended() {
    if (_portfolio_reread)
        _read_portfolio_link();
}

void MainWindow::_portfolio_changed() {
    // The holdings and buy zones reach the dashboard (which then redraws its rows) when the
    // read of the changed ledger ends.
    _read_portfolio_link();
    _pages.reports->refresh_view();
    statusBar()->showMessage(_pages.portfolio->change_status(), 8000);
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
    if (!_company_names.contains(symbol)) {
        for (const MarketFrame* rows :
             {&_pages.indicators->market_rows, &_pages.indicators->results}) {
            bool found = false;
            for (const MarketRow& row : *rows) {
                if (normalised_symbol(string_field(row, fields::SYMBOL)) != symbol)
                    continue;
                const QString name =
                    QString::fromStdString(string_field(row, fields::COMPANY_NAME)).trimmed();
                if (!name.isEmpty())
                    _company_names.insert(symbol, name);
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
    if (_chart_opener)
        _chart_opener(symbol, _company_names.value(symbol));
}

void MainWindow::show_daily_chart_prompt() {
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Daily Chart Intelligence"));
    dialog.setLabelText(QStringLiteral("Stock symbol:"));
    dialog.setTextValue(_pages.dashboard->selected_symbol());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString symbol = dialog.textValue().trimmed().toUpper();
    if (!symbol.isEmpty())
        _open_daily_chart(symbol);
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
    if (isMaximized() || isFullScreen() || isMinimized())
        return;
    const QRect frame = frameGeometry();
    QScreen* target = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            target = screen;
            break;
        }
    }
    if (target == nullptr)
        target = QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    const QRect a = target->availableGeometry();

    const int w = std::min(width(), a.width());
    const int h = std::min(height(), a.height());
    if (w != width() || h != height())
        resize(w, h);

    const int nx = std::min(std::max(x(), a.left()), a.right() - w + 1);
    const int ny = std::min(std::max(y(), a.top()), a.bottom() - h + 1);
    if (nx != x() || ny != y())
        move(nx, ny);
}

// ---- close ------------------------------------------------------------------------------

void MainWindow::add_close_watch(std::function<QThread*()> thread_of) {
    _close_watch.push_back(std::move(thread_of));
}

QList<QThread*> MainWindow::_running_threads() const {
    QList<QThread*> running;
    auto take = [&running](QThread* thread) {
        if (thread != nullptr && thread->isRunning())
            running.append(thread);
    };
    take(_market_jobs->thread());
    take(_kse_jobs->thread());
    take(_portfolio_jobs->thread());
    take(_pages.dashboard->momentum_thread());
    take(_week52->job_thread());
    take(_week52->entry_thread());
    take(_week52->reload_thread());
    for (const auto& thread_of : _close_watch)
        take(thread_of());
    return running;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _refresh_timer->stop();
    _index_timer->stop();
    const QList<QThread*> threads = _running_threads();
    for (QThread* thread : threads) {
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
        event->ignore();
        QTimer::singleShot(1000, this, &QWidget::close);
        return;
    }
    _history->shutdown();
    event->accept();
}
