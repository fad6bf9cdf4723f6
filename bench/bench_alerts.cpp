// Stock alerts: evaluating the rules at a refresh, saving the full history, and the Alerts page
// redrawing and searching a full history on the GUI thread, offscreen.
// Budgets (Release build): evaluate of 100 rules against 500 rows under 2 ms; 1000 rules of
// every kind against 500 rows with their scan results (the readings gathered as well) under
// 2 ms; a history save of 5000 entries under 30 ms, of 10000 (5000 of each source) under 15 ms
// on the writer's thread; a redraw of 5000 entries and a search keystroke under 60 ms while
// the page is shown, next to nothing while it is hidden.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "storage/alert_store.h"
#include "ui/pages/alerts_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

const char* const kKinds[] = {alert_kinds::PRICE_ABOVE, alert_kinds::PRICE_BELOW,
                              alert_kinds::INCREASE_ABOVE, alert_kinds::DECREASE_BELOW,
                              alert_kinds::VOLUME_ABOVE};

std::string symbol_of(int i) {
    return "S" + std::to_string(1000 + i);
}

// 500 rows as the market reader hands them over: texts with separators and signs.
MarketFrame market(int rows, double shift) {
    MarketFrame frame;
    for (int i = 0; i < rows; ++i) {
        const double price = 50.0 + i + shift;
        char change[32];
        std::snprintf(change, sizeof change, "%+.2f%%", (i % 9) - 4.0 + shift);
        frame.push_back(MarketRow{{"Rank", i + 1},
                                  {"Symbol", symbol_of(i)},
                                  {"Company Name", "Company " + std::to_string(i)},
                                  {"Current", price},
                                  {"Change %", change},
                                  {"Volume", std::to_string(100000 + i * 1000) + ",000"}});
    }
    return frame;
}

// A realistic full history: scanner events and rule triggers over the last weeks.
ordered_json full_history(std::size_t entries) {
    ordered_json history = ordered_json::array();
    const QDateTime start = QDateTime(QDate(2026, 3, 15), QTime(15, 0));
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string time =
            start.addSecs(-qint64(i) * 300).toString("yyyy-MM-ddTHH:mm:ss").toStdString();
        const std::string symbol = symbol_of(int(i % 500));
        ordered_json e = ordered_json::object();
        e["time"] = time;
        e["symbol"] = symbol;
        if (i % 7 == 0) {
            e["type"] = "Price Above";
            e["threshold"] = 100.0;
            e["value"] = 101.25;
            e["message"] = "Price 101.25 reached price above 100.00";
            e["source"] = "Stock Alert";
        } else {
            e["type"] = (i % 3 == 0) ? "RANK" : (i % 3 == 1) ? "VOLUME" : "HIDDEN GEM";
            e["value"] = "";
            e["message"] =
                "▲ " + symbol + " rank improved 12→9 (+3) • Journey: UP 14→12→9 • Change +1.25%";
            e["source"] = "Live Scanner";
        }
        history.push_back(std::move(e));
    }
    return history;
}

struct Folder {
    Folder() {
        rules = fs::path(dir.path().toStdString()) / "data" / "stock_alerts.json";
        history = fs::path(dir.path().toStdString()) / "data" / "alert_history.json";
    }
    QTemporaryDir dir;
    fs::path rules;
    fs::path history;
};

void BM_evaluate_100_rules_500_rows(benchmark::State& state) {
    Folder folder;
    AlertStore store(folder.rules, folder.history);
    for (int i = 0; i < 100; ++i) {
        store.add(symbol_of(i * 5), kKinds[i % 5], (i % 5 == 4) ? 150000.0 : 50.0 + i * 5, false);
    }
    // Two frames that move every condition across its threshold and back; the clock stands
    // still, so after the first round the cooldown keeps anything from firing (and saving).
    const MarketFrame up = market(500, 3.0);
    const MarketFrame down = market(500, -3.0);
    store.evaluate(up);
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.evaluate(flip ? up : down));
        flip = !flip;
    }
}
BENCHMARK(BM_evaluate_100_rules_500_rows)->Unit(benchmark::kMillisecond);

