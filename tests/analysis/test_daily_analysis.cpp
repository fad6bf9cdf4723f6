// The daily candle analysis: every reading of the record on small hand-built candle series, and
// analyze_symbol over a real candle database and 52-week file in a temporary folder.

#include "analysis/daily_analysis.h"
#include "core/json_file.h"
#include "storage/daily_candle_store.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Series = std::vector<double>;
using Volumes = std::vector<long long>;
using Candles = std::vector<DailyCandle>;
using Zones = std::vector<PriceZone>;
using OptionalReal = std::optional<double>;

// QTest carries table columns through QVariant, so these column types have to be declared as
// metatypes. The aliases above give addColumn, QFETCH and this macro one short name per type.
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(Volumes)
Q_DECLARE_METATYPE(Candles)
Q_DECLARE_METATYPE(Zones)
Q_DECLARE_METATYPE(OptionalReal)
Q_DECLARE_METATYPE(ordered_json)

namespace {

// NaN compares unequal to everything, itself included, so results that come from it are checked
// through all_finite, a null or a replacement value and never by equality with it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Plain calendar days counted from 1 January 2025, weekends included: index 0 is 2025-01-01 and
// index 31 is 2025-02-01. ISO dates sort as text in date order, so a higher index is also a later
// candle in the store.
std::string date_of(int index) {
    return QDate(2025, 1, 1).addDays(index).toString(Qt::ISODate).toStdString();
}

// The index only picks the date. Tests that leave it at 0 give several candles the same date and
// rest on their order in the vector alone.
DailyCandle make_candle(double open, double high, double low, double close, long long volume = 1000,
                        int index = 0) {
    // Positional, so it has to follow the member order of DailyCandle; four neighbouring doubles
    // would swap places without a word from the compiler.
    return DailyCandle{date_of(index),  open, high, low, close, volume, SOURCE_DOWNLOAD,
                       QUALITY_IMPORTED};
}

// One candle per close with open = high = low = close: only the closes say anything.
Candles from_closes(const Series& closes, long long volume = 1000) {
    // A flat candle has no range of its own, but its true range against the previous close still
    // grows when the closes move.
    Candles candles;
    for (std::size_t k = 0; k < closes.size(); ++k) {
        const double c = closes[k];
        candles.push_back(make_candle(c, c, c, c, volume, static_cast<int>(k)));
    }
    return candles;
}

// Both ends are included: counting(1, 20) gives twenty values and counting(20, 1, -1) the same
// ones downwards. The step must not be 0, since v would then stand still. The whole-number steps
// used here are exact in a double, so the last value is not lost to rounding.
Series counting(double from, double to, double step = 1.0) {
    Series values;
    if (step > 0) {
        for (double v = from; v <= to; v += step)
            values.push_back(v);
    } else {
        for (double v = from; v >= to; v += step)
            values.push_back(v);
    }
    return values;
}

// The head is taken by value, so the caller's series stays as it was and the calls can be nested,
// as the "zero base" row of momentum_data does.
Series concat(Series head, const Series& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Closes rising 3 % a candle, highs and lows 0.1 % around them: consecutive lows and highs lie
// further apart than the 1.2 % zone tolerance, so such a series has no zones.
Candles rising_candles(int count, long long volume = 1000, int first_index = 0) {
    // Candle 0 spans 99.9 to 100.1 and candle 1 spans 102.897 to 103.103: the gap of about 3
    // between neighbouring lows is well over the tolerance of 1.2. first_index lets the dates
    // continue after candles placed in front of the series.
    Candles candles;
    double close = 100.0;
    for (int k = 0; k < count; ++k) {
        candles.push_back(
            make_candle(close, close * 1.001, close * 0.999, close, volume, first_index + k));
        close *= 1.03;
    }
    return candles;
}

// Closes at 100 with every low at 99 and every high at 101: one support and one resistance.
Candles flat_candles(int count, double high = 101.0, long long volume = 1000) {
    // Two candles are the least that give the zones, because a price seen once forms none. Raising
    // `high` moves the resistance alone; closes and lows stay, and with them the trend.
    Candles candles;
    for (int k = 0; k < count; ++k)
        candles.push_back(make_candle(100, high, 99, 100, volume, k));
    return candles;
}

// An absent reading is stored as JSON null, so the expected value has to become null as well;
// dereferencing an empty optional would be undefined.
ordered_json number_or_null(const OptionalReal& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Relative to the expected value, with a floor of 1e-9 for values below 1: against 100.5 a
// difference of about 1e-7 still passes. A NaN never passes, since the comparison is then false.
bool near(double actual, double expected) {
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

// Centres are averages such as 302.6 / 3 and not exact in binary, so prices are compared through
// near() and touches exactly. A failing check returns from this helper, not from the calling test,
// but QTest still records the failure.
void verify_zones(const Zones& actual, const Zones& expected) {
    // Comes first because a mismatch returns here, which keeps actual[k] inside its vector in the
    // loop.
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QVERIFY2(near(actual[k].low, expected[k].low), qPrintable(QString("zone %1 low").arg(k)));
        QVERIFY2(near(actual[k].high, expected[k].high),
                 qPrintable(QString("zone %1 high").arg(k)));
        QVERIFY2(near(actual[k].center, expected[k].center),
                 qPrintable(QString("zone %1 center %2").arg(k).arg(actual[k].center)));
        QCOMPARE(actual[k].touches, expected[k].touches);
    }
}

// The key order matters, since the result is compared as text. Prices are doubles and print as
// 99.0, while touches is an integer and prints as 2.
ordered_json zone_record(double low, double high, double center, int touches) {
    return {{"low", low}, {"high", high}, {"center", center}, {"touches", touches}};
}

// No reading of the record may be infinite or NaN, whatever the candles held.
bool all_finite(const ordered_json& value) {
    // Looks at the stored number and not at the text, because dump() writes a NaN or an infinity
    // as null, which would look just like an absent reading.
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    // Covers arrays and objects alike; iterating an object yields its values, so the recursion
    // also reaches numbers inside zones and the MACD block. Strings, integers, booleans and nulls
    // fall through as finite.
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!all_finite(item))
                return false;
        }
    }
    return true;
}

// get throws when the value is not a string, so a reading of the wrong type breaks the test
// instead of passing as an empty text.
QString text(const ordered_json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// JSON compared as its text: the key order counts, and a failure shows both sides.
QString json_text(const ordered_json& value) {
    // The text also tells 100 from 100.0, so an integer where a double is expected shows up, which
    // comparing the JSON values themselves would let pass.
    return QString::fromStdString(value.dump());
}

}  // namespace

// QTest runs each private slot as a test. A slot named x_data fills the table and x then runs once
// per row. The class has no fields, so the tests share no state and do not depend on their order.
class TestDailyAnalysis : public QObject {
    Q_OBJECT

private slots:
    // Without candles the record is a short one of its own, with no price or trend keys. Comparing
    // the whole text catches an extra key as well as a missing one, and shows that the 52-week
    // high of 150 passed in leaves no trace. The symbol comes back trimmed and in upper case.
    void no_candles_give_the_collecting_record() {
        const DailyAnalysis record = analyze_daily_candles("  ogdc ", {}, 150.0);
        const ordered_json expected = {{"symbol", "OGDC"},
                                       {"timeframe", "1D"},
                                       {"ready", false},
                                       {"data_points", 0},
                                       {"message",
                                        "Daily history is being collected. Allow future sessions "
                                        "or import historical OHLCV data."},
                                       {"candles", ordered_json::array()}};
        QCOMPARE(record.dump(), expected.dump());
    }

    // One candle already gives the full set of keys: readings that lack data are present as null
    // and not left out, as one_candle checks by value.
    void full_record_keeps_its_key_order() {
        const DailyAnalysis record = analyze_daily_candles("ogdc", from_closes({100}));
        std::vector<std::string> keys;
        // items() walks an ordered_json in insertion order, which is the very thing under test
        // here.
        for (const auto& item : record.items())
            keys.push_back(item.key());
        const std::vector<std::string> expected{"symbol",
                                                "timeframe",
                                                "ready",
                                                "data_points",
                                                "trend",
                                                "trend_strength",
                                                "current_price",
                                                "ema_20",
                                                "ema_50",
                                                "ema_100",
                                                "ema_200",
                                                "rsi_14",
                                                "atr_14",
                                                "atr_percent",
                                                "macd",
                                                "momentum_7d",
                                                "momentum_30d",
                                                "momentum_score",
                                                "momentum_label",
                                                "support_zones",
                                                "resistance_zones",
                                                "latest_candle",
                                                "volume",
                                                "breakout_probability",
                                                "risk",
                                                "risk_score",
                                                "confidence",
                                                "high_52week",
                                                "distance_to_52week_percent",
                                                "breakout_52week_status",
                                                "explanation",
                                                "bullish_scenario",
                                                "bearish_scenario",
                                                "quality_note",
                                                "candles"};
        QCOMPARE(keys, expected);
        std::vector<std::string> macd_keys;
        for (const auto& item : record["macd"].items())
            macd_keys.push_back(item.key());
        QCOMPARE(macd_keys, (std::vector<std::string>{"value", "signal", "histogram", "status"}));
    }

