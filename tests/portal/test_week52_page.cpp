// The company-page range reader: the text patterns, the number cleaner and the page read over a
// loopback server, with every way a read can fail.

#include "core/clock.h"
#include "core/numbers.h"
#include "portal/http_session.h"
#include "portal/week52_page.h"

#include "company_page_server.h"

#include <QRegularExpression>
#include <QtTest>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
// The markup of a quote block the way the portal lays it out: labels and values in separate
// elements, the range written with an em dash, a circuit-breaker range ahead of it.
std::string company_page(const std::string& range_value) {
    // Other number pairs stand before the 52-week block: 1 - 2 in the script, 268.31 to 327.93 for
    // the circuit breaker and 296.00 to 302.50 for the day. A reader that took the first pair it
    // met would return one of those. The argument is set right after its label, so passing "n/a"
    // leaves pairs on the page but none behind the 52-week label.
    return "<html><head><title>Company</title><script>var range = '1 - 2';</script></head><body>"
           "<div class=\"quote__close\">Rs.298.12</div>"
           "<div class=\"stats company__quote__rangeStats\">"
           "<div class=\"stats_item\"><div class=\"stats_label\">CIRCUIT BREAKER</div>"
           "<div class=\"stats_value\">268.31 \u2014 327.93</div></div>"
           "<div class=\"stats_item\"><div class=\"stats_label\">DAY RANGE</div>"
           "<div class=\"stats_value\">296.00 \u2014 302.50</div></div>"
           "<div class=\"stats_item\"><div class=\"stats_label\">52-WEEK RANGE</div>"
           "<div class=\"stats_value\">" +
           range_value +
           "<div class=\"numRange\" data-low=\"174.26\" data-high=\"337.1\"></div></div></div>"
           "</div></body></html>";
}
}  // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it fills the table for its namesake, which then runs once per row.
class TestWeek52Page : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, even when a failed check has left the test early, so
    // a fixed clock set by one test cannot reach the next.
    void cleanup() { set_clock(nullptr); }

    void extracts_range_data();
    void extracts_range();
    void cleaner_data();
    void cleaner();

    void reads_company_page();
    void failures_become_statuses_data();
    void failures_become_statuses();
    void empty_symbol_sends_nothing();
    void symbol_is_percent_encoded();
    void time_out_gives_timeout();
    void stamp_is_local_time_of_the_read();
};

// Each row holds a text and the pair expected from it. A low and high of 0.0 stand for "no range
// found".
void TestWeek52Page::extracts_range_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("plain hyphen") << "Overview 52 Week Range 32.01 - 64.60 Volume" << 32.01
                                  << 64.60;
    // The label and its value may be on different lines, so a line break has to count as part of
    // the gap between them.
    QTest::newRow("em dash on the next line")
        << "52-WEEK RANGE\n32.01 \u2014 64.60" << 32.01 << 64.60;
    QTest::newRow("en dash, no blanks") << "52 week range 10\u201312.5" << 10.0 << 12.5;
    QTest::newRow("minus sign") << "52-week range 7.25 \u2212 9" << 7.25 << 9.0;
    QTest::newRow("no-break spaces around the dash")
        << "52 Week Range 5.5\u00a0\u2014\u00a06.5" << 5.5 << 6.5;
    // Blanks and hyphens between 52 and WEEK may be mixed and repeated, and the colon after RANGE
    // is passed over on the way to the first digit.
    QTest::newRow("blanks and hyphens after 52") << "52 - -WEEK RANGE: 1 - 2" << 1.0 << 2.0;
    // RANGE does not appear here, so the label has to be accepted without it. The commas inside
    // the numbers must not end them: 1,250.50 gives 1250.5 and 1,300 gives 1300.
    QTest::newRow("high/low words use the second pattern")
        << "Key figures 52-Week High/Low (PKR) 1,250.50 - 1,300 as of today" << 1250.5 << 1300.0;
    // The pair 0 - 0 behind the first label settles the result. The search does not move on to the
    // later 3 - 4, although that pair would be usable.
    QTest::newRow("only the first match of each pattern counts")
        << "52 WEEK RANGE 0 - 0 ... 52 week span 3 - 4" << 0.0 << 0.0;
    // With the blanks on both sides, 153 characters separate the label from the first digit, which
    // is past the limit.
    QTest::newRow("pair beyond 150 characters")
        << QString("52 Week Range ") + QString(151, QChar('x')) + " 1 - 2" << 0.0 << 0.0;
    // The blanks are left out here so that the gap is exactly 150 characters, the longest one
    // still accepted.
    QTest::newRow("pair at 150 characters")
        << QString("52 Week Range") + QString(150, QChar('x')) + "1 - 2" << 1.0 << 2.0;
    // Counting is by character: 150 two-byte letters still fit where 300 bytes would not.
    QTest::newRow("150 non-ASCII characters")
        << QString("52 Week Range") + QString(150, QChar(0x00e9)) + "1 - 2" << 1.0 << 2.0;
    QTest::newRow("no range words") << "Volume 1,000 - 2,000" << 0.0 << 0.0;
    QTest::newRow("empty") << "" << 0.0 << 0.0;
}

