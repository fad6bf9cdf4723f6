/*
 * Fills SQLite files with made-up intraday snapshots, using fixed symbols, fixed days and a fixed
 * random seed. synthetic_history turns a row count into whole snapshots and has
 * build_synthetic_history create the schema and insert the rows; synthetic_history_without copies
 * that result and drops one index. A cached database counts as finished when a file with the added
 * suffix .complete stands beside it, so the marker is removed before the work begins and written
 * after it ends.
 */
#include "history_generator.h"

#include "core/clock.h"
#include "storage/history_db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

QDate synthetic_last_day() {
    return QDate(2025, 6, 12);
}

QDateTime synthetic_now() {
    // The last snapshot of a day falls 77 steps of five minutes after 09:15, at 15:40, so 16:00
    // lies behind it.
    return QDateTime(synthetic_last_day(), QTime(16, 0), pkt_zone());
}

std::vector<std::string> synthetic_symbols() {
    std::vector<std::string> symbols;
    symbols.reserve(SYNTHETIC_SYMBOLS);
    for (int i = 0; i < SYNTHETIC_SYMBOLS; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "S%03d", i);
        symbols.emplace_back(name);
    }
    return symbols;
}

fs::path bench_cache_folder() {
    // An empty variable counts as unset; as a path it would put the cache files into the current
    // folder.
    if (const char* env = std::getenv("VIRELLAN_BENCH_CACHE"); env != nullptr && *env != '\0') {
        return fs::path(env);
    }
    return fs::temp_directory_path() / "virellan-bench-cache";
}

namespace {

// The trading days ending at the last day, oldest first: weekdays only.
std::vector<QDate> trading_days(long long count) {
    std::vector<QDate> days;
    QDate day = synthetic_last_day();
    // Collects backwards from the last day and reverses at the end, because the prices are carried
    // forward from day to day. Public holidays are not left out.
    while (static_cast<long long>(days.size()) < count) {
        if (day.dayOfWeek() <= 5)
            days.push_back(day);
        day = day.addDays(-1);
    }
    return {days.rbegin(), days.rend()};
}

}  // namespace

