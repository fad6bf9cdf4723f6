// The companion downloader as a user runs it: the built program started with QProcess against
// the stand-in portal or a loopback portal built here, its output, exit codes and file bytes.

#include "loopback_server.h"
#include "portal_sim_process.h"
#include "test_support.h"

#include "cli/ohlcv_csv.h"
#include "core/csv.h"
#include "storage/daily_candle_store.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What one run of the tool left behind. exit_code stays -1 when the tool did not start, did not
// finish in time or crashed, so it cannot be mistaken for the 0, 1 or 2 the tests expect.
struct ToolRun {
    int exit_code = -1;
    QStringList lines;  // standard output, one entry per line
    QString err;
};

// Runs the downloader in `folder` with the portal address `portal` (a closed port unless told).
ToolRun run_tool(const QStringList& arguments, const QString& folder,
                 const QString& portal = closed_portal_url()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment only; the test process keeps its own portal address.
    env.insert(QStringLiteral("VIRELLAN_PORTAL_URL"), portal);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(DOWNLOAD_TOOL_PATH), arguments);
    ToolRun run;
    // A start that fails and a run that takes over 90 s end the same way: the child is killed and
    // waited for, and the reason goes into err with exit_code still -1.
    if (!process.waitForStarted(10000) || !process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = QStringLiteral("the tool did not finish: ") + process.errorString();
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Only the final line break goes, so blank lines inside the output keep their index. A tool
    // that prints nothing gives a list with one empty string, not an empty list.
    if (out.endsWith('\n'))
        out.chop(1);
    run.lines = out.split('\n');
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString iso(const QDate& day) {
    return day.toString(Qt::ISODate);
}

// A loopback portal whose month pages hold the rows `rows_for(symbol, day)` gives for each day
// of the month asked for; it remembers each (symbol, year, month) asked.
class FixturePortal {
public:
    using Rows =
        std::function<std::vector<std::vector<std::string>>(const std::string&, const QDate&)>;

    // The handler is registered before the server starts. It runs on the server's threads while
    // the test waits in run_tool(), so rows_for is called there too and should only read what it
    // has captured.
    explicit FixturePortal(Rows rows_for) : _rows_for(std::move(rows_for)) {
        _server.server().Post("/historical", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
            const std::string symbol = req.get_param_value("symbol");
            const int year = std::atoi(req.get_param_value("year").c_str());
            const int month = std::atoi(req.get_param_value("month").c_str());
            {
                // Held just for the record, which asked() reads from the test's thread; the page
                // is built outside the lock.
                std::lock_guard lock(_mutex);
                _asked.emplace_back(symbol, year, month);
            }
            std::vector<std::vector<std::string>> rows;
            // The loop below starts at the last day of the month, found as the day before the next
            // month's first: for February 2026 it runs from the 28th down to the 1st.
            const QDate first(year, month, 1);
            // Newest first, as the portal lists them.
            for (QDate day = first.addMonths(1).addDays(-1); day >= first; day = day.addDays(-1)) {
                // One day may give several rows, which keep their order on the page. The callback
                // gives the cells without a date, and the date is put in front here.
                for (auto cells : _rows_for(symbol, day)) {
                    cells.insert(cells.begin(), portal_date(day));
                    rows.push_back(std::move(cells));
                }
            }
            res.set_content(month_table_page(rows), "text/html; charset=utf-8");
        });
        QVERIFY(_server.start());
    }

    QString url() const { return QString::fromStdString(_server.base_url()); }

    std::vector<std::tuple<std::string, int, int>> asked() {
        std::lock_guard lock(_mutex);
        return _asked;
    }

private:
    Rows _rows_for;
    LoopbackServer _server;
    std::mutex _mutex;
    std::vector<std::tuple<std::string, int, int>> _asked;
};

