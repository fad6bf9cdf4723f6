// The market-watch reader and the symbol directory.

#include "loopback_server.h"
#include "test_support.h"

#include "core/app_paths.h"
#include "core/numbers.h"
#include "portal/http_session.h"
#include "portal/market_watch.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace {

// Checks the path from the portal's market table to ranked rows with company names. The helpers
// build pages cell by cell, and parse_market_watch and parse_symbol_directory are first tested on
// text alone. The last test runs get_market_watch and get_company_names against a loopback server
// whose answers change between calls. The loaded directory stays in the process, so that test
// depends on the order of its own steps and on no earlier test having loaded it.
const char* const HEADER_ROW =
    "<tr><th>SYMBOL</th><th>SECTOR</th><th>LISTED IN</th><th>LDCP</th><th>OPEN</th><th>HIGH</th>"
    "<th>LOW</th><th>CURRENT</th><th>CHANGE</th><th>CHANGE (%)</th><th>VOLUME</th></tr>";

// One table row in the portal's markup; `cells` other than 11 pads or cuts the row.
std::string row(const std::string& symbol_cell, const std::string& current,
                const std::string& change, const std::string& volume, int cells = 11) {
    // The `change` argument fills CHANGE (%), the tenth cell, while the plain CHANGE cell before
    // it is fixed at 0.10. A reader that took the wrong column would therefore show 0.1.
    std::vector<std::string> values = {symbol_cell, "0807",  "KSE100", "1.00", "1.00", "1.00",
                                       "1.00",      current, "0.10",   change, volume};
    // Ten cells lose the volume, and twelve gain an "x" at the end that the reader has to ignore.
    values.resize(static_cast<std::size_t>(cells), "x");
    std::string out = "<tr>";
    for (const std::string& value : values)
        out += "<td class=\"right\">" + value + "</td>";
    return out + "</tr>";
}

// The portal's markup for a symbol. The reader prefers the text of this link to that of the whole
// cell, which keeps status tags out of the symbol.
std::string link(const std::string& symbol) {
    return "<a class=\"tbl__symbol\" href=\"/company/" + symbol + "\"><strong>" + symbol +
           "</strong></a>";
}

// Without the header the first data row becomes the first tr of the table, which is the row the
// reader skips.
std::string page(const std::string& rows, bool with_header = true) {
    return std::string("<html><body><table class=\"tbl\">") +
           (with_header ? std::string("<thead>") + HEADER_ROW + "</thead>" : std::string()) +
           "<tbody>" + rows + "</tbody></table></body></html>";
}

// The keys are upper case. Symbols that are not listed here, such as A or B, must come out with an
// empty company name.
const CompanyDirectory NAMES = {
    {"OGDC", "Oil & Gas Development"}, {"HBL", "Habib Bank"}, {"COLG", "Colgate-Palmolive"}};

// Puts the frame into one ordered JSON array, so a single comparison covers the rows, their order,
// their fields and the types of the values.
nlohmann::ordered_json as_json(const MarketFrame& frame) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const MarketRow& r : frame)
        out.push_back(r);
    return out;
}

}  // namespace

// The table tests keep their page and the expected JSON side by side in a _data slot, which Qt
// Test runs against the slot of the same name. The other slots build their input in code.
class TestMarketWatch : public QObject {
    Q_OBJECT

private slots:
    // `expected` is the JSON text of the whole frame, so a row also fails when a field is added,
    // lost or moved.
    void parse_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");

