// The 52-week file: loading damaged files and keeping them before they are replaced, the exact
// saved layout, write failures, freshness, the one reading of a saved high, and the merge that
// keeps ranges typed in while an update job runs.

#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/week52_cache.h"

#include "test_support.h"

#include <QtTest>

#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Exercises the load, save, merge and reading functions of the 52-week store as Qt Test slots,
// with real files in a temporary folder. Slots ending in _data fill a table, and the slot of the
// same name without the suffix runs once per row, pulling the columns with QFETCH. The slots share
// the file path, which init() renews, and the process-wide clock, which some tests fix and
// cleanup() drops. Tests that expect an entry in the error log also create a temporary data root
// before the first call that may write to it. The macro below lets JSON values travel through
// those tables as a column type.
Q_DECLARE_METATYPE(ordered_json)

namespace {
// Builds a time on 10 June 2025 in the machine's own zone. Callers convert it with toUTC() for
// FixedClock, so stamps without an offset, such as "2025-06-10T10:00:05", line up with the fixed
// clock in whatever zone the tests run.
QDateTime local_at(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2025, 6, 10), QTime(hour, minute, second), Qt::LocalTime);
}

// The symbol is passed on unchanged, so a test can also build a record with an empty one.
ordered_json record(const std::string& symbol, double low, double high, const std::string& stamp,
                    const std::string& status = "OK") {
    return make_week52_record(symbol, low, high, stamp, status);
}
}  // namespace

class TestWeek52Cache : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so no file carries over from one row to the next;
    // replacing the old QTemporaryDir also deletes its folder. The "data" subfolder is only named
    // here, not created: some tests check that loading creates it, others that reading does not.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        _file = fs::path(_dir->path().toStdString()) / "data" / "52week_highs.json";
    }
    // Runs even when a failed check has left the test early, so a fixed time cannot leak into the
    // next test.
    void cleanup() { set_clock(nullptr); }

    void missing_file_is_empty_and_makes_the_folder();
    void damaged_files_load_empty_data();
    void damaged_files_load_empty();
    void damaged_file_is_kept_before_the_first_write_data();
    void damaged_file_is_kept_before_the_first_write();
    void sound_or_missing_file_leaves_no_copy();
    void readers_create_and_print_nothing();
    void entries_come_back_as_stored();
    void saves_four_space_utf8_layout();
    void write_failure_is_reported_not_thrown();
    void default_location_is_the_data_folder();

    void freshness_data();
    void freshness();
    void week_high_reading_data();
    void week_high_reading();
    void saved_high_data();
    void saved_high();

    void merge_rule_data();
    void merge_rule();
    void entry_typed_during_a_job_survives_its_save();
    void store_record_needs_a_symbol();

private:
    // Held by pointer so that init() can swap in a new folder for each run.
    std::unique_ptr<QTemporaryDir> _dir;
    fs::path _file;

    // Lists the set-aside copies lying next to the cache file. The folder must exist already,
    // because directory_iterator throws on a missing one; callers write a file first. The order of
    // the result is unspecified, so front() means something only once the size is known to be 1.
    std::vector<fs::path> damaged_copies() const {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(_file.parent_path())) {
            // rfind with position 0 can match only at the start, which makes this a prefix test;
            // the time suffix is left open.
            if (entry.path().filename().string().rfind("52week_highs.json.damaged-", 0) == 0)
                copies.push_back(entry.path());
        }
        return copies;
    }
};

// Loading creates the parent folder as a side effect, and a missing file counts as a normal first
// run: an empty object and no message.
void TestWeek52Cache::missing_file_is_empty_and_makes_the_folder() {
    CapturedStdout out;
    const ordered_json cache = load_cache(_file);
    QVERIFY(cache.is_object());
    QVERIFY(cache.empty());
    QVERIFY(fs::is_directory(_file.parent_path()));
    QCOMPARE(out.text(), std::string());
}

