// Smart RSI: the simple-mean RSI against hand values, the rules of zone, score and signal, the
// daily series by PKT date with the live price, the session fallback, recovery and cooling
// between the series' last two points, and the read of a real history file.

#include "analysis/smart_rsi.h"

#include "core/clock.h"
#include "storage/history_db.h"
#include "test_support.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <optional>
#include <vector>

using Series = std::vector<double>;
using OptionalReal = std::optional<double>;

// Qt Test carries table cells in a QVariant, so both types must be registered before addColumn and
// QFETCH can use them. The macro has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(OptionalReal)

namespace {

// Marks a missing reading in the tables. An RSI lies between 0 and 100, so -1 cannot be mistaken
// for a real one.
constexpr double NONE = -1.0;

// Turns a table cell into the optional that evaluate takes. Zero stays a real reading; only
// negative values become empty.
OptionalReal maybe(double value) {
    return value < 0 ? OptionalReal() : OptionalReal(value);
}

// A moment given in PKT.
QDateTime pkt(int year, int month, int day, int hour, int minute, int second = 0) {
    // The result is in UTC, so the moment is the same whatever zone the computer runs in.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), pkt_zone()).toUTC();
}

// A live snapshot as the history stores it: the local wall-clock text of the computer and the
// UTC stamp of the same instant.
PricePoint snapshot(const QDateTime& moment, double price) {
    // The imported flag is left at its default here, unlike in imported_close. The local text
    // varies with the computer's zone while the UTC text does not, so a reader that relies on the
    // wrong one gives different days on different machines.
    PricePoint point;
    point.snapshot_time = moment.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
    point.snapshot_utc = moment.toUTC().toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "+00:00";
    point.current = price;
    return point;
}

// An imported daily close of a PKT trade date.
PricePoint imported_close(const QDate& day, double price) {
    // PKT is five hours ahead of UTC, so 23:59:59 on the trade date is 18:59:59 UTC on the same
    // date. The close therefore sorts after any snapshot taken earlier that day.
    PricePoint point;
    const std::string date = day.toString("yyyy-MM-dd").toStdString();
    point.snapshot_time = date + " 23:59:59";
    point.snapshot_utc = date + "T18:59:59+00:00";
    point.current = price;
    point.imported = true;
    return point;
}

// Imported closes on the weekdays up to and including `last`, oldest first.
std::vector<PricePoint> closes_until(const QDate& last, const Series& prices) {
    // Walks back from the last day and inserts at the front, which leaves the dates oldest first
    // and in step with the prices. Three prices until Monday 2 March get 26 February, 27 February
    // and 2 March.
    std::vector<QDate> days;
    QDate day = last;
    while (days.size() < prices.size()) {
        // Qt counts Monday as 1, so 6 and 7 are the weekend. A last day on a weekend is itself
        // skipped.
        if (day.dayOfWeek() <= 5)
            days.insert(days.begin(), day);
        day = day.addDays(-1);
    }
    std::vector<PricePoint> rows;
    for (std::size_t k = 0; k < prices.size(); ++k)
        rows.push_back(imported_close(days[k], prices[k]));
    return rows;
}

// p + 1 prices whose last p changes rise by `gains` in total and fall by `losses`: one rise,
// one fall, then no change. The RSI is 100 gains / (gains + losses).
Series moves(double gains, double losses, int period = 14) {
    // The fall must leave a positive price, since calculate_rsi drops the others: moves(97, 703)
    // gives 1000, 1097, 394 and then 394 up to 15 prices. The period must be at least 2 to hold
    // both moves.
    Series prices{1000.0, 1000.0 + gains, 1000.0 + gains - losses};
    while (prices.size() < static_cast<std::size_t>(period + 1))
        prices.push_back(prices.back());
    return prices;
}

// The defaults describe a row with nothing live to score: no change, no surge, no signal and no
// breakout. A current of 0 is how the tests below say that there is no live price.
MarketRow row_of(const std::string& symbol, double current, double change = 0.0, bool surge = false,
                 const std::string& signal = "", const std::string& breakout = "--") {
    MarketRow row = MarketRow::object();
    row["Symbol"] = symbol;
    row["Current"] = current;
    row["Change %"] = change;
    row["Volume Surge"] = surge;
    row["Signal"] = signal;
    row["Breakout"] = breakout;
    return row;
}

// Pins the program's clock for the life of the object.
struct ClockPin {
    // The destructor undoes this even when a failed check returns early from a test, so the fixed
    // time does not leak into the next one. Pins do not nest: the end of an inner one also clears
    // the outer one.
    explicit ClockPin(const QDateTime& utc) { set_clock(std::make_shared<FixedClock>(utc)); }
    ~ClockPin() { set_clock(nullptr); }
};

// Monday 2 March 2026 and the days around it.
const QDate FRIDAY(2026, 2, 27);
// The first weekday after FRIDAY. A history that ends on FRIDAY has no entry for this date, so a
// live price on MONDAY has to add one.
const QDate MONDAY(2026, 3, 2);

}  // namespace

