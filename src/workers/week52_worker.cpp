/*
 * Holds the jobs that work on the 52-week cache file: a bulk update, one manual entry and a record
 * count. The update loads the file, walks its symbols, collects new ranges in a separate object
 * and saves them once after the loop. The other two make a single call on the file and turn an
 * exception into a plain result, false or 0, with the reason in the log. In each job an empty
 * _cache_file selects the program's own file.
 */
#include "week52_worker.h"

#include "core/app_paths.h"
#include "core/error_log.h"
#include "portal/http_session.h"
#include "portal/week52_page.h"
#include "storage/week52_cache.h"
#include "workers/worker_support.h"

#include <QSet>

#include <iostream>

Week52Worker::Week52Worker(const QStringList& symbols, bool force_refresh, QObject* parent)
    : QObject(parent), _force_refresh(force_refresh) {
    qRegisterMetaType<Week52Summary>("Week52Summary");
    // The set compares the cleaned form: " abc", "ABC" and "" leave the single entry "ABC", and
    // the list keeps the order of first appearance.
    QSet<QString> seen;
    for (const QString& raw : symbols) {
        const QString symbol = raw.trimmed().toUpper();
        if (symbol.isEmpty() || seen.contains(symbol))
            continue;
        seen.insert(symbol);
        _symbols.append(symbol);
    }
}

void Week52Worker::run() {
    try {
        const std::filesystem::path file =
            _cache_file.empty() ? app_paths().WEEK52_CACHE_FILE : _cache_file;
        const nlohmann::ordered_json loaded = load_cache(file);
        nlohmann::ordered_json downloaded = nlohmann::ordered_json::object();
        Week52Summary summary;
        summary.total = static_cast<int>(_symbols.size());

        HttpSession session;
        bool stopped = false;
        for (int index = 0; index < _symbols.size(); ++index) {
            // Reused symbols skip the pause below and its stop check, so a run over fresh records
            // notices a stop only here.
            if (stop_requested()) {
                stopped = true;
                break;
            }
            const QString& symbol = _symbols.at(index);
            emit progress(index + 1, summary.total, symbol);
            const std::string key = symbol.toStdString();

            // A saved record is reused only if it has a high above zero and is still fresh;
            // otherwise it is downloaded again.
            const auto existing = loaded.find(key);
            if (!_force_refresh && existing != loaded.end() && record_week_high(*existing) > 0 &&
                is_cache_fresh(*existing)) {
                ++summary.reused;
                continue;
            }

            // A result without a high is counted but left out of downloaded, so it cannot replace
            // the old record. With five symbols, two fresh and one download without a range, the
            // summary reads reused 2, successful 2, failed 1.
            Week52Record result = fetch_52_week_range(session, key);
            if (record_week_high(result) > 0) {
                downloaded[key] = std::move(result);
                ++summary.successful;
            } else {
                ++summary.failed;
            }
            // The result is stored before this pause, so a stop during the wait still keeps it for
            // the save.
            if (!sleep_unless_stopped(_pause)) {
                stopped = true;
                break;
            }
        }

        // Only what this job downloaded is laid over the file as it is now, so a range typed in
        // while the job ran is not overwritten by the job's start-of-job copy.
        std::string save_error;
        const nlohmann::ordered_json saved =
            save_job_records(loaded, downloaded, file, &save_error);
        summary.save_error = QString::fromStdString(save_error);
        if (stopped) {
            // The window is closing: keep the downloads, but show no summary box on the way out.
            std::cout << "52-week update stopped early; " << downloaded.size()
                      << " downloaded ranges saved." << std::endl;
        } else {
            summary.records = static_cast<int>(saved.size());
            emit completed(summary);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        append_error_log("52-week update", describe_exception(error));
        emit failed(exception_message(error));
    }
    emit finished();
}

Week52EntryWorker::Week52EntryWorker(nlohmann::ordered_json record, QObject* parent)
    : QObject(parent), _record(std::move(record)) {}

void Week52EntryWorker::run() {
    const auto symbol = _record.find("symbol");
    // The type is checked because get() throws on a value that is not a string, and this line
    // stands outside the try block. A missing symbol gives an empty name.
    const QString name = symbol != _record.end() && symbol->is_string()
                             ? QString::fromStdString(symbol->get<std::string>())
                             : QString();
    // Starts as false so that an exception from the store leaves the right answer for the saved
    // signal.
    bool ok = false;
    try {
        ok = store_record(_record,
                          _cache_file.empty() ? app_paths().WEEK52_CACHE_FILE : _cache_file);
    } catch (...) {
        append_error_log("Manual 52-week entry", describe_exception(std::current_exception()));
    }
    emit saved(name, ok);
    emit finished();
}

void Week52CountWorker::run() {
    int records = 0;
    try {
        records = static_cast<int>(
            load_cache(_cache_file.empty() ? app_paths().WEEK52_CACHE_FILE : _cache_file).size());
    } catch (...) {
        append_error_log("52-week reload", describe_exception(std::current_exception()));
    }
    emit counted(records);
    emit finished();
}