    // The two rows share their prices and differ in volume alone, so the breakout figures differ
    // by the volume term: 35 + 17.5 + 8 = 60.5 against 35 + 17.5 = 52.5. The fraction is dropped,
    // giving 60 and 52.
    void one_candle_data() {
        QTest::addColumn<long long>("volume");
        QTest::addColumn<OptionalReal>("ratio");
        QTest::addColumn<QString>("volume_status");
        QTest::addColumn<QString>("volume_sentence");
        QTest::addColumn<int>("risk_score");
        QTest::addColumn<int>("breakout");
        QTest::newRow("traded") << 1000LL << OptionalReal{1.0} << "AVERAGE"
                                << "Volume is 1.00× its recent average." << 50 << 60;
        // An index candle carries no volume: no reading, and no risk added for it.
        QTest::newRow("index candle") << 0LL << OptionalReal{} << "N/A"
                                      << "Volume is not available for this series." << 50 << 52;
    }

    void one_candle() {
        QFETCH(long long, volume);
        QFETCH(OptionalReal, ratio);
        QFETCH(QString, volume_status);
        QFETCH(QString, volume_sentence);
        QFETCH(int, risk_score);
        QFETCH(int, breakout);
        // A single candle is the smallest input that gets the full record; its close of 10.25
        // becomes the current price.
        const Candles candles{make_candle(10, 10.5, 9.5, 10.25, volume)};
        const DailyAnalysis record = analyze_daily_candles("HUBC", candles);

        QCOMPARE(record["ready"].get<bool>(), false);
        QCOMPARE(record["data_points"].get<int>(), 1);
        QCOMPARE(record["current_price"].get<double>(), 10.25);
        // One close is too short for the averages, RSI, ATR and both changes. The distance is null
        // for another reason: no 52-week high is passed to the call.
        for (const char* key :
             {"ema_20", "ema_50", "ema_100", "ema_200", "rsi_14", "atr_14", "atr_percent",
              "momentum_7d", "momentum_30d", "distance_to_52week_percent"}) {
            QVERIFY2(record[key].is_null(), key);
        }
        const ordered_json building_macd = {{"value", nullptr},
                                            {"signal", nullptr},
                                            {"histogram", nullptr},
                                            {"status", "BUILDING"}};
        QCOMPARE(json_text(record["macd"]), json_text(building_macd));
        // With none of their inputs available, both scores stay at their starting value of 50. The
        // two scales name it differently: NEUTRAL for the trend, WEAK for the momentum.
        QCOMPARE(record["trend_strength"].get<int>(), 50);
        QCOMPARE(text(record["trend"]), QString("NEUTRAL"));
        QCOMPARE(record["momentum_score"].get<int>(), 50);
        QCOMPARE(text(record["momentum_label"]), QString("WEAK"));
        // Compared as text, so one line serves both rows: 1.0 for the traded candle and null for
        // the index candle.
        QCOMPARE(json_text(record["volume"]["ratio"]), json_text(number_or_null(ratio)));
        QCOMPARE(text(record["volume"]["status"]), volume_status);
        // 50 is the risk when there is no ATR percentage. The index candle shows that a missing
        // volume reading does not count as thin volume.
        QCOMPARE(record["risk_score"].get<int>(), risk_score);
        QCOMPARE(text(record["risk"]), QString("MEDIUM"));
        // 35 + 50 * 0.35 + ratio * 8, no resistance.
        QCOMPARE(record["breakout_probability"].get<int>(), breakout);
        // 25 + 1 - 15 = 11, held at 15.
        QCOMPARE(record["confidence"].get<int>(), 15);
        // A missing high is stored as 0.0 and not as null; the status is what tells a reader that
        // there is none.
        QCOMPARE(record["high_52week"].get<double>(), 0.0);
        QCOMPARE(text(record["breakout_52week_status"]), QString("NO DATA"));
        // One low and one high cannot form a zone, so both scenario texts below fall back to the
        // wording without a price.
        QCOMPARE(json_text(record["support_zones"]), QString("[]"));
        QCOMPARE(json_text(record["resistance_zones"]), QString("[]"));
        // Sentences about averages and RSI are left out while their values are null, which leaves
        // the volume sentence alone.
        QCOMPARE(text(record["explanation"]), volume_sentence);
        QCOMPARE(text(record["bullish_scenario"]),
                 QString("A close above the recent swing high with stronger volume may confirm "
                         "continuation."));
        QCOMPARE(text(record["bearish_scenario"]),
                 QString("A close below the recent swing low would weaken the current structure."));
        QCOMPARE(text(record["quality_note"]),
                 QString("Imported candles follow their source. Live-built candles may be partial "
                         "if the server did not observe the full trading session."));
        QCOMPARE(json_text(record["candles"]),
                 json_text(ordered_json::array({candle_to_json(candles[0])})));
    }

    // Four and five equal closes lie on the two sides of the limit. ready speaks of the number of
    // candles only: the 7-candle change, for one, is still null at seven closes.
    void ready_from_five_candles() {
        QCOMPARE(analyze_daily_candles("X", from_closes(Series(4, 10.0)))["ready"].get<bool>(),
                 false);
        QCOMPARE(analyze_daily_candles("X", from_closes(Series(5, 10.0)))["ready"].get<bool>(),
                 true);
    }

    void twenty_rising_closes() {
        // Twenty closes are exactly enough for EMA 20 and too few for EMA 50 and MACD, so the
        // trend score below has three terms.
        const DailyAnalysis record = analyze_daily_candles("X", from_closes(counting(1, 20)));
        // Fourteen gains and no loss: RSI is then 100 and no division by an average loss of 0 may
        // spoil it.
        QCOMPARE(record["rsi_14"].get<double>(), 100.0);
        // With exactly twenty closes the EMA is still the plain average it starts from, (1 + 20) /
        // 2.
        QCOMPARE(record["ema_20"].get<double>(), 10.5);
        QVERIFY(record["ema_50"].is_null());
        QVERIFY(record["macd"]["value"].is_null());
        // (20 - 13) / 13 = 53.85 %.
        QCOMPARE(record["momentum_7d"].get<double>(), 53.85);
        // 50 + 12 (above EMA 20) + 12 (RSI term at its limit) + 10 (7-candle term at its limit).
        QCOMPARE(record["trend_strength"].get<int>(), 84);
        QCOMPARE(text(record["trend"]), QString("STRONG BULLISH"));
    }

