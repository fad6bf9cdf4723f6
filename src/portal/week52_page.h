#pragma once
// The 52-week range of one company, read from its page on the portal (/company/<SYMBOL>).

#include "core/fields.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

class HttpSession;

// A read gives a Week52Record (core/fields.h), the shape the 52-week file stores.

// The statuses a page read ends with besides "OK".
inline constexpr const char* WEEK52_INVALID_SYMBOL = "INVALID SYMBOL";
inline constexpr const char* WEEK52_RANGE_NOT_FOUND = "RANGE NOT FOUND";
inline constexpr const char* WEEK52_TIMEOUT = "TIMEOUT";
inline constexpr const char* WEEK52_NETWORK_ERROR_PREFIX = "NETWORK ERROR: ";
inline constexpr const char* WEEK52_PARSER_ERROR_PREFIX = "PARSER ERROR: ";
inline constexpr const char* WEEK52_ERROR = "ERROR";

// The browser identity the company pages are requested with.
inline constexpr const char* WEEK52_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36";

// Finds "52 week range ... low - high" in a page's text (UTF-8), falling back to any
// "52 week ... low - high" within 150 characters. En dashes, em dashes and minus signs count as
// the hyphen. Gives (low, high), or (0, 0) when no pair with both numbers above 0 is found or
// the text is empty.
std::pair<double, double> extract_52_week_range(std::string_view text);

// Reads the company page of `symbol` (trimmed and upper-cased; percent-encoded into the path),
// allowing `timeout` for the whole request. Never throws: the result carries low and high with
// status "OK", or both 0 and one of the statuses above ("NETWORK ERROR: {reason}" also for an
// answer of 400 or above). "updated_at" is the local time of the read, to the microsecond.
Week52Record fetch_52_week_range(
    HttpSession& session, std::string_view symbol,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

// The same over a session of its own.
Week52Record fetch_52_week_range(std::string_view symbol);