// The "reported" column separates two kinds of damage. Bytes that do not parse, the empty file
// included, give an error line; valid JSON whose top level is not an object is dropped without
// that line. Both load as an empty object.
void TestWeek52Cache::damaged_files_load_empty_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reported");
    QTest::newRow("not JSON") << QByteArray("{\"OGDC\": {\"week_high\": 1") << true;
    QTest::newRow("empty file") << QByteArray("") << true;
    QTest::newRow("array") << QByteArray("[{\"symbol\": \"OGDC\"}]") << false;
    QTest::newRow("number") << QByteArray("42") << false;
}

void TestWeek52Cache::damaged_files_load_empty() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reported);
    write_file_bytes(_file, bytes.toStdString());
    CapturedStdout out;
    const ordered_json cache = load_cache(_file);
    QVERIFY(cache.is_object());
    QVERIFY(cache.empty());
    // Compares two booleans, so the row fails both when an expected message is absent and when an
    // unexpected one appears.
    QCOMPARE(out.text().rfind("52-week cache loading error: ", 0) == 0, reported);
}

// Each of the three writers; all of them replace the file whole.
enum class Writer { store_record, save_job_records, save_cache };
// Must stand at global scope because the macro specialises a Qt template, so the unnamed namespace
// opens again only after it.
Q_DECLARE_METATYPE(Writer)

namespace {
// Sends one record through the chosen writer and reduces the outcome to a bool, so one test body
// covers all three. The record must hold "symbol" as text, or get() throws.
bool write_with(Writer writer, const fs::path& file, const ordered_json& rec) {
    const ordered_json one = ordered_json::object({{rec["symbol"].get<std::string>(), rec}});
    switch (writer) {
        case Writer::store_record:
            return store_record(rec, file);
        // This writer returns the merged entries and not a flag, so true here means that the
        // symbol is among them. The job starts from an empty copy and has downloaded just this
        // record.
        case Writer::save_job_records:
            return save_job_records(ordered_json::object(), one, file)
                .contains(rec["symbol"].get<std::string>());
        case Writer::save_cache:
            return save_cache(one, file);
    }
    return false;
}
}  // namespace

// Pairs kinds of damage with writers. A list or a number is sound JSON, yet it counts as damaged
// here as well, since replacing it would lose its content just the same.
void TestWeek52Cache::damaged_file_is_kept_before_the_first_write_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Writer>("writer");
    const QByteArray cut = "{\"OGDC\": {\"week_high\": 1";
    const QByteArray list = "[{\"symbol\": \"OGDC\", \"week_high\": 90}]";
    QTest::newRow("not JSON, manual entry") << cut << Writer::store_record;
    QTest::newRow("not JSON, update job") << cut << Writer::save_job_records;
    QTest::newRow("not JSON, whole save") << cut << Writer::save_cache;
    QTest::newRow("empty file, manual entry") << QByteArray("") << Writer::store_record;
    QTest::newRow("a list, manual entry") << list << Writer::store_record;
    QTest::newRow("a list, update job") << list << Writer::save_job_records;
    QTest::newRow("a number, whole save") << QByteArray("42") << Writer::save_cache;
}

