// Replay of a stored day over a year of history (10,000,000 rows, history_generator.h), with the
// Scanner page shown offscreen:
// - the list of days with live snapshots;
// - opening the day: its 78 snapshots of 500 rows and the rows before it, read once;
// - a seek to a moment (first, middle, last) of a day opened but not yet played: the moment
//   rebuilt on the replay thread (every earlier snapshot's journeys and feed), then handed to
//   the Scanner and painted; budget under 100 ms;
// - one step at 60×: the GUI thread's part alone (the moment was read ahead), budget under
//   25 ms, beside a live refresh of the same 500 rows through update_market.
//
// Run from a Release build; the history is built once into the cache folder.

#include "core/app_paths.h"
#include "core/clock.h"
#include "history_generator.h"
#include "ui/pages/dashboard_page.h"
#include "ui/replay_source.h"
#include "ui/widgets/momentum_panel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>

#include <memory>

namespace {

constexpr long long LARGE_HISTORY = 10000000;

std::shared_ptr<ReplayBook> opened_day() {
    auto book = std::make_shared<ReplayBook>(
        synthetic_last_day().toString(QStringLiteral("yyyy-MM-dd")),
        synthetic_history(LARGE_HISTORY), app_paths().WEEK52_CACHE_FILE,
        dashboard_rules::BuyZoneLevels(), QHash<QString, QString>());
    book->load();
    return book;
}

struct ShownScanner {
    ShownScanner() {
        page.resize(1366, 768);
        page.show();
        QApplication::processEvents();
    }
    ~ShownScanner() {
        while (page.momentum_panel()->busy())
            QApplication::processEvents();
    }
    void show(const ReplayMoment& moment) {
        // The queued hand-over copies the moment once more on the GUI thread.
        const ReplayMoment handed = moment;
        page.show_replay(handed.frame, handed.journeys, handed.feed, handed.active_buy_zones,
                         handed.previous_ranks);
        QApplication::processEvents();  // lay out and paint
    }
    DashboardPage page;
};

void BM_replay_open_day(benchmark::State& state) {
    synthetic_history(LARGE_HISTORY);  // built outside the measurement
    for (auto _ : state) {
        auto book = opened_day();
        benchmark::DoNotOptimize(book->count());
    }
}
BENCHMARK(BM_replay_open_day)->Unit(benchmark::kMillisecond);

// The list "File ▸ Replay a Trading Day…" offers, read on its own thread: a year of days.
void BM_replay_list_days(benchmark::State& state) {
    const auto history = synthetic_history(LARGE_HISTORY);
    std::size_t days = 0;
    for (auto _ : state) {
        days = read_stored_days(history).size();
        benchmark::DoNotOptimize(days);
    }
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(BM_replay_list_days)->Unit(benchmark::kMillisecond);

void BM_replay_seek_painted(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    ShownScanner shown;
    shown.page.begin_replay();
    for (auto _ : state) {
        state.PauseTiming();
        auto book = opened_day();  // a day opened, nothing played yet
        state.ResumeTiming();
        shown.show(book->moment(index));
    }
}
BENCHMARK(BM_replay_seek_painted)->Arg(0)->Arg(39)->Arg(77)->Unit(benchmark::kMillisecond);

void BM_replay_step_60x_gui(benchmark::State& state) {
    auto book = opened_day();
    const ReplayMoment first = book->moment(40);
    const ReplayMoment second = book->moment(41);
    ShownScanner shown;
    shown.page.begin_replay();
    bool flip = false;
    for (auto _ : state) {
        shown.show(flip ? first : second);
        flip = !flip;
    }
}
BENCHMARK(BM_replay_step_60x_gui)->Unit(benchmark::kMillisecond);

// The same 500 rows as a live refresh hands them over.
void BM_live_refresh_gui_same_rows(benchmark::State& state) {
    auto book = opened_day();
    const MarketFrame first = book->moment(40).frame;
    const MarketFrame second = book->moment(41).frame;
    ShownScanner shown;
    shown.page.update_market(first);
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        shown.page.update_market(flip ? first : second);
        QApplication::processEvents();
        flip = !flip;
    }
}
BENCHMARK(BM_live_refresh_gui_same_rows)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
