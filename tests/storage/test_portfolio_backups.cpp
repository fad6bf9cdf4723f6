// The ledger's backups: the copy after open and when it is skipped, the pruning, a damaged
// ledger left alone with its copies, a full disk, the restore, and a writer killed mid-copy.
// Real SQLite files in a temporary folder, the program clock pinned.

#include "core/clock.h"
#include "core/durable_files.h"
#include "storage/portfolio_backups.h"
#include "storage/portfolio_store.h"
#include "test_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <random>

namespace fs = std::filesystem;

namespace {

// Listing with an error code makes a folder that does not exist give an empty list instead of an
// exception; the full-disk test accepts either case. The names are sorted because a directory
// iterator has no fixed order, so the pruning test can compare the result with its own sorted
// list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the ledger with `trades` buys straight through SQL (the store's checks cost time).
void fill_trades(const fs::path& ledger, int trades, const std::string& symbol = "HBL") {
    // The store is constructed first for its side effect: it creates the folder, the file and the
    // tables. The raw connection below opens without the create flag and would fail on a missing
    // file.
    PortfolioStore store(ledger);
    SQLite::Database db(ledger.string(), SQLite::OPEN_READWRITE);
    // One transaction covers all the rows, since otherwise every insert would be a commit of its
    // own and tens of thousands of them would be slow. If an insert throws, the transaction's
    // destructor rolls everything back.
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO trades (occurred_at, symbol, side, quantity, price, "
                             "fees, note) VALUES (?, ?, 'BUY', ?, ?, 1, 'filled')");
    for (int i = 0; i < trades; ++i) {
        insert.bind(1, "2025-01-01T10:00:00");
        insert.bind(2, symbol);
        // Quantities cycle through 1 to 7 and prices through 100 to 112, so rows differ but are
        // the same on each run. For i = 20 the quantity is 1 + 6 = 7 and the price is 100 + 7 =
        // 107.
        insert.bind(3, 1.0 + i % 7);
        insert.bind(4, 100.0 + i % 13);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

fs::path make_backup(const fs::path& ledger, const QString& time, bool before_restore = false) {
    const fs::path file = backups_folder_of(ledger) /
                          ((before_restore ? "portfolio_v2-before-restore-" : "portfolio_v2-") +
                           time.toStdString() + ".db");
    write_file_bytes(file, "copy " + time.toStdString());
    return file;
}

}  // namespace

// Qt Test calls init before and cleanup after each test function, so every test starts with its
// own folder, no ledger file and the clock back at noon. Tests that need a ledger create it
// themselves through the store.
class TestPortfolioBackups : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _tmp;
    // Shared with the program through set_clock, so advancing it here moves the time that the
    // tested functions see.
    std::shared_ptr<FixedClock> _clock;
    fs::path _ledger;

private slots:
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        _ledger = fs::path(_tmp->path().toStdString()) / "data" / "portfolio_v2.db";
        // The moment is given as local noon and then converted, because backup names carry local
        // time. The expected 120000 in the names thus holds in whatever time zone the tests run.
        _clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0), Qt::LocalTime).toUTC());
        set_clock(_clock);
    }
    void cleanup() {
        set_clock(nullptr);
        _tmp.reset();
    }

    void copies_after_open_only_when_the_ledger_changed() {
        QCOMPARE(backup_after_open(_ledger).kind, BackupOutcome::Kind::missing);
        PortfolioStore store(_ledger);
        store.add_cash(5000, "DEPOSIT");
        store.add_trade("HBL", "BUY", 10, 100);

        const BackupOutcome first = backup_after_open(_ledger);
        QCOMPARE(first.kind, BackupOutcome::Kind::written);
        QCOMPARE(first.file.filename().string(), std::string("portfolio_v2-20260615-120000.db"));
        QCOMPARE(ledger_digest(first.file), ledger_digest(_ledger));
        QCOMPARE(check_ledger(first.file).health, LedgerHealth::sound);

        // The minute matters: a wrongly written second copy would get a name of its own and raise
        // the count to two, instead of hiding behind the first file's name.
        _clock->advance_ms(60'000);
        QCOMPARE(backup_after_open(_ledger).kind, BackupOutcome::Kind::unchanged);
        QCOMPARE(names_in(backups_folder_of(_ledger)).size(), std::size_t{1});

        // A copy kept before a delete is no copy after open: the changed ledger is still copied.
        store.update_trade(store.all_trades().front().id, "HBL", "BUY", 10, 101);
        const fs::path kept = keep_before_delete(_ledger);
        QCOMPARE(kept.filename().string(),
                 std::string("portfolio_v2-before-delete-20260615-120100.db"));
        QCOMPARE(ledger_digest(kept), ledger_digest(_ledger));
        const BackupOutcome second = backup_after_open(_ledger);
        QCOMPARE(second.kind, BackupOutcome::Kind::written);
        QCOMPARE(second.file.filename().string(), std::string("portfolio_v2-20260615-120100.db"));

        // The list runs from newest to oldest, and within one second by falling name: "b" of
        // "before-delete" sorts above the digit "2", which puts the kept copy first. The third
        // entry is the copy from 12:00:00.
        const std::vector<LedgerBackup> listed = list_backups(_ledger, true);
        QCOMPARE(listed.size(), std::size_t{3});
        // Taken the same second: the copy after open comes second by name.
        QCOMPARE(listed[0].file, kept);
        QVERIFY(listed[0].before_delete && !listed[0].before_restore);
        QVERIFY(!listed[1].before_delete);
        QCOMPARE(listed[1].file, second.file);
        QCOMPARE(listed[1].trades, 1LL);
        QCOMPARE(listed[1].cash_entries, 1LL);
        // The correction above gave no time, so the trade took the clock's time of 12:01 in place
        // of its first 12:00.
        QCOMPARE(listed[1].newest_trade, std::string("2026-06-15T12:01:00"));
    }

    // Of 18 files, 14 stay. The newest ten are June 3 to 12; June 1 and 2 go because June already
    // has a newer copy. May keeps its copy of the 20th and loses that of the 3rd. The year is
    // counted in calendar months: the copy of June 30 is only 350 days old, yet it falls outside,
    // while July of that year is the oldest month kept.
    void keeps_the_newest_ten_and_one_a_month_for_a_year() {
        PortfolioStore store(_ledger);
        std::vector<std::string> kept;
        for (int day = 1; day <= 12; ++day) {
            const fs::path file =
                make_backup(_ledger, QStringLiteral("202606%1-090000").arg(day, 2, 10, QChar('0')));
            if (day >= 3)
                kept.push_back(file.filename().string());
        }
        kept.push_back(make_backup(_ledger, "20260520-090000").filename().string());
        make_backup(_ledger, "20260503-090000");
        kept.push_back(make_backup(_ledger, "20250710-090000").filename().string());
        make_backup(_ledger, "20250630-090000");  // thirteen months back
        kept.push_back(make_backup(_ledger, "20240101-090000", true).filename().string());
        const std::string before_delete = "portfolio_v2-before-delete-20240102-090000.db";
        write_file_bytes(backups_folder_of(_ledger) / before_delete, "copy");
        kept.push_back(before_delete);
        std::sort(kept.begin(), kept.end());

        const std::vector<fs::path> removed = prune_backups(_ledger, clock_now::local());
        QCOMPARE(removed.size(), std::size_t{4});
        QCOMPARE(names_in(backups_folder_of(_ledger)), kept);
    }

    // The fourteen January files and the real copy are more than pruning would keep: January 1 to
    // 5 are neither among the newest ten nor the newest of their month. A pruning run on the
    // damaged path would therefore show up in the comparison.
    void damaged_ledger_is_reported_and_no_copy_is_touched() {
        PortfolioStore(_ledger).add_trade("HBL", "BUY", 10, 100);
        QCOMPARE(backup_after_open(_ledger).kind, BackupOutcome::Kind::written);
        for (int day = 1; day <= 14; ++day)
            make_backup(_ledger, QStringLiteral("202601%1-090000").arg(day, 2, 10, QChar('0')));
        // Mapping names to bytes lets one comparison catch a copy that was removed, added or
        // rewritten.
        std::map<std::string, std::string> before;
        for (const std::string& name : names_in(backups_folder_of(_ledger)))
            before[name] = read_file_bytes(backups_folder_of(_ledger) / name);

        // Pages of a database overwritten in the middle: it still opens, the check fails.
        std::string bytes = read_file_bytes(_ledger);
        // The overwritten range must lie inside the file. The first 4096 bytes stay as they are,
        // and with them the database header, which is why opening still works.
        QVERIFY(bytes.size() >= 8192);
        for (std::size_t i = 4096; i < 8192; ++i)
            bytes[i] = static_cast<char>(0x5a);
        write_file_bytes(_ledger, bytes);
        _clock->advance_ms(3'600'000);

        const BackupOutcome outcome = backup_after_open(_ledger);
        QCOMPARE(outcome.kind, BackupOutcome::Kind::damaged);
        QVERIFY(!outcome.problem.empty());
        std::map<std::string, std::string> after;
        for (const std::string& name : names_in(backups_folder_of(_ledger)))
            after[name] = read_file_bytes(backups_folder_of(_ledger) / name);
        QVERIFY(after == before);

        write_file_bytes(_ledger, "not a database at all, but text typed over it");
        QCOMPARE(backup_after_open(_ledger).kind, BackupOutcome::Kind::damaged);
        QCOMPARE(names_in(backups_folder_of(_ledger)).size(), before.size());
    }

    // A writer killed inside a transaction that had already reached the file leaves a hot
    // journal: the check after open rolls it back (as the program's own store would) and finds
    // the ledger sound, as it was before that transaction.
    void check_rolls_back_what_a_killed_writer_left() {
        fill_trades(_ledger, 200);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            try {
                SQLite::Database db(_ledger.string(), SQLite::OPEN_READWRITE);
                // Each note grows to 800 characters, so 200 rows come to about 160,000 characters
                // or some 40 pages of 4096 bytes. That cannot stay in a cache of one page, so
                // changed pages reach the file before any commit.
                db.exec("PRAGMA cache_size=1");  // the transaction spills into the file itself
                db.exec("BEGIN");
                db.exec("UPDATE trades SET note = hex(randomblob(400))");
                ::kill(::getpid(), SIGKILL);
            } catch (...) {
            }
            // Reached only if the child failed before the kill. Leaving through _exit keeps the
            // child from running the rest of the test program, and the normal exit makes the
            // parent's WIFSIGNALED check fail.
            _exit(3);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        fs::path journal = _ledger;
        journal += "-journal";
        // Without a journal on disk there would be nothing to roll back and the health check below
        // would prove nothing.
        QVERIFY(fs::exists(journal));
        QCOMPARE(check_ledger(_ledger).health, LedgerHealth::sound);
        // Opened only after the check, so that the old notes it finds are the result of the
        // check's rollback and not of its own.
        SQLite::Database reader(_ledger.string(), SQLite::OPEN_READONLY);
        QCOMPARE(reader.execAndGet("SELECT count(*) FROM trades WHERE note = 'filled'").getInt(),
                 200);
    }

    void full_disk_removes_the_partial_copy() {
        fill_trades(_ledger, 20000);
        const std::string ledger_bytes = read_file_bytes(_ledger);
        // The ledger must be well over the 256 KiB limit set below; at more than twice that size a
        // full copy cannot fit.
        QVERIFY(ledger_bytes.size() > 512 * 1024);
        // A file size limit stands in for a full disk: writes beyond it fail.
        rlimit old_limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
        // fails with an error instead, which the backup code can handle.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_limit;
        small.rlim_cur = 256 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool threw = false;
        try {
            backup_after_open(_ledger);
        } catch (const std::exception&) {
            threw = true;
        }
        // The limit and the handler are put back before anything is verified: a failing QVERIFY
        // returns at once and would leave the limit in force for the later tests. For the same
        // reason the exception is only noted in a flag.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        QVERIFY(threw);
        QVERIFY(names_in(backups_folder_of(_ledger)).empty());
        QVERIFY(read_file_bytes(_ledger) == ledger_bytes);
    }

    void restore_keeps_the_current_file_first() {
        PortfolioStore store(_ledger);
        store.add_trade("HBL", "BUY", 10, 100);
        const fs::path copy = backup_after_open(_ledger).file;
        store.add_trade("OGDC", "BUY", 5, 200);
        store.add_cash(100, "DEPOSIT");
        const std::uint64_t edited = ledger_digest(_ledger);
        // The reader connects before the restore on purpose, so that the check below covers a
        // connection that was already open when the content changed.
        LedgerReader reader(_ledger);
        const auto seen = reader.version();
        _clock->advance_ms(5'000);

        const std::optional<fs::path> kept = restore_backup(_ledger, copy);
        QVERIFY(kept);
        QCOMPARE(kept->filename().string(),
                 std::string("portfolio_v2-before-restore-20260615-120005.db"));
        QCOMPARE(ledger_digest(*kept), edited);
        QCOMPARE(ledger_digest(_ledger), ledger_digest(copy));
        // The same store object, made before the restore, must read the restored rows: the OGDC
        // trade added after the copy is gone.
        QCOMPARE(store.all_trades().size(), std::size_t{1});
        // A reader holding its connection sees the restore as a change of the file.
        QVERIFY(reader.version() != seen);
        QCOMPARE(reader.read().trades.size(), std::size_t{1});
        // The copy kept before a restore is no regular backup: it is listed, never pruned.
        QCOMPARE(list_backups(_ledger).size(), std::size_t{2});
    }

    void restore_over_a_file_that_is_no_database() {
        PortfolioStore(_ledger).add_trade("HBL", "BUY", 10, 100);
        const fs::path copy = backup_after_open(_ledger).file;
        // The current file can no longer be copied as a database, so keeping it must preserve its
        // raw bytes, as the comparison below requires.
        write_file_bytes(_ledger, "garbage typed over the ledger");
        const std::optional<fs::path> kept = restore_backup(_ledger, copy);
        QVERIFY(kept);
        QCOMPARE(read_file_bytes(*kept), std::string("garbage typed over the ledger"));
        QCOMPARE(check_ledger(_ledger).health, LedgerHealth::sound);
        QCOMPARE(PortfolioStore(_ledger).all_trades().size(), std::size_t{1});

        // A damaged backup is refused and the ledger stays.
        write_file_bytes(copy, "not a backup");
        const std::uint64_t now = ledger_digest(_ledger);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, restore_backup(_ledger, copy));
        QCOMPARE(ledger_digest(_ledger), now);
    }

    // A child restores two copies in turn and backs up, and is killed at a random moment: the
    // ledger is one of the two copies, whole, and the killed writer's temporary files go at the
    // next start.
    void killed_restore_leaves_a_whole_ledger() {
        fill_trades(_ledger, 30000, "AAA");
        const fs::path first = backups_folder_of(_ledger) / "a.db";
        copy_database(_ledger, first);
        // The second fill adds to the first, so the first copy holds 30,000 trades and the second
        // 60,000. Their digests differ, and a ledger mixed from both would match neither.
        fill_trades(_ledger, 30000, "BBB");
        const fs::path second = backups_folder_of(_ledger) / "b.db";
        copy_database(_ledger, second);
        const std::uint64_t a = ledger_digest(first);
        const std::uint64_t b = ledger_digest(second);
        std::mt19937 random(20260615);
        for (int round = 0; round < 12; ++round) {
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // The loop ends only by the kill or by _exit, so the child never returns into the
                // test runner. Even turns restore the first copy and odd ones the second.
                for (int i = 0;; ++i) {
                    try {
                        restore_backup(_ledger, i % 2 == 0 ? first : second);
                        // After the fork the child has its own copy of the clock. Each turn moves
                        // it by a second, which changes the stamp in the backup names; the
                        // parent's clock stays at noon.
                        _clock->advance_ms(1000);
                        backup_after_open(_ledger);
                    } catch (...) {
                        _exit(3);
                    }
                }
            }
            std::uniform_int_distribution<int> pause(5, 120);
            QThread::msleep(static_cast<unsigned long>(pause(random)));
            QCOMPARE(kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status), "the child stopped on an error of its own");
            QCOMPARE(check_ledger(_ledger).health, LedgerHealth::sound);
            const std::uint64_t now = ledger_digest(_ledger);
            // Either digest is right, depending on when the kill struck. Before the first round
            // the ledger holds the second copy's rows, so a child killed before its first restore
            // passes as well.
            QVERIFY(now == a || now == b);
        }
        // Takes the place of the next program start. Both folders are handed over, since the child
        // was writing to the ledger's folder and to the backups folder.
        remove_stale_temporaries({backups_folder_of(_ledger), _ledger.parent_path()});
        for (const std::string& name : names_in(backups_folder_of(_ledger)))
            QVERIFY2(name.find(".tmp-") == std::string::npos, name.c_str());
        for (const LedgerBackup& backup : list_backups(_ledger))
            QCOMPARE(check_ledger(backup.file).health, LedgerHealth::sound);
    }
};

QTEST_GUILESS_MAIN(TestPortfolioBackups)
#include "test_portfolio_backups.moc"
