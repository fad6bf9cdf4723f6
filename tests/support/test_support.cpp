#include "test_support.h"

#include "core/app_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fstream>
#include <sstream>

TemporaryDataRoot::TemporaryDataRoot() {
    _had_previous = qEnvironmentVariableIsSet("LOCALAPPDATA");
    _previous = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", _dir.path().toUtf8());
    reload_app_paths_for_tests();
}

TemporaryDataRoot::~TemporaryDataRoot() {
    if (_had_previous) {
        qputenv("LOCALAPPDATA", _previous);
    } else {
        qunsetenv("LOCALAPPDATA");
    }
    reload_app_paths_for_tests();
}

std::filesystem::path TemporaryDataRoot::path() const { return _dir.path().toStdString(); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::filesystem::path test_data_folder() {
    const QByteArray env = qgetenv("VIRELLAN_TEST_DATA");
    return env.isEmpty() ? std::filesystem::path("tests/data") : std::filesystem::path(env.toStdString());
}

std::string read_file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
