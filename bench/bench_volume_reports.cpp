// Budgets of the Volume + Price and Reports pages, offscreen:
// - a refresh of the Volume + Price page after a history save: today's intraday timing read
//   (on the page's job thread) from a 10,000,000-row history, then one evaluation and redraw of
//   a 500-row frame; and the GUI thread's part of it alone;
// - a search keystroke with the timing cached;
// - the Reports page's refresh_view over a ledger of 10,000 trades.
//
// Run from a Release build; the history is built once into the cache folder (history_generator.h).

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "history_generator.h"
#include "storage/portfolio_store.h"
#include "ui/pages/reports_page.h"
#include "ui/pages/volume_price_page.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr long long LARGE_HISTORY = 10000000;

// A refresh's enriched rows for the synthetic market: most stocks liquid and rising.
MarketFrame enriched_frame() {
    MarketFrame frame;
    int rank = 1;
    for (const auto& symbol : synthetic_symbols()) {
        MarketRow row;
        row["Rank"] = rank;
        row["Symbol"] = symbol;
        row["Current"] = 12.5 + rank * 0.37;
        row["Change %"] = 0.25 + (rank % 17) * 0.4;
        row["Volume"] = format_thousands(9000000 - rank * 9000);
        row["Vol Change"] = 15000 + rank;
        row["Volume Ratio"] = 1.0 + (rank % 7) * 0.2;
        row["Rank Improvement"] = rank % 9;
        row["52W High"] =
            rank % 5 == 0 ? nlohmann::ordered_json("--") : nlohmann::ordered_json(20.0 + rank);
        row["Breakout"] = rank % 13 == 0 ? "BREAKOUT" : rank % 7 == 0 ? "NEAR" : "--";
        frame.push_back(std::move(row));
        ++rank;
    }
    return frame;
}

void wait_idle(VolumePricePage& page) {
    while (page.timing_busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

std::unique_ptr<VolumePricePage> timed_page(const fs::path& db) {
    auto page = std::make_unique<VolumePricePage>(nullptr, db);
    page->resize(1600, 900);
    page->show();
    page->update_market(enriched_frame());
    page->refresh_view();
    wait_idle(*page);
    return page;
}

void BM_volume_price_refresh_after_save(benchmark::State& state) {
    const fs::path db = synthetic_history(LARGE_HISTORY);
    set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC()));
    auto page = timed_page(db);
    for (auto _ : state) {
        page->history_changed();
        page->update_market(enriched_frame());
        wait_idle(*page);
    }
    if (page->time_badge()->text() != QStringLiteral("Time data: 500 stocks"))
        state.SkipWithError("today's timing was not read");
    state.counters["rows"] = page->table->rowCount();
    set_clock(nullptr);
}
BENCHMARK(BM_volume_price_refresh_after_save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GUI thread's share of a market refresh: the frame handed over, evaluated and drawn with
// the timing cached.
void BM_volume_price_refresh_cached(benchmark::State& state) {
    const fs::path db = synthetic_history(LARGE_HISTORY);
    set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC()));
    auto page = timed_page(db);
    const MarketFrame frame = enriched_frame();
    for (auto _ : state) {
        page->update_market(frame);
        QApplication::processEvents();
    }
    if (page->timing_busy())
        state.SkipWithError("the cached timing was read again");
    state.counters["rows"] = page->table->rowCount();
    set_clock(nullptr);
}
BENCHMARK(BM_volume_price_refresh_cached)->Unit(benchmark::kMillisecond);

void BM_volume_price_keystroke(benchmark::State& state) {
    const fs::path db = synthetic_history(LARGE_HISTORY);
    set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC()));
    auto page = timed_page(db);
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        page->search_field()->setText(narrow ? QStringLiteral("S1") : QStringLiteral("S"));
        QApplication::processEvents();
    }
    if (page->timing_busy())
        state.SkipWithError("the cached timing was read again");
    set_clock(nullptr);
}
BENCHMARK(BM_volume_price_keystroke)->Unit(benchmark::kMillisecond);

// A ledger of `trades` trades over 40 symbols and three years, plus 200 cash rows.
fs::path ledger(int trades) {
    const fs::path file = bench_cache_folder() / ("portfolio_" + std::to_string(trades) + ".db");
    if (fs::exists(file))
        return file;
    const fs::path building = fs::path(file).concat(".building");
    fs::remove(building);
    { PortfolioStore create(building); }
    SQLite::Database db(building.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                             "fees, note) VALUES (?, ?, ?, ?, ?, ?, '')");
    const QDateTime start(QDate(2023, 1, 2), QTime(9, 30));
    for (int i = 0; i < trades; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * 9000);
        insert.bind(1, at.toString(Qt::ISODate).left(19).toStdString());
        insert.bind(2, "SYM" + std::to_string(i % 40));
        insert.bind(3, i % 3 == 2 ? "SELL" : "BUY");
        insert.bind(4, 10.0 + i % 90);
        insert.bind(5, 20.0 + (i % 50) * 0.5);
        insert.bind(6, 12.5);
        insert.exec();
        insert.reset();
    }
    SQLite::Statement cash(db,
                           "INSERT INTO cash_ledger (occurred_at, amount, kind, note) VALUES "
                           "(?, ?, ?, 'bench')");
    for (int i = 0; i < 200; ++i) {
        cash.bind(1, start.addDays(i * 5).toString(Qt::ISODate).left(19).toStdString());
        cash.bind(2, i % 4 == 3 ? -5000.0 : 50000.0);
        cash.bind(3, i % 4 == 3 ? "WITHDRAW" : "DEPOSIT");
        cash.exec();
        cash.reset();
    }
    tx.commit();
    fs::rename(building, file);
    return file;
}

void BM_reports_refresh(benchmark::State& state) {
    PortfolioStore store(ledger(int(state.range(0))));
    ReportsPage page(store);
    page.resize(1400, 800);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        page.refresh_view();
        QApplication::processEvents();
    }
    state.counters["symbols"] = page.symbol_table()->rowCount();
    state.counters["months"] = page.month_table()->rowCount();
}
BENCHMARK(BM_reports_refresh)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    reload_app_paths_for_tests();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
