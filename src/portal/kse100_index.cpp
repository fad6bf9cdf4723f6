#include "kse100_index.h"

#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "portal/html.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
constexpr const char* ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";

// A candidate counts only with all three numbers and a positive level; anything less sends the
// search on to the next row, occurrence or strategy.
std::optional<IndexValues> valid_values(const std::optional<double>& current,
                                        const std::optional<double>& change,
                                        const std::optional<double>& percent) {
    if (!current || !change || !percent || !(*current > 0.0))
        return std::nullopt;
    return IndexValues{*current, *change, *percent};
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

bool has_digit(std::string_view text) {
    for (char c : text) {
        if (c >= '0' && c <= '9')
            return true;
    }
    return false;
}

// The th and td cells of a row, in order, each as its text pieces joined by single blanks.
std::vector<std::string> cell_texts(const HtmlNode& row) {
    std::vector<std::string> out;
    for (const HtmlNode& cell : row.children()) {
        const std::string tag = cell.tag();
        if (tag == "td" || tag == "th")
            out.push_back(cell.text(" "));
    }
    return out;
}

struct TableColumns {
    std::optional<std::size_t> current;
    std::optional<std::size_t> change;
    std::optional<std::size_t> percent;
};

TableColumns find_columns(const std::vector<std::string>& header_cells) {
    TableColumns columns;
    for (std::size_t i = 0; i < header_cells.size(); ++i) {
        const std::string header = to_lower_ascii(header_cells[i]);
        const std::string_view bare = trim_view(header);
        if (!columns.current && bare == "current")
            columns.current = i;
        if (!columns.change &&
            (bare == "change" || (contains(header, "change") && !contains(header, "%") &&
                                  !contains(header, "percent")))) {
            columns.change = i;
        }
        if (!columns.percent && (contains(header, "% change") || contains(header, "change %") ||
                                 (contains(header, "percent") && contains(header, "change")))) {
            columns.percent = i;
        }
    }
    return columns;
}

std::optional<IndexValues> read_row(const std::vector<std::string>& cells,
                                    const TableColumns& columns) {
    std::optional<std::size_t> symbol_cell;
    for (std::size_t i = 0; i < cells.size() && i < 3; ++i) {
        if (normalize_index_symbol(cells[i]) == KSE100_SYMBOL) {
            symbol_cell = i;
            break;
        }
    }
    if (!symbol_cell)
        return std::nullopt;

    if (columns.current && columns.change && columns.percent && *columns.current < cells.size() &&
        *columns.change < cells.size() && *columns.percent < cells.size()) {
        if (auto values = valid_values(first_signed_number(cells[*columns.current]),
                                       first_signed_number(cells[*columns.change]),
                                       first_signed_number(cells[*columns.percent]))) {
            return values;
        }
    }
    // The portal's own layout from the symbol on: Index, High, Low, Current, Change, % Change.
    const std::size_t from = *symbol_cell;
    if (cells.size() - from >= 6) {
        return valid_values(first_signed_number(cells[from + 3]),
                            first_signed_number(cells[from + 4]),
                            first_signed_number(cells[from + 5]));
    }
    return std::nullopt;
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A run of white space (no-break spaces included) becomes one blank.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool space = is_html_space(c);
        if (!space && static_cast<unsigned char>(c) == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            space = true;
            ++i;
        }
        if (space) {
            if (!in_space)
                out.push_back(' ');
            in_space = true;
        } else {
            out.push_back(c);
            in_space = false;
        }
    }
    return out;
}

