// EMA, RSI, ATR and MACD on short series whose values are worked out by hand.

#include "analysis/indicators_basic.h"

#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

using Series = std::vector<double>;
using OptionalReal = std::optional<double>;

// Both types are used as data columns. The alias also matters as a name, because QFETCH must name
// the same type as addColumn.
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(OptionalReal)

namespace {

// Close to 1e-9 relative: the hand values are exact fractions, the code works in doubles.
bool near(double actual, double expected) {
    // The max with 1.0 turns the tolerance into an absolute one for small values: for an expected
    // 0 it is 1e-9, for 200 it is 2e-7. A NaN on either side makes the comparison false.
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

// A failing check macro returns from this helper only, so the calling test runs on although it is
// already marked as failed. The size check comes first because its early return keeps the loop
// from reading past the end of a shorter result.
void verify_series(const Series& actual, const Series& expected) {
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // NaN is not equal to itself, so an expected NaN needs its own branch. It marks a position
        // where the indicator has no value yet.
        if (std::isnan(expected[k])) {
            QVERIFY2(std::isnan(actual[k]),
                     qPrintable(QString("position %1 should be NaN").arg(k)));
        } else {
            QVERIFY2(near(actual[k], expected[k]),
                     qPrintable(
                         QString("position %1: %2 != %3").arg(k).arg(actual[k]).arg(expected[k])));
        }
    }
}

// Once the first check has passed, both sides hold a value or neither does, so testing expected
// alone is enough before both are dereferenced.
void verify_optional(const OptionalReal& actual, const OptionalReal& expected) {
    QCOMPARE(actual.has_value(), expected.has_value());
    if (expected) {
        QVERIFY2(near(*actual, *expected),
                 qPrintable(QString("%1 != %2").arg(*actual).arg(*expected)));
    }
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Every candle gets the same date, so the order in time comes from the position in the vector
// alone. The open is set to the close only to fill the field.
DailyCandle bar(double high, double low, double close) {
    DailyCandle candle;
    candle.trade_date = "2026-01-01";
    candle.open = close;
    candle.high = high;
    candle.low = low;
    candle.close = close;
    return candle;
}

// Both ends are included, and a range with to below from gives an empty series. The MACD warm-up
// row with 0 closes relies on that.
Series counting(int from, int to) {
    Series values;
    for (int v = from; v <= to; ++v)
        values.push_back(v);
    return values;
}

}  // namespace

// Slots ending in _data supply the rows for the slot of the same name. Where an indicator has both
// a series form and a single-value form, the tests tie them together: the single value must equal
// the last entry of the series, or for RSI the series entry at the end of each prefix. A change to
// one form therefore has to be made in the other as well.
class TestIndicatorsBasic : public QObject {
    Q_OBJECT

private slots:
    void ema_values_data() {
        QTest::addColumn<Series>("values");
        QTest::addColumn<int>("period");
        QTest::addColumn<Series>("expected");
        // Seed = mean of the first p values, then EMA + (value - EMA) * 2 / (p + 1).
        QTest::newRow("seed then smoothing")
            << Series{1, 2, 3, 4, 5} << 3 << Series{NaN, NaN, 2, 3, 4};
        // The seed is 10 and the factor is 2/5, so the jump to 20 adds 10 * 0.4 and gives 14.
        QTest::newRow("period 4, late jump")
            << Series{10, 10, 10, 10, 20} << 4 << Series{NaN, NaN, NaN, 10, 14};
        QTest::newRow("exactly p values is the mean")
            << Series{2, 4, 9} << 3 << Series{NaN, NaN, 5};
        QTest::newRow("too few values") << Series{1, 2} << 3 << Series{NaN, NaN};
        // An unusable period must not divide by zero or shorten the output: the series keeps its
        // length and is NaN throughout.
        QTest::newRow("period 0") << Series{1, 2, 3} << 0 << Series{NaN, NaN, NaN};
        QTest::newRow("negative period") << Series{1, 2, 3} << -2 << Series{NaN, NaN, NaN};
        QTest::newRow("empty") << Series{} << 3 << Series{};
    }

    void ema_values() {
        QFETCH(Series, values);
        QFETCH(int, period);
        QFETCH(Series, expected);
        verify_series(ema_series(values, period), expected);
        // The single value is derived from the expected series, so the table needs no extra
        // column. The empty test must come first, because back() on an empty vector is undefined.
        // A series ending in NaN, such as "too few values", means no value at all.
        const OptionalReal last = expected.empty() || std::isnan(expected.back())
                                      ? OptionalReal{}
                                      : OptionalReal{expected.back()};
        verify_optional(ema(values, period), last);
    }

