// The watchlist and group-call stores against real files in a temporary folder.

#include "core/clock.h"
#include "storage/group_calls_store.h"
#include "storage/watchlist_store.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Both arguments are copied into locals because each is used twice, and a call such as
// store.load() should run once. Members of ordered_json compare in order, so a difference in key
// order fails too.
#define QCOMPARE_JSON(actual, expected)                               \
    do {                                                              \
        const ordered_json a_ = (actual);                             \
        const ordered_json e_ = (expected);                           \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str()); \
    } while (false)

namespace {
// Throws when the folder of the file is missing, so it can be asked only after something was
// written there.
int damaged_copies(const fs::path& file) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) ==
            0) {
            ++found;
        }
    }
    return found;
}

// parse throws on text that is not JSON, so a half-written file fails the test by itself.
ordered_json file_json(const fs::path& file) {
    return ordered_json::parse(read_file_bytes(file));
}

// Groups are a list of name and symbols, and the object keeps their order. Two groups of the same
// name would end up as one member, so pass cleaned groups. Starting from object() makes an empty
// list {} and not null.
ordered_json to_json(const WatchlistGroups& groups) {
    ordered_json out = ordered_json::object();
    for (const auto& [name, symbols] : groups)
        out[name] = symbols;
    return out;
}

// A call as a caller would hand it in, without id, created_at, status and reentry_alerted, which
// the store adds. The order of the keys matters, because one test compares the full key order
// after loading. Empty braces would make "entries" null, hence array().
GroupCall sample_call(const std::string& symbol) {
    return GroupCall{{"symbol", symbol},
                     {"call_date", "2026-03-02"},
                     {"entry_low", 100.0},
                     {"entry_high", 104.0},
                     {"target", 110.0},
                     {"target1", 110.0},
                     {"target2", 120.0},
                     {"stop", 95.0},
                     {"note", "n"},
                     {"peak_price", 0.0},
                     {"entries", ordered_json::array()}};
}
}  // namespace

