// The Portfolio page offscreen over a real ledger in a temporary folder: its figures, tables,
// flows and errors, its two forms and its two charts; and once inside the main window.

#include "analysis/day_pl.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "fit_check.h"
#include "storage/portfolio_backups.h"
#include "storage/portfolio_store.h"
#include "test_support.h"
#include "ui/dialogs/cash_dialog.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "ui/dialogs/restore_backup_dialog.h"
#include "ui/dialogs/trade_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/theme.h"
#include "ui/widgets/kpi_card.h"
#include "ui/widgets/my_stocks_panel.h"
#include "ui/widgets/portfolio_charts.h"
#include "workers/market_worker.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <cmath>
#include <memory>

namespace fs = std::filesystem;

// Qt Test carries the columns of a data table in QVariant, so the form-answer type must be known
// to the meta-type system before addColumn<TradeEntry> and QFETCH can use it in the refused-trades
// test. The macro has to stand at global scope, which is why it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(TradeEntry)

namespace {
// Holds copies of a message box's texts rather than a pointer, because take_boxes deletes the box
// itself as soon as it has read it.
struct Box {
    QString title;
    QString text;
};

// The message boxes the page has opened since the last call, oldest first; they are closed.
std::vector<Box> take_boxes(QWidget& page) {
    // The search covers the whole tree of children, so pass the widget that owns the boxes: the
    // page for the page's own flows, the dialog when a save was given the dialog as its parent.
    // findChildren returns its own list, so deleting a box does not disturb the loop. Since the
    // boxes are gone afterwards, a second call reports just what was opened in between, and an
    // unanswered question box would be swallowed too.
    std::vector<Box> boxes;
    for (QMessageBox* box : page.findChildren<QMessageBox*>()) {
        boxes.push_back({box->windowTitle(), box->text()});
        delete box;
    }
    return boxes;
}

// Price and change are JSON values so that a test can hand over a number, a text such as
// "1,250.50" or "--", or null, as a market frame may hold. A null change leaves the "Change %" key
// out of the row altogether; leaving the argument out gives a change of 0.
MarketRow market_row(const std::string& symbol, const nlohmann::ordered_json& current,
                     const nlohmann::ordered_json& change = 0.0) {
    MarketRow row{{"Symbol", symbol}, {"Current", current}};
    if (!change.is_null())
        row["Change %"] = change;
    return row;
}

QString cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Unlike cell(), this needs the item to exist; check the row count or the cell's text first.
QColor cell_colour(const QTableWidget* table, int row, int column) {
    return table->item(row, column)->foreground().color();
}

QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << cell(table, r, column);
    return texts;
}

// Asks the model the view is showing, so the row is the row on screen in the current sort and
// filter, not the order in which trades were added. For a position outside the model the index is
// invalid and the text is empty.
QString view_cell(const QTableView* view, int row, int column) {
    return view->model()->index(row, column).data().toString();
}

QStringList view_column(const QTableView* view, int column) {
    QStringList texts;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        texts << view_cell(view, r, column);
    return texts;
}

// Keeps the order of the entries, so a comparison with a list checks the sort as well as the
// membership.
QStringList symbols_of(const std::vector<PerformanceEntry>& entries) {
    QStringList symbols;
    for (const PerformanceEntry& entry : entries)
        symbols << entry.symbol;
    return symbols;
}

// The widget need not be shown for this. It is given its size first, and the image has the same
// size, so a pixel at (x, y) is the widget's own coordinate and the pixel tests can work from the
// chart's margins. Whatever the widget leaves unpainted stays opaque black, which the colour tests
// rely on to tell paint from nothing.
QImage render(QWidget& widget, int width, int height) {
    widget.resize(width, height);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Only what the widget paints itself, over black: no window background.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A form answer handed to the page instead of a modal form.
TradeEntry trade_entry(const QString& symbol, const QString& side, double quantity, double price,
                       double fees = 0.0, const QString& note = QString(),
                       const QString& when = QStringLiteral("2024-05-01T14:30:00")) {
    // The default time is a fixed moment in the past, so the page's check against future times
    // does not refuse an entry unless the test passes its own time. Symbol and side are handed on
    // untouched, which lets tests send " mlcf " or "HOLD".
    return TradeEntry{symbol, side, quantity, price, fees, note, when};
}

// A Thursday, 11:00 PKT.
const QDate kTradingDay(2026, 3, 12);
// Pakistan time is five hours ahead of UTC, so 06:00 UTC is 11:00 there. Trades placed at 10:00
// PKT of the same day therefore lie an hour in the past of the fixed clock.
QDateTime trading_morning() {
    return QDateTime(kTradingDay, QTime(6, 0), QTimeZone::utc());
}
// The stored (local) time of `hour` PKT, `days` from the trading day.
std::string pkt_time(int days, int hour) {
    // The ledger holds local times without a zone, so the moment is built in PKT and then turned
    // into the machine's zone. That keeps the tests on the right trading day wherever they run:
    // pkt_time(-1, 10) is 10:00 PKT on 11 March, which a machine on UTC stores as
    // 2026-03-11T05:00:00.
    return QDateTime(kTradingDay.addDays(days), QTime(hour, 0), pkt_zone())
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

// Takes the dialog's button box with its standard Save button; a dialog without one would end in a
// null dereference here.
QPushButton* save_button(QDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
}

// The question box the page has open, none when there is none.
QMessageBox* open_question(QWidget& page) {
    // Both conditions matter: notices such as "Please select a transaction row first." are message
    // boxes as well but carry another icon, and a box already answered may still be a child of the
    // page while it waits for its deferred deletion.
    for (QMessageBox* box : page.findChildren<QMessageBox*>()) {
        if (box->icon() == QMessageBox::Question && box->isVisible())
            return box;
    }
    return nullptr;
}

// Answers the open question with Delete or Cancel, and waits for the delete job; false when no
// question is open. The closed box is gone afterwards.
bool answer_question(PortfolioPage& page, bool yes) {
    // The pointer must not be used after the click, because the deletion of the closed box is
    // forced two lines below.
    QMessageBox* box = open_question(page);
    if (box == nullptr)
        return false;
    box->button(yes ? QMessageBox::Yes : QMessageBox::Cancel)->click();
    // A deferred delete is handled by an event loop, and the test is not inside one here. Sending
    // these events by hand removes the closed box now, so that a following take_boxes or
    // open_question does not find it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After Cancel no job was started, so the condition holds at once. After Delete the job runs
    // off the GUI thread and the wait lets its result arrive; a timeout also gives false.
    return wait_until([&] { return !page.delete_busy(); });
}

// A ledger of a deposit, a buy of FFC, a buy of HBL and a withdrawal, at set times.
void fill_small_ledger(const fs::path& db) {
    // The store is opened first because the raw INSERT below needs its tables. Newest first, the
    // history reads: withdrawal (row 0), HBL (row 1), FFC (row 2), deposit (row 3). The cash comes
    // to 20,000 - 1,500 - 3,000 - (100 x 120.125 + 5) = 3,482.50, which the card shows as PKR
    // 3,482. Several tests below depend on these rows and this sum.
    PortfolioStore ledger(db);
    ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "", std::string("2024-05-01T10:00:00"));
    ledger.add_trade("HBL", "BUY", 100, 120.125, 5.0, "dip", std::string("2024-05-02T10:00:00"));
    // Cash entries go in by SQL because they need set times. A withdrawal is stored as a negative
    // amount, as the page stores it, and its kind is kept beside it.
    SQLite::Database sql(db.string(), SQLite::OPEN_READWRITE);
    sql.exec(
        "INSERT INTO cash_ledger (occurred_at, amount, kind, note) VALUES "
        "('2024-04-30T09:00:00', 20000, 'DEPOSIT', 'salary'), "
        "('2024-05-03T09:00:00', -1500, 'WITHDRAW', '')");
}

// Counts just the copies marked as made before a delete. The copy a page makes after opening is in
// the same list and would otherwise upset the expected numbers.
std::size_t before_delete_copies(const fs::path& db) {
    std::size_t copies = 0;
    for (const LedgerBackup& backup : list_backups(db))
        copies += backup.before_delete ? 1 : 0;
    return copies;
}

// Compared word for word with the end of the delete question, so a change of the page's wording
// must be made here too.
const QString kUndoHint = QStringLiteral(
    "Ctrl+Z on this page puts it back while the program runs. A copy of the ledger as it is now "
    "is kept in the backups folder first.");

// Used for BUY and SELL in the history as well as for results: a buy is drawn in the gain colour
// and a sell in the loss colour.
const QColor kGain(QStringLiteral("#22c55e"));
const QColor kLoss(QStringLiteral("#ef4444"));
}  // namespace

// Qt Test runs the private slots, calling init before and cleanup after a test function or one row
// of its data table, so each run starts from an empty temporary folder. A slot named after a test
// with "_data" added fills that test's table. The tests drive the page through its public widgets
// and methods; the prompts set by answer_trades and answer_cash stand where a modal form would
// block the test.
class TestPortfolioPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;
    // Tests over a lone page use this ledger. The tests with a MainWindow work on the ledger named
    // by app_paths() instead.
    fs::path _db;

    // A page whose first read of the ledger has arrived and whose backup after open has ended,
    // so that a test taking the ledger's lock never races the backup's read of it.
    std::unique_ptr<PortfolioPage> make_page(
        std::chrono::milliseconds busy = PORTFOLIO_BUSY_TIMEOUT) {
        // The timeout says how long the page waits for a ledger another program holds; tests that
        // hold the lock pass 100 or 200 ms so that the refusal comes quickly. The results of the
        // two waits are not checked here, which lets the damaged-ledger test build a page whose
        // read fails.
        auto page = std::make_unique<PortfolioPage>(nullptr, _db, busy);
        page->resize(1400, 800);
        settle(*page);
        wait_until([&] { return !page->backup_busy(); });
        return page;
    }
    // Waits for the page's read of the ledger (off the GUI thread) to end.
    static bool settle(PortfolioPage& page) {
        // False means the wait timed out, so wrap the call in QVERIFY where the next line depends
        // on what was read. It must follow anything that may have started a read, since the cards
        // and tables change once the read has arrived.
        return wait_until([&] { return !page.ledger_busy(); });
    }
    // A refresh, then the read it may start.
    static bool refreshed(PortfolioPage& page) {
        // The read, if there is one, is started inside refresh_view, so waiting afterwards cannot
        // miss it; if none was needed, the wait ends at once.
        page.refresh_view();
        return settle(page);
    }

    // Answers the page's next trade forms with `entries` in turn, recording what each was shown.
    struct TradeAnswers {
        // Shared between the test and the prompt kept by the page: the test can put in new answers
        // and read what was shown without setting the prompt again. An entry of nullopt means
        // Cancel, and in `shown` nullopt means the form was opened without a trade to start from.
        // `shown` keeps copies, because the pointer handed to the prompt is the page's.
        std::vector<std::optional<TradeEntry>> entries;
        QStringList titles;
        std::vector<std::optional<Trade>> shown;
    };
    // Each form is answered with the next entry (none: Cancel), saved once; a refused save
    // would leave the form open, where the answer then cancels.
    static void answer_trades(PortfolioPage& page, std::shared_ptr<TradeAnswers> answers) {
        // The title and the trade are recorded before the answers are looked at, so a form that is
        // opened with no answer left is still seen, and cancelled. The shared pointer is captured
        // by value because the page keeps the function after answer_trades has returned.
        page.set_trade_prompt([answers](QWidget*, const QString& title, const Trade* trade,
                                        const PortfolioPage::TradeSave& save) {
            answers->titles << title;
            answers->shown.push_back(trade ? std::optional<Trade>(*trade) : std::nullopt);
            if (answers->entries.empty())
                return;
            auto entry = answers->entries.front();
            // Taken off the list before saving, so a second form gets the next answer rather than
            // this one again.
            answers->entries.erase(answers->entries.begin());
            // The first argument is the parent for a message box about a refused save. With null
            // the box belongs to the page, where take_boxes(*page) finds it.
            if (entry)
                save(nullptr, *entry);
        });
    }
    static void answer_cash(PortfolioPage& page, std::optional<CashEntryInput> entry) {
        // The entry is captured by value and is not used up: each later manage_cash gives the same
        // answer until answer_cash is called again. Nullopt closes the form without saving.
        page.set_cash_prompt([entry](QWidget*, const PortfolioPage::CashSave& save) {
            if (entry)
                save(nullptr, *entry);
        });
    }

