// The HTML query helpers the portal readers are built on.

#include "portal/html.h"

#include <QtTest>

namespace {

// QCOMPARE prints QString values readably on failure. The bytes are decoded as UTF-8, which the
// tests with accented text depend on.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The markup in these tests labels elements with ids, so one list comparison checks which nodes
// were found and in what order. A node without an id adds an empty string.
QStringList ids_of(const std::vector<HtmlNode>& nodes) {
    QStringList out;
    for (const HtmlNode& node : nodes)
        out << q(node.attribute("id"));
    return out;
}

}  // namespace

class TestHtml : public QObject {
    Q_OBJECT

private slots:
    // The class attribute is split into tokens at blanks, so "tbl" must match neither "tbl__head"
    // nor "tblx". The line break and the tab inside the third table's class are part of the test
    // and must survive reformatting.
    void table_is_found_by_class_token() {
        const HtmlDocument document(R"(
            <table class="tbl__head" id="a"><tr><td>x</td></tr></table>
            <table class="tblx" id="b"></table>
            <table class="wide
 tbl	striped" id="c"></table>
            <div class="tbl" id="d"></div>)");
        QCOMPARE(q(document.first_table_with_class("tbl").attribute("id")), QString("c"));
        QVERIFY(document.first_table_with_class("striped") ==
                document.first_table_with_class("tbl"));
        QVERIFY(document.first_table_with_class("missing").is_null());
        // An empty class name matches nothing; it does not mean any table.
        QVERIFY(document.first_table_with_class("").is_null());
        QCOMPARE(q(document.first_element("div", "tbl").attribute("id")), QString("d"));
    }

    void rows_include_nested_tables_and_cells_are_direct() {
        // Unclosed cells and rows, as hand-written pages have them.
        const HtmlDocument document(R"(
            <table class="tbl">
              <thead><tr id="h"><th>A<th>B</tr></thead>
              <tbody>
                <tr id="r1"><td id="c1">1<td id="c2"><table><tr id="n1"><td id="x">in</td></tr></table></td>
                  <td id="c2b">late</td></tr>
                <tr id="r2"><td id="c3">3</td></tr>
              </tbody>
            </table>)");
        const HtmlNode table = document.first_table_with_class("tbl");
        // Rows come in document order at every depth, so the nested n1 stands between its outer
        // row r1 and r2.
        QCOMPARE(ids_of(table_rows(table)), QStringList({"h", "r1", "n1", "r2"}));
        const std::vector<HtmlNode> rows = table_rows(table);
        // Cells are direct children of the row, so x, which belongs to n1, is missing here. The
        // XPath query below takes all descendants and does include it.
        QCOMPARE(ids_of(row_cells(rows[1])), QStringList({"c1", "c2", "c2b"}));
        QVERIFY(row_cells(rows[0]).empty());  // heading cells are th
        QCOMPARE(ids_of(document.select(".//td", rows[1])), QStringList({"c1", "c2", "x", "c2b"}));

        // The one-walk form gives the same rows and cells, the outer row's late cell included.
        const std::vector<HtmlRow> walked = table_rows_with_cells(table);
        // The hard case for a single walk is c2b: it comes after the nested table has ended and
        // must go to r1, not to n1, the row opened last.
        QCOMPARE(walked.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QVERIFY(walked[i].row == rows[i]);
            QCOMPARE(ids_of(walked[i].cells), ids_of(row_cells(rows[i])));
        }
    }

    void a_long_walk_stops_when_its_thread_is_asked_to() {
        std::string page = "<table class=\"tbl\">";
        for (int i = 0; i < 20000; ++i)
            page += "<tr><td>S</td><td>1.00</td></tr>";
        page += "</table>";
        const HtmlDocument document(page);
        const HtmlNode table = document.first_table_with_class("tbl");
        QCOMPARE(table_rows_with_cells(table).size(), std::size_t(20000));

        int stopped = 0;
        std::size_t read = 0;
        std::unique_ptr<QThread> reader(QThread::create([&] {
            QThread::currentThread()->requestInterruption();
            auto attempt = [&](auto read_once) {
                try {
                    read = read_once();
                } catch (const HtmlReadStopped&) {
                    ++stopped;
                }
            };
            attempt([&] { return table_rows_with_cells(table).size(); });
            attempt([&] { return table.descendants("td").size(); });
            attempt([&] { return document.text().size(); });
            attempt([&] { return std::size_t(document.element_by_id("absent").is_null()); });
        }));
        reader->start();
        QVERIFY(reader->wait(10000));
        QCOMPARE(stopped, 4);
        QCOMPARE(read, std::size_t(0));
    }

