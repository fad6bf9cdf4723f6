// The symbol actions of the tables' row menus, through a real window and its pages: the chart,
// the watchlist groups, a new alert and a trade, each started from the live price of the
// window's last market read, and what they say for a symbol without one.

#include "core/app_paths.h"
#include "scripted_frame_source.h"
#include "storage/alert_store.h"
#include "test_support.h"
#include "ui/dialogs/new_alert_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/alerts_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/symbol_actions.h"
#include "ui/widgets/symbol_menu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Change, volume and the column names are the same for every symbol, so the rows differ only in
// symbol, company and price. "Current" is kept as a number, unlike the volume, which is text.
MarketRow stock(const char* symbol, const char* name, double current) {
    MarketRow row;
    row["Symbol"] = symbol;
    row["Company Name"] = name;
    row["Current"] = current;
    row["Change %"] = 1.0;
    row["Volume"] = "1,000";
    return row;
}

// HBL and MLCF trade; ZERO is listed without a traded price.
MarketFrame market() {
    // Keep HBL first: the replay test changes row 0 and waits for the price there.
    return {stock("HBL", "Habib Bank", 120.5), stock("MLCF", "Maple Leaf Cement", 45.25),
            stock("ZERO", "No Trades Ltd", 0.0)};
}

// Looks the action up by object name, in submenus too, so a changed label does not break the
// lookup. It gives null for an unknown name, and most callers use the result unchecked.
QAction* named(QMenu& menu, const char* name) {
    return menu.findChild<QAction*>(QString::fromLatin1(name));
}

// Null means either that the watchlist entry is missing or that it has no submenu. The result is
// only good while the menu passed in lives.
QMenu* groups_of(QMenu& menu) {
    QAction* entry = named(menu, "symbol_watchlist");
    return entry != nullptr ? entry->menu() : nullptr;
}

// The texts are raw, so an escaped "&&" stays doubled. A separator would add an empty string and
// fail the comparison.
QStringList texts(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions())
        out << action->text();
    return out;
}

// Box cannot be deduced from the argument, so callers name it. Only a visible child counts, as a
// closed dialog may stay a child of its parent for a while. The search goes through all levels
// below the parent.
template <class Box>
Box* open_child(QObject* parent) {
    for (Box* each : parent->findChildren<Box*>()) {
        if (each->isVisible())
            return each;
    }
    return nullptr;
}

}  // namespace

// Each test opens its own window, builds a menu as a table would, triggers an action by its object
// name and then reads the effect from the page, the store, the dialog or the status bar.
class TestSymbolActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;
    // Declared after the data root, so it is also destroyed before it when the test object goes.
    std::unique_ptr<MainWindow> _window;

    // The window with `frame` as its last market read; the groups "Oil & Gas" (holding MLCF)
    // and "Banks".
    void open_window(const MarketFrame& frame = market()) {
        // Written before the window is built, so the groups are there from the start. Their order
        // gives the indexes used below: 0 is "Oil & Gas", 1 is "Banks".
        write_file_bytes(app_paths().WATCHLISTS_FILE, R"({"Oil & Gas": ["MLCF"], "Banks": []})");
        _window = std::make_unique<MainWindow>();
        MarketSession* session = _window->session();
        // With the timer stopped, the only market read is the one asked for below, and no timed
        // refresh can change prices in the middle of a test.
        session->refresh_timer()->stop();
        QVERIFY(session->set_frame_source(std::make_unique<ScriptedSource>(frame)));
        _window->refresh_market();
        // The refresh ends later, through the event loop. A stored frame and an idle session do
        // not yet show that the pages have it, so the wait also asks the watchlist page for HBL.
        QVERIFY(wait_until([&] {
            return session->last_market_frame() && !session->refresh_busy() &&
                   _window->page<WatchlistPage>()->market().find(QStringLiteral("HBL"));
        }));
    }

    // The menu a table opens for `symbol`, with the window's provider.
    std::unique_ptr<QMenu> menu_for(const QString& symbol, QWidget* table = nullptr) {
        // The menu has no parent and belongs to the caller. Without a provider it comes back
        // empty.
        auto menu = std::make_unique<QMenu>();
        SymbolMenuProvider* provider = symbol_menu_provider();
        if (provider != nullptr)
            provider->add_symbol_actions(*menu, symbol, table);
        return menu;
    }

