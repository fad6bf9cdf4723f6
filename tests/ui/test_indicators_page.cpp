// The Indicators page over real files in a temporary data folder: the scan and its saves, resume
// and load, the table's cells and filters, the index card, and the history tools against the
// stand-in portal with real worker threads.

#include "portal_sim_process.h"
#include "test_support.h"

#include "core/app_paths.h"
#include "portal/market_watch.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "storage/indicator_scan_cache.h"
#include "ui/pages/indicators_page.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The width of 2 is a minimum: 7 gives "S07" and 24 gives "S24", but 199 gives "S199". Text order
// therefore matches number order only while the count stays at 100 or below.
QString symbol_of(int k) {
    return QStringLiteral("S%1").arg(k, 2, 10, QLatin1Char('0'));
}

// Ranks start at 1 while symbols start at S00, so rank 1 is S00 and rank 200 is S199. Tests that
// check a position by rank have to allow for that shift of one.
MarketFrame market_of(int count) {
    MarketFrame frame;
    for (int k = 0; k < count; ++k) {
        frame.push_back(MarketRow{{"Rank", k + 1},
                                  {"Symbol", symbol_of(k).toStdString()},
                                  {"Company Name", "Company " + std::to_string(k)},
                                  {"Current", 10.0 + k},
                                  {"Change %", 0.5}});
    }
    return frame;
}

// Takes the symbols as given, without dropping repeats or changing case, so a test can pass "HBL"
// and "hbl" as two rows. The rows carry no company name and no change.
MarketFrame market_of_symbols(const QStringList& symbols) {
    MarketFrame frame;
    int rank = 1;
    for (const QString& symbol : symbols)
        frame.push_back(
            MarketRow{{"Rank", rank++}, {"Symbol", symbol.toStdString()}, {"Current", 100.0}});
    return frame;
}

// Reads and parses the file afresh on each call, so it shows what has reached the disk and not
// what the page holds in memory. Callers first wait for the page's writes, or let the page be
// destroyed; text that is not JSON makes the parse throw.
ordered_json cache_file() {
    return ordered_json::parse(read_file_bytes(app_paths().INDICATOR_CACHE_FILE));
}

// Keeps the order of the results, because several tests compare the order in which stocks were
// scanned. Each result needs a string under "Symbol".
std::vector<std::string> symbols_in(const ordered_json& results) {
    std::vector<std::string> symbols;
    for (const auto& result : results)
        symbols.push_back(result["Symbol"].get<std::string>());
    return symbols;
}

// The search goes through the page's children at any depth. A box that was closed may still exist
// as a child, so hidden ones are left out; otherwise a second wait for the same title could return
// the box answered before.
QList<QMessageBox*> visible_boxes(QWidget* page) {
    QList<QMessageBox*> boxes;
    for (QMessageBox* box : page->findChildren<QMessageBox*>())
        if (box->isVisible())
            boxes.append(box);
    return boxes;
}

// Gives null when 30 seconds pass without a visible box of that title, so callers check the
// pointer before reading or closing the box.
QMessageBox* wait_for_box(QWidget* page, const QString& title) {
    QMessageBox* found = nullptr;
    wait_until(
        [&] {
            // The loop does not stop at the first match: with two visible boxes of one title, the
            // later one in the list is returned.
            for (QMessageBox* box : visible_boxes(page)) {
                if (box->windowTitle() == title)
                    found = box;
            }
            return found != nullptr;
        },
        30s);
    return found;
}

// The answer is given from inside the question itself, so there is no dialog for the test to find
// and close.
void answer_yes(IndicatorsPage& page) {
    page.set_question(
        [](const QString&, const QString&, std::function<void(bool)> answer) { answer(true); });
}

// Waits for the next stock's history to be read, delivering the read's queued results but no
// timer event, so the page's own ticks do not run.
bool input_ready(IndicatorsPage& page) {
    return deliver_posted_until([&] { return page.next_scan_input_ready(); },
                                [&] { return page.scanning(); });
}

// Ticks by hand, each once the stock's history has been read.
void tick(IndicatorsPage& page, int times) {
    // One round scans one stock, and the scan ends in the round that finds nothing pending. A scan
    // of 25 stocks therefore takes 26 ticks to finish, and after 25 it still counts as running.
    for (int k = 0; k < times; ++k) {
        // The outcome is ignored on purpose of the last round: with no stock left there is no
        // input to become ready, yet scan_next must still be called because that call finishes the
        // scan.
        input_ready(page);
        page.scan_next();
    }
    // Brings the table up to date after the direct calls above, since tests read row counts and
    // cells as soon as tick returns.
    page.show_scanned_rows();
}

// Completed scans written the way the page writes them.
void write_scans(int count, const std::vector<ordered_json>& results = {}) {
    // Call this before the page is built, because the page reads the saved scans when it opens.
    // The scans go in oldest first, so the one numbered count is the newest.
    IndicatorScans state;
    for (int k = 1; k <= count; ++k) {
        // The day is a single digit put after "2026-03-0", so count must stay at 9 or below; 10
        // would give "2026-03-010".
        CompletedScan scan{"2026-03-0" + std::to_string(k) + "T10:00:00",
                           "2026-03-0" + std::to_string(k) + "T10:05:00",
                           {}};
        // Each scan gets its own copies of the same results, so scans written in one call differ
        // in their times alone.
        for (const ordered_json& result : results)
            scan.results.push_back(std::make_shared<const ordered_json>(result));
        state.scans.push_back(scan);
    }
    IndicatorScanCache(app_paths().INDICATOR_CACHE_FILE).write(state);
}

// Rows move when the table is sorted, so a row number is good only until the next sort and has to
// be looked up again. Column 1 holds the symbol; a symbol that is not in the table gives -1.
int row_of(QTableWidget* table, const QString& symbol) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 1)->text() == symbol)
            return row;
    return -1;
}

// Filters and the search hide rows and leave them in the table, so rowCount() does not tell what
// is shown. The names are sorted here so that an expected list does not depend on the table's
// current sort.
QStringList shown_symbols(QTableWidget* table) {
    QStringList symbols;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!table->isRowHidden(row))
            symbols << table->item(row, 1)->text();
    symbols.sort();
    return symbols;
}

}  // namespace

