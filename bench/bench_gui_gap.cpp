// The GUI thread's stalls while the real window works against the stand-in portal over an
// intraday history of 10,000,000 rows kept under the portal's own symbols: 30 market refreshes
// on a short interval with the clock moving 30 s a refresh (so the five-minute hand-off to the
// history thread comes round twice) and every page opened in turn, one more hand-off, the
// index candle, and a 100,000-row CSV imported from the daily chart. A 1 ms timer on the GUI
// thread measures the longest time between two of its ticks. Budgets: the worst gap 50 ms, and
// the mean of the refreshes' own worst gaps (the page opened plus the refresh it shows) one
// frame, 16 ms. Run once with an empty ledger and once with 100,000 trades in portfolio_v2.db,
// made of the portal's symbols.
//
// Counters (milliseconds): the longest gap of each step and over all of them, the refreshes'
// mean and worst gap, the two budgets, and within_budget (1 or 0, also 0 when the import did
// not end). To tell which work makes a gap: worst_page (its stack index) names the page on
// screen during the worst refresh, and {page}_gap_ms is the worst refresh gap on each page;
// fan_out_ms and hand_off_fan_out_ms time one refresh's fan-out by itself without and with the
// hand-off, and chart_open_ms the daily chart's construction and first load. refresh_hand_offs,
// hand_offs, index_candles and csv_candles show the steps really stored something. Setting
// VIRELLAN_BENCH_CACHE chooses where the history is cached; by default it is kept in this build
// folder and reused.

#include "core/app_paths.h"
#include "core/clock.h"
#include "gap_meter.h"
#include "history_generator.h"
#include "portal/market_watch.h"
#include "portal_sim_process.h"
#include "storage/daily_candle_store.h"
#include "storage/portfolio_store.h"
#include "test_support.h"
#include "ui/dialogs/daily_chart_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/market_page.h"
#include "workers/csv_import_worker.h"
#include "workers/job_runner.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr double BUDGET_MS = 50.0;
// One frame at 60 Hz: on average a refresh, with the page it shows, may cost the GUI thread no
// more than one dropped frame.
constexpr double MEAN_BUDGET_MS = 16.0;
constexpr long long HISTORY_ROWS = 10'000'000;
constexpr int REFRESHES = 30;
constexpr int REFRESH_INTERVAL_MS = 250;
// How far the clock moves at each refresh of step 1: ten refreshes make one hand-off.
constexpr qint64 REFRESH_CLOCK_STEP_MS = 30 * 1000;
constexpr int LEDGER_TRADES = 100'000;
constexpr int CSV_SYMBOLS = 200;
constexpr int CSV_DAYS = 500;  // 200 symbols x 500 days = 100,000 rows

fs::path cache_folder() {
#ifdef VIRELLAN_BENCH_BUILD_DIR
    if (qEnvironmentVariableIsEmpty("VIRELLAN_BENCH_CACHE")) {
        qputenv("VIRELLAN_BENCH_CACHE", QByteArray(VIRELLAN_BENCH_BUILD_DIR) + "/bench-cache");
    }
#endif
    return bench_cache_folder();
}

// The portal's symbols, sorted: those of one market read of the stand-in portal.
std::vector<std::string> portal_symbols() {
    std::set<std::string> symbols;
    for (const MarketRow& row : get_market_watch(500)) {
        const auto found = row.find("Symbol");
        if (found != row.end() && found->is_string())
            symbols.insert(found->get<std::string>());
    }
    return {symbols.begin(), symbols.end()};
}

// The cached 10,000,000-row history with its synthetic symbols (S000...) renamed to the
// portal's, so every read of the refreshes (enrichment, momentum, the bands, the engines) finds
// the rows it would find in a real install. Built once beside the cached history; its marker
// holds the symbols it was made for.
fs::path portal_history(const std::vector<std::string>& symbols) {
    const fs::path cached = synthetic_history(HISTORY_ROWS);
    const fs::path path =
        cache_folder() / ("psx_history_" + std::to_string(HISTORY_ROWS) + "_portal_symbols.db");
    const fs::path done = fs::path(path.string() + ".complete");
    std::string wanted;
    for (const std::string& symbol : symbols)
        wanted += symbol + "\n";
    if (fs::exists(path) && fs::exists(done) && read_file_bytes(done) == wanted)
        return path;
    fs::remove(done);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(path.string() + suffix));
    std::fprintf(stderr, "Renaming the cached history's symbols to the portal's ...\n");
    fs::copy_file(cached, path);
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA synchronous=OFF");
        db.exec("PRAGMA cache_size=-524288");
        SQLite::Transaction transaction(db);
        db.exec("CREATE TEMP TABLE renamed (old TEXT PRIMARY KEY, new TEXT NOT NULL)");
        SQLite::Statement insert(db, "INSERT INTO renamed (old, new) VALUES (?, ?)");
        const std::vector<std::string> synthetic = synthetic_symbols();
        for (std::size_t i = 0; i < synthetic.size() && i < symbols.size(); ++i) {
            insert.bind(1, synthetic[i]);
            insert.bind(2, symbols[i]);
            insert.exec();
            insert.reset();
        }
        db.exec(
            "UPDATE stock_history SET symbol = (SELECT new FROM renamed WHERE old = symbol) "
            "WHERE symbol IN (SELECT old FROM renamed)");
        transaction.commit();
    }
    std::ofstream(done, std::ios::binary) << wanted;
    return path;
}

