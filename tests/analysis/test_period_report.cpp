// The reports' per-period figures: realised results at historical average cost, the symbol and
// month activity, and the period prefixes.

#include "analysis/period_report.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace {

Trade trade(long long id, const std::string& at, const std::string& symbol, const std::string& side,
            double quantity, double price, double fees = 0.0) {
    Trade t;
    t.id = id;
    t.occurred_at = at;
    t.symbol = symbol;
    t.side = side;
    t.quantity = quantity;
    t.price = price;
    t.fees = fees;
    return t;
}

// The store hands trades newest first (time, then id, descending).
std::vector<Trade> newest_first(std::vector<Trade> trades) {
    std::stable_sort(trades.begin(), trades.end(), [](const Trade& a, const Trade& b) {
        if (a.occurred_at != b.occurred_at)
            return a.occurred_at > b.occurred_at;
        return a.id > b.id;
    });
    return trades;
}

}  // namespace

class TestPeriodReport : public QObject {
    Q_OBJECT

private slots:
    void period_prefixes_data() {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("all time") << "All Time"
                                  << "";
        QTest::newRow("this year") << "This Year"
                                   << "2026";
        QTest::newRow("this month") << "This Month"
                                    << "2026-03";
        QTest::newRow("unknown name") << "Last Week"
                                      << "";
    }
    void period_prefixes() {
        QFETCH(QString, period);
        QFETCH(QString, prefix);
        QCOMPARE(QString::fromStdString(period_prefix(period.toStdString(), QDate(2026, 3, 9))),
                 prefix);
    }

    // A sell this month of shares bought last year is costed at last year's average, while the
    // symbol row shows only this month's activity.
    void sell_of_last_years_shares() {
        const auto trades = newest_first({
            trade(1, "2025-11-03T10:00:00", "OGDC", "BUY", 100, 10.0, 20.0),
            trade(2, "2025-12-01T10:00:00", "OGDC", "BUY", 100, 14.0, 0.0),
            trade(3, "2026-03-05T11:00:00", "OGDC", "SELL", 50, 15.0, 5.0),
        });
        const PeriodReport report = period_report(trades, "2026-03");
        QCOMPARE(report.transactions, 1LL);
        QCOMPARE(report.total_bought, 0.0);
        QCOMPARE(report.total_sold, 750.0);
        // Book: 200 shares for 2420 -> 12.10 each; 50 cost 605; proceeds 750 - 5.
        QCOMPARE(report.realized_pl, 140.0);
        QCOMPARE(report.symbols.size(), std::size_t(1));
        const SymbolActivity& row = report.symbols.front();
        QCOMPARE(row.buy_quantity, 0.0);
        QCOMPARE(row.average_buy, 0.0);
        QCOMPARE(row.buy_value, 0.0);
        QCOMPARE(row.sell_quantity, 50.0);
        QCOMPARE(row.average_sell, 15.0);
        QCOMPARE(row.fees, 5.0);
        QCOMPARE(row.realized_pl, 140.0);
        QVERIFY(qAbs(row.return_percent - 140.0 / 605.0 * 100.0) < 1e-9);
    }

    // Half sold last month: that sell is not counted but has shrunk the book.
    void half_sold_last_month() {
        const auto trades = newest_first({
            trade(1, "2026-01-10T10:00:00", "HBL", "BUY", 100, 10.0),
            trade(2, "2026-02-10T10:00:00", "HBL", "SELL", 50, 12.0, 4.0),
            trade(3, "2026-03-02T10:00:00", "HBL", "SELL", 80, 11.0, 8.0),
        });
        const std::vector<PeriodRealized> march = period_realized(trades, "2026-03");
        QCOMPARE(march.size(), std::size_t(1));
        // Only the 50 shares left are sold: (11 - 10) x 50 less 50/80 of the fee.
        QCOMPARE(march.front().cost_basis, 500.0);
        QCOMPARE(march.front().realized_pl, 50.0 - 5.0);
        QCOMPARE(march.front().return_percent, 9.0);

        const std::vector<PeriodRealized> all = period_realized(trades, "");
        QCOMPARE(all.size(), std::size_t(1));
        QCOMPARE(all.front().realized_pl, (100.0 - 4.0) + 45.0);
    }

