/*
 * Converts trades and cash entries to CSV records and reads such records back from the bytes of an
 * import. Export orders rows by id and formats each cell. Import validates the encoding, picks the
 * separator, maps header names to positions, decides from those names between trades and cash,
 * then fills one entry per non-blank record. Problems with the whole file throw LedgerCsvError,
 * while an unreadable number is noted in its row and reading goes on. The CSV reader and the line
 * counter must run over the same text, because the reader's offsets are what the counter turns
 * into line numbers.
 */
#include "ledger_csv.h"

#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace {

std::string number_text(double value) {
    // Infinity and NaN have no numeric spelling a spreadsheet reads, so they become "0".
    if (!std::isfinite(value))
        return "0";
    // Fixed notation of the tiniest doubles needs over 320 characters, so the buffer has room for
    // any value and the results need no error check.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars picks the shorter of fixed and scientific; spreadsheets read both, but the
    // exponent form of a price is only a surprise.
    if (text.find('e') != std::string::npos) {
        // 100000 first comes out as "1e+05", which is shorter than "100000", and is written again
        // here in fixed form.
        const auto fixed =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        text.assign(buffer, fixed.ptr);
    }
    return text;
}

// Only A to Z change; bytes of multi-byte characters stay as they are. " Symbol " becomes
// "symbol".
std::string lower_ascii(std::string_view text) {
    std::string lower(trim_view(text));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Empty text counts as not digits, which lets the number and time readers refuse empty parts
// without a separate test.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The line (from 1) of each byte offset, counted forward as the reader moves on.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : _text(text) {}
    // Offsets must not decrease between calls: the counter never steps back, and an earlier offset
    // would get the current line. In return, all calls together scan the text once.
    int line_at(std::size_t offset) {
        for (; _pos < offset && _pos < _text.size(); ++_pos) {
            const char c = _text[_pos];
            if (c == '\n' || (c == '\r' && (_pos + 1 >= _text.size() || _text[_pos + 1] != '\n')))
                ++_line;
        }
        return _line;
    }

private:
    std::string_view _text;
    std::size_t _pos = 0;
    int _line = 1;
};

int first_line_not_utf8(std::string_view text) {
    int line = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Cutting at LF cannot split a valid multi-byte character, since all bytes of one are 0x80
        // or above.
        if (!is_valid_utf8(text.substr(start, end - start)))
            return line;
        ++line;
        start = end + 1;
    }
    return line;
}

char separator_of(std::string_view text) {
    std::size_t end = text.find_first_of("\r\n");
    const std::string_view header = text.substr(0, end);
    const auto commas = std::count(header.begin(), header.end(), ',');
    const auto semicolons = std::count(header.begin(), header.end(), ';');
    // A tie goes to the comma, which also covers a header with a single column and no separator.
    return semicolons > commas ? ';' : ',';
}

std::string missing_columns_message(const std::vector<std::string>& missing) {
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // The last name is joined with "and", earlier ones with commas: three names read “time”,
        // “side” and “price”.
        if (i > 0)
            names += i + 1 == missing.size() ? " and " : ", ";
        names += "\u201c" + missing[i] + "\u201d";
    }
    return "The file has no " + names + (missing.size() == 1 ? " column." : " columns.");
}

// The ledger's rows in the order they were recorded (by their numbers).
template <class Row>
std::vector<const Row*> by_id(const std::vector<Row>& rows) {
    // The pointers refer into the caller's vector, which must stay alive and unchanged while they
    // are used.
    std::vector<const Row*> ordered;
    ordered.reserve(rows.size());
    for (const Row& row : rows)
        ordered.push_back(&row);
    std::sort(ordered.begin(), ordered.end(),
              [](const Row* a, const Row* b) { return a->id < b->id; });
    return ordered;
}

}  // namespace

std::vector<CsvRow> trade_export_rows(const std::vector<Trade>& trades) {
    const std::vector<const Trade*> ordered = by_id(trades);
    std::vector<CsvRow> rows;
    rows.reserve(trades.size() + 1);
    // read_ledger_csv() looks these names up, apart from "id". A renamed "note" or "fees" would be
    // dropped without an error on re-import, as both are optional there.
    rows.push_back({"id", "time", "symbol", "side", "quantity", "price", "fees", "note"});
    for (const Trade* t : ordered) {
        rows.push_back({std::to_string(t->id), t->occurred_at, defused_csv_cell(t->symbol),
                        defused_csv_cell(t->side), number_text(t->quantity), number_text(t->price),
                        number_text(t->fees), defused_csv_cell(t->note)});
    }
    return rows;
}

