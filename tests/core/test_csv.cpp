// The CSV reader and writer shared by the OHLCV import, the downloader and the alert export.

#include "core/csv.h"
#include "test_support.h"

#include <QtTest>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Exercises CSV parsing, quoting, formula defusing, UTF-8 checking and file access, one slot per
// topic. A slot whose name ends in _data fills a table, and Qt Test runs the matching slot once
// per row, fetching the columns by name. The slots that touch the disk share one temporary
// directory; the others work purely in memory. Declaring the row vector as a metatype lets the
// expected rows travel through that table.
Q_DECLARE_METATYPE(std::vector<CsvRow>)

namespace {
// Puts every cell in brackets so that blanks and empty cells show up in a failure message. Two
// rows, a and b followed by 1, come out as [a],[b] | [1].
QString describe(const std::vector<CsvRow>& rows) {
    QStringList lines;
    for (const auto& row : rows) {
        QStringList cells;
        for (const auto& cell : row)
            cells << "[" + QString::fromStdString(cell) + "]";
        lines << cells.join(',');
    }
    return lines.join(" | ");
}
}  // namespace

// Qt Test finds the private slots through the meta-object, so a new test must be a private slot to
// be run.
class TestCsv : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    // The directory lives as long as the test object and is shared, so each test needs file names
    // of its own.
    fs::path dir() const { return _tmp.path().toStdString(); }

