// The Scanner page's rules on their own: the page score and signal and the terms that make a
// score, earlier buy prices near the live price, the filters at their edges, and the state
// notifications hand from one refresh to the next.

#include "analysis/dashboard_rules.h"
#include "analysis/market_enrichment.h"
#include "core/json_file.h"
#include "storage/history_db.h"

#include <QTemporaryDir>

#include <QtTest>

#include <initializer_list>
#include <memory>
#include <utility>

// Lets a MarketRow travel through a QVariant, which the QTest columns and QFETCH below need.
Q_DECLARE_METATYPE(MarketRow)

namespace {

// Builds a row from key and value pairs. It starts as an object, so an empty list would still give
// an object and not null, and a key given twice keeps its last value.
MarketRow row_of(std::initializer_list<std::pair<const char*, MarketRow>> values) {
    MarketRow row = MarketRow::object();
    for (const auto& [key, value] : values)
        row[key] = value;
    return row;
}

using Kind = dashboard_rules::ScoreTermKind;

// Keeps the terms in their own order, so comparing with an expected list checks order and number
// as well as kinds. Plain ints are used because QCOMPARE can compare and print a QList<int>
// without further registration.
QList<int> kinds_of(const dashboard_rules::ScoreTerms& score) {
    QList<int> kinds;
    for (const auto& term : score.terms)
        kinds << static_cast<int>(term.kind);
    return kinds;
}

// The counterpart of kinds_of for expected values: both sides of the comparison go through the
// same cast.
QList<int> kinds(std::initializer_list<Kind> list) {
    QList<int> out;
    for (Kind kind : list)
        out << static_cast<int>(kind);
    return out;
}

// Adds the points without rounding, so callers compare the sum with a small tolerance rather than
// for exact equality.
double sum_of(const dashboard_rules::ScoreTerms& score) {
    double sum = 0.0;
    for (const auto& term : score.terms)
        sum += term.points;
    return sum;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot named like another plus "_data"
// runs first and fills its table. The column names there must match the QFETCH names, and the
// streamed types must match the column types, or the test aborts.
class TestDashboardRules : public QObject {
    Q_OBJECT

private slots:
    void page_score_data() {
        QTest::addColumn<MarketRow>("row");
        QTest::addColumn<double>("movement");
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("signal");
        // A Score of 0 counts as no score, so the page works one out: 6 for the change, 8.4 for
        // the volume, 6 for the movement of 2 and 18 for NEAR, together 38.4.
        const MarketRow fallback = row_of(
            {{"Change %", 2.0}, {"Volume", "2,000,000"}, {"Breakout", "NEAR"}, {"Score", 0}});
        QTest::newRow("fallback: 6 + 8.4 + 6 + 18") << fallback << 2.0 << 38.4 << "Weak";
        MarketRow with_signal = fallback;
        // The blanks around the word must be trimmed, and the row's word beats the "Weak" that
        // 38.4 alone would give.
        with_signal["Signal"] = " Watch ";
        QTest::newRow("own signal wins") << with_signal << 2.0 << 38.4 << "Watch";
        // The score arrives as text and is still read as 150, then cut to 100. Neither the change
        // of 9 nor the movement of 5 is added on top of a score the row brings itself.
        QTest::newRow("own score, clamped")
            << row_of({{"Score", "150"}, {"Change %", 9.0}}) << 5.0 << 100.0 << "Strong Watch";
        // Smart Score is second in line: it is taken when Score is 0, before the page's own rule.
        // 52.5 is enough for "Watch", where 38.4 above was not.
        QTest::newRow("smart score when score is 0")
            << row_of({{"Score", 0}, {"Smart Score", 52.5}}) << 0.0 << 52.5 << "Watch";
        // A Signal of "--" is a placeholder and not a word to show, so the signal comes from the
        // score of 0.
        QTest::newRow("unreadable fields count as 0")
            << row_of({{"Change %", "n/a"}, {"Volume", "--"}, {"Score", "--"}, {"Signal", "--"}})
            << 0.0 << 0.0 << "Weak";
        // The percent sign, the plus, the thousands separators and the lower-case breakout text
        // must all be understood here. The parts together pass 100, so the total is cut back.
        QTest::newRow("caps per part, breakout 30")
            << row_of({{"Change %", "+15%"}, {"Volume", "500,000,000"}, {"Breakout", "at high"}})
            << 20.0 << 100.0 << "Strong Watch";
        // Negative change and negative movement take nothing away; they just give no points. A
        // volume one share short of a million gives none either, so the total is exactly 0.
        QTest::newRow("falling stock, no movement credit")
            << row_of({{"Change %", -3.0}, {"Volume", "999,999"}, {"Breakout", "--"}}) << -4.0
            << 0.0 << "Weak";
    }
    void page_score() {
        QFETCH(MarketRow, row);
        QFETCH(double, movement);
        QFETCH(double, score);
        QFETCH(QString, signal);
        QCOMPARE(dashboard_rules::page_score(row, movement), score);
        // The signal is worked out from the score just computed, as the two belong together:
        // passing another score could give a word that doesn't fit the number shown.
        QCOMPARE(dashboard_rules::page_signal(row, dashboard_rules::page_score(row, movement)),
                 signal);
    }

    // The points of the terms make the score, whichever rule scored the row.
    void score_terms_add_up_data() {
        QTest::addColumn<MarketRow>("row");
        QTest::addColumn<double>("movement");
        QTest::addColumn<double>("score");
        QTest::addColumn<QList<int>>("expected");
        // The same row as in page_score_data, now with the origin of each part. The movement of 2
        // shows up as rank_since_refresh, between volume and breakout.
        QTest::newRow("page rule: 6 + 8.4 + 6 + 18")
            << row_of(
                   {{"Change %", 2.0}, {"Volume", "2,000,000"}, {"Breakout", "NEAR"}, {"Score", 0}})
            << 2.0 << 38.4
            << kinds({Kind::change, Kind::volume, Kind::rank_since_refresh, Kind::near_high});
        // The limit term carries the negative difference between the parts and 100; without it the
        // listed points would add up to more than the score.
        QTest::newRow("page rule over 100 is cut back")
            << row_of({{"Change %", "+15%"}, {"Volume", "500,000,000"}, {"Breakout", "at high"}})
            << 20.0 << 100.0
            << kinds({Kind::change, Kind::volume, Kind::rank_since_refresh, Kind::at_high,
                      Kind::limit});
        QTest::newRow("nothing scores")
            << row_of({{"Change %", -3.0}, {"Volume", "999,999"}}) << -4.0 << 0.0 << QList<int>{};
        // The row has its own score, so the movement of 5 must not appear as a term. Its fields
        // lead back to 26 only up to a fraction, which the rounding term takes up; the ratio of
        // 1.1 is too small to count as a surge.
        QTest::newRow("own score its fields give back, rounded")
            << row_of({{"Score", 26},
                       {"Change %", 2.0},
                       {"% Move", 0.0},
                       {"Volume", "1,000,000"},
                       {"Volume Ratio", 1.1},
                       {"Status", "UP"},
                       {"Breakout", "--"}})
            << 5.0 << 26.0 << kinds({Kind::change, Kind::volume, Kind::price_up, Kind::rounding});
        // A change of 2 and a volume of 50,000 can't explain 72. Rather than list parts that don't
        // add up, the whole score becomes a single given term.
        QTest::newRow("own score its fields do not give back")
            << row_of({{"Score", 72}, {"Change %", 2.0}, {"Volume", "50,000"}}) << 0.0 << 72.0
            << kinds({Kind::given});
        // Two steps are listed: the score as given, then the cut that brings 150 down to 100.
        QTest::newRow("own score over 100") << row_of({{"Score", "150"}, {"Change %", 9.0}}) << 5.0
                                            << 100.0 << kinds({Kind::given, Kind::limit});
        QTest::newRow("smart score")
            << row_of({{"Score", 0}, {"Smart Score", 52.5}}) << 0.0 << 52.5 << kinds({Kind::given});
    }
    void score_terms_add_up() {
        QFETCH(MarketRow, row);
        QFETCH(double, movement);
        QFETCH(double, score);
        QFETCH(QList<int>, expected);
        const auto terms = dashboard_rules::score_terms(row, movement);
        QCOMPARE(kinds_of(terms), expected);
        QCOMPARE(terms.total, score);
        // Both functions must agree on the same input, or the explanation would add up to another
        // number than the score it explains.
        QCOMPARE(dashboard_rules::page_score(row, movement), score);
        // Sums of binary fractions such as 8.4 are rarely exact, hence the tolerance. On failure
        // 17 digits are printed, enough to show a difference that the default precision would
        // hide.
        QVERIFY2(std::fabs(sum_of(terms) - score) < 1e-9,
                 qPrintable(QString::number(sum_of(terms), 'g', 17)));
        // Parts that give nothing must be left out of the list, not listed with 0 points.
        for (const auto& term : terms.terms)
            QVERIFY(term.points != 0.0);
    }

    // Rows scored by the scanner itself, against a real history and 52-week file: their own
    // fields give each score back term by term, a surge decided on the unrounded ratio included.
    void enriched_rows_are_taken_apart() {
        QTemporaryDir folder;
        const std::filesystem::path root = folder.path().toStdString();
        const auto db = root / "psx_history.db";
        const auto week52 = root / "52week_highs.json";
        auto raw = [](const char* symbol, double current, double change, const char* volume,
                      int rank) {
            return row_of({{"Symbol", symbol},
                           {"Current", current},
                           {"Change %", change},
                           {"Volume", volume},
                           {"Rank", rank},
                           {"Company Name", ""}});
        };
        // This is the earlier state the enrichment compares with, so it must be saved before
        // enrich_market_frame runs. It fixes the old price, volume and rank of the four symbols.
        save_history_snapshot(
            {raw("OGDC", 100.0, 0.0, "2,000,000", 5), raw("PSO", 20.0, 0.0, "100,000", 1),
             raw("HBL", 50.0, 0.0, "1,000,000", 2), raw("FFC", 10.0, 0.0, "1,000,000", 3)},
            db);
        // Only OGDC and PSO get a 52-week range, so the other two can't earn points for a high.
        // OGDC's 104 equals its coming price; PSO's 20.5 will be about 2.4% under 21.
        write_json_file(week52,
                        {{"OGDC", {{"symbol", "OGDC"}, {"week_low", 1.0}, {"week_high", 104.0}}},
                         {"PSO", {{"symbol", "PSO"}, {"week_low", 1.0}, {"week_high", 21.0}}}},
                        4);
        // Against the snapshot OGDC moves 4%, trades 1.55 times the volume and climbs from rank 5
        // to 1. PSO moves 2.5% on 12.5 times the volume but slips from rank 1 to 2, so it gets no
        // rank term. HBL falls in price, volume and rank.
        const MarketFrame enriched = enrich_market_frame(
            {raw("OGDC", 104.0, 3.2, "3,100,000", 1), raw("PSO", 20.5, 0.4, "1,250,000", 2),
             raw("FFC", 10.0, 2.0, "1,249,600", 3), raw("HBL", 49.0, -1.0, "900,000", 4)},
            db, week52);
        // The lists stand in the order in which the rows were handed to enrich_market_frame, as
        // the loop below pairs the two by index.
        const QList<int> expected[] = {
            kinds({Kind::change, Kind::move, Kind::volume, Kind::volume_surge,
                   Kind::rank_since_snapshot, Kind::price_up, Kind::at_high, Kind::rounding}),
            kinds({Kind::change, Kind::move, Kind::volume, Kind::volume_surge, Kind::price_up,
                   Kind::near_high, Kind::rounding}),
            // 1.2496 times the volume is written as 1.25 but was no surge.
            kinds({Kind::change, Kind::volume, Kind::rounding}),
            // Nothing scored: the page's own rule takes over (with nothing to give either).
            QList<int>{},
        };
        for (int i = 0; i < 4; ++i) {
            const MarketRow& row = enriched[i];
            const double score = row["Score"].get<double>();
            // With a movement of 0 the page rule has no refresh rank to credit, so the terms can
            // come only from the row's own fields.
            const auto terms = dashboard_rules::score_terms(row, 0);
            QCOMPARE(kinds_of(terms), expected[i]);
            // A score of 0, as HBL has here, is not treated as the row's own, so own must be false
            // for it and true for the other three.
            QCOMPARE(terms.own, score != 0);
            QCOMPARE(terms.total, score);
            QVERIFY2(std::fabs(sum_of(terms) - score) < 1e-9, row.dump().c_str());
        }
        QCOMPARE(enriched[0]["Score"].get<int>(), 92);
    }

    void nearest_buy_zone_data() {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("distance");
        // The distance is signed and relative to the level, not to the price. 100.8 lies 0.8%
        // above 100 but only about 0.2% below 101, so 101 wins with a negative distance.
        QTest::newRow("closest wins")
            << QList<double>{100, 101} << 100.8 << 101.0 << (100.8 - 101) / 101 * 100;
        QTest::newRow("same level twice")
            << QList<double>{101, 101} << 100.0 << 101.0 << (100.0 - 101) / 101 * 100;
        // The edge belongs to the band: (102 - 100) / 100 is exactly 2%.
        QTest::newRow("2% above is inside") << QList<double>{50, 100} << 102.0 << 100.0 << 2.0;
        // A level of 0 in this table means that no zone is expected. 100 is 100% above 50 and
        // about 33% below 150.
        QTest::newRow("none within 2%") << QList<double>{50, 150} << 100.0 << 0.0 << 0.0;
        QTest::newRow("no price, no zone") << QList<double>{100} << 0.0 << 0.0 << 0.0;
    }
    void nearest_buy_zone() {
        QFETCH(QList<double>, levels);
        QFETCH(double, current);
        QFETCH(double, level);
        QFETCH(double, distance);
        // The levels are stored under "HBL" and looked up as "hbl", so the lookup must not depend
        // on case.
        const auto zones = dashboard_rules::buy_zone_levels(
            {{"HBL", std::vector<double>(levels.begin(), levels.end())}});
        const auto zone = dashboard_rules::nearest_buy_zone(zones, "hbl", current);
        QCOMPARE(zone.has_value(), level > 0);
        if (zone) {
            QCOMPARE(zone->level, level);
            QCOMPARE(zone->distance, distance);
        }
    }

    void an_empty_market_has_no_best_opportunity() {
        // Two kinds of empty are covered: a view built from a frame without rows, and a
        // default-made view that was never given a frame. Both must give no lines instead of
        // reading a first row.
        const auto market = dashboard_rules::market_view(std::make_shared<const MarketFrame>());
        QVERIFY(dashboard_rules::best_opportunity_lines(market).isEmpty());
        QVERIFY(dashboard_rules::best_opportunity_lines(dashboard_rules::MarketView{}).isEmpty());
    }

    void buy_zone_levels_drop_what_is_no_price() {
        // " hbl " and "HBL" are one symbol once trimmed and upper-cased, so their levels end up in
        // one list. The blank symbol is dropped although its 10.0 is a proper price; of the first
        // list only 100 survives.
        const auto zones = dashboard_rules::buy_zone_levels(
            {{" hbl ",
              {100.0, -5.0, 0.0, std::numeric_limits<double>::quiet_NaN(),
               std::numeric_limits<double>::infinity()}},
             {"  ", {10.0}},
             {"HBL", {120.0}}});
        QCOMPARE(zones.keys(), QStringList{"HBL"});
        QCOMPARE(zones.value("HBL"), (std::vector<double>{100.0, 120.0}));
    }

    void filters_at_their_edges_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("member");
        // -1 stands for a symbol without a row. Only "all" accepts it; the other filters need
        // fields to look at.
        QTest::newRow("all holds a row it does not know") << "all" << -1 << true;
        QTest::newRow("other filters do not") << "breakout" << -1 << false;
        QTest::newRow("past the end") << "hidden" << 3 << false;
        QTest::newRow("unknown filter") << "gems" << 0 << false;
        // Index 0 is HBL, a Watch with a change of +1. Index 1, PSO, has the stronger signal but a
        // change of -1, which is enough to keep it out.
        QTest::newRow("rising watch is hidden") << "hidden" << 0 << true;
        QTest::newRow("falling watch is not") << "hidden" << 1 << false;
        QTest::newRow("lower-case breakout word") << "breakout" << 2 << true;
        // PSO at 100 is about 1% above its earlier buy at 99, inside the 2% band.
        QTest::newRow("near a buy") << "buy_zone" << 1 << true;
    }
    void filters_at_their_edges() {
        QFETCH(QString, filter);
        QFETCH(int, index);
        QFETCH(bool, member);
        auto rows = std::make_shared<const MarketFrame>(MarketFrame{
            row_of({{"Symbol", "HBL"}, {"Current", 10.0}, {"Change %", 1.0}, {"Signal", "Watch"}}),
            row_of({{"Symbol", "PSO"},
                    {"Current", 100.0},
                    {"Change %", -1.0},
                    {"Signal", "Strong Watch"}}),
            row_of({{"Symbol", "FFC"}, {"Current", 5.0}, {"Breakout", "at high"}}),
        });
        const auto market = dashboard_rules::market_view(rows);
        const auto zones = dashboard_rules::buy_zone_levels({{"PSO", {99.0}}});
        QCOMPARE(dashboard_rules::belongs(market, zones, index, filter), member);
    }

    void buy_zone_entries_once_per_stay_in_the_band() {
        const auto zones = dashboard_rules::buy_zone_levels({{"HBL", {100.0, 110.0}}});
        // Runs one refresh with HBL at the given price. The caller hands in the active set of the
        // refresh before, which is the only memory between calls. The row's lower-case symbol must
        // still meet the level stored for "HBL".
        auto scan_at = [&](double price, const QSet<QString>& announced) {
            auto rows = std::make_shared<const MarketFrame>(
                MarketFrame{row_of({{"Symbol", "hbl"}, {"Current", price}})});
            return dashboard_rules::buy_zone_notifications(dashboard_rules::market_view(rows),
                                                           zones, announced);
        };
        // The bands reach 2% to either side, so roughly 98 to 102 and 107.8 to 112.2. 101 is in
        // the first, 109 in the second, and 105 in neither.
        const auto entered = scan_at(101.0, {});
        QCOMPARE(entered.entries.size(), std::size_t(1));
        QCOMPARE(entered.entries[0].category, QStringLiteral("BUY_ZONE"));
        QVERIFY(entered.entries[0].message.startsWith(
            "↩ HBL returned to Previous Buy Zone\nOld buy: PKR 100.00"));
        // Still in the band: nothing new. At the other level: a new stay, announced again.
        const auto stayed = scan_at(99.5, entered.active);
        QVERIFY(stayed.entries.empty());
        QCOMPARE(stayed.active, entered.active);
        // The active set must remember the level and not just the symbol, otherwise this jump from
        // 100's band to 110's would pass in silence.
        const auto moved = scan_at(109.0, stayed.active);
        QCOMPARE(moved.entries.size(), std::size_t(1));
        QVERIFY(moved.entries[0].message.contains("Old buy: PKR 110.00"));
        // Out of every band the symbol is forgotten, so coming back is news.
        const auto left = scan_at(105.0, moved.active);
        QVERIFY(left.entries.empty() && left.active.isEmpty());
        QCOMPARE(scan_at(101.0, left.active).entries.size(), std::size_t(1));
    }

    void first_refresh_without_or_with_an_empty_previous_market() {
        QTemporaryDir folder;
        // The folder is declared first and so destroyed last: the journeys file's directory
        // outlives the object that uses it.
        RankJourneys journeys(std::filesystem::path(folder.path().toStdString()) / "journeys.json");
        auto rows = std::make_shared<const MarketFrame>(
            MarketFrame{row_of({{"Symbol", "HBL"},
                                {"Change %", 1.5},
                                {"Signal", "Watch"},
                                {"Score", 50},
                                {"Volume", "1,000"}}),
                        row_of({{"Symbol", "PSO"}, {"Change %", -0.5}, {"Volume", "2,000"}})});
        const auto current = dashboard_rules::market_view(rows);
        // An empty market is not the same input as a null pointer, but both mean there is nothing
        // to compare with and must give the same opening lines.
        const auto empty = dashboard_rules::market_view(std::make_shared<const MarketFrame>());
        auto texts = [](const std::vector<dashboard_rules::FeedEntry>& entries) {
            QStringList out;
            for (const auto& entry : entries)
                out << entry.category + " | " + entry.message;
            return out;
        };
        // The order counts as well as the texts. PSO, which falls and has no signal, is counted in
        // the first line but gets none of its own.
        const QStringList expected{"SYSTEM | Market connected • monitoring 2 PSX symbols",
                                   "MOMENTUM | HBL opened among leaders at +1.50% • Vol 1,000",
                                   "HIDDEN | ◆ HBL Watch • Score 50"};
        QCOMPARE(texts(dashboard_rules::market_notifications(nullptr, current, journeys)),
                 expected);
        QCOMPARE(texts(dashboard_rules::market_notifications(&empty, current, journeys)), expected);
        // The same market again is no change.
        QVERIFY(dashboard_rules::market_notifications(&current, current, journeys).empty());
    }
};

QTEST_MAIN(TestDashboardRules)
#include "test_dashboard_rules.moc"