std::vector<CsvRow> cash_export_rows(const std::vector<CashEntry>& cash) {
    const std::vector<const CashEntry*> ordered = by_id(cash);
    std::vector<CsvRow> rows;
    rows.reserve(cash.size() + 1);
    // The absence of a "symbol" column is what makes the import take this file for cash entries.
    rows.push_back({"id", "time", "type", "amount", "note"});
    for (const CashEntry* e : ordered)
        rows.push_back({std::to_string(e->id), e->occurred_at, defused_csv_cell(e->kind),
                        number_text(e->amount), defused_csv_cell(e->note)});
    return rows;
}

std::optional<double> read_import_number(std::string_view text) {
    const std::string_view trimmed = trim_view(text);
    if (trimmed.find(',') == std::string_view::npos)
        return parse_real(trimmed);
    // Thousands groups only where they belong: 1,234,567.5; a decimal comma ("1,5") is not
    // taken for a thousands one.
    std::string_view digits = trimmed;
    // The sign is skipped only for the group check; the parsed text is built from `trimmed` and
    // keeps it, so "-1,234" gives -1234.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    std::size_t start = 0;
    bool first = true;
    // The bound is inclusive so that a trailing comma, as in "1,", yields an empty last group and
    // is refused.
    while (start <= whole.size()) {
        std::size_t comma = whole.find(',', start);
        if (comma == std::string_view::npos)
            comma = whole.size();
        const std::string_view group = whole.substr(start, comma - start);
        // The first group has one to three digits and later ones exactly three: "1,234" passes,
        // "1,5" fails on "5" and "1234,567" on "1234".
        if (!all_digits(group) || (first ? group.size() > 3 : group.size() != 3))
            return std::nullopt;
        first = false;
        start = comma + 1;
    }
    // The loop saw only the part before the point. In "1.234,5" that part is "1", so the comma
    // after the point has to be caught here.
    if (point != std::string_view::npos && digits.substr(point).find(',') != std::string_view::npos)
        return std::nullopt;
    std::string plain;
    for (const char c : trimmed) {
        if (c != ',')
            plain.push_back(c);
    }
    return parse_real(plain);
}

std::string read_import_time(std::string_view text) {
    const std::string_view trimmed = trim_view(text);
    // DD/MM/YYYY, then optionally a blank and HH:MM or HH:MM:SS.
    const std::size_t first = trimmed.find('/');
    if (first == std::string_view::npos)
        return std::string(trimmed);
    const std::size_t second = trimmed.find('/', first + 1);
    if (second == std::string_view::npos)
        return std::string(trimmed);
    const std::string_view day = trimmed.substr(0, first);
    const std::string_view month = trimmed.substr(first + 1, second - first - 1);
    std::string_view rest = trimmed.substr(second + 1);
    const std::size_t blank = rest.find_first_of(" T");
    const std::string_view year = rest.substr(0, blank);
    // Without the npos test, blank + 1 would wrap to 0 and the year itself would be read as the
    // clock.
    std::string_view clock =
        blank == std::string_view::npos ? std::string_view() : trim_view(rest.substr(blank + 1));
    // Only digits and lengths are checked, not ranges: "31/02/2024" is still rearranged, while
    // "15/03/24" comes back unchanged for its two-digit year.
    if (!all_digits(day) || day.size() > 2 || !all_digits(month) || month.size() > 2 ||
        !all_digits(year) || year.size() != 4) {
        return std::string(trimmed);
    }
    auto two = [](std::string_view part) {
        std::string padded;
        if (part.size() == 1)
            padded.push_back('0');
        padded.append(part);
        return padded;
    };
    std::string iso = std::string(year) + "-" + two(month) + "-" + two(day) + "T";
    if (clock.empty())
        return iso + "00:00:00";
    const std::size_t colon = clock.find(':');
    if (colon == std::string_view::npos)
        return std::string(trimmed);
    const std::string_view hour = clock.substr(0, colon);
    const std::string_view minutes_and_more = clock.substr(colon + 1);
    const std::size_t colon2 = minutes_and_more.find(':');
    const std::string_view minute = minutes_and_more.substr(0, colon2);
    const std::string_view second_text = colon2 == std::string_view::npos
                                             ? std::string_view("00")
                                             : minutes_and_more.substr(colon2 + 1);
    // The hour may have one digit, minutes and seconds need two: "9:05" becomes "09:05:00", while
    // "9:5" or "2:30 PM" returns the whole text unchanged.
    if (!all_digits(hour) || hour.size() > 2 || !all_digits(minute) || minute.size() != 2 ||
        !all_digits(second_text) || second_text.size() != 2) {
        return std::string(trimmed);
    }
    return iso + two(hour) + ":" + std::string(minute) + ":" + std::string(second_text);
}

