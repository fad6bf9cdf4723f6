/*
 * Turns the state of a SimMarket into the texts a data portal would serve: HTML pages, an HTML
 * table fragment and JSON. Each render function reads the market as const and keeps nothing
 * between calls, so the same market, arguments and variant give the same text. The variant is
 * settled first or nearly so: some values replace the answer or empty it, while malformed runs the
 * usual path and spoils chosen cells or items on the way. Numbers go through three formatters, two
 * for the text people see and one for the raw values in data attributes, and full pages are then
 * wrapped in one shared frame.
 */
#include "sim_pages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace portal_sim {
namespace {

using namespace std::chrono;

// Works byte by byte, so multi-byte UTF-8 passes through unchanged. The single quote passes
// through as well, so escaped text belongs in element content or in attributes quoted with double
// quotes, as the callers here write them.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char can hold for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "Mar 02, 2026"
std::string format_date(Day day) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const year_month_day ymd{day};
    char buf[16];
    // The month counts from 1 and the table from 0, hence the minus one: March is 3 and reads
    // entry 2. With a four-digit year the text takes 12 characters and the terminator, which fits
    // the 16 of buf.
    std::snprintf(buf, sizeof buf, "%s %02u, %d", kMonths[unsigned(ymd.month()) - 1],
                  unsigned(ymd.day()), int(ymd.year()));
    return buf;
}

std::string iso_date(Day day) {
    const year_month_day ymd{day};
    char buf[16];
    // Zero padding keeps a four-digit year's text at ten characters, so 2 March 2026 gives
    // 2026-03-02.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return buf;
}

// The session's close on the exchange's clock, 16:00 at UTC+5, as the end-of-day series stamps it.
std::int64_t eod_stamp(Day day) {
    // 16:00 at UTC+5 is 11:00 UTC, so 11 hours are added to the day's UTC midnight. For 2 January
    // 1970 that is 86400 + 39600 = 126000.
    return duration_cast<seconds>(day.time_since_epoch()).count() + 11 * 3600;
}

// The whole answer of each render function for the not_json variant, including those that
// otherwise return JSON or a bare fragment. It does not pass through page(), so it has no session
// footer.
const char* const kMaintenance =
    "<!DOCTYPE html>\n<html><head><title>Service Unavailable</title></head><body>"
    "<h1>Service Unavailable</h1><p>The data portal is under maintenance. Please try again "
    "later.</p>"
    "</body></html>\n";

// Every HTML page shares the portal's frame, which alone is longer than the 500 characters a
// reader insists on, and mentions no index by name.
std::string page(std::string_view title, const SimMarket& market, std::string_view main) {
    // The title is escaped here, twice over, so callers pass it plain; an already escaped one
    // would show "&amp;amp;". The main part goes in as it is, so whoever builds it must have
    // escaped its texts.
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + escape(title) +
           " | Pakistan Stock Exchange Data Portal</title>\n</head>\n<body>\n";
    out +=
        "<header class=\"header\"><a class=\"header__logo\" href=\"/\">Data Portal</a>\n"
        "<nav class=\"header__nav\"><a href=\"/\">Home</a> <a href=\"/market-watch\">Market "
        "Watch</a> "
        "<a href=\"/indices\">Indices</a> <a href=\"/listings\">Listings</a> "
        "<a href=\"/historical\">Historical Data</a></nav></header>\n";
    out += "<main class=\"main\">\n<h1 class=\"page__title\">" + escape(title) + "</h1>\n";
    out += main;
    // The session day and step in the footer tell which state of the market a page was rendered
    // from.
    out +=
        "</main>\n<footer class=\"footer\"><p>Simulated market data served by portal-sim, a "
        "stand-in "
        "for the exchange's public data portal. Figures are generated and carry no meaning.</p>"
        "<p class=\"footer__session\">Session of " +
        iso_date(market.session_day()) + ", step " + std::to_string(market.step()) +
        ".</p></footer>\n</body>\n</html>\n";
    return out;
}

// A change cell in the market-watch markup: arrow icon, signed number, colour class.
std::string change_cell(double value, std::string_view text) {
    // Zero, negative zero included, fails both comparisons and gets the neutral class and an empty
    // icon name.
    const char* mood = value > 0 ? "pos" : value < 0 ? "neg" : "noc";
    const char* icon = value > 0 ? "icon-up-dir" : value < 0 ? "icon-down-dir" : "";
    // The attribute keeps the signed, ungrouped value whatever the visible text says: a change of
    // -1234.5 sorts by "-1234.5" while the cell shows "-1,234.50". The text is not escaped, so it
    // must be free of markup characters.
    return std::string("<td class=\"right change__text--") + mood + "\" data-order=\"" +
           format_raw(value) + "\"><i class=\"" + icon + "\"></i>" + std::string(text) + "</td>";
}

