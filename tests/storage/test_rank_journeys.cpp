// Today's rank journeys against real files in a temporary folder, with a pinned clock.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "storage/rank_journeys.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// Builds a minimal market row. The rank is passed as JSON so a test can hand over a number, a text
// such as "1,002.9" or a placeholder like "--"; the price is the same in each row because these
// tests turn on rank and symbol alone.
MarketRow row(const std::string& symbol, ordered_json rank) {
    return MarketRow{{"Rank", std::move(rank)}, {"Symbol", symbol}, {"Current", 10.0}};
}

using Histories = std::map<std::string, std::vector<int>>;

// The copies kept beside `file`, by name.
std::vector<fs::path> damaged_copies(const fs::path& file) {
    // A missing folder counts as no copies. Without the check below, directory_iterator would
    // throw when nothing has been saved yet.
    std::vector<fs::path> copies;
    if (!fs::exists(file.parent_path()))
        return copies;
    const std::string prefix = file.filename().string() + ".damaged-";
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // rfind with start position 0 can match only at the very beginning, so this is a
        // starts-with test; whatever follows "damaged-" in the name is left open.
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            copies.push_back(entry.path());
    }
    return copies;
}
}  // namespace

// QCOMPARE cannot print JSON values; this shows both documents when they differ.
#define QCOMPARE_JSON(actual, expected)                               \
    do {                                                              \
        const ordered_json a_ = (actual);                             \
        const ordered_json e_ = (expected);                           \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str()); \
    } while (false)

// Lets a Histories value travel through the QVariant columns of the test tables. The alias is
// needed here and in QFETCH, because the comma inside std::map<...> would split the macro argument
// in two.
Q_DECLARE_METATYPE(Histories)

class TestRankJourneys : public QObject {
    Q_OBJECT

private:
    // Owns the folder a test works in. Destroying it deletes the folder with its contents, so no
    // test sees the files of another.
    std::unique_ptr<QTemporaryDir> _dir;
    // The same object is handed to set_clock, so moving the time through this pointer is seen by
    // journeys that already exist.
    std::shared_ptr<FixedClock> _clock;
    // init sets the path but creates neither the file nor its "database" folder. A first save
    // therefore has to make the folder as well.
    fs::path _file;

    // Tests think in local time, because the journeys' day is the local one, while the clock is
    // set in UTC.
    void at(const QDateTime& moment) { _clock->set_utc(moment.toUTC()); }

