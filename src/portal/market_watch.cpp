#include "market_watch.h"

#include "core/error_log.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "portal/html.h"
#include "portal/http_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Cell positions of the market-watch table: SYMBOL, SECTOR, LISTED IN, LDCP, OPEN, HIGH, LOW,
// CURRENT, CHANGE, CHANGE (%), VOLUME.
constexpr std::size_t SYMBOL_CELL = 0;
constexpr std::size_t CURRENT_CELL = 7;
constexpr std::size_t CHANGE_PCT_CELL = 9;
constexpr std::size_t VOLUME_CELL = 10;
constexpr std::size_t MIN_CELLS = 11;

constexpr std::chrono::milliseconds PORTAL_TIMEOUT{15000};

// A row whose markup nests deeper than this below its <tr> is no stock row: past a few hundred
// levels the parser stops building the tree, and every row after it would be lost with it.
constexpr int MAX_ROW_DEPTH = 128;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
}

// Elements without content: they open no level.
bool is_void_element(std::string_view name) {
    static constexpr std::string_view VOID[] = {"area",  "base",   "br",    "col",  "embed",
                                                "hr",    "img",    "input", "link", "meta",
                                                "param", "source", "track", "wbr"};
    return std::find(std::begin(VOID), std::end(VOID), name) != std::end(VOID);
}

