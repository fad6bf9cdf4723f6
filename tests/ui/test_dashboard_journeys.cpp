// The journey file written off the GUI thread: the coalescing writer on its real thread with
// real files, and the Scanner page's refreshes reaching daily_rank_journeys.json through it.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "test_dashboard_frames.h"
#include "test_support.h"
#include "ui/pages/dashboard_page.h"
#include "ui/widgets/momentum_panel.h"
#include "workers/coalescing_file_writer.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace dashboard_frames;

namespace {

// Records which writes ran, in order, and the most that ever ran at once.
struct WriteLog {
    // Guards ran, which grows on the writer's thread; the tests read it without the lock, but only
    // once the writer is idle or destroyed.
    std::mutex mutex;
    std::vector<int> ran;
    // Goes up before a held write blocks, so a test that sees 1 knows the write has left the queue
    // and started.
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};

    // The returned closure copies file and state but keeps plain pointers to this log and to hold,
    // so both must outlive its run.
    CoalescingFileWriter::Write write(const fs::path& file, int state,
                                      std::binary_semaphore* hold = nullptr) {
        return [this, file, state, hold] {
            const int now = ++running;
            int most = most_at_once.load();
            // A failed exchange reloads most, so the loop ends either when now is stored or when
            // another thread has already recorded a value at least as high.
            while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
            }
            if (hold)
                hold->acquire();
            write_text_file_atomically(file, std::to_string(state));
            {
                // Reached only after the file write returns, so a write that throws leaves no
                // entry in ran.
                std::lock_guard lock(mutex);
                ran.push_back(state);
            }
            --running;
        };
    }
};

}  // namespace