// A copy of that history where the program keeps its own; the cache stays as built, the copy
// takes the window's snapshots.
void place_history(const std::vector<std::string>& symbols) {
    cache_folder();
    const fs::path cached = portal_history(symbols);
    const fs::path target = app_paths().HISTORY_DB_FILE;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(target.string() + suffix));
    fs::copy_file(cached, target);
}

// The ledger in one transaction (entering 100,000 trades one by one would only measure commits).
void write_ledger(int trades, const std::vector<std::string>& symbols) {
    const fs::path file = app_paths().PORTFOLIO_DB_FILE;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(file.string() + suffix));
    if (trades == 0)
        return;
    { PortfolioStore store(file); }  // creates the tables
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db,
        "INSERT INTO trades (occurred_at, symbol, side, quantity, price, fees, note) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::mt19937 random(20240501);
    // 60 of the portal's symbols, spread over its list.
    std::vector<std::string> traded;
    const std::size_t spread = std::max<std::size_t>(1, symbols.size() / 60);
    for (std::size_t i = 0; i < symbols.size() && traded.size() < 60; i += spread)
        traded.push_back(symbols[i]);
    std::uniform_int_distribution<std::size_t> symbol_of(0, traded.size() - 1);
    std::uniform_int_distribution<int> lots(1, 50);
    std::uniform_real_distribution<double> price_of(5.0, 500.0);
    std::bernoulli_distribution is_buy(0.6);
    const QDateTime start(QDate(2020, 1, 2), QTime(9, 30));
    for (int i = 0; i < trades; ++i) {
        const bool buy = is_buy(random);
        const double quantity = lots(random) * 10.0;
        const double price = price_of(random);
        insert.bind(1, start.addSecs(i * 1200LL).toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        insert.bind(2, traded[symbol_of(random)]);
        insert.bind(3, buy ? "BUY" : "SELL");
        insert.bind(4, quantity);
        insert.bind(5, price);
        insert.bind(6, quantity * price * 0.0015);
        insert.bind(7, "bench");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

struct CsvFile {
    fs::path file;
    QString first_symbol;
};

// 100,000 daily rows: 500 days of 200 of the market's symbols.
CsvFile write_csv(const MarketFrame& frame) {
    std::vector<std::string> symbols;
    for (const MarketRow& row : frame) {
        const auto found = row.find("Symbol");
        if (found != row.end() && found->is_string())
            symbols.push_back(found->get<std::string>());
        if (static_cast<int>(symbols.size()) == CSV_SYMBOLS)
            break;
    }
    while (static_cast<int>(symbols.size()) < CSV_SYMBOLS)
        symbols.push_back("CSV" + std::to_string(symbols.size()));
    const fs::path file = app_paths().DATA_FOLDER / "bench_daily_ohlcv.csv";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Symbol,Date,Open,High,Low,Close,Volume\n";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> move(-0.02, 0.021);
    const QDate first(2023, 1, 2);
    for (const std::string& symbol : symbols) {
        double close = 50.0;
        for (int d = 0; d < CSV_DAYS; ++d) {
            const double open = close;
            close = std::max(1.0, open * (1.0 + move(random)));
            const std::string date = first.addDays(d).toString(Qt::ISODate).toStdString();
            char line[160];
            std::snprintf(line, sizeof line, "%s,%s,%.2f,%.2f,%.2f,%.2f,%d\n", symbol.c_str(),
                          date.c_str(), open, std::max(open, close) * 1.01,
                          std::min(open, close) * 0.99, close, 1000 + d);
            out << line;
        }
    }
    return {file, QString::fromStdString(symbols.front())};
}

// Runs the GUI thread's own event loop (not a polling loop with sleeps, which would add gaps of
// its own) until `done` holds or the time is up; gives the last value of `done`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() > deadline)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return done();
}

bool history_idle(MainWindow& window) {
    return window.session()->history_executor().pending() == 0 &&
           !window.session()->history_executor().busy();
}

// Answers the message boxes the import leaves; true when one came up.
bool answer_boxes() {
    bool answered = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
            box->done(QMessageBox::Ok);
            answered = true;
        }
    }
    return answered;
}

