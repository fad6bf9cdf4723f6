/*
 * Checks a SQLite ledger, keeps dated copies in a folder beside it, thins them out and writes a
 * chosen one back. backup_after_open runs the routine: check_ledger decides whether the file may
 * be copied, ledger_digest compares it with the newest regular copy, copy_database writes a new
 * one when they differ, and prune_backups removes the surplus. restore_backup checks the chosen
 * copy, keeps the current ledger, and only then overwrites it. No index of copies exists: a file's
 * name carries its kind and time, so free_name and the pattern in list_backups must stay in step.
 */
#include "portfolio_backups.h"

#include "core/clock.h"
#include "core/durable_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Used both to write names in free_name and to parse them in list_backups. A change here also
// needs the digit counts in that pattern changed, or existing copies drop out of the list and out
// of pruning.
const QString NAME_TIME_FORMAT = QStringLiteral("yyyyMMdd-HHmmss");

std::string stem_of(const fs::path& ledger) {
    return ledger.stem().string();
}

// The ledger's own error codes that mean its bytes are bad, not that it is busy or unreadable.
bool is_damage(int code) {
    // The low byte of an extended SQLite code is its primary code: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff is 11, SQLITE_CORRUPT. Plain and extended codes can therefore both be passed
    // in.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SQLite::Database open_read_only(const fs::path& db, int busy_timeout_ms) {
    return SQLite::Database(db.string(), SQLite::OPEN_READONLY, busy_timeout_ms);
}

// The ledger opened as the program opens it, for its check: a write the program was killed in
// the middle of left a hot journal, which only a connection that may write can roll back (a
// read-only one fails with "attempt to write a readonly database"). A file the program may not
// write is checked read-only.
SQLite::Database open_for_check(const fs::path& db, int busy_timeout_ms) {
    try {
        SQLite::Database writable(db.string(), SQLite::OPEN_READWRITE, busy_timeout_ms);
        return writable;
    } catch (const SQLite::Exception& error) {
        // This catch covers the opening alone. Errors that turn up once the file is read, such as
        // a lock held too long, come out of the queries in check_ledger instead.
        const int primary = error.getErrorCode() & 0xff;
        if (primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN && primary != SQLITE_PERM)
            throw;
    }
    return open_read_only(db, busy_timeout_ms);
}

// Appending to the full name keeps the temporary in the target's own folder, so it can be renamed
// into place. It also puts text after ".db", so list_backups does not take a leftover temporary
// for a copy.
fs::path temporary_beside(const fs::path& target) {
    fs::path temporary = target;
    temporary += ".tmp" + own_temporary_suffix();
    return temporary;
}

// Runs inside catch blocks, so removal errors go into an error_code instead of replacing the
// exception being rethrown. The "-journal" file matters for the replacement in restore_backup,
// which is written with SQLite's journal left on.
void remove_quietly(const fs::path& file) {
    std::error_code ignore;
    fs::remove(file, ignore);
    fs::path journal = file;
    journal += "-journal";
    fs::remove(journal, ignore);
}

std::string sqlite_problem(sqlite3* db, const std::string& what) {
    return what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Copies every page of `from` into `to` with the backup API in one step: the destination is
// written in one transaction of its own.
void backup_pages(sqlite3* from, sqlite3* to, const std::string& what) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr)
        throw std::runtime_error(sqlite_problem(to, what));
    // A step of -1 asks for all remaining pages and reports success as SQLITE_DONE, not SQLITE_OK.
    // The finish call must follow even a failed step, as it releases the backup object and ends
    // the destination's transaction.
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE || finish != SQLITE_OK) {
        // The step's code goes first because finish can return SQLITE_OK after a step that was
        // merely busy. The code travels in the exception, where restore_backup reads it to tell
        // damage from other failures.
        const int code = step != SQLITE_DONE ? step : finish;
        throw SQLite::Exception(what + ": " + sqlite3_errstr(code), code);
    }
}

