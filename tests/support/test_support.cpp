/*
 * Changes process-wide state for the length of a test and puts it back, pumps events while a test
 * waits, and builds the files, dates and pages that tests feed in. The scoped types save the old
 * state in their constructor and restore it in their destructor, so nested ones must go in reverse
 * order of creation. The environment and std::cout belong to the whole process, so other threads
 * see these changes too.
 */
#include "test_support.h"

#include "core/app_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QHostAddress>
#include <QLocale>
#include <QTcpServer>
#include <QTimeZone>

#include <fstream>
#include <iostream>
#include <sstream>

TemporaryDataRoot::TemporaryDataRoot() {
    // Kept apart from the value because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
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
    // Must follow the restore, so that the paths come from the old value and not from the folder
    // about to be deleted.
    reload_app_paths_for_tests();
}

std::filesystem::path TemporaryDataRoot::path() const {
    return _dir.path().toStdString();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The last call lets a condition count that came true just after the loop test.
        if (timer.elapsed() > timeout.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool deliver_posted_until(const std::function<bool()>& ready, const std::function<bool()>& going,
                          std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        // ready() is tested before going(), so work that finishes and stops in the same step still
        // counts as success.
        if (!going() || timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

std::filesystem::path test_data_folder() {
    const QByteArray env = qgetenv("VIRELLAN_TEST_DATA");
    // The fallback is relative, so it depends on the working folder the tests are run from.
    return env.isEmpty() ? std::filesystem::path("tests/data")
                         : std::filesystem::path(env.toStdString());
}

std::string read_file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file_bytes(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

QDateTime local_time(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::systemTimeZone());
}

QString closed_portal_url() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("no loopback port to hand out: %s", qPrintable(server.errorString()));
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

ScopedPortalUrl::ScopedPortalUrl(const QByteArray& base_url) {
    _had_previous = qEnvironmentVariableIsSet("VIRELLAN_PORTAL_URL");
    _previous = qgetenv("VIRELLAN_PORTAL_URL");
    qputenv("VIRELLAN_PORTAL_URL", base_url);
}

ScopedPortalUrl::~ScopedPortalUrl() {
    if (_had_previous) {
        qputenv("VIRELLAN_PORTAL_URL", _previous);
    } else {
        qunsetenv("VIRELLAN_PORTAL_URL");
    }
}

// _buffer is declared before _old, so it already exists when its stream buffer is handed to
// std::cout.
CapturedStdout::CapturedStdout() : _old(std::cout.rdbuf(_buffer.rdbuf())) {}

CapturedStdout::~CapturedStdout() {
    // Must happen before _buffer is destroyed, or std::cout would be left pointing at a dead
    // buffer.
    std::cout.rdbuf(_old);
}

std::string portal_date(const QDate& day) {
    // The C locale keeps the month names English whatever the computer's own language.
    return QLocale::c().toString(day, QStringLiteral("MMM dd, yyyy")).toStdString();
}

std::string month_table_page(const std::vector<std::vector<std::string>>& rows) {
    std::string page =
        "<table id=\"historicalTable\"><thead><tr><th>DATE</th><th>OPEN</th>"
        "<th>HIGH</th><th>LOW</th><th>CLOSE</th><th>VOLUME</th></tr></thead><tbody>";
    for (const auto& cells : rows) {
        page += "<tr>";
        // Cell texts go in unescaped, so markup in a cell becomes markup of the page.
        for (const auto& cell : cells)
            page += "<td>" + cell + "</td>";
        page += "</tr>";
    }
    return page + "</tbody></table>";
}