void gui_gap(benchmark::State& state) {
    const int trades = static_cast<int>(state.range(0));
#ifdef VIRELLAN_PORTAL_SIM_PATH
    if (qEnvironmentVariableIsEmpty("VIRELLAN_PORTAL_SIM"))
        qputenv("VIRELLAN_PORTAL_SIM", VIRELLAN_PORTAL_SIM_PATH);
#endif
    TemporaryDataRoot root;
    ensure_user_folders(app_paths());

    // The history's last day, just after its last snapshot, inside the live capture window.
    auto clock = std::make_shared<FixedClock>(synthetic_now().toUTC());
    set_clock(clock);
    PortalSimProcess sim({"--seed", "7", "--step-ms", "500"});
    if (!sim.is_running()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        set_clock(nullptr);
        return;
    }
    qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
    // The history and the ledger hold the symbols the portal lists.
    const std::vector<std::string> symbols = portal_symbols();
    if (symbols.size() < 60) {
        state.SkipWithError("the stand-in portal listed fewer than 60 symbols");
        set_clock(nullptr);
        return;
    }
    place_history(symbols);
    write_ledger(trades, symbols);

    QPointer<DailyChartDialog> chart;
    QString csv_symbol;
    int csv_candles = 0, index_candles = 0;
    {
        MainWindow window;
        window.set_chart_opener([&](const QString& symbol, const QString& company) {
            chart = new DailyChartDialog(symbol, &window, company);
            chart->setAttribute(Qt::WA_DeleteOnClose);
            chart->show();
        });
        window.show();
        // Start-up is not measured: the first refresh, its hand-off, the first index read and
        // the ledger read all settle first.
        run_until(
            [&] {
                return window.session()->last_market_frame().has_value() &&
                       !window.session()->refresh_busy() && !window.session()->index_busy() &&
                       !window.session()->portfolio_link_busy() && history_idle(window);
            },
            300s);
        window.session()->refresh_timer()->stop();
        window.session()->index_timer()->stop();

        GapMeter meter;
        double refresh_gap = 0, hand_off_gap = 0, index_gap = 0, import_gap = 0;
        double fan_out_ms = 0, hand_off_fan_out_ms = 0, chart_open_ms = 0;
        std::vector<double> refresh_gaps;
        int worst_page = -1;
        // The worst refresh gap while each page was on screen, by stack index.
        std::vector<double> page_gaps(window.pages().size(), 0.0);
        int refreshes = 0;
        int hand_offs = 0, refresh_hand_offs = 0;
        bool import_done = false;
        QObject::connect(
            window.session(), &MarketSession::history_task_done, &window,
            [&](bool) { ++hand_offs; }, Qt::QueuedConnection);
        for (auto _ : state) {
            // 1. Refreshes on a short interval. After each, the clock moves 30 s on and the next
            // page opens (it takes the last frame at once), so every page is on screen for a few
            // refreshes and the hand-off comes every ten.
            bool was_busy = false;
            hand_offs = 0;
            meter.on_tick = [&] {
                const bool busy = window.session()->refresh_busy();
                if (was_busy && !busy) {
                    ++refreshes;
                    const double gap = meter.lap();
                    if (refresh_gaps.empty() ||
                        gap > *std::max_element(refresh_gaps.begin(), refresh_gaps.end()))
                        worst_page = window.stack()->currentIndex();
                    refresh_gaps.push_back(gap);
                    double& on_page = page_gaps[std::size_t(window.stack()->currentIndex())];
                    on_page = std::max(on_page, gap);
                    if (refreshes == REFRESHES) {
                        window.session()->refresh_timer()->stop();
                    } else {
                        clock->advance_ms(REFRESH_CLOCK_STEP_MS);
                        window.stack()->setCurrentIndex(refreshes % window.stack()->count());
                    }
                }
                was_busy = busy;
            };
            meter.start();
            window.session()->refresh_timer()->start(REFRESH_INTERVAL_MS);
            run_until([&] { return refreshes >= REFRESHES && !window.session()->refresh_busy(); },
                      300s);
            run_until([&] { return history_idle(window); }, 300s);
            refresh_gap = meter.stop();
            meter.on_tick = nullptr;
            window.session()->refresh_timer()->stop();
            QCoreApplication::processEvents();  // the queued counts of the last hand-off
            refresh_hand_offs = hand_offs;
            window.stack()->setCurrentIndex(0);

            // What one refresh costs the GUI thread by itself: the fan-out of a frame to the pages.
            {
                const MarketFrame frame = *window.session()->last_market_frame();
                const auto begin = std::chrono::steady_clock::now();
                for (int i = 0; i < 5; ++i)
                    window.session()->_market_loaded(frame);
                fan_out_ms = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - begin)
                                 .count() /
                             5;
            }
            hand_offs = 0;

            // 2. Five minutes on: the next refresh hands the market to the history thread.
            clock->advance_ms(5 * 60 * 1000 + 1000);
            meter.start();
            window.refresh_market();
            run_until([&] { return !window.session()->refresh_busy(); }, 60s);
            run_until([&] { return history_idle(window); }, 300s);
            hand_off_gap = meter.stop();

            // 3. The index read, whose candle the history thread writes.
            meter.start();
            window.session()->refresh_kse100();
            run_until([&] { return !window.session()->index_busy(); }, 60s);
            run_until([&] { return history_idle(window); }, 60s);
            index_gap = meter.stop();

            // What the refresh that hands off costs the GUI thread by itself: the fan-out with
            // the copy of the rows queued for the history thread.
            {
                const MarketFrame frame = *window.session()->last_market_frame();
                clock->advance_ms(5 * 60 * 1000 + 1000);
                const auto begin = std::chrono::steady_clock::now();
                window.session()->_market_loaded(frame);
                hand_off_fan_out_ms = std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - begin)
                                          .count();
                run_until([&] { return history_idle(window); }, 300s);
            }

            // 4. A 100,000-row CSV imported from the daily chart, up to its reload.
            const CsvFile csv = write_csv(*window.session()->last_market_frame());
            const auto opening = std::chrono::steady_clock::now();
            window._open_daily_chart(csv.first_symbol);
            chart_open_ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - opening)
                                .count();
            if (chart.isNull()) {
                state.SkipWithError("the daily chart did not open");
                break;
            }
            chart->set_file_chooser([file = csv.file](QWidget*, const QString&, const QString&) {
                return QString::fromStdString(file.string());
            });
            meter.start();
            chart->import_button()->click();
            import_done = run_until(
                [&] { return !csv_import_jobs().busy() && !chart->import_running(); }, 120s);
            run_until(answer_boxes, 10s);
            import_gap = meter.stop();
            csv_symbol = csv.first_symbol;
            chart->close();
        }
        window.close();
        csv_candles = static_cast<int>(daily_candles(csv_symbol.toStdString(), 500).size());
        index_candles = static_cast<int>(daily_candles("KSE100", 500).size());

        const double longest = std::max({refresh_gap, hand_off_gap, index_gap, import_gap});
        const double mean_refresh_gap =
            refresh_gaps.empty() ? 0.0
                                 : std::accumulate(refresh_gaps.begin(), refresh_gaps.end(), 0.0) /
                                       static_cast<double>(refresh_gaps.size());
        const double worst_refresh_gap =
            refresh_gaps.empty() ? 0.0
                                 : *std::max_element(refresh_gaps.begin(), refresh_gaps.end());
        state.counters["refreshes"] = refreshes;
        state.counters["mean_refresh_gap_ms"] = mean_refresh_gap;
        state.counters["worst_refresh_gap_ms"] = worst_refresh_gap;
        state.counters["worst_page"] = worst_page;
        const char* page_counters[] = {
            "scanner_gap_ms",    "volume_price_gap_ms", "watchlist_gap_ms", "portfolio_gap_ms",
            "indicators_gap_ms", "alerts_gap_ms",       "reports_gap_ms"};
        for (std::size_t i = 0; i < page_gaps.size() && i < std::size(page_counters); ++i)
            state.counters[page_counters[i]] = page_gaps[i];
        state.counters["mean_budget_ms"] = MEAN_BUDGET_MS;
        state.counters["refresh_hand_offs"] = refresh_hand_offs;
        state.counters["refresh_gap_ms"] = refresh_gap;
        state.counters["hand_off_gap_ms"] = hand_off_gap;
        state.counters["index_candle_gap_ms"] = index_gap;
        state.counters["csv_import_gap_ms"] = import_gap;
        state.counters["longest_gap_ms"] = longest;
        state.counters["budget_ms"] = BUDGET_MS;
        state.counters["fan_out_ms"] = fan_out_ms;
        state.counters["hand_off_fan_out_ms"] = hand_off_fan_out_ms;
        state.counters["chart_open_ms"] = chart_open_ms;
        state.counters["hand_offs"] = hand_offs;
        state.counters["csv_candles"] = csv_candles;
        state.counters["index_candles"] = index_candles;
        state.counters["within_budget"] = longest <= BUDGET_MS &&
                                                  mean_refresh_gap <= MEAN_BUDGET_MS &&
                                                  import_done && refreshes >= REFRESHES
                                              ? 1
                                              : 0;
        state.counters["ledger_trades"] = trades;
    }
    set_clock(nullptr);
}
BENCHMARK(gui_gap)->Arg(0)->Arg(LEDGER_TRADES)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
