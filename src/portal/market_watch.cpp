#include "market_watch.h"

#include "core/error_log.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "portal/html.h"
#include "portal/http_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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
    const HtmlDocument document(html);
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

    const HtmlDocument document(response.body);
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
