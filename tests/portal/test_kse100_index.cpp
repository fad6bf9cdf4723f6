// The KSE-100 reader: its number rule and symbol normaliser, the three page strategies and their
// order, the stand-in portal's two layouts, and the two-page read over a loopback server.

#include "loopback_server.h"
#include "test_support.h"

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "portal/html.h"
#include "portal/kse100_index.h"
#include "sim_pages.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Checks how an index level, its change and its percentage are taken out of portal pages.
// Data-driven rows feed small generated pages to one strategy at a time, then to
// parse_kse100_page, where the strategies compete. The later tests call get_kse100_index against
// an IndexServer, which swaps the portal address for its own while it exists, so the read has to
// happen during its lifetime. Expected results travel through QFETCH as optionals, and an empty
// one means that nothing may be read. The clock is shared state too, and cleanup puts it back
// after a test.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Values = std::optional<IndexValues>;

// The bytes come back unparsed. strategies_run_in_order treats an empty result as a missing
// fixture when its row expects a reading.
std::string fixture(const char* name) {
    return read_file_bytes(test_data_folder() / "kse100" / name);
}

// A page frame long enough for the 500-character rule around `main`.
std::string page_with(const std::string& main) {
    // Each line is 62 characters, so twelve of them add 744 and carry even an empty `main` past
    // the minimum. The note holds no digits and no index name that a strategy could pick up.
    std::string filler;
    for (int i = 0; i < 12; ++i)
        filler += "<p class=\"note\">Market data are delayed by a few minutes.</p>\n";
    return "<!DOCTYPE html><html><head><title>Data Portal</title></head><body>\n" + filler + main +
           "\n</body></html>\n";
}

// Row 0 becomes the header cells and the other rows become data cells. Cell text goes in
// unescaped, so callers must pass text that is already valid HTML.
std::string table_html(const std::vector<std::vector<std::string>>& rows) {
    std::string html = "<table>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        html += "<tr>";
        for (const std::string& cell : rows[r]) {
            // The strategy under test looks at header names, so the first row has to be real th
            // cells rather than td.
            html += r == 0 ? "<th>" + cell + "</th>" : "<td>" + cell + "</td>";
        }
        html += "</tr>";
    }
    return html + "</table>";
}

// Puts each text in an element of its own, so a reader that walks the page text meets them as
// separate pieces in the given order.
std::string divs(const std::vector<std::string>& texts) {
    std::string html = "<div class=\"card\">";
    for (const std::string& text : texts)
        html += "<div>" + text + "</div>";
    return html + "</div>";
}

// A falling day's index row as the indices table lays it out (name, high, low, current, change,
// % change), and the reading it gives.
const std::vector<std::string> DOWN_DAY_ROW = {"KSE100",     "180,500.10", "179,200.00",
                                               "179,927.04", "-2,314.73",  "(-1.27%)"};
// The fields stand in the order current, change, percent. The signs come from the minus characters
// in the row's text, not from the brackets round the percentage.
const IndexValues DOWN_DAY_VALUES{179927.04, -2314.73, -1.27};

// A failed QCOMPARE returns from this helper only and not from the test that called it, so callers
// use it as their last statement.
void compare_values(const Values& got, const Values& expected) {
    // Comparing presence first guards the dereferences below: once this passes and `expected`
    // holds a value, `got` holds one as well.
    QCOMPARE(got.has_value(), expected.has_value());
    if (!expected)
        return;
    QCOMPARE(got->current, expected->current);
    QCOMPARE(got->change, expected->change);
    QCOMPARE(got->percent, expected->percent);
}

// Serves /indices and / from handlers the test sets, remembering what each request carried, and
// points the portal address at itself while it lives.
class IndexServer {
public:
    using Handler = std::function<void(httplib::Response&)>;

    // What one request carried. The client's port identifies its connection, so two entries with
    // the same remote_port arrived over the same one.
    struct Seen {
        std::string path;
        httplib::Headers headers;
        int remote_port = 0;
    };

