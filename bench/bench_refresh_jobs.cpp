// 200 market refresh jobs in a row through the main window against the stand-in portal. Reports
// the time per job and, as counters, how many threads and market workers are alive before and
// after: both must stay flat. Under the sanitizer build the run doubles as a leak check.
//
// gui_time_per_refresh: the GUI thread's share of one refresh (the fan-out of a 500-row frame to
// the pages, the portfolio link, the labels) with a ledger of 100,000 trades. Budget: under 25 ms.
// ledger_read_100k: the ledger read the link job does off the GUI thread, for comparison.

#include "core/app_paths.h"
#include "core/fields.h"
#include "portal_sim_process.h"
#include "storage/portfolio_store.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "ui/pages/indicators_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/reports_page.h"
#include "ui/pages/volume_price_page.h"
#include "ui/pages/watchlist_page.h"
#include "workers/market_worker.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {
int live_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

void refresh_jobs(benchmark::State& state) {
#ifdef VIRELLAN_PORTAL_SIM_PATH
    if (qEnvironmentVariableIsEmpty("VIRELLAN_PORTAL_SIM")) {
        qputenv("VIRELLAN_PORTAL_SIM", VIRELLAN_PORTAL_SIM_PATH);
    }
#endif
    TemporaryDataRoot root;
    PortalSimProcess sim;
    if (!sim.is_running()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        return;
    }
    qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
    MainWindow window;
    window.session()->refresh_timer()->stop();
    // The history thread is part of the window; keep it out of the figures' noise.
    window.session()->set_history_stores({});
    wait_until([&] {
        return window.session()->last_market_frame().has_value() &&
               !window.session()->refresh_busy();
    });

    const int threads_before = live_threads();
    const int workers_before = MarketWorker::live_count();
    int jobs = 0;
    for (auto _ : state) {
        window.refresh_market();
        wait_until([&] { return !window.session()->refresh_busy(); },
                   std::chrono::milliseconds(30000));
        ++jobs;
    }
    QCoreApplication::processEvents();  // deferred deletions of the last job
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["threads_before"] = threads_before;
    state.counters["threads_after"] = live_threads();
    state.counters["workers_before"] = workers_before;
    state.counters["workers_after"] = MarketWorker::live_count();
    state.counters["jobs"] = jobs;
    state.counters["symbols"] = static_cast<double>(window.session()->last_market_frame()->size());
}
BENCHMARK(refresh_jobs)->Iterations(200)->Unit(benchmark::kMillisecond);

constexpr int LEDGER_TRADES = 100000;

// Buys and sells of `symbols` over several years, written in one transaction into `file`.
void write_ledger(const std::filesystem::path& file, const std::vector<std::string>& symbols) {
    PortfolioStore store(file);  // creates the tables
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                             "fees, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(20240501);
    std::uniform_int_distribution<std::size_t> symbol_of(0, symbols.size() - 1);
    std::uniform_int_distribution<int> lots(1, 50);
    std::uniform_real_distribution<double> price_of(5.0, 500.0);
    std::bernoulli_distribution is_buy(0.6);
    const QDateTime start(QDate(2015, 1, 2), QTime(9, 30));
    for (int i = 0; i < LEDGER_TRADES; ++i) {
        const double quantity = lots(random) * 10.0;
        const double price = price_of(random);
        insert.bind(1, start.addSecs(i * 1800LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        insert.bind(2, symbols[symbol_of(random)]);
        insert.bind(3, is_buy(random) ? "BUY" : "SELL");
        insert.bind(4, quantity);
        insert.bind(5, price);
        insert.bind(6, quantity * price * 0.0015);
        insert.bind(7, "bench");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

void gui_time_per_refresh(benchmark::State& state) {
#ifdef VIRELLAN_PORTAL_SIM_PATH
    if (qEnvironmentVariableIsEmpty("VIRELLAN_PORTAL_SIM")) {
        qputenv("VIRELLAN_PORTAL_SIM", VIRELLAN_PORTAL_SIM_PATH);
    }
#endif
    TemporaryDataRoot root;
    PortalSimProcess sim;
    if (!sim.is_running()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        return;
    }
    qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
    MainWindow window;
    window.session()->refresh_timer()->stop();
    window.session()->index_timer()->stop();
    window.session()->set_history_stores({});
    window.resize(1580, 930);
    window.show();
    wait_until(
        [&] {
            return window.session()->last_market_frame().has_value() &&
                   !window.session()->refresh_busy();
        },
        std::chrono::milliseconds(30000));
    if (!window.session()->last_market_frame() ||
        window.session()->last_market_frame()->size() < 500) {
        state.SkipWithError("no 500-row frame from the stand-in portal");
        return;
    }
    const MarketFrame frame = *window.session()->last_market_frame();

    // The ledger holds the frame's own symbols, so holdings and buy zones reach real rows.
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < frame.size() && symbols.size() < 80; i += 5) {
        symbols.push_back(frame[i].value(fields::SYMBOL, std::string()));
    }
    write_ledger(window.page<PortfolioPage>()->ledger_path(), symbols);
    QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
    emit window.page<PortfolioPage>()->portfolio_changed();
    wait_until([&] { return linked.count() > 0 && !window.session()->portfolio_link_busy(); },
               std::chrono::milliseconds(60000));
    if (!window.session()->portfolio_link() ||
        window.session()->portfolio_link()->holdings.empty()) {
        state.SkipWithError("the ledger read did not finish");
        return;
    }

    double longest_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.session()->_market_loaded(frame);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        longest_ms = std::max(longest_ms, ms);
        state.SetIterationTime(ms / 1000.0);
        // Paint what the refresh changed, outside the timed part, as the event loop would.
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(frame.size());
    state.counters["trades"] = LEDGER_TRADES;
    state.counters["holdings"] =
        static_cast<double>(window.session()->portfolio_link()->holdings.size());
    state.counters["longest_ms"] = longest_ms;
}
BENCHMARK(gui_time_per_refresh)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void ledger_read_100k(benchmark::State& state) {
    TemporaryDataRoot root;
    std::vector<std::string> symbols;
    for (int i = 0; i < 80; ++i)
        symbols.push_back("SYM" + std::to_string(i));
    write_ledger(app_paths().PORTFOLIO_DB_FILE, symbols);
    const PortfolioStore store(app_paths().PORTFOLIO_DB_FILE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.holdings());
        benchmark::DoNotOptimize(store.previous_buy_zones());
    }
}
BENCHMARK(ledger_read_100k)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
