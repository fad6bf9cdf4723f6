// The indicator engines on a full-size history: 10,000,000 snapshot rows (500 symbols, about a
// year of five-minute snapshots) and daily candles of 500 symbols x 250 days. Budgets: each
// engine's analyze_row under 5 ms per symbol, analyze_adx under 1 ms, all three over 500
// symbols under 5 s; the scan's batch reads (a stock's 120 days and 160 candles) under 2.5 ms a
// stock on their own thread.
//
// The files are built once into the cache folder ($VIRELLAN_BENCH_CACHE, see history_generator.h)
// and reused. The clock is pinned after the last synthetic snapshot, so "today" is a full day.

#include "analysis/hilega_milega.h"
#include "analysis/smart_rsi.h"
#include "analysis/trend_confirmation.h"
#include "core/clock.h"
#include "history_generator.h"
#include "storage/daily_candle_store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr long long HISTORY_ROWS = 10'000'000;
constexpr int CANDLE_DAYS = 250;

// The path is a function-local static, so synthetic_history runs on the first call only and every
// later call just copies the path. That keeps the calls made inside timed loops cheap once the
// file is known.
fs::path history_file() {
    static const fs::path path = synthetic_history(HISTORY_ROWS);
    return path;
}

// 500 symbols x 250 weekdays of candles ending at the synthetic last day.
fs::path candle_file() {
    static const fs::path path = [] {
        // The Indicators page bench uses this same file name and marker, so whichever of the two
        // runs first builds the candles for both. A change to the day count, the seed or the order
        // of the draws has to be made in both places, and the cached file deleted, or the old
        // candles stay in use.
        const fs::path file = bench_cache_folder() / "market_history_500x250.db";
        const fs::path done = fs::path(file.string() + ".complete");
        // Both files must exist. The marker is written only after the import has returned, so a
        // database left behind by an interrupted build has no marker and is built again.
        if (fs::exists(file) && fs::exists(done))
            return file;
        fs::create_directories(file.parent_path());
        // A database without its marker may hold part of an import, so it is dropped and the rows
        // go into a fresh file.
        fs::remove(file);
        std::vector<QDate> days;
        // Walks back from the last day until 250 weekdays are found, putting each one at the front
        // so the list ends up oldest first; the price walk below carries each close forward and
        // needs that order. If the last day is a Friday, the list starts on the Monday 347
        // calendar days earlier.
        for (QDate day = synthetic_last_day(); static_cast<int>(days.size()) < CANDLE_DAYS;
             day = day.addDays(-1)) {
            // Qt numbers the days from Monday as 1 to Sunday as 7, so this drops only weekends;
            // public holidays stay in as ordinary days.
            if (day.dayOfWeek() <= 5)
                days.insert(days.begin(), day);
        }
        // The fixed seed makes a rebuild with the same standard library draw the same prices, so
        // timings stay comparable after the cache folder is cleared.
        std::mt19937 random(11);
        // The range leans slightly upward: the mean step is 0.0005 a day, which over 250 days
        // compounds to a drift of about 13 percent.
        std::uniform_real_distribution<double> step(-0.02, 0.021);
        std::uniform_real_distribution<double> wick(0.0, 0.015);
        std::vector<OhlcvRecord> records;
        records.reserve(static_cast<std::size_t>(SYNTHETIC_SYMBOLS) * CANDLE_DAYS);
        for (const std::string& symbol : synthetic_symbols()) {
            double close = 50.0 + static_cast<double>(random() % 400);
            for (const QDate& day : days) {
                // Each day opens at the previous close. From a close of 100, a step of 0.01 gives
                // open 100 and close 101, then a high of at least 101 and a low of at most 100, so
                // the candle always encloses its own open and close.
                const double open = close;
                // The floor of 1.0 keeps a long losing run from taking the price towards zero.
                close = std::max(1.0, close * (1.0 + step(random)));
                const double high = std::max(open, close) * (1.0 + wick(random));
                const double low = std::min(open, close) * (1.0 - wick(random));
                records.push_back({{"Symbol", symbol},
                                   {"Date", day.toString("yyyy-MM-dd").toStdString()},
                                   {"Open", open},
                                   {"High", high},
                                   {"Low", low},
                                   {"Close", close},
                                   {"Volume", 1000}});
            }
        }
        // The import also takes a history database. A throwaway one is passed so that the shared
        // file from history_file() is left alone, and it is deleted afterwards with its SQLite
        // side files; fs::remove simply returns false for one that isn't there.
        const fs::path scratch_history = bench_cache_folder() / "candle_build_closes.db";
        import_ohlcv_rows(records, file, scratch_history);
        fs::remove(scratch_history);
        fs::remove(fs::path(scratch_history.string() + "-wal"));
        fs::remove(fs::path(scratch_history.string() + "-shm"));
        // Written last, as the sign that the import finished. Only the marker's existence is
        // checked; the record count inside is for a human reader.
        std::ofstream(done) << records.size() << "\n";
        return file;
    }();
    return path;
}