    // Registers both routes before the server starts and takes over the portal address only
    // afterwards, when base_url is known to belong to a running server. The route lambdas copy the
    // handlers and the recorder, so the constructor's parameters may go away while requests are
    // still served.
    IndexServer(Handler indices, Handler home) {
        auto record = [this](const httplib::Request& req) {
            // Requests are handled on the server's threads while the test reads the list from its
            // own, so both sides take this lock.
            std::lock_guard lock(_mutex);
            _seen.push_back({req.path, req.headers, req.remote_port});
        };
        _server.server().Get("/indices", [=](const httplib::Request& req, httplib::Response& res) {
            // Recording comes before the answer is filled in, so a request is already in the list
            // by the time the client has its response.
            record(req);
            indices(res);
        });
        _server.server().Get("/", [=](const httplib::Request& req, httplib::Response& res) {
            record(req);
            home(res);
        });
        QVERIFY(_server.start());
        _portal = std::make_unique<ScopedPortalUrl>(_server.base_url());
    }

    std::string base() const { return _server.base_url(); }
    // Returns a copy made under the lock, so the test can go through it without holding up the
    // handlers.
    std::vector<Seen> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    LoopbackServer _server;
    std::mutex _mutex;
    std::vector<Seen> _seen;
    // Declared last and therefore destroyed first: the portal address is given back before the
    // server behind it goes away.
    std::unique_ptr<ScopedPortalUrl> _portal;
};

// Builds a handler that gives the same answer to every request. Body and status are captured by
// value, because the handler outlives the temporary strings that the tests pass in.
IndexServer::Handler serve(const std::string& body, int status = 200) {
    return [body, status](httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html; charset=utf-8");
    };
}

// The failure text of a read that is expected to fail, or a marker when it succeeded.
std::string failure_of_read() {
    // Turns both outcomes into text so that a test can compare one string. The "unexpected
    // reading: " prefix marks success, and short_body_counts_characters relies on it to recognise
    // an accepted page.
    try {
        const IndexReading reading = get_kse100_index(std::chrono::seconds(5));
        return "unexpected reading: " + reading.dump();
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, once per row. The two names must stay in step, or the test loses its rows.
class TestKse100Index : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, also when a check returned early,
    // so a FixedClock cannot leak into the next test.
    void cleanup() { set_clock(nullptr); }

    void number_reader_data();
    void number_reader();
    void symbol_normaliser_data();
    void symbol_normaliser();

    void table_strategy_data();
    void table_strategy();
    void text_sequence_strategy_data();
    void text_sequence_strategy();
    void compact_text_strategy_data();
    void compact_text_strategy();
    void strategies_run_in_order_data();
    void strategies_run_in_order();
    void reads_both_stand_in_layouts();

    void reads_indices_page_with_browser_headers();
    void falls_back_to_home_page_data();
    void falls_back_to_home_page();
    void short_body_counts_characters_data();
    void short_body_counts_characters();
    void no_index_anywhere_lists_every_page();
    void failed_requests_are_noted_per_page();
};

// Each row pairs a text with the first signed number in it. An empty optional stands for text that
// gives no number, which must stay distinct from a reading of 0.
void TestKse100Index::number_reader_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    const std::optional<double> none;
    QTest::newRow("thousands") << "179,927.04" << std::optional(179927.04);
    // Brackets are mere surroundings here and do not negate: the result is negative because of the
    // minus sign inside them.
    QTest::newRow("bracketed percentage") << "(-1.27%)" << std::optional(-1.27);
    QTest::newRow("plus sign") << " +2,314.73 " << std::optional(2314.73);
    QTest::newRow("minus sign U+2212") << "\u22122,314.73" << std::optional(-2314.73);
    QTest::newRow("en dash") << "\u20135.5" << std::optional(-5.5);
    QTest::newRow("words around") << "Change: -12.5 pts" << std::optional(-12.5);
    // A number takes one decimal point, so the run stops before the second one and gives 1.2. The
    // later 9 is not looked at.
    QTest::newRow("first run only") << "1.2.3 and 9" << std::optional(1.2);
    QTest::newRow("point without digits") << "42." << std::optional(42.0);
    // Only the sign directly before the digits counts: the plus is passed over and the result is
    // -3.
    QTest::newRow("sign before a sign") << "+-3" << std::optional(-3.0);
    QTest::newRow("lone sign") << "-" << none;
    QTest::newRow("bracketed dash") << "(-%)" << none;
    QTest::newRow("no digits") << "n/a" << none;
    QTest::newRow("empty") << "" << none;
    // Four hundred nines lie far beyond the largest double, about 1.8e308. The reader must answer
    // with no value rather than infinity.
    QTest::newRow("too large for a real") << QString(400, QChar('9')) << none;
}

