// The Indicators page on a full-size history: 10,000,000 snapshot rows (500 symbols) and
// 500 x 250 daily candles, with the clock pinned after the last synthetic snapshot.
//
// Budgets: one scan tick (one stock through the three readings on rows read ahead of it, a table
// row, the cache save when due) under 1 ms on average; a scan of 500 stocks under 1 s of wall
// time, the reads included; the GUI thread's longest gap during a scan and during a daily data
// update under 50 ms. Also measured: the GUI thread's
// share of a cache save (handing the state to the writer) and the writer's share (the whole
// file) with five scans of 500 results kept, and reading that file at construction.
//
// The history files are built once into the cache folder ($VIRELLAN_BENCH_CACHE, see
// history_generator.h; by default this build folder's bench-cache) and only read here.

#include "core/app_paths.h"
#include "core/clock.h"
#include "gap_meter.h"
#include "history_generator.h"
#include "portal_sim_process.h"
#include "storage/daily_candle_store.h"
#include "storage/indicator_scan_cache.h"
#include "test_support.h"
#include "ui/pages/indicators_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr long long HISTORY_ROWS = 10'000'000;
constexpr int CANDLE_DAYS = 250;
constexpr int UPDATE_SYMBOLS = 40;

fs::path cache_folder() {
#ifdef VIRELLAN_BENCH_BUILD_DIR
    if (qEnvironmentVariableIsEmpty("VIRELLAN_BENCH_CACHE"))
        qputenv("VIRELLAN_BENCH_CACHE", QByteArray(VIRELLAN_BENCH_BUILD_DIR) + "/bench-cache");
#endif
    return bench_cache_folder();
}

// 500 symbols x 250 weekdays of candles ending at the synthetic last day (the same file the
// engine bench builds).
fs::path candle_file() {
    static const fs::path path = [] {
        const fs::path file = cache_folder() / "market_history_500x250.db";
        const fs::path done = fs::path(file.string() + ".complete");
        if (fs::exists(file) && fs::exists(done))
            return file;
        fs::remove(file);
        std::vector<QDate> days;
        for (QDate day = synthetic_last_day(); static_cast<int>(days.size()) < CANDLE_DAYS;
             day = day.addDays(-1))
            if (day.dayOfWeek() <= 5)
                days.insert(days.begin(), day);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> step(-0.02, 0.021);
        std::uniform_real_distribution<double> wick(0.0, 0.015);
        std::vector<OhlcvRecord> records;
        for (const std::string& symbol : synthetic_symbols()) {
            double close = 50.0 + static_cast<double>(random() % 400);
            for (const QDate& day : days) {
                const double open = close;
                close = std::max(1.0, close * (1.0 + step(random)));
                records.push_back({{"Symbol", symbol},
                                   {"Date", day.toString("yyyy-MM-dd").toStdString()},
                                   {"Open", open},
                                   {"High", std::max(open, close) * (1.0 + wick(random))},
                                   {"Low", std::min(open, close) * (1.0 - wick(random))},
                                   {"Close", close},
                                   {"Volume", 1000}});
            }
        }
        const fs::path scratch = cache_folder() / "candle_build_closes.db";
        import_ohlcv_rows(records, file, scratch);
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(fs::path(scratch.string() + suffix));
        std::ofstream(done) << records.size() << "\n";
        return file;
    }();
    return path;
}

struct PinnedClock {
    PinnedClock() { set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC())); }
    ~PinnedClock() { set_clock(nullptr); }
};

MarketFrame synthetic_market() {
    MarketFrame frame;
    int rank = 1;
    for (const std::string& symbol : synthetic_symbols()) {
        frame.push_back(MarketRow{{"Rank", rank},
                                  {"Symbol", symbol},
                                  {"Company Name", "Company " + symbol},
                                  {"Current", 100.0 + rank % 50},
                                  {"Change %", (rank % 7) - 3.0},
                                  {"Volume", "1,000"},
                                  {"Signal", "Watch"},
                                  {"Volume Surge", false}});
        ++rank;
    }
    return frame;
}

IndicatorsPaths bench_paths(const fs::path& scan_cache) {
    return IndicatorsPaths{synthetic_history(HISTORY_ROWS), candle_file(), scan_cache};
}

// The stocks' history is read ahead of the ticks on the scan's read thread; waits (untimed) until
// the next stock's has arrived, delivering the read's queued results but no timer event.
void wait_for_input(IndicatorsPage& page) {
    deliver_posted_until([&] { return page.next_scan_input_ready(); },
                         [&] { return page.scanning(); }, std::chrono::hours(1));
}

// One scan tick at a time, driven by hand (no event loop), over the 500 stocks of one scan: what
// the GUI thread spends per stock once its rows are read.
void BM_scan_tick(benchmark::State& state) {
    const PinnedClock pin;
    const TemporaryDataRoot root;
    IndicatorsPage page(nullptr, bench_paths(app_paths().INDICATOR_CACHE_FILE));
    page.update_market(synthetic_market());
    page.start_scan();
    double longest = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        wait_for_input(page);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        page.scan_next();
        page.show_scanned_rows();  // the row's share of the table's few additions a second
        longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
    }
    page.wait_for_cache_writes();
    state.counters["longest_tick_ms"] = longest;
    state.counters["results"] = static_cast<double>(page.results.size());
}
BENCHMARK(BM_scan_tick)->Iterations(500)->Unit(benchmark::kMillisecond);