    // The score starts at 50 and moves by up to 12 for the close against EMA 20, 12 for EMA 20
    // against EMA 50, 12 for RSI, 10 for MACD and 10 for the 7-candle change. The rows reach each
    // of the five trend names, from 16 for STRONG BEARISH through 39.5, 50 and 67.5 up to 75.2 for
    // STRONG BULLISH.
    void trend_score_data() {
        QTest::addColumn<Series>("closes");
        QTest::addColumn<int>("strength");
        QTest::addColumn<QString>("trend");
        QTest::addColumn<QString>("macd_status");
        QTest::newRow("one close") << Series{100} << 50 << "NEUTRAL"
                                   << "BUILDING";
        // Below EMA 20 (10.5), RSI 0, 7-candle change -87.5 %: 50 - 12 - 12 - 10.
        QTest::newRow("falling 20") << counting(20, 1, -1) << 16 << "STRONG BEARISH"
                                    << "BUILDING";
        // A close equal to EMA 20 counts as below; RSI 50 and no change add nothing.
        QTest::newRow("flat 20") << Series(20, 10.0) << 38 << "BEARISH"
                                 << "BUILDING";
        // Equal EMAs count as below too; MACD 0 against a signal of 0 is neutral.
        QTest::newRow("flat 60") << Series(60, 10.0) << 26 << "BEARISH"
                                 << "NEUTRAL";
        // Prices whose twentieth part is not exact in binary are flat too, not a trend.
        for (double price : {45.67, 0.43, 123.45}) {
            QTest::addRow("flat 20 at %.2f", price) << Series(20, price) << 38 << "BEARISH"
                                                    << "BUILDING";
            QTest::addRow("flat 220 at %.2f", price) << Series(220, price) << 26 << "BEARISH"
                                                     << "NEUTRAL";
        }
        // RSI 66.67 adds 7.5, the 13.3 % change is held at 10: 67.5 rounds to 68.
        QTest::newRow("partial RSI term")
            << Series{10, 12, 11, 13, 12, 14, 13, 15, 14, 16, 15, 17, 16, 18, 17} << 68 << "BULLISH"
            << "BUILDING";
        // Gains 11 against losses 4 over the last 14 changes (RSI 73.33) and no 7-candle change:
        // 50 + 10.5 = 60.5, shown as 60 (halves to even) and still BULLISH.
        QTest::newRow("60.5") << Series{100, 103, 106, 109, 108, 107, 107, 107,
                                        108, 109, 108, 107, 107, 107, 107}
                              << 60 << "BULLISH"
                              << "BUILDING";
        // The mirror image: RSI 26.67, 50 - 10.5 = 39.5, shown as 40 and BEARISH.
        QTest::newRow("39.5") << Series{100, 97, 94, 91, 92, 93, 93, 93, 92, 91, 92, 93, 93, 93, 93}
                              << 40 << "BEARISH"
                              << "BUILDING";
        // Above EMA 20, RSI 100, change 1 % adds 1.2: 75.2.
        QTest::newRow("partial change term")
            << concat(Series(30, 100.0), {101}) << 75 << "STRONG BULLISH"
            << "BUILDING";
        // Every term at its upper limit: 50 + 12 + 12 + 12 + 10 + 10 = 106, held at 100.
        QTest::newRow("held at 100") << concat(counting(1, 59), {200}) << 100 << "STRONG BULLISH"
                                     << "BULLISH";
        // Every term at its lower limit: 50 - 56, held at 0.
        QTest::newRow("held at 0") << concat(counting(160, 102, -1), {50}) << 0 << "STRONG BEARISH"
                                   << "BEARISH";
    }

    // The name of the trend comes from the unrounded score, so strength and name are checked side
    // by side: 60.5 shows as 60 and must still read BULLISH.
    void trend_score() {
        QFETCH(Series, closes);
        QFETCH(int, strength);
        QFETCH(QString, trend);
        QFETCH(QString, macd_status);
        const DailyAnalysis record = analyze_daily_candles("X", from_closes(closes));
        QCOMPARE(record["trend_strength"].get<int>(), strength);
        QCOMPARE(text(record["trend"]), trend);
        QCOMPARE(text(record["macd"]["status"]), macd_status);
    }

    // MACD is EMA 12 minus EMA 26, and its signal averages nine MACD values. The first value
    // exists at close 26, so the ninth arrives at close 34.
    void macd_needs_34_closes_for_its_status() {
        const DailyAnalysis at_33 = analyze_daily_candles("X", from_closes(counting(1, 33)));
        // On a steady rise of 1 an EMA of n closes lags (n - 1) / 2 behind: 12.5 for EMA 26 less
        // 5.5 for EMA 12 leaves 7.
        QCOMPARE(at_33["macd"]["value"].get<double>(), 7.0);
        QVERIFY(at_33["macd"]["signal"].is_null());
        QVERIFY(at_33["macd"]["histogram"].is_null());
        QCOMPARE(text(at_33["macd"]["status"]), QString("BUILDING"));

        const DailyAnalysis at_34 =
            analyze_daily_candles("X", from_closes(concat(counting(1, 33), {100})));
        // The last close of 100 lifts EMA 12 from 27.5 to 38.654 and EMA 26 from 20.5 to 26.389, a
        // difference of 12.265. The signal is the average of eight values of 7 and this one:
        // 68.265 / 9 = 7.585. The histogram is value less signal.
        const ordered_json expected = {
            {"value", 12.265}, {"signal", 7.585}, {"histogram", 4.68}, {"status", "BULLISH"}};
        QCOMPARE(json_text(at_34["macd"]), json_text(expected));
    }

    // Each percent of the 7-candle change counts 3 and each percent of the 30-candle change counts
    // 1: up 5 % gives 50 + 15 + 5 = 70, down 4 % gives 50 - 12 - 4 = 34. The 7-candle part stops
    // at 25, so up 10 % gives 50 + 25 + 10 = 85.
    void momentum_data() {
        QTest::addColumn<Series>("closes");
        QTest::addColumn<OptionalReal>("change_7");
        QTest::addColumn<OptionalReal>("change_30");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("label");
        // Thirty closes of 100 and a last one: both changes are last - 100 percent.
        auto series = [](double last) { return concat(Series(30, 100.0), {last}); };
        QTest::newRow("unchanged")
            << series(100) << OptionalReal{0.0} << OptionalReal{0.0} << 50 << "WEAK";
        QTest::newRow("up 1 %") << series(101) << OptionalReal{1.0} << OptionalReal{1.0} << 54
                                << "BUILDING";
        QTest::newRow("up 5 %") << series(105) << OptionalReal{5.0} << OptionalReal{5.0} << 70
                                << "STRONG";
        QTest::newRow("up 10 %") << series(110) << OptionalReal{10.0} << OptionalReal{10.0} << 85
                                 << "VERY STRONG";
        // Both parts are at their limits here, 25 and 20, which makes 95; down 90 % is the mirror
        // image at 5.
        QTest::newRow("up 50 %") << series(150) << OptionalReal{50.0} << OptionalReal{50.0} << 95
                                 << "VERY STRONG";
        QTest::newRow("down 4 %") << series(96) << OptionalReal{-4.0} << OptionalReal{-4.0} << 34
                                  << "WEAK";
        QTest::newRow("down 90 %")
            << series(10) << OptionalReal{-90.0} << OptionalReal{-90.0} << 5 << "WEAK";
        // 51.6 shows as 52 but the label reads the unrounded score.
        QTest::newRow("label before rounding")
            << series(100.4) << OptionalReal{0.4} << OptionalReal{0.4} << 52 << "WEAK";
        // 0.625 and 52.5 are exact halves: both go to the even neighbour.
        QTest::newRow("halves to even")
            << series(100.625) << OptionalReal{0.62} << OptionalReal{0.62} << 52 << "BUILDING";
        // Eight closes are the fewest with a 7-candle change, the last against the first. The
        // 30-candle part is missing and adds nothing: 50 + 25 = 75.
        QTest::newRow("eight closes") << concat(Series(7, 100.0), {110}) << OptionalReal{10.0}
                                      << OptionalReal{} << 75 << "STRONG";
        QTest::newRow("seven closes")
            << Series(7, 100.0) << OptionalReal{} << OptionalReal{} << 50 << "WEAK";
        // A base of 0 gives no 30-candle change; 50 + 15 = 65 is STRONG.
        QTest::newRow("zero base") << concat(concat({0}, Series(29, 100.0)), {105})
                                   << OptionalReal{5.0} << OptionalReal{} << 65 << "STRONG";
    }

    // The changes are compared as text, so a change that cannot be computed has to be null; a 0
    // would claim an unchanged price.
    void momentum() {
        QFETCH(Series, closes);
        QFETCH(OptionalReal, change_7);
        QFETCH(OptionalReal, change_30);
        QFETCH(int, score);
        QFETCH(QString, label);
        const DailyAnalysis record = analyze_daily_candles("X", from_closes(closes));
        QCOMPARE(json_text(record["momentum_7d"]), json_text(number_or_null(change_7)));
        QCOMPARE(json_text(record["momentum_30d"]), json_text(number_or_null(change_30)));
        QCOMPARE(record["momentum_score"].get<int>(), score);
        QCOMPARE(text(record["momentum_label"]), label);
    }

