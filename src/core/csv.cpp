/*
 * Reads and writes CSV held as UTF-8 text. For reading, read_utf8_file loads and checks the bytes
 * and CsvReader walks them with one position, a row per call to next. For writing, csv_line joins
 * cells quoted by csv_field, and both CsvWriter and write_csv_file build on it. Formula defusing
 * is a separate step: csv_line does not apply it, so callers do so on the cells themselves.
 */
#include "csv.h"

#include "json_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

// The lead byte fixes the sequence length and the range of the second byte; later bytes need only
// lie in 80..BF. E2 82 AC passes as three bytes, while C0 80 fails at its lead, since C0 and C1
// could only begin overlong forms.
bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // allowed range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            low = 0xA0;  // below is an overlong form
        } else if (lead >= 0xE1 && lead <= 0xEC) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            high = 0x9F;  // above are the UTF-16 surrogates
        } else if (lead >= 0xEE && lead <= 0xEF) {
            length = 3;
        } else if (lead == 0xF0) {
            length = 4;
            // Below 90 the four bytes would encode a value that fits in three.
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;  // above is beyond U+10FFFF
        } else {
            return false;
        }
        // Must precede the reads of the following bytes, which could otherwise run past the end of
        // a cut-off sequence.
        if (size - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

CsvReader::CsvReader(std::string_view text) : CsvReader(text, ',') {}

CsvReader::CsvReader(std::string_view text, char separator)
    : _text(text), _separator(separator), _stops{separator, '\r', '\n', '\0'} {
    // Skipping the mark keeps it from becoming part of the first cell, where it would spoil a
    // header comparison.
    if (_text.substr(0, UTF8_BOM.size()) == UTF8_BOM)
        _pos = UTF8_BOM.size();
}

// Returns false only when no text is left, so "a,b\n" gives one row and no empty one after it. The
// row is cleared on each call and can be reused by the caller.
bool CsvReader::next(CsvRow& row) {
    row.clear();
    const std::size_t size = _text.size();
    if (_pos >= size)
        return false;

    // Takes "\r\n" as one line end, and a lone "\r" or "\n" as one too.
    auto end_line = [&] {
        if (_text[_pos] == '\r') {
            ++_pos;
            if (_pos < size && _text[_pos] == '\n')
                ++_pos;
        } else {
            ++_pos;
        }
    };

    // A blank line is a row with no cells, unlike a line holding \"\", which has one empty cell.
    if (_text[_pos] == '\r' || _text[_pos] == '\n') {
        end_line();
        return true;
    }

    std::string field;
    for (;;) {
        field.clear();
        // The bounds test matters after a trailing separator: "a," comes back here with _pos at
        // the end and gives a second, empty cell.
        if (_pos < size && _text[_pos] == '"') {
            ++_pos;
            while (_pos < size) {
                const std::size_t quote = _text.find('"', _pos);
                if (quote == std::string_view::npos) {
                    // No closing quote: the field runs to the end of the text.
                    field.append(_text.substr(_pos));
                    _pos = size;
                    break;
                }
                field.append(_text.substr(_pos, quote - _pos));
                // A doubled quote stands for one quote and the field goes on; a single one closes
                // it. Separators and line ends found in between are plain content.
                if (quote + 1 < size && _text[quote + 1] == '"') {
                    field.push_back('"');
                    _pos = quote + 2;
                } else {
                    _pos = quote + 1;
                    break;
                }
            }
        }
        // Unquoted text, or whatever follows a closing quote up to the next separator.
        std::size_t stop = _text.find_first_of(std::string_view(_stops, 3), _pos);
        if (stop == std::string_view::npos)
            stop = size;
        // Appends to the quoted part, so "ab"c reads as abc. A quote inside unquoted text is kept
        // as it is.
        field.append(_text.substr(_pos, stop - _pos));
        _pos = stop;
        row.push_back(field);
        if (_pos >= size)
            return true;
        if (_text[_pos] == _separator) {
            ++_pos;
            continue;
        }
        end_line();
        return true;
    }
}

std::vector<CsvRow> parse_csv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvReader reader(text);
    CsvRow row;
    while (reader.next(row))
        rows.push_back(row);
    return rows;
}

