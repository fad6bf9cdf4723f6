// The group calls inside the real window against the stand-in portal: a call added on the tab
// reaches the Scanner page's feed when the market crosses its first target, with the watchlist
// page hidden.

#include "ui/dialogs/group_call_dialogs.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/widgets/group_calls_tab.h"

#include "portal_sim_process.h"
#include "test_support.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// Runs just the pending DeferredDelete events, for all receivers. A closed dialog that is waiting
// for deleteLater would otherwise still be a child of the tab, and the next findChild could return
// it instead of the new one.
void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// False means the session was still busy after 20 seconds; the outcome of the refresh itself is
// not checked here.
bool refresh(MainWindow& window) {
    window.refresh_market();
    return wait_until([&] { return !window.session()->refresh_busy(); }, std::chrono::seconds(20));
}

// The spaces around the symbol keep it from matching inside a longer one, so a message that starts
// or ends with the symbol does not count.
int feed_count(const DashboardPage* dashboard, const QString& category, const QString& symbol) {
    int found = 0;
    for (const auto& entry : dashboard->notifications()) {
        if (entry.category == category && entry.message.contains(" " + symbol + " "))
            ++found;
    }
    return found;
}
}  // namespace

class TestWatchlistWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    void init() { _root = std::make_unique<TemporaryDataRoot>(); }

    void a_crossed_first_target_reaches_the_scanner_feed() {
        PortalSimProcess sim({"--seed", "5", "--symbols", "12"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // The address must be in place before the window is built. Locals go in reverse order, so
        // the window is destroyed before the address scope and the simulator.
        const ScopedPortalUrl portal(sim.base_url());
        MainWindow window;
        // With the timer stopped, the market moves on screen just when refresh() is called, in
        // step with sim.step().
        window.session()->refresh_timer()->stop();
        QVERIFY(refresh(window));
        QVERIFY(window.session()->last_market_frame() &&
                !window.session()->last_market_frame()->empty());
        QCOMPARE(window.stack()->currentIndex(), 0);

        // One call per stock, its first target one paisa above the price it has now.
        GroupCallsTab* tab = window.page<WatchlistPage>()->calls_tab;
        QStringList symbols;
        std::map<QString, double> targets;
        for (const MarketRow& row : *window.session()->last_market_frame()) {
            const QString symbol = QString::fromStdString(row["Symbol"].get<std::string>());
            const double price = group_calls::number_of(row, "Current");
            if (price < 1.0)
                continue;
            tab->add_button->click();
            auto* dialog = tab->findChild<CallDialog*>();
            QVERIFY(dialog != nullptr);
            dialog->symbol_edit->setText(symbol);
            // At a price of 100 this gives stop 90, entry 97 to 100, and targets 100.01 and 150,
            // in rising order.
            dialog->stop_box->setValue(price * 0.9);
            dialog->low_box->setValue(price * 0.97);
            dialog->high_box->setValue(price);
            dialog->tp1_box->setValue(price + 0.01);
            dialog->tp2_box->setValue(price * 1.5);
            dialog->accept();
            flush();
            symbols << symbol;
            targets[symbol] = price + 0.01;
        }
        // A dialog that refused its values would leave the store one call short.
        QCOMPARE(tab->store().load().size(), std::size_t(symbols.size()));

        QString crossed;
        // The break leaves the row loop, then the filled symbol ends this one. Other calls may
        // cross in the same step, so the feed is counted for this symbol alone.
        for (int step = 0; step < 30 && crossed.isEmpty(); ++step) {
            QVERIFY(sim.step(1) >= 0);
            QVERIFY(refresh(window));
            for (const MarketRow& row : *window.session()->last_market_frame()) {
                const QString symbol = QString::fromStdString(row["Symbol"].get<std::string>());
                if (targets.count(symbol) &&
                    group_calls::number_of(row, "Current") >= targets[symbol]) {
                    crossed = symbol;
                    break;
                }
            }
        }
        QVERIFY2(!crossed.isEmpty(), "no price rose in 30 steps");
        QCOMPARE(window.stack()->currentIndex(), 0);
        QCOMPARE(feed_count(window.page<DashboardPage>(), "GROUP_CALL_TP1", crossed), 1);
        // The peak the hidden monitor saw is in the file.
        for (const GroupCall& call : tab->store().load()) {
            if (call["symbol"] == crossed.toStdString()) {
                // At least the target rather than equal to it, because a step can carry the price
                // past it.
                QVERIFY(call["peak_price"].get<double>() >= targets[crossed]);
            }
        }
    }
};

QTEST_MAIN(TestWatchlistWindow)
#include "test_watchlist_window.moc"
