// Hilega-Milega: the RSI 9, EMA 3 and WMA 21 lines against independent formulations, the
// engine's own session test, today's session series, the choice of series, the rules of score,
// signal, zone and trend, and the crossings between the series' last two points.

#include "analysis/hilega_milega.h"

#include "core/clock.h"
#include "test_support.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using Series = std::vector<double>;
// Columns of test data are stored in QVariant, so addColumn, the stream operator and QFETCH need
// both types declared as metatypes. The macro has to stand at global scope, ahead of the anonymous
// namespace.
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(MarketRow)

namespace {

// Marks a line that has no value yet. The three lines are built from an RSI and lie between 0 and
// 100, so a negative number cannot be mistaken for a reading.
constexpr double NONE = -1.0;

// The tolerance is relative for expected values above 1 and absolute below that: for an expected
// 50 it allows 5e-8, for an expected 0 it still allows 1e-9 instead of demanding equality.
bool near(double actual, double expected) {
    return std::abs(actual - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

// Takes Pakistan wall time and returns the same instant in UTC, five hours earlier: 09:30 becomes
// 04:30. Tests can therefore name session times as the exchange does.
QDateTime pkt(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), pkt_zone()).toUTC();
}

// Builds a row as the snapshot writer would leave it, with the same moment once in the machine's
// zone and once in UTC.
PricePoint snapshot(const QDateTime& moment, double price) {
    PricePoint point;
    point.snapshot_time = moment.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
    // The format string carries no zone, so the offset is appended by hand; without it the stamp
    // would not say that it is UTC.
    point.snapshot_utc = moment.toUTC().toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "+00:00";
    point.current = price;
    return point;
}

// Gives each price one weekday, oldest first, so that the last price falls on `last`, or on the
// Friday before when `last` is a weekend day. Only weekends are skipped, not holidays.
std::vector<PricePoint> closes_until(const QDate& last, const Series& prices) {
    std::vector<QDate> days;
    QDate day = last;
    while (days.size() < prices.size()) {
        // Walking backwards and inserting at the front leaves the dates ascending, so days[k]
        // belongs to prices[k].
        if (day.dayOfWeek() <= 5)
            days.insert(days.begin(), day);
        day = day.addDays(-1);
    }
    std::vector<PricePoint> rows;
    for (std::size_t k = 0; k < prices.size(); ++k) {
        PricePoint point;
        const std::string date = days[k].toString("yyyy-MM-dd").toStdString();
        point.snapshot_time = date + " 23:59:59";
        // 18:59:59 UTC is 23:59:59 in Pakistan on the same date, the time that marks an imported
        // close. Both stamps thus agree on the trading day.
        point.snapshot_utc = date + "T18:59:59+00:00";
        point.current = prices[k];
        point.imported = true;
        rows.push_back(point);
    }
    return rows;
}

// The defaults carry nothing that the scoring rules reward, so a test names only the live terms it
// wants to add. With them the score comes from the three lines alone.
MarketRow row_of(double current, bool surge = false, const std::string& signal = "",
                 double change = 0.0, const std::string& breakout = "--") {
    return MarketRow{{"Symbol", "HBL"},       {"Current", current}, {"Change %", change},
                     {"Volume Surge", surge}, {"Signal", signal},   {"Breakout", breakout}};
}

// Whole-number moves, so the RSI of a window is 100 G / (G + L) of integer sums.
std::vector<int> fixture_moves(int count) {
    // The moves run from -4 to 4 and begin -4, 3, 1, -1, -3, 4, 2, 0, -2. These nine rise by 10
    // and fall by 10 in all, so the first expected RSI is 100 x 10 / 20 = 50.
    std::vector<int> moves;
    for (int k = 0; k < count; ++k)
        moves.push_back((k * 7) % 9 - 4);
    return moves;
}

// Yields one price more than there are moves, and moves[k] leads from price k to price k + 1. The
// RSI test relies on this offset when it lines up windows.
Series prices_of_moves(const std::vector<int>& moves) {
    Series prices{100.0};
    for (int move : moves)
        prices.push_back(prices.back() + move);
    return prices;
}

// Turns a table number into a line value: below zero means absent, while 0 stays a real reading.
std::optional<double> maybe(double value) {
    return value < 0 ? std::optional<double>() : std::optional<double>(value);
}

// Reads exactly three values in the order RSI, fast, strength. There is no length check, so an
// empty series must not be passed in; rules() tests for that first.
HilegaMilegaLines lines_of(const Series& values) {
    return {maybe(values[0]), maybe(values[1]), maybe(values[2])};
}

// The last trading day of the daily closes. The tests then look from Saturday 28 February, when no
// session runs, or from Monday 2 March, when the live price can add a bar.
const QDate FRIDAY(2026, 2, 27);

}  // namespace