std::string number_cell(double value, std::string_view text) {
    return "<td class=\"right\" data-order=\"" + format_raw(value) + "\">" + std::string(text) +
           "</td>";
}

// Rows of a spoilt page take turns at one kind of damage each.
enum class Damage { none, not_a_number, bracketed, dash, lower_symbol, ten_cells, twelve_cells };

Damage damage_for(std::size_t row, PageVariant variant) {
    if (variant != PageVariant::malformed)
        return Damage::none;
    // The cast relies on the enum having seven values numbered from 0, with none first. Row 0 is
    // clean, row 1 gets not_a_number, row 6 gets twelve_cells and row 7 is clean again. A new kind
    // of damage needs the 7 raised with it.
    return static_cast<Damage>(row % 7);
}

// An undamaged row has eleven cells, in the order of the headings in render_market_watch; a column
// added or moved must change in both places. At most one kind of damage applies, so the rest of
// the row still holds the real figures.
std::string market_row(const Listing& l, const Quote& q, Damage damage) {
    // The lower-case form reaches the search and sort attributes and the link text, but the href
    // below keeps the listed symbol, so the link still leads to the right company.
    const std::string symbol = damage == Damage::lower_symbol ? lower(l.symbol) : l.symbol;
    std::string row = "<tr>\n  <td data-search=\"" + escape(symbol) + "\" data-order=\"" +
                      escape(symbol) + "\">\n    <a class=\"tbl__symbol\" data-title=\"" +
                      escape(l.name) + "\" href=\"/company/" + escape(l.symbol) + "\"><strong>" +
                      escape(symbol) + "</strong></a>";
    for (const auto& tag : l.tags)
        row += "<span class=\"tag tag--" + lower(tag) + "\">" + tag + "</span>";
    row += "\n  </td>\n  <td>" + l.sector_code + "</td>\n";
    // Leaving out this third cell moves the later ones one place to the left, so a reader that
    // goes by position without counting cells would take LDCP for LISTED IN.
    if (damage != Damage::ten_cells)
        row += "  <td>" + l.listed_in + "</td>\n";
    for (double v : {q.ldcp, q.open, q.high, q.low})
        row += "  " + number_cell(v, format_price(v)) + "\n";
    row += "  " +
           (damage == Damage::not_a_number
                ? std::string("<td class=\"right\" data-order=\"abc\">abc</td>")
                : number_cell(q.current, format_price(q.current))) +
           "\n";
    // Both come from the quote itself, so they stay numeric even when the CURRENT cell has just
    // been replaced by "abc".
    const double change = q.change(), percent = q.percent();
    row += "  " + change_cell(change, format_price(change)) + "\n";
    // The bracketed form drops both the minus and the percent sign: -1.25 shows as "(1.25)"
    // instead of "-1.25%". The data-order attribute still holds the signed value.
    row += "  " +
           change_cell(percent, damage == Damage::bracketed
                                    ? "(" + format_price(std::abs(percent)) + ")"
                                    : format_price(percent) + "%") +
           "\n";
    // The dash replaces only the visible text's number; its data-order is "0" whatever the real
    // volume is.
    row += "  " +
           (damage == Damage::dash
                ? std::string("<td class=\"right\" data-order=\"0\">-</td>")
                : number_cell(static_cast<double>(q.volume), format_count(q.volume))) +
           "\n";
    if (damage == Damage::twelve_cells)
        row += "  <td class=\"right\">extra</td>\n";
    return row + "</tr>\n";
}

}  // namespace

// ---- number texts --------------------------------------------------------------------------