// Writes `target` from `fill` (which gets the temporary file) through a flushed temporary file.
template <class Fill>
void write_through_temporary(const fs::path& target, Fill&& fill) {
    if (target.has_parent_path())
        fs::create_directories(target.parent_path());
    const fs::path temporary = temporary_beside(target);
    try {
        // The fill must have closed the file when it returns, because the flush and the publishing
        // work on it by path.
        fill(temporary);
        sync_file(temporary);
        // Looked at after the fill, which may take long, so a target that appeared in the meantime
        // is refused too. The throw is inside the try, so the temporary goes as well.
        if (fs::exists(target))
            throw std::runtime_error("cannot write " + target.string() + ": it exists");
        publish_temporary(temporary, target);
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
}

void copy_bytes(const fs::path& source, const fs::path& target) {
    write_through_temporary(target,
                            [&](const fs::path& temporary) { fs::copy_file(source, temporary); });
}

// "{stem}-YYYYMMDD-HHMMSS.db", "{stem}-before-restore-YYYYMMDD-HHMMSS.db" or
// "{stem}-before-delete-YYYYMMDD-HHMMSS.db", a "-N" after the time when that second was taken
// already.
fs::path free_name(const fs::path& folder, const std::string& prefix, const QDateTime& now) {
    const std::string time = now.toString(NAME_TIME_FORMAT).toStdString();
    fs::path candidate = folder / (prefix + time + ".db");
    // Numbering starts at 2: a second copy within 2024-05-01 09:30:00 gets "20240501-093000-2.db",
    // a third "-3". The name is only chosen here, not reserved; write_through_temporary looks
    // again before publishing.
    for (int n = 2; fs::exists(candidate); ++n)
        candidate = folder / (prefix + time + "-" + std::to_string(n) + ".db");
    return candidate;
}

long long count_rows(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

// FNV-1a over the bytes of each cell with its type, so 1 and "1" differ.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
    void add_cell(sqlite3_stmt* statement, int column) {
        const int type = sqlite3_column_type(statement, column);
        // The type goes in before the value, so a NULL, which adds no bytes of its own, still
        // changes the digest.
        add(&type, sizeof type);
        switch (type) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(statement, column);
                add(&v, sizeof v);
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(statement, column);
                add(&v, sizeof v);
                break;
            }
            case SQLITE_NULL:
                break;
            default: {
                const void* blob = sqlite3_column_blob(statement, column);
                const int size = sqlite3_column_bytes(statement, column);
                // The length goes before the bytes so that neighbouring cells cannot run together:
                // "ab","c" and "a","bc" hold the same letters but give different input. The
                // pointer is null for an empty blob, where the length 0 says it all.
                add(&size, sizeof size);
                if (blob != nullptr)
                    add(blob, static_cast<std::size_t>(size));
            }
        }
    }
};

}  // namespace

fs::path backups_folder_of(const fs::path& ledger) {
    return ledger.parent_path() / "backups";
}