void TestKse100Index::number_reader() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, value);
    // The optionals are compared whole, so an absent value equals only another absent value and
    // not 0.
    QCOMPARE(first_signed_number(text.toStdString()), value);
}

// Pairs spellings with the form used for matching: upper case, with blanks, hyphens and dashes
// taken out.
void TestKse100Index::symbol_normaliser_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("hyphen") << "KSE-100"
                            << "KSE100";
    QTest::newRow("lower case with blank") << "kse 100"
                                           << "KSE100";
    QTest::newRow("already plain") << "KSE100"
                                   << "KSE100";
    // The text starts with U+00A0 and joins name and number with U+2013, so stripping only ASCII
    // blanks and hyphens would leave both behind.
    QTest::newRow("dash and no-break space") << "\u00a0Kse\u2013100 "
                                             << "KSE100";
    // The extra word is kept, so a longer name stays distinguishable from plain KSE100.
    QTest::newRow("longer name") << "KSE-100 Index"
                                 << "KSE100INDEX";
    QTest::newRow("empty") << ""
                           << "";
}

void TestKse100Index::symbol_normaliser() {
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(QString::fromStdString(normalize_index_symbol(text.toStdString())), normalised);
}

// The rows cover the two ways to find the columns, by header name and by counting cells from the
// symbol, and then what makes a row unusable and where the search goes on.
void TestKse100Index::table_strategy_data() {
    QTest::addColumn<std::string>("html");
    QTest::addColumn<Values>("expected");
    const Values none;
    const std::vector<std::string> portal_headers = {"Index",   "High",   "Low",
                                                     "Current", "Change", "% Change"};

    QTest::newRow("portal headers")
        << table_html({portal_headers, DOWN_DAY_ROW}) << Values(DOWN_DAY_VALUES);
    // The fourth-to-sixth-cell fallback would read High, Low and Current here.
    QTest::newRow("headers in another order")
        << table_html(
               {{"Index", "Current", "Net Change", "Percent Change", "High", "Low"},
                {"KSE-100", "179,927.04", "-2,314.73", "-1.27%", "180,500.10", "179,200.00"}})
        << Values(DOWN_DAY_VALUES);
    // None of the last three headers is a known name, so the fourth to sixth cells are taken:
    // 179,927.04, -2,314.73 and (-1.27%).
    QTest::newRow("unrecognised headers use six cells")
        << table_html({{"Name", "Day High", "Day Low", "Level", "Points", "Move"}, DOWN_DAY_ROW})
        << Values(DOWN_DAY_VALUES);
    // The symbol is in the second cell, so the level is in the fifth. Counting from the start of
    // the row would take the low, 179,200.00, as the level and the true level as the change.
    QTest::newRow("fallback counts from the symbol's cell")
        << table_html({{"#", "Name", "Day High", "Day Low", "Level", "Points", "Move"},
                       {"1", "kse 100", "180,500.10", "179,200.00", "179,927.04", "-2,314.73",
                        "(-1.27%)"}})
        << Values(DOWN_DAY_VALUES);
    // The symbol is looked for in the first three cells only. Here it is in the fourth, so the row
    // is not taken even though its headers are the known ones.
    QTest::newRow("symbol beyond the third cell")
        << table_html({{"a", "b", "c", "Index", "High", "Low", "Current", "Change", "% Change"},
                       {"", "", "x", "KSE100", "180,500.10", "179,200.00", "179,927.04",
                        "-2,314.73", "(-1.27%)"}})
        << none;
    // The whole normalised name has to match: KSE100PR begins with the right letters but is
    // another index.
    QTest::newRow("other index names do not count")
        << table_html({portal_headers,
                       {"KSE100PR", "1", "1", "98,000.00", "-10.00", "(-0.01%)"},
                       {"KMI30", "1", "1", "270,000.00", "-50.00", "(-0.02%)"}})
        << none;
    // The header puts the percentage in a fourth cell that this row lacks, and three cells are
    // also too few for the positional reading.
    QTest::newRow("row too short for either reading")
        << table_html(
               {{"Index", "Current", "Change", "% Change"}, {"KSE100", "179,927.04", "-2,314.73"}})
        << none;
    // The symbol matches, but a level of 0.00 is not accepted as a reading. The search must carry
    // on into the second table instead of ending at the first match.
    QTest::newRow("invalid row moves on to the next table")
        << table_html({portal_headers, {"KSE100", "n/a", "n/a", "0.00", "0.00", "(0.00%)"}}) +
               table_html({portal_headers, DOWN_DAY_ROW})
        << Values(DOWN_DAY_VALUES);
    // The change cell is a lone dash and gives no number. One missing number discards the row, and
    // the next row of the same table is tried.
    QTest::newRow("missing number moves on to the next row")
        << table_html(
               {portal_headers, {"KSE100", "1", "1", "179,000.00", "-", "(-1.00%)"}, DOWN_DAY_ROW})
        << Values(DOWN_DAY_VALUES);
    QTest::newRow("header row only") << table_html({portal_headers}) << none;
    QTest::newRow("no table") << divs(DOWN_DAY_ROW) << none;
}

