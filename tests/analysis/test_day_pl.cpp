// Today's result of a day trader's positions: overnight shares from the previous close, today's
// buys from their own price, today's sells overnight shares first, less today's fees; and which
// trades belong to the PKT day.

#include "analysis/day_pl.h"
#include "core/clock.h"

#include <QTest>

#include <optional>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QDate TODAY(2026, 3, 12);  // a Thursday, PKT

// The stored (local) time of a PKT moment.
std::string at(const QDate& day, int hour, int minute = 0) {
    return QDateTime(day, QTime(hour, minute), pkt_zone())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

Trade trade(long long id, const std::string& when, const std::string& side, double quantity,
            double price, double fees = 0.0, const std::string& symbol = "OGDC") {
    return Trade{id, when, symbol, side, quantity, price, fees, ""};
}

using Trades = std::vector<Trade>;

const DayPosition* position_of(const std::vector<DayPosition>& positions,
                               const std::string& symbol) {
    for (const DayPosition& position : positions) {
        if (position.symbol == symbol)
            return &position;
    }
    return nullptr;
}

}  // namespace

class TestDayPl : public QObject {
    Q_OBJECT

private slots:
    void day_result_data() {
        QTest::addColumn<Trades>("trades");
        QTest::addColumn<double>("current");
        QTest::addColumn<std::optional<double>>("previous_close");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("held");
        const QDate yesterday = TODAY.addDays(-1);
        const std::optional<double> close = 240.0;

        QTest::newRow("overnight only")
            << Trades{trade(1, at(yesterday, 10), "BUY", 100, 200.0, 30.0)} << 250.0 << close
            << 1000.0 << 100.0;
        // The whole position is today's: the day's result is its total result.
        QTest::newRow("bought today") << Trades{trade(1, at(TODAY, 10), "BUY", 100, 238.50, 20.0)}
                                      << 250.0 << close << 1130.0 << 100.0;
        QTest::newRow("bought and sold today")
            << Trades{trade(1, at(TODAY, 10), "BUY", 100, 238.50, 10.0),
                      trade(2, at(TODAY, 11), "SELL", 100, 245.0, 10.0)}
            << 250.0 << close << 630.0 << 0.0;
        QTest::newRow("partial sell of an overnight holding")
            << Trades{trade(1, at(yesterday, 10), "BUY", 100, 200.0),
                      trade(2, at(TODAY, 11), "SELL", 40, 245.0, 4.0)}
            << 250.0 << close << 200.0 + 600.0 - 4.0 << 60.0;
        // Overnight shares go first, then today's buys in order, each at its own price.
        QTest::newRow("sell through overnight shares into today's buys")
            << Trades{trade(1, at(yesterday, 10), "BUY", 100, 200.0),
                      trade(2, at(TODAY, 10), "BUY", 50, 245.0, 5.0),
                      trade(3, at(TODAY, 10, 30), "BUY", 50, 246.0),
                      trade(4, at(TODAY, 11), "SELL", 160, 248.0, 16.0)}
            << 250.0 << close << 800.0 + 150.0 + 20.0 + 160.0 - 21.0 << 40.0;
        QTest::newRow("no previous close: the overnight cost stands in")
            << Trades{trade(1, at(yesterday, 10), "BUY", 100, 199.0, 100.0),
                      trade(2, at(TODAY, 10), "BUY", 10, 240.0)}
            << 250.0 << std::optional<double>() << 5000.0 + 100.0 << 110.0;
        QTest::newRow("yesterday's sells are not today's")
            << Trades{trade(1, at(yesterday, 10), "BUY", 100, 200.0),
                      trade(2, at(yesterday, 14), "SELL", 50, 230.0, 9.0)}
            << 250.0 << close << 500.0 << 50.0;
        // As the store books it: a sell beyond the shares held is cut to them (its fee pro
        // rata), and one of no shares is left out.
        QTest::newRow("a sell beyond the holding")
            << Trades{trade(1, at(yesterday, 10), "BUY", 10, 200.0),
                      trade(2, at(TODAY, 10), "SELL", 15, 250.0, 15.0),
                      trade(3, at(TODAY, 11), "SELL", 0, 250.0, 7.0)}
            << 250.0 << close << 100.0 - 10.0 << 0.0;
    }
    void day_result() {
        QFETCH(Trades, trades);
        QFETCH(double, current);
        QFETCH(std::optional<double>, previous_close);
        QFETCH(double, expected);
        QFETCH(double, held);
        const std::vector<DayPosition> positions = day_positions(trades, TODAY);
        QCOMPARE(positions.size(), std::size_t(1));
        QCOMPARE(positions[0].symbol, std::string("OGDC"));
        QVERIFY(std::abs(day_pl(positions[0], current, previous_close) - expected) < 1e-9);
        QVERIFY(std::abs(day_end_quantity(positions[0]) - held) < 1e-9);
        if (held > 0) {
            const std::vector<Holding> holdings = holdings_of(trades);
            QCOMPARE(holdings.size(), std::size_t(1));
            QVERIFY(std::abs(holdings[0].quantity - held) < 1e-9);
        }
    }

    // The day is the PKT date: 23:30 PKT of the day before is overnight whatever the computer's
    // zone, and a symbol sold out yesterday has no position; symbols are keyed as the store
    // keys them.
    void positions_of_the_pkt_day() {
        const Trades trades{
            trade(1, at(TODAY.addDays(-1), 23, 30), "BUY", 10, 100.0, 0.0, " hbl "),
            trade(2, at(TODAY, 0, 0), "BUY", 5, 101.0, 0.0, "HBL"),
            trade(3, at(TODAY.addDays(-2), 10), "BUY", 5, 50.0, 0.0, "FFC"),
            trade(4, at(TODAY.addDays(-2), 11), "SELL", 5, 55.0, 0.0, "FFC"),
            trade(5, at(TODAY.addDays(-3), 11), "BUY", 7, 20.0, 1.0, "PSO"),
        };
        const std::vector<DayPosition> positions = day_positions(trades, TODAY);
        QCOMPARE(positions.size(), std::size_t(2));
        const DayPosition* hbl = position_of(positions, "HBL");
        QVERIFY(hbl != nullptr);
        QCOMPARE(hbl->overnight_quantity, 10.0);
        QCOMPARE(hbl->overnight_cost, 1000.0);
        QCOMPARE(hbl->trades.size(), std::size_t(1));
        const DayPosition* pso = position_of(positions, "PSO");
        QVERIFY(pso != nullptr && pso->trades.empty());
        QCOMPARE(pso->overnight_cost, 141.0);
        QVERIFY(position_of(positions, "FFC") == nullptr);
        QVERIFY(day_positions({}, TODAY).empty());

        const DayPosition from_holding = overnight_position({"PSO", 7.0, 141.0, 20.14});
        QCOMPARE(day_pl(from_holding, 21.0, 20.0), 7.0);
    }
};

QTEST_APPLESS_MAIN(TestDayPl)
#include "test_day_pl.moc"