    // The values are walked in ascending order whatever order they come in: the first row is read
    // as 100, 100.5, 101, 110. A value joins a cluster when it is close enough to its centre, the
    // mean of the members so far. A cluster with a single member gives no zone.
    void clustering_data() {
        QTest::addColumn<Series>("values");
        QTest::addColumn<Zones>("expected");
        // 101.0 lies within 1.2 % of the centre 100.25 of the first two; 110 stays alone.
        QTest::newRow("repeated lows")
            << Series{101.0, 100.0, 110.0, 100.5} << Zones{{100.0, 101.0, 100.5, 3}};
        // The two zeros would otherwise form a zone of their own. Equal values are counted one by
        // one, so the two fives make two touches.
        QTest::newRow("values of 0 or less dropped")
            << Series{0, 0, -1, 5, 5} << Zones{{5, 5, 5, 2}};
        // 1.2 % of 0.5 is just 0.006, less than the gap of 0.009; the lower limit of 0.01 on the
        // tolerance is what joins the pair.
        QTest::newRow("tolerance at least 0.01")
            << Series{0.5, 0.509} << Zones{{0.5, 0.509, 0.5045, 2}};
        // A gap of 0.02 is past the percentage and past the lower limit, so two clusters of one
        // remain and neither is a zone.
        QTest::newRow("beyond 0.01") << Series{0.5, 0.52} << Zones{};
        // 102.5 is too far from 100 but within 1.2 % of 101.3; 103.7 is too far from both.
        QTest::newRow("first fitting cluster")
            << Series{100, 101.3, 102.5, 103.7} << Zones{{101.3, 102.5, 101.9, 2}};
        // 101.5 is 1.5 from 100 but only 0.95 from the centre 100.55 it has moved to.
        QTest::newRow("centre moves with its members")
            << Series{100, 101.1, 101.5} << Zones{{100, 101.5, 302.6 / 3, 3}};
        // The value 30 stands alone and disappears. The other four arrive mixed, and the lower
        // pair still comes first.
        QTest::newRow("two zones in creation order")
            << Series{20.2, 10, 30, 10.1, 20} << Zones{{10, 10.1, 10.05, 2}, {20, 20.2, 20.1, 2}};
        QTest::newRow("single value") << Series{10} << Zones{};
        QTest::newRow("empty") << Series{} << Zones{};
    }

    void clustering() {
        QFETCH(Series, values);
        QFETCH(Zones, expected);
        verify_zones(cluster_price_zones(values), expected);
    }

    void nearest_zones_order() {
        // It has the most touches but lies 20 away, while the next three lie 5 away. Distance
        // ranks before touches and three zones are given at most, so it must drop out.
        const PriceZone far{80, 80, 80, 9};
        const PriceZone few{94, 96, 95, 2};
        const PriceZone many{93, 97, 95, 5};
        // Ties with `few` in both centre and touches, so what decides between them is their order
        // in the input; an unstable sort could swap them.
        const PriceZone same_again{94.5, 95.5, 95, 2};
        const PriceZone at_price{99.5, 100.5, 100, 2};
        const PriceZone above{104, 106, 105, 3};
        // Equal distance: more touches first, then the given order.
        verify_zones(nearest_price_zones({far, few, many, same_again}, 100, ZoneSide::Support),
                     {many, few, same_again});
        // A centre at the price belongs to both sides.
        verify_zones(nearest_price_zones({above, at_price, few}, 100, ZoneSide::Support),
                     {at_price, few});
        // The zone at the price comes first on this side as well, with a distance of 0, and `few`
        // is left out because its centre lies below the price.
        verify_zones(nearest_price_zones({above, at_price, few}, 100, ZoneSide::Resistance),
                     {at_price, above});
        verify_zones(nearest_price_zones({}, 100, ZoneSide::Resistance), {});
    }

    void support_example() {
        // Lows 110, 100, 100.5, 101 and a last close of 105; no two highs within 1.2 %.
        const Candles candles{make_candle(112, 120, 110, 112), make_candle(102, 108, 100, 102),
                              make_candle(103, 111, 100.5, 103), make_candle(105, 114, 101, 105)};
        // The low of 110 is too far from the others to join them and stays a lone value. The next
        // three lie within 1 of each other.
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(json_text(record["support_zones"]),
                 json_text(ordered_json::array({zone_record(100.0, 101.0, 100.5, 3)})));
        QCOMPARE(json_text(record["resistance_zones"]), QString("[]"));
        // The scenario quotes the lower edge of the nearest support and not its centre of 100.5:
        // the zone counts as broken once a close is below all of it.
        QCOMPARE(text(record["bearish_scenario"]),
                 QString("A daily close below PKR 100.00 would weaken the current structure."));
        QCOMPARE(text(record["bullish_scenario"]),
                 QString("A close above the recent swing high with stronger volume may confirm "
                         "continuation."));
    }

    void zones_nearest_three_each() {
        // Pairs of equal highs at 110, 106, 120, 95 and 103, pairs of lows at 90, 97, 85, 93, 99;
        // the last close is 100.
        const Candles candles{make_candle(100, 110, 90, 100), make_candle(100, 110, 90, 100),
                              make_candle(100, 106, 97, 100), make_candle(100, 106, 97, 100),
                              make_candle(100, 120, 85, 100), make_candle(100, 120, 85, 100),
                              make_candle(94, 95, 93, 94),    make_candle(94, 95, 93, 94),
                              make_candle(100, 103, 99, 100), make_candle(100, 103, 99, 100)};
        // Five support pairs lie below the price, at distances of 1, 3, 7, 10 and 15; the first
        // three are kept, nearest first. Among the resistances the pair at 120 is the fourth and
        // is dropped in the same way.
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(
            json_text(record["support_zones"]),
            json_text(ordered_json::array({zone_record(99, 99, 99, 2), zone_record(97, 97, 97, 2),
                                           zone_record(93, 93, 93, 2)})));
        // The highs at 95 lie below the price and are no resistance.
        QCOMPARE(json_text(record["resistance_zones"]),
                 json_text(ordered_json::array({zone_record(103, 103, 103, 2),
                                                zone_record(106, 106, 106, 2),
                                                zone_record(110, 110, 110, 2)})));
        QCOMPARE(
            text(record["bullish_scenario"]),
            QString(
                "A daily close above PKR 103.00 with stronger volume may confirm continuation."));
        // Both scenarios read the first zone of their list, so a wrong order of the zones would
        // show here too.
        QCOMPARE(text(record["bearish_scenario"]),
                 QString("A daily close below PKR 99.00 would weaken the current structure."));
        // 35 + 50 * 0.35 + 1 * 8 + 12 (resistance 3 % away, inclusive) = 72.5.
        QCOMPARE(record["breakout_probability"].get<int>(), 72);
        // 25 + 10 + 8 + 8 - 15.
        QCOMPARE(record["confidence"].get<int>(), 36);
    }

    // Two old candles with equal lows of 50 stand before a series without zones. With 58 more the
    // window of 60 holds both; with 59 more it holds one, and a single low is no zone.
    void zones_read_the_last_60_candles_data() {
        QTest::addColumn<int>("recent");
        QTest::addColumn<int>("supports");
        QTest::newRow("both old lows among the last 60") << 58 << 1;
        QTest::newRow("one old low left behind") << 59 << 0;
    }

    void zones_read_the_last_60_candles() {
        QFETCH(int, recent);
        QFETCH(int, supports);
        // Their two equal highs of 60.06 form a zone as well, but far below the last close, so it
        // is neither a resistance nor near the support zone at 50.
        Candles candles{make_candle(60, 60.06, 50, 60, 1000, 0),
                        make_candle(60, 60.06, 50, 60, 1000, 1)};
        // The series starts at index 2, so its dates follow on from the two candles before it.
        for (const DailyCandle& candle : rising_candles(recent, 1000, 2))
            candles.push_back(candle);
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(record["support_zones"].size(), static_cast<std::size_t>(supports));
        // Looked at only when a zone is expected, since element 0 of an empty array must not be
        // read.
        if (supports)
            QCOMPARE(json_text(record["support_zones"][0]), json_text(zone_record(50, 50, 50, 2)));
    }

