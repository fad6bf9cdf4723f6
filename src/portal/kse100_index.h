#pragma once
// The KSE-100 reader: the index level, point change and percentage change, read from the
// portal's indices page and, failing that, from its home page. Both pages change their layout
// from time to time, so each is read three independent ways before it counts as unreadable.

#include "core/fields.h"
#include "core/record_keys.h"  // KSE100_SYMBOL
#include "portal/http_session.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class HtmlDocument;

// A read gives an IndexReading (core/fields.h), keyed by index_fields.

// The index's display name; its symbol once normalised is KSE100_SYMBOL (core/record_keys.h).
inline constexpr const char* KSE100_NAME = "KSE-100";

// Paths of the two pages, tried in this order.
inline constexpr const char* KSE100_INDICES_PATH = "/indices";
inline constexpr const char* KSE100_HOME_PATH = "/";

// A page answer with fewer characters (Unicode code points, not bytes) is an error page.
inline constexpr std::size_t KSE100_MIN_BODY_CHARS = 500;

// The three numbers of one candidate. Valid only with all three found and the level above 0.
struct IndexValues {
    double current = 0.0;
    double change = 0.0;
    double percent = 0.0;
};

// Upper-cases `text` and keeps only A-Z and 0-9: "KSE-100", "kse 100" and "KSE100" all give
// "KSE100". Empty input gives "".
std::string normalize_index_symbol(std::string_view text);

// Strategy 1: the first table row naming the index in one of its first three cells, read by the
// columns headed "current", "change" and "% change" (or by the fourth to sixth cells from the
// symbol on when the headers are not recognised). Nothing when no table yields a valid reading.
std::optional<IndexValues> read_index_from_table(const HtmlDocument& document);

// Strategy 2: the index card, read as the symbol followed by three numbers among the next nine
// text pieces; a label or another index name before the third number ends that occurrence.
std::optional<IndexValues> read_index_from_text_sequence(const HtmlDocument& document);

// Strategy 3: "KSE 100" followed, within the page's joined text, by a comma-grouped level, a
// signed change and a percentage with "%". Only the first such match is read.
std::optional<IndexValues> read_index_from_compact_text(const HtmlDocument& document);

// The three strategies in order over one page body (UTF-8); the first valid reading wins.
// Nothing for a page without one, the empty body included.
std::optional<IndexValues> parse_kse100_page(std::string_view html);

// The request headers both pages are fetched with: a desktop browser's, with the portal's
// home page (base address plus "/") as the Referer.
HttpHeaders kse100_request_headers();

// Builds the record for `values` read from `source`, stamped with the local time now.
IndexReading make_index_reading(const IndexValues& values, std::string_view source);

// Reads the index from /indices, then /, over one kept-alive connection, allowing `timeout` per
// request. Returns the first valid reading, with "source" the requested page address. Throws
// std::runtime_error "Unable to read KSE-100 from official PSX sources. " followed by one note
// per page tried, joined with " | ", when neither page gives a reading.
IndexReading get_kse100_index(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The same over a session the caller owns (the connection stays open after the read).
IndexReading get_kse100_index(HttpSession& session,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
