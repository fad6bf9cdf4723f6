// Daily candle budgets: the analysis of 500 candles, the import of a 100,000-row OHLCV file, and
// the coverage query for 1,000 symbols. Files are built in a temporary folder per run. The daily
// chart, offscreen: a repaint of 1,250 candles (five years) with every layer on at 1180 x 800, a
// zoom step, and the weekly candles of 1,250 days.

#include "analysis/daily_analysis.h"
#include "analysis/weekly_candles.h"
#include "core/csv.h"
#include "storage/daily_candle_store.h"
#include "ui/widgets/candle_chart.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string symbol_name(int i) {
    // Pads to at least four digits, so 7 gives SYM0007. The longest int takes 11 characters, so
    // with SYM and the closing zero any name fits the 16 bytes.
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
        // Seeds 100 to 199 give each symbol its own walk over the same dates, so prices differ
        // while symbol and date together stay unique.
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
        // The count is raised before the comparison, so the callback answers true each time;
        // capturing by reference lets it be read once the import returns.
        const auto progress = [&calls](std::size_t, std::size_t) { return ++calls > 0; };
        const ImportCounts counts = state.range(0) == 1
                                        ? import_ohlcv_csv(csv, candles, history, progress)
                                        : import_ohlcv_csv(csv, candles, history);
        // Assigned anew each round, so the report shows the last import's values; progress_calls
        // stays 0 under Arg 0, which passes no callback.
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

namespace {

// A chart of 1,250 candles, all on screen, with every layer, zones and marks, hovered.
struct FullChart {
    std::vector<DailyCandle> candles = walk(1250, 21);
    CandleChart chart;

    FullChart() {
        chart.resize(1180, 800);
        chart.show();
        for (int i = 0; i < 200 && !(chart.windowHandle() && chart.windowHandle()->isExposed());
             ++i) {
            QCoreApplication::processEvents();
        }
        const DailyAnalysis analysis = analyze_daily_candles("SYM0001", candles, 150.0);
        std::vector<PriceZone> supports;
        std::vector<PriceZone> resistances;
        for (const auto& zone : analysis["support_zones"])
            supports.push_back(zone_from_json(zone));
        for (const auto& zone : analysis["resistance_zones"])
            resistances.push_back(zone_from_json(zone));
        chart.set_data(candles, supports, resistances);
        for (int i = 0; i < CHART_LAYER_COUNT; ++i)
            chart.set_layer(static_cast<ChartLayer>(i), true);
        chart.set_high_52week(150.0);
        ChartMarks marks;
        for (int i = 0; i < 200; ++i) {
            const DailyCandle& c = candles[static_cast<std::size_t>(i * 6)];
            marks.trades.push_back({c.trade_date, "11:00", i % 3 != 0, 100.0, c.close});
        }
        marks.average_cost = candles.back().close;
        marks.call = ChartCallLevels{candles.back().close * 0.97, candles.back().close * 0.99,
                                     candles.back().close * 1.05, candles.back().close * 1.1,
                                     candles.back().close * 0.93};
        marks.alerts = {{candles.back().close * 1.03, true}, {candles.back().close * 0.95, false}};
        chart.set_marks(marks);
        chart.zoom_by(1000.0, 0);  // every candle on screen
        const QPointF at(590.0, 200.0);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &move);
    }

    // A synchronous repaint into the window's backing store, as the screen gets it.
    void paint() { chart.repaint(); }
};

}  // namespace

// One repaint of the whole chart.
void chart_repaint_1250_candles_all_layers(benchmark::State& state) {
    FullChart full;
    // Arg 1: the same candles with no layer, for comparison.
    if (state.range(0) == 1) {
        for (int i = 0; i < CHART_LAYER_COUNT; ++i)
            full.chart.set_layer(static_cast<ChartLayer>(i), false);
    }
    if (full.chart.candles().size() != 1250)
        state.SkipWithError("not every candle is on screen");
    for (auto _ : state)
        full.paint();
}
BENCHMARK(chart_repaint_1250_candles_all_layers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One wheel step in and back out, each followed by its repaint (two steps per iteration).
void chart_zoom_step_1250_candles(benchmark::State& state) {
    FullChart full;
    for (auto _ : state) {
        full.chart.zoom_by(0.8, 600);
        full.paint();
        full.chart.zoom_by(1.25, 600);
        full.paint();
    }
    state.counters["steps"] =
        benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(chart_zoom_step_1250_candles)->Unit(benchmark::kMillisecond);

void weekly_candles_of_1250_days(benchmark::State& state) {
    const std::vector<DailyCandle> candles = walk(1250, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(weekly_candles(candles));
}
BENCHMARK(weekly_candles_of_1250_days)->Unit(benchmark::kMicrosecond);

// The switch to the weekly view: the weeks, their series and the trades matched again.
void chart_switch_to_weekly_1250_candles(benchmark::State& state) {
    FullChart full;
    for (auto _ : state) {
        full.chart.set_timeframe(ChartTimeframe::Weekly);
        full.chart.set_timeframe(ChartTimeframe::Daily);
    }
}
BENCHMARK(chart_switch_to_weekly_1250_candles)->Unit(benchmark::kMillisecond);

#include "widget_bench_main.h"