// The position after the '>' that closes the tag begun at `at` (quoted attribute values may
// hold '>'), or the end of the text.
std::size_t tag_end(std::string_view html, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// The position of `needle` (lower case, ASCII) at or after `at`, ignoring case; the end when
// there is none.
std::size_t find_ignoring_case(std::string_view html, std::string_view needle, std::size_t at) {
    for (std::size_t i = at; i + needle.size() <= html.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && to_lower_ascii(html.substr(i + k, 1))[0] == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return html.size();
}

struct RowCut {
    std::string html;     // the page without the rows cut out; empty when none was
    std::size_t cut = 0;  // rows left out
};

// One linear pass over the markup that leaves out every table row nesting deeper than
// MAX_ROW_DEPTH, from its <tr> to where the next row (or the table) begins. Rows of nested
// tables count as rows of their own.
RowCut cut_overdeep_rows(std::string_view html) {
    RowCut result;
    std::size_t copied = 0;  // html[0, copied) is in result.html or needs no copy
    std::size_t row_start = std::string_view::npos;
    int depth = 0;
    bool deep = false;
    const auto end_row = [&](std::size_t at) {
        if (row_start != std::string_view::npos && deep) {
            result.html.append(html.substr(copied, row_start - copied));
            copied = at;
            ++result.cut;
        }
        row_start = std::string_view::npos;
        deep = false;
        depth = 0;
    };
    std::size_t i = html.find('<');
    while (i < html.size()) {
        const std::size_t next = i + 1;
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", i + 4);
            i = close == std::string_view::npos ? html.size() : close + 3;
        } else if (next < html.size() && (html[next] == '!' || html[next] == '?')) {
            i = tag_end(html, i);
        } else {
            const bool closing = next < html.size() && html[next] == '/';
            std::size_t name_end = next + (closing ? 1 : 0);
            const std::size_t name_start = name_end;
            while (name_end < html.size() && is_name_char(html[name_end]))
                ++name_end;
            const std::string name = to_lower_ascii(html.substr(name_start, name_end - name_start));
            const std::size_t after = name.empty() ? next : tag_end(html, i);
            if (name.empty()) {
                // A stray '<' in text.
            } else if (closing) {
                if (name == "tr" || name == "tbody" || name == "thead" || name == "table") {
                    end_row(name == "tr" ? after : i);
                } else if (depth > 0) {
                    --depth;
                }
            } else if (name == "tr") {
                end_row(i);
                row_start = i;
            } else if (name == "script" || name == "style") {
                // Their text is not markup.
                const std::size_t close = find_ignoring_case(html, "</" + name, after);
                i = close;
                continue;
            } else if (!is_void_element(name) && html[after - 2] != '/') {
                if (row_start != std::string_view::npos && ++depth > MAX_ROW_DEPTH)
                    deep = true;
            }
            i = after;
        }
        i = html.find('<', i);
        if (i == std::string_view::npos)
            break;
    }
    end_row(html.size());
    if (result.cut > 0)
        result.html.append(html.substr(copied));
    return result;
}

// The parsed page, without rows that would stop the parser. A read that left rows out says so
// in the error log, once while the same count keeps coming back refresh after refresh.
HtmlDocument market_document(std::string_view html) {
    static std::atomic<std::size_t> last_cut{0};
    RowCut cut = cut_overdeep_rows(html);
    if (last_cut.exchange(cut.cut) == cut.cut && cut.cut > 0)
        return HtmlDocument(cut.html);
    if (cut.cut == 0)
        return HtmlDocument(html);
    append_error_log("Market-watch row skipped",
                     std::to_string(cut.cut) + " row(s) of the market watch nested deeper than " +
                         std::to_string(MAX_ROW_DEPTH) +
                         " elements were left out; the other rows were read.");
    return HtmlDocument(cut.html);
}

struct RawRow {
    std::string symbol;
    double current = 0.0;
    double change_pct = 0.0;
    long long volume = 0;
};

// A volume is a whole number of shares; a cell that is not a number, or one too large for a
// whole number, counts as no volume at all.
long long whole_volume(std::string_view cell_text) {
    return truncated_whole(clean_number(cell_text)).value_or(0);
}

std::string symbol_of(HtmlNode cell) {
    // Status tags (XD, XB, XR, DEF...) follow the symbol link inside the same cell, so the cell's
    // whole text would read "COLGXDXB"; the link holds the symbol alone.
    const HtmlNode link = cell.first_descendant("a", "tbl__symbol");
    if (link) {
        std::string text = link.text();
        if (!text.empty())
            return text;
    }
    return cell.text();
}

// The stock rows of a parsed market-watch page, in page order.
std::vector<RawRow> read_market_rows(const HtmlDocument& document) {
    std::vector<RawRow> rows;
    const HtmlNode table = document.first_table_with_class("tbl");
    if (!table)
        return rows;
    const std::vector<HtmlRow> table_rows_found = table_rows_with_cells(table);
    if (table_rows_found.size() < 2)
        return rows;
    rows.reserve(table_rows_found.size() - 1);
    // The first row is the heading row; it is skipped whatever it holds.
    for (std::size_t i = 1; i < table_rows_found.size(); ++i) {
        const std::vector<HtmlNode>& cells = table_rows_found[i].cells;
        if (cells.size() < MIN_CELLS)
            continue;
        RawRow row;
        row.symbol = symbol_of(cells[SYMBOL_CELL]);
        row.current = clean_number(cells[CURRENT_CELL].text());
        row.change_pct = clean_number(cells[CHANGE_PCT_CELL].text());
        row.volume = whole_volume(cells[VOLUME_CELL].text());
        rows.push_back(std::move(row));
    }
    return rows;
}

MarketFrame rank_rows(std::vector<RawRow> rows, int limit, const CompanyDirectory& names) {
    MarketFrame frame;
    if (rows.empty() || limit <= 0)
        return frame;
    // Stable, so that equal volumes keep the page's order from one refresh to the next.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RawRow& a, const RawRow& b) { return a.volume > b.volume; });
    const std::size_t kept = std::min(rows.size(), static_cast<std::size_t>(limit));
    frame.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        RawRow& raw = rows[i];
        const auto name = names.find(raw.symbol);
        MarketRow row = MarketRow::object();
        row[fields::SYMBOL] = std::move(raw.symbol);
        row[fields::CURRENT] = raw.current;
        row[fields::CHANGE_PCT] = raw.change_pct;
        row[fields::VOLUME] = format_thousands(raw.volume);
        row[fields::COMPANY_NAME] = name != names.end() ? name->second : std::string();
        row[fields::RANK] = static_cast<long long>(i + 1);
        frame.push_back(std::move(row));
    }
    return frame;
}

