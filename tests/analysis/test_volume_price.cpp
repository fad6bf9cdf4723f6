// The Volume + Price ranking: filters, the KV score, the shown band and the page's texts.

#include "analysis/volume_price.h"

#include <QTest>

namespace {

// Checks how evaluate_volume_price filters market rows, scores them and puts them in order, and
// what the small text functions say about the outcome. The helpers build a market row, a session
// band and a stock's timing; a test joins them into a frame and an intraday map, passes both with
// a set of filters and reads the rows that come back. The expected scores are sums worked by hand,
// so changing one weight or cap moves expected numbers in several tests. The tests share no state
// and can run in any order.
MarketRow row(const std::string& symbol, const nlohmann::ordered_json& volume, double change) {
    MarketRow r;
    r["Symbol"] = symbol;
    r["Current"] = "12.50";
    r["Change %"] = change;
    r["Volume"] = volume;
    return r;
}

// The arguments follow the member order of SessionBand, which is filled by position; a reordered
// struct would put volume or score in the wrong place.
SessionBand band(const std::string& label, long long volume, double price_pct, int score,
                 int samples = 1) {
    return SessionBand{label, volume, price_pct, score, samples};
}

// The first session listed becomes the peak band, whatever its volume or score. A test that needs
// a certain peak must therefore list that band first, as CCC does with Morning in selected_band.
IntradayTiming timing(int close_score, std::vector<std::pair<std::string, SessionBand>> sessions) {
    IntradayTiming t;
    t.close_score = close_score;
    t.sessions = std::move(sessions);
    // With no sessions front() would be undefined, so the peak and window fields keep their
    // defaults.
    if (!t.sessions.empty()) {
        t.peak_bucket = t.sessions.front().first;
        t.peak_window = t.sessions.front().second.label;
        t.window_volume = t.sessions.front().second.volume;
        t.window_price_pct = t.sessions.front().second.price_pct;
    }
    return t;
}

// Gives the symbols in ranked order, so one comparison checks both which stocks were kept and how
// they were sorted.
QStringList symbols(const VolumePriceResult& result) {
    QStringList out;
    for (const VolumePriceRow& r : result.rows)
        out << QString::fromStdString(r.symbol);
    return out;
}

}  // namespace

