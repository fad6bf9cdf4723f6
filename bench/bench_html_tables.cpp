// The row and cell walk over crafted pages at two sizes: an outer row holds a nested table of
// N rows before N / 4 cells of its own, so a walk that looks back through the rows read so far
// for every cell costs N x N. The walk should grow with the page, and so should the whole read
// (parse included).

#include "portal/html.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string crafted_page(int nested_rows) {
    std::string page = "<html><body><table class=\"tbl\"><tr><td>head</td></tr><tr><td><table>";
    for (int i = 0; i < nested_rows; ++i)
        page += "<tr><td>n</td><td>1.00</td></tr>";
    page += "</table></td>";
    for (int i = 0; i < nested_rows / 4; ++i)
        page += "<td>100.00</td>";
    page += "</tr></table></body></html>";
    return page;
}

void BM_walk_rows_after_nested_table(benchmark::State& state) {
    const std::string page = crafted_page(static_cast<int>(state.range(0)));
    const HtmlDocument document(page);
    const HtmlNode table = document.first_table_with_class("tbl");
    for (auto _ : state) {
        auto rows = table_rows_with_cells(table);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_walk_rows_after_nested_table)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_parse_and_walk(benchmark::State& state) {
    const std::string page = crafted_page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const HtmlDocument document(page);
        auto rows = table_rows_with_cells(document.first_table_with_class("tbl"));
        benchmark::DoNotOptimize(rows);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_parse_and_walk)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