struct DirectoryCache {
    std::mutex mutex;
    bool loaded = false;
    // Written once, before `loaded` is set, and never again: references handed out stay valid.
    CompanyDirectory names;
    const CompanyDirectory empty{};
    // The last failure written to the error log; the directory is asked for again at every
    // refresh until it loads, and one lasting outage is logged once.
    std::string logged_failure;
};

DirectoryCache& directory_cache() {
    static DirectoryCache cache;
    return cache;
}

// Company names are a nicety the user is not told about when missing: the table simply shows
// none. Call with the cache's lock held.
void _note_directory_failure(DirectoryCache& cache, const std::string& reason) {
    if (cache.logged_failure == reason)
        return;
    cache.logged_failure = reason;
    append_error_log("Symbol directory unavailable", reason);
}

}  // namespace

MarketFrame parse_market_watch(std::string_view html, int limit, const CompanyDirectory& names) {
    if (limit <= 0)
        return {};
    const HtmlDocument document = market_document(html);
    // Built while the document still lives: freeing the parsed tree first would make the
    // frame's allocations pay for merging all of its freed blocks.
    return rank_rows(read_market_rows(document), limit, names);
}

MarketFrame get_market_watch(int limit) {
    HttpSession session;
    RequestOptions options;
    options.headers = {{"User-Agent", "Mozilla/5.0"}};
    options.timeout = PORTAL_TIMEOUT;
    HttpResponse response;
    try {
        response = session.get(portal_url("/market-watch"), options);
    } catch (const HttpError& error) {
        if (error.kind() == HttpErrorKind::Status) {
            std::cout << "PSX Status: " << error.status() << std::endl;
        }
        throw;
    }
    std::cout << "PSX Status: " << response.status << std::endl;

    const HtmlDocument document = market_document(response.body);
    std::vector<RawRow> rows = read_market_rows(document);
    if (rows.empty() || limit <= 0)
        return {};
    return rank_rows(std::move(rows), limit, get_company_names(session));
}

const CompanyDirectory& get_company_names() {
    DirectoryCache& cache = directory_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.loaded)
            return cache.names;
    }
    try {
        HttpSession session;
        return get_company_names(session);
    } catch (const std::exception& error) {
        // Only the session's own set-up can get here; the overload swallows request failures.
        std::lock_guard lock(cache.mutex);
        _note_directory_failure(cache, error.what());
        return cache.empty;
    }
}

const CompanyDirectory& get_company_names(HttpSession& session) {
    DirectoryCache& cache = directory_cache();
    // Held across the request, so two callers never load the directory twice.
    std::lock_guard lock(cache.mutex);
    if (cache.loaded)
        return cache.names;

    CompanyDirectory names;
    try {
        RequestOptions options;
        options.headers = {{"User-Agent", "Mozilla/5.0 (Kestrovane Virellan)"}};
        options.timeout = PORTAL_TIMEOUT;
        const HttpResponse response = session.get(portal_url("/symbols"), options);
        names = parse_symbol_directory(response.body);
    } catch (const std::exception& error) {
        _note_directory_failure(cache, error.what());
        return cache.empty;
    }
    if (names.empty()) {
        _note_directory_failure(cache, "the answer held no usable entries");
        return cache.empty;
    }
    cache.logged_failure.clear();
    cache.names = std::move(names);
    cache.loaded = true;
    return cache.names;
}

CompanyDirectory parse_symbol_directory(std::string_view body) {
    CompanyDirectory names;
    const std::optional<nlohmann::json> parsed = parse_json_text_sorted(body);
    if (!parsed || !parsed->is_array())
        return names;
    const nlohmann::json& document = *parsed;
    for (const nlohmann::json& entry : document) {
        if (!entry.is_object())
            return {};
        const auto symbol = entry.find("symbol");
        const auto name = entry.find("name");
        if (symbol == entry.end() || name == entry.end() || !symbol->is_string() ||
            !name->is_string()) {
            continue;
        }
        std::string key = to_upper_ascii(trim_view(symbol->get_ref<const std::string&>()));
        std::string value = trimmed(name->get_ref<const std::string&>());
        if (key.empty() || value.empty())
            continue;
        names.insert_or_assign(std::move(key), std::move(value));
    }
    return names;
}
