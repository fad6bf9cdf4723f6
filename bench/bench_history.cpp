// Budgets of the intraday history: enrichment against a short and a year-long history, storing
// one snapshot (per call, and through the history thread's writer against a bare insert), one
// symbol's prices over 90 days and today (with and without the symbol and time index), today's
// intraday timing, the 30-day momentum leaders and the calendar's trading-day test per stamp.
//
// Run from a Release build; the first run builds the synthetic histories into the cache folder
// (see history_generator.h), later runs reuse them.

#include "analysis/history_scores.h"
#include "analysis/market_enrichment.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "core/trading_calendar.h"
#include "history_generator.h"
#include "storage/history_db.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long long SMALL_HISTORY = 100000;
constexpr long long LARGE_HISTORY = 10000000;

void pin_clock() {
    set_clock(std::make_shared<FixedClock>(synthetic_now().toUTC()));
}

// One refresh's raw rows, as the market-watch reader hands them over.
MarketFrame raw_frame() {
    MarketFrame frame;
    int rank = 1;
    for (const auto& symbol : synthetic_symbols()) {
        MarketRow row;
        row["Symbol"] = symbol;
        row["Current"] = 12.5 + rank * 0.37;
        row["Change %"] = (rank % 11) - 4.5;
        row["Volume"] = format_thousands(5000000 - rank * 9000);
        row["Company Name"] = "";
        row["Rank"] = rank++;
        frame.push_back(std::move(row));
    }
    return frame;
}

fs::path week52_file() {
    const fs::path file = bench_cache_folder() / "52week_highs.json";
    if (!fs::exists(file)) {
        nlohmann::ordered_json cache = nlohmann::ordered_json::object();
        int i = 0;
        for (const auto& symbol : synthetic_symbols()) {
            cache[symbol] = {{"symbol", symbol},
                             {"week_low", 5.0},
                             {"week_high", 12.5 + (++i) * 0.38},
                             {"updated_at", "2025-06-12T09:00:00"},
                             {"status", "OK"}};
        }
        write_json_file(file, cache, 4);
    }
    return file;
}

