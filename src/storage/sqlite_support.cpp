/*
 * Opens SQLite connections and turns cells and counts into the forms queries need. A store opens
 * its database first, then may ask for write-ahead logging on that connection; the functions keep
 * no state between calls.
 */
#include "sqlite_support.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace sqlite_support {

SQLite::Database open_database(const fs::path& db_path, int flags,
                               std::chrono::milliseconds busy_timeout) {
    // A bare file name has no parent folder to make.
    if ((flags & SQLite::OPEN_CREATE) != 0 && db_path.has_parent_path())
        fs::create_directories(db_path.parent_path());
    // Clamped before the narrowing cast: 3,000,000,000 ms becomes 2,147,483,647 instead of
    // wrapping to a negative wait.
    const long long wait_ms =
        std::clamp<long long>(busy_timeout.count(), 0, std::numeric_limits<int>::max());
    return SQLite::Database(db_path.string(), flags, static_cast<int>(wait_ms));
}

void try_write_ahead_logging(SQLite::Database& db) {
    try {
        SQLite::Statement mode(db, "PRAGMA journal_mode=WAL");
        mode.executeStep();
    } catch (const SQLite::Exception&) {
        // Refused: the default journal serves as well, only with more waiting.
    }
}

double column_real(const SQLite::Column& column, TextNumberRule read_text) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return static_cast<double>(column.getInt64());
        case SQLITE_FLOAT:
            return std::isfinite(column.getDouble()) ? column.getDouble() : 0.0;
        case SQLITE_TEXT:
            return read_text(column.getString());
        default:
            return 0.0;
    }
}

std::string parameter_list(std::size_t count) {
    std::string list;
    // One character more than needed: 3 gives "?,?,?", 5 characters in 6; 0 gives an empty list.
    list.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        list += i == 0 ? "?" : ",?";
    return list;
}

}  // namespace sqlite_support