void TestWeek52Cache::damaged_file_is_kept_before_the_first_write() {
    QFETCH(QByteArray, bytes);
    QFETCH(Writer, writer);
    TemporaryDataRoot root;  // the error log goes below it
    // The copy's name takes its suffix from this clock in local time: 10:00:05 on 10 June gives
    // "-20250610-100005". The pointer is kept so that the test can move the time forward later.
    auto clock = std::make_shared<FixedClock>(local_at(10, 0, 5).toUTC());
    set_clock(clock);
    write_file_bytes(_file, bytes.toStdString());
    {
        // Loads first, as the program would, with the error line captured. The load and the write
        // after it must together leave a single copy.
        CapturedStdout quiet;
        QVERIFY(load_cache(_file).empty());
    }

    QVERIFY(write_with(writer, _file, record("SYS", 9, 10, "2025-06-10T10:00:05", "MANUAL")));
    std::vector<fs::path> copies = damaged_copies();
    // A failed QCOMPARE returns from the test, so front() below is never reached with an empty
    // list.
    QCOMPARE(copies.size(), std::size_t(1));
    QCOMPARE(copies.front().filename().string(),
             std::string("52week_highs.json.damaged-20250610-100005"));
    // The copy has to match the damaged input byte for byte, since it is the last place where that
    // content survives.
    QCOMPARE(read_file_bytes(copies.front()), bytes.toStdString());
    QCOMPARE(load_cache(_file)["SYS"]["week_high"].get<double>(), 10.0);
    // The log entry must name the full path of the copy, so that a user can find it.
    const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
    QVERIFY2(log.find(copies.front().string()) != std::string::npos, log.c_str());

    // The file is sound now: later writes, seconds later, keep no further copy.
    clock->advance_ms(3000);
    QVERIFY(write_with(writer, _file, record("HBL", 1, 2, "2025-06-10T10:00:08")));
    // The clock now stands at 10:00:08, so a second copy would carry a different name and raise
    // this count instead of hiding behind the first.
    QCOMPARE(damaged_copies().size(), std::size_t(1));
}

// Covers the two cases in which nothing is worth keeping, with single-record writes and then a
// whole save. The first write also creates the folder that damaged_copies() needs.
void TestWeek52Cache::sound_or_missing_file_leaves_no_copy() {
    QVERIFY(store_record(record("A", 1, 2, "2025-06-10T10:00:00"), _file));  // no file yet
    QVERIFY(store_record(record("B", 1, 2, "2025-06-10T10:00:00"), _file));  // a sound file
    QVERIFY(save_cache(load_cache(_file), _file));
    QVERIFY(damaged_copies().empty());
}

// Sets read_saved_ranges() apart from load_cache(): it creates no folder, prints nothing about a
// file it cannot parse, and sets no copy aside.
void TestWeek52Cache::readers_create_and_print_nothing() {
    CapturedStdout out;
    QVERIFY(read_saved_ranges(_file).empty());
    // Has to come before write_file_bytes(), which brings the folder into being.
    QVERIFY(!fs::exists(_file.parent_path()));
    write_file_bytes(_file, "{ not json");
    QVERIFY(read_saved_ranges(_file).empty());
    write_file_bytes(_file, R"({"OGDC": {"week_high": "1,250.50"}})");
    QCOMPARE(saved_week52_high(read_saved_ranges(_file), "OGDC"), 1250.5);
    QCOMPARE(out.text(), std::string());
    QVERIFY(damaged_copies().empty());  // reading never keeps or replaces anything
}

void TestWeek52Cache::entries_come_back_as_stored() {
    // Entries that are not records are kept: the file never loses an entry, and its readers skip
    // what they cannot use.
    write_file_bytes(_file,
                     R"({"ZZZ": {"symbol": "ZZZ", "week_high": 5}, "AAA": 12.5, "BBB": null})");
    const ordered_json cache = load_cache(_file);
    QCOMPARE(cache.size(), std::size_t(3));
    // ZZZ stays ahead of AAA: entries keep the order of the file and are not sorted by key.
    QCOMPARE(cache.begin().key(), std::string("ZZZ"));
    QCOMPARE(cache["AAA"].get<double>(), 12.5);
    QVERIFY(cache["BBB"].is_null());
}

