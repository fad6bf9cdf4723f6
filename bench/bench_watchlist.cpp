// The watchlist file and page at two sizes, to show the cost grows with the number of groups and
// not faster: the store's load and save of 20,000 and 80,000 groups (three symbols each), the
// page's construction and first show over such a file, and one "+ Add Stock" on the shown page
// (which saves the whole file). One more load reads a file of 900,000 groups (some 60 MB), and
// the library's parser alone over the same texts shows the floor of the load.

#include "storage/watchlist_store.h"
#include "ui/pages/watchlist_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string group_name(int i) {
    char text[24];
    std::snprintf(text, sizeof text, "Group %06d", i);
    return text;
}

WatchlistGroups many_groups(int count) {
    WatchlistGroups groups;
    groups.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char a[16], b[16];
        std::snprintf(a, sizeof a, "S%05d", i % 500);
        std::snprintf(b, sizeof b, "T%05d", (i * 7) % 500);
        groups.emplace_back(group_name(i), std::vector<std::string>{a, b, "OGDC"});
    }
    return groups;
}

struct WatchFile {
    QTemporaryDir dir;
    fs::path file = fs::path(dir.path().toStdString()) / "watchlists.json";
    explicit WatchFile(int groups) { WatchlistStore(file).save(many_groups(groups)); }
};

void BM_watchlist_store_load(benchmark::State& state) {
    const WatchFile f(static_cast<int>(state.range(0)));
    WatchlistStore store(f.file);
    for (auto _ : state) {
        WatchlistGroups groups = store.load();
        benchmark::DoNotOptimize(groups);
        // The page keeps what it loads; freeing it is not part of the load.
        state.PauseTiming();
        groups = {};
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_watchlist_store_load)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The floor of the load: the JSON library's parser over the same text, its events dropped.
struct DroppedEvents : nlohmann::json_sax<nlohmann::ordered_json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

void BM_watchlist_text_parse_only(benchmark::State& state) {
    const WatchFile f(static_cast<int>(state.range(0)));
    std::ifstream in(f.file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        DroppedEvents events;
        benchmark::DoNotOptimize(
            nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &events));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_watchlist_text_parse_only)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Near the reader's size limit: about 60 MB of groups.
BENCHMARK(BM_watchlist_store_load)->Arg(900000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_watchlist_store_save(benchmark::State& state) {
    const WatchFile f(static_cast<int>(state.range(0)));
    WatchlistStore store(f.file);
    const WatchlistGroups groups = store.load();
    for (auto _ : state)
        store.save(groups);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_watchlist_store_save)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Construction over the file and the first show, until the events it posted are handled.
void BM_watchlist_page_first_show(benchmark::State& state) {
    const WatchFile f(static_cast<int>(state.range(0)));
    const fs::path calls = f.file.parent_path() / "group_calls.json";
    for (auto _ : state) {
        auto page = std::make_unique<WatchlistPage>(nullptr, f.file, calls);
        page->resize(1400, 800);
        page->show();
        QApplication::processEvents();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_watchlist_page_first_show)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One symbol typed and added to the first group, the whole file saved.
void BM_watchlist_page_add_stock(benchmark::State& state) {
    const WatchFile f(static_cast<int>(state.range(0)));
    WatchlistPage page(nullptr, f.file, f.file.parent_path() / "group_calls.json");
    page.resize(1400, 800);
    page.show();
    QApplication::processEvents();
    int added = 0;
    for (auto _ : state) {
        page.symbol_input->setText(QStringLiteral("NEW%1").arg(added++));
        page.add_button->click();
        QApplication::processEvents();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_watchlist_page_add_stock)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

#include "widget_bench_main.h"
