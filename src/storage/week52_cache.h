#pragma once
// The saved 52-week ranges, data/52week_highs.json: one object keyed by upper-case symbol whose
// values are Week52Record objects. The file is always written whole; records are added or
// replaced, never removed.
//
// Two writers share the file: the update job on its worker thread and the manual entry on the
// user-interface thread. Every read-modify-write below runs under one process-wide lock, and the
// job does not write back its whole start-of-job copy: it lays only the ranges it downloaded over
// what is on disk at the end (save_job_records), so an entry typed while the job ran survives.

#include "core/app_paths.h"
#include "core/fields.h"
#include "core/json_file.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Each value is a Week52Record (core/fields.h), keyed by week52_keys, with the status
// WEEK52_STATUS_OK (downloaded) or WEEK52_STATUS_MANUAL (typed).

// A record younger than this many hours is reused by a job that is not forced.
inline constexpr int CACHE_VALID_HOURS = 20;

// The file's object. A missing file, or one whose top level is not an object, gives an empty
// object silently; an unreadable or non-JSON file gives an empty object and prints
// "52-week cache loading error: {reason}" on standard output. Creates the data folder when
// missing. Entries are returned as stored, including any that are not objects.
nlohmann::ordered_json load_cache(
    const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE);

// Writes `cache` whole with four-space indentation, non-ASCII text as UTF-8, via a sibling .tmp
// and a rename. Creates the data folder when missing. A failure prints
// "52-week cache saving error: {reason}" on standard output, notes it in the background error
// log and gives false; it never throws.
//
// Every write here (save_cache, save_job_records, store_record) first looks at the file it is
// about to replace: one that is damaged, or whose top level is not an object, is copied to
// "{name}.damaged-{YYYYMMDD-HHMMSS}" beside it and logged (core/json_file.h) before the write.
bool save_cache(const nlohmann::ordered_json& cache,
                const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE);

// The file for the readers of the saved highs (the enrichment at every refresh, the daily
// analysis): read-only, creates nothing and prints nothing. A missing or damaged file, or one
// whose top level is not an object, gives an empty object.
nlohmann::ordered_json read_saved_ranges(
    const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE);

// True while local now is earlier than the record's "updated_at" plus CACHE_VALID_HOURS. A
// non-object record, or one without a readable stamp, is not fresh.
bool is_cache_fresh(const Week52Record& record);

// The record's "week_high" as a real by the store rule (core/numbers.h clean_float: every ",",
// "%" and "+" removed, so a stored "1,250.50" is 1250.5); 0 when missing, unreadable or not
// finite, and for a record that is not an object.
double record_week_high(const Week52Record& record);

// The one reading of a saved 52-week high, for every page and rule that uses it. `cache` is the
// parsed file (read_saved_ranges or load_cache); `symbol` is trimmed and upper-cased. An object
// entry gives its record_week_high; an entry that is itself a number or numeric text (an older
// file kept the bare high) is read by the same rule. No such entry, a cache that is not an
// object, or anything unreadable gives 0.
double saved_week52_high(const nlohmann::ordered_json& cache, std::string_view symbol);

// The saved ranges with their symbols indexed by hash, for a reader that looks up every row of
// a frame (the enrichment): saved_week52_high searches the file's object key by key.
class SavedRanges {
public:
    SavedRanges() = default;
    // `file` as read_saved_ranges gives it.
    explicit SavedRanges(nlohmann::ordered_json file);
    SavedRanges(SavedRanges&&) = default;
    SavedRanges& operator=(SavedRanges&&) = default;
    SavedRanges(const SavedRanges&) = delete;
    SavedRanges& operator=(const SavedRanges&) = delete;

    const nlohmann::ordered_json& file() const { return _file; }
    std::size_t size() const { return _index.size(); }
    // The same reading as saved_week52_high(file(), symbol).
    double week52_high(std::string_view symbol) const;

private:
    nlohmann::ordered_json _file = nlohmann::ordered_json::object();
    JsonObjectIndex _index;  // points into _file's members, which a move leaves where they are
};

// read_saved_ranges, indexed.
SavedRanges read_saved_range_index(
    const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE);

// Reads an "updated_at" stamp: "YYYY-MM-DD", optionally followed by "T" or a blank and
// "HH:MM[:SS[.fraction]]" (up to six fraction digits), as local time. Anything else gives none.
std::optional<QDateTime> parse_record_stamp(std::string_view text);

// Local time to the second, as manual entries are stamped.
std::string manual_stamp(const QDateTime& local_time);

// A record in the stored key order.
Week52Record make_week52_record(const std::string& symbol, double week_low, double week_high,
                                const std::string& updated_at, const std::string& status);

// Pure merge of an update job's result into the file as it is now:
// - starts from `on_disk`; any record the job saw at its start (`loaded_at_start`) and that is
//   missing now is put back, since records are never removed;
// - each downloaded record replaces the symbol's record, unless that record was written by
//   someone else while the job ran (it differs from the one the job loaded) and is stamped no
//   earlier, to the second, than the download: a range typed in meanwhile is kept.
// Key order: the disk's, then restored records, then new symbols in download order. Time linear
// in the sizes of the three maps.
nlohmann::ordered_json merge_job_records(const nlohmann::ordered_json& on_disk,
                                         const nlohmann::ordered_json& loaded_at_start,
                                         const nlohmann::ordered_json& downloaded);

// Under the file lock: reads the file afresh, merges the job's downloads (merge_job_records)
// and saves. Gives the map that was written (its size is the job's "records"). A write failure
// is printed as save_cache does, its reason goes to `save_error` when given (left empty on
// success) and the merged map is still returned.
nlohmann::ordered_json save_job_records(
    const nlohmann::ordered_json& loaded_at_start, const nlohmann::ordered_json& downloaded,
    const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE,
    std::string* save_error = nullptr);

// Under the file lock: reads the file, adds or replaces `record` under its "symbol", and saves.
// A record without a non-empty "symbol" text is not stored and gives false; a write failure is
// printed as save_cache does and gives false.
bool store_record(const Week52Record& record,
                  const std::filesystem::path& file = app_paths().WEEK52_CACHE_FILE);