    // A flat series is its own average, exactly: every cent price from 0.01 to 300.00, at
    // each period the analysis uses.
    void ema_of_a_flat_series_is_the_price() {
        // Counting in whole cents gives each price its own division, so no rounding error builds
        // up from one price to the next.
        for (int cents = 1; cents <= 30000; ++cents) {
            const double price = cents / 100.0;
            // 220 closes leave 20 smoothing steps after the seed even for period 200, so the test
            // covers the seed and the steps that follow it.
            const std::vector<double> closes(220, price);
            for (int period : {12, 20, 26, 50, 100, 200}) {
                const std::optional<double> value = ema(closes, period);
                QVERIFY(value);
                // The comparison is exact on purpose. Adding the same price many times and
                // dividing can miss it by the last bit, and the tolerance in near() would hide
                // that.
                if (*value != price) {
                    // Seventeen significant digits are enough to make a difference in the last bit
                    // visible in the message.
                    QFAIL(qPrintable(QString("EMA %1 of %2 is %3")
                                         .arg(period)
                                         .arg(price, 0, 'f', 2)
                                         .arg(*value, 0, 'g', 17)));
                }
            }
        }
    }

    // The expected values use plain means of the last p gains and losses, with RSI = 100 - 100 /
    // (1 + RS). A smoothed average would carry older changes along and fail the row with the
    // crash.
    void rsi_values_data() {
        QTest::addColumn<Series>("values");
        QTest::addColumn<int>("period");
        QTest::addColumn<OptionalReal>("expected");
        // Fourteen values hold only 13 changes, so there is no reading yet. The next row has one
        // value more and gets one.
        QTest::newRow("p changes need p + 1 values") << counting(1, 14) << 14 << OptionalReal{};
        // There are no losses here, so RS would divide by zero. The result is defined as 100.
        QTest::newRow("only rises") << counting(1, 15) << 14 << OptionalReal{100.0};
        // Gain and loss are both zero, so RS has no meaning and the reading is the neutral 50, not
        // the 100 of a series without losses.
        QTest::newRow("flat") << Series(15, 7.0) << 14 << OptionalReal{50.0};
        QTest::newRow("only falls")
            << Series{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1} << 14 << OptionalReal{0.0};
        // Changes +2, -1 seven times each: gain 14/14 = 1, loss 7/14 = 0.5, RS 2 -> 66.67.
        QTest::newRow("mixed") << Series{10, 12, 11, 13, 12, 14, 13, 15, 14, 16, 15, 17, 16, 18, 17}
                               << 14 << OptionalReal{100.0 - 100.0 / 3.0};
        // The crash from 1000 lies outside the last 14 changes and must not count.
        QTest::newRow("only the last p changes")
            << Series{1000, 10, 12, 11, 13, 12, 14, 13, 15, 14, 16, 15, 17, 16, 18, 17} << 14
            << OptionalReal{100.0 - 100.0 / 3.0};
        // The changes are +2 and -1, so the mean gain is 1, the mean loss 0.5 and RS 2, as in the
        // mixed row.
        QTest::newRow("period 2") << Series{1, 3, 2} << 2 << OptionalReal{100.0 - 100.0 / 3.0};
        QTest::newRow("period 0") << Series{1, 2, 3} << 0 << OptionalReal{};
        QTest::newRow("empty") << Series{} << 14 << OptionalReal{};
    }

    void rsi_values() {
        QFETCH(Series, values);
        QFETCH(int, period);
        QFETCH(OptionalReal, expected);
        verify_optional(rsi(values, period), expected);
    }

    void rsi_series_runs_over_each_prefix() {
        const Series values{10, 12, 11, 13, 11, 11, 14};
        const Series line = rsi_series(values, 3);
        QCOMPARE(line.size(), values.size());
        // Positions 0 to 2 have fewer than three changes behind them.
        for (std::size_t k = 0; k < 3; ++k)
            QVERIFY(std::isnan(line[k]));
        // Position 3: changes +2, -1, +2 -> gain 4/3, loss 1/3, RS 4 -> 80.
        QVERIFY(near(line[3], 80.0));
        // Position 5: changes +2, -2, 0 -> RS 1 -> 50.
        QVERIFY(near(line[5], 50.0));
        // The end of an iterator range is exclusive, hence the + 1: k = 3 gives a prefix of four
        // values, the fewest that period 3 accepts. This also covers the positions not worked out
        // above, such as position 4, where -1, +2, -2 give RS 2/3 and a reading of 40.
        for (std::size_t k = 3; k < values.size(); ++k) {
            const Series prefix(values.begin(), values.begin() + static_cast<long>(k) + 1);
            QCOMPARE(line[k], *rsi(prefix, 3));
        }
    }

