// One scan row built from the three readings, the table's filters and its cell texts.

#include "analysis/indicator_scan.h"

#include <QTest>

using nlohmann::ordered_json;

namespace {

// Copies each key and value into a ScanResult, so the filter table can describe a row with just
// the keys its case needs.
ScanResult result_with(ordered_json fields) {
    // Starting from object() matters for an empty input: the loop then adds nothing and the result
    // is still an object, not null.
    ScanResult result = ScanResult::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        result[it.key()] = it.value();
    return result;
}

}  // namespace

// Qt's metatype system must know both types before they can be columns of a data table. The macro
// has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(ordered_json)
Q_DECLARE_METATYPE(ScanFilter)

class TestIndicatorScan : public QObject {
    Q_OBJECT
private slots:
    // Checks the merged row as a whole: which keys it has, in which order, and what fills the gaps
    // when the market row lacks a field.
    void result_keeps_row_fields_then_engine_keys_in_order() {
        // Rank, Current and Change % are left out to bring out their defaults. The padded texts
        // show the clean-up: " luck " becomes "LUCK", while the company name is trimmed but keeps
        // its case.
        const MarketRow row{
            {"Symbol", " luck "}, {"Company Name", "  Lucky Cement "}, {"Volume", "1,000"}};
        const SmartRSIResult smart{
            {"RSI", "41.2"}, {"RSI Value", 41.2}, {"Smart RSI Signal", "RSI WATCH"}};
        // This reading and the trend are still building, so the combined confirmation is expected
        // to be BUILDING DATA although the smart RSI already has a signal.
        const HilegaMilegaResult hm{{"HM RSI", "--"}, {"HM Signal", "BUILDING DATA"}};
        const TrendResult trend{{"ADX", nullptr}, {"ADX Trend", "BUILDING"}, {"Trend Bars", 3}};
        const ScanResult result = make_scan_result(row, 7, smart, hm, trend);

        std::vector<std::string> keys;
        for (auto it = result.begin(); it != result.end(); ++it)
            keys.push_back(it.key());
        // Five row fields come first, then the keys of smart, hm and trend in their own order,
        // then the confirmation. Volume is in the market row but must not appear here.
        const std::vector<std::string> expected = {"Rank",         "Symbol",
                                                   "Company Name", "Current",
                                                   "Change %",     "RSI",
                                                   "RSI Value",    "Smart RSI Signal",
                                                   "HM RSI",       "HM Signal",
                                                   "ADX",          "ADX Trend",
                                                   "Trend Bars",   "Combined Confirmation"};
        QCOMPARE(keys, expected);
        QCOMPARE(result["Rank"].get<long long>(), 7LL);  // position stands in for a missing rank
        QCOMPARE(result["Symbol"].get<std::string>(), std::string("LUCK"));
        QCOMPARE(result["Company Name"].get<std::string>(), std::string("Lucky Cement"));
        // The defaults differ in type: a missing price becomes the text "--", a missing change the
        // number 0.
        QCOMPARE(result["Current"].get<std::string>(), std::string("--"));
        QCOMPARE(result["Change %"].get<int>(), 0);
        QCOMPARE(result["Combined Confirmation"].get<std::string>(), std::string("BUILDING DATA"));

        // With its own rank the row keeps 3 although position 9 is passed. Price and change keep
        // their types too: 101.5 stays a number, "-1.2" stays text.
        const MarketRow ranked{
            {"Rank", 3}, {"Symbol", "OGDC"}, {"Current", 101.5}, {"Change %", "-1.2"}};
        const ScanResult second = make_scan_result(ranked, 9, smart, hm, trend);
        QCOMPARE(second["Rank"].get<int>(), 3);
        QCOMPARE(second["Current"].get<double>(), 101.5);
        QCOMPARE(second["Change %"].get<std::string>(), std::string("-1.2"));
    }