namespace {
// "1234567.89" to "1,234,567.89", with a leading "-" when asked.
std::string group_thousands(std::string_view digits, bool negative) {
    // find gives npos when there is no point, and min turns that into the full length. The later
    // substr(whole) then starts exactly at the end, which is allowed and yields an empty tail.
    const std::size_t whole = std::min(digits.find('.'), digits.size());
    std::string out = negative ? "-" : "";
    out.reserve(digits.size() + whole / 3 + 1);
    for (std::size_t i = 0; i < whole; ++i) {
        // A comma goes before a digit when the whole digits left, this one included, are a
        // multiple of three. For "1234567" that is at i = 1 with six left and at i = 4 with three
        // left; the i > 0 test keeps "123" from becoming ",123".
        if (i > 0 && (whole - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    out.append(digits.substr(whole));
    return out;
}
}  // namespace

std::string format_price(double value, int decimals) {
    char buf[64];
    // Rounds the magnitude first and decides on the sign afterwards, from the digits that remain.
    // At two decimals -0.004 becomes "0.00" without a minus, while -0.006 becomes "-0.01".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(value));
    const std::string_view digits(buf);
    return group_thousands(digits,
                           value < 0 && digits.find_first_not_of("0.") != std::string_view::npos);
}

std::string format_count(std::int64_t value) {
    // The sign is split off before grouping, so that it is not counted as a digit: -123456 gives
    // "-123,456" and not "-,123,456".
    return group_thousands(std::to_string(value < 0 ? -value : value), value < 0);
}

std::string format_raw(double value) {
    char buf[64];
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // and takes the exponent form where that is shorter, so 1000000 becomes "1e+06". Negative zero
    // equals 0 and is swapped for plain 0.0, which avoids "-0". No terminator is written, so the
    // string is built from the end pointer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value == 0 ? 0.0 : value);
    return std::string(buf, result.ptr);
}

// ---- market watch and symbols --------------------------------------------------------------

std::string render_market_watch(const SimMarket& market, PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    if (variant == PageVariant::no_data)
        return page("Market Watch", market,
                    "<div class=\"marketWatch__empty\"><p>Market data is not available at the "
                    "moment.</p></div>\n");

    const auto& listings = market.listings();
    std::vector<std::size_t> order(listings.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Positions are sorted rather than listings, because one position serves both listings() and
    // quote(). The busiest come first, and the stable sort leaves equal volumes, such as the zeros
    // of untraded symbols, in listing order, which keeps the page repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return market.quote(a).volume > market.quote(b).volume;
    });

    std::string table;
    // Only a sizing guess to save reallocations, about 730,000 bytes for 520 symbols; a longer
    // table still grows as needed.
    table.reserve(1400 * order.size() + 2000);
    table +=
        "<div class=\"marketWatch\">\n<table class=\"tbl\" data-page-length=\"25\">\n"
        "  <thead class=\"tbl__head\">\n    <tr>\n"
        "      <th data-name=\"symbol\">SYMBOL</th>\n"
        "      <th data-name=\"sector\">SECTOR</th>\n"
        "      <th data-name=\"listed\">LISTED IN</th>\n"
        "      <th class=\"right\" data-name=\"ldcp\">LDCP</th>\n"
        "      <th class=\"right\" data-name=\"open\">OPEN</th>\n"
        "      <th class=\"right\" data-name=\"high\">HIGH</th>\n"
        "      <th class=\"right\" data-name=\"low\">LOW</th>\n"
        "      <th class=\"right\" data-name=\"close\">CURRENT</th>\n"
        "      <th class=\"right\" data-name=\"change\">CHANGE</th>\n"
        "      <th class=\"right\" data-name=\"percentChange\">CHANGE (%)</th>\n"
        "      <th class=\"right\" data-name=\"volume\">VOLUME</th>\n"
        "    </tr>\n  </thead>\n  <tbody class=\"tbl__body\">\n";
    // Damage follows the place in the sorted table, not the symbol, so a symbol may be spoilt at
    // one step and clean at another once volumes reorder the rows.
    for (std::size_t row = 0; row < order.size(); ++row)
        table +=
            market_row(listings[order[row]], market.quote(order[row]), damage_for(row, variant));
    table += "  </tbody>\n</table>\n</div>\n";
    return page("Market Watch", market, table);
}

std::string render_symbols(const SimMarket& market, PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    // The ordered type writes keys in the order they are set below. Starting from an explicit
    // array matters for no_data: an empty array dumps as "[]", a default value as "null".
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    if (variant == PageVariant::no_data)
        return all.dump();

    std::vector<const Listing*> sorted;
    for (const auto& l : market.listings())
        sorted.push_back(&l);
    // Sorts pointers into the market's own list, which saves copying the listings and leaves their
    // order, and so the indexes used by quote(), untouched.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->symbol < b->symbol; });
    for (const Listing* l : sorted) {
        nlohmann::ordered_json o;
        o["symbol"] = l->symbol;
        o["name"] = l->name;
        o["sectorName"] = l->sector_name;
        o["isETF"] = l->is_etf;
        o["isDebt"] = l->is_debt;
        // Debt listings have no isGEM key at all, so readers have to treat it as optional.
        if (!l->is_debt)
            o["isGEM"] = l->is_gem;
        all.push_back(std::move(o));
        // The size counts the strays too. The first object makes it 1 and four strays raise it to
        // 5; the next 46 objects bring it to 51, so strays follow the 1st, 47th and 93rd objects.
        // Even a one-symbol market therefore gets some.
        if (variant == PageVariant::malformed && all.size() % 50 == 1) {  // strays between objects
            all.push_back(42);
            all.push_back(l->symbol);
            all.push_back(nullptr);
            all.push_back(nlohmann::ordered_json::array({l->symbol, l->name}));
        }
    }
    return all.dump(2);
}

// ---- the KSE-100 pages ---------------------------------------------------------------------

std::string render_indices_page(const SimMarket& market, PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    if (variant == PageVariant::no_data)
        return page("Indices", market,
                    "<div class=\"indices\"><p>Index data is being updated.</p></div>\n");

    std::string body =
        "<div class=\"indices\">\n<table class=\"tbl indices__table\">\n  <thead "
        "class=\"tbl__head\">"
        "<tr><th>Index</th><th class=\"right\">High</th><th class=\"right\">Low</th>"
        "<th class=\"right\">Current</th><th class=\"right\">Change</th>"
        "<th class=\"right\">% Change</th></tr></thead>\n  <tbody class=\"tbl__body\">\n";
    for (const auto& [name, q] : market.indices()) {
        const double change = q.change();
        // The colour comes from the change alone and is used for the percentage as well, so the
        // two cells of a row agree even if the percentage shows as 0.00.
        const char* mood = change > 0 ? "pos" : change < 0 ? "neg" : "noc";
        auto cell = [](const std::string& text, const char* cls = "right") {
            return "<td class=\"" + std::string(cls) + "\">" + text + "</td>";
        };
        // Unlike the market watch, where rows take turns, this spoils the five figures of each
        // index at once. The name, its link and the colour classes stay real, so a row can be
        // found but not read.
        const bool spoil = variant == PageVariant::malformed;
        const std::string change_class = std::string("right change__text--") + mood;
        body +=
            "    <tr>" +
            cell("<a href=\"/indices/" + name + "\">" + name + "</a>", "indices__name") +
            cell(spoil ? "n/a" : format_price(q.high)) + cell(spoil ? "n/a" : format_price(q.low)) +
            cell(spoil ? "abc" : format_price(q.current)) +
            cell(spoil ? "-" : format_price(change), change_class.c_str()) +
            cell(spoil ? "(-)" : format_price(q.percent()) + "%", change_class.c_str()) + "</tr>\n";
    }
    body += "  </tbody>\n</table>\n</div>\n";
    return page("Indices", market, body);
}

std::string render_home_page(const SimMarket& market, PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    std::string body =
        "<section class=\"home__intro\"><p>Live prices, market statistics and company "
        "announcements of the exchange.</p></section>\n";
    // With no_data the whole section goes, and with it each index name, while the intro and
    // announcements remain.
    if (variant != PageVariant::no_data) {
        body += "<section class=\"topIndices\">\n";
        for (const auto& [name, q] : market.indices()) {
            const double change = q.change(), percent = q.percent();
            const char* mood = change > 0 ? "pos" : change < 0 ? "neg" : "noc";
            // format_price writes a minus but never a plus, so the plus is added here for gains. A
            // change of 1234.5 at 0.75 percent reads "+1,234.50" and "(+0.75%)"; a loss reads like
            // "-12.30" and "(-0.10%)", and zero has no sign.
            const std::string sign = change > 0 ? "+" : "";
            const bool spoil = variant == PageVariant::malformed;
            body += "  <div class=\"topIndices__item\" data-index=\"" + name +
                    "\">\n"
                    "    <div class=\"topIndices__item__name\">" +
                    name +
                    "</div>\n"
                    "    <div class=\"topIndices__item__val\">" +
                    (spoil ? "abc" : format_price(q.current)) +
                    "</div>\n"
                    "    <div class=\"topIndices__item__change change__text--" +
                    mood + "\">" + (spoil ? "n/a" : sign + format_price(change)) +
                    "</div>\n"
                    "    <div class=\"topIndices__item__changep change__text--" +
                    mood + "\">" + (spoil ? "(-%)" : "(" + sign + format_price(percent) + "%)") +
                    "</div>\n  </div>\n";
        }
        body += "</section>\n";
    }
    body +=
        "<section class=\"home__news\"><h2>Announcements</h2><p>No announcements "
        "today.</p></section>\n";
    return page("Home", market, body);
}

// ---- company quote page --------------------------------------------------------------------

std::optional<std::string> render_company_page(const SimMarket& market, std::string_view symbol,
                                               PageVariant variant) {
    // The lookup comes before the variant, so an unknown symbol gives nullopt even for not_json.
    // find() expects upper case, and nothing here converts the symbol.
    const auto i = market.find(symbol);
    if (!i)
        return std::nullopt;
    if (variant == PageVariant::not_json)
        return kMaintenance;
    const Listing& l = market.listings()[*i];
    const Quote& q = market.quote(*i);
    // This range leaves out the session day and is not widened here, so today's price may lie
    // outside it.
    const auto [low52, high52] = market.week52_range(*i);
    const double change = q.change();
    const char* mood = change > 0 ? "pos" : change < 0 ? "neg" : "noc";

    // The value is inserted as markup, not escaped. The range helper depends on that, since it
    // appends a div to the visible figures.
    auto stat = [](std::string_view label, const std::string& value) {
        return "<div class=\"stats_item\"><div class=\"stats_label\">" + std::string(label) +
               "</div><div class=\"stats_value\">" + value + "</div></div>";
    };
    // The three ranges share the current price as their marker. The attributes hold raw numbers,
    // while the text before them is rounded and grouped.
    auto range = [&](std::string_view label, double lo, double hi) {
        return stat(label, format_price(lo) + " \u2014 " + format_price(hi) +
                               "<div class=\"numRange\" data-low=\"" + format_raw(lo) +
                               "\" data-high=\"" + format_raw(hi) + "\" data-current=\"" +
                               format_raw(q.current) + "\"></div>");
    };

    std::string body =
        "<div class=\"company__quote\">\n<div class=\"quote__details\">"
        "<div class=\"quote__symbol\">" +
        escape(l.symbol) +
        "</div>"
        "<div class=\"quote__name\">" +
        escape(l.name) +
        "</div>"
        "<div class=\"quote__sector\">" +
        escape(l.sector_name) + "</div></div>\n";
    body += "<div class=\"quote__price\">\n  <div class=\"quote__close\">Rs." +
            format_price(q.current) +
            "</div>\n"
            "  <div class=\"quote__change change__text--" +
            mood + "\">\n    <div class=\"change__value\">" + format_price(change) +
            "</div>\n    <div class=\"change__percent\"> (" + format_price(q.percent()) +
            "%)</div>\n  </div>\n</div>\n";
    body += "<div class=\"stats\">" + stat("OPEN", format_price(q.open)) +
            stat("HIGH", format_price(q.high)) + stat("LOW", format_price(q.low)) +
            stat("VOLUME", format_count(q.volume)) + stat("LDCP", format_price(q.ldcp)) +
            "</div>\n";
    // Malformed gives one range with no numbers and no numRange element, normal gives all three,
    // and no_data falls through both branches: its page has price and stats but no range block.
    if (variant == PageVariant::malformed) {
        body += "<div class=\"stats company__quote__rangeStats\">" +
                stat("52-WEEK RANGE", "N/A \u2014 N/A") + "</div>\n";
    } else if (variant == PageVariant::normal) {
        // The band is 7.5 percent of LDCP but at least one rupee. An LDCP of 100 gives 92.50 to
        // 107.50; at 10 the percentage is only 0.75, so the rupee applies and gives 9.00 to 11.00.
        // Both ends are rounded to the paisa, and the lower is held at 0.01 or above, as for an
        // LDCP of 0.80.
        const double limit = std::max(q.ldcp * 0.075, 1.0);  // the exchange's circuit breaker
        body += "<div class=\"stats company__quote__rangeStats\">" +
                range("52-WEEK RANGE", low52, high52) + range("DAY RANGE", q.low, q.high) +
                range("CIRCUIT BREAKER", std::max(0.01, std::round((q.ldcp - limit) * 100) / 100),
                      std::round((q.ldcp + limit) * 100) / 100) +
                "</div>\n";
    }
    body += "</div>\n";
    // The title is passed unescaped because page() escapes it, unlike the same two texts in the
    // body above.
    return page(l.symbol + " - " + l.name, market, body);
}

// ---- history -------------------------------------------------------------------------------

std::string render_historical(const SimMarket& market, std::string_view symbol, int year, int month,
                              PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    // This and the table below are bare fragments without the shared page frame.
    if (variant == PageVariant::no_data)
        return "<div class=\"historical\"><p>No data found.</p></div>\n";

    std::string out =
        "<table id=\"historicalTable\" class=\"tbl\">\n<thead class=\"tbl__head\"><tr><th>DATE</th>"
        "<th class=\"right\">OPEN</th><th class=\"right\">HIGH</th><th class=\"right\">LOW</th>"
        "<th class=\"right\">CLOSE</th><th class=\"right\">VOLUME</th></tr></thead>\n"
        "<tbody class=\"tbl__body\">\n";
    const year_month ym{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)}};
    // A month of 0 or 13 or a year outside 1990 to 2200 skips the lookup and leaves a table with
    // headings and no rows. A symbol the market does not know ends the same way, since daily_bars
    // gives nothing for it.
    if (ym.ok() && year >= 1990 && year <= 2200) {
        const Day first{ym / 1}, last{ym / std::chrono::last};
        auto bars = market.daily_bars(symbol, first, last);
        // daily_bars runs oldest first; the table shows the newest day on top.
        std::reverse(bars.begin(), bars.end());
        std::size_t row = 0;
        for (const DailyBar& b : bars) {
            // The row counter moves only for malformed, and it moves before the early continue, so
            // the cycle of four holds: clean, five cells, impossible date, "n/a" volume, then
            // clean again.
            const auto damage = variant == PageVariant::malformed ? row++ % 4 : 0;
            if (damage == 1) {  // five cells
                out += "<tr><td>" + format_date(b.day) + "</td><td>" + format_price(b.open) +
                       "</td><td>" + format_price(b.high) + "</td><td>" + format_price(b.low) +
                       "</td><td>" + format_price(b.close) + "</td></tr>\n";
                continue;
            }
            // Only the visible date is spoilt; the data-order stamp next to it stays that of the
            // real day.
            out += "<tr><td data-order=\"" + std::to_string(eod_stamp(b.day)) + "\">" +
                   (damage == 2 ? std::string("Foo 99, 2026") : format_date(b.day)) + "</td>";
            for (double v : {b.open, b.high, b.low, b.close})
                out += number_cell(v, format_price(v));
            out += damage == 3 ? "<td class=\"right\">n/a</td>"
                               : number_cell(static_cast<double>(b.volume), format_count(b.volume));
            out += "</tr>\n";
        }
    }
    return out + "</tbody>\n</table>\n";
}

