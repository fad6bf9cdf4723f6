// The Portfolio page on the GUI thread, offscreen, over a ledger of 10,000 trades that leaves
// 300 holdings open: a whole refresh with the trade history shown (budget 100 ms) and with the
// holdings shown, and a keystroke in the history's search field with the refill it leads to
// (budget 50 ms). Each figure includes painting the page.

#include "core/app_paths.h"
#include "storage/portfolio_store.h"
#include "ui/pages/portfolio_page.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int LEDGER_TRADES = 10000;
constexpr int LEDGER_SYMBOLS = 300;

std::string symbol_of(int i) {
    return QStringLiteral("SYM%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
}

// A ledger written in one transaction: every symbol is bought first, then buys and smaller
// sells follow, so all 300 symbols stay open.
void write_ledger(const fs::path& file) {
    PortfolioStore store(file);  // creates the tables
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db,
        "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees, note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> symbol(0, LEDGER_SYMBOLS - 1);
    std::uniform_int_distribution<int> lots(1, 50);
    std::uniform_real_distribution<double> price(5.0, 500.0);
    std::bernoulli_distribution is_buy(0.7);
    const QDateTime start(QDate(2023, 1, 2), QTime(9, 30));
    for (int i = 0; i < LEDGER_TRADES; ++i) {
        const bool buy = i < LEDGER_SYMBOLS || is_buy(random);
        const double quantity = (buy ? lots(random) * 10.0 : lots(random));
        const double at = price(random);
        insert.bind(1, start.addSecs(i * 3600LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        insert.bind(2, symbol_of(i < LEDGER_SYMBOLS ? i : symbol(random)));
        insert.bind(3, buy ? "BUY" : "SELL");
        insert.bind(4, quantity);
        insert.bind(5, at);
        insert.bind(6, quantity * at * 0.0015);
        insert.bind(7, "lot " + std::to_string(i % 97));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

MarketFrame market() {
    MarketFrame frame;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> price(5.0, 500.0);
    std::uniform_real_distribution<double> change(-7.5, 7.5);
    for (int i = 0; i < 520; ++i) {
        frame.push_back(MarketRow{
            {"Symbol", symbol_of(i)}, {"Current", price(random)}, {"Change %", change(random)}});
    }
    return frame;
}

struct ShownPage {
    explicit ShownPage(int tab) {
        static const bool written = [] {
            write_ledger(app_paths().PORTFOLIO_DB_FILE);
            return true;
        }();
        (void)written;
        page = std::make_unique<PortfolioPage>(nullptr, app_paths().PORTFOLIO_DB_FILE);
        page->resize(1500, 860);
        page->show();
        page->tabs->setCurrentIndex(tab);
        page->update_market(market());
        QApplication::processEvents();
    }
    std::unique_ptr<PortfolioPage> page;
};

void BM_refresh_view_history_tab(benchmark::State& state) {
    ShownPage shown(2);
    for (auto _ : state) {
        shown.page->refresh_view();
        QApplication::processEvents();
    }
    state.counters["holdings"] = double(shown.page->portfolio_holdings().size());
}
BENCHMARK(BM_refresh_view_history_tab)->Unit(benchmark::kMillisecond);

void BM_refresh_view_holdings_tab(benchmark::State& state) {
    ShownPage shown(0);
    for (auto _ : state) {
        shown.page->refresh_view();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_refresh_view_holdings_tab)->Unit(benchmark::kMillisecond);

// One key typed and the refill the pause after it runs: the worst case, as if every key were
// followed by a pause.
void BM_search_keystroke(benchmark::State& state) {
    ShownPage shown(2);
    const QString texts[] = {QStringLiteral("s"),     QStringLiteral("sy"),
                             QStringLiteral("sym1"),  QStringLiteral("sym12"),
                             QStringLiteral("lot 5"), QString()};
    int next = 0;
    for (auto _ : state) {
        shown.page->search_edit->setText(texts[next++ % 6]);
        shown.page->refill_transactions();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_search_keystroke)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
