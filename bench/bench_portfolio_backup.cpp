// The ledger's copies, a delete and its CSV import over a 100,000-trade ledger. Budgets: the
// backup after open (check, copy, prune) under 1 s, off the GUI thread, whose longest gap while
// it runs is measured too; the import preview of 100,000 rows (read and judged) under 2 s.

#include "core/clock.h"
#include "core/csv.h"
#include "gap_meter.h"
#include "storage/ledger_csv.h"
#include "storage/portfolio_backups.h"
#include "storage/portfolio_store.h"
#include "workers/job_runner.h"
#include "workers/ledger_backup_worker.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int LEDGER_TRADES = 100000;

// A temporary folder with a ledger of buys and sells over some four years, written in one
// transaction.
class Ledger {
public:
    explicit Ledger(int trades) {
        file = fs::path(_dir.path().toStdString()) / "data" / "portfolio_v2.db";
        { PortfolioStore store(file); }
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                                 "fees, note) VALUES (?, ?, ?, ?, ?, ?, ?)");
        std::mt19937 random(20240501);
        std::uniform_int_distribution<int> symbol_of(0, 59);
        std::uniform_int_distribution<int> lots(1, 50);
        std::uniform_real_distribution<double> price_of(5.0, 500.0);
        const QDateTime start(QDate(2020, 1, 2), QTime(9, 30));
        for (int i = 0; i < trades; ++i) {
            // Sells only after a few buys, and smaller, so an import takes every row.
            const bool buy = i % 3 != 2;
            const double quantity = lots(random) * (buy ? 10.0 : 1.0);
            insert.bind(1, start.addSecs(i * 1200LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
            insert.bind(2, "SYM" + std::to_string(buy ? symbol_of(random) : (i / 3) % 60));
            insert.bind(3, buy ? "BUY" : "SELL");
            insert.bind(4, quantity);
            insert.bind(5, price_of(random));
            insert.bind(6, quantity * 0.15);
            insert.bind(7, "bench, with a comma");
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    fs::path file;

private:
    QTemporaryDir _dir;
};

Ledger& ledger() {
    static Ledger shared(LEDGER_TRADES);
    return shared;
}

void clear_backups() {
    std::error_code ignore;
    fs::remove_all(backups_folder_of(ledger().file), ignore);
}

void BM_backup_after_open_100k(benchmark::State& state) {
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    set_clock(clock);
    for (auto _ : state) {
        state.PauseTiming();
        clear_backups();
        clock->advance_ms(1000);
        state.ResumeTiming();
        benchmark::DoNotOptimize(backup_after_open(ledger().file));
    }
    state.counters["ledger_mb"] = double(fs::file_size(ledger().file)) / (1 << 20);
    set_clock(nullptr);
}
BENCHMARK(BM_backup_after_open_100k)->Unit(benchmark::kMillisecond);

// A start with the ledger unchanged since the newest copy: check and compare, no copy.
void BM_backup_after_open_unchanged_100k(benchmark::State& state) {
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    set_clock(clock);
    clear_backups();
    backup_after_open(ledger().file);
    for (auto _ : state) {
        clock->advance_ms(1000);
        const BackupOutcome outcome = backup_after_open(ledger().file);
        if (outcome.kind != BackupOutcome::Kind::unchanged)
            state.SkipWithError("the unchanged ledger was copied again");
    }
    set_clock(nullptr);
}
BENCHMARK(BM_backup_after_open_unchanged_100k)->Unit(benchmark::kMillisecond);

// The longest pause of an event loop with a 1 ms timer while the backup job runs on its thread.
void BM_backup_gui_gap_100k(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    set_clock(clock);
    double longest = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_backups();
        clock->advance_ms(1000);
        state.ResumeTiming();
        JobRunner jobs(nullptr);
        bool ended = false;
        QObject::connect(&jobs, &JobRunner::job_finished, [&] { ended = true; });
        GapMeter meter;
        meter.start();
        jobs.start(new LedgerBackupWorker(ledger().file));
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        longest = std::max(longest, meter.stop());
    }
    state.counters["longest_gap_ms"] = longest;
    set_clock(nullptr);
}
BENCHMARK(BM_backup_gui_gap_100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_restore_100k(benchmark::State& state) {
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    set_clock(clock);
    clear_backups();
    const fs::path copy = backup_after_open(ledger().file).file;
    for (auto _ : state) {
        clock->advance_ms(1000);
        benchmark::DoNotOptimize(restore_backup(ledger().file, copy));
    }
    clear_backups();
    set_clock(nullptr);
}
BENCHMARK(BM_restore_100k)->Unit(benchmark::kMillisecond);

// One trade deleted as the delete job does it (the write lock, the before-delete copy of the
// whole ledger, the delete), and put back as Ctrl+Z does on the GUI thread.
void BM_delete_and_put_back_100k(benchmark::State& state) {
    auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    set_clock(clock);
    PortfolioStore store(ledger().file);
    const long long id = LEDGER_TRADES / 2;
    double put_back_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        clear_backups();
        clock->advance_ms(1000);
        state.ResumeTiming();
        const DeletedTrade deleted = store.delete_trade(id);
        state.PauseTiming();
        QElapsedTimer put_back;
        put_back.start();
        store.restore_trade(deleted.trade);
        put_back_ms = std::max(put_back_ms, double(put_back.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    state.counters["put_back_ms"] = put_back_ms;
    clear_backups();
    set_clock(nullptr);
}
BENCHMARK(BM_delete_and_put_back_100k)->Unit(benchmark::kMillisecond);

// The preview as the import job makes it: the file read and every row judged against the
// ledger (empty, or the 100,000 trades the file came from: every row a duplicate).
void BM_import_preview_100k(benchmark::State& state) {
    static const std::string bytes = [] {
        std::string text(UTF8_BOM);
        for (const CsvRow& row : trade_export_rows(PortfolioStore(ledger().file).all_trades()))
            text += csv_line(row);
        return text;
    }();
    QTemporaryDir empty_dir;
    const fs::path empty = fs::path(empty_dir.path().toStdString()) / "empty.db";
    { PortfolioStore store(empty); }
    const fs::path against = state.range(0) == 0 ? empty : ledger().file;
    std::size_t fresh = 0;
    for (auto _ : state) {
        const LedgerCsv csv = read_ledger_csv(bytes, [](std::size_t, std::size_t) { return true; });
        const LedgerSnapshot snapshot = LedgerReader(against).read();
        const std::vector<ImportVerdict> verdicts =
            judge_trade_import(snapshot.trades, csv.trades, [](std::size_t) { return true; });
        fresh = 0;
        for (const ImportVerdict& verdict : verdicts)
            fresh += verdict.kind == ImportVerdict::Kind::fresh ? 1 : 0;
    }
    state.counters["rows"] = LEDGER_TRADES;
    state.counters["new"] = double(fresh);
    state.counters["file_mb"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_import_preview_100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Storing the 100,000 new rows of a preview in one transaction (off the GUI thread).
void BM_import_store_100k(benchmark::State& state) {
    std::string text;
    for (const CsvRow& row : trade_export_rows(PortfolioStore(ledger().file).all_trades()))
        text += csv_line(row);
    const LedgerCsv csv = read_ledger_csv(text);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        PortfolioStore store(fs::path(dir.path().toStdString()) / "copy.db");
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.import_trades(csv.trades));
    }
}
BENCHMARK(BM_import_store_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Export Trades…" on the GUI thread: the rows of the page's last read, written and flushed.
void BM_export_trades_100k(benchmark::State& state) {
    const std::vector<Trade> trades = PortfolioStore(ledger().file).all_trades();
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "trades.csv";
    for (auto _ : state)
        write_csv_file(file, trade_export_rows(trades));
    state.counters["file_mb"] = double(fs::file_size(file)) / (1 << 20);
}
BENCHMARK(BM_export_trades_100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
