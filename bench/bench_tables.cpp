// The table toolkit on the program's own tables, offscreen:
// - "Export CSV…" of the Scanner's table at 500 rows (budget 150 ms, written on the GUI thread);
// - "Export CSV…" of a 100,000-trade history (budget 3 s, written off the GUI thread): the
//   whole export until the file is in place, the GUI thread's share (the rows read from the
//   table, gui_ms) and the GUI's longest gap meanwhile (gap_ms);
// - Ctrl+C of 10,000 selected rows (budget 200 ms): the trade history's and a 10,000-row table
//   widget of twelve columns.

#include "core/app_paths.h"
#include "gap_meter.h"
#include "storage/portfolio_store.h"
#include "test_dashboard_frames.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

void process_until(const std::function<bool()>& done) {
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A ledger of `trades` trades over 300 symbols, written in one transaction.
fs::path ledger(int trades) {
    static std::map<int, fs::path> written;
    auto [it, added] = written.try_emplace(trades);
    if (!added)
        return it->second;
    it->second = app_paths().DATA_FOLDER / ("portfolio_" + std::to_string(trades) + ".db");
    PortfolioStore store(it->second);  // creates the tables
    SQLite::Database db(it->second.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db,
        "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees, note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> symbol(0, 299);
    std::uniform_real_distribution<double> price(5.0, 500.0);
    const QDateTime start(QDate(2014, 1, 2), QTime(9, 30));
    for (int i = 0; i < trades; ++i) {
        const bool buy = i < 300 || i % 3 != 0;
        const double quantity = buy ? 100.0 : 10.0;
        const double at = price(random);
        insert.bind(1, start.addSecs(i * 3000LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        insert.bind(2, "SYM" + std::to_string(i < 300 ? i : symbol(random)));
        insert.bind(3, buy ? "BUY" : "SELL");
        insert.bind(4, quantity);
        insert.bind(5, at);
        insert.bind(6, quantity * at * 0.0015);
        // Every seventh note is one a spreadsheet would run: the defusing is part of the cost.
        insert.bind(7, i % 7 == 0 ? "=lot " + std::to_string(i) : "lot " + std::to_string(i));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    return it->second;
}

// The Portfolio page with its trade history shown and read.
struct HistoryPage {
    explicit HistoryPage(int trades) {
        page = std::make_unique<PortfolioPage>(nullptr, ledger(trades));
        page->resize(1500, 860);
        page->show();
        page->tabs->setCurrentIndex(2);
        page->refresh_view();
        process_until([&] {
            return !page->ledger_busy() && page->transactions_table->model()->rowCount() == trades;
        });
        QApplication::processEvents();
    }
    TableToolkit* toolkit() const { return TableToolkit::of(page->transactions_table); }
    std::unique_ptr<PortfolioPage> page;
};

void BM_export_scanner_500(benchmark::State& state) {
    DashboardPage page;
    page.resize(1580, 860);
    page.show();
    page.update_market(dashboard_frames::realistic_frame(500));
    QApplication::processEvents();
    // "All Stocks" lists the first 100 by volume; the table is filled up to 500 rows with
    // copies of its own cells (texts, sort values, tints), as a view of every stock shows them.
    QTableWidget* table = page.table;
    const int listed = table->rowCount();
    table->setSortingEnabled(false);
    table->setRowCount(500);
    for (int r = listed; r < 500 && listed > 0; ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (const QTableWidgetItem* item = table->item(r % listed, c))
                table->setItem(r, c, item->clone());
        }
    }
    table->setSortingEnabled(true);
    TableToolkit* toolkit = TableToolkit::of(page.table);
    QTemporaryDir out;
    const QString path = out.filePath("scanner.csv");
    for (auto _ : state)
        toolkit->export_to(path);
    state.counters["rows"] = double(page.table->rowCount());
    state.counters["bytes"] = double(fs::file_size(path.toStdString()));
    while (page.momentum_panel()->busy())
        QApplication::processEvents();
}
BENCHMARK(BM_export_scanner_500)->Unit(benchmark::kMillisecond);

void BM_export_history(benchmark::State& state) {
    HistoryPage shown(int(state.range(0)));
    TableToolkit* toolkit = shown.toolkit();
    QTemporaryDir out;
    const QString path = out.filePath("history.csv");
    GapMeter meter;
    double gui_ms = 0.0;
    double worst_gap = 0.0;
    int n = 0;
    for (auto _ : state) {
        meter.start();
        QElapsedTimer gui;
        gui.start();
        toolkit->export_to(path);
        gui_ms += double(gui.nsecsElapsed()) / 1e6;
        process_until([&] { return !toolkit->exporting(); });
        worst_gap = std::max(worst_gap, meter.stop());
        ++n;
    }
    state.counters["gui_ms"] = n ? gui_ms / n : 0.0;
    state.counters["gap_ms"] = worst_gap;
    state.counters["bytes"] = double(fs::file_size(path.toStdString()));
}
BENCHMARK(BM_export_history)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_copy_history_10000(benchmark::State& state) {
    HistoryPage shown(10000);
    QTableView* view = shown.page->transactions_table;
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->selectAll();
    TableToolkit* toolkit = shown.toolkit();
    for (auto _ : state)
        toolkit->copy_selected_rows();
    state.counters["chars"] = double(toolkit->selected_rows_text().size());
}
BENCHMARK(BM_copy_history_10000)->Unit(benchmark::kMillisecond);

void BM_copy_table_widget_10000(benchmark::State& state) {
    constexpr int ROWS = 10000;
    constexpr int COLUMNS = 12;
    QTableWidget table(ROWS, COLUMNS);
    for (int r = 0; r < ROWS; ++r) {
        table.setItem(r, 0, new SortableTableItem(QStringLiteral("SYM%1").arg(r)));
        for (int c = 1; c < COLUMNS; ++c)
            table.setItem(r, c, new SortableTableItem(QStringLiteral("%1.25").arg(r * c)));
    }
    TableToolkit* toolkit = TableToolkit::install(&table, QStringLiteral("bench.table"));
    table.resize(1200, 700);
    table.show();
    table.selectAll();
    QApplication::processEvents();
    for (auto _ : state)
        toolkit->copy_selected_rows();
}
BENCHMARK(BM_copy_table_widget_10000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "widget_bench_main.h"
