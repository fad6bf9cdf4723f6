// Data root selection and the one-time carry-over of older installs' files.

#include "core/app_paths.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

#include <stdexcept>

namespace fs = std::filesystem;

namespace {
// Checks where the data root lies, how its folders are made and how migrate_legacy_files fills it
// from the working folder and the resource folder. Before each test init provides an empty working
// folder and resource folder, and paths for a data root that does not exist yet. A test then
// plants files, runs the carry-over and compares what arrived. The environment variables and the
// copy step hook hold for the whole process, so tests that change them also set them back. One
// test starts the program itself to see how it ends.
std::string read(const fs::path& file) {
    return read_file_bytes(file);
}
}  // namespace

class TestAppPaths : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    fs::path _root;
    AppPaths _paths;
    fs::path _cwd;
    fs::path _resources;

private slots:
    // Qt Test runs this before each test function, and again for each data row, so no test sees
    // files left by another.
    void init() {
        QVERIFY(_tmp.isValid());
        const fs::path base = _tmp.path().toStdString();
        // The temporary folder lives as long as the test object; only the part below "case" is
        // cleared.
        fs::remove_all(base / "case");
        _cwd = base / "case" / "cwd";
        _resources = base / "case" / "resources";
        // Only the path is set, the folder is not made. The carry-over has to create the folders
        // it copies into.
        _root = base / "case" / "appdata" / COMPANY_FOLDER / APP_FOLDER;
        fs::create_directories(_cwd);
        fs::create_directories(_resources);
        _paths = make_app_paths(_resources, _root);
    }

    void data_root_follows_localappdata() {
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", "/tmp/somewhere");
        QCOMPARE(get_user_data_root(), fs::path("/tmp/somewhere/Kestrovane/Virellan"));
        // A variable set to empty text must count as not set. The result is taken before the
        // variable is removed and is then compared with the result for a missing one.
        qputenv("LOCALAPPDATA", "");
        const fs::path empty_root = get_user_data_root();
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(empty_root, get_user_data_root());
        QCOMPARE(empty_root,
                 fs::path(qgetenv("HOME").toStdString()) / "AppData/Local/Kestrovane/Virellan");
        qputenv("LOCALAPPDATA", saved);
    }

    // The demo keeps a folder of its own beside the real one; only VIRELLAN_DEMO=1 chooses it.
    void demo_data_root_data() {
        QTest::addColumn<QByteArray>("demo");  // empty: unset
        QTest::addColumn<QString>("folder");
        QTest::newRow("unset") << QByteArray() << "Virellan";
        QTest::newRow("demo") << QByteArray("1") << "Virellan-demo";
        QTest::newRow("zero") << QByteArray("0") << "Virellan";
        // QByteArray("") is empty but not null, so this row sets the variable to empty text, while
        // the null array of the first row removes it.
        QTest::newRow("empty") << QByteArray("") << "Virellan";
    }

    void demo_data_root() {
        QFETCH(QByteArray, demo);
        QFETCH(QString, folder);
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", "/tmp/somewhere");
        // isNull() and not isEmpty(): only this tells a missing variable from one set to nothing.
        if (demo.isNull())
            qunsetenv("VIRELLAN_DEMO");
        else
            qputenv("VIRELLAN_DEMO", demo);
        // Both answers are taken first and the environment is put back before the checks. A failed
        // QCOMPARE returns at once, and the demo setting would otherwise reach the tests that
        // follow.
        const fs::path root = get_user_data_root();
        const bool in_use = demo_data_in_use();
        qunsetenv("VIRELLAN_DEMO");
        qputenv("LOCALAPPDATA", saved);
        QCOMPARE(root, fs::path("/tmp/somewhere/Kestrovane") / folder.toStdString());
        QCOMPARE(in_use, folder == QLatin1String("Virellan-demo"));
    }

    // These places are a contract with existing installs: moving one of them would leave a user's
    // file behind at the old path.
    void paths_sit_under_the_root() {
        QCOMPARE(_paths.HISTORY_DB_FILE, _root / "database/psx_history.db");
        QCOMPARE(_paths.WEEK52_CACHE_FILE, _root / "data/52week_highs.json");
        QCOMPARE(_paths.WATCHLISTS_FILE, _root / "config/watchlists.json");
        QCOMPARE(_paths.HOLIDAYS_FILE, _root / "config/holidays.json");
        QCOMPARE(_paths.RANK_JOURNEYS_FILE, _root / "database/daily_rank_journeys.json");
        QCOMPARE(_paths.ERROR_LOG_FILE, _root / "logs/background_errors.log");
    }

    void folders_are_created_and_may_exist() {
        ensure_user_folders(_paths);
        // The second call meets folders that already exist and must accept them without throwing.
        ensure_user_folders(_paths);
        for (const char* name : {"config", "data", "database", "logs"}) {
            QVERIFY2(fs::is_directory(_root / name), name);
        }
    }

    void a_folder_that_cannot_be_created_throws() {
        // A plain file stands where a parent folder is needed. That fails for any user, whereas a
        // folder without write permission would not stop root.
        write_file_bytes(_root.parent_path() / "blocker", "x");
        const AppPaths blocked =
            make_app_paths(_resources, _root.parent_path() / "blocker" / "Virellan");
        QVERIFY_THROWS_EXCEPTION(fs::filesystem_error, ensure_user_folders(blocked));
    }

    // The working folder is preferred file by file, not as a whole: the settings exist only among
    // the resources and are still taken from there. A file found in neither place, here the
    // portfolio, must not appear as an empty one.
    void working_folder_wins_over_resources() {
        write_file_bytes(_cwd / "data/52week_highs.json", "cwd");
        write_file_bytes(_resources / "data/52week_highs.json", "resources");
        write_file_bytes(_resources / "config/settings.json", "settings");
        migrate_legacy_files(_paths, _cwd);
        QCOMPARE(read(_paths.WEEK52_CACHE_FILE), std::string("cwd"));
        QCOMPARE(read(_paths.SETTINGS_FILE), std::string("settings"));
        QVERIFY(!fs::exists(_paths.PORTFOLIO_DB_FILE));
    }

    void existing_destination_is_never_overwritten() {
        // The destination is written before the carry-over, as it would be for a user who has
        // already worked with the new folder.
        write_file_bytes(_paths.PORTFOLIO_DB_FILE, "mine");
        write_file_bytes(_cwd / "data/portfolio_v2.db", "old");
        migrate_legacy_files(_paths, _cwd);
        QCOMPARE(read(_paths.PORTFOLIO_DB_FILE), std::string("mine"));
    }

    void copy_keeps_time_and_permissions() {
        const fs::path source = _cwd / "database/psx_history.db";
        write_file_bytes(source, "history");
        // Group read without group write makes an exact mode to compare, instead of whatever the
        // umask would give.
        fs::permissions(source,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // Two days back, so a copy stamped with the present time cannot pass by chance.
        const auto stamp = fs::last_write_time(source) - std::chrono::hours(48);
        fs::last_write_time(source, stamp);
        migrate_legacy_files(_paths, _cwd);
        QCOMPARE(read(_paths.HISTORY_DB_FILE), std::string("history"));
        QVERIFY(fs::last_write_time(_paths.HISTORY_DB_FILE) == stamp);
        // The modes can be equal because the source is writable by its owner; a read-only source
        // gains that one bit, as read_only_legacy_file_arrives_writable shows.
        QVERIFY(fs::status(_paths.HISTORY_DB_FILE).permissions() ==
                fs::status(source).permissions());
    }

    void working_folder_that_is_the_data_root_skips_itself() {
        // The data root is the working folder: its own file is the destination, so the resource
        // copy is the one considered.
        const AppPaths here = make_app_paths(_resources, _cwd);
        write_file_bytes(_resources / "config/my_stocks.json", "resource copy");
        migrate_legacy_files(here, _cwd);
        QCOMPARE(read(here.MY_STOCKS_FILE), std::string("resource copy"));
    }

    // The log folder is matched by suffix and without going deeper. trades.csv exists in both
    // places and the working folder's wins, while alerts.csv, found only among the resources,
    // comes along too.
    void only_csv_logs_directly_inside_are_copied() {
        write_file_bytes(_cwd / "logs/trades.csv", "a,b");
        write_file_bytes(_cwd / "logs/notes.txt", "x");
        write_file_bytes(_cwd / "logs/archive/old.csv", "y");
        write_file_bytes(_resources / "logs/trades.csv", "resource");
        write_file_bytes(_resources / "logs/alerts.csv", "c,d");
        migrate_legacy_files(_paths, _cwd);
        QCOMPARE(read(_paths.LOG_FOLDER / "trades.csv"), std::string("a,b"));
        QCOMPARE(read(_paths.LOG_FOLDER / "alerts.csv"), std::string("c,d"));
        QVERIFY(!fs::exists(_paths.LOG_FOLDER / "notes.txt"));
        QVERIFY(!fs::exists(_paths.LOG_FOLDER / "old.csv"));
        QVERIFY(!fs::exists(_paths.LOG_FOLDER / "archive"));
    }

    void second_start_copies_nothing() {
        write_file_bytes(_cwd / "config/my_stocks.json", "first");
        migrate_legacy_files(_paths, _cwd);
        // The source now differs from the copy. A second run that refreshed files would bring this
        // text over.
        write_file_bytes(_cwd / "config/my_stocks.json", "changed later");
        write_file_bytes(_cwd / "config/settings.json", "appeared later");
        fs::remove(_cwd / "config/settings.json");
        migrate_legacy_files(_paths, _cwd);
        QCOMPARE(read(_paths.MY_STOCKS_FILE), std::string("first"));
        QVERIFY(!fs::exists(_paths.SETTINGS_FILE));
    }

    // The folders are added one at a time, so each step changes one thing: first no usable
    // "assets" exists and the program folder is the answer, then the parent has one, and at last
    // the program's own is preferred over the parent's.
    void resource_root_is_the_program_folder_or_the_one_above() {
        const fs::path base = _tmp.path().toStdString();
        const fs::path program = base / "case" / "far" / "above" / "bin";
        fs::create_directories(program);
        // An "assets" folder two levels up belongs to something else.
        fs::create_directories(base / "case" / "far" / "assets");
        QCOMPARE(resource_root_for(program), program);
        fs::create_directories(program.parent_path() / "assets");
        QCOMPARE(resource_root_for(program), program.parent_path());
        fs::create_directories(program / "assets");
        QCOMPARE(resource_root_for(program), program);
    }

    void read_only_legacy_file_arrives_writable() {
        const fs::path source = _cwd / "data/portfolio_v2.db";
        write_file_bytes(source, "trades");
        // The mode is now exactly read for owner and group. In the copy the owner gains write, the
        // group keeps read and gains nothing more, so 0440 becomes 0640.
        fs::permissions(source, fs::perms::owner_read | fs::perms::group_read,
                        fs::perm_options::replace);
        migrate_legacy_files(_paths, _cwd);
        const fs::perms copied = fs::status(_paths.PORTFOLIO_DB_FILE).permissions();
        QVERIFY((copied & fs::perms::owner_write) != fs::perms::none);
        QVERIFY((copied & fs::perms::group_read) != fs::perms::none);
        QVERIFY((copied & fs::perms::group_write) == fs::perms::none);
        QCOMPARE(read(_paths.PORTFOLIO_DB_FILE), std::string("trades"));
    }

    // A failure while filling leaves half a file, which would pass for an existing destination at
    // the next start and never be replaced, so it must go. When the permissions or the time fail,
    // the contents are already complete and the copy stays.
    void only_a_copy_this_start_could_not_fill_is_removed_data() {
        QTest::addColumn<QString>("failing_step");
        QTest::addColumn<bool>("kept");
        QTest::newRow("fill") << "fill" << false;
        QTest::newRow("permissions") << "permissions" << true;
        QTest::newRow("time") << "time" << true;
    }
    void only_a_copy_this_start_could_not_fill_is_removed() {
        QFETCH(QString, failing_step);
        QFETCH(bool, kept);
        const fs::path source = _cwd / "database/psx_history.db";
        write_file_bytes(source, "history");
        const std::string step = failing_step.toStdString();
        // The hook is called with the name of each copy step, and throwing from it plays the part
        // of a disk error at that step. The name is captured by value, so the hook does not depend
        // on this function's variables.
        set_copy_step_hook_for_tests([step](const char* now) {
            if (step == now)
                throw std::runtime_error("step refused");
        });
        // The failure must stay inside the carry-over; an exception that got out would end the
        // test here.
        migrate_legacy_files(_paths, _cwd);
        // The hook is removed before the checks, because a failed check returns and would leave it
        // active for later tests.
        set_copy_step_hook_for_tests({});
        QCOMPARE(fs::exists(_paths.HISTORY_DB_FILE), kept);
        if (kept)
            QCOMPARE(read(_paths.HISTORY_DB_FILE), std::string("history"));
    }

    void a_copy_another_instance_made_meanwhile_is_left_alone() {
        write_file_bytes(_cwd / "database/psx_history.db", "history");
        // The other instance finishes its copy between this one's look and its own copy.
        set_copy_step_hook_for_tests([this](const char* step) {
            // At "create" the destination has been found missing but this copy has not been made
            // yet. The later creation must refuse a file that has appeared since, or the other
            // instance's data would be lost.
            if (std::string_view(step) == "create")
                write_file_bytes(_paths.HISTORY_DB_FILE, "theirs");
        });
        migrate_legacy_files(_paths, _cwd);
        set_copy_step_hook_for_tests({});
        QCOMPARE(read(_paths.HISTORY_DB_FILE), std::string("theirs"));
    }

    void a_data_folder_that_cannot_be_made_ends_the_program_with_its_reason() {
        const fs::path base = _tmp.path().toStdString();
        write_file_bytes(base / "case" / "not-a-folder", "x");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The data root would lie below a plain file, so its folders cannot be created.
        env.insert("LOCALAPPDATA",
                   QString::fromStdString((base / "case" / "not-a-folder").string()));
        // The offscreen platform lets the program start on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(_cwd.string()));
        program.start(QStringLiteral(VIRELLAN_APP_PATH), {});
        // The wait is limited to 20 seconds, so a program that stays open, say on a dialog, fails
        // the test instead of blocking the run.
        QVERIFY(program.waitForFinished(20000));
        // A crash also ends the process, so a normal exit is checked before the exit code.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        // The message must name the folder that failed, and what was really said is printed when
        // the check fails.
        QVERIFY2(said.contains("cannot start") && said.contains("not-a-folder"), qPrintable(said));
    }

    void failed_copy_is_reported_and_start_up_goes_on() {
        // A folder where a file is expected cannot be copied, whoever runs the test.
        fs::create_directories(_cwd / "data/market_history.db");
        write_file_bytes(_cwd / "data/portfolio_v2.db", "trades");
        // The first file fails, yet the second must still arrive, and the call returns normally.
        // Nothing may be left under the failed file's name.
        migrate_legacy_files(_paths, _cwd);
        QVERIFY(!fs::exists(_paths.MARKET_HISTORY_DB_FILE));
        QCOMPARE(read(_paths.PORTFOLIO_DB_FILE), std::string("trades"));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
