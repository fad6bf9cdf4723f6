// The indicator scan cache over real files in a temporary folder: what a save writes, how a
// damaged or wrongly shaped file reads and is kept, and a save that cannot be written.

#include "storage/indicator_scan_cache.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Builds one immutable result row behind a shared pointer. The null RSI Value sends a JSON null
// through the save beside a number and a text.
SharedScanResult result_of(const std::string& symbol) {
    return std::make_shared<const ordered_json>(
        ordered_json{{"Rank", 1}, {"Symbol", symbol}, {"RSI Value", nullptr}});
}

// Uses one text for both times and derives the row's symbol from it, so the scan made from "2"
// holds symbol "S2" and can be told apart by started_at alone.
CompletedScan scan_named(const std::string& started) {
    return CompletedScan{started, started, {result_of("S" + started)}};
}

// Finds copies by the ".damaged-" part of their names and does not look into subfolders. Directory
// order is unspecified, so check the count before using an entry by index.
std::vector<fs::path> damaged_copies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            copies.push_back(entry.path());
    return copies;
}

}  // namespace

// The slots share no state: those that touch the disk make their own QTemporaryDir, which deletes
// its folder when it goes out of scope. Saved scans are read back through a newly built cache, so
// the checks rest on the file and not on anything the writing object may hold.
class TestIndicatorScanCache : public QObject {
    Q_OBJECT
private slots:
    void round_trip_keeps_order_and_text() {
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "data" / "indicator_scans.json";
        IndicatorScans state;
        state.scans.push_back(
            {"2026-03-02T10:00:00", "2026-03-02T10:05:00", {result_of("LUCK"), result_of("ÖGDC")}});
        state.active = ActiveScan{"2026-03-03T11:00:00", {result_of("HBL")}, {"MCB", "UBL"}};
        IndicatorScanCache cache(file);
        cache.write(state);  // the folder is created

        const std::string text = read_file_bytes(file);
        // With position 0, rfind is a starts-with test. It pins the key order in the text: scans
        // first, and started_at before finished_at.
        QVERIFY(text.rfind("{\"scans\":[{\"started_at\":\"2026-03-02T10:00:00\",\"finished_at\":",
                           0) == 0);
        QVERIFY(text.find("\"ÖGDC\"") != std::string::npos);  // written as itself, compact
        QVERIFY(text.find('\n') == std::string::npos);
        QVERIFY(!fs::exists(cache.temporary_file()));
        QCOMPARE(cache.temporary_file().filename().string(), std::string("indicator_scans.tmp"));
        QVERIFY(ordered_json::parse(text) == ordered_json::parse(indicator_scans_json(state)));

        const IndicatorScans back = IndicatorScanCache(file).load();
        QCOMPARE(back.scans.size(), std::size_t(1));
        QCOMPARE(back.scans[0].results.size(), std::size_t(2));
        QCOMPARE((*back.scans[0].results[1])["Symbol"].get<std::string>(), std::string("ÖGDC"));
        QVERIFY(back.active.has_value());
        QCOMPARE(back.active->pending_symbols, (std::vector<std::string>{"MCB", "UBL"}));
        QCOMPARE(back.active->started_at, std::string("2026-03-03T11:00:00"));

        // The second write replaces a file that did hold an active scan, so this also shows that
        // the old one does not linger after the reset.
        state.active.reset();
        cache.write(state);
        QVERIFY(ordered_json::parse(read_file_bytes(file))["active"].is_null());
        QVERIFY(!IndicatorScanCache(file).load().active.has_value());
    }

    void a_sixth_scan_pushes_out_the_oldest() {
        IndicatorScans state;
        state.active = ActiveScan{"x", {}, {"A"}};
        for (int k = 1; k <= 6; ++k)
            add_completed_scan(state, scan_named(std::to_string(k)));
        // Scans 1 to 6 go in and 2 to 6 remain, so KEPT_SCANS has to be 5, with the oldest at the
        // front. The active scan set before the loop is gone because add_completed_scan clears it.
        QCOMPARE(state.scans.size(), KEPT_SCANS);
        QCOMPARE(state.scans.front().started_at, std::string("2"));
        QCOMPARE(state.scans.back().started_at, std::string("6"));
        QVERIFY(!state.active.has_value());
    }