private slots:
    void parses_records_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<CsvRow>>("expected");
        QTest::newRow("empty text") << QByteArray() << std::vector<CsvRow>{};
        QTest::newRow("crlf with final line end")
            << QByteArray("a,b\r\n1,2\r\n") << std::vector<CsvRow>{{"a", "b"}, {"1", "2"}};
        // A missing last line end still yields the last record, and a present one adds no empty
        // record after it.
        QTest::newRow("lf without final line end")
            << QByteArray("a,b\n1,2") << std::vector<CsvRow>{{"a", "b"}, {"1", "2"}};
        QTest::newRow("lone cr") << QByteArray("a\r1") << std::vector<CsvRow>{{"a"}, {"1"}};
        QTest::newRow("byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBFSymbol,Date\r\n") << std::vector<CsvRow>{{"Symbol", "Date"}};
        // Inside quotes the comma is data and a doubled quote stands for one, so the six cells'
        // worth of punctuation collapses to 1,234.50 and say "hi".
        QTest::newRow("quoted comma and doubled quote")
            << QByteArray("\"1,234.50\",\"say \"\"hi\"\"\"\r\n")
            << std::vector<CsvRow>{{"1,234.50", "say \"hi\""}};
        QTest::newRow("line break inside quotes")
            << QByteArray("\"two\r\nlines\",x\n") << std::vector<CsvRow>{{"two\r\nlines", "x"}};
        // Two commas separate three fields, so a line of bare commas keeps its column count.
        QTest::newRow("empty fields") << QByteArray(",,\n") << std::vector<CsvRow>{{"", "", ""}};
        QTest::newRow("trailing comma at end of text")
            << QByteArray("a,") << std::vector<CsvRow>{{"a", ""}};
        // A blank line gives a row with zero fields, whereas a quoted empty field gives a row with
        // one empty field. The writer has to keep the two apart.
        QTest::newRow("blank line is a row without fields")
            << QByteArray("a\n\nb\n") << std::vector<CsvRow>{{"a"}, {}, {"b"}};
        QTest::newRow("quoted empty field") << QByteArray("\"\"\n") << std::vector<CsvRow>{{""}};
        // A quote opens a quoted field only at the field's start; here it follows the 5 and is
        // plain text.
        QTest::newRow("quote inside unquoted text kept")
            << QByteArray("5\" pipe,x\n") << std::vector<CsvRow>{{"5\" pipe", "x"}};
        QTest::newRow("text after closing quote kept")
            << QByteArray("\"ab\"c,d\n") << std::vector<CsvRow>{{"abc", "d"}};
        // With no closing quote the line feed belongs to the field, so the rest of the text
        // becomes one cell instead of a new record.
        QTest::newRow("unterminated quote runs to the end")
            << QByteArray("x,\"open\nstill") << std::vector<CsvRow>{{"x", "open\nstill"}};
        QTest::newRow("blanks are part of the field")
            << QByteArray(" a , b \n") << std::vector<CsvRow>{{" a ", " b "}};
        QTest::newRow("utf-8 untouched")
            << QByteArray("Lahore — Karachi,₨\n") << std::vector<CsvRow>{{"Lahore — Karachi", "₨"}};
    }
    void parses_records() {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<CsvRow>, expected);
        const auto rows = parse_csv(std::string_view(text.constData(), text.size()));
        // The readable form is compared first because its mismatch prints both texts. The exact
        // comparison must follow, since different rows can read alike: no rows at all and one row
        // without fields both describe as an empty string.
        QCOMPARE(describe(rows), describe(expected));
        QCOMPARE(rows, expected);
    }

    void writes_standard_quoting() {
        QCOMPARE(csv_field("plain"), std::string("plain"));
        QCOMPARE(csv_field("1,234"), std::string("\"1,234\""));
        QCOMPARE(csv_field("say \"hi\""), std::string("\"say \"\"hi\"\"\""));
        QCOMPARE(csv_field("two\nlines"), std::string("\"two\nlines\""));
        // A lone carriage return needs quotes too, because the parser ends a record at one.
        QCOMPARE(csv_field("cr\ronly"), std::string("\"cr\ronly\""));
        QCOMPARE(csv_line({"a", "", "b,c"}), std::string("a,,\"b,c\"\r\n"));
        QCOMPARE(csv_line({"a", "b"}, "\n"), std::string("a,b\n"));
        // A lone empty field must not turn into a blank line that reads back as nothing.
        QCOMPARE(csv_line({""}), std::string("\"\"\r\n"));
        QCOMPARE(csv_line({}), std::string("\r\n"));
    }

    void defuses_formula_cells_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("formula") << "=1+2"
                                 << "'=1+2";
        QTest::newRow("plus") << "+92 300"
                              << "'+92 300";
        QTest::newRow("at") << "@cmd"
                            << "'@cmd";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("carriage return") << "\r=1"
                                         << "'\r=1";
        QTest::newRow("minus then letter") << "-x"
                                           << "'-x";
        QTest::newRow("minus then formula") << "-=A1"
                                            << "'-=A1";
        // For a leading minus the next character decides: a letter, an equals sign or a blank gets
        // the apostrophe, while a digit, a second minus or nothing leaves the cell alone.
        QTest::newRow("minus then blank") << "- 3"
                                          << "'- 3";
        QTest::newRow("negative number") << "-1.25"
                                         << "-1.25";
        QTest::newRow("negative percent") << "-2.35%"
                                          << "-2.35%";
        QTest::newRow("rank drop") << "-5 rank drop"
                                   << "-5 rank drop";
        QTest::newRow("no value") << "--"
                                  << "--";
        QTest::newRow("lone minus") << "-"
                                    << "-";
        QTest::newRow("inside is fine") << "a=b"
                                        << "a=b";
        // The blank comes first, so the equals sign behind it does not trigger the apostrophe.
        QTest::newRow("leading blank") << " =1"
                                       << " =1";
        QTest::newRow("empty") << ""
                               << "";
    }
    void defuses_formula_cells() {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QCOMPARE(QString::fromStdString(defused_csv_cell(cell.toStdString())), written);
    }

    void undefusing_takes_off_only_the_added_apostrophe_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("read");
        QTest::newRow("defused formula") << "'=SUM(A1)"
                                         << "=SUM(A1)";
        QTest::newRow("defused minus word") << "'-x"
                                            << "-x";
        // The apostrophe goes only when the text behind it is one that defusing would have marked.
        // Since -1.25 is written unmarked, this apostrophe belongs to the data and stays.
        QTest::newRow("apostrophe before a number") << "'-1.25"
                                                    << "'-1.25";
        QTest::newRow("apostrophe before text") << "'quoted"
                                                << "'quoted";
        QTest::newRow("lone apostrophe") << "'"
                                         << "'";
        QTest::newRow("plain") << "=1"
                               << "=1";
    }
    void undefusing_takes_off_only_the_added_apostrophe() {
        QFETCH(QString, cell);
        QFETCH(QString, read);
        QCOMPARE(QString::fromStdString(undefused_csv_cell(cell.toStdString())), read);
    }

    void stream_writer_starts_with_the_mark_when_asked() {
        std::ostringstream with_mark;
        CsvWriter(with_mark).write_row({"Symbol", "Date"});
        // The hex escape ends at the S because S is no hex digit. A header starting with A to F
        // would be swallowed by the escape and need a split literal.
        QCOMPARE(with_mark.str(), std::string("\xEF\xBB\xBFSymbol,Date\r\n"));

        std::ostringstream plain;
        CsvWriter writer(plain, false, "\n");
        writer.write_row({"a"});
        writer.write_row({"b"});
        QCOMPARE(plain.str(), std::string("a\nb\n"));
    }

    void file_round_trip() {
        const std::vector<CsvRow> rows{{"Symbol", "Message"},
                                       {"HBL", "crossed 101.5, \"strong\"\r\nvolume"},
                                       {""},
                                       {"ÖGDC", ""}};
        // The out folder does not exist yet, so the write has to create it.
        const fs::path file = dir() / "out" / "round.csv";
        write_csv_file(file, rows);
        const std::string bytes = read_file_bytes(file);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test on the raw bytes.
        QVERIFY(bytes.rfind("\xEF\xBB\xBFSymbol,Message\r\n", 0) == 0);
        QVERIFY(!fs::exists(fs::path(file.string() + ".tmp")));
        // The mark must be dropped on reading, or the first cell would no longer equal Symbol.
        QCOMPARE(read_csv_file(file), rows);

        // Writing again replaces the file rather than appending to it.
        write_csv_file(file, {{"only"}}, false, "\n");
        QCOMPARE(read_file_bytes(file), std::string("only\n"));
    }

    void utf8_validation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("Symbol,Date") << true;
        QTest::newRow("two, three and four bytes") << QByteArray("é—😀") << true;
        QTest::newRow("latin-1 byte") << QByteArray("caf\xE9") << false;
        // C0 AF carries the bits of 2F, a slash, in two bytes where one suffices; UTF-8 permits
        // only the shortest form.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
        // ED A0 80 decodes to D800, the first surrogate, which is not a character of its own.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // The bits add up to 110000 hex, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xE2\x80") << false;
        QTest::newRow("stray continuation") << QByteArray("\x80") << false;
    }
    void utf8_validation() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_utf8(std::string_view(bytes.constData(), bytes.size())), valid);
    }

    void file_errors_name_the_file() {
        const fs::path missing = dir() / "missing.csv";
        try {
            read_csv_file(missing);
            // Reached only when nothing was thrown; QFAIL then records the failure and leaves the
            // slot.
            QFAIL("a missing file must raise");
        } catch (const std::runtime_error& e) {
            QVERIFY(std::string(e.what()).find(missing.string()) != std::string::npos);
        }

        const fs::path latin1 = dir() / "latin1.csv";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the read.
        std::ofstream(latin1, std::ios::binary) << "Symbol,Name\r\nHBL,caf\xE9\r\n";
        try {
            read_csv_file(latin1);
            QFAIL("a file that is not UTF-8 must raise");
        } catch (const std::runtime_error& e) {
            QVERIFY(std::string(e.what()).find("UTF-8") != std::string::npos);
        }

        QVERIFY_THROWS_EXCEPTION(std::runtime_error, read_csv_file(dir()));
    }
};

QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