// Feeds hand-made prices to SmartRSIEngine at three depths: bare prices to calculate_rsi, finished
// readings to evaluate, and timed rows to analyze_history and analyze_row. Many cases sit just on
// one side of the 15 prices that 14 changes need, so one price more or less in a helper changes
// what a case proves. The current moment is passed in as an argument, except for analyze_row,
// which takes it from the clock and so needs a ClockPin.
class TestSmartRsi : public QObject {
    Q_OBJECT

private slots:
    void calculate_rsi_data() {
        QTest::addColumn<Series>("prices");
        QTest::addColumn<int>("period");
        QTest::addColumn<OptionalReal>("expected");
        // Fifteen equal prices give 14 changes of zero. Gains plus losses is then 0, and the
        // formula has nothing to divide by, so the middle value 50 is the rule.
        QTest::newRow("flat") << Series(15, 10.0) << 14 << OptionalReal(50.0);
        // A single rise of 14 followed by flat prices is enough: 100 x 14 / 14.
        QTest::newRow("strictly rising") << moves(14, 0) << 14 << OptionalReal(100.0);
        // The mirror case, 100 x 0 / 14. Zero is a valid reading and must not come back as an
        // empty result.
        QTest::newRow("strictly falling") << moves(0, 14) << 14 << OptionalReal(0.0);
        // Seven rises and seven falls of 1: 100 x 7 / 14.
        QTest::newRow("equal up and down moves")
            << Series{10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10} << 14
            << OptionalReal(50.0);
        // 100 x 5 / 7 = 71.4285...: +2, -1, +3, -1.
        QTest::newRow("hand value") << Series{10, 12, 11, 14, 13} << 4 << OptionalReal(71.43);
        // 100 x 97 / 800 = 12.125 exactly: the tie goes to the even 12.12.
        QTest::newRow("tie to even") << moves(97, 703) << 14 << OptionalReal(12.12);
        // The crash lies before the last four changes.
        QTest::newRow("only the last p changes")
            << Series{100, 50, 51, 52, 53, 54} << 4 << OptionalReal(100.0);
        // Fourteen prices hold only 13 changes. The answer is then empty, not an RSI over a
        // shorter stretch.
        QTest::newRow("p prices are too few") << Series(14, 10.0) << 14 << OptionalReal();
        // What remains is 10, 11, 10, 11, 10: exactly the five prices that four changes need, with
        // two rises and two falls.
        QTest::newRow("zero and negative prices are dropped")
            << Series{10, 0, 11, -5, 10, 11, 10} << 4 << OptionalReal(50.0);
        // Fifteen entries, but only 14 usable ones. The length must be checked after the
        // filtering, or this series would pass as long enough.
        QTest::newRow("a zero does not count toward p + 1") << [] {
            Series s(14, 10.0);
            s.push_back(0.0);
            return s;
        }() << 14 << OptionalReal();
    }
    void calculate_rsi() {
        QFETCH(Series, prices);
        QFETCH(int, period);
        QFETCH(OptionalReal, expected);
        const OptionalReal actual = SmartRSIEngine::calculate_rsi(prices, period);
        // QCOMPARE leaves the test on a mismatch, so the value below is read only when both sides
        // have one.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*actual, *expected);
    }