std::string render_eod_timeseries(const SimMarket& market, std::string_view symbol,
                                  PageVariant variant) {
    if (variant == PageVariant::not_json)
        return kMaintenance;
    nlohmann::ordered_json answer = {
        {"status", 1}, {"message", ""}, {"data", nlohmann::ordered_json::array()}};
    if (variant == PageVariant::no_data)
        return answer.dump();
    // A reference into answer, so pushes below fill the reply directly. Adding a key to answer
    // while it is in use could move the stored values and leave it dangling.
    auto& data = answer["data"];
    const Day to = market.session_day();
    // Reaches back 1095 calendar days, leap days not allowed for, and includes the session day
    // with its live figures. An unknown symbol gives an empty data array, still with status 1.
    auto bars = market.daily_bars(symbol, to - days{3 * 365}, to);
    for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
        // Items go newest first as stamp, close, volume, open; the order is the only thing that
        // tells them apart, and high and low are not sent.
        data.push_back({eod_stamp(it->day), it->close, it->volume, it->open});
        // Strays count towards the size here too: the first bar makes it 1, four strays make it 5,
        // and 21 more bars reach 26, so strays follow the 1st, 22nd and 43rd bars.
        if (variant == PageVariant::malformed && data.size() % 25 == 1) {
            data.push_back({eod_stamp(it->day), it->close, it->volume});  // three items
            data.push_back("bar");
            data.push_back({{"ts", eod_stamp(it->day)}});
            data.push_back({eod_stamp(it->day), it->close, "", it->open});  // empty volume
        }
    }
    return answer.dump();
}

}  // namespace portal_sim
