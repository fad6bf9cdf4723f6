// The monthly history reader, the symbol directory for the downloader and the end-of-day series,
// against pages built here, the stand-in portal's own markup and a loopback server.

#include "loopback_server.h"
#include "test_support.h"

#include "portal/historical_download.h"
#include "portal/http_session.h"

#include "sim_market.h"
#include "sim_pages.h"

#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

using nlohmann::json;
using nlohmann::ordered_json;

// Qt Test keeps each data column in a QVariant, so the vector must be registered before addColumn
// and QFETCH can carry it. The macro specializes a Qt template, so it has to stand at global scope
// and ahead of its first use.
Q_DECLARE_METATYPE(std::vector<YearMonth>)

namespace {

using Cells = std::vector<std::string>;

// A month page in the portal's layout: the table with its heading row and body rows.
std::string history_page(const std::string& first_heading, const std::vector<Cells>& rows,
                         const std::string& table_id = HISTORICAL_TABLE_ID) {
    std::string out = "<html><body><h1>Historical Data</h1><table id=\"" + table_id +
                      "\" class=\"tbl\"><thead class=\"tbl__head\"><tr><th>" + first_heading +
                      "</th><th>OPEN</th><th>HIGH</th><th>LOW</th><th>CLOSE</th><th>VOLUME</th>"
                      "</tr></thead><tbody class=\"tbl__body\">";
    for (const Cells& cells : rows) {
        out += "<tr>";
        for (const std::string& cell : cells)
            out += "<td class=\"right\">" + cell + "</td>";
        out += "</tr>";
    }
    return out + "</tbody></table></body></html>";
}

// Open, high and low are fixed so that a test varies just the date, close or volume. Nothing keeps
// the close between low and high: one test below uses 1,234.50 against a high of 102.00 and
// expects the row to be read.
Cells day_row(const std::string& date, const std::string& close = "101.50",
              const std::string& volume = "1,234,567") {
    return {date, "100.00", "102.00", "99.00", close, volume};
}

std::vector<std::string> dates_of(const std::vector<OhlcvRecord>& records) {
    std::vector<std::string> dates;
    for (const auto& record : records)
        dates.push_back(record["Date"].get<std::string>());
    return dates;
}

// One POST /historical as the server saw it.
struct MonthRequest {
    // Every value is kept as the text received. A parameter or header that was not sent reads as
    // an empty string, which is how the cookie test recognises a first request without a cookie.
    std::string month, year, symbol, user_agent, cookie, content_type;
};

// A loopback portal whose month pages come from `render(year, month)`; it answers every
// request with a cookie and remembers what each request carried.
class MonthServer {
public:
    using Render = std::function<std::pair<int, std::string>(int year, int month)>;

    explicit MonthServer(Render render) : _render(std::move(render)) {
        _server.server().Post(HISTORICAL_PATH, [this](const httplib::Request& req,
                                                      httplib::Response& res) {
            MonthRequest seen{req.get_param_value("month"),   req.get_param_value("year"),
                              req.get_param_value("symbol"),  req.get_header_value("User-Agent"),
                              req.get_header_value("Cookie"), req.get_header_value("Content-Type")};
            {
                std::lock_guard lock(_mutex);
                _requests.push_back(seen);
            }
            const auto [status, body] =
                _render(std::atoi(seen.year.c_str()), std::atoi(seen.month.c_str()));
            res.status = status;
            res.set_header("Set-Cookie", "portal_session=abc123; Path=/");
            res.set_content(body, "text/html; charset=utf-8");
        });
        QVERIFY(_server.start());
        _portal = std::make_unique<ScopedPortalUrl>(_server.base_url());
    }

    // A copy is returned under the lock, so the caller can walk it without holding anything while
    // the server goes on recording.
    std::vector<MonthRequest> requests() {
        std::lock_guard lock(_mutex);
        return _requests;
    }

private:
    Render _render;
    LoopbackServer _server;
    std::mutex _mutex;
    std::vector<MonthRequest> _requests;
    // Declared last, so it is destroyed first: the redirected URL is withdrawn while the server it
    // points to still exists.
    std::unique_ptr<ScopedPortalUrl> _portal;
};

}  // namespace

