#pragma once
// What the SQLite stores of this folder share: opening a connection the same way and reading
// stored cells by a store's number rule. Internal to the storage library; callers outside it
// go through the stores.

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace sqlite_support {

// A store's rule for reading a number written as text.
using TextNumberRule = double (*)(std::string_view);

// Opens `db_path` with the SQLiteCpp `flags`. When the flags allow creating the file, its folder
// is made first (std::filesystem::filesystem_error when it cannot be); a store that opens
// without creating leaves the folder alone, so a vanished file surfaces as an error. The
// connection waits `busy_timeout` (negative counts as 0; SQLite takes at most 2^31 - 1 ms) for a
// lock another connection holds. Throws SQLite::Exception when the file cannot be opened.
SQLite::Database open_database(const std::filesystem::path& db_path, int flags,
                               std::chrono::milliseconds busy_timeout);

// Switches the file to write-ahead logging, so readers go on while one writer writes. A file
// that cannot switch (a lock held too long, a file system without shared memory) keeps its own
// journal; that is not an error, only more waiting. Never throws SQLite::Exception.
void try_write_ahead_logging(SQLite::Database& db);

// A stored cell as a real: integers and reals as stored (a non-finite real as 0), text through
// `read_text` (files written by hand or by older versions may hold "1,234"), null and blobs 0.
double column_real(const SQLite::Column& column, TextNumberRule read_text);

// The most values one IN list binds. SQLite allows more bound parameters nowadays, but older
// builds stop at 999; reads of many keys go in groups of this many, well inside any of them.
inline constexpr std::size_t IN_LIST_GROUP = 400;

// `count` bound parameters for an IN list: "?,?,?" for 3.
std::string parameter_list(std::size_t count);

}  // namespace sqlite_support
