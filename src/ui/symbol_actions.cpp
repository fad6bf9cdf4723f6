/*
 * Fills a symbol's row menu and carries out the chosen action through the main window and its
 * pages. The price is looked up once, while the menu is built, and copied into the alert and trade
 * handlers, so a market read that arrives while the menu is open does not change it. A missing
 * price leaves both actions enabled: the reason for it is put into their texts and tips and shown
 * again when one is chosen.
 */
#include "symbol_actions.h"

#include "core/numbers.h"
#include "core/row_values.h"
#include "ui/main_window.h"
#include "ui/pages/alerts_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/watchlist_page.h"

#include <QMenu>
#include <QStatusBar>
#include <QVariant>

#include <algorithm>

namespace {
constexpr int kStatusMs = 8000;

// A menu text shows a single "&" as a shortcut mark; a group's own name keeps it.
QString menu_text(const QString& text) {
    // A group called "R&D" becomes "R&&D" here and is drawn as "R&D"; unescaped, the menu would
    // show "RD" with the D underlined as a shortcut.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
}  // namespace

// Walks the rows from the top and lets the first one with the symbol decide, even if it has no
// usable price. Both sides are trimmed and upper-cased before they are compared.
FramePrice price_in_frame(const MarketFrame& frame, const QString& symbol) {
    const std::string wanted = symbol.trimmed().toUpper().toStdString();
    for (const MarketRow& row : frame) {
        QString listed =
            QString::fromStdString(row_values::_display(row_values::_field(row, fields::SYMBOL)));
        if (listed.trimmed().toUpper().toStdString() != wanted)
            continue;
        // Zero, a negative number and a NaN all fail the test below, so such a row counts as
        // listed but without a price.
        const double price = row_values::_num(row, fields::CURRENT);
        return {true, price > 0 ? std::optional<double>(price) : std::nullopt};
    }
    return {};
}

// Tries the reasons for having no price in turn: a replay, a symbol that is not listed, a listed
// symbol without a price. The result holds either a price or a problem text, not both.
SymbolActions::LivePrice SymbolActions::live_price(const QString& symbol) const {
    // A replayed frame holds an earlier day's prices; a form filled with one would record it
    // as today's.
    if (_window.session()->replaying())
        return {
            std::nullopt,
            QStringLiteral("A trading day is being replayed: no live price for %1").arg(symbol)};
    const auto& frame = _window.session()->last_market_frame();
    // Before the first good read there is no frame; the empty result then reads as "not listed"
    // and takes the same way out.
    const FramePrice found = frame ? price_in_frame(*frame, symbol) : FramePrice{};
    if (!found.listed)
        return {std::nullopt,
                QStringLiteral("%1 is not in the market watch: no live price").arg(symbol)};
    if (!found.price)
        return {std::nullopt,
                QStringLiteral("%1 has no traded price in the market watch: no live price")
                    .arg(symbol)};
    return {found.price, QString()};
}

void SymbolActions::add_symbol_actions(QMenu& menu, const QString& symbol, QWidget* table) {
    // The handlers capture this pointer and not the SymbolActions object, so they do not depend on
    // its lifetime. The window is also their context object, which drops the connections when it
    // is destroyed.
    MainWindow* window = &_window;
    QAction* chart = menu.addAction(QStringLiteral("Daily Chart"));
    chart->setObjectName(QStringLiteral("symbol_daily_chart"));
    QObject::connect(chart, &QAction::triggered, window,
                     [window, symbol] { window->_open_daily_chart(symbol); });

    QMenu* groups = menu.addMenu(QStringLiteral("Add to Watchlist"));
    groups->menuAction()->setObjectName(QStringLiteral("symbol_watchlist"));
    auto* watchlist = window->page<WatchlistPage>();
    // The symbol is compared with the members exactly as given, without the trimming and
    // upper-casing that price_in_frame does.
    const std::string key = symbol.toStdString();
    for (const auto& [name, members] : watchlist->groups()) {
        const QString group = QString::fromStdString(name);
        QAction* item = groups->addAction(menu_text(group));
        item->setCheckable(true);
        const bool held = std::find(members.begin(), members.end(), key) != members.end();
        item->setChecked(held);
        item->setEnabled(!held);
        QObject::connect(item, &QAction::triggered, window, [window, watchlist, group, symbol] {
            // The message appears when the page reports that it added the symbol; otherwise
            // choosing the item says nothing here.
            if (watchlist->add_to_group(group, symbol))
                window->statusBar()->showMessage(
                    QStringLiteral("%1 added to the watchlist \"%2\"").arg(symbol, group),
                    kStatusMs);
        });
    }

    const LivePrice live = live_price(symbol);
    // Holds the price by reference, which works because it runs during this call alone. The
    // handlers below run later and therefore take copies.
    const auto mark_missing_price = [&live](QAction* action) {
        if (live.price)
            return;
        action->setText(action->text() + QStringLiteral(" (no live price)"));
        action->setToolTip(live.problem);
        action->setStatusTip(live.problem);
    };
    const QString problem = live.problem;

    QAction* alert = menu.addAction(QStringLiteral("New Alert…"));
    alert->setObjectName(QStringLiteral("symbol_new_alert"));
    mark_missing_price(alert);
    QObject::connect(
        alert, &QAction::triggered, window, [window, symbol, price = live.price, problem] {
            if (!price)
                window->statusBar()->showMessage(problem, kStatusMs);
            const QString note =
                price ? QStringLiteral("Live price of %1: PKR %2")
                            .arg(symbol, decimal_text(*price, {.decimals = 2, .thousands = true}))
                      : problem;
            // The note goes to the form with the price and says where it came from or, without
            // one, why the field is empty.
            window->page<AlertsPage>()->open_new_alert(symbol, price, note);
        });

    // No table, or a table without the property, gives an empty text here and so a buy.
    const bool sell =
        table != nullptr && table->property("trade_side").toString() == QLatin1String("Sell");
    QAction* trade = menu.addAction(QStringLiteral("Record Trade…"));
    trade->setObjectName(QStringLiteral("symbol_record_trade"));
    mark_missing_price(trade);
    QObject::connect(
        trade, &QAction::triggered, window, [window, symbol, sell, price = live.price, problem] {
            if (!price)
                window->statusBar()->showMessage(problem, kStatusMs);
            // No price leaves the form's price empty for the trader to type.
            window->page<PortfolioPage>()->record_trade(
                symbol, sell ? QStringLiteral("Sell") : QStringLiteral("Buy"), price.value_or(0.0));
        });
}
