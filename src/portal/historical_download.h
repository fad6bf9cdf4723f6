#pragma once
// Daily history from the portal: one stock's OHLCV month by month from the monthly historical
// table (POST /historical), the non-debt symbols of the symbol directory for the companion
// downloader, and the end-of-day series (GET /timeseries/eod/<SYMBOL>) the index history uses.
//
// A downloaded record is keyed "Symbol", "Date" (YYYY-MM-DD), "Open", "High", "Low", "Close"
// (reals) and "Volume" (integer), exactly what the daily candle store's import_ohlcv_rows takes
// and what the downloader writes to its CSV file. An index bar is keyed "Date", "Open", "Close"
// and "Volume", as import_index_timeseries_rows takes it.

#include "core/fields.h"

#include <QDate>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HttpSession;

// Records are OhlcvRecord and IndexBar (core/fields.h), keyed by ohlcv_fields.

inline constexpr const char* HISTORICAL_PATH = "/historical";
inline constexpr const char* SYMBOLS_PATH = "/symbols";
inline constexpr const char* EOD_TIMESERIES_PATH = "/timeseries/eod/";

// The month table and the symbol directory are asked for as the downloader; the end-of-day
// series as the application (the portal serves that one to browsers).
inline constexpr const char* HISTORICAL_USER_AGENT =
    "Mozilla/5.0 (Kestrovane Historical Data Importer)";
inline constexpr const char* EOD_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Kestrovane/1.2";
inline constexpr const char* EOD_ACCEPT = "application/json,text/plain,*/*";
inline constexpr std::chrono::seconds HISTORICAL_TIMEOUT{30};
inline constexpr std::chrono::seconds SYMBOLS_TIMEOUT{30};
inline constexpr std::chrono::seconds EOD_TIMEOUT{45};

// The id of the monthly table and the headings its first column may carry (the portal wrote
// "TIME" until 2025 and "DATE" since).
inline constexpr const char* HISTORICAL_TABLE_ID = "historicalTable";

struct YearMonth {
    int year = 0;
    int month = 0;  // 1 ... 12

    bool operator==(const YearMonth&) const = default;
};

// Every calendar month from start's month to end's month, both included, oldest first.
// An invalid date, or an end in an earlier month than the start, gives an empty list.
std::vector<YearMonth> month_list(const QDate& start, const QDate& end);

// Reads a table date such as "Mar 02, 2026": an English month abbreviation (any case), the day
// (one or two digits), a comma and a four-digit year, blanks around the parts allowed. Anything
// else, an impossible day ("Feb 30, 2026") included, gives an invalid date.
QDate parse_portal_date(std::string_view text);

// The rows of one month page, in page order, dated start ... end (both included, either may be
// invalid to leave that side open), "Symbol" set to `symbol` as given. Gives nothing when the
// page has no table with id "historicalTable", the table has no header cells (thead th), or its
// first heading (trimmed, upper-cased) is neither "DATE" nor "TIME". Body rows (tbody tr) with
// fewer than six cells, an unreadable date or a price or volume that does not read as a number
// once commas are removed are skipped; the volume is truncated toward zero. Never throws.
std::vector<OhlcvRecord> parse_historical_page(std::string_view html, std::string_view symbol,
                                               const QDate& start, const QDate& end);

// One stock's daily records from start to end (both included) in ascending date order, one per
// date (a later row of a date replaces an earlier one). Sends one POST /historical per month of
// month_list(start, end) over `session`, one after the other, with the form fields month
// (1 ... 12), year (four digits) and symbol (as given, form-encoded). Throws the HttpError of
// the first failed request; nothing of the symbol is returned then. Months without a usable
// table contribute nothing. A start after the end gives an empty list without a request.
std::vector<OhlcvRecord> download_symbol(HttpSession& session, std::string_view symbol,
                                         const QDate& start, const QDate& end);

// Reads a /symbols answer into the non-debt symbols: every non-empty "symbol" text (trimmed,
// upper-cased) of an entry whose "isDebt" is not true, without repeats, sorted. Entries that are
// not objects or have no text symbol are passed over. Throws std::runtime_error when the body is
// not JSON or not an array; an empty array gives an empty list.
std::vector<std::string> parse_equity_symbols(std::string_view body);

// GET /symbols over `session` and parse_equity_symbols of the answer. Throws HttpError for a
// failed request and std::runtime_error for an answer that is not a JSON array.
std::vector<std::string> fetch_equity_symbols(HttpSession& session);

// The request path of a symbol's end-of-day series; the symbol is percent-encoded as one path
// segment, so "A/B" asks for "/timeseries/eod/A%2FB" and never for another path.
std::string eod_timeseries_path(std::string_view symbol);

// The "data" entries of an end-of-day answer, in the answer's order (newest first on the
// portal). A JSON answer that is not an object or has no "data" array gives nothing; an answer
// that is not JSON at all (a maintenance page, a cut-off body) is a read error: throws
// std::runtime_error starting with EOD_NOT_JSON_MESSAGE and naming where the reading stopped.
inline constexpr const char* EOD_NOT_JSON_MESSAGE = "The index history answer is not JSON";
std::vector<nlohmann::json> parse_eod_entries(std::string_view body);

// GET /timeseries/eod/<symbol> with the application's headers (Referer: the portal's base
// address followed by "/") and parse_eod_entries of the answer. Throws HttpError for a failed
// request or a status of 400 and above, std::runtime_error for an answer that is not JSON.
std::vector<nlohmann::json> fetch_eod_entries(HttpSession& session, std::string_view symbol);

// One entry [seconds since 1970-01-01 UTC, close, volume, open, ...] as an index bar dated by
// the UTC calendar date of its stamp. Numbers may come as JSON numbers or number texts (commas
// allowed); an empty, null or zero volume gives 0, others are truncated toward zero. Nothing
// for an entry that is not an array of at least four items or whose stamp, close, open or
// volume does not read.
std::optional<IndexBar> read_eod_entry(const nlohmann::json& entry);

// read_eod_entry over all entries, the unreadable ones left out, order kept.
std::vector<IndexBar> eod_index_bars(const std::vector<nlohmann::json>& entries);
