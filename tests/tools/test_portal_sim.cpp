// End-to-end checks of the stand-in portal over loopback: every path in the shape its reader
// relies on, movement with the clock, the fault switches, shutdown, and ending with the process
// that started it. The HTML
// is read with libxml2 the way the portal readers read it.

#include "portal_sim_process.h"
#include "sim_market.h"
#include "sim_pages.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>

#include <sys/types.h>
#include <sys/wait.h>
#include <csignal>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// A parsed HTML page and XPath over it.
class Html {
public:
    // The parser builds a tree even from broken markup, and the two silencing flags keep its
    // complaints out of the test output. When no tree comes back at all, _doc stays null and both
    // all() and pieces() return empty lists, so a check on an empty body needs no special case.
    explicit Html(const QByteArray& text)
        : _doc(
              htmlReadMemory(text.constData(), static_cast<int>(text.size()), "about:blank",
                             "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
              xmlFreeDoc) {}

    // Evaluates an XPath and returns the matching nodes, or an empty list for no match, a failed
    // expression or a result that is no node set. The nodes belong to the parsed document, so they
    // must not be freed or used once this Html is gone. A relative path such as "./td" needs a
    // context node; a path that starts with "//" searches the whole page even when one is given.
    QList<xmlNode*> all(const char* xpath, xmlNode* context = nullptr) const {
        QList<xmlNode*> nodes;
        if (!_doc)
            return nodes;
        // The evaluation context is declared before the result and so is freed after it. Freeing
        // both leaves the collected pointers valid, because the nodes themselves live in _doc.
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
            xmlXPathNewContext(_doc.get()), xmlXPathFreeContext);
        if (context)
            ctx->node = context;
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx.get()),
            xmlXPathFreeObject);
        // An expression that matches nothing may leave the node set null, so it is tested before
        // its count is read.
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i)
                nodes << result->nodesetval->nodeTab[i];
        return nodes;
    }

    // Every text piece under the node (or the whole page), trimmed, empty ones dropped.
    QStringList pieces(xmlNode* node = nullptr) const {
        QStringList out;
        if (_doc)
            collect(node ? node->children : xmlDocGetRootElement(_doc.get()), out);
        return out;
    }
    QString text(xmlNode* node, const QString& separator = {}) const {
        return pieces(node).join(separator);
    }

    static QString attribute(xmlNode* node, const char* name) {
        xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        const QString out =
            value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
        xmlFree(value);
        return out;
    }

private:
    // Walks a node and its following siblings depth first, so the pieces come out in document
    // order. Script contents are left out because they are not visible text. For a cell holding a
    // link "HBL" and a tag "XD" the pieces are "HBL" and "XD", which text() joins to "HBLXD" or,
    // with a space as separator, to "HBL XD".
    static void collect(xmlNode* node, QStringList& out) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE) {
                const QString piece =
                    QString::fromUtf8(reinterpret_cast<const char*>(node->content)).simplified();
                if (!piece.isEmpty())
                    out << piece;
            } else if (node->type == XML_ELEMENT_NODE && node->children &&
                       xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("script")) != 0) {
                collect(node->children, out);
            }
        }
    }
    // Owns the whole tree. The unique_ptr also keeps Html from being copied, so two objects can
    // never free the same document.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> _doc;
};

// Padding the class list with spaces matches "tbl" as a whole word: class "tbl wide" is found,
// class "tbl__symbol" is not. The parentheses make [1] mean the first such table of the page
// rather than the first within each parent. Going through tbody keeps the header row out of the
// count.
constexpr const char* kMarketRows =
    "(//table[contains(concat(' ', @class, ' '), ' tbl ')])[1]//tbody/tr";