    void damaged_files_read_empty_and_are_kept_data() {
        QTest::addColumn<QByteArray>("content");
        // Valid JSON of the wrong shape: the expected object sits inside an array. The next two
        // rows do not parse at all, one cut off inside its array and one with no bytes.
        QTest::newRow("array") << QByteArray("[{\"scans\": []}]");
        QTest::newRow("not json") << QByteArray("{\"scans\": [");
        QTest::newRow("empty") << QByteArray("");
    }
    void damaged_files_read_empty_and_are_kept() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const fs::path folder(dir.path().toStdString());
        const fs::path file = folder / "indicator_scans.json";
        write_file_bytes(file, content.toStdString());
        IndicatorScanCache cache(file);
        const IndicatorScans state = cache.load();
        QVERIFY(state.scans.empty());
        QVERIFY(!state.active.has_value());
        QVERIFY(damaged_copies(folder).empty());  // nothing copied until the first overwrite

        IndicatorScans next;
        add_completed_scan(next, scan_named("1"));
        // The first write has to set the damaged bytes aside before replacing them. The second
        // meets a good file, so two copies would mean that a sound save was treated as damage.
        cache.write(next);
        cache.write(next);
        const auto copies = damaged_copies(folder);
        QCOMPARE(copies.size(), std::size_t(1));
        QCOMPARE(read_file_bytes(copies[0]), content.toStdString());
        QCOMPARE(IndicatorScanCache(file).load().scans.size(), std::size_t(1));
    }

    void odd_entries_are_skipped() {
        const ordered_json document = {
            {"scans",
             {1, {{"started_at", "a"}, {"results", {{{"Symbol", "X"}}, 5}}}, {{"results", "no"}}}},
            {"active", {{"pending_symbols", {"A", 3, "B"}}}}};
        // Of the three scans, the bare 1 is dropped because it is no object. The second keeps its
        // one object result and loses the 5. The third stays although its results are a text and
        // its started_at is missing, which reads as an empty string.
        const IndicatorScans state = indicator_scans_of(document);
        QCOMPARE(state.scans.size(), std::size_t(2));
        QCOMPARE(state.scans[0].results.size(), std::size_t(1));
        QCOMPARE(state.scans[1].started_at, std::string());
        QCOMPARE(state.active->pending_symbols, (std::vector<std::string>{"A", "B"}));
        QVERIFY(state.active->results.empty());
        QVERIFY(!indicator_scans_of(ordered_json{{"active", nullptr}}).active.has_value());
    }

    void a_failed_write_throws_and_keeps_the_old_file() {
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "indicator_scans.json";
        IndicatorScanCache cache(file);
        IndicatorScans first;
        add_completed_scan(first, scan_named("1"));
        cache.write(first);
        const std::string before = read_file_bytes(file);

        // A folder standing at the temporary file's path makes opening it for writing fail. Since
        // the new content goes there first, the real file is still untouched when write throws.
        fs::create_directories(cache.temporary_file());  // the temporary file cannot be made
        IndicatorScans second = first;
        add_completed_scan(second, scan_named("2"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cache.write(second));
        QCOMPARE(read_file_bytes(file), before);

        // Removes the empty folder that blocked the path. The same cache object must then save
        // normally, so a failed write may not leave it unusable.
        fs::remove(cache.temporary_file());
        cache.write(second);
        QCOMPARE(IndicatorScanCache(file).load().scans.size(), std::size_t(2));
    }

    void bad_utf8_does_not_stop_the_save() {
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "indicator_scans.json";
        IndicatorScans state;
        // The byte 0xff can never occur in UTF-8, and nlohmann's default dump throws on such text.
        // The writer therefore has to choose a more lenient error handler.
        state.scans.push_back({"a",
                               "b",
                               {std::make_shared<const ordered_json>(
                                   ordered_json{{"Company Name", "Bad \xff name"}})}});
        IndicatorScanCache(file).write(state);
        const IndicatorScans back = IndicatorScanCache(file).load();
        QCOMPARE(back.scans.size(), std::size_t(1));
        // Only the text before the bad byte is checked, which leaves open what the save puts in
        // its place.
        QVERIFY((*back.scans[0].results[0])["Company Name"].get<std::string>().rfind("Bad ", 0) ==
                0);
    }
};

QTEST_APPLESS_MAIN(TestIndicatorScanCache)
#include "test_indicator_scan_cache.moc"