    void candle_patterns_data() {
        QTest::addColumn<Candles>("candles");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("meaning");
        const QString indecision = "The session closed near its opening price, showing indecision.";
        const QString lower = "Lower prices were rejected strongly during the session.";
        const QString higher = "Higher prices were rejected strongly during the session.";
        const QString large = "A large candle body shows strong one-sided control.";
        const QString normal = "A normal directional daily candle.";
        // Body from 11 down to 10. A candle engulfs it when it opens at 10 or lower and closes at
        // 11 or higher; bullish_before is the same body turned round.
        const DailyCandle bearish_before = make_candle(11, 11.2, 9.9, 10);
        const DailyCandle bullish_before = make_candle(10, 11.2, 9.9, 11);
        // The body is 0.1 in a range of 2, or 5 %.
        QTest::newRow("doji") << Candles{make_candle(10, 11, 9, 10.1)} << "DOJI" << indecision;
        // With a range of 0 a body has no share of it to compute, so this row also guards against
        // a division by zero.
        QTest::newRow("no range at all")
            << Candles{make_candle(10, 10, 10, 10)} << "DOJI" << indecision;
        // Body 0.4, lower shadow 2.0, upper 0.1.
        QTest::newRow("hammer") << Candles{make_candle(10, 10.5, 8, 10.4)} << "HAMMER" << lower;
        // The same shape as the hammer with open and close swapped: the direction of the body
        // alone changes the name, and the meaning stays.
        QTest::newRow("hanging man")
            << Candles{make_candle(10.4, 10.5, 8, 10)} << "HANGING MAN" << lower;
        // Body 0.4, upper shadow 2.1 and lower shadow 0.1, the hammer's shape upside down.
        QTest::newRow("inverted hammer")
            << Candles{make_candle(10, 12.5, 9.9, 10.4)} << "INVERTED HAMMER" << higher;
        QTest::newRow("shooting star")
            << Candles{make_candle(10.4, 12.5, 9.9, 10)} << "SHOOTING STAR" << higher;
        // Opens at 9.8, below the previous close of 10, and ends at 11.2, above the previous open
        // of 11.
        QTest::newRow("bullish engulfing")
            << Candles{bearish_before, make_candle(9.8, 11.5, 9.5, 11.2)} << "BULLISH ENGULFING"
            << "Buyers fully reversed the previous bearish candle.";
        // Opens exactly at the previous close and ends exactly at the previous open, so both
        // limits are inclusive.
        QTest::newRow("engulfing at the edges")
            << Candles{bearish_before, make_candle(10, 11.2, 9.8, 11)} << "BULLISH ENGULFING"
            << "Buyers fully reversed the previous bearish candle.";
        QTest::newRow("bearish engulfing")
            << Candles{bullish_before, make_candle(11.2, 11.5, 9.5, 9.8)} << "BEARISH ENGULFING"
            << "Sellers fully reversed the previous bullish candle.";
        // The engulfing candle from above without its predecessor. Its body is 1.4 of a range of
        // 2, or 70 %, which is not yet enough for a marubozu.
        QTest::newRow("engulfing needs a candle before")
            << Candles{make_candle(9.8, 11.5, 9.5, 11.2)} << "BULLISH CANDLE" << normal;
        // An open of 10.2 leaves part of the previous body uncovered, so the higher close does not
        // help.
        QTest::newRow("opens above the previous close")
            << Candles{bearish_before, make_candle(10.2, 11.5, 9.5, 11.2)} << "BULLISH CANDLE"
            << normal;
        // The body covers the previous one in full, but there is no bearish candle to reverse.
        QTest::newRow("previous candle not bearish")
            << Candles{bullish_before, make_candle(9.8, 11.5, 9.5, 11.2)} << "BULLISH CANDLE"
            << normal;
        // The body is 1.8 of a range of 2.1, about 86 %, with shadows of 0.1 and 0.2.
        QTest::newRow("bullish marubozu")
            << Candles{make_candle(10, 12, 9.9, 11.8)} << "BULLISH MARUBOZU" << large;
        QTest::newRow("bearish marubozu")
            << Candles{make_candle(11.8, 12, 9.9, 10)} << "BEARISH MARUBOZU" << large;
        // The body is half the range: too large for a doji, too small for a marubozu, and with
        // shadows of equal length.
        QTest::newRow("bullish candle")
            << Candles{make_candle(10, 11.5, 9.5, 11)} << "BULLISH CANDLE" << normal;
        QTest::newRow("bearish candle")
            << Candles{make_candle(11, 11.5, 9.5, 10)} << "BEARISH CANDLE" << normal;
    }

    void candle_patterns() {
        QFETCH(Candles, candles);
        QFETCH(QString, name);
        QFETCH(QString, meaning);
        // The pattern is read directly first and then from the record, so a fault in the detection
        // can be told from one in how the record carries it.
        const std::optional<CandlePattern> pattern = latest_candle_pattern(candles);
        // Has to come before the arrow operator below, which is undefined on an empty optional.
        QVERIFY(pattern.has_value());
        QCOMPARE(QString::fromStdString(pattern->name), name);
        QCOMPARE(QString::fromStdString(pattern->meaning), meaning);
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(text(record["latest_candle"]["name"]), name);
        QCOMPARE(text(record["latest_candle"]["meaning"]), meaning);
    }

    void no_candle_no_pattern() { QVERIFY(!latest_candle_pattern({}).has_value()); }

    // The ratio divides the last volume by the average of the last 20 candles, and the last candle
    // is part of that average. Limits are inclusive: 1.35 is already HIGH, 2.0 VERY HIGH, and 0.75
    // is still AVERAGE.
    void volume_status_data() {
        QTest::addColumn<Volumes>("volumes");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("status");
        // Nineteen candles, so that the one added in each row below completes the window of 20.
        Volumes quiet(19, 100);
        QTest::newRow("single") << Volumes{100} << 1.0 << "AVERAGE";
        // The average of 0 and 100 is 50, and 100 / 50 = 2.
        QTest::newRow("twice the average") << Volumes{0, 100} << 2.0 << "VERY HIGH";
        // The average is 20 and 27 / 20 = 1.35; in the next row the average is 4 and 3 / 4 = 0.75.
        QTest::newRow("1.35 exactly") << Volumes{13, 27} << 1.35 << "HIGH";
        QTest::newRow("0.75 exactly") << Volumes{5, 3} << 0.75 << "AVERAGE";
        QTest::newRow("two thirds") << Volumes{100, 50} << 0.67 << "LOW";
        Volumes surge = quiet;
        surge.push_back(300);  // 6000 / 2200
        QTest::newRow("surge") << surge << 2.73 << "VERY HIGH";
        Volumes busy = quiet;
        busy.push_back(200);  // 4000 / 2100
        QTest::newRow("busy") << busy << 1.9 << "HIGH";
        // One huge volume followed by twenty equal ones, 21 candles in total: if the window
        // reached one candle further back, the ratio would drop to almost 0.
        Volumes old_spike{1'000'000'000};
        old_spike.insert(old_spike.end(), 20, 100);
        QTest::newRow("only the last 20 count") << old_spike << 1.0 << "AVERAGE";
        // A quiet last day against a traded window is a reading: 0.
        Volumes stopped = quiet;
        stopped.push_back(0);
        // The average over the window is 95, so dividing works and gives a true 0. That is
        // different from a window without any volume, where there is nothing to divide by.
        QTest::newRow("no trade on the last day") << stopped << 0.0 << "LOW";
    }

    // A series without volume in its window (index candles) has no volume reading.
    void volume_not_available_data() {
        QTest::addColumn<Volumes>("volumes");
        QTest::newRow("one candle") << Volumes{0};
        QTest::newRow("a year of index candles") << Volumes(220, 0);
        // Thirty traded candles followed by twenty without volume: the older ones lie outside the
        // window and must not rescue the reading.
        Volumes traded_long_ago(30, 5000);
        traded_long_ago.insert(traded_long_ago.end(), 20, 0);
        QTest::newRow("none in the last 20") << traded_long_ago;
    }

    void volume_not_available() {
        QFETCH(Volumes, volumes);
        Candles candles;
        for (std::size_t k = 0; k < volumes.size(); ++k) {
            candles.push_back(make_candle(100, 100, 100, 100, volumes[k], static_cast<int>(k)));
        }
        // The prices stand still, so the volume is the one thing that differs between the rows.
        const DailyAnalysis record = analyze_daily_candles("KSE100", candles);
        QVERIFY(record["volume"]["ratio"].is_null());
        QCOMPARE(text(record["volume"]["status"]), QString("N/A"));
        // Checked at the end of the text, because the longer series put sentences about averages
        // and RSI in front.
        QVERIFY(text(record["explanation"]).endsWith("Volume is not available for this series."));
    }

    void volume_status() {
        QFETCH(Volumes, volumes);
        QFETCH(double, ratio);
        QFETCH(QString, status);
        Candles candles;
        for (std::size_t k = 0; k < volumes.size(); ++k) {
            candles.push_back(make_candle(100, 100, 100, 100, volumes[k], static_cast<int>(k)));
        }
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(record["volume"]["ratio"].get<double>(), ratio);
        QCOMPARE(text(record["volume"]["status"]), status);
        // The text shows two decimals where the record keeps a plain number: 1.9 reads "1.90×".
        QVERIFY(text(record["explanation"])
                    .endsWith(QString("Volume is %1× its recent average.").arg(ratio, 0, 'f', 2)));
    }

    // The score is the ATR percentage times 12 with the fraction dropped, held between 15 and 95:
    // 3.3 gives 39.6 and so 39. A volume ratio below 0.5 adds 10. Fifteen candles are needed for
    // an ATR of 14, as each true range here uses the close before it; with fourteen the score
    // starts from 50.
    void risk_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("range");
        QTest::addColumn<long long>("volume");
        QTest::addColumn<long long>("last_volume");
        QTest::addColumn<OptionalReal>("atr_percent");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("risk");
        // Closes at 100 and every true range equal to `range`: ATR % = range.
        QTest::newRow("calm, held at 15")
            << 15 << 1.0 << 1000LL << 1000LL << OptionalReal{1.0} << 15 << "LOW";
        QTest::newRow("fraction dropped, LOW")
            << 15 << 3.3 << 1000LL << 1000LL << OptionalReal{3.3} << 39 << "LOW";
        QTest::newRow("fraction dropped")
            << 15 << 4.05 << 1000LL << 1000LL << OptionalReal{4.05} << 48 << "MEDIUM";
        QTest::newRow("medium") << 15 << 4.0 << 1000LL << 1000LL << OptionalReal{4.0} << 48
                                << "MEDIUM";
        QTest::newRow("high") << 15 << 6.0 << 1000LL << 1000LL << OptionalReal{6.0} << 72 << "HIGH";
        // 10 times 12 would be 120.
        QTest::newRow("held at 95")
            << 15 << 10.0 << 1000LL << 1000LL << OptionalReal{10.0} << 95 << "HIGH";
        // Fourteen volumes of 100 and a last one of 10 average 94, a ratio of about 0.11, so 36
        // becomes 46 and the name moves from LOW to MEDIUM.
        QTest::newRow("thin volume adds 10")
            << 15 << 3.0 << 100LL << 10LL << OptionalReal{3.0} << 46 << "MEDIUM";
        // 60 + 10 lands exactly on 70, which already counts as HIGH.
        QTest::newRow("thin volume to 70")
            << 15 << 5.0 << 100LL << 10LL << OptionalReal{5.0} << 70 << "HIGH";
        // Index candles: no volume is no reading, and adds nothing.
        QTest::newRow("no volume adds nothing")
            << 15 << 3.0 << 0LL << 0LL << OptionalReal{3.0} << 36 << "LOW";
        QTest::newRow("no ATR yet")
            << 14 << 2.0 << 1000LL << 1000LL << OptionalReal{} << 50 << "MEDIUM";
        // 40 against an average of about 96: a ratio of 0.42 is below 0.5 though not 0.
        QTest::newRow("quiet last day")
            << 14 << 2.0 << 100LL << 40LL << OptionalReal{} << 60 << "MEDIUM";
        // 50 against an average of about 96.4 stays just above one half.
        QTest::newRow("ratio 0.52 adds nothing")
            << 14 << 2.0 << 100LL << 50LL << OptionalReal{} << 50 << "MEDIUM";
        // A last volume of 0 after traded days is thin volume and adds 10; in the next row no
        // candle has volume and nothing is added.
        QTest::newRow("no ATR, thin volume")
            << 14 << 2.0 << 100LL << 0LL << OptionalReal{} << 60 << "MEDIUM";
        QTest::newRow("no ATR, no volume")
            << 14 << 2.0 << 0LL << 0LL << OptionalReal{} << 50 << "MEDIUM";
    }