void BM_enrich_market_frame(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    const fs::path week52 = week52_file();
    const MarketFrame frame = raw_frame();
    for (auto _ : state) {
        MarketFrame enriched = enrich_market_frame(frame, db, week52);
        benchmark::DoNotOptimize(enriched);
        if (enriched[0]["Status"] == "NEW")
            state.SkipWithError("history was not read");
    }
    state.counters["stored_rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_enrich_market_frame)
    ->Arg(SMALL_HISTORY)
    ->Arg(LARGE_HISTORY)
    ->Unit(benchmark::kMillisecond);

// Writes the copy out before timing, so the saves do not compete with its write-back.
void flush_to_disk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_save_history_snapshot(benchmark::State& state) {
    // A private copy, so the cached history stays as generated.
    const fs::path source = synthetic_history(state.range(0));
    const fs::path db = bench_cache_folder() / "save_copy" / "psx_history.db";
    fs::remove_all(db.parent_path());
    fs::create_directories(db.parent_path());
    fs::copy_file(source, db);
    flush_to_disk(db);
    pin_clock();
    const MarketFrame rows = enrich_market_frame(raw_frame(), db, week52_file());
    for (auto _ : state)
        save_history_snapshot(rows, db);
    state.counters["rows"] = static_cast<double>(rows.size());
    set_clock(nullptr);
    fs::remove_all(db.parent_path());
}
BENCHMARK(BM_save_history_snapshot)
    ->Arg(SMALL_HISTORY)
    ->Arg(LARGE_HISTORY)
    ->Unit(benchmark::kMillisecond);

// A private copy of the cached history, so the cached file stays as generated.
fs::path private_copy(const fs::path& source, const std::string& name) {
    const fs::path db = bench_cache_folder() / name / "psx_history.db";
    fs::remove_all(db.parent_path());
    fs::create_directories(db.parent_path());
    fs::copy_file(source, db);
    flush_to_disk(db);
    return db;
}

// The history thread's writer, its connection kept open across snapshots.
void BM_history_writer_save(benchmark::State& state) {
    const fs::path db = private_copy(synthetic_history(state.range(0)), "writer_copy");
    pin_clock();
    const MarketFrame rows = enrich_market_frame(raw_frame(), db, week52_file());
    {
        HistoryWriter writer(db);
        writer.save_snapshot(rows);  // opens the connection; the snapshots after it are timed
        for (auto _ : state)
            writer.save_snapshot(rows);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    set_clock(nullptr);
    fs::remove_all(db.parent_path());
}
BENCHMARK(BM_history_writer_save)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

// The floor the writer is measured against: the same 500 rows, already in stored form, inserted
// in one transaction on an open connection to the same file (same indexes, same journal).
void BM_bare_snapshot_insert(benchmark::State& state) {
    const fs::path db_path = private_copy(synthetic_history(state.range(0)), "bare_copy");
    struct StoredRow {
        std::string symbol;
        long long rank;
        double current;
        double change;
        long long volume;
        long long vol_change;
        std::string status;
        long long score;
        std::string signal;
    };
    std::vector<StoredRow> rows;
    int rank = 1;
    for (const auto& symbol : synthetic_symbols()) {
        rows.push_back({symbol, rank, 12.5 + rank * 0.37, (rank % 11) - 4.5,
                        5000000 - rank * 9000LL, 1000, "UP", 40, "Watch"});
        ++rank;
    }
    const std::string local_time = "2025-06-12 15:55:00";
    const std::string utc_time = "2025-06-12T10:55:00+00:00";
    {
        SQLite::Database db = get_connection(db_path);
        SQLite::Statement insert(
            db,
            "INSERT INTO stock_history (snapshot_time, symbol, rank, current, change_percent, "
            "volume, vol_change, status, score, signal, snapshot_utc, record_source) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)");
        for (auto _ : state) {
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            for (const StoredRow& row : rows) {
                insert.bind(1, local_time);
                insert.bind(2, row.symbol);
                insert.bind(3, static_cast<int64_t>(row.rank));
                insert.bind(4, row.current);
                insert.bind(5, row.change);
                insert.bind(6, static_cast<int64_t>(row.volume));
                insert.bind(7, static_cast<int64_t>(row.vol_change));
                insert.bind(8, row.status);
                insert.bind(9, static_cast<int64_t>(row.score));
                insert.bind(10, row.signal);
                insert.bind(11, utc_time);
                insert.exec();
                insert.reset();
            }
            transaction.commit();
        }
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    fs::remove_all(db_path.parent_path());
}
BENCHMARK(BM_bare_snapshot_insert)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

// One symbol's prices since a moment, on the history with the symbol and time index (arg 1)
// and on a copy that has only the symbol index for it (arg 0). The symbol changes every
// iteration, as it does when the engines go down the market.
void symbol_read(benchmark::State& state, const std::string& since) {
    const fs::path db = state.range(0) == 1 ? synthetic_history(LARGE_HISTORY)
                                            : synthetic_history_without(
                                                  LARGE_HISTORY, "idx_stock_history_symbol_time");
    const auto symbols = synthetic_symbols();
    std::size_t next = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto points = read_symbol_prices_since(symbols[next++ % symbols.size()], since, db);
        rows = points.size();
        benchmark::DoNotOptimize(points);
    }
    if (rows == 0)
        state.SkipWithError("no rows were read");
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(state.range(0) == 1 ? "symbol and time index" : "symbol index only");
}

std::string local_text(const QDateTime& moment) {
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

void BM_symbol_prices_90_days(benchmark::State& state) {
    symbol_read(state, local_text(synthetic_now().addDays(-90)));
}
BENCHMARK(BM_symbol_prices_90_days)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_symbol_prices_today(benchmark::State& state) {
    symbol_read(state, local_text(QDateTime(synthetic_last_day(), QTime(0, 0), pkt_zone())));
}
BENCHMARK(BM_symbol_prices_today)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_intraday_time_momentum(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    pin_clock();
    std::size_t symbols = 0;
    for (auto _ : state) {
        auto timing = get_intraday_time_momentum(db);
        symbols = timing.size();
        benchmark::DoNotOptimize(timing);
    }
    set_clock(nullptr);
    if (symbols != SYNTHETIC_SYMBOLS)
        state.SkipWithError("today's snapshots were not found");
    state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_intraday_time_momentum)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

// The calendar's per-stamp test as the readers of many stamps use it: the PKT clock of a
// million stamps over ten years, alone (0) and with the trading-day test against none (1) or
// 200 listed holidays (2).
void BM_trading_day_of_stamps(benchmark::State& state) {
    constexpr long long STAMPS = 1000000;
    constexpr long long START_MS = 1420070400000LL;  // 2015-01-01
    constexpr long long STEP_MS = 10LL * 365 * 24 * 3600 * 1000 / STAMPS;
    std::vector<trading_calendar::Holiday> listed;
    if (state.range(0) == 2) {
        for (int i = 0; i < 200; ++i)
            listed.push_back({QDate(2015, 1, 7).addDays(i * 18), QStringLiteral("Closure")});
    }
    trading_calendar::set_listed_holidays(listed);
    long long trading = 0;
    for (auto _ : state) {
        trading = 0;
        for (long long i = 0; i < STAMPS; ++i) {
            const trading_calendar::PktClock clock =
                trading_calendar::pkt_clock(START_MS + i * STEP_MS);
            trading +=
                state.range(0) == 0 ? clock.weekday <= 5 : trading_calendar::is_trading_day(clock);
        }
        benchmark::DoNotOptimize(trading);
    }
    trading_calendar::set_listed_holidays({});
    state.counters["trading"] = static_cast<double>(trading);
}
BENCHMARK(BM_trading_day_of_stamps)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_momentum_30_days(benchmark::State& state) {
    const fs::path db = synthetic_history(state.range(0));
    pin_clock();
    std::size_t leaders = 0;
    for (auto _ : state) {
        auto result = get_momentum(30, 5, db);
        leaders = result.size();
        benchmark::DoNotOptimize(result);
    }
    set_clock(nullptr);
    state.counters["leaders"] = static_cast<double>(leaders);
}
BENCHMARK(BM_momentum_30_days)->Arg(LARGE_HISTORY)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