// Calls the one strategy directly instead of parse_kse100_page, so another strategy cannot hide a
// failure by reading the page in its place.
void TestKse100Index::table_strategy() {
    QFETCH(std::string, html);
    QFETCH(Values, expected);
    const HtmlDocument document(html);
    compare_values(read_index_from_table(document), expected);
}

// The strategy finds a text piece that names the index and collects the next three numbers. The
// rows fix what may stand between them, what ends the search and how far it reaches.
void TestKse100Index::text_sequence_strategy_data() {
    QTest::addColumn<std::string>("html");
    QTest::addColumn<Values>("expected");
    const Values none;
    QTest::newRow("card on separate lines")
        << divs({"KSE100", "179,927.04", "-2314.73", "(-1.27%)"}) << Values(DOWN_DAY_VALUES);
    // Covers blanks round the name, line breaks after the level, a U+2212 minus and blanks inside
    // the brackets. The values must come out the same as in the plain card.
    QTest::newRow("spelled with a hyphen, blanks collapsed")
        << divs({"  KSE-100 ", "179,927.04\n\n", "\u22122,314.73", "( -1.27 % )"})
        << Values(DOWN_DAY_VALUES);
    QTest::newRow("label before the third number")
        << divs({"KSE100", "179,927.04", "HIGH", "180,500.10", "LOW", "179,200.00"}) << none;
    // ALLSHR ends the search after one number. Reading on would pair this index's level with
    // 107,901.18 as its change and -1,120.40 as its percentage.
    QTest::newRow("next index before the third number")
        << divs({"KSE100", "179,927.04", "ALLSHR", "107,901.18", "-1,120.40", "(-1.03%)"}) << none;
    // The triangle and the bullets hold neither letters nor digits, so they do not end the search
    // as a label would.
    QTest::newRow("pieces without letters or numbers are passed over")
        << divs({"KSE100", "\u25b2", "179,927.04", "\u2022", "-2314.73", "\u2022", "(-1.27%)"})
        << Values(DOWN_DAY_VALUES);
    // Two numbers and six bullets come first, which makes the percentage piece 2 + 6 + 1 = 9 after
    // the symbol, the last one still looked at.
    QTest::newRow("third number as the ninth piece")
        << divs({"KSE100", "179,927.04", "-2314.73", "\u2022", "\u2022", "\u2022", "\u2022",
                 "\u2022", "\u2022", "(-1.27%)"})
        << Values(DOWN_DAY_VALUES);
    // One more bullet moves the percentage to piece ten. Pieces that are passed over still count
    // towards the limit.
    QTest::newRow("third number beyond nine pieces")
        << divs({"KSE100", "179,927.04", "-2314.73", "\u2022", "\u2022", "\u2022", "\u2022",
                 "\u2022", "\u2022", "\u2022", "(-1.27%)"})
        << none;
    // Zeros are found but rejected as a reading, and the search resumes at the next mention of the
    // index.
    QTest::newRow("invalid occurrence gives way to the next")
        << divs({"KSE100", "0.00", "0.00", "(0.00%)"}) +
               divs({"KSE100", "179,927.04", "-2314.73", "(-1.27%)"})
        << Values(DOWN_DAY_VALUES);
    // The script is left out, so the page's text is a lone KSE100 with no numbers after it.
    QTest::newRow("script text is not page text")
        << "<script>var x = ['KSE100', '1,000.00', '5', '(1%)'];</script>" + divs({"KSE100"})
        << none;
}