const char* const kAllKinds[] = {
    alert_kinds::PRICE_ABOVE,    alert_kinds::PRICE_BELOW,     alert_kinds::INCREASE_ABOVE,
    alert_kinds::DECREASE_BELOW, alert_kinds::VOLUME_ABOVE,    alert_kinds::RSI_BELOW,
    alert_kinds::RSI_ABOVE,      alert_kinds::ADX_ABOVE,       alert_kinds::WEEK52_BREAKOUT,
    alert_kinds::KV_SCORE_ABOVE, alert_kinds::VERDICT_CHANGES, alert_kinds::VOLUME_RATIO_ABOVE};

// The rows with the enriched fields the new kinds read, and a scan result per row.
MarketFrame enriched_market(int rows, double shift) {
    MarketFrame frame = market(rows, shift);
    for (int i = 0; i < rows; ++i) {
        frame[std::size_t(i)]["Volume Ratio"] = 1.0 + (i % 5) + shift / 3.0;
        frame[std::size_t(i)]["Rank Improvement"] = i % 4;
        frame[std::size_t(i)]["Breakout"] = (i % 3 == 0) == (shift > 0) ? "BREAKOUT" : "NEAR";
    }
    return frame;
}
std::vector<SharedScanResult> scan_results(int rows, double shift) {
    std::vector<SharedScanResult> results;
    for (int i = 0; i < rows; ++i) {
        results.push_back(std::make_shared<const ordered_json>(ordered_json{
            {"Rank", i + 1},
            {"Symbol", symbol_of(i)},
            {"RSI Value", 20.0 + (i % 60) + shift * 4},
            {"ADX", 15.0 + (i % 30) + shift * 3},
            {"Combined Confirmation", shift > 0 ? "CONFIRMED MOMENTUM" : "MIXED / WAIT"}}));
    }
    return results;
}

void BM_evaluate_1000_mixed_rules_500_rows_with_scan(benchmark::State& state) {
    Folder folder;
    AlertStore store(folder.rules, folder.history);
    for (int i = 0; i < 1000; ++i) {
        const char* kind = kAllKinds[i % 12];
        const double threshold = (i % 12 == 4) ? 150000.0 : (i % 12 == 11) ? 3.0 : 30.0 + i % 40;
        store.add(symbol_of(i % 500), kind, threshold, AlertFrequency::repeat, "");
    }
    const MarketFrame up = enriched_market(500, 3.0);
    const MarketFrame down = enriched_market(500, -3.0);
    const auto scan_up = scan_results(500, 3.0);
    const auto scan_down = scan_results(500, -3.0);
    store.evaluate(up, AlertsPage::indicator_inputs(up, &scan_up, nullptr));
    bool flip = false;
    for (auto _ : state) {
        const MarketFrame& rows = flip ? up : down;
        benchmark::DoNotOptimize(store.evaluate(
            rows, AlertsPage::indicator_inputs(rows, flip ? &scan_up : &scan_down, nullptr)));
        flip = !flip;
    }
}
BENCHMARK(BM_evaluate_1000_mixed_rules_500_rows_with_scan)->Unit(benchmark::kMillisecond);

