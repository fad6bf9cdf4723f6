// The Scanner page's side panels and its notification feed: the KSE-100 card, My Stocks, the
// Hidden Gems and Best Opportunity lists, market and buy-zone notifications, outside events.

#include "core/clock.h"
#include "fit_check.h"
#include "test_dashboard_frames.h"
#include "test_support.h"
#include "ui/pages/dashboard_page.h"
#include "ui/theme.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/sortable_table_item.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace dashboard_frames;

// Builds pages from hand-made market rows, holdings and index readings, then compares the text,
// colours and order that the page's tables, lists and feed show. A test feeds a DashboardPage
// through its public update and set calls and reads the result back from the widgets or from the
// notifications and their signal. Tests about changes refresh twice, because the first frame is
// only the baseline that the second is compared with. The temporary data root and fixed clock set
// up before a test are shared by everything in it, and tests that load market frames end by
// waiting for the momentum panel. Registering MarketRow as a metatype lets it serve as a column in
// a data-driven test.
Q_DECLARE_METATYPE(MarketRow)

namespace {

// Each cell of the row must hold an item: item() returns null for an empty cell, and the result is
// dereferenced at once.
QStringList row_texts(const QTableWidget* table, int r) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << table->item(r, c)->text();
    return texts;
}

QStringList list_texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The (category, message) pairs announced since the spy was last cleared, in emission order.
QStringList announced(const QSignalSpy& spy) {
    QStringList entries;
    for (const auto& arguments : spy)
        entries << arguments.at(0).toString() + " | " + arguments.at(1).toString();
    return entries;
}

// Keeps the order of notifications(), which is newest first, so index 0 is the entry recorded
// last.
QStringList feed_categories(const DashboardPage& page) {
    QStringList categories;
    for (const auto& entry : page.notifications())
        categories << entry.category;
    return categories;
}

// Call this as the last step with a page that got market frames, so the momentum panel is no
// longer busy when the page is destroyed. QVERIFY returns only from this helper: a timeout marks
// the test as failed, but the caller runs on.
void settle(DashboardPage& page) {
    QVERIFY(wait_until([&] { return !page.momentum_panel()->busy(); }));
}

// Gives the figures as numbers. The offline test builds its reading by hand instead, to cover
// figures that arrive as text.
IndexReading reading(double current, double change, double percent) {
    return IndexReading{
        {"name", "KSE-100"}, {"current", current}, {"change", change}, {"percent", percent}};
}

}  // namespace