// Each test that builds a page declares its TemporaryDataRoot first: the page then opens on that
// folder's files and, as locals are destroyed in reverse order, is gone before the folder is.
// Scans are driven in two ways. With tick() a test stops at an exact count of results, while
// wait_until() lets the page's own timer run the scan to its end. A restart is played by
// destroying one page and building another over the same folder.
class TestIndicatorsPage : public QObject {
    Q_OBJECT
private slots:
    void scan_before_the_first_refresh_waits_and_saves_nothing() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        page.start_scan();
        QCOMPARE(page.status_label()->text(), QString("Waiting for the first market refresh"));
        QVERIFY(!page.scanning());
        // Without this wait the missing file could merely mean that a write was still under way.
        page.wait_for_cache_writes();
        QVERIFY(!fs::exists(app_paths().INDICATOR_CACHE_FILE));
    }

    void a_scan_saves_at_the_start_every_ten_results_and_at_the_end() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        page.update_market(market_of(25));
        QCOMPARE(page.coverage->text(), QString("Market: 25 stocks"));
        page.start_scan();
        QVERIFY(page.scanning());
        QCOMPARE(page.scan_button()->text(), QString("■ Stop Scan"));
        QVERIFY(!page.resume_button()->isEnabled());  // the running scan is the saved one

        // Both counts come from one parse of the file, after the writer has finished, so they
        // describe the same save. It reads the "active" scan and would not suit a finished one,
        // whose "active" is null.
        const auto saved = [&](std::size_t results, std::size_t pending) {
            page.wait_for_cache_writes();
            const ordered_json file = cache_file();
            return file["active"]["results"].size() == results &&
                   file["active"]["pending_symbols"].size() == pending;
        };
        // The start of a scan is saved before any stock is scanned, so a close right after the
        // click still leaves the whole list to resume.
        QVERIFY(saved(0, 25));
        QCOMPARE(cache_file()["active"]["pending_symbols"][0].get<std::string>(),
                 std::string("S00"));
        tick(page, 9);
        // Nine results are held in memory alone; the file still shows the state of the start.
        QVERIFY(saved(0, 25));
        tick(page, 1);
        QVERIFY(saved(10, 15));
        // The status names the stock that comes next, not the one just done: S00 to S09 are
        // scanned, so S10 is shown with 10/25. The bar below follows the same count, 10 of 25
        // being 40 percent.
        QCOMPARE(page.status_label()->text(), QString("Scanning S10 • 10/25"));
        QCOMPARE(page.progress_bar()->value(), 40);
        tick(page, 10);
        QVERIFY(saved(20, 5));
        tick(page, 5);
        QVERIFY(saved(20, 5));  // the last five wait for the end
        QVERIFY(page.scanning());
        tick(page, 1);  // nothing pending: the scan finishes

        QVERIFY(!page.scanning());
        page.wait_for_cache_writes();
        const ordered_json file = cache_file();
        // Finishing moves the scan from "active" to the list of completed ones in the same file,
        // so nothing is left there to resume.
        QVERIFY(file["active"].is_null());
        QCOMPARE(file["scans"].size(), std::size_t(1));
        QCOMPARE(file["scans"][0]["results"].size(), std::size_t(25));
        QCOMPARE(symbols_in(file["scans"][0]["results"]).back(), std::string("S24"));
        QCOMPARE(page.results.size(), std::size_t(25));
        QCOMPARE(page.table()->rowCount(), 25);
        QCOMPARE(page.status_label()->text(), QString("Full scan completed: 25 stocks"));
        QCOMPARE(page.progress_bar()->value(), 100);
        QCOMPARE(page.pending_badge()->text(), QString("Pending: 0"));
        QCOMPARE(page.completed_badge()->text(), QString("Completed: 25"));
        QCOMPARE(page.building_badge()->text(), QString("Building data: 25"));  // no history at all
        QCOMPARE(page.scan_button()->text(), QString("▶ Scan All Stocks"));
        // The button works again although nothing is pending; a press then only reports that no
        // incomplete scan is waiting.
        QVERIFY(page.resume_button()->isEnabled());
        // The end time is the real clock's, so just the start of the year is compared. The saved
        // stamp has a T between date and time, and the label shows a space in its place.
        QVERIFY(page.last_scan_label()->text().startsWith("Last scan: 20"));
        QVERIFY(!page.last_scan_label()->text().contains('T'));
    }

    // Five completed scans are kept. The five written here end on days 1 to 5; the new one goes to
    // the end at index 4, day 1 is dropped, and day 2 moves to index 0.
    void a_sixth_completed_scan_pushes_out_the_oldest() {
        TemporaryDataRoot root;
        write_scans(5);
        IndicatorsPage page;
        QCOMPARE(page.last_scan_label()->text(), QString("Last scan: 2026-03-05 10:05:00"));
        page.update_market(market_of(2));
        page.start_scan();
        // No ticks here: the page's own timer has to carry the scan through to its end.
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        page.wait_for_cache_writes();
        const ordered_json scans = cache_file()["scans"];
        QCOMPARE(scans.size(), std::size_t(5));
        QCOMPARE(scans[0]["started_at"].get<std::string>(), std::string("2026-03-02T10:00:00"));
        QCOMPARE(scans[4]["results"].size(), std::size_t(2));
    }

    void closed_after_23_results_resumes_the_rest_in_saved_order() {
        TemporaryDataRoot root;
        {
            // The inner scope stands for one run of the program. Of the 23 results 20 were saved,
            // as the next save would have come at 30 or at the end, so S20, S21 and S22 are lost
            // with the page and scanned again.
            IndicatorsPage page;
            page.update_market(market_of(25));
            page.start_scan();
            tick(page, 23);
        }  // closed: the page's writer finishes what it was handed
        const ordered_json active = cache_file()["active"];
        QCOMPARE(active["results"].size(), std::size_t(20));
        QVERIFY(active["pending_symbols"] == ordered_json({"S20", "S21", "S22", "S23", "S24"}));

        IndicatorsPage page;
        // The count is on the button as soon as the page opens, read from the file before any
        // market rows arrive.
        QCOMPARE(page.resume_button()->text(), QString("↻ Resume Pending (5)"));
        // Resuming needs the market rows for the pending symbols, so before the first refresh it
        // only asks to wait and leaves the saved scan as it was.
        page.resume_pending();
        QCOMPARE(page.status_label()->text(), QString("Waiting for the first market refresh"));
        QVERIFY(!page.scanning());

        MarketFrame reversed = market_of(25);
        // With the market turned round, a resume that followed the market's order would begin at
        // S24. The results below show that the saved order S20 to S24 is the one used.
        std::reverse(reversed.begin(), reversed.end());
        page.update_market(reversed);
        page.resume_pending();
        QVERIFY(page.scanning());
        QCOMPARE(page.results.size(), std::size_t(20));
        QCOMPARE(page.table()->rowCount(), 20);
        QCOMPARE(page.pending_count(), std::size_t(5));
        // Five ticks for the pending stocks and a sixth that finds none left and finishes the
        // scan.
        tick(page, 6);
        QVERIFY(!page.scanning());
        page.wait_for_cache_writes();
        const ordered_json scan = cache_file()["scans"][0];
        const auto symbols = symbols_in(scan["results"]);
        QCOMPARE(symbols.size(), std::size_t(25));
        // The size is checked first because begin() + 20 needs at least 20 entries; a failed
        // QCOMPARE leaves the test before this line.
        QCOMPARE(std::vector<std::string>(symbols.begin() + 20, symbols.end()),
                 (std::vector<std::string>{"S20", "S21", "S22", "S23", "S24"}));
        // A resumed scan keeps the time at which it was first started, so it is recorded as one
        // scan and not as two.
        QVERIFY(scan["started_at"] == active["started_at"]);
        QVERIFY(cache_file()["active"].is_null());
        QCOMPARE(page.resume_button()->text(), QString("↻ Resume Pending"));  // nothing waits now
    }

    void resume_drops_symbols_that_left_the_market() {
        TemporaryDataRoot root;
        IndicatorScans state;
        // The market below holds S00 to S04. From this list S03 and S01 remain, in the saved
        // order, so the finished scan has S03 ahead of S01 although the market lists them the
        // other way round.
        state.active = ActiveScan{"2026-03-02T09:00:00", {}, {"S03", "GONE", "S01", "S01"}};
        IndicatorScanCache(app_paths().INDICATOR_CACHE_FILE).write(state);
        IndicatorsPage page;
        page.update_market(market_of(5));
        page.resume_pending();
        QCOMPARE(page.pending_count(), std::size_t(2));  // the repeat collapses, GONE is dropped
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        QCOMPARE(page.status_label()->text(), QString("Full scan completed: 2 stocks"));
        page.wait_for_cache_writes();
        QCOMPARE(symbols_in(cache_file()["scans"][0]["results"]),
                 (std::vector<std::string>{"S03", "S01"}));
    }

    void resume_and_load_without_saved_scans() {
        TemporaryDataRoot root;
        // This is valid JSON but an array where an object is expected. The page must open as if
        // nothing had been saved, and each of the two buttons then gives its own message.
        write_file_bytes(app_paths().INDICATOR_CACHE_FILE, "[1, 2]");
        IndicatorsPage page;
        QCOMPARE(page.resume_button()->text(), QString("↻ Resume Pending"));
        page.update_market(market_of(3));
        page.resume_pending();
        QCOMPARE(page.status_label()->text(), QString("No incomplete scan is waiting"));
        page.load_last_scan();
        QCOMPARE(page.status_label()->text(), QString("No completed scan has been saved yet"));
    }

    void a_failing_save_shows_in_the_status_and_the_scan_goes_on() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        page.update_market(market_of(25));
        page.start_scan();
        page.wait_for_cache_writes();
        // The temporary file cannot be created from here on.
        const fs::path blocker = app_paths().DATA_FOLDER / "indicator_scans.tmp";
        // A folder that has the temporary file's name keeps a file from being opened there. The
        // first save, made at the start of the scan, is already on disk by now.
        fs::create_directories(blocker);
        // The tenth result is what triggers a save, so this is the first write that runs into the
        // folder.
        tick(page, 10);
        page.wait_for_cache_writes();
        // The outcome of the save, without letting the scan's timer run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // The writer's outcome comes back as a queued call, which is why the events are delivered
        // by hand before the status is read. Only MetaCall events are sent, so the count stays at
        // ten results.
        QVERIFY(page.status_label()->text().contains("Scan cache not saved"));
        QVERIFY(page.scanning());
        // A failed save leaves the earlier file whole: it still holds the state of the start, with
        // no results.
        QCOMPARE(cache_file()["active"]["results"].size(), std::size_t(0));
        tick(page, 5);
        QCOMPARE(page.results.size(), std::size_t(15));
        // Only the beginning is compared, which leaves room for further text after the count.
        // Fifteen results are in memory although the save at ten failed.
        QVERIFY(page.status_label()->text().startsWith("Scanning S15 • 15/25"));
        QVERIFY(read_file_bytes(app_paths().ERROR_LOG_FILE).find("indicator scan cache") !=
                std::string::npos);

        // The folder is empty, so a plain remove is enough. From here the temporary file can be
        // created again.
        fs::remove(blocker);
        tick(page, 5);
        page.wait_for_cache_writes();
        // A save writes the whole state, not just what is new, so the one at 20 also brings in the
        // ten results whose own save failed. The warning then leaves the status.
        QCOMPARE(cache_file()["active"]["results"].size(), std::size_t(20));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(!page.status_label()->text().contains("Scan cache not saved"));
    }

    // With an unreadable history every stock is skipped: that is a failed scan, not a completed
    // one, and the good scan saved before stays the newest.
    void a_scan_without_results_failed_and_keeps_the_last_good_one() {
        TemporaryDataRoot root;
        write_scans(1, {{{"Symbol", "GOOD"}}});
        // Plain text in the history file makes each read fail with the database's own message,
        // which the status repeats below. Opening the page over such a file must still work.
        write_file_bytes(app_paths().HISTORY_DB_FILE,
                         "this is not a database, just text long enough to be read");
        IndicatorsPage page;
        page.update_market(market_of(3));
        page.start_scan();
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        QCOMPARE(page.status_label()->text(),
                 QString("Scan failed: file is not a database • 3 skipped"));
        QCOMPARE(page.skipped_count(), 3);
        // Skipped stocks go back to pending, so once the file is repaired the same three can be
        // resumed.
        QCOMPARE(page.resume_button()->text(), QString("↻ Resume Pending (3)"));
        page.wait_for_cache_writes();
        const ordered_json file = cache_file();
        // If the empty scan were stored as completed, the page would open with it next time in
        // place of the results of "GOOD".
        QCOMPARE(file["scans"].size(), std::size_t(1));
        QCOMPARE(symbols_in(file["scans"][0]["results"]), std::vector<std::string>{"GOOD"});
        QCOMPARE(file["active"]["pending_symbols"].size(), std::size_t(3));
        QCOMPARE(page.last_scan_label()->text(), QString("Last scan: 2026-03-01 10:05:00"));
        QVERIFY(read_file_bytes(app_paths().ERROR_LOG_FILE).find("Indicator scan") !=
                std::string::npos);
    }

    // While scanning, the scan button is a stop: the whole state is saved and a resume goes on
    // from the stock after the last one scanned.
    void the_scan_button_stops_a_running_scan() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        page.update_market(market_of(25));
        page.scan_button()->click();
        QVERIFY(page.scanning());
        // Thirteen is not a multiple of ten, so the 13 results found in the file below can only
        // have come from the save made by the stop.
        tick(page, 13);
        QCOMPARE(page.scan_button()->text(), QString("■ Stop Scan"));
        // The same button starts and stops; what a click does depends on whether a scan is
        // running.
        page.scan_button()->click();
        QVERIFY(!page.scanning());
        QCOMPARE(page.scan_button()->text(), QString("▶ Scan All Stocks"));
        QCOMPARE(page.status_label()->text(),
                 QString("Scan stopped • 13/25 scanned • ↻ Resume Pending goes on"));
        QCOMPARE(page.results.size(), std::size_t(13));  // nothing thrown away
        QCOMPARE(page.resume_button()->text(), QString("↻ Resume Pending (12)"));
        QVERIFY(page.resume_button()->isEnabled());
        page.wait_for_cache_writes();
        QCOMPARE(cache_file()["active"]["results"].size(), std::size_t(13));
        QCOMPARE(cache_file()["active"]["pending_symbols"][0].get<std::string>(),
                 std::string("S13"));
        page.resume_pending();
        QCOMPARE(page.results.size(), std::size_t(13));
        QCOMPARE(page.pending_count(), std::size_t(12));
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        QCOMPARE(page.status_label()->text(), QString("Full scan completed: 25 stocks"));
    }

    void the_page_opens_with_the_newest_completed_scan() {
        TemporaryDataRoot root;
        write_scans(2, {{{"Symbol", "AAA"}, {"Rank", 2}}, {{"Symbol", "BBB"}, {"Rank", 1}}});
        IndicatorsPage page;
        QCOMPARE(page.table()->rowCount(), 2);
        QCOMPARE(page.results.size(), std::size_t(2));
        // AAA with rank 2 is first in the saved results, so BBB on top shows that the page sorts
        // the rows it loads.
        QCOMPARE(page.table()->item(0, 1)->text(), QString("BBB"));  // sorted by rank
        QCOMPARE(page.completed_badge()->text(), QString("Completed: 2"));
        QCOMPARE(page.last_scan_label()->text(), QString("Last scan: 2026-03-02 10:05:00"));
    }

    void loaded_scan_cells_colours_and_filters() {
        TemporaryDataRoot root;
        // The four results cover values that are null, keys that are absent and real zeros, which
        // must not be mixed up. ZERO has null for its ADX and a true RSI of 0, NONE has a null RSI
        // and no score at all, and BOTH has no ADX key.
        const std::vector<ordered_json> results = {
            {{"Rank", 1},
             {"Symbol", "ZERO"},
             {"RSI", "0.0"},
             {"RSI Value", 0.0},
             {"Smart RSI Score", 60},
             {"Smart RSI Signal", "RSI WATCH"},
             {"HM Signal", "BEARISH CONFIRMATION"},
             {"HM Bars", 23},
             {"ADX", nullptr},
             {"+DI", nullptr},
             {"-DI", nullptr},
             {"ATR %", nullptr},
             {"Combined Confirmation", "WEAK TREND — WAIT"}},
            {{"Rank", 2},
             {"Symbol", "NONE"},
             {"RSI", "--"},
             {"RSI Value", nullptr},
             {"HM Signal", "EARLY RECOVERY"},
             {"ADX", 31.5},
             {"Combined Confirmation", "MIXED — WAIT"}},
            {{"Rank", 3},
             {"Symbol", "MID"},
             {"RSI Value", 50.0},
             {"Smart RSI Score", 40},
             {"HM Signal", "OVERBOUGHT CAUTION"},
             {"ADX", 12.0},
             {"Combined Confirmation", "STRONG MOMENTUM CONFIRMED"}},
            {{"Rank", 4},
             {"Symbol", "BOTH"},
             {"RSI Value", 80.0},
             {"HM Signal", "BULLISH CROSSOVER"},
             {"Combined Confirmation", "EARLY RECOVERY • CAUTION"}}};
        write_scans(1, results);
        IndicatorsPage page;
        page.load_last_scan();
        QCOMPARE(page.status_label()->text(), QString("Loaded the most recent saved scan"));
        QCOMPARE(page.completed_badge()->text(), QString("Completed: 4"));
        QCOMPARE(page.last_scan_label()->text(), QString("Last scan: 2026-03-01 10:05:00"));
        QTableWidget* table = page.table();
        QCOMPARE(table->columnCount(), 24);
        QCOMPARE(table->horizontalHeaderItem(23)->text(), QString("Combined Confirmation"));
        // At least its own width, wider where its longest verdict needs it.
        QVERIFY(table->columnWidth(15) >= 145);

        const int zero = row_of(table, "ZERO");
        const int none = row_of(table, "NONE");
        const int mid = row_of(table, "MID");
        const int both = row_of(table, "BOTH");
        // A null reads as "--" and not as 0, so a missing reading cannot be taken for a measured
        // zero.
        for (int column : {18, 19, 20, 22})
            QCOMPARE(table->item(zero, column)->text(), QString("--"));
        QCOMPARE(table->item(zero, 17)->text(), QString("23/32"));
        // NONE has no "HM Bars" and so counts as 0 of 32, while ZERO above shows its 23. Its
        // missing score in column 6 likewise reads 0 and not "--".
        QCOMPARE(table->item(none, 17)->text(), QString("0/32"));
        QCOMPARE(table->item(none, 6)->text(), QString("0"));
        QCOMPARE(table->item(none, 18)->text(), QString("31.5"));
        QCOMPARE(table->item(mid, 18)->text(), QString("12.0"));
        QCOMPARE(table->item(zero, 18)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));

        const QColor green("#22c55e"), red("#ef4444");
        // A score of 60 is green and one of 40 is not, so the limit lies above 40 and no higher
        // than 60.
        QCOMPARE(table->item(zero, 6)->foreground().color(), green);   // score 60
        QVERIFY(table->item(mid, 6)->foreground().color() != green);   // score 40
        QCOMPARE(table->item(zero, 15)->foreground().color(), red);    // bearish
        QCOMPARE(table->item(none, 15)->foreground().color(), green);  // recovery
        QCOMPARE(table->item(mid, 15)->foreground().color(), red);     // caution
        QCOMPARE(table->item(mid, 23)->foreground().color(), green);   // strong
        // The verdict "EARLY RECOVERY • CAUTION" holds a word for each colour. Testing for green
        // first would paint a warning as good news.
        QCOMPARE(table->item(both, 23)->foreground().color(), red);    // red wins in the verdict

        // ADX sorts with "--" as 0: ZERO first ascending.
        table->sortItems(18, Qt::AscendingOrder);
        // The "--" must have a place among the numbers for the sort to work; NONE, with the
        // highest ADX of 31.5, comes last.
        QCOMPARE(table->item(0, 1)->text(), QString("ZERO"));
        QCOMPARE(table->item(3, 1)->text(), QString("NONE"));

        // The name has to match an entry exactly: findText gives -1 for an unknown one, and
        // setting that index clears the choice. Changing the index is what makes the page filter
        // its rows.
        const auto filter = [&](const QString& name) {
            page.filter_box()->setCurrentIndex(page.filter_box()->findText(name));
            return shown_symbols(table);
        };
        // ZERO's RSI of 0.0 is a real value and counts as oversold. NONE's null must not be read
        // as 0, or it would be listed here too.
        QCOMPARE(filter("Oversold RSI"), QStringList({"ZERO"}));
        // Any verdict with "WAIT" belongs here, so "WEAK TREND — WAIT" is found as well as "MIXED
        // — WAIT".
        QCOMPARE(filter("Mixed / Wait"), QStringList({"NONE", "ZERO"}));
        QCOMPARE(filter("Near RSI 50"), QStringList({"MID"}));
        // "EARLY RECOVERY" counts as bullish beside "BULLISH CROSSOVER", so NONE is listed
        // together with BOTH.
        QCOMPARE(filter("Bullish Hilega-Milega"), QStringList({"BOTH", "NONE"}));
        QCOMPARE(filter("All Results"), QStringList({"BOTH", "MID", "NONE", "ZERO"}));
        // The spaces are trimmed and case does not matter, so the search is for an O. MID stays
        // hidden although its verdict "STRONG MOMENTUM CONFIRMED" has one, so verdicts are not
        // searched.
        page.search_field()->setText(" o ");
        QCOMPARE(shown_symbols(table), QStringList({"BOTH", "NONE", "ZERO"}));

        QSignalSpy opened(&page, &IndicatorsPage::stock_chart_requested);
        // The signal is sent directly, without a mouse. The table has been sorted since it was
        // loaded, so the row is looked up again, and the page must take the symbol from the row as
        // it now stands.
        emit table->cellDoubleClicked(row_of(table, "MID"), 4);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), QString("MID"));
    }

    void the_remembered_sort_applies_when_a_scan_finishes() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        // The scan has to outlast the opening of the window and the click, so the market is large
        // enough to keep it running meanwhile.
        page.update_market(market_of(200));
        page.start_scan();
        tick(page, 2);
        // A click on the heading while rows are still coming in is remembered for the end.
        QHeaderView* header = page.table()->horizontalHeader();
        page.resize(1200, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The click goes to the header's viewport, which receives its mouse events, and lands 10
        // pixels inside the first section, away from the edge where a drag would resize it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        // Had the scan ended by now, the unsorted first row expected below would prove nothing.
        QVERIFY(page.scanning());
        // The rows were in ascending rank, so one click on that same heading turns the order
        // round.
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(page.table()->item(0, 1)->text(), QString("S00"));  // not sorted yet
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        // Rank 200 belongs to S199. The sort must compare numbers: as text, rank 99 would come
        // before 200.
        QCOMPARE(page.table()->item(0, 1)->text(), QString("S199"));
        QCOMPARE(page.table()->item(199, 1)->text(), QString("S00"));
    }

    void loading_during_a_scan_stops_it_and_leaves_it_resumable() {
        TemporaryDataRoot root;
        write_scans(1, {{{"Symbol", "OLD"}}});
        IndicatorsPage page;
        page.update_market(market_of(25));
        page.start_scan();
        tick(page, 12);
        page.load_last_scan();
        QVERIFY(!page.scanning());
        // The loaded scan replaces what was on the page; the 12 results of the stopped scan are
        // kept for the resume below.
        QCOMPARE(page.results.size(), std::size_t(1));
        QCOMPARE(page.table()->rowCount(), 1);
        page.resume_pending();
        // The save at ten would give back 10 results. Getting 12, with 25 - 12 = 13 pending, shows
        // that loading saves the whole state before it replaces the results.
        QCOMPARE(page.results.size(), std::size_t(12));  // stopped as by its button
        QCOMPARE(page.pending_count(), std::size_t(13));
    }

    void index_card_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("colour");
        QTest::newRow("fall") << -0.5 << "Change: -0.50%"
                              << "#ef4444";
        // A change of exactly zero is treated as a rise: it gets a plus sign and the green colour.
        QTest::newRow("flat") << 0.0 << "Change: +0.00%"
                              << "#22c55e";
        QTest::newRow("rise") << 1.234 << "Change: +1.23%"
                              << "#22c55e";
    }
    void index_card() {
        QFETCH(double, percent);
        QFETCH(QString, change);
        QFETCH(QString, colour);
        TemporaryDataRoot root;
        IndicatorsPage page;
        // The value 112345.678 is shown with a comma for thousands and two decimals, as
        // 112,345.68. With no stored bars the other badges can only say that data is still
        // building.
        page.update_index(
            IndexReading{{"name", "KSE-100"}, {"current", 112345.678}, {"percent", percent}});
        QCOMPARE(page.index_current_badge()->text(), QString("Current: 112,345.68"));
        QCOMPARE(page.index_change_badge()->text(), change);
        QVERIFY(page.index_change_badge()->styleSheet().contains(colour));
        QCOMPARE(page.index_rsi_badge()->text(), QString("Smart RSI: -- • BUILDING"));
        QCOMPARE(page.index_adx_badge()->text(), QString("ADX: -- • BUILDING"));
        QCOMPARE(page.index_verdict_badge()->text(), QString("BUILDING DATA"));
        QCOMPARE(page.index_history_label()->text(), QString("History: 0/32 bars"));

        // An empty reading means the index could not be had. Only the current value turns to
        // "offline"; the change and the last good reading stay as they were.
        page.update_index(IndexReading());
        QCOMPARE(page.index_current_badge()->text(), QString("Current: offline"));
        QCOMPARE(page.index_change_badge()->text(), change);
        QCOMPARE(page.index_reading()["percent"].get<double>(), percent);
    }

    void index_history_counts_stored_bars() {
        TemporaryDataRoot root;
        std::vector<OhlcvRecord> records;
        QDate day(2025, 6, 2);
        // The days follow one another without a gap, weekends included, and each close is one
        // higher than the last, from 101 to 300. So steady a rise is what makes the trend bullish
        // below.
        for (int k = 0; k < 200; ++k, day = day.addDays(1))
            records.push_back({{"Symbol", "KSE100"},
                               {"Date", day.toString(Qt::ISODate).toStdString()},
                               {"Open", 100.0 + k},
                               {"High", 102.0 + k},
                               {"Low", 99.0 + k},
                               {"Close", 101.0 + k},
                               {"Volume", 1000}});
        import_ohlcv_rows(records, app_paths().MARKET_HISTORY_DB_FILE, app_paths().HISTORY_DB_FILE);
        IndicatorsPage page;
        // The bars are stored under "KSE100" and the reading here gives no name, so the card finds
        // its history without one.
        page.update_index(IndexReading{{"current", 140.0}, {"percent", 0.7}});
        // All 200 stored bars, not the 160 the ADX reads.
        QCOMPARE(page.index_history_label()->text(), QString("History: 200 bars • Ready"));
        QVERIFY(page.index_adx_badge()->text().contains("BULLISH"));
    }

    void a_csv_with_the_wrong_columns_fails_in_a_box() {
        TemporaryDataRoot root;
        const fs::path csv = root.path() / "bad.csv";
        write_file_bytes(csv, "Ticker,When,Price\nLUCK,2026-03-02,10\n");
        IndicatorsPage page;
        page.set_file_chooser([&](QWidget*, const QString& caption, const QString& filter) {
            // QCOMPARE leaves its function with a plain return when it fails, which does not
            // compile in a lambda that returns a QString. The inner lambda returns nothing, so a
            // failed check leaves only that one and the path is still returned.
            [&] {
                QCOMPARE(caption, QString("Import Historical Daily OHLCV"));
                QCOMPARE(filter, QString("CSV Files (*.csv)"));
            }();
            return QString::fromStdString(csv.string());
        });
        page.import_csv();
        // The button is locked as soon as the import starts, so a second import cannot be started
        // over the first.
        QVERIFY(!page.import_button()->isEnabled());
        QCOMPARE(page.status_label()->text(), QString("Importing historical candles…"));
        QMessageBox* box = wait_for_box(&page, "Historical Import Failed");
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString::fromUtf8(CSV_COLUMNS_MESSAGE));
        QCOMPARE(page.status_label()->text(), QString("Historical import failed"));
        // The button is freed when the worker's thread has ended, which can be later than the box,
        // so this is waited for and not checked at once.
        QVERIFY(wait_until([&] { return page.import_button()->isEnabled(); }));
        box->done(QMessageBox::Ok);
    }

    void a_csv_import_reports_its_counts() {
        TemporaryDataRoot root;
        const fs::path csv = root.path() / "good.csv";
        // The second row has a high of 9 under a low of 11 and is refused, which gives one candle
        // imported and one row skipped. A bad row does not stop the rest of the file.
        write_file_bytes(
            csv,
            "Symbol,Date,Open,High,Low,Close,Volume\nLUCK,2026-03-02,10,11,9,10.5,100\n"
            "LUCK,2026-03-03,10,9,11,10.5,100\n");
        IndicatorsPage page;
        page.set_file_chooser([&](QWidget*, const QString&, const QString&) {
            return QString::fromStdString(csv.string());
        });
        page.import_csv();
        QMessageBox* box = wait_for_box(&page, "Historical Intelligence Ready");
        QVERIFY(box != nullptr);
        QVERIFY(box->text().startsWith("Imported/updated: 1\nSkipped invalid rows: 1\n\n"));
        QCOMPARE(page.status_label()->text(),
                 QString("Historical data ready • 1 candles imported"));
        QVERIFY(!page.scanning());  // no scan starts by itself
        box->done(QMessageBox::Ok);
    }

    void a_scan_of_the_stand_in_market_survives_a_restart() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "7", "--symbols", "30"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        ScopedPortalUrl url(sim.base_url());
        // A history built over a few refreshes, and imported daily candles of the last 40 weekdays.
        MarketFrame market;
        // Each round saves what it fetched and then steps the portal, so market ends up as the
        // rows of the third fetch, the same ones that were saved last.
        for (int refresh = 0; refresh < 3; ++refresh) {
            market = get_market_watch(500);
            save_history_snapshot(market);
            sim.step();
        }
        // The test scans 12 stocks and expects some to be left over, so a market that is too small
        // would make the later counts meaningless.
        QVERIFY(market.size() >= 15);
        std::vector<OhlcvRecord> candles;
        std::vector<QDate> days;
        // Walks back from yesterday until 40 weekdays are found. Weekend days move the date but do
        // not count, and inserting at the front leaves the list oldest first.
        for (QDate day = QDate::currentDate().addDays(-1); days.size() < 40; day = day.addDays(-1))
            if (day.dayOfWeek() <= 5)
                days.insert(days.begin(), day);
        for (const MarketRow& row : market) {
            double close = 50.0;
            int k = 0;
            for (const QDate& day : days) {
                // One fall of 2 percent is followed by two rises of 1.5 percent, about 1 percent
                // up over three days (0.98 × 1.015 × 1.015 ≈ 1.0096). The series thus has both
                // gains and losses while the first close, from 50, is 49.
                close *= (k++ % 3 == 0) ? 0.98 : 1.015;
                candles.push_back({{"Symbol", row["Symbol"]},
                                   {"Date", day.toString(Qt::ISODate).toStdString()},
                                   {"Open", close},
                                   {"High", close * 1.01},
                                   {"Low", close * 0.99},
                                   {"Close", close},
                                   {"Volume", 1000}});
            }
        }
        import_ohlcv_rows(candles);
        {
            IndicatorsPage page;
            page.update_market(market);
            page.start_scan();
            tick(page, 12);
            // The table shows all 12 results, but the file has those of the save at ten, so the
            // next page finds the market's size less 10 still pending.
            QCOMPARE(page.table()->rowCount(), 12);
        }
        IndicatorsPage page;
        QCOMPARE(page.resume_button()->text(),
                 QStringLiteral("↻ Resume Pending (%1)").arg(market.size() - 10));
        page.update_market(market);
        page.resume_pending();
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        QCOMPARE(page.results.size(), market.size());
        QCOMPARE(page.table()->rowCount(), static_cast<int>(market.size()));
        for (const ScanResult& result : page.results) {
            // The refreshes saved price history as well. With daily candles stored for each stock,
            // the RSI must be taken from their closes, in the resumed results as in the new ones.
            QCOMPARE(result["RSI Source"].get<std::string>(), std::string("DAILY CLOSE"));
            QVERIFY(result["RSI Value"].is_number());
            QVERIFY(result["ADX"].is_number());
            QVERIFY(!result["Company Name"].get<std::string>().empty());
        }
        QCOMPARE(page.status_label()->text(),
                 QStringLiteral("Full scan completed: %1 stocks").arg(market.size()));
    }

    void an_update_during_a_scan_pauses_it_and_a_success_rescans() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "7", "--symbols", "5"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        ScopedPortalUrl url(sim.base_url());
        IndicatorsPage page;
        QString asked;
        page.set_question(
            [&](const QString& title, const QString& text, std::function<void(bool)> answer) {
                asked = title + "|" + text;
                answer(true);
            });
        // The update treats "HBL" and "hbl" as one stock and asks about 3, while the scan takes
        // the market's 4 rows as they are.
        page.update_market(market_of_symbols({"HBL", "MCB", "BAFL", "hbl"}));
        page.start_scan();
        tick(page, 1);
        page.update_daily_data();
        QVERIFY(
            asked.startsWith("Update Official PSX Daily Data|Download missing/recent daily candles "
                             "for 3 live PSX stocks?\n\n"));
        QVERIFY(page.update_running());
        QVERIFY(!page.scanning());
        // One of the four rows was scanned before the update, so three wait. The scan is paused
        // here, not finished.
        QCOMPARE(page.pending_count(), std::size_t(3));
        for (QPushButton* button : {page.scan_button(), page.resume_button(), page.load_button(),
                                    page.import_button(), page.update_button()})
            QVERIFY(!button->isEnabled());
        QCOMPARE(page.status_label()->text(), QString("Starting PSX daily update for 3 stocks…"));
        page.resume_pending();  // disabled while the update runs
        QVERIFY(!page.scanning());

        // A second request while it runs.
        page.update_daily_data();
        // The second request ends in this box and starts no other update; the one already running
        // goes on behind it.
        QMessageBox* running = wait_for_box(&page, "Daily Data Update");
        QVERIFY(running != nullptr);
        QCOMPARE(running->text(), QString("A historical update is already running."));
        running->done(QMessageBox::Ok);

        QMessageBox* box = wait_for_box(&page, "PSX Daily Intelligence Updated");
        QVERIFY(box != nullptr);
        QVERIFY2(box->text().startsWith("Market symbols checked: 3\nImported/updated candles: "),
                 qPrintable(box->text()));
        QVERIFY(page.status_label()->text().startsWith("Daily data updated • "));
        QCOMPARE(page.progress_bar()->value(), 100);
        QVERIFY(!page.scanning());  // the new scan waits for the box
        // The buttons come back while the box is still open, so the end of the update does not
        // depend on the box being closed.
        QVERIFY(wait_until([&] { return page.update_button()->isEnabled(); }));
        box->done(QMessageBox::Ok);
        // After the box closes, scanning() may still be false because the new scan has not begun.
        // Asking also for one completed scan keeps the wait from ending too early.
        QVERIFY(
            wait_until([&] { return !page.scanning() && page.scan_cache().scans.size() == 1; }));
        // Had the paused scan gone on instead, its old result from before the download would be
        // among these.
        QCOMPARE(page.results.size(), std::size_t(4));  // a fresh scan of the whole market list
        // A stock with too few downloaded candles has no ADX yet, so a count of trend bars above
        // zero is accepted as the sign that its candles were read.
        QVERIFY(page.results[0]["ADX"].is_number() || page.results[0]["Trend Bars"].get<int>() > 0);
    }

    void a_failed_update_leaves_the_scan_resumable() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "7", "--symbols", "5"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        ScopedPortalUrl url(sim.base_url());
        IndicatorsPage page;
        answer_yes(page);
        page.update_market(market_of(15));
        page.start_scan();
        tick(page, 11);
        // The candle database cannot be opened: the job fails outside the downloads.
        fs::create_directories(app_paths().MARKET_HISTORY_DB_FILE);
        // With a folder in place of the database file, the failure comes from the storage and not
        // from one stock's download, so the whole job ends with the failure box.
        page.update_daily_data();
        QMessageBox* box = wait_for_box(&page, "Daily Data Update Failed");
        QVERIFY(box != nullptr);
        QCOMPARE(page.status_label()->text(), QString("PSX daily data update failed"));
        box->done(QMessageBox::Ok);
        QVERIFY(wait_until([&] { return page.resume_button()->isEnabled(); }));
        QVERIFY(!page.scanning());
        // The folder must go before the resume so that the database can be opened again; remove
        // works here because the folder is empty.
        fs::remove(app_paths().MARKET_HISTORY_DB_FILE);
        page.resume_pending();
        // Eleven were scanned, but pausing for an update does not save as the stop button does.
        // The resume starts from the save at ten, and the eleventh stock is scanned again: 10
        // done, 5 pending.
        QCOMPARE(page.results.size(), std::size_t(10));  // from the last save
        QCOMPARE(page.pending_count(), std::size_t(5));
        QVERIFY(wait_until([&] { return !page.scanning(); }));
        QCOMPARE(page.results.size(), std::size_t(15));
    }

    void a_close_during_an_update_shows_no_box_and_starts_no_scan() {
        TemporaryDataRoot root;
        // Each historical request is held back by 400 ms, so the update is still at work when the
        // test interrupts it.
        PortalSimProcess sim(
            {"--seed", "7", "--symbols", "5", "--fault", "/historical:delay_ms=400"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        ScopedPortalUrl url(sim.base_url());
        IndicatorsPage page;
        answer_yes(page);
        page.update_market(market_of_symbols({"BAFL", "HBL", "MCB", "MEBL"}));
        page.update_daily_data();
        QThread* thread = page.history_thread();
        QVERIFY(thread != nullptr);
        // Waits for the first progress text, so the interruption reaches a worker that is already
        // downloading and not one that has yet to start.
        QVERIFY(wait_until(
            [&] { return page.status_label()->text().startsWith("PSX daily data • "); }));
        // What the window's close does.
        thread->requestInterruption();
        // The interruption request asks the worker to stop and quit() ends its event loop; both
        // are needed before the wait. While wait() blocks this thread, the worker's queued results
        // are not delivered, so they reach the page afterwards.
        thread->quit();
        QVERIFY(thread->wait(5000));
        QVERIFY(wait_until([&] { return !page.update_running(); }));
        // Gives a late box or a scan started by a timer the time to appear; without it the checks
        // below could pass too soon.
        QTest::qWait(50);
        QVERIFY(visible_boxes(&page).isEmpty());
        QVERIFY(!page.scanning());
        QVERIFY(page.status_label()->text().startsWith("PSX daily update stopped"));
    }

    void an_update_without_market_rows_asks_to_wait() {
        TemporaryDataRoot root;
        IndicatorsPage page;
        bool asked = false;
        page.set_question(
            [&](const QString&, const QString&, std::function<void(bool)>) { asked = true; });
        page.update_daily_data();
        QMessageBox* box = wait_for_box(&page, "Daily Data Update");
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString("Wait for the first market refresh, then try again."));
        // With no market rows there is nothing to download, so the page must give its notice
        // before it puts the question.
        QVERIFY(!asked);
        box->done(QMessageBox::Ok);
    }

    void an_index_download_before_any_reading_keeps_the_card() {
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "7", "--symbols", "5"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        ScopedPortalUrl url(sim.base_url());
        IndicatorsPage page;
        // The lambda holds this by reference, so changing it later changes the answer to the next
        // question without setting a new one.
        bool asked_no = true;
        page.set_question(
            [&](const QString& title, const QString&, std::function<void(bool)> answer) {
                QCOMPARE(title, QString("Download Official KSE-100 History"));
                answer(!asked_no);
            });
        page.download_index_history();
        // After a "No" the page must be free to ask again, which the second call relies on.
        QVERIFY(!page.index_download_running());  // "No" stops there
        asked_no = false;
        page.download_index_history();
        QVERIFY(!page.index_download_button()->isEnabled());
        QVERIFY(page.index_history_thread() != nullptr);
        QMessageBox* box = wait_for_box(&page, "KSE-100 Historical Intelligence Ready");
        QVERIFY(box != nullptr);
        // The download alone gives no live value, so the card keeps its "--" although bars are now
        // stored.
        QCOMPARE(page.index_current_badge()->text(), QString("Current: --"));
        QVERIFY2(page.status_label()->text().startsWith("KSE-100 ready • "),
                 qPrintable(page.status_label()->text()));
        QVERIFY(!page.status_label()->text().startsWith("KSE-100 ready • 0 "));
        QVERIFY(box->text().contains("Stored KSE-100 bars: "));
        box->done(QMessageBox::Ok);
        // The second download below needs the first one to be fully over, and the button is freed
        // only then.
        QVERIFY(wait_until([&] { return page.index_download_button()->isEnabled(); }));

        // With a reading seen, the next download refreshes the card from the stored series.
        page.update_index(IndexReading{{"current", 170000.0}, {"percent", 0.2}});
        page.download_index_history();
        // The first box has the same title but is closed by now, and wait_for_box passes over
        // boxes that are not visible.
        box = wait_for_box(&page, "KSE-100 Historical Intelligence Ready");
        QVERIFY(box != nullptr);
        // One count of stored bars in the card, the status and the box.
        const QString bars = page.status_label()->text().section(' ', 3, 3);
        // Split at its spaces, "KSE-100 ready • N daily bars" has the number as its fourth part,
        // index 3. A change in the status wording would make toInt() give 0 and fail here.
        QVERIFY(bars.toInt() > 0);
        QCOMPARE(page.status_label()->text(),
                 QStringLiteral("KSE-100 ready • %1 daily bars").arg(bars));
        QCOMPARE(page.index_history_label()->text(),
                 QStringLiteral("History: %1 bars • Ready").arg(bars));
        // The line break after the number makes the match exact; without it a count of 12 would
        // also be found in 120.
        QVERIFY(box->text().contains(QStringLiteral("Stored KSE-100 bars: %1\n").arg(bars)));
        box->done(QMessageBox::Ok);
    }
};

// Gives the program a main() with a QApplication, which widgets need, and runs the private slots
// as tests. The class is declared in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestIndicatorsPage)
#include "test_indicators_page.moc"
