// The dashboard's forgiving readers of market-row fields.

#include "core/row_values.h"

#include <QtTest>

#include <limits>

using nlohmann::ordered_json;
using namespace row_values;

namespace {
// Values are written as JSON text in the tables so texts, whole numbers, reals and null can sit
// side by side: "\"12\"" is the text 12, "12" the number.
ordered_json value_of(const QString& json) {
    // The parser throws on text that is not JSON, and empty text is not JSON, so a table row that
    // means "no such field" has to be caught before this call.
    return ordered_json::parse(json.toStdString());
}
}  // namespace

// Qt Test runs the private slots as tests; a slot with a partner ending in _data runs once per row
// of that table, and QFETCH picks the row's columns by name. The rule behind the cases is that
// unreadable input gives a plain default (0.0, the caller's fallback, "--" or "0") and does not
// throw.
class TestRowValues : public QObject {
    Q_OBJECT
private slots:
    void float_reads_forgivingly_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("expected");
        // The percent sign is dropped, not applied: the result is 1234.5, not 12.345.
        QTest::newRow("signed percent with commas") << "\"+1,234.5%\"" << 1234.5;
        QTest::newRow("negative percent") << "\"-3.25%\"" << -3.25;
        QTest::newRow("padded") << "\"  42 \"" << 42.0;
        QTest::newRow("placeholder") << "\"--\"" << 0.0;
        QTest::newRow("empty text") << "\"\"" << 0.0;
        QTest::newRow("words") << "\"n/a\"" << 0.0;
        // Common text-to-double conversions accept "inf" as infinity, so a reader built on one
        // needs its own check to give 0.0 here.
        QTest::newRow("not finite") << "\"inf\"" << 0.0;
        QTest::newRow("null") << "null" << 0.0;
        QTest::newRow("boolean") << "true" << 0.0;
        QTest::newRow("whole number") << "7" << 7.0;
        QTest::newRow("real") << "-0.5" << -0.5;
    }
    void float_reads_forgivingly() {
        QFETCH(QString, json);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a small relative difference, but against an expected 0.0 that
        // allowance shrinks to nothing, so the default rows match only a zero.
        QCOMPARE(_float(value_of(json)), expected);
    }

    void row_readers_pick_fields() {
        const MarketRow row = {
            {"% Move", "0"}, {"Move %", "--"}, {"Percent Move", "+2.5%"}, {"Current", "1,020.50"}};
        QCOMPARE(_num(row, "Current"), 1020.5);
        // A field the row lacks reads the same as an unreadable one, so a caller cannot tell
        // either from a real zero.
        QCOMPARE(_num(row, "Score"), 0.0);
        // Zeros and unreadable values are passed over; a field the row lacks is skipped.
        QCOMPARE(_first_number(row, {"% Move", "Missing", "Move %", "Percent Move"}), 2.5);
        // "0" and "--" both fail to count as a number found, so the search runs out and gives 0.0,
        // as it does for an empty list of names.
        QCOMPARE(_first_number(row, {"% Move", "Move %"}), 0.0);
        QCOMPARE(_first_number(row, {}), 0.0);
        // A row that is not an object reads as empty rather than throwing.
        const MarketRow not_a_row = ordered_json::array({1, 2});
        QCOMPARE(_num(not_a_row, "Current"), 0.0);
        QCOMPARE(_first_number(not_a_row, {"Current"}), 0.0);
        QCOMPARE(_rank_value(not_a_row, 4), 4);
    }

    void rank_value_truncates_or_falls_back_data() {
        QTest::addColumn<QString>("rank");  // JSON of the "Rank" field; empty: no field at all
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("expected");
        QTest::newRow("real text truncated") << "\"12.7\"" << 3 << 12;
        // Truncation goes toward zero: -2.9 gives -2, where rounding down would give -3.
        QTest::newRow("negative truncated toward zero") << "\"-2.9\"" << 3 << -2;
        QTest::newRow("thousands") << "\"1,204\"" << 3 << 1204;
        QTest::newRow("whole number") << "5" << 3 << 5;
        QTest::newRow("real number") << "8.99" << 3 << 8;
        QTest::newRow("missing") << "" << 9 << 9;
        QTest::newRow("null") << "null" << 9 << 9;
        QTest::newRow("words") << "\"first\"" << 9 << 9;
        // Stricter than _float, which drops the percent sign: here "12%" is unreadable as a whole
        // and the fallback 9 is expected, not 12.
        QTest::newRow("percent is no rank") << "\"12%\"" << 9 << 9;
        // 1e12 is a good number but far beyond a 32-bit int, whose top is 2147483647. Converting
        // it unchecked would be undefined behaviour in C++, so the range has to be tested before
        // the cast.
        QTest::newRow("too large for a rank") << "\"1e12\"" << 9 << 9;
        QTest::newRow("unreadable with zero fallback") << "\"--\"" << 0 << 0;
    }
    void rank_value_truncates_or_falls_back() {
        QFETCH(QString, rank);
        QFETCH(int, fallback);
        QFETCH(int, expected);
        MarketRow row = {{"Symbol", "OGDC"}};
        // An empty column leaves "Rank" out of the row; "null" puts the field in with a null
        // value. Both must end in the fallback.
        if (!rank.isEmpty())
            row["Rank"] = value_of(rank);
        QCOMPARE(_rank_value(row, fallback), expected);
    }

    void display_texts_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << "null"
                              << "--";
        QTest::newRow("empty text") << "\"\""
                                    << "--";
        QTest::newRow("nan text") << "\"nan\""
                                  << "--";
        QTest::newRow("NaN text") << "\"NaN\""
                                  << "--";
        QTest::newRow("text as it is") << "\"Near Breakout\""
                                       << "Near Breakout";
        // Only a truly empty text becomes "--"; a single blank is not trimmed away first.
        QTest::newRow("blank text kept") << "\" \""
                                         << " ";
        QTest::newRow("whole number") << "100"
                                      << "100";
        // The parser keeps 100 as a whole number and 100.0 as a real, and the display keeps them
        // apart by the ".0".
        QTest::newRow("whole real") << "100.0"
                                    << "100.0";
        QTest::newRow("real") << "12.5"
                              << "12.5";
        // The fewest digits that read back as the same double: 0.1, not 0.10000000000000001.
        QTest::newRow("shortest form") << "0.1"
                                       << "0.1";
        QTest::newRow("negative real") << "-3.75"
                                       << "-3.75";
        QTest::newRow("large real stays fixed") << "150000.0"
                                                << "150000.0";
        QTest::newRow("small real stays fixed") << "0.00012"
                                                << "0.00012";
        // Six significant digits, the usual default of C++ streams, would cut this to 1234.57.
        QTest::newRow("long fraction") << "1234.5678901234"
                                       << "1234.5678901234";
    }
    void display_texts() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(_display(value_of(json))), expected);
    }

    // JSON has no spelling for NaN or for a broken byte, so these values are built directly and
    // not through value_of.
    void display_of_values_json_cannot_spell() {
        QCOMPARE(_display(ordered_json(std::numeric_limits<double>::quiet_NaN())), "--");
        // Broken UTF-8 inside a nested text must not throw out of a table refresh.
        const ordered_json nested = ordered_json::array({std::string("\xff")});
        // A nested value is shown as compact JSON. The lone byte FF becomes U+FFFD, which is EF BF
        // BD in UTF-8; the JSON library's default strict output would throw on it.
        QCOMPARE(QString::fromStdString(_display(nested)), QString::fromUtf8("[\"\xef\xbf\xbd\"]"));
    }

    void format_volume_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // Cut, not rounded: 1234567.9 would otherwise show as 1,234,568.
        QTest::newRow("real truncated") << "1234567.9"
                                        << "1,234,567";
        QTest::newRow("text with separators") << "\"12,345,678\""
                                              << "12,345,678";
        QTest::newRow("small") << "\"999\""
                               << "999";
        QTest::newRow("negative") << "\"-1500.8\""
                                  << "-1,500";
        QTest::newRow("no digits") << "\"--\""
                                   << "0";
        QTest::newRow("words") << "\"heavy\""
                               << "0";
        QTest::newRow("percent is no volume") << "\"12%\""
                                              << "0";
        QTest::newRow("null") << "null"
                              << "0";
        // 1e30 is past the largest 64-bit whole number, about 9.2e18, so it must be refused before
        // any conversion.
        QTest::newRow("beyond whole numbers") << "1e30"
                                              << "0";
    }
    void format_volume() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(_format_volume(value_of(json))), expected);
    }
};

// No application object is made, as nothing here needs an event loop. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestRowValues)
#include "test_row_values.moc"