// QtTest runs init() and cleanup() around each test function and each data row, also when one
// fails, so the data folder and the clock are set up anew each time and nothing stored by one case
// reaches the next.
class TestDashboardPanels : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        // The feed prints the time of each entry. With the clock standing still, a test can work
        // out the same time string itself and compare it exactly.
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC)));
    }
    void cleanup() {
        set_clock(nullptr);
        _root.reset();
    }

    // ---- KSE-100 card ------------------------------------------------------------------

    void kse_card_online_data() {
        // The rows sit on the edges of the mood bands: exactly 1.0 is already strong, exactly 0.3
        // is already bullish and 0.29 is still neutral, with the same limits mirrored below zero.
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("mood");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("colour");
        QTest::newRow("1.0 strong bull") << 1.0 << "STRONG BULLISH"
                                         << "KSEMoodBull"
                                         << "▲ +1,250.50 (+1.00%)"
                                         << "#22c55e";
        QTest::newRow("0.3 bull") << 0.3 << "BULLISH"
                                  << "KSEMoodBull"
                                  << "▲ +1,250.50 (+0.30%)"
                                  << "#22c55e";
        // The mood and the colour are decided separately. At 0.29 the mood is neutral, yet the
        // arrow points up and the text is green, because those follow the sign of the percentage
        // alone.
        QTest::newRow("0.29 neutral") << 0.29 << "NEUTRAL"
                                      << "KSEMoodNeutral"
                                      << "▲ +1,250.50 (+0.29%)"
                                      << "#22c55e";
        // Only a percentage of zero gives the dot and the grey, even though the points change is
        // still +1,250.50.
        QTest::newRow("0 neutral dot") << 0.0 << "NEUTRAL"
                                       << "KSEMoodNeutral"
                                       << "• +1,250.50 (+0.00%)"
                                       << "#cbd5e1";
        // The points change stays positive here while the percentage is negative, which shows that
        // the arrow and the colour are taken from the percentage.
        QTest::newRow("-0.3 bear") << -0.3 << "BEARISH"
                                   << "KSEMoodBear"
                                   << "▼ +1,250.50 (-0.30%)"
                                   << "#ef4444";
        QTest::newRow("-1.0 strong bear") << -1.0 << "STRONG BEARISH"
                                          << "KSEMoodBear"
                                          << "▼ +1,250.50 (-1.00%)"
                                          << "#ef4444";
    }
    void kse_card_online() {
        QFETCH(double, percent);
        QFETCH(QString, mood);
        QFETCH(QString, style);
        QFETCH(QString, change);
        QFETCH(QString, colour);
        DashboardPage page;
        // The value and the points change are the same for all rows, so whatever differs between
        // the expected results comes from the percentage.
        page.update_kse100(reading(81234.5, 1250.5, percent));
        QCOMPARE(page.kse_value()->text(), QStringLiteral("81,234.50"));
        QCOMPARE(page.kse_change()->text(), change);
        QCOMPARE(page.kse_mood()->text(), mood);
        // The mood's look hangs on its object name, which a Qt style sheet can select by, so the
        // name has to change together with the text.
        QCOMPARE(page.kse_mood()->objectName(), style);
        QCOMPARE(page.kse_value()->palette().color(QPalette::WindowText), QColor(colour));
        QCOMPARE(page.kse_change()->palette().color(QPalette::WindowText), QColor(colour));
    }

    void two_decimal_ties_go_to_the_even_digit() {
        // 0.125 and 81,234.125 are exact in binary: a tie, shown as everywhere else ("0.12").
        DashboardPage page;
        // 0.375 is the tie that goes up, since 0.38 ends in the even digit, while 0.125 goes down
        // to 0.12. Rounding halves up would show +0.13 and 81,234.13 instead.
        page.update_kse100(reading(81234.125, 0.125, 0.375));
        QCOMPARE(page.kse_value()->text(), QStringLiteral("81,234.12"));
        QCOMPARE(page.kse_change()->text(), QStringLiteral("▲ +0.12 (+0.38%)"));
        MarketFrame frame = {stock(1, "HBL", 110.0, 0.125)};
        // A negative tie, halfway between -0.62 and -0.63. Rounding away from zero would give
        // -0.63%.
        frame[0]["Move %"] = -0.625;
        page.update_market(frame);
        // 1,001 paid for 8 shares is 125.125 each, so the average cost is an exact tie as well and
        // must show as 125.12.
        page.set_portfolio_holdings({{"HBL", 8, 1001, 125.125}});
        const QStringList cells = row_texts(page.table, 0);
        QCOMPARE(cells.value(3), QStringLiteral("+0.12"));
        QCOMPARE(cells.value(4), QStringLiteral("-0.62%"));
        QCOMPARE(row_texts(page.my_table, 0).mid(2, 2), (QStringList{"+0.12", "125.12"}));
        settle(page);
    }

    void kse_card_offline_and_last_known() {
        DashboardPage page;
        // No reading has come in before this one, so there is nothing to fall back on and the card
        // has to say so.
        page.update_kse100(IndexReading(), false);
        QCOMPARE(page.kse_value()->text(), QStringLiteral("Unavailable"));
        QCOMPARE(page.kse_change()->text(), QString());
        QCOMPARE(page.kse_mood()->text(), QStringLiteral("OFFLINE"));
        QCOMPARE(page.kse_mood()->objectName(), QStringLiteral("KSEMoodNeutral"));

        // Text values as some page layouts give them are read by the forgiving reader.
        page.update_kse100(
            IndexReading{{"current", "78,100.25"}, {"change", "-1,020.5"}, {"percent", "-1.29%"}});
        QCOMPARE(page.kse_mood()->text(), QStringLiteral("STRONG BEARISH"));
        // With an earlier reading at hand, going offline keeps its value and change on the card
        // and marks them as last known. The mood is not kept: STRONG BEARISH gives way to a
        // neutral OFFLINE, so an old mood can't pass for a current one.
        page.update_kse100(IndexReading(), false);
        QCOMPARE(page.kse_value()->text(), QStringLiteral("78,100.25"));
        QCOMPARE(page.kse_change()->text(), QStringLiteral("▼ -1,020.50 (-1.29%) • LAST KNOWN"));
        QCOMPARE(page.kse_mood()->text(), QStringLiteral("OFFLINE"));
        QCOMPARE(page.kse_mood()->objectName(), QStringLiteral("KSEMoodNeutral"));
        // The failed update must not overwrite the stored reading, which also keeps the text as it
        // came, with its comma, rather than the parsed number.
        QCOMPARE(page.last_kse100()["current"].get<std::string>(), std::string("78,100.25"));
    }

    // ---- My Stocks -------------------------------------------------------------------

    void my_stocks_profit_and_loss() {
        DashboardPage page;
        // Only HBL and PSO have live prices. LUCK, held below, and FFC, typed in by hand, are left
        // out of the frame on purpose to cover rows without a price.
        MarketFrame frame = {stock(1, "HBL", 110.0, 10.0), stock(2, "PSO", 50.0, -2.0)};
        frame[1]["Breakout"] = "NEAR";
        page.update_market(frame);
        // Each holding is symbol, shares, total cost and average cost. " pso " must be trimmed and
        // upper-cased to match the frame, and the entry with an empty symbol must not become a
        // row.
        page.set_portfolio_holdings({{"HBL", 100, 10050, 100.5},
                                     {" pso ", 1500, 80000, 53.3333},
                                     {"", 1, 1, 1},
                                     {"LUCK", 10, 7000, 700}});
        // Typed symbols are cleaned up in the same way and go behind the holdings. The box is
        // emptied once the symbol has been accepted.
        page.symbol_input()->setText(" ffc ");
        page.symbol_input()->returnPressed();
        QCOMPARE(page.symbol_input()->text(), QString());
        QCOMPARE(page.portfolio_symbols(), (QStringList{"HBL", "PSO", "LUCK", "FFC"}));

        // The day's result is worked back from the percentage: 110 after +10% means 100 before, so
        // 10 a share on 100 shares is +1,000.00. The overall result is 110 × 100 less the 10,050
        // paid, or +950.00.
        QCOMPARE(row_texts(page.my_table, 0),
                 (QStringList{"HBL", "110.0", "+10.00", "100.50", "100.00", "+1,000.00", "+950.00",
                              "--"}));
        // 50 after -2% means about 51.02 before, so 1,500 shares lost 1,530.61 today. The overall
        // loss comes from the total cost, 75,000 - 80,000 = -5,000.00; using the average of
        // 53.3333 would give -4,999.95.
        QCOMPARE(row_texts(page.my_table, 1).mid(2),
                 (QStringList{"-2.00", "53.33", "1,500.00", "-1,530.61", "-5,000.00", "NEAR"}));
        QCOMPARE(page.my_table->item(0, 2)->foreground().color(), QColor("#22c55e"));
        QCOMPARE(page.my_table->item(1, 2)->foreground().color(), QColor("#ef4444"));
        // A holding without a live price: its holding columns, no made-up profit or loss.
        QCOMPARE(row_texts(page.my_table, 2),
                 (QStringList{"LUCK", "--", "--", "700.00", "10.00", "--", "--", "--"}));
        // A hand-added symbol outside the frame: "--" everywhere but its symbol.
        QCOMPARE(row_texts(page.my_table, 3),
                 (QStringList{"FFC", "--", "--", "--", "--", "--", "--", "--"}));

        // Ascending by price puts the unpriced rows first.
        page.my_table->sortByColumn(1, Qt::AscendingOrder);
        // The order must be numeric: compared as text, "110.0" would come before "50.0" and HBL
        // would stand above PSO.
        QCOMPARE(page.my_table->item(2, 0)->text(), QStringLiteral("PSO"));
        QCOMPARE(page.my_table->item(3, 0)->text(), QStringLiteral("HBL"));
        // Ends the sort by price, because the checks below find their rows by position in the
        // list's own order.
        page.my_table->sortByColumn(-1, Qt::AscendingOrder);

        // HBL sold completely: still listed, now without holding figures.
        page.set_portfolio_holdings({{"PSO", 1500, 80000, 53.3333}});
        // Current holdings come first, then the symbols listed before in their old order. HBL and
        // LUCK are no longer held, but they stay until someone removes them.
        QCOMPARE(page.portfolio_symbols(), (QStringList{"PSO", "HBL", "LUCK", "FFC"}));
        QCOMPARE(row_texts(page.my_table, 1),
                 (QStringList{"HBL", "110.0", "+10.00", "--", "--", "--", "--", "--"}));

        // After an empty refresh a correction empties My Stocks until the next real frame.
        page.update_market({});
        page.set_portfolio_holdings({{"PSO", 1500, 80000, 53.3333}});
        QCOMPARE(page.my_table->rowCount(), 0);
        page.update_market(frame);
        // The four symbols outlived the empty refresh: only the table was cleared, not the list
        // behind it, so a frame with prices brings all the rows back.
        QCOMPARE(page.my_table->rowCount(), 4);
        settle(page);
    }

    // Figures that outgrow their columns widen them rather than show "80,000...": after the
    // first refresh, and again when a later one brings longer figures.
    void my_stocks_figures_whole() {
        // Column widths depend on the theme's fonts and padding, so whole figures can only be
        // judged with the real style sheet. It is set on the application and outlives the page,
        // which is why the test clears it at the end.
        qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
        DashboardPage page;
        page.resize(1366, 700);
        page.show();
        // Cells can only be measured once the window has been laid out on screen at its real size.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.set_portfolio_holdings({{"KEL", 80'000, 732'000, 9.15}, {"HBL", 10, 1000, 100}});
        const QList<int> columns{0, 1, 2, 3, 4, 5, 6, 7};
        // The first price gives KEL a loss of 326,400; the second turns it into a profit of
        // 98,028,000, which needs wider columns than the first refresh did.
        for (const double price : {5.07, 1'234.5}) {
            page.update_market({stock(1, "KEL", price, -44.59), stock(2, "HBL", 110.0, 1.0)});
            // Lets the event loop run, so that resizing put off until after the refresh is done
            // before the cells are measured.
            QTest::qWait(20);
            QCOMPARE(page.my_table->rowCount(), 2);
            const QList<fit_check::Problem> problems =
                fit_check::elided_cells(page.my_table, columns);
            QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
        }
        // 80,000 shares at 1,234.50 are worth 98,760,000; less the 732,000 paid, that leaves
        // 98,028,000.
        QCOMPARE(page.my_table->item(0, 6)->text(), QStringLiteral("+98,028,000.00"));
        settle(page);
        qApp->setStyleSheet(QString());
    }

    void my_stocks_cap_of_thirty() {
        DashboardPage page;
        page.update_market(frame_of({"HBL"}));
        QStringList many;
        for (int i = 1; i <= 35; ++i)
            many << QStringLiteral("s%1").arg(i);
        many.insert(3, " S1 ");  // a repeat
        page.set_portfolio_symbols(many);
        // The repeat must be dropped before the list is cut to thirty. If it used up a place, the
        // last symbol would be S29 instead of S30.
        QCOMPARE(page.portfolio_symbols().size(), 30);
        QCOMPARE(page.portfolio_symbols().first(), QStringLiteral("S1"));
        QCOMPARE(page.portfolio_symbols().last(), QStringLiteral("S30"));
        // None of these symbols is in the frame, which holds only HBL, and they still get a row
        // each.
        QCOMPARE(page.my_table->rowCount(), 30);

        page.symbol_input()->setText("ogdc");
        page.symbol_input()->returnPressed();
        // A full list turns the new symbol down and leaves the typed text in the box, unlike an
        // accepted one, which clears it.
        QCOMPARE(page.symbol_input()->text(), QStringLiteral("ogdc"));
        QCOMPARE(page.portfolio_symbols().size(), 30);
        QVERIFY(!page.portfolio_symbols().contains("OGDC"));

        // New holdings go first; the oldest hand-picked ones fall off the end.
        page.set_portfolio_holdings({{"OGDC", 10, 1000, 100}});
        // The cap applies to holdings and hand-picked symbols together: OGDC takes the first place
        // and S1 to S29 fill the rest, so S30 is the one that goes.
        QCOMPARE(page.portfolio_symbols().first(), QStringLiteral("OGDC"));
        QCOMPARE(page.portfolio_symbols().last(), QStringLiteral("S29"));
        settle(page);
    }

    // ---- Hidden Gems and Best Opportunity ---------------------------------------------

    void hidden_gems_and_best_opportunity() {
        DashboardPage page;
        MarketRow gem = stock(8, "OGDC", 100.0, 1.5, 2'500'000);
        gem["Score"] = 72;
        gem["Signal"] = "Strong Watch";
        gem["% Move"] = 0.85;
        gem["Vol Change"] = 125000;
        gem["52W High"] = 102.56;
        gem["Distance %"] = -2.5;
        gem["Breakout"] = "NEAR";
        MarketRow watch = stock(3, "PPL", 20.0, 0.4);
        watch["Score"] = 45;
        // "--" counts as no signal. The row still qualifies through its score and is listed under
        // the plain word "Watch".
        watch["Signal"] = "--";
        // This row has the highest score but a negative change. That keeps it out of the hidden
        // gems, while the best opportunity goes by score and picks it all the same.
        MarketRow falling = stock(2, "HBL", 200.0, -0.1);
        falling["Score"] = 90;
        page.update_market({stock(1, "KEL"), falling, watch, gem});
        // The move from rank 8 to 5 needs two refreshes, since a journey compares the current rank
        // with an earlier one.
        gem["Rank"] = 5;
        page.update_market({stock(1, "KEL"), falling, watch, gem});

        const QStringList gems = list_texts(page.hidden_gems_list());
        QCOMPARE(gems.size(), 3);
        // The first item is a summary, so two gems make three items. KEL and the falling HBL are
        // not counted.
        QCOMPARE(gems[0], QStringLiteral("2 Hidden Gems Found\nStrong: 1 | Watch: 1"));
        QCOMPARE(gems[1],
                 QStringLiteral("★ OGDC | Score 72 • Strong Watch\n"
                                "Rank: UP 8→5 | % Move: +0.85%\n"
                                "Vol: +125,000 | Price: 100.00\n"
                                "52W: 102.56 | -2.50% | NEAR\n"
                                "Why: Rank Improving + Volume Surge + Positive Change + Near"));
        // Missing figures fall back to zero or "--" and add nothing to the reasons. PPL held rank
        // 3 in both refreshes, and a rank that has never moved still reads as NEW.
        QCOMPARE(gems[2], QStringLiteral("★ PPL | Score 45 • Watch\n"
                                         "Rank: NEW 3 | % Move: +0.00%\n"
                                         "Vol: +0 | Price: 20.00\n"
                                         "52W: -- | +0.00% | --\n"
                                         "Why: Positive Change"));

        QCOMPARE(list_texts(page.best_list()),
                 (QStringList{"HBL  •  Weak", "Score: 90", "Change: -0.10%", "Volume: 50,000",
                              "Breakout: --"}));

        page.update_market(frame_of({"A", "B"}));
        // With nothing to list, a single sentence replaces the summary, so the list is never
        // blank.
        QCOMPARE(list_texts(page.hidden_gems_list()),
                 QStringList{"No strong hidden gems in the current scan"});
        settle(page);
    }

    // ---- notifications ---------------------------------------------------------------

    void first_refresh_entries() {
        DashboardPage page;
        QSignalSpy spy(&page, &DashboardPage::notification_generated);
        MarketFrame frame;
        // Scores rise from 40 to 51 and changes from +0.50% to +1.60%, so W12 leads in both until
        // W1 is given its larger gain below. Rows with an odd index are the strong ones.
        for (int i = 0; i < 12; ++i) {
            MarketRow row = stock(i + 1, "W" + std::to_string(i + 1), 10, 0.5 + i * 0.1);
            row["Signal"] = i % 2 ? "Strong Watch" : "Watch";
            row["Score"] = 40 + i;
            frame.push_back(row);
        }
        frame.push_back(stock(13, "DOWN", 10, -1.0));
        frame[0]["Change %"] = 9.5;   // biggest gainer
        frame[1]["Change %"] = -0.2;  // a watch candidate that is not rising
        page.update_market(frame);

        const auto& feed = page.notifications();
        // Eight hidden gems, three momentum leaders and one system entry. As the newest comes
        // first, the system entry was recorded first and the gems last, and within each group the
        // best one was recorded last so that it ends up on top.
        QCOMPARE(feed.size(), std::size_t(8 + 3 + 1));
        QCOMPARE(feed.back().category, QStringLiteral("SYSTEM"));
        QCOMPARE(feed.back().message,
                 QStringLiteral("Market connected • monitoring 13 PSX symbols"));
        QCOMPARE(feed_categories(page).mid(8, 3),
                 (QStringList{"MOMENTUM", "MOMENTUM", "MOMENTUM"}));
        // Leaders are ranked by change alone: W1 has the lowest score of the twelve and still
        // comes first here.
        QCOMPARE(feed[8].message, QStringLiteral("W1 opened among leaders at +9.50% • Vol 50,000"));
        QCOMPARE(feed[9].message,
                 QStringLiteral("W12 opened among leaders at +1.60% • Vol 50,000"));
        // The eight best-scored rising candidates, highest first.
        QCOMPARE(feed[0].message, QStringLiteral("◆ W12 Strong Watch • Score 51"));
        // Scores 51 down to 44 fill the eight places. Score 44 belongs to index 4, which is W5
        // and, being even, a plain "Watch".
        QCOMPARE(feed[7].message, QStringLiteral("◆ W5 Watch • Score 44"));
        // Everything but the system entry is forwarded.
        QCOMPARE(spy.count(), 11);
        for (const auto& arguments : spy)
            QVERIFY(arguments.at(0).toString() != "SYSTEM");

        // The feed is drawn newest first, each entry in its category's colour.
        const QString time =
            QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP"));
        QCOMPARE(page.notification_list()->count(), 12);
        QCOMPARE(page.notification_list()->item(0)->text(),
                 QStringLiteral("◆ W12 Strong Watch • Score 51\n%1  •  HIDDEN").arg(time));
        QCOMPARE(page.notification_list()->item(0)->foreground().color(), QColor("#a78bfa"));
        QCOMPARE(page.notification_list()->item(11)->foreground().color(), QColor("#94a3b8"));
        settle(page);
    }

    // Most rows alter one field of the base row and list exactly what that should announce.
    // Several pairs sit on either side of a limit, so moving a limit means changing these rows
    // too.
    void changes_between_refreshes_data() {
        QTest::addColumn<MarketRow>("before");
        QTest::addColumn<MarketRow>("after");
        QTest::addColumn<QStringList>("entries");
        const MarketRow base = stock(10, "HBL", 100.0, 1.0, 1'000'000);
        // Takes the row by value, so the shared base stays as it is and the rows can't affect one
        // another.
        auto with = [](MarketRow row,
                       std::initializer_list<std::pair<const char*, MarketRow>> values) {
            for (const auto& [key, value] : values)
                row[key] = value;
            return row;
        };
        QTest::newRow("rank 10 to 7")
            << base << with(base, {{"Rank", 7}})
            << QStringList{
                   "RANK | ▲ HBL rank improved 10→7 (+3)\nJourney: UP 10→7 • Change +1.00%"};
        // One place up is too small a move to announce, while the three places above are enough.
        QTest::newRow("rank 10 to 9") << base << with(base, {{"Rank", 9}}) << QStringList{};
        // A rank that can't be read must not be taken as zero, which would look like a jump to the
        // top.
        QTest::newRow("unreadable new rank")
            << base << with(base, {{"Rank", "n/a"}}) << QStringList{};
        // A rise of exactly 0.25 is enough; the 0.24 row further down is not.
        QTest::newRow("change +0.25") << base << with(base, {{"Change %", 1.25}})
                                      << QStringList{"PRICE | ↗ HBL improved +1.00%→+1.25%"};
        // 0.35 - 0.10 is 0.24999999999999997 in binary reals.
        QTest::newRow("change in hundredths")
            << with(base, {{"Change %", 0.10}}) << with(base, {{"Change %", 0.35}})
            << QStringList{"PRICE | ↗ HBL improved +0.10%→+0.35%"};
        QTest::newRow("change +0.24") << base << with(base, {{"Change %", 1.24}}) << QStringList{};
        // Volumes arrive here as text with thousands separators. The limit is a rise of 100,000
        // shares, which this row misses by one.
        QTest::newRow("99,999 shares")
            << base << with(base, {{"Volume", "1,099,999"}}) << QStringList{};
        QTest::newRow("100,000 shares")
            << base << with(base, {{"Volume", "1,100,000"}})
            << QStringList{"VOLUME | ▥ HBL volume +100,000 • Total 1,100,000"};
        // Going from nothing to 1,000,000 shares is far above the limit, but without an earlier
        // volume there is no rise to speak of. The unreadable volume below is treated the same
        // way.
        QTest::newRow("no earlier volume")
            << with(base, {{"Volume", "0"}}) << base << QStringList{};
        QTest::newRow("unreadable volume")
            << with(base, {{"Volume", "n/a"}}) << base << QStringList{};
        QTest::newRow("near to breakout")
            << with(base, {{"Breakout", "NEAR"}}) << with(base, {{"Breakout", "BREAKOUT"}})
            << QStringList{"BREAKOUT | ⚡ HBL entered BREAKOUT at 100.00"};
        // Falling back to NEAR also counts as entering a state. The lower-case text is recognised
        // and shown in capitals.
        QTest::newRow("breakout back to near")
            << with(base, {{"Breakout", "BREAKOUT"}}) << with(base, {{"Breakout", "near"}})
            << QStringList{"BREAKOUT | ⚡ HBL entered NEAR at 100.00"};
        QTest::newRow("to no state") << with(base, {{"Breakout", "NEAR"}})
                                     << with(base, {{"Breakout", "--"}}) << QStringList{};
        // A new Watch signal is announced only for a rising stock. The drop from +1.00% to -0.50%
        // stays silent too, since price entries report improvements.
        QTest::newRow("turned watch, falling")
            << base << with(base, {{"Signal", "Watch"}, {"Change %", -0.5}}) << QStringList{};
    }
    void changes_between_refreshes() {
        QFETCH(MarketRow, before);
        QFETCH(MarketRow, after);
        QFETCH(QStringList, entries);
        DashboardPage page;
        page.update_market({before, stock(20, "PSO")});
        // Created after the first refresh, so the opening entries of that refresh are not counted.
        QSignalSpy spy(&page, &DashboardPage::notification_generated);
        // PSO is unchanged and NEWCO has no earlier row to be compared with, so neither may add to
        // the expected entries.
        page.update_market({after, stock(20, "PSO"), stock(21, "NEWCO")});
        QCOMPARE(announced(spy), entries);
        settle(page);
    }

    void candidates_by_priority() {
        DashboardPage page;
        MarketRow rising = stock(10, "AAA", 100.0, 1.0, 1'000'000);
        MarketRow breaking = stock(11, "BBB", 50.0, 1.0);
        MarketRow turning = stock(12, "CCC", 20.0, 1.0);
        page.update_market({rising, breaking, turning});
        rising["Rank"] = 7;                // RANK 73
        rising["Change %"] = 1.5;          // PRICE 55.5
        rising["Volume"] = "1,600,000";    // VOLUME 41.2
        breaking["Breakout"] = "AT HIGH";  // BREAKOUT 100
        turning["Signal"] = "Watch";       // HIDDEN 90
        page.update_market({rising, breaking, turning});
        // The order goes by priority and not by stock: AAA alone causes the RANK, PRICE and VOLUME
        // entries, and those of BBB and CCC still come before them.
        QCOMPARE(feed_categories(page).mid(0, 5),
                 (QStringList{"BREAKOUT", "HIDDEN", "RANK", "PRICE", "VOLUME"}));
        // Index 1 is the hidden gem entry. Its text must be what the shared rule gives for the
        // same row and the page's own rank journeys.
        QCOMPARE(page.notifications()[1].message,
                 dashboard_rules::hidden_gem_text(turning, page.rank_journeys()));
        settle(page);
    }

    void ten_breakouts_keep_eight() {
        DashboardPage page;
        MarketFrame frame;
        for (char c = 'A'; c <= 'J'; ++c)
            frame.push_back(stock(c - 'A' + 1, std::string(3, c)));
        page.update_market(frame);
        QSignalSpy spy(&page, &DashboardPage::notification_generated);
        for (MarketRow& row : frame)
            row["Breakout"] = "BREAKOUT";
        page.update_market(frame);
        // One refresh announces at most eight changes, although all ten rows changed state.
        QCOMPARE(spy.count(), 8);
        QStringList newest;
        for (int i = 0; i < 8; ++i)
            newest << page.notifications()[i].message.left(5);
        // With equal priority the later rows win: AAA and BBB are the two left out, and JJJ stands
        // on top. Five characters cover the sign, the space and the three letters.
        QCOMPARE(newest, (QStringList{"⚡ JJJ", "⚡ III", "⚡ HHH", "⚡ GGG", "⚡ FFF", "⚡ EEE", "⚡ DDD",
                                      "⚡ CCC"}));
        settle(page);
    }

    void the_same_message_is_recorded_once() {
        DashboardPage page;
        QSignalSpy spy(&page, &DashboardPage::notification_generated);
        page.add_notification("HBL hit TP1", "GROUP_CALL_TP1");
        // The repeat is dropped as a whole: it neither enters the feed nor sends the signal a
        // second time.
        page.add_notification("HBL hit TP1", "GROUP_CALL_TP1");
        QCOMPARE(page.notifications().size(), std::size_t(1));
        QCOMPARE(spy.count(), 1);
        page.add_notification("Alert: PSO above 400");  // an alert, not forwarded
        // The same text is recorded and forwarded again once another entry stands in between. Only
        // a repeat that directly follows its twin is dropped.
        page.add_notification("HBL hit TP1", "GROUP_CALL_TP1");
        QCOMPARE(feed_categories(page), (QStringList{"GROUP_CALL_TP1", "ALERT", "GROUP_CALL_TP1"}));
        QCOMPARE(announced(spy),
                 (QStringList{"GROUP_CALL_TP1 | HBL hit TP1", "GROUP_CALL_TP1 | HBL hit TP1"}));
        QCOMPARE(page.notification_list()->count(), 3);
        QCOMPARE(page.notification_list()->item(1)->foreground().color(), QColor("#f97316"));
        QCOMPARE(page.notification_list()->item(0)->foreground().color(), QColor("#e5edf5"));

        for (int i = 0; i < 70; ++i)
            page.add_notification(QStringLiteral("entry %1").arg(i), "SYSTEM");
        // The feed keeps the newest sixty. Three entries and seventy more make 73, so the three
        // and "entry 0" to "entry 9" are gone, and the drawn list must shrink with them.
        QCOMPARE(page.notifications().size(), std::size_t(60));
        QCOMPARE(page.notifications().front().message, QStringLiteral("entry 69"));
        QCOMPARE(page.notifications().back().message, QStringLiteral("entry 10"));
        QCOMPARE(page.notification_list()->count(), 60);
    }

    void buy_zone_entries() {
        DashboardPage page;
        page.set_previous_buy_zones({{"HBL", {100.0}}});
        QSignalSpy spy(&page, &DashboardPage::notification_generated);
        // 101.0 is 1% above the old buy and is announced. 101.5, 101.2 and 99.0 add nothing, so
        // wavering around the edge doesn't repeat the message. Only after 105.0 has taken the
        // price clearly away does 100.5 count as a return.
        const double prices[] = {101.0, 101.5, 101.2, 99.0, 105.0, 100.5};
        QStringList zone_entries;
        for (double price : prices) {
            // Without this, entries from earlier prices would be collected again on each pass.
            spy.clear();
            page.update_market({stock(1, "HBL", price), stock(2, "PSO")});
            for (const QString& entry : announced(spy)) {
                if (entry.startsWith("BUY_ZONE"))
                    zone_entries << entry;
            }
        }
        QCOMPARE(zone_entries,
                 (QStringList{"BUY_ZONE | ↩ HBL returned to Previous Buy Zone\nOld buy: PKR 100.00 "
                              "• Current: PKR 101.00 • Distance +1.00%",
                              "BUY_ZONE | ↩ HBL returned to Previous Buy Zone\nOld buy: PKR 100.00 "
                              "• Current: PKR 100.50 • Distance +0.50%"}));
        // A second earlier buy closer to the price is a new level: announced again.
        page.set_previous_buy_zones({{"HBL", {100.0, 100.6}}});
        spy.clear();
        // 100.55 lies 0.55 above the first buy but only 0.05 below the second, so the nearer level
        // is the one named, even though the stock never left the zone of the first.
        page.update_market({stock(1, "HBL", 100.55), stock(2, "PSO")});
        QCOMPARE(announced(spy).filter("BUY_ZONE").size(), 1);
        QVERIFY(announced(spy).filter("BUY_ZONE").first().contains("Old buy: PKR 100.60"));
        settle(page);
    }
};

QTEST_MAIN(TestDashboardPanels)
#include "test_dashboard_panels.moc"
