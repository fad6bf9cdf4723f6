// 200 market refresh jobs in a row through the main window against the stand-in portal. Reports
// the time per job and, as counters, how many threads and market workers are alive before and
// after: both must stay flat. Under the sanitizer build the run doubles as a leak check.

#include "core/app_paths.h"
#include "portal_sim_process.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "workers/market_worker.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <fstream>
#include <string>

namespace {
int live_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

void refresh_jobs(benchmark::State& state) {
#ifdef VIRELLAN_PORTAL_SIM_PATH
    if (qEnvironmentVariableIsEmpty("VIRELLAN_PORTAL_SIM")) {
        qputenv("VIRELLAN_PORTAL_SIM", VIRELLAN_PORTAL_SIM_PATH);
    }
#endif
    TemporaryDataRoot root;
    PortalSimProcess sim;
    if (!sim.is_running()) {
        state.SkipWithError(sim.error().toStdString().c_str());
        return;
    }
    qputenv("VIRELLAN_PORTAL_URL", sim.base_url().toUtf8());
    MainWindow window;
    window.refresh_timer()->stop();
    // The history thread is part of the window; keep it out of the figures' noise.
    window.set_history_stores({});
    wait_until([&] { return window.last_market_frame().has_value() && !window.refresh_busy(); });

    const int threads_before = live_threads();
    const int workers_before = MarketWorker::live_count();
    int jobs = 0;
    for (auto _ : state) {
        window.refresh_market();
        wait_until([&] { return !window.refresh_busy(); }, std::chrono::milliseconds(30000));
        ++jobs;
    }
    QCoreApplication::processEvents();  // deferred deletions of the last job
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["threads_before"] = threads_before;
    state.counters["threads_after"] = live_threads();
    state.counters["workers_before"] = workers_before;
    state.counters["workers_after"] = MarketWorker::live_count();
    state.counters["jobs"] = jobs;
    state.counters["symbols"] = static_cast<double>(window.last_market_frame()->size());
}
BENCHMARK(refresh_jobs)->Iterations(200)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
