// Budgets of the intraday history: enrichment against a short and a year-long history, storing
// one snapshot, today's intraday timing and the 30-day momentum leaders.
//
// Run from a Release build; the first run builds the synthetic histories into the cache folder
// (see history_generator.h), later runs reuse them.

#include "analysis/market_enrichment.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "history_generator.h"
#include "analysis/history_scores.h"
#include "storage/history_db.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long long SMALL_HISTORY = 100000;
constexpr long long LARGE_HISTORY = 10000000;

void pin_clock() {
    set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC()));
}

// One refresh's raw rows, as the market-watch reader hands them over.
MarketFrame raw_frame() {
    MarketFrame frame;
    int rank = 1;
    for (const auto& symbol : synthetic_symbols()) {
        MarketRow row;
        row["Symbol"] = symbol;
        row["Current"] = 12.5 + rank * 0.37;
        row["Change %"] = (rank % 11) - 4.5;
        row["Volume"] = format_thousands(5000000 - rank * 9000);
        row["Company Name"] = "";
        row["Rank"] = rank++;
        frame.push_back(std::move(row));
    }
    return frame;
}

fs::path week52_file() {
    const fs::path file = bench_cache_folder() / "52week_highs.json";
    if (!fs::exists(file)) {
        nlohmann::ordered_json cache = nlohmann::ordered_json::object();
        int i = 0;
        for (const auto& symbol : synthetic_symbols()) {
            cache[symbol] = {{"symbol", symbol},
                             {"week_low", 5.0},
                             {"week_high", 12.5 + (++i) * 0.38},
                             {"updated_at", "2025-06-12T09:00:00"},
                             {"status", "OK"}};
        }
        write_json_file(file, cache, 4);
    }
    return file;
}

void BM_enrich_market_frame(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    const fs::path week52 = week52_file();
    const MarketFrame frame = raw_frame();
    for (auto _ : state) {
        MarketFrame enriched = enrich_market_frame(frame, db, week52);
        benchmark::DoNotOptimize(enriched);
        if (enriched[0]["Status"] == "NEW")
            state.SkipWithError("history was not read");
    }
    state.counters["stored_rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_enrich_market_frame)
    ->Arg(SMALL_HISTORY)
    ->Arg(LARGE_HISTORY)
    ->Unit(benchmark::kMillisecond);

// Writes the copy out before timing, so the saves do not compete with its write-back.
void flush_to_disk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_save_history_snapshot(benchmark::State& state) {
    // A private copy, so the cached history stays as generated.
    const fs::path source = synthetic_history(state.range(0));
    const fs::path db = bench_cache_folder() / "save_copy" / "psx_history.db";
    fs::remove_all(db.parent_path());
    fs::create_directories(db.parent_path());
    fs::copy_file(source, db);
    flush_to_disk(db);
    pin_clock();
    const MarketFrame rows = enrich_market_frame(raw_frame(), db, week52_file());
    for (auto _ : state)
        save_history_snapshot(rows, db);
    state.counters["rows"] = static_cast<double>(rows.size());
    set_clock(nullptr);
    fs::remove_all(db.parent_path());
}
BENCHMARK(BM_save_history_snapshot)
    ->Arg(SMALL_HISTORY)
    ->Arg(LARGE_HISTORY)
    ->Unit(benchmark::kMillisecond);

void BM_intraday_time_momentum(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    pin_clock();
    std::size_t symbols = 0;
    for (auto _ : state) {
        auto timing = get_intraday_time_momentum(db);
        symbols = timing.size();
        benchmark::DoNotOptimize(timing);
    }
    set_clock(nullptr);
    if (symbols != SYNTHETIC_SYMBOLS)
        state.SkipWithError("today's snapshots were not found");
    state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_intraday_time_momentum)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

void BM_momentum_30_days(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    pin_clock();
    std::size_t leaders = 0;
    for (auto _ : state) {
        auto result = get_momentum(30, 5, db);
        leaders = result.size();
        benchmark::DoNotOptimize(result);
    }
    set_clock(nullptr);
    state.counters["leaders"] = static_cast<double>(leaders);
}
BENCHMARK(BM_momentum_30_days)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