        // Current and Change % become numbers, while Volume stays a text with its thousands
        // separators.
        QTest::newRow("one row, every field")
            << QString::fromStdString(page(row(link("OGDC"), "1,234.50", "2.52%", "12,384,500")))
            << 100 << R"([{"Symbol":"OGDC","Current":1234.5,"Change %":2.52,"Volume":"12,384,500",
                   "Company Name":"Oil & Gas Development","Rank":1}])";
        // The skip goes by position and not by th cells: OGDC is lost although it is a valid row,
        // and HBL gets rank 1.
        QTest::newRow("first tr skipped even when it is a data row")
            << QString::fromStdString(page(
                   row(link("OGDC"), "1", "1", "10") + row(link("HBL"), "2", "2", "20"), false))
            << 100
            << R"([{"Symbol":"HBL","Current":2,"Change %":2,"Volume":"20","Company Name":"Habib Bank","Rank":1}])";
        // Eleven cells are needed. The row with ten is left out entirely and does not use up a
        // rank.
        QTest::newRow("10 cells ignored, 12 cells read")
            << QString::fromStdString(page(row(link("OGDC"), "1", "1", "10", 10) +
                                           row(link("HBL"), "2", "2", "20", 12)))
            << 100
            << R"([{"Symbol":"HBL","Current":2,"Change %":2,"Volume":"20","Company Name":"Habib Bank","Rank":1}])";
        // This number rule is stricter than that of the index reader: text in brackets gives 0 and
        // not 1.25. A dash gives 0 too, and the row is kept.
        QTest::newRow("dash and brackets read as 0")
            << QString::fromStdString(page(row(link("OGDC"), "-", "(1.25)", "-"))) << 100
            << R"([{"Symbol":"OGDC","Current":0,"Change %":0,"Volume":"0",
                   "Company Name":"Oil & Gas Development","Rank":1}])";
        // The volume is cut and not rounded: 1,234,567.9 becomes 1234567 and is then grouped
        // again.
        QTest::newRow("negative change, fractional volume truncated")
            << QString::fromStdString(page(row(link("HBL"), "116.83", "-1.25%", "1,234,567.9")))
            << 100 << R"([{"Symbol":"HBL","Current":116.83,"Change %":-1.25,"Volume":"1,234,567",
                   "Company Name":"Habib Bank","Rank":1}])";
        // The symbol is shown as the page spells it and looked up in that form, so "ogdc" misses
        // the upper-case key.
        QTest::newRow("lower-case symbol gets no company name")
            << QString::fromStdString(page(row(link("ogdc"), "1", "1", "10"))) << 100
            << R"([{"Symbol":"ogdc","Current":1,"Change %":1,"Volume":"10","Company Name":"","Rank":1}])";
        QTest::newRow("status tags after the link are not part of the symbol")
            << QString::fromStdString(page(row(link("COLG") + "<span class=\"tag\">XD</span>"
                                                              "<span class=\"tag\">XB</span>",
                                               "3,060.00", "0.33%", "60")))
            << 100 << R"([{"Symbol":"COLG","Current":3060,"Change %":0.33,"Volume":"60",
                   "Company Name":"Colgate-Palmolive","Rank":1}])";
        // The text of nested elements is joined without a gap and then trimmed, so HB and L give
        // HBL.
        QTest::newRow("cell without a symbol link reads its whole text")
            << QString::fromStdString(page(row(" <b>HB</b>L ", "1", "1", "10"))) << 100
            << R"([{"Symbol":"HBL","Current":1,"Change %":1,"Volume":"10","Company Name":"Habib Bank","Rank":1}])";
        // Volumes must be compared as numbers. Sorted as text, "600" would come before "5,000" and
        // row C would take second place. The limit applies after the sort, and the ranks are given
        // in the sorted order.
        QTest::newRow("ranked by volume, limit keeps the largest")
            << QString::fromStdString(page(row(link("A"), "1", "1", "5,000") +
                                           row(link("B"), "2", "2", "70,000") +
                                           row(link("C"), "3", "3", "600")))
            << 2
            << R"([{"Symbol":"B","Current":2,"Change %":2,"Volume":"70,000","Company Name":"","Rank":1},
                   {"Symbol":"A","Current":1,"Change %":1,"Volume":"5,000","Company Name":"","Rank":2}])";
        QTest::newRow("limit 0") << QString::fromStdString(page(row(link("A"), "1", "1", "5"))) << 0
                                 << "[]";
        QTest::newRow("header row only") << QString::fromStdString(page("")) << 100 << "[]";
        // The class has to be tbl as a whole word: tbl__head merely starts with it and does not
        // mark the table.
        QTest::newRow("no table of class tbl")
            << QString::fromStdString("<table class=\"tbl__head\"><tr><td>x</td></tr>" +
                                      row(link("A"), "1", "1", "5") + "</table>")
            << 100 << "[]";
        QTest::newRow("not a page") << "" << 100 << "[]";
    }

    void parse() {
        QFETCH(QString, html);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const nlohmann::ordered_json got =
            as_json(parse_market_watch(html.toStdString(), limit, NAMES));
        // Parsing into the ordered type keeps the fields in the order in which the expected text
        // has them.
        const nlohmann::ordered_json want = nlohmann::ordered_json::parse(expected.toStdString());
        // ordered_json compares objects key by key in order, so this checks the field order too.
        QVERIFY2(got == want, (got.dump() + "\n   expected " + want.dump()).c_str());
    }

    // A row holding tens of thousands of nested elements is beyond what the parser takes in one
    // tree: that row is dropped (and logged), the valid rows before and after it are read.
    void a_hostile_row_is_dropped_alone() {
        // Starts from an empty log, so the entries checked below must come from this parse.
        std::filesystem::remove(app_paths().ERROR_LOG_FILE);
        std::string before;
        // These volumes run from 900 to 904 and those of the rows after the hostile one from 100
        // to 149. The hostile row's 1,000,000 would put it at rank 1 if it got through.
        for (int i = 0; i < 5; ++i)
            before += row(link("B" + std::to_string(i)), "1", "1", std::to_string(900 + i));
        std::string nested;
        // The spans are not closed, so each one lies inside the one before and the depth grows to
        // 50,000.
        for (int i = 0; i < 50000; ++i)
            nested += "<span>";
        std::string hostile = row(link("EVIL") + nested + "x", "1", "1", "1000000");
        std::string after;
        for (int i = 0; i < 50; ++i)
            after += row(link("A" + std::to_string(i)), "2", "2", std::to_string(100 + i));
        const MarketFrame frame = parse_market_watch(page(before + hostile + after), 500, NAMES);
        // 5 rows before and 50 after make 55. The limit of 500 is well above that, so a lost row
        // cannot be blamed on it.
        QCOMPARE(frame.size(), std::size_t(55));
        std::set<std::string> symbols;
        for (const MarketRow& r : frame)
            symbols.insert(r["Symbol"].get<std::string>());
        QVERIFY(!symbols.count("EVIL"));
        // The first and last symbols of both groups are checked, since rows next to the dropped
        // one are the likeliest to go with it.
        QVERIFY(symbols.count("B0") && symbols.count("B4") && symbols.count("A0") &&
                symbols.count("A49"));
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        QVERIFY2(log.find("Market-watch row skipped") != std::string::npos, log.c_str());
        QVERIFY(log.find("1 row(s)") != std::string::npos);

        // First in the table, and beside rows that are deep, wide or odd but still rows.
        std::string deep_but_fine;
        // A hundred levels are unusual but within bounds, so depth alone must not cost a row its
        // place.
        for (int i = 0; i < 100; ++i)
            deep_but_fine += "<span>";
        std::string breaks;
        // These elements hold no content and so do not nest, which makes the row wide but not
        // deep. The quoted attribute contains a ">" that must not be taken for the end of the tag.
        for (int i = 0; i < 5000; ++i)
            breaks += "<br><img src='a>b'/>";
        // The hostile row now comes first after the header. The tr and spans inside the HTML
        // comment are not markup and must neither count as a row nor add depth.
        const MarketFrame second =
            parse_market_watch(page(hostile + row(link("DEEP") + deep_but_fine, "3", "3", "7") +
                                    row(link("WIDE") + breaks, "4", "4", "8") +
                                    "<!-- <tr><td><span><span> -->" + after),
                               500, NAMES);
        // DEEP, WIDE and the 50 later rows make 52.
        QCOMPARE(second.size(), std::size_t(52));
        // A49 has a volume of 149, more than the 8 and 7 of the odd rows, so it leads the ranking.
        QCOMPARE(second.front()["Symbol"].get<std::string>(), std::string("A49"));
        const auto has = [&](const std::string& symbol) {
            return std::any_of(second.begin(), second.end(), [&](const MarketRow& r) {
                return r["Symbol"].get<std::string>() == symbol;
            });
        };
        QVERIFY(has("DEEP") && has("WIDE") && !has("EVIL"));
    }

    void limit_drops_the_smallest_volumes() {
        // 600 rows in shuffled order with distinct volumes 1000..600000.
        std::vector<int> order(600);
        for (int i = 0; i < 600; ++i)
            order[i] = i;
        // The fixed seed gives the generator the same sequence on each run. Shuffling makes sure
        // that the result comes from sorting and not from the order in the page.
        std::mt19937 random(7);
        std::shuffle(order.begin(), order.end(), random);
        std::string rows;
        for (int i : order) {
            // Row i gets the volume (i + 1) * 1000, so its symbol number alone tells where it must
            // rank.
            rows +=
                row(link("S" + std::to_string(i)), "1", "1", format_thousands((i + 1) * 1000LL));
        }
        // The directory is empty, since names play no part here.
        const MarketFrame frame = parse_market_watch(page(rows), 500, {});
        QCOMPARE(frame.size(), std::size_t(500));
        for (std::size_t r = 0; r < frame.size(); ++r) {
            QCOMPARE(frame[r][fields::RANK].get<long long>(), static_cast<long long>(r + 1));
            // Rank 1 is the largest volume; the 100 smallest (S0..S99) are gone.
            const int expected_index = 599 - static_cast<int>(r);
            QCOMPARE(QString::fromStdString(frame[r][fields::SYMBOL].get<std::string>()),
                     QString("S%1").arg(expected_index));
            QCOMPARE(QString::fromStdString(frame[r][fields::VOLUME].get<std::string>()),
                     QString::fromStdString(format_thousands((expected_index + 1) * 1000LL)));
        }
    }

    // Runs both parsers on stored portal answers together, so the names found in one must fit the
    // symbols read from the other.
    void reads_the_fixture_page() {
        const std::string html =
            read_file_bytes(test_data_folder() / "portal" / "market_watch.html");
        QVERIFY(!html.empty());
        const CompanyDirectory names =
            parse_symbol_directory(read_file_bytes(test_data_folder() / "portal" / "symbols.json"));
        QCOMPARE(names.size(), std::size_t(5));
        const nlohmann::ordered_json got = as_json(parse_market_watch(html, 100, names));
        // The rows are in order of volume. PAKT has no trades and no directory entry, yet it stays
        // in the frame with volume "0" and an empty name.
        const nlohmann::ordered_json want = nlohmann::ordered_json::parse(R"([
            {"Symbol":"KEL","Current":4.04,"Change %":-2.65,"Volume":"35,084,000","Company Name":"K-Electric Limited","Rank":1},
            {"Symbol":"OGDC","Current":103.75,"Change %":2.52,"Volume":"12,384,500","Company Name":"Oil & Gas Development Company Limited","Rank":2},
            {"Symbol":"HBL","Current":116.83,"Change %":-0.65,"Volume":"2,180,416","Company Name":"Habib Bank Limited","Rank":3},
            {"Symbol":"COLG","Current":3060,"Change %":0.33,"Volume":"60","Company Name":"Colgate-Palmolive (Pakistan) Ltd","Rank":4},
            {"Symbol":"PAKT","Current":1010,"Change %":0,"Volume":"0","Company Name":"","Rank":5}])");
        QVERIFY2(got == want, got.dump(1).c_str());
    }

    // The rows separate faults that cost one entry from faults that discard the whole directory.
    void symbol_directory_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");  // a JSON object, compared as a map
        QTest::newRow("entries")
            << R"([{"symbol":"OGDC","name":"Oil","isDebt":false},{"symbol":"HBL","name":"Bank"}])"
            << R"({"OGDC":"Oil","HBL":"Bank"})";
        // The doubled backslashes leave the escapes for the JSON parser, which turns them into a
        // real tab and a no-break space. Both must be trimmed.
        QTest::newRow("trimmed and upper-cased")
            << "[{\"symbol\":\"  ogdc\\t\",\"name\":\"  Oil & Gas \\u00a0\"}]"
            << R"({"OGDC":"Oil & Gas"})";
        // The second key equals the first only after trimming and upper-casing, so duplicates have
        // to be judged on the cleaned symbol.
        QTest::newRow("later duplicate replaces earlier")
            << R"([{"symbol":"HBL","name":"Old"},{"symbol":"hbl ","name":"New"}])"
            << R"({"HBL":"New"})";
        // A wrong field inside an object costs only that entry, whether it is blank, absent, null
        // or a number. F, the last one, is still read.
        QTest::newRow("blank or missing values skipped")
            << R"([{"symbol":" ","name":"X"},{"symbol":"A","name":"  "},{"symbol":"B"},{"name":"C"},
                   {"symbol":5,"name":"D"},{"symbol":"E","name":null},{"symbol":"F","name":"Fine"}])"
            << R"({"F":"Fine"})";
        // One element that is not an object discards everything, including the valid entries on
        // both sides of it.
        QTest::newRow("a non-object element empties it")
            << R"([{"symbol":"A","name":"Alpha"},"B",{"symbol":"C","name":"Gamma"}])"
            << "{}";
        QTest::newRow("null element") << R"([{"symbol":"A","name":"Alpha"},null])"
                                      << "{}";
        QTest::newRow("object instead of array") << R"({"symbol":"A","name":"Alpha"})"
                                                 << "{}";
        QTest::newRow("not JSON") << "<html>Service Unavailable</html>"
                                  << "{}";
        // A download that broke off must not leave half a directory, so the complete first entry
        // is dropped as well.
        QTest::newRow("cut short") << "[{\"symbol\":\"A\",\"name\":\"Alpha\"},{\"symb"
                                   << "{}";
        QTest::newRow("empty array") << "[]"
                                     << "{}";
        QTest::newRow("empty body") << ""
                                    << "{}";
        // Nesting no directory has is refused whole before it can cost memory.
        QTest::newRow("nested too deep")
            << QStringLiteral(R"([{"symbol":"A","name":"Alpha","x":%1%2}])")
                   .arg(QString(40, '['), QString(40, ']'))
            << "{}";
    }

    void symbol_directory() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const CompanyDirectory got = parse_symbol_directory(body.toStdString());
        const std::map<std::string, std::string> want =
            nlohmann::json::parse(expected.toStdString()).get<std::map<std::string, std::string>>();
        // Copied into the same map type as the expected value, so the comparison does not depend
        // on the container or the order that CompanyDirectory uses.
        const std::map<std::string, std::string> sorted(got.begin(), got.end());
        QVERIFY2(sorted == want, nlohmann::json(sorted).dump().c_str());
    }

    // The directory is process-wide, so its whole life is one test: nothing loaded, failures
    // retried, one load kept.
    void reads_the_portal_and_loads_the_directory_once() {
        const TemporaryDataRoot root;  // the error log goes below it
        // Counts the headings of this one failure in the log. Each search starts one character
        // after the last hit, so an entry is not counted twice.
        const auto logged_failures = [] {
            const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
            std::size_t count = 0;
            for (std::size_t at = log.find("] Symbol directory unavailable\n");
                 at != std::string::npos; at = log.find("] Symbol directory unavailable\n", at + 1))
                ++count;
            return count;
        };
        // The handlers run on the server's threads and share the answers below with the test, so
        // changes and reads of them are made under this lock.
        std::mutex mutex;
        int symbols_status = 500;
        std::string symbols_body = "[]";
        std::string market_body = "<html><body><p>Closed for maintenance</p></body></html>";
        int market_status = 200;
        // Atomic because the test reads the count without taking the mutex.
        std::atomic<int> symbols_requests{0};
        std::string symbols_agent;
        std::string market_agent;

        // Declared after the variables that its handlers capture by reference, so it is destroyed
        // before them.
        LoopbackServer server;
        server.server().Get("/symbols", [&](const httplib::Request& req, httplib::Response& res) {
            ++symbols_requests;
            std::lock_guard lock(mutex);
            symbols_agent = req.get_header_value("User-Agent");
            res.status = symbols_status;
            res.set_content(symbols_body, "application/json");
        });
        server.server().Get("/market-watch",
                            [&](const httplib::Request& req, httplib::Response& res) {
                                std::lock_guard lock(mutex);
                                market_agent = req.get_header_value("User-Agent");
                                res.status = market_status;
                                res.set_content(market_body, "text/html; charset=utf-8");
                            });
        QVERIFY(server.start());
        // The address is given with a closing slash on purpose: the requests must still arrive at
        // /symbols and /market-watch.
        const ScopedPortalUrl portal(server.base_url() + "/");
        // Changes what the server will answer next. Taking the lock keeps a handler from seeing a
        // half-written text.
        const auto set = [&](auto& field, auto value) {
            std::lock_guard lock(mutex);
            field = value;
        };

        // A page without the table: an empty frame, and no directory request for it.
        QVERIFY(get_market_watch(500).empty());
        QCOMPARE(symbols_requests.load(), 0);
        // The market page is requested with this short agent, while the directory request below
        // identifies itself differently.
        QCOMPARE(QString::fromStdString(market_agent), QString("Mozilla/5.0"));

        // Failures leave the directory empty and are tried again.
        QVERIFY(get_company_names().empty());
        QCOMPARE(symbols_requests.load(), 1);
        QCOMPARE(QString::fromStdString(symbols_agent),
                 QString("Mozilla/5.0 (Kestrovane Virellan)"));
        set(symbols_status, 200);
        set(symbols_body, std::string("not json"));
        QVERIFY(get_company_names().empty());
        set(symbols_body, std::string("[]"));
        // A valid answer without entries counts as a failure too. It is not kept, so the next call
        // asks again, which makes three requests.
        QVERIFY(get_company_names().empty());
        QCOMPARE(symbols_requests.load(), 3);
        // Each failure is logged once while it lasts: the 500, then the answers without entries.
        QCOMPARE(logged_failures(), std::size_t(2));

        // With the directory down, a market read still succeeds, only without names.
        set(symbols_status, 503);
        set(market_body, read_file_bytes(test_data_folder() / "portal" / "market_watch.html"));
        // The limit of 3 keeps the rows with the largest volumes, and KEL leads them with
        // 35,084,000.
        MarketFrame frame = get_market_watch(3);
        QCOMPARE(frame.size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(frame[0][fields::SYMBOL].get<std::string>()),
                 QString("KEL"));
        QCOMPARE(QString::fromStdString(frame[0][fields::COMPANY_NAME].get<std::string>()),
                 QString());
        // The read tried the directory once more on its own, and its failure cost only the names.
        QCOMPARE(symbols_requests.load(), 4);
        QCOMPARE(logged_failures(), std::size_t(3));  // a different failure

        // The next market read loads it; from then on it is never asked for again.
        set(symbols_status, 200);
        set(symbols_body, read_file_bytes(test_data_folder() / "portal" / "symbols.json"));
        frame = get_market_watch(500);
        QCOMPARE(frame.size(), std::size_t(5));
        // COLG is fourth by volume, and its name shows that the newly loaded directory was used in
        // this same read.
        QCOMPARE(QString::fromStdString(frame[3][fields::SYMBOL].get<std::string>()),
                 QString("COLG"));
        QCOMPARE(QString::fromStdString(frame[3][fields::COMPANY_NAME].get<std::string>()),
                 QString("Colgate-Palmolive (Pakistan) Ltd"));
        QCOMPARE(symbols_requests.load(), 5);
        // Remembers the address of the directory, so the checks below can tell whether the object
        // was replaced and not just whether its size is the same.
        const CompanyDirectory* loaded = &get_company_names();
        set(symbols_status, 500);
        // The server would now answer a directory request with 500. Full results and an unchanged
        // request count show that none was made.
        QCOMPARE(get_market_watch(500).size(), std::size_t(5));
        QCOMPARE(get_company_names().size(), std::size_t(5));
        QVERIFY(&get_company_names() == loaded);
        QCOMPARE(symbols_requests.load(), 5);

        // An error status of the market page is a failure for the caller.
        set(market_status, 502);
        // The directory is already loaded at this point, so the exception can only come from the
        // market page. If the call returns normally, QFAIL ends the test.
        try {
            get_market_watch(500);
            QFAIL("a 502 answer must fail the read");
        } catch (const HttpError& error) {
            // The kind and the number are both checked, so a caller can tell an answer with an
            // error status from other failures.
            QCOMPARE(error.kind(), HttpErrorKind::Status);
            QCOMPARE(error.status(), 502L);
        }
    }
};

// No window system is needed, since the tests use only files, text and the loopback network.
QTEST_GUILESS_MAIN(TestMarketWatch)
#include "test_market_watch.moc"