// The tests go from the inside out: first the static line formulas, then session filtering, then
// evaluate() with lines written by hand, and last analyze_history() and analyze_row(), which
// choose the series themselves. A slot ending in _data fills the table for the slot of the same
// name.
class TestHilegaMilega : public QObject {
    Q_OBJECT

private slots:
    // RSI 9 from integer sums, the EMA from its closed form (each value's weight written out)
    // and the WMA as a plain weighted sum.
    void lines_match_independent_formulas() {
        // 45 moves give 46 prices and 37 RSI values, enough for the 21 that the strength line
        // needs as well as the 15 used for the fast line.
        const std::vector<int> moves = fixture_moves(45);
        const Series prices = prices_of_moves(moves);
        Series expected_rsi;
        // `end` is one past the window, so the first window covers moves 0 to 8 and ends at price
        // 9. Entry k of the expected series therefore belongs to price k + 9.
        for (std::size_t end = 9; end <= moves.size(); ++end) {
            int gains = 0, losses = 0;
            // A move of 0 lands in the losses but adds nothing there, so it changes neither sum.
            for (std::size_t k = end - 9; k < end; ++k)
                (moves[k] > 0 ? gains : losses) += std::abs(moves[k]);
            // A window without any movement has no ratio to take; it counts as the neutral 50
            // instead of dividing by zero.
            expected_rsi.push_back(gains + losses == 0 ? 50.0 : 100.0 * gains / (gains + losses));
        }
        const Series line = HilegaMilegaEngine::rsi_line(prices, 9);
        QCOMPARE(line.size(), prices.size() - 9);
        for (std::size_t k = 0; k < line.size(); ++k)
            QVERIFY2(near(line[k], expected_rsi[k]), qPrintable(QString::number(k)));

        // The fast line of period 3 looks at the last 15 values only, so the closed form has to
        // start from the same seed. A longer stretch would give the seed another weight.
        const std::size_t n = 15;
        const Series last(expected_rsi.end() - n, expected_rsi.end());
        // The usual smoothing factor 2 / (period + 1), which is 0.5 for a period of 3.
        const double alpha = 0.5;
        // The seed keeps the whole remaining weight, 0.5 to the power 14, without the factor
        // alpha. Together with the 14 later weights this adds up to exactly 1.
        double ema = std::pow(1 - alpha, n - 1) * last[0];
        for (std::size_t k = 1; k < n; ++k)
            ema += alpha * std::pow(1 - alpha, n - 1 - k) * last[k];
        QVERIFY(near(*HilegaMilegaEngine::fast_line(line, 3), ema));

        // Weights run from 1 for the oldest of the 21 values to 21 for the newest, and their sum
        // 21 x 22 / 2 = 231 is the divisor below.
        double weighted = 0;
        for (int k = 0; k < 21; ++k)
            weighted += (k + 1) * expected_rsi[expected_rsi.size() - 21 + k];
        QVERIFY(near(*HilegaMilegaEngine::strength_line(line, 21), weighted / 231.0));

        // calculate_rsi gives the newest point alone, so it has to agree with the end of the full
        // line.
        QVERIFY(near(*HilegaMilegaEngine::calculate_rsi(prices, 9), expected_rsi.back()));
    }