void TestWeek52Cache::saves_four_space_utf8_layout() {
    ordered_json cache = ordered_json::object();
    cache["SYS"] = record("SYS", 9.0, 10.0, "2025-06-10T09:30:00", "MANUAL");
    cache["NOTE"] = ordered_json::object({{"symbol", "NOTE"}, {"remark", "caf\u00e9 \u2014 ok"}});
    QVERIFY(save_cache(cache, _file));
    const std::string expected =
        "{\n"
        "    \"SYS\": {\n"
        "        \"symbol\": \"SYS\",\n"
        "        \"week_low\": 9.0,\n"
        "        \"week_high\": 10.0,\n"
        "        \"updated_at\": \"2025-06-10T09:30:00\",\n"
        "        \"status\": \"MANUAL\"\n"
        "    },\n"
        "    \"NOTE\": {\n"
        "        \"symbol\": \"NOTE\",\n"
        "        \"remark\": \"caf\u00e9 \u2014 ok\"\n"
        "    }\n"
        "}";
    // Compared as QString so that a mismatch is printed as readable text.
    QCOMPARE(QString::fromStdString(read_file_bytes(_file)), QString::fromStdString(expected));
    QCOMPARE(load_cache(_file), cache);
}

// A failed save shows in three places: the false result, a line on standard output and an entry in
// the error log. No exception may reach the caller.
void TestWeek52Cache::write_failure_is_reported_not_thrown() {
    TemporaryDataRoot root;  // the error log goes below it
    // A plain file where the data folder should be: nothing can be written below it.
    const fs::path blocker = fs::path(_dir->path().toStdString()) / "blocked";
    write_file_bytes(blocker, "x");
    const fs::path file = blocker / "52week_highs.json";
    CapturedStdout out;
    // Starts as true, so that only a real false from save_cache() satisfies the check below.
    bool saved = true;
    try {
        saved = save_cache(
            ordered_json::object({{"SYS", record("SYS", 1, 2, "2025-06-10T09:30:00")}}), file);
    } catch (...) {
        QFAIL("save_cache threw");
    }
    QVERIFY(!saved);
    QVERIFY2(out.text().rfind("52-week cache saving error: ", 0) == 0, out.text().c_str());
    QVERIFY(read_file_bytes(app_paths().ERROR_LOG_FILE).find("52-week file not saved") !=
            std::string::npos);
}

// Without a path argument, saving and loading both use the file in DATA_FOLDER. The temporary root
// has to exist before the first call, because the path comes from app_paths().
void TestWeek52Cache::default_location_is_the_data_folder() {
    TemporaryDataRoot root;
    QVERIFY(
        save_cache(ordered_json::object({{"SYS", record("SYS", 1, 2, "2025-06-10T09:30:00")}})));
    QVERIFY(fs::exists(app_paths().DATA_FOLDER / "52week_highs.json"));
    QCOMPARE(load_cache().size(), std::size_t(1));
}

// A record is fresh while its age is strictly below 20 hours. Status plays no part, so a manual
// record 21 hours old is stale, and a stamp that is missing, not text or unreadable counts as
// stale rather than as an error.
void TestWeek52Cache::freshness_data() {
    QTest::addColumn<ordered_json>("rec");
    QTest::addColumn<bool>("fresh");
    // Now is 2025-06-10 12:00 local.
    QTest::newRow("19h59m old") << record("A", 1, 2, "2025-06-09T16:01:00") << true;
    QTest::newRow("exactly 20h old") << record("A", 1, 2, "2025-06-09T16:00:00") << false;
    // The fraction is not dropped: a quarter of a second past 16:00 makes the age 19:59:59.75,
    // just under the limit that the row above hits exactly.
    QTest::newRow("with microseconds") << record("A", 1, 2, "2025-06-09T16:00:00.250000") << true;
    QTest::newRow("blank separator") << record("A", 1, 2, "2025-06-10 08:00:00") << true;
    // Read as 00:00 that day, which makes it 12 hours old.
    QTest::newRow("date only is midnight") << record("A", 1, 2, "2025-06-10") << true;
    QTest::newRow("manual ages alike")
        << record("A", 1, 2, "2025-06-09T15:00:00", "MANUAL") << false;
    QTest::newRow("garbage stamp") << record("A", 1, 2, "yesterday") << false;
    QTest::newRow("impossible date") << record("A", 1, 2, "2025-02-30T10:00:00") << false;
    QTest::newRow("stamp not text") << ordered_json::object({{"updated_at", 20250610}}) << false;
    QTest::newRow("no stamp") << ordered_json::object({{"week_high", 5}}) << false;
    QTest::newRow("not an object") << ordered_json(12.5) << false;
}

