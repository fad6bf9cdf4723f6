// Whole-file JSON writes, the error log and the replaceable clock.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/durable_files.h"
#include "core/error_log.h"
#include "core/json_file.h"
#include "test_support.h"

#include <QtTest>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Exercises the handling of data files: JSON parsing with its limits, whole-file writes through a
// temporary file, keeping a damaged file aside, the error log's text and the clock behind the time
// stamps. The tests write real files and read them back, byte for byte where the form matters. One
// temporary folder serves the whole run, while the clock is reset after each test. The pieces meet
// in the damaged-file tests: a read reports the problem, a copy named after the current time is
// kept, and the log records it.
class TestCoreFiles : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    // The folder is not emptied between tests, so each test uses file names of its own or removes
    // an old file first. Reusing a name elsewhere could make a test depend on the order.
    fs::path dir() const { return _tmp.path().toStdString(); }

private slots:
    // Qt Test calls this after each test function, even when a check failed, so a fixed clock does
    // not reach the next test.
    void cleanup() { set_clock(nullptr); }

    void json_round_trip_keeps_order_and_utf8() {
        nlohmann::ordered_json value;
        value["zeta"] = 1;
        value["alpha"] = "Lahore — Karachi";
        const fs::path file = dir() / "nested/folder/value.json";
        // Neither "nested" nor "folder" exists yet, so the write has to make the parents itself.
        write_json_file(file, value, 4);
        const std::string text = read_file_bytes(file);
        QVERIFY(text.find("\"zeta\"") < text.find("\"alpha\""));
        QVERIFY(text.find("Lahore — Karachi") != std::string::npos);  // not \u escaped
        QVERIFY(text.find("\n    \"zeta\"") != std::string::npos);    // four-space indent
        // No temporary file may remain once the write has succeeded.
        QVERIFY(!fs::exists(fs::path(file.string() + ".tmp")));
        QCOMPARE(read_json_file(file).value(), value);
    }

    void damaged_or_missing_json_reads_as_nothing() {
        QVERIFY(!read_json_file(dir() / "missing.json"));
        // The stream is a temporary object, closed at the end of this statement, so the cut text
        // is on disk before it is read.
        std::ofstream(dir() / "broken.json") << "{\"a\": [1, 2";
        QVERIFY(!read_json_file(dir() / "broken.json"));
    }

    // An empty file is damaged, not missing: something was there and was lost. A null byte array
    // stands for no file and an empty one for a file without bytes, so the test must ask isNull()
    // and not isEmpty().
    void checked_read_tells_missing_from_damaged_data() {
        QTest::addColumn<QByteArray>("bytes");  // null: no file at all
        QTest::addColumn<int>("state");
        QTest::newRow("missing") << QByteArray() << int(JsonFileState::missing);
        QTest::newRow("object") << QByteArray("{\"a\": [1, 2]}") << int(JsonFileState::parsed);
        QTest::newRow("array") << QByteArray("[]") << int(JsonFileState::parsed);
        QTest::newRow("cut short") << QByteArray("{\"a\": [1, 2") << int(JsonFileState::damaged);
        QTest::newRow("empty file") << QByteArray("") << int(JsonFileState::damaged);
        QTest::newRow("trailing text") << QByteArray("{} x") << int(JsonFileState::damaged);
    }
    void checked_read_tells_missing_from_damaged() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        const fs::path file = dir() / "checked.json";
        // The rows share one name, so the file of the row before has to go or "missing" would find
        // it.
        fs::remove(file);
        if (!bytes.isNull())
            write_file_bytes(file, bytes.toStdString());
        const JsonFileRead read = read_json_file_checked(file);
        QCOMPARE(int(read.state), state);
        // A problem text is present exactly when the state is damaged; a missing file is no
        // problem to report.
        QCOMPARE(read.problem.empty(), read.state != JsonFileState::damaged);
        if (read.state == JsonFileState::parsed) {
            QCOMPARE(read.value, nlohmann::ordered_json::parse(bytes.toStdString()));
        }
    }

    void a_folder_in_place_of_the_file_is_damaged() {
        fs::create_directories(dir() / "folder.json");
        // Something exists under the name but cannot be read as a file, so the answer must not be
        // "missing", which a caller could take as leave to start afresh.
        const JsonFileRead read = read_json_file_checked(dir() / "folder.json");
        QCOMPARE(read.state, JsonFileState::damaged);
        QVERIFY(!read.problem.empty());
    }

    void damaged_file_is_kept_beside_it_and_logged() {
        TemporaryDataRoot root;
        // The name of the copy holds the time to the second, so the clock must stand still for the
        // test to foretell it.
        set_clock(
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(4, 30, 7), Qt::UTC)));
        const fs::path file = dir() / "store.json";
        write_file_bytes(file, "{\"broken\"");
        const auto copy = keep_damaged_file(file, "unexpected end of input");
        QVERIFY(copy);
        // The stamp is in local time and is asked from the same clock, which makes the test hold
        // in any time zone.
        const std::string stamp = clock_now::local().toString("yyyyMMdd-HHmmss").toStdString();
        QCOMPARE(*copy, dir() / ("store.json.damaged-" + stamp));
        QCOMPARE(read_file_bytes(*copy), std::string("{\"broken\""));
        QCOMPARE(read_file_bytes(file), std::string("{\"broken\""));  // the original stays
        // The entry names the file, the reason and the copy, so the kept data can be found from
        // the log alone.
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        QVERIFY(log.find(file.string()) != std::string::npos);
        QVERIFY(log.find("unexpected end of input") != std::string::npos);
        QVERIFY(log.find(copy->string()) != std::string::npos);

        // Without a file there is no copy to return, but the problem is logged all the same.
        QVERIFY(!keep_damaged_file(dir() / "absent.json", "gone"));
        QVERIFY(read_file_bytes(app_paths().ERROR_LOG_FILE).find("absent.json") !=
                std::string::npos);
    }

    void guard_keeps_one_copy_before_the_first_overwrite() {
        TemporaryDataRoot root;
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(4, 30), Qt::UTC));
        set_clock(clock);
        const fs::path file = dir() / "guarded.json";
        write_file_bytes(file, "not json");

        DamagedFileGuard untouched(file);
        untouched.keep_before_overwrite();  // nothing was marked: nothing is copied

        // The order is mark, keep, then write. mark_damaged only notes the state; the copy is made
        // by keep_before_overwrite, which must run while the damaged bytes are still in place.
        DamagedFileGuard guard(file);
        guard.mark_damaged("parse error");
        QVERIFY(guard.pending());
        guard.keep_before_overwrite();
        QVERIFY(!guard.pending());
        write_json_file(file, nlohmann::ordered_json{{"new", 1}});
        // Names carry the time to the second, so five seconds later a wrong second copy would get
        // a name of its own and be counted below.
        clock->advance_ms(5000);
        guard.keep_before_overwrite();  // later writes must not copy the good file
        write_json_file(file, nlohmann::ordered_json{{"new", 2}});

        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(dir())) {
            // rfind with position 0 looks only at the start of the name, so this is a test for the
            // prefix.
            if (entry.path().filename().string().rfind("guarded.json.damaged-", 0) == 0)
                copies.push_back(entry.path());
        }
        QCOMPARE(copies.size(), std::size_t(1));
        // The copy holds the damaged text and not the good JSON written afterwards.
        QCOMPARE(read_file_bytes(copies.front()), std::string("not json"));
    }

    void guard_with_the_file_gone_has_nothing_to_keep() {
        TemporaryDataRoot root;
        DamagedFileGuard guard(dir() / "vanished.json");
        guard.mark_damaged("parse error");
        // There is nothing to copy, and the guard must still settle without throwing, or a file
        // that is gone would block later saves.
        guard.keep_before_overwrite();
        QVERIFY(!guard.pending());
    }

    void failed_write_keeps_the_old_file() {
        const fs::path file = dir() / "kept.json";
        write_json_file(file, nlohmann::ordered_json{{"old", true}});
        // A folder where the temporary file should go makes the write fail for any user.
        fs::create_directories(fs::path(file.string() + ".tmp"));
        std::string error;
        // This form reports failure by its result and the error text instead of an exception. The
        // old file survives because the new text is never written straight into it.
        QVERIFY(!try_write_json_file(file, nlohmann::ordered_json{{"new", true}}, 2, &error));
        QVERIFY(!error.empty());
        QCOMPARE(read_json_file(file).value(), (nlohmann::ordered_json{{"old", true}}));
    }

    void reader_keeps_order_and_the_last_of_repeated_keys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // dumped compactly
        QTest::newRow("order") << R"({"b":1,"a":{"z":[1,2],"y":null}})"
                               << R"({"b":1,"a":{"z":[1,2],"y":null}})";
        // A repeated key keeps the place of its first use and takes the value of its last: "a"
        // stays before "b" but becomes 3.
        QTest::newRow("repeat keeps first place") << R"({"a":1,"b":2,"a":3})"
                                                  << R"({"a":3,"b":2})";
        // Past the few keys searched one by one, repeats are found by hash.
        QTest::newRow("repeat in a big object")
            << R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":"x","k9":"y"})"
            << R"({"k0":0,"k1":"x","k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":"y"})";
        QTest::newRow("scalar top level") << " 12.5 "
                                          << "12.5";
        QTest::newRow("unicode") << R"(["Käse","ü"])"
                                 << R"(["Käse","ü"])";
    }
    void reader_keeps_order_and_the_last_of_repeated_keys() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto parsed = parse_json_text(text.toStdString());
        QVERIFY(parsed);
        // An indent of -1 gives compact text, and the last argument turns off escaping to ASCII,
        // so the umlauts compare as written.
        QCOMPARE(QString::fromStdString(parsed->dump(-1, ' ', false)), expected);
        const auto sorted = parse_json_text_sorted(text.toStdString());
        QVERIFY(sorted);
        // The sorted reader is held against the library's own parser, which also keeps the last
        // value of a repeated key and orders keys by name.
        QCOMPARE(*sorted, nlohmann::json::parse(text.toStdString()));
    }

    void reader_refuses_deep_nesting_and_non_json() {
        // The limit itself is allowed: JSON_MAX_DEPTH nested arrays parse, and one more is refused
        // with a reason.
        const std::string at_limit =
            std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
        QVERIFY(parse_json_text(at_limit));
        std::string problem;
        const std::string deeper =
            std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']');
        QVERIFY(!parse_json_text(deeper, &problem));
        QVERIFY(problem.find("nested deeper") != std::string::npos);
        // Objects count as levels too, and an answer that never closes is refused at the limit
        // rather than read to its end.
        std::string objects;
        // The loop includes the limit, so it opens JSON_MAX_DEPTH + 1 objects. The closing braces
        // match, so the text is well formed and only its depth can be the cause of refusal.
        for (int i = 0; i <= JSON_MAX_DEPTH; ++i)
            objects += "{\"a\":";
        QVERIFY(!parse_json_text_sorted(objects + "1" + std::string(JSON_MAX_DEPTH + 1, '}')));
        problem.clear();
        // 8 << 20 is 8,388,608 brackets; a parser that recursed once for each could exhaust the
        // stack. The reason must be the depth and not the missing end.
        QVERIFY(!parse_json_text(std::string(8 << 20, '['), &problem));
        QVERIFY(problem.find("nested deeper") != std::string::npos);
        // Nothing at all, a cut object, a trailing comma, two values and a cut word: each must
        // fail with a reason. The text is cleared before each call so that an old reason cannot
        // pass for a new one.
        for (const char* text : {"", "{\"a\":", "[1,]", "{} {}", "nul"}) {
            problem.clear();
            QVERIFY2(!parse_json_text(text, &problem), text);
            QVERIFY(!problem.empty());
        }
    }

    void files_too_deep_or_too_big_read_as_damaged() {
        const fs::path deep = dir() / "deep.json";
        // 200 arrays inside one object make 201 levels, in a text that is otherwise well formed.
        write_file_bytes(deep, "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}");
        JsonFileRead read = read_json_file_checked(deep);
        QCOMPARE(read.state, JsonFileState::damaged);
        QVERIFY(read.problem.find("nested deeper") != std::string::npos);
        QVERIFY(!read_json_file(deep));

        // A sparse file: no disk is spent, but its size is over the limit.
        const fs::path big = dir() / "big.json";
        write_file_bytes(big, "[]");
        // One byte over the limit is enough. The reason must speak of bytes, which shows that the
        // size was the cause.
        fs::resize_file(big, JSON_FILE_MAX_BYTES + 1);
        read = read_json_file_checked(big);
        QCOMPARE(read.state, JsonFileState::damaged);
        QVERIFY(read.problem.find("bytes") != std::string::npos);
    }

    void object_index_and_appending_need_no_search() {
        nlohmann::ordered_json object;
        // The keys S0 to S49 are all different, as appending without a search requires: it cannot
        // notice that a key is already there.
        for (int i = 0; i < 50; ++i)
            append_new_member(object, QStringLiteral("S%1").arg(i).toStdString(), i);
        QCOMPARE(object.size(), std::size_t(50));
        QCOMPARE(object.begin().key(), std::string("S0"));
        QCOMPARE(object.at("S49").get<int>(), 49);
        const JsonObjectIndex index(object);
        // find answers with a pointer to the value, so the first check keeps the next line from
        // following a null one.
        QVERIFY(index.find("S17") != nullptr);
        QCOMPARE(index.find("S17")->get<int>(), 17);
        QVERIFY(!index.contains("S50"));
        // An index over something that is not an object is simply empty, while appending to a
        // non-object throws, as the last check shows.
        QCOMPARE(JsonObjectIndex(nlohmann::ordered_json::array()).size(), std::size_t(0));
        nlohmann::ordered_json not_object = 3;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, append_new_member(not_object, "a", 1));
    }

    void writers_sharing_a_file_never_show_a_half_file() {
        const fs::path file = dir() / "shared.json";
        nlohmann::ordered_json big = nlohmann::ordered_json::array();
        // 20,000 entries make each write long enough for reads to fall in the middle of one.
        for (int i = 0; i < 20000; ++i)
            big.push_back(QStringLiteral("entry number %1").arg(i).toStdString());
        // The file is complete before the threads start, so even the first read must find good
        // data.
        write_json_file(file, big);
        std::atomic<bool> stop{false};
        std::atomic<int> failed_writes{0};
        // The two writers use different indents, so their bytes and lengths differ while the value
        // is the same. A mix of both would fail to parse or to compare, and either complete
        // version passes.
        auto writer = [&](int indent) {
            while (!stop) {
                std::string error;
                // A failure in a writer thread is only counted here and judged on the main thread
                // after the join.
                if (!try_write_json_file(file, big, indent, &error))
                    ++failed_writes;
            }
        };
        std::thread a(writer, 2), b(writer, -1);
        int bad_reads = 0;
        for (int i = 0; i < 300; ++i) {
            const JsonFileRead read = read_json_file_checked(file);
            if (read.state != JsonFileState::parsed || read.value != big)
                ++bad_reads;
        }
        // The flag must be set before the joins, or the writers would never leave their loops. The
        // checks wait until after them, because a failed one returns, and destroying a thread that
        // is still joinable ends the program.
        stop = true;
        a.join();
        b.join();
        QCOMPARE(bad_reads, 0);
        QCOMPARE(failed_writes.load(), 0);
        // Every temporary file went into place or away.
        for (const auto& entry : fs::directory_iterator(dir())) {
            // The search covers any suffix after ".tmp", so a leftover under a writer's own
            // numbered name is found too.
            QVERIFY2(entry.path().filename().string().find("shared.json.tmp") == std::string::npos,
                     entry.path().c_str());
        }
    }

    void a_left_over_temporary_file_does_not_block_writes() {
        const fs::path file = dir() / "stale.json";
        fs::path stale = file;
        stale += ".tmp";
        // Here a plain file holds the shared first name, unlike the folder in
        // failed_write_keeps_the_old_file. The write must succeed without touching its bytes.
        write_file_bytes(stale, "half of an old wri");
        write_json_file(file, nlohmann::ordered_json{{"new", 1}});
        QCOMPARE(read_json_file(file).value(), (nlohmann::ordered_json{{"new", 1}}));
        // Not this writer's: another window may still be filling it.
        QCOMPARE(read_file_bytes(stale), std::string("half of an old wri"));
    }

    // The temporary files of a killed writer (its process gone) go at the next start; those of
    // a running process, the shared first name and other files stay.
    void temporaries_of_gone_writers_are_removed() {
        // A real process is started and ended to get an id that belonged to a writer and no longer
        // does. The child leaves through _exit, so it does not run the test program's exit
        // handlers.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            _exit(0);
        // Until it is waited for, an ended child stays in the process table and its id could still
        // look alive.
        QCOMPARE(waitpid(child, nullptr, 0), child);
        const fs::path folder = dir() / "leftovers";
        const std::string gone = std::to_string(child);
        const std::string alive = std::to_string(getpid());
        // The pattern is the final name, ".tmp-", the writer's process id and a number. The second
        // name has digits and dashes of its own, so the id must be taken from the part after
        // ".tmp-".
        const std::vector<std::string> removed_names{
            "alerts.json.tmp-" + gone + "-0",
            "portfolio_v2-20260101-090000.db.tmp-" + gone + "-12"};
        // Each name misses the pattern in one way: no suffix, no id, an id still running, a last
        // part that is not a number, text after the number, or an id that is not a number.
        const std::vector<std::string> kept_names{"alerts.json",
                                                  "alerts.json.tmp",
                                                  "alerts.json.tmp-" + alive + "-3",
                                                  "alerts.json.tmp-" + gone + "-x",
                                                  "alerts.json.tmp-" + gone + "-4-journal",
                                                  "notes.tmp-abc-1"};
        for (const auto& name : removed_names)
            write_file_bytes(folder / name, "half");
        for (const auto& name : kept_names)
            write_file_bytes(folder / name, "kept");
        // The name fits the pattern, but it is a folder. The count below shows that it is not
        // among the removed files.
        fs::create_directories(folder / ("watch.json.tmp-" + gone + "-5"));

        // A folder that does not exist is passed over and does not stop the others from being
        // cleared.
        const std::vector<fs::path> removed =
            remove_stale_temporaries({folder, dir() / "no such folder"});
        QCOMPARE(removed.size(), removed_names.size());
        for (const auto& name : removed_names)
            QVERIFY2(!fs::exists(folder / name), name.c_str());
        for (const auto& name : kept_names)
            QVERIFY2(fs::exists(folder / name), name.c_str());
    }

    void publishing_replaces_the_file_in_one_step() {
        const fs::path file = dir() / "published.json";
        write_file_bytes(file, "old");
        const fs::path temporary = dir() / "published.json.tmp-1-1";
        write_file_bytes(temporary, "new");
        // The rename takes the temporary file's name away, so afterwards only the final file
        // exists, with the new bytes.
        publish_temporary(temporary, file);
        QCOMPARE(read_file_bytes(file), std::string("new"));
        QVERIFY(!fs::exists(temporary));
        // A rename that cannot be made (a folder in the way) removes the temporary file.
        fs::create_directories(dir() / "in_the_way" / "child");
        write_file_bytes(temporary, "newer");
        // A file cannot be renamed over a folder. The exception tells the caller, and the clean-up
        // must have happened before it leaves.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 publish_temporary(temporary, dir() / "in_the_way"));
        QVERIFY(!fs::exists(temporary));
    }

    void error_log_entry_format() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2025, 1, 31), QTime(9, 5, 9), Qt::UTC));
        set_clock(clock);
        const fs::path log = dir() / "logs" / "background_errors.log";
        // Throwing and catching gives describe_exception a live exception, from which it must
        // report both the type and the message.
        try {
            throw std::runtime_error("table vanished");
        } catch (...) {
            append_error_log("Scanner update", describe_exception(std::current_exception()), log);
        }
        append_error_log("History save", "second entry", log);
        const QString text = QString::fromStdString(read_file_bytes(log));
        const QString stamp = clock_now::local().toString("yyyy-MM-ddTHH:mm:ss");
        // An entry opens with an empty line, then the stamp in brackets and the heading. With the
        // line end after the report, two entries are set apart by one blank line.
        QVERIFY(text.startsWith("\n[" + stamp + "] Scanner update\n"));
        QVERIFY(text.contains("std::runtime_error: table vanished"));
        QVERIFY(text.contains("\n\n[" + stamp + "] History save\nsecond entry\n"));
    }

    // A damaged file's bytes quoted in a report: the log stays UTF-8 and names each byte.
    void error_log_escapes_what_is_not_text_data() {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("text kept")
            << QByteArray("Karachi – 5% ✓\tok\n") << QByteArray("Karachi – 5% ✓\tok\n");
        // Each byte that is not part of valid UTF-8 becomes a backslash, x and two capital hex
        // digits; the readable text around it stays as it is.
        QTest::newRow("stray bytes")
            << QByteArray("last read: '\xff\xfe{'") << QByteArray("last read: '\\xFF\\xFE{'");
        // These are the first two bytes of a three-byte character, so both are written out and no
        // half character ends the log.
        QTest::newRow("cut character") << QByteArray("ab\xe2\x82") << QByteArray("ab\\xE2\\x82");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
        // Tab and line feed are kept, as the first row shows, but carriage return, escape and
        // delete are written out, so a report cannot drive the terminal that shows the log.
        QTest::newRow("controls") << QByteArray("a\rb\x1b[31m\x7f")
                                  << QByteArray("a\\x0Db\\x1B[31m\\x7F");
        // The length is given because the constructor would otherwise stop at the zero byte and
        // lose the rest.
        QTest::newRow("nul") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    }
    void error_log_escapes_what_is_not_text() {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, logged);
        const fs::path log = dir() / "logs" / "background_errors.log";
        // Entries are appended, so the old log must go for the text to start with this row's
        // entry.
        fs::remove(log);
        // The view carries its own length, so a zero byte inside the report is passed on. The
        // heading holds a stray byte as well, since it needs the same treatment.
        append_error_log("Damaged \xff file",
                         std::string_view(report.constData(), std::size_t(report.size())), log);
        const std::string text = read_file_bytes(log);
        QVERIFY(is_valid_utf8(text));
        // An entry begins with a line feed, so the search starts at 1 to find the end of the
        // heading and not the empty first line.
        const std::size_t heading_end = text.find('\n', 1);
        QVERIFY(text.substr(0, heading_end).ends_with("] Damaged \\xFF file"));
        std::string expected(logged.constData(), std::size_t(logged.size()));
        // The log ends a report with a line feed unless it already has one, so the "text kept" row
        // must not get a second.
        if (!expected.ends_with('\n'))
            expected += '\n';
        QCOMPARE(QByteArray::fromStdString(text.substr(heading_end + 1)),
                 QByteArray::fromStdString(expected));
    }

    // The whole road: a file of stray bytes read, kept aside, its parser's complaint logged.
    void damaged_file_with_stray_bytes_leaves_a_utf8_log() {
        fs::remove(app_paths().ERROR_LOG_FILE);
        const fs::path file = dir() / "stray.json";
        write_file_bytes(file, "{\"a\": \xff\xfe\x01}");
        const JsonFileRead read = read_json_file_checked(file);
        QVERIFY(read.state == JsonFileState::damaged);
        // The parser's own message is passed on unchanged; whatever bytes it quotes from the file
        // must come out as text in the log.
        QVERIFY(keep_damaged_file(file, read.problem));
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        QVERIFY(log.find("stray.json") != std::string::npos);
        QVERIFY(is_valid_utf8(log));
    }

    void fixed_clock_drives_every_reading() {
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(4, 30), Qt::UTC));
        set_clock(clock);
        // PKT is five hours ahead of UTC, so 04:30 UTC reads as 09:30.
        QCOMPARE(clock_now::pkt().time(), QTime(9, 30));
        QCOMPARE(clock_now::pkt().offsetFromUtc(), 5 * 3600);
        const auto before = clock_now::monotonic_ms();
        // One step moves both kinds of time: the monotonic reading grows by 1500 and the wall
        // clock goes from 04:30:00 to 04:30:01.5. Code that mixes the two stays consistent under a
        // fixed clock.
        clock->advance_ms(1500);
        QCOMPARE(clock_now::monotonic_ms() - before, 1500);
        QCOMPARE(clock_now::utc(), QDateTime(QDate(2026, 3, 2), QTime(4, 30, 1, 500), Qt::UTC));
    }
};

QTEST_GUILESS_MAIN(TestCoreFiles)
#include "test_core_files.moc"
