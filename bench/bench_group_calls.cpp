// The group-call monitor of the watchlist page on the GUI thread, offscreen: 200 tracked calls
// against a 500-row refresh, with the page hidden (no drawing) and shown (the table redrawn).

#include "core/app_paths.h"
#include "storage/group_calls_store.h"
#include "ui/pages/watchlist_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Built by appending: GCC 12 warns wrongly about a literal added to a temporary string.
std::string numbered(const char* prefix, int i) {
    std::string text = prefix;
    text += std::to_string(i);
    return text;
}

std::string symbol_of(int i) {
    return numbered("S", 1000 + i);
}

// Only the price and the identity differ between rows: prices cycle through 100 to 106 (row 8 has
// 8 % 7 = 1, so 101.0), while change, volume, breakout and signal are the same everywhere. Two
// calls with the same count give equal frames.
MarketFrame market(int rows) {
    MarketFrame frame;
    for (int i = 0; i < rows; ++i) {
        frame.push_back(MarketRow{{"Rank", i + 1},
                                  {"Symbol", symbol_of(i)},
                                  {"Company Name", numbered("Company ", i)},
                                  {"Current", 100.0 + (i % 7)},
                                  {"Change %", "+1.25%"},
                                  {"Volume", "1,250,000"},
                                  {"Breakout", "NEAR"},
                                  {"Signal", "Watch"}});
    }
    return frame;
}

// 200 calls on the symbols of the frame, with two entries each, a third of them closed.
void write_calls(const fs::path& file, int count) {
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        ordered_json entries = ordered_json::array();
        entries.push_back({{"date", "2026-03-02"},
                           {"quantity", 100.0},
                           {"price", 100.5},
                           {"note", "Initial entry"}});
        entries.push_back(
            {{"date", "2026-03-04"}, {"quantity", 50.0}, {"price", 101.25}, {"note", ""}});
        // With 200 calls, i = 0, 3, ... 198 are closed: 67 closed and 133 active.
        const bool closed = i % 3 == 0;
        // Doubling i spreads the calls over every second row. The last of 200 is symbol_of(398),
        // "S1398", still inside a 500-row frame; a count above 250 would name symbols the frame
        // lacks. Frame prices stay between the stop of 95 and the target of 110, and below the
        // stored peak of 200.
        list.push_back({{"symbol", symbol_of(i * 2)},
                        {"call_date", "2026-03-02"},
                        {"entry_low", 99.0},
                        {"entry_high", 102.0},
                        {"target", 110.0},
                        {"target1", 110.0},
                        {"target2", 120.0},
                        {"stop", 95.0},
                        {"note", numbered("Group call number ", i)},
                        {"peak_price", 200.0},
                        {"entries", entries},
                        {"id", new_call_id()},
                        {"created_at", "2026-03-02T10:00:00"},
                        {"status", closed ? "CLOSED" : "ACTIVE"},
                        {"reentry_alerted", false}});
        // back() is the call pushed just above, so this has to stay in the same round of the loop.
        if (closed) {
            list.back()["closed_at"] = "2026-03-05T10:00:00";
            list.back()["close_price"] = 108.0;
        }
    }
    GroupCallsStore store(file);
    std::vector<GroupCall> calls(list.begin(), list.end());
    store.save(calls);
}

// Members initialise in declaration order and are destroyed in reverse: dir must come before
// calls_file, which reads its path, and the page is gone before the folder is removed.
struct Fixture {
    QTemporaryDir dir;
    fs::path calls_file = fs::path(dir.path().toStdString()) / "group_calls.json";
    std::unique_ptr<WatchlistPage> page;
    MarketFrame frame = market(500);
    Fixture() {
        write_calls(calls_file, 200);
        page = std::make_unique<WatchlistPage>(
            nullptr, fs::path(dir.path().toStdString()) / "watchlists.json", calls_file);
        // The first pass raises what there is to raise; later ones change nothing.
        page->monitor_calls(frame);
    }
};

void BM_monitor_200_calls_500_rows_unchanged(benchmark::State& state) {
    Fixture f;
    // Read after the fixture's own first pass, so a save made there does not count as one by the
    // measured rounds.
    const auto written = fs::last_write_time(f.calls_file);
    for (auto _ : state)
        f.page->monitor_calls(f.frame);
    // Checked once after the loop, which keeps the file query out of the timing. A changed write
    // time turns the result into an error instead of a figure.
    if (fs::last_write_time(f.calls_file) != written)
        state.SkipWithError("the monitor saved");
}
BENCHMARK(BM_monitor_200_calls_500_rows_unchanged)->Unit(benchmark::kMillisecond);

void BM_shown_page_update_200_calls_500_rows(benchmark::State& state) {
    Fixture f;
    f.page->resize(1400, 800);
    f.page->show();
    f.page->tabs->setCurrentIndex(1);
    for (auto _ : state) {
        f.page->update_market(f.frame);
        // Paint events queued by the update are delivered here, inside the timed loop; without
        // this call the redraw would be missing from the result.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_shown_page_update_200_calls_500_rows)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
namespace {
void BM_calls_read_200(benchmark::State& state) {
    Fixture f;
    GroupCallsStore store(f.calls_file);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_calls_read_200)->Unit(benchmark::kMillisecond);
void BM_market_map_500_rows(benchmark::State& state) {
    Fixture f;
    // One map serves all rounds, so from the second round on rebuild starts from an already filled
    // map.
    MarketMap map;
    for (auto _ : state)
        map.rebuild(f.frame);
}
// Registration happens during static initialisation, before main runs, so a benchmark placed below
// the include above is still registered.
BENCHMARK(BM_market_map_500_rows)->Unit(benchmark::kMillisecond);
}  // namespace