// A portal number: thousands separators, "%" and brackets stripped; nullopt when it is none.
std::optional<double> number(QString text) {
    text.remove(',').remove('%').remove('(').remove(')').remove('+');
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The zero defaults are also what a lookup of an unknown symbol in a const hash returns. A cell
// that is present but unreadable is stored by market_rows as -1, which keeps the two cases apart.
struct Row {
    double current = 0;
    double volume = 0;
};

// Symbol (link text) to current price and volume, from a market-watch page.
QHash<QString, Row> market_rows(const QByteArray& page) {
    Html html(page);
    QHash<QString, Row> rows;
    for (xmlNode* tr : html.all(kMarketRows)) {
        const auto cells = html.all("./td", tr);
        const auto link = html.all("./td[1]/a[@class='tbl__symbol']", tr);
        // Rows without the full eleven columns or without a symbol link are passed over, which
        // also makes the fixed indexes below valid: 7 is CURRENT and 10 is VOLUME. If a symbol
        // appeared twice, the later row would replace the earlier one.
        if (cells.size() < 11 || link.isEmpty())
            continue;
        rows[html.text(link[0])] = {number(html.text(cells[7])).value_or(-1),
                                    number(html.text(cells[10])).value_or(-1)};
    }
    return rows;
}

// Builds in this process the market that a server started with the same seed should hold. The
// default of 520 symbols has to agree with the server's own default, because one check compares
// the rendered page byte for byte. It matches only a server that has not been stepped.
portal_sim::SimMarket market_like_server(int seed, int symbols = 520) {
    return portal_sim::SimMarket(seed, symbols, std::chrono::system_clock::now());
}

}  // namespace

// Each check starts a portal of its own, so steps taken and faults set in one cannot reach
// another. Most of them pass a step of 0 ms, which holds the market still between reads and makes
// exact comparisons possible; movement then comes from explicit step() calls.
class TestPortalSim : public QObject {
    Q_OBJECT

private slots:
    void market_watch_and_symbols();
    void market_moves_with_the_clock();
    void index_pages_in_both_layouts();
    void company_history_and_series();
    void fault_switches();
    void delays_block_nothing_else_and_stop_promptly();
    void ends_when_its_parent_is_killed();
};