    void risk() {
        QFETCH(int, count);
        QFETCH(double, range);
        QFETCH(long long, volume);
        QFETCH(long long, last_volume);
        QFETCH(OptionalReal, atr_percent);
        QFETCH(int, score);
        QFETCH(QString, risk);
        Candles candles;
        for (int k = 0; k < count; ++k) {
            // Half the range goes on each side of a close of 100, so the previous close lies
            // inside every candle and the true range is simply high less low.
            candles.push_back(make_candle(100, 100 + range / 2, 100 - range / 2, 100, volume, k));
        }
        // Changed after the series is built, so the last candle still counts in the average it is
        // measured against.
        candles.back().volume = last_volume;
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(json_text(record["atr_percent"]), json_text(number_or_null(atr_percent)));
        QCOMPARE(json_text(record["atr_14"]),
                 json_text(number_or_null(atr_percent)));  // current 100: ATR = ATR %
        QCOMPARE(record["risk_score"].get<int>(), score);
        QCOMPARE(text(record["risk"]), risk);
    }

    // The resistance term has three steps by distance: up to 3 % adds 12, up to 8 % adds nothing,
    // further away takes 8 off. Fractions are dropped after the sum, so 68.3 shows as 68.
    void breakout_data() {
        QTest::addColumn<double>("high");
        QTest::addColumn<long long>("last_volume");
        QTest::addColumn<int>("probability");
        // Twenty closes of 100 with lows at 99 and highs at `high`: trend 38, volume ratio 1,
        // so 35 + 13.3 + 8 = 56.3 before the resistance term.
        QTest::newRow("resistance at the price") << 100.0 << 1000LL << 68;
        QTest::newRow("2 % away") << 102.0 << 1000LL << 68;
        QTest::newRow("3 % away, inclusive") << 103.0 << 1000LL << 68;
        QTest::newRow("5 % away") << 105.0 << 1000LL << 56;
        QTest::newRow("8 % away, inclusive") << 108.0 << 1000LL << 56;
        // Ten times the usual volume: the ratio of 6.9 counts as 2.5, so 35 + 13.3 + 20.
        QTest::newRow("volume term held at 2.5") << 105.0 << 10000LL << 68;
        // 56.3 - 8 = 48.3: a distant resistance lowers the estimate below that of the rows at 5
        // and 8 %.
        QTest::newRow("10 % away") << 110.0 << 1000LL << 48;
    }

    void breakout() {
        QFETCH(double, high);
        QFETCH(long long, last_volume);
        QFETCH(int, probability);
        Candles candles = flat_candles(20, high);
        candles.back().volume = last_volume;
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        // This check and the next pin down what the expected sums take for granted. If the trend
        // or the zone count changes, the test fails here and not with a puzzling probability.
        QCOMPARE(record["trend_strength"].get<int>(), 38);
        QCOMPARE(record["resistance_zones"].size(), std::size_t{1});
        QCOMPARE(record["breakout_probability"].get<int>(), probability);
    }

    void breakout_resistance_below_the_price_gives_nothing() {
        // Highs 99.8 and 100.9 form one zone centred 100.35, above the close of 100, but its low
        // (99.8) lies below it: no bonus. Trend 74, so 35 + 25.9 + 8 = 68.9.
        Candles candles;
        // Ten highs at 99.8 and ten at 100.9 lie 1.1 apart, inside the tolerance of about 1.2, so
        // they merge into one zone with twenty touches that starts below the last close.
        for (int k = 0; k < 10; ++k)
            candles.push_back(make_candle(99.5, 99.8, 99, 99.5, 1000, k));
        for (int k = 10; k < 20; ++k)
            candles.push_back(make_candle(100, 100.9, 99, 100, 1000, k));
        // The trend of 74 is 50 + 12 + 12: the close of 100 is above its average of 99.75, and a
        // single rise without a fall makes RSI 100. Seven candles back the close was 100 already,
        // so the change adds nothing.
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(json_text(record["resistance_zones"]),
                 json_text(ordered_json::array({zone_record(99.8, 100.9, 100.35, 20)})));
        QCOMPARE(record["trend_strength"].get<int>(), 74);
        QCOMPARE(record["breakout_probability"].get<int>(), 68);
        // The upper edge of the zone is quoted, even though its lower edge already lies below the
        // price.
        QCOMPARE(
            text(record["bullish_scenario"]),
            QString(
                "A daily close above PKR 100.90 with stronger volume may confirm continuation."));
    }

    void breakout_held_at_95() {
        // Forty closes rising 3 % a candle, the last on five times its usual volume, and the
        // last two highs 2 % above the last close: 35 + 94 * 0.35 + 2.5 * 8 + 12 = 99.9.
        Candles candles = rising_candles(40, 100);
        const double current = candles.back().close;
        // Nineteen volumes of 100 and this one average 145, a ratio of about 6.9, which the volume
        // term counts as 2.5.
        candles.back().volume = 1000;
        // Two equal highs are set because one alone would form no zone, and a rising series has no
        // zones of its own.
        candles[38].high = current * 1.02;
        candles[39].high = current * 1.02;
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        // 50 + 12 + 12 + 10 + 10: forty candles have no EMA 50 yet, so that term is missing and
        // the trend stops short of 100.
        QCOMPARE(record["trend_strength"].get<int>(), 94);
        QCOMPARE(text(record["macd"]["status"]), QString("BULLISH"));
        QCOMPARE(record["resistance_zones"].size(), std::size_t{1});
        QCOMPARE(record["breakout_probability"].get<int>(), 95);
    }