// QCOMPARE compares doubles with a relative tolerance, so 64.60 need not match to the last bit. An
// expected 0.0 is matched by zero alone, which keeps the "not found" rows strict.
void TestWeek52Page::extracts_range() {
    QFETCH(QString, text);
    QFETCH(double, low);
    QFETCH(double, high);
    const auto [got_low, got_high] = extract_52_week_range(text.toStdString());
    QCOMPARE(got_low, low);
    QCOMPARE(got_high, high);
}

// The cleaner drops thousands commas and the rupee prefix, then reads the first run of digits. The
// point of "Rs." belongs to the prefix, so Rs.298.12 gives 298.12. A minus counts when it touches
// the digits: -3.5 stays negative, while "- 5" gives 5. Text without a number gives 0, and so do
// 400 nines, which exceed the range of a double.
void TestWeek52Page::cleaner_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("thousands") << "1,250.50" << 1250.5;
    QTest::newRow("rupee prefix with point") << "Rs.298.12" << 298.12;
    QTest::newRow("upper-case prefix") << "RS. 12" << 12.0;
    QTest::newRow("prefix without point") << "Rs 7" << 7.0;
    QTest::newRow("negative") << " -3.5 " << -3.5;
    QTest::newRow("first run only") << "12.5.7 and 9" << 12.5;
    QTest::newRow("trailing point ignored") << "42." << 42.0;
    QTest::newRow("lone minus then digits") << "- 5" << 5.0;
    QTest::newRow("no digits") << "n/a" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("too large for a double") << QString(400, QChar('9')) << 0.0;
}

void TestWeek52Page::cleaner() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(first_number_without_rupees(text.toStdString()), value);
}

// The whole path with a good page: the symbol is trimmed and put in upper case, one request is
// sent, and the pair from the page ends up in the record.
void TestWeek52Page::reads_company_page() {
    std::string user_agent;  // written by the server before its answer reaches the client
    CompanyPageServer server([&user_agent](const httplib::Request& req, httplib::Response& res) {
        user_agent = req.get_header_value("User-Agent");
        res.set_content(company_page("174.26 \u2014 337.10"), "text/html; charset=utf-8");
    });
    const Week52Record record = fetch_52_week_range("  ogdc ");
    QCOMPARE(QString::fromStdString(user_agent), QString(WEEK52_USER_AGENT));
    // The keys are compared as a list, so their order in the record is checked along with their
    // presence.
    const std::vector<std::string> keys = {"symbol", "week_low", "week_high", "updated_at",
                                           "status"};
    std::vector<std::string> got_keys;
    for (const auto& item : record.items())
        got_keys.push_back(item.key());
    QCOMPARE(got_keys, keys);
    QCOMPARE(record["symbol"].get<std::string>(), std::string("OGDC"));
    QCOMPARE(record["week_low"].get<double>(), 174.26);
    QCOMPARE(record["week_high"].get<double>(), 337.10);
    QCOMPARE(record["status"].get<std::string>(), std::string("OK"));
    // Comparing the full list of targets also proves that a single read sends a single request.
    QCOMPARE(server.targets(), std::vector<std::string>{"/company/OGDC"});
}

