#pragma once
// The main() of a bench that builds widgets: offscreen, with a private data folder, so a bench
// never touches a real user's files. Include it last, once, in the bench's own file.

#include "core/app_paths.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    reload_app_paths_for_tests();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
