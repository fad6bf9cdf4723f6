// The Scanner page on the GUI thread, offscreen. Every market refresh runs update_market over
// the whole frame (journeys, whose file goes to the writer thread, notifications, badges, side
// panels, My Stocks and the table) and the table is painted; a search keystroke re-filters and
// redraws the table. Budgets with 500 rows: a refresh under 25 ms (also with every shown score
// taken apart for its tool tip), a keystroke under 10 ms (Release build). The plain refresh is
// measured with "All Stocks" listing 100, 250 and all 500 rows. The journey benchmarks
// show what the GUI thread pays for the journey file per refresh: the whole save when it writes the
// file itself, against handing the save to the writer thread.

#include "analysis/market_enrichment.h"
#include "core/app_paths.h"
#include "core/row_values.h"
#include "storage/history_db.h"
#include "test_dashboard_frames.h"
#include "ui/pages/dashboard_page.h"
#include "ui/widgets/momentum_panel.h"
#include "workers/coalescing_file_writer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Counts the paint events of one widget, to show that every measured round painted it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A page shown at the window's usual size with its own data folder.
struct ShownPage {
    ShownPage() {
        page.resize(1580, 860);
        page.show();
        page.table->viewport()->installEventFilter(&table_paints);
        QApplication::processEvents();
    }
    ~ShownPage() {
        // A momentum query the page started must end before the page does.
        while (page.momentum_panel()->busy())
            QApplication::processEvents();
    }
    // What the event loop does after a refresh returns: lay out and paint whatever changed, the
    // table included.
    void paint() { QApplication::processEvents(); }
    DashboardPage page;
    PaintCounter table_paints;
};

// The argument is the length of "All Stocks" (100, 250, or 0 for every row).
void BM_update_market_500(benchmark::State& state) {
    ShownPage shown;
    shown.page.opportunities()->set_all_rows_limit(static_cast<int>(state.range(0)));
    const MarketFrame first = dashboard_frames::realistic_frame(500);
    const MarketFrame second = dashboard_frames::next_refresh(first, 11);
    shown.page.set_portfolio_holdings({{"OGDC", 1000, 120000, 120}, {"HBL", 500, 60000, 120}});
    shown.page.update_market(first);  // the first refresh of a run has its own notifications
    shown.paint();
    shown.table_paints.paints = 0;
    bool flip = false;
    for (auto _ : state) {
        // Alternating frames move ranks every time, so every refresh also saves the journeys.
        shown.page.update_market(flip ? first : second);
        shown.paint();
        flip = !flip;
    }
    state.counters["table_paints_per_round"] =
        benchmark::Counter(shown.table_paints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_update_market_500)->Arg(100)->Arg(250)->Arg(0)->Unit(benchmark::kMillisecond);

// The same refreshes with rows the scanner scored against a stored snapshot, as the market
// thread hands them over: every score cell the table shows is taken apart term by term for its
// tool tip (the frames above carry scores their fields do not explain, a two-line tip each).
void BM_update_market_500_scored(benchmark::State& state) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const MarketFrame raw = dashboard_frames::realistic_frame(500);
    save_history_snapshot(raw, root / "history.db");
    MarketFrame moved = dashboard_frames::next_refresh(raw, 11);
    for (std::size_t i = 0; i < moved.size(); i += 3) {
        moved[i][fields::VOLUME] = format_thousands(
            static_cast<long long>(row_values::_num(moved[i], fields::VOLUME) * 1.6));
    }
    const MarketFrame first = enrich_market_frame(raw, root / "history.db", root / "none.json");
    const MarketFrame second = enrich_market_frame(moved, root / "history.db", root / "none.json");
    ShownPage shown;
    shown.page.set_portfolio_holdings({{"OGDC", 1000, 120000, 120}, {"HBL", 500, 60000, 120}});
    shown.page.update_market(first);
    shown.paint();
    shown.table_paints.paints = 0;
    bool flip = false;
    for (auto _ : state) {
        shown.page.update_market(flip ? first : second);
        shown.paint();
        flip = !flip;
    }
    state.counters["table_paints_per_round"] =
        benchmark::Counter(shown.table_paints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_update_market_500_scored)->Unit(benchmark::kMillisecond);

void BM_search_keystroke_500(benchmark::State& state) {
    ShownPage shown;
    shown.page.update_market(dashboard_frames::realistic_frame(500));
    shown.paint();
    shown.table_paints.paints = 0;
    const QString texts[] = {QStringLiteral("O"), QStringLiteral("OG"), QStringLiteral("A"),
                             QString()};
    int next = 0;
    for (auto _ : state) {
        shown.page.search_box()->setText(texts[next++ % 4]);
        shown.paint();
    }
    state.counters["table_paints_per_round"] =
        benchmark::Counter(shown.table_paints.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_search_keystroke_500)->Unit(benchmark::kMillisecond);

// One refresh's journey append over 500 moving ranks, saving on the calling thread.
void BM_journey_append_saving_inline_500(benchmark::State& state) {
    QTemporaryDir folder;
    RankJourneys journeys(std::filesystem::path(folder.path().toStdString()) / "journeys.json");
    journeys.load();
    const MarketFrame first = dashboard_frames::realistic_frame(500);
    const MarketFrame second = dashboard_frames::next_refresh(first, 11);
    bool flip = false;
    for (auto _ : state) {
        journeys.append(flip ? first : second);
        flip = !flip;
    }
}
BENCHMARK(BM_journey_append_saving_inline_500)->Unit(benchmark::kMillisecond);

// The same append as the page runs it: the save is made ready and handed to the writer.
void BM_journey_append_handed_to_writer_500(benchmark::State& state) {
    QTemporaryDir folder;
    CoalescingFileWriter writer("the bench journeys");
    RankJourneys journeys(std::filesystem::path(folder.path().toStdString()) / "journeys.json");
    journeys.load();
    journeys.set_save_runner([&](RankJourneySave save) { writer.submit(std::move(save)); });
    const MarketFrame first = dashboard_frames::realistic_frame(500);
    const MarketFrame second = dashboard_frames::next_refresh(first, 11);
    bool flip = false;
    for (auto _ : state) {
        journeys.append(flip ? first : second);
        flip = !flip;
    }
    writer.wait_until_idle();
    state.counters["writes_per_append"] = benchmark::Counter(static_cast<double>(writer.finished()),
                                                             benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_journey_append_handed_to_writer_500)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