// Gives missing, damaged or sound, and throws for trouble that says nothing about the bytes, such
// as a lock. Callers depend on that split: damaged stops backup_after_open from copying and steers
// restore_backup to a byte copy.
LedgerCheck check_ledger(const fs::path& ledger, int busy_timeout_ms) {
    LedgerCheck check;
    std::error_code ec;
    if (!fs::exists(ledger, ec))
        return check;
    const std::uintmax_t size = fs::file_size(ledger, ec);
    // If the size cannot be read, the full check is used.
    const bool quick = !ec && size > LEDGER_FULL_CHECK_MAX_BYTES;
    try {
        SQLite::Database db = open_for_check(ledger, busy_timeout_ms);
        SQLite::Statement query(db,
                                quick ? "PRAGMA quick_check(20)" : "PRAGMA integrity_check(20)");
        std::string findings;
        while (query.executeStep()) {
            const std::string line = query.getColumn(0).getString();
            if (line == "ok")
                continue;
            if (!findings.empty())
                findings += "; ";
            findings += line;
        }
        if (!findings.empty()) {
            check.health = LedgerHealth::damaged;
            check.problem = findings;
            return check;
        }
        // A database without the ledgers is not this program's ledger.
        const long long tables = count_rows(
            db,
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('trades', "
            "'cash_ledger')");
        // A file of zero bytes is a valid empty SQLite database and passes as sound without its
        // tables. Any larger file must have both of them.
        if (tables != 2 && size > 0) {
            check.health = LedgerHealth::damaged;
            check.problem = "the trade and cash tables are missing";
            return check;
        }
    } catch (const SQLite::Exception& error) {
        // Damage can also surface as an exception while opening or querying, instead of as a
        // finding. Those codes become a damaged result; the rest go to the caller.
        if (!is_damage(error.getErrorCode()) && !is_damage(error.getExtendedErrorCode()))
            throw;
        check.health = LedgerHealth::damaged;
        check.problem = error.what();
        return check;
    }
    check.health = LedgerHealth::sound;
    return check;
}

std::vector<LedgerBackup> list_backups(const fs::path& ledger, bool contents) {
    // The stem is escaped so that a dot or plus in the ledger's name matches only itself. Group 1
    // of the pattern is the kind, group 2 the time and group 3 the optional "-N".
    const QString stem = QRegularExpression::escape(QString::fromStdString(stem_of(ledger)));
    static thread_local QRegularExpression pattern;
    pattern.setPattern(
        QStringLiteral("^%1-(before-restore-|before-delete-)?(\\d{8}-\\d{6})(-\\d+)?\\.db$")
            .arg(stem));
    std::vector<LedgerBackup> backups;
    std::error_code ec;
    fs::directory_iterator it(backups_folder_of(ledger), ec);
    // A folder that does not exist yet lands here and simply means no copies.
    if (ec)
        return backups;
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        if (!entry.is_regular_file(type_error))
            continue;
        const QRegularExpressionMatch match =
            pattern.match(QString::fromStdString(entry.path().filename().string()));
        if (!match.hasMatch())
            continue;
        LedgerBackup backup;
        backup.file = entry.path();
        backup.before_restore = match.captured(1) == QLatin1String("before-restore-");
        backup.before_delete = match.captured(1) == QLatin1String("before-delete-");
        backup.taken = QDateTime::fromString(match.captured(2), NAME_TIME_FORMAT);
        // Eight digits can match the pattern and still be no date, as in 20240231. Such a file is
        // left out of the list, so pruning does not touch it either.
        if (!backup.taken.isValid())
            continue;
        backups.push_back(std::move(backup));
    }
    // Newest first is relied on by prune_backups, which counts from the front, and by
    // backup_after_open, which takes the first regular copy. Names break ties, so the order does
    // not depend on how the folder is read.
    std::sort(backups.begin(), backups.end(), [](const LedgerBackup& a, const LedgerBackup& b) {
        if (a.taken != b.taken)
            return a.taken > b.taken;
        return a.file.filename().string() > b.file.filename().string();
    });
    if (contents) {
        // Each copy has its own try: one that cannot be read gets its problem noted, and the
        // others are still counted.
        for (LedgerBackup& backup : backups) {
            try {
                SQLite::Database db = open_read_only(backup.file, 1000);
                backup.trades = count_rows(db, "SELECT count(*) FROM trades");
                backup.cash_entries = count_rows(db, "SELECT count(*) FROM cash_ledger");
                // max() over an empty table gives one row holding NULL, hence the isNull test.
                SQLite::Statement newest(db, "SELECT max(occurred_at) FROM trades");
                if (newest.executeStep() && !newest.getColumn(0).isNull())
                    backup.newest_trade = newest.getColumn(0).getString();
            } catch (const std::exception& error) {
                backup.problem = error.what();
            }
        }
    }
    return backups;
}

