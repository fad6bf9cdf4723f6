// The Reports page over a real ledger file in a temporary folder, with the clock pinned to
// 2026-03-15.

#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/portfolio_store.h"
#include "ui/pages/reports_page.h"
#include "ui/widgets/kpi_card.h"

#include "test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Reads the cells in their displayed order, so r is the row after sorting. Each cell must hold an
// item, because item() returns null for one that was never filled and text() is called on it
// unchecked.
QStringList row_texts(const QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << table->item(r, c)->text();
    return out;
}

QStringList column(const QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, c)->text();
    return out;
}

// Waits for the page's read of the ledger (off the GUI thread) to end.
bool settle(ReportsPage& page) {
    // The result is returned rather than checked here because a failing QVERIFY only returns from
    // the function it stands in. Each caller wraps settle in its own QVERIFY, so a time-out ends
    // that test.
    return wait_until([&] { return !page.ledger_busy(); });
}

// Joins value and detail so that one comparison covers the whole strip. The order is trade count,
// gross buys, gross sells, realised profit, cash balance.
QStringList cards(const ReportsPage& page) {
    QStringList out;
    for (int i = 0; i < 5; ++i)
        out << page.card(i)->value() + " | " + page.card(i)->detail();
    return out;
}

}  // namespace

// Each test builds its own store on _db, then a page over that store, and settles it before
// looking at any figure. The page is declared after the store, so it is destroyed first and never
// outlives the store it reads from.
class TestReportsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the program through set_clock, and kept here so that seed can move the time
    // forward.
    std::shared_ptr<FixedClock> _clock;
    fs::path _db;

    // Two symbols with sells on both sides of the month boundary. OGDC costs 100 x 10 + 20 fees =
    // 1,020, or 10.20 a share. HBL costs 10.00 a share, sells half in February and the rest in
    // March. Tests rely on these exact sums, so changing a row here changes the expected texts
    // below.
    void seed(PortfolioStore& store) {
        store.add_trade("OGDC", "BUY", 100, 10.0, 20.0, "", std::string("2025-11-03T10:00:00"));
        store.add_trade("OGDC", "SELL", 40, 12.0, 6.0, "", std::string("2026-03-05T11:00:00"));
        store.add_trade("HBL", "BUY", 100, 10.0, 0.0, "", std::string("2026-01-10T10:00:00"));
        store.add_trade("HBL", "SELL", 50, 12.0, 0.0, "", std::string("2026-02-10T10:00:00"));
        store.add_trade("HBL", "SELL", 50, 11.0, 5.0, "", std::string("2026-03-02T10:00:00"));
        store.add_cash(100000, "DEPOSIT", "opening");
        // One second apart, so the two cash entries have distinct times and newest first has a
        // single answer.
        _clock->advance_ms(1000);
        store.add_cash(2500, "WITHDRAW", "<b>rent</b>");
    }

