// The portfolio ledgers: validation, the transaction time rule, the figures derived from the
// ledgers, and database failures reaching the caller. Real SQLite files in a temporary folder.

#include "core/clock.h"
#include "storage/portfolio_backups.h"
#include "storage/portfolio_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tolerance is absolute, which suits the amounts used here. If either value is not a number
// the comparison is false, so a NaN result fails the check instead of slipping through.
bool near(double actual, double expected, double tolerance = 1e-6) {
    return std::fabs(actual - expected) <= tolerance;
}

// On failure the message shows the expression's text and both values with 17 significant digits,
// enough to tell any two doubles apart. Both arguments appear more than once in the expansion, so
// they must not have side effects.
#define QVERIFY_NEAR(actual, expected)                                                      \
    QVERIFY2(near((actual), (expected)), qPrintable(QStringLiteral("%1 is %2, expected %3") \
                                                        .arg(#actual)                       \
                                                        .arg(double(actual), 0, 'g', 17)    \
                                                        .arg(double(expected), 0, 'g', 17)))

// Gives a moment in the form the ledger stores: local time, no offset, and the fraction of the
// second cut. The pinned clock's 30.750 seconds thus become 30.
std::string local_text(const QDateTime& moment) {
    return moment.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss").toStdString();
}

// The pointer refers into the container passed in and is null when the symbol has no zones. When
// called on a temporary, the result must be used or copied within the same statement, as the tests
// here do.
const BuyZone* zone_of(const PreviousBuyZones& zones, const std::string& symbol) {
    for (const BuyZone& zone : zones) {
        if (zone.symbol == symbol)
            return &zone;
    }
    return nullptr;
}

// A validation failure with exactly this text, and nothing else, must come out of `action`.
template <typename Action>
QString validation_message(Action&& action) {
    // Only the validation error is caught; a database error passes through and fails the test. If
    // the action succeeds, the returned marker matches none of the expected messages, so a missing
    // refusal fails the comparison too.
    try {
        action();
    } catch (const PortfolioValidationError& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("<no validation error>");
}

// Ties references to all columns, so two rows compare field by field and doubles must be exactly
// equal. The tuple holds no copies and must not outlive the row.
auto fields_of(const Trade& t) {
    return std::tie(t.id, t.occurred_at, t.symbol, t.side, t.quantity, t.price, t.fees, t.note);
}
auto fields_of(const CashEntry& c) {
    return std::tie(c.id, c.occurred_at, c.amount, c.kind, c.note);
}
template <class Row>
bool same_rows(const std::vector<Row>& a, const std::vector<Row>& b) {
    // Passing both end iterators makes lists of different length unequal instead of reading past
    // the shorter one. Order counts too, which also checks the sorting of the lists.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Row& x, const Row& y) { return fields_of(x) == fields_of(y); });
}

std::vector<LedgerBackup> copies_before_delete(const fs::path& ledger) {
    std::vector<LedgerBackup> copies;
    // The loop takes the entries by non-const reference so that those picked can be moved out of
    // the list, which is discarded afterwards.
    for (LedgerBackup& backup : list_backups(ledger)) {
        if (backup.before_delete)
            copies.push_back(std::move(backup));
    }
    return copies;
}

}  // namespace

// One pinned clock serves the whole run and is never advanced, so times computed in a test match
// those the store takes. The folder, in contrast, is new for each test and for each data row, so
// no ledger carries over to the next.
class TestPortfolioStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _tmp;
    std::shared_ptr<FixedClock> _clock;

    // The data folder is not created with the temporary one. The store makes it, while tests that
    // write the file themselves must create the folder first.
    fs::path file() const { return fs::path(_tmp->path().toStdString()) / "data/portfolio_v2.db"; }
    // Trades need a past moment; `minutes_ago` before the pinned clock.
    std::string ago(int minutes) const {
        // A larger argument means an older trade, and ago(0) is the current second, which still
        // counts as not in the future.
        return local_text(clock_now::local().addSecs(-60 * minutes));
    }

private slots:
    void initTestCase() {
        // A fraction of a second on the clock shows whether times are cut or rounded.
        _clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2025, 3, 10), QTime(9, 15, 30, 750), Qt::UTC));
        // Set here and not in init, because Qt Test runs a test's data function before init, and
        // the data functions below already derive their times from the clock.
        set_clock(_clock);
    }
    void cleanupTestCase() { set_clock(nullptr); }
    void init() { _tmp = std::make_unique<QTemporaryDir>(); }
    void cleanup() { _tmp.reset(); }

    void new_file_is_an_empty_portfolio() {
        PortfolioStore store(file());
        QVERIFY(fs::exists(file()));  // folder and file created
        QCOMPARE(store.cash_balance(), 0.0);
        QVERIFY(store.holdings().empty());
        QVERIFY(store.realized_performance().empty());
        QVERIFY(store.cash_entries().empty());
        QVERIFY(store.all_trades().empty());
        QVERIFY(store.recent_trades().empty());
        QVERIFY(store.previous_buy_zones().empty());
    }

    void default_path_is_the_data_folder_file() {
        // Built without a path, the store must settle on the one that app_paths names, so both
        // sides of the comparison follow the same configuration.
        QCOMPARE(PortfolioStore().db_path(), app_paths().PORTFOLIO_DB_FILE);
        QCOMPARE(app_paths().PORTFOLIO_DB_FILE.filename(), fs::path("portfolio_v2.db"));
    }

    // The rows fix the order of the checks as well as their messages: first the required fields,
    // then the fees, then the time. Rows with several faults expect the message of the earliest
    // check.
    void validation_refuses_with_the_page_message_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("fees");
        QTest::addColumn<QString>("time");  // "now" hands over no time at all
        QTest::addColumn<QString>("message");
        const QString required = "Symbol, BUY/SELL, quantity and price are required.";
        const QString fees = "Fees / taxes cannot be negative.";
        const QString invalid = "Enter a valid transaction date and time.";
        const QString future = "Transaction date and time cannot be in the future.";
        // NaN and infinity need rows of their own, because a plain test for "zero or less" is
        // false for both and would let them through.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QString minute_ahead =
            QString::fromStdString(local_text(clock_now::local().addSecs(60)));
        // The text loses the clock's .750, so this moment is only a quarter of a second ahead:
        // 31.000 against 30.750. It must be refused all the same.
        const QString second_ahead =
            QString::fromStdString(local_text(clock_now::local().addSecs(1)));

        QTest::newRow("empty symbol") << ""
                                      << "BUY" << 10.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("blank symbol") << "   "
                                      << "BUY" << 10.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("unknown side") << "MLCF"
                                      << "HOLD" << 10.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("empty side") << "MLCF"
                                    << "" << 10.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("zero quantity") << "MLCF"
                                       << "BUY" << 0.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("negative quantity") << "MLCF"
                                           << "SELL" << -1.0 << 5.0 << 0.0 << "now" << required;
        QTest::newRow("zero price") << "MLCF"
                                    << "BUY" << 10.0 << 0.0 << 0.0 << "now" << required;
        QTest::newRow("negative price") << "MLCF"
                                        << "BUY" << 10.0 << -5.0 << 0.0 << "now" << required;
        QTest::newRow("quantity not a number") << "MLCF"
                                               << "BUY" << nan << 5.0 << 0.0 << "now" << required;
        QTest::newRow("infinite price") << "MLCF"
                                        << "BUY" << 10.0 << inf << 0.0 << "now" << required;
        // The required check comes before the fee and the time are looked at.
        QTest::newRow("required before fees and time")
            << "MLCF"
            << "BUY" << 0.0 << 5.0 << -1.0 << "garbage" << required;
        QTest::newRow("negative fees") << "MLCF"
                                       << "BUY" << 10.0 << 5.0 << -0.01 << "now" << fees;
        QTest::newRow("fees not a number") << "MLCF"
                                           << "BUY" << 10.0 << 5.0 << nan << "now" << fees;
        QTest::newRow("fees before time") << "MLCF"
                                          << "BUY" << 10.0 << 5.0 << -1.0 << "garbage" << fees;
        QTest::newRow("unparsable time") << "MLCF"
                                         << "BUY" << 10.0 << 5.0 << 0.0 << "yesterday" << invalid;
        QTest::newRow("empty time text") << "MLCF"
                                         << "BUY" << 10.0 << 5.0 << 0.0 << "" << invalid;
        QTest::newRow("impossible date") << "MLCF"
                                         << "BUY" << 10.0 << 5.0 << 0.0 << "2024-02-30" << invalid;
        // Only ISO 8601's extended form: "-" between the date's parts, ":" in the time.
        for (const char* text :
             {"2024/05/01", "2024.05.01", "2024_05_01", "2024/05/01T10:00:00", "20240501",
              "2024-5-1", "2024-05-01T", "2024-05-01T14", "2024-05-01T14.30", "2024-05-01T25:00",
              "2024-05-01T14:30:60", "2024-05-01T14:30:00.", "2024-05-01T14:30:00+5",
              "2024-05-01T14:30:00 PKT", "2024-05-01x"}) {
            // Each text breaks one part of the form: the separators, the two-digit fields, an hour
            // without minutes, a value out of range, a point without digits, or characters left
            // over at the end. The text is part of the row's name, so a failure shows which one
            // was accepted.
            QTest::addRow("refused: %s", text) << "MLCF"
                                               << "BUY" << 10.0 << 5.0 << 0.0 << text << invalid;
        }
        QTest::newRow("minute ahead") << "MLCF"
                                      << "BUY" << 10.0 << 5.0 << 0.0 << minute_ahead << future;
        QTest::newRow("second ahead") << "MLCF"
                                      << "SELL" << 10.0 << 5.0 << 0.0 << second_ahead << future;
    }
    void validation_refuses_with_the_page_message() {
        QFETCH(QString, symbol);
        QFETCH(QString, side);
        QFETCH(double, quantity);
        QFETCH(double, price);
        QFETCH(double, fees);
        QFETCH(QString, time);
        QFETCH(QString, message);
        // A time that is not given and an empty text are different cases: the first means the
        // current moment, the second is refused as invalid. The word "now" in the table exists
        // only to tell them apart.
        const TradeTime when = time == "now" ? TradeTime{} : TradeTime{time.toStdString()};

        PortfolioStore store(file());
        QCOMPARE(validation_message([&] {
                     store.add_trade(symbol.toStdString(), side.toStdString(), quantity, price,
                                     fees, "n", when);
                 }),
                 message);
        // A refused trade must leave no row behind, so the ledger is still empty when the valid
        // trade is added next.
        QVERIFY(store.all_trades().empty());

        // A correction goes through the same checks and leaves the row as it was.
        const long long id = store.add_trade("OGDC", "BUY", 3, 7, 1, "kept", ago(5));
        const std::vector<Trade> before = store.all_trades();
        // The id belongs to an existing row, so the only thing that can stop the correction is the
        // check of the new values, and the expected message is the same as for adding.
        QCOMPARE(validation_message([&] {
                     store.update_trade(id, symbol.toStdString(), side.toStdString(), quantity,
                                        price, fees, "n", when);
                 }),
                 message);
        const std::vector<Trade> after = store.all_trades();
        QCOMPARE(after.size(), std::size_t(1));
        // The rejected values differ from the kept row in symbol or quantity and in the note, so a
        // partly applied correction would be noticed here.
        QCOMPARE(after[0].symbol, before[0].symbol);
        QCOMPARE(after[0].quantity, before[0].quantity);
        QCOMPARE(after[0].note, std::string("kept"));
    }

    // Each row pairs an accepted text with the text the ledger must hold afterwards. Whatever the
    // input form, the stored one is local time to the second without an offset, so stored times
    // can be compared as text.
    void trade_time_is_settled_to_the_second_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("stored form") << "2024-05-01T14:30:00"
                                     << "2024-05-01T14:30:00";
        QTest::newRow("date alone is midnight") << "2024-05-01"
                                                << "2024-05-01T00:00:00";
        QTest::newRow("padded") << "  2024-05-01T14:30:00 "
                                << "2024-05-01T14:30:00";
        QTest::newRow("fraction dropped") << "2024-05-01T14:30:59.999"
                                          << "2024-05-01T14:30:59";
        // Every digit of the fraction is dropped, never rounded into the next second (or day,
        // or month).
        QTest::newRow("seven fraction digits") << "2024-05-12T19:31:04.9999999"
                                               << "2024-05-12T19:31:04";
        // Rounding .9995 to whole milliseconds would already carry into the first of June,
        // changing second, day and month at once.
        QTest::newRow("last instant of a month") << "2024-05-31T23:59:59.9995"
                                                 << "2024-05-31T23:59:59";
        QTest::newRow("comma before the fraction") << "2024-05-01T14:30:59,5"
                                                   << "2024-05-01T14:30:59";
        QTest::newRow("minutes only") << "2024-05-01T14:30"
                                      << "2024-05-01T14:30:00";
        QTest::newRow("blank for the T") << "2024-05-01 14:30:00"
                                         << "2024-05-01T14:30:00";
        // The expected text is computed through local_text instead of being written out, so the
        // row holds in any time zone. 09:30 at five hours ahead is 04:30 UTC, which is then shown
        // in the machine's local time.
        const QDateTime five_ahead(QDate(2024, 5, 1), QTime(9, 30), QTimeZone(5 * 3600));
        QTest::newRow("offset with colon")
            << "2024-05-01T09:30:00.9+05:00" << QString::fromStdString(local_text(five_ahead));
        QTest::newRow("offset without colon")
            << "2024-05-01T09:30:00+0500" << QString::fromStdString(local_text(five_ahead));
        const QDateTime utc(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
        QTest::newRow("offset becomes local")
            << "2024-05-01T09:30:00Z" << QString::fromStdString(local_text(utc));
        const QDateTime now = clock_now::local();
        // The text names the start of the current second, three quarters of a second before the
        // pinned moment, so it is not in the future.
        QTest::newRow("the current second")
            << now.toString("yyyy-MM-ddTHH:mm:ss") << now.toString("yyyy-MM-ddTHH:mm:ss");
    }
    void trade_time_is_settled_to_the_second() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        PortfolioStore store(file());
        store.add_trade("MLCF", "BUY", 1, 1, 0, "", text.toStdString());
        QCOMPARE(QString::fromStdString(store.all_trades().at(0).occurred_at), stored);
    }

    void trade_time_from_a_date_time_value() {
        PortfolioStore store(file());
        const QDateTime now = clock_now::local();
        store.add_trade("A", "BUY", 1, 1);              // no time: now
        store.add_trade("B", "BUY", 1, 1, 0, "", now);  // exactly now is not the future
        // 0.999 s before the clock's .750 is the previous second; cutting keeps it there.
        store.add_trade("C", "BUY", 1, 1, 0, "", now.addMSecs(-999));
        const auto trades = store.all_trades();
        QCOMPARE(trades.size(), std::size_t(3));
        // A and B land in the same second although one was given no time and the other the exact
        // moment. B was entered later, so it is listed first.
        const std::string second = local_text(now);
        QCOMPARE(trades[0].symbol, std::string("B"));
        QCOMPARE(trades[0].occurred_at, second);
        QCOMPARE(trades[1].symbol, std::string("A"));
        QCOMPARE(trades[1].occurred_at, second);
        QCOMPARE(trades[2].symbol, std::string("C"));
        // 30.750 less 0.999 is 29.751 seconds, which is cut to 29. Rounding to the nearest second
        // would give 30 and put C level with the other two.
        QCOMPARE(trades[2].occurred_at, local_text(now.addSecs(-1)));
        // One millisecond ahead is refused although cutting would turn 30.751 into the current
        // second. The future check must therefore look at the full moment, before the fraction is
        // dropped.
        QCOMPARE(
            validation_message([&] { store.add_trade("D", "BUY", 1, 1, 0, "", now.addMSecs(1)); }),
            QString("Transaction date and time cannot be in the future."));
        // An invalid date-time value is not the same as no value: it is reported as an error and
        // does not fall back to the current moment.
        QCOMPARE(validation_message([&] { store.add_trade("D", "BUY", 1, 1, 0, "", QDateTime()); }),
                 QString("Enter a valid transaction date and time."));
    }

    void trade_fields_are_normalised_and_kept() {
        PortfolioStore store(file());
        // The symbol and the side arrive with blanks and in lower case; both are trimmed and put
        // in capitals before they are stored. The numbers must come back exactly, hence the plain
        // comparisons below.
        const long long id =
            store.add_trade("  mlcf ", " buy", 12.5, 40.1234, 3.25, "first lot", ago(1));
        QVERIFY(id > 0);
        const auto trades = store.all_trades();
        QCOMPARE(trades.size(), std::size_t(1));
        const Trade& trade = trades[0];
        QCOMPARE(trade.id, id);
        QCOMPARE(trade.symbol, std::string("MLCF"));
        QCOMPARE(trade.side, std::string("BUY"));
        QCOMPARE(trade.quantity, 12.5);
        QCOMPARE(trade.price, 40.1234);
        QCOMPARE(trade.fees, 3.25);
        QCOMPARE(trade.note, std::string("first lot"));
        QCOMPARE(trade.occurred_at, ago(1));
        // Symbols and notes are data, never SQL.
        store.add_trade("X'); DROP TABLE trades;--", "SELL", 1, 1, 0, "it's", ago(0));
        // Both rows are still there, so the quoted text was not run as a statement. The new trade
        // carries the current second and is therefore the first in the list.
        QCOMPARE(store.all_trades().size(), std::size_t(2));
        QCOMPARE(store.all_trades()[0].note, std::string("it's"));
    }

    void average_cost_after_buys_and_sells() {
        PortfolioStore store(file());
        // A buy's fee is part of the cost: 100 at 10 plus 20 makes 1020, or 10.2 each. Selling 40
        // takes 40 × 10.2 = 408 out of the cost and leaves 612 for the other 60.
        store.add_trade("MLCF", "BUY", 100, 10, 20, "", ago(30));
        store.add_trade("MLCF", "SELL", 40, 12, 6, "", ago(20));
        auto holdings = store.holdings();
        QCOMPARE(holdings.size(), std::size_t(1));
        QCOMPARE(holdings[0].symbol, std::string("MLCF"));
        QVERIFY_NEAR(holdings[0].quantity, 60.0);
        QVERIFY_NEAR(holdings[0].cost, 612.0);
        QVERIFY_NEAR(holdings[0].avg_buy, 10.2);

        const auto realized = store.realized_performance();
        QCOMPARE(realized.size(), std::size_t(1));
        QCOMPARE(realized[0].symbol, std::string("MLCF"));
        QVERIFY_NEAR(realized[0].sold_quantity, 40.0);
        QVERIFY_NEAR(realized[0].cost_basis, 408.0);
        // A sell's fee reduces the proceeds: 40 × 12 - 6 = 474, and less the cost of 408 that is a
        // gain of 66. The cash balance below follows from the same sums: 474 - 1020 = -546.
        QVERIFY_NEAR(realized[0].proceeds, 474.0);
        QVERIFY_NEAR(realized[0].realized_pl, 66.0);
        QVERIFY_NEAR(realized[0].return_percent, 66.0 / 408.0 * 100.0);
        QVERIFY_NEAR(store.cash_balance(), -546.0);

        // A second buy at another price moves the average; a sell and its fee do not.
        store.add_trade("MLCF", "BUY", 40, 15.2, 0, "", ago(10));
        // The buy adds 40 × 15.2 = 608 to the 612 left, so 100 shares cost 1220, or 12.2 each.
        // Selling 50 leaves 50 × 12.2 = 610. The large fee of 100 is there to show up if it leaked
        // into the average.
        store.add_trade("MLCF", "SELL", 50, 20, 100, "", ago(5));
        holdings = store.holdings();
        QVERIFY_NEAR(holdings[0].quantity, 50.0);
        QVERIFY_NEAR(holdings[0].avg_buy, (612.0 + 608.0) / 100.0);
        QVERIFY_NEAR(holdings[0].cost, 50 * 12.2);
    }

    void holdings_are_listed_by_symbol_and_closed_ones_left_out() {
        PortfolioStore store(file());
        store.add_trade("OGDC", "BUY", 1, 100, 0, "", ago(9));
        store.add_trade("ABC", "BUY", 2, 50, 0, "", ago(8));
        store.add_trade("MLCF", "BUY", 0.1, 10, 0, "", ago(7));
        store.add_trade("MLCF", "BUY", 0.2, 10, 0, "", ago(6));
        store.add_trade("MLCF", "SELL", 0.3, 10, 0, "", ago(5));  // 0.1 + 0.2 - 0.3 leaves dust
        store.add_trade("HUBC", "BUY", 5, 80, 0, "", ago(4));
        store.add_trade("HUBC", "SELL", 5, 90, 0, "", ago(3));
        const auto holdings = store.holdings();
        // MLCF must be gone even though its quantity is not exactly zero in floating point, so a
        // test against zero alone would not close it. ABC comes before OGDC by name, although it
        // was bought later.
        QCOMPARE(holdings.size(), std::size_t(2));
        QCOMPARE(holdings[0].symbol, std::string("ABC"));
        QCOMPARE(holdings[1].symbol, std::string("OGDC"));
    }

    void sell_larger_than_the_holding_is_cut_to_it() {
        PortfolioStore store(file());
        store.add_trade("MLCF", "BUY", 100, 10, 0, "", ago(10));
        // Only 100 of the 150 are held, so the books take 100 × 12 = 1200 and the matching part of
        // the fee, 30 × 100 / 150 = 20. The gain is 1200 - 20 - 1000 = 180.
        store.add_trade("MLCF", "SELL", 150, 12, 30, "", ago(5));
        QVERIFY(store.holdings().empty());
        const auto realized = store.realized_performance();
        QCOMPARE(realized.size(), std::size_t(1));
        QVERIFY_NEAR(realized[0].sold_quantity, 100.0);
        QVERIFY_NEAR(realized[0].cost_basis, 1000.0);
        QVERIFY_NEAR(realized[0].proceeds, 1200.0 - 20.0);  // two thirds of the fee
        QVERIFY_NEAR(realized[0].realized_pl, 180.0);
        // Cash is not cut to the holding: the ledger records 150 × 12 = 1800 as received and the
        // full fee of 30 as paid, which gives 770.
        QVERIFY_NEAR(store.cash_balance(), -1000.0 + 1800.0 - 30.0);  // the whole sell counts
        // Nothing is left to sell, so a further sell is ignored by the books.
        store.add_trade("MLCF", "SELL", 10, 12, 0, "", ago(1));
        QVERIFY_NEAR(store.realized_performance()[0].sold_quantity, 100.0);
    }

    void sell_before_any_buy_is_ignored_until_corrected() {
        PortfolioStore store(file());
        store.add_trade("MLCF", "BUY", 100, 10, 0, "", ago(10));
        // Entered after the buy, but dated before it.
        const long long sell = store.add_trade("MLCF", "SELL", 40, 12, 0, "", ago(60));
        // The books replay trades by their time, not by entry. The sell comes first there and
        // finds nothing held, so it gives no result and completes no cycle for the zones, yet its
        // 40 × 12 = 480 still counts as cash.
        QCOMPARE(store.holdings().size(), std::size_t(1));
        QVERIFY_NEAR(store.holdings()[0].quantity, 100.0);
        QVERIFY(store.realized_performance().empty());
        QVERIFY(store.previous_buy_zones().empty());
        QVERIFY_NEAR(store.cash_balance(), -1000.0 + 480.0);

        // Moving the sell after the buy re-orders every result.
        store.update_trade(sell, "mlcf", "sell", 40, 12, 0, "moved", ago(5));
        // With the new time the sell follows the buy: 60 of 100 remain and the result is 40 × (12
        // - 10) = 80. No figure may be left from the earlier order, since all of them depend on
        // the trades' times.
        QVERIFY_NEAR(store.holdings()[0].quantity, 60.0);
        QCOMPARE(store.realized_performance().size(), std::size_t(1));
        QVERIFY_NEAR(store.realized_performance()[0].realized_pl, 80.0);
        QCOMPARE(store.previous_buy_zones().size(), std::size_t(1));
        const auto trades = store.all_trades();
        QCOMPARE(trades[0].id, sell);  // now the newest
        QCOMPARE(trades[0].symbol, std::string("MLCF"));
        QCOMPARE(trades[0].note, std::string("moved"));
        QCOMPARE(trades[0].occurred_at, ago(5));
    }

    void correction_replaces_every_field() {
        PortfolioStore store(file());
        const long long id = store.add_trade("MLCF", "BUY", 100, 10, 5, "typo", ago(10));
        // Each column gets a value different from the one entered before, so a column left out of
        // the update would keep its old value and fail a comparison below.
        store.update_trade(id, "OGDC", "SELL", 7, 99.5, 1.5, "fixed", "2024-05-01");
        const auto trades = store.all_trades();
        QCOMPARE(trades.size(), std::size_t(1));
        QCOMPARE(trades[0].id, id);
        QCOMPARE(trades[0].occurred_at, std::string("2024-05-01T00:00:00"));
        QCOMPARE(trades[0].symbol, std::string("OGDC"));
        QCOMPARE(trades[0].side, std::string("SELL"));
        QCOMPARE(trades[0].quantity, 7.0);
        QCOMPARE(trades[0].price, 99.5);
        QCOMPARE(trades[0].fees, 1.5);
        QCOMPARE(trades[0].note, std::string("fixed"));
        // The only row is now a sell with nothing held before it, so no holding remains from the
        // former buy.
        QVERIFY(store.holdings().empty());
    }

    void correcting_a_missing_trade_changes_nothing() {
        PortfolioStore store(file());
        const long long id = store.add_trade("MLCF", "BUY", 100, 10, 0, "", ago(10));
        // The first unused number and zero stand for a row that is gone and one that never was.
        // Both must be reported, as an update that matches no row is not an error to SQLite
        // itself.
        QCOMPARE(validation_message([&] { store.update_trade(id + 1, "MLCF", "SELL", 1, 1); }),
                 QString("The selected transaction could not be found."));
        QCOMPARE(validation_message([&] { store.update_trade(0, "MLCF", "SELL", 1, 1); }),
                 QString("The selected transaction could not be found."));
        // Invalid input is reported before the row is looked for.
        QCOMPARE(validation_message([&] { store.update_trade(id + 1, "MLCF", "SELL", 0, 1); }),
                 QString("Symbol, BUY/SELL, quantity and price are required."));
        const auto trades = store.all_trades();
        QCOMPARE(trades.size(), std::size_t(1));
        QCOMPARE(trades[0].side, std::string("BUY"));
    }

    void deleted_rows_come_back_whole() {
        PortfolioStore store(file());
        store.add_trade("MLCF", "BUY", 100, 10, 5, "first", ago(30));
        const long long id = store.add_trade("OGDC", "SELL", 12.5, 99.125, 1.5, "typo", ago(20));
        store.add_trade("HBL", "BUY", 7, 150, 0, "", ago(10));
        store.add_cash(5000, "DEPOSIT", "salary");
        const long long cash_id = store.add_cash(700, "WITHDRAW", "rent");
        // A row an older version wrote with a lower-case side keeps it through the round trip.
        SQLite::Database(file().string(), SQLite::OPEN_READWRITE)
            .exec("UPDATE trades SET side = 'sell' WHERE id = " + std::to_string(id));
        // Both lists are read after the direct update, so they hold the lower-case side and are
        // the exact state the ledger must return to at the end.
        const auto trades = store.all_trades();
        const auto cash = store.cash_entries();

        // The returned value carries the whole row as well as the path of the copy made before the
        // delete. The caller needs the row to put it back later.
        const DeletedTrade deleted = store.delete_trade(id);
        QCOMPARE(fields_of(deleted.trade),
                 fields_of(*std::find_if(trades.begin(), trades.end(),
                                         [&](const Trade& t) { return t.id == id; })));
        QCOMPARE(store.all_trades().size(), std::size_t(2));
        QVERIFY(!store.trade(id));
        // The copy kept before the delete still holds the row.
        const auto copies = copies_before_delete(file());
        QCOMPARE(copies.size(), std::size_t(1));
        QCOMPARE(copies[0].file, deleted.backup);
        QCOMPARE(copies[0].file.filename().string(),
                 "portfolio_v2-before-delete-" +
                     clock_now::local().toString("yyyyMMdd-HHmmss").toStdString() + ".db");
        // Opening the copy as a ledger of its own shows that it is a complete database, taken
        // while the row was still there.
        QVERIFY(PortfolioStore(deleted.backup).trade(id).has_value());

        const DeletedCash taken = store.delete_cash(cash_id);
        // The list is newest first, so its front is the withdrawal entered last.
        QCOMPARE(fields_of(taken.entry), fields_of(cash.front()));
        QCOMPARE(store.cash_entries().size(), std::size_t(1));
        // With the OGDC sell and the withdrawal gone, what remains is the deposit of 5000 less the
        // two buys: 100 × 10 + 5 = 1005 and 7 × 150 = 1050, which leaves 2945.
        QVERIFY_NEAR(store.cash_balance(), 5000 - 1005 - 1050);
        // The clock has not moved between the two deletes, so both copies belong to the same
        // second. Two files must still exist: the later copy may not replace the earlier one.
        QCOMPARE(copies_before_delete(file()).size(), std::size_t(2));

        // A row added meanwhile takes a new number; the deleted ones come back with theirs.
        const long long later = store.add_trade("PSO", "BUY", 1, 1, 0, "", ago(1));
        QVERIFY(later > id);
        store.restore_cash(taken.entry);
        store.restore_trade(deleted.trade);
        // The extra trade is removed again so that the full lists can be compared with those read
        // at the start, including ids and order.
        store.delete_trade(later);
        QVERIFY(same_rows(store.all_trades(), trades));
        QVERIFY(same_rows(store.cash_entries(), cash));
    }

    void what_cannot_be_deleted_or_put_back_changes_nothing() {
        PortfolioStore store(file());
        const long long id = store.add_trade("MLCF", "BUY", 100, 10, 0, "", ago(10));
        const long long cash_id = store.add_cash(100, "DEPOSIT");
        QCOMPARE(validation_message([&] { store.delete_trade(id + 1); }),
                 QString("The selected transaction could not be found."));
        QCOMPARE(validation_message([&] { store.delete_cash(cash_id + 1); }),
                 QString("The selected cash entry could not be found."));
        // An unknown number must be noticed before any copy is kept, otherwise each failed attempt
        // would leave a file behind.
        QVERIFY(copies_before_delete(file()).empty());
        // Putting back over a row that holds the number refuses.
        Trade other = *store.trade(id);
        // The symbol is changed so that an overwritten row could be told from the original one;
        // the check further down still expects MLCF.
        other.symbol = "OGDC";
        QCOMPARE(validation_message([&] { store.restore_trade(other); }),
                 QString("The deleted row could not be put back: its number is in use again."));
        CashEntry entry = store.cash_entries().front();
        entry.amount = 1;
        QCOMPARE(validation_message([&] { store.restore_cash(entry); }),
                 QString("The deleted row could not be put back: its number is in use again."));
        QCOMPARE(store.all_trades().size(), std::size_t(1));
        QCOMPARE(store.trade(id)->symbol, std::string("MLCF"));
        // The entry offered for restoring had an amount of 1. A balance of 100 - 1000 = -900 shows
        // that the stored deposit of 100 was not replaced.
        QVERIFY_NEAR(store.cash_balance(), 100 - 1000);

        // No copy, no delete: a backups folder that cannot be made leaves the row in place.
        std::ofstream(fs::path(backups_folder_of(file()))) << "in the way";
        // A plain file now has the name the backups folder needs, so the folder cannot be created.
        // Only the common base class is expected, since the test depends on the refusal and not on
        // which error reports it.
        QVERIFY_THROWS_EXCEPTION(std::exception, store.delete_trade(id));
        QVERIFY_THROWS_EXCEPTION(std::exception, store.delete_cash(cash_id));
        QCOMPARE(store.all_trades().size(), std::size_t(1));
        QCOMPARE(store.cash_entries().size(), std::size_t(1));
    }

    void delete_while_another_program_writes() {
        // The short wait keeps the test quick: each call refused because of the lock gives up
        // after about 50 milliseconds.
        PortfolioStore store(file(), 50ms);
        const long long id = store.add_trade("MLCF", "BUY", 10, 10, 0, "", ago(5));
        const long long cash_id = store.add_cash(100, "DEPOSIT");
        const Trade trade = *store.trade(id);
        SQLite::Database other(file().string(), SQLite::OPEN_READWRITE);
        // This takes SQLite's write lock but still lets others read. A delete can therefore get as
        // far as looking up the row, and the refusal must come from the attempt to write.
        other.exec("BEGIN IMMEDIATE");
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.delete_trade(id));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.delete_cash(cash_id));
        other.exec("ROLLBACK");
        QCOMPARE(store.all_trades().size(), std::size_t(1));
        QCOMPARE(store.cash_entries().size(), std::size_t(1));
        // A delete that did not happen must not leave its copy either, or the list would offer
        // copies for rows that were never removed.
        QVERIFY(copies_before_delete(file()).empty());

        store.delete_trade(id);
        other.exec("BEGIN IMMEDIATE");
        // A refused restore leaves the ledger without the row, but the caller still holds it and
        // can try again once the lock is released, as the next lines do.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.restore_trade(trade));
        other.exec("ROLLBACK");
        QVERIFY(store.all_trades().empty());
        store.restore_trade(trade);
        QCOMPARE(store.all_trades().size(), std::size_t(1));
    }

    void equal_times_are_taken_in_entry_order() {
        PortfolioStore store(file());
        const std::string same = ago(10);
        // Both trades carry the same text as time, so only the order of entry can decide. The buy
        // has the lower id and is taken first, which lets the sell close the holding.
        store.add_trade("MLCF", "BUY", 10, 10, 0, "", same);
        store.add_trade("MLCF", "SELL", 10, 11, 0, "", same);
        QVERIFY(store.holdings().empty());
        QCOMPARE(store.realized_performance().size(), std::size_t(1));
        QCOMPARE(zone_of(store.previous_buy_zones(), "MLCF")->prices, std::vector<double>{10.0});

        // The other way round the sell comes first and finds nothing to sell.
        store.add_trade("OGDC", "SELL", 10, 11, 0, "", same);
        store.add_trade("OGDC", "BUY", 10, 10, 0, "", same);
        QCOMPARE(store.holdings().size(), std::size_t(1));
        QCOMPARE(store.holdings()[0].symbol, std::string("OGDC"));
        // The count is still one, from MLCF alone: the OGDC sell found no holding and so produced
        // no record.
        QCOMPARE(store.realized_performance().size(), std::size_t(1));
        QVERIFY(!zone_of(store.previous_buy_zones(), "OGDC"));
    }

    void realized_results_largest_first() {
        PortfolioStore store(file());
        // Loss on AAA, gains on BBB and CCC of the same size: ties keep first-sell order.
        store.add_trade("CCC", "BUY", 10, 10, 0, "", ago(20));
        store.add_trade("BBB", "BUY", 10, 10, 0, "", ago(19));
        store.add_trade("AAA", "BUY", 10, 10, 0, "", ago(18));
        store.add_trade("AAA", "SELL", 10, 8, 0, "", ago(17));
        store.add_trade("CCC", "SELL", 5, 12, 0, "", ago(16));
        store.add_trade("BBB", "SELL", 5, 12, 0, "", ago(15));
        store.add_trade("DDD", "BUY", 10, 10, 0, "", ago(14));  // never sold: no record
        // CCC and BBB each gain 5 × (12 - 10) = 10 on a cost of 50, or 20 percent; AAA loses 20 on
        // 100. CCC leads the tie because its sell is older, which a sort by name would turn round.
        // AAA sold first of all but comes last, as the amount decides before the order.
        const auto realized = store.realized_performance();
        QCOMPARE(realized.size(), std::size_t(3));
        QCOMPARE(realized[0].symbol, std::string("CCC"));
        QCOMPARE(realized[1].symbol, std::string("BBB"));
        QCOMPARE(realized[2].symbol, std::string("AAA"));
        QVERIFY_NEAR(realized[2].realized_pl, -20.0);
        QVERIFY_NEAR(realized[2].return_percent, -20.0);
        QVERIFY_NEAR(realized[0].return_percent, 20.0);
    }

    void cash_sign_follows_the_kind() {
        PortfolioStore store(file());
        store.add_cash(1000, "DEPOSIT", "salary");
        store.add_cash(-250, "DEPOSIT");               // typed negative, still a deposit
        store.add_cash(-300, "WITHDRAW");              // typed negative, stays negative
        store.add_cash(2000, "WITHDRAW", "overdraw");  // the balance is not checked
        const auto entries = store.cash_entries();
        // The sign is taken from the kind and only the size from the typed amount: -250 as a
        // deposit is stored as 250, while 2000 as a withdrawal is stored as -2000.
        QCOMPARE(entries.size(), std::size_t(4));
        QCOMPARE(entries[0].amount, -2000.0);  // newest entry first
        QCOMPARE(entries[0].kind, std::string("WITHDRAW"));
        QCOMPARE(entries[0].note, std::string("overdraw"));
        QCOMPARE(entries[1].amount, -300.0);
        QCOMPARE(entries[2].amount, 250.0);
        QCOMPARE(entries[3].amount, 1000.0);
        QCOMPARE(entries[3].note, std::string("salary"));
        // With the clock pinned all four entries have the same time, so the order of the list
        // rests on the ids.
        QVERIFY(entries[0].id > entries[1].id);
        QCOMPARE(entries[3].occurred_at, local_text(clock_now::local()));
        QVERIFY_NEAR(store.cash_balance(), 1000 + 250 - 300 - 2000);

        store.add_trade("MLCF", "BUY", 10, 10, 5, "", ago(3));
        store.add_trade("MLCF", "SELL", 4, 12, 2, "", ago(2));
        // The entries alone give -1050. The buy costs 10 × 10 + 5 = 105 and the sell brings 4 × 12
        // - 2 = 46, so the balance is -1109.
        QVERIFY_NEAR(store.cash_balance(), -1050 - 105 + 46);

        // An amount that is not a number would spoil every sum it enters, so it is refused with an
        // exception and no entry is stored.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.add_cash(std::nan(""), "DEPOSIT"));
        QCOMPARE(store.cash_entries().size(), std::size_t(4));
    }

    void trade_lists_newest_first() {
        PortfolioStore store(file());
        const long long a = store.add_trade("AAA", "BUY", 1, 1, 0, "", ago(10));
        const long long b =
            store.add_trade("BBB", "BUY", 1, 1, 0, "", ago(30));  // older, entered later
        const long long c = store.add_trade("CCC", "BUY", 1, 1, 0, "", ago(10));  // same time as a
        const auto all = store.all_trades();
        QCOMPARE(all.size(), std::size_t(3));
        // Time decides first and the id breaks ties: C and A share a time, so the later entry C
        // leads. B was entered after A but is dated earlier, and comes last.
        QCOMPARE(all[0].id, c);
        QCOMPARE(all[1].id, a);
        QCOMPARE(all[2].id, b);

        const auto recent = store.recent_trades(2);
        QCOMPARE(recent.size(), std::size_t(2));
        QCOMPARE(recent[0].symbol, std::string("CCC"));
        QCOMPARE(recent[1].symbol, std::string("AAA"));
        QCOMPARE(recent[0].id, 0LL);  // the short list does not carry ids
        QCOMPARE(store.recent_trades().size(), std::size_t(3));
        // A limit of zero or less gives an empty list. The negative case needs its own check
        // because SQLite reads LIMIT -1 as no limit at all.
        QVERIFY(store.recent_trades(0).empty());
        QVERIFY(store.recent_trades(-1).empty());
    }

    void previous_buy_zones_of_completed_cycles() {
        PortfolioStore store(file());
        // MLCF: 100.00 and 100.004 are one zone, 100.01 another; all followed by a sell.
        store.add_trade("MLCF", "BUY", 1, 100.00, 0, "", ago(50));
        store.add_trade("MLCF", "BUY", 1, 100.004, 0, "", ago(49));
        store.add_trade("MLCF", "BUY", 1, 100.01, 0, "", ago(48));
        store.add_trade("MLCF", "SELL", 1, 101, 0, "", ago(47));
        store.add_trade("MLCF", "BUY", 1, 90, 0, "", ago(46));  // no sell after it
        // OGDC: its newest qualifying buy is newer than MLCF's, so it comes first.
        store.add_trade("OGDC", "BUY", 1, 200, 0, "", ago(40));
        store.add_trade("OGDC", "SELL", 1, 210, 0, "", ago(39));
        // HUBC: the only sell is before the buy.
        store.add_trade("HUBC", "SELL", 1, 50, 0, "", ago(38));
        store.add_trade("HUBC", "BUY", 1, 45, 0, "", ago(37));
        // PPL: bought, never sold.
        store.add_trade("PPL", "BUY", 1, 70, 0, "", ago(36));

        // A buy qualifies only if a sell of the same symbol follows it. HUBC and PPL have no such
        // buy and are left out entirely, while MLCF appears without its last buy at 90.
        const auto zones = store.previous_buy_zones();
        QCOMPARE(zones.size(), std::size_t(2));
        QCOMPARE(zones[0].symbol, std::string("OGDC"));
        QCOMPARE(zones[0].prices, std::vector<double>{200.0});
        QCOMPARE(zones[1].symbol, std::string("MLCF"));
        // Newest first. 100.01 and 100.004 lie 0.006 apart: two zones. 100.00 lies within 0.005
        // of 100.004: the same zone.
        QCOMPARE(zones[1].prices, (std::vector<double>{100.01, 100.004}));

        // The limit is raised to at least one, so zero and negative values behave alike here,
        // unlike in recent_trades, where they give nothing.
        const auto one = store.previous_buy_zones(0);  // 0 still keeps one price
        QCOMPARE(zone_of(one, "MLCF")->prices, std::vector<double>{100.01});
        QCOMPARE(zone_of(store.previous_buy_zones(-5), "OGDC")->prices.size(), std::size_t(1));
    }

    void buy_zone_limit_counts_distinct_prices() {
        PortfolioStore store(file());
        // The prices run from 10 to 24 with the newest highest. With the repeat of 24 added there
        // are 16 buys but 15 distinct prices, and the final sell is newer than all of them.
        for (int i = 0; i < 15; ++i)
            store.add_trade("MLCF", "BUY", 1, 10 + i, 0, "", ago(60 - i));
        store.add_trade("MLCF", "BUY", 1, 24, 0, "", ago(44));  // a repeat of the newest price
        store.add_trade("MLCF", "SELL", 16, 30, 0, "", ago(1));
        const auto prices = zone_of(store.previous_buy_zones(), "MLCF")->prices;
        // The default limit is twelve zones, which reach from 24 down to 13. If the repeated 24
        // used up a place, the last price would be 14.
        QCOMPARE(prices.size(), std::size_t(12));
        QCOMPARE(prices.front(), 24.0);
        QCOMPARE(prices.back(), 13.0);
        QCOMPARE(zone_of(store.previous_buy_zones(3), "MLCF")->prices,
                 (std::vector<double>{24.0, 23.0, 22.0}));
    }

    void every_store_object_sees_the_same_file() {
        PortfolioStore first(file());
        PortfolioStore second(file());
        first.add_trade("MLCF", "BUY", 10, 10, 0, "", ago(5));
        second.add_cash(500, "DEPOSIT");
        // The second object was made before the trade was added through the first, so its figures
        // must come from the file and not from rows read at construction. The balance is 500 - 10
        // × 10 = 400.
        QCOMPARE(second.holdings().size(), std::size_t(1));
        QVERIFY_NEAR(first.cash_balance(), 400.0);
        // Reopening an existing file keeps its rows.
        QCOMPARE(PortfolioStore(file()).all_trades().size(), std::size_t(1));
    }

    void rows_of_older_files_are_read_forgivingly() {
        // A ledger written by hand or by an older program: loose types, lower case, blanks.
        fs::create_directories(file().parent_path());
        {
            // Only a trades table is created here, so the cash balance below also requires the
            // store to cope with a file that had no cash ledger. The inner block closes this
            // connection before the store opens the file.
            SQLite::Database db(file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(
                "CREATE TABLE trades (id INTEGER PRIMARY KEY AUTOINCREMENT, occurred_at TEXT, "
                "symbol TEXT, side TEXT, quantity REAL, price REAL, fees REAL, note TEXT)");
            // SQLite keeps '1,000' as text even in a REAL column because of the comma, whereas
            // '12.5' is turned into a number on insert. The first must therefore be understood by
            // the code that reads it.
            db.exec(
                "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees, note) "
                "VALUES ('2024-01-02T10:00:00', ' mlcf', 'buy', '1,000', 10, NULL, NULL), "
                "('2024-01-03T10:00:00', 'MLCF', 'Sell', 400, '12.5', 0, 'x')");
        }
        PortfolioStore store(file());
        const auto holdings = store.holdings();
        QCOMPARE(holdings.size(), std::size_t(1));
        QCOMPARE(holdings[0].symbol, std::string("MLCF"));
        // The text quantity counts as 1000, and 400 of it are sold. What remains costs 600 × 10 =
        // 6000, and the sell gains 400 × (12.5 - 10) = 1000. Reading '1,000' as 1 would make the
        // sell larger than the holding.
        QVERIFY_NEAR(holdings[0].quantity, 600.0);
        QVERIFY_NEAR(holdings[0].cost, 6000.0);
        QVERIFY_NEAR(store.cash_balance(), -10000.0 + 5000.0);
        QVERIFY_NEAR(store.realized_performance().at(0).realized_pl, 1000.0);
        QCOMPARE(zone_of(store.previous_buy_zones(), "MLCF")->prices, std::vector<double>{10.0});
        const auto trades = store.all_trades();
        // NULL in the fee or note column is read as zero and as an empty text. The buy is the
        // older row, hence the second in the list.
        QCOMPARE(trades[1].fees, 0.0);
        QCOMPARE(trades[1].note, std::string());
    }

    // The reads over trades read once give what the store's own reads give, older rows included.
    void derived_reads_over_read_trades_match_the_store() {
        fs::create_directories(file().parent_path());
        {
            // This store is built only to create the current tables for the raw inserts, which
            // bypass its validation and so can add rows that add_trade would refuse.
            PortfolioStore created(file());
            SQLite::Database db(file().string(), SQLite::OPEN_READWRITE);
            db.exec(
                "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees, note) "
                "VALUES ('2024-01-01T10:00:00', 'HBL', 'BUY', 100, 10, 1, ''), "
                "('2024-01-02T10:00:00', 'HBL', 'SELL', 0, 12, 5, ''), "
                "('2024-01-03T10:00:00', 'HBL', 'SELL', -10, 12, 2, ''), "
                "('2024-01-04T10:00:00', ' hbl ', ' sell ', 50, 11, 3, ''), "
                "('2024-01-04T10:00:00', 'FFC', 'BUY', 10, 100, 0, ''), "
                "('2024-01-05T10:00:00', 'FFC', 'SELL', 10, 90, 0, '')");
            db.exec(
                "INSERT INTO cash_ledger (occurred_at, amount, kind) VALUES "
                "('2024-01-01T09:00:00', 5000, 'DEPOSIT')");
        }
        PortfolioStore store(file());
        const std::vector<Trade> trades = store.all_trades();
        // These functions work on rows already in memory and the store's methods on the file. Both
        // must treat the sells of zero and of -10 and the padded lower-case row in the same way.
        const auto holdings = holdings_of(trades);
        const auto expected = store.holdings();
        QCOMPARE(holdings.size(), expected.size());
        QCOMPARE(holdings.at(0).symbol, std::string("HBL"));
        QVERIFY_NEAR(holdings.at(0).quantity, expected.at(0).quantity);
        QVERIFY_NEAR(holdings.at(0).cost, expected.at(0).cost);

        std::vector<RealizedPerformance> realized = realized_results(trades);
        // The results need this separate sorting step before they can be compared with the store's
        // list position by position.
        sort_by_realized_pl(realized);
        const auto stored = store.realized_performance();
        QCOMPARE(realized.size(), std::size_t(2));
        QCOMPARE(realized.size(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            QCOMPARE(realized[i].symbol, stored[i].symbol);
            QVERIFY_NEAR(realized[i].realized_pl, stored[i].realized_pl);
        }
        // The buy costs 100 × 10 + 1 = 1001, or 10.01 each, so 50 shares cost 500.5. The sell
        // brings 50 × 11 - 3 = 547, a gain of 46.5. The fees of 5 and 2 on the sells of zero and
        // -10 must not enter this figure.
        QVERIFY_NEAR(stored.at(0).realized_pl, 547.0 - 500.5);  // HBL: 50 at 10.01, sold at 11
        QVERIFY_NEAR(cash_balance_of(store.cash_entries(), trades), store.cash_balance());

        QCOMPARE(store.trade(trades.back().id)->symbol, std::string("HBL"));
        QVERIFY(!store.trade(9999).has_value());
    }

    // The pages' reader: one read-only connection whose data version moves with every commit
    // made through another connection, a missing file read as empty ledgers and left missing.
    void ledger_reader_sees_other_connections_commits() {
        // The reader is made before the file exists. It must report no version and empty lists
        // without creating the file, and still pick the ledger up once a store has made it.
        LedgerReader reader(file(), 50ms);
        QVERIFY(!reader.version().has_value());
        QVERIFY(reader.read().trades.empty());
        QVERIFY(!fs::exists(file()));

        PortfolioStore store(file());
        store.add_trade("MLCF", "BUY", 10, 10, 0, "", ago(5));
        const LedgerSnapshot first = reader.read();
        QCOMPARE(first.trades.size(), std::size_t(1));
        QVERIFY(first.trades[0].id > 0);
        const auto version = reader.version();
        QVERIFY(version.has_value());
        // Nothing is committed between the two calls, so the version stored with the snapshot
        // equals the current one. A page can keep it and read the ledger again only when the
        // version differs.
        QVERIFY(first.version == version);
        QVERIFY(reader.version() == version);  // nothing new

        store.add_cash(100, "DEPOSIT");
        QVERIFY(reader.version() != version);
        const LedgerSnapshot second = reader.read();
        QCOMPARE(second.cash.size(), std::size_t(1));
        QVERIFY(second.version == reader.version());

        // A lock held elsewhere makes the reader wait, then fail; it reads again once released.
        SQLite::Database other(file().string(), SQLite::OPEN_READWRITE);
        // With SQLite's rollback journal an exclusive transaction keeps readers out as well as
        // writers, which the weaker BEGIN IMMEDIATE would not do.
        other.exec("BEGIN EXCLUSIVE");
        other.exec(
            "INSERT INTO cash_ledger (occurred_at, amount, kind) VALUES ('x', 1, 'DEPOSIT')");
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, reader.read());
        other.exec("COMMIT");
        const LedgerSnapshot third = reader.read();
        QCOMPARE(third.cash.size(), std::size_t(2));
        // A new connection after the failure: its versions never match the old one's.
        QVERIFY(third.version != second.version);
    }

    void locked_database_reaches_the_caller() {
        PortfolioStore store(file(), 50ms);
        store.add_trade("MLCF", "BUY", 10, 10, 0, "", ago(5));
        SQLite::Database other(file().string(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                 store.add_trade("OGDC", "BUY", 1, 1, 0, "", ago(1)));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.add_cash(10, "DEPOSIT"));
        // Reading fails as loudly as writing does: returning an empty list here would look like a
        // portfolio without holdings. Opening a further store on the locked file must fail in the
        // same way.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.holdings());
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, PortfolioStore(file(), 50ms));
        // Validation still answers first, without touching the file.
        QCOMPARE(validation_message([&] { store.add_trade("", "BUY", 1, 1); }),
                 QString("Symbol, BUY/SELL, quantity and price are required."));
        other.exec("ROLLBACK");
        // Once released, the refused writes left nothing behind and the store works again.
        QCOMPARE(store.all_trades().size(), std::size_t(1));
        QVERIFY(store.cash_entries().empty());
        store.add_cash(10, "DEPOSIT");
        // The buy of 10 × 10 and the new deposit of 10 give -90. The deposit refused during the
        // lock is not in it, or the balance would be -80.
        QVERIFY_NEAR(store.cash_balance(), -90.0);
    }

    void file_that_is_not_a_database_reaches_the_caller() {
        fs::create_directories(file().parent_path());
        const std::string junk(4096, 'x');
        std::ofstream(file(), std::ios::binary) << junk;
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, PortfolioStore{file()});
        // The failed opening must not turn the foreign file into a new ledger, since its content
        // may be something the user still wants.
        QCOMPARE(fs::file_size(file()), std::uintmax_t(junk.size()));  // left as it was

        // Damage after the store was made shows on the next call.
        const fs::path good = file().parent_path() / "other.db";
        PortfolioStore store(good);
        // The store object was built while the file was sound, so the checks made at construction
        // cannot help here. Each later call has to report the damage itself, for reading and for
        // writing.
        std::ofstream(good, std::ios::binary | std::ios::trunc) << junk;
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.cash_balance());
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.add_cash(1, "DEPOSIT"));
    }

    void vanished_file_is_an_error_not_an_empty_portfolio() {
        PortfolioStore store(file());
        store.add_cash(100, "DEPOSIT");
        fs::remove(file());
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.cash_balance());
        // Opening a missing path with SQLite's create flag would make a new, empty file and a
        // balance of zero. The call has to fail and leave the path empty, so that a lost ledger is
        // noticed.
        QVERIFY(!fs::exists(file()));
    }
};

QTEST_GUILESS_MAIN(TestPortfolioStore)
#include "test_portfolio_store.moc"
