// The settings file against real files in a temporary folder.

#include "storage/settings_store.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// The folder of the file must exist, as directory_iterator throws otherwise; callers write the
// file first.
std::vector<fs::path> damaged_copies(const fs::path& file) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) ==
            0) {
            found.push_back(entry.path());
        }
    }
    return found;
}
}  // namespace

// Each test starts with a new folder and no settings file. Changes are made to a Settings value,
// which reaches the disk only through save, so the tests check a result by reading the file or by
// loading through a new store.
class TestSettingsStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _dir;
    fs::path _file;

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        // The "config" folder is not created here, which lets the first test see whether loading
        // makes it.
        _file = fs::path(_dir->path().toStdString()) / "config" / "settings.json";
    }

    void missing_file_gives_the_defaults_and_creates_nothing() {
        SettingsStore store(_file);
        const Settings settings = store.load();
        // Notices are on unless the file says otherwise. A key that is not set reads as null
        // through value and as the given fallback through text.
        QVERIFY(settings.desktop_notices());
        QVERIFY(settings.value(setting_keys::SCANNER_SPLIT).is_null());
        QCOMPARE(settings.text(setting_keys::SCANNER_SPLIT, "none"), std::string("none"));
        QVERIFY(!fs::exists(_file.parent_path()));
    }

    void values_survive_a_save_and_a_new_load() {
        {
            // The block ends this store before the next load, so the values checked below can have
            // come only from the file.
            SettingsStore store(_file);
            Settings settings = store.load();
            settings.set_desktop_notices(false);
            settings.set_value(setting_keys::SCANNER_SPLIT, "AAAA/wAAAAE=");
            store.save(settings);
        }
        QVERIFY(!fs::exists(suffix_temporary_of(_file)));
        const Settings again = SettingsStore(_file).load();
        QVERIFY(!again.desktop_notices());
        QCOMPARE(again.text(setting_keys::SCANNER_SPLIT), std::string("AAAA/wAAAAE="));

        // Turned on again, and a value removed, both reach the file.
        SettingsStore store(_file);
        Settings settings = store.load();
        settings.set_desktop_notices(true);
        // Setting null removes the key instead of storing a null, as the exact text expected below
        // shows.
        settings.set_value(setting_keys::SCANNER_SPLIT, nullptr);
        store.save(settings);
        // Parsing and dumping again gives compact text: the indentation of the file no longer
        // matters, but the keys and their order do.
        QCOMPARE(ordered_json::parse(read_file_bytes(_file)).dump(),
                 std::string(R"({"desktop_notices":true})"));
    }

    void unknown_keys_are_kept_in_their_order() {
        write_file_bytes(
            _file,
            R"({"zeta": 1, "desktop_notices": true, "alpha": {"x": [1, "é"]}, "omega": null})");
        SettingsStore store(_file);
        Settings settings = store.load();
        // A key that is already there changes its value in place, between "zeta" and "alpha",
        // while the new "scanner_split" goes to the end. Unknown members, even one holding null,
        // pass through untouched.
        settings.set_desktop_notices(false);
        settings.set_value(setting_keys::SCANNER_SPLIT, "AQ==");
        store.save(settings);
        QCOMPARE(
            ordered_json::parse(read_file_bytes(_file)).dump(),
            std::string(R"({"zeta":1,"desktop_notices":false,"alpha":{"x":[1,"é"]},"omega":null,)"
                        R"("scanner_split":"AQ=="})"));
        QVERIFY(damaged_copies(_file).empty());
    }

    void a_value_of_the_wrong_type_counts_as_not_set() {
        write_file_bytes(_file, R"({"desktop_notices": "no", "scanner_split": 7})");
        // The text "no" is no boolean, so notices stay at their default, on; it is not read as
        // false. The 7 is no text, so the fallback is returned.
        const Settings settings = SettingsStore(_file).load();
        QVERIFY(settings.desktop_notices());
        QCOMPARE(settings.text(setting_keys::SCANNER_SPLIT, "none"), std::string("none"));
        // Still what the file holds, for a later version that reads it differently.
        QVERIFY(settings.value(setting_keys::SCANNER_SPLIT) == ordered_json(7));
    }

    // The last three rows are valid JSON but no object at the top level, which counts as damaged
    // just like text that cannot be parsed.
    void a_damaged_file_is_copied_once_before_it_is_replaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut short") << QByteArray(R"({"desktop_notices": fal)");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray(R"([{"desktop_notices": false}])");
        QTest::newRow("text") << QByteArray(R"("desktop_notices")");
        QTest::newRow("number") << QByteArray("0");
    }
    void a_damaged_file_is_copied_once_before_it_is_replaced() {
        QFETCH(QByteArray, content);
        write_file_bytes(_file, content.toStdString());
        SettingsStore store(_file);
        Settings settings = store.load();
        QVERIFY(settings.desktop_notices());
        // Nothing of a damaged file is taken over, not even the readable "desktop_notices" inside
        // the list.
        QVERIFY(settings.document().empty());
        // Loading alone replaces nothing.
        QVERIFY(damaged_copies(_file).empty());

        settings.set_desktop_notices(false);
        store.save(settings);
        // The second save finds a file that the first one wrote, so it must not make another copy.
        store.save(settings);
        const auto copies = damaged_copies(_file);
        QCOMPARE(copies.size(), std::size_t{1});
        QCOMPARE(QByteArray::fromStdString(read_file_bytes(copies.front())), content);
        QVERIFY(!SettingsStore(_file).load().desktop_notices());
    }

    void a_failed_save_throws_and_keeps_the_old_file() {
        SettingsStore store(_file);
        Settings settings = store.load();
        settings.set_desktop_notices(false);
        // A good save first, so that there is an old file whose survival can be checked.
        store.save(settings);
        const std::string before = read_file_bytes(_file);
        // A folder where the temporary file goes: nothing can be written there.
        fs::create_directories(suffix_temporary_of(_file));
        settings.set_desktop_notices(true);
        // The caller has to be told, since the value in memory and the file now differ. The
        // settings file keeps its bytes because the failure comes while writing the temporary one.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save(settings));
        QCOMPARE(read_file_bytes(_file), before);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
