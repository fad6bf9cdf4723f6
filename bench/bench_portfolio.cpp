// Portfolio reads over a long ledger: holdings, realised results and buy zones recomputed from
// all trades. Budget: under 20 ms each on 10,000 trades. They all run off the GUI thread now,
// once per change of the ledger (the scanner's link job, bench_refresh_jobs; the Portfolio and
// Reports pages' read jobs, bench_portfolio_page), so the budget keeps a change quick to show.

#include "storage/portfolio_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QDateTime>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int LEDGER_TRADES = 10000;
constexpr int LEDGER_SYMBOLS = 60;

// A temporary ledger of buys and sells spread over about two years, written in one transaction
// (entering 10,000 trades one by one would only measure the disk's commits).
class Ledger {
public:
    Ledger() {
        _folder = fs::temp_directory_path() /
                  ("bench_portfolio_" + std::to_string(std::random_device{}()));
        fs::create_directories(_folder);
        _file = _folder / "portfolio_v2.db";
        PortfolioStore store(_file);  // creates the tables

        SQLite::Database db(_file.string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO trades (occurred_at, symbol, side, quantity, "
                                 "price, fees, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
        std::mt19937 random(20240501);
        std::uniform_int_distribution<int> symbol_of(0, LEDGER_SYMBOLS - 1);
        std::uniform_int_distribution<int> lots(1, 50);
        std::uniform_real_distribution<double> price_of(5.0, 500.0);
        std::bernoulli_distribution is_buy(0.6);
        const QDateTime start(QDate(2023, 1, 2), QTime(9, 30));
        for (int i = 0; i < LEDGER_TRADES; ++i) {
            const QDateTime moment = start.addSecs(i * 5400LL);
            const bool buy = is_buy(random);
            const double quantity = lots(random) * 10.0;
            const double price = price_of(random);
            insert.bind(1, moment.toString("yyyy-MM-ddTHH:mm:ss").toStdString());
            insert.bind(2, "SYM" + std::to_string(symbol_of(random)));
            insert.bind(3, buy ? "BUY" : "SELL");
            insert.bind(4, quantity);
            insert.bind(5, price);
            insert.bind(6, quantity * price * 0.0015);
            insert.bind(7, "bench");
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    ~Ledger() {
        std::error_code ignored;
        fs::remove_all(_folder, ignored);
    }
    const fs::path& file() const { return _file; }

private:
    fs::path _folder;
    fs::path _file;
};

const Ledger& ledger() {
    static const Ledger instance;
    return instance;
}

void holdings(benchmark::State& state) {
    const PortfolioStore store(ledger().file());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.holdings());
}

void realized_performance(benchmark::State& state) {
    const PortfolioStore store(ledger().file());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.realized_performance());
}

void previous_buy_zones(benchmark::State& state) {
    const PortfolioStore store(ledger().file());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.previous_buy_zones());
}

}  // namespace

BENCHMARK(holdings)->Unit(benchmark::kMillisecond);
BENCHMARK(realized_performance)->Unit(benchmark::kMillisecond);
BENCHMARK(previous_buy_zones)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