private slots:
    // Runs before each test and each data row, so no row sees the groups or alerts of the one
    // before. The variable is set here because open_window builds the window later.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        qputenv("VIRELLAN_PORTAL_URL", closed_portal_url().toUtf8());
    }
    // The window goes first, while the data folder it was opened on still exists. This also runs
    // after a failed test.
    void cleanup() {
        _window.reset();
        _root.reset();
    }

    // GONE is missing from the frame and ZERO is in it at 0.0. Both get the same labels but a
    // different reason, so the two cases must stay apart.
    void menu_says_what_each_symbol_has_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("in_oil_and_gas");
        const QStringList priced = {"Daily Chart", "Add to Watchlist", "New Alert…",
                                    "Record Trade…"};
        const QStringList unpriced = {"Daily Chart", "Add to Watchlist",
                                      "New Alert… (no live price)",
                                      "Record Trade… (no live price)"};
        QTest::newRow("in the market") << "HBL" << priced << QString() << false;
        QTest::newRow("in a group") << "MLCF" << priced << QString() << true;
        QTest::newRow("left the market")
            << "GONE" << unpriced << "GONE is not in the market watch: no live price" << false;
        QTest::newRow("no traded price")
            << "ZERO" << unpriced << "ZERO has no traded price in the market watch: no live price"
            << false;
    }
    void menu_says_what_each_symbol_has() {
        QFETCH(QString, symbol);
        QFETCH(QStringList, items);
        QFETCH(QString, problem);
        QFETCH(bool, in_oil_and_gas);
        open_window();
        auto menu = menu_for(symbol);
        QCOMPARE(texts(*menu), items);
        // The actions without a price stay enabled too: they still open their form, only without a
        // price in it.
        for (QAction* action : menu->actions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        for (const char* name : {"symbol_new_alert", "symbol_record_trade"}) {
            QAction* action = named(*menu, name);
            QCOMPARE(action->statusTip(), problem);
            // The tool tip is checked only when there is a problem, because QAction falls back to
            // its own text when no tool tip is set and so would not be empty.
            if (!problem.isEmpty())
                QCOMPARE(action->toolTip(), problem);
        }
        // A group's "&" is shown, not taken as a shortcut mark.
        QMenu* groups = groups_of(*menu);
        QCOMPARE(texts(*groups), (QStringList{"Oil && Gas", "Banks"}));
        const QList<QAction*> entries = groups->actions();
        // A check mark shows that the group holds the symbol, and such an entry is disabled so
        // that it cannot be added twice. For MLCF entry 0 is checked and disabled, for HBL it is
        // neither.
        QCOMPARE(entries[0]->isChecked(), in_oil_and_gas);
        QCOMPARE(entries[0]->isEnabled(), !in_oil_and_gas);
        QVERIFY(!entries[1]->isChecked());
        QVERIFY(entries[1]->isEnabled());
    }

    void no_provider_without_a_window() {
        open_window();
        QVERIFY(symbol_menu_provider() != nullptr);
        // The provider is reached through a global pointer, so the window has to withdraw it when
        // it is destroyed.
        _window.reset();
        QCOMPARE(symbol_menu_provider(), nullptr);
    }

    void daily_chart_opens_through_the_window() {
        open_window();
        QStringList opened;
        // The opener stands in for the real chart and has to be set before the trigger. The
        // company name is not in the menu call; it comes from the symbol's market row.
        _window->set_chart_opener(
            [&](const QString& symbol, const QString& company) { opened << symbol << company; });
        // The temporary menu lives until the end of the full statement, so the action is still
        // there while it runs.
        named(*menu_for("HBL"), "symbol_daily_chart")->trigger();
        QCOMPARE(opened, (QStringList{"HBL", "Habib Bank"}));
    }

    void add_to_watchlist_goes_through_the_page() {
        open_window();
        auto* watchlist = _window->page<WatchlistPage>();
        groups_of(*menu_for("HBL"))->actions()[1]->trigger();  // "Banks"
        QCOMPARE(watchlist->groups()[1].second, std::vector<std::string>{"HBL"});
        // Reading the file shows that the add was saved, not just kept in the page's memory.
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().WATCHLISTS_FILE))
                    .contains("\"HBL\""));
        QCOMPARE(_window->statusBar()->currentMessage(),
                 QStringLiteral("HBL added to the watchlist \"Banks\""));
        // The page lists it under that group.
        watchlist->group_box->setCurrentIndex(1);
        QCOMPARE(watchlist->table->rowCount(), 1);
        QCOMPARE(watchlist->table->item(0, 0)->text(), QStringLiteral("HBL"));
        // The next menu shows the group holding it.
        auto again = menu_for("HBL");
        // A new menu is needed here, since the entries were checked and enabled by the state at
        // the time the first one was built.
        QAction* banks = groups_of(*again)->actions()[1];
        QVERIFY(banks->isChecked());
        QVERIFY(!banks->isEnabled());

        // A symbol the market list does not hold is refused as the page's own add refuses it.
        groups_of(*menu_for("GONE"))->actions()[1]->trigger();
        // The trigger has already returned while the box is still open, so the refusal does not
        // block. The box is a child of the watchlist page, not of the menu.
        auto* box = open_child<QMessageBox>(watchlist);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Unknown PSX Symbol"));
        QCOMPARE(box->text(), QStringLiteral("GONE is not in the current PSX market list."));
        box->close();
        QCOMPARE(watchlist->groups()[1].second, std::vector<std::string>{"HBL"});
    }

    void new_alert_opens_filled_with_the_live_price() {
        open_window();
        named(*menu_for("HBL"), "symbol_new_alert")->trigger();
        // The dialog is found after the trigger returned, so it is opened without a nested event
        // loop.
        auto* dialog = open_child<NewAlertDialog>(_window.get());
        QVERIFY(dialog != nullptr);
        // Blocking the whole application or just the window will both do.
        QVERIFY(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
        QCOMPARE(dialog->symbol_edit->text(), QStringLiteral("HBL"));
        QCOMPARE(dialog->kind_box->currentText(), QStringLiteral("Price Above"));
        QCOMPARE(dialog->target_box->value(), 120.5);
        QCOMPARE(dialog->note_label->text(), QStringLiteral("Live price of HBL: PKR 120.50"));
        // Ticked by hand so that the stored "once" below shows a value carried over from the form.
        dialog->once_box->setChecked(true);
        dialog->add_button->click();
        QVERIFY(!dialog->isVisible());

        const auto& rules = _window->page<AlertsPage>()->store().rules();
        // A failed count ends the test here, before rules[0] is read.
        QCOMPARE(rules.size(), std::size_t(1));
        QCOMPARE(rules[0]["symbol"].get<std::string>(), std::string("HBL"));
        QCOMPARE(rules[0]["type"].get<std::string>(), std::string("Price Above"));
        QCOMPARE(rules[0]["threshold"].get<double>(), 120.5);
        QCOMPARE(rules[0]["once"].get<bool>(), true);
        QCOMPARE(_window->page<AlertsPage>()->rules_table->rowCount(), 1);
    }

    void new_alert_without_a_price_starts_empty() {
        open_window();
        named(*menu_for("GONE"), "symbol_new_alert")->trigger();
        const QString problem = QStringLiteral("GONE is not in the market watch: no live price");
        QCOMPARE(_window->statusBar()->currentMessage(), problem);
        auto* dialog = open_child<NewAlertDialog>(_window.get());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->symbol_edit->text(), QStringLiteral("GONE"));
        QCOMPARE(dialog->target_box->value(), 0.0);
        // At 0 the box shows words in place of a number, so an unset target does not look like a
        // price.
        QCOMPARE(dialog->target_box->text(), QStringLiteral("no live price"));
        QCOMPARE(dialog->note_label->text(), problem);

        // Added as it stands, the page's rule refuses it and the dialog stays open.
        dialog->add_button->click();
        auto* box = open_child<QMessageBox>(dialog);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Invalid Alert"));
        box->close();
        QVERIFY(dialog->isVisible());
        QVERIFY(_window->page<AlertsPage>()->store().rules().empty());

        // A target above zero is all that was missing: the rule is then accepted even though GONE
        // is not in the market.
        dialog->target_box->setValue(50.0);
        dialog->add_button->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(_window->page<AlertsPage>()->store().rules().size(), std::size_t(1));
    }

    void record_trade_opens_the_filled_form_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("trade_side");
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("price");
        QTest::newRow("buy from the scanner") << "HBL" << QString() << "BUY" << 120.5;
        QTest::newRow("sell from the holdings") << "MLCF"
                                                << "Sell"
                                                << "SELL" << 45.25;
        // Only "Sell" gives SELL. A table with another value, or with no property at all, gives
        // BUY.
        QTest::newRow("another side property") << "HBL"
                                               << "Short"
                                               << "BUY" << 120.5;
        QTest::newRow("left the market") << "GONE"
                                         << "Sell"
                                         << "SELL" << 0.0;
    }
    void record_trade_opens_the_filled_form() {
        QFETCH(QString, symbol);
        QFETCH(QString, trade_side);
        QFETCH(QString, side);
        QFETCH(double, price);
        open_window();
        std::optional<Trade> asked;
        // The prompt replaces the trade form, so no dialog opens. The draft is copied out for the
        // checks after the call, and a null draft leaves the optional empty, which the has_value
        // check catches.
        _window->page<PortfolioPage>()->set_trade_prompt(
            [&](QWidget*, const QString&, const Trade* draft, const PortfolioPage::TradeSave&) {
                if (draft != nullptr)
                    asked = *draft;
            });
        // This table is never shown or filled; it only carries the property that the provider
        // reads.
        QTableView table;
        if (!trade_side.isEmpty())
            table.setProperty("trade_side", trade_side);
        // The second of slack allows for a time kept in whole seconds: a trade made at 10:00:05.7
        // and written as 10:00:05 would otherwise lie before the start.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        named(*menu_for(symbol, &table), "symbol_record_trade")->trigger();
        QVERIFY(asked.has_value());
        QCOMPARE(asked->id, 0);
        QCOMPARE(QString::fromStdString(asked->symbol), symbol);
        QCOMPARE(QString::fromStdString(asked->side), side);
        QCOMPARE(asked->price, price);
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(asked->occurred_at), Qt::ISODate);
        QVERIFY(at >= before && at <= QDateTime::currentDateTime().addSecs(1));
        // Only the GONE row expects a price of 0.0, so the message can name that symbol outright.
        if (price == 0.0)
            QCOMPARE(_window->statusBar()->currentMessage(),
                     QStringLiteral("GONE is not in the market watch: no live price"));
    }

    void a_replayed_day_gives_no_live_price() {
        open_window();
        MarketFrame earlier = market();
        // The changed price tells the replayed frame from the live one, which has 120.5 in the
        // same row.
        earlier[0]["Current"] = 99.0;
        QVERIFY(_window->session()->begin_replay(std::make_unique<ScriptedSource>(earlier)));
        _window->refresh_market();
        // The frame can be dereferenced without a check, because open_window has already waited
        // for a first one.
        QVERIFY(wait_until(
            [&] { return (*_window->session()->last_market_frame())[0]["Current"] == 99.0; }));
        auto menu = menu_for("HBL");
        // The replayed frame does have a price for HBL, 99.0, but it must not be offered as a live
        // one.
        QCOMPARE(named(*menu, "symbol_new_alert")->text(),
                 QStringLiteral("New Alert… (no live price)"));
        QCOMPARE(named(*menu, "symbol_record_trade")->statusTip(),
                 QStringLiteral("A trading day is being replayed: no live price for HBL"));
    }
};

// Supplies a main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSymbolActions)
#include "test_symbol_actions.moc"