void TestKse100Index::text_sequence_strategy() {
    QFETCH(std::string, html);
    QFETCH(Values, expected);
    const HtmlDocument document(html);
    compare_values(read_index_from_text_sequence(document), expected);
}

// This strategy matches a pattern against the page's text run together. It bears words between the
// numbers but is strict about their shape: a grouped level and a percent sign.
void TestKse100Index::compact_text_strategy_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<Values>("expected");
    const Values none;
    QTest::newRow("sentence")
        << "<p>The KSE-100 index closed at 179,927.04, down -2,314.73 points (-1.27%).</p>"
        << Values(DOWN_DAY_VALUES);
    QTest::newRow("lower case, no brackets")
        << "<p>kse 100: 179,927.04 -2,314.73 -1.27 %</p>" << Values(DOWN_DAY_VALUES);
    // The name and the three numbers lie in four different elements, so the match must work across
    // element borders. The plus signs give positive values.
    QTest::newRow("split over elements")
        << "<span>KSE100</span><b>179,927.04</b><i>+2,314.73</i><i>(+1.27%)</i>"
        << Values(IndexValues{179927.04, 2314.73, 1.27});
    // The level must have its comma groups. The same digits without commas are not taken, although
    // the change may go without them.
    QTest::newRow("level without thousands groups")
        << "<p>KSE100 179927.04 -2314.73 (-1.27%)</p>" << none;
    QTest::newRow("no percent sign") << "<p>KSE100 179,927.04 -2,314.73 -1.27</p>" << none;
    // The name must end after 100. Without that rule KSE1000 would match on its first six
    // characters.
    QTest::newRow("not a whole word") << "<p>KSE1000 179,927.04 -2,314.73 (-1.27%)</p>" << none;
    // The first mention has the right shape but its zeros are no valid reading. Unlike the table
    // and card strategies, this one does not go on to the good numbers in the second paragraph.
    QTest::newRow("only the first mention is read")
        << "<p>KSE-100 00,000 -0 (0%)</p><p>KSE-100 179,927.04 -2,314.73 (-1.27%)</p>" << none;
}

void TestKse100Index::compact_text_strategy() {
    QFETCH(QString, html);
    QFETCH(Values, expected);
    const HtmlDocument document(html.toStdString());
    compare_values(read_index_from_compact_text(document), expected);
}

// Pages on which several strategies could answer carry different numbers for each, so the values
// show which one won.
void TestKse100Index::strategies_run_in_order_data() {
    QTest::addColumn<std::string>("html");
    QTest::addColumn<Values>("expected");
    QTest::newRow("indices page: the table")
        << fixture("indices_table.html") << Values(DOWN_DAY_VALUES);
    QTest::newRow("home page: the card, past a table without the index")
        << fixture("home_card.html") << Values(DOWN_DAY_VALUES);
    // Without the label stop the first card would read level, HIGH and LOW as the three numbers.
    QTest::newRow("card cut short by labels, ticker read instead")
        << fixture("home_card_label.html") << Values(IndexValues{179950.00, -2291.77, -1.26});
    // The card stands first on the page, yet the table's numbers must win: the order is that of
    // the strategies and not of the position in the page.
    QTest::newRow("table before card")
        << page_with(divs({"KSE100", "1,000.00", "1", "(1%)"}) +
                     table_html(
                         {{"Index", "High", "Low", "Current", "Change", "% Change"}, DOWN_DAY_ROW}))
        << Values(DOWN_DAY_VALUES);
    // The sentence would read as 1,000.00, +1 and +1%. Getting the card's values shows that the
    // sentence pattern is tried after the card.
    QTest::newRow("card before sentence")
        << page_with("<p>KSE-100 at 1,000.00 +1 (+1%)</p>" +
                     divs({"KSE100", "179,927.04", "-2314.73", "(-1.27%)"}))
        << Values(DOWN_DAY_VALUES);
    QTest::newRow("sentence when nothing else reads")
        << page_with("<p>KSE-100 Index 179,927.04 points, -2,314.73 (-1.27%) today</p>")
        << Values(DOWN_DAY_VALUES);
    QTest::newRow("no index") << page_with("<p>Announcements</p>") << Values();
    QTest::newRow("empty body") << std::string() << Values();
}