// The two stores work on separate files and differ at the start: a watchlist store writes its
// defaults as soon as it is constructed without a file, while a call store leaves the disk alone
// until something is saved. Tests that need a particular content must therefore write it before
// constructing the store.
class TestWatchlistStores : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _dir;
    fs::path _watch_file;
    fs::path _calls_file;

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        _watch_file = fs::path(_dir->path().toStdString()) / "config" / "watchlists.json";
        _calls_file = fs::path(_dir->path().toStdString()) / "data" / "group_calls.json";
    }
    // Only one test installs a clock, but taking it out here also covers the case where that test
    // stops halfway.
    void cleanup() { set_clock(nullptr); }

    void first_start_writes_the_defaults() {
        WatchlistStore store(_watch_file);
        // The constructor has written the file already; load has not been called yet.
        QVERIFY(fs::exists(_watch_file));
        const WatchlistGroups groups = store.load();
        QCOMPARE(groups.size(), std::size_t{2});
        QCOMPARE(groups[0].first, std::string("Favorite"));
        QCOMPARE(groups[0].second.size(), std::size_t{15});
        QCOMPARE(groups[0].second.front(), std::string("TOMCL"));
        QCOMPARE(groups[1].first, std::string("Cement"));
        QCOMPARE(groups[1].second, (std::vector<std::string>{"MLCF", "FCCL"}));
        // Pins the start of the raw text: "Favorite" comes first, with two-space indentation and
        // one symbol to a line.
        QVERIFY(read_file_bytes(_watch_file).rfind("{\n  \"Favorite\": [\n    \"TOMCL\",", 0) == 0);

        GroupCallsStore calls(_calls_file);
        QVERIFY(calls.load().empty());
        // Unlike the watchlist, an empty list of calls is not worth a file, even after a load.
        QVERIFY(!fs::exists(_calls_file));
    }

    void watchlist_cleaning_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("damaged");  // something was left out, so the file is kept
        // " ogdc" and "OGDC" become the same symbol and count once, the empty text goes, and the
        // numbers 5 and 2.5 become texts. None of this loses anything, so the file does not count
        // as damaged.
        QTest::newRow("trimmed, upper-cased, repeats and empties dropped")
            << R"({" Tech ": [" ogdc", "OGDC", "", 5, 2.5]})"
            << R"({"Tech": ["OGDC", "5", "2.5"]})" << false;
        // "B" shows that a group without symbols is valid and stays, whereas one with a blank name
        // goes together with its symbols.
        QTest::newRow("group that is not a list dropped, empty group kept")
            << R"({"A": "OGDC", "B": [], "  ": ["X"]})"
            << R"({"B": []})" << true;
        // Numbers are accepted as symbols, but null, objects, lists and booleans are not. Dropping
        // them is a loss, so the file counts as damaged although both groups survive.
        QTest::newRow("symbols that are no text or number dropped")
            << R"({"Tech": [null, "OGDC", {"x": 1}, [2], true], "B": ["PSO"]})"
            << R"({"Tech": ["OGDC"], "B": ["PSO"]})" << true;
        QTest::newRow("a name repeated after trimming keeps the first")
            << R"({"A": ["X"], "B": [], " A ": ["Y"]})"
            << R"({"A": ["X"], "B": []})" << true;
        // A plain parse into an object leaves a single "A", so the repeat has to be noticed while
        // the text is being read.
        QTest::newRow("a name repeated exactly keeps the first")
            << R"({"A": ["X"], "B": [], "A": ["Y"]})"
            << R"({"A": ["X"], "B": []})" << true;
        QTest::newRow("a group holding an object") << R"({"A": {"B": ["X"]}, "C": ["Y"]})"
                                                   << R"({"C": ["Y"]})" << true;
        // When no group is left, one empty "Favorite" takes their place, so there is always a
        // group to show. The defaults are not used here, because the text itself could be read.
        QTest::newRow("all groups invalid") << R"({"A": 3})"
                                            << R"({"Favorite": []})" << true;
        QTest::newRow("top level not an object") << R"(["OGDC"])"
                                                 << R"({"Favorite": []})" << true;
        QTest::newRow("not JSON gives the defaults") << "{\"Tech\": ["
                                                     << "defaults" << true;
        QTest::newRow("empty file gives the defaults") << ""
                                                       << "defaults" << true;
        // Forty lists inside each other are valid JSON, but too deep for the reader, and are
        // treated like text that cannot be parsed.
        QTest::newRow("nested past the reader's limit gives the defaults")
            << "{\"A\": " + QString(40, '[') + QString(40, ']') + "}"
            << "defaults" << true;
    }
    void watchlist_cleaning() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, damaged);
        write_file_bytes(_watch_file, stored.toStdString());
        WatchlistStore store(_watch_file);
        // "defaults" is a marker of this table and no JSON, so it must be told apart before
        // parsing.
        const ordered_json want = expected == "defaults"
                                      ? to_json(WatchlistStore::default_groups())
                                      : ordered_json::parse(expected.toStdString());
        QCOMPARE_JSON(to_json(store.load()), want);
        QCOMPARE(store.damage().damaged(), damaged);
        // Nothing has been saved yet, so wherever there is damage the copy is still to be made.
        QCOMPARE(store.damage().pending(), damaged);
        // Cleaning groups that are already clean must change nothing, as save cleans what load has
        // returned.
        QCOMPARE_JSON(to_json(WatchlistStore::clean(store.load())), want);
    }

    void groups_left_out_are_kept_before_the_first_save() {
        // "Cement" is a text and not a list, " Favorite" repeats the first name once trimmed, and
        // the null in "Tech" is no symbol. All three are left out, which leaves OGDC and HBL.
        const std::string stored =
            R"({"Favorite": ["OGDC"], "Cement": "MLCF", " Favorite": ["PSO"], "Tech": [null, "HBL"]})";
        write_file_bytes(_watch_file, stored);
        WatchlistStore store(_watch_file);
        const WatchlistGroups groups = store.load();
        QCOMPARE_JSON(to_json(groups),
                      ordered_json::parse(R"({"Favorite": ["OGDC"], "Tech": ["HBL"]})"));
        // Some groups could still be used, so the damage does not cover the whole file; the
        // problem text names the group and what it held.
        QVERIFY(!store.damage().whole());
        QVERIFY2(store.damage().problem().find("\"Cement\" holds string, not a list") !=
                     std::string::npos,
                 store.damage().problem().c_str());
        // Loading reports the damage but copies nothing. The copy is due when the file is about to
        // be replaced.
        QVERIFY(!store.damage().copy());
        QCOMPARE(damaged_copies(_watch_file), 0);

        store.save(groups);
        QCOMPARE(damaged_copies(_watch_file), 1);
        QVERIFY(store.damage().copy().has_value());
        // The copy has the original bytes, including the "Cement" and " Favorite" entries that the
        // saved file no longer contains.
        QCOMPARE(read_file_bytes(*store.damage().copy()), stored);
        QVERIFY(store.damage().copy()->filename().string().rfind("watchlists.json.damaged-", 0) ==
                0);
        // The file is whole now: later loads and saves keep no further copy.
        QCOMPARE_JSON(to_json(store.load()), to_json(groups));
        store.save(groups);
        QCOMPARE(damaged_copies(_watch_file), 1);
    }

    void saved_text_is_the_library_form_of_the_cleaned_groups() {
        WatchlistStore store(_watch_file);
        // Covers quotes, a backslash, control characters, DEL, a non-ASCII letter and a byte that
        // is not valid UTF-8. "ogdc" and "OGDC" become one symbol, and "Empty " trims to a name
        // already taken, so four groups become three.
        const WatchlistGroups groups = {
            {" Café \"q\" \\ ", {"ogdc", "t\tab", "\x7f", "ü", "bad\xff", "OGDC"}},
            {"Empty", {}},
            {"Empty ", {"X"}},
            {"Ctrl\x01", {"a/b"}},
        };
        store.save(groups);
        const std::string expected =
            to_json(WatchlistStore::clean(groups))
                .dump(2, ' ', true, ordered_json::error_handler_t::replace) +
            "\n";
        QCOMPARE(read_file_bytes(_watch_file), expected);
        QCOMPARE(store.load().size(), std::size_t{3});
        QCOMPARE(store.load()[0].first, std::string("Café \"q\" \\"));
    }

    void saving_nothing_writes_one_empty_favorite() {
        WatchlistStore store(_watch_file);
        // An empty list of groups is not stored as {}; cleaning puts one empty "Favorite" in its
        // place.
        store.save({});
        QCOMPARE_JSON(file_json(_watch_file), ordered_json::parse(R"({"Favorite": []})"));
        QVERIFY(!fs::exists(_watch_file.parent_path() / "watchlists.tmp"));
    }

    void a_damaged_watchlist_file_is_kept_before_the_defaults_replace_it() {
        write_file_bytes(_watch_file, "{broken");
        WatchlistStore store(_watch_file);
        WatchlistGroups groups = store.load();
        // Text that cannot be read gives the defaults, so groups[0] exists and is "Favorite". The
        // added symbol proves later that the save took effect.
        groups[0].second.push_back("OGDC");
        store.save(groups);
        QCOMPARE(damaged_copies(_watch_file), 1);
        const WatchlistGroups again = store.load();
        QCOMPARE(again.size(), std::size_t{2});
        QCOMPARE(again[0].second.back(), std::string("OGDC"));
        // The broken text was replaced by the first save, so this one has nothing left to keep.
        store.save(again);
        QCOMPARE(damaged_copies(_watch_file), 1);
    }

    void non_ascii_is_escaped_and_read_back() {
        WatchlistStore store(_watch_file);
        store.save({{"Café <x>", {"ogdc"}}});
        const std::string text = read_file_bytes(_watch_file);
        QVERIFY2(text.find("\"Caf\\u00e9 <x>\"") != std::string::npos, text.c_str());
        QCOMPARE(store.load()[0].first, std::string("Café <x>"));
    }

    void a_failed_write_reaches_the_caller_and_keeps_the_file() {
        WatchlistStore store(_watch_file);
        // The constructor has just written the defaults, so there is content to protect.
        const std::string before = read_file_bytes(_watch_file);
        // A folder where the temporary file must go makes every write fail.
        fs::create_directories(_watch_file.parent_path() / "watchlists.tmp");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save({{"X", {"A"}}}));
        QCOMPARE(read_file_bytes(_watch_file), before);

        GroupCallsStore calls(_calls_file);
        // This add has to succeed first: it creates the folder and the file that the failing add
        // must leave unchanged.
        calls.add(sample_call("OGDC"));
        const std::string calls_before = read_file_bytes(_calls_file);
        fs::create_directories(_calls_file.parent_path() / "group_calls.tmp");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, calls.add(sample_call("PSO")));
        QCOMPARE(read_file_bytes(_calls_file), calls_before);
    }

    void added_calls_get_ids_defaults_and_key_order() {
        // The time is fixed so that both calls get the same created_at, which can be compared with
        // the clock.
        auto clock = std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 2), QTime(9, 30, 5), QTimeZone::utc()));
        set_clock(clock);
        GroupCallsStore store(_calls_file);
        GroupCall given = sample_call("OGDC");
        // An id brought along by the caller is not used; the store gives out its own, 32
        // lower-case hexadecimal digits.
        given["id"] = "given";
        const std::string first = store.add(given);
        const std::string second = store.add(sample_call("PSO"));
        QCOMPARE(first.size(), std::size_t{32});
        QVERIFY(first.find_first_not_of("0123456789abcdef") == std::string::npos);
        QVERIFY(first != second);

        const std::vector<GroupCall> calls = store.load();
        QCOMPARE(calls.size(), std::size_t{2});
        QVERIFY(calls[0]["created_at"] == calls[1]["created_at"]);
        // created_at is the local time without a zone, to the second, although the clock was set
        // in UTC.
        QCOMPARE(calls[0]["created_at"].get<std::string>(),
                 clock_now::local().toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        std::vector<std::string> keys;
        for (const auto& item : calls[1].items())
            keys.push_back(item.key());
        // The caller's keys keep their order, and the four added by the store follow at the end.
        QCOMPARE(keys, (std::vector<std::string>{"symbol", "call_date", "entry_low", "entry_high",
                                                 "target", "target1", "target2", "stop", "note",
                                                 "peak_price", "entries", "id", "created_at",
                                                 "status", "reentry_alerted"}));
        QCOMPARE(calls[1]["status"].get<std::string>(), std::string("ACTIVE"));
        QCOMPARE(calls[1]["reentry_alerted"].get<bool>(), false);
        // Shortest real numbers, two-space indentation.
        const std::string text = read_file_bytes(_calls_file);
        // Four spaces, because a member lies two levels deep: the list, then the call. Whole
        // prices keep their ".0", so they read back as real numbers.
        QVERIFY(text.find("\n    \"entry_low\": 100.0,") != std::string::npos);
        QVERIFY(text.find("\"peak_price\": 0.0") != std::string::npos);
    }

    void update_and_remove_by_id() {
        GroupCallsStore store(_calls_file);
        const std::string id = store.add(sample_call("OGDC"));
        store.add(sample_call("PSO"));
        const std::string before = read_file_bytes(_calls_file);

        // An unknown id is no error: update answers false, remove does nothing, and the file keeps
        // its bytes.
        QVERIFY(!store.update("no-such-id", {{"note", "x"}}));
        QCOMPARE(read_file_bytes(_calls_file), before);
        store.remove("no-such-id");
        QCOMPARE(read_file_bytes(_calls_file), before);

        // One key that exists and one that is new: "status" is overwritten where it stands, and
        // "close_price" is added at the end.
        QVERIFY(store.update(id, {{"status", "CLOSED"}, {"close_price", 101.5}}));
        GroupCall changed = store.find(id);
        QCOMPARE(changed["status"].get<std::string>(), std::string("CLOSED"));
        QCOMPARE(changed.items().begin().key(), std::string("symbol"));
        QCOMPARE((--changed.end()).key(), std::string("close_price"));

        store.remove(id);
        const std::vector<GroupCall> calls = store.load();
        QCOMPARE(calls.size(), std::size_t{1});
        QCOMPARE(calls[0]["symbol"].get<std::string>(), std::string("PSO"));
        // find gives null for an id that is not there, so callers have to check before reading
        // members.
        QVERIFY(store.find(id).is_null());
    }

    void elements_that_are_not_calls_stay_in_place() {
        write_file_bytes(
            _calls_file,
            R"([7, {"symbol": "OGDC", "id": "a"}, "junk", {"symbol": "PSO", "id": "b"}])");
        GroupCallsStore store(_calls_file);
        // load returns only the two objects, so calls[1] is the fourth element of the file.
        std::vector<GroupCall> calls = store.load();
        QCOMPARE(calls.size(), std::size_t{2});
        calls[1]["peak_price"] = 12.5;
        // The changed calls go back to their own places between 7 and "junk", which the caller has
        // not seen.
        store.save(calls);
        QCOMPARE_JSON(file_json(_calls_file),
                      ordered_json::parse(R"([7, {"symbol": "OGDC", "id": "a"}, "junk",
                                              {"symbol": "PSO", "id": "b", "peak_price": 12.5}])"));
        store.remove("a");
        QCOMPARE_JSON(file_json(_calls_file),
                      ordered_json::parse(
                          R"([7, "junk", {"symbol": "PSO", "id": "b", "peak_price": 12.5}])"));
        // Foreign elements are kept rather than dropped, so nothing is lost and the file does not
        // count as damaged.
        QCOMPARE(damaged_copies(_calls_file), 0);
    }

    void damaged_call_files_read_empty_and_are_kept_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "[{\"symbol\": ";
        // Valid JSON, but a single call at the top level is not taken for a list of one.
        QTest::newRow("an object, not a list") << R"({"symbol": "OGDC"})";
    }
    void damaged_call_files_read_empty_and_are_kept() {
        QFETCH(QString, stored);
        write_file_bytes(_calls_file, stored.toStdString());
        GroupCallsStore store(_calls_file);
        QVERIFY(store.load().empty());
        // Reading leaves the damaged file as it is; only the add below replaces it, after copying
        // it.
        QCOMPARE(read_file_bytes(_calls_file), stored.toStdString());
        QVERIFY(store.damage().damaged());
        QVERIFY(!store.damage().copy());
        store.add(sample_call("OGDC"));
        QCOMPARE(damaged_copies(_calls_file), 1);
        QVERIFY(store.damage().copy().has_value());
        QCOMPARE(read_file_bytes(*store.damage().copy()), stored.toStdString());
        // The new list starts with the added call alone; nothing is recovered from the damaged
        // text.
        QCOMPARE(store.load().size(), std::size_t{1});
    }

    void a_file_changed_behind_the_store_is_read_again() {
        write_file_bytes(_calls_file, R"([{"symbol": "AAA", "id": "a"}])");
        GroupCallsStore store(_calls_file);
        QCOMPARE(store.load()[0]["symbol"].get<std::string>(), std::string("AAA"));
        // Remembered so that the new time can be set relative to it and not to the moment of the
        // second write.
        const auto written = fs::last_write_time(_calls_file);
        // Same size, other content, and a time the file system surely tells apart.
        write_file_bytes(_calls_file, R"([{"symbol": "BBB", "id": "a"}])");
        fs::last_write_time(_calls_file, written + std::chrono::seconds(2));
        QCOMPARE(store.load()[0]["symbol"].get<std::string>(), std::string("BBB"));
        fs::remove(_calls_file);
        // A file that has gone reads as no calls. The store must not go on answering from what it
        // loaded before.
        QVERIFY(store.load().empty());
    }

    void calls_sharing_an_id_get_ids_of_their_own() {
        write_file_bytes(_calls_file,
                         R"([{"symbol": "OGDC", "id": "dup"}, {"symbol": "PSO", "id": "dup"},
                             {"symbol": "HBL", "id": 7}, {"symbol": "FFC", "id": "7"}])");
        GroupCallsStore store(_calls_file);
        // The first "dup" keeps its id and PSO gets a new one. The number 7 stays a number, but
        // the text "7" counts as the same id, so FFC gets a new one as well.
        const std::vector<GroupCall> first = store.load();
        QCOMPARE(first[0]["id"].get<std::string>(), std::string("dup"));
        QCOMPARE(first[2]["id"].get<int>(), 7);
        const std::string pso = first[1]["id"].get<std::string>();
        const std::string ffc = first[3]["id"].get<std::string>();
        QCOMPARE(pso.size(), std::size_t{32});
        QCOMPARE(ffc.size(), std::size_t{32});
        QVERIFY(pso != ffc);
        // The new ids must not change from one load to the next, or an id held by a caller would
        // stop matching its call.
        QVERIFY(store.load()[1]["id"] == first[1]["id"]);

        // A change to one of the two reaches that one only, and writes the new id.
        QVERIFY(store.update(pso, {{"status", "CLOSED"}}));
        const ordered_json stored = file_json(_calls_file);
        QCOMPARE(stored[0]["id"].get<std::string>(), std::string("dup"));
        QVERIFY(!stored[0].contains("status"));
        QCOMPARE(stored[1]["id"].get<std::string>(), pso);
        QCOMPARE(stored[1]["status"].get<std::string>(), std::string("CLOSED"));
        // The update was meant for PSO, but the save writes the whole list, so FFC's new id
        // reaches the file too.
        QCOMPARE(stored[3]["id"].get<std::string>(), ffc);
        QCOMPARE(store.find("dup")["symbol"].get<std::string>(), std::string("OGDC"));
    }

    void calls_without_an_id_get_a_stable_one() {
        // One call has no id and the other an empty one; both count as missing and get different
        // new ids.
        write_file_bytes(_calls_file, R"([{"symbol": "OGDC"}, {"symbol": "PSO", "id": ""}])");
        GroupCallsStore store(_calls_file);
        const std::vector<GroupCall> first = store.load();
        const std::vector<GroupCall> second = store.load();
        const std::string id = first[0]["id"].get<std::string>();
        QCOMPARE(id.size(), std::size_t{32});
        QVERIFY(first[1]["id"].get<std::string>() != id);
        // The file still has no ids at this point, so the store itself has to remember those it
        // gave out.
        QCOMPARE(second[0]["id"].get<std::string>(), id);
        // The id works before it was ever written, and the write keeps it.
        QVERIFY(store.update(id, {{"note", "kept"}}));
        const ordered_json stored = file_json(_calls_file);
        QCOMPARE(stored[0]["id"].get<std::string>(), id);
        QCOMPARE(stored[0]["note"].get<std::string>(), std::string("kept"));
        // A new store knows nothing of the first one's memory. PSO's id matches because the update
        // of OGDC wrote it along.
        QVERIFY(GroupCallsStore(_calls_file).load()[1]["id"] == first[1]["id"]);
    }
};

// Runs the tests with a core application but no GUI. The moc file after it is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWatchlistStores)
#include "test_watchlist_stores.moc"
