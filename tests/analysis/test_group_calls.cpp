// Watched prices and group-call figures, advice texts and notifications.

#include "analysis/group_calls.h"

#include <QTest>

using nlohmann::ordered_json;
using namespace group_calls;

namespace {
const QDate TODAY(2026, 3, 12);

// A call with the usual fields, so that a test changes only what it is about. The lower-case
// symbol shows that messages upper-case it, and the date lies 10 days before TODAY. Without
// entries the basis is the middle of the zone; a peak of 0 means that no price has been seen yet.
GroupCall zone_call(double low, double high, double tp1, double tp2, double stop) {
    return GroupCall{{"symbol", "ogdc"},
                     {"call_date", "2026-03-02"},
                     {"entry_low", low},
                     {"entry_high", high},
                     {"target", tp1},
                     {"target1", tp1},
                     {"target2", tp2},
                     {"stop", stop},
                     {"note", ""},
                     {"peak_price", 0.0},
                     {"entries", ordered_json::array()},
                     {"id", "c1"},
                     {"status", "ACTIVE"}};
}

// Gives the text of one table cell by its column index. evaluate_call writes the peak into the
// call it gets, so it works on a copy, and a new memory keeps alerts of one check from affecting
// the next.
QString cell_text(const GroupCall& call, double current, int column) {
    CallMemory memory;
    GroupCall copy = call;
    return call_cells(copy, evaluate_call(copy, current, TODAY, memory))[column].text;
}

// Keeps the order of the alerts and repeats, so a comparison also fails on one alert too many.
QStringList categories(const CallEvaluation& e) {
    QStringList out;
    for (const CallAlert& alert : e.alerts)
        out << alert.category;
    return out;
}
}  // namespace

class TestGroupCalls : public QObject {
    Q_OBJECT
private slots:
    void reward_ratios_and_their_boundary() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        // The basis is (100 + 104) / 2 = 102, so the risk down to the stop is 7. TP1 is 8 away and
        // TP2 is 18, giving 8 / 7 = 1.14 and 18 / 7 = 2.57.
        CallFigures f = call_figures(call, 0.0, TODAY);
        QCOMPARE(f.basis, 102.0);
        QCOMPARE(cell_text(call, 0.0, 12), QStringLiteral("1:1.14 / 1:2.57"));
        QCOMPARE(advice_text(f), QString::fromUtf8(ADVICE_LOW_RR));
        QCOMPARE(cell_text(call, 103.0, 16), QString::fromUtf8(ADVICE_LOW_RR));

        // A real purchase replaces the middle of the zone as basis: the risk becomes 101 - 95 = 6
        // and the ratios 9 / 6 = 1.50 and 19 / 6 = 3.17. The live result is (102 - 101) * 100 =
        // 100.
        call["entries"].push_back(
            {{"date", "2026-03-03"}, {"quantity", 100.0}, {"price", 101.0}, {"note", ""}});
        // An entry that is not an object must be skipped; the basis and the quantity below stay
        // those of the one real entry.
        call["entries"].push_back("not an entry");
        f = call_figures(call, 102.0, TODAY);
        QCOMPARE(f.basis, 101.0);
        QCOMPARE(f.risk, 6.0);
        QCOMPARE(f.live_pkr, 100.0);
        QCOMPARE(cell_text(call, 102.0, 12), QStringLiteral("1:1.50 / 1:3.17"));
        // A ratio of exactly 1.50 is already enough, where 1.14 above was too low.
        QCOMPARE(advice_text(f), QString::fromUtf8(ADVICE_CONTINUE));
        QCOMPARE(cell_text(call, 102.0, 4), QStringLiteral("100.00"));
        // The average price is shown with four decimals, unlike the quantity beside it with two.
        QCOMPARE(cell_text(call, 102.0, 5), QStringLiteral("101.0000"));