class TestDashboardJourneys : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    // Qt Test runs this before each test slot, so every test starts with its own data folder and
    // the same fixed date, which the journey file's "date" is later compared with.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        set_clock(std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC)));
    }
    void cleanup() {
        set_clock(nullptr);
        _root.reset();
    }

    void newest_state_replaces_the_waiting_one() {
        const fs::path file = _root->path() / "state.txt";
        WriteLog log;
        // Starts at zero, so the first write blocks in acquire() until the test releases it.
        std::binary_semaphore hold(0);
        CoalescingFileWriter writer("the state");
        writer.submit(log.write(file, 1, &hold));
        // The first write has started and is held; these three queue behind it.
        QVERIFY(wait_until([&] { return log.running.load() == 1; }));
        // Submitting these before write 1 had started could let one of them replace it, and ran
        // would then lack the 1.
        writer.submit(log.write(file, 2));
        writer.submit(log.write(file, 3));
        writer.submit(log.write(file, 4));
        hold.release();
        writer.wait_until_idle();
        QCOMPARE(log.ran, (std::vector<int>{1, 4}));
        QCOMPARE(log.most_at_once.load(), 1);
        QCOMPARE(read_file_bytes(file), std::string("4"));
        QCOMPARE(writer.submitted(), std::uint64_t(4));
        // Four were submitted but two ran: 2 and 3 were each replaced while waiting, leaving 1 and
        // 4.
        QCOMPARE(writer.finished(), std::uint64_t(2));

        // Many writes in a burst from another thread: never two at once, the last one on disk.
        std::thread burst([&] {
            for (int state = 10; state < 200; ++state)
                writer.submit(log.write(file, state));
        });
        // Joining first matters: the writer could fall idle between two submissions, and waiting
        // then would end before 199 was queued.
        burst.join();
        writer.wait_until_idle();
        QCOMPARE(log.most_at_once.load(), 1);
        QCOMPARE(log.ran.back(), 199);
        // How many of the 190 writes run depends on timing, so only their order and the last one
        // are checked. The earlier 1 and 4 are below 10, so the whole list must ascend.
        QVERIFY(std::is_sorted(log.ran.begin(), log.ran.end()));
        QCOMPARE(read_file_bytes(file), std::string("199"));
    }

    void failed_write_is_logged_and_the_next_one_runs() {
        const fs::path file = _root->path() / "state.txt";
        CoalescingFileWriter writer("the state");
        QSignalSpy failed(&writer, &CoalescingFileWriter::write_failed);
        writer.submit([] { throw std::runtime_error("disk full"); });
        writer.wait_until_idle();
        QCOMPARE(writer.failed(), std::uint64_t(1));
        // Waited for rather than compared at once, so the test does not rely on the signal
        // arriving before the writer goes idle.
        QVERIFY(wait_until([&] { return failed.count() == 1; }));
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("disk full"));
        const std::string entry = read_file_bytes(app_paths().ERROR_LOG_FILE);
        QVERIFY2(entry.find("Writing the state failed") != std::string::npos, entry.c_str());
        QVERIFY(entry.find("disk full") != std::string::npos);

        // A normal write after the failure shows that the exception did not stop the writer.
        WriteLog log;
        writer.submit(log.write(file, 7));
        writer.wait_until_idle();
        QCOMPARE(read_file_bytes(file), std::string("7"));
    }

    void closing_writes_what_still_waits() {
        const fs::path file = _root->path() / "state.txt";
        WriteLog log;
        std::binary_semaphore hold(0);
        {
            // Declared first, so it is joined after the writer has closed.
            std::jthread release;
            // Destroyed before release, so its destructor meets write 1 held and write 2 waiting,
            // and has to finish both.
            CoalescingFileWriter writer("the state");
            writer.submit(log.write(file, 1, &hold));
            QVERIFY(wait_until([&] { return log.running.load() == 1; }));
            writer.submit(log.write(file, 2));
            // The release must come from another thread, because this one may already be blocked
            // in the writer's destructor. The sleep gives the scope time to end first.
            release = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                hold.release();
            });
        }
        QCOMPARE(log.ran, (std::vector<int>{1, 2}));
        QCOMPARE(read_file_bytes(file), std::string("2"));
    }

    void page_refreshes_reach_the_journey_file() {
        const fs::path file = app_paths().RANK_JOURNEYS_FILE;
        {
            DashboardPage page;
            MarketFrame frame = frame_of({"HBL", "PSO", "OGDC"});
            page.update_market(frame);
            for (int rank : {7, 5}) {
                // Row 1 is PSO, ranked 2 by frame_of, so the ranks 7 and 5 make its history 2, 7,
                // 5.
                frame[1]["Rank"] = rank;
                page.update_market(frame);
            }
            QCOMPARE(page.rank_journeys().histories().at("PSO"), (std::vector<int>{2, 7, 5}));
            QVERIFY(wait_until([&] { return !page.momentum_panel()->busy(); }));
        }
        // The page is gone: its last state is on disk, and a new page starts from it.
        const auto document = read_json_file(file);
        QVERIFY(document.has_value());
        QCOMPARE(document->at("date").get<std::string>(), std::string("2026-03-02"));
        QVERIFY(document->at("histories").at("PSO") == nlohmann::ordered_json({2, 7, 5}));
        DashboardPage again;
        // PSO first falls from 2 to 7 and then climbs to 5, so the moves disagree and the text
        // reads MIX.
        QCOMPARE(again.rank_journeys().journey_text("PSO", 5), std::string("MIX 2→7→5"));
    }

    void damaged_journey_file_is_kept_and_journeys_stay_in_memory() {
        const fs::path file = app_paths().RANK_JOURNEYS_FILE;
        // The text breaks off inside a key, so it cannot parse as JSON.
        write_file_bytes(file, "{\"date\": \"2026-03-02\", \"histo");
        {
            DashboardPage page;
            page.update_market(frame_of({"HBL", "PSO"}));
            page.journey_writer().wait_until_idle();
            QVERIFY(wait_until([&] { return !page.momentum_panel()->busy(); }));
        }
        int copies = 0;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().rfind("daily_rank_journeys.json.damaged-", 0) ==
                0) {
                ++copies;
                QCOMPARE(read_file_bytes(entry.path()),
                         std::string("{\"date\": \"2026-03-02\", \"histo"));
            }
        }
        QCOMPARE(copies, 1);
        // The damaged bytes now sit in the copy, and the original path holds a readable document
        // again.
        QVERIFY(read_json_file(file).has_value());

        // A journey folder that cannot be written: the refresh goes on, the failure is logged.
        fs::remove_all(file.parent_path());
        // A plain file now has the folder's name, so nothing can be created beneath it.
        write_file_bytes(file.parent_path(), "not a folder");
        DashboardPage page;
        page.update_market(frame_of({"HBL", "PSO"}));
        page.update_market(frame_of({"PSO", "HBL"}));
        page.journey_writer().wait_until_idle();
        // At least one, not exactly two, because the second refresh may replace the first one's
        // write while it waits.
        QVERIFY(page.journey_writer().failed() >= 1);
        // HBL is first in one frame and second in the next; a larger rank number counts as DOWN,
        // and the history survives without a file.
        QCOMPARE(page.rank_journeys().journey_text("HBL", 2), std::string("DOWN 1→2"));
        QVERIFY(
            read_file_bytes(app_paths().ERROR_LOG_FILE).find("Writing the rank journeys failed") !=
            std::string::npos);
        QVERIFY(wait_until([&] { return !page.momentum_panel()->busy(); }));
    }
};

QTEST_MAIN(TestDashboardJourneys)
#include "test_dashboard_journeys.moc"