    // Each piece of text is trimmed, no-break spaces included, and empty pieces are dropped before
    // joining. A node joins with nothing by default, giving COLGXDXB, while the document joins
    // with blanks. Script, style and comment content is left out, but the title counts.
    void text_joins_trimmed_pieces() {
        const HtmlDocument document(
            "<html><head><title> Quote </title><style>p{color:red}</style>"
            "<script>var a = '52 week range';</script></head>"
            "<body><div id=\"cell\">\n  <a class=\"tbl__symbol\"><strong> COLG </strong></a>"
            "<!-- note --><span>XD</span>&nbsp;<span>XB&nbsp;</span>\n</div>"
            "<p id=\"empty\">   </p><p>caf&eacute; &amp; 10</p></body></html>");
        const HtmlNode cell = document.element_by_id("cell");
        QCOMPARE(q(cell.text()), QString("COLGXDXB"));
        QCOMPARE(q(cell.text("|")), QString("COLG|XD|XB"));
        QCOMPARE(q(cell.first_descendant("a", "tbl__symbol").text()), QString("COLG"));
        QVERIFY(cell.first_descendant("a", "other").is_null());
        QCOMPARE(q(document.element_by_id("empty").text()), QString());
        QCOMPARE(q(document.text()), QString("Quote COLG XD XB café & 10"));
    }

    // Tag and attribute names are stored in lower case whatever the page uses, while values stay
    // as written. has_class takes a single token, so "a b" does not match even though both classes
    // are present.
    void attributes_and_tags() {
        const HtmlDocument document(R"(<DIV ID="box" Data-Order="1,234" class="a b">t</DIV>)");
        const HtmlNode box = document.element_by_id("box");
        QCOMPARE(q(box.tag()), QString("div"));
        QCOMPARE(q(box.attribute("data-order")), QString("1,234"));
        QCOMPARE(q(box.attribute("missing")), QString());
        QVERIFY(box.has_class("b"));
        QVERIFY(!box.has_class("a b"));
        QVERIFY(document.element_by_id("nope").is_null());
    }

    // Obeying the meta tag would decode the UTF-8 bytes a second time: the two bytes of é would
    // turn into Ã©.
    void declared_charset_does_not_re_decode_utf8() {
        // The session has converted the body already; the page still says what it was.
        const HtmlDocument document(
            "<html><head><meta charset=\"windows-1252\"></head>"
            "<body><p id=\"p\">café — 10</p></body></html>");
        QCOMPARE(q(document.element_by_id("p").text()), QString("café — 10"));
    }

    void select_reads_xpath() {
        const HtmlDocument document(
            R"(<ul><li class="x">1</li><li>2</li><li class="x">3</li></ul>)");
        const std::vector<HtmlNode> found = document.select("//li[@class='x']");
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(q(found[1].text()), QString("3"));
        // A query that cannot be parsed, or whose result is not a set of elements, gives an empty
        // list and raises nothing.
        QVERIFY(document.select("//li[").empty());        // malformed
        QVERIFY(document.select("count(//li)").empty());  // not a node set
        QVERIFY(document.select("//li/text()").empty());  // text nodes are not elements
    }

    void empty_or_broken_input_finds_nothing_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   \n");
        QTest::newRow("not html") << QByteArray("{\"status\":1}");
        QTest::newRow("cut short") << QByteArray("<html><body><table class=\"tb");
        // The length is passed because the first byte is NUL; without it the array would end there
        // and repeat the empty case.
        QTest::newRow("binary") << QByteArray("\x00\xFF\xFE<\x01", 5);
    }

    void empty_or_broken_input_finds_nothing() {
        QFETCH(QByteArray, html);
        const HtmlDocument document(std::string_view(html.constData(), html.size()));
        QVERIFY(document.first_table_with_class("tbl").is_null());
        QVERIFY(document.element_by_id("x").is_null());
        QVERIFY(document.select("//tr").empty());
        // The null node from a failed search goes straight into table_rows, which must accept it
        // and return no rows.
        QVERIFY(table_rows(document.first_table_with_class("tbl")).empty());
        QCOMPARE(q(HtmlNode().text()), QString());
    }
};

// No window is needed, so the main sets up a QCoreApplication.
QTEST_GUILESS_MAIN(TestHtml)
#include "test_html.moc"
