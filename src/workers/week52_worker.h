#pragma once
// One 52-week update job: walks a list of symbols, downloads the range of every symbol whose
// saved range is missing or expired (or of all of them when forced), and saves the file once at
// the end. Lives on its own thread for the length of one job.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

// The outcome of a completed job. "records" counts the entries of the file as saved.
struct Week52Summary {
    int total = 0;       // symbols processed
    int successful = 0;  // downloaded and saved
    int reused = 0;      // fresh records skipped
    int failed = 0;      // downloads without a range; their old records stay
    int records = 0;     // entries in the file after saving
    // Why the file could not be written; empty when it was. The downloads are then not kept
    // and "records" counts the entries the file would have held.
    QString save_error;
};

Q_DECLARE_METATYPE(Week52Summary)

class Week52Worker : public QObject {
    Q_OBJECT
public:
    // `symbols` are trimmed and upper-cased; empty ones and repeats are dropped, first one kept.
    Week52Worker(const QStringList& symbols, bool force_refresh, QObject* parent = nullptr);

    // The pause after every page read; 300 ms unless a test shortens it.
    void set_pause(std::chrono::milliseconds pause) { _pause = pause; }
    // The file to update; the program's 52-week file unless a test points elsewhere.
    void set_cache_file(const std::filesystem::path& file) { _cache_file = file; }

    const QStringList& symbols() const { return _symbols; }
    bool force_refresh() const { return _force_refresh; }

public slots:
    // Emits progress for every symbol, then completed or failed, and finished last. When the
    // thread is asked to stop, the job ends after the current page, saves the ranges it has
    // downloaded and emits only finished.
    void run();

signals:
    void progress(int current, int total, const QString& symbol);
    void completed(const Week52Summary& summary);
    void failed(const QString& message);
    void finished();

private:
    QStringList _symbols;
    bool _force_refresh;
    std::chrono::milliseconds _pause{300};
    std::filesystem::path _cache_file;
};

// One manual range saved into the 52-week file. The save waits on the file lock an update job
// holds while it writes, so it runs on a thread of its own rather than on the GUI thread.
class Week52EntryWorker : public QObject {
    Q_OBJECT
public:
    // `record` is a complete record (make_week52_record) keyed by its "symbol".
    explicit Week52EntryWorker(nlohmann::ordered_json record, QObject* parent = nullptr);

    // The file to update; the program's 52-week file unless a test points elsewhere.
    void set_cache_file(const std::filesystem::path& file) { _cache_file = file; }

public slots:
    // Emits saved(symbol, ok) with ok false when the record could not be stored, then finished.
    void run();

signals:
    void saved(const QString& symbol, bool ok);
    void finished();

private:
    nlohmann::ordered_json _record;
    std::filesystem::path _cache_file;
};

// Counts the records of the 52-week file for the "Reload" flow. The read shares the file lock
// with the update job's save, so it too stays off the GUI thread.
class Week52CountWorker : public QObject {
    Q_OBJECT
public:
    explicit Week52CountWorker(QObject* parent = nullptr) : QObject(parent) {}

    // The file to read; the program's 52-week file unless a test points elsewhere.
    void set_cache_file(const std::filesystem::path& file) { _cache_file = file; }

public slots:
    // Emits counted with the number of entries (0 for a missing or unreadable file), then
    // finished.
    void run();

signals:
    void counted(int records);
    void finished();

private:
    std::filesystem::path _cache_file;
};