    void lines_by_hand() {
        // Seeded with the first value: 50, then 55, then 47.5.
        QCOMPARE(*HilegaMilegaEngine::fast_line({50, 60, 40}, 3), 47.5);
        // Only the last 15 values count: the seed is the 50 after the 100.
        Series sixteen(16, 50.0);
        // If the 100 were still the seed, it would leave 50 x 0.5^15, about 0.0015, in the result.
        // That is far more than QCOMPARE tolerates for doubles, so the comparison does notice a
        // window one value too long.
        sixteen[0] = 100.0;
        QCOMPARE(*HilegaMilegaEngine::fast_line(sixteen, 3), 50.0);
        QVERIFY(!HilegaMilegaEngine::fast_line({}, 3));
        // (50 + 2 x 60 + 3 x 40) / 6.
        QVERIFY(near(*HilegaMilegaEngine::strength_line({50, 60, 40}, 3), 290.0 / 6.0));
        // 20 values are one short of the period: the result is empty, not an average over fewer
        // values.
        QVERIFY(!HilegaMilegaEngine::strength_line(Series(20, 50.0), 21));
        // Unrounded: 100 x 97 / 800 and 100 x 5 / 7.
        QCOMPARE(*HilegaMilegaEngine::calculate_rsi(
                     {1000, 1097, 394, 394, 394, 394, 394, 394, 394, 394}, 9),
                 12.125);
        QVERIFY(near(*HilegaMilegaEngine::calculate_rsi({10, 12, 11, 14, 13}, 4), 500.0 / 7.0));
        // Nine prices hold only eight moves, so a period of 9 has no value yet. The tenth price in
        // the next check completes it, and being flat it gives 50.
        QVERIFY(!HilegaMilegaEngine::calculate_rsi(Series(9, 10.0), 9));
        QCOMPARE(*HilegaMilegaEngine::calculate_rsi(Series(10, 10.0), 9), 50.0);
    }