// Checks the market page from the outside in: raw bytes, header titles, then each row cell by
// cell, and last the symbol list against the same set of symbols. The column order is fixed here
// because the cell indexes below rely on it.
void TestPortalSim::market_watch_and_symbols() {
    PortalSimProcess sim({"--seed", "7", "--step-ms", "0"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    QVERIFY(sim.base_url().startsWith("http://127.0.0.1:"));
    QVERIFY(sim.log().startsWith(
        "portal-sim listening on 127.0.0.1:" + QString::number(sim.port()) + "\n"));

    const auto reply = sim.get("/market-watch");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.content_type.startsWith("text/html"));

    // The served page is exactly what the library renders in-process for the same seed.
    QCOMPARE(reply.body,
             QByteArray::fromStdString(portal_sim::render_market_watch(market_like_server(7))));

    Html html(reply.body);
    const auto header =
        html.all("(//table[contains(concat(' ', @class, ' '), ' tbl ')])[1]/thead/tr/th");
    QStringList titles;
    for (xmlNode* th : header)
        titles << html.text(th);
    QCOMPARE(titles, QStringList({"SYMBOL", "SECTOR", "LISTED IN", "LDCP", "OPEN", "HIGH", "LOW",
                                  "CURRENT", "CHANGE", "CHANGE (%)", "VOLUME"}));

    const auto rows = html.all(kMarketRows);
    QCOMPARE(rows.size(), 520);
    QSet<QString> market_symbols;
    int tagged = 0, rising = 0, falling = 0;
    // Starts above any real volume so that the first row passes the descending check. Equal
    // neighbours are allowed.
    double previous_volume = 1e300;
    for (xmlNode* tr : rows) {
        const auto cells = html.all("./td", tr);
        QCOMPARE(cells.size(), 11);
        const auto link = html.all("./td[1]/a[@class='tbl__symbol']", tr);
        QCOMPARE(link.size(), 1);
        const QString symbol = html.text(link[0]);
        QVERIFY2(QRegularExpression("^[A-Z][A-Z0-9]+$").match(symbol).hasMatch(),
                 qPrintable(symbol));
        QCOMPARE(Html::attribute(link[0], "href"), "/company/" + symbol);
        QVERIFY(!Html::attribute(link[0], "data-title").isEmpty());
        const QString cell0 = html.text(cells[0]);  // the reader's view: pieces joined with nothing
        if (cell0 != symbol) {
            // A tagged row reads as the symbol with one or more markers run on directly, as in
            // "HBLXD" or "HBLXDXB". Anything else after the symbol fails.
            QVERIFY2(QRegularExpression("^" + symbol + "(XD|XB|XR|DEF)+$").match(cell0).hasMatch(),
                     qPrintable(cell0));
            ++tagged;
        }
        market_symbols << symbol;
        for (int c = 3; c <= 10; ++c) {
            const auto value = number(html.text(cells[c]));
            QVERIFY2(value, qPrintable(symbol + ": " + html.text(cells[c])));
            // data-order holds the raw value; the percentage is printed to 2 decimals only.
            const double raw = Html::attribute(cells[c], "data-order").toDouble();
            // Rounding to 2 decimals moves a value by at most 0.005, and the extra 0.0001 absorbs
            // floating-point error: a raw 1.23456 shown as 1.23% differs by 0.00456 and passes.
            // The other columns must agree with their raw value.
            if (c == 9)
                QVERIFY(html.text(cells[c]).endsWith('%') && std::abs(*value - raw) <= 0.0051);
            else
                QCOMPARE(*value, raw);
        }
        const double change = *number(html.text(cells[8]));
        const QString mood = Html::attribute(cells[8], "class");
        QVERIFY(mood.contains(change > 0   ? "change__text--pos"
                              : change < 0 ? "change__text--neg"
                                           : "change__text--noc"));
        rising += change > 0;
        falling += change < 0;
        const double volume = *number(html.text(cells[10]));
        QVERIFY(volume <= previous_volume);  // busiest first
        previous_volume = volume;
    }
    QVERIFY(tagged >= 3);
    // Demands enough rows on both sides, so the class check above has really met the rising and
    // the falling style.
    QVERIFY(rising > 20 && falling > 20);

    const auto symbols = sim.get("/symbols");
    QCOMPARE(symbols.status, 200);
    const QJsonDocument json = QJsonDocument::fromJson(symbols.body);
    QVERIFY(json.isArray());
    QSet<QString> listed;
    int debt = 0;
    for (const auto& item : json.array()) {
        QVERIFY(item.isObject());
        const QJsonObject o = item.toObject();
        QVERIFY(!o["name"].toString().trimmed().isEmpty());
        QVERIFY(o["isETF"].isBool() && o["isDebt"].isBool() && o.contains("sectorName"));
        QCOMPARE(o.contains("isGEM"), !o["isDebt"].toBool());  // isGEM on equities only
        listed << o["symbol"].toString();
        debt += o["isDebt"].toBool();
    }
    // Comparing whole sets works in both directions: a symbol missing from either page fails. Debt
    // listings count too, so they must also appear on the market page.
    QCOMPARE(listed, market_symbols);
    QVERIFY(debt >= 20);
    for (const char* known :
         {"HBL", "FFC", "PSO", "OGDC", "LUCK", "ENGRO", "SYS", "COLG", "MEBL", "UBL"})
        QVERIFY2(listed.contains(known), known);

    // Benchmarks ask the library for bigger pages.
    const auto big = portal_sim::render_market_watch(market_like_server(3, 600));
    QCOMPARE(Html(QByteArray::fromStdString(big)).all(kMarketRows).size(), 600);
}

void TestPortalSim::market_moves_with_the_clock() {
    PortalSimProcess sim({"--seed", "11", "--step-ms", "0"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    const auto before = market_rows(sim.get("/market-watch").body);
    QCOMPARE(sim.get("/market-watch").body, sim.get("/market-watch").body);  // still without steps
    QCOMPARE(sim.step(20), 20);
    const auto after = market_rows(sim.get("/market-watch").body);
    QCOMPARE(after.size(), before.size());
    int moved = 0, traded = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVERIFY(after[it.key()].volume >= it->volume);  // cumulative
        moved += after[it.key()].current != it->current;
        traded += after[it.key()].volume > it->volume;
    }
    // Not every price has to change in 20 steps, so only a share is required: of 520 rows, at
    // least 174 must show a new price, and at least 261 a higher volume. The volume check in the
    // loop also catches a vanished symbol that had traded, since its lookup yields 0.
    QVERIFY2(moved > before.size() / 3, qPrintable(QString::number(moved)));
    QVERIFY(traded > before.size() / 2);

    // With a clock step of 20 ms, two reads a little apart differ on their own.
    PortalSimProcess ticking({"--seed", "11", "--step-ms", "20"});
    QVERIFY2(ticking.is_running(), qPrintable(ticking.error()));
    const auto first = ticking.get("/indices").body;
    QThread::msleep(200);
    QVERIFY(ticking.get("/indices").body != first);
}

void TestPortalSim::index_pages_in_both_layouts() {
    PortalSimProcess sim({"--seed", "5", "--step-ms", "0"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    sim.step(30);

    const auto indices = sim.get("/indices");
    QCOMPARE(indices.status, 200);
    QVERIFY(indices.body.size() >= 500);
    Html table(indices.body);
    QStringList headers;
    for (xmlNode* th : table.all("(//table)[1]//tr[1]/th"))
        headers << table.text(th, " ");
    QCOMPARE(headers, QStringList({"Index", "High", "Low", "Current", "Change", "% Change"}));
    // Picks the row whose first cell contains a text node equal to "KSE100"; a longer index name
    // that merely begins that way does not match. The six cells line up with the six headers
    // checked above.
    const auto kse = table.all("(//table)[1]//tr[td[1]//text()='KSE100']/td");
    QCOMPARE(kse.size(), 6);
    // The fallbacks are chosen to fail the range checks below: 0 lies under the lower bound of
    // 50000, and 1e9 is beyond both the 8% limit on the change and the limit on the percentage.
    const double current = number(table.text(kse[3])).value_or(0);
    const double change = number(table.text(kse[4])).value_or(1e9);
    const double percent = number(table.text(kse[5])).value_or(1e9);
    QVERIFY(current > 50000 && current < 400000);
    QVERIFY(std::abs(change) < current * 0.08 && std::abs(percent) < 8);

    // The home page: no table, a card of consecutive texts KSE100, level, change, (percent%).
    const auto home = sim.get("/");
    QCOMPARE(home.status, 200);
    QVERIFY(home.body.size() >= 500);
    Html card(home.body);
    QVERIFY(card.all("//table").isEmpty());
    const QStringList pieces = card.pieces();
    // indexOf wants a whole piece equal to "KSE100" and gives -1 when there is none. The bound on
    // at + 3 comes before the reads of the three pieces that follow. Their values can be compared
    // with the table page because the clock stands still between the two requests.
    const qsizetype at = pieces.indexOf("KSE100");
    QVERIFY(at >= 0 && at + 3 < pieces.size());
    QCOMPARE(number(pieces[at + 1]), current);
    QCOMPARE(number(pieces[at + 2]), change);
    QVERIFY(pieces[at + 3].startsWith('(') && pieces[at + 3].endsWith("%)"));
    QCOMPARE(number(pieces[at + 3]), percent);
}

void TestPortalSim::company_history_and_series() {
    PortalSimProcess sim({"--seed", "7", "--step-ms", "0"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    const auto market = market_like_server(7);

    // The 52-week range as the reader's pattern sees it, and the numRange beside it.
    const auto hbl = sim.get("/company/HBL");
    QCOMPARE(hbl.status, 200);
    Html page(hbl.body);
    // Joining the pieces with single spaces lets the pattern below run across element borders,
    // wherever the label and the two figures sit in the markup.
    const QString text = page.text(nullptr, " ");
    const auto range =
        QRegularExpression(u8"52-WEEK RANGE ([\\d,]+\\.\\d\\d) \u2014 ([\\d,]+\\.\\d\\d)")
            .match(text);
    QVERIFY2(range.hasMatch(), qPrintable(text));
    const auto bar = page.all("//div[@class='numRange']");
    QVERIFY(!bar.isEmpty());
    QCOMPARE(number(range.captured(1)), Html::attribute(bar[0], "data-low").toDouble());
    QCOMPARE(number(range.captured(2)), Html::attribute(bar[0], "data-high").toDouble());
    const auto [low, high] = market.week52_range(*market.find("HBL"));
    QCOMPARE(number(range.captured(1)), low);
    QCOMPARE(number(range.captured(2)), high);
    QVERIFY(low > 0 && low < high);

    QCOMPARE(sim.get("/company/NOPE").status, 404);
    QCOMPARE(sim.get("/company/%48BL").status, 200);  // percent-decoded

    // Some stocks trade at or within 3% of their 52-week high, so BREAKOUT and NEAR appear.
    int near_or_above = 0;
    // With a 52-week high of 100, a current price of 97 or more counts, including one above the
    // high. Debt listings are left out.
    for (std::size_t i = 0; i < market.listings().size(); ++i)
        if (!market.listings()[i].is_debt &&
            market.quote(i).current >= 0.97 * market.week52_range(i).second)
            ++near_or_above;
    QVERIFY2(near_or_above >= 3, qPrintable(QString::number(near_or_above)));

    // One month of history, newest first, trading days up to the session day.
    const QDate session =
        QDate::fromJulianDay(market.session_day().time_since_epoch().count() + 2440588);
    const QByteArray form = "month=" + QByteArray::number(session.month()) +
                            "&year=" + QByteArray::number(session.year()) + "&symbol=HBL";
    const auto history = sim.post_form("/historical", form);
    QCOMPARE(history.status, 200);
    Html months(history.body);
    QCOMPARE(months.text(months.all("//table[@id='historicalTable']//thead//th")[0]),
             QString("DATE"));
    const auto days = months.all("//table[@id='historicalTable']/tbody/tr");
    // No month has more than 23 weekdays, so a larger count would mean weekend or repeated rows.
    QVERIFY(!days.isEmpty() && days.size() <= 23);
    // Starting one day after the session lets the session day itself pass the strict comparison.
    // From then on each row must be earlier than the one before, which rules out duplicates as
    // well as wrong order.
    QDate previous = session.addDays(1);
    for (xmlNode* tr : days) {
        const auto cells = months.all("./td", tr);
        QCOMPARE(cells.size(), 6);
        // The C locale has English month names, so the dates parse the same whatever language the
        // machine is set to.
        const QDate day = QLocale::c().toDate(months.text(cells[0]), "MMM dd, yyyy");
        QVERIFY2(day.isValid() && day < previous && day.month() == session.month(),
                 qPrintable(months.text(cells[0])));
        QVERIFY(day.dayOfWeek() <= 5);
        for (int c = 1; c < 6; ++c)
            QVERIFY(number(months.text(cells[c])));
        previous = day;
    }
    QCOMPARE(previous.isValid() && days.size() > 0, true);
    const auto unknown = sim.post_form("/historical", "month=1&year=2026&symbol=NOPE");
    QCOMPARE(unknown.status, 200);
    Html empty(unknown.body);
    QCOMPARE(empty.all("//table[@id='historicalTable']").size(), 1);
    QVERIFY(empty.all("//table[@id='historicalTable']/tbody/tr").isEmpty());

    // End-of-day series, newest first, [ts, close, volume, open].
    for (const char* name : {"KSE100", "HBL"}) {
        const auto series =
            QJsonDocument::fromJson(sim.get(QByteArray("/timeseries/eod/") + name).body).object();
        QCOMPARE(series["status"].toInt(), 1);
        const QJsonArray data = series["data"].toArray();
        QVERIFY(data.size() > 500);
        // Larger than any time stamp in the series, so the first entry passes; after that the
        // stamps must fall strictly.
        double stamp = 1e18;
        for (const auto& entry : data) {
            const QJsonArray e = entry.toArray();
            QCOMPARE(e.size(), 4);
            QVERIFY(e[0].toDouble() < stamp && e[1].toDouble() > 0 && e[3].toDouble() > 0);
            stamp = e[0].toDouble();
        }
    }
    const auto nothing = QJsonDocument::fromJson(sim.get("/timeseries/eod/NOPE").body).object();
    // isArray() is tested as well because toArray() on a missing value also gives an empty array,
    // and an unknown name must still carry a real, empty "data" list.
    QVERIFY(nothing["data"].isArray() && nothing["data"].toArray().isEmpty());
}

void TestPortalSim::fault_switches() {
    PortalSimProcess sim({"--seed", "7", "--step-ms", "0", "--fault", "/market-watch:status=503"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    QCOMPARE(sim.get("/market-watch").status, 503);
    QVERIFY(sim.clear_faults());
    QCOMPARE(sim.get("/market-watch").status, 200);

    auto market_page = [&](const QString& body) {
        // On failure QVERIFY runs a bare return, which does not compile in a lambda that returns a
        // reply. The inner lambda returns nothing and takes that return: the failure is recorded,
        // and the outer lambda still goes on to fetch the page.
        [&] { QVERIFY(sim.set_fault("/market-watch", "body=" + body)); }();
        return sim.get("/market-watch");
    };
    QVERIFY(Html(market_page("notable").body).all(kMarketRows).isEmpty());
    QVERIFY(Html(market_page("notable").body).all("//table").isEmpty());
    QCOMPARE(market_page("short").body.size(), 100);
    const auto empty = market_page("empty");
    QCOMPARE(empty.status, 200);
    QVERIFY(empty.body.isEmpty());

    Html spoilt(market_page("malformed").body);
    int ten = 0, twelve = 0, lower = 0, junk = 0;
    for (xmlNode* tr : spoilt.all(kMarketRows)) {
        const auto cells = spoilt.all("./td", tr);
        ten += cells.size() == 10;
        twelve += cells.size() == 12;
        const QString symbol = spoilt.text(cells[0]);
        lower += symbol != symbol.toUpper();
        // Looks at columns 3 to 10, LDCP to VOLUME, where only numbers belong. mid() stops at the
        // end of the list, so a row of ten cells is handled too.
        for (xmlNode* cell : cells.mid(3, 8)) {
            const QString t = spoilt.text(cell);
            junk += t == "abc" || t == "-" || t.startsWith('(');
        }
    }
    QVERIFY(ten > 0 && twelve > 0 && lower > 0 && junk > 3);

    QVERIFY(sim.set_fault("/symbols", "body=notjson"));
    QJsonParseError error;
    QJsonDocument::fromJson(sim.get("/symbols").body, &error);
    QVERIFY(error.error != QJsonParseError::NoError);
    QVERIFY(sim.set_fault("/symbols", "body=badelements"));
    const QJsonArray mixed = QJsonDocument::fromJson(sim.get("/symbols").body).array();
    // Both kinds of element must be present: something a reader has to skip, and beside it good
    // entries it must not lose. Text that did not parse would give an empty array and fail here.
    QVERIFY(
        std::any_of(mixed.begin(), mixed.end(), [](const QJsonValue& v) { return !v.isObject(); }));
    QVERIFY(
        std::any_of(mixed.begin(), mixed.end(), [](const QJsonValue& v) { return v.isObject(); }));

    // Prefix paths: one switch for every company page; an exact path for one.
    QVERIFY(sim.set_fault("/company/", "status=500"));
    QCOMPARE(sim.get("/company/HBL").status, 500);
    QCOMPARE(sim.get("/company/FFC").status, 500);
    QVERIFY(sim.clear_fault("/company/"));
    QVERIFY(sim.set_fault("/timeseries/eod/KSE100", "status=404"));
    QCOMPARE(sim.get("/timeseries/eod/KSE100").status, 404);
    QCOMPARE(sim.get("/timeseries/eod/HBL").status, 200);
    QCOMPARE(sim.get("/company/HBL").status, 200);
    const auto still_spoilt = sim.get("/market-watch");  // other paths keep their faults
    QCOMPARE(still_spoilt.status, 200);
    QVERIFY(still_spoilt.body.contains(">abc<"));

    // Nonsense is refused, not half applied.
    QCOMPARE(sim.request("POST", "/__sim/fault?path=/symbols&body=zzz").status, 400);
    QCOMPARE(sim.request("POST", "/__sim/fault?path=/symbols&colour=red").status, 400);
    // The badelements fault on /symbols has not been cleared and its body is still an array, so
    // the two refused requests must leave a reply that parses as one.
    QVERIFY(QJsonDocument::fromJson(sim.get("/symbols").body).isArray());
}

void TestPortalSim::delays_block_nothing_else_and_stop_promptly() {
    PortalSimProcess sim({"--step-ms", "0"});
    QVERIFY2(sim.is_running(), qPrintable(sim.error()));
    QVERIFY(sim.set_fault("/indices", "delay_ms=1500"));

    QElapsedTimer clock;
    clock.start();
    // The async policy forces a second thread; a deferred call would not run until get(), and the
    // requests would never overlap. The future is declared after sim, and its destructor waits for
    // the thread, so the captured reference stays valid even when a check returns early.
    auto slow = std::async(std::launch::async, [&] { return sim.get("/indices").status; });
    QThread::msleep(100);
    QCOMPARE(sim.get("/symbols").status, 200);
    QVERIFY(sim.clear_faults());  // the control endpoint answers meanwhile
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Clearing the faults does not cut short a request already being held: it still ends with 200
    // after about its full 1500 ms. The lower bound of 1400 leaves some slack for timers.
    QCOMPARE(slow.get(), 200);
    QVERIFY(clock.elapsed() >= 1400);

    // A request held by a long delay does not hold up SIGTERM.
    QVERIFY(sim.set_fault("/market-watch", "delay_ms=60000"));
    auto held =
        std::async(std::launch::async, [&] { return sim.get("/market-watch", 20000).status; });
    QThread::msleep(100);
    clock.restart();
    QVERIFY(sim.stop());
    // The request is held for 60000 ms, so finishing within 2500 ms shows that shutdown did not
    // wait for it. The client behind it must then see something other than a 200.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(held.get() != 200);
    QVERIFY(sim.log().contains("GET /indices -> 200"));
    QVERIFY(sim.log().trimmed().endsWith("portal-sim stopped"));
}

// A shell starts the portal and is then killed with SIGKILL, so nothing of its own can tidy up.
// This process becomes the orphan's new parent (a child subreaper), which lets the check reap the
// portal and see how it ended rather than guess from a process id.
void TestPortalSim::ends_when_its_parent_is_killed() {
#ifndef __linux__
    QSKIP("child subreapers are Linux only");
#else
    const QString program = qEnvironmentVariable("VIRELLAN_PORTAL_SIM");
    QVERIFY2(!program.isEmpty(), "VIRELLAN_PORTAL_SIM is not set");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log_path = dir.filePath("portal-sim.log");
    // Gives an empty string while the file does not exist yet, so the polling loop below can call
    // it before the shell has created the log.
    auto read_log = [&] {
        QFile file(log_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // waitpid works only on a process's own children. With this attribute set, an orphaned
    // descendant is handed to this process instead of init, so it has to be in place before the
    // shell dies.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    // The attribute holds for the whole test process, so it is reset on every way out, including
    // the early return of a failed check.
    struct SubreaperOff {
        ~SubreaperOff() { prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
    } subreaper_off;

    QProcess parent;
    // The program and the log path arrive as $0 and $1, so neither needs quoting inside the
    // script. The portal's output goes to the log, which leaves its process id from "echo $!" as
    // the only text on the shell's own output. The final wait keeps the shell alive as the
    // portal's parent until it is killed.
    parent.start(
        "/bin/sh",
        {"-c", "\"$0\" --port 0 --step-ms 0 --exit-with-parent >\"$1\" 2>&1 & echo $!; wait",
         program, log_path});
    QVERIFY(parent.waitForStarted(5000));
    QVERIFY(parent.waitForReadyRead(5000));
    // Text that is no number converts to 0, and the next check refuses it. That matters because
    // kill() with 0 would signal this process's whole group, and with -1 nearly every process it
    // may signal.
    const pid_t sim = static_cast<pid_t>(parent.readAllStandardOutput().trimmed().toLongLong());
    QVERIFY(sim > 0);
    // Whatever happens below, no portal outlives the check.
    struct KillOnFailure {
        pid_t pid;
        bool reaped = false;
        // After the kill, waitpid collects the exit status so that no zombie remains. If the shell
        // is still the parent, waitpid fails at once instead of blocking.
        ~KillOnFailure() {
            if (reaped)
                return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } guard{sim};

    QDeadlineTimer started(10000);
    while (!read_log().contains("portal-sim listening on") && !started.hasExpired())
        QThread::msleep(10);
    QVERIFY2(read_log().contains("portal-sim listening on"), qPrintable(read_log()));
    // The watch on the parent does not fire while the parent lives.
    QThread::msleep(300);
    // Signal 0 only asks whether the process exists. An exited child that nobody has collected yet
    // still exists in that sense, so the log is checked for "stopped" as well.
    QCOMPARE(kill(sim, 0), 0);
    QVERIFY(!read_log().contains("stopped"));

    // SIGKILL cannot be caught, so the shell has no chance to pass anything on to the portal.
    // waitForFinished then confirms that the parent is gone before the wait for the portal starts.
    QCOMPARE(kill(static_cast<pid_t>(parent.processId()), SIGKILL), 0);
    QVERIFY(parent.waitForFinished(5000));

    int status = 0;
    pid_t reaped = 0;
    QDeadlineTimer ending(10000);
    // With WNOHANG, waitpid returns 0 while the portal runs, its id once it has ended and -1 on an
    // error. The last two both leave the loop, and the comparison below accepts only the id.
    while ((reaped = waitpid(sim, &status, WNOHANG)) == 0 && !ending.hasExpired())
        QThread::msleep(20);
    QCOMPARE(reaped, sim);
    // Once reaped, the id may be given to an unrelated process, so the guard must no longer send
    // it a signal.
    guard.reaped = true;
    // It went through its own shutdown, not a signal's default action.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
    QVERIFY2(read_log().trimmed().endsWith("portal-sim stopped"), qPrintable(read_log()));
#endif
}

// Runs the checks under a core application without a GUI, so no display is needed. The moc output
// is included below because the Q_OBJECT class is defined in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(TestPortalSim)
#include "test_portal_sim.moc"