void TestWeek52Cache::freshness() {
    QFETCH(ordered_json, rec);
    QFETCH(bool, fresh);
    set_clock(std::make_shared<FixedClock>(local_at(12, 0).toUTC()));
    QCOMPARE(is_cache_fresh(rec), fresh);
}

// 0.0 stands for "no usable high", whatever the cause. Text is accepted after removing outer
// blanks and thousands commas, so "1,250.50" reads as 1250.5. Only an object counts as a record
// here: the bare text "64.6" gives 0.0.
void TestWeek52Cache::week_high_reading_data() {
    QTest::addColumn<ordered_json>("rec");
    QTest::addColumn<double>("high");
    QTest::newRow("number") << ordered_json::object({{"week_high", 64.6}}) << 64.6;
    QTest::newRow("numeric text") << ordered_json::object({{"week_high", " 64.6 "}}) << 64.6;
    QTest::newRow("thousands separator")
        << ordered_json::object({{"week_high", "1,250.50"}}) << 1250.5;
    QTest::newRow("other text") << ordered_json::object({{"week_high", "n/a"}}) << 0.0;
    QTest::newRow("missing") << ordered_json::object({{"week_low", 3}}) << 0.0;
    QTest::newRow("not an object") << ordered_json("64.6") << 0.0;
}

void TestWeek52Cache::week_high_reading() {
    QFETCH(ordered_json, rec);
    QFETCH(double, high);
    QCOMPARE(record_week_high(rec), high);
}

// Looks up a symbol in the whole cache, ignoring blanks and case in the request, so " ogdc " finds
// OGDC. Unlike record_week_high(), this reading also accepts an entry that is itself a number or
// numeric text, so a bare 99.5 is taken as the high. Lists, absent symbols and a top level that is
// not an object give 0.0.
void TestWeek52Cache::saved_high_data() {
    QTest::addColumn<ordered_json>("cache");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("high");
    QTest::newRow("record") << ordered_json::parse(
                                   R"({"OGDC": {"symbol": "OGDC", "week_high": 150.5}})")
                            << " ogdc " << 150.5;
    QTest::newRow("record with separator")
        << ordered_json::parse(R"({"OGDC": {"week_high": "1,250.50"}})") << "OGDC" << 1250.5;
    QTest::newRow("record without a high")
        << ordered_json::parse(R"({"OGDC": {"week_low": 90}})") << "OGDC" << 0.0;
    QTest::newRow("unreadable high")
        << ordered_json::parse(R"({"OGDC": {"week_high": "n/a"}})") << "OGDC" << 0.0;
    QTest::newRow("bare number") << ordered_json::parse(R"({"OGDC": 99.5})") << "OGDC" << 99.5;
    QTest::newRow("bare text") << ordered_json::parse(R"({"OGDC": "1,099.5"})") << "OGDC" << 1099.5;
    QTest::newRow("bare list") << ordered_json::parse(R"({"OGDC": [1, 2]})") << "OGDC" << 0.0;
    QTest::newRow("other symbol") << ordered_json::parse(R"({"PPL": 99.5})") << "OGDC" << 0.0;
    QTest::newRow("not an object") << ordered_json::parse(R"([99.5])") << "OGDC" << 0.0;
}

void TestWeek52Cache::saved_high() {
    QFETCH(ordered_json, cache);
    QFETCH(QString, symbol);
    QFETCH(double, high);
    QCOMPARE(saved_week52_high(cache, symbol.toStdString()), high);
    // The indexed reading of the enrichment agrees with it on every row.
    QCOMPARE(SavedRanges(cache).week52_high(symbol.toStdString()), high);
}