    // Most rows sit in pairs on either side of a boundary. The closing minute belongs to the
    // session up to its last second, and Friday has two parts, up to 12:30 and from 13:30 to
    // 16:30.
    void session_test_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("in_session");
        QTest::newRow("Monday 09:29") << pkt(2026, 3, 2, 9, 29) << false;
        QTest::newRow("Monday 09:30") << pkt(2026, 3, 2, 9, 30) << true;
        QTest::newRow("Monday 15:30:59") << pkt(2026, 3, 2, 15, 30, 59) << true;
        QTest::newRow("Monday 15:31") << pkt(2026, 3, 2, 15, 31) << false;
        // Compare with Friday 15:45 below: the same clock time is inside on Friday and outside on
        // Monday, so the weekday has to be taken from Pakistan time before the hours are checked.
        QTest::newRow("Monday 15:45") << pkt(2026, 3, 2, 15, 45) << false;
        QTest::newRow("Friday 12:30") << pkt(2026, 3, 6, 12, 30) << true;
        QTest::newRow("Friday 12:31") << pkt(2026, 3, 6, 12, 31) << false;
        QTest::newRow("Friday 13:00") << pkt(2026, 3, 6, 13, 0) << false;
        QTest::newRow("Friday 13:30") << pkt(2026, 3, 6, 13, 30) << true;
        QTest::newRow("Friday 15:45") << pkt(2026, 3, 6, 15, 45) << true;
        QTest::newRow("Friday 16:30") << pkt(2026, 3, 6, 16, 30) << true;
        QTest::newRow("Friday 16:31") << pkt(2026, 3, 6, 16, 31) << false;
        QTest::newRow("Saturday 11:00") << pkt(2026, 3, 7, 11, 0) << false;
        QTest::newRow("Sunday 11:00") << pkt(2026, 3, 8, 11, 0) << false;
        // 23 March is a public holiday. The weekday and the hour would both pass, so only the
        // trading calendar can turn this one down.
        QTest::newRow("Pakistan Day, a Monday") << pkt(2026, 3, 23, 11, 0) << false;
    }
    // The second comparison hands over the same instant expressed in the machine's zone. The
    // answer must depend on the instant and not on how the QDateTime is expressed.
    void session_test() {
        QFETCH(QDateTime, moment);
        QFETCH(bool, in_session);
        QCOMPARE(in_hm_trading_session(moment), in_session);
        QCOMPARE(in_hm_trading_session(moment.toLocalTime()), in_session);
    }

    void session_prices() {
        // Every row has its own price, so the result shows directly which rows were kept: 2, 4 and
        // 6 out of nine.
        std::vector<PricePoint> rows{
            snapshot(pkt(2026, 3, 5, 15, 0), 1.0),  // Thursday: not today
            snapshot(pkt(2026, 3, 6, 10, 0, 5), 2.0),
            snapshot(pkt(2026, 3, 6, 10, 0, 40), 3.0),  // same minute: only the first counts
            snapshot(pkt(2026, 3, 6, 12, 30), 4.0),
            snapshot(pkt(2026, 3, 6, 13, 0), 5.0),   // Friday break
            snapshot(pkt(2026, 3, 6, 15, 45), 6.0),  // Friday afternoon
            snapshot(pkt(2026, 3, 6, 16, 45), 7.0),  // after the close
        };
        // The local stamp is still filled in here. The row is dropped all the same, which shows
        // that only the UTC stamp places a row in the session.
        PricePoint without_utc = snapshot(pkt(2026, 3, 6, 11, 0), 8.0);
        without_utc.snapshot_utc.clear();
        PricePoint unreadable = snapshot(pkt(2026, 3, 6, 11, 5), 9.0);
        // A stamp that cannot be parsed drops its own row and leaves the rest of the series
        // intact.
        unreadable.snapshot_utc = "soon";
        rows.push_back(without_utc);
        rows.push_back(unreadable);
        // Asked at 17:00, after the close, the day's session prices are still returned; only the
        // rows' own times are tested against the session.
        QCOMPARE(HilegaMilegaEngine::session_prices(rows, pkt(2026, 3, 6, 17, 0)),
                 (Series{2, 4, 6}));

        // A Monday snapshot at 15:45 is ignored.
        const std::vector<PricePoint> monday{snapshot(pkt(2026, 3, 2, 15, 0), 1.0),
                                             snapshot(pkt(2026, 3, 2, 15, 45), 2.0)};
        QCOMPARE(HilegaMilegaEngine::session_prices(monday, pkt(2026, 3, 2, 16, 0)), (Series{1}));

        // The 120 newest rows of today are taken before the session test.
        std::vector<PricePoint> many;
        // One row a minute from 09:30 to 11:39, all inside the Monday session, so nothing but the
        // limit can remove a row.
        for (int k = 0; k < 130; ++k)
            many.push_back(snapshot(pkt(2026, 3, 2, 9, 30).addSecs(60 * k), 100.0 + k));
        // 130 rows less the 120 newest leaves out k = 0 to 9, so the first price kept is 100 + 10
        // = 110.
        const Series taken = HilegaMilegaEngine::session_prices(many, pkt(2026, 3, 2, 14, 0));
        QCOMPARE(taken.size(), std::size_t(120));
        QCOMPARE(taken.front(), 110.0);
    }

    // 31 daily prices are one short: today's session is used even when it is shorter.
    void daily_or_session_series() {
        // On a Saturday the live price adds no bar and there are no snapshots of today, so the bar
        // counts below come from the closes alone.
        const QDateTime saturday = pkt(2026, 2, 28, 12, 0);
        Series closes;
        // Every fourth close drops below 100 and the others climb above it, for example 101 at k =
        // 2 and 97 at k = 3, so the windows hold both gains and losses.
        for (int k = 0; k < 32; ++k)
            closes.push_back(100.0 + (k % 4 == 3 ? -2 : 1) * k * 0.5);
        {
            HilegaMilegaEngine engine;
            // Leaves 31 closes. One below the limit, the daily series is given up as a whole, and
            // the session series that replaces it has no bars: hence 0 bars and all 32 still
            // needed.
            const Series short_closes(closes.begin(), closes.end() - 1);
            const auto result = engine.analyze_history(
                row_of(short_closes.back()), closes_until(FRIDAY, short_closes), saturday);
            QCOMPARE(result["HM Source"].get<std::string>(), std::string("INTRADAY 5-MIN"));
            QCOMPARE(result["HM Bars"].get<int>(), 0);
            QCOMPARE(result["HM Bars Needed"].get<int>(), 32);
            QCOMPARE(result["HM Signal"].get<std::string>(), std::string("BUILDING DATA"));
            QCOMPARE(result["HM Score"].get<int>(), 0);
            QCOMPARE(result["HM Reason"].get<std::string>(),
                     std::string("Waiting for enough history"));
            QCOMPARE(result["HM RSI"].get<std::string>(), std::string("--"));
            // The shown text is "--" while the numeric field is null, so a reader of the value
            // fields must expect null until the line exists.
            QVERIFY(result["HM Strength Value"].is_null());
        }
        {
            HilegaMilegaEngine engine;
            const auto result = engine.analyze_history(row_of(closes.back()),
                                                       closes_until(FRIDAY, closes), saturday);
            QCOMPARE(result["HM Source"].get<std::string>(), std::string("DAILY CLOSE"));
            QCOMPARE(result["HM Bars"].get<int>(), 32);
            QCOMPARE(result["HM Bars Needed"].get<int>(), 0);
            // 32 closes give 32 - 9 = 23 RSI values, two more than the 21 that the strength line
            // needs.
            QCOMPARE(HilegaMilegaEngine::rsi_line(closes, 9).size(), std::size_t(23));
            const double strength =
                *HilegaMilegaEngine::strength_line(HilegaMilegaEngine::rsi_line(closes, 9), 21);
            // The value field keeps full precision and only the text beside it is rounded to one
            // decimal.
            QCOMPARE(result["HM Strength Value"].get<double>(), strength);
            QCOMPARE(result["HM Strength"].get<std::string>(), one_decimal(strength));
        }
        {
            // Inside the session the live price follows today's snapshots.
            HilegaMilegaEngine engine;
            std::vector<PricePoint> today;
            // Twelve snapshots five minutes apart, 10:00 to 10:55, rising from 50 to 61. The live
            // 70 becomes the thirteenth bar, which leaves 32 - 13 = 19 to go.
            for (int k = 0; k < 12; ++k)
                today.push_back(snapshot(pkt(2026, 3, 2, 10, 0).addSecs(300 * k), 50.0 + k));
            const auto result =
                engine.analyze_history(row_of(70.0), today, pkt(2026, 3, 2, 11, 30));
            QCOMPARE(result["HM Source"].get<std::string>(), std::string("INTRADAY 5-MIN"));
            QCOMPARE(result["HM Bars"].get<int>(), 13);
            QCOMPARE(result["HM Bars Needed"].get<int>(), 19);
            // Each step is a rise, so every RSI value is 100 and so is the fast line. 13 bars give
            // only 4 RSI values, too few for a strength line, which is why the zone is already
            // known while the trend is still BUILDING.
            QCOMPARE(result["HM RSI Value"].get<double>(), 100.0);
            QCOMPARE(result["HM Fast"].get<std::string>(), std::string("100.0"));
            QCOMPARE(result["HM Zone"].get<std::string>(), std::string("OVERBOUGHT"));
            QCOMPARE(result["HM Trend"].get<std::string>(), std::string("BUILDING"));
        }
    }

    // Each row gives the lines before and now and the full expected outcome. An empty `previous`
    // means there is nothing to compare with, so those rows expect no flags and no crossing in the
    // reason.
    void rules_data() {
        QTest::addColumn<Series>("previous");  // RSI, fast, strength; empty: first evaluation
        QTest::addColumn<Series>("now");
        QTest::addColumn<MarketRow>("row");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("trend");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("flags");  // U cross up, D cross down, A/B 50 up/down, R rising
        QTest::addColumn<QString>("reason");
        const MarketRow plain = row_of(10);
        QTest::newRow("first, fast above strength by 2, RSI 60")
            << Series{} << Series{60, 62, 60} << plain << "NEUTRAL" << 62 << "BULLISH"
            << "MID RANGE"
            << ""
            << "Fast momentum above strength • RSI above 50";
        QTest::newRow("first, RSI above fast")
            << Series{} << Series{65, 58, 56} << plain << "NEUTRAL" << 77 << "BULLISH"
            << "MID RANGE"
            << ""
            << "Fast momentum above strength • RSI above 50 • Bullish three-line alignment";
        // The fast line goes from 48 under 50 to 52 over 50.5 while the RSI stays below 50, at 45
        // and then 47. That combination is what separates an early recovery from a confirmed one.
        QTest::newRow("early recovery")
            << Series{45, 48, 50} << Series{47, 52, 50.5} << plain << "EARLY RECOVERY" << 72
            << "BULLISH"
            << "NEUTRAL 50"
            << "UR"
            << "Fast momentum crossed above strength • RSI below 50 • Momentum strength rising";
        // Only the RSI differs from the row above: it ends at 55 instead of 47 and so crosses 50
        // as well. Both conditions hold at once, and the stronger signal has to be checked first.
        QTest::newRow("confirmed momentum wins over the crossover")
            << Series{45, 48, 50} << Series{55, 52, 50.5} << plain << "CONFIRMED MOMENTUM" << 100
            << "BULLISH"
            << "NEUTRAL 50"
            << "UAR"
            << "Fast momentum crossed above strength • RSI crossed above 50 • Momentum strength "
               "rising • Bullish three-line alignment";
        QTest::newRow("bullish crossover, strength falling")
            << Series{55, 48, 51} << Series{55, 52, 50.5} << plain << "BULLISH CROSSOVER" << 75
            << "BULLISH"
            << "NEUTRAL 50"
            << "U"
            << "Fast momentum crossed above strength • RSI above 50 • Momentum strength falling • "
               "Bullish three-line alignment";
        // The strength line stays at 50 in both points. An unchanged strength counts as neither
        // rising nor falling, so the reason leaves it out and the R flag is missing.
        QTest::newRow("momentum weakening")
            << Series{60, 52, 50} << Series{55, 49, 50} << plain << "MOMENTUM WEAKENING" << 30
            << "BEARISH"
            << "NEUTRAL 50"
            << "D"
            << "Fast momentum crossed below strength • RSI above 50";
        // RSI 40, fast 45 and strength 48 are in falling alignment and two crossings go down
        // together. The score stops at 0 and does not become negative.
        QTest::newRow("bearish confirmation, score floor")
            << Series{55, 52, 50} << Series{40, 45, 48} << plain << "BEARISH CONFIRMATION" << 0
            << "BEARISH"
            << "MID RANGE"
            << "DB"
            << "Fast momentum crossed below strength • RSI crossed below 50 • Momentum strength "
               "falling • Bearish three-line alignment";
        // Fast and strength differ by 0.05. The trend calls that flat, yet the reason still says
        // above, because the text compares the two lines without the 0.1 margin.
        QTest::newRow("overbought caution, fast within 0.1: flat")
            << Series{} << Series{75, 70, 69.95} << plain << "OVERBOUGHT CAUTION" << 77 << "FLAT"
            << "OVERBOUGHT"
            << ""
            << "Fast momentum above strength • RSI above 50 • Bullish three-line alignment";
        QTest::newRow("oversold watch")
            << Series{} << Series{25, 30, 35} << plain << "OVERSOLD WATCH" << 2 << "BEARISH"
            << "OVERSOLD"
            << ""
            << "Fast momentum below strength • RSI below 50 • Bearish three-line alignment";
        // Without a strength line the score stays 0, even though the row carries a surge, a strong
        // signal and a gain. The zone needs only the RSI and is still given.
        QTest::newRow("no strength line yet")
            << Series{} << Series{60, 58, NONE} << row_of(10, true, "Strong Watch", 2.0)
            << "BUILDING DATA" << 0 << "BUILDING"
            << "MID RANGE"
            << ""
            << "Waiting for enough history";
        // The same lines score 62 with a plain row; the live terms lift that to the ceiling of
        // 100. The breakout is the sixth reason and is cut from the text, which holds at most
        // five.
        QTest::newRow("every live term, five reasons")
            << Series{} << Series{60, 62, 60} << row_of(10, true, "Strong Watch", 1.0, "BREAKOUT")
            << "NEUTRAL" << 100 << "BULLISH"
            << "MID RANGE"
            << ""
            << "Fast momentum above strength • RSI above 50 • Volume surge confirmation • Strong "
               "Watch confirmation • Positive price strength";
        // Against the plain row's 62, the Watch signal and the nearness to the high add 13
        // together. The change of 0.0 earns no mention of positive price strength.
        QTest::newRow("Watch and near the high")
            << Series{} << Series{60, 62, 60} << row_of(10, false, "Watch", 0.0, "near")
            << "NEUTRAL" << 75 << "BULLISH"
            << "MID RANGE"
            << ""
            << "Fast momentum above strength • RSI above 50 • Watch confirmation • Near 52-week "
               "high";
    }
    // Calls evaluate() directly, so no series or clock is involved and the outcome follows from
    // the table alone. The 40 bars lie above the 32 required.
    void rules() {
        QFETCH(Series, previous);
        QFETCH(Series, now);
        QFETCH(MarketRow, row);
        const HilegaMilegaEngine engine;
        // The emptiness test must come first, since lines_of() would read past the end of an empty
        // series.
        const std::optional<HilegaMilegaLines> before =
            previous.empty() ? std::nullopt : std::optional<HilegaMilegaLines>(lines_of(previous));
        const auto result =
            engine.evaluate(lines_of(now), before, indicator_sources::DAILY_CLOSE, 40, row);
        QTEST(QString::fromStdString(result["HM Signal"].get<std::string>()), "signal");
        QTEST(result["HM Score"].get<int>(), "score");
        QTEST(QString::fromStdString(result["HM Trend"].get<std::string>()), "trend");
        QTEST(QString::fromStdString(result["HM Zone"].get<std::string>()), "zone");
        // Letters are added in the fixed order U, D, A, B, R, so the expected strings have to keep
        // that order too: "UAR", not "URA".
        QString flags;
        if (result["HM Cross Up"].get<bool>())
            flags += 'U';
        if (result["HM Cross Down"].get<bool>())
            flags += 'D';
        if (result["HM Cross 50 Up"].get<bool>())
            flags += 'A';
        if (result["HM Cross 50 Down"].get<bool>())
            flags += 'B';
        if (result["HM Strength Rising"].get<bool>())
            flags += 'R';
        QTEST(flags, "flags");
        QTEST(QString::fromStdString(result["HM Reason"].get<std::string>()), "reason");
    }

    // Compares names, number and order of the keys, so adding, renaming or moving a field fails
    // here and the list has to be changed with it.
    void result_keys() {
        const HilegaMilegaEngine engine;
        const auto result = engine.evaluate(lines_of({60, 62, 60}), std::nullopt,
                                            indicator_sources::DAILY_CLOSE, 40, row_of(10));
        std::vector<std::string> keys;
        for (const auto& item : result.items())
            keys.push_back(item.key());
        const std::vector<std::string> expected{
            "HM RSI",         "HM RSI Value",     "HM Fast",
            "HM Fast Value",  "HM Strength",      "HM Strength Value",
            "HM Source",      "HM Bars",          "HM Bars Needed",
            "HM Zone",        "HM Trend",         "HM Signal",
            "HM Score",       "HM Cross Up",      "HM Cross Down",
            "HM Cross 50 Up", "HM Cross 50 Down", "HM Strength Rising",
            "HM Reason"};
        QCOMPARE(keys, expected);
        QCOMPARE(result["HM RSI"].get<std::string>(), std::string("60.0"));
        // 40 bars are eight more than required; the number still needed stops at 0 and does not
        // turn into -8.
        QCOMPARE(result["HM Bars Needed"].get<int>(), 0);
    }

    // Crossings and the strength's move are judged between the series' last two points: the
    // lines without the newest price against the lines with it, the same on a first evaluation,
    // in a rescan and with a fresh engine. A decline of 38 days, then one or two rises of 6 (or
    // the mirror image for the falls).
    void crossings_between_the_last_two_points_data() {
        QTest::addColumn<int>("rises");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<bool>("live");  // the last rise is today's live price
        QTest::addColumn<QString>("crossings");
        QTest::addColumn<QString>("signal");
        // In the decline each nine-day window gains 1.5 and loses 10.5, an RSI of 12.5. The first
        // rise of 6 makes it 7.5 against 9.5, about 44: enough to lift the fast line over the
        // strength, but still below 50.
        QTest::newRow("cross up") << 1 << false << false << "up rising"
                                  << "EARLY RECOVERY";
        // The second rise makes it 13 against 9.5, about 58, so the RSI passes 50. The fast line
        // had already crossed one point earlier, so "up" is not expected again.
        QTest::newRow("cross 50 up") << 2 << false << false << "50up rising"
                                     << "CONFIRMED MOMENTUM";
        QTest::newRow("cross down") << 1 << true << false << "down falling"
                                    << "MOMENTUM WEAKENING";
        QTest::newRow("cross 50 down") << 2 << true << false << "50down falling"
                                       << "BEARISH CONFIRMATION";
        QTest::newRow("cross up by today's live price") << 1 << false << true << "up rising"
                                                        << "EARLY RECOVERY";
    }
    void crossings_between_the_last_two_points() {
        QFETCH(int, rises);
        QFETCH(bool, mirrored);
        QFETCH(bool, live);
        QFETCH(QString, crossings);
        QFETCH(QString, signal);
        Series prices;
        for (int k = 0; k < 38; ++k)
            prices.push_back(200.0 - k + (k % 3 == 0 ? 1.5 : 0.0));
        for (int k = 0; k < rises; ++k)
            prices.push_back(prices.back() + 6.0);
        // Subtracting from 400 turns every gain into an equal loss, so each RSI becomes 100 minus
        // the original: 12.5 becomes 87.5, and each upward crossing becomes a downward one.
        if (mirrored)
            for (double& price : prices)
                price = 400.0 - price;
        double current = 0.0;
        QDateTime now = pkt(2026, 2, 28, 12, 0);  // Saturday: the closes alone
        // The newest price moves from the closes to the live row, so the series holds the same 39
        // values as in the first case. It must be read before pop_back, and the 38 closes left are
        // still enough for the daily source.
        if (live) {
            current = prices.back();
            prices.pop_back();
            now = pkt(2026, 3, 2, 12, 0);  // Monday, in the session
        }
        const auto history = closes_until(FRIDAY, prices);
        HilegaMilegaEngine engine;
        const auto result = engine.analyze_history(row_of(current), history, now);
        QCOMPARE(result["HM Source"].get<std::string>(), std::string("DAILY CLOSE"));
        QStringList seen;
        if (result["HM Cross Up"].get<bool>())
            seen << "up";
        if (result["HM Cross Down"].get<bool>())
            seen << "down";
        if (result["HM Cross 50 Up"].get<bool>())
            seen << "50up";
        if (result["HM Cross 50 Down"].get<bool>())
            seen << "50down";
        // Anything that is not rising is written as "falling" here, an unchanged strength
        // included.
        seen << (result["HM Strength Rising"].get<bool>() ? "rising" : "falling");
        QCOMPARE(seen.join(' '), crossings);
        QCOMPARE(QString::fromStdString(result["HM Signal"].get<std::string>()), signal);
        // Equality covers the whole result. A second call on the same engine must not see its
        // first call as the previous point, or the crossing would vanish.
        QVERIFY(engine.analyze_history(row_of(current), history, now) == result);  // a rescan
        QVERIFY(HilegaMilegaEngine().analyze_history(row_of(current), history, now) == result);
    }

    // A missing file creates nothing; a damaged one reads as no history and is logged once.
    void unreadable_history() {
        // A Saturday, so the live price never counts as a session bar and only the read decides.
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 7), QTime(7, 0), Qt::UTC)));
        // QVERIFY and QCOMPARE leave the function on failure, so the fixed clock is taken down in
        // a destructor; otherwise it would stay in place for whatever runs afterwards.
        struct RestoreClock {
            ~RestoreClock() { set_clock(nullptr); }
        } restore;
        TemporaryDataRoot root;
        const auto db = root.path() / "psx_history.db";
        {
            // The file does not exist at this point. Reading a row must report missing history and
            // must not make an empty database on the way.
            HilegaMilegaEngine engine(default_indicator_settings(), db);
            const auto result = engine.analyze_row(row_of(10));
            QCOMPARE(result["HM Signal"].get<std::string>(), std::string("BUILDING DATA"));
            QVERIFY(!std::filesystem::exists(db));
        }
        // 4096 bytes of text lack the header SQLite expects, so the file is there but cannot be
        // read as a database.
        write_file_bytes(db, std::string(4096, 'x'));
        HilegaMilegaEngine engine(default_indicator_settings(), db);
        // The first call meets the damaged file and logs it; the second, on the same engine, meets
        // it again and must stay silent. With a new engine for each call the "once" would not be
        // tested.
        engine.analyze_row(row_of(10));
        const auto result = engine.analyze_row(row_of(10));
        QCOMPARE(result["HM Bars"].get<int>(), 0);
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        const auto first = log.find("Hilega-Milega history read");
        QVERIFY(first != std::string::npos);
        // Searching on from just behind the first match finds nothing, so the two failed reads
        // left a single entry.
        QCOMPARE(log.find("Hilega-Milega history read", first + 1), std::string::npos);
    }
};

// Runs the slots with a QCoreApplication, without a display. The moc output has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHilegaMilega)
#include "test_hilega_milega.moc"