std::string read_utf8_file(const fs::path& file) {
    std::error_code ec;
    // On Linux fopen can open a folder for reading and fail only at the first read; testing first
    // gives a clearer message.
    if (fs::is_directory(file, ec)) {
        throw std::runtime_error("Cannot open " + file.string() + ": it is a folder");
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        throw std::runtime_error("Cannot open " + file.string() + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
        text.append(buffer, got);
        // A short count means end of file or an error; ferror below tells them apart.
        if (got < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(in) != 0;
    // Saved because fclose may change errno.
    const int saved_errno = errno;
    std::fclose(in);
    if (failed) {
        throw std::runtime_error("Cannot read " + file.string() + ": " +
                                 std::strerror(saved_errno));
    }
    if (!is_valid_utf8(text)) {
        throw std::runtime_error(file.string() + " is not UTF-8 text");
    }
    return text;
}

std::vector<CsvRow> read_csv_file(const fs::path& file) {
    return parse_csv(read_utf8_file(file));
}

// Quotes only cells that need it and doubles inner quotes: a"b becomes "a""b". The comma is fixed
// here, so text meant for a reader with another separator needs different quoting.
std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Spreadsheets may run a cell with such a first character as a formula; a leading apostrophe makes
// it text. A minus is judged by what follows: -5 stays a number, a lone "-" and "--" stay too, but
// -A1 becomes '-A1.
std::string defused_csv_cell(std::string_view cell) {
    if (cell.empty())
        return {};
    const char first = cell.front();
    bool formula = first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r';
    if (first == '-' && cell.size() > 1) {
        const char next = cell[1];
        formula = !(next >= '0' && next <= '9') && next != '-';
    }
    if (!formula)
        return std::string(cell);
    std::string out;
    out.reserve(cell.size() + 1);
    out.push_back('\'');
    out.append(cell);
    return out;
}

std::string undefused_csv_cell(std::string_view cell) {
    if (cell.size() > 1 && cell.front() == '\'') {
        const std::string_view inner = cell.substr(1);
        // Drops the apostrophe only where defusing the rest would add one: '=A1 becomes =A1, while
        // 'tis keeps its own.
        if (defused_csv_cell(inner).size() != inner.size())
            return std::string(inner);
    }
    return std::string(cell);
}

std::string csv_line(const CsvRow& row, std::string_view line_end) {
    std::string out;
    // A single empty cell would otherwise print as a blank line, which CsvReader returns as a row
    // with no cells.
    if (row.size() == 1 && row.front().empty()) {
        out = "\"\"";
    } else {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i != 0)
                out.push_back(',');
            out += csv_field(row[i]);
        }
    }
    out.append(line_end);
    return out;
}

// Keeps a reference to the stream, which must outlive the writer. The mark is written at once, so
// construct the writer before anything else goes to the stream.
CsvWriter::CsvWriter(std::ostream& out, bool byte_order_mark, std::string line_end)
    : _out(out), _line_end(std::move(line_end)) {
    if (byte_order_mark)
        _out << UTF8_BOM;
}

void CsvWriter::write_row(const CsvRow& row) {
    _out << csv_line(row, _line_end);
}

void write_csv_file(const fs::path& file, const std::vector<CsvRow>& rows, bool byte_order_mark,
                    std::string_view line_end) {
    // The whole text is built in memory first, so nothing is handed on for writing until all rows
    // are formatted.
    std::string text;
    if (byte_order_mark)
        text.append(UTF8_BOM);
    for (const auto& row : rows)
        text += csv_line(row, line_end);
    write_text_file_atomically(file, text);
}
