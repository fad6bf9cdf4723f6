// The HTTP session against a real server on the loopback interface.

#include "loopback_server.h"

#include "portal/http_session.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>

using namespace std::chrono_literals;

// Exercises HttpSession over real sockets, then the decoding, address and percent-encoding helpers
// that need no server. Routes are registered in one place before the server starts, and the
// network tests share them; a test that needs a session builds its own, so cookies and abort
// checks do not pass from one test to the next. Expected failures go through error_of, which turns
// a thrown HttpError into a value whose kind, status and message can be compared. The /slow route
// holds its answer back and counts its requests, so the timeout and interruption tests can act
// while a request is in flight.
Q_DECLARE_METATYPE(HttpErrorKind)

namespace {

// Runs `request` and returns the error it throws, or nothing when it succeeds.
template <typename Request>
std::optional<HttpError> error_of(Request request) {
    // Only HttpError is caught: another exception type leaves the function instead of passing for
    // the failure a test expects.
    try {
        request();
    } catch (const HttpError& error) {
        // The error is copied into the optional, so it can still be inspected after the handler
        // has ended.
        return error;
    }
    return std::nullopt;
}

// Binds an ephemeral loopback port and closes it again without listening.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to pick a free port.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Stays 0 when bind or getsockname fails, which the caller detects with its check for a port
    // above 0.
    int port = 0;
    // The order matters: getsockname overwrites the 0 in sin_port with the chosen number, which
    // exists only after bind has succeeded.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // The socket API stores the port in network byte order, so it is converted before use in a
        // URL.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Reads the bytes as UTF-8, so comparing a response body through it also checks that the session
// delivered UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Qt Test runs initTestCase before the other slots and cleanupTestCase after them. A slot whose
// name ends in _data fills the table for the slot without that suffix, which then runs once per
// row.
class TestHttpSession : public QObject {
    Q_OBJECT

private:
    LoopbackServer _server;
    // Raised on a server thread and read on the test thread, hence atomic. It is a count rather
    // than a flag because more than one test requests /slow.
    std::atomic<int> _slow_started{0};

private slots:
    void initTestCase() {
        auto& s = _server.server();
        // Echoes two request headers into the body, so a test can check what was sent by comparing
        // one string.
        s.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("agent=" + req.get_header_value("User-Agent") +
                                " accept=" + req.get_header_value("Accept"),
                            "text/plain");
        });
        s.Get("/old",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
        s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("arrived", "text/plain");
        });
        s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            // Path=/ makes the cookie valid for the whole server; without it the default path
            // would be derived from the address that set it.
            res.set_header("Set-Cookie", "sid=abc123; Path=/");
            res.set_content("welcome", "text/plain");
        });
        s.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
            // A request without a Cookie header yields an empty value, so the body is then just
            // "cookie=".
            res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
        });
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // Returns the raw body as well as the parsed fields, so a test sees both the encoding
            // on the wire and what a server makes of it.
            std::string out = req.get_header_value("Content-Type") + "\n" + req.body + "\n";
            for (const char* key : {"month", "year", "symbol"}) {
                out += std::string(key) + "=" + req.get_param_value(key) + "\n";
            }
            res.set_content(out, "text/plain");
        });
        // The digits in the path become the response status: /status/503 answers 503. One route
        // thus serves the error rows and the 204 test.
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("nope", "text/plain");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the pause, so a test that sees the number rise knows the request has
            // reached this handler.
            ++_slow_started;
            // Ten seconds is well beyond the time limits in the tests that request this route, so
            // a prompt end there cannot come from a normal answer.
            _server.pause(10s);
            res.set_content("late", "text/plain");
        });
        s.Get("/cp1252", [](const httplib::Request&, httplib::Response& res) {
            // In Windows-1252 the byte E9 is é and 80 is the euro sign. Neither is valid UTF-8 in
            // this position, so passing the bytes through unchanged would fail the comparison.
            res.set_content(std::string("caf\xE9 \x80 10"), "text/html; charset=windows-1252");
        });
        // A failure in initTestCase makes Qt Test skip the remaining test functions, so they do
        // not run against a server that is not there.
        QVERIFY(_server.start());
    }

    void cleanupTestCase() { _server.stop(); }

    void get_sends_headers_and_reports_the_answer() {
        HttpSession session;
        RequestOptions options;
        options.headers = {{"User-Agent", "Mozilla/5.0"}, {"Accept", "text/html"}};
        const HttpResponse response = session.get(_server.url("/page"), options);
        QCOMPARE(response.status, 200L);
        QCOMPARE(q(response.body), QString("agent=Mozilla/5.0 accept=text/html"));
        QVERIFY(q(response.content_type).startsWith("text/plain"));
        // Without a redirect the reported address is the one requested.
        QCOMPARE(q(response.url), q(_server.url("/page")));

        // A value with a line break would smuggle in headers of its own; it is refused.
        options.headers = {{"Referer", "http://x/\r\nCookie: stolen=1"}};
        const auto error = error_of([&] { session.get(_server.url("/page"), options); });
        QVERIFY(error.has_value());
        // The refusal is reported with the same kind as a connection failure; there is no separate
        // kind for bad input here.
        QCOMPARE(error->kind(), HttpErrorKind::Network);
    }

    void redirect_is_followed() {
        HttpSession session;
        const HttpResponse response = session.get(_server.url("/old"));
        QCOMPARE(response.status, 200L);
        QCOMPARE(q(response.body), QString("arrived"));
        // The response carries the final address, /new, not the /old that was asked for.
        QCOMPARE(q(response.url), q(_server.url("/new")));
    }

    void cookies_are_kept_within_a_session_only() {
        HttpSession session;
        session.get(_server.url("/login"));
        QCOMPARE(q(session.get(_server.url("/whoami")).body), QString("cookie=sid=abc123"));

        // A second session starts with no cookies even though the first has already logged in to
        // the same server.
        HttpSession other;
        QCOMPARE(q(other.get(_server.url("/whoami")).body), QString("cookie="));

        // A moved session keeps its cookies.
        HttpSession moved = std::move(session);
        QCOMPARE(q(moved.get(_server.url("/whoami")).body), QString("cookie=sid=abc123"));
    }

    void form_post_is_encoded() {
        HttpSession session;
        // The symbol holds the characters that would break a form if left raw: & separates fields,
        // = separates name from value, and é takes two bytes in UTF-8.
        const FormFields fields = {{"month", "3"}, {"year", "2026"}, {"symbol", "A&B C=é"}};
        const HttpResponse response = session.post_form(_server.url("/form"), fields);
        // The first two lines are the content type and raw body: & becomes %26, the blank %20
        // rather than +, = becomes %3D and é becomes %C3%A9. The last three lines show that the
        // server decodes them back to the original values.
        QCOMPARE(q(response.body), QString("application/x-www-form-urlencoded\n"
                                           "month=3&year=2026&symbol=A%26B%20C%3D%C3%A9\n"
                                           "month=3\nyear=2026\nsymbol=A&B C=é\n"));
        // The same session can go back to GET after a POST.
        QCOMPARE(q(session.get(_server.url("/new")).body), QString("arrived"));
    }

    // The %1 in the messages stands for the full URL, which contains a port known only at run
    // time; the test fills it in.
    void error_status_is_a_status_error_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<long>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "/status/404" << 404L << "404 Client Error: Not Found for url: %1";
        QTest::newRow("400") << "/status/400" << 400L
                             << "400 Client Error: Bad Request for url: %1";
        QTest::newRow("500") << "/status/500" << 500L
                             << "500 Server Error: Internal Server Error for url: %1";
        QTest::newRow("503") << "/status/503" << 503L
                             << "503 Server Error: Service Unavailable for url: %1";
    }

    void error_status_is_a_status_error() {
        QFETCH(QString, path);
        QFETCH(long, status);
        QFETCH(QString, message);
        HttpSession session;
        const std::string url = _server.url(path.toStdString());
        const auto error = error_of([&] { session.get(url); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Status);
        // Both sides are long, since QCOMPARE needs matching types; that is also why the table
        // uses 404L and a long column.
        QCOMPARE(error->status(), status);
        QCOMPARE(QString(error->what()), message.arg(q(url)));
    }

    void success_below_400_is_not_an_error() {
        HttpSession session;
        // Uses the same route as the error rows. An exception here would leave the test function
        // and fail it, so no separate check is needed.
        QCOMPARE(session.get(_server.url("/status/204")).status, 204L);
    }

    void refused_connection_is_a_network_error() {
        // A port that was free a moment ago and has nobody listening now.
        const int port = closed_port();
        QVERIFY(port > 0);
        HttpSession session;
        const auto error = error_of(
            [&] { session.get("http://127.0.0.1:" + std::to_string(port) + "/market-watch"); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Network);
        // No response arrived, so there is no HTTP status to report and the field is 0.
        QCOMPARE(error->status(), 0L);
        QVERIFY2(QString(error->what()).contains("127.0.0.1"), error->what());
    }

    void other_schemes_are_refused() {
        HttpSession session;
        // The address names a local file. The session must throw rather than return a file's
        // contents as if they were a web answer.
        const auto error = error_of([&] { session.get("file:///etc/hostname"); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Network);
    }

    void slow_answer_times_out() {
        HttpSession session;
        RequestOptions options;
        // Far shorter than the ten seconds the handler holds the answer.
        options.timeout = 300ms;
        QElapsedTimer clock;
        clock.start();
        const auto error = error_of([&] { session.get(_server.url("/slow"), options); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Timeout);
        QVERIFY2(QString(error->what()).contains("timed out"), error->what());
        // The bound lies between the 300 ms limit and the ten-second pause: it leaves room for a
        // slow machine, yet a client that waited for the handler would exceed it.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void stop_request_abandons_a_download() {
        // These two are written on the worker thread and read here after wait() has returned, so
        // they need no lock.
        std::optional<HttpError> error;
        bool finished_without_error = false;
        // The timeout test may already have raised the counter, so the wait below looks for an
        // increase rather than for a value above zero.
        const int started_before = _slow_started;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // The session is created and used inside the worker, because an interruption request
            // belongs to one QThread and must be seen from code running on it.
            HttpSession session;
            RequestOptions options;
            // Longer than the handler's pause, so the request cannot end by timing out; that
            // leaves the interruption as the cause of an early end.
            options.timeout = 30s;
            try {
                session.get(_server.url("/slow"), options);
                finished_without_error = true;
            } catch (const HttpError& e) {
                error = e;
            }
        }));
        thread->start();
        // Ask it to stop once the server is surely holding the request.
        QVERIFY(QTest::qWaitFor([&] { return _slow_started > started_before; }, 5000));
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        thread->requestInterruption();
        QVERIFY(thread->wait(5000));
        const qint64 waited = clock.elapsed();
        QVERIFY(!finished_without_error);
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Aborted);
        // The check runs every few tens of milliseconds; a generous bound against a loaded machine.
        QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
    }

    void custom_abort_check_is_used() {
        HttpSession session;
        // The check asks to stop at once, so a request to a route that normally answers ends as
        // Aborted.
        session.set_abort_check([] { return true; });
        const auto error = error_of([&] { session.get(_server.url("/new")); });
        QVERIFY(error.has_value());
        QCOMPARE(error->kind(), HttpErrorKind::Aborted);

        // An empty function removes the check. The request that follows also shows that the
        // session still works after an aborted one.
        session.set_abort_check({});
        QCOMPARE(q(session.get(_server.url("/new")).body), QString("arrived"));
    }

    void declared_charset_is_decoded() {
        HttpSession session;
        QCOMPARE(q(session.get(_server.url("/cp1252")).body), QString("café € 10"));
    }

    void decode_to_utf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("content_type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("header charset")
            << QByteArray("caf\xE9") << "text/html; charset=windows-1252"
            << "café";
        QTest::newRow("quoted header charset")
            << QByteArray("caf\xE9") << "text/html; charset=\"ISO-8859-1\""
            << "café";
        // Latin-1 labels are read as Windows-1252, as browsers do: 0x80 is the euro sign.
        QTest::newRow("latin-1 label") << QByteArray("\x80") << "text/plain; charset=iso-8859-1"
                                       << "€";
        // The header names no charset here, so the one in the page's meta element decides.
        QTest::newRow("meta charset")
            << QByteArray("<meta charset=\"windows-1252\"><p>caf\xE9</p>") << "text/html"
            << "<meta charset=\"windows-1252\"><p>café</p>";
        QTest::newRow("meta http-equiv")
            << QByteArray(
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                   "charset=windows-1252\">\xE9")
            << ""
            << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">é";
        // Read as Windows-1252, as the meta element claims, C3 A9 would come out as two
        // characters, Ã and ©, instead of é.
        QTest::newRow("header wins over meta")
            << QByteArray("<meta charset=\"windows-1252\">caf\xC3\xA9")
            << "text/html; charset=utf-8"
            << "<meta charset=\"windows-1252\">café";
        QTest::newRow("undeclared valid utf-8")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << "text/html"
            << "café €";
        // E9 followed by a blank is not valid UTF-8, so with nothing declared the bytes are read
        // as Windows-1252.
        QTest::newRow("undeclared other bytes") << QByteArray("caf\xE9 \x80") << ""
                                                << "café €";
        // The literal is split because a hex escape takes in as many hex digits as follow, and b
        // is one. The bad byte FF becomes a single replacement character while its neighbours
        // survive.
        QTest::newRow("declared utf-8, broken bytes") << QByteArray(
                                                             "a\xFF"
                                                             "b")
                                                      << "text/plain; charset=utf-8"
                                                      << "a\uFFFDb";
        // The mark is dropped from the output, so a JSON parser would meet the bracket first.
        QTest::newRow("utf-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBF[1]") << "application/json"
            << "[1]";
        QTest::newRow("unknown charset, utf-8 bytes")
            << QByteArray("caf\xC3\xA9") << "text/html; charset=no-such-thing"
            << "café";
        QTest::newRow("empty") << QByteArray() << "text/html"
                               << "";
    }

    void decode_to_utf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, content_type);
        QFETCH(QString, expected);
        // The leading :: is needed: inside the class the plain name finds this test slot, not the
        // function under test.
        const std::string out = ::decode_to_utf8(bytes.toStdString(), content_type.toStdString());
        QCOMPARE(QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size())), expected);
    }

    void portal_addresses() {
        // The variable is changed several times within one process, so the test depends on the
        // address being worked out anew at each call.
        qputenv("VIRELLAN_PORTAL_URL", "http://127.0.0.1:8123//");
        QCOMPARE(q(portal_base_url()), QString("http://127.0.0.1:8123"));
        // Joining gives exactly one slash, whether the path brings its own, as here, or not, as in
        // the next check.
        QCOMPARE(q(portal_url("/market-watch")), QString("http://127.0.0.1:8123/market-watch"));
        QCOMPARE(q(portal_url("symbols")), QString("http://127.0.0.1:8123/symbols"));
        // A value of blanks counts as not set and gives the built-in address.
        qputenv("VIRELLAN_PORTAL_URL", "  ");
        QCOMPARE(q(portal_base_url()), QString("https://dps.psx.com.pk"));
        qunsetenv("VIRELLAN_PORTAL_URL");
        QCOMPARE(q(portal_base_url()), QString("https://dps.psx.com.pk"));
    }

    void percent_encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreserved kept") << "AZaz09-._~"
                                         << "AZaz09-._~";
        // The slash is encoded too, so the function suits a single path segment or query value; a
        // whole path would lose its separators.
        QTest::newRow("path characters") << "A/B?C#D"
                                         << "A%2FB%3FC%23D";
        QTest::newRow("blank and ampersand") << "M & M"
                                             << "M%20%26%20M";
        // Encoding works byte by byte on the UTF-8 form, so one character gives two escapes.
        QTest::newRow("utf-8") << "é"
                               << "%C3%A9";
        QTest::newRow("empty") << ""
                               << "";
    }

    void percent_encode() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(q(::percent_encode(text.toStdString())), expected);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included
// afterwards because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHttpSession)
#include "test_http_session.moc"