LedgerCsv read_ledger_csv(std::string_view bytes,
                          const std::function<bool(std::size_t, std::size_t)>& progress) {
    if (!is_valid_utf8(bytes)) {
        throw LedgerCsvError("Line " + std::to_string(first_line_not_utf8(bytes)) +
                             " is not UTF-8 text. Save the file as UTF-8 (CSV UTF-8) and import "
                             "it again; nothing was imported.");
    }
    std::string_view text = bytes;
    // A mark left in place would stick to the first header name, and that column would then be
    // reported missing.
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM)
        text.remove_prefix(UTF8_BOM.size());
    CsvReader reader(text, separator_of(text));
    LineCounter lines(text);
    CsvRow header;
    // Blank lines before the header are passed over.
    bool found = false;
    while (reader.next(header)) {
        if (std::any_of(header.begin(), header.end(),
                        [](const std::string& field) { return !trim_view(field).empty(); })) {
            found = true;
            break;
        }
    }
    if (!found)
        throw LedgerCsvError("The file is empty.");
    std::map<std::string, std::size_t> columns;
    // emplace keeps the first of two equal names, so a repeated column is ignored.
    for (std::size_t i = 0; i < header.size(); ++i)
        columns.emplace(lower_ascii(header[i]), i);

    LedgerCsv result;
    // "symbol" outweighs the cash columns. A header with none of the three counts as trades, so
    // the error lists the missing trade columns.
    const bool cash =
        !columns.count("symbol") && (columns.count("type") || columns.count("amount"));
    result.kind = cash ? LedgerCsv::Kind::cash : LedgerCsv::Kind::trades;
    const std::vector<std::string> required =
        cash ? std::vector<std::string>{"time", "type", "amount"}
             : std::vector<std::string>{"time", "symbol", "side", "quantity", "price"};
    std::vector<std::string> missing;
    for (const std::string& name : required) {
        if (!columns.count(name))
            missing.push_back(name);
    }
    if (!missing.empty())
        throw LedgerCsvError(missing_columns_message(missing));
    const auto index_of = [&](const char* name) {
        const auto it = columns.find(name);
        return it == columns.end() ? std::optional<std::size_t>() : it->second;
    };
    const auto field = [](const CsvRow& row, std::optional<std::size_t> index) -> std::string_view {
        // A record shorter than the header reads as having empty cells at its end. The returned
        // view points into `row` and is valid only until the next record is read.
        if (!index || *index >= row.size())
            return {};
        return row[*index];
    };
    const auto time_at = index_of("time");
    const auto note_at = index_of("note");

    CsvRow row;
    std::size_t count = 0;
    for (;;) {
        // Taken before next() moves the position past the record, since a quoted field can span
        // several lines and the row should name where it begins.
        const int line = lines.line_at(reader.position());
        if (!reader.next(row))
            break;
        // Progress is reported at every 8192nd record, blank ones included. A false answer throws,
        // which discards the rows gathered so far.
        if (progress && ++count % 8192 == 0 && !progress(reader.position(), text.size()))
            throw LedgerCsvError("The import was stopped.");
        // Records of separators alone, such as ";;;;", are skipped instead of becoming rows with
        // problems.
        if (std::all_of(row.begin(), row.end(),
                        [](const std::string& f) { return trim_view(f).empty(); })) {
            continue;
        }
        const auto number = [&](const char* name, bool optional, std::string& problem) {
            const std::string_view cell = field(row, index_of(name));
            if (optional && trim_view(cell).empty())
                return 0.0;
            const std::optional<double> value = read_import_number(cell);
            // Only the first problem of a row is kept, so the order of the number() calls below
            // decides which is shown. The row is still added, with 0 for the unreadable value.
            if (!value && problem.empty())
                problem = "The " + std::string(name) + " \u201c" + std::string(trim_view(cell)) +
                          "\u201d is not a number.";
            return value.value_or(0.0);
        };
        if (cash) {
            CashImportRow entry;
            entry.line = line;
            entry.occurred_at = read_import_time(field(row, time_at));
            entry.kind = std::string(trim_view(field(row, index_of("type"))));
            entry.amount = number("amount", false, entry.problem);
            entry.note = undefused_csv_cell(field(row, note_at));
            result.cash.push_back(std::move(entry));
        } else {
            TradeImportRow trade;
            trade.line = line;
            trade.occurred_at = read_import_time(field(row, time_at));
            trade.symbol = std::string(field(row, index_of("symbol")));
            trade.side = std::string(field(row, index_of("side")));
            trade.quantity = number("quantity", false, trade.problem);
            trade.price = number("price", false, trade.problem);
            // Fees may be blank or have no column, both giving 0, but text that is not a number
            // still marks the row.
            trade.fees = number("fees", true, trade.problem);
            trade.note = undefused_csv_cell(field(row, note_at));
            result.trades.push_back(std::move(trade));
        }
    }
    // This last call reports the full size, however few records there were; its answer is ignored
    // because reading is over.
    if (progress)
        progress(text.size(), text.size());
    // Rows with a problem count too, so only a file without any non-blank record after its header
    // is refused here.
    if (result.rows() == 0)
        throw LedgerCsvError(cash ? "The file holds no cash entries."
                                  : "The file holds no trades.");
    return result;
}
