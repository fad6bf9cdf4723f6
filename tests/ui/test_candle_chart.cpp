// The candle chart's layers: the overlay and pane series against the analysis, the trader's
// marks placed on their candles, the weekly view, the logarithmic axis, and the read of the
// marks from real store files.

#include "analysis/daily_analysis.h"
#include "analysis/weekly_candles.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "storage/portfolio_store.h"
#include "ui/widgets/candle_chart.h"
#include "ui/widgets/chart_marks.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The date of the `index`-th trading day (Monday to Friday) from Monday 2022-01-03.
std::string trading_date(int index) {
    const QDate start(2022, 1, 3);
    const QDate day = start.addDays(index / 5 * 7 + index % 5);
    return day.toString(Qt::ISODate).toStdString();
}

// A random walk of `count` candles from a price near 120. The fixed default seed gives the same
// prices on each run of a build, so a failure can be repeated. Each open starts close to the
// previous close, and volumes rise by one from 1000.
std::vector<DailyCandle> walk(int count, unsigned seed = 5) {
    std::mt19937 random(seed);
    std::normal_distribution<double> move(0.0, 0.015);
    std::vector<DailyCandle> out;
    double previous = 120.0;
    for (int i = 0; i < count; ++i) {
        // The gap between one close and the next open has a third of the day's spread: a deviation
        // of 0.5 % against 1.5 %.
        const double open = previous * (1.0 + move(random) / 3.0);
        const double close = open * (1.0 + move(random));
        // High and low are stretched 0.6 % beyond the body, so low < open and close < high holds
        // for each candle as long as prices stay positive.
        out.push_back({trading_date(i), open, std::max(open, close) * 1.006,
                       std::min(open, close) * 0.994, close, 1000 + i, "DOWNLOAD", "IMPORTED"});
        previous = close;
    }
    return out;
}

// Casts the numbers 0 to CHART_LAYER_COUNT - 1 to the enum, so the ChartLayer values must be
// consecutive from 0 for every layer to be reached.
void all_layers(CandleChart& chart, bool on) {
    for (int i = 0; i < CHART_LAYER_COUNT; ++i)
        chart.set_layer(static_cast<ChartLayer>(i), on);
}

void move_to(CandleChart& chart, const QPointF& at) {
    QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the event before it returns and does not take ownership, so the event can
    // live on the stack and the caller can read the hover state on its next line.
    QCoreApplication::sendEvent(&chart, &move);
}