void TestKse100Index::strategies_run_in_order() {
    QFETCH(std::string, html);
    QFETCH(Values, expected);
    // An empty page is legitimate only in the row that expects nothing. With an expected value it
    // means the fixture could not be read, and this says so before a puzzling comparison fails.
    QVERIFY2(!html.empty() || !expected, "fixture missing");
    compare_values(parse_kse100_page(html), expected);
}

void TestKse100Index::reads_both_stand_in_layouts() {
    using namespace portal_sim;
    // The arguments are fixed, so both pages are drawn from the same market state on each run.
    SimMarket market(11, 60, Day(std::chrono::year(2026) / 3 / 2));
    market.advance(17);
    const Quote quote = market.indices().front().quote;
    // The quote above was taken from the front of the list, so this makes sure that it belongs to
    // the index the reader looks for.
    QCOMPARE(market.indices().front().name, std::string(KSE100_SYMBOL));

    // Both pages are rendered from the one market, so they must give the same quote despite their
    // different layouts.
    for (const std::string& html : {render_indices_page(market), render_home_page(market)}) {
        const Values got = parse_kse100_page(html);
        QVERIFY(got.has_value());
        // The market's own numbers may have more decimals than a page shows, so they are rounded
        // to two places before they are compared with the reading.
        QCOMPARE(got->current, round_half_even(quote.current, 2));
        QCOMPARE(got->change, round_half_even(quote.change(), 2));
        QCOMPARE(got->percent, round_half_even(quote.percent(), 2));
    }
    // Spoilt cells and pages without the values read as nothing rather than as zeros.
    for (PageVariant variant :
         {PageVariant::malformed, PageVariant::no_data, PageVariant::not_json}) {
        QVERIFY(!parse_kse100_page(render_indices_page(market, variant)).has_value());
        QVERIFY(!parse_kse100_page(render_home_page(market, variant)).has_value());
    }
}