    // Rounding works on the value taken as whole hundredths, not on its binary form. 12.35 is 1235
    // hundredths, a tie between 12.3 and 12.4, and goes to the even digit 4.
    void rsi_text_rounds_the_hundredths_half_to_even_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.25") << 12.25 << "12.2";
        QTest::newRow("12.35") << 12.35 << "12.4";
        QTest::newRow("12.15") << 12.15 << "12.2";
        // The even digit can also be the lower one: between 12.0 and 12.1 the tie goes to 12.0.
        QTest::newRow("12.05") << 12.05 << "12.0";
        QTest::newRow("33.33") << 33.33 << "33.3";
        // The carry runs through to the whole part, and the text keeps its one decimal.
        QTest::newRow("99.96") << 99.96 << "100.0";
        QTest::newRow("0") << 0.0 << "0.0";
    }
    void rsi_text_rounds_the_hundredths_half_to_even() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(one_decimal_of_hundredths(value)), text);
    }

    // The rows isolate one term of the score at a time so that the combined rows can be added up.
    // Many of them sit right on a limit, where a change from "less than" to "at most" shows.
    void rules_data() {
        QTest::addColumn<double>("rsi");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("surge");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("breakout");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        // HEALTHY is a zone without points. With no other term the score is 0 and the reason falls
        // back to the waiting text.
        QTest::newRow("flat reading") << 50.0 << NONE << 0.0 << false << ""
                                      << "--"
                                      << "HEALTHY" << 0 << "NEUTRAL"
                                      << "Waiting for confirmation";
        // The caution comes from the zone, not from the score, which is still 0.
        QTest::newRow("overbought, no live terms") << 100.0 << NONE << 0.0 << false << ""
                                                   << "--"
                                                   << "OVERBOUGHT" << 0 << "TAKE CAUTION"
                                                   << "RSI overbought";
        // Recovery alone gives 35 in the next row, so the surge and Strong Watch add 45 between
        // them: 35 + 45 = 80.
        QTest::newRow("recovery with Strong Watch and surge")
            << 33.0 << 28.0 << 0.0 << true << "Strong Watch"
            << "--"
            << "RECOVERY" << 80 << "STRONG RSI SETUP"
            << "RSI recovery above oversold zone • Volume surge • Strong Watch signal";
        // A recovery needs the previous reading as well as the current one. Its 35 points by
        // themselves are not enough for a verdict.
        QTest::newRow("recovery alone") << 33.0 << 28.0 << 0.0 << false << ""
                                        << "--"
                                        << "RECOVERY" << 35 << "NEUTRAL"
                                        << "RSI recovery above oversold zone";
        // A previous reading of exactly 30 still counts as oversold.
        QTest::newRow("recovery from exactly oversold") << 31.0 << 30.0 << 0.0 << false << ""
                                                        << "--"
                                                        << "RECOVERY" << 35 << "NEUTRAL"
                                                        << "RSI recovery above oversold zone";
        // With 31 before it, the reading did not come out of the oversold zone. It earns the 20
        // points of the early range in place of the 35 for a recovery.
        QTest::newRow("no recovery from above oversold") << 33.0 << 31.0 << 0.0 << false << ""
                                                         << "--"
                                                         << "NEUTRAL" << 20 << "NEUTRAL"
                                                         << "RSI in early recovery range";
        // Falling from 72 to 68 sets the zone and the cooling flag but adds neither points nor a
        // reason.
        QTest::newRow("cooling gets no RSI term") << 68.0 << 72.0 << 0.0 << false << ""
                                                  << "--"
                                                  << "COOLING" << 0 << "NEUTRAL"
                                                  << "Waiting for confirmation";
        // Watch is worth 12, as the row with a change of -3 shows, which leaves 10 for the
        // oversold reading.
        QTest::newRow("oversold") << 25.0 << NONE << 0.0 << false << "Watch"
                                  << "--"
                                  << "OVERSOLD" << 22 << "NEUTRAL"
                                  << "RSI oversold — confirmation required • Watch signal";
        // 45 belongs to two ranges at once. The zone reads HEALTHY while the score still gives the
        // 20 points of the early range.
        QTest::newRow("healthy lower bound is early range too")
            << 45.0 << NONE << 0.0 << false << ""
            << "--"
            << "HEALTHY" << 20 << "NEUTRAL"
            << "RSI in early recovery range";
        // The upper limit is inside the zone too, but far above the early range, so no points come
        // with it.
        QTest::newRow("healthy upper bound") << 65.0 << NONE << 0.0 << false << ""
                                             << "--"
                                             << "HEALTHY" << 0 << "NEUTRAL"
                                             << "Waiting for confirmation";
        // 45 for the surge and Strong Watch plus 10 for the rising price. Without an RSI the zone
        // stays BUILDING, yet at 55 the verdict is RSI WATCH and not BUILDING DATA.
        QTest::newRow("no RSI, live terms reach 55")
            << NONE << NONE << 1.0 << true << "Strong Watch"
            << "--"
            << "BUILDING" << 55 << "RSI WATCH"
            << "Volume surge • Strong Watch signal • Positive price strength";
        // The same missing RSI with a score of 0 gives the verdict that data is still being
        // gathered.
        QTest::newRow("no RSI, nothing live") << NONE << NONE << 0.0 << false << ""
                                              << "--"
                                              << "BUILDING" << 0 << "BUILDING DATA"
                                              << "Waiting for confirmation";
        // The limit itself costs nothing: the full 12 for Watch remain.
        QTest::newRow("change -3 is no penalty") << 50.0 << NONE << -3.0 << false << "Watch"
                                                 << "--"
                                                 << "HEALTHY" << 12 << "NEUTRAL"
                                                 << "Watch signal";
        // 12 - 8 = 4. The deduction lowers the score without a reason of its own in the text.
        QTest::newRow("change -3.01 costs 8") << 50.0 << NONE << -3.01 << false << "Watch"
                                              << "--"
                                              << "HEALTHY" << 4 << "NEUTRAL"
                                              << "Watch signal";
        // The early range, the surge with Strong Watch and the rise make 20 + 45 + 10 = 75 in the
        // other rows, leaving 15 of the 90. The breakout is given in lower case and gets no text,
        // because the list is already at four reasons.
        QTest::newRow("four reasons at most, score capped")
            << 40.0 << NONE << 2.0 << true << "Strong Watch"
            << "breakout"
            << "NEUTRAL" << 90 << "RSI WATCH"
            << "RSI in early recovery range • Volume surge • Strong Watch signal • Positive price "
               "strength";
        // Eight points for a price near its high, with the HEALTHY zone adding none.
        QTest::newRow("near the high") << 60.0 << NONE << 0.0 << false << ""
                                       << "NEAR"
                                       << "HEALTHY" << 8 << "NEUTRAL"
                                       << "Near 52-week high";
    }
    void rules() {
        QFETCH(double, rsi);
        QFETCH(double, previous);
        QFETCH(double, change);
        QFETCH(bool, surge);
        QFETCH(QString, signal);
        QFETCH(QString, breakout);
        const SmartRSIEngine engine;
        // Both readings are handed over finished, so no price history takes part and the table
        // tests the rules alone.
        const SmartRSIResult result = engine.evaluate(
            maybe(rsi), maybe(previous), indicator_sources::DAILY_CLOSE,
            row_of("HBL", 100.0, change, surge, signal.toStdString(), breakout.toStdString()));
        // QTEST compares with the named column of the current data row, which is why the expected
        // values are not fetched above.
        QTEST(QString::fromStdString(result[smart_rsi_keys::ZONE].get<std::string>()), "zone");
        QTEST(result[smart_rsi_keys::SCORE].get<int>(), "score");
        QTEST(QString::fromStdString(result[smart_rsi_keys::SIGNAL].get<std::string>()), "verdict");
        QTEST(QString::fromStdString(result[smart_rsi_keys::REASON].get<std::string>()), "reason");
        const QString zone =
            QString::fromStdString(result[smart_rsi_keys::ZONE].get<std::string>());
        // Each flag must be true exactly when its zone is shown, so zone and flags cannot tell
        // different stories.
        QCOMPARE(result[smart_rsi_keys::RECOVERY].get<bool>(), zone == "RECOVERY");
        QCOMPARE(result[smart_rsi_keys::COOLING].get<bool>(), zone == "COOLING");
    }

    void result_keys_and_texts() {
        SmartRSIEngine engine;
        // 12.35 lies just below the half in binary; as a value of two decimals it is a tie.
        const SmartRSIResult some =
            engine.evaluate(12.35, std::nullopt, indicator_sources::DAILY_CLOSE, row_of("HBL", 10));
        // The keys are collected in the order of the result, and the comparison covers that order:
        // moving a key fails as surely as renaming one.
        std::vector<std::string> keys;
        for (const auto& item : some.items())
            keys.push_back(item.key());
        // Written out instead of taken from smart_rsi_keys, so that a changed constant shows up
        // here.
        const std::vector<std::string> expected{
            "RSI",         "RSI Value",       "RSI Zone",         "RSI Source",      "RSI Recovery",
            "RSI Cooling", "Smart RSI Score", "Smart RSI Signal", "Smart RSI Reason"};
        QCOMPARE(keys, expected);
        QCOMPARE(some["RSI"].get<std::string>(), std::string("12.4"));
        QCOMPARE(some["RSI Value"].get<double>(), 12.35);
        // A missing reading is "--" as text but null as a value. The source is still named, so a
        // reader can tell which series was too short.
        const SmartRSIResult none = engine.evaluate(
            std::nullopt, std::nullopt, indicator_sources::SESSION_SNAPSHOTS, row_of("HBL", 10));
        QCOMPARE(none["RSI"].get<std::string>(), std::string("--"));
        QVERIFY(none["RSI Value"].is_null());
        QCOMPARE(none["RSI Source"].get<std::string>(), std::string("SESSION SNAPSHOTS"));
    }

    // The edge cases of the daily series: the live price is today's close.
    void daily_series_examples() {
        // Noon on a trading day: the session is open, so the row's current price takes part in the
        // series.
        const QDateTime monday_noon = pkt(2026, 3, 2, 12, 0);
        {
            SmartRSIEngine engine;
            // MONDAY is among the 15 closes, so the live price replaces the last one and the count
            // stays at 15.
            auto history = closes_until(MONDAY, Series(15, 10.0));
            const auto result = engine.analyze_history(row_of("HBL", 10.0), history, monday_noon);
            QCOMPARE(result["RSI"].get<std::string>(), std::string("50.0"));
            QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("HEALTHY"));
            QCOMPARE(result["RSI Source"].get<std::string>(), std::string("DAILY CLOSE"));
            QCOMPARE(result["Smart RSI Signal"].get<std::string>(), std::string("NEUTRAL"));
        }
        {
            SmartRSIEngine engine;
            Series rising;
            for (int k = 0; k < 15; ++k)
                rising.push_back(10.0 + k);
            auto history = closes_until(MONDAY, rising);
            // Today's close is replaced by the live price, still above the day before.
            const auto result = engine.analyze_history(row_of("HBL", 23.5), history, monday_noon);
            QCOMPARE(result["RSI Value"].get<double>(), 100.0);
            QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("OVERBOUGHT"));
            QCOMPARE(result["Smart RSI Score"].get<int>(), 0);
            QCOMPARE(result["Smart RSI Signal"].get<std::string>(), std::string("TAKE CAUTION"));
        }
        {
            // 14 daily prices (today's among them) and 10 of today's snapshots, the live price
            // equal to the last: neither series has 15 prices.
            SmartRSIEngine engine;
            // Thirteen closes to Friday and today's price make 14 days.
            auto history = closes_until(FRIDAY, Series(13, 10.0));
            for (int k = 0; k < 10; ++k)
                history.push_back(snapshot(pkt(2026, 3, 2, 10, 5 * k), 10.0 + k));
            const auto result = engine.analyze_history(row_of("HBL", 19.0), history, monday_noon);
            QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("BUILDING"));
            QCOMPARE(result["Smart RSI Signal"].get<std::string>(), std::string("BUILDING DATA"));
            // When both series are too short, the source shown is the session, the one tried last.
            QCOMPARE(result["RSI Source"].get<std::string>(), std::string("SESSION SNAPSHOTS"));
            QCOMPARE(result["RSI"].get<std::string>(), std::string("--"));
        }
    }

    // Closes of the last 15 weekdays to Friday alternate 10, 11, ... 10 (RSI 50). The live
    // price 20 then comes in at different moments.
    void live_price_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("snapshot_today");
        QTest::addColumn<double>("expected");
        // There is no session on a Saturday, so the live 20 is left out. The closes keep their
        // seven rises and seven falls of 1, which is 50.
        QTest::newRow("Saturday changes nothing") << pkt(2026, 2, 28, 11, 0) << false << 50.0;
        QTest::newRow("Monday before the open changes nothing")
            << pkt(2026, 3, 2, 8, 0) << false << 50.0;
        // 11, 10, ... 10 and then 20: rises 6 + 10, falls 7: 100 x 16 / 23.
        QTest::newRow("Monday in the session appends today")
            << pkt(2026, 3, 2, 10, 0) << false << 69.57;
        // Today's snapshot 12 is replaced, not followed, by the live price.
        QTest::newRow("Monday with a snapshot replaces today")
            << pkt(2026, 3, 2, 10, 7) << true << 69.57;
        // Friday's own close is today's: 10, 11, ... 11 and then 20: rises 7 + 9, falls 6.
        QTest::newRow("Friday night replaces Friday") << pkt(2026, 2, 27, 20, 0) << false << 72.73;
    }
    void live_price() {
        QFETCH(QDateTime, now);
        QFETCH(bool, snapshot_today);
        QFETCH(double, expected);
        Series closes;
        for (int k = 0; k < 15; ++k)
            closes.push_back(k % 2 == 0 ? 10.0 : 11.0);
        auto history = closes_until(FRIDAY, closes);
        // If 12 stayed as a point before 20, the last 14 changes would rise 6 + 2 + 8 and fall 6,
        // giving 72.73. The expected 69.57 shows that it is gone.
        if (snapshot_today)
            history.push_back(snapshot(pkt(2026, 3, 2, 10, 5), 12.0));
        SmartRSIEngine engine;
        const auto result = engine.analyze_history(row_of("HBL", 20.0), history, now);
        QCOMPARE(result["RSI Source"].get<std::string>(), std::string("DAILY CLOSE"));
        QCOMPARE(result["RSI Value"].get<double>(), expected);
    }

    // A session runs from 04:30 to 10:30 UTC: across local midnight west of Greenwich. Each day
    // here has a morning dip and a close; the day's price is the close of its PKT date.
    void days_are_pkt_dates() {
        std::vector<PricePoint> history;
        Series expected;
        QDate day(2026, 2, 2);
        // After a Friday the step is three days, so the 15 dates are the weekdays of three weeks
        // from Monday 2 February.
        for (int k = 0; k < 15; ++k, day = day.addDays(day.dayOfWeek() == 5 ? 3 : 1)) {
            const double close = 100.0 + k;
            // The dip lies 50 below the close. Had the two rows of a session been split over two
            // dates, the dip would appear as the price of a day of its own.
            history.push_back(snapshot(pkt(day.year(), day.month(), day.day(), 9, 35), close - 50));
            history.push_back(snapshot(pkt(day.year(), day.month(), day.day(), 15, 25), close));
            expected.push_back(close);
        }
        // daily_prices takes the last point of a day, so the rows have to go through in_time_order
        // first.
        const auto days = price_history::daily_prices(price_history::in_time_order(history));
        QCOMPARE(price_history::prices_of(days), expected);

        // Rows given out of time order still give the day's last price in PKT time.
        std::vector<PricePoint> shuffled{snapshot(pkt(2026, 3, 2, 15, 0), 12.0),
                                         snapshot(pkt(2026, 3, 2, 10, 0), 11.0)};
        const auto one = price_history::daily_prices(price_history::in_time_order(shuffled));
        QCOMPARE(one.size(), std::size_t(1));
        QCOMPARE(one.front().price, 12.0);

        // An older live row without its UTC stamp is placed by its local time; an imported close
        // belongs to its trade date whatever the computer's zone.
        PricePoint old_row = snapshot(pkt(2026, 3, 2, 15, 0), 13.0);
        // Without the stamp only the local text is left to place this row, and it must lead back
        // to 15:00 PKT.
        old_row.snapshot_utc.clear();
        PricePoint import_row = imported_close(QDate(2026, 3, 2), 14.0);
        import_row.snapshot_utc.clear();
        // The import is passed in first but must come out second: its trade date ends at 23:59:59
        // PKT, after the live row at 15:00. Both still share one PKT day.
        const auto placed = price_history::in_time_order({import_row, old_row});
        QCOMPARE(placed.size(), std::size_t(2));
        QCOMPARE(placed[0].price, 13.0);
        QCOMPARE(placed[0].pkt_day, placed[1].pkt_day);
    }

    void utc_stamps_data() {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<qint64>("seconds");  // -1: none
        // 05:10 UTC on 2 March. The accepted forms below are all spellings of this instant and
        // must give the same number of seconds.
        const qint64 base =
            QDateTime(QDate(2026, 3, 2), QTime(5, 10), QTimeZone::utc()).toSecsSinceEpoch();
        QTest::newRow("stored form") << "2026-03-02T05:10:00+00:00" << base;
        QTest::newRow("no offset counts as UTC") << "2026-03-02T05:10:00" << base;
        QTest::newRow("Z") << "2026-03-02T05:10:00Z" << base;
        // The offset is subtracted: 10:10 at five hours ahead is 05:10 UTC.
        QTest::newRow("PKT offset") << "2026-03-02T10:10:00+05:00" << base;
        // The quarter of a second is dropped, since the result is in whole seconds.
        QTest::newRow("blank, fraction, compact offset") << "2026-03-02 05:10:00.250+0000" << base;
        QTest::newRow("to the minute") << "2026-03-02T05:10" << base;
        // February has no 30th. The stamp is refused, not carried over into March.
        QTest::newRow("bad day") << "2026-02-30T05:10:00+00:00" << qint64(-1);
        QTest::newRow("garbage") << "yesterday" << qint64(-1);
        // A valid beginning is not enough; the text has to end where the stamp ends.
        QTest::newRow("trailing text") << "2026-03-02T05:10:00+00:00x" << qint64(-1);
    }
    void utc_stamps() {
        QFETCH(QString, stamp);
        QFETCH(qint64, seconds);
        const auto parsed = price_history::parse_utc_seconds(stamp.toStdString());
        // The expected instants lie long after 1970 and are positive, so a negative cell can only
        // mean that nothing should be parsed.
        if (seconds < 0) {
            QVERIFY(!parsed);
        } else {
            QVERIFY(parsed);
            QCOMPARE(static_cast<qint64>(*parsed), seconds);
        }
    }

    // The fallback reads today's live snapshots: not the imported closes, not yesterday's rows.
    void session_fallback_reads_todays_live_snapshots() {
        SmartRSIEngine engine;
        // 13 closes falling steeply to Friday: read in, they would give an RSI of their own.
        Series falling;
        for (int k = 0; k < 13; ++k)
            falling.push_back(200.0 - 10 * k);
        // Thirteen dates to Friday and today's make 14 daily prices, one short of 15. That is what
        // sends the engine to the session at all.
        auto history = closes_until(FRIDAY, falling);
        history.push_back(snapshot(pkt(2026, 2, 27, 15, 0), 50.0));
        // Today: 08:00 still shows Friday's price before the open; then the session.
        history.push_back(snapshot(pkt(2026, 3, 2, 8, 0), 70.0));
        Series session;
        // Fourteen prices from 09:35 in steps of five minutes, rising and falling unevenly: 101,
        // 102, 100, 104, 105, 103 and so on. Extra or missing points would therefore change the
        // RSI.
        for (int k = 0; k < 14; ++k) {
            session.push_back(100.0 + (k % 3 == 2 ? -2.0 : 1.0) + k);
            history.push_back(snapshot(pkt(2026, 3, 2, 9, 35).addSecs(300 * k), session.back()));
        }
        const QDateTime afternoon = pkt(2026, 3, 2, 13, 0);
        auto result = engine.analyze_history(row_of("HBL", 0.0), history, afternoon);
        QCOMPARE(result["RSI Source"].get<std::string>(), std::string("SESSION SNAPSHOTS"));
        // Fourteen session prices are one too few. If the 08:00 row or one of Friday's were
        // counted, there would be 15 and a reading instead.
        QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("BUILDING"));

        // The fifteenth session price completes the series, and the same engine now gives a
        // reading.
        session.push_back(90.0);
        history.push_back(snapshot(pkt(2026, 3, 2, 12, 0), 90.0));
        result = engine.analyze_history(row_of("HBL", 0.0), history, afternoon);
        // The expected value comes from the session prices alone, so a match means that no row
        // from outside the session was mixed in.
        QCOMPARE(result["RSI Value"].get<double>(), *SmartRSIEngine::calculate_rsi(session, 14));
    }

    // A recovery or a cooling is judged between the series' last two points: the RSI without
    // the newest price against the RSI with it. The reading is the same on the first evaluation,
    // in a rescan and with a fresh engine.
    void recovery_and_cooling_between_the_last_two_points_data() {
        QTest::addColumn<Series>("closes");  // up to Friday
        QTest::addColumn<double>("live");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<double>("rsi");
        // 14.29 without the last close, 33.33 with it.
        const Series recovery{100, 101, 102, 101, 100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 95};
        // Without the last close there are 12 rises and 2 falls, 100 x 12 / 14 = 85.71. With it
        // the first fall drops out and 5 is added: 100 x 12 / 18 = 66.67.
        const Series cooling{100, 99,  98,  99,  100, 101, 102, 103,
                             104, 105, 106, 107, 108, 109, 110, 105};
        // On a Saturday no live price is added, so the series is just the closes given.
        const QDateTime saturday = pkt(2026, 2, 28, 12, 0);
        QTest::newRow("recovery") << recovery << 0.0 << saturday << "RECOVERY" << 33.33;
        QTest::newRow("cooling") << cooling << 0.0 << saturday << "COOLING" << 66.67;
        // Fifteen closes, with the last one, 95, taken off so that it can come back as a live
        // price.
        const Series till_friday(recovery.begin(), recovery.end() - 1);
        // The live 95 is appended as Monday's price and restores the 16 prices of the first row,
        // so zone and RSI must be the same.
        QTest::newRow("recovery by today's live price")
            << till_friday << 95.0 << pkt(2026, 3, 2, 12, 0) << "RECOVERY" << 33.33;
        // The 95 is ignored on a Saturday. Only 14.29 remains, from 2 points of gains in 14, and
        // there is no recovery yet.
        QTest::newRow("the same closes after the close, no live price")
            << till_friday << 95.0 << saturday << "OVERSOLD" << 14.29;
        // Fifteen prices give 33.33, but taking the newest away leaves 14 and no earlier reading.
        // A recovery cannot be claimed without one, so the zone is NEUTRAL.
        QTest::newRow("too short to compare") << Series(recovery.begin() + 1, recovery.end()) << 0.0
                                              << saturday << "NEUTRAL" << 33.33;
    }
    void recovery_and_cooling_between_the_last_two_points() {
        QFETCH(Series, closes);
        QFETCH(double, live);
        QFETCH(QDateTime, now);
        QFETCH(QString, zone);
        QFETCH(double, rsi);
        const auto history = closes_until(FRIDAY, closes);
        const MarketRow row = row_of("HBL", live);
        SmartRSIEngine engine;
        const auto first = engine.analyze_history(row, history, now);
        QCOMPARE(first["RSI Source"].get<std::string>(), std::string("DAILY CLOSE"));
        QCOMPARE(first["RSI Value"].get<double>(), rsi);
        QCOMPARE(QString::fromStdString(first["RSI Zone"].get<std::string>()), zone);
        QCOMPARE(first["RSI Recovery"].get<bool>(), zone == "RECOVERY");
        QCOMPARE(first["RSI Cooling"].get<bool>(), zone == "COOLING");
        if (zone == "RECOVERY")
            QCOMPARE(first["Smart RSI Score"].get<int>(), 35);
        // The whole result is compared. An engine that remembered its last reading would compare
        // 33.33 with itself on the rescan and lose the recovery.
        QVERIFY(engine.analyze_history(row, history, now) == first);            // a rescan
        QVERIFY(SmartRSIEngine().analyze_history(row, history, now) == first);  // fresh engine
    }

    // Today's snapshots compare the same way, without their newest price.
    void recovery_within_the_session() {
        // The same 16 prices as in the daily case, now five minutes apart from 10:00 to 11:15.
        // They all fall on one date, so the daily series has a single price and the session is
        // used.
        const Series prices{100, 101, 102, 101, 100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 95};
        std::vector<PricePoint> session;
        for (std::size_t k = 0; k < prices.size(); ++k)
            session.push_back(snapshot(pkt(2026, 3, 2, 10, 0).addSecs(300 * k), prices[k]));
        const auto result =
            SmartRSIEngine().analyze_history(row_of("HBL", 0), session, pkt(2026, 3, 2, 12, 0));
        QCOMPARE(result["RSI Source"].get<std::string>(), std::string("SESSION SNAPSHOTS"));
        QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("RECOVERY"));
    }

    // analyze_row reads a real file read-only, over the last 90 days of local time.
    void reads_the_history_file() {
        TemporaryDataRoot root;
        // Must outlive the calls below, because analyze_row and the last argument of
        // analyze_history both depend on this clock. On a Saturday the row's price stays out of
        // the series.
        const ClockPin pin(pkt(2026, 3, 7, 12, 0));  // a Saturday
        const auto db = root.path() / "psx_history.db";
        SmartRSIEngine engine(default_indicator_settings(), db);
        auto result = engine.analyze_row(row_of("HBL", 10.0));
        QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("BUILDING"));
        // Looking for a history that is not there must not create the file.
        QVERIFY(!std::filesystem::exists(db));

        // 15 closes, the first of them more than 90 days old: 14 remain in the window.
        std::vector<nlohmann::ordered_json> rows;
        // Ninety days before 7 March 2026 is 7 December 2025. These dates run from 10 December to
        // 26 February in steps of six days, so all 14 are inside the window.
        QDate day(2025, 12, 10);
        for (int k = 0; k < 14; ++k, day = day.addDays(6)) {
            rows.push_back({{"symbol", "HBL"},
                            {"trade_date", day.toString("yyyy-MM-dd").toStdString()},
                            {"close", 10.0 + k},
                            {"volume", 100}});
        }
        // 28 November is 99 days back. If this close were read there would be 15 prices, and the
        // zone below would no longer be BUILDING.
        rows.insert(
            rows.begin(),
            nlohmann::ordered_json{
                {"symbol", "HBL"}, {"trade_date", "2025-11-28"}, {"close", 5.0}, {"volume", 100}});
        import_daily_closes(rows, db);
        result = engine.analyze_row(row_of("HBL", 0.0));
        QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("BUILDING"));
        // One longer read shared with the other engine: the old close still stays out.
        const auto longer = read_indicator_history("HBL", 120, db);
        // The read of 120 days does reach 28 November. The engine therefore has to apply its own
        // 90 days to rows it is handed, not rely on the caller's range.
        QCOMPARE(longer.size(), std::size_t(15));
        result = SmartRSIEngine(default_indicator_settings(), db)
                     .analyze_history(row_of("HBL", 0.0), longer, clock_now::utc());
        QCOMPARE(result["RSI Zone"].get<std::string>(), std::string("BUILDING"));

        // The fifteenth close inside the window. The prices go from 10 up to 23 and then to 30
        // without a fall, hence the RSI of 100.
        rows.push_back(
            {{"symbol", "HBL"}, {"trade_date", "2026-03-06"}, {"close", 30.0}, {"volume", 1}});
        // The earlier rows are imported a second time along with the new one, and the reading must
        // not suffer from it.
        import_daily_closes(rows, db);
        // Lower case and a trailing blank must still find the rows stored under HBL.
        result = engine.analyze_row(row_of("hbl ", 0.0));
        QCOMPARE(result["RSI Value"].get<double>(), 100.0);
    }

    void settings_fall_back_to_defaults() {
        IndicatorSettings settings = default_indicator_settings();
        // A number given as text is accepted. With the default of 14, the five closes below would
        // be too few for any reading.
        settings["rsi_period"] = "4";
        settings["rsi_oversold"] = 40;
        SmartRSIEngine engine(settings);
        const auto result = engine.analyze_history(
            row_of("HBL", 0), closes_until(FRIDAY, {10, 12, 11, 12, 10}), pkt(2026, 2, 28, 12, 0));
        // +2 -1 +1 -2: 100 x 3 / 6 = 50 over four changes.
        QCOMPARE(result["RSI Value"].get<double>(), 50.0);
        // 38 is oversold only because the limit was raised to 40; with the default settings even
        // 33 is above the oversold zone.
        const auto oversold =
            engine.evaluate(38.0, std::nullopt, indicator_sources::DAILY_CLOSE, row_of("HBL", 1));
        QCOMPARE(oversold["RSI Zone"].get<std::string>(), std::string("OVERSOLD"));
        // A period of zero would leave no changes to average, so it is replaced by the default,
        // just like text that is no number and a missing key.
        QCOMPARE(setting_int({{"rsi_period", 0}}, "rsi_period", 14), 14);
        QCOMPARE(setting_int({{"rsi_period", "x"}}, "rsi_period", 14), 14);
        QCOMPARE(setting_int(IndicatorSettings::object(), "rsi_period", 14), 14);
    }
};

// A QCoreApplication is enough here, since nothing in these tests draws a window.
QTEST_GUILESS_MAIN(TestSmartRsi)
#include "test_smart_rsi.moc"