    // The sum is 25, one point per candle up to 60, and 8 for each side that has zones, with 15
    // taken off below 20 candles. Nineteen candles with both zones give 25 + 19 + 16 - 15 = 45.
    // The result is held between 15 and 95.
    void confidence_data() {
        QTest::addColumn<Candles>("candles");
        QTest::addColumn<int>("confidence");
        QTest::newRow("1 candle, held at 15") << flat_candles(1) << 15;
        QTest::newRow("19 candles, no zones") << rising_candles(19) << 29;
        QTest::newRow("19 candles, both zones") << flat_candles(19) << 45;
        // One candle more than the 19 above gives 16 points more, as the deduction for a short
        // history ends at 20.
        QTest::newRow("20 candles, no zones") << rising_candles(20) << 45;
        QTest::newRow("60 candles") << rising_candles(60) << 85;
        QTest::newRow("70 candles count as 60") << rising_candles(70) << 85;
        // 25 + 60 + 16 = 101 before the upper limit.
        QTest::newRow("70 candles, both zones, held at 95") << flat_candles(70) << 95;
    }

    void confidence() {
        QFETCH(Candles, candles);
        QFETCH(int, confidence);
        QCOMPARE(analyze_daily_candles("X", candles)["confidence"].get<int>(), confidence);
    }

    // The distance is measured from the high, so a price below it is negative: 98.5 against 100
    // gives -1.5. Down to -2 counts as NEAR and down to -5 as WATCH, both inclusive; from 0
    // upwards the breakout is CONFIRMED.
    void week52_position_data() {
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("shown_high");
        QTest::addColumn<OptionalReal>("distance");
        QTest::addColumn<QString>("status");
        QTest::newRow("near") << 100.0 << 98.5 << 100.0 << OptionalReal{-1.5} << "NEAR";
        QTest::newRow("2 % below") << 100.0 << 98.0 << 100.0 << OptionalReal{-2.0} << "NEAR";
        QTest::newRow("watch") << 100.0 << 96.0 << 100.0 << OptionalReal{-4.0} << "WATCH";
        QTest::newRow("5 % below") << 100.0 << 95.0 << 100.0 << OptionalReal{-5.0} << "WATCH";
        QTest::newRow("below level")
            << 100.0 << 94.0 << 100.0 << OptionalReal{-6.0} << "BELOW LEVEL";
        QTest::newRow("at the high") << 100.0 << 100.0 << 100.0 << OptionalReal{0.0} << "CONFIRMED";
        QTest::newRow("above the high")
            << 100.0 << 103.0 << 100.0 << OptionalReal{3.0} << "CONFIRMED";
        // The high is rounded for display only. Measured against 123.46, the price of 123.456
        // would lie just below the high and no longer be CONFIRMED.
        QTest::newRow("rounded high")
            << 123.456 << 123.456 << 123.46 << OptionalReal{0.0} << "CONFIRMED";
        QTest::newRow("no high") << 0.0 << 98.5 << 0.0 << OptionalReal{} << "NO DATA";
        QTest::newRow("negative high") << -5.0 << 98.5 << 0.0 << OptionalReal{} << "NO DATA";
        // NaN fails a plain "is it 0 or less" test, so it needs catching on its own to end up as
        // no high.
        QTest::newRow("unreadable high") << NaN << 98.5 << 0.0 << OptionalReal{} << "NO DATA";
    }

    void week52_position() {
        QFETCH(double, high);
        QFETCH(double, current);
        QFETCH(double, shown_high);
        QFETCH(OptionalReal, distance);
        QFETCH(QString, status);
        const DailyAnalysis record =
            analyze_daily_candles("X", {make_candle(current, current, current, current)}, high);
        QCOMPARE(record["high_52week"].get<double>(), shown_high);
        // The three rows without a high expect null here, so a missing high can never be read as a
        // distance of 0, which would mean a price right at it.
        QCOMPARE(json_text(record["distance_to_52week_percent"]),
                 json_text(number_or_null(distance)));
        QCOMPARE(text(record["breakout_52week_status"]), status);
    }

    // The sentences keep a fixed order: close against EMA 20, EMA 20 against EMA 50, RSI, volume.
    // One that lacks its values is left out and the rest close up.
    void explanation_data() {
        QTest::addColumn<Series>("closes");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("one close") << Series{10} << "Volume is 1.00× its recent average.";
        // A steady rise of 1 keeps EMA 20 9.5 and EMA 50 24.5 behind the close.
        QTest::newRow("rising 60")
            << counting(1, 60)
            << "Price is above EMA 20 (50.50). EMA 20 is above EMA 50 (35.50). RSI 14 is 100.0, "
               "indicating strong momentum. Volume is 1.00× its recent average.";
        // The lag works the other way on a steady fall: EMA 20 is 1 + 9.5 and EMA 50 is 1 + 24.5,
        // both above the close.
        QTest::newRow("falling 60")
            << counting(60, 1, -1)
            << "Price is below EMA 20 (10.50). EMA 20 is below EMA 50 (25.50). RSI 14 is 0.0, "
               "indicating weak momentum. Volume is 1.00× its recent average.";
        // Equal values are worded as below, in line with the trend score. A series without any
        // change has an RSI of 50, unlike one with gains and no losses, which has 100.
        QTest::newRow("flat 60")
            << Series(60, 10.0)
            << "Price is below EMA 20 (10.00). EMA 20 is below EMA 50 (10.00). RSI 14 is 50.0, "
               "indicating balanced momentum. Volume is 1.00× its recent average.";
        // A price that is not exact in binary, over a long series: the wording flips to "above" if
        // the averages drift from the price by the smallest amount.
        QTest::newRow("flat 220 at 45.67")
            << Series(220, 45.67)
            << "Price is below EMA 20 (45.67). EMA 20 is below EMA 50 (45.67). RSI 14 is 50.0, "
               "indicating balanced momentum. Volume is 1.00× its recent average.";
        QTest::newRow("no EMA 50 yet")
            << counting(1, 20)
            << "Price is above EMA 20 (10.50). RSI 14 is 100.0, indicating strong momentum. Volume "
               "is 1.00× its recent average.";
        // Six rises, four falls and four flat days: RSI 60 exactly reads as strong.
        QTest::newRow("RSI 60")
            << Series{100, 101, 102, 103, 104, 105, 106, 105, 104, 103, 102, 102, 102, 102, 102}
            << "RSI 14 is 60.0, indicating strong momentum. Volume is 1.00× its recent average.";
        // The mirror image, six falls and four rises: 40 exactly already reads as weak, so both
        // limits include their value.
        QTest::newRow("RSI 40")
            << Series{106, 105, 104, 103, 102, 101, 100, 101, 102, 103, 104, 104, 104, 104, 104}
            << "RSI 14 is 40.0, indicating weak momentum. Volume is 1.00× its recent average.";
    }

    void explanation() {
        QFETCH(Series, closes);
        QFETCH(QString, explanation);
        QCOMPARE(text(analyze_daily_candles("X", from_closes(closes))["explanation"]), explanation);
    }

    void unreadable_and_zero_prices_stay_finite() {
        // Sixteen empty candles: an ATR of 0 on a price of 0 has no percentage.
        const DailyAnalysis zeros =
            analyze_daily_candles("X", from_closes(Series(16, 0.0), 0), 100.0);
        QVERIFY(all_finite(zeros));
        // A zero price is kept as it is and not treated as missing.
        QCOMPARE(zeros["current_price"].get<double>(), 0.0);
        // Sixteen candles are enough for an ATR, so 0.0 is a real reading here; its share of the
        // price would be 0 / 0 and is null.
        QCOMPARE(zeros["atr_14"].get<double>(), 0.0);
        QVERIFY(zeros["atr_percent"].is_null());
        // The close seven candles back is 0 and cannot serve as the base of a percentage.
        QVERIFY(zeros["momentum_7d"].is_null());
        QCOMPARE(json_text(zeros["support_zones"]), QString("[]"));
        QCOMPARE(json_text(zeros["resistance_zones"]), QString("[]"));
        QCOMPARE(text(zeros["latest_candle"]["name"]), QString("DOJI"));
        QCOMPARE(zeros["risk_score"].get<int>(), 50);  // no ATR % and no volume reading
        // This division is by the high of 100, not by the price, so it still has a result: (0 -
        // 100) / 100.
        QCOMPARE(zeros["distance_to_52week_percent"].get<double>(), -100.0);
        QCOMPARE(text(zeros["breakout_52week_status"]), QString("BELOW LEVEL"));

        // Negative prices never form a zone nor a base for a change.
        const DailyAnalysis negative = analyze_daily_candles("X", from_closes(Series(31, -5.0)));
        // Thirty-one closes, so that the 30-candle change has a base too and its null comes from
        // the sign of the price, not from a short series.
        QVERIFY(all_finite(negative));
        QVERIFY(negative["momentum_7d"].is_null());
        QVERIFY(negative["momentum_30d"].is_null());
        QVERIFY(negative["atr_percent"].is_null());
        QCOMPARE(json_text(negative["support_zones"]), QString("[]"));

        // A close that cannot be read counts as 0: EMA 20 of 1 ... 20 without the 15 is 9.75.
        Candles damaged = from_closes(counting(1, 20));
        // This is the fifteenth candle, whose close was 15: the sum falls from 210 to 195, and 195
        // / 20 = 9.75.
        damaged[14].close = NaN;
        // The infinite high sits on the last candle, which takes part in the true range, the zones
        // and the candle pattern at once.
        damaged[19].high = std::numeric_limits<double>::infinity();
        const DailyAnalysis record = analyze_daily_candles("X", damaged);
        ordered_json readings = record;
        // The candles are handed on as they came in, the two damaged numbers among them, so they
        // are taken out before the readings are checked.
        readings.erase("candles");
        QVERIFY(all_finite(readings));
        QCOMPARE(record["ema_20"].get<double>(), 9.75);
        QCOMPARE(record["candles"].size(), std::size_t{20});
        // Turning the complete record into text has to work with the damaged candles still inside.
        QVERIFY(record.dump().size() > 0);
    }

