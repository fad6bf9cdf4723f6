// The KSE-100 reader over pages of about 300 KB, each built so that only one strategy finds the
// index and finds it at the very end: the table strategy past a long table of stocks, the text
// sequence past a page of stock cards, the compact text past tables and cards that hold no index.
// Each strategy alone works on an already parsed page; the whole read includes the HTML parse
// and the strategies that fail before the one that reads. Budget: each under 10 ms.

#include "portal/html.h"
#include "portal/kse100_index.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// 307,200 bytes is the target for a whole page. The builders fill up to 2048 bytes less, which
// leaves room for the frame, the index markup and the last row's overshoot.
constexpr std::size_t PAGE_BYTES = 300 * 1024;

std::string price(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The script holds the name KSE100 with no figures beside it, so each page contains the name once
// before its real index.
std::string frame_start() {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Data "
           "Portal</title>\n"
           "<script>var config = {refresh: 30000, indices: ['KSE100', "
           "'ALLSHR']};</script>\n</head>\n<body>\n"
           "<nav class=\"topnav\"><a href=\"/\">Home</a><a href=\"/market-watch\">Market Watch</a>"
           "<a href=\"/indices\">Indices</a></nav>\n<main>\n";
}

std::string frame_end() {
    return "</main>\n<footer><p>Figures are for information only.</p></footer>\n</body>\n</html>\n";
}

std::string stock_row(int i) {
    // The price depends on i alone, so each run builds the same bytes. It stays between 10.00 and
    // about 1295.57: i = 1 gives 10 + 37 / 7 = 15.29, with a high of 15.59 and a low of 14.98.
    const double current = 10.0 + (i * 37 % 9000) / 7.0;
    return "<tr><td><a class=\"tbl__symbol\" href=\"/company/S" + std::to_string(i) + "\">S" +
           std::to_string(i) + "</a></td><td class=\"right\">" + price(current * 1.02) +
           "</td><td class=\"right\">" + price(current * 0.98) + "</td><td class=\"right\">" +
           price(current) + "</td><td class=\"right change__text--pos\">" + price(current * 0.01) +
           "</td><td class=\"right change__text--pos\">1.00%</td></tr>\n";
}

std::string stock_table(std::size_t bytes) {
    std::string html =
        "<table class=\"tbl\"><tr><th>Symbol</th><th>High</th><th>Low</th><th>Current</th>"
        "<th>Change</th><th>% Change</th></tr>\n";
    // The size is checked before a whole row is added, so the table passes the limit by at most
    // one row plus the closing tag.
    for (int i = 0; html.size() < bytes; ++i)
        html += stock_row(i);
    return html + "</table>\n";
}

std::string stock_cards(std::size_t bytes) {
    std::string html = "<section class=\"cards\">\n";
    for (int i = 0; html.size() < bytes; ++i) {
        // Prices run from 10.00 to about 787.67: i = 1 gives 10 + 53 / 9 = 15.89, a change of
        // +0.16 and a volume of 1017.
        const double current = 10.0 + (i * 53 % 7000) / 9.0;
        html += "<div class=\"card\"><div class=\"card__name\">STOCK" + std::to_string(i) +
                "</div><div class=\"card__val\">" + price(current) +
                "</div><div class=\"card__change\">+" + price(current * 0.01) +
                "</div><div class=\"card__changep\">(+1.00%)</div>"
                "<div class=\"card__label\">VOLUME</div><div>" +
                std::to_string(1000 + i * 17) + "</div></div>\n";
    }
    return html + "</section>\n";
}

// The index has a table of its own after the stocks, so a reader passes every stock row first. Its
// figures agree: -2,314.73 on a previous 182,241.77 is -1.27%.
std::string table_page() {
    std::string html = frame_start() + stock_table(PAGE_BYTES - 2048);
    html +=
        "<table "
        "class=\"tbl\"><tr><th>Index</th><th>High</th><th>Low</th><th>Current</th><th>Change</th>"
        "<th>% "
        "Change</th></tr>\n<tr><td>KSE100</td><td>180,500.10</td><td>179,200.00</"
        "td><td>179,927.04</td>"
        "<td>-2,314.73</td><td>(-1.27%)</td></tr></table>\n";
    return html + frame_end();
}

// No table appears on this page. The index card's divs carry no classes of their own, and its
// change is written without a thousands comma.
std::string card_page() {
    std::string html = frame_start() + stock_cards(PAGE_BYTES - 2048);
    html +=
        "<div "
        "class=\"card\"><div>KSE100</div><div>179,927.04</div><div>-2314.73</div><div>(-1.27%)</"
        "div></div>\n";
    return html + frame_end();
}

// Name and figures stand in one sentence of a single paragraph here, not in cells or divs of their
// own.
std::string compact_page() {
    std::string html =
        frame_start() + stock_table(PAGE_BYTES / 2) + stock_cards(PAGE_BYTES / 2 - 2048);
    html += "<p>The KSE-100 index closed at 179,927.04, down -2,314.73 points (-1.27%).</p>\n";
    return html + frame_end();
}

const std::string& page_for(int which) {
    // The first call builds all three pages, and later calls reuse them. The order is what callers
    // index by: 0 table, 1 cards, 2 compact. The index is not range-checked.
    static const std::string pages[] = {table_page(), card_page(), compact_page()};
    return pages[which];
}

using Strategy = std::optional<IndexValues> (*)(const HtmlDocument&);

void run_strategy(benchmark::State& state, int which, Strategy strategy) {
    const std::string& html = page_for(which);
    // Parsed once, before the timed loop, so the figure holds the strategy's work alone.
    const HtmlDocument document(html);
    // One untimed call proves that the page is read; otherwise the loop would time a failed
    // search.
    if (!strategy(document)) {
        state.SkipWithError("the strategy did not find the index");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(strategy(document));
    // Page size times iterations lets the library report throughput in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
    state.counters["page_kb"] = static_cast<double>(html.size()) / 1024.0;
}

void BM_table_strategy(benchmark::State& state) {
    run_strategy(state, 0, read_index_from_table);
}
void BM_text_sequence_strategy(benchmark::State& state) {
    run_strategy(state, 1, read_index_from_text_sequence);
}
void BM_compact_text_strategy(benchmark::State& state) {
    run_strategy(state, 2, read_index_from_compact_text);
}

// From body to values: the parse, the strategies that fail, and the one that reads.
void BM_whole_page_read(benchmark::State& state) {
    // The benchmark's Arg picks the page, with the numbering of page_for.
    const std::string& html = page_for(static_cast<int>(state.range(0)));
    if (!parse_kse100_page(html)) {
        state.SkipWithError("the page did not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_kse100_page(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_html_parse_only(benchmark::State& state) {
    const std::string& html = page_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built and destroyed inside the loop, so each iteration pays for the parse and for
        // freeing the tree.
        HtmlDocument document(html);
        benchmark::DoNotOptimize(document.root().raw());
    }
}

}  // namespace

BENCHMARK(BM_table_strategy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_sequence_strategy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compact_text_strategy)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run, one per page.
BENCHMARK(BM_whole_page_read)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_html_parse_only)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
