// Whole-file JSON writes, the error log and the replaceable clock.

#include "core/clock.h"
#include "core/error_log.h"
#include "core/json_file.h"
#include "test_support.h"

#include <QtTest>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

class TestCoreFiles : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    fs::path dir() const { return _tmp.path().toStdString(); }

private slots:
    void cleanup() { set_clock(nullptr); }

    void json_round_trip_keeps_order_and_utf8() {
        nlohmann::ordered_json value;
        value["zeta"] = 1;
        value["alpha"] = "Lahore — Karachi";
        const fs::path file = dir() / "nested/folder/value.json";
        write_json_file(file, value, 4);
        const std::string text = read_file_bytes(file);
        QVERIFY(text.find("\"zeta\"") < text.find("\"alpha\""));
        QVERIFY(text.find("Lahore — Karachi") != std::string::npos);  // not \u escaped
        QVERIFY(text.find("\n    \"zeta\"") != std::string::npos);  // four-space indent
        QVERIFY(!fs::exists(fs::path(file.string() + ".tmp")));
        QCOMPARE(read_json_file(file).value(), value);
    }

    void damaged_or_missing_json_reads_as_nothing() {
        QVERIFY(!read_json_file(dir() / "missing.json"));
        std::ofstream(dir() / "broken.json") << "{\"a\": [1, 2";
        QVERIFY(!read_json_file(dir() / "broken.json"));
    }

    void failed_write_keeps_the_old_file() {
        const fs::path file = dir() / "kept.json";
        write_json_file(file, nlohmann::ordered_json{{"old", true}});
        // A folder where the temporary file should go makes the write fail for any user.
        fs::create_directories(fs::path(file.string() + ".tmp"));
        std::string error;
        QVERIFY(!try_write_json_file(file, nlohmann::ordered_json{{"new", true}}, 2, &error));
        QVERIFY(!error.empty());
        QCOMPARE(read_json_file(file).value(), (nlohmann::ordered_json{{"old", true}}));
    }

    void error_log_entry_format() {
        auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2025, 1, 31), QTime(9, 5, 9), Qt::UTC));
        set_clock(clock);
        const fs::path log = dir() / "logs" / "background_errors.log";
        try {
            throw std::runtime_error("table vanished");
        } catch (...) {
            append_error_log("Scanner update", describe_exception(std::current_exception()), log);
        }
        append_error_log("History save", "second entry", log);
        const QString text = QString::fromStdString(read_file_bytes(log));
        const QString stamp = clock_now::local().toString("yyyy-MM-ddTHH:mm:ss");
        QVERIFY(text.startsWith("\n[" + stamp + "] Scanner update\n"));
        QVERIFY(text.contains("std::runtime_error: table vanished"));
        QVERIFY(text.contains("\n\n[" + stamp + "] History save\nsecond entry\n"));
    }

    void fixed_clock_drives_every_reading() {
        auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(4, 30), Qt::UTC));
        set_clock(clock);
        QCOMPARE(clock_now::pkt().time(), QTime(9, 30));
        QCOMPARE(clock_now::pkt().offsetFromUtc(), 5 * 3600);
        const auto before = clock_now::monotonic_ms();
        clock->advance_ms(1500);
        QCOMPARE(clock_now::monotonic_ms() - before, 1500);
        QCOMPARE(clock_now::utc(), QDateTime(QDate(2026, 3, 2), QTime(4, 30, 1, 500), Qt::UTC));
    }
};

QTEST_GUILESS_MAIN(TestCoreFiles)
#include "test_core_files.moc"