// A whole scan of 500 stocks on the shown page through its own timer, with the GUI gap.
void BM_full_scan(benchmark::State& state) {
    const PinnedClock pin;
    for (auto _ : state) {
        const TemporaryDataRoot root;
        IndicatorsPage page(nullptr, bench_paths(app_paths().INDICATOR_CACHE_FILE));
        page.resize(1500, 900);
        page.show();
        page.update_market(synthetic_market());
        GapMeter meter;
        QElapsedTimer wall;
        wall.start();
        meter.start();
        page.start_scan();
        while (page.scanning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double gap = meter.stop();
        state.counters["scan_wall_ms"] = static_cast<double>(wall.elapsed());
        state.counters["longest_gap_ms"] = gap;
        state.counters["results"] = static_cast<double>(page.results.size());
        // The readings that compare the series' last two points, and the filters they feed.
        const auto count = [&](const char* key) {
            return static_cast<double>(
                std::count_if(page.results.begin(), page.results.end(),
                              [key](const ScanResult& r) { return r.value(key, false); }));
        };
        state.counters["cross_up"] = count("HM Cross Up");
        state.counters["cross_down"] = count("HM Cross Down");
        state.counters["strength_rising"] = count("HM Strength Rising");
        state.counters["recovery"] = count("RSI Recovery");
        for (const auto& [name, filter] :
             {std::pair{"rsi_watch", ScanFilter::rsi_watch},
              std::pair{"bullish_hm", ScanFilter::bullish_hilega_milega},
              std::pair{"bearish_hm", ScanFilter::bearish_hilega_milega},
              std::pair{"early_recovery", ScanFilter::early_recovery}})
            state.counters[name] = static_cast<double>(std::count_if(
                page.results.begin(), page.results.end(),
                [wanted = filter](const ScanResult& r) { return passes_scan_filter(r, wanted); }));
        page.wait_for_cache_writes();
    }
}
BENCHMARK(BM_full_scan)->Iterations(1)->Unit(benchmark::kMillisecond);

// Five completed scans of 500 results and an active one in the cache.
IndicatorScans full_cache() {
    const TemporaryDataRoot root;
    IndicatorsPage page(nullptr, bench_paths(app_paths().INDICATOR_CACHE_FILE));
    page.update_market(synthetic_market());
    page.start_scan();
    while (page.scanning()) {
        wait_for_input(page);
        page.scan_next();
    }
    IndicatorScans state;
    for (int k = 0; k < 5; ++k)
        add_completed_scan(state, page.scan_cache().scans.back());
    state.active = ActiveScan{"2026-03-02T10:00:00", page.scan_cache().scans.back().results, {}};
    return state;
}

// The GUI thread's part of a save: copying the state for the writer (shared results).
void BM_cache_save_hand_off(benchmark::State& state) {
    const PinnedClock pin;
    const IndicatorScans cache = full_cache();
    for (auto _ : state) {
        IndicatorScans copy = cache;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_cache_save_hand_off)->Unit(benchmark::kMicrosecond);

// The writer's part: the whole file (about 3 MB) through the temporary file.
void BM_cache_write(benchmark::State& state) {
    const PinnedClock pin;
    const IndicatorScans cache = full_cache();
    const TemporaryDataRoot root;
    IndicatorScanCache file(app_paths().INDICATOR_CACHE_FILE);
    for (auto _ : state)
        file.write(cache);
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(app_paths().INDICATOR_CACHE_FILE));
}
BENCHMARK(BM_cache_write)->Unit(benchmark::kMillisecond);

// The one read at construction.
void BM_cache_load(benchmark::State& state) {
    const PinnedClock pin;
    const IndicatorScans cache = full_cache();
    const TemporaryDataRoot root;
    IndicatorScanCache file(app_paths().INDICATOR_CACHE_FILE);
    file.write(cache);
    for (auto _ : state) {
        IndicatorScans loaded = IndicatorScanCache(app_paths().INDICATOR_CACHE_FILE).load();
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_cache_load)->Unit(benchmark::kMillisecond);

// A daily data update of 40 stocks against the stand-in portal while the page is shown with
// 500 scanned rows: the GUI thread only takes the progress.
void BM_update_gap(benchmark::State& state) {
#ifdef VIRELLAN_PORTAL_SIM_PATH
    qputenv("VIRELLAN_PORTAL_SIM", VIRELLAN_PORTAL_SIM_PATH);
#endif
    PortalSimProcess sim({"--seed", "7", "--symbols", QString::number(UPDATE_SYMBOLS)});
    if (!sim.is_running()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        return;
    }
    ScopedPortalUrl url(sim.base_url());
    for (auto _ : state) {
        const TemporaryDataRoot root;
        PortalSimProcess::Reply symbols = sim.get("/symbols");
        MarketFrame market;
        for (const auto& entry : nlohmann::ordered_json::parse(symbols.body.toStdString()))
            market.push_back(MarketRow{{"Symbol", entry["symbol"]}, {"Current", 100.0}});
        IndicatorsPage page;
        page.resize(1500, 900);
        page.show();
        page.update_market(market);
        page.set_question(
            [](const QString&, const QString&, std::function<void(bool)> answer) { answer(true); });
        GapMeter meter;
        QElapsedTimer wall;
        wall.start();
        meter.start();
        page.update_daily_data();
        bool boxed = false;
        while (!boxed) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (QMessageBox* box : page.findChildren<QMessageBox*>()) {
                if (box->isVisible()) {
                    boxed = true;
                    box->done(QMessageBox::Ok);
                }
            }
        }
        const double gap = meter.stop();
        state.counters["update_wall_ms"] = static_cast<double>(wall.elapsed());
        state.counters["longest_gap_ms"] = gap;
        state.counters["symbols"] = static_cast<double>(market.size());
        while (page.update_running() || page.scanning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        page.wait_for_cache_writes();
    }
}
BENCHMARK(BM_update_gap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
