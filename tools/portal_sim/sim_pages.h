#pragma once
// The stand-in portal's answers, rendered from a SimMarket in the markup the real portal uses
// (see the captures described in ../shared/realworld/SOURCES.md). No server code here, so tests
// and benchmarks can render a page in-process.

#include "sim_market.h"

#include <optional>
#include <string>
#include <string_view>

namespace portal_sim {

// What a page should look like. HTML pages: `no_data` leaves the data out (no table, no range,
// no index values), `malformed` keeps the layout but spoils cells (non-numbers such as "abc",
// "(1.25)" and "-", lower-case symbols, rows of 10 and 12 cells), `not_json` is the portal's
// maintenance page. JSON answers: `no_data` is valid JSON without entries, `malformed` mixes
// non-object (or too short) elements into the array, `not_json` is the maintenance page.
enum class PageVariant { normal, no_data, malformed, not_json };

// GET /market-watch: every listing, busiest first, in `<table class="tbl">`.
std::string render_market_watch(const SimMarket& market, PageVariant variant = PageVariant::normal);

// GET /symbols: a JSON array of {symbol, name, sectorName, isETF, isDebt[, isGEM]}, by symbol.
std::string render_symbols(const SimMarket& market, PageVariant variant = PageVariant::normal);

// GET /indices: the indices as rows of a table headed Index, High, Low, Current, Change,
// % Change, KSE100 first.
std::string render_indices_page(const SimMarket& market, PageVariant variant = PageVariant::normal);

// GET /: the home page, where each index is a card of consecutive texts: the name, the level,
// the point change and the bracketed percentage.
std::string render_home_page(const SimMarket& market, PageVariant variant = PageVariant::normal);

// GET /company/<SYMBOL> for an upper-case symbol: the quote page with "52-WEEK RANGE".
// An unlisted symbol gives nothing (the server answers 404).
std::optional<std::string> render_company_page(const SimMarket& market, std::string_view symbol,
                                               PageVariant variant = PageVariant::normal);

// POST /historical: the month's trading days up to the session day, newest first, in
// `<table id="historicalTable">`; an unknown symbol or month gives the table without rows.
std::string render_historical(const SimMarket& market, std::string_view symbol, int year, int month,
                              PageVariant variant = PageVariant::normal);

// GET /timeseries/eod/<SYMBOL>: {"status":1,"message":"","data":[[ts, close, volume, open]...]}
// newest first over about three years, for an index name (KSE100, ...) or a listed symbol;
// anything else gives an empty "data".
std::string render_eod_timeseries(const SimMarket& market, std::string_view symbol,
                                  PageVariant variant = PageVariant::normal);

// Number texts as the portal prints them: "1,234.56", "-0.50", "1,234,567"; and the raw value
// of data-order attributes in its shortest form ("570", "-6.963042313872522").
std::string format_price(double value, int decimals = 2);
std::string format_count(std::int64_t value);
std::string format_raw(double value);

}  // namespace portal_sim