    // Feeds one refresh per rank for a single symbol.
    static void feed(RankJourneys& journeys, const std::string& symbol,
                     const std::vector<int>& ranks) {
        // A separate append for each rank, since repeats are judged from one refresh to the next:
        // {8, 8, 6} is three refreshes, of which the second changes nothing.
        for (int rank : ranks)
            journeys.append({row(symbol, rank)});
    }

private slots:
    // Qt Test runs this before each test function and again before each row of a table, so a row
    // starts without a journey file too.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _file = fs::path(_dir->path().toStdString()) / "database" / "daily_rank_journeys.json";
        // Eleven in the morning keeps the small clock steps of most tests within 2025-03-12, the
        // date written into the file contents below.
        _clock = std::make_shared<FixedClock>(local_time(2025, 3, 12, 11, 0).toUTC());
        set_clock(_clock);
    }

    // Runs after a failed test as well, so the pinned clock does not carry over into the next one.
    void cleanup() {
        set_clock(nullptr);
        _dir.reset();
    }

    // Each row pairs the bytes of a file with the journeys that load must make of them. Anything
    // unusable gives fewer or no journeys, not an exception.
    void load_keeps_todays_valid_ranks_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<Histories>("expected");
        // Symbols are upper-cased while loading, so "hubc" comes back as HUBC; the ranks stay in
        // the order of the file.
        QTest::newRow("today's file")
            << R"({"date": "2025-03-12", "histories": {"OGDC": [9, 4], "hubc": [12]}})"
            << Histories{{"OGDC", {9, 4}}, {"HUBC", {12}}};
        // The text "12" counts as a rank, but " 5" with its leading blank does not, and neither do
        // 0 and -3. Two sevens in a row survive: loading does not collapse repeats the way append
        // does.
        QTest::newRow("bad elements dropped, digits kept")
            << R"({"date": "2025-03-12", "histories": {"LUCK": [7.0, -3, "x", 7, "7", 0, "", true, null, " 5", "12"]}})"
            << Histories{{"LUCK", {7, 7, 12}}};
        // Of six ranks the oldest, 20, goes. The limit of five is counted from the newest end.
        QTest::newRow("last five kept")
            << R"({"date": "2025-03-12", "histories": {"PPL": [20, 15, 11, 9, 7, 4]}})"
            << Histories{{"PPL", {15, 11, 9, 7, 4}}};
        // "C" is a list, but "x" is no rank, so nothing is left of it. Such a symbol gets no entry
        // at all rather than an empty one.
        QTest::newRow("non-array members and empty journeys skipped")
            << R"({"date": "2025-03-12", "histories": {"A": 5, "B": {"r": [1]}, "C": ["x"], "D": [3]}})"
            << Histories{{"D", {3}}};
        // The stored date must be the clock's day; ranks from the 11th are worth nothing on the
        // 12th.
        QTest::newRow("another day's file")
            << R"({"date": "2025-03-11", "histories": {"OGDC": [9, 4]}})" << Histories{};
        // The number 20250312 has the digits of the right day but is not accepted as a date, so
        // the journeys are ignored.
        QTest::newRow("date not text")
            << R"({"date": 20250312, "histories": {"OGDC": [9, 4]}})" << Histories{};
        QTest::newRow("histories not an object")
            << R"({"date": "2025-03-12", "histories": [["OGDC", 9]]})" << Histories{};
        QTest::newRow("document not an object") << R"([1, 2, 3])" << Histories{};
        // A file cut off in the middle and one of zero bytes both have to load as empty without
        // throwing.
        QTest::newRow("not JSON") << "{\"date\": \"2025-03-12\", \"histories\": {" << Histories{};
        QTest::newRow("empty file") << "" << Histories{};
    }
    void load_keeps_todays_valid_ranks() {
        QFETCH(QString, content);
        QFETCH(Histories, expected);
        write_file_bytes(_file, content.toStdString());
        RankJourneys journeys(_file);
        journeys.load();
        // The date comes from the clock and not from the file, so it is the 12th even in the rows
        // where the file names another day or none.
        QCOMPARE(journeys.date(), std::string("2025-03-12"));
        QCOMPARE(journeys.histories(), expected);
    }

    // No file is the normal state of a first start: the journeys are empty, and loading must not
    // create anything.
    void load_without_file_is_empty() {
        RankJourneys journeys(_file);
        journeys.load();
        QVERIFY(journeys.histories().empty());
        QVERIFY(!fs::exists(_file));
    }

    void only_the_journey_file_is_read() {
        // A temporary file from an interrupted save must never stand in for the real file.
        const fs::path temporary = _file.parent_path() / "daily_rank_journeys.tmp";
        write_file_bytes(temporary, R"({"date": "2025-03-12", "histories": {"OGDC": [3]}})");
        RankJourneys without_real(_file);
        without_real.load();
        QVERIFY(without_real.histories().empty());

        // The stale temporary file is still in place here. Finding HUBC alone shows that its OGDC
        // entry is neither preferred nor merged in.
        write_file_bytes(_file, R"({"date": "2025-03-12", "histories": {"HUBC": [8]}})");
        RankJourneys with_real(_file);
        with_real.load();
        QCOMPARE(with_real.histories(), (Histories{{"HUBC", {8}}}));
    }

    // "stored" is what the histories hold after the refreshes; "current" is the rank passed to
    // journey_text, which joins the journey when it differs from the last stored one.
    void append_records_changes_only_data() {
        QTest::addColumn<std::vector<int>>("ranks");
        QTest::addColumn<std::vector<int>>("stored");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("text");
        // The list 8, 8, 6, 6, 9 shrinks to 8, 6, 9. A smaller number is a better place, so 8→6 is
        // a climb and 6→9 a fall, and both together give MIX. The current 9 equals the last stored
        // rank and is not added again.
        QTest::newRow("repeats collapse, mixed")
            << std::vector<int>{8, 8, 6, 6, 9} << std::vector<int>{8, 6, 9} << 9 << "MIX 8→6→9";
        QTest::newRow("climbing keeps last five")
            << std::vector<int>{20, 15, 11, 9, 7, 4} << std::vector<int>{15, 11, 9, 7, 4} << 4
            << "UP 15→11→9→7→4";
        QTest::newRow("falling at its stored rank")
            << std::vector<int>{3, 5} << std::vector<int>{3, 5} << 5 << "DOWN 3→5";
        // The stored 3→5 is a fall, but the current 2 is added to the text and makes the last step
        // a climb, hence MIX rather than DOWN.
        QTest::newRow("current rank not yet stored")
            << std::vector<int>{3, 5} << std::vector<int>{3, 5} << 2 << "MIX 3→5→2";
        QTest::newRow("single rank")
            << std::vector<int>{37} << std::vector<int>{37} << 37 << "NEW 37";
        // Five stored ranks and a new current 1 would make six, so the text leaves out the 9 and
        // starts at 8. The limit of five holds for the text as well as for the store.
        QTest::newRow("current rank drops the oldest")
            << std::vector<int>{9, 8, 7, 6, 5} << std::vector<int>{9, 8, 7, 6, 5} << 1
            << "UP 8→7→6→5→1";
    }
    void append_records_changes_only() {
        QFETCH(std::vector<int>, ranks);
        QFETCH(std::vector<int>, stored);
        QFETCH(int, current);
        QFETCH(QString, text);
        RankJourneys journeys(_file);
        journeys.load();
        // Fed in lower case with a trailing blank and looked up as "OGDC" below: append trims and
        // upper-cases the symbol before using it as a key.
        feed(journeys, "ogdc ", ranks);
        QCOMPARE(journeys.histories().at("OGDC"), stored);
        QCOMPARE(QString::fromStdString(journeys.journey_text("OGDC", current)), text);
    }

    // Without a history the current rank is the whole journey, and a journey of one rank reads
    // NEW.
    void journey_of_unknown_symbol_is_new() {
        RankJourneys journeys(_file);
        journeys.load();
        QCOMPARE(journeys.journey_text("NONE", 37), std::string("NEW 37"));
    }

    void append_uses_position_when_rank_unreadable_and_skips_blank_symbols() {
        RankJourneys journeys(_file);
        journeys.load();
        // "1,002.9" loses its comma and its fraction and gives 1002. "--" is no number, so BBB
        // gets its position, 3, counted with the blank row before it. The rows with a blank symbol
        // and with no symbol at all leave no entry.
        journeys.append(
            {row("AAA", "1,002.9"), row("  ", 2), row("BBB", "--"), MarketRow{{"Rank", 4}}});
        QCOMPARE(journeys.histories(), (Histories{{"AAA", {1002}}, {"BBB", {3}}}));
    }

    // Ranks of 0 or less are no place in the list: never stored, so a journey reads the same
    // after a restart as before it.
    void ranks_below_one_are_not_stored() {
        // Declared outside the block so the result outlives the first journeys object and can be
        // compared with what a second one reads from the file.
        Histories before;
        {
            RankJourneys journeys(_file);
            journeys.load();
            // The first 5 is stored; 0, -3 and "-2" are ignored, and the row's position does not
            // take their place either. The next 5 still equals the last stored rank and adds
            // nothing, then 7 does: {5, 7}. ZERO gets no entry.
            for (const ordered_json& rank :
                 {ordered_json(5), ordered_json(0), ordered_json(-3), ordered_json("-2"),
                  ordered_json(5), ordered_json(7)}) {
                journeys.append({row("OGDC", rank), row("ZERO", 0)});
            }
            before = journeys.histories();
            QCOMPARE(journeys.journey_text("OGDC", 7), std::string("DOWN 5→7"));
        }
        QCOMPARE(before, (Histories{{"OGDC", {5, 7}}}));
        // A new object on the same path stands for a restart: it knows only what the file holds.
        RankJourneys reopened(_file);
        reopened.load();
        QCOMPARE(reopened.histories(), before);
    }

    void saved_file_reloads_the_same_day() {
        {
            RankJourneys journeys(_file);
            journeys.load();
            journeys.append({row("OGDC", 9), row("HUBC", 2)});
            // OGDC moves from 9 to 4 and is stored again; HUBC stays at 2 and keeps a single
            // entry, as the reload below shows.
            journeys.append({row("OGDC", 4), row("HUBC", 2)});
        }
        QVERIFY(fs::exists(_file));
        QVERIFY(!fs::exists(_file.parent_path() / "daily_rank_journeys.tmp"));
        const auto text = read_file_bytes(_file);
        // Looks at the raw text, because a parsed document would no longer show the two-space
        // indentation.
        QVERIFY2(text.find("\n  \"date\": \"2025-03-12\"") != std::string::npos, text.c_str());
        const auto document = read_json_file(_file);
        QVERIFY(document.has_value());
        // The braces with two numbers make the JSON list [9, 4]; they would make an object only if
        // the elements were pairs starting with a text.
        QCOMPARE_JSON(document->at("histories").at("OGDC"), ordered_json({9, 4}));

        // Four hours later, but the same local day, so the saved journeys still count.
        at(local_time(2025, 3, 12, 15, 0));
        RankJourneys reopened(_file);
        reopened.load();
        QCOMPARE(reopened.histories(), (Histories{{"HUBC", {2}}, {"OGDC", {9, 4}}}));
        QCOMPARE(reopened.journey_text("OGDC", 4), std::string("UP 9→4"));
    }

    void unchanged_refresh_does_not_write() {
        RankJourneys journeys(_file);
        journeys.load();
        journeys.append({row("OGDC", 9)});
        // Removing the file makes a write visible: had either of the next two calls saved, the
        // file would be back. An equal rank and an empty refresh must both leave the disk alone.
        fs::remove(_file);
        journeys.append({row("OGDC", 9)});
        journeys.append({});
        QVERIFY(!fs::exists(_file));
        // A changed rank writes the whole state again, even though the file has gone in the
        // meantime.
        journeys.append({row("OGDC", 8)});
        QVERIFY(fs::exists(_file));
    }

    void yesterdays_file_starts_afresh() {
        write_file_bytes(_file, R"({"date": "2025-03-11", "histories": {"OGDC": [9, 4]}})");
        RankJourneys journeys(_file);
        journeys.load();
        // OGDC had rank 4 yesterday too. The journey must still read NEW 4 and not 9→4, because
        // nothing of the old day was taken over.
        journeys.append({row("OGDC", 4), row("HUBC", 7)});
        QCOMPARE(journeys.journey_text("OGDC", 4), std::string("NEW 4"));
        const auto document = read_json_file(_file);
        QVERIFY(document.has_value());
        QCOMPARE_JSON(document->at("date"), ordered_json("2025-03-12"));
        // ordered_json compares members in order, so this also fixes that symbols are written
        // sorted: HUBC comes first although OGDC was the first row.
        QCOMPARE_JSON(document->at("histories"), (ordered_json{{"HUBC", {7}}, {"OGDC", {4}}}));
    }

    void midnight_empties_journeys() {
        // One minute before midnight, so the two-minute step below crosses into the next day while
        // the object lives on, without a new load.
        at(local_time(2025, 3, 12, 23, 59));
        RankJourneys journeys(_file);
        journeys.load();
        feed(journeys, "OGDC", {9, 4});
        journeys.append({row("HUBC", 3)});
        _clock->advance_ms(2 * 60 * 1000);  // 00:01 on the 13th
        // append itself notices the new day. OGDC is stored afresh although its last rank was 4
        // already, and HUBC, absent from this refresh, disappears with the old day.
        journeys.append({row("OGDC", 4)});
        QCOMPARE(journeys.date(), std::string("2025-03-13"));
        QCOMPARE(journeys.histories(), (Histories{{"OGDC", {4}}}));
        const auto document = read_json_file(_file);
        QVERIFY(document.has_value());
        QCOMPARE_JSON(document->at("date"), ordered_json("2025-03-13"));
        QCOMPARE_JSON(document->at("histories"), (ordered_json{{"OGDC", {4}}}));
    }

    void unwritable_folder_keeps_journeys_in_memory() {
        // A regular file where the database folder should be refuses every write, even as root.
        const fs::path blocker = fs::path(_dir->path().toStdString()) / "blocked";
        write_file_bytes(blocker, "not a folder");
        const fs::path file = blocker / "daily_rank_journeys.json";
        RankJourneys journeys(file);
        journeys.load();
        // Each of the three refreshes tries to save and fails. None may throw, and none may cost
        // the journeys held in memory.
        feed(journeys, "OGDC", {9, 6, 4});
        QCOMPARE(journeys.histories().at("OGDC"), (std::vector<int>{9, 6, 4}));
        QCOMPARE(journeys.journey_text("OGDC", 4), std::string("UP 9→6→4"));
        QCOMPARE(read_file_bytes(blocker), std::string("not a folder"));
    }

    // "kept" is true where the content is not a JSON object at all. A readable object with an old
    // date or unusable histories is replaced without a copy.
    void damaged_file_is_kept_once_before_the_first_save_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("kept");
        QTest::newRow("not JSON") << "{\"date\": \"2025-03-12\", \"histories\": {" << true;
        QTest::newRow("empty file") << "" << true;
        QTest::newRow("document not an object") << "[1, 2, 3]" << true;
        QTest::newRow("another day's file")
            << R"({"date": "2025-03-11", "histories": {"OGDC": [9]}})" << false;
        QTest::newRow("histories not an object")
            << R"({"date": "2025-03-12", "histories": 5})" << false;
    }
    void damaged_file_is_kept_once_before_the_first_save() {
        QFETCH(QString, content);
        QFETCH(bool, kept);
        TemporaryDataRoot root;  // the copy is logged
        write_file_bytes(_file, content.toStdString());
        RankJourneys journeys(_file);
        journeys.load();
        // Loading alone copies nothing: the file is kept only when it is about to be replaced.
        QVERIFY(damaged_copies(_file).empty());
        journeys.append({row("OGDC", 9)});
        // The next append changes the rank and so saves a second time, at a later moment. By then
        // the damaged content has been replaced, and no second copy may appear.
        _clock->advance_ms(2000);
        journeys.append({row("OGDC", 4)});

        const auto copies = damaged_copies(_file);
        QCOMPARE(copies.size(), std::size_t(kept ? 1 : 0));
        if (kept) {
            // The copy holds the damaged bytes unchanged, even when there were none, as in the
            // empty file.
            QCOMPARE(read_file_bytes(copies.front()), content.toStdString());
            QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                        .contains(QString::fromStdString(copies.front().filename().string())));
        }
        const auto document = read_json_file(_file);
        QVERIFY(document.has_value());
        QCOMPARE_JSON(document->at("histories"), (ordered_json{{"OGDC", {9, 4}}}));
    }

    void failed_save_is_logged_and_handed_runner_gets_the_saves() {
        TemporaryDataRoot root;
        const fs::path blocker = fs::path(_dir->path().toStdString()) / "blocked";
        write_file_bytes(blocker, "not a folder");
        RankJourneys failing(blocker / "daily_rank_journeys.json");
        failing.load();
        // The save fails inside append, which reports it through the error log instead of
        // throwing.
        failing.append({row("OGDC", 9)});
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                    .contains("Saving the rank journeys failed"));

        // With a runner, append only hands the save over; running it later writes the state
        // of the moment it was made, not of the moment it runs.
        RankJourneys journeys(_file);
        journeys.load();
        std::vector<RankJourneySave> handed;
        // The runner only collects the saves, so the test decides when each one reaches the disk.
        journeys.set_save_runner([&](RankJourneySave save) { handed.push_back(std::move(save)); });
        // append returns whether the journeys changed. The repeated 9 gives false and hands over
        // no save, so three refreshes leave two.
        QVERIFY(journeys.append({row("OGDC", 9)}));
        QVERIFY(!journeys.append({row("OGDC", 9)}));
        QVERIFY(journeys.append({row("OGDC", 5)}));
        QCOMPARE(handed.size(), std::size_t(2));
        QVERIFY(!fs::exists(_file));
        // Memory already holds 9 and 5, yet this first save writes only the 9 it was made with.
        handed.front()();
        QCOMPARE_JSON(read_json_file(_file)->at("histories"), (ordered_json{{"OGDC", {9}}}));
        // The saves run in the order they were made, so the file ends with the newest state.
        handed.back()();
        QCOMPARE_JSON(read_json_file(_file)->at("histories"), (ordered_json{{"OGDC", {9, 5}}}));
    }

    void save_goes_through_the_tmp_twin_and_retries() {
        // A folder squatting on "daily_rank_journeys.tmp" makes the save fail; the real file is
        // then never touched, and the next change writes again once the way is clear.
        const fs::path temporary = _file.parent_path() / "daily_rank_journeys.tmp";
        // This also creates the "database" folder, so it is the occupied temporary name that stops
        // the save and not a missing folder.
        fs::create_directories(temporary);
        RankJourneys journeys(_file);
        journeys.load();
        journeys.append({row("OGDC", 9)});
        QVERIFY(!fs::exists(_file));
        // The folder is empty, so a plain remove is enough to clear the way.
        fs::remove(temporary);
        journeys.append({row("OGDC", 5)});
        const auto document = read_json_file(_file);
        QVERIFY(document.has_value());
        // The 9 whose save failed was kept in memory, so the next change writes both ranks and no
        // step is lost.
        QCOMPARE_JSON(document->at("histories"), (ordered_json{{"OGDC", {9, 5}}}));
    }

    // Calls the text function directly, since append collapses repeats and could not produce
    // neighbours such as 5, 5.
    void rank_text_labels_data() {
        QTest::addColumn<std::vector<int>>("ranks");
        QTest::addColumn<QString>("text");
        // With no ranks the label stays, followed by its blank and nothing else.
        QTest::newRow("none") << std::vector<int>{} << "NEW ";
        QTest::newRow("equal neighbours from a hand-made file")
            << std::vector<int>{5, 5} << "MIX 5→5";
        // A flat step has no direction of its own: 5→5 is passed over and 5→7 decides. With flat
        // steps alone, as in the row before, the label is MIX.
        QTest::newRow("flat then down") << std::vector<int>{5, 5, 7} << "DOWN 5→5→7";
        QTest::newRow("flat then up") << std::vector<int>{5, 5, 2} << "UP 5→5→2";
    }
    void rank_text_labels() {
        QFETCH(std::vector<int>, ranks);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(rank_journey_text(ranks)), text);
    }
};

// Runs the tests without an application object. The moc file included after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestRankJourneys)
#include "test_rank_journeys.moc"
