#pragma once
// Helpers shared by the test suites.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Points LOCALAPPDATA at a fresh temporary folder for the life of the object and recomputes the
// program's paths, so a test never touches a real data folder.
class TemporaryDataRoot {
public:
    TemporaryDataRoot();
    ~TemporaryDataRoot();
    std::filesystem::path path() const;  // the LOCALAPPDATA folder

private:
    QTemporaryDir _dir;
    QByteArray _previous;
    bool _had_previous = false;
};

// Runs the event loop until `done` holds or the time runs out; returns the last value of `done`.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Delivers the events posted to this thread (the queued results of work on other threads), never
// a timer event, until `ready` holds; false when `going` stops holding first or the time runs
// out. For stepping by hand something that also has timers of its own.
bool deliver_posted_until(const std::function<bool()>& ready, const std::function<bool()>& going,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// The folder of the committed test fixtures.
std::filesystem::path test_data_folder();

// Reads a whole file as bytes; empty when missing.
std::string read_file_bytes(const std::filesystem::path& file);

// Writes `bytes` to `file` exactly, replacing what was there; makes the file's folder first.
void write_file_bytes(const std::filesystem::path& file, const std::string& bytes);

// A wall-clock time in the computer's own time zone, to the minute.
QDateTime local_time(int year, int month, int day, int hour, int minute);

// A day the way the portal's monthly table writes it: "Mar 02, 2026".
std::string portal_date(const QDate& day);

// A bare monthly table page (the id and headings the reader looks for) with one row per entry
// of `rows`, each a list of cell texts, date first.
std::string month_table_page(const std::vector<std::vector<std::string>>& rows);

// "http://127.0.0.1:{port}" for a loopback port that was free a moment ago and has nobody
// listening now: the system handed it out for a bind and it was closed again at once. Reads
// from it are refused straight away, and no fixed port is assumed to be unused.
QString closed_portal_url();

// Points the portal address (VIRELLAN_PORTAL_URL) at `base_url` for the life of the object and
// puts back what was there before (or its absence), also when a check fails on the way.
class ScopedPortalUrl {
public:
    explicit ScopedPortalUrl(const QByteArray& base_url);
    explicit ScopedPortalUrl(const std::string& base_url)
        : ScopedPortalUrl(QByteArray::fromStdString(base_url)) {}
    explicit ScopedPortalUrl(const QString& base_url) : ScopedPortalUrl(base_url.toUtf8()) {}
    ~ScopedPortalUrl();
    ScopedPortalUrl(const ScopedPortalUrl&) = delete;
    ScopedPortalUrl& operator=(const ScopedPortalUrl&) = delete;

private:
    QByteArray _previous;
    bool _had_previous = false;
};

// Captures what is printed on standard output while it lives.
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    std::string text() const { return _buffer.str(); }

private:
    std::ostringstream _buffer;
    std::streambuf* _old;
};