// Every visible text piece of the page in document order, blanks collapsed, empty ones dropped.
std::vector<std::string> text_pieces(const HtmlDocument& document) {
    // A NUL cannot occur inside a parsed text node, so it separates the pieces unambiguously.
    const std::string joined = document.text(std::string_view("\0", 1));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('\0', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string piece = collapse_spaces(std::string_view(joined).substr(start, end - start));
        if (!trim_view(piece).empty())
            pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

// A letter followed by 2 to 15 letters or digits: the shape of another index's name or a label.
bool looks_like_name(std::string_view normalised) {
    if (normalised.size() < 3 || normalised.size() > 16)
        return false;
    return normalised.front() >= 'A' && normalised.front() <= 'Z';
}

std::size_t utf8_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

const QRegularExpression& compact_pattern() {
    // Case-blind, and with Unicode word and space classes so that "\b" and "\s" treat accented
    // letters and no-break spaces as a browser's text would. The class is only reentrant, so
    // each worker thread that reads the index keeps its own compiled copy.
    thread_local const QRegularExpression pattern(
        QStringLiteral(
            R"(\bKSE\s*[- ]?\s*100\b[^0-9+\-]{0,100}([0-9]{2,3}(?:,[0-9]{3})+(?:\.\d+)?))"
            R"([^0-9+\-]{0,60}([-+]?[0-9,]+(?:\.\d+)?)[^0-9+\-]{0,40}\(?\s*([-+]?[0-9]+(?:\.\d+)?)\s*%\s*\)?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace

std::string normalize_index_symbol(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out.push_back(c);
    }
    return out;
}

std::optional<IndexValues> read_index_from_table(const HtmlDocument& document) {
    for (const HtmlNode& table : document.select("//table")) {
        const std::vector<HtmlNode> rows = table_rows(table);
        if (rows.empty())
            continue;
        const TableColumns columns = find_columns(cell_texts(rows.front()));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> cells = cell_texts(rows[r]);
            if (cells.empty())
                continue;
            if (auto values = read_row(cells, columns))
                return values;
        }
    }
    return std::nullopt;
}

std::optional<IndexValues> read_index_from_text_sequence(const HtmlDocument& document) {
    const std::vector<std::string> pieces = text_pieces(document);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (normalize_index_symbol(pieces[i]) != KSE100_SYMBOL)
            continue;
        std::optional<double> numbers[3];
        std::size_t found = 0;
        const std::size_t last = std::min(pieces.size(), i + 10);
        for (std::size_t j = i + 1; j < last && found < 3; ++j) {
            const std::string normalised = normalize_index_symbol(pieces[j]);
            if (!normalised.empty() && normalised != KSE100_SYMBOL && looks_like_name(normalised) &&
                !has_digit(pieces[j])) {
                break;  // another index or a label such as HIGH begins
            }
            if (auto number = first_signed_number(pieces[j]))
                numbers[found++] = number;
        }
        if (found == 3) {
            if (auto values = valid_values(numbers[0], numbers[1], numbers[2]))
                return values;
        }
    }
    return std::nullopt;
}

std::optional<IndexValues> read_index_from_compact_text(const HtmlDocument& document) {
    const std::string text = document.text(" ");
    if (text.empty())
        return std::nullopt;
    const QRegularExpressionMatch match = compact_pattern().match(QString::fromUtf8(text));
    if (!match.hasMatch())
        return std::nullopt;
    auto group = [&](int n) { return first_signed_number(match.captured(n).toStdString()); };
    return valid_values(group(1), group(2), group(3));
}

std::optional<IndexValues> parse_kse100_page(std::string_view html) {
    if (html.empty())
        return std::nullopt;
    const HtmlDocument document(html);
    if (auto values = read_index_from_table(document))
        return values;
    if (auto values = read_index_from_text_sequence(document))
        return values;
    return read_index_from_compact_text(document);
}

HttpHeaders kse100_request_headers() {
    return {
        {"User-Agent", USER_AGENT},
        {"Accept", ACCEPT},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Cache-Control", "no-cache"},
        {"Pragma", "no-cache"},
        {"Referer", portal_url("/")},
        {"Connection", "keep-alive"},
    };
}

IndexReading make_index_reading(const IndexValues& values, std::string_view source) {
    IndexReading reading = IndexReading::object();
    reading[index_fields::NAME] = KSE100_NAME;
    reading[index_fields::CURRENT] = values.current;
    reading[index_fields::CHANGE] = values.change;
    reading[index_fields::PERCENT] = values.percent;
    reading[index_fields::UPDATED_AT] =
        clock_now::local().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    reading[index_fields::SOURCE] = std::string(source);
    reading[index_fields::ONLINE] = true;
    return reading;
}

IndexReading get_kse100_index(std::chrono::milliseconds timeout) {
    // One session for both pages: the home page rides on the connection the indices page opened,
    // and the connection closes when the read is over.
    HttpSession session;
    return get_kse100_index(session, timeout);
}

IndexReading get_kse100_index(HttpSession& session, std::chrono::milliseconds timeout) {
    RequestOptions options;
    options.headers = kse100_request_headers();
    options.timeout = timeout;

    std::vector<std::string> notes;
    for (const char* path : {KSE100_INDICES_PATH, KSE100_HOME_PATH}) {
        const std::string url = portal_url(path);
        try {
            const HttpResponse response = session.get(url, options);
            if (utf8_code_points(response.body) < KSE100_MIN_BODY_CHARS) {
                throw std::runtime_error("PSX returned an unexpectedly short response from " + url +
                                         ".");
            }
            if (auto values = parse_kse100_page(response.body)) {
                // The caller only hears of a read that failed as a whole; a page that failed
                // before the next one served the index is worth a line in the log.
                if (!notes.empty()) {
                    std::string report;
                    for (const std::string& note : notes)
                        report += note + '\n';
                    append_error_log("KSE-100 read from " + url + " after an earlier page failed",
                                     report);
                }
                return make_index_reading(*values, url);
            }
            notes.push_back("No KSE-100 values found at " + url);
        } catch (const HttpError& error) {
            notes.push_back(url + ": " + error.what());
            // A stopping thread would only abandon the next page as well.
            if (error.kind() == HttpErrorKind::Aborted)
                break;
        } catch (const std::exception& error) {
            notes.push_back(url + ": " + error.what());
        }
    }

    std::string message = "Unable to read KSE-100 from official PSX sources. ";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i != 0)
            message += " | ";
        message += notes[i];
    }
    throw std::runtime_error(message);
}