    void candles_pass_through_unchanged() {
        // Prices with fractions and three different volumes, so that swapped or rounded fields
        // would be noticed.
        const Candles candles{make_candle(100, 100.1, 99.9, 100, 1234, 0),
                              make_candle(100, 103.5, 99.5, 103, 1500, 1),
                              make_candle(103, 104, 101.25, 101.5, 900, 2)};
        const DailyAnalysis record = analyze_daily_candles("X", candles);
        QCOMPARE(record["candles"].size(), std::size_t{3});
        for (std::size_t k = 0; k < candles.size(); ++k) {
            // Reads each stored candle back and compares whole candles, which covers writing and
            // reading together; the text check below then fixes the key names, their order and the
            // number formats.
            QCOMPARE(candle_from_json(record["candles"][k]), candles[k]);
        }
        const ordered_json first = record["candles"][0];
        const ordered_json expected = {{"trade_date", "2025-01-01"},
                                       {"open", 100.0},
                                       {"high", 100.1},
                                       {"low", 99.9},
                                       {"close", 100.0},
                                       {"volume", 1234},
                                       {"source", "PSX_DOWNLOAD"},
                                       {"quality", "IMPORTED"}};
        QCOMPARE(first.dump(), expected.dump());
    }

    void records_read_back_forgivingly() {
        // The low is missing, the high is not a number and the close is null: three ways to lack a
        // price, and each reads as 0 instead of throwing. Numbers given as text may contain
        // thousands separators.
        const ordered_json loose = {{"trade_date", "2026-03-02"},
                                    {"open", "1,250.5"},
                                    {"high", "n/a"},
                                    {"close", nullptr},
                                    {"volume", "1,200.9"}};
        const DailyCandle candle = candle_from_json(loose);
        QCOMPARE(candle.trade_date, std::string("2026-03-02"));
        QCOMPARE(candle.open, 1250.5);
        QCOMPARE(candle.high, 0.0);
        QCOMPARE(candle.low, 0.0);
        QCOMPARE(candle.close, 0.0);
        // The volume is a whole number, so 1,200.9 loses its fraction and does not become 1201.
        QCOMPARE(candle.volume, 1200LL);
        // JSON that is no object at all gives a default candle.
        QCOMPARE(candle_from_json(ordered_json("not a record")), DailyCandle{});

        QCOMPARE(zone_from_json(zone_record(99.5, 101.25, 100.1, 4)),
                 (PriceZone{99.5, 101.25, 100.1, 4}));
        // Text numbers are accepted for zones too, and the missing high and center read as 0.
        QCOMPARE(zone_from_json(ordered_json{{"low", "12.5"}, {"touches", "3"}}),
                 (PriceZone{12.5, 0, 0, 3}));
    }

    void analyze_symbol_reads_the_store_and_the_52week_file() {
        // The folder is removed with everything in it when this object goes out of scope, also
        // when a failing check returns early.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path root = dir.path().toStdString();
        // Nothing in this test creates the data and database subfolders; importing and writing
        // into them relies on the called functions to do so.
        const fs::path candles_db = root / "data" / "market_history.db";
        const fs::path history_db = root / "database" / "psx_history.db";
        const fs::path week52 = root / "data" / "52week_highs.json";

        std::vector<ordered_json> rows;
        // 300 days, more than the 220 candles the analysis is expected to read, so the cut to the
        // newest ones can be seen. The close is 100 + k, which lets each expected price be worked
        // out from its index.
        for (int k = 0; k < 300; ++k) {
            const double close = 100 + k;
            rows.push_back({{"Symbol", "OGDC"},
                            {"Date", date_of(k)},
                            {"Open", close},
                            {"High", close + 1},
                            {"Low", close - 1},
                            {"Close", close},
                            {"Volume", 1000}});
        }
        // A second symbol in the same store with the same dates: reading one must not pick up
        // candles of the other.
        for (int k = 0; k < 6; ++k) {
            rows.push_back({{"Symbol", "PPL"},
                            {"Date", date_of(k)},
                            {"Open", 50},
                            {"High", 51},
                            {"Low", 49},
                            {"Close", 50},
                            {"Volume", 10}});
        }
        // 300 + 6 rows. Checked first, because the readings below mean nothing if the import
        // dropped some.
        QCOMPARE(import_ohlcv_rows(rows, candles_db, history_db).imported, 306);
        // OGDC has a complete record and PPL just a number. Both forms have to give a high.
        write_json_file(week52, ordered_json::parse(R"({"OGDC": {"symbol": "OGDC", "week_low": 90,
            "week_high": 450.5, "updated_at": "2026-03-02T10:00:00", "status": "OK"}, "PPL": 52})"),
                        4);

        const DailyAnalysis ogdc =
            analyze_symbol(" ogdc", DAILY_ANALYSIS_CANDLES, candles_db, week52);
        QCOMPARE(text(ogdc["symbol"]), QString("OGDC"));
        QCOMPARE(ogdc["data_points"].get<int>(), 220);
        QCOMPARE(ogdc["candles"].size(), std::size_t{220});
        // 300 stored candles less 220 leaves index 80 as the oldest one read, and the order is
        // oldest first.
        QCOMPARE(text(ogdc["candles"][0]["trade_date"]), QString::fromStdString(date_of(80)));
        QCOMPARE(text(ogdc["candles"][219]["trade_date"]), QString::fromStdString(date_of(299)));
        // The last close is 100 + 299.
        QCOMPARE(ogdc["current_price"].get<double>(), 399.0);
        QCOMPARE(ogdc["high_52week"].get<double>(), 450.5);
        // (399 - 450.5) / 450.5 is about -11.4 %, well past the 5 % that would still be WATCH.
        QCOMPARE(text(ogdc["breakout_52week_status"]), QString("BELOW LEVEL"));
        // EMA 200 of a steady rise lags 99.5 behind the close.
        QCOMPARE(ogdc["ema_200"].get<double>(), 299.5);

        // The store never reads fewer than 10 candles.
        QCOMPARE(analyze_symbol("OGDC", 3, candles_db, week52)["data_points"].get<int>(), 10);

        const DailyAnalysis ppl = analyze_symbol("PPL", DAILY_ANALYSIS_CANDLES, candles_db, week52);
        QCOMPARE(ppl["data_points"].get<int>(), 6);
        // The bare number from the file arrives as the high itself.
        QCOMPARE(ppl["high_52week"].get<double>(), 52.0);

        // This symbol is in neither the store nor the 52-week file, and the result is the short
        // collecting record, not an error.
        const DailyAnalysis unknown =
            analyze_symbol("MARI", DAILY_ANALYSIS_CANDLES, candles_db, week52);
        QCOMPARE(unknown["data_points"].get<int>(), 0);
        QCOMPARE(text(unknown["message"]), QString(DAILY_COLLECTING_MESSAGE));

        // A damaged or missing 52-week file only means there is no high.
        std::ofstream(week52, std::ios::binary | std::ios::trunc) << "{ not json";
        // The temporary stream above closes at the end of its statement, so the damaged text is on
        // disk before this read. The candles are still analysed.
        QCOMPARE(text(analyze_symbol("OGDC", DAILY_ANALYSIS_CANDLES, candles_db,
                                     week52)["breakout_52week_status"]),
                 QString("NO DATA"));
        // Now the file is absent altogether, which must give the same 0.0 as the damaged one.
        fs::remove(week52);
        QCOMPARE(analyze_symbol("OGDC", DAILY_ANALYSIS_CANDLES, candles_db, week52)["high_52week"]
                     .get<double>(),
                 0.0);
    }
};

// A guiless main is enough, as nothing here needs a window. The .moc include below it is needed
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDailyAnalysis)
#include "test_daily_analysis.moc"
