// The Scanner page's frame and its opportunities table: controls and their signals, rank
// arrows, filters, search, sorting, buy-zone rows, theme switching and the journey file.

#include "core/clock.h"
#include "test_dashboard_frames.h"
#include "test_support.h"
#include "ui/app_settings.h"
#include "ui/pages/dashboard_page.h"
#include "ui/theme.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/sortable_table_item.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <limits>
#include <memory>

using namespace dashboard_frames;

// Q_DECLARE_METATYPE has to be used at global scope, outside any namespace, so it stands before
// the anonymous namespace opens.
Q_DECLARE_METATYPE(MarketRow)

namespace {

using enum OpportunitiesTable::Column;

// The texts of one column from top to bottom; only rows a user can see when asked.
QStringList column(const QTableWidget* table, int c, bool visible_only = false) {
    // A cell without an item adds an empty text, so the list has one entry for each row visited
    // and its length can stand for a row count. With visible_only set, rows hidden by the search
    // are skipped and the rest keep their order on screen.
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (visible_only && table->isRowHidden(r))
            continue;
        const QTableWidgetItem* item = table->item(r, c);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// Returns the first row from the top whose Symbol text matches exactly, case included, or -1 if
// there is none. The number holds only until the next sort or refresh. Callers pass it straight to
// item() and use the result without a null check, so the symbol must be in the table.
int row_of_symbol(const QTableWidget* table, const QString& symbol) {
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, SYMBOL_COLUMN) && table->item(r, SYMBOL_COLUMN)->text() == symbol)
            return r;
    }
    return -1;
}

// Builds the expected search result from the frame itself, not from the table, so the two can be
// compared. Order is frame order and the match is case-sensitive, so part must be upper case as in
// the data. A limit of 100 looks at indexes 0 to 99, and a limit above the frame's size is cut
// down to that size.
QStringList symbols_containing(const MarketFrame& frame, const QString& part, std::size_t limit) {
    QStringList found;
    for (std::size_t i = 0; i < std::min(limit, frame.size()); ++i) {
        const QString symbol = QString::fromStdString(frame[i][fields::SYMBOL].get<std::string>());
        if (symbol.contains(part))
            found << symbol;
    }
    return found;
}

// An unset brush still reports black as its colour. Turning Qt::NoBrush into an invalid QColor
// lets a test compare with QColor() to say that a cell has no background at all.
QColor colour_of(const QBrush& brush) {
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// Lets a momentum query the page started end before the page goes away.
void settle(DashboardPage& page) {
    // QVERIFY leaves the function it stands in, so on a timeout the test is marked as failed but
    // the caller still runs on after settle().
    QVERIFY(wait_until([&] { return !page.momentum_panel()->busy(); }));
}

}  // namespace