// Each row gives the file as it stands when the job ends, the copy the job took at its start, the
// records it downloaded, and the result. Entries on disk come first and keep their places, entries
// known only to the starting copy follow, and new downloads go last. A download replaces what is
// there unless a manual record is at least as recent, counted in whole seconds.
void TestWeek52Cache::merge_rule_data() {
    QTest::addColumn<ordered_json>("on_disk");
    QTest::addColumn<ordered_json>("at_start");
    QTest::addColumn<ordered_json>("downloaded");
    QTest::addColumn<ordered_json>("expected");

    const ordered_json old_a = record("A", 1, 2, "2025-06-08T10:00:00");
    const ordered_json new_a = record("A", 3, 4, "2025-06-10T10:00:05.120000");
    const ordered_json manual_a_after = record("A", 7, 8, "2025-06-10T10:00:09", "MANUAL");
    const ordered_json manual_a_before = record("A", 7, 8, "2025-06-10T09:59:00", "MANUAL");
    // Earlier than new_a by 0.12 s if fractions counted, yet it must win. Manual stamps carry
    // whole seconds only, so 10:00:05 may have been typed at any moment within that second, and
    // the tie goes to the user.
    const ordered_json manual_a_same_second = record("A", 7, 8, "2025-06-10T10:00:05", "MANUAL");
    const ordered_json b = record("B", 5, 6, "2025-06-08T10:00:00");
    const ordered_json manual_c = record("C", 9, 10, "2025-06-10T10:00:01", "MANUAL");
    const ordered_json new_d = record("D", 11, 12, "2025-06-10T10:00:06");
    // Inserts the pairs one by one, so the order in which a row lists them becomes the key order,
    // on which the expected results depend.
    auto obj = [](std::initializer_list<std::pair<const char*, ordered_json>> items) {
        ordered_json o = ordered_json::object();
        for (const auto& [k, v] : items)
            o[k] = v;
        return o;
    };

    QTest::newRow("download replaces an unchanged record")
        << obj({{"A", old_a}, {"B", b}}) << obj({{"A", old_a}, {"B", b}}) << obj({{"A", new_a}})
        << obj({{"A", new_a}, {"B", b}});
    QTest::newRow("entry typed for another symbol is kept")
        << obj({{"A", old_a}, {"C", manual_c}}) << obj({{"A", old_a}}) << obj({{"A", new_a}})
        << obj({{"A", new_a}, {"C", manual_c}});
    QTest::newRow("entry typed after the download wins")
        << obj({{"A", manual_a_after}}) << obj({{"A", old_a}}) << obj({{"A", new_a}})
        << obj({{"A", manual_a_after}});
    QTest::newRow("entry typed in the download's second wins")
        << obj({{"A", manual_a_same_second}}) << obj({{"A", old_a}}) << obj({{"A", new_a}})
        << obj({{"A", manual_a_same_second}});
    QTest::newRow("download after the typed entry wins")
        << obj({{"A", manual_a_before}}) << obj({{"A", old_a}}) << obj({{"A", new_a}})
        << obj({{"A", new_a}});
    // Shows the whole order at once: C from disk, then A and B from the starting copy, then the
    // downloaded D.
    QTest::newRow("records gone from disk are put back")
        << obj({{"C", manual_c}}) << obj({{"A", old_a}, {"B", b}}) << obj({{"D", new_d}})
        << obj({{"C", manual_c}, {"A", old_a}, {"B", b}, {"D", new_d}});
    // A takes the download but keeps its place from the starting copy, ahead of B.
    QTest::newRow("unreadable file at the end keeps the job's copy")
        << ordered_json::object() << obj({{"A", old_a}, {"B", b}}) << obj({{"A", new_a}})
        << obj({{"A", new_a}, {"B", b}});
    // The older A in the starting copy must not overwrite the manual one on disk, and the order B,
    // A on disk stays.
    QTest::newRow("nothing downloaded leaves the disk as it is")
        << obj({{"B", b}, {"A", manual_a_after}}) << obj({{"A", old_a}, {"B", b}})
        << ordered_json::object() << obj({{"B", b}, {"A", manual_a_after}});
    // A bare number has no status or stamp to defend it, so the download wins.
    QTest::newRow("non-record entry is replaced by a download")
        << obj({{"A", ordered_json(12.5)}}) << obj({{"A", ordered_json(12.5)}})
        << obj({{"A", new_a}}) << obj({{"A", new_a}});
}