class TestVolumePrice : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of each default limit: a volume of 1,000,000 and a change of 0.5
    // are still listed, while 999,999 or 0.49 drops the stock. Only one value fails in each
    // rejected row, which shows which filter did it.
    void default_filters_data() {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("listed");
        QTest::newRow("999,999 is below the minimum") << "999,999" << 2.0 << false;
        QTest::newRow("the minimum volume itself") << "1,000,000" << 2.0 << true;
        QTest::newRow("change of exactly the minimum") << "2,000,000" << 0.5 << true;
        QTest::newRow("change just under") << "2,000,000" << 0.49 << false;
        QTest::newRow("unreadable volume counts as 0") << "n/a" << 3.0 << false;
    }
    void default_filters() {
        QFETCH(QString, volume);
        QFETCH(double, change);
        QFETCH(bool, listed);
        const MarketFrame frame{row("OGDC", volume.toStdString(), change)};
        // Empty braces mean default filters and no intraday data, so only volume and change can
        // decide here.
        const VolumePriceResult result = evaluate_volume_price(frame, {}, {});
        QCOMPARE(result.rows.size(), std::size_t(listed ? 1 : 0));
    }

    // 15 + 13.01 + 7.5 + 4 + 8 + 10 = 57.51, shown as 58.
    void worked_score_example() {
        // The ratio is given as text here and as a number in score_parts_are_capped; both forms
        // must be read. A change of 3.0 at five points per percent gives the 15.
        MarketRow r = row("PPL", "2,000,000", 3.0);
        r["Volume Ratio"] = "1.5";
        r["Rank Improvement"] = 4;
        r["Breakout"] = "near";
        // The only band scores 50, and a fifth of it gives the last 10 points. The close score is
        // also 50, the figure expected below as the displayed session score.
        const IntradayTimingMap intraday{
            {"PPL", timing(50, {{"Closing", band("Closing 14:30–15:30", 100000, 0.9, 50)}})}};
        const VolumePriceResult result = evaluate_volume_price({r}, {}, intraday);
        // A failed QCOMPARE leaves the test function, so front() below is not reached when the
        // list is empty.
        QCOMPARE(result.rows.size(), std::size_t(1));
        const VolumePriceRow& kept = result.rows.front();
        // The sum is kept unrounded beside the whole-number score, so it is compared with a
        // tolerance rather than exactly.
        QVERIFY(qAbs(kept.score_sum - 57.5103) < 1e-3);
        // 57.51 rounds to 58. In the tool tip the parts as shown make 15 + 13 + 7.5 + 4 + 8 + 10 =
        // 57.5, so a closing line carries the missing 0.5 and the list still adds up to the score.
        QCOMPARE(kept.kv_score, 58);
        QCOMPARE(kept.displayed_session_score, 50);
        QCOMPARE(kept.close_score, 50);
        QCOMPARE(kept.peak_time, std::string("Closing 14:30–15:30"));
        // A session score of 50 plays no part under "All"; the KV score of 58 lies below the 70 of
        // a strong signal and gives the middle one.
        QCOMPARE(volume_price_signal(ALL_SESSIONS, kept.displayed_session_score, kept.kv_score),
                 std::string("Momentum Watch"));
        // The cell's tool tip lists the parts; as shown they add up to the score.
        QCOMPARE(QString::fromStdString(kv_score_tooltip(kept)),
                 QStringLiteral("KV Score 58, its points:\n"
                                "Change +3.00% → 15\n"
                                "Volume 2,000,000 → 13\n"
                                "Volume ratio 1.50× → 7.5\n"
                                "Rank up 4 → 4\n"
                                "Near the 52-week high → 8\n"
                                "Bands begun today: Closing 50 (a fifth of the sum) → 10\n"
                                "Rounded, within 0–100 → 0.5"));
    }

    // "All" adds the scores of the bands that have begun by the exchange's clock: a band still
    // to come adds nothing, so the ranking does not jump when it starts.
    void all_sessions_add_the_bands_begun() {
        // Both stocks have the same volume and change, worth 18.01 points each, so the order is
        // decided by their bands alone.
        const MarketFrame frame{row("EARLY", "2,000,000", 1.0), row("LATE", "2,000,000", 1.0)};
        const IntradayTimingMap intraday{
            {"EARLY", timing(0, {{"Opening", band("Opening 09:30–10:30", 90000, 0.6, 60)},
                                 {"Morning", band("Morning 10:30–12:00", 50000, 0.2, 20)}})},
            // A closing figure the clock says is not yet due (a clock set back, a stale file).
            {"LATE", timing(90, {{"Opening", band("Opening 09:30–10:30", 1000, 0.1, 10)},
                                 {"Closing", band("Closing 14:30–15:30", 90000, 2.0, 90)}})},
        };
        VolumePriceFilters filters;
        // The arguments are the weekday, with Monday as 1, and the minutes since midnight: 11 * 60
        // is 660. Morning began at 10:30, so it counts although it is still running.
        filters.begun_bands = bands_begun(1, 11 * 60);  // Monday 11:00
        QCOMPARE(*filters.begun_bands, (std::vector<std::string>{"Opening", "Morning"}));
        VolumePriceResult result = evaluate_volume_price(frame, filters, intraday);
        // If LATE's closing 90 were counted too early, it would reach 38.01 and pass EARLY's
        // 34.01.
        QCOMPARE(symbols(result), (QStringList{"EARLY", "LATE"}));
        // 5 + 13.01 + (60 + 20) / 5 = 34.01 and 5 + 13.01 + 10 / 5 = 20.01.
        QCOMPARE(result.rows[0].kv_score, 34);
        QCOMPARE(result.rows[1].kv_score, 20);
        // The band column under "All" is still the closing band's own score.
        QCOMPARE(result.rows[1].displayed_session_score, 90);

        // After the close every band counts: 5 + 13.01 + (10 + 90) / 5 = 38.01.
        filters.begun_bands = bands_begun(1, 16 * 60);
        // EARLY has no further bands and stays at 34, while LATE gains 90 / 5 = 18 points and
        // moves to the front.
        result = evaluate_volume_price(frame, filters, intraday);
        QCOMPARE(symbols(result), (QStringList{"LATE", "EARLY"}));
        QCOMPARE(result.rows[0].kv_score, 38);

        // Before the open, and on a weekend, nothing has begun.
        QVERIFY(bands_begun(1, 9 * 60 + 29).empty());
        // Day 6 is Saturday: the time is within weekday trading hours, yet the list must be empty.
        QVERIFY(bands_begun(6, 12 * 60).empty());
        // Friday has no midday band; its closing band begins at 15:30.
        QCOMPARE(bands_begun(5, 15 * 60 + 29),
                 (std::vector<std::string>{"Opening", "Morning", "Afternoon"}));
    }

    // A stock without a band to show has no window figures at all.
    void window_only_with_a_band() {
        const MarketFrame frame{row("NEW", "2,000,000", 1.0), row("OLD", "2,000,000", 1.0)};
        // NEW is left out of the map altogether. OLD's band has a negative price change, which
        // under "All" does not take its window away.
        const IntradayTimingMap intraday{
            {"OLD", timing(0, {{"Opening", band("Opening 09:30–10:30", 100, -0.2, 3)}})}};
        const VolumePriceResult result = evaluate_volume_price(frame, {}, intraday);
        // The count is checked first because the loop below would pass without testing anything on
        // an empty result.
        QCOMPARE(result.rows.size(), std::size_t(2));
        for (const VolumePriceRow& kept : result.rows)
            QCOMPARE(kept.has_window, kept.symbol == "OLD");
    }

    // kv_score_sum caps each part but not the total, so it returns 130; the limit of 100 is
    // applied when evaluate_volume_price makes the shown score. The second direct call shows that
    // a fall in rank, here -3, takes nothing away: only the change of 1.0 counts, for 5 points.
    void score_parts_are_capped() {
        // 50 + 20 + 15 + 10 + 15 + 20 = 130, capped at 100.
        QCOMPARE(kv_score_sum(20.0, 1e9, 5.0, 40.0, "BREAKOUT", 100.0), 130.0);
        // Thin volume and a ratio below 1 add nothing.
        QCOMPARE(kv_score_sum(1.0, 0.0, 0.2, -3.0, "--", 0.0), 5.0);
        // There is no intraday data here, so the bands add nothing: 50 + 20 + 15 + 10 + 15 = 110,
        // still over the limit.
        MarketRow r = row("BIG", "1,000,000,000", 20.0);
        r["Volume Ratio"] = 5;
        r["Rank Improvement"] = 40;
        r["Breakout"] = "BREAKOUT";
        QCOMPARE(evaluate_volume_price({r}, {}, {}).rows.front().kv_score, 100);
    }

    // Equal scores keep the market order; the search matches anywhere in the symbol.
    void order_and_search() {
        // HUBC leads by its larger change and volume. The other three tie, and their market order
        // is not alphabetical, so a sort by name among equals would be noticed.
        const MarketFrame frame{row("POGL", "2,000,000", 1.0), row("OGDC", "2,000,000", 1.0),
                                row("HUBC", "5,000,000", 6.0), row("LOG", "2,000,000", 1.0)};
        QCOMPARE(symbols(evaluate_volume_price(frame, {}, {})),
                 (QStringList{"HUBC", "POGL", "OGDC", "LOG"}));
        VolumePriceFilters filters;
        // The blanks and the lower case must not matter. "OG" stands in the middle of POGL, at the
        // start of OGDC and at the end of LOG, while HUBC lacks it.
        filters.query = "  og ";
        QCOMPARE(symbols(evaluate_volume_price(frame, filters, {})),
                 (QStringList{"POGL", "OGDC", "LOG"}));
    }

    // A band keeps only stocks measured in it with positive volume and price; its figures are
    // the ones shown and scored.
    void selected_band() {
        // All four pass the market filters, so only the Opening figures separate them: AAA is
        // positive in both, BBB has no volume, CCC has a falling price and DDD has no timing at
        // all.
        const MarketFrame frame{row("AAA", "2,000,000", 1.0), row("BBB", "2,000,000", 1.0),
                                row("CCC", "2,000,000", 1.0), row("DDD", "2,000,000", 1.0)};
        const IntradayTimingMap intraday{
            {"AAA", timing(10, {{"Opening", band("Opening 09:30–10:30", 5000, 0.8, 70)}})},
            {"BBB", timing(10, {{"Opening", band("Opening 09:30–10:30", 0, 0.8, 30)}})},
            {"CCC", timing(10, {{"Morning", band("Morning 10:30–12:00", 900, 0.4, 40)},
                                {"Opening", band("Opening 09:30–10:30", 100, -0.1, 5)}})},
        };
        VolumePriceFilters filters;
        filters.band = "Opening";
        const VolumePriceResult result = evaluate_volume_price(frame, filters, intraday);
        QCOMPARE(symbols(result), QStringList{"AAA"});
        // The count covers AAA, BBB and CCC, which have Opening figures even if the figures then
        // fail the filter. This is how a page can tell a band without data from one where nothing
        // matches.
        QCOMPARE(result.ready, 3);
        const VolumePriceRow& kept = result.rows.front();
        QCOMPARE(kept.peak_bucket, std::string("Opening"));
        QCOMPARE(kept.peak_time, std::string("Opening 09:30–10:30"));
        QCOMPARE(kept.window_volume, 5000LL);
        // The displayed score follows the selected band, while close_score below keeps the stock's
        // closing figure of 10.
        QCOMPARE(kept.displayed_session_score, 70);
        QCOMPARE(kept.close_score, 10);
        // The session score of 70 decides the signal, although the KV score is only 5 + 13.01 + 14
        // = 32.01, shown as 32. The parts in the tool tip already add up to 32, so it has no
        // rounding line.
        QCOMPARE(volume_price_signal("Opening", 70, kept.kv_score),
                 std::string("Session Momentum"));
        // The tool tip names the selected band's own score.
        QCOMPARE(QString::fromStdString(kv_score_tooltip(kept)),
                 QStringLiteral("KV Score 32, its points:\n"
                                "Change +1.00% → 5\n"
                                "Volume 2,000,000 → 13\n"
                                "Opening score 70 (a fifth) → 14"));

        // Under "All" the day's peak band is shown.
        const VolumePriceResult all = evaluate_volume_price(frame, {}, intraday);
        // Under "All" no band is selected, so there is nothing to count as ready, although three
        // stocks have timing data.
        QCOMPARE(all.ready, 0);
        QCOMPARE(all.rows.size(), std::size_t(4));
        // The loop looks CCC up by name, so the test does not depend on its rank. Its Morning band
        // is the peak because timing() took the first one listed, and the displayed score is its
        // close score of 10.
        for (const VolumePriceRow& r : all.rows) {
            if (r.symbol == "CCC") {
                QCOMPARE(r.peak_bucket, std::string("Morning"));
                QCOMPARE(r.window_volume, 900LL);
                QCOMPARE(r.displayed_session_score, 10);
            }
        }
    }

    // The rows sit at the limits: a session score of 65 is strong and 64 is not; a KV score of 70
    // is strong and 69 is not. The session score is tested first, so 65 wins even with a KV score
    // of 10.
    void momentum_signals_data() {
        QTest::addColumn<QString>("band");
        QTest::addColumn<int>("session");
        QTest::addColumn<int>("kv");
        QTest::addColumn<QString>("signal");
        QTest::newRow("closing band strong") << "Closing" << 65 << 10 << "Closing Momentum";
        QTest::newRow("other band strong") << "Midday" << 65 << 10 << "Session Momentum";
        // Under "All" a session score of 99 is ignored, and 69 misses the strong KV limit by one.
        QTest::newRow("all never session") << "All" << 99 << 69 << "Momentum Watch";
        QTest::newRow("strong kv") << "Closing" << 64 << 70 << "Strong Momentum";
        QTest::newRow("positive") << "Opening" << 64 << 49 << "Positive";
    }
    void momentum_signals() {
        QFETCH(QString, band);
        QFETCH(int, session);
        QFETCH(int, kv);
        QFETCH(QString, signal);
        QCOMPARE(QString::fromStdString(volume_price_signal(band.toStdString(), session, kv)),
                 signal);
    }

    void texts() {
        QCOMPARE(band_score_title("All"), std::string("Close Score"));
        QCOMPARE(band_score_title("Closing"), std::string("Close Score"));
        QCOMPARE(band_score_title("Opening"), std::string("Opening Score"));
        QCOMPARE(band_guide_text("Midday"),
                 std::string("Midday • Mon–Thu 12:00–13:30 • Friday market break (not measured)"));
        QCOMPARE(time_data_badge("All", 0, 0), std::string("Time data: building"));
        // "All" reports the last number, the stocks with any time data; a selected band reports
        // the number before it, as the Morning case shows with 3 rather than 12.
        QCOMPARE(time_data_badge("All", 0, 12), std::string("Time data: 12 stocks"));
        QCOMPARE(time_data_badge("Morning", 3, 12), std::string("Morning data: 3 stocks"));
        // With the market closed nothing is being built.
        QCOMPARE(time_data_badge("All", 0, 0, false),
                 std::string("Market closed: intraday history resumes at 09:30 PKT"));
        // The closed-market notice appears only when there is no data; stocks already measured are
        // still counted.
        QCOMPARE(time_data_badge("All", 0, 12, false), std::string("Time data: 12 stocks"));
    }

    // A ready count above zero means that data exists but nothing matched, and that text wins even
    // when the market is closed. With a count of zero, the closed notice comes before the waiting
    // text.
    void waiting_texts_data() {
        QTest::addColumn<QString>("band");
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("weekday");
        QTest::addColumn<bool>("market_open");
        QTest::addColumn<QString>("text");
        QTest::newRow("closing on a thursday")
            << "Closing" << 0 << 4 << true << "Waiting for Closing data • begins 14:30 PKT";
        // Weekday 5 is Friday, when the closing band begins an hour later than on the other
        // trading days, at 15:30 instead of 14:30.
        QTest::newRow("closing on a friday")
            << "Closing" << 0 << 5 << true << "Waiting for Closing data • begins 15:30 PKT";
        QTest::newRow("afternoon on a sunday")
            << "Afternoon" << 0 << 7 << true << "Waiting for Afternoon data • begins 13:30 PKT";
        // Friday has no midday band, so the text names the start that applies from Monday to
        // Thursday.
        QTest::newRow("midday on a friday")
            << "Midday" << 0 << 5 << true << "Waiting for Midday data • begins 12:00 PKT";
        QTest::newRow("data but no match")
            << "Opening" << 4 << 1 << true
            << "Opening: no stocks match the current volume/price filters";
        QTest::newRow("market closed") << "Afternoon" << 0 << 6 << false
                                       << "Market closed: intraday history resumes at 09:30 PKT";
        QTest::newRow("market closed, data but no match")
            << "Opening" << 4 << 1 << false
            << "Opening: no stocks match the current volume/price filters";
    }
    void waiting_texts() {
        QFETCH(QString, band);
        QFETCH(int, ready);
        QFETCH(int, weekday);
        QFETCH(bool, market_open);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(
                     band_waiting_text(band.toStdString(), ready, weekday, market_open)),
                 text);
    }
};

// No application object is created; the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestVolumePrice)
#include "test_volume_price.moc"