        // A target of 0 means there is none, so its half of the cell becomes a dash and not a
        // negative ratio.
        call["target2"] = 0.0;
        QCOMPARE(cell_text(call, 102.0, 12), QStringLiteral("1:1.50 / --"));
        // A stop at or above the basis leaves no risk to measure against.
        call["stop"] = 101.0;
        // With the stop on the basis the risk is 101 - 101 = 0. The ratio is then given as 0
        // instead of being divided by it.
        QCOMPARE(cell_text(call, 0.0, 12), QStringLiteral("1:0.00 / --"));
    }

    void legacy_targets_and_stops_are_read() {
        // This call has no target1, target2, stop or status, and some of its numbers are text. The
        // older target and stop1 fill in, a missing status counts as ACTIVE, and commas are
        // dropped wherever they stand, so "1,0.5" reads as 10.5.
        GroupCall call{{"symbol", "OGDC"},
                       {"target", 12.0},
                       {"stop1", 9.0},
                       {"entry_low", "10"},
                       {"entry_high", "1,0.5"}};
        CallFigures f = call_figures(call, 0.0, TODAY);
        QCOMPARE(f.tp1, 12.0);
        QCOMPARE(f.stop, 9.0);
        QCOMPARE(f.high, 10.5);
        QCOMPARE(f.status, QStringLiteral("ACTIVE"));
        // The fallback for the stop has an order: stop2 is preferred to stop1, and further down
        // stop wins over both, even when it is written as text.
        call["stop2"] = 8.5;
        QCOMPARE(call_figures(call, 0.0, TODAY).stop, 8.5);
        // A target1 of 0 is treated like a missing one, so TP1 is still taken from target.
        call["target1"] = 0;
        call["stop"] = "7.5";
        f = call_figures(call, 0.0, TODAY);
        QCOMPARE(f.tp1, 12.0);
        QCOMPARE(f.stop, 7.5);
    }

    void target_notifications_follow_the_price_path() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        CallMemory memory;
        // The memory carries over from step to step. Falling from 121 to 115 is still above TP1
        // but is no news, as the price came from higher up. It does end the stay at TP2, so the
        // second 121 is announced again; likewise 105 ends the stay at TP1.
        const std::vector<std::pair<double, QStringList>> path = {
            {111.0, {ALERT_TP1}}, {121.0, {ALERT_TP2}}, {115.0, {}}, {121.0, {ALERT_TP2}},
            {105.0, {}},          {111.0, {ALERT_TP1}}, {111.0, {}}};
        for (const auto& [price, expected] : path) {
            const CallEvaluation e = evaluate_call(call, price, TODAY, memory);
            QVERIFY2(categories(e) == expected, qPrintable(QString::number(price)));
        }
        // The path ended at 111, still in the TP1 range, so this jump past 120 raises TP2 afresh.
        // The large price also shows the thousands separator in the message.
        const CallEvaluation e = evaluate_call(call, 1111.0, TODAY, memory);
        QCOMPARE(e.advice, QString::fromUtf8(ADVICE_TP2));
        QCOMPARE(
            e.alerts.at(0).message,
            QStringLiteral("🎯 OGDC reached TP2 / Final Target • Current 1,111.00 • TP2 120.00"));
    }

    void a_stop_is_announced_once_per_visit() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        CallMemory memory;
        // The visit goes on at 95, exactly on the stop, and through a price of 0, which means no
        // price and tells nothing. Only 96, above the stop, ends it, so that the last 94 is
        // announced again.
        const std::vector<std::pair<double, int>> path = {{94.0, 1}, {94.0, 0}, {95.0, 0}, {0.0, 0},
                                                          {94.0, 0}, {96.0, 0}, {94.0, 1}};
        for (const auto& [price, expected] : path) {
            const CallEvaluation e = evaluate_call(call, price, TODAY, memory);
            QCOMPARE(int(e.alerts.size()), expected);
            if (expected) {
                QCOMPARE(e.alerts[0].message,
                         QStringLiteral("⛔ OGDC reached Stop Loss • Current 94.00 • Stop 95.00"));
            }
        }
        QCOMPARE(advice_text(call_figures(call, 94.0, TODAY)), QString::fromUtf8(ADVICE_STOP));
        // A call that is not active raises nothing.
        call["status"] = "CLOSED";
        // The old memory already holds this stop as announced and would be silent anyway; a new
        // one shows that the status alone keeps the alert back.
        CallMemory fresh;
        QVERIFY(evaluate_call(call, 94.0, TODAY, fresh).alerts.empty());
    }

    void pullback_advice_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("advice");
        // The basis is 100, so a price of 106.5 is a gain of 6.5% after a peak of 10%. Giving back
        // 3.5 points brings the pullback advice; giving back 2.5 does not.
        QTest::newRow("6.5 %") << 106.5 << QString::fromUtf8(ADVICE_PULLBACK);
        QTest::newRow("7.5 %") << 107.5 << QString::fromUtf8(ADVICE_CONTINUE);
    }
    void pullback_advice() {
        QFETCH(double, current);
        QFETCH(QString, advice);
        GroupCall call = zone_call(98, 102, 120, 130, 90);
        // The peak is set by hand above both tested prices, so evaluating the call can't move it
        // and the gain at the peak stays (110 - 100) / 100 = 10%.
        call["peak_price"] = 110.0;
        CallMemory memory;
        const CallEvaluation e = evaluate_call(call, current, TODAY, memory);
        QCOMPARE(e.figures.peak_pct, 10.0);
        QCOMPARE(e.advice, advice);
        QVERIFY(!e.peak_changed);
        // Of the two advices tested here, only the one to continue has no colour of its own.
        QCOMPARE(advice_tone(e.advice) == CellTone::plain,
                 advice == QString::fromUtf8(ADVICE_CONTINUE));
    }

    void the_peak_only_rises_while_active() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        CallMemory memory;
        // The first price counts as a new peak because the stored one is 0. evaluate_call writes
        // it into the call itself, and peak_changed tells the caller that the call now differs.
        QVERIFY(evaluate_call(call, 103.0, TODAY, memory).peak_changed);
        QCOMPARE(call["peak_price"].get<double>(), 103.0);
        QVERIFY(!evaluate_call(call, 101.0, TODAY, memory).peak_changed);
        QVERIFY(!evaluate_call(call, 0.0, TODAY, memory).peak_changed);
        // 108 would beat the stored 103, so only the CLOSED status can hold the peak back here.
        call["status"] = "CLOSED";
        QVERIFY(!evaluate_call(call, 108.0, TODAY, memory).peak_changed);
        QCOMPARE(call["peak_price"].get<double>(), 103.0);
    }

    void reentry_after_a_winning_close() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        call["status"] = "CLOSED";
        // The close at 110 is above the basis of 102, which makes it a win; only then is a return
        // to the zone worth watching for.
        call["close_price"] = 110.0;
        CallMemory memory;
        // 105.5 is about 1.4% above the zone's upper end of 104 and counts as near; 102 is inside
        // and belongs to the same visit, so it is silent. 107, about 2.9% above, ends the visit,
        // and the missing price after it changes nothing, so the last 105.5 is announced again.
        const std::vector<std::tuple<double, const char*, int>> path = {
            {105.5, ADVICE_REENTRY, 1},    {105.5, ADVICE_REENTRY, 0},
            {102.0, ADVICE_REENTRY, 0},    {107.0, ADVICE_CLOSED_WATCH, 0},
            {0.0, ADVICE_CLOSED_WATCH, 0}, {105.5, ADVICE_REENTRY, 1}};
        for (const auto& [price, advice, alerts] : path) {
            const CallEvaluation e = evaluate_call(call, price, TODAY, memory);
            QCOMPARE(e.advice, QString::fromUtf8(advice));
            QCOMPARE(int(e.alerts.size()), alerts);
        }
        CallMemory fresh;
        QCOMPARE(evaluate_call(call, 105.5, TODAY, fresh).alerts.at(0).message,
                 QStringLiteral("↩ OGDC successful group call returned near entry zone "
                                "100.00–104.00 • Current 105.50"));
        // A losing close watches nothing.
        call["close_price"] = 95.0;
        // A separate memory again, so that the silence comes from the loss and not from an alert
        // already given.
        CallMemory other;
        const CallEvaluation lost = evaluate_call(call, 105.5, TODAY, other);
        QCOMPARE(lost.advice, QString::fromUtf8(ADVICE_CLOSED));
        QVERIFY(lost.alerts.empty());
        // The result of a closed call is fixed by its close price: (95 - 102) / 102 = -6.86%. The
        // current 105.5 would have given a gain.
        QCOMPARE(cell_text(call, 105.5, 15), QStringLiteral("-6.86%"));
    }

    void reentry_distance_uses_the_bounds_above_zero_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("distance");  // -1: none
        // The distance is a percentage of the nearer bound and has no sign: 98 is 2% under 100.
        // Inside the zone it is 0, which differs from having no distance.
        QTest::newRow("inside") << 102.0 << 100.0 << 104.0 << 0.0;
        QTest::newRow("below the zone") << 98.0 << 100.0 << 104.0 << 2.0;
        // A bound of 0 or less is taken as absent and the other one serves for both ends, so 105
        // is measured from 100 and is not inside an open-ended zone.
        QTest::newRow("no upper bound") << 105.0 << 100.0 << 0.0 << 5.0;
        QTest::newRow("no lower bound") << 104.0 << 0.0 << 100.0 << 4.0;
        QTest::newRow("no bound") << 104.0 << 0.0 << -3.0 << -1.0;
        QTest::newRow("no price") << 0.0 << 100.0 << 104.0 << -1.0;
    }
    void reentry_distance_uses_the_bounds_above_zero() {
        QFETCH(double, current);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, distance);
        const std::optional<double> got = reentry_distance(current, low, high);
        // The -1 in the table only marks rows that must give no value; a real distance is never
        // below 0.
        QCOMPARE(got.has_value(), distance >= 0.0);
        if (got)
            QCOMPARE(*got, distance);
    }

    void level_order_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QList<double>>("levels");  // from, to, tp1, tp2, stop
        QTest::addColumn<bool>("valid");
        // The rule is stop < from <= to < TP1 < TP2, with a stop above 0 and a symbol that is not
        // blank. Only the two ends of the zone may be equal; the rows below break one condition at
        // a time.
        QTest::newRow("in order") << "OGDC" << QList<double>{100, 104, 110, 120, 95} << true;
        QTest::newRow("zone of one price")
            << "OGDC" << QList<double>{100, 100, 110, 120, 95} << true;
        QTest::newRow("stop on the zone")
            << "OGDC" << QList<double>{100, 104, 110, 120, 100} << false;
        QTest::newRow("zone reversed") << "OGDC" << QList<double>{104, 100, 110, 120, 95} << false;
        QTest::newRow("TP1 on the zone")
            << "OGDC" << QList<double>{100, 104, 104, 120, 95} << false;
        QTest::newRow("TP2 on TP1") << "OGDC" << QList<double>{100, 104, 110, 110, 95} << false;
        // A stop of 0 would fit the order, being below the zone, and so has to be refused on its
        // own.
        QTest::newRow("no stop") << "OGDC" << QList<double>{100, 104, 110, 120, 0} << false;
        QTest::newRow("no symbol") << "  " << QList<double>{100, 104, 110, 120, 95} << false;
    }
    void level_order() {
        QFETCH(QString, symbol);
        QFETCH(QList<double>, levels);
        QFETCH(bool, valid);
        QCOMPARE(call_levels_valid(symbol, levels[0], levels[1], levels[2], levels[3], levels[4]),
                 valid);
    }

    void days_and_cells_of_odd_calls() {
        GroupCall call = zone_call(100, 104, 110, 120, 95);
        // From 2 March to 12 March is 10 days. A date in the future gives 0 and not a negative
        // count, and so does one that isn't written year first.
        QCOMPARE(call_figures(call, 0.0, TODAY).days, 10);
        call["call_date"] = "2026-04-01";
        QCOMPARE(call_figures(call, 0.0, TODAY).days, 0);
        call["call_date"] = "02/03/2026";
        QCOMPARE(call_figures(call, 0.0, TODAY).days, 0);
        call["note"] = "<b>held</b>";
        // The memory is needed only during the call, so it lives inside the lambda; the evaluation
        // is returned by value.
        const CallEvaluation e = [&] {
            CallMemory memory;
            return evaluate_call(call, 0.0, TODAY, memory);
        }();
        const std::vector<Cell> cells = call_cells(call, e);
        // Cells and headers are matched by position, so a column added to one of them only would
        // shift the table.
        QCOMPARE(int(cells.size()), call_headers().size());
        // The cell passes the note on as it is stored, tags included.
        QCOMPARE(cells[17].text, QStringLiteral("<b>held</b>"));
        QCOMPARE(cells[3].text, QStringLiteral("100.00–104.00"));
        // With no price the current price is a dash, while the percentage in column 7 reads as
        // zero. Column 8 shows a dash too but keeps the tone of a gain, so text and tone have to
        // be checked apart.
        QCOMPARE(cells[6].text, QStringLiteral("--"));
        QCOMPARE(cells[8].text, QStringLiteral("--"));
        QCOMPARE(cells[8].tone, CellTone::gain);
        QCOMPARE(cells[15].text, QStringLiteral("OPEN"));
        QCOMPARE(cells[7].text, QStringLiteral("+0.00%"));
    }

    void summary_counts() {
        GroupCall active = zone_call(100, 104, 110, 120, 95);
        // Copies build on each other: lost takes CLOSED from won and changes only the close price.
        // Against the basis of 102, 110 is a profit and 90 a loss.
        GroupCall won = active;
        won["status"] = "CLOSED";
        won["close_price"] = 110.0;
        GroupCall lost = won;
        lost["close_price"] = 90.0;
        std::vector<CallEvaluation> all;
        CallMemory memory;
        // Pointers are listed because evaluate_call needs calls it may change; a list of the calls
        // themselves would hold read-only copies.
        for (GroupCall* call : {&active, &won, &lost})
            all.push_back(evaluate_call(*call, 0.0, TODAY, memory));
        QCOMPARE(call_summary(all),
                 QStringLiteral("3 total calls • 1 active • 1 profitable closed calls"));
    }

    void watched_prices_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QStringList>("texts");  // Last, Change, Chg %, Volume
        // The change is worked back from price and percentage: 1,100 / 1.10 = 1,000 yesterday, so
        // +100. In the next row 90 / 0.90 = 100 gives -10.
        QTest::newRow("gain") << "1,100.00"
                              << "+10"
                              << QStringList{"1,100.00", "+100.00", "+10.00%", "1,234,567"};
        QTest::newRow("loss") << "90"
                              << "-10%" << QStringList{"90.00", "-10.00", "-10.00%", "1,234,567"};
        // At -100% the divisor 1 + percent / 100 is 0, so no earlier price can be worked out and
        // the change is shown as 0.
        QTest::newRow("minus 100 %")
            << "5"
            << "-100" << QStringList{"5.00", "+0.00", "-100.00%", "1,234,567"};
        QTest::newRow("unreadable") << "n/a"
                                    << "" << QStringList{"0.00", "+0.00", "+0.00%", "1,234,567"};
    }
    void watched_prices() {
        QFETCH(QString, current);
        QFETCH(QString, percent);
        QFETCH(QStringList, texts);
        // The numbers come as text, as they may in a market row. The volume's fraction is cut off
        // and not rounded: 1,234,567.8 shows as 1,234,567.
        const MarketRow row{{"Symbol", "OGDC"},
                            {"Current", current.toStdString()},
                            {"Change %", percent.toStdString()},
                            {"Volume", "1,234,567.8"},
                            {"Breakout", ""},
                            {"Signal", "Watch"}};
        const std::vector<Cell> cells = watch_cells("OGDC", &row);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(cells[i + 1].text, texts[i]);
        // An empty breakout becomes a dash, while the signal beside it passes through unchanged.
        QCOMPARE(cells[5].text, QStringLiteral("--"));
        QCOMPARE(cells[6].text, QStringLiteral("Watch"));
        // Zero counts as a gain here, so the unreadable row gets that tone as well.
        QCOMPARE(cells[2].tone, percent.startsWith('-') ? CellTone::loss : CellTone::gain);
    }

    // A missing row differs from a row with unreadable numbers: its cells are dashes instead of
    // zeros and the change has no colour. The price cell still sorts as 0, so the column can be
    // ordered by number.
    void a_symbol_without_a_market_row() {
        const std::vector<Cell> cells = watch_cells("ZZZ", nullptr);
        QCOMPARE(int(cells.size()), watch_headers().size());
        for (int i = 1; i < 7; ++i)
            QCOMPARE(cells[i].text, QStringLiteral("--"));
        QCOMPARE(cells[1].sort.toDouble(), 0.0);
        QCOMPARE(cells[2].tone, CellTone::plain);
        QVERIFY(!watch_figures(nullptr).available);
    }
};

QTEST_GUILESS_MAIN(TestGroupCalls)
#include "test_group_calls.moc"
