// Daily candle budgets: the analysis of 500 candles, the import of a 100,000-row OHLCV file, and
// the coverage query for 1,000 symbols. Files are built in a temporary folder per run.

#include "analysis/daily_analysis.h"
#include "core/csv.h"
#include "storage/daily_candle_store.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string symbol_name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "SYM%04d", i);
    return text;
}

// A random walk of daily candles on weekdays, oldest first.
std::vector<DailyCandle> walk(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> step(0.0, 1.2);
    std::vector<DailyCandle> candles;
    double close = 100.0;
    QDate day(2023, 1, 2);
    while (static_cast<int>(candles.size()) < count) {
        day = day.addDays(1);
        if (day.dayOfWeek() > 5)
            continue;
        const double open = close;
        close = std::max(1.0, close + step(random));
        DailyCandle c;
        c.trade_date = day.toString(Qt::ISODate).toStdString();
        c.open = open;
        c.close = close;
        c.high = std::max(open, close) + std::abs(step(random)) * 0.5;
        c.low = std::max(0.5, std::min(open, close) - std::abs(step(random)) * 0.5);
        c.volume = 100000 + static_cast<long long>(random() % 900000);
        c.source = "PSX_DOWNLOAD";
        c.quality = "IMPORTED";
        candles.push_back(c);
    }
    return candles;
}

void analyze_500_candles(benchmark::State& state) {
    const std::vector<DailyCandle> candles = walk(500, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyze_daily_candles("SYM0001", candles, 150.0));
    }
}
BENCHMARK(analyze_500_candles)->Unit(benchmark::kMillisecond);

// 100 symbols x 1,000 days = 100,000 rows in the downloader's format.
void import_100k_row_csv(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    std::vector<CsvRow> rows = {{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"}};
    for (int s = 0; s < 100; ++s) {
        for (const DailyCandle& c : walk(1000, 100 + s)) {
            rows.push_back({symbol_name(s), c.trade_date, std::to_string(c.open),
                            std::to_string(c.high), std::to_string(c.low), std::to_string(c.close),
                            std::to_string(c.volume)});
        }
    }
    const fs::path csv = folder / "history.csv";
    write_csv_file(csv, rows);
    int run = 0;
    for (auto _ : state) {
        // Each import starts from empty stores, as on a new machine.
        const fs::path candles = folder / ("candles" + std::to_string(run) + ".db");
        const fs::path history = folder / ("history" + std::to_string(run) + ".db");
        ++run;
        // Arg 1 reports progress as the import job does; the calls must cost nothing that shows.
        std::size_t calls = 0;
        const auto progress = [&calls](std::size_t, std::size_t) { return ++calls > 0; };
        const ImportCounts counts = state.range(0) == 1
                                        ? import_ohlcv_csv(csv, candles, history, progress)
                                        : import_ohlcv_csv(csv, candles, history);
        state.counters["imported"] = counts.imported;
        state.counters["progress_calls"] = static_cast<double>(calls);
    }
}
BENCHMARK(import_100k_row_csv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void coverage_of_1000_symbols(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const fs::path candles = folder / "candles.db";
    const fs::path history = folder / "history.db";
    std::vector<OhlcvRecord> records;
    std::vector<std::string> symbols;
    for (int s = 0; s < 1000; ++s) {
        symbols.push_back(symbol_name(s));
        for (const DailyCandle& c : walk(120, 1000 + s)) {
            records.push_back(OhlcvRecord{{"Symbol", symbols.back()},
                                          {"Date", c.trade_date},
                                          {"Open", c.open},
                                          {"High", c.high},
                                          {"Low", c.low},
                                          {"Close", c.close},
                                          {"Volume", c.volume}});
        }
    }
    import_ohlcv_rows(records, candles, history);
    for (auto _ : state) {
        const auto coverage = candle_coverage(symbols, candles);
        state.counters["symbols"] = static_cast<double>(coverage.size());
    }
}
BENCHMARK(coverage_of_1000_symbols)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
