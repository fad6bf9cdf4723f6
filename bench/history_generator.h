#pragma once
// A synthetic intraday history for the benchmarks: 500 symbols snapshotted every five minutes,
// 78 snapshots a trading day, on weekdays going back from a fixed last day. Big files take a
// while to build, so each size is built once into a cache folder and reused.

#include <QDateTime>

#include <filesystem>
#include <string>
#include <vector>

inline constexpr int SYNTHETIC_SYMBOLS = 500;
inline constexpr int SNAPSHOTS_PER_DAY = 78;

// The last trading day of every synthetic history (a Thursday), and the moment, in PKT, after
// its last snapshot; benchmarks pin the clock there so "today" is that full day.
QDate synthetic_last_day();
QDateTime synthetic_now();

// The symbols of the synthetic market, "S000" ... "S499".
std::vector<std::string> synthetic_symbols();

// The cache folder: $VIRELLAN_BENCH_CACHE, or virellan-bench-cache in the system temp folder.
std::filesystem::path bench_cache_folder();

// Builds (or reuses) a history of `rows` rows, rounded up to whole snapshots of 500 symbols,
// and returns its path. The newest snapshots are those of synthetic_last_day(). A cached file
// is brought up to the program's current schema (indexes added since) before it is handed out.
std::filesystem::path synthetic_history(long long rows);

// A copy of that history without the index `index` (cached beside it), for measuring what the
// index brings. The copy is never opened by the program's writers, so the index stays dropped.
std::filesystem::path synthetic_history_without(long long rows, const std::string& index);

// Builds the file at `path` from scratch with the program's own schema and indexes: one
// transaction, one prepared insert. Returns the number of rows written.
long long build_synthetic_history(const std::filesystem::path& path, long long snapshots);