    // The true range is the largest of high - low and the distances of high and low from the
    // previous close. For the gap up these are 1, 2 and 1, for the gap down 1, 1 and 2, so high -
    // low alone would give 1 in both.
    void true_range_takes_the_gap_into_account_data() {
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("previous_close");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside the previous close") << 12.0 << 9.0 << 10.0 << 3.0;
        QTest::newRow("gap up") << 12.0 << 11.0 << 10.0 << 2.0;
        QTest::newRow("gap down") << 9.0 << 8.0 << 10.0 << 2.0;
        QTest::newRow("flat on the close") << 10.0 << 10.0 << 10.0 << 0.0;
    }

    void true_range_takes_the_gap_into_account() {
        QFETCH(double, high);
        QFETCH(double, low);
        QFETCH(double, previous_close);
        QFETCH(double, expected);
        // The candle's own close is set to its low just to fill it in, as the expected ranges
        // depend only on the high, the low and the close before.
        QCOMPARE(true_range(bar(high, low, low), previous_close), expected);
    }

    void atr_means_the_last_true_ranges() {
        // True ranges against the close before: 2 (gap up), 2.5 (gap down), 0.5.
        const std::vector<DailyCandle> candles{bar(10, 10, 10), bar(12, 11, 11.5), bar(11, 9, 10),
                                               bar(10.5, 10, 10.2)};
        verify_optional(atr(candles, 3), 5.0 / 3.0);
        verify_series(atr_series(candles, 3), {NaN, NaN, NaN, 5.0 / 3.0});
        // Position 2 is the mean of 2 and 2.5, position 3 the mean of 2.5 and 0.5. A smoothed
        // average would give (2.25 + 0.5) / 2 = 1.375 at the end, so the 1.5 fixes a plain mean
        // over the window.
        verify_series(atr_series(candles, 2), {NaN, NaN, 2.25, 1.5});
        verify_optional(atr(candles, 2), 1.5);

        // p candles are not enough: the first range needs the close before it.
        const std::vector<DailyCandle> three(candles.begin(), candles.begin() + 3);
        verify_optional(atr(three, 3), std::nullopt);
        verify_optional(atr({}, 14), std::nullopt);
        verify_optional(atr(candles, 0), std::nullopt);
    }

    void atr_default_period_is_14() {
        // Fourteen candles have only 13 ranges, one short of the default period. The candle added
        // below completes it.
        std::vector<DailyCandle> candles(14, bar(101, 99, 100));
        verify_optional(atr(candles), std::nullopt);
        candles.push_back(bar(103, 97, 100));
        // Thirteen ranges of 2 and one of 6.
        verify_optional(atr(candles), (13 * 2.0 + 6.0) / 14.0);
    }

    void macd_with_small_periods() {
        // By hand with fast 2, slow 3, signal 2 over 1, 2, 4, 8:
        // EMA 2 = 3/2, 19/6, 115/18; EMA 3 = 7/3, 31/6; line = 5/6, 11/9; signal = 37/36.
        const Series values{1, 2, 4, 8};
        verify_series(macd_line_series(values, 2, 3), {NaN, NaN, 5.0 / 6.0, 11.0 / 9.0});
        const MacdResult reading = macd(values, 2, 3, 2);
        // The series above keeps full precision, while the reading is rounded to four places: 11/9
        // becomes 1.2222. Optionals are compared with ==, without tolerance, so the rounding
        // itself is under test.
        QCOMPARE(reading.value, OptionalReal{1.2222});
        QCOMPARE(reading.signal, OptionalReal{1.0278});
        QCOMPARE(reading.histogram, OptionalReal{0.1944});  // 7/36
        QCOMPARE(reading.status, std::string(MACD_BULLISH));
    }

    // EMA 26 needs 26 closes, and the signal needs nine values of the line, the first of which
    // appears at close 26. That makes 26 + 8 = 34 closes for a full reading.
    void macd_warm_up_data() {
        QTest::addColumn<int>("closes");
        QTest::addColumn<bool>("has_value");
        QTest::addColumn<bool>("has_signal");
        QTest::newRow("no closes") << 0 << false << false;
        QTest::newRow("25 closes: no EMA 26") << 25 << false << false;
        QTest::newRow("26 closes: value only") << 26 << true << false;
        QTest::newRow("33 closes: 8 line values") << 33 << true << false;
        QTest::newRow("34 closes: signal") << 34 << true << true;
    }

