// The market-watch read from body to frame, beside the HTML parser's bare parse of the same
// bytes. Budget: the whole read within 1.5 times the bare parse.

#include "core/numbers.h"
#include "portal/market_watch.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

namespace {

// More rows than the 500 that read_market_watch asks for and checks, so the limit comes into play.
constexpr int ROWS = 600;

// The row loop picks from these three tables with the literal remainders 6, 4 and 8. A change in a
// table's length needs the same change there, or a shorter table would be read past its end.
const char* const SECTORS[] = {"0807", "0820", "0824", "0805", "0813", "0828"};
const char* const LISTINGS[] = {"KSE100,ALLSHR,KSE30", "ALLSHR,KMIALLSHR", "KSE100,ALLSHR",
                                "ALLSHR"};
// Half of the entries are empty, and rows that draw one get no tag element at all.
const char* const TAGS[] = {"", "", "", "XD", "XB", "XD XB", "", "DEF"};

// The sort value is written with %g and the shown text with two decimals, so 10 gives data-order
// 10 and the text 10.00. extra_class is joined straight onto the class name before it and has to
// begin with a space.
std::string number_cell(double value, const char* extra_class = "") {
    char order[32];
    std::snprintf(order, sizeof order, "%g", value);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.2f", value);
    return std::string("<td class=\"right") + extra_class + "\" data-order=\"" + order + "\">" +
           shown + "</td>\n";
}

// A page in the portal's markup: head with scripts, navigation, then the table with its
// heading row and one row per stock, symbol links, status tags and change icons included.
std::string market_page() {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
        "  <title>Market Watch</title>\n  <link rel=\"stylesheet\" href=\"/css/app.css\">\n"
        "  <script src=\"/js/app.js\"></script>\n</head>\n<body>\n"
        "  <nav class=\"topnav\"><a href=\"/\">Home</a><a href=\"/market-watch\">Market Watch</a>"
        "<a href=\"/indices\">Indices</a></nav>\n"
        "  <div class=\"market-watch\">\n    <table class=\"tbl\" data-page-length=\"25\">\n"
        "      <thead class=\"tbl__head\">\n        <tr>\n";
    // The row loop writes its cells in the order of these eleven headings, so the two have to be
    // changed together.
    for (const char* title : {"SYMBOL", "SECTOR", "LISTED IN", "LDCP", "OPEN", "HIGH", "LOW",
                              "CURRENT", "CHANGE", "CHANGE (%)", "VOLUME"}) {
        html += std::string("          <th class=\"right\" data-name=\"x\">") + title + "</th>\n";
    }
    html += "        </tr>\n      </thead>\n      <tbody class=\"tbl__body\">\n";
    for (int i = 0; i < ROWS; ++i) {
        const std::string symbol = "SYM" + std::to_string(i);
        const double ldcp = 10.0 + (i * 37 % 900) + (i % 7) * 0.25;
        // The remainder runs from 0 to 20, so the change runs from -1.10 to 1.10 in steps of 0.11.
        // For i = 1 it is 0.33 on an ldcp of 47.25, giving 47.58 and 0.70%. For i = 4, 52 % 21 is
        // 10 and the change is exactly zero, which is how the noc branch gets its rows.
        const double change = ((i * 13) % 21 - 10) * 0.11;
        const double current = ldcp + change;
        const double pct = change / ldcp * 100.0;
        // 7919 and 600 share no factor, so the remainder differs from row to row and the volumes
        // come unsorted and without repeats: i = 1 gives 119 * 12500 + 1 = 1487501.
        const long long volume = (static_cast<long long>(i) * 7919 % 600) * 12500 + i;
        const char* direction = change > 0 ? "pos" : (change < 0 ? "neg" : "noc");
        const char* icon = change > 0 ? "icon-up-dir" : (change < 0 ? "icon-down-dir" : "");
        html += "<tr>\n<td data-order=\"" + symbol +
                "\">\n<a class=\"tbl__symbol\" href=\"/company/" + symbol +
                "\" data-title=\"Company " + std::to_string(i) + "\"><strong>" + symbol +
                "</strong></a>\n";
        const std::string tags = TAGS[i % 8];
        if (!tags.empty()) {
            html += "<span class=\"tag\">" + tags + "</span>\n";
        }
        html += "</td>\n";
        html += std::string("<td>") + SECTORS[i % 6] + "</td>\n";
        html += std::string("<td>") + LISTINGS[i % 4] + "</td>\n";
        html += number_cell(ldcp);
        html += number_cell(ldcp + 0.5);
        html += number_cell(ldcp + 1.0);
        html += number_cell(ldcp - 1.0);
        html += number_cell(current);
        char change_text[64];
        std::snprintf(change_text, sizeof change_text, "%.2f", change);
        char pct_text[64];
        std::snprintf(pct_text, sizeof pct_text, "%.2f%%", pct);
        // The change cells do not use number_cell because they carry an icon as well. Their
        // data-order repeats the shown text, so the percentage keeps its % sign there, and an
        // unchanged row still gets an icon element, with an empty class.
        html += std::string("<td class=\"right change__text--") + direction + "\" data-order=\"" +
                change_text + "\"><i class=\"" + icon + "\"></i>" + change_text + "</td>\n";
        html += std::string("<td class=\"right change__text--") + direction + "\" data-order=\"" +
                pct_text + "\"><i class=\"" + icon + "\"></i>" + pct_text + "</td>\n";
        html += "<td class=\"right\" data-order=\"" + std::to_string(volume) + "\">" +
                format_thousands(volume) + "</td>\n</tr>\n";
    }
    html +=
        "      </tbody>\n    </table>\n  </div>\n  <footer><p>&copy; Data portal</p></footer>\n"
        "</body>\n</html>\n";
    return html;
}

// Built on the first call and then shared, so both benchmarks work on the same bytes and their
// times can be compared as a ratio.
const std::string& page() {
    static const std::string html = market_page();
    return html;
}

// Has an entry for each symbol that market_page writes. The names end in Limited, which the page's
// own data-title texts do not.
CompanyDirectory directory() {
    CompanyDirectory names;
    for (int i = 0; i < ROWS; ++i) {
        names["SYM" + std::to_string(i)] = "Company " + std::to_string(i) + " Limited";
    }
    return names;
}

void bare_parse(benchmark::State& state) {
    const std::string& html = page();
    // The same parser options the reader uses.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;
    for (auto _ : state) {
        htmlDocPtr doc =
            htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
        benchmark::DoNotOptimize(doc);
        // Each pass allocates a new tree, so without this call memory would grow with the
        // iterations. Freeing is part of the measured time.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html.size()));
    state.counters["page_kb"] = static_cast<double>(html.size()) / 1024.0;
}

void read_market_watch(benchmark::State& state) {
    const std::string& html = page();
    const CompanyDirectory names = directory();
    std::size_t rows = 0;
    for (auto _ : state) {
        MarketFrame frame = parse_market_watch(html, 500, names);
        rows = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    // Checked after the loop on the last frame read, so a pass pays only for a size() call. Any
    // other count turns the result into an error instead of a time for a partial read.
    if (rows != 500)
        state.SkipWithError("the page did not read as 500 rows");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html.size()));
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(bare_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(read_market_watch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
