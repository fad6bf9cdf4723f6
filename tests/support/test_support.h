#pragma once
// Helpers shared by the test suites.

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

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

// The folder of the committed test fixtures.
std::filesystem::path test_data_folder();

// Reads a whole file as bytes; empty when missing.
std::string read_file_bytes(const std::filesystem::path& file);
