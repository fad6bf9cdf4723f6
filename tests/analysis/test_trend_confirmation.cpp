// ADX: Wilder's figures by hand and against the averaging formulation, the 29-candle minimum,
// flat candles and outside days, the trend names at their thresholds, the read-only candle
// read; and the verdict table of the three readings.

#include "analysis/trend_confirmation.h"

#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "test_support.h"

#include <QTest>

#include <cmath>
#include <vector>

using Candles = std::vector<DailyCandle>;

namespace {

// Tolerance is relative above 1 and absolute below it: an expected 50 allows 5e-8, an expected 0
// allows 1e-9. The two formulations add in different orders, so they agree only up to rounding,
// and QCOMPARE's own tolerance for doubles (about one part in 10^12) would be tight for that.
bool near(double actual, double expected) {
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

// The open is set to the close, as Wilder's figures use only high, low and close. Candles made
// without a date all share the default one, so their position in the vector alone carries the time
// order.
DailyCandle bar(double high, double low, double close, const std::string& date = "2026-01-01") {
    DailyCandle candle;
    candle.trade_date = date;
    candle.open = close;
    candle.high = high;
    candle.low = low;
    candle.close = close;
    return candle;
}

// A wandering market: highs and lows that move by uneven steps, with an optional drift.
Candles wandering(int count, double drift = 0.0) {
    // The step (k * 5) % 7 - 3 runs -3, 2, 0, -2, 3, 1, -1 and sums to zero, so without drift the
    // close returns to 50 every seven candles. The wicks repeat every three and four candles,
    // which keeps the directional movements uneven. The first candle closes at 50 - 2.25 = 47.75,
    // with high 48.25 and low 47.15. Nothing is random, so figures tuned to this series stay
    // reproducible.
    Candles candles;
    double close = 50.0;
    for (int k = 0; k < count; ++k) {
        close += ((k * 5) % 7 - 3) * 0.75 + drift;
        const double high = close + 0.5 + (k % 3) * 0.4;
        const double low = close - 0.6 - (k % 4) * 0.3;
        candles.push_back(bar(high, low, close));
    }
    return candles;
}

// Wilder's figures written as averages: each smoothed value is (previous x (p - 1) + new) / p,
// seeded with the plain mean. The DI ratios are the same as those of the running sums.
struct Reference {
    // Holds the figures at the last candle, except previous_adx, which is the ADX one candle
    // earlier. The return statement of averaged_adx fills the fields by position, so their order
    // matters.
    double adx, previous_adx, plus_di, minus_di, atr;
};

// Needs at least 2 * p candles: n candles give n - 1 movements and n - p DX values, and the ADX
// seed reads the first p of those. There is no check for shorter input.
Reference averaged_adx(const Candles& candles, int p) {
    std::vector<double> plus, minus, range;
    for (std::size_t k = 1; k < candles.size(); ++k) {
        const auto& a = candles[k - 1];
        const auto& b = candles[k];
        const double up = b.high - a.high, down = a.low - b.low;
        // A movement counts only when it is positive and strictly larger than the opposite one, so
        // at most one side gets a value per candle, and equal moves give zero to both.
        plus.push_back(up > down && up > 0 ? up : 0);
        minus.push_back(down > up && down > 0 ? down : 0);
        // True range also measures from the previous close, so a gap counts. From a close of 11 to
        // a candle with high 11 and low 8, the three candidates are 3, 0 and 3, giving 3.
        range.push_back(
            std::max({b.high - b.low, std::abs(b.high - a.close), std::abs(b.low - a.close)}));
    }
    double ap = 0, am = 0, ar = 0;
    for (int k = 0; k < p; ++k) {
        ap += plus[k] / p;
        am += minus[k] / p;
        ar += range[k] / p;
    }
    std::vector<double> dx;
    double pdi = 0, mdi = 0;
    // Turns the current averages into both DI values and appends one DX. The zero guards cover
    // candles without range and candles without directional movement, where the ratios would
    // otherwise be 0 / 0. After the last call, pdi and mdi hold the final figures.
    auto step = [&] {
        pdi = ar == 0 ? 0 : 100 * ap / ar;
        mdi = ar == 0 ? 0 : 100 * am / ar;
        dx.push_back(pdi + mdi == 0 ? 0 : 100 * std::abs(pdi - mdi) / (pdi + mdi));
    };
    // The seed averages yield a DX of their own before any smoothing. Leaving this out would shift
    // the ADX seed by one candle.
    step();
    for (std::size_t k = p; k < plus.size(); ++k) {
        ap = (ap * (p - 1) + plus[k]) / p;
        am = (am * (p - 1) + minus[k]) / p;
        ar = (ar * (p - 1) + range[k]) / p;
        step();
    }
    double adx = 0;
    for (int k = 0; k < p; ++k)
        adx += dx[k] / p;
    // With exactly 2 * p candles the loop below does not run and both ADX values equal the seed.
    // One more candle gives a single smoothing step, with the seed as the previous value.
    double previous = adx;
    for (std::size_t k = p; k < dx.size(); ++k) {
        previous = adx;
        adx = (adx * (p - 1) + dx[k]) / p;
    }
    return {adx, previous, pdi, mdi, ar};
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs first and fills the table
// for the slot of the same name, which then runs once per row. The class has no fields, so no test
// depends on another.
class TestTrendConfirmation : public QObject {
    Q_OBJECT

private slots:
    // Period 2 over five candles, worked out on paper:
    // +DM 1 1 0 0, -DM 0 0 1 1, TR 2 3 3 3; sums (2, 0, 5), (1, 1, 5.5), (0.5, 1.5, 5.75);
    // DI (40, 0), (18.18, 18.18), (8.70, 26.09); DX 100, 0, 50; ADX mean(100, 0) = 50, then
    // (50 + 50) / 2 = 50; ATR 5.75 / 2 = 2.875, 35.9375 % of the last close 8.
    void wilder_by_hand() {
        const Candles candles{bar(10, 8, 9), bar(11, 9, 10), bar(12, 9, 11), bar(11, 8, 9),
                              bar(10, 7, 8)};
        const auto figures = wilder_adx(candles, 2);
        QVERIFY(figures);
        QVERIFY(near(figures->adx, 50.0));
        QVERIFY(near(figures->previous_adx, 50.0));
        QVERIFY(near(figures->plus_di, 100.0 * 0.5 / 5.75));
        QVERIFY(near(figures->minus_di, 100.0 * 1.5 / 5.75));
        QVERIFY(near(figures->atr, 2.875));
        const TrendResult result = trend_of_candles(candles, 2);
        // The result carries rounded figures, unlike those of wilder_adx: one decimal for ADX and
        // DI (8.6957 becomes 8.7), two for the ATR percentage (35.9375 becomes 35.94).
        QCOMPARE(result["ADX"].get<double>(), 50.0);
        QCOMPARE(result["+DI"].get<double>(), 8.7);
        QCOMPARE(result["-DI"].get<double>(), 26.1);
        QCOMPARE(result["ATR %"].get<double>(), 35.94);
        QCOMPARE(result["ADX Trend"].get<std::string>(), std::string("BEARISH STRONG"));
        QCOMPARE(result["ADX Rising"].get<bool>(), false);
        QCOMPARE(result["Trend Bars"].get<int>(), 5);
    }

    void wilder_matches_the_averaging_formulation_data() {
        QTest::addColumn<int>("count");
        // With period 14, 29 candles give 15 DX values: 14 for the seed and one for the smoothing
        // step. The longer rows let rounding differences and any drift between the formulations
        // build up.
        QTest::newRow("29 candles: one smoothing step") << 29;
        QTest::newRow("60 candles") << 60;
        QTest::newRow("160 candles") << 160;
    }
    void wilder_matches_the_averaging_formulation() {
        QFETCH(int, count);
        const Candles candles = wandering(count);
        const auto figures = wilder_adx(candles, 14);
        const Reference reference = averaged_adx(candles, 14);
        QVERIFY(figures);
        QVERIFY(near(figures->adx, reference.adx));
        QVERIFY(near(figures->previous_adx, reference.previous_adx));
        QVERIFY(near(figures->plus_di, reference.plus_di));
        QVERIFY(near(figures->minus_di, reference.minus_di));
        QVERIFY(near(figures->atr, reference.atr));
        QVERIFY(near(figures->atr_percent, 100.0 * reference.atr / candles.back().close));
        const TrendResult result = trend_of_candles(candles, 14);
        // Rising needs a gain of more than 0.05 over the previous ADX, measured on unrounded
        // values, so a tiny increase does not count.
        QCOMPARE(result["ADX Rising"].get<bool>(), reference.adx > reference.previous_adx + 0.05);
        QCOMPARE(result["ADX Trend"].get<std::string>(),
                 std::string(adx_trend_name(reference.adx, reference.plus_di, reference.minus_di)));
    }

    void building_below_29_candles() {
        // 28 candles give 14 DX values, enough for the seed mean but not for a separate previous
        // ADX. That is why the minimum is 2 * 14 + 1.
        const TrendResult building = trend_of_candles(wandering(28));
        QCOMPARE(building["ADX Trend"].get<std::string>(), std::string("BUILDING"));
        QCOMPARE(building["Trend Bars"].get<int>(), 28);
        QVERIFY(building["ADX"].is_null());
        QVERIFY(building["+DI"].is_null());
        QVERIFY(building["-DI"].is_null());
        QVERIFY(building["ATR %"].is_null());
        // This key is absent rather than null, unlike the figures above, so it must be tested with
        // contains: operator[] with a missing key on a const JSON object is undefined behaviour.
        QVERIFY(!building.contains("ADX Rising"));

        const TrendResult ready = trend_of_candles(wandering(29));
        QVERIFY(ready["ADX"].is_number());
        QVERIFY(ready.contains("ADX Rising"));
        // Comparing the keys as a list pins their order as well as their names.
        std::vector<std::string> keys;
        for (const auto& item : ready.items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"ADX", "+DI", "-DI", "ATR %", "ADX Trend",
                                                 "ADX Rising", "Trend Bars"}));
    }

    void flat_candles_and_outside_days() {
        const TrendResult flat = trend_of_candles(Candles(30, bar(10, 10, 10)));
        // QCOMPARE's tolerance for doubles is relative, so an expected 0.0 matches only an exact
        // zero. Every true range is zero here, which drives both the DI and the DX divisions into
        // their zero cases.
        QCOMPARE(flat["ADX"].get<double>(), 0.0);
        QCOMPARE(flat["+DI"].get<double>(), 0.0);
        QCOMPARE(flat["-DI"].get<double>(), 0.0);
        QCOMPARE(flat["ATR %"].get<double>(), 0.0);
        QCOMPARE(flat["ADX Trend"].get<std::string>(), std::string("RANGE / WEAK"));

        // Period 1: the second candle reaches one higher and one lower (equal moves, no DM), the
        // third repeats it. Any DM on either side would give a DX of 100.
        const auto outside = wilder_adx({bar(10, 8, 9), bar(11, 7, 9), bar(11, 7, 9)}, 1);
        QVERIFY(outside);
        // The true range is 4 on both later candles, so these zeros come from the equal-move rule
        // and not from a zero range.
        QCOMPARE(outside->plus_di, 0.0);
        QCOMPARE(outside->minus_di, 0.0);
        QCOMPARE(outside->adx, 0.0);
    }

    void trend_names_data() {
        // Row values must have exactly the column's type, so the numbers are written 30.0 and not
        // 30. String literals are accepted for QString columns.
        QTest::addColumn<double>("adx");
        QTest::addColumn<double>("plus_di");
        QTest::addColumn<double>("minus_di");
        QTest::addColumn<QString>("trend");
        // The lower bounds are inclusive: 20.0 already has a direction and 25.0 is already strong.
        // Below 20 the DI values do not matter, even at 30 against 10.
        QTest::newRow("19.9") << 19.9 << 30.0 << 10.0 << "RANGE / WEAK";
        QTest::newRow("20.0") << 20.0 << 30.0 << 10.0 << "BULLISH";
        QTest::newRow("24.9 bullish") << 24.9 << 30.0 << 10.0 << "BULLISH";
        QTest::newRow("just under 25 rounds to 25.0") << 24.96 << 30.0 << 10.0 << "BULLISH";
        QTest::newRow("25.0 bullish") << 25.0 << 30.0 << 10.0 << "BULLISH STRONG";
        QTest::newRow("24.9 bearish") << 24.9 << 10.0 << 30.0 << "BEARISH";
        // Bullish needs +DI strictly above -DI, so a tie falls to the bearish side.
        QTest::newRow("equal DI") << 30.0 << 20.0 << 20.0 << "BEARISH STRONG";
    }
    void trend_names() {
        QFETCH(double, adx);
        QFETCH(double, plus_di);
        QFETCH(double, minus_di);
        QTEST(QString(adx_trend_name(adx, plus_di, minus_di)), "trend");
    }

    // Drifts whose ADX lies just under a threshold and shows rounded onto it: the trend is
    // named from the unrounded figure.
    void trend_from_the_unrounded_adx_data() {
        QTest::addColumn<double>("drift");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("trend");
        // The drifts are tuned to wandering(40) and period 14. Changing the generator or the
        // candle count means finding new ones.
        QTest::newRow("19.97 shows 20.0") << 0.2343 << 20.0 << "RANGE / WEAK";
        QTest::newRow("24.97 shows 25.0") << 0.3087 << 25.0 << "BULLISH";
    }
    void trend_from_the_unrounded_adx() {
        QFETCH(double, drift);
        QFETCH(double, shown);
        const Candles candles = wandering(40, drift);
        const Reference reference = averaged_adx(candles, 14);
        // Checks the row itself before the code under test: the reference ADX must lie below the
        // threshold yet within 0.05 of it, or the row would no longer tell a rounded name from an
        // unrounded one.
        QVERIFY(reference.adx < shown && reference.adx > shown - 0.05);
        QVERIFY(reference.plus_di > reference.minus_di);
        const TrendResult result = trend_of_candles(candles);
        QCOMPARE(result["ADX"].get<double>(), shown);
        QTEST(QString::fromStdString(result["ADX Trend"].get<std::string>()), "trend");
    }

    void reads_candles_read_only() {
        TemporaryDataRoot root;
        const auto db = root.path() / "market_history.db";
        const TrendResult missing = analyze_adx("HBL", 14, db);
        QCOMPARE(missing["ADX Trend"].get<std::string>(), std::string("BUILDING"));
        QCOMPARE(missing["Trend Bars"].get<int>(), 0);
        // SQLite can create a missing file when it opens a database, so this proves that the
        // lookup did not leave one behind.
        QVERIFY(!std::filesystem::exists(db));

        // Ten more than the 160 candles that are read back, so the limit takes effect.
        const Candles candles = wandering(170);
        std::vector<OhlcvRecord> records;
        // The generated candles share one date, so each record gets its own here, from 2025-01-01
        // to 2025-06-19. In this format, text order is also time order.
        QDate day(2025, 1, 1);
        for (const auto& candle : candles) {
            records.push_back({{"Symbol", "HBL"},
                               {"Date", day.toString("yyyy-MM-dd").toStdString()},
                               {"Open", candle.close},
                               {"High", candle.high},
                               {"Low", candle.low},
                               {"Close", candle.close},
                               {"Volume", 10}});
            day = day.addDays(1);
        }
        import_ohlcv_rows(records, db, root.path() / "psx_history.db");
        // The leading space and lower case still have to find the rows stored under HBL.
        const TrendResult stored = analyze_adx(" hbl", 14, db);
        QCOMPARE(stored["Trend Bars"].get<int>(), 160);
        // Wilder smoothing depends on where it is seeded, so the expected result must start at the
        // same candle as the stored read: the newest 160, oldest first. Comparing the dumps covers
        // all keys, their order and their values at once.
        const TrendResult expected = trend_of_candles(Candles(candles.end() - 160, candles.end()));
        QCOMPARE(stored.dump(), expected.dump());

        // A database without the candle table (here the intraday history) is left as it is.
        const auto other = root.path() / "psx_history.db";
        get_connection(other);
        QCOMPARE(analyze_adx("HBL", 14, other)["Trend Bars"].get<int>(), 0);
        {
            // A read-only handle can create neither the file nor the table, so it shows what
            // analyze_adx left. The inner block closes it before the test goes on.
            SQLite::Database check(other.string(), SQLite::OPEN_READONLY);
            QVERIFY(!check.tableExists("daily_candles"));
        }

        // A file that is not a database is an error for the caller.
        const auto broken = root.path() / "broken.db";
        // These bytes lack the SQLite header. A missing file or table counts as having no candles,
        // but an unreadable file must not pass as an empty history.
        write_file_bytes(broken, std::string(4096, 'x'));
        QVERIFY_THROWS_EXCEPTION(std::exception, analyze_adx("HBL", 14, broken));
    }

    void verdicts_data() {
        QTest::addColumn<double>("rsi");  // -1: no Smart RSI
        QTest::addColumn<QString>("hm_signal");
        QTest::addColumn<QString>("hm_trend");
        QTest::addColumn<QString>("adx_trend");
        QTest::addColumn<bool>("has_adx");
        QTest::addColumn<QString>("verdict");
        // The RSI and HM inputs would suit an early recovery, so this row shows that a missing ADX
        // outranks them.
        QTest::newRow("no ADX") << 25.0 << "EARLY RECOVERY"
                                << "BULLISH"
                                << "BUILDING" << false << "BUILDING DATA";
        QTest::newRow("HM building") << 25.0 << "BUILDING DATA"
                                     << "BUILDING"
                                     << "BULLISH" << true << "BUILDING DATA";
        QTest::newRow("early recovery") << 25.0 << "EARLY RECOVERY"
                                        << "FLAT"
                                        << "BULLISH" << true << "EARLY RECOVERY CONFIRMED";
        // An RSI of 75 is also in the range of the caution rows below. With both trends bullish,
        // the momentum verdict has to win, so the order of the checks matters.
        QTest::newRow("strong momentum before caution")
            << 75.0 << "NEUTRAL"
            << "BULLISH"
            << "BULLISH STRONG" << true << "STRONG MOMENTUM CONFIRMED";
        QTest::newRow("profit caution") << 75.0 << "MOMENTUM WEAKENING"
                                        << "BEARISH"
                                        << "BULLISH" << true << "PROFIT / RISK CAUTION";
        // Neither HM text is bearish here, so the ADX trend alone brings the caution. The row
        // named mixed differs only in its RSI, 55 instead of 72, and gets no caution.
        QTest::newRow("caution from the ADX side") << 72.0 << "NEUTRAL"
                                                   << "FLAT"
                                                   << "BEARISH" << true << "PROFIT / RISK CAUTION";
        QTest::newRow("bearish confirmation") << 45.0 << "BEARISH CONFIRMATION"
                                              << "BEARISH"
                                              << "BEARISH STRONG" << true << "BEARISH CONFIRMATION";
        QTest::newRow("weak trend") << 55.0 << "NEUTRAL"
                                    << "FLAT"
                                    << "RANGE / WEAK" << true << "WEAK TREND — WAIT";
        QTest::newRow("mixed") << 55.0 << "NEUTRAL"
                               << "FLAT"
                               << "BEARISH" << true << "MIXED — WAIT";
        QTest::newRow("RSI 50 is neither side") << 50.0 << "BEARISH CONFIRMATION"
                                                << "BEARISH"
                                                << "BEARISH" << true << "MIXED — WAIT";
        // Without an RSI the rows that compare it do not apply.
        QTest::newRow("no Smart RSI, bullish everywhere") << -1.0 << "NEUTRAL"
                                                          << "BULLISH"
                                                          << "BULLISH" << true << "MIXED — WAIT";
        // The range verdict does not compare the RSI, so it still applies without one.
        QTest::newRow("no Smart RSI, range") << -1.0 << "NEUTRAL"
                                             << "BULLISH"
                                             << "RANGE / WEAK" << true << "WEAK TREND — WAIT";
    }
    void verdicts() {
        QFETCH(double, rsi);
        QFETCH(QString, hm_signal);
        QFETCH(QString, hm_trend);
        QFETCH(QString, adx_trend);
        QFETCH(bool, has_adx);
        // A negative RSI becomes the "--" text together with a null value, so both fields agree
        // that there is no reading.
        SmartRSIResult smart{
            {"RSI", rsi < 0 ? "--" : std::to_string(rsi)},
            {"RSI Value", rsi < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(rsi)}};
        HilegaMilegaResult hm{{"HM Trend", hm_trend.toStdString()},
                              {"HM Signal", hm_signal.toStdString()}};
        // The ADX is 30.0 in every row that has one, even beside RANGE / WEAK, so the verdict must
        // follow the trend name and use the number only for its presence.
        TrendResult trend{
            {"ADX", has_adx ? nlohmann::ordered_json(30.0) : nlohmann::ordered_json()},
            {"ADX Trend", adx_trend.toStdString()}};
        QTEST(QString::fromStdString(combined_confirmation(smart, hm, trend)), "verdict");
    }

    void verdict_reads_the_rsi_text_without_the_value() {
        const HilegaMilegaResult hm{{"HM Trend", "BULLISH"}, {"HM Signal", "NEUTRAL"}};
        const TrendResult trend{{"ADX", 30.0}, {"ADX Trend", "BULLISH STRONG"}};
        // Without the RSI Value key, the number has to be parsed from the text. The second call
        // changes only that text to "--", which counts as no RSI and drops the verdict to mixed.
        QCOMPARE(combined_confirmation({{"RSI", "61.5"}}, hm, trend),
                 std::string("STRONG MOMENTUM CONFIRMED"));
        QCOMPARE(combined_confirmation({{"RSI", "--"}}, hm, trend), std::string("MIXED — WAIT"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTrendConfirmation)
#include "test_trend_confirmation.moc"