    void macd_warm_up() {
        QFETCH(int, closes);
        QFETCH(bool, has_value);
        QFETCH(bool, has_signal);
        // The seed over 1 ... 12 is 6.5, which is 5.5 behind the close. The next close, 13, moves
        // it by 6.5 * 2/13 = 1, so the distance stays the same from then on. EMA 26 works alike:
        // seed 13.5, and a step of 13.5 * 2/27 = 1.
        const MacdResult reading = macd(counting(1, closes));
        QCOMPARE(reading.value.has_value(), has_value);
        QCOMPARE(reading.signal.has_value(), has_signal);
        // The histogram is the line minus the signal, so it appears together with the signal and
        // not with the value.
        QCOMPARE(reading.histogram.has_value(), has_signal);
        if (!has_signal)
            QCOMPARE(reading.status, std::string(MACD_BUILDING));
        // A steady rise keeps EMA 12 5.5 and EMA 26 12.5 behind the close: the line is 7.
        if (has_value)
            QCOMPARE(*reading.value, 7.0);
        if (has_signal)
            QCOMPARE(*reading.signal, 7.0);
    }

    void macd_status_data() {
        QTest::addColumn<Series>("values");
        QTest::addColumn<OptionalReal>("value");
        QTest::addColumn<OptionalReal>("signal");
        QTest::addColumn<OptionalReal>("histogram");
        QTest::addColumn<QString>("status");
        // Closes 1 ... 33 keep the line at 7; the 34th close moves it. EMA 12 27.5 and EMA 26
        // 20.5 step towards the new close by 2/13 and 2/27 of the gap; the signal is the mean of
        // eight 7s and the new line value.
        Series up = counting(1, 33);
        // Close 34 is the first with a signal. EMA 12 becomes 27.5 + 72.5 * 2/13 = 38.654 and EMA
        // 26 becomes 20.5 + 79.5 * 2/27 = 26.389, so the line is 12.265. The signal is (56 +
        // 12.265) / 9 = 7.585.
        up.push_back(100);
        Series down = counting(1, 33);
        // A close of 0 pulls the averages down to 23.269 and 18.981. The line falls to 4.2877,
        // below its signal, though it is still positive: the status depends on the side of the
        // signal, not on the sign of the line.
        down.push_back(0);
        QTest::newRow("jump up") << up << OptionalReal{12.2650} << OptionalReal{7.5850}
                                 << OptionalReal{4.6800} << QString("BULLISH");
        QTest::newRow("drop") << down << OptionalReal{4.2877} << OptionalReal{6.6986}
                              << OptionalReal{-2.4109} << QString("BEARISH");
        // Line and signal are equal here, and a histogram of zero is neither bullish nor bearish.
        QTest::newRow("flat") << Series(40, 10.0) << OptionalReal{0.0} << OptionalReal{0.0}
                              << OptionalReal{0.0} << QString("NEUTRAL");
    }

    void macd_status() {
        QFETCH(Series, values);
        QFETCH(OptionalReal, value);
        QFETCH(OptionalReal, signal);
        QFETCH(OptionalReal, histogram);
        QFETCH(QString, status);
        const MacdResult reading = macd(values);
        QCOMPARE(reading.value, value);
        QCOMPARE(reading.signal, signal);
        QCOMPARE(reading.histogram, histogram);
        QCOMPARE(QString::fromStdString(reading.status), status);
    }

    void macd_bad_periods_build() {
        // With an unusable fast or slow period there is no line at all, and the result must equal
        // a default-built one in whatever its == compares.
        QCOMPARE(macd(counting(1, 40), 0, 26, 9), MacdResult{});
        QCOMPARE(macd(counting(1, 40), 12, -1, 9), MacdResult{});
        // A signal period of 0 spoils only the signal. The line does not depend on it, so its
        // value stays, and the status remains at building as in the warm-up.
        const MacdResult no_signal = macd(counting(1, 40), 12, 26, 0);
        QVERIFY(no_signal.value.has_value());
        QVERIFY(!no_signal.signal.has_value());
        QCOMPARE(no_signal.status, std::string(MACD_BUILDING));
    }
};

QTEST_GUILESS_MAIN(TestIndicatorsBasic)
#include "test_indicators_basic.moc"