// The row a scan hands the engines, with live terms that change nothing of the work done.
MarketRow market_row(const std::string& symbol) {
    return MarketRow{{"Symbol", symbol},      {"Current", 100.0},  {"Change %", 0.5},
                     {"Volume Surge", false}, {"Signal", "Watch"}, {"Breakout", "--"}};
}

// Pins the process-wide clock for the life of the object. It has to be a named local declared
// ahead of whatever reads the clock, since a temporary would unpin at the end of its own
// statement. Don't nest two: the inner destructor would also end the outer pin.
struct PinnedClock {
    PinnedClock() { set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC())); }
    ~PinnedClock() { set_clock(nullptr); }
};

// One engine serves all iterations while the index rotates through the symbols, so 500 iterations
// over 500 symbols visit each one once and no timing comes from a repeated symbol.
void BM_smart_rsi_analyze_row(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    SmartRSIEngine engine(default_indicator_settings(), history_file());
    std::size_t next = 0;
    for (auto _ : state) {
        SmartRSIResult result = engine.analyze_row(market_row(symbols[next++ % symbols.size()]));
        benchmark::DoNotOptimize(result);
    }
    // Runs after the loop, so this extra analysis isn't timed. The label puts the engine's
    // reported source in the output next to the time.
    state.SetLabel(
        engine.analyze_row(market_row(symbols[0]))[smart_rsi_keys::SOURCE].get<std::string>());
}
BENCHMARK(BM_smart_rsi_analyze_row)->Unit(benchmark::kMillisecond)->Iterations(500);

// Rotates through the symbols in the same order as the Smart RSI benchmark, so the two averages
// cover the same stocks.
void BM_hilega_milega_analyze_row(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    HilegaMilegaEngine engine(default_indicator_settings(), history_file());
    std::size_t next = 0;
    for (auto _ : state) {
        HilegaMilegaResult result =
            engine.analyze_row(market_row(symbols[next++ % symbols.size()]));
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(engine.analyze_row(market_row(symbols[0]))[hm_keys::SOURCE].get<std::string>());
}
BENCHMARK(BM_hilega_milega_analyze_row)->Unit(benchmark::kMillisecond)->Iterations(500);

// The engines' one read per symbol, alone: what analyze_row spends in storage.
void BM_history_read(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    // The argument is the window in days. The bound is worked out once, before the loop, so that
    // only the read is timed.
    const std::string since = clock_now::local()
                                  .addDays(static_cast<int>(-state.range(0)))
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                  .toStdString();
    std::size_t next = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto points =
            read_symbol_prices_since(symbols[next++ % symbols.size()], since, history_file());
        rows = points.size();
        benchmark::DoNotOptimize(points);
    }
    state.SetLabel(std::to_string(rows) + " rows");
}
// One run per engine window, so each result can be set against that engine's analyze_row time to
// see how much of it is storage.
BENCHMARK(BM_history_read)
    ->Arg(SMART_RSI_HISTORY_DAYS)
    ->Arg(HM_HISTORY_DAYS)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500);