class TestHistoricalDownload : public QObject {
    Q_OBJECT

private slots:
    void month_list_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<std::vector<YearMonth>>("expected");
        QTest::newRow("mid-January to early March")
            << QDate(2026, 1, 15) << QDate(2026, 3, 2)
            << std::vector<YearMonth>{{2026, 1}, {2026, 2}, {2026, 3}};
        QTest::newRow("across the new year")
            << QDate(2025, 11, 30) << QDate(2026, 1, 1)
            << std::vector<YearMonth>{{2025, 11}, {2025, 12}, {2026, 1}};
        QTest::newRow("one month, end day before start day")
            << QDate(2026, 3, 20) << QDate(2026, 3, 2) << std::vector<YearMonth>{{2026, 3}};
        QTest::newRow("end in an earlier month")
            << QDate(2026, 3, 1) << QDate(2026, 2, 28) << std::vector<YearMonth>{};
        QTest::newRow("invalid start") << QDate() << QDate(2026, 2, 28) << std::vector<YearMonth>{};
    }
    void month_list() {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(std::vector<YearMonth>, expected);
        QVERIFY(::month_list(start, end) == expected);
    }

    // Accepted text has a three-letter month in either case, a day of one or two digits, a comma
    // and a four-digit year, with blanks allowed around the parts. Whatever does not fit gives an
    // invalid QDate, not an exception, which lets the page reader skip a single row.
    void portal_date_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("portal form") << "Mar 02, 2026" << QDate(2026, 3, 2);
        QTest::newRow("one-digit day, lower case") << "jun 6, 2025" << QDate(2025, 6, 6);
        QTest::newRow("blanks around the parts") << "  Dec 31 ,  2025 " << QDate(2025, 12, 31);
        QTest::newRow("leap day") << "Feb 29, 2028" << QDate(2028, 2, 29);
        // The text has the right shape but names no real day, so the calendar check has to follow
        // the pattern check. The date must not roll over to 2 March.
        QTest::newRow("day the month lacks") << "Feb 30, 2026" << QDate();
        QTest::newRow("unknown month") << "Foo 09, 2026" << QDate();
        QTest::newRow("full month name") << "March 02, 2026" << QDate();
        QTest::newRow("ISO date") << "2026-03-02" << QDate();
        QTest::newRow("no comma") << "Mar 02 2026" << QDate();
        QTest::newRow("two-digit year") << "Mar 02, 26" << QDate();
        QTest::newRow("three-digit day") << "Mar 102, 2026" << QDate();
        QTest::newRow("text after the year") << "Mar 02, 2026 10:00" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void portal_date() {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QCOMPARE(parse_portal_date(text.toStdString()), expected);
    }

    void headings_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("rows");
        const Cells row = day_row("Mar 02, 2026");
        QTest::newRow("DATE") << QString::fromStdString(history_page("DATE", {row})) << 1;
        QTest::newRow("Time, before 2025")
            << QString::fromStdString(history_page("Time", {row})) << 1;
        QTest::newRow("heading split over tags")
            << QString::fromStdString(history_page("<span> date </span>", {row})) << 1;
        QTest::newRow("other first heading")
            << QString::fromStdString(history_page("SYMBOL", {row})) << 0;
        QTest::newRow("heading that only begins with DATE")
            << QString::fromStdString(history_page("DATE OF TRADE", {row})) << 0;
        QTest::newRow("no table with the id")
            << QString::fromStdString(history_page("DATE", {row}, "otherTable")) << 0;
        QTest::newRow("table without header cells")
            << QString(
                   "<table id=\"historicalTable\"><tbody><tr><td>Mar 02, 2026</td><td>1</td>"
                   "<td>1</td><td>1</td><td>1</td><td>1</td></tr></tbody></table>")
            << 0;
        QTest::newRow("maintenance page")
            << QString("<html><body><h1>Service Unavailable</h1></body></html>") << 0;
        QTest::newRow("empty body") << QString() << 0;
    }
    void headings() {
        QFETCH(QString, html);
        QFETCH(int, rows);
        const auto records = parse_historical_page(html.toStdString(), "HBL", {}, {});
        QCOMPARE(static_cast<int>(records.size()), rows);
    }

    // Seven rows go in and two come out. The five that fall away have too few cells, a volume of
    // n/a, an impossible date, an open of abc and a close of "-". One unreadable field costs its
    // own row and not the page, while a seventh cell does no harm.
    void rows_that_do_not_read_are_skipped() {
        const std::string html = history_page(
            "DATE", {day_row("Mar 06, 2026", "1,234.50", "1,234,567.9"),
                     {"Mar 05, 2026", "100", "102", "99", "101"},  // five cells
                     day_row("Mar 04, 2026", "101.5", "n/a"),
                     day_row("Foo 99, 2026"),
                     {"Mar 03, 2026", "abc", "102", "99", "101", "10"},
                     day_row("Mar 02, 2026", "-", "10"),
                     {"Feb 27, 2026", "100", "102", "99", "101", "500", "extra cell"}});
        const auto records = parse_historical_page(html, "hbl", {}, {});
        QCOMPARE(dates_of(records), (std::vector<std::string>{"2026-03-06", "2026-02-27"}));

        // The symbol stays in lower case because it is copied from the argument. In the numbers
        // the commas go and the volume loses its fraction: 1,234,567.9 becomes 1234567.
        const ordered_json expected = ordered_json::parse(
            R"({"Symbol":"hbl","Date":"2026-03-06","Open":100.0,"High":102.0,"Low":99.0,
                "Close":1234.5,"Volume":1234567})");
        // Comparing the dumped text also fixes the key order, which ordered_json preserves, and
        // the number types, since a floating volume would print as 1234567.0.
        QCOMPARE(records[0].dump(), expected.dump());
        QVERIFY(records[0]["Volume"].is_number_integer());
        QCOMPARE(records[1]["Volume"].get<long long>(), 500LL);
    }

    void rows_outside_the_window_are_dropped() {
        const std::string html =
            history_page("DATE", {day_row("Mar 03, 2026"), day_row("Mar 02, 2026"),
                                  day_row("Jan 14, 2026"), day_row("Jan 15, 2026")});
        const auto records =
            parse_historical_page(html, "HBL", QDate(2026, 1, 15), QDate(2026, 3, 2));
        QCOMPARE(dates_of(records), (std::vector<std::string>{"2026-03-02", "2026-01-15"}));
    }

    // The stand-in portal's markup (data-order attributes, classes, newest first) reads back to
    // its own bars; its spoilt variant loses exactly the damaged rows.
    void reads_the_stand_in_portal_markup() {
        using namespace std::chrono;
        const portal_sim::Day session = sys_days{year{2026} / March / day{6}};
        const portal_sim::SimMarket market(7, 30, session);
        const std::string symbol = market.listings().front().symbol;
        const auto bars = market.daily_bars(symbol, sys_days{year{2026} / March / day{1}}, session);
        QVERIFY(bars.size() >= 4);

        const auto records = parse_historical_page(
            portal_sim::render_historical(market, symbol, 2026, 3), symbol, {}, {});
        QCOMPARE(records.size(), bars.size());
        // Newest first on the page, as the portal shows it.
        const auto& newest = bars.back();
        // The model rounds its prices to the paisa, so the page text reads back exactly.
        QCOMPARE(records.front()["Close"].get<double>(), newest.close);
        QCOMPARE(records.front()["Open"].get<double>(), newest.open);
        QCOMPARE(records.front()["Volume"].get<long long>(), static_cast<long long>(newest.volume));

        const auto spoilt =
            parse_historical_page(portal_sim::render_historical(market, symbol, 2026, 3,
                                                                portal_sim::PageVariant::malformed),
                                  symbol, {}, {});
        // Every fourth row is left whole; the others have five cells, a bad date or "n/a".
        QCOMPARE(spoilt.size(), (bars.size() + 3) / 4);
        QVERIFY(
            parse_historical_page(portal_sim::render_historical(market, symbol, 2026, 3,
                                                                portal_sim::PageVariant::no_data),
                                  symbol, {}, {})
                .empty());
    }

    void downloads_month_by_month_over_one_session() {
        MonthServer server([](int year, int month) -> std::pair<int, std::string> {
            if (year == 2026 && month == 1)
                return {200,
                        history_page("DATE", {day_row("Jan 30, 2026"), day_row("Jan 14, 2026")})};
            if (year == 2026 && month == 2)
                return {200,
                        history_page("TIME", {day_row("Feb 27, 2026"), day_row("Feb 02, 2026")})};
            if (year == 2026 && month == 3)
                return {200,
                        history_page("DATE", {day_row("Mar 03, 2026"), day_row("Mar 02, 2026")})};
            return {200, history_page("DATE", {})};
        });
        HttpSession session;
        const auto records = download_symbol(session, "HBL", QDate(2026, 1, 15), QDate(2026, 3, 2));
        QCOMPARE(dates_of(records), (std::vector<std::string>{"2026-01-30", "2026-02-02",
                                                              "2026-02-27", "2026-03-02"}));
        for (const auto& record : records)
            QCOMPARE(record["Symbol"].get<std::string>(), std::string("HBL"));

        const auto requests = server.requests();
        QCOMPARE(requests.size(), std::size_t(3));
        for (std::size_t i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests[i].month, std::to_string(i + 1));
            QCOMPARE(requests[i].year, std::string("2026"));
            QCOMPARE(requests[i].symbol, std::string("HBL"));
            QCOMPARE(requests[i].user_agent, std::string(HISTORICAL_USER_AGENT));
            QVERIFY(requests[i].content_type.find("application/x-www-form-urlencoded") == 0);
        }
        // The months share the session: the cookie of the first answer comes back.
        QCOMPARE(requests[0].cookie, std::string());
        QCOMPARE(requests[1].cookie, std::string("portal_session=abc123"));
        QCOMPARE(requests[2].cookie, std::string("portal_session=abc123"));
    }

    // Two kinds of duplicate are settled the same way. Within the February page 11.00 replaces
    // 10.00. Across pages, the March page's 13.00 replaces the 12.00 that February's page gave for
    // 2 March. That stray row is a real candidate, because rows are held against the whole
    // requested window and not against the month of their page.
    void one_record_per_date_the_later_row_winning() {
        MonthServer server([](int, int month) -> std::pair<int, std::string> {
            if (month == 2)
                return {200, history_page("DATE", {day_row("Feb 27, 2026", "10.00"),
                                                   day_row("Feb 27, 2026", "11.00"),
                                                   day_row("Mar 02, 2026", "12.00")})};
            return {200, history_page("DATE", {day_row("Mar 02, 2026", "13.00")})};
        });
        HttpSession session;
        const auto records = download_symbol(session, "HBL", QDate(2026, 2, 1), QDate(2026, 3, 31));
        QCOMPARE(dates_of(records), (std::vector<std::string>{"2026-02-27", "2026-03-02"}));
        QCOMPARE(records[0]["Close"].get<double>(), 11.0);
        QCOMPARE(records[1]["Close"].get<double>(), 13.0);
    }

    void months_without_a_usable_table_contribute_nothing() {
        MonthServer server([](int, int month) -> std::pair<int, std::string> {
            if (month == 1)
                return {200, "<html><body><p>No data found.</p></body></html>"};
            if (month == 2)
                return {200, history_page("SYMBOL", {day_row("Feb 27, 2026")})};
            return {200, history_page("DATE", {day_row("Mar 02, 2026")})};
        });
        HttpSession session;
        const auto records = download_symbol(session, "HBL", QDate(2026, 1, 1), QDate(2026, 3, 31));
        QCOMPARE(dates_of(records), (std::vector<std::string>{"2026-03-02"}));
        QCOMPARE(server.requests().size(), std::size_t(3));
    }

    void a_failing_month_fails_the_symbol_at_once() {
        MonthServer server([](int, int month) -> std::pair<int, std::string> {
            if (month == 2)
                return {503, "<html><body>Service Unavailable</body></html>"};
            return {200,
                    history_page("DATE", {day_row(month == 1 ? "Jan 05, 2026" : "Mar 02, 2026")})};
        });
        HttpSession session;
        try {
            download_symbol(session, "HBL", QDate(2026, 1, 1), QDate(2026, 3, 31));
            QFAIL("a failed month must raise");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpErrorKind::Status);
            QCOMPARE(error.status(), 503L);
        }
        // March is never asked for.
        QCOMPARE(server.requests().size(), std::size_t(2));
    }

    // Sent raw, this symbol would break the form: & would end the field after A and start a new
    // one named B. The server decodes the form, so getting the full text back proves the encoding.
    // The record keeps the plain symbol too.
    void symbols_are_form_encoded_and_start_after_end_sends_nothing() {
        MonthServer server([](int, int) -> std::pair<int, std::string> {
            return {200, history_page("DATE", {day_row("Mar 02, 2026")})};
        });
        HttpSession session;
        const auto records =
            download_symbol(session, "A&B=C D", QDate(2026, 3, 1), QDate(2026, 3, 31));
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0]["Symbol"].get<std::string>(), std::string("A&B=C D"));
        QCOMPARE(server.requests().at(0).symbol, std::string("A&B=C D"));

        // April to March gives an empty month list, so the result is empty and the request count
        // stays at the 1 from the call above.
        QVERIFY(download_symbol(session, "HBL", QDate(2026, 4, 1), QDate(2026, 3, 31)).empty());
        QCOMPARE(server.requests().size(), std::size_t(1));
    }

    void equity_symbols_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("throws");
        QTest::newRow("debt left out, trimmed, upper-cased, unique, sorted")
            << R"([{"symbol":"OGDC","name":"Oil"},{"symbol":" hbl ","isDebt":false},
                   {"symbol":"TFC1","isDebt":true},{"symbol":"HBL"},{"symbol":""},
                   {"name":"no symbol"},{"symbol":12},"stray",{"symbol":"ffc","isETF":false}])"
            << QStringList{"FFC", "HBL", "OGDC"} << false;
        QTest::newRow("empty array") << "[]" << QStringList{} << false;
        QTest::newRow("not JSON") << "<html>Service Unavailable</html>" << QStringList{} << true;
        QTest::newRow("object, not array") << R"({"data":[]})" << QStringList{} << true;
        QTest::newRow("empty body") << "" << QStringList{} << true;
    }
    void equity_symbols() {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QFETCH(bool, throws);
        try {
            const auto symbols = parse_equity_symbols(body.toStdString());
            QVERIFY(!throws);
            QStringList got;
            for (const auto& symbol : symbols)
                got << QString::fromStdString(symbol);
            QCOMPARE(got, expected);
        } catch (const std::runtime_error&) {
            QVERIFY(throws);
        }
    }

    void eod_entry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");  // empty: left out
        // 1772494200 is 2026-03-02 23:30 UTC, already 03-03 at the exchange: the UTC day counts.
        QTest::newRow("numbers")
            << "[1772494200, 110500.25, 250000000, 110000.5]"
            << R"({"Date":"2026-03-02","Open":110000.5,"Close":110500.25,"Volume":250000000})";
        QTest::newRow("number texts with commas, fractional volume")
            << R"(["1772494200", "110,500.25", "1,234.9", "110,000.50", "extra"])"
            << R"({"Date":"2026-03-02","Open":110000.5,"Close":110500.25,"Volume":1234})";
        QTest::newRow("empty volume")
            << R"([1772494200, 1.5, "", 1.25])"
            << R"({"Date":"2026-03-02","Open":1.25,"Close":1.5,"Volume":0})";
        QTest::newRow("null volume")
            << "[1772494200, 1.5, null, 1.25]"
            << R"({"Date":"2026-03-02","Open":1.25,"Close":1.5,"Volume":0})";
        QTest::newRow("three items") << "[1772494200, 1.5, 100]"
                                     << "";
        QTest::newRow("volume not a number") << R"([1772494200, 1.5, "abc", 1.25])"
                                             << "";
        QTest::newRow("open missing") << "[1772494200, 1.5, 100, null]"
                                      << "";
        QTest::newRow("stamp not a number") << R"(["today", 1.5, 100, 1.25])"
                                            << "";
        QTest::newRow("absurd stamp") << "[1e300, 1.5, 100, 1.25]"
                                      << "";
        QTest::newRow("object") << R"({"ts":1772494200})"
                                << "";
        QTest::newRow("text") << R"("bar")"
                              << "";
    }
    void eod_entry() {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        const auto bar = read_eod_entry(json::parse(entry.toStdString()));
        if (expected.isEmpty()) {
            QVERIFY(!bar);
        } else {
            QVERIFY(bar);
            QCOMPARE(QString::fromStdString(bar->dump()),
                     QString::fromStdString(ordered_json::parse(expected.toStdString()).dump()));
        }
    }

    void eod_answers() {
        QCOMPARE(
            parse_eod_entries(R"({"status":1,"message":"","data":[[1,2,3,4],[5,6,7,8]]})").size(),
            std::size_t(2));
        QVERIFY(parse_eod_entries(R"({"status":1,"message":"","data":[]})").empty());
        QVERIFY(parse_eod_entries(R"({"status":0,"message":"error"})").empty());
        QVERIFY(parse_eod_entries(R"({"data":{"a":1}})").empty());
        QVERIFY(parse_eod_entries("[[1,2,3,4]]").empty());
        // Not JSON at all is a read error, not an empty series.
        for (const char* body : {"<html>maintenance</html>", "", R"({"data":[[1,2,3,4],)"}) {
            try {
                parse_eod_entries(body);
                QFAIL(body);
            } catch (const std::runtime_error& error) {
                const QString message = QString::fromUtf8(error.what());
                QVERIFY2(
                    message.startsWith(EOD_NOT_JSON_MESSAGE) && message.contains("parse error"),
                    qPrintable(message));
            }
        }

        const auto bars = eod_index_bars(parse_eod_entries(
            R"({"data":[[1772494200,2,3,1],[1772494200,2,3],"x",[1772407800,5,"",4]]})"));
        QCOMPARE(bars.size(), std::size_t(2));
        QCOMPARE(bars[1]["Date"].get<std::string>(), std::string("2026-03-01"));
        QCOMPARE(bars[1]["Volume"].get<long long>(), 0LL);
    }

    void eod_request_is_encoded_and_carries_its_headers() {
        QCOMPARE(eod_timeseries_path("KSE100"), std::string("/timeseries/eod/KSE100"));
        QCOMPARE(eod_timeseries_path("../A/B C"), std::string("/timeseries/eod/..%2FA%2FB%20C"));

        LoopbackServer server;
        std::mutex mutex;
        std::vector<std::string> targets;
        httplib::Headers headers;
        server.server().Get(
            R"(/timeseries/eod/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex);
                targets.push_back(req.target);
                headers = req.headers;
                res.set_content(R"({"status":1,"message":"","data":[[1772494200,2,3,1]]})",
                                "application/json");
            });
        QVERIFY(server.start());
        std::vector<nlohmann::json> kse;
        std::vector<nlohmann::json> odd;
        {
            const ScopedPortalUrl portal(server.base_url() + "/");
            HttpSession session;
            kse = fetch_eod_entries(session, "KSE100");
            odd = fetch_eod_entries(session, "../A/B C");
        }

        QCOMPARE(kse.size(), std::size_t(1));
        QCOMPARE(odd.size(), std::size_t(1));
        std::lock_guard lock(mutex);
        QCOMPARE(targets, (std::vector<std::string>{"/timeseries/eod/KSE100",
                                                    "/timeseries/eod/..%2FA%2FB%20C"}));
        const auto header = [&](const char* name) {
            const auto found = headers.find(name);
            return found == headers.end() ? std::string() : found->second;
        };
        QCOMPARE(header("User-Agent"), std::string(EOD_USER_AGENT));
        QCOMPARE(header("Accept"), std::string(EOD_ACCEPT));
        QCOMPARE(header("Referer"), server.base_url() + "/");
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHistoricalDownload)
#include "test_historical_download.moc"
