// The forgiving number readers and the display helpers built on them.

#include "core/numbers.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <cmath>

// Checks how loosely written numbers are read and how numbers are rounded and turned into display
// text. Each slot is driven by a table from its _data partner and holds no state between rows.
// Readers are compared by value and formatters by exact text, and the last test runs two reading
// rules over the same JSON values to pin down where they differ. The metatype declaration lets
// those JSON values be table columns.
Q_DECLARE_METATYPE(nlohmann::ordered_json)

class TestNumbers : public QObject {
    Q_OBJECT
private slots:
    void clean_number_reads_cells_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("thousands") << "1,234,567" << 1234567.0;
        // The percent sign is dropped without dividing by 100.
        QTest::newRow("percent") << "-1.25%" << -1.25;
        QTest::newRow("plus sign") << "+3.50" << 3.5;
        QTest::newRow("padded") << "  12.5 \t" << 12.5;
        // In the UTF-8 text handed to the reader each no-break space is two bytes, C2 A0, so
        // trimming single ASCII blanks would not be enough.
        QTest::newRow("no-break spaces") << "\u00a012.5\u00a0" << 12.5;
        QTest::newRow("dash") << "-" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("brackets") << "(1.25)" << 0.0;
        QTest::newRow("words") << "abc" << 0.0;
        // The whole text must be a number; a valid beginning such as 12 does not count. Unreadable
        // text gives 0, which a caller cannot tell from a real zero.
        QTest::newRow("trailing junk") << "12abc" << 0.0;
        QTest::newRow("two signs") << "+-1" << 0.0;
        QTest::newRow("not finite") << "inf" << 0.0;
        QTest::newRow("not a number") << "nan" << 0.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
    }
    void clean_number_reads_cells() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(clean_number(text.toStdString()), expected);
    }

    void thousands_data() {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0LL << "0";
        QTest::newRow("three digits") << 999LL << "999";
        QTest::newRow("four digits") << 1000LL << "1,000";
        QTest::newRow("seven digits") << 1234567LL << "1,234,567";
        QTest::newRow("negative") << -1234567LL << "-1,234,567";
        // This value has no positive counterpart in 64 bits, so plainly negating it before
        // grouping the digits would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qlonglong>::min()
                                  << "-9,223,372,036,854,775,808";
    }
    void thousands() {
        QFETCH(qlonglong, value);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(format_thousands(value)), expected);
    }

    void rounding_halves_to_even_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("62.5") << 62.5 << 0 << 62.0;
        QTest::newRow("63.5") << 63.5 << 0 << 64.0;
        QTest::newRow("-2.5") << -2.5 << 0 << -2.0;
        // An eighth is exact in binary, so this is a true tie: 12.5 hundredths goes to the even
        // 12, while 37.5 in the next row goes to 38.
        QTest::newRow("0.125 to 2") << 0.125 << 2 << 0.12;
        QTest::newRow("0.375 to 2") << 0.375 << 2 << 0.38;
        // The nearest double to 2.675 lies slightly under it, so this is no tie and the lower
        // neighbour is simply closer.
        QTest::newRow("binary below half") << 2.675 << 2 << 2.67;
        QTest::newRow("three places") << 5.0005 << 3 << 5.0;
    }
    void rounding_halves_to_even() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a tiny relative difference, so this checks the value and not its
        // last bit.
        QCOMPARE(round_half_even(value, decimals), expected);
    }

    // The store rule and the stricter comma-only rule over the same record values: where they
    // part is what tells a rank or volume cell from an unreadable one.
    void decimal_texts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("with_sign");
        QTest::addColumn<bool>("thousands");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact tie down to even") << 0.125 << 2 << false << false << "0.12";
        QTest::newRow("exact tie up to even") << 0.375 << 2 << false << false << "0.38";
        QTest::newRow("signed tie") << 0.125 << 2 << true << false << "+0.12";
        QTest::newRow("negative tie") << -2.5 << 0 << false << false << "-2";
        QTest::newRow("below the half") << 2.675 << 2 << false << false << "2.67";
        QTest::newRow("above the half") << 1.005000001 << 2 << false << false << "1.01";
        QTest::newRow("grouped tie") << 1234567.125 << 2 << false << true << "1,234,567.12";
        // Grouping has to follow rounding: 999.5 ties to the even 1000, and only then is there a
        // fourth digit to separate.
        QTest::newRow("grouped small") << 999.5 << 0 << false << true << "1,000";
        QTest::newRow("grouped signed") << 1234.5 << 2 << true << true << "+1,234.50";
        QTest::newRow("negative grouped") << -1234.5 << 2 << true << true << "-1,234.50";
        QTest::newRow("zero signed") << 0.0 << 2 << true << false << "+0.00";
        // The sign comes from the value before rounding, so a tiny negative keeps its minus even
        // though the digits are all zero.
        QTest::newRow("rounds to zero keeps its sign") << -0.001 << 2 << true << false << "-0.00";
        // This is beyond the 64-bit integer range of about 9.2e18, so the grouping cannot go
        // through an integer of that size.
        QTest::newRow("huge") << 1e20 << 2 << false << true << "100,000,000,000,000,000,000.00";
        // Asking for a sign puts no plus before nan.
        QTest::newRow("nan") << std::nan("") << 2 << true << false << "nan";
        QTest::newRow("minus infinity") << -HUGE_VAL << 2 << false << false << "-inf";
    }
    void decimal_texts() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, with_sign);
        QFETCH(bool, thousands);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(format_decimal(value, decimals, with_sign, thousands)),
                 expected);
        // The style form writes the same text.
        QCOMPARE(decimal_text(
                     value, {.decimals = decimals, .with_sign = with_sign, .thousands = thousands}),
                 expected);
    }

    // The two options only the style form has: the unsigned zero and non-finite values as 0.
    void decimal_style_options_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("unsigned_zero");
        QTest::addColumn<bool>("non_finite_as_zero");
        QTest::addColumn<QString>("expected");  // signed, two places
        // The option looks at the rounded result: -0.004 becomes zero at two places and so takes
        // the plus. Three rows on, -0.005001 rounds to -0.01 and keeps its minus.
        QTest::newRow("negative rounding to zero") << -0.004 << true << false << "+0.00";
        QTest::newRow("negative zero") << -0.0 << true << false << "+0.00";
        QTest::newRow("kept minus without the option") << -0.004 << false << false << "-0.00";
        QTest::newRow("a real negative keeps its minus") << -0.005001 << true << false << "-0.01";
        QTest::newRow("an eighth of a cent") << -0.00125 << true << false << "+0.00";
        QTest::newRow("nan as zero") << std::nan("") << false << true << "+0.00";
        QTest::newRow("infinity as zero") << HUGE_VAL << true << true << "+0.00";
        QTest::newRow("nan without the option") << std::nan("") << true << false << "nan";
    }
    void decimal_style_options() {
        QFETCH(double, value);
        QFETCH(bool, unsigned_zero);
        QFETCH(bool, non_finite_as_zero);
        QFETCH(QString, expected);
        // No decimals are given, so the expected texts also fix the style's default of two places.
        QCOMPARE(decimal_text(value, {.with_sign = true,
                                      .unsigned_zero = unsigned_zero,
                                      .non_finite_as_zero = non_finite_as_zero}),
                 expected);
    }

    void record_value_rules_data() {
        QTest::addColumn<nlohmann::ordered_json>("value");
        QTest::addColumn<double>("store");    // clean_float_value
        // The marker -1 works only while no row holds a text that really reads as -1.
        QTest::addColumn<double>("grouped");  // parse_grouped_real of the text, -1 for none
        QTest::newRow("grouped text") << nlohmann::ordered_json("1,250.50") << 1250.5 << 1250.5;
        QTest::newRow("number") << nlohmann::ordered_json(1250.5) << 1250.5 << 1250.5;
        QTest::newRow("whole number") << nlohmann::ordered_json(12) << 12.0 << 12.0;
        QTest::newRow("percent") << nlohmann::ordered_json("12%") << 12.0 << -1.0;
        QTest::newRow("plus sign") << nlohmann::ordered_json("+3") << 3.0 << 3.0;
        // The store rule takes this as -3, while the grouped rule rejects it. Clean_number above
        // gives 0 for the same pattern, so the readers are not interchangeable.
        QTest::newRow("two signs") << nlohmann::ordered_json("+-3") << -3.0 << -1.0;
        QTest::newRow("words") << nlohmann::ordered_json("n/a") << 0.0 << -1.0;
        // A default-constructed JSON value is null.
        QTest::newRow("null") << nlohmann::ordered_json() << 0.0 << -1.0;
        QTest::newRow("boolean") << nlohmann::ordered_json(true) << 0.0 << -1.0;
    }
    void record_value_rules() {
        QFETCH(nlohmann::ordered_json, value);
        QFETCH(double, store);
        QFETCH(double, grouped);
        QCOMPARE(clean_float_value(value), store);
        // The value is first turned into text and then parsed, so JSON numbers and strings go
        // through the same rule. An empty result becomes the marker.
        QCOMPARE(parse_grouped_real(number_text(value)).value_or(-1.0), grouped);
    }
};

// Supplies a main with a core application only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestNumbers)
#include "test_numbers.moc"