    // Book order is time then id, whatever order the trades come in; a sell before any buy is
    // ignored and leaves the later buy open.
    void book_order_and_unmatched_sells() {
        const auto trades = newest_first({
            trade(5, "2026-03-01T09:00:00", "PSO", "SELL", 10, 99.0),
            trade(2, "2026-03-02T10:00:00", "PSO", "SELL", 10, 20.0),
            trade(1, "2026-03-02T10:00:00", "PSO", "BUY", 10, 10.0),
            trade(3, "2026-03-03T10:00:00", "lucky", "buy", 4, 5.0),
            trade(4, "2026-03-04T10:00:00", "LUCKY", "Sell", 4, 6.0),
        });
        const std::vector<PeriodRealized> rows = period_realized(trades, "");
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].symbol, std::string("PSO"));
        QCOMPARE(rows[0].realized_pl, 100.0);
        QCOMPARE(rows[1].symbol, std::string("LUCKY"));
        QCOMPARE(rows[1].realized_pl, 4.0);
    }

    // Rows of older files: symbols and sides with blanks or in lower case, and sells of no or
    // fewer shares, count as the store counts them: the blanks are trimmed and such sells are
    // ignored, so the reports' "All Time" matches the portfolio page's realised result.
    void older_rows_follow_the_stores_rule() {
        const auto trades = newest_first({
            trade(1, "2024-01-01T10:00:00", "HBL", "BUY", 100, 10.0),
            trade(2, "2024-01-02T10:00:00", "HBL", "SELL", 0, 12.0, 5.0),
            trade(3, "2024-01-03T10:00:00", "HBL", "SELL", -10, 12.0, 2.0),
            trade(4, "2024-01-04T10:00:00", " hbl ", " sell ", 50, 11.0),
            trade(5, "2024-01-05T10:00:00", "OGDC ", " buy", 10, 5.0),
        });
        const std::vector<PeriodRealized> rows = period_realized(trades, "");
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].symbol, std::string("HBL"));
        QCOMPARE(rows[0].cost_basis, 500.0);
        QCOMPARE(rows[0].realized_pl, 50.0);
        const PeriodReport report = period_report(trades, "");
        QCOMPARE(report.realized_pl, 50.0);
        QCOMPARE(report.total_bought, 1050.0);
        QCOMPARE(report.symbols.size(), std::size_t(2));  // OGDC and HBL, each once
        QCOMPARE(report.symbols[1].symbol, std::string("HBL"));
        QCOMPARE(report.symbols[1].realized_pl, 50.0);
    }

    void empty_period() {
        const auto trades = newest_first({trade(1, "2025-05-01T10:00:00", "OGDC", "BUY", 1, 1)});
        const PeriodReport report = period_report(trades, "2026-03");
        QCOMPARE(report.transactions, 0LL);
        QCOMPARE(report.total_bought, 0.0);
        QCOMPARE(report.realized_pl, 0.0);
        QVERIFY(report.symbols.empty());
        QVERIFY(report.months.empty());
        QVERIFY(period_report({}, "").months.empty());
    }

    // Months latest first; a time that does not start with YYYY-MM falls under "Unknown", which
    // comes before every dated month.
    void months_with_unreadable_times() {
        const auto trades = newest_first({
            trade(1, "2026-01-05T10:00:00", "A", "BUY", 10, 10.0, 1.0),
            trade(2, "2026-02-05T10:00:00", "A", "SELL", 5, 12.0, 2.0),
            trade(3, "", "B", "BUY", 1, 3.0),
            trade(4, "garbage", "B", "SELL", 1, 4.0),
            trade(5, "2026-1-05T10:00:00", "C", "BUY", 2, 1.0),
        });
        const PeriodReport report = period_report(trades, "");
        QCOMPARE(report.transactions, 5LL);
        QStringList keys;
        for (const MonthActivity& m : report.months)
            keys << QString::fromStdString(m.month);
        QCOMPARE(keys, (QStringList{"Unknown", "2026-02", "2026-01"}));
        const MonthActivity& unknown = report.months[0];
        QCOMPARE(unknown.transactions, 3LL);
        QCOMPARE(unknown.buy_value, 5.0);
        QCOMPARE(unknown.sell_value, 4.0);
        // A month of buys only flows out.
        QCOMPARE(report.months[2].net_trade_flow, -101.0);
        QCOMPARE(report.months[1].net_trade_flow, 58.0);
    }

    // Symbols in order of first appearance among the trades as given: the latest traded first.
    void symbol_rows_follow_the_latest_trade() {
        const auto trades = newest_first({
            trade(1, "2026-03-01T10:00:00", "AAA", "BUY", 10, 2.0, 1.0),
            trade(2, "2026-03-02T10:00:00", "BBB", "BUY", 3, 4.0),
            trade(3, "2026-03-03T10:00:00", "AAA", "BUY", 30, 6.0, 2.0),
        });
        const PeriodReport report = period_report(trades, "");
        QCOMPARE(report.symbols.size(), std::size_t(2));
        QCOMPARE(report.symbols[0].symbol, std::string("AAA"));
        QCOMPARE(report.symbols[0].buy_quantity, 40.0);
        QCOMPARE(report.symbols[0].average_buy, 5.0);
        QCOMPARE(report.symbols[0].fees, 3.0);
        QCOMPARE(report.symbols[0].average_sell, 0.0);
        QCOMPARE(report.total_bought, 212.0);
    }
};

QTEST_APPLESS_MAIN(TestPeriodReport)
#include "test_period_report.moc"
