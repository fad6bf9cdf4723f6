// Every page of the real window, with a market from the stand-in portal, a stored history, a scan,
// trades, alerts and a group call, shown in turn (each tab of a page with tabs) at the window's
// minimum size, a laptop screen and a large one in each theme: no text cut, elided or lying
// under another. The checker itself is tried on small widgets showing each fault.

#include "fit_check.h"
#include "portal_sim_process.h"
#include "test_support.h"

#include "core/app_paths.h"
#include "core/record_keys.h"
#include "portal/market_watch.h"
#include "storage/alert_store.h"
#include "storage/daily_candle_store.h"
#include "storage/group_calls_store.h"
#include "storage/history_db.h"
#include "storage/portfolio_store.h"
#include "ui/main_window.h"
#include "ui/market_session.h"
#include "ui/pages/indicators_page.h"
#include "ui/widgets/eliding_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using nlohmann::ordered_json;

namespace {

// Each name goes to apply_theme as it stands, so it must match a theme's name exactly.
// every_page_fits_data crosses the three with three window sizes, which gives nine rows.
const QStringList kThemes = {"Graphite Pro", "Midnight Terminal", "Signature Light"};

// Layout and style changes post further events while they are handled, so one pass of the event
// loop may leave geometry half done. Four rounds with a 10 ms wait each let these follow-up events
// run before anything is measured.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

// Sixty weekdays of daily candles before today for each symbol, rising most days so the
// engines' strongest verdicts (and their longest texts) show.
void store_daily_candles(const QStringList& symbols) {
    std::vector<QDate> days;
    // Walks back from yesterday and puts each weekday in front, so the list ends up oldest first.
    // Sixty weekdays reach about twelve weeks back.
    for (QDate day = QDate::currentDate().addDays(-1); days.size() < 60; day = day.addDays(-1))
        if (day.dayOfWeek() <= 5)
            days.insert(days.begin(), day);
    std::vector<OhlcvRecord> candles;
    for (const QString& symbol : symbols) {
        double close = symbol == QLatin1String(INDEX_SYMBOL) ? 90'000.0 : 50.0;
        int k = 0;
        for (const QDate& day : days) {
            // Days 0, 5, 10 and so on fall 1% and the other four of each five rise 2%, so five
            // days multiply the close by 0.99 × 1.02⁴, about 1.072. Over sixty days a stock goes
            // from 50 to about 115.
            close *= (k++ % 5 == 0) ? 0.99 : 1.02;
            // The other prices are fractions of the close, which keeps each candle consistent: low
            // 0.99, open 0.995, close 1, high 1.01.
            candles.push_back({{"Symbol", symbol.toStdString()},
                               {"Date", day.toString(Qt::ISODate).toStdString()},
                               {"Open", close * 0.995},
                               {"High", close * 1.01},
                               {"Low", close * 0.99},
                               {"Close", close},
                               {"Volume", 100'000}});
        }
    }
    // The paths are asked for here, at the time of the call, so the TemporaryDataRoot has to exist
    // before this function runs.
    import_ohlcv_rows(candles, app_paths().MARKET_HISTORY_DB_FILE, app_paths().HISTORY_DB_FILE);
}

// A window holding one row of widgets, headings bold as in the themes.
struct Fixture {
    QWidget window;
    // Must stay declared after the window: members are built in order, and the layout needs a
    // window that is already constructed. The window owns the layout and the widgets added to it,
    // so tests create those with new and never delete them.
    QHBoxLayout* row = new QHBoxLayout(&window);
    Fixture() {
        // Bold text is wider than regular text, so a heading measured without this rule could pass
        // here and still be cut under a theme.
        window.setStyleSheet(QStringLiteral("QHeaderView::section { font-weight: 700; }"));
    }
    // Settling is part of showing, so a caller can check the geometry as soon as this returns.
    void show(QSize size) {
        window.resize(size);
        window.show();
        settle();
    }
};

// With VIRELLAN_FIT_SHOTS naming a folder, each page as checked is saved there as a PNG, to look
// at.
void save_shot(QWidget& window, QSize size, const QString& theme, const QString& page) {
    // An unset variable reads as an empty string, so an ordinary run writes no pictures.
    const QString folder = qEnvironmentVariable("VIRELLAN_FIT_SHOTS");
    if (folder.isEmpty())
        return;
    QString name =
        QStringLiteral("%1x%2-%3-%4.png").arg(size.width()).arg(size.height()).arg(theme, page);
    // Replaces spaces in the theme and in the page name alike: a name starting "1050x680-Graphite
    // Pro-" becomes "1050x680-Graphite_Pro-".
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Saving does not create the folder, so it has to exist beforehand.
    window.grab().save(folder + QLatin1Char('/') + name);
}

// Problems of other kinds are passed over, so a false result does not mean that the list is empty.
bool has_kind(const QList<fit_check::Problem>& problems, fit_check::Kind kind) {
    for (const fit_check::Problem& problem : problems)
        if (problem.kind == kind)
            return true;
    return false;
}

}  // namespace

// The page tests share one window, built and filled in initTestCase, which Qt Test runs before the
// first test wherever it is declared. Each of them therefore sets its own theme and size, and goes
// back to the first page when it ends. The checker test uses only its own small fixture.
class TestPageFit : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;
    std::unique_ptr<PortalSimProcess> _sim;
    std::unique_ptr<ScopedPortalUrl> _url;
    std::unique_ptr<MainWindow> _window;

private slots:
    // The checker finds each kind of fault in a small widget, and passes the same widget once
    // it has the room.
    void checker_finds_each_fault_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("cramped");
        // Six widgets, each cramped and roomy, make twelve rows. The pair shows both that a fault
        // is found and that the same widget with enough room raises no false alarm.
        for (const char* what :
             {"label", "wrapped label", "eliding label", "button", "heading", "overlap"}) {
            QTest::newRow((QByteArray(what) + ", cramped").constData()) << what << true;
            QTest::newRow((QByteArray(what) + ", roomy").constData()) << what << false;
        }
    }
    void checker_finds_each_fault() {
        QFETCH(QString, what);
        QFETCH(bool, cramped);
        Fixture fixture;
        const QString text = QStringLiteral("STRONG MOMENTUM CONFIRMED");
        // Holds for the plain and the wrapped label; the other branches set their own kind.
        fit_check::Kind expected = fit_check::Kind::label_cut;
        const int width = cramped ? 60 : 600;
        if (what == "label" || what == "wrapped label") {
            auto* label = new QLabel(text);
            label->setWordWrap(what == "wrapped label");
            label->setFixedWidth(width);
            // A wrapping label in a narrow column would simply ask for more height. Holding it to
            // one line plus 2 pixels cuts the text at 60 pixels wide, while at 600 it fits on that
            // one line.
            if (what == "wrapped label")
                label->setFixedHeight(label->fontMetrics().height() + 2);
            fixture.row->addWidget(label);
        } else if (what == "eliding label") {
            auto* label = new ElidingLabel(text);
            label->setFixedWidth(width);
            fixture.row->addWidget(label);
            expected = fit_check::Kind::label_elided;
        } else if (what == "button") {
            auto* button = new QPushButton(QStringLiteral("Open KSE-100 Chart"));
            button->setFixedWidth(width);
            fixture.row->addWidget(button);
            expected = fit_check::Kind::button_cut;
        } else if (what == "heading") {
            // A view does not own its model, so the model is given the window as parent and goes
            // away with it.
            auto* model = new QStandardItemModel(1, 2, &fixture.window);
            model->setHorizontalHeaderLabels({QStringLiteral("Smart RSI"), text});
            auto* view = new QTableView;
            view->setModel(model);
            // Only the second section, with the long heading, is sized: 120 pixels when cramped,
            // 660 when roomy.
            view->horizontalHeader()->resizeSection(1, width + 60);
            fixture.row->addWidget(view);
            expected = fit_check::Kind::header_cut;
        } else {
            auto* left = new QLabel(QStringLiteral("left"));
            auto* right = new QLabel(QStringLiteral("right"));
            fixture.row->addWidget(left);
            fixture.row->addWidget(right);
            fixture.show(QSize(400, 80));
            // The layout places the labels side by side, so the overlap is made by hand once the
            // window is shown and settled. Another settle here could let the layout put the label
            // back.
            if (cramped)
                right->move(left->pos());
            const auto problems = fit_check::check(&fixture.window);
            QCOMPARE(has_kind(problems, fit_check::Kind::overlap), cramped);
            return;
        }
        // The stretch takes the spare width, so a widget of fixed width is not spread across the
        // 900 pixel window.
        fixture.row->addStretch();
        fixture.show(QSize(900, 200));
        const auto problems = fit_check::check(&fixture.window);
        // One comparison serves both rows: a cramped widget must report the expected kind and a
        // roomy one must not.
        QVERIFY2(has_kind(problems, expected) == cramped,
                 qPrintable(fit_check::describe(problems)));
        // A roomy widget must raise no problem of the other kinds either.
        if (!cramped)
            QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
    }

    void initTestCase() {
        _root = std::make_unique<TemporaryDataRoot>();
        _sim = std::make_unique<PortalSimProcess>(QStringList{"--seed", "7", "--symbols", "60"});
        QVERIFY2(_sim->is_running(), qPrintable(_sim->error()));
        _url = std::make_unique<ScopedPortalUrl>(_sim->base_url());

        // A history of a few refreshes, daily candles of every stock and of the index.
        MarketFrame market;
        // Each round fetches, stores and then moves the portal on a step. The market variable
        // keeps the third fetch while the portal is already one step further, so the window's
        // first refresh is not just a repeat of the last snapshot.
        for (int refresh = 0; refresh < 3; ++refresh) {
            market = get_market_watch(500);
            save_history_snapshot(market);
            _sim->step();
        }
        // The set-up below takes the first four stocks by position, so a short or empty market has
        // to stop the test here.
        QVERIFY(market.size() >= 30);
        // The index takes position 0, so stock k of the market sits at k + 1; the symbol helper
        // below adds that one.
        QStringList symbols{QString::fromLatin1(INDEX_SYMBOL)};
        for (const MarketRow& row : market)
            symbols.append(QString::fromStdString(row["Symbol"].get<std::string>()));
        store_daily_candles(symbols);

        // Trades (open and closed), alert rules with a trigger, a group call.
        const auto symbol = [&](int k) { return symbols.value(1 + k).toStdString(); };
        {
            // The inner block closes the ledger before the window is created and opens its own
            // stores.
            PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
            const QString day = QDate::currentDate().addDays(-20).toString(Qt::ISODate);
            ledger.add_trade(symbol(0), "BUY", 12'500, 48.75, 0.0, "",
                             (day + "T10:00:00").toStdString());
            ledger.add_trade(symbol(1), "BUY", 3'000, 152.10, 0.0, "",
                             (day + "T10:30:00").toStdString());
            // Later on the same day than its buy, so there are shares to sell: 3,000 bought less
            // 1,000 sold leaves 2,000 open, and the stock has both a closed and an open part.
            ledger.add_trade(symbol(1), "SELL", 1'000, 171.40, 0.0, "",
                             (day + "T14:00:00").toStdString());
            ledger.add_trade(symbol(2), "BUY", 80'000, 9.15, 0.0, "",
                             (day + "T11:00:00").toStdString());
        }
        {
            AlertStore alerts;
            // The limits of the two price rules are so wide that ordinary prices meet them: above
            // 1 here, below 100,000 in the next.
            alerts.add(symbol(0), alert_kinds::PRICE_ABOVE, 1.0, false);
            alerts.add(symbol(1), alert_kinds::PRICE_BELOW, 100'000.0, true);
            alerts.add(symbol(2), alert_kinds::VOLUME_ABOVE, 5'000'000.0, false);
            // Evaluated before saving, so what the rules triggered is stored with them.
            alerts.evaluate(market);
            alerts.save();
        }
        {
            GroupCallsStore calls;
            // The same stock as symbol(3), because the helper skips the index. At a price of 100
            // the call reads: entry 97 to 101, targets 108 and 115, stop 92.
            const double price = market[3]["Current"].get<double>();
            calls.add(
                GroupCall{{"symbol", symbol(3)},
                          {"call_date", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                          {"entry_low", price * 0.97},
                          {"entry_high", price * 1.01},
                          {"target", price * 1.08},
                          {"target1", price * 1.08},
                          {"target2", price * 1.15},
                          {"stop", price * 0.92},
                          {"note", "Breakout above resistance"},
                          {"peak_price", 0.0},
                          {"entries", ordered_json::array()}});
        }

        // Built only after the trades, alerts, call and history are stored, so it starts with them
        // in place.
        _window = std::make_unique<MainWindow>();
        // A timed refresh in the middle of a check could change the texts being measured, so from
        // here on the market is refreshed only by the explicit call below.
        _window->session()->refresh_timer()->stop();
        _window->resize(1366, 768);
        _window->show();
        _window->refresh_market();
        QVERIFY(wait_until([&] { return !_window->session()->refresh_busy(); },
                           std::chrono::seconds(20)));
        _window->session()->refresh_kse100();
        QVERIFY(wait_until([&] { return !_window->session()->index_busy(); },
                           std::chrono::seconds(20)));
        auto* indicators = _window->page<IndicatorsPage>();
        // The scan works in the background and needs the stored candles; the tests on verdicts
        // depend on its rows, so an empty table fails here and not later.
        indicators->start_scan();
        QVERIFY(wait_until([&] { return !indicators->scanning(); }, std::chrono::seconds(60)));
        QVERIFY(indicators->table()->rowCount() > 0);
        settle();
    }
    void cleanupTestCase() {
        // Taken down in the reverse of the order of creation: the window goes while the portal and
        // the data folder it uses still exist.
        _window.reset();
        _url.reset();
        _sim.reset();
        _root.reset();
    }

    // The ranking of the Scanner and of Volume + Price is in view on a laptop screen without a
    // sideways scroll.
    void rankings_in_view_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("Scanner") << 0 << QStringList{"Breakout", "Score", "Signal"};
        QTest::newRow("Volume + Price") << 1 << QStringList{"KV Score", "Signal"};
    }
    void rankings_in_view() {
        QFETCH(int, page);
        QFETCH(QStringList, headings);
        MainWindow& window = *_window;
        window.apply_theme(DEFAULT_THEME_NAME);
        window.resize(1366, 768);
        window.page_buttons()->button(page)->click();
        settle();
        QTableWidget* table = nullptr;
        // A page can hold several tables. The wanted one is visible, has more than ten columns and
        // is not the "FrozenColumns" helper; if several qualify, the last one found is used.
        for (QTableWidget* candidate : window.stack()->widget(page)->findChildren<QTableWidget*>())
            if (candidate->isVisible() && candidate->objectName() != "FrozenColumns" &&
                candidate->columnCount() > 10)
                table = candidate;
        QVERIFY(table != nullptr);
        // The positions below are relative to the visible part, so they say what is in view
        // without scrolling only while the bar is at its start.
        QCOMPARE(table->horizontalScrollBar()->value(), 0);
        for (const QString& heading : headings) {
            int column = -1;
            for (int c = 0; c < table->columnCount(); ++c)
                if (table->horizontalHeaderItem(c)->text() == heading)
                    column = c;
            QVERIFY2(column >= 0, qPrintable(heading));
            const int start = table->columnViewportPosition(column);
            // The whole column must lie inside the view. One starting at 1200 and 90 wide ends at
            // 1290, so it fails in a view of 1280.
            QVERIFY2(start >= 0 && start + table->columnWidth(column) <= table->viewport()->width(),
                     qPrintable(QStringLiteral("%1 from %2 to %3 in a view of %4")
                                    .arg(heading)
                                    .arg(start)
                                    .arg(start + table->columnWidth(column))
                                    .arg(table->viewport()->width())));
        }
        window.page_buttons()->button(0)->click();
    }

    // The Indicators verdicts are read whole ("OVERBOUGHT", "STRONG MOMENTUM CONFIRMED"), at the
    // smallest window too.
    void verdict_cells_whole() {
        MainWindow& window = *_window;
        window.apply_theme(DEFAULT_THEME_NAME);
        window.resize(1050, 680);
        auto* indicators = window.page<IndicatorsPage>();
        window.stack()->setCurrentWidget(indicators);
        settle();
        QTableWidget* table = indicators->table();
        QList<int> verdicts;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QString heading = table->horizontalHeaderItem(c)->text();
            // Columns are chosen by the ending of their heading, so the test does not depend on
            // their order.
            if (heading.endsWith("Zone") || heading.endsWith("Signal") ||
                heading.endsWith("Source") || heading.endsWith("Trend") ||
                heading == "Combined Confirmation")
                verdicts.append(c);
        }
        // Pins the number of verdict columns: a renamed heading would otherwise drop out of the
        // check unnoticed.
        QCOMPARE(verdicts.size(), 9);
        // A row with the longest zone in view.
        int overbought = -1;
        // Stops at the first match. The steadily rising candles from store_daily_candles are there
        // to bring such a row about.
        for (int r = 0; r < table->rowCount() && overbought < 0; ++r)
            if (table->item(r, verdicts.first())->text() == "OVERBOUGHT")
                overbought = r;
        QVERIFY(overbought >= 0);
        table->scrollToItem(table->item(overbought, verdicts.first()));
        settle();
        const auto problems = fit_check::elided_cells(table, verdicts);
        QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
        window.page_buttons()->button(0)->click();
    }

    void every_page_fits_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("theme");
        for (const QSize size : {QSize(1050, 680), QSize(1366, 768), QSize(1600, 1000)})
            for (const QString& theme : kThemes)
                QTest::newRow(QStringLiteral("%1x%2, %3")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(theme)
                                  .toUtf8()
                                  .constData())
                    << size << theme;
    }
    void every_page_fits() {
        QFETCH(QSize, size);
        QFETCH(QString, theme);
        MainWindow& window = *_window;
        window.apply_theme(theme);
        window.resize(size);
        settle();
        // A layout that needs more room than this would keep the window larger than asked, and the
        // checks would then run at the wrong size.
        QCOMPARE(window.size(), size);

        fit_check::Options options;
        // The connection text makes way for the page buttons in a narrow window, whole in its
        // tool tip.
        options.elided_with_whole_tool_tip_ok = true;
        // Failures are gathered and not raised at once, so a single run lists every text that does
        // not fit.
        QStringList failures;
        const QString stack_path = fit_check::object_path(window.stack(), &window);
        // The frame around the pages is checked once here. Problems inside the stack are left out,
        // since each page is checked in its own turn below.
        for (const fit_check::Problem& problem : fit_check::check(&window, options))
            if (!problem.path.startsWith(stack_path))
                failures.append(QStringLiteral("window: ") + problem.describe());

        for (int index = 0; index < window.stack()->count(); ++index) {
            window.page_buttons()->button(index)->click();
            settle();
            // Confirms that button ids and stack positions agree, as the rest of the loop takes
            // both from the same index.
            QCOMPARE(window.stack()->currentIndex(), index);
            QWidget* page = window.stack()->widget(index);
            const QString name = window.page_buttons()->button(index)->text().trimmed();
            const auto check_page = [&](const QString& where) {
                // Asked again for each page and tab, because showing one with a larger minimum
                // size can push the window out. A failure here returns only from the lambda, with
                // the test already marked as failed.
                QCOMPARE(window.size(), size);
                save_shot(window, size, theme, where);
                for (const fit_check::Problem& problem : fit_check::check(page, options))
                    failures.append(where + QStringLiteral(": ") + problem.describe());
            };
            QList<QTabWidget*> tabs;
            // Only tab widgets visible on arrival are gone through. A page without them is checked
            // once, as it stands.
            for (QTabWidget* tab : page->findChildren<QTabWidget*>())
                if (tab->isVisible())
                    tabs.append(tab);
            if (tabs.isEmpty())
                check_page(name);
            for (QTabWidget* tab : tabs) {
                const int was = tab->currentIndex();
                for (int t = 0; t < tab->count(); ++t) {
                    tab->setCurrentIndex(t);
                    settle();
                    check_page(name + QStringLiteral(" ▸ ") + tab->tabText(t));
                }
                // Puts the page back as it was found, before the next tab widget or page is tried.
                tab->setCurrentIndex(was);
            }
        }
        window.page_buttons()->button(0)->click();
        for (const QString& failure : failures)
            qWarning().noquote() << failure;
        QVERIFY2(
            failures.isEmpty(),
            qPrintable(QStringLiteral("%1 texts do not fit (listed above)").arg(failures.size())));
    }
};

// The window keeps itself on a screen: the offscreen platform's own screen (800×600) would shrink
// it, so the suite runs on a screen larger than the largest size tried.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    // At 1920×1200 the screen leaves room around the largest window tried, 1600×1000. Scaling is
    // fixed at 96 dpi and a ratio of 1, so text widths do not follow the machine's own display.
    write_file_bytes(config.toStdString(),
                     R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, )"
                     R"("height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // The platform is chosen while QApplication is constructed, so both the variable and the file
    // have to be ready before that line. It replaces a platform already set in the environment.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    TestPageFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_page_fit.moc"