// The calendar months from..to, as a user would count them on a calendar.
std::vector<std::pair<int, int>> calendar_months(const QDate& from, const QDate& to) {
    std::vector<std::pair<int, int>> months;
    // Steps day by day and notes a month when it differs from the last one noted: 2026-01-30 to
    // 2026-03-01 gives January, February and March. A start after the end gives an empty list.
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        const std::pair<int, int> ym{d.year(), d.month()};
        if (months.empty() || months.back() != ym)
            months.push_back(ym);
    }
    return months;
}

const char* const SIM_SEED = "5";

}  // namespace

// Checks the downloader on two levels: direct calls to the program's functions for price text,
// symbol lists and CSV rows, and runs of the built tool through run_tool(). QtTest runs each
// private slot as a test and, where a slot of the same name ending in _data exists, calls that
// first for its rows. Each tool run gets its own temporary folder, so a file found there was made
// by that run or put there by the test. The tests that need particular rows build a FixturePortal;
// those that need a symbol directory or faults start a PortalSimProcess.
class TestDownloadCli : public QObject {
    Q_OBJECT

private slots:
    void price_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one decimal") << 101.5 << "101.5";
        QTest::newRow("whole price keeps a point") << 99.0 << "99.0";
        QTest::newRow("paisa") << 1234.56 << "1234.56";
        // The sum is not the double nearest to 0.3, so all seventeen digits are needed to tell the
        // two apart.
        QTest::newRow("binary sum, shortest exact") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("small, no exponent") << 0.0001 << "0.0001";
        // 1e22 is exact as a double, so the written-out digits are its true value.
        QTest::newRow("large, no exponent") << 1e22 << "10000000000000000000000.0";
        QTest::newRow("negative") << -0.5 << "-0.5";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void price_text() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        // The leading :: reaches the program's function; without it the name would mean this test
        // slot.
        const std::string text = ::price_text(value);
        QCOMPARE(QString::fromStdString(text), expected);
        QCOMPARE(std::stod(text), value);
    }

    void symbol_list_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The spaces are trimmed, the blank entry vanishes, both "hbl" become one "HBL", and FFC
        // comes first because the result is sorted and not in input order.
        QTest::newRow("blank, repeat, case") << " hbl, ,FFC,hbl" << QStringList{"FFC", "HBL"};
        QTest::newRow("commas only") << ",, ," << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one") << "psO" << QStringList{"PSO"};
    }
    void symbol_list() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const auto& symbol : parse_symbol_list(text.toStdString()))
            got << QString::fromStdString(symbol);
        QCOMPARE(got, expected);
    }

    void csv_rows_are_ordered_by_symbol_then_date() {
        // The volumes 3, 2 and 1 tag the records in the order they are passed in, which lets the
        // checks below tell the two HBL rows apart.
        auto record = [](const char* symbol, const char* date, long long volume) {
            return OhlcvRecord{{"Symbol", symbol}, {"Date", date}, {"Open", 1.0},     {"High", 2.0},
                               {"Low", 0.5},       {"Close", 1.5}, {"Volume", volume}};
        };
        const auto rows =
            ohlcv_csv_rows({record("PSO", "2026-03-02", 3), record("HBL", "2026-03-02", 2),
                            record("HBL", "2026-02-27", 1)});
        // Three records and the heading row.
        QCOMPARE(rows.size(), std::size_t(4));
        QCOMPARE(rows[0], OHLCV_CSV_HEADER);
        QCOMPARE(rows[1], (CsvRow{"HBL", "2026-02-27", "1.0", "2.0", "0.5", "1.5", "1"}));
        // The HBL record of 2 March was given before that of 27 February but must come after it.
        QCOMPARE(rows[2][6], std::string("2"));
        QCOMPARE(rows[3][0], std::string("PSO"));
    }

    void help_lists_every_option() {
        QTemporaryDir folder;
        // The portal address is a closed port here, so the help has to come without any portal
        // answering.
        const ToolRun run = run_tool({"--help"}, folder.path());
        QCOMPARE(run.exit_code, 0);
        const QString help = run.lines.join('\n');
        for (const char* text :
             {"Download official daily PSX history for Kestrovane",
              "Comma-separated symbols, e.g. HBL,FFC,PSO", "Download all non-debt PSX symbols",
              "Calendar-day lookback (default: 120)", "Output CSV filename"}) {
            QVERIFY2(help.contains(text), text);
        }
    }

    void option_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("neither --symbols nor --all")
            << QStringList{} << "one of the arguments --symbols --all is required";
        QTest::newRow("both") << QStringList{"--all", "--symbols", "HBL"} << "not allowed with";
        QTest::newRow("--days not a number")
            << QStringList{"--all", "--days", "ten"} << "invalid int value: 'ten'";
        // Where only the option's name is expected, the rest of the message is left open.
        QTest::newRow("--days without a value") << QStringList{"--all", "--days"} << "--days";
        // 40000 days are about 109 years.
        QTest::newRow("--days beyond a century")
            << QStringList{"--all", "--days", "40000"} << "--days";
        QTest::newRow("unknown option") << QStringList{"--all", "--everything"} << "everything";
        QTest::newRow("stray argument")
            << QStringList{"--all", "HBL"} << "unrecognized arguments: HBL";
        QTest::newRow("empty output name") << QStringList{"--all", "--output", ""} << "--output";
    }
    void option_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        const ToolRun run = run_tool(arguments, folder.path());
        // Wrong options end in 2, apart from the 1 that the failed downloads further down end in.
        QCOMPARE(run.exit_code, 2);
        QVERIFY2(run.err.contains("Usage:"), qPrintable(run.err));
        QVERIFY2(run.err.contains(problem), qPrintable(run.err));
        QCOMPARE(run.lines, QStringList{QString()});  // nothing on standard output
        // The error has to come before any output file is made, even for rows that are otherwise a
        // valid --all run.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // The file byte for byte: byte-order mark, CRLF, symbols sorted, dates ascending, one row per
    // date, prices in their shortest exact form with a point, thousands separators gone.
    void writes_the_exact_csv_bytes() {
        // The dates hang on today because the tool's window ends on the current day. --days 10 is
        // raised to 45, so the row 40 days back is inside the window, while the one 50 days back
        // is outside and must not reach the file, even when its month is asked for.
        const QDate today = QDate::currentDate();
        const QDate recent = today.addDays(-1), older = today.addDays(-40),
                    too_old = today.addDays(-50);
        FixturePortal portal([&](const std::string& symbol,
                                 const QDate& day) -> std::vector<std::vector<std::string>> {
            if (symbol == "HBL" && (day == recent || day == older || day == too_old))
                return {{"1,234.50", "1,300.00", "1,200.25", "1,250.12", "1,234,567"}};
            // Two rows for one date: the later one on the page has to win, so PSO ends up with
            // close 100.5 and volume 600 and counts as one row.
            if (symbol == "PSO" && day == recent)
                return {{"99.00", "101.00", "98.50", "100.00", "500"},
                        {"99.00", "101.00", "98.50", "100.50", "600"}};
            return {};
        });
        QTemporaryDir folder;
        const QString output = folder.filePath("nested/out.csv");
        QVERIFY(QDir().mkpath(folder.filePath("nested")));
        {
            std::ofstream old(output.toStdString(), std::ios::binary);
            old << "an older, longer file that must be replaced whole\n\n\n\n";
        }
        // The symbols are given in mixed case and in reverse order, and the output path is
        // relative, so the run also shows sorting and that the path is taken from the working
        // folder.
        const ToolRun run =
            run_tool({"--symbols", "psO, hbl", "--days", "10", "--output", "nested/out.csv"},
                     folder.path(), portal.url());
        QCOMPARE(run.exit_code, 0);
        const QString absolute = QFileInfo(output).absoluteFilePath();
        // HBL has two days in the window and PSO one, hence 3 candles. The empty entry is the
        // blank line before the summary.
        QCOMPARE(run.lines,
                 (QStringList{"Downloading 2 symbols directly from " + portal.url() + ", " +
                                  iso(today.addDays(-45)) + " to " + iso(today) + "...",
                              "[1/2] HBL: 2 rows", "[2/2] PSO: 1 rows", "",
                              "Saved 3 candles for 2 stocks:", absolute}));

        // From the page texts, "1,234.50" becomes 1234.5 and "1,300.00" becomes 1300.0, while the
        // volume "1,234,567" becomes 1234567 with no point.
        const std::string expected =
            std::string("\xEF\xBB\xBF") + "Symbol,Date,Open,High,Low,Close,Volume\r\n" + "HBL," +
            iso(older).toStdString() + ",1234.5,1300.0,1200.25,1250.12,1234567\r\n" + "HBL," +
            iso(recent).toStdString() + ",1234.5,1300.0,1200.25,1250.12,1234567\r\n" + "PSO," +
            iso(recent).toStdString() + ",99.0,101.0,98.5,100.5,600\r\n";
        QCOMPARE(read_file_bytes(output.toStdString()), expected);
        // A temporary file left beside the output would fail here.
        QCOMPARE(QDir(folder.filePath("nested")).entryList(QDir::Files), QStringList{"out.csv"});

        // One request per calendar month of the 45-day window, symbol by symbol.
        std::vector<std::tuple<std::string, int, int>> wanted;
        for (const char* symbol : {"HBL", "PSO"})
            for (const auto& [year, month] : calendar_months(today.addDays(-45), today))
                wanted.emplace_back(symbol, year, month);
        // The order counts as well: all months of HBL from the oldest on, then those of PSO. A
        // repeated or additional request would fail.
        QVERIFY(portal.asked() == wanted);

        // The application's CSV import takes the file as it is.
        TemporaryDataRoot root;
        // The temporary data root is in place by now, so the import does not write to the real
        // data folder.
        QCOMPARE(import_ohlcv_csv(output.toStdString()), (ImportCounts{3, 0}));
        // The close of the second PSO row, the one that won above.
        QCOMPARE(daily_candles("PSO").at(0).close, 100.5);
    }

    void lookback_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("back");
        QTest::newRow("10 is raised to 45") << "10" << 45;
        QTest::newRow("negative is raised to 45") << "-5" << 45;
        QTest::newRow("200 stays") << "200" << 200;
        // An empty text means that --days is left out of the arguments, not passed as empty.
        QTest::newRow("default 120") << "" << 120;
    }
    void lookback() {
        QFETCH(QString, days);
        QFETCH(int, back);
        const QDate today = QDate::currentDate();
        FixturePortal portal(
            [&](const std::string&, const QDate& day) -> std::vector<std::vector<std::string>> {
                // Rows exist only on the two sides of the window's edge: for 45 these are the days
                // 45 and 46 back, and just the first may be counted.
                if (day == today.addDays(-back) || day == today.addDays(-back - 1))
                    return {{"10.00", "11.00", "9.00", "10.50", "100"}};
                return {};
            });
        QTemporaryDir folder;
        QStringList arguments{"--symbols", "HBL"};
        if (!days.isEmpty())
            arguments << "--days" << days;
        const ToolRun run = run_tool(arguments, folder.path(), portal.url());
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.lines.value(0), "Downloading 1 symbols directly from " + portal.url() + ", " +
                                         iso(today.addDays(-back)) + " to " + iso(today) + "...");
        // The first day of the window is in, the day before it is not.
        QCOMPARE(run.lines.value(1), QString("[1/1] HBL: 1 rows"));
        const auto asked = portal.asked();
        // One symbol, so one request per month. When the day before the window falls in an earlier
        // month, that month must not be asked for.
        QCOMPARE(asked.size(), calendar_months(today.addDays(-back), today).size());
        // The default file name, in the working folder.
        QVERIFY(QFileInfo::exists(folder.filePath("PSX_DAILY_OHLCV.csv")));
    }

    // --all against the stand-in portal: every non-debt symbol of the directory, in order.
    void downloads_every_non_debt_symbol() {
        PortalSimProcess sim({"--seed", SIM_SEED, "--step-ms", "0", "--symbols", "100"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // A std::set iterates in sorted order, which is the order the tool's lines are checked
        // against below.
        std::set<std::string> equities, debts;
        // An entry without isDebt counts as an equity.
        for (const auto& entry : nlohmann::json::parse(sim.get("/symbols").body.toStdString())) {
            (entry.value("isDebt", false) ? debts : equities)
                .insert(entry["symbol"].get<std::string>());
        }
        // With no debt symbol in the directory, the test could not show that such symbols are left
        // out.
        QVERIFY(!debts.empty());

        QTemporaryDir folder;
        const ToolRun run = run_tool({"--all", "--days", "45", "--output", "all.csv"},
                                     folder.path(), sim.base_url());
        QCOMPARE(run.exit_code, 0);
        const int n = static_cast<int>(equities.size());
        QVERIFY(run.lines.value(0).startsWith(
            QString("Downloading %1 symbols directly from %2, ").arg(n).arg(sim.base_url())));
        // The opening line, one line per symbol, then the blank line, the summary and the path: 90
        // symbols would give 94 lines. A list of failed symbols would add more, so each download
        // has to succeed.
        QCOMPARE(run.lines.size(), 1 + n + 3);
        long long total = 0;
        int i = 0;
        for (const std::string& symbol : equities) {
            ++i;
            const QString line = run.lines.value(i);
            const QString prefix =
                QString("[%1/%2] %3: ").arg(i).arg(n).arg(QString::fromStdString(symbol));
            QVERIFY2(line.startsWith(prefix) && line.endsWith(" rows"), qPrintable(line));
            // chopped(5) removes " rows", so "[1/90] HBL: 31 rows" leaves "31" after the prefix.
            total += line.mid(prefix.size()).chopped(5).toLongLong();
        }
        QCOMPARE(run.lines.value(n + 2), QString("Saved %1 candles for %2 stocks:")
                                             .arg(QLocale(QLocale::English).toString(total))
                                             .arg(n));

        const auto rows = read_csv_file(folder.filePath("all.csv").toStdString());
        // One row more than the candles, for the heading.
        QCOMPARE(static_cast<long long>(rows.size()), total + 1);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            QVERIFY(!debts.count(rows[r][0]));
            // Column 2 is the opening price, which must have a point even when it is a whole
            // number.
            QVERIFY(rows[r][2].find('.') != std::string::npos);
            // Dates in ISO form sort as text in calendar order, so the strict comparison shows
            // both that they ascend and that none repeats within a symbol.
            if (r > 1 && rows[r][0] == rows[r - 1][0])
                QVERIFY(rows[r - 1][1] < rows[r][1]);
        }
    }

    void directory_failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << "body=notjson"
                                  << "the symbol directory answer is not JSON";
        QTest::newRow("server error") << "status=500"
                                      << "500 Server Error";
        QTest::newRow("cut short") << "body=short"
                                   << "not JSON";
    }
    void directory_failures() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        PortalSimProcess sim({"--seed", SIM_SEED, "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // Set before the tool starts, so its first read of the directory already meets the fault.
        QVERIFY(sim.set_fault("/symbols", fault));
        QTemporaryDir folder;
        const ToolRun run = run_tool({"--all"}, folder.path(), sim.base_url());
        QCOMPARE(run.exit_code, 1);
        // The failure line is all there is: the "Downloading" line must not appear before the
        // directory has been read.
        QCOMPARE(run.lines.size(), 1);
        QVERIFY2(
            run.lines[0].startsWith("Could not load PSX symbols: ") && run.lines[0].contains(error),
            qPrintable(run.lines[0]));
        QVERIFY(QDir(folder.path()).isEmpty());
        // The log has a line per request, so this shows that no month page was asked for once the
        // directory had failed.
        QVERIFY(!sim.log().contains("POST /historical"));
    }

    void every_symbol_failing_writes_nothing() {
        PortalSimProcess sim({"--seed", SIM_SEED, "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // Only the month pages fail. The symbols are named on the command line, so this run does
        // not use --all.
        QVERIFY(sim.set_fault("/historical", "status=503"));
        QTemporaryDir folder;
        {
            std::ofstream old(folder.filePath("PSX_DAILY_OHLCV.csv").toStdString(),
                              std::ios::binary);
            old << "kept";
        }
        // The default window of 120 days touches at least four calendar months, so going on after
        // a failed month would show up as eight or more requests instead of two.
        const ToolRun run = run_tool({"--symbols", "HBL,OGDC"}, folder.path(), sim.base_url());
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.lines.size(), 4);
        QVERIFY2(run.lines[1].startsWith("[1/2] HBL: FAILED \u2014 503 Server Error"),
                 qPrintable(run.lines[1]));
        QVERIFY2(run.lines[2].startsWith("[2/2] OGDC: FAILED \u2014 503 Server Error"),
                 qPrintable(run.lines[2]));
        QCOMPARE(run.lines[3], QString("No data was downloaded."));
        // No retries in the tool, and a failed month stops the symbol at once.
        QCOMPARE(sim.log().count("POST /historical"), 2);
        // With nothing downloaded, the file from before must be neither emptied nor replaced.
        QCOMPARE(read_file_bytes(folder.filePath("PSX_DAILY_OHLCV.csv").toStdString()),
                 std::string("kept"));
    }

    void an_unknown_symbol_among_good_ones() {
        PortalSimProcess sim({"--seed", SIM_SEED, "--step-ms", "0", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        QTemporaryDir folder;
        // Sorting puts HBL first and NOPE second, although they are given the other way round.
        const ToolRun run = run_tool({"--symbols", "nope,HBL"}, folder.path(), sim.base_url());
        // One good symbol is enough for exit code 0; the failed one is reported in the output
        // only.
        QCOMPARE(run.exit_code, 0);
        // The opening line, two symbol lines, a blank, the summary, the path, a second blank, the
        // failed list and the retry hint.
        QCOMPARE(run.lines.size(), 9);
        QVERIFY2(run.lines[1].startsWith("[1/2] HBL: ") && run.lines[1].endsWith(" rows"),
                 qPrintable(run.lines[1]));
        // "[1/2] HBL: " is 11 characters long and " rows" is 5, so the count is what remains.
        const QString rows = run.lines[1].mid(11).chopped(5);
        QCOMPARE(run.lines[2], QString("[2/2] NOPE: FAILED \u2014 no historical rows returned"));
        // The count can be compared as plain text: a window of 120 days with one row per date
        // stays below 1,000, so no separator appears.
        QCOMPARE(run.lines[4], QString("Saved %1 candles for 1 stocks:").arg(rows));
        QCOMPARE(run.lines[5],
                 QFileInfo(folder.filePath("PSX_DAILY_OHLCV.csv")).absoluteFilePath());
        QCOMPARE(run.lines.mid(6),
                 (QStringList{"", "Failed symbols (1): NOPE",
                              "Retry them later with --symbols SYMBOL1,SYMBOL2"}));
        // The HBL rows and the heading; NOPE adds nothing to the file.
        QCOMPARE(static_cast<int>(
                     read_csv_file(folder.filePath("PSX_DAILY_OHLCV.csv").toStdString()).size()),
                 rows.toInt() + 1);
    }
};

// Gives the tests a QCoreApplication without a GUI, so they need no display.
QTEST_GUILESS_MAIN(TestDownloadCli)
#include "test_download_cli.moc"
