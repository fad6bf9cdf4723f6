// Start-up to the first painted window, with no settings file and with one that holds every
// page's state and the column state of every table (as the tables write it): reading and using
// the file must not slow the start noticeably (within 1.2x). Offscreen, on a private data
// folder.

#include "core/app_paths.h"
#include "core/json_file.h"
#include "ui/main_window.h"
#include "ui/widgets/table_toolkit.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {
using nlohmann::ordered_json;

// The column state of every table of the window as its toolkit writes it, each with a column
// moved, one hidden, widths changed and a sort: what a trader who arranged every table leaves.
ordered_json table_states() {
    ordered_json tables = ordered_json::object();
    MainWindow window;
    for (MarketPage* page : window.pages()) {
        for (TableToolkit* toolkit : page->findChildren<TableToolkit*>()) {
            QHeaderView* header = toolkit->view()->horizontalHeader();
            const int count = header->count();
            for (int c = 0; c < count; ++c)
                header->resizeSection(c, header->sectionSize(c) + 7);
            if (count > 4) {
                header->moveSection(count - 1, 2);
                header->setSectionHidden(header->logicalIndex(count - 1), true);
            }
            if (toolkit->view()->isSortingEnabled() && count > 3)
                toolkit->view()->sortByColumn(3, Qt::DescendingOrder);
            tables[toolkit->key().toStdString()] = toolkit->state();
        }
    }
    return tables;
}

// Everything a trader leaves behind: the window, the refresh, every page's filters and
// dividers, and every table's columns (width, place, hidden) with their sort.
ordered_json full_settings() {
    ordered_json settings = ordered_json::object();
    settings["desktop_notices"] = true;
    settings["alert_sound_volume"] = 65;
    settings["theme"] = "Graphite Pro";
    settings["window_geometry"] = {{"x", 170}, {"y", 135}, {"width", 1580}, {"height", 930}};
    settings["window_state"] = "normal";
    settings["open_page"] = "Scanner";
    settings["refresh_interval_ms"] = 30000;
    settings["auto_refresh_paused"] = false;
    settings["page_filters"] = {
        {"volume_price",
         {{"min_volume", "1 Million+"}, {"min_change", 0.75}, {"band", "Opening Momentum"}}},
        {"indicators", {{"filter", "All Results"}}},
        {"alerts", {{"search", ""}, {"type", "My Alerts"}, {"period", "Last 7 Days"}}},
        {"portfolio",
         {{"tab", "Open Holdings"}, {"performance", "All Stocks"}, {"side", "All Transactions"}}},
        {"reports", {{"period", "This Year"}, {"tab", "Monthly Activity"}}},
        {"watchlist", {{"group", "Default"}, {"tab", "Live Watchlists"}}}};
    settings["splitters"] = {{"scanner_body", "AAAA/wAAAAEAAAACAAAEnAAAAWgB/////wEAAAABAA=="},
                             {"scanner_side", "AAAA/wAAAAEAAAADAAAAmwAAAJEAAADSAf////8BAAAAAgA="},
                             {"alerts", "AAAA/wAAAAEAAAACAAABBAAAAggB/////wEAAAACAA=="}};
    settings["tables"] = table_states();
    settings["scanner_split"] = "VlNMVAAAAAEAAAEs";
    return settings;
}

class PaintSeen : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// One start: the window built (the settings read, the pages made and restored), shown and
// painted once.
void start_once() {
    MainWindow window;
    PaintSeen seen;
    window.installEventFilter(&seen);
    window.show();
    while (!seen.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.removeEventFilter(&seen);
}

void run_starts(benchmark::State& state, bool with_file) {
    const std::filesystem::path file = app_paths().SETTINGS_FILE;
    // The tables are arranged from their defaults: a file left by an earlier run would be read by
    // the window that records them, and every repetition would measure a different file.
    std::filesystem::remove(file);
    const std::string text = full_settings().dump(2) + "\n";
    auto prepare = [&] {
        std::filesystem::remove(file);
        if (with_file)
            write_text_file_atomically(file, text);
    };
    prepare();
    start_once();  // fonts, style and caches warmed outside the measurement
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        start_once();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["settings_bytes"] = with_file ? double(text.size()) : 0.0;
}

void BM_startup_without_settings(benchmark::State& state) {
    run_starts(state, false);
}
void BM_startup_with_every_page_and_table_state(benchmark::State& state) {
    run_starts(state, true);
}
}  // namespace

BENCHMARK(BM_startup_without_settings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12)
    ->Repetitions(3);
BENCHMARK(BM_startup_with_every_page_and_table_state)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12)
    ->Repetitions(3);

// A screen larger than the window, so its guard against leaving the screen does not shrink it.
int main(int argc, char** argv) {
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    reload_app_paths_for_tests();
    ensure_user_folders(app_paths());
    const QString config = QDir(data.path()).filePath(QStringLiteral("screen.json"));
    QFile screen(config);
    if (!screen.open(QIODevice::WriteOnly))
        return 2;
    screen.write(R"({"screens":[{"name":"main","x":0,"y":0,"width":1920,"height":1200,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screen.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    // The portal is never reached: the first read starts 400 ms after the window, later than
    // the paint measured here.
    qputenv("VIRELLAN_PORTAL_URL", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
