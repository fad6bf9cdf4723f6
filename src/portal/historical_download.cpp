/*
 * Turns the portal's answers into daily records. Stock history is asked for one month at a time;
 * each page goes through the HTML table reader, and the rows meet in a map by date that orders
 * them and removes repeats. The symbol directory and the end-of-day series arrive as JSON and are
 * checked item by item. Fetching and parsing are separate functions, so the parsers work on plain
 * text without a session. A row or entry that does not read is left out, while a failed request or
 * a body that is not JSON ends the call with an exception.
 */
#include "historical_download.h"

#include "core/json_file.h"
#include "core/numbers.h"
#include "portal/html.h"
#include "portal/http_session.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace {

// The position gives the month number: index 2 is "MAR", so month 3. The texts are upper case
// because parse_portal_date upper-cases its input before comparing.
constexpr std::string_view MONTH_ABBREVIATIONS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// May leave `at` at the end of the text, so callers test the bound before they read the next
// character.
void skip_blanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_blank(text[at]))
        ++at;
}

// Reads `min_digits` to `max_digits` decimal digits at `at`; -1 when there are not enough.
int read_digits(std::string_view text, std::size_t& at, std::size_t min_digits,
                std::size_t max_digits) {
    // Kept to count the digits taken; the value alone cannot tell "2" from "02". At most four
    // digits are asked for here, so the int cannot overflow.
    const std::size_t begin = at;
    int value = 0;
    while (at < text.size() && at - begin < max_digits && is_digit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (at - begin < min_digits)
        return -1;
    // A fifth year digit or a third day digit means the text is something else.
    if (at < text.size() && is_digit(text[at]))
        return -1;
    return value;
}

// A cell as the rules read it: every text piece trimmed, joined by one blank, trimmed again.
std::string cell_text(const HtmlNode& cell) {
    // The blank keeps pieces from separate tags apart: "Mar <b>02</b>, 2026" reads as "Mar 02 ,
    // 2026", which parse_portal_date still accepts because it skips blanks before the comma.
    return trimmed(cell.text(" "));
}

// A table number: commas removed, then the whole of the rest must read as a finite real.
std::optional<double> table_number(const std::string& text) {
    return parse_grouped_real(text);
}

// Both ends belong to the range. An invalid date must be tested before it is compared, since it
// stands for an open side here.
bool in_range(const QDate& date, const QDate& start, const QDate& end) {
    if (start.isValid() && date < start)
        return false;
    if (end.isValid() && date > end)
        return false;
    return true;
}

// A JSON item as a real: numbers as they are, texts read after removing commas.
std::optional<double> json_real(const nlohmann::json& item) {
    if (item.is_number()) {
        const double value = item.get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        return value;
    }
    // The text is read by reference, without a copy. Other kinds of item, such as null, true or a
    // nested array, give nothing, and the caller decides whether that drops the entry.
    if (item.is_string())
        return parse_grouped_real(item.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace

std::vector<YearMonth> month_list(const QDate& start, const QDate& end) {
    std::vector<YearMonth> months;
    if (!start.isValid() || !end.isValid())
        return months;
    int year = start.year();
    int month = start.month();
    // Months are counted on one scale, year * 12 + month - 1, so a change of year needs no special
    // case. November 2025 is 24310 and February 2026 is 24313, which gives four months. The days
    // play no part: 31 January to 1 February gives two months.
    const long long last = static_cast<long long>(end.year()) * 12 + (end.month() - 1);
    while (static_cast<long long>(year) * 12 + (month - 1) <= last) {
        months.push_back({year, month});
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return months;
}

QDate parse_portal_date(std::string_view text) {
    // `at` is a cursor that only moves forward; each step checks one part and leaves it just
    // behind that part. For "mar 2, 2026" the steps yield month 3, day 2 and year 2026.
    std::size_t at = 0;
    skip_blanks(text, at);
    if (text.size() - at < 3)
        return {};
    const std::string month_text = to_upper_ascii(text.substr(at, 3));
    at += 3;
    int month = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        if (MONTH_ABBREVIATIONS[i] == month_text)
            month = static_cast<int>(i) + 1;
    }
    if (month == 0)
        return {};
    // "Mar02, 2026" is not the portal's form; the month and the day are apart.
    if (at >= text.size() || !is_blank(text[at]))
        return {};
    skip_blanks(text, at);
    const int day = read_digits(text, at, 1, 2);
    // Only -1 means that no number was read. A day of 0 passes this test and is turned down by
    // QDate at the end.
    if (day < 0)
        return {};
    skip_blanks(text, at);
    if (at >= text.size() || text[at] != ',')
        return {};
    ++at;
    skip_blanks(text, at);
    const int year = read_digits(text, at, 4, 4);
    if (year < 0)
        return {};
    skip_blanks(text, at);
    // Text left after the year, as in "Mar 02, 2026 x", makes the whole cell unreadable instead of
    // being ignored.
    if (at != text.size())
        return {};
    return QDate(year, month, day);  // invalid for a day the month does not have
}

std::vector<OhlcvRecord> parse_historical_page(std::string_view html, std::string_view symbol,
                                               const QDate& start, const QDate& end) {
    std::vector<OhlcvRecord> records;
    const HtmlDocument document(html);
    const std::vector<HtmlNode> tables =
        document.select(std::string("//table[@id='") + HISTORICAL_TABLE_ID + "']");
    if (tables.empty())
        return records;
    const HtmlNode table = tables.front();

    // The leading dot ties the search to this table. A plain "//thead//th" would start from the
    // document's root and could pick up another table's headings.
    const std::vector<HtmlNode> headings = document.select(".//thead//th", table);
    if (headings.empty())
        return records;
    const std::string first_heading = to_upper_ascii(cell_text(headings.front()));
    // Only the first heading is checked; the columns after it are taken by position as open, high,
    // low, close and volume. A table that starts with some other column is not read at all, so its
    // cells cannot land in the wrong fields.
    if (first_heading != "DATE" && first_heading != "TIME")
        return records;

    for (const HtmlNode& row : document.select(".//tbody//tr", table)) {
        // row_cells gives the row's direct td children, so a table nested in a cell does not shift
        // the positions below.
        const std::vector<HtmlNode> cells = row_cells(row);
        if (cells.size() < 6)
            continue;
        const QDate date = parse_portal_date(cell_text(cells[0]));
        // The portal is asked for whole months, so a range starting on 15 March also brings the
        // days before it; they are dropped here.
        if (!date.isValid() || !in_range(date, start, end))
            continue;
        const auto open = table_number(cell_text(cells[1]));
        const auto high = table_number(cell_text(cells[2]));
        const auto low = table_number(cell_text(cells[3]));
        const auto close = table_number(cell_text(cells[4]));
        const auto volume_real = table_number(cell_text(cells[5]));
        // A row is taken whole or not at all: one unreadable price leaves out the day rather than
        // storing a record with a gap.
        if (!open || !high || !low || !close || !volume_real)
            continue;
        // The volume is read as a real first, so "1,234.0" is accepted and becomes 1234. A value
        // that gives no whole number drops the row.
        const auto volume = truncated_whole(*volume_real);
        if (!volume)
            continue;

        OhlcvRecord record;
        record[ohlcv_fields::SYMBOL] = std::string(symbol);
        record[ohlcv_fields::DATE] = date.toString(Qt::ISODate).toStdString();
        record[ohlcv_fields::OPEN] = *open;
        record[ohlcv_fields::HIGH] = *high;
        record[ohlcv_fields::LOW] = *low;
        record[ohlcv_fields::CLOSE] = *close;
        record[ohlcv_fields::VOLUME] = *volume;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<OhlcvRecord> download_symbol(HttpSession& session, std::string_view symbol,
                                         const QDate& start, const QDate& end) {
    RequestOptions options;
    options.headers = {{"User-Agent", HISTORICAL_USER_AGENT}};
    options.timeout = HISTORICAL_TIMEOUT;
    const std::string url = portal_url(HISTORICAL_PATH);

    // Keyed by the ISO date, whose text order is date order; a later row of a date wins.
    std::map<std::string, OhlcvRecord> by_date;
    for (const YearMonth& month : month_list(start, end)) {
        const FormFields form = {{"month", std::to_string(month.month)},
                                 {"year", std::to_string(month.year)},
                                 {"symbol", std::string(symbol)}};
        // An exception from here leaves the function before anything is returned, and the months
        // already gathered in by_date go with it.
        const HttpResponse response = session.post_form(url, form, options);
        // The filter is the full range, not the month just asked for. Should a page carry days of
        // a neighbouring month, they are kept, and the map settles any repeat.
        for (OhlcvRecord& record : parse_historical_page(response.body, symbol, start, end)) {
            // The date is copied out first because the next line moves the record that holds it.
            std::string date = record[ohlcv_fields::DATE].get<std::string>();
            by_date.insert_or_assign(std::move(date), std::move(record));
        }
    }

    std::vector<OhlcvRecord> records;
    records.reserve(by_date.size());
    for (auto& [date, record] : by_date)
        records.push_back(std::move(record));
    return records;
}

std::vector<std::string> parse_equity_symbols(std::string_view body) {
    // The program's one JSON reader, so a crafted answer meets the same depth limit as a file.
    const std::optional<nlohmann::json> parsed = parse_json_text_sorted(body);
    if (!parsed) {
        throw std::runtime_error("the symbol directory answer is not JSON");
    }
    const nlohmann::json& document = *parsed;
    if (!document.is_array()) {
        throw std::runtime_error("the symbol directory answer is not a JSON array");
    }
    // The set sorts the names and removes repeats. Names go in after trimming and upper-casing, so
    // " abc" and "ABC" count as one symbol.
    std::set<std::string> symbols;
    for (const nlohmann::json& entry : document) {
        if (!entry.is_object())
            continue;
        const auto symbol = entry.find("symbol");
        if (symbol == entry.end() || !symbol->is_string())
            continue;
        const auto debt = entry.find("isDebt");
        // Only a JSON true excludes an entry. A missing "isDebt", or one of another type such as
        // the text "true", keeps the symbol.
        if (debt != entry.end() && debt->is_boolean() && debt->get<bool>())
            continue;
        std::string name = to_upper_ascii(trim_view(symbol->get_ref<const std::string&>()));
        if (!name.empty())
            symbols.insert(std::move(name));
    }
    return {symbols.begin(), symbols.end()};
}

std::vector<std::string> fetch_equity_symbols(HttpSession& session) {
    RequestOptions options;
    options.headers = {{"User-Agent", HISTORICAL_USER_AGENT}};
    options.timeout = SYMBOLS_TIMEOUT;
    const HttpResponse response = session.get(portal_url(SYMBOLS_PATH), options);
    return parse_equity_symbols(response.body);
}

std::string eod_timeseries_path(std::string_view symbol) {
    return std::string(EOD_TIMESERIES_PATH) + percent_encode(symbol);
}

std::vector<nlohmann::json> parse_eod_entries(std::string_view body) {
    std::string reason;
    std::optional<nlohmann::json> parsed = parse_json_text_sorted(body, &reason);
    if (!parsed) {
        // Reported, not taken for an empty series: "no rows" would send the user to wait for
        // data the portal may well have, behind a page the program could not read.
        throw std::runtime_error(std::string(EOD_NOT_JSON_MESSAGE) + " (" + reason + ").");
    }
    const nlohmann::json document = std::move(*parsed);
    if (!document.is_object())
        return {};
    const auto data = document.find("data");
    if (data == document.end() || !data->is_array())
        return {};
    // The entries are passed on unchecked; read_eod_entry judges each of them, so one odd entry
    // does not cost the rest of the series.
    return {data->begin(), data->end()};
}

std::vector<nlohmann::json> fetch_eod_entries(HttpSession& session, std::string_view symbol) {
    RequestOptions options;
    options.headers = {{"User-Agent", EOD_USER_AGENT},
                       {"Accept", EOD_ACCEPT},
                       {"Referer", portal_base_url() + "/"}};
    options.timeout = EOD_TIMEOUT;
    const HttpResponse response = session.get(portal_url(eod_timeseries_path(symbol)), options);
    return parse_eod_entries(response.body);
}

std::optional<IndexBar> read_eod_entry(const nlohmann::json& entry) {
    // The size test must come first, as the items are read by fixed index up to 3. The close
    // stands before the open in an entry: item 1 is the close, item 3 the open.
    if (!entry.is_array() || entry.size() < 4)
        return std::nullopt;
    const auto stamp = json_real(entry[0]);
    const auto close = json_real(entry[1]);
    const auto open = json_real(entry[3]);
    if (!stamp || !close || !open)
        return std::nullopt;

    // A stamp beyond a few thousand years is garbage, not a trading day; QDateTime would
    // otherwise wrap or give an invalid moment.
    constexpr double MAX_STAMP = 253402300799.0;  // 9999-12-31T23:59:59Z
    // Tested before the cast below, because converting a double that does not fit a 64-bit integer
    // is undefined in C++.
    if (*stamp < -MAX_STAMP || *stamp > MAX_STAMP)
        return std::nullopt;
    // floor rather than a plain cast matters before 1970: -0.5 becomes -1, which is 1969-12-31,
    // while a cast would give 0 and so 1970-01-01. The fixed UTC zone keeps the computer's own
    // zone from moving the date.
    const QDate date =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(*stamp)), QTimeZone::utc())
            .date();
    if (!date.isValid())
        return std::nullopt;

    long long volume = 0;
    const nlohmann::json& volume_item = entry[2];
    // A missing volume is told apart from an unreadable one: null or a blank text keeps the bar
    // with volume 0, while a text such as "n/a" drops the bar.
    const bool empty_volume =
        volume_item.is_null() ||
        (volume_item.is_string() && trim_view(volume_item.get_ref<const std::string&>()).empty());
    if (!empty_volume) {
        const auto real = json_real(volume_item);
        if (!real)
            return std::nullopt;
        const auto count = truncated_whole(*real);
        if (!count)
            return std::nullopt;
        volume = *count;
    }

    IndexBar bar;
    bar[ohlcv_fields::DATE] = date.toString(Qt::ISODate).toStdString();
    bar[ohlcv_fields::OPEN] = *open;
    bar[ohlcv_fields::CLOSE] = *close;
    bar[ohlcv_fields::VOLUME] = volume;
    return bar;
}

std::vector<IndexBar> eod_index_bars(const std::vector<nlohmann::json>& entries) {
    std::vector<IndexBar> bars;
    // The entry count is an upper limit, since unreadable entries add no bar.
    bars.reserve(entries.size());
    for (const nlohmann::json& entry : entries) {
        if (auto bar = read_eod_entry(entry))
            bars.push_back(std::move(*bar));
    }
    return bars;
}