// The patterns for HTTP errors are open at the end: the message must start with NETWORK ERROR and
// contain the code, whatever text surrounds it. A page whose range is 0.00 to 0.00 is reported
// like a page without one.
void TestWeek52Page::failures_become_statuses_data() {
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("status_pattern");
    QTest::newRow("page without a range")
        << 200 << QString::fromStdString(company_page("n/a")) << "^RANGE NOT FOUND$";
    QTest::newRow("range of zeros")
        << 200 << QString::fromStdString(company_page("0.00 \u2014 0.00")) << "^RANGE NOT FOUND$";
    QTest::newRow("empty body") << 200 << ""
                                << "^RANGE NOT FOUND$";
    QTest::newRow("not found") << 404 << "missing"
                               << "^NETWORK ERROR: .*404";
    QTest::newRow("server error") << 500 << "oops"
                                  << "^NETWORK ERROR: .*500";
}

// No failure here reaches the caller as an exception. The record comes back with the reason in its
// status and zeros for both prices, so callers have to look at the status before using the
// numbers.
void TestWeek52Page::failures_become_statuses() {
    QFETCH(int, http_status);
    QFETCH(QString, body);
    QFETCH(QString, status_pattern);
    CompanyPageServer server([&](const httplib::Request&, httplib::Response& res) {
        res.status = http_status;
        res.set_content(body.toStdString(), "text/html");
    });
    const Week52Record record = fetch_52_week_range("PSO");
    const QString status = QString::fromStdString(record["status"].get<std::string>());
    QVERIFY2(QRegularExpression(status_pattern).match(status).hasMatch(), qPrintable(status));
    QCOMPARE(record["week_low"].get<double>(), 0.0);
    QCOMPARE(record["week_high"].get<double>(), 0.0);
}

// Three blanks are empty once trimmed. The server would answer with a good page, so the empty list
// of targets shows that the symbol was refused before a request went out.
void TestWeek52Page::empty_symbol_sends_nothing() {
    CompanyPageServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(company_page("1 - 2"), "text/html");
    });
    const Week52Record record = fetch_52_week_range("   ");
    QCOMPARE(record["status"].get<std::string>(), std::string("INVALID SYMBOL"));
    QCOMPARE(record["week_high"].get<double>(), 0.0);
    QVERIFY(server.targets().empty());
}

// Left as they are, the slash would start a new path segment, the question mark a query and the
// number sign a fragment. Encoding applies to the request alone: the record keeps the readable
// upper-case symbol.
void TestWeek52Page::symbol_is_percent_encoded() {
    CompanyPageServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(company_page("1 - 2"), "text/html");
    });
    const Week52Record record = fetch_52_week_range("a&b/c?d e#");
    QCOMPARE(record["symbol"].get<std::string>(), std::string("A&B/C?D E#"));
    QCOMPARE(record["status"].get<std::string>(), std::string("OK"));
    QCOMPARE(server.targets(), std::vector<std::string>{"/company/A%26B%2FC%3FD%20E%23"});
}

// The answer takes 1500 ms and the read allows 300 ms, a margin wide enough for a slow machine. A
// read that runs out of time has its own status, separate from NETWORK ERROR.
void TestWeek52Page::time_out_gives_timeout() {
    CompanyPageServer server([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content(company_page("1 - 2"), "text/html");
    });
    HttpSession session;
    const Week52Record record =
        fetch_52_week_range(session, "LUCK", std::chrono::milliseconds(300));
    QCOMPARE(record["status"].get<std::string>(), std::string("TIMEOUT"));
    QCOMPARE(record["week_high"].get<double>(), 0.0);
}

void TestWeek52Page::stamp_is_local_time_of_the_read() {
    CompanyPageServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(company_page("1 - 2"), "text/html");
    });
    // The clock holds UTC while the stamp is local time. Building the moment from local time and
    // converting it makes the expected text the same in whichever time zone the test runs.
    auto clock = std::make_shared<FixedClock>(
        QDateTime(QDate(2025, 3, 4), QTime(9, 15, 30, 250), Qt::LocalTime).toUTC());
    set_clock(clock);
    QCOMPARE(fetch_52_week_range("HBL")["updated_at"].get<std::string>(),
             std::string("2025-03-04T09:15:30.250000"));
    // The clock installed above is shared, so moving it here changes what the next read sees. The
    // fraction has six digits, 250 ms giving .250000, and is left out altogether when it is zero.
    clock->set_utc(QDateTime(QDate(2025, 3, 4), QTime(9, 15, 30), Qt::LocalTime).toUTC());
    QCOMPARE(fetch_52_week_range("HBL")["updated_at"].get<std::string>(),
             std::string("2025-03-04T09:15:30"));
}

QTEST_GUILESS_MAIN(TestWeek52Page)
#include "test_week52_page.moc"
