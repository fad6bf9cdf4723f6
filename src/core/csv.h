#pragma once
// A small RFC 4180 CSV reader and writer for the files the program exchanges with the user and
// with its own downloader: UTF-8, an optional byte-order mark at the start, comma-separated,
// fields with a comma, a double quote or a line break enclosed in double quotes with inner
// quotes doubled.
//
// The reader is forgiving in the ways hand-edited files need: it takes CRLF, LF and lone CR line
// ends alike, keeps text that follows a closing quote, and ends an unterminated quoted field at
// the end of the text instead of failing.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using CsvRow = std::vector<std::string>;

// The UTF-8 byte-order mark.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF). The empty text is valid. The program's one UTF-8 check: the CSV readers and the
// portal's page decoding both use it.
bool is_valid_utf8(std::string_view text);

// Reads records one at a time from text held in memory; a leading byte-order mark is skipped.
// The text must outlive the reader.
class CsvReader {
public:
    explicit CsvReader(std::string_view text);
    // The same with another field separator (";" for the files of locales that write a decimal
    // comma).
    CsvReader(std::string_view text, char separator);

    // Fills `row` with the next record and returns true, or returns false at the end. A blank
    // line gives a row without fields; a line break at the very end gives no extra record.
    bool next(CsvRow& row);

    // The offset in the text where the next record starts.
    std::size_t position() const { return _pos; }

private:
    std::string_view _text;
    std::size_t _pos = 0;
    char _separator = ',';
    char _stops[4] = {',', '\r', '\n', '\0'};
};

// Every record of `text` (see CsvReader). The empty text gives no records.
std::vector<CsvRow> parse_csv(std::string_view text);

// The whole file as bytes, checked to be UTF-8; the byte-order mark is kept. Throws
// std::runtime_error naming the file when it cannot be opened or read, or is not UTF-8.
std::string read_utf8_file(const std::filesystem::path& file);

// parse_csv of read_utf8_file; throws as read_utf8_file does.
std::vector<CsvRow> read_csv_file(const std::filesystem::path& file);

// One field as written: quoted when it holds a comma, a double quote, CR or LF, with inner
// quotes doubled; otherwise unchanged.
std::string csv_field(std::string_view value);

// A cell as it is safe to hand to a spreadsheet: one that a spreadsheet would read as a formula
// (opening with "=", "+", "@", a tab or a carriage return, or with "-" followed by anything but a
// digit or another "-") gets a leading apostrophe, which makes it plain text. Numbers such as
// "-1.25", a leading rank drop ("-5 rank drop") and the "--" of an empty value stay as they are.
// The program's one rule for this: every export of cells the user or the market wrote uses it.
std::string defused_csv_cell(std::string_view cell);

// The cell a file written with defused_csv_cell held before: the leading apostrophe taken off
// exactly when defused_csv_cell would have added it ("'=SUM(A1)" -> "=SUM(A1)"); any other text
// ("'quoted", "'5") comes back unchanged. For files the program reads back, such as its ledger.
std::string undefused_csv_cell(std::string_view cell);

// One record with its line end. A record of one empty field is written as "" so that it reads
// back as that field rather than as a blank line.
std::string csv_line(const CsvRow& row, std::string_view line_end = "\r\n");

// Writes records to a stream; the caller chooses the line end ("\r\n" by default) and whether
// the output starts with the byte-order mark.
class CsvWriter {
public:
    explicit CsvWriter(std::ostream& out, bool byte_order_mark = true,
                       std::string line_end = "\r\n");
    void write_row(const CsvRow& row);

private:
    std::ostream& _out;
    std::string _line_end;
};

// Writes `rows` whole to `file`, replacing any file there in one step (via a sibling ".tmp"), as
// UTF-8 with a byte-order mark when asked. Creates the parent folder when missing. Throws
// std::runtime_error when the file cannot be written; an existing file then stays as it was.
void write_csv_file(const std::filesystem::path& file, const std::vector<CsvRow>& rows,
                    bool byte_order_mark = true, std::string_view line_end = "\r\n");
