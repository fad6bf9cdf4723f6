#pragma once
// The market-watch reader: the whole market in one request, ranked by traded volume, with the
// company names of the portal's symbol directory.

#include "core/fields.h"

#include <string>
#include <string_view>
#include <unordered_map>

class HttpSession;

// Upper-case symbol -> company name.
using CompanyDirectory = std::unordered_map<std::string, std::string>;

// Reads /market-watch and returns at most `limit` rows ranked by volume, largest first, each with
// "Symbol", "Current", "Change %", "Volume" (text such as "1,234,567"), "Company Name" and
// "Rank" (1-based). Prints "PSX Status: <code>" for every answer. Throws HttpError when the
// request fails or the status is 400 or above; a page without the market table, and a `limit`
// of 0 or less, give an empty frame. Loads the symbol directory only when there are rows.
MarketFrame get_market_watch(int limit = 100);

// The same reading of an already fetched page. `limit` <= 0 gives an empty frame; so does a
// page without a table of class "tbl" or without a row of 11 or more cells after the first row.
MarketFrame parse_market_watch(std::string_view html, int limit, const CompanyDirectory& names);

// The process-wide symbol directory, loading it from /symbols while it is empty. A failed or
// empty load gives an empty directory and is tried again on the next call; a successful load
// is kept for the life of the process and never repeated. Never throws. The reference stays
// valid and unchanged for the life of the process.
const CompanyDirectory& get_company_names();

// The same, sending the directory request over `session` (kept-alive with the market read).
const CompanyDirectory& get_company_names(HttpSession& session);

// Reads a /symbols answer: a JSON array of objects with "symbol" and "name". Both are trimmed,
// the symbol upper-cased; entries with an empty or missing (or non-text) value are skipped and
// a later duplicate replaces an earlier one. Malformed JSON, a non-array, or any element that is
// not an object gives an empty directory, and so does nesting deeper than the reader allows
// (core/json_file.h), so a crafted answer costs no more than its size.
CompanyDirectory parse_symbol_directory(std::string_view body);