std::vector<fs::path> prune_backups(const fs::path& ledger, const QDateTime& now) {
    std::vector<LedgerBackup> regular;
    for (LedgerBackup& backup : list_backups(ledger)) {
        if (!backup.before_restore && !backup.before_delete)
            regular.push_back(std::move(backup));
    }
    // Months as year * 12 + month; the last LEDGER_BACKUP_MONTHS_KEPT up to now's.
    const QDate today = now.toLocalTime().date();
    // Counting months in one number lets the range cross a year: January 2024 is 2024 * 12 + 0 =
    // 24288. With 12 months kept, numbers above 24276 qualify, which is February 2023 to January
    // 2024.
    const int this_month = today.year() * 12 + (today.month() - 1);
    std::set<int> months_seen;
    std::vector<fs::path> removed;
    for (std::size_t i = 0; i < regular.size(); ++i) {
        const QDate date = regular[i].taken.date();
        const int month = date.year() * 12 + (date.month() - 1);
        // The month rule below runs even for a copy already kept by position. That marks its month
        // as served; otherwise an older copy of the same month would be kept in addition.
        bool keep = i < static_cast<std::size_t>(LEDGER_BACKUPS_KEPT);
        const bool recent_month =
            month <= this_month && month > this_month - LEDGER_BACKUP_MONTHS_KEPT;
        // Newest first, so the first copy met in a month is its newest.
        if (recent_month && months_seen.insert(month).second)
            keep = true;
        if (keep)
            continue;
        std::error_code ec;
        // A file that could not be removed, or was already gone, is not reported as removed and
        // does not stop the loop.
        if (fs::remove(regular[i].file, ec))
            removed.push_back(regular[i].file);
    }
    return removed;
}

std::uint64_t ledger_digest(const fs::path& db_path, int busy_timeout_ms) {
    SQLite::Database db = open_read_only(db_path, busy_timeout_ms);
    Digest digest;
    // One transaction around both queries, so a write landing between them cannot mix two states
    // of the ledger in one digest.
    db.exec("BEGIN");
    try {
        for (const char* sql :
             {"SELECT * FROM trades ORDER BY id", "SELECT * FROM cash_ledger ORDER BY id"}) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db.getHandle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
                const int code = sqlite3_errcode(db.getHandle());
                sqlite3_finalize(statement);
                throw SQLite::Exception(sqlite3_errmsg(db.getHandle()), code);
            }
            const int columns = sqlite3_column_count(statement);
            const char separator = '\n';
            // Marks where each table's rows begin, so the hashed input shows the boundary between
            // the two tables.
            digest.add(&separator, 1);
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c)
                    digest.add_cell(statement, c);
            }
            sqlite3_finalize(statement);
            if (step != SQLITE_DONE)
                throw SQLite::Exception(sqlite3_errstr(step), step);
        }
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
    db.exec("COMMIT");
    return digest.value;
}