void TestWeek52Cache::merge_rule() {
    QFETCH(ordered_json, on_disk);
    QFETCH(ordered_json, at_start);
    QFETCH(ordered_json, downloaded);
    QFETCH(ordered_json, expected);
    const ordered_json merged = merge_job_records(on_disk, at_start, downloaded);
    // The merged JSON is printed on failure, since the row name alone would not show which entry
    // is wrong.
    QVERIFY2(merged == expected, merged.dump().c_str());
    // Key order is part of the file's content.
    std::vector<std::string> got, want;
    for (const auto& item : merged.items())
        got.push_back(item.key());
    for (const auto& item : expected.items())
        want.push_back(item.key());
    QCOMPARE(got, want);
}

// Plays the overlap through real files: the job takes its copy, the user stores SYS, then the job
// saves its download of A. SYS is absent from both inputs of the job, so it survives only because
// save_job_records() reads the file again before replacing it.
void TestWeek52Cache::entry_typed_during_a_job_survives_its_save() {
    set_clock(std::make_shared<FixedClock>(local_at(10, 0).toUTC()));
    QVERIFY(
        save_cache(ordered_json::object({{"A", record("A", 1, 2, "2025-06-08T10:00:00")}}), _file));

    const ordered_json at_start = load_cache(_file);  // the job's copy
    QVERIFY(store_record(record("SYS", 9, 10, manual_stamp(clock_now::local()), "MANUAL"), _file));
    const ordered_json downloaded =
        ordered_json::object({{"A", record("A", 3, 4, "2025-06-10T10:00:02.500000")}});
    const ordered_json saved = save_job_records(at_start, downloaded, _file);

    const ordered_json on_disk = load_cache(_file);
    // The value returned must equal what was written, so a caller can go on with it without
    // loading again.
    QCOMPARE(on_disk, saved);
    QCOMPARE(on_disk.size(), std::size_t(2));
    QCOMPARE(on_disk["SYS"]["status"].get<std::string>(), std::string("MANUAL"));
    // The fixed clock makes manual_stamp() predictable: local time in whole seconds, without a
    // fraction or offset.
    QCOMPARE(on_disk["SYS"]["updated_at"].get<std::string>(), std::string("2025-06-10T10:00:00"));
    QCOMPARE(on_disk["A"]["week_high"].get<double>(), 4.0);
}

// A record with no symbol field and one with an empty symbol are both refused with false, before
// any file is created. Storing a known symbol again overwrites its record: B's high goes from 2 to
// 4.
void TestWeek52Cache::store_record_needs_a_symbol() {
    QVERIFY(!store_record(ordered_json::object({{"week_high", 5}}), _file));
    QVERIFY(!store_record(record("", 1, 2, "2025-06-10T10:00:00"), _file));
    QVERIFY(!fs::exists(_file));
    QVERIFY(store_record(record("B", 1, 2, "2025-06-10T10:00:00"), _file));
    QVERIFY(store_record(record("A", 1, 3, "2025-06-10T10:00:00"), _file));
    QVERIFY(store_record(record("B", 1, 4, "2025-06-10T10:00:01"), _file));
    const ordered_json cache = load_cache(_file);
    QCOMPARE(cache.begin().key(), std::string("B"));  // replaced in place, not moved
    QCOMPARE(cache["B"]["week_high"].get<double>(), 4.0);
}

// Runs the slots with a core application only, so no display is needed. The moc include that
// follows is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWeek52Cache)
#include "test_week52_cache.moc"
