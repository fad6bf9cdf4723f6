#pragma once
// Known-good copies of the ledger (portfolio_v2.db) in the "backups" folder beside it.
//
// After every open the ledger is checked (PRAGMA integrity_check; quick_check for files over
// 50 MB) and, when it passed and changed since the newest copy, copied with SQLite's online
// backup API to "{stem}-YYYYMMDD-HHMMSS.db" (local time, program clock). A ledger that fails the
// check is never copied over the good ones. The newest 10 copies are kept, and the newest one of
// each of the last 12 months. A restore first keeps the current file as
// "{stem}-before-restore-YYYYMMDD-HHMMSS.db" (never pruned), then copies the chosen backup into
// the ledger in one transaction, so a killed restore leaves the old ledger or the new, whole.
// Before a row is deleted the ledger is kept as "{stem}-before-delete-YYYYMMDD-HHMMSS.db" (never
// pruned either), so a deleted trade or cash entry can be had back from that copy.
//
// Every copy is written to a temporary file in the backups folder ("{name}.tmp-{process}-{n}"),
// flushed to disk and renamed into place; a copy that fails (a full disk) is removed again and
// the ledger is only read.

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Above this size the open check is quick_check: integrity_check reads every index entry too.
inline constexpr std::uintmax_t LEDGER_FULL_CHECK_MAX_BYTES = std::uintmax_t{50} << 20;
inline constexpr int LEDGER_BACKUPS_KEPT = 10;
inline constexpr int LEDGER_BACKUP_MONTHS_KEPT = 12;

// The folder of a ledger's copies: "backups" beside the ledger.
std::filesystem::path backups_folder_of(const std::filesystem::path& ledger);

enum class LedgerHealth {
    missing,  // no file yet: nothing to check or copy
    sound,    // the check found nothing
    damaged,  // not a database, or the check found damage
};

struct LedgerCheck {
    LedgerHealth health = LedgerHealth::missing;
    std::string problem;  // the check's first findings when damaged
};

// Checks the ledger as stated above. Throws SQLite::Exception when the file cannot be read for a
// reason that is not damage (locked past `busy_timeout_ms`, unreadable).
LedgerCheck check_ledger(const std::filesystem::path& ledger, int busy_timeout_ms = 5000);

// One copy in the backups folder.
struct LedgerBackup {
    std::filesystem::path file;
    QDateTime taken;  // local time from the name
    bool before_restore = false;
    bool before_delete = false;
    // What the copy holds, when it was read (list_backups with contents).
    long long trades = 0;
    long long cash_entries = 0;
    std::string newest_trade;  // occurred_at of the newest trade, empty when none
    std::string problem;       // why the copy could not be read; empty when it was
};

// The copies of `ledger` (both kinds), newest first. With `contents`, each copy is opened
// read-only and counted.
std::vector<LedgerBackup> list_backups(const std::filesystem::path& ledger, bool contents = false);

// Removes the regular copies beyond the newest LEDGER_BACKUPS_KEPT, except the newest one of
// each of the LEDGER_BACKUP_MONTHS_KEPT calendar months up to the month of `now` (local).
// Copies kept before a restore or a delete are left alone. Gives what was removed.
std::vector<std::filesystem::path> prune_backups(const std::filesystem::path& ledger,
                                                 const QDateTime& now);

// A digest of both ledgers' rows (every column, in id order); equal digests mean equal ledgers.
std::uint64_t ledger_digest(const std::filesystem::path& db, int busy_timeout_ms = 5000);

// Copies the database `source` whole to `target` (which must not exist yet) with the online
// backup API, through a flushed temporary file in the target's folder. Throws std::runtime_error
// or SQLite::Exception on failure; the temporary file is removed then and `source` only read.
void copy_database(const std::filesystem::path& source, const std::filesystem::path& target,
                   int busy_timeout_ms = 5000);

// Keeps the ledger as it is now as a before-delete copy (named by clock_now::local()), through
// copy_database. Gives the copy. Throws like copy_database; nothing is left behind then.
std::filesystem::path keep_before_delete(const std::filesystem::path& ledger,
                                         int busy_timeout_ms = 5000);

// What backup_after_open did.
struct BackupOutcome {
    enum class Kind { missing, written, unchanged, damaged } kind = Kind::missing;
    std::filesystem::path file;                  // the new copy when written
    std::string problem;                         // the check's findings when damaged
    std::vector<std::filesystem::path> removed;  // what the pruning removed
};

// The backup after open: check, copy when changed since the newest regular copy (named by
// clock_now::local()), prune. A damaged ledger is reported, and no copy is written or removed.
// Throws (std::runtime_error, SQLite::Exception) when the check or the copy fails otherwise.
BackupOutcome backup_after_open(const std::filesystem::path& ledger, int busy_timeout_ms = 5000);

// Restores `backup` into `ledger`: the backup must pass integrity_check; the current ledger is
// kept as a before-restore copy first (byte for byte when it is not a readable database); then
// the backup's pages are written into the ledger in one transaction of the ledger's own (or, for
// a ledger that is no database at all, the copy is renamed over it). Gives the before-restore
// copy (none when there was no ledger). Throws on failure, with the ledger as it was.
std::optional<std::filesystem::path> restore_backup(const std::filesystem::path& ledger,
                                                    const std::filesystem::path& backup,
                                                    int busy_timeout_ms = 5000);