void copy_database(const fs::path& source, const fs::path& target, int busy_timeout_ms) {
    write_through_temporary(target, [&](const fs::path& temporary) {
        // Both connections are local to this lambda and closed when it returns, before the
        // temporary file is flushed and renamed.
        SQLite::Database from = open_read_only(source, busy_timeout_ms);
        SQLite::Database to(temporary.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // A scratch file needs no journal: it is only published once whole.
        to.exec("PRAGMA journal_mode=OFF");
        backup_pages(from.getHandle(), to.getHandle(), "cannot copy " + source.string());
    });
}

fs::path keep_before_delete(const fs::path& ledger, int busy_timeout_ms) {
    const fs::path target = free_name(backups_folder_of(ledger),
                                      stem_of(ledger) + "-before-delete-", clock_now::local());
    copy_database(ledger, target, busy_timeout_ms);
    return target;
}

// A missing or damaged ledger returns before anything is listed, written or pruned, so the
// existing copies stay as they are.
BackupOutcome backup_after_open(const fs::path& ledger, int busy_timeout_ms) {
    BackupOutcome outcome;
    const LedgerCheck check = check_ledger(ledger, busy_timeout_ms);
    if (check.health == LedgerHealth::missing)
        return outcome;
    if (check.health == LedgerHealth::damaged) {
        outcome.kind = BackupOutcome::Kind::damaged;
        outcome.problem = check.problem;
        return outcome;
    }
    const QDateTime now = clock_now::local();
    std::optional<fs::path> newest;
    // Only regular copies are compared. A before-restore or before-delete copy with the same rows
    // does not count as this ledger's backup.
    for (const LedgerBackup& backup : list_backups(ledger)) {
        if (!backup.before_restore && !backup.before_delete) {
            newest = backup.file;
            break;
        }
    }
    bool changed = true;
    if (newest) {
        try {
            changed =
                ledger_digest(*newest, busy_timeout_ms) != ledger_digest(ledger, busy_timeout_ms);
        } catch (const SQLite::Exception&) {
            changed = true;  // an unreadable newest copy is no copy of this ledger
        }
    }
    if (changed) {
        const fs::path target = free_name(backups_folder_of(ledger), stem_of(ledger) + "-", now);
        copy_database(ledger, target, busy_timeout_ms);
        outcome.kind = BackupOutcome::Kind::written;
        outcome.file = target;
    } else {
        outcome.kind = BackupOutcome::Kind::unchanged;
    }
    // Pruning also runs when nothing was written, and after the new copy is in place, so that the
    // new copy takes part in the count.
    outcome.removed = prune_backups(ledger, now);
    return outcome;
}

std::optional<fs::path> restore_backup(const fs::path& ledger, const fs::path& backup,
                                       int busy_timeout_ms) {
    // Checked before the current ledger is touched, so a copy that is gone or damaged ends the
    // restore with nothing changed.
    const LedgerCheck chosen = check_ledger(backup, busy_timeout_ms);
    if (chosen.health != LedgerHealth::sound) {
        throw std::runtime_error(
            "the backup " + backup.filename().string() + " cannot be restored: " +
            (chosen.health == LedgerHealth::missing ? std::string("it is gone") : chosen.problem));
    }
    const QDateTime now = clock_now::local();
    std::optional<fs::path> kept;
    std::error_code ec;
    const bool exists = fs::exists(ledger, ec);
    const LedgerHealth current =
        exists ? check_ledger(ledger, busy_timeout_ms).health : LedgerHealth::missing;
    if (exists) {
        kept = free_name(backups_folder_of(ledger), stem_of(ledger) + "-before-restore-", now);
        // The backup API needs a readable database, so a damaged ledger is kept byte by byte
        // instead. If keeping it fails, the exception ends the restore before the ledger is
        // written.
        if (current == LedgerHealth::sound)
            copy_database(ledger, *kept, busy_timeout_ms);
        else
            copy_bytes(ledger, *kept);
    }
    if (exists) {
        // Into the open file, in one transaction of its own: its journal makes a killed restore
        // roll back, and every reader's connection sees the commit. Damage inside the file does
        // not stand in the way, as every page is overwritten; only a file that is no database
        // at all does.
        try {
            SQLite::Database from = open_read_only(backup, busy_timeout_ms);
            SQLite::Database to(ledger.string(), SQLite::OPEN_READWRITE, busy_timeout_ms);
            backup_pages(from.getHandle(), to.getHandle(), "cannot restore " + backup.string());
            return kept;
        } catch (const SQLite::Exception& error) {
            // Damage codes fall through to the replacement below. Other failures, such as a lock
            // or a full disk, are thrown on, and the open transaction rolls back.
            if (!is_damage(error.getErrorCode()) && !is_damage(error.getExtendedErrorCode()))
                throw;
        }
    }
    // No database to write into (missing or damaged): a whole copy renamed over the ledger. A
    // journal left by the damaged file belongs to it, not to the copy.
    fs::path replacement = temporary_beside(ledger);
    try {
        {
            // The inner block closes both connections before the file is flushed and renamed.
            SQLite::Database from = open_read_only(backup, busy_timeout_ms);
            SQLite::Database to(replacement.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            backup_pages(from.getHandle(), to.getHandle(), "cannot restore " + backup.string());
        }
        sync_file(replacement);
        // SQLite finds these files by the ledger's name alone. An old journal beside the new file
        // could be rolled back into it, so they go before the replacement takes that name.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            fs::path side = ledger;
            side += suffix;
            std::error_code ignore;
            fs::remove(side, ignore);
        }
        publish_temporary(replacement, ledger);
    } catch (...) {
        remove_quietly(replacement);
        throw;
    }
    return kept;
}