long long build_synthetic_history(const fs::path& path, long long snapshots) {
    fs::create_directories(path.parent_path());
    // SQLite could apply a leftover journal or write-ahead log to a new database of the same name,
    // so the side files go together with the old one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(fs::path(path.string() + suffix));
    }
    // The program's own schema and indexes, filled in the order the program fills them, so
    // the b-trees have the shape of a history grown snapshot by snapshot (an index built
    // afterwards would be packed full, and the first snapshots stored into it would split
    // every leaf they touch).
    {
        SQLite::Database db = get_connection(path);
        // Without this the one large transaction would pass through a -wal file about as big as
        // the data. The block ends here so that the bulk insert opens the file on its own.
        db.exec("PRAGMA journal_mode=DELETE");
    }

    const auto symbols = synthetic_symbols();
    // Rounds up to whole days: 20,000 snapshots need 257 days, which hold 20,046, so the first 46
    // are skipped and the oldest day starts at 13:05.
    const long long days_needed = (snapshots + SNAPSHOTS_PER_DAY - 1) / SNAPSHOTS_PER_DAY;
    const auto days = trading_days(days_needed);
    // Trim the oldest day so the newest day stays complete.
    long long skip = days_needed * SNAPSHOTS_PER_DAY - snapshots;

    std::mt19937_64 random(20250612);
    std::uniform_real_distribution<double> step(-0.004, 0.0042);
    std::uniform_int_distribution<int> traded(0, 40000);
    std::uniform_int_distribution<int> signal_pick(0, 9);
    std::vector<double> price(symbols.size());
    std::vector<long long> volume(symbols.size(), 0);
    for (std::size_t s = 0; s < symbols.size(); ++s)
        price[s] = 5.0 + static_cast<double>(s % 97) * 3.1;

    long long written = 0;
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        // No waiting for the disk. A crash can damage the file, but then the marker is missing and
        // synthetic_history builds it again.
        db.exec("PRAGMA synchronous=OFF");
        // A negative size is in KiB, so this is a page cache of 256 MiB.
        db.exec("PRAGMA cache_size=-262144");
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO stock_history (snapshot_time, symbol, rank, current, change_percent, "
            "volume, vol_change, status, score, signal, snapshot_utc, record_source) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)");
        for (const QDate& day : days) {
            // Volume adds up within a day and starts again at 0. The day's opening price is the
            // last price of the day before, which change_percent is measured against.
            std::fill(volume.begin(), volume.end(), 0);
            std::vector<double> open = price;
            for (int k = 0; k < SNAPSHOTS_PER_DAY; ++k) {
                // A skipped snapshot draws no random numbers and moves no price.
                if (skip > 0) {
                    --skip;
                    continue;
                }
                const QDateTime moment(day, QTime(9, 15).addSecs(k * 300), pkt_zone());
                const std::string local =
                    moment.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
                const std::string utc =
                    moment.toUTC().toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "+00:00";
                for (std::size_t s = 0; s < symbols.size(); ++s) {
                    // The steps lean slightly upwards, by 0.01 % on average, and the floor keeps a
                    // price from sinking towards 0.
                    price[s] = std::max(0.5, price[s] * (1.0 + step(random)));
                    const long long added = traded(random) * static_cast<long long>(1 + s % 7);
                    volume[s] += added;
                    const int pick = signal_pick(random);
                    const char* signal = pick == 0 ? "Strong Watch" : pick <= 2 ? "Watch" : "Weak";
                    insert.bind(1, local);
                    insert.bind(2, symbols[s]);
                    // Gives each rank from 1 to 500 once per snapshot and moves a symbol 7 places
                    // each time, wrapping round: symbol 498 has rank 499 at k = 0 and rank 6 at k
                    // = 1.
                    insert.bind(3, static_cast<int>((s + static_cast<std::size_t>(k) * 7) %
                                                    symbols.size()) +
                                       1);
                    insert.bind(4, price[s]);
                    insert.bind(5, (price[s] - open[s]) / open[s] * 100.0);
                    insert.bind(6, static_cast<int64_t>(volume[s]));
                    insert.bind(7, static_cast<int64_t>(added));
                    insert.bind(8, k == 0 ? "NEW" : "UP");
                    insert.bind(9, pick * 10);
                    insert.bind(10, signal);
                    insert.bind(11, utc);
                    insert.exec();
                    // A prepared statement must be reset before it can be bound and run again.
                    insert.reset();
                    ++written;
                }
            }
        }
        transaction.commit();
    }
    get_connection(path);  // back to write-ahead logging
    return written;
}

fs::path synthetic_history(long long rows) {
    const long long snapshots = (rows + SYNTHETIC_SYMBOLS - 1) / SYNTHETIC_SYMBOLS;
    const fs::path path = bench_cache_folder() / ("psx_history_" + std::to_string(rows) + ".db");
    const fs::path done = fs::path(path.string() + ".complete");
    if (fs::exists(path) && fs::exists(done)) {
        // A file cached by an older build gets the indexes added since, once.
        get_connection(path);
        return path;
    }

    // An interrupted build must not pass for a finished one because of an older marker.
    fs::remove(done);
    const auto started = std::chrono::steady_clock::now();
    std::fprintf(stderr, "Building synthetic history of %lld rows in %s ...\n", rows,
                 path.string().c_str());
    const long long written = build_synthetic_history(path, snapshots);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "  %lld rows in %.1f s\n", written, seconds);
    std::ofstream(done) << written << "\n";
    return path;
}

fs::path synthetic_history_without(long long rows, const std::string& index) {
    const fs::path source = synthetic_history(rows);
    const fs::path path = bench_cache_folder() /
                          ("psx_history_" + std::to_string(rows) + "_without_" + index + ".db");
    const fs::path done = fs::path(path.string() + ".complete");
    if (fs::exists(path) && fs::exists(done))
        return path;
    fs::remove(done);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(path.string() + suffix));
    std::fprintf(stderr, "Copying the synthetic history without %s ...\n", index.c_str());
    // The copy fails if the target exists, hence the removal above. Just the main file is copied,
    // so rows still waiting in a -wal file would be left behind.
    fs::copy_file(source, path);
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        db.exec("DROP INDEX IF EXISTS \"" + index + "\"");
    }
    std::ofstream(done) << "done\n";
    return path;
}