// The readings alone: what the page gathers from the scan results and the rows per refresh.
void BM_indicator_inputs_500_rows(benchmark::State& state) {
    const MarketFrame rows = enriched_market(500, 3.0);
    const auto scan = scan_results(500, 3.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(AlertsPage::indicator_inputs(rows, &scan, nullptr));
}
BENCHMARK(BM_indicator_inputs_500_rows)->Unit(benchmark::kMillisecond);

// 5000 entries of each source, mixed as a day brings them.
ordered_json two_source_history() {
    ordered_json history = ordered_json::array();
    std::size_t triggers = 0;
    std::size_t events = 0;
    for (const ordered_json& entry : full_history(35000)) {
        // 5000 of each source, mixed as a day brings them.
        const bool trigger = entry["source"] == "Stock Alert";
        if ((trigger ? triggers : events) < ALERT_HISTORY_LIMIT) {
            ++(trigger ? triggers : events);
            history.push_back(entry);
        }
    }
    return history;
}

void BM_history_save_10000_two_sources(benchmark::State& state) {
    Folder folder;
    write_json_file(folder.history, two_source_history());
    AlertStore store(folder.history.parent_path() / "rules.json", folder.history);
    int n = 0;
    for (auto _ : state) {
        store.record_events({{"RANK", "▲ " + symbol_of(n % 500) + " round " + std::to_string(n)}});
        ++n;
    }
    state.counters["entries"] = double(store.history().size());
    state.counters["file_kb"] = double(fs::file_size(folder.history)) / 1024.0;
}
BENCHMARK(BM_history_save_10000_two_sources)->Unit(benchmark::kMillisecond);

// What the GUI thread pays for the same save on the page, which hands the writer's thread a
// copy of the history (the writer's part is the save above).
void BM_history_handoff_10000_two_sources(benchmark::State& state) {
    Folder folder;
    write_json_file(folder.history, two_source_history());
    AlertStore store(folder.history.parent_path() / "rules.json", folder.history);
    // The writer has finished with its copy by the next save, as a 5 ms write does long before
    // the next batch 180 ms later.
    std::size_t handed = 0;
    store.set_history_writer(
        [&handed](std::shared_ptr<const ordered_json> copy) { handed = copy->size(); });
    int n = 0;
    for (auto _ : state) {
        store.record_events({{"RANK", "▲ " + symbol_of(n % 500) + " round " + std::to_string(n)}});
        ++n;
    }
    state.counters["entries"] = double(handed);
}
BENCHMARK(BM_history_handoff_10000_two_sources)->Unit(benchmark::kMillisecond);

void BM_history_save_5000(benchmark::State& state) {
    Folder folder;
    write_json_file(folder.history, full_history(ALERT_HISTORY_LIMIT));
    AlertStore store(folder.history.parent_path() / "rules.json", folder.history);
    int n = 0;
    for (auto _ : state) {
        // One new event per round: the history is cut back to 5000 and written whole.
        store.record_events({{"RANK", "▲ " + symbol_of(n % 500) + " round " + std::to_string(n)}});
        ++n;
    }
    state.counters["file_kb"] = double(fs::file_size(folder.history)) / 1024.0;
}
BENCHMARK(BM_history_save_5000)->Unit(benchmark::kMillisecond);

// A page with a full history at the window's usual size.
struct ShownPage {
    explicit ShownPage(Folder& folder, bool shown = true) {
        write_json_file(folder.history, full_history(ALERT_HISTORY_LIMIT));
        page = std::make_unique<AlertsPage>(nullptr, folder.rules, folder.history);
        page->resize(1500, 820);
        if (shown)
            page->show();
        QApplication::processEvents();
    }
    std::unique_ptr<AlertsPage> page;
};

void BM_history_redraw_5000(benchmark::State& state) {
    Folder folder;
    ShownPage shown(folder);
    auto& store = shown.page->store();
    int n = 0;
    for (auto _ : state) {
        // The history changed (a new entry on top), so the page prepares all its lines again,
        // filters, sorts and paints.
        state.PauseTiming();
        store.record_events({{"RANK", "▲ " + symbol_of(n % 500) + " round " + std::to_string(n)}});
        ++n;
        state.ResumeTiming();
        shown.page->refresh_view();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_history_redraw_5000)->Unit(benchmark::kMillisecond);

void BM_history_redraw_5000_hidden(benchmark::State& state) {
    Folder folder;
    ShownPage hidden(folder, /*shown=*/false);
    auto& store = hidden.page->store();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.record_events({{"RANK", "▲ " + symbol_of(n % 500) + " round " + std::to_string(n)}});
        ++n;
        state.ResumeTiming();
        hidden.page->refresh_view();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_history_redraw_5000_hidden)->Unit(benchmark::kMillisecond);

void BM_search_keystroke_5000(benchmark::State& state) {
    Folder folder;
    ShownPage shown(folder);
    const QString texts[] = {QStringLiteral("s"),       QStringLiteral("s1"),
                             QStringLiteral("s12"),     QStringLiteral("s123"),
                             QStringLiteral("journey"), QString()};
    int next = 0;
    for (auto _ : state) {
        shown.page->search_input->setText(texts[next++ % 6]);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_search_keystroke_5000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