// Replaces the whole file. Binary mode keeps the bytes as given on each platform, and the stream
// closes on return, so the text is on file before a reader opens it.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the rows for
// the slot of the same name without the suffix. The class has no members: each test builds its own
// chart, candles and files, so the tests do not depend on their order. The one thing set outside a
// test's own objects is the clock, which is put back by the test that pins it.
class TestCandleChart : public QObject {
    Q_OBJECT

private slots:
    // The values under the crosshair are the analysis' own series at that candle, and the last
    // candle's are the readings the Technical Intelligence cards show.
    void crosshair_values_are_the_analysis_series_data() {
        QTest::addColumn<int>("timeframe");
        QTest::addColumn<double>("share");  // of the way across the plot
        QTest::addColumn<int>("count");
        QTest::newRow("daily, middle") << 0 << 0.5 << 220;
        QTest::newRow("daily, last") << 0 << 0.999 << 220;
        // 600 daily candles make 120 weekly ones, enough history for the averages to have values
        // in the middle of the plot.
        QTest::newRow("weekly, middle") << 1 << 0.5 << 600;
    }
    void crosshair_values_are_the_analysis_series() {
        QFETCH(int, timeframe);
        QFETCH(double, share);
        QFETCH(int, count);
        const std::vector<DailyCandle> candles = walk(count);
        CandleChart chart;
        chart.resize(1180, 700);
        chart.set_data(candles, {}, {});
        all_layers(chart, true);
        chart.set_timeframe(timeframe == 1 ? ChartTimeframe::Weekly : ChartTimeframe::Daily);
        const CandleLayout layout = chart.layout_now();
        // A share of 0.999 lands just inside the right edge, so the last candle is hit without the
        // pointer leaving the plot.
        move_to(chart, QPointF(layout.area.left() + layout.area.width() * share,
                               layout.area.center().y()));
        // This must hold before the index is used below, since a negative hover index would read
        // the series at the wrong place.
        QVERIFY(chart.hovered_index() >= 0);

        // The weekly view has to compute its indicators from weekly candles, so the expected
        // series is built from those and not sampled from the daily series.
        const std::vector<DailyCandle> drawn = timeframe == 1 ? weekly_candles(candles) : candles;
        const DailySeries series = daily_series(drawn);
        // The hovered index counts from the first candle on screen, while the series counts from
        // the first candle of the data. With candle 100 first on screen and hover index 5, the
        // series is read at 105.
        const int index = chart.first_shown() + chart.hovered_index();
        const ChartHoverValues values = chart.hovered_values();
        // The series marks a value it cannot compute yet with NaN, and the chart with an empty
        // optional; the two count as equal. Otherwise the match is exact, without tolerance,
        // because both sides should come from the same calculation.
        const auto same = [](const std::optional<double>& shown, double expected) {
            return std::isnan(expected) ? !shown.has_value() : shown && *shown == expected;
        };
        QVERIFY(same(values.ema_20, series.ema_20[index]));
        QVERIFY(same(values.ema_50, series.ema_50[index]));
        QVERIFY(same(values.rsi_14, series.rsi_14[index]));
        QVERIFY(same(values.macd, series.macd[index]));
        QVERIFY(same(values.macd_signal, series.macd_signal[index]));
        QVERIFY(same(values.macd_histogram, series.macd_histogram[index]));
        // Without this line the comparisons above would also pass if both sides were missing at
        // this candle.
        QVERIFY(values.ema_20 && values.rsi_14 && values.macd);
        const QString line = chart.overlay_readout();
        QVERIFY2(line.contains(QStringLiteral("EMA 20 ") + decimal_text(*values.ema_20)),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("RSI 14 ") + decimal_text(*values.rsi_14)),
                 qPrintable(line));