// QtTest runs each private slot as a test, with init() before and cleanup() after it, and repeats
// both for every row of a matching _data slot. Each test builds its own page, so no widget state
// passes from one to the next. A test that gives its page a frame calls settle() on it before the
// page is destroyed.
class TestDashboardPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    // Gives every test its own data folder and a clock standing at Monday 2 March 2026, 06:00 UTC.
    // The fixed day matters because the page colours its moves by whether snapshots are being
    // taken at that time.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC)));
    }
    // Runs after a failed test too, so a clock set inside a test cannot reach the next one. The
    // page is a local of the test and is already destroyed when the data folder is released here.
    void cleanup() {
        set_clock(nullptr);
        _root.reset();
    }

    // Checks the page before any frame has come. No frame is given, so the test has no need of
    // settle().
    void starting_state() {
        DashboardPage page;
        QCOMPARE(page.objectName(), QStringLiteral("DashboardPage"));
        QCOMPARE(page.mini_value("LIVE MARKET")->text(), QStringLiteral("Waiting"));
        QCOMPARE(page.mini_value("FULL PSX MARKET")->text(), QStringLiteral("-- Symbols"));
        QCOMPARE(page.mini_value("AUTO REFRESH")->text(), QStringLiteral("30 Sec"));
        QCOMPARE(page.interval_combo()->objectName(), QStringLiteral("RefreshInterval"));
        QCOMPARE(page.interval_combo()->currentText(), QStringLiteral("30 Sec"));
        // The label counts seconds while the item's data holds milliseconds: "10 Sec" carries
        // 10000, and that number is what refresh_interval_changed later sends.
        QCOMPARE(page.interval_combo()->itemData(0).toInt(), 10000);
        QCOMPARE(page.interval_combo()->itemData(2).toInt(), 60000);
        QCOMPARE(page.kse_value()->text(), QStringLiteral("Connecting…"));
        QCOMPARE(page.kse_mood()->text(), QStringLiteral("WAITING"));
        QCOMPARE(page.kse_mood()->objectName(), QStringLiteral("KSEMoodNeutral"));
        QStringList badges;
        // Collects the labels in the order listed for the comparison below, and checks on the way
        // that "all" is the one badge checked at the start.
        for (const char* f : {"all", "hidden", "top", "breakout", "buy_zone"}) {
            badges << page.badge(f)->text();
            // The QByteArray makes this a comparison of characters; two const char pointers would
            // be compared by address.
            QCOMPARE(page.badge(f)->isChecked(), QByteArray(f) == "all");
        }
        QCOMPARE(badges, (QStringList{"▦ All Stocks", "◆ Hidden Gems: 0", "★ Top Opportunities: 0",
                                      "⚡ Near Breakouts: 0", "↩ Previous Buy Zones: 0"}));
        QCOMPARE(page.table->columnCount(), 12);
        QCOMPARE(page.table->horizontalHeaderItem(STATUS_COLUMN)->text(), QStringLiteral("Status"));
        QCOMPARE(page.table->columnWidth(STATUS_COLUMN), 178);
        QCOMPARE(page.my_table->horizontalHeaderItem(5)->text(), QStringLiteral("Today P/L"));
        QCOMPARE(page.my_table->columnWidth(4), 65);
        QCOMPARE(page.table->rowCount(), 0);
        QVERIFY(page.table->isSortingEnabled());
        // The frozen-columns test scrolls by 5 * 26 pixels, so it depends on this row height.
        QCOMPARE(page.table->verticalHeader()->defaultSectionSize(), 26);
        QVERIFY(!page.has_frame());
        // Without a logo file the brand text stands in; with one the image is shown.
        QVERIFY((page.brand_logo()->objectName() == "BrandTitle" &&
                 page.brand_logo()->text() == "Kestrovane") ||
                (page.brand_logo()->objectName() == "BrandLogo" &&
                 !page.brand_logo()->pixmap().isNull()));
        // No theme has been applied yet, so this pins Graphite Pro as the look a page is built
        // with.
        QCOMPARE(page.styleSheet(), dashboard_stylesheet(theme_by_name("Graphite Pro")));
    }

    // The spies are connected before the first click and keep every emission: at(1).at(0) is the
    // first argument of the second one. click() works on enabled buttons of a page that was never
    // shown, so no window is needed.
    void controls_emit_their_signals() {
        DashboardPage page;
        QSignalSpy refresh(&page, &DashboardPage::refresh_requested);
        QSignalSpy interval(&page, &DashboardPage::refresh_interval_changed);
        QSignalSpy toggled(&page, &DashboardPage::auto_refresh_toggled);
        QSignalSpy portfolio(&page, &DashboardPage::portfolio_requested);
        QSignalSpy update(&page, &DashboardPage::week52_update_requested);
        QSignalSpy manual(&page, &DashboardPage::week52_manual_requested);
        QSignalSpy reload(&page, &DashboardPage::week52_reload_requested);
        page.refresh_button()->click();
        page.my_stocks()->portfolio_button()->click();
        page.week52_button()->click();
        page.week52_reload_button()->click();
        // No table row is selected here, so the symbol has to come from the search text. The
        // blanks and lower case in " ogdc " must be gone by the time the signal carries "OGDC".
        page.search_box()->setText(" ogdc ");
        page.week52_manual_button()->click();
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(portfolio.count(), 1);
        QCOMPARE(update.count(), 1);
        QCOMPARE(reload.count(), 1);
        QCOMPARE(manual.at(0).at(0).toString(), QStringLiteral("OGDC"));

        // Index 0 differs from the "30 Sec" the box starts with, and a combo box reports a change
        // only when its index really changes.
        page.interval_combo()->setCurrentIndex(0);
        QCOMPARE(interval.at(0).at(0).toInt(), 10000);
        QCOMPARE(page.mini_value("AUTO REFRESH")->text(), QStringLiteral("10 Sec"));

        page.pause_button()->click();
        // The argument tells whether auto refresh is on, not whether it is paused: pausing sends
        // false and resuming sends true.
        QCOMPARE(toggled.at(0).at(0).toBool(), false);
        QVERIFY(page.paused());
        QCOMPARE(page.pause_button()->text(), QStringLiteral("▶ Resume Auto Refresh"));
        QCOMPARE(page.mini_value("AUTO REFRESH")->text(), QStringLiteral("Paused"));
        // The interval cannot be changed during a pause; it is enabled again on resuming.
        QVERIFY(!page.interval_combo()->isEnabled());
        // A refresh while paused leaves the pause showing.
        page.update_market(frame_of({"HBL"}));
        QCOMPARE(page.mini_value("AUTO REFRESH")->text(), QStringLiteral("Paused"));

        page.pause_button()->click();
        QCOMPARE(toggled.at(1).at(0).toBool(), true);
        QCOMPARE(page.pause_button()->text(), QStringLiteral("Ⅱ Pause Auto Refresh"));
        // Resuming brings back the interval chosen before the pause, 10 seconds, and not the 30
        // the page started with.
        QCOMPARE(page.mini_value("AUTO REFRESH")->text(), QStringLiteral("10 Sec"));
        QVERIFY(page.interval_combo()->isEnabled());
        settle(page);
    }

    // "% Move" is the move since the last snapshot: with none taken outside the capture window
    // (a Saturday here) its 0 must not read as a live, green figure.
    void moves_read_quiet_while_no_snapshot_is_taken() {
        const SignalColours& colours = signal_colours(theme_by_name("Graphite Pro"));
        DashboardPage page;
        page.update_market({stock(1, "HBL")});
        // Column 4 is "% Move". The page has seen one frame so far, so there is nothing to have
        // moved from and the figure is zero.
        QTableWidgetItem* move = page.table->item(0, 4);
        QCOMPARE(move->text(), QStringLiteral("+0.00%"));
        // On a trading day a zero move takes the gain colour, as zero counts with the rises. The
        // same text on the Saturday below must differ in colour only.
        QCOMPARE(move->foreground().color(), colours.gain);
        QVERIFY(move->toolTip().isEmpty());

        // The clock changes while the page is alive, so the page has to ask for the time at each
        // update and may not keep an answer from its construction.
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 7), QTime(6, 0), Qt::UTC)));
        page.update_market({stock(1, "HBL")});
        // The cell is fetched again because a refresh may have replaced the item, which would
        // leave the earlier pointer dangling.
        move = page.table->item(0, 4);
        QCOMPARE(move->text(), QStringLiteral("+0.00%"));
        QCOMPARE(move->foreground().color(), colours.quiet);
        // Only the beginning of the tip is compared, so the reason after the colon can be reworded
        // freely; the whole tip is printed if the check fails.
        QVERIFY2(move->toolTip().startsWith(QStringLiteral("Market closed: ")),
                 qPrintable(move->toolTip()));
        settle(page);
    }

    // The order in the list below is the expected tab order. Adding a control between two of these
    // does not break the test, but moving one of them does.
    void keyboard_focus_runs_through_the_cards_in_reading_order() {
        DashboardPage page;
        // The tab chain, reduced to the controls named here.
        const QList<QWidget*> named = {page.symbol_input(),
                                       page.my_stocks()->add_button(),
                                       page.my_stocks()->portfolio_button(),
                                       page.my_table,
                                       page.interval_combo(),
                                       page.refresh_button(),
                                       page.pause_button(),
                                       page.search_box(),
                                       page.week52_button(),
                                       page.week52_manual_button(),
                                       page.week52_reload_button(),
                                       page.notification_list(),
                                       page.badge("all"),
                                       page.badge("buy_zone"),
                                       page.table,
                                       page.hidden_gems_list(),
                                       page.best_list(),
                                       page.momentum_panel()->list()};
        QList<QWidget*> chain;
        // Qt's focus chain is a ring through all the child widgets, labels and viewports included,
        // so the walk ends when it is back at the page and keeps only the named controls.
        for (QWidget* w = page.nextInFocusChain(); w != &page; w = w->nextInFocusChain()) {
            if (named.contains(w) && !chain.contains(w))
                chain << w;
        }
        // Comparing whole lists checks order and completeness together: a named control that is
        // missing from the chain makes it shorter and fails as well.
        QCOMPARE(chain, named);
    }

    void week52_button_follows_the_job() {
        DashboardPage page;
        // The symbol comes from the portal: markup in it is shown as typed, never obeyed.
        const QString text = QStringLiteral("Downloading 12/480 • <b>H&amp;BL</b>");
        // Reads the tip the way a rich-text tooltip shows it. If the page passed the symbol on
        // unescaped, "<b>H&amp;BL</b>" would come out here as "H&BL" and differ from the text that
        // was set.
        auto shown = [&] {
            QTextDocument document;
            document.setHtml(page.week52_button()->toolTip());
            return document.toPlainText();
        };
        // The first argument says whether the job is running. While it is, the button is disabled
        // so that a second update cannot be started from it.
        page.set_week52_update_state(true, text);
        QVERIFY(!page.week52_button()->isEnabled());
        QCOMPARE(page.week52_button()->text(), QStringLiteral("Updating…"));
        // The tip must be recognised as rich text. Otherwise Qt would show the escaped characters
        // literally and the decoding in shown() would not match what the user sees.
        QVERIFY(Qt::mightBeRichText(page.week52_button()->toolTip()));
        QCOMPARE(shown(), text);
        // An empty text at the end of the job does not clear the tip: the last progress message
        // stays readable, as the final comparison shows.
        page.set_week52_update_state(false, QString());
        QVERIFY(page.week52_button()->isEnabled());
        QCOMPARE(page.week52_button()->text(), QStringLiteral("52W Update"));
        QCOMPARE(shown(), text);
    }

    // A row of -1 means that nothing is chosen in that table. The three sources are tried in
    // order: main table, My Stocks, search box.
    void selected_symbol_fallbacks_data() {
        QTest::addColumn<int>("main_row");
        QTest::addColumn<int>("my_row");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        // Row 1 of HBL, PSO, LUCK is PSO. My Stocks has LUCK chosen at the same time and must
        // lose.
        QTest::newRow("main table row wins") << 1 << 0 << ""
                                             << "PSO";
        // "hbl" names a stock in the frame, yet the row chosen in My Stocks goes before it.
        QTest::newRow("then My Stocks") << -1 << 0 << "hbl"
                                        << "LUCK";
        QTest::newRow("then the search text") << -1 << -1 << "  ogdc "
                                              << "OGDC";
        QTest::newRow("nothing") << -1 << -1 << ""
                                 << "";
    }
    // The search is typed before the rows are chosen because a query can fill the table anew,
    // after which a row number chosen earlier could belong to another stock.
    void selected_symbol_fallbacks() {
        QFETCH(int, main_row);
        QFETCH(int, my_row);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        DashboardPage page;
        page.update_market(frame_of({"HBL", "PSO", "LUCK"}));
        // Given in lower case but expected back as "LUCK", so this symbol is normalised on its way
        // in or out.
        page.set_portfolio_symbols({"luck"});
        page.search_box()->setText(search);
        page.table->setCurrentCell(main_row, SYMBOL_COLUMN);
        page.my_table->setCurrentCell(my_row, 0);
        QCOMPARE(page.selected_symbol(), expected);
        settle(page);
    }

    // Two frames are needed: the first sets the ranks to compare with, the second adds the
    // movement and the malformed records. Rows are then looked up by symbol, because the position
    // of PSO changes between the two.
    void rows_with_missing_or_unreadable_fields() {
        DashboardPage page;
        // No "Rank": the display position stands in. "--" and text fields show as given.
        MarketRow bare =
            row_of({{"Symbol", "hbl"}, {"Current", "--"}, {"Change %", "x"}, {"Volume", "abc"}});
        // A Score of 0 counts as no score, so the page works one out for this row. The volume is a
        // text with thousands separators, as a portal may give it.
        MarketRow fallback = row_of({{"Rank", 3},
                                     {"Symbol", "PSO"},
                                     {"Change %", 2.0},
                                     {"Volume", "2,000,000"},
                                     {"Breakout", "NEAR"},
                                     {"Score", 0},
                                     {"52W High", "--"}});
        // A change of exactly zero, to pin its sign and colour in the checks at the end.
        MarketRow zero = stock(4, "FFC", 10.0, 0.0);
        page.update_market({stock(1, "LUCK"), bare, fallback, zero});
        // A refresh later PSO climbed from 3 to 1: its fallback score gets the movement.
        fallback["Rank"] = 1;
        // A record that is no object at all and one with a numeric symbol do not stop a refresh.
        page.update_market({fallback, bare, stock(3, "LUCK"), zero, MarketRow(),
                            row_of({{"Symbol", 786}, {"Rank", true}})});

        const int pso = row_of_symbol(page.table, "PSO");
        // PSO went from rank 3 to rank 1, so the arrow shows 3 - 1 = 2. A smaller rank is better,
        // which is why a falling number gives an upward arrow.
        QCOMPARE(page.table->item(pso, RANK_COLUMN)->text(), QStringLiteral("1  ▲2"));
        QCOMPARE(page.table->item(pso, SCORE_COLUMN)->text(), QStringLiteral("38"));
        QCOMPARE(page.table->item(pso, SIGNAL_COLUMN)->text(), QStringLiteral("Weak"));
        QCOMPARE(page.table->item(pso, BREAKOUT_COLUMN)->foreground().color(), QColor("#f59e0b"));

        // The record says "hbl"; finding it as "HBL" shows that the table writes symbols in upper
        // case.
        const int hbl = row_of_symbol(page.table, "HBL");
        QCOMPARE(page.table->item(hbl, RANK_COLUMN)->text(),
                 QStringLiteral("2"));  // its position, unchanged
        // "--" stays as given in the price column, while "x" as a change and "abc" as a volume
        // cannot be read as numbers and fall back to zero. Fields the record lacks altogether,
        // such as the 52-week high, show "--".
        QCOMPARE(page.table->item(hbl, CURRENT_COLUMN)->text(), QStringLiteral("--"));
        QCOMPARE(page.table->item(hbl, CHANGE_COLUMN)->text(), QStringLiteral("+0.00"));
        QCOMPARE(page.table->item(hbl, VOLUME_COLUMN)->text(), QStringLiteral("0"));
        QCOMPARE(page.table->item(hbl, HIGH_COLUMN)->text(), QStringLiteral("--"));
        QCOMPARE(page.table->item(hbl, BREAKOUT_COLUMN)->text(), QStringLiteral("--"));

        // All six records get a row, the empty one included; dropping it would shift the positions
        // that stand in for missing ranks.
        QCOMPARE(page.table->rowCount(), 6);
        // Rank is true here, which is not taken as the number 1: the row shows its position, 6,
        // instead. The numeric symbol is shown as the text "786".
        QCOMPARE(page.table->item(row_of_symbol(page.table, "786"), RANK_COLUMN)->text(),
                 QStringLiteral("6"));
        const int ffc = row_of_symbol(page.table, "FFC");
        QCOMPARE(page.table->item(ffc, CHANGE_COLUMN)->text(), QStringLiteral("+0.00"));
        // Zero is drawn in the green of a rise, not in a neutral colour.
        QCOMPARE(page.table->item(ffc, CHANGE_COLUMN)->foreground().color(), QColor("#22c55e"));
        settle(page);
    }

    // Three updates tell the cases apart: no earlier frame, a changed frame and the same frame
    // again. The ranks have gaps, so a mix-up of rank and row number would show.
    void rank_arrows_and_backgrounds() {
        DashboardPage page;
        const MarketFrame first = {stock(5, "HBL"), stock(9, "OGDC"), stock(12, "PSO")};
        page.update_market(first);
        // With no earlier frame there is nothing to compare, so no arrow may appear, and the
        // status column marks each stock as new at its rank.
        for (const QString& text : column(page.table, RANK_COLUMN))
            QVERIFY2(!text.contains("▲") && !text.contains("▼"), qPrintable(text));
        QCOMPARE(column(page.table, STATUS_COLUMN), (QStringList{"NEW 5", "NEW 9", "NEW 12"}));

        // Against the first frame OGDC goes 9 to 5, HBL 5 to 7 and PSO 12 to 11, while KEL was not
        // there before. The expected texts are therefore ▲4, ▼2, ▲1 and no arrow.
        const MarketFrame second = {stock(5, "OGDC"), stock(7, "HBL"), stock(11, "PSO"),
                                    stock(13, "KEL")};
        page.update_market(second);
        const int ogdc = row_of_symbol(page.table, "OGDC");
        QCOMPARE(page.table->item(ogdc, RANK_COLUMN)->text(), QStringLiteral("5  ▲4"));
        QCOMPARE(page.table->item(ogdc, RANK_COLUMN)->foreground().color(), QColor("#22c55e"));
        // The tint is checked on the Volume cell, away from the Rank column, to show that a climb
        // colours more than the cell with the arrow. A fall leaves the background unset, as the
        // HBL row shows.
        QCOMPARE(colour_of(page.table->item(ogdc, VOLUME_COLUMN)->background()),
                 QColor(20, 83, 45, 92));
        // The status column names both ranks, old then new, where the rank column gives their
        // difference.
        QCOMPARE(page.table->item(ogdc, STATUS_COLUMN)->text(), QStringLiteral("UP 9→5"));
        QCOMPARE(page.table->item(ogdc, STATUS_COLUMN)->foreground().color(), QColor("#22c55e"));
        const int hbl = row_of_symbol(page.table, "HBL");
        QCOMPARE(page.table->item(hbl, RANK_COLUMN)->text(), QStringLiteral("7  ▼2"));
        QCOMPARE(page.table->item(hbl, RANK_COLUMN)->foreground().color(), QColor("#ef4444"));
        QCOMPARE(colour_of(page.table->item(hbl, RANK_COLUMN)->background()), QColor());
        QCOMPARE(page.table->item(hbl, STATUS_COLUMN)->text(), QStringLiteral("DOWN 5→7"));
        QCOMPARE(page.table->item(row_of_symbol(page.table, "PSO"), RANK_COLUMN)->text(),
                 QStringLiteral("11  ▲1"));
        QCOMPARE(page.table->item(row_of_symbol(page.table, "KEL"), RANK_COLUMN)->text(),
                 QStringLiteral("13"));

        // Replaying the same frame (a portfolio correction) shows no movement.
        page.update_market(*page.frame());
        for (const QString& text : column(page.table, RANK_COLUMN))
            QVERIFY2(!text.contains("▲") && !text.contains("▼"), qPrintable(text));
        // The row tint has to go with the arrow; a background left over from the previous frame
        // would still mark OGDC as rising.
        QCOMPARE(
            colour_of(
                page.table->item(row_of_symbol(page.table, "OGDC"), VOLUME_COLUMN)->background()),
            QColor());
        settle(page);
    }

    // An empty frame is accepted as the latest one but must not wipe the screen, so a refresh that
    // brings no rows leaves the last good market readable.
    void empty_frame_changes_nothing() {
        DashboardPage page;
        page.update_market(frame_of({"HBL", "PSO"}));
        const QStringList before = column(page.table, SYMBOL_COLUMN);
        const QString badge = page.badge("top")->text();
        const QString gems = page.hidden_gems_list()->item(0)->text();
        page.update_market({});
        QVERIFY(page.has_frame());
        QVERIFY(page.frame()->empty());
        // frame() now returns the empty frame while current_records() still holds the two stocks
        // shown. Code that needs what is on screen has to use the second.
        QCOMPARE(page.current_records().size(), std::size_t(2));
        QCOMPARE(column(page.table, SYMBOL_COLUMN), before);
        QCOMPARE(page.badge("top")->text(), badge);
        QCOMPARE(page.hidden_gems_list()->item(0)->text(), gems);
        QCOMPARE(page.mini_value("FULL PSX MARKET")->text(), QStringLiteral("2 Symbols"));
        settle(page);
    }

    void top_ten_in_score_order() {
        DashboardPage page;
        MarketFrame frame;
        // Both 70 and 55 occur three times, which tests the order of ties. The tenth best score is
        // the 40 of S1; the next, the 33 of S9, just misses the list.
        const int scores[] = {40, 70, 55, 70, 10, 90, 55, 20, 33, 70, 81, 5, 55, 60};
        for (int i = 0; i < 14; ++i) {
            // Symbols follow the frame order, so S2, S4 and S10, all at 70, must come out in that
            // sequence. The score is set afterwards, over whatever stock() gave the row.
            MarketRow row = stock(i + 1, "S" + std::to_string(i + 1));
            row["Score"] = scores[i];
            frame.push_back(row);
        }
        page.update_market(frame);
        QCOMPARE(page.badge("top")->text(), QStringLiteral("★ Top Opportunities: 10"));
        page.badge("top")->click();
        QCOMPARE(page.active_table_filter(), QStringLiteral("top"));
        // Best first; equal scores keep frame order.
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true),
                 (QStringList{"S6", "S11", "S2", "S4", "S10", "S14", "S3", "S7", "S13", "S1"}));
        // The table holds just the ten rows of the filter; the other four are not there as hidden
        // rows.
        QCOMPARE(page.table->rowCount(), 10);
        // The filter survives a refresh.
        page.update_market(frame);
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true).size(), 10);
        // With fewer than ten stocks the badge counts what there is: min(10, 3) = 3. The filter is
        // still "top" after this second refresh.
        page.update_market(frame_of({"A", "B", "C"}));
        QCOMPARE(page.badge("top")->text(), QStringLiteral("★ Top Opportunities: 3"));
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true).size(), 3);
        settle(page);
    }

    // "All Stocks" lists the 100 or 250 most traded, or all; a sort covers what is listed.
    void all_stocks_length_data() {
        // choice is the index in the length box. best is the symbol that must lead a descending
        // sort by change, and it differs per row because each length reaches a different planted
        // stock.
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("best");
        QTest::newRow("100") << 0 << 100 << "Top 100 by volume"
                             << "R50";
        QTest::newRow("250") << 1 << 250 << "Top 250 by volume"
                             << "R150";
        QTest::newRow("all") << 2 << 300 << "All stocks"
                             << "R280";
    }
    void all_stocks_length() {
        QFETCH(int, choice);
        QFETCH(int, rows);
        QFETCH(QString, label);
        QFETCH(QString, best);
        // The frame is in volume order, so index 50 is inside every length, 150 needs at least 250
        // rows and 280 needs all 300. The planted changes grow with the index, 9.0, 9.5 and 9.9,
        // so the furthest one listed wins.
        MarketFrame frame = realistic_frame(300);
        // The day's best change in each stretch of the volume ranking (the others stay below 5).
        for (const auto& [index, change] : {std::pair{50, 9.0}, {150, 9.5}, {280, 9.9}}) {
            // The new name makes each planted stock easy to find: a search for "R280" later has to
            // match one row only.
            frame[index][fields::SYMBOL] = QStringLiteral("R%1").arg(index).toStdString();
            frame[index][fields::CHANGE_PCT] = change;
        }
        DashboardPage page;
        page.update_market(frame);
        QComboBox* length = page.opportunities()->all_rows_box();
        QCOMPARE(length->currentText(), QStringLiteral("Top 100 by volume"));
        QCOMPARE(page.table->rowCount(), 100);

        // Chosen while another badge is active, it brings "All Stocks" back at that length.
        page.badge("top")->click();
        // Connected after the click on "top", so that click is not counted.
        QSignalSpy kept(&page, &MarketPage::state_changed);
        // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test emits
        // it. Emitting does not move the box's index; the label checked below is right for 250 and
        // all only if the page sets it.
        emit length->activated(choice);
        QCOMPARE(page.active_table_filter(), QStringLiteral("all"));
        QVERIFY(page.badge("all")->isChecked());
        QCOMPARE(length->currentText(), label);
        QCOMPARE(page.table->rowCount(), rows);
        QCOMPARE(column(page.table, SYMBOL_COLUMN).size(), rows);
        // Choice 0 is the length already in use, so nothing changed that would need saving and no
        // signal is expected. The other two announce one change each.
        QCOMPARE(kept.count(), choice == 0 ? 0 : 1);
        QVERIFY(page.badge("all")->toolTip().startsWith(
            rows == 300 ? QStringLiteral("Every stock") : QStringLiteral("The %1 ").arg(rows)));

        // The sort orders the rows that are listed. At 100 rows the top change is the 9.0 of R50,
        // although R280 has 9.9 further down the market.
        page.table->sortByColumn(CHANGE_COLUMN, Qt::DescendingOrder);
        QCOMPARE(page.table->item(0, SYMBOL_COLUMN)->text(), best);
        // A refresh and a click on the badge keep the length and the sort.
        page.update_market(frame);
        // "All Stocks" is already active here. Unlike the other badges it has nothing to toggle
        // back to, so the click must leave the list and its sort alone.
        page.badge("all")->click();
        QCOMPARE(page.table->rowCount(), rows);
        QCOMPARE(page.table->item(0, SYMBOL_COLUMN)->text(), best);
        // A search still looks through every stock.
        page.search_box()->setText("R280");
        // R280 sits at index 280, outside the 100 and 250 lengths, so it is found only if the
        // query runs over the frame and not over the listed rows.
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true), QStringList{"R280"});
        page.search_box()->clear();
        QCOMPARE(page.table->rowCount(), rows);

        // Kept in the settings and shown again by the next page.
        QTemporaryDir folder;
        AppSettings settings(std::filesystem::path(folder.filePath("settings.json").toStdString()));
        // Both pages use the same settings object, so this covers the page's saving and restoring.
        // Reading the value from a file is covered by all_stocks_length_setting.
        page.save_state(settings);
        DashboardPage next;
        next.restore_state(settings);
        // A limit of 0 stands for no limit, so the row with all 300 stocks expects 0 and not 300.
        QCOMPARE(next.opportunities()->all_rows_limit(), rows == 300 ? 0 : rows);
        QCOMPARE(next.opportunities()->all_rows_box()->currentText(), label);
        // The state was restored before the first frame, which is the order at start-up; the
        // length must already apply when the rows arrive.
        next.update_market(frame);
        QCOMPARE(next.table->rowCount(), rows);
        settle(page);
        settle(next);
    }

    // Anything that is not one of the offered lengths falls back to 100. Zero is a valid choice
    // meaning all, so it must not be mistaken for a missing value.
    void all_stocks_length_setting_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("limit");
        QTest::newRow("not set") << QByteArray("{}") << 100;
        QTest::newRow("250") << QByteArray(R"({"scanner_all_rows": 250})") << 250;
        QTest::newRow("all") << QByteArray(R"({"scanner_all_rows": 0})") << 0;
        QTest::newRow("not a choice") << QByteArray(R"({"scanner_all_rows": 7})") << 100;
        // 250.5 must not be cut to 250: the value has to be a whole number before it is compared
        // with the choices.
        QTest::newRow("a fraction") << QByteArray(R"({"scanner_all_rows": 250.5})") << 100;
        QTest::newRow("text") << QByteArray(R"({"scanner_all_rows": "all"})") << 100;
    }
    void all_stocks_length_setting() {
        QFETCH(QByteArray, stored);
        QFETCH(int, limit);
        QTemporaryDir folder;
        const std::filesystem::path file = folder.filePath("settings.json").toStdString();
        // The file is written before AppSettings is created on it, so the stored value is found
        // whenever the object reads it.
        write_file_bytes(file, stored.toStdString());
        AppSettings settings(file);
        // Checked here and again on the page, so a failure shows whether the reading or the
        // restoring went wrong.
        QCOMPARE(settings.scanner_all_rows(), limit);
        DashboardPage page;
        page.restore_state(settings);
        QCOMPARE(page.opportunities()->all_rows_limit(), limit);
    }

    // Takes one query through three states: typed into the full list, kept under "All Stocks", and
    // kept under a filter badge. What the query covers changes with each step.
    void search_covers_the_whole_frame() {
        DashboardPage page;
        const MarketFrame frame = realistic_frame(500);
        page.update_market(frame);
        QCOMPARE(page.table->rowCount(), 100);

        // Typed in lower case while the frame's symbols are upper case, so the match has to ignore
        // case.
        page.search_box()->setText("og");
        const QStringList everywhere = symbols_containing(frame, "OG", 500);
        const QStringList first_hundred = symbols_containing(frame, "OG", 100);
        // Guards the test itself: if each OG symbol were in the first 100 rows, a search limited
        // to the listed rows would pass too.
        QVERIFY2(everywhere.size() > first_hundred.size(),
                 "the fixture must have OG symbols past row 100");
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true), everywhere);

        // "All Stocks" again renders the first 100 and hides the rows the query does not match.
        page.badge("all")->click();
        QCOMPARE(page.active_table_filter(), QStringLiteral("all"));
        QVERIFY(page.badge("all")->isChecked());
        QCOMPARE(page.table->rowCount(), 100);
        // The query stays in the box but now works on the 100 listed rows only, by hiding those
        // that do not match.
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true), first_hundred);
        // Re-sorting moves the hidden rows with their symbols.
        page.table->sortByColumn(VOLUME_COLUMN, Qt::AscendingOrder);
        // The frame starts with the most traded stock, so a different symbol in row 0 proves that
        // the ascending sort took place before the hidden rows are checked.
        QVERIFY(page.table->item(0, SYMBOL_COLUMN)->text() !=
                QString::fromStdString(frame[0]["Symbol"].get<std::string>()));
        for (int r = 0; r < page.table->rowCount(); ++r) {
            // Hiding belongs to a row number, not to an item, so after a sort it has to be worked
            // out again; otherwise the wrong stocks would stay hidden.
            QCOMPARE(page.table->isRowHidden(r),
                     !page.table->item(r, SYMBOL_COLUMN)->text().contains("OG"));
        }
        // Column -1 takes the sort indicator away, so the next step does not run under the volume
        // sort.
        page.table->sortByColumn(-1, Qt::AscendingOrder);

        // A filter badge with a query shows the matches among the filter's rows.
        page.badge("breakout")->click();
        // The table holds all rows of the filter and hides those without "OG"; each row therefore
        // has to satisfy the filter even if it is not visible.
        for (int r = 0; r < page.table->rowCount(); ++r) {
            const bool match = page.table->item(r, SYMBOL_COLUMN)->text().contains("OG");
            QCOMPARE(page.table->isRowHidden(r), !match);
            QVERIFY(page.table->item(r, BREAKOUT_COLUMN)->text() == "NEAR" ||
                    page.table->item(r, BREAKOUT_COLUMN)->text() == "BREAKOUT");
        }
        settle(page);
    }

    void badge_toggles_back_to_all() {
        DashboardPage page;
        MarketFrame frame = frame_of({"HBL", "PSO", "LUCK", "FFC"});
        frame[1]["Breakout"] = "NEAR";
        // "at high" counts as a near breakout alongside "NEAR", which makes the badge say 2 and
        // puts FFC in the filtered list.
        frame[3]["Breakout"] = "at high";
        page.update_market(frame);
        QCOMPARE(page.badge("breakout")->text(), QStringLiteral("⚡ Near Breakouts: 2"));
        page.badge("breakout")->click();
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true), (QStringList{"PSO", "FFC"}));
        QVERIFY(page.badge("breakout")->isChecked());
        QVERIFY(!page.badge("all")->isChecked());
        // A second click on the active filter badge switches it off. Some filter is always in
        // force, so "all" takes over and gets the checked look.
        page.badge("breakout")->click();
        QCOMPARE(page.active_table_filter(), QStringLiteral("all"));
        QVERIFY(page.badge("all")->isChecked());
        QVERIFY(!page.badge("breakout")->isChecked());
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true),
                 (QStringList{"HBL", "PSO", "LUCK", "FFC"}));
        settle(page);
    }

    void the_users_sort_survives_a_refresh() {
        DashboardPage page;
        page.resize(1500, 900);
        page.show();
        // The heading's position used below is dependable only after the window is shown and laid
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const MarketFrame frame = realistic_frame(60);
        page.update_market(frame);
        // Before any click the rows keep rank order.
        QCOMPARE(page.table->item(0, SYMBOL_COLUMN)->text(),
                 QString::fromStdString(frame[0]["Symbol"].get<std::string>()));

        QHeaderView* header = page.table->horizontalHeader();
        // 20 pixels into the section keeps the click clear of the edge, where the header would
        // take it as the start of a column resize. The click goes to the viewport because that is
        // the widget which gets the header's mouse events.
        const QPoint at(header->sectionViewportPosition(CURRENT_COLUMN) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(header->sortIndicatorSection(), CURRENT_COLUMN);
        page.update_market(next_refresh(frame, 3));
        QCOMPARE(header->sortIndicatorSection(), CURRENT_COLUMN);
        // Starts below any price, so the first row passes; from there each price must be at least
        // the one above it.
        double last = -1;
        for (int r = 0; r < page.table->rowCount(); ++r) {
            // The cast relies on the table filling this column with SortableTableItem cells. Their
            // sort value is the number itself, free of any separators in the displayed text.
            const double price =
                static_cast<SortableTableItem*>(page.table->item(r, CURRENT_COLUMN))
                    ->sort_value()
                    .toDouble();
            QVERIFY2(price >= last, qPrintable(QString::number(r)));
            last = price;
        }
        settle(page);
    }

    // A refresh reorders the stocks, so keeping the row number would move the selection to another
    // stock. The test follows the symbol through refreshes, a sort and finally its removal.
    void selection_is_kept_across_refreshes_and_a_resort() {
        DashboardPage page;
        page.resize(1500, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        MarketFrame frame = realistic_frame(60);
        page.update_market(frame);
        // The Signal column is chosen, not the first one, so that losing the current column on a
        // refresh would be noticed as well.
        page.table->setCurrentCell(7, SIGNAL_COLUMN);
        const QString chosen = page.table->item(7, SYMBOL_COLUMN)->text();
        // Looks the row up anew on each call, as the chosen stock may be in a different row after
        // every step. With no current row it returns a null string instead of reading item(-1).
        const auto current_symbol = [&] {
            const int row = page.table->currentRow();
            return row < 0 ? QString() : page.table->item(row, SYMBOL_COLUMN)->text();
        };
        // selectedRows() counts rows in which every column is selected, so 1 means a single whole
        // row and not a lone cell.
        const auto selected_rows = [&] {
            return page.table->selectionModel()->selectedRows().size();
        };

        // Each refresh is derived from the one before, so the ranks drift over two steps as they
        // would in a running page.
        for (std::uint32_t seed : {3u, 4u}) {
            frame = next_refresh(frame, seed);
            page.update_market(frame);
            QCOMPARE(current_symbol(), chosen);
            QCOMPARE(page.table->currentColumn(), int(SIGNAL_COLUMN));
            QCOMPARE(selected_rows(), 1);
            QCOMPARE(page.selected_symbol(), chosen.toUpper());
        }
        // A re-sort by a heading click, then a refresh under that sort.
        QHeaderView* header = page.table->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(CURRENT_COLUMN) + 20, header->height() / 2));
        QCOMPARE(current_symbol(), chosen);
        page.update_market(next_refresh(frame, 5));
        QCOMPARE(current_symbol(), chosen);
        QCOMPARE(selected_rows(), 1);

        // A symbol gone from the market leaves nothing selected, not a neighbour.
        std::erase_if(frame, [&](const MarketRow& row) {
            return row[fields::SYMBOL].get<std::string>() == chosen.toStdString();
        });
        page.update_market(frame);
        // Row 7 still exists and now belongs to another stock; a selection kept by row number
        // would give 1 here.
        QCOMPARE(selected_rows(), 0);
        settle(page);
    }

    // The frozen columns are a second view laid over the table's left edge. The test checks when
    // it shows, what it covers, that it scrolls with the table, and that clicks on it act on the
    // table beneath.
    void frozen_columns_keep_rank_and_symbol_in_view() {
        DashboardPage page;
        page.resize(1366, 768);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.update_market(realistic_frame(80));
        QTest::qWait(0);
        // The overlay is a child of the table and is found by its object name, so renaming it
        // breaks this lookup.
        auto* frozen = page.table->findChild<QTableView*>(QStringLiteral("FrozenColumns"));
        QVERIFY(frozen != nullptr);
        // Unscrolled, the table is shown as it is.
        QVERIFY(!frozen->isVisible());

        QScrollBar* sideways = page.table->horizontalScrollBar();
        // The checks below need something to scroll: if every column fitted at this width, the
        // overlay would have no cause to appear.
        QVERIFY(sideways->maximum() > 0);
        sideways->setValue(sideways->maximum());
        // Moves five rows of 26 pixels out at the top, so an overlay that ignored vertical
        // scrolling would show the wrong stocks.
        page.table->verticalScrollBar()->setValue(5 * 26);
        QTest::qWait(0);
        QVERIFY(frozen->isVisible());
        // The table's own Symbol column went out of view on the left; the overlay covers it.
        QVERIFY(page.table->columnViewportPosition(SYMBOL_COLUMN) < 0);
        QCOMPARE(frozen->geometry().left(), page.table->frameWidth());
        // It covers Rank and Symbol, and whole any column its edge would cut.
        QVERIFY(frozen->width() >=
                page.table->columnWidth(RANK_COLUMN) + page.table->columnWidth(SYMBOL_COLUMN));
        // Any column that starts under the overlay must also end under it. With an overlay 200
        // wide, a column from 180 to 240 would show a cut-off remnant, so the overlay would have
        // to grow to 240.
        for (int c = CURRENT_COLUMN; c < page.table->columnCount(); ++c) {
            const int start = page.table->columnViewportPosition(c);
            if (start < frozen->width())
                QVERIFY(start + page.table->columnWidth(c) <= frozen->width());
        }
        QVERIFY(frozen->isColumnHidden(CURRENT_COLUMN) && frozen->isColumnHidden(SIGNAL_COLUMN));
        QCOMPARE(frozen->verticalScrollBar()->value(), page.table->verticalScrollBar()->value());
        // The row under a point of the overlay is the row of the table at the same height.
        const int y = page.table->rowViewportPosition(8) + 10;
        // The point lies 10 pixels into Symbol, past the whole width of Rank. Row 8 starts at 8 *
        // 26 - 130 = 78 pixels after the scroll, so y is 88, inside that row.
        const QModelIndex under =
            frozen->indexAt(QPoint(page.table->columnWidth(RANK_COLUMN) + 10, y));
        QCOMPARE(under.row(), 8);
        QCOMPARE(under.column(), int(SYMBOL_COLUMN));
        QCOMPARE(under.data().toString(), page.table->item(8, SYMBOL_COLUMN)->text());
        // It draws the symbols: the pixels of the Symbol column differ from those of the
        // column the table itself shows there.
        const QImage with = page.table->grab().toImage();
        // Hidden for the second picture only; it has to be back before the mouse events further
        // down are sent to it.
        frozen->hide();
        const QImage without = page.table->grab().toImage();
        frozen->show();
        // The picture is of the whole table widget, so the area starts after its frame and the
        // Rank column and below the header. Half the viewport's height leaves the lower edge out
        // of the comparison.
        const QRect symbols(page.table->frameWidth() + page.table->columnWidth(RANK_COLUMN),
                            frozen->horizontalHeader()->height(),
                            page.table->columnWidth(SYMBOL_COLUMN),
                            page.table->viewport()->height() / 2);
        QVERIFY(with.copy(symbols) != without.copy(symbols));
        // Optional output for looking at; with the variable unset nothing is written and the test
        // checks the same things.
        const QString folder = qEnvironmentVariable("VIRELLAN_SCREENSHOTS");
        if (!folder.isEmpty())
            QVERIFY(page.grab().save(folder + "/dashboard_scrolled_sideways.png"));

        // A click on the overlay selects in the table, and its double-click reaches the table's.
        QSignalSpy double_clicks(page.table, &QTableWidget::cellDoubleClicked);
        const QPoint on_symbol(page.table->columnWidth(RANK_COLUMN) + 10, y);
        QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, on_symbol);
        QTest::mouseDClick(frozen->viewport(), Qt::LeftButton, {}, on_symbol);
        QCOMPARE(page.table->currentRow(), 8);
        QVERIFY(!double_clicks.isEmpty());
        // The last emission is read because the signal may have arrived more than once. Its
        // arguments are row and column in the table's own numbering, not the overlay's position.
        QCOMPARE(double_clicks.last()[0].toInt(), 8);
        QCOMPARE(double_clicks.last()[1].toInt(), int(SYMBOL_COLUMN));

        sideways->setValue(0);
        QVERIFY(!frozen->isVisible());
        settle(page);
    }

    void sortable_cells_compare_data() {
        QTest::addColumn<QVariant>("left");
        QTest::addColumn<QVariant>("right");
        QTest::addColumn<bool>("less");
        // As texts "10" would come before "9.5", so this row fails if the display text or a text
        // comparison were used.
        QTest::newRow("numbers, not text") << QVariant(9.5) << QVariant(10) << true;
        QTest::newRow("number texts read as numbers") << QVariant("9.5") << QVariant("10") << true;
        QTest::newRow("minus infinity first")
            << QVariant(-std::numeric_limits<double>::infinity()) << QVariant(-1e9) << true;
        QTest::newRow("text folds case") << QVariant("abc") << QVariant("ABD") << true;
        // Equal cells must not be less than each other either way round; a comparison that said so
        // would break the sort.
        QTest::newRow("text folds case, equal") << QVariant("HBL") << QVariant("hbl") << false;
        // One side is no number, so both are compared as text: "5" comes before "NEAR", and NEAR
        // is therefore not less.
        QTest::newRow("mixed compares as text") << QVariant("NEAR") << QVariant(5) << false;
    }
    void sortable_cells_compare() {
        QFETCH(QVariant, left);
        QFETCH(QVariant, right);
        QFETCH(bool, less);
        // The display texts "a" and "b" are always in ascending order, so the rows expecting false
        // would fail if the sort value were ignored.
        const SortableTableItem a("a", left);
        const SortableTableItem b("b", right);
        QCOMPARE(a < b, less);
        // Without a sort value the text decides, also against a plain cell.
        const SortableTableItem text_only("12");
        const QTableWidgetItem plain("9");
        // The texts are read as numbers, 12 against 9. Compared letter by letter, "12" would come
        // first and the result would be true.
        QVERIFY(!(text_only < plain));
    }

    // The zone reaches 2% to either side of an old buy and includes its edge: 101.90 is +1.90% and
    // inside, 102.10 is +2.10% and outside, 98.00 is exactly -2.00% and still inside. 1215 belongs
    // to the 1200 level: 15 / 1200 = 1.25%.
    void buy_zone_rows_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<QString>("tip");
        QTest::newRow("inside, above")
            << 101.90
            << "Previous Buy Zone • old buy PKR 100.00 • live price is +1.90% from that level";
        QTest::newRow("outside") << 102.10 << "";
        QTest::newRow("exactly 2% below")
            << 98.00
            << "Previous Buy Zone • old buy PKR 100.00 • live price is -2.00% from that level";
        QTest::newRow("thousands level")
            << 1215.0
            << "Previous Buy Zone • old buy PKR 1,200.00 • live price is +1.25% from that level";
    }
    void buy_zone_rows() {
        QFETCH(double, current);
        QFETCH(QString, tip);
        DashboardPage page;
        // The key needs trimming and upper-casing to match HBL, and the negative level and the
        // entry without a symbol must do no harm. PSO trades at 100.00, HBL's old level, but has
        // no entry of its own, so the badge never counts it.
        page.set_previous_buy_zones({{" hbl ", {100.0, 1200.0, -5.0}}, {"", {10.0}}});
        MarketFrame frame = {stock(1, "HBL", current), stock(2, "PSO", 100.0)};
        page.update_market(frame);
        const int hbl = row_of_symbol(page.table, "HBL");
        // These three columns stand for the row. Outside a zone their tips are empty, except in
        // the status column, which then shows its usual explanation.
        for (int c : {RANK_COLUMN, STATUS_COLUMN, SIGNAL_COLUMN}) {
            QCOMPARE(page.table->item(hbl, c)->toolTip(),
                     tip.isEmpty() && c == STATUS_COLUMN
                         ? QStringLiteral("Last five rank positions: oldest → newest")
                         : tip);
        }
        // The buy-zone tint is a colour of its own, different from the green a climbing stock
        // gets.
        QCOMPARE(colour_of(page.table->item(hbl, VOLUME_COLUMN)->background()),
                 tip.isEmpty() ? QColor() : QColor(88, 60, 145, 115));
        QCOMPARE(page.badge("buy_zone")->text(),
                 QStringLiteral("↩ Previous Buy Zones: %1").arg(tip.isEmpty() ? 0 : 1));
        page.badge("buy_zone")->click();
        QCOMPARE(column(page.table, SYMBOL_COLUMN, true),
                 tip.isEmpty() ? QStringList() : QStringList{"HBL"});
        settle(page);
    }

    // Only the look may change with a theme: the texts are recorded once and compared after every
    // switch, so a theme change that cleared or reordered the table would fail.
    void theme_switch_keeps_contents() {
        DashboardPage page;
        page.resize(1500, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.update_market(realistic_frame(150));
        // A rising index makes the mood "BULLISH", a word that must also outlast each switch of
        // theme.
        page.update_kse100(
            IndexReading{{"current", 81234.5}, {"change", 512.25}, {"percent", 0.63}});
        const QStringList symbols = column(page.table, SYMBOL_COLUMN);
        const QStringList scores = column(page.table, SCORE_COLUMN);
        for (const Theme& theme : THEMES) {
            page.apply_theme(theme);
            QCOMPARE(page.styleSheet(), dashboard_stylesheet(theme));
            QCOMPARE(column(page.table, SYMBOL_COLUMN), symbols);
            QCOMPARE(column(page.table, SCORE_COLUMN), scores);
            QCOMPARE(page.kse_mood()->text(), QStringLiteral("BULLISH"));
            // The checked badge takes the theme's accent, the neutral parts its surfaces.
            const QImage badge = page.badge("all")->grab().toImage();
            // A pixel 4 in from the left at half height lies past the border and before the label,
            // so it shows the badge's fill.
            QCOMPARE(QColor(badge.pixel(4, badge.height() / 2)), QColor(theme.accent));
            const QImage unchecked = page.badge("top")->grab().toImage();
            QCOMPARE(QColor(unchecked.pixel(4, unchecked.height() / 2)), QColor(theme.surface_alt));
        }
        QCOMPARE(dashboard_stylesheet(theme_by_name("Graphite Pro")),
                 dashboard_stylesheet(*THEMES.find("Graphite Pro")));
        settle(page);
    }

    // Renders the page as a user sees it after a refresh; the pictures go to
    // VIRELLAN_SCREENSHOT_DIR when it is set, for looking at them.
    void renders_in_every_theme() {
        DashboardPage page;
        page.resize(1580, 860);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const MarketFrame frame = realistic_frame(500);
        // One stock near an earlier buy, one holding in profit and one without a live price.
        const double fourth = frame[3]["Current"].get<double>();
        const double first = frame[0]["Current"].get<double>();
        // The old buy is 1% above the present price, so the live price is 1 / 1.01 - 1 = -0.99%
        // from it and well inside the 2% zone.
        page.set_previous_buy_zones({{frame[3]["Symbol"].get<std::string>(), {fourth * 1.01}}});
        // 500 shares bought at 97% of the live price give a gain of 1 / 0.97 - 1, about 3.1%.
        // "ZZZZ" is the holding that gets no live price.
        page.set_portfolio_holdings(
            {{frame[0]["Symbol"].get<std::string>(), 500, 500 * first * 0.97, first * 0.97},
             {"ZZZZ", 100, 1000, 10}});
        // Two frames are needed for the pictures to show rank arrows, as the first has nothing to
        // compare with. Zones and holdings are set earlier so that both frames are drawn with
        // them.
        page.update_market(frame);
        page.update_market(next_refresh(frame, 5));
        page.update_kse100(
            IndexReading{{"current", 81234.5}, {"change", -912.25}, {"percent", -1.11}});
        // Done before the pictures here, so the momentum query has finished when they are taken.
        settle(page);
        const QString folder = qEnvironmentVariable("VIRELLAN_SCREENSHOT_DIR");
        for (const Theme& theme : THEMES) {
            page.apply_theme(theme);
            const QImage image = page.grab().toImage();
            // The page background shows in the gap between the My Stocks card and the brand card.
            const QRect card = page.my_table->parentWidget()->geometry();
            // A point 5 pixels to the right of the card at half its height, where no card covers
            // the page. The colour is checked even when no pictures are saved.
            QCOMPARE(QColor(image.pixel(card.right() + 5, card.center().y())).name(),
                     QColor(theme.background).name());
            if (!folder.isEmpty()) {
                // Blanks in the theme's name become underscores, so "Graphite Pro" is saved as
                // dashboard_Graphite_Pro.png.
                QVERIFY(image.save(folder + "/dashboard_" + QString(theme.name).replace(' ', '_') +
                                   ".png"));
            }
        }
        if (!folder.isEmpty()) {
            // The loop leaves the page in the last theme, so the size pictures go back to the
            // default one first.
            page.apply_theme(theme_by_name("Graphite Pro"));
            page.resize(1600, 1000);
            // Lets the pending layout run after the resize, so the picture shows the page at its
            // new size.
            QTest::qWait(0);
            QVERIFY(page.grab().save(folder + "/dashboard_1600x1000.png"));
        }
        // At the narrowest window the page still fits: the table header wraps instead.
        page.resize(1030, 620);
        QTest::qWait(0);
        // resize() never goes below a widget's minimum size, so a width of exactly 1030 proves
        // that the contents do not demand more.
        QCOMPARE(page.width(), 1030);
        QVERIFY(page.table->horizontalHeader()->geometry().isValid());
        if (!folder.isEmpty())
            QVERIFY(page.grab().save(folder + "/dashboard_narrow.png"));
    }
};

// Supplies main() with the application object the widgets need. The include after it brings in the
// generated meta-object code, which is required here because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TestDashboardPage)
#include "test_dashboard_page.moc"