// Follows one good read from end to end: the fields of the result and their order, the number of
// requests, and the headers of the one that was made.
void TestKse100Index::reads_indices_page_with_browser_headers() {
    const QDateTime instant = QDateTime(QDate(2026, 3, 2), QTime(9, 41, 7), Qt::UTC);
    // Stops the time that the read stamps on its result, so updated_at can be compared exactly.
    set_clock(std::make_shared<FixedClock>(instant));
    // The home page serves other values, 179950.00 instead of 179927.04, so a reading taken from
    // the wrong page would show in the numbers.
    IndexServer server(serve(fixture("indices_table.html")),
                       serve(fixture("home_card_label.html")));

    const IndexReading reading = get_kse100_index();

    std::vector<std::string> keys;
    for (const auto& item : reading.items())
        keys.push_back(item.key());
    // Comparing the keys as a vector checks their order as well as their names, and also fails on
    // an extra key.
    QCOMPARE(keys, (std::vector<std::string>{"name", "current", "change", "percent", "updated_at",
                                             "source", "online"}));
    QCOMPARE(reading["name"].get<std::string>(), std::string("KSE-100"));
    QCOMPARE(reading["current"].get<double>(), 179927.04);
    QCOMPARE(reading["change"].get<double>(), -2314.73);
    QCOMPARE(reading["percent"].get<double>(), -1.27);
    // The stamp is local time without a zone. The expected text goes through the same conversion
    // from UTC, so the check holds in whatever time zone the test runs.
    QCOMPARE(reading["updated_at"].get<std::string>(),
             instant.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss").toStdString());
    QCOMPARE(reading["source"].get<std::string>(), server.base() + "/indices");
    QCOMPARE(reading["online"].get<bool>(), true);

    const std::vector<IndexServer::Seen> seen = server.seen();
    QCOMPARE(seen.size(), std::size_t(1));  // the home page is not needed
    // Gives a marker for an absent header, so the failure message tells a missing header from a
    // wrong one. It may use seen[0] because the size check above has already passed.
    auto header = [&](const char* name) {
        const auto it = seen[0].headers.find(name);
        return it == seen[0].headers.end() ? std::string("<missing>") : it->second;
    };
    QCOMPARE(header("User-Agent"),
             std::string(
                 "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/131.0.0.0 Safari/537.36"));
    QCOMPARE(header("Accept"), std::string("text/html,application/xhtml+xml,application/"
                                           "xml;q=0.9,image/avif,image/webp,*/*;q=0.8"));
    QCOMPARE(header("Accept-Language"), std::string("en-US,en;q=0.9"));
    QCOMPARE(header("Cache-Control"), std::string("no-cache"));
    QCOMPARE(header("Pragma"), std::string("no-cache"));
    // The referer is the portal's root with its closing slash, not the address of the page being
    // requested.
    QCOMPARE(header("Referer"), server.base() + "/");
    QCOMPARE(header("Connection"), std::string("keep-alive"));
}

// Three ways in which the first page can be of no use: an error status, a body that is too short,
// and a proper page that lacks the index.
void TestKse100Index::falls_back_to_home_page_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<std::string>("indices_body");
    // The 503 body holds a readable index row with 1,000.00. Only if the status is checked before
    // the body does the home page get its turn.
    QTest::newRow("error status") << 503
                                  << page_with(
                                         table_html({{"Index", "Current", "Change", "% Change"},
                                                     {"KSE100", "1,000.00", "1", "1%"}}));
    // One character below the 500 that short_body_counts_characters finds to be the least accepted
    // length.
    QTest::newRow("499 characters") << 200 << std::string(499, ' ');
    QTest::newRow("page without the index")
        << 200 << page_with(divs({"KMI30", "270,000.00", "-50.00", "(-0.02%)"}));
}

void TestKse100Index::falls_back_to_home_page() {
    QFETCH(int, status);
    QFETCH(std::string, indices_body);
    QVERIFY(!indices_body.empty());
    const TemporaryDataRoot root;  // the error log goes below it
    // Both pages differ in their numbers, so the values checked below can only come from the home
    // page.
    IndexServer server(serve(indices_body, status), serve(fixture("home_card_label.html")));

    const IndexReading reading = get_kse100_index();
    QCOMPARE(reading["source"].get<std::string>(), server.base() + "/");
    // The caller hears only of the reading; the failed first page is in the log.
    const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
    const std::size_t heading =
        log.find("] KSE-100 read from " + server.base() + "/ after an earlier page failed\n");
    QVERIFY2(heading != std::string::npos, log.c_str());
    // Searching from the heading onwards ties the failed address to this log entry and not to some
    // earlier text.
    QVERIFY(log.find(server.base() + "/indices", heading) != std::string::npos);
    QCOMPARE(reading["current"].get<double>(), 179950.00);
    QCOMPARE(reading["change"].get<double>(), -2291.77);
    QCOMPARE(reading["percent"].get<double>(), -1.26);

    // The order of the list is the order of arrival, so it shows that the home page was asked
    // second.
    const std::vector<IndexServer::Seen> seen = server.seen();
    QCOMPARE(seen.size(), std::size_t(2));
    QCOMPARE(seen[0].path, std::string("/indices"));
    QCOMPARE(seen[1].path, std::string("/"));
    // Both pages travel over the one kept-alive connection.
    QCOMPARE(seen[1].remote_port, seen[0].remote_port);
}

// The two kinds of filler separate characters from bytes: a limit on bytes would accept the second
// row.
void TestKse100Index::short_body_counts_characters_data() {
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("two_byte_filler");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("499 plain characters") << 499 << false << false;
    QTest::newRow("499 characters in more than 500 bytes") << 499 << true << false;
    QTest::newRow("500 characters") << 500 << false << true;
    QTest::newRow("500 characters with two-byte filler") << 500 << true << true;
}