private slots:
    void init() {
        // The folder comes first, as the ledger's path is built from it. The path is only named
        // here; a test that wants trades in it opens a store on it before making the page.
        _root = std::make_unique<TemporaryDataRoot>();
        _db = _root->path() / "ledger" / "portfolio_v2.db";
    }
    void cleanup() {
        // Run after a failed test too, so a fixed clock set by one test does not reach the next,
        // even when a QCOMPARE returned early. The test's page is local to the test and is gone by
        // the time the folder is removed.
        set_clock(nullptr);
        _root.reset();
    }

    // ---- figures ----------------------------------------------------------------------------

    void empty_ledger_shows_zero_figures() {
        // Results carry a sign even at zero ("PKR +0"), while amounts such as value, cash and
        // invested do not ("PKR 0"). The difference is deliberate in the expected texts and comes
        // from the two formatting functions tested below.
        auto page = make_page();
        QCOMPARE(page->value_card->value(), QStringLiteral("PKR 0"));
        QCOMPARE(page->value_card->detail(), QStringLiteral("0 open holdings"));
        QCOMPARE(page->today_card->value(), QStringLiteral("PKR +0"));
        QCOMPARE(page->total_card->value(), QStringLiteral("PKR +0"));
        QCOMPARE(page->total_card->detail(), QStringLiteral("Open +0 • Realized +0"));
        QCOMPARE(page->cash_card->value(), QStringLiteral("PKR 0"));
        QCOMPARE(page->invested_card->value(), QStringLiteral("PKR 0"));
        QCOMPARE(page->table->rowCount(), 0);
        QVERIFY(page->allocation_chart->values().empty());
        // Tab 2 is the transaction history. It is filled while it is shown, so its count and rows
        // can be read only after switching to it.
        page->tabs->setCurrentIndex(2);
        QCOMPARE(page->count_label->text(), QStringLiteral("0 transactions"));
        QCOMPARE(page->transactions_table->model()->rowCount(), 0);
        for (const auto& [view, entries] : page->performance_sets())
            QVERIFY2(entries.empty(), qPrintable(view));
    }

    void cards_total_open_and_realised_results() {
        {
            // The inner scope closes this store before the page opens the same file. HBL costs 100
            // x 10 + 20 = 1,020, or 10.20 a share with the fee in it; the 40 sold bring 40 x 12 -
            // 6 = 474 against a cost of 408, a realised 66.
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 10.0, 20.0, "", std::string("2024-05-01T10:00:00"));
            ledger.add_trade("HBL", "SELL", 40, 12.0, 6.0, "", std::string("2024-05-02T10:00:00"));
            ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "", std::string("2024-05-03T10:00:00"));
        }
        auto page = make_page();
        // HBL: 60 left at 10.20 (612), now at 9 after +12.5%; FFC not in the frame.
        page->update_market({market_row("HBL", 9.0, 12.5), market_row("OGDC", 100.0)});
        // A holding without a price in the frame is valued at its cost: 60 x 9 + 10 x 300 = 3,540.
        // That gives FFC no open result, so the open -72 is HBL's alone: 540 - 612.
        QCOMPARE(page->value_card->value(), QStringLiteral("PKR 3,540"));
        QCOMPARE(page->value_card->detail(), QStringLiteral("2 open holdings"));
        // The previous close is worked out from the change, 9 / 1.125 = 8.
        QCOMPARE(page->today_card->value(), QStringLiteral("PKR +60"));  // 60 x (9 - 8)
        QCOMPARE(page->total_card->value(), QStringLiteral("PKR -6"));   // -72 open, +66 realised
        QCOMPARE(page->total_card->detail(), QStringLiteral("Open -72 • Realized +66"));
        // Cash moves by trades as well as by deposits: -1,020 + 474 - 3,000 = -3,546. With no
        // deposit in the ledger it simply stands below zero.
        QCOMPARE(page->cash_card->value(), QStringLiteral("PKR -3,546"));
        QCOMPARE(page->cash_card->detail(), QStringLiteral("Available balance"));
        QCOMPARE(page->invested_card->value(), QStringLiteral("PKR 3,612"));
        QCOMPARE(page->invested_card->detail(), QStringLiteral("Average-cost basis"));

        // An empty frame keeps the prices it had.
        page->update_market({});
        QCOMPARE(page->today_card->value(), QStringLiteral("PKR +60"));
    }

    void whole_rupee_texts_data() {
        // One value goes through both functions, whole_rupees for amounts and signed_whole_rupees
        // for results. They must round alike, or one figure would read differently on two cards.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("with_sign");
        QTest::newRow("zero") << 0.0 << "0"
                              << "+0";
        // The sign is that of the value as shown: a loss that shows as 0 has no minus.
        QTest::newRow("small loss shows as zero") << -0.3 << "0"
                                                  << "+0";
        QTest::newRow("a loss of a rupee") << -0.6 << "-1"
                                           << "-1";
        // 2.5 and 3.5 lie halfway between two whole numbers, and the tie goes to the even one: 2
        // and 4. Ordinary rounding away from zero would give 3 and 4, so the pair tells the two
        // rules apart.
        QTest::newRow("half to even down") << 2.5 << "2"
                                           << "+2";
        QTest::newRow("half to even up") << 3.5 << "4"
                                         << "+4";
        // The tie rule works on negative values in the same way: -1,234.5 goes to -1,234, the even
        // neighbour, not to -1,235.
        QTest::newRow("negative half") << -1234.5 << "-1,234"
                                       << "-1,234";
        QTest::newRow("millions") << 1234567.6 << "1,234,568"
                                  << "+1,234,568";
    }
    void whole_rupee_texts() {
        QFETCH(double, value);
        QFETCH(QString, plain);
        QFETCH(QString, with_sign);
        QCOMPARE(whole_rupees(value), plain);
        QCOMPARE(signed_whole_rupees(value), with_sign);
    }

    void a_small_open_loss_shows_zero() {
        {
            PortfolioStore ledger(_db);
            // The fee of 0.30 is part of the cost, 100.30, against a value of 100, so the open
            // result is -0.30. It rounds to 0, and both the total and the "Open" part must then
            // read +0 rather than -0.
            ledger.add_trade("MLCF", "BUY", 10, 10.0, 0.3, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        page->update_market({market_row("MLCF", 10.0)});
        QCOMPARE(page->total_card->value(), QStringLiteral("PKR +0"));
        QCOMPARE(page->total_card->detail(), QStringLiteral("Open +0 • Realized +0"));
    }

    void holding_row_from_market_data() {
        QFETCH(MarketFrame, frame);
        QFETCH(QStringList,
               cells);  // Current, Market Value, Today P/L, Total P/L, Return %, Change %
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 10.0, 20.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        page->update_market(frame);
        QCOMPARE(page->table->rowCount(), 1);
        QCOMPARE(cell(page->table, 0, 0), QStringLiteral("HBL"));
        QCOMPARE(cell(page->table, 0, 1), QStringLiteral("100.00"));
        QCOMPARE(cell(page->table, 0, 2), QStringLiteral("10.20"));
        QCOMPARE(cell(page->table, 0, 4), QStringLiteral("1,020.00"));
        QStringList shown;
        for (int c : {3, 5, 6, 7, 8, 9})
            shown << cell(page->table, 0, c);
        QCOMPARE(shown, cells);
        for (int c = 6; c <= 9; ++c) {
            const bool loss = cell(page->table, 0, c).startsWith('-');
            QCOMPARE(cell_colour(page->table, 0, c), loss ? kLoss : kGain);
        }
        QCOMPARE(page->table->item(0, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }
    void holding_row_from_market_data_data() {
        QTest::addColumn<MarketFrame>("frame");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("priced, up 20%")
            << MarketFrame{market_row("HBL", 12.0, 20.0)}
            << QStringList{"12.00", "1,200.00", "200.00", "180.00", "17.65", "20.00"};
        QTest::newRow("price as text with separators")
            << MarketFrame{market_row("hbl", "1,250.50", "-2.5")}
            << QStringList{"1,250.50",   "125,050.00", "-3,206.41",
                           "124,030.00", "12,159.80",  "-2.50"};
        QTest::newRow("missing from the frame")
            << MarketFrame{market_row("FFC", 50.0)}
            << QStringList{"10.20", "1,020.00", "0.00", "0.00", "0.00", "0.00"};
        QTest::newRow("no price") << MarketFrame{market_row("HBL", "--")}
                                  << QStringList{"10.20", "1,020.00", "0.00",
                                                 "0.00",  "0.00",     "0.00"};
        QTest::newRow("price of zero")
            << MarketFrame{market_row("HBL", 0.0, nullptr)}
            << QStringList{"10.20", "1,020.00", "0.00", "0.00", "0.00", "0.00"};
        QTest::newRow("change of -99.99")
            << MarketFrame{market_row("HBL", 12.0, -99.99)}
            << QStringList{"12.00", "1,200.00", "0.00", "180.00", "17.65", "-99.99"};
        QTest::newRow("change below -99.99")
            << MarketFrame{market_row("HBL", 12.0, -150.0)}
            << QStringList{"12.00", "1,200.00", "0.00", "180.00", "17.65", "-150.00"};
        QTest::newRow("a loss") << MarketFrame{market_row("HBL", 9.0)}
                                << QStringList{"9.00",    "900.00", "0.00",
                                               "-120.00", "-11.76", "0.00"};
    }

    // A day trader's day: a position bought today earns from its own price (its day result is
    // its total result), today's sell of overnight shares from the previous close, and a symbol
    // sold out today still counts in the card.
    void todays_result_of_a_day_trader() {
        // The clock is fixed before the page is built, since "today" decides which trades count as
        // the day's. Monday-to-Friday rules play no part in the numbers here, as the day chosen is
        // a Thursday.
        set_clock(std::make_shared<FixedClock>(trading_morning()));
        {
            PortfolioStore ledger(_db);
            // Bought today: the day's result starts from the price paid, fee included: 100 x 252 -
            // (100 x 238.50 + 5) = 1,345. The change of 5.82% is not used for these shares, which
            // is why the Today and Total columns agree.
            ledger.add_trade("OGDC", "BUY", 100, 238.50, 5.0, "", pkt_time(0, 10));
            ledger.add_trade("HBL", "BUY", 100, 100.0, 0.0, "", pkt_time(-1, 10));
            ledger.add_trade("HBL", "SELL", 40, 110.0, 4.0, "", pkt_time(0, 10));
            ledger.add_trade("FFC", "BUY", 10, 50.0, 0.0, "", pkt_time(-2, 10));
            ledger.add_trade("FFC", "SELL", 10, 55.0, 0.0, "", pkt_time(0, 10));
        }
        auto page = make_page();
        page->update_market({market_row("OGDC", 252.0, 5.82), market_row("HBL", 112.0, 2.0),
                             market_row("FFC", 56.0, 0.0)});
        // FFC is sold out and has no row, yet it still counts in the card below. The rows that are
        // left stand in the table's usual order, Z to A.
        QCOMPARE(column_texts(page->table, 0), (QStringList{"OGDC", "HBL"}));
        QCOMPARE(cell(page->table, 0, 6), QStringLiteral("1,345.00"));
        QCOMPARE(cell(page->table, 0, 7), QStringLiteral("1,345.00"));
        // The close before the day is 112 / 1.02, about 109.80. The 40 shares sold today earned
        // from it up to 110, the 60 kept earn from it up to 112, and the sell's fee comes off:
        // about 7.84 + 131.76 - 4 = 135.61.
        const double previous = 112.0 / 1.02;
        const double hbl = (110.0 - previous) * 40 + (112.0 - previous) * 60 - 4.0;
        QCOMPARE(cell(page->table, 1, 6), grouped_number(hbl, 2));
        // The final -10 is FFC: its change is 0, so its previous close equals its price of 56, and
        // ten shares sold at 55 lost a rupee each. The sum is about 1,470.61, shown as PKR +1,471.
        QCOMPARE(page->today_card->value(),
                 QStringLiteral("PKR ") + signed_whole_rupees(1345.0 + hbl - 10.0));
    }

    // My Stocks counts the day as the page does, from the day's positions of the ledger read;
    // on a later day the same holdings count as held overnight.
    void my_stocks_counts_the_day_as_the_page() {
        set_clock(std::make_shared<FixedClock>(trading_morning()));
        // Listed newest first, as the store returns trades. The panel is fed by hand here, without
        // a page or a ledger.
        const std::vector<Trade> trades{
            {2, pkt_time(0, 10), "OGDC", "BUY", 100, 238.50, 5.0, ""},
            {1, pkt_time(-1, 10), "HBL", "BUY", 100, 100.0, 0.0, ""},
        };
        MyStocksPanel panel;
        // The positions are passed together with the day they were worked out for, so the panel
        // can tell whether they belong to the clock's day.
        panel.set_day_positions(day_positions(trades, kTradingDay), kTradingDay);
        panel.set_holdings(holdings_of(trades));
        panel.set_frame(std::make_shared<const MarketFrame>(
            MarketFrame{market_row("OGDC", 252.0, 5.82), market_row("HBL", 112.0, 2.0)}));
        panel.redraw();
        // The row is looked up by symbol because the order of the panel's rows is not what this
        // test checks. The index is used again after the second redraw, which leaves the same
        // holdings in place.
        const int ogdc = int(column_texts(panel.table(), 0).indexOf("OGDC"));
        QVERIFY(ogdc >= 0);
        QCOMPARE(cell(panel.table(), ogdc, 5), QStringLiteral("+1,345.00"));
        QCOMPARE(cell(panel.table(), ogdc, 6), QStringLiteral("+1,345.00"));

        // The positions now belong to the day before the clock's. The OGDC shares are then counted
        // from the previous close, 252 / 1.0582 or about 238.14, and the day's result becomes
        // about 1,385.98 instead of 1,345.00; the purchase price and its fee no longer enter into
        // it.
        panel.set_day_positions(day_positions(trades, kTradingDay.addDays(-1)),
                                kTradingDay.addDays(-1));
        panel.redraw();
        QCOMPARE(cell(panel.table(), ogdc, 5), signed_number(100 * (252.0 - 252.0 / 1.0582), 2));
    }

    void fully_sold_symbol_is_only_a_closed_result() {
        {
            // FFC is sold out, with a gain of 100. HBL is half sold, so it has to appear both
            // among the open holdings and among the closed results, and once, with the two parts
            // added, in the set of everything.
            PortfolioStore ledger(_db);
            ledger.add_trade("FFC", "BUY", 10, 100.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            ledger.add_trade("FFC", "SELL", 10, 110.0, 0.0, "", std::string("2024-05-02T10:00:00"));
            ledger.add_trade("HBL", "BUY", 10, 50.0, 0.0, "", std::string("2024-05-03T10:00:00"));
            ledger.add_trade("HBL", "SELL", 5, 40.0, 0.0, "", std::string("2024-05-04T10:00:00"));
        }
        auto page = make_page();
        QCOMPARE(column_texts(page->table, 0), QStringList{"HBL"});
        QCOMPARE(page->allocation_chart->values().size(), std::size_t(1));
        const auto& sets = page->performance_sets();
        QCOMPARE(symbols_of(sets.at("Open Holdings")), QStringList{"HBL"});
        QCOMPARE(symbols_of(sets.at("Closed Trades")), (QStringList{"FFC", "HBL"}));
        QCOMPARE(symbols_of(sets.at("All Performance")), (QStringList{"FFC", "HBL"}));
        // HBL: 5 open at cost 250 (no price, P/L 0) and 5 sold for -50 against 250.
        const PerformanceEntry hbl = sets.at("All Performance").at(1);
        QCOMPARE(hbl.pl, -50.0);
        QCOMPARE(hbl.cost, 500.0);
        // The percentage is taken from the combined figures, -50 against 500, and is not the
        // average of the two parts, whose returns are 0% and -20%.
        QCOMPARE(hbl.percent, -10.0);

        // The chart shows the chosen view, largest P/L first.
        QCOMPARE(symbols_of(page->performance_chart->entries()), (QStringList{"FFC", "HBL"}));
        // The names in the selector are also the keys of performance_sets, so a renamed view has
        // to change in both.
        page->performance_view->setCurrentText("Open Holdings");
        QCOMPARE(symbols_of(page->performance_chart->entries()), QStringList{"HBL"});
        QVERIFY(refreshed(*page));  // the choice stays
        QCOMPARE(symbols_of(page->performance_chart->entries()), QStringList{"HBL"});
    }

    // ---- tables -----------------------------------------------------------------------------

    void tables_stand_z_to_a_and_keep_the_users_sort() {
        {
            PortfolioStore ledger(_db);
            // The trades are added out of date order, with the middle date last, so a history that
            // merely followed the order of insertion would fail the check of the newest-first
            // default.
            ledger.add_trade("AKBL", "BUY", 100, 9.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            ledger.add_trade("MLCF", "BUY", 10, 100.0, 0.0, "", std::string("2024-05-03T10:00:00"));
            ledger.add_trade("HBL", "BUY", 1000, 1.0, 0.0, "", std::string("2024-05-02T10:00:00"));
        }
        auto page = make_page();
        QCOMPARE(column_texts(page->table, 0), (QStringList{"MLCF", "HBL", "AKBL"}));
        page->tabs->setCurrentIndex(2);
        QCOMPARE(
            view_column(page->transactions_table, 0),
            (QStringList{"2024-05-03 10:00:00", "2024-05-02 10:00:00", "2024-05-01 10:00:00"}));

        // Invested: 900 < 1,000 = 1,000 as numbers, not as text.
        page->table->sortByColumn(4, Qt::AscendingOrder);
        QVERIFY(refreshed(*page));
        QCOMPARE(column_texts(page->table, 4), (QStringList{"900.00", "1,000.00", "1,000.00"}));
        // Quantities of 1,000, 100 and 10 make the same point in the other direction: sorted as
        // text, "1,000.00" would come last because the comma stands before the digits. The refresh
        // before the check shows that refilling the model does not bring the default order back.
        page->transactions_table->sortByColumn(3, Qt::DescendingOrder);
        QVERIFY(refreshed(*page));
        QCOMPARE(view_column(page->transactions_table, 3),
                 (QStringList{"1,000.00", "100.00", "10.00"}));
    }

    void transaction_and_recent_rows_show_the_stored_trade() {
        {
            PortfolioStore ledger(_db);
            // Markup in the symbol and the note must come out as plain characters in the tables.
            // The symbol is put into capitals on its way into the ledger, tags included, while the
            // note is kept as typed.
            ledger.add_trade("<b>HBL</b>", "BUY", 100, 12.5, 7.25, "<b>bold</b> note",
                             std::string("2024-05-01T14:30:00"));
            // A sell of a symbol that was never held is stored and listed like the others, but
            // gives no holding. Its seconds are not zero, so a time cut to minutes would show.
            ledger.add_trade("FFC", "SELL", 1234.5, 0.1234, 0.0, "",
                             std::string("2024-05-02T09:00:05"));
        }
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        const QTableView* view = page->transactions_table;
        QStringList first;
        for (int c = 0; c < 8; ++c)
            first << view_cell(view, 1, c);
        // The value column is quantity times price without the fee: 100 x 12.5 = 1,250.00, with
        // 7.25 in its own column.
        QCOMPARE(first, (QStringList{"2024-05-01 14:30:00", "<B>HBL</B>", "BUY", "100.00",
                                     "12.5000", "7.25", "1,250.00", "<b>bold</b> note"}));
        QCOMPARE(view_cell(view, 0, 3), QStringLiteral("1,234.50"));
        QCOMPARE(view_cell(view, 0, 4), QStringLiteral("0.1234"));
        // 1,234.5 x 0.1234 = 152.3373, worked out from the stored numbers and rounded only for
        // display.
        QCOMPARE(view_cell(view, 0, 6), QStringLiteral("152.34"));
        QCOMPARE(view->model()->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), kGain);
        QCOMPARE(view->model()->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), kLoss);
        // Numbers are given in the order the trades were added, so the newer row on top has the
        // larger one. A trade row never answers 0, which is kept for rows that are not trades.
        QVERIFY(page->transaction_id_at(0) > page->transaction_id_at(1));
        QVERIFY(page->transaction_id_at(1) > 0);
        QCOMPARE(page->count_label->text(), QStringLiteral("2 transactions"));

        QCOMPARE(page->recent_table->rowCount(), 2);
        QStringList recent;
        for (int c = 0; c < 4; ++c)
            recent << cell(page->recent_table, 0, c);
        // The recent list writes numbers in a shorter form than the history: no thousands
        // separator and no padding beyond one decimal, so 100 reads "100.0" and 1234.5 stays
        // "1234.5".
        QCOMPARE(recent, (QStringList{"SELL", "FFC", "1234.5", "0.1234"}));
        QCOMPARE(cell(page->recent_table, 1, 2), QStringLiteral("100.0"));
        QCOMPARE(cell(page->recent_table, 1, 3), QStringLiteral("12.5"));
        QCOMPARE(cell(page->table, 0, 0), QStringLiteral("<B>HBL</B>"));
    }

    void recent_trades_are_the_newest_fifteen() {
        {
            PortfolioStore ledger(_db);
            for (int i = 0; i < 20; ++i) {
                // The minute is the loop's counter, so S0 is the oldest and S19 the newest. The
                // fifteen newest are S19 down to S5, which puts S5 in row 14.
                ledger.add_trade(
                    QStringLiteral("S%1").arg(i).toStdString(), "BUY", 1, 1.0 + i, 0.0, "",
                    QDateTime(QDate(2024, 5, 1), QTime(10, i)).toString(Qt::ISODate).toStdString());
            }
        }
        auto page = make_page();
        QCOMPARE(page->recent_table->rowCount(), 15);
        QCOMPARE(cell(page->recent_table, 0, 1), QStringLiteral("S19"));
        QCOMPARE(cell(page->recent_table, 14, 1), QStringLiteral("S5"));
    }

    // The Recent Trades card keeps all four columns on screen, at the window's least width as
    // on a large screen, whatever the widest text in any of the fifteen rows: its columns follow
    // their texts and the card is never narrower than they are.
    void recent_trades_keep_every_column_whole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("least window") << QSize(1030, 600);
        QTest::newRow("large screen") << QSize(1580, 900);
    }
    void recent_trades_keep_every_column_whole() {
        QFETCH(QSize, size);
        {
            PortfolioStore ledger(_db);
            // The widest texts in the oldest row shown, below the card's visible rows.
            ledger.add_trade("HASCOL", "BUY", 1'250'000.5, 123'456.7891, 0.0, "",
                             std::string("2024-05-01T09:00:00"));
            // These fourteen fill the list up to its fifteen rows, and as they start at 10:00 the
            // 09:00 trade stays the last row. One more of them would push it out of the list and
            // leave the test without its widest texts.
            for (int i = 0; i < 14; ++i) {
                ledger.add_trade(
                    QStringLiteral("S%1").arg(i).toStdString(), "BUY", 1, 1.0, 0.0, "",
                    QDateTime(QDate(2024, 5, 1), QTime(10, i)).toString(Qt::ISODate).toStdString());
            }
        }
        // Fonts and cell padding from the style sheet decide how wide the texts are, so the
        // program's real theme is applied. It is set on the whole application, hence the reset at
        // the end of the test.
        qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
        auto page = make_page();
        page->resize(size);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Layout and column widths may be settled by events posted when the window appears; a
        // short turn of the event loop lets them run before anything is measured.
        QTest::qWait(20);
        QTableWidget* recent = page->recent_table;
        QCOMPARE(recent->rowCount(), 15);
        QCOMPARE(cell(recent, 14, 3), QStringLiteral("123456.7891"));

        // A maximum of 0 means there is nothing to scroll to sideways. The next check says the
        // same from the other side: the right edge of the last column lies within the viewport.
        QCOMPARE(recent->horizontalScrollBar()->maximum(), 0);
        QVERIFY(recent->columnViewportPosition(3) + recent->columnWidth(3) <=
                recent->viewport()->width());
        // The widest row is out of sight at first. It is scrolled into view so that the check for
        // shortened texts looks at it as it is drawn.
        recent->scrollToBottom();
        QTest::qWait(20);
        QList<fit_check::Problem> problems = fit_check::elided_cells(recent, {0, 1, 2, 3});
        problems += fit_check::check(recent);
        QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
        qApp->setStyleSheet(QString());
    }

    // The side is the selector's index: 0 for everything, 1 for buys, 2 for sells. The expected
    // notes are newest first, and a note identifies its trade because the four differ.
    void search_and_side_filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("side");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("everything")
            << "" << 0 << QStringList{"four", "third lot", "second", "first lot"};
        QTest::newRow("symbol in any case") << "mlcf" << 0 << QStringList{"third lot", "first lot"};
        // The query is trimmed and split into words, and the words may match in different fields:
        // "MLCF" in the symbol and "FIRST" in the note. The third lot has the symbol but not the
        // other word and is left out.
        QTest::newRow("across symbol and note") << " MLCF FIRST " << 0 << QStringList{"first lot"};
        QTest::newRow("note only") << "lot" << 0 << QStringList{"third lot", "first lot"};
        // The third lot is a SELL, so an empty result shows that the side column takes no part in
        // the text search; the selector is the way to ask for it.
        QTest::newRow("the side is not searched") << "sell" << 0 << QStringList{};
        QTest::newRow("buys only") << "" << 1 << QStringList{"four", "second", "first lot"};
        QTest::newRow("sells of a symbol") << "mlcf" << 2 << QStringList{"third lot"};
    }
    void search_and_side_filter() {
        QFETCH(QString, query);
        QFETCH(int, side);
        QFETCH(QStringList, notes);
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("MLCF", "BUY", 10, 30.0, 0.0, "first lot",
                             std::string("2024-05-01T10:00:00"));
            ledger.add_trade("HBL", "BUY", 10, 100.0, 0.0, "second",
                             std::string("2024-05-02T10:00:00"));
            ledger.add_trade("MLCF", "SELL", 5, 31.0, 0.0, "third lot",
                             std::string("2024-05-03T10:00:00"));
            ledger.add_trade("FFC", "BUY", 1, 100.0, 0.0, "four",
                             std::string("2024-05-04T10:00:00"));
        }
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        // The side is chosen before the text is typed, so the waiting below is for the delayed
        // search alone and the result has to honour both filters.
        page->side_filter->setCurrentIndex(side);
        page->search_edit->setText(query);
        // The search waits for a pause in the typing, never longer than 150 ms.
        QElapsedTimer waited;
        waited.start();
        // Waiting for the expected rows, rather than for a fixed time, ends as soon as the search
        // has run. The generous limit of a second is there to give a clear failure; the speed
        // itself is judged by the elapsed time below, 400 ms leaving room for a slow machine.
        QVERIFY(wait_until([&] { return view_column(page->transactions_table, 7) == notes; },
                           std::chrono::milliseconds(1000)));
        QVERIFY(waited.elapsed() < 400);
        QCOMPARE(page->count_label->text(), QStringLiteral("%1 transactions").arg(notes.size()));
    }

    void history_is_refilled_while_its_tab_is_shown() {
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 10, 100.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        // Written through the store and not through one of the page's flows, so the page learns of
        // it only at the next refresh.
        page->store().add_trade("FFC", "BUY", 10, 100.0, 0.0, "",
                                std::string("2024-05-02T10:00:00"));
        QVERIFY(refreshed(*page));  // on the holdings tab: the history waits
        page->tabs->setCurrentIndex(2);
        // Switching to the tab is enough to bring it up to date: the refresh before had read the
        // new trade but left the hidden history as it was.
        QCOMPARE(page->count_label->text(), QStringLiteral("2 transactions"));
        page->store().add_trade("PSO", "BUY", 10, 100.0, 0.0, "",
                                std::string("2024-05-03T10:00:00"));
        // This time the history is already on screen, so the refresh itself has to refill it; no
        // switch of tabs follows to do it.
        QVERIFY(refreshed(*page));
        QCOMPARE(page->count_label->text(), QStringLiteral("3 transactions"));
    }

    // ---- flows ------------------------------------------------------------------------------

    void adding_a_trade_refreshes_and_announces() {
        auto page = make_page();
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto answers = std::make_shared<TradeAnswers>();
        // Two answers for two calls of add_trade: the first is saved, the second is a Cancel.
        answers->entries = {trade_entry(" mlcf ", "BUY", 100, 30.0, 15.0, "first"), std::nullopt};
        answer_trades(*page, answers);
        page->add_trade();
        QCOMPARE(answers->titles, QStringList{"Add Portfolio Trade"});
        // The signal and the status text come as part of add_trade, before the new read of the
        // ledger has arrived. The tables need the settle that follows.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page->change_status(),
                 QStringLiteral("Trade added · Portfolio, Reports and Buy Zones refreshed"));
        QVERIFY(settle(*page));
        QCOMPARE(column_texts(page->table, 0), QStringList{"MLCF"});
        // The fee is part of the amount invested: 100 x 30 + 15 = 3,015.
        QCOMPARE(page->invested_card->value(), QStringLiteral("PKR 3,015"));
        const auto trades = page->store().all_trades();
        QCOMPARE(trades.size(), std::size_t(1));
        QCOMPARE(trades[0].occurred_at, std::string("2024-05-01T14:30:00"));
        QVERIFY(take_boxes(*page).empty());

        page->add_trade();  // cancelled
        // A cancelled form sends no signal, so the other pages are not made to read the ledger
        // again for nothing.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page->store().all_trades().size(), std::size_t(1));
    }

    void recording_a_trade_opens_the_add_form_filled_data() {
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("stored_side");
        QTest::addColumn<double>("shown_price");
        QTest::newRow("buy at the live price") << "Buy" << 31.5 << "BUY" << 31.5;
        QTest::newRow("sell") << "sell" << 40.25 << "SELL" << 40.25;
        // A side that is neither buy nor sell in any case falls back to BUY, and a price that is
        // negative, not a number or infinite falls back to 0. In the form a 0 stands for "no price
        // yet"; it could not be saved as it is.
        QTest::newRow("unknown side is a buy") << "Hold" << 12.0 << "BUY" << 12.0;
        QTest::newRow("no price") << "Sell" << 0.0 << "SELL" << 0.0;
        QTest::newRow("negative price") << "Buy" << -3.0 << "BUY" << 0.0;
        QTest::newRow("not a number") << "Buy" << std::nan("") << "BUY" << 0.0;
        QTest::newRow("infinite") << "Buy" << HUGE_VAL << "BUY" << 0.0;
    }
    void recording_a_trade_opens_the_add_form_filled() {
        QFETCH(QString, side);
        QFETCH(double, price);
        QFETCH(QString, stored_side);
        QFETCH(double, shown_price);
        auto page = make_page();
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto answers = std::make_shared<TradeAnswers>();
        // The answer is an entry of its own and not the draft: what the test saves has price 31,
        // while the checks below look at the draft the form was opened with.
        answers->entries = {trade_entry("MLCF", stored_side, 10, 31.0)};
        answer_trades(*page, answers);
        // The draft's time is kept in whole seconds, so it can lie up to a second before the real
        // moment. Without the second taken off here, a draft made at once could seem older than
        // the test.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        page->record_trade(QStringLiteral(" mlcf "), side, price);
        QCOMPARE(answers->titles, QStringList{"Add Portfolio Trade"});
        QVERIFY(answers->shown[0].has_value());
        // The reference stays valid because no further form is opened in this test; another one
        // would append to the vector and might move its elements.
        const Trade& draft = *answers->shown[0];
        // Id 0 marks a draft that is not in the ledger yet, so the page adds it on save instead of
        // correcting an existing trade.
        QCOMPARE(draft.id, 0LL);
        QCOMPARE(draft.symbol, std::string("MLCF"));
        QCOMPARE(QString::fromStdString(draft.side), stored_side);
        QCOMPARE(draft.price, shown_price);
        QCOMPARE(draft.quantity, 0.0);
        const QDateTime at =
            QDateTime::fromString(QString::fromStdString(draft.occurred_at), Qt::ISODate);
        QVERIFY(at >= before && at <= QDateTime::currentDateTime());
        // Saved the way the page's own add saves.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page->change_status(),
                 QStringLiteral("Trade added · Portfolio, Reports and Buy Zones refreshed"));
        QCOMPARE(page->store().all_trades().size(), std::size_t(1));

        // The form itself shows the draft as a new trade starting from those fields.
        TradeDialog dialog("Add Portfolio Trade", nullptr, &draft);
        QCOMPARE(dialog.symbol_edit->text(), QStringLiteral("MLCF"));
        QCOMPARE(dialog.side_box->currentText(), stored_side);
        QCOMPARE(dialog.price_box->value(), shown_price);
        QCOMPARE(dialog.quantity_box->value(), 0.0);
        QCOMPARE(dialog.date_edit->dateTime(), at);
    }

    void refused_trades_store_nothing_data() {
        QTest::addColumn<TradeEntry>("entry");
        QTest::addColumn<QString>("message");
        const QString required = "Symbol, BUY/SELL, quantity and price are required.";
        // A symbol of blanks counts as missing, since it is trimmed before the check.
        QTest::newRow("no symbol") << trade_entry("  ", "BUY", 10, 1.0) << required;
        QTest::newRow("no side") << trade_entry("HBL", "HOLD", 10, 1.0) << required;
        QTest::newRow("quantity 0") << trade_entry("HBL", "BUY", 0, 1.0) << required;
        // Two things are wrong here, the price and the fees. The expected text shows the order of
        // the checks: the required fields come before the fees.
        QTest::newRow("price 0") << trade_entry("HBL", "SELL", 10, 0.0, -5.0) << required;
        QTest::newRow("negative fees")
            << trade_entry("HBL", "BUY", 10, 1.0, -0.01) << "Fees / taxes cannot be negative.";
        QTest::newRow("no valid time") << trade_entry("HBL", "BUY", 10, 1.0, 0.0, "", "yesterday")
                                       << "Enter a valid transaction date and time.";
        // The time is worked out when the table is filled, an hour ahead, so the row stays in the
        // future on whatever day the tests run.
        QTest::newRow("future") << trade_entry("HBL", "BUY", 10, 1.0, 0.0, "",
                                               QDateTime::currentDateTime().addSecs(3600).toString(
                                                   Qt::ISODate))
                                << "Transaction date and time cannot be in the future.";
    }
    void refused_trades_store_nothing() {
        QFETCH(TradeEntry, entry);
        QFETCH(QString, message);
        auto page = make_page();
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto answers = std::make_shared<TradeAnswers>();
        answers->entries = {entry};
        answer_trades(*page, answers);
        page->add_trade();
        // One box, and one only: the save stops at the first thing it refuses. The title tells a
        // refused entry ("Invalid Trade") from trouble with the ledger itself ("Portfolio Error").
        const auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Invalid Trade"));
        QCOMPARE(boxes[0].text, message);
        QVERIFY(page->store().all_trades().empty());
        QCOMPARE(changed.count(), 0);
    }

    void cash_entries() {
        auto page = make_page();
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        // An amount of 0 is refused before the ledger is touched. The form gives amounts without a
        // sign, the direction coming from the kind, so nothing above zero is refused as too large
        // here.
        answer_cash(*page, CashEntryInput{"DEPOSIT", 0.0, "nothing"});
        page->manage_cash();
        auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Invalid Amount"));
        QCOMPARE(boxes[0].text, QStringLiteral("Enter an amount greater than zero."));
        QVERIFY(page->store().cash_entries().empty());
        QCOMPARE(changed.count(), 0);

        answer_cash(*page, CashEntryInput{"DEPOSIT", 1000.0, "salary"});
        page->manage_cash();
        // A withdrawal beyond the balance is stored; the cash goes below zero.
        QCOMPARE(page->change_status(),
                 QStringLiteral("Deposit recorded · Portfolio, Reports and Buy Zones refreshed"));
        answer_cash(*page, CashEntryInput{"WITHDRAW", 1500.5, ""});
        page->manage_cash();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(
            page->change_status(),
            QStringLiteral("Withdrawal recorded · Portfolio, Reports and Buy Zones refreshed"));
        QVERIFY(settle(*page));
        // 1,000 - 1,500.50 = -500.50, which the tie rule shows as -500. The typed 1,500.5 was
        // stored with a minus, as the next line checks.
        QCOMPARE(page->cash_card->value(), QStringLiteral("PKR -500"));
        QCOMPARE(page->store().cash_entries().at(0).amount, -1500.5);
        answer_cash(*page, std::nullopt);
        page->manage_cash();
        QCOMPARE(changed.count(), 2);
        QVERIFY(take_boxes(*page).empty());
    }

    void editing_takes_the_trade_of_the_row() {
        // The id is kept so that the test can follow the same trade through sorting and
        // correction, where its row and its fields change.
        long long hbl_id = 0;
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            // The side goes in as "buy" and comes back as "BUY" in the form further down: the
            // store puts it into capitals.
            hbl_id = ledger.add_trade("HBL", "buy", 100, 120.0, 5.0, "lot",
                                      std::string("2024-05-02T10:00:00"));
            ledger.add_trade("PSO", "BUY", 5, 400.0, 0.0, "", std::string("2024-05-03T10:00:00"));
        }
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto answers = std::make_shared<TradeAnswers>();
        answer_trades(*page, answers);

        // Nothing chosen.
        page->edit_selected_transaction();
        auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Edit Transaction"));
        QCOMPARE(boxes[0].text, QStringLiteral("Please select a transaction row first."));
        QVERIFY(answers->titles.isEmpty());

        // Sorted by price, lowest first: HBL (120) is the first row now.
        page->transactions_table->sortByColumn(4, Qt::AscendingOrder);
        QCOMPARE(view_cell(page->transactions_table, 0, 1), QStringLiteral("HBL"));
        answers->entries = {
            trade_entry("HBL", "SELL", 50, 125.0, 2.0, "fixed", "2024-05-02T11:00:00")};
        // Any column will do; the page goes by the row of the current index. What must hold is
        // that the row is turned into the trade's id in the sorted order, for by age HBL is in the
        // middle.
        page->transactions_table->setCurrentIndex(page->transactions_table->model()->index(0, 3));
        page->edit_selected_transaction();
        QCOMPARE(answers->titles, QStringList{"Edit Transaction"});
        QVERIFY(answers->shown.at(0).has_value());
        QCOMPARE(answers->shown.at(0)->id, hbl_id);
        QCOMPARE(answers->shown.at(0)->side, std::string("BUY"));
        // A correction is confirmed with a box, while an added trade is only announced in the
        // status text. The box has to be taken here, or the next take_boxes would count it.
        boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Transaction Updated"));
        QCOMPARE(
            boxes[0].text,
            QStringLiteral(
                "The transaction was corrected and all portfolio calculations were refreshed."));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(
            page->change_status(),
            QStringLiteral("Transaction corrected · Portfolio, Reports and Buy Zones refreshed"));
        QVERIFY(settle(*page));
        // Found by its id, not by position: the correction moved the trade by an hour but must
        // have kept its number. The other branch makes sure that no second HBL row was added in
        // place of a change.
        for (const Trade& trade : page->store().all_trades()) {
            if (trade.id == hbl_id) {
                QCOMPARE(trade.side, std::string("SELL"));
                QCOMPARE(trade.quantity, 50.0);
                QCOMPARE(trade.occurred_at, std::string("2024-05-02T11:00:00"));
            } else {
                QVERIFY(trade.symbol != "HBL");
            }
        }
        // The sort stays after the refill: the corrected row is still found by its price.
        QCOMPARE(view_column(page->transactions_table, 4),
                 (QStringList{"125.0000", "300.0000", "400.0000"}));

        // A refused correction changes nothing.
        answers->entries = {trade_entry("HBL", "SELL", 50, 125.0, -1.0)};
        // The form is answered with negative fees, which are refused under the title used for
        // corrections, "Invalid Transaction", instead of the one for new trades.
        page->edit_transaction_at(0);
        boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Invalid Transaction"));
        QCOMPARE(boxes[0].text, QStringLiteral("Fees / taxes cannot be negative."));
        QCOMPARE(changed.count(), 1);

        // A row whose trade was deleted meanwhile.
        {
            // Deleted past the page with a connection of its own, as another program would do it.
            // The page has not read the ledger since, so row 2, the PSO trade at 400, is still on
            // screen; the scope closes the connection again.
            SQLite::Database db(_db.string(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM trades WHERE symbol = 'PSO'");
        }
        const QStringList titles_before = answers->titles;
        page->edit_transaction_at(2);
        boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Edit Transaction"));
        QCOMPARE(boxes[0].text, QStringLiteral("The selected transaction was not found."));
        // The trade is looked up in the ledger before the form is opened, so the user does not
        // fill in a form that cannot be saved.
        QCOMPARE(answers->titles, titles_before);  // no form opened

        // Deleted while its form was open: the store's refusal reaches the user.
        page->set_trade_prompt(
            [this](QWidget*, const QString&, const Trade*, const PortfolioPage::TradeSave& save) {
                SQLite::Database db(_db.string(), SQLite::OPEN_READWRITE);
                db.exec("DELETE FROM trades WHERE symbol = 'FFC'");
                save(nullptr, trade_entry("FFC", "BUY", 1, 1.0));
            });
        // Brings the history in line with the ledger after PSO was removed above, so the FFC row
        // is looked up in a fresh list.
        QVERIFY(refreshed(*page));
        const int ffc_row = int(view_column(page->transactions_table, 1).indexOf("FFC"));
        QVERIFY(ffc_row >= 0);
        page->edit_transaction_at(ffc_row);
        boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Invalid Transaction"));
        QCOMPARE(boxes[0].text, QStringLiteral("The selected transaction could not be found."));
        // Only the corrected HBL is left. In particular the failed save did not bring FFC back as
        // a new trade.
        QCOMPARE(page->store().all_trades().size(), std::size_t(1));
        QCOMPARE(changed.count(), 1);
    }

    void double_click_edits_that_row() {
        long long ffc_id = 0;
        {
            PortfolioStore ledger(_db);
            ffc_id = ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "",
                                      std::string("2024-05-01T10:00:00"));
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-02T10:00:00"));
        }
        auto page = make_page();
        // The page has to be shown: visualRect and real mouse events need a laid-out view.
        page->show();
        page->tabs->setCurrentIndex(2);
        auto answers = std::make_shared<TradeAnswers>();
        answer_trades(*page, answers);  // cancels
        QTableView* view = page->transactions_table;
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Row 1 is the older trade, FFC. The newest row is avoided on purpose, so that a page
        // which edited the first row would fail.
        const QRect cell_rect = view->visualRect(view->model()->index(1, 1));
        // Mouse events go to the viewport, the widget inside the view that holds the cells, and
        // visualRect is in its coordinates. The double click must open the form once; a second
        // entry in `shown` would mean that the single click or a second handler opened it too.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell_rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell_rect.center());
        QCOMPARE(answers->shown.size(), std::size_t(1));
        QCOMPARE(answers->shown.at(0)->id, ffc_id);
    }

    void history_lists_cash_entries_with_the_trades() {
        fill_small_ledger(_db);
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        const QTableView* view = page->transactions_table;
        QCOMPARE(page->count_label->text(), QStringLiteral("4 transactions"));
        QCOMPARE(view_column(view, 0), (QStringList{"2024-05-03 09:00:00", "2024-05-02 10:00:00",
                                                    "2024-05-01 10:00:00", "2024-04-30 09:00:00"}));
        QCOMPARE(view_column(view, 2), (QStringList{"WITHDRAW", "BUY", "BUY", "DEPOSIT"}));
        // A cash row leaves symbol, quantity, price and fees blank instead of writing zeros. Its
        // value keeps the sign, unlike a buy, whose value is positive.
        const QStringList withdrawal{"2024-05-03 09:00:00", "", "WITHDRAW", "", "", "",
                                     "-1,500.00",           ""};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(view_cell(view, 0, c), withdrawal[c]);
        // The kind is read whole in the Side column (with room for the cell's margins).
        QVERIFY(view->columnWidth(2) >= view->fontMetrics().horizontalAdvance("WITHDRAW") + 16);
        // The two kinds of row have separate numbers, so one of the two ids is 0 in a row.
        // Whatever acts on a row must ask which one is set, as a trade and a cash entry may well
        // have the same number.
        QCOMPARE(page->transaction_id_at(0), 0LL);
        QVERIFY(page->cash_id_at(0) > 0);
        QCOMPARE(page->cash_id_at(1), 0LL);
        QCOMPARE(page->transaction_id_at(1), page->store().all_trades().front().id);
        // Sorting by value puts the withdrawal first, as a number.
        page->transactions_table->sortByColumn(6, Qt::AscendingOrder);
        QCOMPARE(view_cell(view, 0, 2), QStringLiteral("WITHDRAW"));
        QCOMPARE(view_cell(view, 3, 2), QStringLiteral("DEPOSIT"));

        page->search_edit->setText("salary");
        // Called directly so that the test need not wait for the pause in typing that normally
        // starts the search.
        page->refill_transactions();
        QCOMPARE(view_column(view, 2), QStringList{"DEPOSIT"});
        page->search_edit->clear();
        // Cash entries go away with either side chosen, as they are neither a buy nor a sell.
        page->side_filter->setCurrentIndex(1);  // BUY Only
        QCOMPARE(view_column(view, 2), (QStringList{"BUY", "BUY"}));

        // A cash entry is not a trade to correct.
        page->side_filter->setCurrentIndex(0);
        auto answers = std::make_shared<TradeAnswers>();
        answer_trades(*page, answers);
        page->edit_transaction_at(3);
        QVERIFY(answers->titles.isEmpty());
        const auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, QStringLiteral("A cash entry cannot be corrected: delete it and "
                                               "record it again in the Cash Manager."));
    }

    // ---- deleting and putting back ----------------------------------------------------------

    void history_row_actions() {
        auto page = make_page();
        QStringList actions;
        // The view may carry other actions as well; the "row_action" property marks the ones that
        // act on the chosen row.
        for (QAction* action : page->transactions_table->actions()) {
            if (action->property("row_action").toBool())
                actions << action->text();
        }
        QCOMPARE(actions, (QStringList{"Edit…", "Delete…"}));
        QCOMPARE(page->delete_action->shortcut(), QKeySequence(QKeySequence::Delete));
        // The undo belongs to the page and not to the table, so Ctrl+Z works wherever the focus is
        // on the page, while Delete is bound to the history.
        QVERIFY(page->actions().contains(page->undo_action));
        QCOMPARE(page->undo_action->shortcut(), QKeySequence(QKeySequence::Undo));
    }

    void delete_asks_naming_the_row_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("holdings");
        QTest::addColumn<QString>("cash");
        // The row is named by its time, side, symbol and size, with the price as stored (120.125),
        // so the user can recognise it before it goes.
        const QString trade = "2024-05-02 10:00:00 · BUY HBL · 100 shares at 120.125";
        const QString deposit = "2024-04-30 09:00:00 · DEPOSIT of PKR 20,000.00 · salary";
        QTest::newRow("trade, deleted")
            << 1 << true << "Delete Trade"
            << "Delete this trade?\n\n" + trade << QStringList{"FFC"} << "PKR 15,500";
        QTest::newRow("trade, kept")
            << 1 << false << "Delete Trade"
            << "Delete this trade?\n\n" + trade << QStringList{"HBL", "FFC"} << "PKR 3,482";
        QTest::newRow("cash entry, deleted") << 3 << true << "Delete Cash Entry"
                                             << "Delete this cash entry?\n\n" + deposit
                                             << QStringList{"HBL", "FFC"} << "PKR -16,518";
        QTest::newRow("cash entry, kept")
            << 3 << false << "Delete Cash Entry"
            << "Delete this cash entry?\n\n" + deposit << QStringList{"HBL", "FFC"} << "PKR 3,482";
    }
    void delete_asks_naming_the_row() {
        QFETCH(int, row);
        QFETCH(bool, accept);
        QFETCH(QString, title);
        QFETCH(QString, named);
        QFETCH(QStringList, holdings);
        QFETCH(QString, cash);
        fill_small_ledger(_db);
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        // Both ids are read before anything is deleted: afterwards this row shows another entry.
        // One of them is 0, which tells the checks below which of the two lists should have become
        // shorter.
        const long long trade_id = page->transaction_id_at(row);
        const long long cash_id = page->cash_id_at(row);
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        page->transactions_table->setCurrentIndex(page->transactions_table->model()->index(row, 1));
        page->delete_action->trigger();
        QMessageBox* box = open_question(*page);
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->text(), named + "\n\n" + kUndoHint);
        // Cancel is the default button, so pressing Enter on the question does not delete
        // anything.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("Delete"));
        QVERIFY(answer_question(*page, accept));
        QCOMPARE(changed.count(), accept ? 1 : 0);
        // A refused delete leaves 2 trades and 2 cash entries. An accepted one takes a single row
        // from one of the two lists, depending on which id the row had.
        QCOMPARE(page->store().all_trades().size(), std::size_t(accept && trade_id > 0 ? 1 : 2));
        QCOMPARE(page->store().cash_entries().size(), std::size_t(accept && cash_id > 0 ? 1 : 2));
        QCOMPARE(page->deletes_to_undo(), std::size_t(accept ? 1 : 0));
        // The copy is made when the delete goes ahead, not when the question is asked; after a
        // Cancel there is none.
        QCOMPARE(before_delete_copies(_db), std::size_t(accept ? 1 : 0));
        if (accept) {
            // The copy kept before the delete is offered for a restore, the row still in it.
            RestoreBackupDialog restore(list_backups(_db, true));
            QStringList kinds;
            for (int r = 0; r < restore.table->rowCount(); ++r) {
                if (restore.table->item(r, 1)->text() == QStringLiteral("Before a delete")) {
                    kinds << restore.table->item(r, 2)->text() + " " +
                                 restore.table->item(r, 3)->text();
                }
            }
            // One copy with two trades and two cash entries, the numbers from before the delete,
            // so restoring it brings the row back even when the program has been closed since.
            QCOMPARE(kinds, QStringList{"2 2"});
            // named.section takes the row's description from behind the blank line of the
            // question, so the status text has to name the row in the same words.
            QVERIFY2(page->change_status().startsWith(
                         (trade_id > 0 ? "Trade deleted: " : "Cash entry deleted: ") +
                         named.section("\n\n", 1) + " (Ctrl+Z puts it back) · "),
                     qPrintable(page->change_status()));
        }
        QVERIFY(settle(*page));
        QCOMPARE(column_texts(page->table, 0), holdings);
        QCOMPARE(page->cash_card->value(), cash);
        QCOMPARE(page->count_label->text(),
                 accept ? QStringLiteral("3 transactions") : QStringLiteral("4 transactions"));
    }

    // Deleting a buy that a later sell took its shares from says so before it is done.
    void delete_of_a_buy_a_later_sell_needs_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("warned");
        // Newest first: sell 60 (05-04), buy 50 (05-03), buy 50 (05-02), buy 10 of FFC (05-01).
        QTest::newRow("the sell needs this buy") << 1 << true;
        QTest::newRow("the older buy too") << 2 << true;
        QTest::newRow("another symbol") << 3 << false;
        QTest::newRow("the sell itself") << 0 << false;
    }
    void delete_of_a_buy_a_later_sell_needs() {
        QFETCH(int, row);
        QFETCH(bool, warned);
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            ledger.add_trade("HBL", "BUY", 50, 100.0, 0.0, "", std::string("2024-05-02T10:00:00"));
            ledger.add_trade("HBL", "BUY", 50, 101.0, 0.0, "", std::string("2024-05-03T10:00:00"));
            ledger.add_trade("HBL", "SELL", 60, 110.0, 0.0, "", std::string("2024-05-04T10:00:00"));
        }
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        page->delete_transaction_at(row);
        QMessageBox* box = open_question(*page);
        QVERIFY(box != nullptr);
        QCOMPARE(box->text().contains("A later sell of HBL then sells more shares than are held; "
                                      "holdings and results count only the shares held."),
                 warned);
        // Cancelled in each case: the test is about the wording of the question. Answering it also
        // closes the box before the page is destroyed.
        QVERIFY(answer_question(*page, false));
    }

    void delete_without_a_row_says_so() {
        auto page = make_page();
        // No row is current on a page just opened. That has to end in a notice and not in a
        // question without a row to name.
        page->delete_selected_transaction();
        QVERIFY(open_question(*page) == nullptr);
        const auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, QStringLiteral("Please select a transaction row first."));
    }

    // The Delete key on the history, then Ctrl+Z on the page: the rows come back newest delete
    // first, with their numbers and fields; a hidden page leaves Ctrl+Z alone.
    void delete_key_and_undo_in_order() {
        fill_small_ledger(_db);
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        page->show();
        page->activateWindow();
        // Keyboard shortcuts reach a widget only in the active window, so the test waits for the
        // activation here and again after each question box, which takes it away.
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        const auto trades = page->store().all_trades();
        const auto cash = page->store().cash_entries();
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        QTableView* view = page->transactions_table;
        // The row numbers refer to the list as it stands at that moment. At first row 1 is HBL;
        // without it the list is withdrawal, FFC, deposit, and row 2 is the deposit. The settle at
        // the start of each round makes sure that the shorter list is on screen.
        for (const int row : {1, 2}) {  // HBL, then (once HBL is gone) the deposit
            QVERIFY(settle(*page));
            page->activateWindow();  // back from the closed question
            QVERIFY(QTest::qWaitForWindowActive(page.get()));
            view->setFocus();
            view->setCurrentIndex(view->model()->index(row, 0));
            QTest::keyClick(view, Qt::Key_Delete);
            QVERIFY(answer_question(*page, true));
        }
        QCOMPARE(changed.count(), 2);
        QCOMPARE(page->store().all_trades().size(), std::size_t(1));
        QCOMPARE(page->store().cash_entries().size(), std::size_t(1));

        // The key is sent to the page while it is hidden, and both deletes must still be waiting
        // to be undone.
        page->hide();
        QTest::keyClick(page.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(page->deletes_to_undo(), std::size_t(2));
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));

        // The last delete comes back first, so this brings back the deposit and leaves the trades
        // as they are; the next Ctrl+Z brings back HBL.
        QTest::keyClick(page.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(page->change_status(),
                 QStringLiteral("Cash entry restored: 2024-04-30 09:00:00 · DEPOSIT of PKR "
                                "20,000.00 · salary · Portfolio, Reports and Buy Zones refreshed"));
        QCOMPARE(page->store().cash_entries().size(), std::size_t(2));
        QCOMPARE(page->store().all_trades().size(), std::size_t(1));
        QTest::keyClick(page.get(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(page->change_status().startsWith(
            "Trade restored: 2024-05-02 10:00:00 · BUY HBL · 100 shares at 120.125"));
        // Two deletes and two undos, one signal for each: other pages have to read the ledger
        // again after an undo as much as after a delete.
        QCOMPARE(changed.count(), 4);
        // False also when there is nothing to undo, without a signal or a message box.
        QVERIFY(!page->undo_delete());  // nothing left
        QCOMPARE(changed.count(), 4);

        const auto back = page->store().all_trades();
        QCOMPARE(back.size(), trades.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            // The rows come back with their old numbers. A new number would upset the newest-first
            // lists and any code that still holds the id.
            QCOMPARE(back[i].id, trades[i].id);
            QCOMPARE(back[i].price, trades[i].price);
            QCOMPARE(back[i].fees, trades[i].fees);
            QCOMPARE(back[i].note, trades[i].note);
        }
        QCOMPARE(page->store().cash_entries().back().id, cash.back().id);
        QVERIFY(settle(*page));
        QCOMPARE(column_texts(page->table, 0), (QStringList{"HBL", "FFC"}));
        QVERIFY(take_boxes(*page).empty());
    }

    void delete_and_undo_while_another_program_holds_the_ledger() {
        fill_small_ledger(_db);
        auto page = make_page(std::chrono::milliseconds(100));
        page->tabs->setCurrentIndex(2);
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto other = std::make_unique<SQLite::Database>(_db.string(), SQLite::OPEN_READWRITE);
        // An immediate transaction takes the lock for writing and leaves reading possible. The
        // history can still be shown and the question asked, and it is the delete that meets the
        // lock.
        other->exec("BEGIN IMMEDIATE");
        page->delete_transaction_at(1);
        // Clicked directly instead of through answer_question, which would wait for the job to
        // end; the next check needs to see it running.
        open_question(*page)->button(QMessageBox::Yes)->click();
        // The lock is waited on by the delete job, not by the window.
        QVERIFY(page->delete_busy());
        QVERIFY(wait_until([&] { return !page->delete_busy(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Portfolio Error"));
        // The message has three parts to hold on to: what did not happen, the reason from the
        // database, and that nothing was changed.
        QVERIFY2(boxes[0].text.startsWith("The trade was not deleted.") &&
                     boxes[0].text.contains("locked") &&
                     boxes[0].text.endsWith("The ledger is unchanged."),
                 qPrintable(boxes[0].text));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(page->deletes_to_undo(), std::size_t(0));
        other->exec("ROLLBACK");
        QCOMPARE(page->store().all_trades().size(), std::size_t(2));
        // The failed delete leaves no copy in the backups folder, so the list of copies is not
        // filled by attempts.
        QCOMPARE(before_delete_copies(_db), std::size_t(0));

        // Deleted while free; putting it back while held fails, and works once it is free.
        page->delete_transaction_at(1);
        QVERIFY(answer_question(*page, true));
        QCOMPARE(page->deletes_to_undo(), std::size_t(1));
        other->exec("BEGIN IMMEDIATE");
        QVERIFY(!page->undo_delete());
        boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QVERIFY(boxes[0].text.startsWith("The deleted row was not put back."));
        // A failed undo keeps its row in the list. If it were dropped there, the row could no
        // longer be put back once the lock is gone.
        QCOMPARE(page->deletes_to_undo(), std::size_t(1));
        other->exec("ROLLBACK");
        QVERIFY(page->undo_delete());
        QCOMPARE(page->store().all_trades().size(), std::size_t(2));
        // One signal for the delete that worked and one for the undo that worked; the two failures
        // sent none.
        QCOMPARE(changed.count(), 2);
    }

    // ---- ledger faults ----------------------------------------------------------------------

    void locked_ledger_while_saving() {
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page(std::chrono::milliseconds(200));
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        auto answers = std::make_shared<TradeAnswers>();
        answer_trades(*page, answers);

        auto other = std::make_unique<SQLite::Database>(_db.string(), SQLite::OPEN_READWRITE);
        // The strongest lock a connection can ask for, held by a second connection to the same
        // file. The page's save then waits its 200 ms and is refused.
        other->exec("BEGIN EXCLUSIVE");
        answers->entries = {trade_entry("FFC", "BUY", 10, 300.0)};
        page->add_trade();
        auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Portfolio Error"));
        QVERIFY2(boxes[0].text.contains("locked"), qPrintable(boxes[0].text));
        QCOMPARE(changed.count(), 0);
        // The table still shows what the last read brought; a failed save neither empties it nor
        // shows the trade that was not stored.
        QCOMPARE(column_texts(page->table, 0), QStringList{"HBL"});
        // The failure is written to the error log under its own heading as well as shown, so it
        // can be found after the box has been closed.
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                    .contains("] Portfolio save"));

        // Once the lock is gone the next save works and the earlier trade is still there.
        other->exec("COMMIT");
        // The connection is closed as well as its transaction ended, so nothing of the second
        // program remains when the save is tried again.
        other.reset();
        answers->entries = {trade_entry("FFC", "BUY", 10, 300.0)};
        page->add_trade();
        QVERIFY(take_boxes(*page).empty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(settle(*page));
        QCOMPARE(column_texts(page->table, 0), (QStringList{"HBL", "FFC"}));
        QCOMPARE(page->store().all_trades().size(), std::size_t(2));
    }

    void damaged_ledger() {
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        // The answer is set while the ledger is still whole; manage_cash then meets the damage at
        // the moment of saving.
        answer_cash(*page, CashEntryInput{"DEPOSIT", 100.0, ""});
        // The whole file becomes 4,096 letters, without the header an SQLite file begins with, so
        // it is refused as a database altogether. The test with a damaged file further down keeps
        // the header and reaches the integrity check instead.
        write_file_bytes(_db, std::string(4096, 'x'));
        page->manage_cash();
        auto boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Portfolio Error"));
        QCOMPARE(page->invested_card->value(), QStringLiteral("PKR 12,000"));  // as it was
        // A refresh re-prices what was read and says the ledger cannot be read; nothing throws.
        page->update_market({market_row("HBL", 130.0)});
        QCOMPARE(cell(page->table, 0, 3), QStringLiteral("130.00"));
        QVERIFY(settle(*page));
        QVERIFY(!page->ledger_status->isHidden());
        QVERIFY(page->ledger_status->text().startsWith(
            QStringLiteral("The portfolio ledger could not be read")));
        QCOMPARE(page->invested_card->value(), QStringLiteral("PKR 12,000"));

        // A page built on a damaged file keeps its opening texts and logs why.
        auto fresh = make_page();
        // These are the texts the cards are built with. They stay because no read ever succeeded;
        // showing zeros would look like an empty ledger.
        QCOMPARE(fresh->value_card->detail(), QStringLiteral("Live market value"));
        QCOMPARE(fresh->cash_card->detail(), QStringLiteral("Deposits − trades"));
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                    .contains("] Portfolio page update"));
    }

    // The chosen trade stays chosen across market refreshes and a refill after a change of the
    // ledger, so "Edit Selected" edits it.
    void history_keeps_the_chosen_trade() {
        long long ffc_id = 0;
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-01T10:00:00"));
            ffc_id = ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "",
                                      std::string("2024-05-02T10:00:00"));
            ledger.add_trade("PSO", "BUY", 5, 400.0, 0.0, "", std::string("2024-05-03T10:00:00"));
        }
        auto page = make_page();
        page->tabs->setCurrentIndex(2);
        QTableView* view = page->transactions_table;
        // With three trades, newest first, FFC is the middle row. It will have to move later,
        // which the first or last row would show less clearly.
        view->setCurrentIndex(view->model()->index(1, 2));
        QCOMPARE(page->transaction_id_at(view->currentIndex().row()), ffc_id);
        // Twice, with a different price each time, so that both refreshes really carry a change
        // and a selection lost on the second one is noticed too.
        for (int i = 0; i < 2; ++i) {
            page->update_market({market_row("HBL", 121.0 + i)});
            QVERIFY(settle(*page));
        }
        QVERIFY(view->currentIndex().isValid());
        QCOMPARE(page->transaction_id_at(view->currentIndex().row()), ffc_id);

        // Added through a store of its own and not the page's, as a change from elsewhere. Being
        // the newest, it goes on top and pushes FFC from row 1 to row 2: the selection has to
        // follow the trade, not the row.
        PortfolioStore(_db).add_trade("MLCF", "BUY", 1, 30.0, 0.0, "",
                                      std::string("2024-05-04T10:00:00"));
        QVERIFY(refreshed(*page));
        QCOMPARE(page->count_label->text(), QStringLiteral("4 transactions"));
        QCOMPARE(view->currentIndex().row(), 2);
        QCOMPARE(page->transaction_id_at(view->currentIndex().row()), ffc_id);
        auto answers = std::make_shared<TradeAnswers>();
        answer_trades(*page, answers);
        page->edit_selected_transaction();
        QCOMPARE(answers->shown.size(), std::size_t(1));
        QCOMPARE(answers->shown.at(0)->id, ffc_id);
    }

    // Another program holding the ledger locked never holds the window: a refresh re-prices the
    // last read at once, says "ledger busy" while the read waits, and shows the change after.
    void a_locked_ledger_never_holds_the_window() {
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        // Stored after the page's first read and before the lock, so there is something new that
        // the blocked read will bring once it gets through.
        PortfolioStore(_db).add_trade("FFC", "BUY", 10, 300.0, 0.0, "",
                                      std::string("2024-05-02T10:00:00"));
        auto other = std::make_unique<SQLite::Database>(_db.string(), SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        QElapsedTimer took;
        // Timed around both calls, since either could be the one to wait. The limit of 100 ms is
        // for the window's own work; the waiting belongs to the read in the background.
        took.start();
        page->update_market({market_row("HBL", 130.0)});
        page->refresh_view();
        QVERIFY2(took.elapsed() < 100, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(cell(page->table, 0, 3), QStringLiteral("130.00"));
        QVERIFY(wait_until([&] { return !page->ledger_status->isHidden(); }));
        QVERIFY(page->ledger_status->text().startsWith(QStringLiteral("ledger busy")));
        QCOMPARE(column_texts(page->table, 0), QStringList{"HBL"});
        other->exec("ROLLBACK");
        other.reset();
        // No refresh is asked for after the lock is gone: the read that was waiting has to finish
        // and bring FFC by itself.
        QVERIFY(wait_until([&] { return page->table->rowCount() == 2; }));
        QVERIFY(settle(*page));
        QVERIFY(page->ledger_status->isHidden());
    }

    // A save the ledger refuses (locked by another program, or an invalid entry) keeps the form
    // open with everything typed; the next Save stores it.
    void a_refused_save_keeps_the_form_and_its_fields() {
        {
            PortfolioStore ledger(_db);
            ledger.add_trade("HBL", "BUY", 100, 120.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page(std::chrono::milliseconds(100));
        auto other = std::make_unique<SQLite::Database>(_db.string(), SQLite::OPEN_READWRITE);
        other->exec("BEGIN EXCLUSIVE");
        QStringList seen;
        // This prompt opens the real form, because the form's staying open is what is tested.
        // Capturing the locals by reference holds up since add_trade returns only after
        // dialog.exec() has ended.
        page->set_trade_prompt([&](QWidget* owner, const QString& title, const Trade* trade,
                                   const PortfolioPage::TradeSave& save) {
            TradeDialog dialog(title, owner, trade);
            // The result of the page's save goes back to the form: true closes it, false keeps it
            // open. The dialog is passed as the parent, so the error box opens over the form and
            // is looked for among the form's children.
            dialog.set_save([&](const TradeEntry& entry) { return save(&dialog, entry); });
            // exec() blocks, so the steps that act as the user are queued beforehand and run once
            // the dialog's event loop starts.
            QTimer::singleShot(0, &dialog, [&] {
                dialog.symbol_edit->setText("FFC");
                dialog.quantity_box->setValue(10);
                dialog.price_box->setValue(300);
                dialog.note_edit->setText("typed");
                save_button(dialog)->click();
                for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) {
                    seen << box->windowTitle();
                    // The box is removed at once, so the second Save below is judged by its own
                    // outcome.
                    delete box;
                }
                seen << (dialog.isVisible() ? "open" : "closed")
                     << dialog.symbol_edit->text() + " " + dialog.note_edit->text();
                // The lock is released between the two clicks and nothing is typed again. If the
                // form had lost its fields, the second Save would be refused and the form would
                // stay open.
                other->exec("ROLLBACK");
                save_button(dialog)->click();
            });
            dialog.exec();
        });
        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        page->add_trade();
        QCOMPARE(seen, (QStringList{"Portfolio Error", "open", "FFC typed"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page->store().all_trades().size(), std::size_t(2));

        // The cash form likewise, here for an amount of 0.
        QStringList cash_seen;
        page->set_cash_prompt([&](QWidget* owner, const PortfolioPage::CashSave& save) {
            CashDialog dialog(owner);
            dialog.set_save([&](const CashEntryInput& entry) { return save(&dialog, entry); });
            // No amount is typed at first, so the box still stands at 0 and the page refuses it.
            // The note must survive that refusal; after 500 is entered, the second click stores
            // the entry and ends exec().
            QTimer::singleShot(0, &dialog, [&] {
                dialog.note_edit->setText("salary");
                save_button(dialog)->click();
                for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) {
                    cash_seen << box->windowTitle();
                    delete box;
                }
                cash_seen << (dialog.isVisible() ? "open" : "closed") << dialog.note_edit->text();
                dialog.amount_box->setValue(500);
                save_button(dialog)->click();
            });
            dialog.exec();
        });
        page->manage_cash();
        QCOMPARE(cash_seen, (QStringList{"Invalid Amount", "open", "salary"}));
        QCOMPARE(page->store().cash_entries().size(), std::size_t(1));
    }

    // ---- forms ------------------------------------------------------------------------------

    void trade_form_for_a_new_trade() {
        const QDateTime before = QDateTime::currentDateTime();
        TradeDialog dialog("Add Portfolio Trade");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Portfolio Trade"));
        auto* form = qobject_cast<QFormLayout*>(dialog.layout());
        QVERIFY(form != nullptr);
        QStringList labels;
        for (int r = 0; r < form->rowCount(); ++r) {
            // Rows without a label, such as one that spans the form, have no item in this role and
            // are passed over; the list holds the labelled fields from top to bottom.
            if (auto* item = form->itemAt(r, QFormLayout::LabelRole)) {
                labels << qobject_cast<QLabel*>(item->widget())->text();
            }
        }
        QCOMPARE(labels, (QStringList{"Symbol", "Transaction Date", "Side", "Quantity", "Price",
                                      "Fees / Taxes", "Note"}));
        QCOMPARE(dialog.date_edit->displayFormat(), QStringLiteral("dd MMM yyyy  hh:mm AP"));
        QVERIFY(dialog.date_edit->calendarPopup());
        // The form's latest time carries no milliseconds, so they are taken off the moment noted
        // before as well. The two checks together pin the limit to the time at which the form was
        // opened.
        QVERIFY(dialog.date_edit->maximumDateTime() >= before.addMSecs(-before.time().msec()));
        QVERIFY(dialog.date_edit->maximumDateTime() <= QDateTime::currentDateTime());
        QCOMPARE(dialog.date_edit->dateTime(), dialog.date_edit->maximumDateTime());
        // A time beyond the limit is pulled back to it by the field, so a future time cannot be
        // chosen in the form. The page checks again on save for entries that come another way.
        dialog.date_edit->setDateTime(QDateTime::currentDateTime().addDays(1));
        QCOMPARE(dialog.date_edit->dateTime(), dialog.date_edit->maximumDateTime());
        QCOMPARE(dialog.side_box->itemText(0), QStringLiteral("BUY"));
        QCOMPARE(dialog.side_box->count(), 2);
        // Each box with its largest value and its number of decimals. Quantity has none for a new
        // trade, prices have four and fees two.
        const std::tuple<QDoubleSpinBox*, double, int> limits[] = {
            {dialog.quantity_box, 1e9, 0}, {dialog.price_box, 1e6, 4}, {dialog.fees_box, 1e6, 2}};
        for (const auto& [box, maximum, decimals] : limits) {
            QCOMPARE(box->minimum(), 0.0);
            QCOMPARE(box->maximum(), maximum);
            QCOMPARE(box->decimals(), decimals);
        }
        dialog.symbol_edit->setText("hbl");
        // The boxes round what they are given to their decimals: 12.346 becomes 12 and 1.23456
        // becomes 1.2346. The 600 ms of the time are dropped in the entry. The symbol is handed
        // over as typed; putting it into capitals is not the form's work.
        dialog.quantity_box->setValue(12.346);
        dialog.price_box->setValue(1.23456);
        dialog.date_edit->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(14, 30, 45, 600)));
        const TradeEntry entry = dialog.entry();
        QCOMPARE(entry.symbol, QStringLiteral("hbl"));
        QCOMPARE(entry.side, QStringLiteral("BUY"));
        QCOMPARE(entry.quantity, 12.0);
        QCOMPARE(entry.price, 1.2346);
        QCOMPARE(entry.occurred_at, QStringLiteral("2024-05-01T14:30:45"));
    }

    void trade_form_filled_from_a_trade() {
        // The stored side is in small letters and the quantity has a fraction, as older rows may
        // have. The side still has to find its item in the selector, and the fraction has to be
        // handed on although a new trade could not have it.
        Trade trade{7, "2024-05-01T14:30:45", "MLCF", "sell", 12.5, 33.25, 4.5, "note"};
        TradeDialog dialog("Edit Transaction", nullptr, &trade);
        const TradeEntry entry = dialog.entry();
        QCOMPARE(entry.occurred_at, QStringLiteral("2024-05-01T14:30:45"));
        QCOMPARE(entry.symbol, QStringLiteral("MLCF"));
        QCOMPARE(entry.side, QStringLiteral("SELL"));
        QCOMPARE(entry.quantity, 12.5);
        QCOMPARE(entry.price, 33.25);
        QCOMPARE(entry.fees, 4.5);
        QCOMPARE(entry.note, QStringLiteral("note"));

        // The fields read as every page does (ties to even); a field left alone hands on the
        // stored number, not the rounded one.
        Trade ties{8, "2024-05-01T14:30:45", "MLCF", "BUY", 1234.125, 1.0, 0.125, ""};
        TradeDialog rounded("Edit Transaction", nullptr, &ties);
        QCOMPARE(rounded.quantity_box->text(), QStringLiteral("1,234.12"));
        QCOMPARE(rounded.fees_box->text(), QStringLiteral("0.12"));
        QCOMPARE(rounded.entry().fees, 0.125);
        QCOMPARE(rounded.entry().quantity, 1234.125);
        // A field that was changed gives its new value; just the untouched ones fall back on the
        // stored number.
        rounded.fees_box->setValue(0.5);
        QCOMPARE(rounded.entry().fees, 0.5);

        // A stored time that cannot be parsed leaves the field at its latest value, the moment the
        // form was opened, as in a new trade.
        trade.occurred_at = "not a time";
        TradeDialog unparsed("Edit Transaction", nullptr, &trade);
        QCOMPARE(unparsed.date_edit->dateTime(), unparsed.date_edit->maximumDateTime());
    }

    void trade_form_follows_the_live_price() {
        auto page = make_page();
        page->update_market(
            {market_row("HBL", "1,120.50"), market_row("FFC", 300.0), market_row("GONE", "--")});
        // The price arrives as text with a separator and the symbol with blanks in small letters;
        // both are made uniform before the lookup. A price of "--" counts as none and not as 0.
        QCOMPARE(page->live_price(" hbl "), std::optional<double>(1120.5));
        QCOMPARE(page->live_price("GONE"), std::nullopt);

        TradeDialog dialog("Add Portfolio Trade");
        // equip_trade_form ties the form to the page's prices and cash. Null means there is no
        // trade to start from, as for a new entry.
        page->equip_trade_form(dialog, nullptr);
        dialog.symbol_edit->setText("hbl ");
        QCOMPARE(dialog.price_box->value(), 1120.5);
        dialog.symbol_edit->setText("HBLX");  // no such symbol: the looked-up price goes again
        // The price goes back to 0 when the symbol stops matching. Were it left, the price of HBL
        // could be saved under another symbol.
        QCOMPARE(dialog.price_box->value(), 0.0);
        dialog.symbol_edit->setText("GONE");
        QCOMPARE(dialog.price_box->value(), 0.0);
        dialog.symbol_edit->setText("FFC");
        QCOMPARE(dialog.price_box->value(), 300.0);
        dialog.price_box->setValue(295.0);  // typed: the symbol no longer moves it
        dialog.symbol_edit->setText("HBL");
        QCOMPARE(dialog.price_box->value(), 295.0);

        // A trade's own price stays; a form handed no price takes the symbol's at once.
        Trade stored{7, "2024-05-01T14:30:45", "HBL", "BUY", 10, 100.0, 0, ""};
        // A trade with a price of its own keeps it when the form is equipped, even though the
        // market has HBL at 1,120.50; a correction must not change a price nobody touched. The
        // draft below has price 0 and so takes the market's 300.
        TradeDialog edit("Edit Transaction", nullptr, &stored);
        page->equip_trade_form(edit, &stored);
        QCOMPARE(edit.price_box->value(), 100.0);
        Trade draft{0, "2024-05-01T14:30:45", "FFC", "SELL", 0, 0.0, 0, ""};
        TradeDialog recorded("Add Portfolio Trade", nullptr, &draft);
        page->equip_trade_form(recorded, &draft);
        QCOMPARE(recorded.price_box->value(), 300.0);
    }

    // New trades take whole shares; an older row's fraction shows and is kept while the
    // quantity is left alone, and a changed quantity must be whole again.
    void trade_form_takes_whole_shares() {
        TradeDialog fresh("Add Portfolio Trade");
        QString typed = "12.5";
        // The validator takes the cursor's position along with the text; 4 is the end of "12.5".
        int at = 4;
        QCOMPARE(fresh.quantity_box->validate(typed, at), QValidator::Invalid);
        typed = "1,200";
        QCOMPARE(fresh.quantity_box->validate(typed, at), QValidator::Acceptable);

        Trade older{7, "2024-05-01T14:30:45", "MLCF", "BUY", 12.5, 33.0, 0, ""};
        TradeDialog dialog("Edit Transaction", nullptr, &older);
        // For a quantity with a fraction the box shows two decimals instead of none, or 12.5 could
        // not be seen as it is stored.
        QCOMPARE(dialog.quantity_box->text(), QStringLiteral("12.50"));
        std::vector<double> saved;
        dialog.set_save([&](const TradeEntry& entry) {
            saved.push_back(entry.quantity);
            // False stands for a refused save, which leaves the form open, so one dialog serves
            // for three tries.
            return false;  // keep the form open for the next try
        });
        dialog.note_edit->setText("corrected note");
        save_button(dialog)->click();
        QCOMPARE(saved, std::vector<double>{12.5});
        // Here the box has decimals and takes 13.5, so the check is made on Save. The form refuses
        // it itself: the callback is not reached, `saved` keeps its one element, and the box is a
        // child of the dialog.
        dialog.quantity_box->setValue(13.5);
        save_button(dialog)->click();
        QCOMPARE(saved.size(), std::size_t(1));
        const auto boxes = take_boxes(dialog);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Invalid Trade"));
        QCOMPARE(boxes[0].text, QStringLiteral("The exchange trades whole shares: enter the "
                                               "quantity without a fraction."));
        dialog.quantity_box->setValue(13);
        save_button(dialog)->click();
        QCOMPARE(saved, (std::vector<double>{12.5, 13.0}));
    }

    void trade_form_warns_when_a_buy_overdraws_data() {
        QTest::addColumn<QString>("side");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("fees");
        QTest::addColumn<double>("cash");  // NaN: no cash known
        QTest::addColumn<QString>("warning");
        // 10 x 100 leaves exactly 0, and 0 is not below zero, so there is no warning. One rupee of
        // fees more brings the cash to -1.
        QTest::newRow("buy down to zero") << "BUY" << 10.0 << 0.0 << 1000.0 << QString();
        QTest::newRow("fees take it below")
            << "BUY" << 10.0 << 1.0 << 1000.0
            << "This buy takes the cash below zero: PKR -1.00 after it, PKR 1,000.00 available "
               "now. It can still be saved.";
        // The warning looks at the balance after the buy and not at the moment it crosses zero:
        // from -50 a buy of 100 goes to -150 and is still reported.
        QTest::newRow("already below") << "BUY" << 1.0 << 0.0 << -50.0
                                       << "This buy takes the cash below zero: PKR -150.00 after "
                                          "it, PKR -50.00 available now. It can still be saved.";
        QTest::newRow("a sell never warns") << "SELL" << 100.0 << 0.0 << -50.0 << QString();
        QTest::newRow("no cash known") << "BUY" << 100.0 << 0.0 << std::nan("") << QString();
    }
    void trade_form_warns_when_a_buy_overdraws() {
        QFETCH(QString, side);
        QFETCH(double, quantity);
        QFETCH(double, fees);
        QFETCH(double, cash);
        QFETCH(QString, warning);
        TradeDialog dialog("Add Portfolio Trade");
        // When the cash is not known, the form is not told anything; it then has no balance to
        // compare with and must stay silent, even for a buy of 10,000.
        if (!std::isnan(cash))
            dialog.set_cash_before(cash);
        dialog.symbol_edit->setText("HBL");
        dialog.side_box->setCurrentText(side);
        dialog.price_box->setValue(100.0);
        dialog.quantity_box->setValue(quantity);
        dialog.fees_box->setValue(fees);
        // isHidden tells whether the label itself was hidden. isVisible would be false throughout,
        // because the dialog is never shown here.
        QCOMPARE(dialog.cash_warning->isHidden(), warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(dialog.cash_warning->text(), warning);
        // A warning, not a refusal.
        bool saved = false;
        // The assignment is also the return value: it notes that the save was reached and tells
        // the form that it succeeded.
        dialog.set_save([&](const TradeEntry&) { return saved = true; });
        save_button(dialog)->click();
        QVERIFY(saved);
    }

    // The page hands the form the cash of its last read, without the trade being corrected.
    void trade_form_takes_the_cash_of_the_ledger() {
        {
            PortfolioStore ledger(_db);
            // 1,000 paid in and 10 x 100 spent leave a cash of 0, so the smallest new buy is
            // enough for a warning.
            ledger.add_cash(1000.0, "DEPOSIT");
            ledger.add_trade("HBL", "BUY", 10, 100.0, 0.0, "", std::string("2024-05-01T10:00:00"));
        }
        auto page = make_page();
        TradeDialog fresh("Add Portfolio Trade");
        page->equip_trade_form(fresh, nullptr);
        fresh.price_box->setValue(1.0);
        fresh.quantity_box->setValue(1);
        QCOMPARE(fresh.cash_warning->text(),
                 QStringLiteral("This buy takes the cash below zero: PKR -1.00 after it, PKR 0.00 "
                                "available now. It can still be saved."));
        const Trade stored = page->store().all_trades().front();
        TradeDialog edit("Edit Transaction", nullptr, &stored);
        // For a correction the old trade is taken out of the cash first: 1,000 are then available.
        // The same 10 shares leave 0 and give no warning, while 11 cost 1,100 and do. Without that
        // step the trade would be counted twice.
        page->equip_trade_form(edit, &stored);
        QVERIFY(edit.cash_warning->isHidden());  // the same buy again leaves 0
        edit.quantity_box->setValue(11);
        QVERIFY(!edit.cash_warning->isHidden());
    }

    void cash_form() {
        CashDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Cash Manager"));
        QCOMPARE(dialog.kind_box->itemText(0), QStringLiteral("DEPOSIT"));
        QCOMPARE(dialog.kind_box->itemText(1), QStringLiteral("WITHDRAW"));
        QCOMPARE(dialog.amount_box->maximum(), 1e9);
        QCOMPARE(dialog.amount_box->decimals(), 2);
        dialog.kind_box->setCurrentIndex(1);
        dialog.amount_box->setValue(250.5);
        dialog.note_edit->setText("rent");
        const CashEntryInput entry = dialog.entry();
        QCOMPARE(entry.kind, QStringLiteral("WITHDRAW"));
        // The form hands on the amount without a sign, also for a withdrawal; the minus is put on
        // when the entry is stored.
        QCOMPARE(entry.amount, 250.5);
        QCOMPARE(entry.note, QStringLiteral("rent"));
    }

    // ---- charts -----------------------------------------------------------------------------

    void allocation_pie_and_legend() {
        QFETCH(int, holdings);
        QFETCH(int, legend_lines);
        QFETCH(int, more);
        AllocationChart chart;
        // Magenta is far from the text colour and the slices, so the "+N more" line can be found
        // by its colour alone in the scan at the end.
        chart.set_theme_colors("#cbd5e1", "#ff00ff");  // the "+N more" line in the muted colour
        std::vector<std::pair<QString, double>> values;
        for (int i = 0; i < holdings; ++i)
            values.emplace_back(QStringLiteral("S%1").arg(i), 100.0);
        values.emplace_back("NONE", 0.0);
        values.emplace_back("NEG", -50.0);
        chart.set_values(values);
        QCOMPARE(chart.values().size(),
                 std::size_t(holdings));  // the empty and negative are left out

        // Drawn at the chart's least height, where the legend has the least room: if its lines fit
        // there, they fit in a taller card.
        const QImage image = render(chart, 400, chart.minimumHeight());
        // The pie is a circle as high as the inner area, at its left; the legend 28 px beside it.
        const QRect pie = chart.pie_rect();
        // The height is 190, and a margin of 14 above and below leaves 162 for the circle.
        QCOMPARE(pie, QRect(14, 14, 162, 162));
        if (holdings == 1) {
            // A single holding fills the whole circle. The points lie at the centre and 75 px to
            // the left and below, inside the radius of 81, so a wedge left out on either side
            // would show.
            for (const QPoint p :
                 {pie.center(), pie.center() + QPoint(-75, 0), pie.center() + QPoint(0, 75)}) {
                QCOMPARE(image.pixelColor(p), QColor("#2563eb"));
            }
        }
        // Legend squares down the column: all inside the widget, eighth as the first's colour.
        const int x = pie.x() + pie.width() + 28 + 5;
        const auto in_square = [&](int y) {
            const QColor colour = image.pixelColor(x, y);
            return colour.saturation() > 100 && colour.value() > 100;
        };
        std::vector<QColor> squares;
        int last_bottom = 0;
        // Walks down that one column. A coloured pixel with an uncoloured one above it starts a
        // square; its last row is found and the colour is read halfway down, away from the
        // softened edges. The number of runs is the number of legend lines with a square.
        for (int y = 0; y < image.height(); ++y) {
            if (!in_square(y) || (y > 0 && in_square(y - 1)))
                continue;
            int end = y;
            while (end + 1 < image.height() && in_square(end + 1))
                ++end;
            squares.push_back(image.pixelColor(x, (y + end) / 2));
            last_bottom = end;
        }
        QCOMPARE(int(squares.size()), legend_lines);
        QVERIFY(last_bottom < image.height() - 2);
        for (int i = 0; i < legend_lines; ++i)
            QCOMPARE(squares[i], AllocationChart::slice_color(i));
        // The colours repeat after seven, so the eighth square has the first one's colour.
        if (legend_lines == 8)
            QCOMPARE(squares[7], QColor("#2563eb"));
        // Holdings beyond the lines are counted on the last line, beside the last square.
        int muted_pixels = 0;
        // The scan starts 4 px below the last square and to the right of the squares' column, so
        // what it finds in magenta is the text of the "+N more" line. More than 10 such pixels
        // count as text, which leaves stray ones aside.
        for (int y = last_bottom + 4; y < image.height(); ++y) {
            for (int px = x + 13; px < x + 120 && px < image.width(); ++px) {
                const QColor c = image.pixelColor(px, y);
                muted_pixels += c.red() > 90 && c.blue() > 90 && c.green() < 60;
            }
        }
        QCOMPARE(muted_pixels > 10, more > 0);
        QCOMPARE(AllocationChart::more_text(more), QStringLiteral("+%1 more").arg(more));
    }
    void allocation_pie_and_legend_data() {
        QTest::addColumn<int>("holdings");
        QTest::addColumn<int>("legend_lines");
        QTest::addColumn<int>("more");
        QTest::newRow("one") << 1 << 1 << 0;
        QTest::newRow("eight at the minimum height") << 8 << 8 << 0;
        // Seven named and "+2 more" on the eighth line; the eighth slice is #2563eb again.
        QTest::newRow("nine") << 9 << 7 << 2;
    }

    // Whatever the box, the pie is round (as wide as it is high, in pixels) and the legend
    // keeps its whole width inside the widget: a narrow card shrinks the pie, not the legend.
    void allocation_pie_stays_round_data() {
        QTest::addColumn<QSize>("box");
        QTest::newRow("wide and short") << QSize(900, 190);
        QTest::newRow("narrow and tall") << QSize(240, 420);
        QTest::newRow("a narrow card") << QSize(250, 190);
        QTest::newRow("square") << QSize(300, 300);
    }
    void allocation_pie_stays_round() {
        QFETCH(QSize, box);
        AllocationChart chart;
        // Both legend colours are pure green, which keeps the text apart from the blue pie in the
        // pixel scan.
        chart.set_theme_colors("#00ff00", "#00ff00");
        chart.set_values({{"HASCOL", 1000.0}});
        // The chart's own least width must not be larger than the narrowest box tested, or a
        // layout would never give it that size.
        QVERIFY(chart.minimumSizeHint().width() <= box.width());
        const QImage image = render(chart, box.width(), box.height());
        // The pie: the first run of columns holding its colour (the legend's square, in the same
        // colour, stands apart from it).
        QRect painted;
        int legend_right = -1;
        bool in_pie = false;
        bool past_pie = false;
        // Goes column by column from the left. in_pie turns true at the first blue column and
        // past_pie at the first column after it without blue; from then on blue is ignored, so the
        // legend's square does not widen the measured pie. Green pixels move the legend's right
        // edge along.
        for (int x = 0; x < image.width(); ++x) {
            bool pie_column = false;
            for (int y = 0; y < image.height(); ++y) {
                const QColor colour = image.pixelColor(x, y);
                if (colour == QColor("#2563eb") && !past_pie) {
                    painted |= QRect(x, y, 1, 1);
                    pie_column = true;
                } else if (colour.green() > 120 && colour.red() < 90 && colour.blue() < 90) {
                    legend_right = std::max(legend_right, x);
                }
            }
            in_pie = in_pie || pie_column;
            past_pie = past_pie || (in_pie && !pie_column);
        }
        QVERIFY(painted.width() >= 60);
        // The comparison is with one exact colour, so the softened pixels at the circle's rim are
        // not counted; that can cost a pixel or so on a side, hence the tolerance of 2.
        QVERIFY2(
            std::abs(painted.width() - painted.height()) <= 2,
            qPrintable(QStringLiteral("pie %1 x %2").arg(painted.width()).arg(painted.height())));
        // The legend's text ("HASCOL  100.0%") ends before the inner area's right edge.
        QVERIFY(legend_right > painted.right() + 28);
        QVERIFY2(legend_right < box.width() - 14, qPrintable(QString::number(legend_right)));
    }

    void allocation_without_value_shows_no_pie() {
        AllocationChart chart;
        chart.set_values({{"HBL", 0.0}, {"FFC", -10.0}});
        const QImage image = render(chart, 400, 190);
        // Every fourth pixel in both directions is enough, since a pie at this size would be some
        // 160 px across.
        for (int x = 0; x < image.width(); x += 4) {
            for (int y = 0; y < image.height(); y += 4) {
                QVERIFY(image.pixelColor(x, y) != QColor("#2563eb"));
            }
        }
    }

    void performance_bars() {
        PerformanceChart chart;
        // Text, muted text and track are all black here, like the image's background, so the
        // coloured pixels left to count are the bars' fills.
        chart.set_theme_colors("#000000", "#000000", "#000000");
        chart.set_entries({{"LOSS", -300.0, -5.0, 6000.0},
                           {"FLAT", 0.0, 0.0, 100.0},
                           {"GAIN", 1250.0, 8.33, 15000.0},
                           {"ALSO", 0.0, 0.0, 10.0}});
        // Largest result first. FLAT and ALSO are equal at 0 and keep the order in which they were
        // given, so equal results do not change places from one refresh to the next.
        QCOMPARE(symbols_of(chart.entries()), (QStringList{"GAIN", "FLAT", "ALSO", "LOSS"}));
        QCOMPARE(chart.minimumHeight(), 260);
        QCOMPARE(PerformanceChart::value_text(chart.entries()[0]),
                 QStringLiteral("PKR +1,250.00   +8.33%"));
        QCOMPARE(PerformanceChart::value_text(chart.entries()[3]),
                 QStringLiteral("PKR -300.00   -5.00%"));

        const QImage image = render(chart, 600, 300);
        // Track from 14 + 92 = 106 to 600 - 14 - 190 = 396, 290 px; bars at row top + 6 to + 14.
        const auto fill_width = [&](int row, const QColor& colour) {
            // The rows start at 10 + 33 = 43 and are 31 px apart; 10 px into a row is inside the
            // bar, which runs from 6 to 14.
            const int y = 10 + 33 + 31 * row + 10;
            int width = 0;
            for (int x = 100; x < 400; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) < 40 &&
                    std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40 && c != QColor(Qt::black)) {
                    ++width;
                }
            }
            return width;
        };
        // The longest bar belongs to the largest return, not to the largest amount: GAIN with
        // 8.33% fills the track, and the others are drawn in proportion to it. A return of 0 still
        // gets a stub of about 3 px so that its row is not without a bar.
        QVERIFY(std::abs(fill_width(0, QColor("#22c55e")) - 290) <= 2);
        QVERIFY(fill_width(1, QColor("#22c55e")) >= 2 && fill_width(1, QColor("#22c55e")) <= 4);
        QVERIFY(std::abs(fill_width(3, QColor("#f43f5e")) - 174) <= 2);  // 290 x 5 / 8.33

        // Each bar and its figure share one colour, the theme's gain or loss colour.
        for (const Theme& theme : THEMES) {
            chart.apply_theme(theme);
            const QImage themed = render(chart, 600, 300);
            const int y = 10 + 33 + 31 * 3 + 10;  // the loss row's bar
            // x = 110 is 4 px into the track, which starts at 106, so it lies well within the loss
            // row's bar.
            const QColor bar = themed.pixelColor(110, y);
            QCOMPARE(bar, chart.value_color(chart.entries()[3]));
            QCOMPARE(bar, signal_colours(theme).loss);
            QCOMPARE(themed.pixelColor(110, 10 + 33 + 10), signal_colours(theme).gain);
        }
        chart.apply_theme(theme_by_name(DEFAULT_THEME_NAME));
        // Applying a theme changed the text and track colours as well. They are made black again,
        // because the next part counts green pixels along a row.
        chart.set_theme_colors("#000000", "#000000", "#000000");

        std::vector<PerformanceEntry> twenty(20, PerformanceEntry{"X", 0.0, 0.0, 1.0});
        chart.set_entries(twenty);
        // Twenty rows of 31 px are 620, and 48 more lie around them. By the same sum four rows
        // come to 172, so the 260 checked above is a least height and not the height of the rows.
        QCOMPARE(chart.minimumHeight(), 668);
        // Every entry at 0 %: each fill is the 3 px stub.
        const QImage flat = render(chart, 600, 668);
        for (int row : {0, 19}) {
            int width = 0;
            // Adds the truth value of the comparison, counting the green pixels along the row. The
            // first and the last row are checked, which also shows that twenty rows fit into the
            // height asked for.
            for (int x = 100; x < 400; ++x)
                width += flat.pixelColor(x, 10 + 33 + 31 * row + 10).green() > 150;
            QVERIFY2(width >= 2 && width <= 4, qPrintable(QString::number(width)));
        }
    }

    // A seven-figure result is drawn whole beside its bar: the figures' column widens and the
    // bars give up the room, instead of the figure being cut at the column's left edge.
    void performance_figure_whole_when_large() {
        PerformanceChart chart;
        chart.set_theme_colors("#000000", "#000000", "#000000");
        // HUGE has the larger amount and so the first row, but just 1% against the 100% of PCT.
        // Its bar shrinks to the stub and cannot be mistaken for part of the figure, as both have
        // the gain colour.
        chart.set_entries({{"HUGE", 12'345'678.9, 1.0, 1e8}, {"PCT", 10.0, 100.0, 10.0}});
        const PerformanceEntry& huge = chart.entries()[0];
        QCOMPARE(PerformanceChart::value_text(huge), QStringLiteral("PKR +12,345,678.90   +1.00%"));
        const QImage image = render(chart, 560, 300);
        // The first row's figure: its painted extent right of the bar's 3 px stub, in the gain
        // colour.
        int left = image.width();
        int right = -1;
        for (int y = 10 + 33; y < 10 + 33 + 25; ++y) {
            // The scan starts 12 px into the track, past the stub, and covers the 25 px in which
            // the first row is drawn. The leftmost and rightmost green pixels give the extent of
            // the figure.
            for (int x = 14 + 92 + 12; x < image.width(); ++x) {
                if (image.pixelColor(x, y).green() > 120) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // The chart writes its rows at 9 points, so the expected width is measured with the same
        // font. A few pixels less are allowed, since a text's advance includes a little space
        // around its first and last characters.
        QFont rows = chart.font();
        rows.setPointSize(9);
        const int advance =
            QFontMetrics(rows).horizontalAdvance(PerformanceChart::value_text(huge));
        QVERIFY2(
            right - left + 1 >= advance - 3,
            qPrintable(QStringLiteral("painted %1 px of %2").arg(right - left + 1).arg(advance)));
        QVERIFY(right < image.width() - 14);
    }

    void themes_reach_the_charts() {
        auto page = make_page();
        for (const Theme& theme : THEMES) {
            page->apply_theme(theme);
            QCOMPARE(page->theme(), theme);
            QCOMPARE(page->allocation_chart->text_color(), QColor(theme.text));
            QCOMPARE(page->allocation_chart->muted_color(), QColor(theme.muted));
            QCOMPARE(page->performance_chart->text_color(), QColor(theme.text));
            QCOMPARE(page->performance_chart->muted_color(), QColor(theme.muted));
            QCOMPARE(page->performance_chart->track_color(), QColor(theme.surface_alt));
        }
    }

    // ---- in the window ----------------------------------------------------------------------

    void a_trade_entered_here_reaches_my_stocks() {
        // Set before the window is built, so that its first market request goes to a closed local
        // address and no test depends on the network.
        const ScopedPortalUrl portal(closed_portal_url());
        MainWindow window;
        // Otherwise a timed refresh could run during the test and replace the rows handed in
        // below.
        window.session()->refresh_timer()->stop();
        QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
        // The window's first link to the ledger has to be over before the trade is entered, so
        // that the symbols seen later can only come from the trade.
        QVERIFY(wait_until([&] { return linked.count() == 1; }));
        window.session()->_market_loaded({market_row("HBL", 120.0), market_row("FFC", 300.0)});
        QVERIFY(window.page<DashboardPage>()->portfolio_symbols().isEmpty());

        PortfolioPage* page = window.page<PortfolioPage>();
        auto answers = std::make_shared<TradeAnswers>();
        answers->entries = {trade_entry("FFC", "BUY", 10, 290.0)};
        answer_trades(*page, answers);
        page->add_trade();
        // The status bar is checked without waiting, as the announcement is made with the save;
        // the dashboard follows when the ledger has been read again, hence the wait after it.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Trade added · Portfolio, Reports and Buy Zones refreshed"));
        QVERIFY(wait_until([&] {
            return window.page<DashboardPage>()->portfolio_symbols() == QStringList{"FFC"};
        }));
    }

    void a_restore_reaches_every_reader_of_the_ledger() {
        const ScopedPortalUrl portal(closed_portal_url());
        const fs::path ledger = app_paths().PORTFOLIO_DB_FILE;
        // The window works on the ledger in the program's data folder, not on the fixture's _db,
        // so that is the file to fill, and before the window opens it.
        PortfolioStore(ledger).add_trade("HBL", "BUY", 10, 100, 0, "", "2024-05-01T10:00:00");
        MainWindow window;
        window.session()->refresh_timer()->stop();
        QVERIFY(window.action(QStringLiteral("restore_portfolio")) != nullptr);
        PortfolioPage* page = window.page<PortfolioPage>();
        // The copy made after opening must be finished before FFC is added. Otherwise it might
        // hold both trades, and restoring it would prove nothing.
        QVERIFY(wait_until([&] { return !page->backup_busy(); }));
        const std::vector<LedgerBackup> copies = list_backups(ledger);
        QCOMPARE(copies.size(), std::size_t{1});
        window.session()->_market_loaded({market_row("HBL", 120.0), market_row("FFC", 300.0)});

        PortfolioStore(ledger).add_trade("FFC", "BUY", 10, 290, 0, "", "2024-05-02T10:00:00");
        // The trade was stored past the page, so the session has to be told. Waiting for two
        // holdings makes sure that the return to one, further down, is the work of the restore.
        window.session()->ledger_changed();
        QVERIFY(wait_until([&] {
            return !window.session()->portfolio_link_busy() &&
                   window.session()->portfolio_link()->holdings.size() == 2;
        }));

        QSignalSpy restored(page, &PortfolioPage::ledger_restored);
        QSignalSpy linked(&window, &MainWindow::portfolio_link_done);
        QVERIFY(page->restore_from(copies[0].file));
        // The restore and the new link to the ledger end separately and in no order the test may
        // count on, so both are waited for, and then the link's being idle. Only then is
        // portfolio_link() the one read from the restored file.
        QVERIFY(wait_until([&] { return restored.size() == 1 && linked.size() >= 1; }));
        QVERIFY(wait_until([&] { return !window.session()->portfolio_link_busy(); }));
        const auto& link = window.session()->portfolio_link();
        QVERIFY(link);
        QCOMPARE(link->holdings.size(), std::size_t{1});
        QCOMPARE(link->holdings[0].symbol, std::string("HBL"));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Portfolio backup restored · Portfolio, Reports and Buy Zones "
                                "refreshed"));
        QVERIFY(settle(*page));
        QCOMPARE(page->table->rowCount(), 1);
    }

    // ---- backups ------------------------------------------------------------------------

    // A sound ledger is copied after the page opens, off the GUI thread; a damaged one is said
    // above the cards with the offer to restore, its copies untouched, and the restore brings
    // the chosen copy back and reads it.
    void damaged_ledger_offers_the_restore_and_keeps_the_backups() {
        // A temporary store: its connection is closed at the end of the statement, before the page
        // opens the file.
        PortfolioStore(_db).add_trade("HBL", "BUY", 10, 100, 0, "", "2024-05-01T10:00:00");
        {
            auto page = make_page();
            QVERIFY(wait_until([&] { return !page->backup_busy(); }));
            // isVisibleTo asks whether the notice would be seen if the page were shown, which is
            // what counts for a page that never is.
            QVERIFY(!page->ledger_notice->isVisibleTo(page.get()));
        }
        const std::vector<LedgerBackup> copies = list_backups(_db);
        QCOMPARE(copies.size(), std::size_t{1});
        const std::string copy_bytes = read_file_bytes(copies[0].file);

        std::string bytes = read_file_bytes(_db);
        // The first 4,096 bytes stay, SQLite's header among them, so the file is still taken for a
        // database. Everything behind them is overwritten, which the integrity check then finds.
        for (std::size_t i = 4096; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0x33);
        write_file_bytes(_db, bytes);

        // Built directly and not with make_page, which would wait for the read and the backup: the
        // spies have to be connected before the page reports the state of its store.
        auto page = std::make_unique<PortfolioPage>(nullptr, _db);
        QSignalSpy states(page.get(), &MarketPage::store_state_changed);
        QSignalSpy asked(page.get(), &PortfolioPage::restore_requested);
        QVERIFY(wait_until([&] { return !page->backup_busy() && !page->ledger_busy(); }));
        QVERIFY(page->ledger_damaged());
        QVERIFY(page->ledger_notice->isVisibleTo(page.get()));
        QVERIFY(page->ledger_notice_text->text().contains(QStringLiteral("integrity check")));
        QCOMPARE(states.size(), 1);
        QCOMPARE(states[0][0].toString(), QStringLiteral("portfolio_v2.db"));
        // No second copy: a damaged ledger is not copied, so it cannot take the place of the good
        // one, whose bytes are compared as well.
        QCOMPARE(list_backups(_db).size(), std::size_t{1});
        QCOMPARE(read_file_bytes(copies[0].file), copy_bytes);
        // The button only asks, by a signal; choosing a copy and calling restore_from is left to
        // whoever listens.
        page->restore_button->click();
        QCOMPARE(asked.size(), 1);

        // The list the window shows: a readable copy can be chosen, an unreadable one cannot.
        write_file_bytes(backups_folder_of(_db) / "portfolio_v2-20240101-090000.db", "not one");
        {
            // Passing true has the copies opened for their contents, such as the number of trades
            // and the time of the newest one; it is here that an unreadable copy is found out.
            RestoreBackupDialog list(list_backups(_db, true));
            list.resize(760, 240);
            QCOMPARE(list.table->rowCount(), 2);
            QCOMPARE(list.table->item(0, 2)->text(), QStringLiteral("1"));
            QCOMPARE(list.table->item(0, 4)->text(), QStringLiteral("2024-05-01 10:00:00"));
            QVERIFY(list.restore_button->isEnabled());
            // Selecting the unreadable row has to switch the button off again, after the first row
            // was chosen when the list opened.
            list.table->selectRow(1);
            QVERIFY(list.table->item(1, 4)->text().startsWith(QStringLiteral("Unreadable: ")));
            QVERIFY(!list.restore_button->isEnabled());
            // Saves a picture of the list when the environment names a folder for it; without the
            // variable nothing is written.
            if (const QByteArray folder = qgetenv("VIRELLAN_SHOT_DIR"); !folder.isEmpty())
                list.grab().save(QString::fromLocal8Bit(folder) +
                                 QStringLiteral("/restore_list.png"));
        }
        // Taken away again, because the copies are counted at the end of the test.
        fs::remove(backups_folder_of(_db) / "portfolio_v2-20240101-090000.db");

        QSignalSpy restored(page.get(), &PortfolioPage::ledger_restored);
        QVERIFY(page->restore_from(copies[0].file));
        QVERIFY(wait_until([&] { return restored.size() == 1; }));
        QVERIFY(settle(*page));
        QVERIFY(!page->ledger_damaged());
        QVERIFY(!page->ledger_notice->isVisibleTo(page.get()));
        QCOMPARE(states.last()[0].toString(), QStringLiteral("portfolio_v2.db"));
        // An empty text with the store's name says that the store works again, which takes back
        // the report made when the page opened.
        QVERIFY(states.last()[1].toString().isEmpty());
        QCOMPARE(page->table->rowCount(), 1);
        QCOMPARE(cell(page->table, 0, 0), QStringLiteral("HBL"));
        // The damaged file was kept before the restore; the good copy is as it was.
        QCOMPARE(list_backups(_db).size(), std::size_t{2});
        QCOMPARE(read_file_bytes(copies[0].file), copy_bytes);
    }

    void failed_backup_names_a_failing_store() {
        PortfolioStore(_db).add_trade("HBL", "BUY", 10, 100, 0, "", "2024-05-01T10:00:00");
        // Something other than a folder where the copies go.
        write_file_bytes(backups_folder_of(_db), "a file in the way");
        auto page = std::make_unique<PortfolioPage>(nullptr, _db);
        QSignalSpy states(page.get(), &MarketPage::store_state_changed);
        QVERIFY(wait_until([&] { return !page->backup_busy(); }));
        QCOMPARE(states.size(), 1);
        // Reported under a name of its own, apart from the ledger's, so a failed copy is not shown
        // as a damaged ledger and offers no restore.
        QCOMPARE(states[0][0].toString(), QStringLiteral("portfolio_v2.db backup"));
        QVERIFY(!states[0][1].toString().isEmpty());
        QVERIFY(!page->ledger_damaged());
        // Trading goes on.
        auto answers = std::make_shared<TradeAnswers>();
        answers->entries = {trade_entry("OGDC", "BUY", 1, 10)};
        answer_trades(*page, answers);
        page->add_trade();
        QCOMPARE(PortfolioStore(_db).all_trades().size(), std::size_t{2});
    }

    // ---- CSV out and in -----------------------------------------------------------------

    void exports_and_imports_through_the_preview() {
        PortfolioStore store(_db);
        const long long first =
            store.add_trade("HBL", "BUY", 100, 10, 5, "first", "2024-05-01T10:00:00");
        store.add_cash(25000, "DEPOSIT", "opening");
        auto page = make_page();
        QString answer;
        // Captures `answer` by reference, so the test names the file for the next export or import
        // by changing the variable, without setting the prompt again.
        page->set_file_prompt([&](QWidget*, const QString&, bool) { return answer; });

        answer = QString::fromStdString((_root->path() / "trades.csv").string());
        page->export_trades();
        // Exports run in the background too, and import_busy covers them along with the imports.
        QVERIFY(wait_until([&] { return !page->import_busy(); }));
        const std::string trades = read_file_bytes(answer.toStdString());
        // rfind with position 0 can match only at the start, so this checks what the file begins
        // with: the UTF-8 mark, by which spreadsheet programs recognise the encoding, then the
        // header line.
        QVERIFY(trades.rfind("\xEF\xBB\xBFid,time,symbol,side,quantity,price,fees,note\r\n", 0) ==
                0);
        // Numbers are written plainly, without separators or padding (100, 10, 5), so the file can
        // be read back or worked on without undoing a display format.
        QVERIFY(trades.find(std::to_string(first) +
                            ",2024-05-01T10:00:00,HBL,BUY,100,10,5,first\r\n") !=
                std::string::npos);
        answer = QString::fromStdString((_root->path() / "cash.csv").string());
        page->export_cash();
        QVERIFY(wait_until([&] { return !page->import_busy(); }));
        QVERIFY(read_file_bytes(answer.toStdString()).find(",DEPOSIT,25000,opening\r\n") !=
                std::string::npos);
        // Drops whatever boxes the two exports opened, so they are not counted further on.
        take_boxes(*page);

        answer = QString::fromStdString((_root->path() / "in.csv").string());
        // Written unlike the page's own export: semicolons, day before month, small letters, a
        // quoted field with a semicolon in it and a quantity with a separator. Of the five rows
        // the first repeats the stored trade, the second and fourth are new, the third sells 500
        // with 60 held, and the fifth has no valid side.
        write_file_bytes(answer.toStdString(),
                         "Time;Symbol;Side;Quantity;Price;Fees;Note\r\n"
                         "01/05/2024 10:00;hbl;BUY;100;10;5;again\r\n"
                         "02/05/2024 11:15;HBL;SELL;40;12;6;\"partial; sold\"\r\n"
                         "03/05/2024;HBL;SELL;500;12;0;too many\r\n"
                         "04/05/2024;OGDC;BUY;\"1,000\";95.5;0;=HYPERLINK(\"x\")\r\n"
                         "05/05/2024;OGDC;HOLD;1;1;0;\r\n");
        ImportPreviewResult shown;
        bool confirm = false;
        // Keeps the preview for the checks and answers with `confirm`, which is read at the time
        // of the call; the same prompt cancels the first import and accepts the second.
        page->set_import_prompt([&](QWidget*, const ImportPreviewResult& preview) {
            shown = preview;
            return confirm;
        });
        page->import_trades();
        QVERIFY(wait_until([&] { return shown && !page->import_busy(); }));
        QCOMPARE(shown->fresh, std::size_t{2});
        QCOMPARE(shown->duplicates, std::size_t{1});
        QCOMPARE(shown->refused, std::size_t{2});
        // The first row is recognised although its note and the case of its symbol differ from the
        // stored trade. That it matches also shows that "01/05/2024 10:00" was read as 1 May.
        QCOMPARE(ImportPreviewDialog::verdict_text(shown->verdicts[0], shown->csv.kind),
                 QStringLiteral("duplicate of trade %1").arg(first));
        QCOMPARE(ImportPreviewDialog::verdict_text(shown->verdicts[2], shown->csv.kind),
                 QStringLiteral("refused: Sells more shares than are held at that time."));
        // Cancelled at the preview: nothing was written.
        QCOMPARE(PortfolioStore(_db).all_trades().size(), std::size_t{1});

        // The preview as the user sees it.
        ImportPreviewDialog dialog(shown, page->theme());
        dialog.resize(1100, 330);
        const QPixmap shot = dialog.grab();
        QVERIFY(!shot.isNull());
        if (const QByteArray folder = qgetenv("VIRELLAN_SHOT_DIR"); !folder.isEmpty())
            shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/import_preview.png"));
        QCOMPARE(dialog.import_button->text(), QStringLiteral("Import 2 Trades"));
        // A note that looks like a spreadsheet formula is kept and shown as plain text.
        QCOMPARE(dialog.table->model()->index(3, 7).data().toString(),
                 QStringLiteral("=HYPERLINK(\"x\")"));

        QSignalSpy changed(page.get(), &PortfolioPage::portfolio_changed);
        // Cleared so that what the prompt leaves here belongs to the second run.
        shown.reset();
        confirm = true;
        page->import_trades();
        QVERIFY(wait_until([&] { return changed.size() == 1 && !page->import_busy(); }));
        QVERIFY(settle(*page));
        const std::vector<Trade> after = PortfolioStore(_db).all_trades();
        // One trade from before and the two new ones. The duplicate and the two refused rows are
        // left out, although the user accepted the import as a whole.
        QCOMPARE(after.size(), std::size_t{3});
        // Newest first: OGDC of 4 May, then the HBL sell, then the stored buy. The quantity
        // "1,000" became 1,000 and not 1.
        QCOMPARE(after[0].symbol, std::string("OGDC"));
        QCOMPARE(after[0].quantity, 1000.0);
        QCOMPARE(after[1].note, std::string("partial; sold"));
        QCOMPARE(page->change_status(),
                 QStringLiteral("2 rows imported · Portfolio, Reports and Buy Zones refreshed"));
        QCOMPARE(page->table->rowCount(), 2);
    }

    // The file's name is shown as it is: a "%2" in it is not a place for a count.
    void import_preview_summary_names_the_file_as_it_is() {
        // Made by hand with just the counts and the name, without reading a file, so the text can
        // be tested on its own.
        auto preview = std::make_shared<ImportPreview>();
        preview->file = _root->path() / "trades %2 of 100%.csv";
        preview->fresh = 1234;
        preview->refused = 5;
        ImportPreviewDialog dialog(preview, theme_by_name(DEFAULT_THEME_NAME));
        // If the name were put into the text first and the counts filled in afterwards,
        // QString::arg would take the "%2" in the name for one of its places. The first line must
        // therefore carry the name unchanged, and the counts with their separators.
        QCOMPARE(dialog.summary->text().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("trades %2 of 100%.csv · 1,234 new · 0 duplicates · 5 refused"));
        QCOMPARE(dialog.import_button->text(), QStringLiteral("Import 1,234 Trades"));
    }

    void unreadable_import_says_why_and_writes_nothing() {
        auto page = make_page();
        const fs::path file = _root->path() / "bad.csv";
        write_file_bytes(file,
                         "time,symbol,side,quantity,price\n2024-05-01,HBL,BUY,1,1\n"
                         "2024-05-01,\xff\xfe,BUY,1,1\n");
        page->set_file_prompt(
            [&](QWidget*, const QString&, bool) { return QString::fromStdString(file.string()); });
        bool prompted = false;
        page->set_import_prompt(
            [&](QWidget*, const ImportPreviewResult&) { return prompted = true; });
        page->import_trades();
        QVERIFY(wait_until([&] { return !page->import_busy(); }));
        // Lets anything still queued for the GUI thread run, so that a preview opened late would
        // be noticed by the next check.
        QCoreApplication::processEvents();
        QVERIFY(!prompted);
        const std::vector<Box> boxes = take_boxes(*page);
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].title, QStringLiteral("Import Failed"));
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("Line 3 is not UTF-8 text.")),
                 qPrintable(boxes[0].text));
        QCOMPARE(PortfolioStore(_db).all_trades().size(), std::size_t{0});
    }
};

// Provides main with a QApplication, which the widgets need, and runs the slots of the class. The
// include after it brings in the meta-object code, as a class with Q_OBJECT that is defined in a
// source file has no header from which it could be built separately.
QTEST_MAIN(TestPortfolioPage)
#include "test_portfolio_page.moc"