    // Each case holds only the keys its filter is tested on, so the filters must also cope with
    // rows where the other keys are absent.
    void filters_data() {
        QTest::addColumn<ordered_json>("fields");
        QTest::addColumn<ScanFilter>("filter");
        QTest::addColumn<bool>("passes");
        QTest::newRow("oversold: RSI 0.0 is a real reading")
            << ordered_json{{"RSI Value", 0.0}} << ScanFilter::oversold_rsi << true;
        QTest::newRow("oversold: 30 included")
            << ordered_json{{"RSI Value", 30.0}} << ScanFilter::oversold_rsi << true;
        QTest::newRow("oversold: 30.01")
            << ordered_json{{"RSI Value", 30.01}} << ScanFilter::oversold_rsi << false;
        // A null or absent RSI must not be read as 0, or rows without a reading would pass as
        // oversold.
        QTest::newRow("oversold: no RSI")
            << ordered_json{{"RSI Value", nullptr}} << ScanFilter::oversold_rsi << false;
        QTest::newRow("oversold: key missing")
            << ordered_json::object() << ScanFilter::oversold_rsi << false;
        QTest::newRow("near 50: 45")
            << ordered_json{{"RSI Value", 45.0}} << ScanFilter::near_rsi_50 << true;
        QTest::newRow("near 50: 55.5")
            << ordered_json{{"RSI Value", 55.5}} << ScanFilter::near_rsi_50 << false;
        // One building signal is enough: the smart RSI says NEUTRAL here, yet the row passes
        // because of the HM signal.
        QTest::newRow("building: HM only")
            << ordered_json{{"Smart RSI Signal", "NEUTRAL"}, {"HM Signal", "BUILDING DATA"}}
            << ScanFilter::building_data << true;
        QTest::newRow("building: neither")
            << ordered_json{{"Smart RSI Signal", "RSI WATCH"}, {"HM Signal", "NEUTRAL"}}
            << ScanFilter::building_data << false;
        QTest::newRow("rsi watch")
            << ordered_json{{"Smart RSI Signal", "RSI WATCH"}} << ScanFilter::rsi_watch << true;
        QTest::newRow("bullish hm: recovery") << ordered_json{{"HM Signal", "EARLY RECOVERY"}}
                                              << ScanFilter::bullish_hilega_milega << true;
        QTest::newRow("bullish hm: neutral")
            << ordered_json{{"HM Signal", "NEUTRAL"}} << ScanFilter::bullish_hilega_milega << false;
        QTest::newRow("bearish hm: weakening") << ordered_json{{"HM Signal", "MOMENTUM WEAKENING"}}
                                               << ScanFilter::bearish_hilega_milega << true;
        QTest::newRow("confirmed momentum")
            << ordered_json{{"Combined Confirmation", "STRONG MOMENTUM CONFIRMED"}}
            << ScanFilter::confirmed_momentum << true;
        QTest::newRow("early recovery")
            << ordered_json{{"Combined Confirmation", "EARLY RECOVERY CONFIRMED"}}
            << ScanFilter::early_recovery << true;
        QTest::newRow("wait: weak trend")
            << ordered_json{{"Combined Confirmation", "WEAK TREND — WAIT"}}
            << ScanFilter::mixed_wait << true;
        QTest::newRow("wait: mixed") << ordered_json{{"Combined Confirmation", "MIXED — WAIT"}}
                                     << ScanFilter::mixed_wait << true;
        // Still gathering data is not a wait verdict, so this text is refused while both WAIT
        // texts above pass.
        QTest::newRow("wait: building") << ordered_json{{"Combined Confirmation", "BUILDING DATA"}}
                                        << ScanFilter::mixed_wait << false;
        QTest::newRow("all results") << ordered_json::object() << ScanFilter::all_results << true;
    }
    // Runs once per row of filters_data(). The names and types fetched here must match the columns
    // declared there.
    void filters() {
        QFETCH(ordered_json, fields);
        QFETCH(ScanFilter, filter);
        QFETCH(bool, passes);
        QCOMPARE(passes_scan_filter(result_with(fields), filter), passes);
    }

    // Titles are looked up by the enum's integer value, so a new or moved enumerator needs its
    // title at the same position. The count and two positions are checked.
    void filter_titles_follow_the_enum() {
        const auto& titles = scan_filter_titles();
        QCOMPARE(titles.size(), std::size_t(10));
        QCOMPARE(titles[static_cast<int>(ScanFilter::oversold_rsi)], std::string("Oversold RSI"));
        QCOMPARE(titles[static_cast<int>(ScanFilter::mixed_wait)], std::string("Mixed / Wait"));
    }

    // Each case follows a value through two steps: JSON to cell text, then cell text to the number
    // used for sorting.
    void cell_text_data() {
        QTest::addColumn<ordered_json>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("sorts_as");
        QTest::newRow("whole number") << ordered_json(23) << "23" << 23.0;
        QTest::newRow("real") << ordered_json(101.5) << "101.5" << 101.5;
        QTest::newRow("whole real keeps a decimal") << ordered_json(12.0) << "12.0" << 12.0;
        // The sum is not exactly 0.3 in binary, and 17 significant digits are needed to read the
        // same double back. A shorter text would lose the difference.
        QTest::newRow("shortest form")
            << ordered_json(0.1 + 0.2) << "0.30000000000000004" << 0.30000000000000004;
        QTest::newRow("null") << ordered_json(nullptr) << "--" << 0.0;
        // The shown text keeps its comma and percent sign; they are dropped only for sorting,
        // which gives 1234.5.
        QTest::newRow("text with commas and percent")
            << ordered_json("1,234.5%") << "1,234.5%" << 1234.5;
        QTest::newRow("unreadable text") << ordered_json("n/a") << "n/a" << 0.0;
        // Sorting works on the text "True", which holds no number, so it gives 0 and not 1.
        QTest::newRow("bool") << ordered_json(true) << "True" << 0.0;
    }
    void cell_text() {
        QFETCH(ordered_json, value);
        QFETCH(QString, text);
        QFETCH(double, sorts_as);
        const std::string shown = scan_cell_text(value);
        QCOMPARE(QString::fromStdString(shown), text);
        // The sort number is taken from the shown text, not from the JSON value, so a change in
        // the cell format can change the sort order.
        QCOMPARE(scan_sort_number(shown), sorts_as);
    }
};

// These tests need no application object or event loop. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestIndicatorScan)
#include "test_indicator_scan.moc"
