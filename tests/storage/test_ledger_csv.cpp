// Trades and cash in and out as CSV: the round trip through an empty ledger, the files
// spreadsheets write, each row's verdict, and an import that fails half-way writing nothing.
// Real SQLite files in a temporary folder, the program clock pinned.

#include "core/clock.h"
#include "core/csv.h"
#include "core/numbers.h"
#include "storage/ledger_csv.h"
#include "storage/portfolio_store.h"
#include "test_support.h"

#include <SQLiteCpp/Database.h>

#include <QtTest>

#include <random>

namespace fs = std::filesystem;

namespace {

using Kind = ImportVerdict::Kind;

// Turns a verdict into one line of text, so that a failed comparison prints the row number or the
// reason instead of an enum value. The return after the switch covers a value outside the
// enumerators.
QString describe(const ImportVerdict& verdict) {
    switch (verdict.kind) {
        case Kind::fresh:
            return QStringLiteral("new");
        case Kind::duplicate:
            return QStringLiteral("duplicate of %1").arg(verdict.duplicate_of);
        case Kind::refused:
            return QStringLiteral("refused: ") + QString::fromStdString(verdict.reason);
    }
    return {};
}

QStringList describe_all(const std::vector<ImportVerdict>& verdicts) {
    QStringList texts;
    for (const ImportVerdict& verdict : verdicts)
        texts << describe(verdict);
    return texts;
}

// Gives the message of a refused file, or "<read>" when nothing was thrown, so a file that is
// wrongly accepted fails the comparison with a visible text. Exceptions of other types pass
// through to the test.
QString error_of(std::string_view bytes) {
    try {
        read_ledger_csv(bytes);
    } catch (const LedgerCsvError& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("<read>");
}

}  // namespace

// QTest runs init and cleanup around each test function, and around each data row of a data-driven
// one, so ledgers never carry over. A store is a local of its test and is therefore closed before
// cleanup deletes the folder beneath it.
class TestLedgerCsv : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _tmp;
    std::shared_ptr<FixedClock> _clock;
    fs::path path(const std::string& name) const {
        return fs::path(_tmp->path().toStdString()) / name;
    }

private slots:
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        // Noon is given in local time and then converted, so the CSV times, which carry no zone,
        // compare the same way wherever the test runs. A row at 12:01 on this day is one minute in
        // the future.
        _clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0), Qt::LocalTime).toUTC());
        set_clock(_clock);
    }
    void cleanup() {
        // QTest calls cleanup after a failed test too, so the pinned clock does not outlast the
        // test that set it.
        set_clock(nullptr);
        _tmp.reset();
    }

    void round_trip_through_an_empty_ledger_keeps_every_figure() {
        // Fixed seeds let a failing ledger be built again. The folder is shared by the three
        // passes, so the database names carry the seed, while the CSV files are simply
        // overwritten.
        for (const unsigned seed : {1u, 7u, 2026u}) {
            const fs::path original_file = path("original-" + std::to_string(seed) + ".db");
            PortfolioStore original(original_file);
            std::mt19937 random(seed);
            std::map<std::string, double> held;
            const std::vector<std::string> symbols{"HBL", "OGDC", "MLCF", "ENGRO", "LUCK"};
            for (int i = 0; i < 300; ++i) {
                // Integer division gives three neighbouring steps the same time: i = 0 to 2 fall
                // at 09:30, i = 3 to 5 at 10:30. Trades with equal times must keep their order
                // through the file, or a sell could come before the buy that covers it.
                const QDateTime when =
                    QDateTime(QDate(2024, 1, 1), QTime(9, 30)).addSecs(3600LL * (i / 3));
                const std::string& symbol = symbols[random() % symbols.size()];
                // Dividing by 997 gives prices from 10 to about 110.3 with long decimal
                // expansions, so an export that rounded its figures would show up in the totals
                // compared below.
                const double price = 10.0 + (random() % 100000) / 997.0;
                const double fees = (random() % 5000) / 33.0;
                if (random() % 10 == 0) {
                    // About one step in ten is a cash entry. Its note holds a comma, quotes and a
                    // line break, the characters that force a CSV field to be quoted and its
                    // quotes doubled.
                    original.add_cash((random() % 1000000) / 7.0,
                                      random() % 3 == 0 ? "WITHDRAW" : "DEPOSIT",
                                      "cash, \"quoted\"\nnote " + std::to_string(i));
                    continue;
                }
                if (held[symbol] > 1 && random() % 3 == 0) {
                    // Sells 1 to 100 percent of the holding, cut down to two decimals. With 50.37
                    // held and a draw of 40, 41 percent is 20.6517 and the sale is 20.65. Rounding
                    // to nearest instead could ask for more than is held, which the ledger
                    // refuses.
                    const double quantity =
                        std::floor(held[symbol] * ((random() % 100) + 1) / 100.0 * 100) / 100;
                    if (quantity <= 0)
                        continue;
                    held[symbol] -= quantity;
                    original.add_trade(symbol, "SELL", quantity, price, fees, "=SUM(A1:A2)", when);
                } else {
                    const double quantity = 1 + (random() % 100000) / 100.0;
                    held[symbol] += quantity;
                    original.add_trade(symbol, "BUY", quantity, price, fees, "ü, ; note", when);
                }
            }
            const fs::path trades_csv = path("trades.csv");
            const fs::path cash_csv = path("cash.csv");
            write_csv_file(trades_csv, trade_export_rows(original.all_trades()));
            write_csv_file(cash_csv, cash_export_rows(original.cash_entries()));
            const std::string trades_bytes = read_file_bytes(trades_csv);
            QVERIFY(trades_bytes.rfind(UTF8_BOM, 0) == 0);
            QVERIFY(trades_bytes.find("\r\n") != std::string::npos);
            // The byte order mark takes the first three bytes, so the header starts at 3. The 48
            // characters are the 44 of the header, its CR LF, and the "1," that opens the first
            // row.
            QVERIFY(trades_bytes.substr(3, 48) ==
                    "id,time,symbol,side,quantity,price,fees,note\r\n1,");

            PortfolioStore copy(path("copy-" + std::to_string(seed) + ".db"));
            const LedgerCsv trades = read_ledger_csv(trades_bytes);
            const LedgerCsv cash = read_ledger_csv(read_file_bytes(cash_csv));
            QCOMPARE(trades.kind, LedgerCsv::Kind::trades);
            QCOMPARE(cash.kind, LedgerCsv::Kind::cash);
            // The rows are judged as they build up in an empty ledger, so a sell passes only if
            // the buys before it in the file have already been counted.
            for (const ImportVerdict& verdict : copy.import_trades(trades.trades))
                QCOMPARE(describe(verdict), QStringLiteral("new"));
            for (const ImportVerdict& verdict : copy.import_cash(cash.cash))
                QCOMPARE(describe(verdict), QStringLiteral("new"));

            QCOMPARE(copy.cash_balance(), original.cash_balance());
            const auto a = original.holdings();
            const auto b = copy.holdings();
            // The sizes must match before the loop, which indexes both lists by the length of the
            // first. Comparing by position also requires the same order of symbols.
            QCOMPARE(b.size(), a.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                QCOMPARE(b[i].symbol, a[i].symbol);
                QCOMPARE(b[i].quantity, a[i].quantity);
                QCOMPARE(b[i].cost, a[i].cost);
            }
            const auto ra = original.realized_performance();
            const auto rb = copy.realized_performance();
            QCOMPARE(rb.size(), ra.size());
            for (std::size_t i = 0; i < ra.size(); ++i) {
                QCOMPARE(rb[i].symbol, ra[i].symbol);
                QCOMPARE(rb[i].realized_pl, ra[i].realized_pl);
                QCOMPARE(rb[i].proceeds, ra[i].proceeds);
            }
            // A note a spreadsheet would run is written defused and reads back as it was.
            QVERIFY(trades_bytes.find(",'=SUM(A1:A2)\r\n") != std::string::npos);
            // The defused form has an apostrophe between the comma and the equals sign, so finding
            // ",=SUM" anywhere would mean that a note went out as a live formula.
            QVERIFY(trades_bytes.find(",=SUM") == std::string::npos);
            const std::vector<Trade> original_trades = original.all_trades();
            const std::vector<Trade> copied_trades = copy.all_trades();
            for (std::size_t i = 0; i < original_trades.size(); ++i)
                QCOMPARE(copied_trades[i].note, original_trades[i].note);
            QCOMPARE(copy.cash_entries().front().note, original.cash_entries().front().note);

            // The same file again: every row is a duplicate of the row it made.
            const std::vector<ImportVerdict> again = copy.import_trades(trades.trades);
            // The copy started empty, so its first trade has id 1, and the first row of the file
            // has to name it. The unchanged trade count then shows that duplicates are reported
            // but not stored.
            QCOMPARE(again.front().kind, Kind::duplicate);
            QCOMPARE(again.front().duplicate_of, 1LL);
            QCOMPARE(copy.all_trades().size(), original.all_trades().size());
        }
    }

    void reads_what_spreadsheets_write_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");  // per row: symbol|quantity|time|verdict
        const QByteArray bom = QByteArray::fromStdString(std::string(UTF8_BOM));
        QTest::newRow("bom, crlf, iso") << (bom +
                                            "ID,Time,Symbol,Side,Quantity,Price,Fees,Note\r\n"
                                            "9,2024-05-01T14:30:00,hbl,buy,100,10,2,x\r\n")
                                        << QStringList{"HBL|100|2024-05-01T14:30:00|new"};
        // The id and fees columns may be missing, and a date without a time is read as midnight.
        QTest::newRow("no bom, lf, no id, no fees")
            << QByteArray("time,symbol,side,quantity,price\n2024-05-01,OGDC,BUY,5,1.5\n")
            << QStringList{"OGDC|5|2024-05-01T00:00:00|new"};
        // Slashed dates are read day first, so 15/03/2024 is 15 March. A comma counts as grouping
        // only where it fits: "1,250" gives 1250, but "1,5" is refused rather than read as 15 or
        // 1.5. A row refused this early shows quantity 0 and no time.
        QTest::newRow("semicolons, day first, grouped numbers")
            << QByteArray(
                   "Time;SYMBOL;Side;Quantity;Price;Fees\r\n"
                   "15/03/2024 14:30;LUCK;BUY;\"1,250\";\"1,234.50\";0\r\n"
                   "1/4/2024;LUCK;SELL;1,5;900;0\r\n")
            << QStringList{"LUCK|1250|2024-03-15T14:30:00|new",
                           "LUCK|0||refused: The quantity “1,5” is not a number."};
        // The formula in the symbol column is kept as plain text and put in upper case, and its
        // inner quotes survive because the field does not begin with one. "=1+1" is not evaluated,
        // so it is no number.
        QTest::newRow("quoted separators and line breaks, formula as text")
            << QByteArray(
                   "time,symbol,side,quantity,price,note\n"
                   "2024-05-01T10:00,=HYPERLINK(\"x\"),BUY,1,2,\"a, b\nc\"\n"
                   "2024-05-01T11:00,MLCF,BUY,=1+1,2,x\n")
            << QStringList{"=HYPERLINK(\"X\")|1|2024-05-01T10:00:00|new",
                           "MLCF|0||refused: The quantity “=1+1” is not a number."};
        // A refused row leaves the running holding alone: after buying 10, the sell of 11 is
        // refused, and the sell of 10 a day later still passes. That oversized sell shows its time
        // because it failed only against the holdings, while rows that fail their own field checks
        // show none.
        QTest::newRow("store's checks, holdings, the future")
            << QByteArray(
                   "time,symbol,side,quantity,price,fees\n"
                   "2024-05-01,HBL,BUY,10,100,0\n"
                   "2024-05-02,HBL,SELL,11,100,0\n"
                   "2024-05-03,HBL,SELL,10,100,0\n"
                   "2026-06-15T12:01:00,HBL,BUY,1,1,0\n"
                   "2024-05-01,HBL,HOLD,1,1,0\n"
                   "2024-05-01,HBL,BUY,1,1,-1\n"
                   "01.05.2024,HBL,BUY,1,1,0\n")
            << QStringList{
                   "HBL|10|2024-05-01T00:00:00|new",
                   "HBL|11|2024-05-02T00:00:00|refused: Sells more shares than are held at that "
                   "time.",
                   "HBL|10|2024-05-03T00:00:00|new",
                   "HBL|1||refused: Transaction date and time cannot be in the "
                   "future.",
                   "HBL|1||refused: Symbol, BUY/SELL, quantity and price are required.",
                   "HBL|1||refused: Fees / taxes cannot be negative.",
                   "HBL|1||refused: Enter a valid transaction date and time."};
    }
    void reads_what_spreadsheets_write() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        const LedgerCsv csv = read_ledger_csv(bytes.toStdString());
        // Judges against an empty list of existing trades and needs no store, so nothing is
        // written here.
        const std::vector<ImportVerdict> verdicts = judge_trade_import({}, csv.trades);
        QStringList actual;
        for (std::size_t i = 0; i < verdicts.size(); ++i) {
            // A verdict can come back without a symbol when its row is refused early. The symbol
            // from the file then stands in, in upper case, so that the expected texts look alike
            // for accepted and refused rows.
            const std::string symbol = verdicts[i].symbol.empty()
                                           ? to_upper_ascii(csv.trades[i].symbol)
                                           : verdicts[i].symbol;
            actual << QStringLiteral("%1|%2|%3|%4")
                          .arg(QString::fromStdString(symbol))
                          .arg(csv.trades[i].quantity)
                          .arg(QString::fromStdString(verdicts[i].occurred_at),
                               describe(verdicts[i]));
        }
        QCOMPARE(actual, expected);
    }

    void whole_file_refusals_name_the_fault() {
        // These faults make read_ledger_csv throw for the whole file, whereas a bad row only gets
        // its own refused verdict later.
        QCOMPARE(error_of("time,symbol,side,price\n2024-05-01,HBL,BUY,1\n"),
                 QStringLiteral("The file has no “quantity” column."));
        // Missing columns are gathered into one message. Symbol and Side are found despite their
        // capitals and the semicolon between them.
        QCOMPARE(error_of("Symbol;Side\n"),
                 QStringLiteral("The file has no “time”, “quantity” and “price” columns."));
        // A type column marks the file as cash, so the fault named is the missing amount and not
        // the trade columns.
        QCOMPARE(error_of("time,type\n2024-05-01,DEPOSIT\n"),
                 QStringLiteral("The file has no “amount” column."));
        QVERIFY(error_of("time,symbol,side,quantity,price\n2024-05-01,HBL,BUY,1,1\n"
                         "2024-05-02,\"caf\xe9\",BUY,1,1\n")
                    .startsWith(QStringLiteral("Line 3 is not UTF-8 text.")));
        QCOMPARE(error_of(""), QStringLiteral("The file is empty."));
        QCOMPARE(error_of("time,symbol,side,quantity,price\r\n"),
                 QStringLiteral("The file holds no trades."));
        // The line of a row counts the line breaks inside quoted fields before it.
        const LedgerCsv csv = read_ledger_csv(
            "time,symbol,side,quantity,price,note\n2024-05-01,A,BUY,1,1,\"x\ny\"\n\n"
            "2024-05-01,B,BUY,1,1,z\n");
        QCOMPARE(csv.trades.size(), std::size_t{2});
        QCOMPARE(csv.trades[0].line, 2);
        QCOMPARE(csv.trades[1].line, 5);
    }

    void duplicates_name_the_existing_trade_and_cash_is_judged_too() {
        PortfolioStore store(path("ledger.db"));
        store.add_trade("HBL", "BUY", 10, 100, 5, "", "2024-05-01T10:00:00");
        const long long second = store.add_trade("HBL", "BUY", 3, 90, 0, "", "2024-05-02T10:00:00");
        // No time is passed, yet the deposit row dated 2026-06-15T12:00:00 further down is its
        // duplicate, so the entry gets its time from the pinned clock.
        store.add_cash(500, "DEPOSIT");
        const LedgerCsv trades = read_ledger_csv(
            "time,symbol,side,quantity,price,fees,note\n"
            "02/05/2024 10:00,hbl,BUY,3,90,7,other fees and note\n"
            "2024-05-02T10:00:00,HBL,SELL,3,90,0,\n"
            "2024-05-01T12:00:00,HBL,SELL,11,90,0,\n");
        // The first row matches on time, symbol, side, quantity and price, and its different fees
        // and note do not make it new. The second differs only in side and is new. The third falls
        // at noon on 1 May, when only the first 10 shares are held, so selling 11 is refused.
        QCOMPARE(describe_all(judge_trade_import(store.all_trades(), trades.trades)),
                 (QStringList{QStringLiteral("duplicate of %1").arg(second), "new",
                              "refused: Sells more shares than are held at that time."}));
        // A sell dated before the ledger's own sell of the same shares.
        store.add_trade("HBL", "SELL", 13, 95, 0, "", "2024-05-10T10:00:00");
        const LedgerCsv backdated = read_ledger_csv(
            "time,symbol,side,quantity,price\n2024-05-05,HBL,SELL,2,99\n"
            "2024-05-06,HBL,BUY,2,98\n2024-05-07,HBL,SELL,2,97\n");
        // The ledger holds 13 shares and sells 13 on 10 May. Selling 2 on 5 May would leave 11 for
        // that sale, so it is refused. Buying 2 on 6 May makes 15, and selling 2 the next day
        // returns to 13, so both pass. Rows are judged in file order, and a later buy does not
        // rescue an earlier sell.
        QCOMPARE(describe_all(judge_trade_import(store.all_trades(), backdated.trades)),
                 (QStringList{"refused: Would leave a later sell with more shares than are held.",
                              "new", "new"}));
        const LedgerCsv cash = read_ledger_csv(
            "TIME;TYPE;AMOUNT;NOTE\n2026-06-15T12:00:00;deposit;500;\n"
            "2026-06-15T12:00:00;WITHDRAW;-500;\n2024-01-01;BONUS;5;\n2024-01-01;DEPOSIT;0;\n");
        // A withdrawal may be written with a minus sign, so -500 passes, while an amount of 0 is
        // refused. The lower-case "deposit" still matches the stored entry.
        QCOMPARE(
            describe_all(judge_cash_import(store.cash_entries(), cash.cash)),
            (QStringList{"duplicate of 1", "new", "refused: The type must be DEPOSIT or WITHDRAW.",
                         "refused: Enter an amount greater than zero."}));
    }

    void failure_mid_import_writes_nothing() {
        const fs::path file = path("ledger.db");
        PortfolioStore store(file);
        store.add_trade("HBL", "BUY", 10, 100, 0, "", "2024-05-01T10:00:00");
        {
            // The third new row hits a full disk, as far as the ledger can tell.
            SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
            // RAISE(ABORT) undoes only the failing statement and leaves earlier inserts of an open
            // transaction in place. AAA and BBB are therefore gone afterwards only if the import
            // itself rolls back. The inner scope closes this second connection before the import
            // starts.
            db.exec(
                "CREATE TRIGGER fail_third BEFORE INSERT ON trades WHEN NEW.symbol = 'CCC' "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        }
        const LedgerCsv csv = read_ledger_csv(
            "time,symbol,side,quantity,price\n2024-05-02,AAA,BUY,1,1\n2024-05-02,BBB,BUY,1,1\n"
            "2024-05-02,CCC,BUY,1,1\n2024-05-02,DDD,BUY,1,1\n");
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, store.import_trades(csv.trades));
        // Only the HBL trade from before the import remains: AAA and BBB were undone along with
        // the failing CCC.
        QCOMPARE(store.all_trades().size(), std::size_t{1});
    }
};

// Runs the tests under a QCoreApplication without any GUI. Q_OBJECT is used in a .cpp file here,
// so the generated .moc file has to be included after the class.
QTEST_GUILESS_MAIN(TestLedgerCsv)
#include "test_ledger_csv.moc"