void TestKse100Index::short_body_counts_characters() {
    QFETCH(int, characters);
    QFETCH(bool, two_byte_filler);
    QFETCH(bool, accepted);
    const std::string table = table_html({{"Index", "Current", "Change", "% Change"},
                                          {"KSE100", "179,927.04", "-2,314.73", "(-1.27%)"}});
    // The table is plain ASCII, so its size in bytes is also its count of characters. It has 164,
    // so a total of 499 leaves 499 - 164 - 7 = 328 for the filler.
    const int filler = characters - static_cast<int>(table.size()) - 7;  // "<p>" and "</p>"
    QVERIFY(filler > 0);
    std::string body = table + "<p>";
    // The accented letter is one character but two bytes in UTF-8, so the 499-character body takes
    // 499 + 328 = 827 bytes and must still be refused.
    for (int i = 0; i < filler; ++i)
        body += two_byte_filler ? "\u00e9" : "x";
    body += "</p>";
    QCOMPARE(QString::fromStdString(body).size(),
             characters);  // no character needs two UTF-16 units

    // The home page answers 404, so a rejected first page cannot be covered up by a reading from
    // the second.
    IndexServer server(serve(body), serve("gone", 404));
    const std::string failure = failure_of_read();
    if (accepted) {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the prefix that failure_of_read adds on success.
        QVERIFY2(failure.rfind("unexpected reading: ", 0) == 0, failure.c_str());
        return;
    }
    // The address appears twice: once as the label of the note and once inside the message itself.
    const std::string expected_note =
        server.base() + "/indices: PSX returned an unexpectedly short response from " +
        server.base() + "/indices.";
    QVERIFY2(failure.find(expected_note) != std::string::npos, failure.c_str());
}

void TestKse100Index::no_index_anywhere_lists_every_page() {
    IndexServer server(serve(page_with("<p>Index data is being updated.</p>")),
                       serve(page_with("<p>No announcements today.</p>")));
    const std::string failure = failure_of_read();
    // The whole text is compared. Notes follow the order of the requests with " | " between them,
    // and these have no address in front because their wording already names the page.
    QCOMPARE(failure,
             "Unable to read KSE-100 from official PSX sources. No KSE-100 values found at " +
                 server.base() + "/indices | No KSE-100 values found at " + server.base() + "/");
}

// Covers two kinds of failure at the same address: a server that answers with error statuses, and
// then no server at all.
void TestKse100Index::failed_requests_are_noted_per_page() {
    std::string base;
    std::string failure;
    {
        IndexServer server(serve("busy", 500), serve("missing", 404));
        // The address is copied out because the server ends with this block, while the checks and
        // the second read still need it.
        base = server.base();
        failure = failure_of_read();
    }
    const QString text = QString::fromStdString(failure);
    // The address goes into a pattern, and its dots would match any character if they were not
    // escaped.
    const QString b = QRegularExpression::escape(QString::fromStdString(base));
    // Excluding the bar keeps each status within its own note, so 500 must belong to the first
    // page and 404 to the second. The words after the number are left open.
    const QRegularExpression statuses("^Unable to read KSE-100 from official PSX sources\\. " + b +
                                      "/indices: 500 [^|]* \\| " + b + "/: 404 [^|]*$");
    QVERIFY2(statuses.match(text).hasMatch(), failure.c_str());

    // The server is gone now: nothing answers on its port.
    QString refused;
    {
        // Points the portal back at the port that has just been closed. The IndexServer withdrew
        // its own setting when it ended.
        const ScopedPortalUrl portal(base);
        refused = QString::fromStdString(failure_of_read());
    }
    // The wording of a refused connection comes from the network layer, so the pattern asks only
    // for some text after each address.
    const QRegularExpression both("^Unable to read KSE-100 from official PSX sources\\. " + b +
                                  "/indices: .+ \\| " + b + "/: .+$");
    QVERIFY2(both.match(refused).hasMatch(), qPrintable(refused));
}

// Supplies main with a core application, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKse100Index)
#include "test_kse100_index.moc"