private slots:
    // Runs before every test, giving each one an empty folder and the same starting time.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        // The data folder is not created here, so opening the store has to create it.
        _db = fs::path(_dir->path().toStdString()) / "data" / "portfolio_v2.db";
        // Noon is taken in the system's time zone and then converted to UTC, so the page shows
        // 2026-03-15 12:00 local time wherever the test runs.
        _clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 15), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC());
        set_clock(_clock);
        // The log lies outside the temporary folder and would carry entries from one test to the
        // next; unreadable_ledger counts them.
        fs::remove(app_paths().ERROR_LOG_FILE);
    }

    // Runs after a failed test too. The test's local store and page are already gone by then, so
    // nothing still uses the folder when it is deleted.
    void cleanup() {
        set_clock(nullptr);
        _dir.reset();
    }

    void empty_ledger() {
        PortfolioStore store(_db);
        ReportsPage page(store);
        QVERIFY(settle(page));
        QCOMPARE(page.period_choice()->currentText(), QStringLiteral("All Time"));
        QCOMPARE(cards(page),
                 (QStringList{"0 | All Time", "PKR 0 | Gross buy value", "PKR 0 | Gross sell value",
                              "PKR +0 | Average-cost method", "PKR 0 | Current balance"}));
        QCOMPARE(page.symbol_table()->rowCount(), 0);
        QCOMPARE(page.month_table()->rowCount(), 0);
        QCOMPARE(page.cash_table()->rowCount(), 0);
        // isHidden is used because the page itself is never shown: isVisible would be false for
        // every child, whether or not the page had hidden it.
        QVERIFY(page.problem_label()->isHidden());
        // The default sort is the first column, descending, which is why later tests expect OGDC
        // above HBL and the newest month on top.
        QCOMPARE(page.symbol_table()->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(page.symbol_table()->horizontalHeader()->sortIndicatorOrder(),
                 Qt::DescendingOrder);
    }

    // This month's sells are costed with every earlier trade; last month's sell only shrank the
    // book. The symbol rows show this month's activity alone.
    void this_month() {
        PortfolioStore store(_db);
        seed(store);
        ReportsPage page(store);
        QVERIFY(settle(page));
        QCOMPARE(page.card(0)->value(), QStringLiteral("5"));
        // No settle follows: the figures must be refilled before setCurrentText returns, from the
        // ledger already read.
        page.period_choice()->setCurrentText(QStringLiteral("This Month"));
        // Sells are 480 + 550 = 1,030. Realised profit is 66 + 45 = 111. The balance covers the
        // whole ledger, not just the month: 100,000 - 2,500 in cash, less 1,020 and 1,000 for the
        // buys, plus 474, 600 and 545 from the sells after fees, gives 97,099.
        QCOMPARE(cards(page),
                 (QStringList{"2 | This Month", "PKR 0 | Gross buy value",
                              "PKR 1,030 | Gross sell value", "PKR +111 | Average-cost method",
                              "PKR 97,099 | Current balance"}));
        const QTableWidget* symbols = page.symbol_table();
        QCOMPARE(symbols->rowCount(), 2);
        // Profit is 480 - 6 fees - 40 x 10.20 = 66, and the last column is 66 / 408 = 16.18 %. The
        // buy fee counts through the average cost; the fees column holds only this month's 6.
        QCOMPARE(row_texts(symbols, 0), (QStringList{"OGDC", "0.00", "0.00", "0.00", "40.00",
                                                     "12.00", "480.00", "6.00", "66.00", "16.18"}));
        // The cost is 50 x 10 = 500, so the profit is 550 - 5 - 500 = 45, or 9 %.
        QCOMPARE(row_texts(symbols, 1), (QStringList{"HBL", "0.00", "0.00", "0.00", "50.00",
                                                     "11.00", "550.00", "5.00", "45.00", "9.00"}));
        QCOMPARE(symbols->item(0, 8)->foreground().color(), QColor("#22c55e"));
        QCOMPARE(symbols->item(0, 8)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        // The last column is net cash flow, sells less buys less fees: 1,030 - 0 - 11 = 1,019.
        QCOMPARE(row_texts(page.month_table(), 0),
                 (QStringList{"2026-03", "2", "0.00", "1,030.00", "11.00", "1,019.00"}));
    }

    void months_cash_and_colours() {
        PortfolioStore store(_db);
        seed(store);
        ReportsPage page(store);
        QVERIFY(settle(page));
        page.period_choice()->setCurrentText(QStringLiteral("This Year"));
        // A month of buys only flows out, in red.
        const QTableWidget* months = page.month_table();
        // The OGDC buy of November 2025 falls outside the year, so it has no row.
        QCOMPARE(column(months, 0), (QStringList{"2026-03", "2026-02", "2026-01"}));
        QCOMPARE(months->item(2, 5)->text(), QStringLiteral("-1,000.00"));
        QCOMPARE(months->item(2, 5)->foreground().color(), QColor("#ef4444"));

        // The cash ledger ignores the period: newest first, withdrawals red, notes as typed.
        const QTableWidget* cash = page.cash_table();
        QCOMPARE(cash->rowCount(), 2);
        // The markup in the note must come back as plain characters, and the amount carries a
        // minus although it was stored as a positive 2,500.
        QCOMPARE(row_texts(cash, 0),
                 (QStringList{"2026-03-15 12:00:01", "WITHDRAW", "-2,500.00", "<b>rent</b>"}));
        QCOMPARE(cash->item(0, 2)->foreground().color(), QColor("#ef4444"));
        QCOMPARE(cash->item(1, 2)->foreground().color(), QColor("#22c55e"));

        // A sort the user chose is kept across refills.
        page.month_table()->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        page.refresh_button()->click();
        QVERIFY(settle(page));
        // The default order, newest month first, would give 2, 1, 1 here, so this fails if the
        // refill resets the sort.
        QCOMPARE(column(months, 1), (QStringList{"1", "1", "2"}));
    }

    void empty_period_keeps_the_cash() {
        PortfolioStore store(_db);
        // Dated before the period, so it is missing from the counts and tables, yet its 100 still
        // leaves the balance: 5,000 - 100 = 4,900.
        store.add_trade("OGDC", "BUY", 10, 10.0, 0.0, "", std::string("2025-05-01T10:00:00"));
        store.add_cash(5000, "DEPOSIT");
        ReportsPage page(store);
        QVERIFY(settle(page));
        page.period_choice()->setCurrentText(QStringLiteral("This Month"));
        QCOMPARE(
            cards(page),
            (QStringList{"0 | This Month", "PKR 0 | Gross buy value", "PKR 0 | Gross sell value",
                         "PKR +0 | Average-cost method", "PKR 4,900 | Current balance"}));
        QCOMPARE(page.symbol_table()->rowCount(), 0);
        QCOMPARE(page.month_table()->rowCount(), 0);
        QCOMPARE(page.cash_table()->rowCount(), 1);
    }

    // Trades whose stored time cannot be read (written by another program) fall under
    // "Unknown", which comes before every dated month.
    void unreadable_times() {
        {
            // Opened first and closed again so that the trades table exists before the raw insert;
            // OPEN_READWRITE alone does not create a file.
            PortfolioStore store(_db);
            store.add_trade("OGDC", "BUY", 10, 10.0, 0.0, "", std::string("2026-03-01T10:00:00"));
        }
        {
            SQLite::Database db(_db.string(), SQLite::OPEN_READWRITE);
            db.exec(
                "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees) VALUES "
                "('', 'HBL', 'BUY', 1, 5, 0), ('yesterday', 'HBL', 'SELL', 1, 6, 0)");
        }
        PortfolioStore store(_db);
        ReportsPage page(store);
        QVERIFY(settle(page));
        // The sort is descending by text, and "U" ranks above any digit.
        QCOMPARE(column(page.month_table(), 0), (QStringList{"Unknown", "2026-03"}));
        QCOMPARE(page.month_table()->item(0, 1)->text(), QStringLiteral("2"));
        QCOMPARE(page.card(0)->value(), QStringLiteral("3"));
    }

    // A ledger that cannot be read: the page says so, keeps its figures, logs once, and never
    // lets the error out to the caller.
    void unreadable_ledger() {
        PortfolioStore store(_db);
        seed(store);
        ReportsPage page(store);
        QVERIFY(settle(page));
        QCOMPARE(page.card(0)->value(), QStringLiteral("5"));
        // A file of x characters has no SQLite header, so reading it fails as not being a
        // database.
        write_file_bytes(_db, std::string(4096, 'x'));
        page.refresh_view();
        QVERIFY(settle(page));
        // A second failing read through the other entry point; the log must still hold one entry
        // after both.
        page.update_market({});
        QVERIFY(settle(page));
        QVERIFY(!page.problem_label()->isHidden());
        QVERIFY(page.problem_label()->text().startsWith(
            QStringLiteral("The portfolio ledger could not be read")));
        QCOMPARE(page.card(0)->value(), QStringLiteral("5"));
        QCOMPARE(page.symbol_table()->rowCount(), 2);
        const QString log = QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE));
        QCOMPARE(log.count(QStringLiteral("Reports update")), 1);

        // A fresh ledger in its place reads again.
        fs::remove(_db);
        // Creates an empty ledger at the same path. The page still reads through the first store,
        // so that store has to pick up the new file.
        PortfolioStore fresh(_db);
        page.refresh_view();
        QVERIFY(settle(page));
        QVERIFY(page.problem_label()->isHidden());
        QCOMPARE(page.card(0)->value(), QStringLiteral("0"));
    }

    // A ledger another program holds locked: the page's reads wait off the GUI thread, the last
    // figures stay with "ledger busy" above them, and the change shows once the lock is gone.
    void locked_ledger_keeps_the_window_free() {
        PortfolioStore store(_db);
        seed(store);
        ReportsPage page(store);
        QVERIFY(settle(page));
        // Must be written before the lock is taken. The page has not been refreshed since, so it
        // still shows 5 trades.
        store.add_trade("PSO", "BUY", 1, 100.0, 0.0, "", std::string("2026-03-10T10:00:00"));
        SQLite::Database other(_db.string(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        QElapsedTimer took;
        took.start();
        page.refresh_view();
        page.update_market({});
        // Both calls must return without waiting for the lock; a read on the GUI thread would
        // block here until SQLite gave up.
        QVERIFY(took.elapsed() < 100);
        QVERIFY(page.ledger_busy());
        QVERIFY(wait_until([&] { return !page.problem_label()->isHidden(); }));
        QVERIFY(page.problem_label()->text().startsWith(QStringLiteral("ledger busy")));
        QCOMPARE(page.card(0)->value(), QStringLiteral("5"));
        other.exec("ROLLBACK");
        // Nothing asks for another refresh after the rollback, so the sixth trade has to arrive
        // through the read that was already waiting.
        QVERIFY(wait_until([&] { return page.card(0)->value() == QStringLiteral("6"); }));
        QVERIFY(settle(page));
        QVERIFY(page.problem_label()->isHidden());
    }

    // Fixed-decimal texts are the program's one (ties to even), and a realised loss that shows
    // as zero reads "PKR +0".
    void texts_round_ties_to_even_and_zero_has_no_minus() {
        // The prices are multiples of 1/8, which binary floating point holds exactly, so the ties
        // are real ones. 1,234.125 goes to the even 1,234.12 where rounding half up would give
        // .13, while -0.375 goes to -0.38 because 8 is the even digit.
        PortfolioStore store(_db);
        store.add_trade("MLCF", "BUY", 1, 1234.125, 0.0, "", std::string("2026-03-01T10:00:00"));
        store.add_trade("MLCF", "SELL", 1, 1233.75, 0.0, "", std::string("2026-03-02T10:00:00"));
        store.add_trade("FFC", "BUY", 1, 0.125, 0.0, "", std::string("2026-03-03T10:00:00"));
        ReportsPage page(store);
        QVERIFY(settle(page));
        // At no decimals -0.375 rounds to a negative zero, which must not show its minus; the
        // table below still shows the loss with two decimals.
        QCOMPARE(page.card(3)->value(), QStringLiteral("PKR +0"));  // -0.375
        const QTableWidget* symbols = page.symbol_table();          // Z to A: MLCF, FFC
        QCOMPARE(row_texts(symbols, 0).mid(1, 3), (QStringList{"1.00", "1,234.12", "1,234.12"}));
        QCOMPARE(symbols->item(1, 3)->text(), QStringLiteral("0.12"));
        QCOMPARE(symbols->item(0, 8)->text(), QStringLiteral("-0.38"));
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestReportsPage)
#include "test_reports_page.moc"