        // The analysis reports only its latest readings, so they can be compared only when the
        // crosshair is on the last daily candle. The analysis holds rounded figures, two decimals
        // for the averages and RSI and four for MACD, so the raw chart values are rounded the same
        // way first.
        if (timeframe == 0 && index == static_cast<int>(drawn.size()) - 1) {
            const DailyAnalysis analysis = analyze_daily_candles("TEST", candles);
            QCOMPARE(round_half_even(*values.ema_20, 2), analysis["ema_20"].get<double>());
            QCOMPARE(round_half_even(*values.ema_50, 2), analysis["ema_50"].get<double>());
            QCOMPARE(round_half_even(*values.rsi_14, 2), analysis["rsi_14"].get<double>());
            QCOMPARE(round_half_even(*values.macd, 4), analysis["macd"]["value"].get<double>());
            QCOMPARE(round_half_even(*values.macd_signal, 4),
                     analysis["macd"]["signal"].get<double>());
        }
        // Switched off, a reading leaves the line.
        chart.set_layer(ChartLayer::Ema20, false);
        // The readout is asked for again without another mouse move, so switching a layer must
        // take effect on a crosshair that is already placed.
        QVERIFY(!chart.overlay_readout().contains(QStringLiteral("EMA 20")));
    }

    // A marker's centre is its candle's x and its price's y; a trade on a day without a candle
    // is left out and counted; in the weekly view a mid-week trade sits on its week's candle.
    void trades_sit_at_their_date_and_price() {
        const std::vector<DailyCandle> candles = walk(100);
        CandleChart chart;
        chart.resize(1000, 600);
        chart.set_data(candles, {}, {});
        chart.set_layer(ChartLayer::Trades, true);
        ChartMarks marks;
        // Fields are date, time, buy, quantity and price. The first two trades use their candle's
        // low and high, so their prices fall within the candles on screen.
        marks.trades = {{candles[70].trade_date, "10:15", true, 100.0, candles[70].low},
                        {candles[95].trade_date, "", false, 40.5, candles[95].high},
                        {"2021-06-01", "", true, 10.0, 50.0},             // before the candles
                        {candles[10].trade_date, "", true, 5.0, 100.0}};  // off screen
        chart.set_marks(marks);
        // Only the 2021 trade counts as outside. The trade on candle 10 has a candle that is
        // merely scrolled out of view, so it is neither counted here nor among the two markers
        // below.
        QCOMPARE(chart.trades_outside(), 1);
        const std::vector<TradeMarker> markers = chart.trade_markers();
        QCOMPARE(markers.size(), std::size_t(2));
        const CandleLayout layout = chart.layout_now();
        // A marker carries the position of its trade in marks.trades, so it can be traced back
        // even when other trades in the list are not drawn.
        QCOMPARE(markers[0].trade, 0);
        QVERIFY(markers[0].buy);
        // Layout positions count from the first candle on screen, hence the subtraction of
        // first_shown.
        QCOMPARE(markers[0].centre,
                 QPointF(layout.x_of(70 - chart.first_shown()), layout.y_of(candles[70].low)));
        // Widget y grows downwards, so a smaller y is higher up: the marker may touch the bottom
        // edge of the plot but not lie below it.
        QVERIFY(std::abs(markers[0].centre.y() - layout.area.bottom()) < 1e-6 ||
                markers[0].centre.y() < layout.area.bottom());
        QCOMPARE(markers[1].centre,
                 QPointF(layout.x_of(95 - chart.first_shown()), layout.y_of(candles[95].high)));
        QVERIFY(!markers[1].buy);

        // The pointer is two pixels off the centre each way, so the marker must answer to an area
        // around it and not just to its exact point.
        const QString tip = chart.tool_tip_at(markers[0].centre + QPointF(2.0, -2.0));
        QVERIFY2(tip.contains(QStringLiteral("%1 10:15  BUY  100 @ PKR %2")
                                  .arg(QString::fromStdString(candles[70].trade_date),
                                       decimal_text(candles[70].low))),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("1 trade dated outside the candles is not drawn")),
                 qPrintable(tip));
        // A whole quantity is shown bare, as 100 above, while a fractional one gets two decimals:
        // 40.5 becomes 40.50.
        QVERIFY(chart.tool_tip_at(markers[1].centre).contains(QStringLiteral("SELL  40.50 @")));

        // Weekly: candle 72 is the Wednesday of the week that opens with candle 70.
        marks.trades = {{candles[72].trade_date, "", true, 1.0, candles[72].close}};
        chart.set_marks(marks);
        chart.set_timeframe(ChartTimeframe::Weekly);
        const std::vector<DailyCandle> weeks = weekly_candles(candles);
        int week = -1;
        for (int i = 0; i < static_cast<int>(weeks.size()); ++i) {
            // A weekly candle carries the date of its first daily candle, so the week is found by
            // candle 70's date, not by the trade's own Wednesday.
            if (weeks[static_cast<std::size_t>(i)].trade_date == candles[70].trade_date)
                week = i;
        }
        QVERIFY(week >= 0);
        const std::vector<TradeMarker> weekly = chart.trade_markers();
        QCOMPARE(weekly.size(), std::size_t(1));
        // The layout is fetched anew because the one taken above belongs to the daily view, with
        // other candles and positions.
        QCOMPARE(weekly[0].centre.x(), chart.layout_now().x_of(week - chart.first_shown()));

        chart.set_layer(ChartLayer::Trades, false);
        QVERIFY(chart.trade_markers().empty());
    }

    // A log axis places prices by their logarithm; a drawn price of 0 or less refuses it, with
    // the note, and nothing else breaks (one candle, gaps, zero prices).
    void log_scale_and_bad_prices() {
        std::vector<DailyCandle> candles = walk(80);
        CandleChart chart;
        chart.resize(900, 600);
        all_layers(chart, true);
        chart.set_data(candles, {}, {});
        chart.set_log_scale(true);
        CandleLayout layout = chart.layout_now();
        QVERIFY(layout.log_scale);
        QVERIFY(chart.scale_note().isEmpty());
        // On a logarithmic axis the geometric mean of the two ends lies halfway up. Between 100
        // and 144 that is 120, where a linear axis would have 122 in the middle, so this tells the
        // two scales apart.
        const double middle = std::sqrt(layout.top_price * layout.bottom_price);
        QVERIFY(std::abs(layout.y_of(middle) - layout.area.center().y()) < 1e-6);
        // Turning a price into a y and back must return the same price, so the two mappings have
        // to be exact inverses on the logarithmic axis as well.
        QVERIFY(std::abs(layout.price_at(layout.y_of(123.0)) - 123.0) < 1e-9);

        candles[75].low = 0.0;
        candles[76].open = -3.0;
        // Candles 40 to 49 are ten trading days from a Monday to a Friday. Erasing them after the
        // prices were spoiled moves the two bad candles from 75 and 76 to 65 and 66, out of the 70
        // that remain.
        candles.erase(candles.begin() + 40, candles.begin() + 50);  // a gap of two weeks
        chart.set_data(candles, {}, {});
        // The logarithmic setting is still requested here; the layout falls back to a linear axis
        // by itself because of the data, and the note tells the user so.
        QVERIFY(!chart.layout_now().log_scale);
        QCOMPARE(chart.scale_note(), CHART_LOG_REFUSED_TEXT);
        QImage image = chart.render_image(1.0);
        QVERIFY(!image.isNull());
        chart.set_timeframe(ChartTimeframe::Weekly);
        QVERIFY(!chart.render_image(1.0).isNull());
        chart.set_log_scale(false);
        QVERIFY(chart.scale_note().isEmpty());

        chart.set_timeframe(ChartTimeframe::Daily);
        // The first candle was not among the spoiled ones, so the logarithmic axis is accepted
        // again, now with a single candle to place.
        chart.set_data({candles.front()}, {}, {});
        chart.set_log_scale(true);
        QVERIFY(chart.layout_now().log_scale);
        move_to(chart, chart.layout_now().area.center());
        QCOMPARE(chart.hovered_index(), 0);
        // One candle is too short a history for a 20-period average, so the value is empty, not
        // zero.
        QVERIFY(!chart.hovered_values().ema_20);
        QVERIFY(!chart.render_image(2.0).isNull());
    }

    // Five years on screen at once: every candle, its volume bar and the panes still paint.
    void five_years_on_screen_paint_every_layer() {
        // 1250 trading days are 250 weeks, a little under five calendar years.
        const std::vector<DailyCandle> candles = walk(1250);
        CandleChart chart;
        chart.resize(1180, 800);
        all_layers(chart, true);
        chart.set_data(candles, {}, {});
        chart.zoom_by(1000.0, 0);
        QCOMPARE(chart.candles().size(), std::size_t(1250));
        // A scale of 1.0 keeps image pixels and widget coordinates the same, so the layout
        // rectangles can be used to scan the picture. RGB32 makes each pixel opaque, which the
        // exact colour comparison below depends on.
        const QImage image = chart.render_image(1.0).convertToFormat(QImage::Format_RGB32);
        // The picture is saved only when the variable names a folder, so an ordinary run leaves no
        // file behind.
        if (const QByteArray folder = qgetenv("VIRELLAN_SNAPSHOT_DIR"); !folder.isEmpty())
            image.save(QString::fromLocal8Bit(folder) + QStringLiteral("/chart_1250.png"));
        // Counts only pixels of exactly this colour. A pixel blended with the background or
        // another layer does not match, which is why the checks ask for a minimum and not for a
        // precise number.
        const auto count_colour = [&image](const QRectF& area, const QColor& colour) {
            int found = 0;
            for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y)
                for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x)
                    found += image.pixelColor(x, y) == colour ? 1 : 0;
            return found;
        };
        const QRectF price = chart.layout_now().area;
        QVERIFY(count_colour(price, CHART_RISING_COLOUR) > 500);
        QVERIFY(count_colour(price, CHART_FALLING_COLOUR) > 500);
        int lit = 0;
        const QRectF volume = chart.volume_area();
        // Walks one pixel row two above the bottom of the volume pane and counts the columns that
        // differ from the pixel at x = 2 of the same row, taken as the background. More than nine
        // tenths must differ, so the bars have to fill the pane nearly without gaps at this
        // density.
        for (int x = static_cast<int>(volume.left()); x < static_cast<int>(volume.right()); ++x)
            lit += image.pixelColor(x, static_cast<int>(volume.bottom()) - 2) !=
                           image.pixelColor(2, static_cast<int>(volume.bottom()) - 2)
                       ? 1
                       : 0;
        QVERIFY2(lit > volume.width() * 0.9, qPrintable(QString::number(lit)));
    }

    // The intraday view: the snapshots as a line over the session, read out by time.
    void intraday_readout_names_the_snapshot() {
        CandleChart chart;
        chart.resize(900, 500);
        const QDate day(2025, 1, 30);  // a Thursday
        const long long open_ms =
            QDateTime(day, QTime(4, 30), QTimeZone::utc()).toMSecsSinceEpoch();  // 09:30 PKT
        std::vector<ChartIntradayPoint> points;
        // 73 points five minutes apart span 72 * 5 = 360 minutes, from 09:30 to 15:30, and prices
        // climb from 100.0 to 107.2.
        for (int i = 0; i < 73; ++i)
            points.push_back({open_ms + i * 5LL * 60000, 100.0 + i * 0.1, 1000LL * i});
        points.push_back({open_ms + 60000, -1.0, 0});  // refused
        chart.set_timeframe(ChartTimeframe::Intraday);
        chart.set_intraday(day, points);
        QCOMPARE(chart.intraday_points().size(), std::size_t(73));
        // The RSI pane takes no room in the intraday view.
        QVERIFY(chart.rsi_area().isEmpty());
        const CandleLayout layout = chart.layout_now();
        // One pixel in from the left is far closer to the first snapshot than to the second, which
        // lies 1/72 of the plot width away.
        move_to(chart, QPointF(layout.area.left() + 1.0, layout.area.center().y()));
        QCOMPARE(chart.readout(), QStringLiteral("2025-01-30 09:30   PKR 100.00   V 0"));

        // The day's trades sit at their minute and price; other days' and untimed ones do not.
        chart.set_layer(ChartLayer::Trades, true);
        ChartMarks marks;
        marks.trades = {{"2025-01-30", "12:30", true, 110.0, 105.0},
                        {"2025-01-30", "", true, 1.0, 105.0},
                        {"2025-01-29", "12:30", false, 1.0, 105.0}};
        chart.set_marks(marks);
        // Of the three trades, one lacks a time and so has no place on the time axis, and one
        // belongs to the day before; only the first is drawn.
        const std::vector<TradeMarker> markers = chart.trade_markers();
        QCOMPARE(markers.size(), std::size_t(1));
        // The session length in minutes: 930 - 570 = 360. The trade at 12:30 is 180 minutes in, so
        // its marker belongs at half the plot width.
        const double session = (15 * 60 + 30) - (9 * 60 + 30);
        QVERIFY(std::abs(markers[0].centre.x() -
                         (layout.area.left() + 180.0 / session * layout.area.width())) < 1e-6);
        // The layout was taken before the marks were set. It still applies because a price of 105
        // lies within the 100.0 to 107.2 of the snapshots and does not stretch the axis.
        QCOMPARE(markers[0].centre.y(), layout.y_of(105.0));
        QVERIFY(chart.tool_tip_at(markers[0].centre).contains(QStringLiteral("12:30  BUY  110")));
        QVERIFY(!chart.render_image(1.0).isNull());
    }

    // An empty intraday view says why it is empty (the clock pinned to Tuesday 2026-03-24).
    void intraday_empty_texts_data() {
        // The rows separate the reasons an empty day can have. A holiday or weekend is named even
        // though the clock reads 11:00, within trading hours, and the notice about the open
        // appears only for today before 09:30: the earlier trading day at 08:00 gets the plain
        // text.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("now");  // PKT, on 2026-03-24
        QTest::addColumn<QString>("text");
        const QDate today(2026, 3, 24);
        QTest::newRow("built-in holiday") << QDate(2026, 3, 23) << QTime(11, 0)
                                          << "No session on 2026-03-23 · Holiday · Pakistan Day";
        QTest::newRow("weekend") << QDate(2026, 3, 22) << QTime(11, 0)
                                 << "No session on 2026-03-22: weekend";
        QTest::newRow("today before the open")
            << today << QTime(8, 0) << "Market closed: intraday history resumes at 09:30 PKT";
        QTest::newRow("today during the session")
            << today << QTime(11, 0) << "No intraday snapshots stored for 2026-03-24";
        QTest::newRow("an earlier trading day")
            << QDate(2026, 3, 19) << QTime(8, 0) << "No intraday snapshots stored for 2026-03-19";
    }

    void intraday_empty_texts() {
        QFETCH(QDate, day);
        QFETCH(QTime, now);
        QFETCH(QString, text);
        set_clock(
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 24), now, pkt_zone()).toUTC()));
        // A failed QCOMPARE returns from the function at once, so the clock is put back by a scope
        // guard and not by a last line. Otherwise the pinned time would carry over into the tests
        // that follow.
        auto restore = qScopeGuard([] { set_clock(nullptr); });
        CandleChart chart;
        chart.resize(900, 500);
        chart.set_timeframe(ChartTimeframe::Intraday);
        chart.set_intraday(day, {});
        QCOMPARE(chart.intraday_empty_text(), text);
        QVERIFY(!chart.render_image(1.0).isNull());
    }

    // Weekly candles: a PKT trading week Monday to Friday, open of the first day, close of the
    // last, the extremes and the summed volume; unreadable dates are left out.
    void weekly_aggregation_data() {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QStringList>("weeks");  // first date of each week
        // 2024-05-02 is a Thursday. A week is dated by the first candle it holds, not by its
        // Monday, so a week that starts late keeps the later date.
        QTest::newRow("friday then monday") << QStringList{"2024-05-02", "2024-05-03", "2024-05-06"}
                                            << QStringList{"2024-05-02", "2024-05-06"};
        // Monday 2024-12-30 and Thursday 2025-01-02 share one week, so grouping must not split at
        // the change of year.
        QTest::newRow("across the new year")
            << QStringList{"2024-12-30", "2024-12-31", "2025-01-02", "2025-01-06"}
            << QStringList{"2024-12-30", "2025-01-06"};
        // The week of 2024-05-06 has no candles and yields none; gaps are not filled.
        QTest::newRow("a missing week") << QStringList{"2024-05-03", "2024-05-13", "2024-05-14"}
                                        << QStringList{"2024-05-03", "2024-05-13"};
        // A month 13, plain text and a 30 February are dropped, and the two good dates around them
        // still join into one week.
        QTest::newRow("bad dates left out")
            << QStringList{"2024-05-06", "2024-13-01", "garbage", "2024-02-30", "2024-05-08"}
            << QStringList{"2024-05-06"};
        QTest::newRow("one candle") << QStringList{"2024-02-29"} << QStringList{"2024-02-29"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void weekly_aggregation() {
        QFETCH(QStringList, dates);
        QFETCH(QStringList, weeks);
        std::vector<DailyCandle> daily;
        for (int i = 0; i < dates.size(); ++i) {
            // Each candle gets distinct figures, so a value taken from the wrong day shows. Candle
            // 0 has open 10, high 12, low 9, close 10.5 and volume 100; candle 1 has 11, 14, 10,
            // 11.5 and 200.
            const double base = 10.0 + i;
            daily.push_back({dates[i].toStdString(), base, base + 2.0 + i % 2, base - 1.0,
                             base + 0.5, 100 * (i + 1), "S", "Q"});
        }
        const std::vector<DailyCandle> out = weekly_candles(daily);
        QStringList got;
        for (const DailyCandle& week : out)
            got << QString::fromStdString(week.trade_date);
        QCOMPARE(got, weeks);
        // The figures below are worked out for this row only: the first two candles merge into
        // open 10, close 11.5, high 14, low 9 and volume 100 + 200. The second week is candle 2
        // alone, with volume 300. Comparing with a QByteArray compares the text of the tag, not
        // its address.
        if (QTest::currentDataTag() == QByteArray("friday then monday")) {
            QCOMPARE(out[0].open, 10.0);
            QCOMPARE(out[0].close, 11.5);
            QCOMPARE(out[0].high, 14.0);
            QCOMPARE(out[0].low, 9.0);
            QCOMPARE(out[0].volume, 300LL);
            QCOMPARE(out[1].volume, 300LL);
        }
    }

    // The marks from real files: the ledger's trades of the symbol with the average cost of the
    // open holding, the newest active call, enabled price alerts; a damaged ledger reads as
    // "unavailable" without losing the other marks.
    void marks_read_from_the_stores() {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        ChartMarkPaths paths{root / "portfolio_v2.db", root / "group_calls.json",
                             root / "stock_alerts.json"};
        {
            // The store lives in its own block so that it is closed before the marks are read from
            // the same file.
            PortfolioStore store(paths.portfolio_db);
            // The lower-case symbol must count as the same holding as the OGDC trades below.
            store.add_trade("ogdc", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-02T10:00:00"));
            store.add_trade("OGDC", "BUY", 100, 130.0, 0.0, "", std::string("2024-05-06T11:00:00"));
            store.add_trade("OGDC", "SELL", 50, 140.0, 0.0, "", std::string("2024-05-08T12:00:00"));
            store.add_trade("HBL", "BUY", 10, 90.0, 0.0, "", std::string("2024-05-02T10:00:00"));
        }
        write_text(paths.group_calls,
                   R"([{"symbol":"OGDC","entry_low":118,"entry_high":122,"target1":135,)"
                   R"("target2":150,"stop":110,"status":"CLOSED"},)"
                   R"({"symbol":"ogdc","entry_low":125,"entry_high":128,"target":140,)"
                   R"("target2":155,"stop1":119}, 7])");
        write_text(
            paths.alert_rules,
            R"([{"id":1,"symbol":"OGDC","type":"Price Above","threshold":150,"enabled":true},)"
            R"({"id":2,"symbol":"OGDC","type":"Price Below","threshold":"115"},)"
            R"({"id":3,"symbol":"OGDC","type":"Price Above","threshold":160,"enabled":false},)"
            R"({"id":4,"symbol":"OGDC","type":"Volume Above","threshold":1000},)"
            R"({"id":5,"symbol":"HBL","type":"Price Above","threshold":100}])");

        // The symbol is given in lower case with spaces around it, and must still match every
        // spelling used in the stores.
        ChartMarks marks = read_chart_marks(" ogdc ", paths);
        QVERIFY(!marks.trades_unavailable);
        QCOMPARE(marks.trades.size(), std::size_t(3));
        QCOMPARE(marks.trades[0].date, std::string("2024-05-02"));
        QCOMPARE(marks.trades[0].time, std::string("10:00"));
        QVERIFY(marks.trades[2].price == 140.0 && !marks.trades[2].buy);
        QVERIFY(marks.average_cost.has_value());
        // 100 at 120 and 100 at 130 average to 125. The sale of 50 reduces the holding to 150 but
        // leaves the average cost per share as it was.
        QCOMPARE(*marks.average_cost, 125.0);
        QVERIFY(marks.call.has_value());
        // The first call is closed, so the second is taken although it has no status. Its "target"
        // and "stop1" are read as the first target and the stop, and the bare 7 in the list is
        // passed over.
        QCOMPARE(marks.call->entry_low, 125.0);
        QCOMPARE(marks.call->tp1, 140.0);
        QCOMPARE(marks.call->tp2, 155.0);
        QCOMPARE(marks.call->stop, 119.0);
        // Rules 1 and 2 remain. Rule 2 shows that a missing "enabled" means on and that a
        // threshold may be text; the others are switched off, watch volume, or belong to another
        // symbol.
        QCOMPARE(marks.alerts.size(), std::size_t(2));
        QVERIFY(marks.alerts[0].above && marks.alerts[0].price == 150.0);
        QVERIFY(!marks.alerts[1].above && marks.alerts[1].price == 115.0);

        // Compared again after the next read, to show that reading the marks does not change the
        // size of the calls file.
        const auto size_before = fs::file_size(paths.group_calls);
        // 8192 bytes of x have no SQLite header, so the file exists but cannot be read as a
        // database.
        write_text(paths.portfolio_db, std::string(8192, 'x'));
        marks = read_chart_marks("OGDC", paths);
        QVERIFY(marks.trades_unavailable);
        QVERIFY(marks.trades.empty() && !marks.average_cost);
        QCOMPARE(marks.alerts.size(), std::size_t(2));
        QVERIFY(marks.call.has_value());
        QCOMPARE(fs::file_size(paths.group_calls), size_before);

        // A threshold kept as grouped text is the level the alert check fires at.
        write_text(paths.alert_rules,
                   R"([{"id":1,"symbol":"OGDC","type":"Price Above","threshold":"1,250"},)"
                   R"({"id":2,"symbol":"OGDC","type":"Price Below","threshold":150},)"
                   R"({"id":3,"symbol":"OGDC","type":"Price Below","threshold":"n/a"}])");
        marks = read_chart_marks("OGDC", paths);
        // "1,250" is read as 1250, while "n/a" gives no number and its rule is dropped instead of
        // being drawn at zero.
        QCOMPARE(marks.alerts.size(), std::size_t(2));
        QCOMPARE(marks.alerts[0].price, 1250.0);
        QCOMPARE(marks.alerts[1].price, 150.0);

        // A rule the alert check skips has no line: switched off in any of the stored forms, or
        // past its last day.
        write_text(paths.alert_rules,
                   R"([{"id":1,"symbol":"OGDC","type":"Price Above","threshold":150,"enabled":0},)"
                   R"({"id":2,"symbol":"OGDC","type":"Price Above","threshold":151,"enabled":""},)"
                   R"({"id":3,"symbol":"OGDC","type":"Price Above","threshold":152,)"
                   R"("enabled":null},)"
                   R"({"id":4,"symbol":"OGDC","type":"Price Above","threshold":153,)"
                   R"("expires":"2000-01-01"},)"
                   R"({"id":5,"symbol":"OGDC","type":"Price Below","threshold":154,)"
                   R"("enabled":1,"expires":"2999-12-31"}])");
        marks = read_chart_marks("OGDC", paths);
        // Only rule 5 is left. 0, an empty string and null all mean off, unlike a missing
        // "enabled", and rule 4 expired in 2000.
        QCOMPARE(marks.alerts.size(), std::size_t(1));
        QCOMPARE(marks.alerts[0].price, 154.0);
        // Puts two valid rules back, so the locked-ledger check below can show that the alerts are
        // still read.
        write_text(
            paths.alert_rules,
            R"([{"id":1,"symbol":"OGDC","type":"Price Above","threshold":150,"enabled":true},)"
            R"({"id":2,"symbol":"OGDC","type":"Price Below","threshold":"115"}])");

        // A ledger another program holds locked: unavailable after a short wait, not a hang.
        fs::remove(paths.portfolio_db);
        {
            PortfolioStore store(paths.portfolio_db);
            store.add_trade("OGDC", "BUY", 1, 100.0, 0.0, "", std::string("2024-05-02T10:00:00"));
        }
        {
            SQLite::Database holder(paths.portfolio_db.string(), SQLite::OPEN_READWRITE);
            // An exclusive transaction takes its lock immediately, without waiting for a first
            // write. If a check below fails and returns early, closing the connection rolls the
            // transaction back.
            holder.exec("BEGIN EXCLUSIVE");
            QElapsedTimer waited;
            waited.start();
            marks = read_chart_marks("OGDC", paths);
            QVERIFY(marks.trades_unavailable);
            QVERIFY(!marks.trades_problem.isEmpty());
            // The limit bounds the whole read, including any wait for the lock, so a longer busy
            // timeout in the reader would fail here.
            QVERIFY(waited.elapsed() < 4000);
            QCOMPARE(marks.alerts.size(), std::size_t(2));
            holder.exec("ROLLBACK");
        }
        // With the lock released the same file reads normally, so an earlier "unavailable" must
        // not stick.
        marks = read_chart_marks("OGDC", paths);
        QVERIFY(!marks.trades_unavailable);
        QCOMPARE(marks.trades.size(), std::size_t(1));

        // Missing files: no marks, nothing created.
        const ChartMarkPaths none{root / "none.db", root / "none.json", root / "none2.json"};
        marks = read_chart_marks("OGDC", none);
        // A ledger that does not exist is an empty one, not an unavailable one; only a file that
        // is there but cannot be read sets the flag.
        QVERIFY(!marks.trades_unavailable && marks.trades.empty() && !marks.call &&
                marks.alerts.empty());
        // SQLite creates a missing database when it is opened with the create flag, so the reader
        // must not leave an empty ledger behind.
        QVERIFY(!fs::exists(none.portfolio_db));
    }
};

// Supplies main with the application object that widgets need before they are constructed. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestCandleChart)
#include "test_candle_chart.moc"