void BM_analyze_adx(benchmark::State& state) {
    const auto symbols = synthetic_symbols();
    // Resolved before the loop, so building the candle file on a first run isn't counted.
    const fs::path candles = candle_file();
    std::size_t next = 0;
    for (auto _ : state) {
        TrendResult result = analyze_adx(symbols[next++ % symbols.size()], 14, candles);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(
        "bars " +
        std::to_string(analyze_adx(symbols[0], 14, candles)[trend_keys::BARS].get<int>()));
}
BENCHMARK(BM_analyze_adx)->Unit(benchmark::kMillisecond)->Iterations(500);

// A whole scan: both engines, the ADX and the verdict for every one of the 500 symbols.
void BM_scan_500_symbols(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    const fs::path candles = candle_file();
    for (auto _ : state) {
        // The engines are built inside the loop, so each scan starts with new ones and their
        // construction is part of the measured time.
        SmartRSIEngine smart(default_indicator_settings(), history_file());
        HilegaMilegaEngine hilega(default_indicator_settings(), history_file());
        for (const std::string& symbol : symbols) {
            const MarketRow row = market_row(symbol);
            const SmartRSIResult s = smart.analyze_row(row);
            const HilegaMilegaResult h = hilega.analyze_row(row);
            const TrendResult t = analyze_adx(symbol, 14, candles);
            std::string verdict = combined_confirmation(s, h, t);
            benchmark::DoNotOptimize(verdict);
        }
    }
}
// One iteration is a whole scan, so the reported time is for 500 symbols: the 5 s budget works out
// at 10 ms a symbol.
BENCHMARK(BM_scan_500_symbols)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same scan reading each symbol's history once for both engines (read_indicator_history).
void BM_scan_500_symbols_one_read(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    const fs::path candles = candle_file();
    for (auto _ : state) {
        SmartRSIEngine smart(default_indicator_settings(), history_file());
        HilegaMilegaEngine hilega(default_indicator_settings(), history_file());
        for (const std::string& symbol : symbols) {
            const MarketRow row = market_row(symbol);
            // Asks for the longer of the two windows, 120 days against 90, so one read covers both
            // engines; the shorter one would leave Hilega Milega without its oldest 30 days.
            const auto history = read_indicator_history(symbol, HM_HISTORY_DAYS, history_file());
            // Both engines get the same instant, so their readings of a stock refer to the same
            // moment.
            const QDateTime now = clock_now::utc();
            const SmartRSIResult s = smart.analyze_history(row, history, now);
            const HilegaMilegaResult h = hilega.analyze_history(row, history, now);
            const TrendResult t = analyze_adx(symbol, 14, candles);
            std::string verdict = combined_confirmation(s, h, t);
            benchmark::DoNotOptimize(verdict);
        }
    }
}
BENCHMARK(BM_scan_500_symbols_one_read)->Unit(benchmark::kMillisecond)->Iterations(3);

// The scan's reads ahead of its ticks: a batch of 12 stocks' history (120 days) per query, and
// their newest 160 candles per query, as IndicatorScanController asks for them.
void BM_batch_history_read(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    const std::string since = history_window_start(clock_now::utc(), HM_HISTORY_DAYS);
    const auto batch = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<std::string> asked;
        // The index carries on from query to query: the first asks for symbols 0 to 11, the second
        // for 12 to 23. Thirty queries of 12 reach 360 of the 500 symbols, so no stock is asked
        // for twice.
        for (std::size_t k = 0; k < batch; ++k)
            asked.push_back(symbols[next++ % symbols.size()]);
        auto found = read_symbols_prices_since(asked, since, history_file());
        rows = found.begin()->second.size();
        benchmark::DoNotOptimize(found);
    }
    // Counts stocks, not queries, so the rate reads as stocks per second. The 2.5 ms budget covers
    // this read and the candle read together, or 30 ms for a batch of 12.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    state.SetLabel(std::to_string(rows) + " rows a stock");
}
BENCHMARK(BM_batch_history_read)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_batch_candle_read(benchmark::State& state) {
    const auto symbols = synthetic_symbols();
    const fs::path candles = candle_file();
    const auto batch = static_cast<std::size_t>(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<std::string> asked;
        for (std::size_t k = 0; k < batch; ++k)
            asked.push_back(symbols[next++ % symbols.size()]);
        // Limited by a number of candles per stock, where the history read is limited by a start
        // date.
        auto found = read_daily_candles_of(asked, ADX_CANDLES, candles);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_batch_candle_read)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(30);

// The engines' own work on rows already read (90 and 120 days of one symbol).
void BM_engines_without_the_read(benchmark::State& state) {
    const PinnedClock pin;
    const auto symbols = synthetic_symbols();
    // Filled before the loop so that no storage time is measured. Entry k belongs to symbols[k],
    // and the loop relies on that pairing when it builds the row.
    std::vector<std::vector<PricePoint>> histories;
    for (int k = 0; k < 20; ++k)
        histories.push_back(read_indicator_history(symbols[k], HM_HISTORY_DAYS, history_file()));
    SmartRSIEngine smart(default_indicator_settings(), history_file());
    HilegaMilegaEngine hilega(default_indicator_settings(), history_file());
    std::size_t next = 0;
    for (auto _ : state) {
        // 200 iterations over 20 histories analyse each one ten times.
        const std::size_t k = next++ % histories.size();
        const MarketRow row = market_row(symbols[k]);
        const QDateTime now = clock_now::utc();
        auto s = smart.analyze_history(row, histories[k], now);
        auto h = hilega.analyze_history(row, histories[k], now);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_engines_without_the_read)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

// Expands to main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
