// The Portfolio page on the GUI thread, offscreen, over ledgers of 10,000 and 100,000 trades
// that leave 300 holdings open. Each figure is GUI time, painting included:
// - a market refresh with the trade history shown and with the holdings shown (the ledger
//   unchanged: the refresh re-prices the last read and asks for the file's version off the GUI
//   thread; the job's own time is not GUI time and is left out);
// - a keystroke in the history's search field with the refill it leads to (budget 50 ms);
// - a change of the ledger by another program: the longest GUI gap from the refresh until the
//   new read is shown (gap_ms), and the read's time off the GUI thread (read_ms);
// - a lock held on the ledger by another program for 1.5 s while the page refreshes every
//   100 ms: the GUI's longest gap while the lock is held (gap_ms, budget 50 ms), and the gap when
//   the read that waited is shown after the lock is gone (gap_after_ms).
// The Reports page over the same ledgers: a refresh with the ledger unchanged, and the locked
// ledger as above.

#include "core/app_paths.h"
#include "gap_meter.h"
#include "storage/portfolio_store.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/reports_page.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int LEDGER_SYMBOLS = 300;
constexpr double BUDGET_MS = 50.0;

std::string symbol_of(int i) {
    return QStringLiteral("SYM%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
}

// A ledger written in one transaction: every symbol is bought first, then buys and smaller
// sells follow, so all 300 symbols stay open.
void write_ledger(const fs::path& file, int trades) {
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
    const QDateTime start(QDate(2014, 1, 2), QTime(9, 30));
    for (int i = 0; i < trades; ++i) {
        const bool buy = i < LEDGER_SYMBOLS || is_buy(random);
        const double quantity = (buy ? lots(random) * 10.0 : lots(random));
        const double at = price(random);
        insert.bind(1, start.addSecs(i * 3000LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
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

fs::path ledger(int trades) {
    static std::map<int, fs::path> written;
    auto [it, added] = written.try_emplace(trades);
    if (added) {
        it->second = app_paths().DATA_FOLDER / ("portfolio_" + std::to_string(trades) + ".db");
        write_ledger(it->second, trades);
    }
    return it->second;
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

void process_until(const std::function<bool()>& done) {
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct ShownPage {
    ShownPage(int tab, int trades) {
        file = ledger(trades);
        page = std::make_unique<PortfolioPage>(nullptr, file);
        page->resize(1500, 860);
        page->show();
        page->tabs->setCurrentIndex(tab);
        page->update_market(market());
        settle();
    }
    void settle() {
        process_until([&] { return !page->ledger_busy(); });
        QApplication::processEvents();
    }
    fs::path file;
    std::unique_ptr<PortfolioPage> page;
};

// One market refresh: the GUI's part of it, the version check's job waited for apart.
void refresh_loop(benchmark::State& state, int tab) {
    ShownPage shown(tab, int(state.range(0)));
    for (auto _ : state) {
        shown.page->refresh_view();
        QApplication::processEvents();
        state.PauseTiming();
        shown.settle();
        state.ResumeTiming();
    }
    state.counters["holdings"] = double(shown.page->portfolio_holdings().size());
}

void BM_refresh_view_history_tab(benchmark::State& state) {
    refresh_loop(state, 2);
}
BENCHMARK(BM_refresh_view_history_tab)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_refresh_view_holdings_tab(benchmark::State& state) {
    refresh_loop(state, 0);
}
BENCHMARK(BM_refresh_view_holdings_tab)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One key typed and the refill the pause after it runs: the worst case, as if every key were
// followed by a pause.
void BM_search_keystroke(benchmark::State& state) {
    ShownPage shown(2, int(state.range(0)));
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
BENCHMARK(BM_search_keystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Another program adds a trade; the next refresh finds the new version, the read runs off the
// GUI thread, and the new figures and history are shown.
void BM_ledger_changed_elsewhere(benchmark::State& state) {
    ShownPage shown(2, int(state.range(0)));
    PortfolioStore other(shown.file);
    GapMeter meter;
    double worst = 0.0;
    double read_ms = 0.0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.add_cash(1.0, "DEPOSIT");
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        meter.start();
        shown.page->refresh_view();
        process_until([&] { return !shown.page->ledger_busy(); });
        QApplication::processEvents();
        worst = std::max(worst, meter.stop());
        read_ms += double(took.elapsed());
        ++n;
    }
    state.counters["gap_ms"] = worst;
    state.counters["cycle_ms"] = n ? read_ms / n : 0.0;
}
BENCHMARK(BM_ledger_changed_elsewhere)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Another program holds the ledger locked (after a change, so a read is due) for 1.5 s while
// the page refreshes every 100 ms: the longest GUI gap while it is held and once it is let go.
template <class Shown>
void measure_locked_ledger(benchmark::State& state, Shown& shown) {
    PortfolioStore other_store(shown.file);
    GapMeter meter;
    double worst = 0.0;
    double worst_after = 0.0;
    for (auto _ : state) {
        other_store.add_cash(1.0, "DEPOSIT");
        auto other =
            std::make_unique<SQLite::Database>(shown.file.string(), SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        meter.start();
        QElapsedTimer held;
        held.start();
        qint64 next_refresh = 0;
        while (held.elapsed() < 1500) {
            if (held.elapsed() >= next_refresh) {
                shown.page->refresh_view();
                next_refresh += 100;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        worst = std::max(worst, meter.stop());
        other->exec("ROLLBACK");
        other.reset();
        meter.start();
        shown.settle();
        worst_after = std::max(worst_after, meter.stop());
    }
    state.counters["gap_ms"] = worst;
    state.counters["gap_after_ms"] = worst_after;
    state.counters["budget_ms"] = BUDGET_MS;
    state.counters["within_budget"] = worst < BUDGET_MS ? 1.0 : 0.0;
}

void BM_locked_ledger(benchmark::State& state) {
    ShownPage shown(2, int(state.range(0)));
    measure_locked_ledger(state, shown);
}
BENCHMARK(BM_locked_ledger)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

struct ShownReports {
    explicit ShownReports(int trades) {
        file = ledger(trades);
        page = std::make_unique<ReportsPage>(file, PORTFOLIO_BUSY_TIMEOUT);
        page->resize(1400, 800);
        page->show();
        settle();
    }
    void settle() {
        process_until([&] { return !page->ledger_busy(); });
        QApplication::processEvents();
    }
    fs::path file;
    std::unique_ptr<ReportsPage> page;
};

void BM_reports_refresh(benchmark::State& state) {
    ShownReports shown(int(state.range(0)));
    for (auto _ : state) {
        shown.page->update_market(market());
        QApplication::processEvents();
        state.PauseTiming();
        shown.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_reports_refresh)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_reports_locked_ledger(benchmark::State& state) {
    ShownReports shown(int(state.range(0)));
    measure_locked_ledger(state, shown);
}
BENCHMARK(BM_reports_locked_ledger)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
