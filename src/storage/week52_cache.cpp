#include "week52_cache.h"

#include "core/clock.h"
#include "core/error_log.h"
#include "core/json_file.h"
#include "core/numbers.h"
#include "core/stamps.h"

#include <iostream>
#include <mutex>
#include <unordered_map>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// The update job and the manual entry run on different threads; each read-modify-write of the
// file holds this lock so neither can slip its write between the other's read and write.
std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

void ensure_parent_folder(const fs::path& file) {
    if (!file.has_parent_path())
        return;
    std::error_code ignore;  // a folder that cannot be made shows up as the read or write error
    fs::create_directories(file.parent_path(), ignore);
}

// What a load found: the object (empty unless the file held one) and, for a file that is there
// but damaged or not an object, why.
struct LoadedCache {
    ordered_json cache = ordered_json::object();
    std::optional<std::string> damage;
    bool wrong_type = false;  // parsed, but the top level is not an object
};

LoadedCache read_unlocked(const fs::path& file) {
    LoadedCache loaded;
    JsonFileRead read = read_json_file_checked(file);
    if (read.state == JsonFileState::damaged) {
        loaded.damage = read.problem;
    } else if (read.state == JsonFileState::parsed) {
        if (read.value.is_object()) {
            loaded.cache = std::move(read.value);
        } else {
            loaded.damage =
                "top level is " + std::string(read.value.type_name()) + ", not an object";
            loaded.wrong_type = true;
        }
    }
    return loaded;
}

LoadedCache load_unlocked(const fs::path& file) {
    ensure_parent_folder(file);
    LoadedCache loaded = read_unlocked(file);
    // Only an unreadable file is reported here; one of the wrong top-level type loads as empty
    // without a word, and both are kept and logged when a write replaces them.
    if (loaded.damage && !loaded.wrong_type) {
        std::cout << "52-week cache loading error: " << *loaded.damage << std::endl;
    }
    return loaded;
}

// Writes `cache` over `file`, first keeping the file being replaced when `damage` says it is
// damaged. The copy is made at most once per load, just before the overwrite.
bool save_unlocked(const ordered_json& cache, const fs::path& file,
                   const std::optional<std::string>& damage, std::string* reason = nullptr) {
    ensure_parent_folder(file);
    if (damage) {
        DamagedFileGuard guard(file);
        guard.mark_damaged(*damage);
        guard.keep_before_overwrite();
    }
    std::string error;
    if (try_write_json_file(file, cache, 4, &error))
        return true;
    std::cout << "52-week cache saving error: " << error << std::endl;
    append_error_log("52-week file not saved", error);
    if (reason != nullptr)
        *reason = error;
    return false;
}

std::optional<QDateTime> record_stamp(const ordered_json& record) {
    if (!record.is_object())
        return std::nullopt;
    const auto it = record.find(week52_keys::UPDATED_AT);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return parse_record_stamp(it->get_ref<const std::string&>());
}

qint64 whole_seconds(const QDateTime& time) {
    return time.toSecsSinceEpoch();
}
}  // namespace

nlohmann::ordered_json load_cache(const fs::path& file) {
    std::lock_guard lock(cache_mutex());
    return load_unlocked(file).cache;
}

bool save_cache(const nlohmann::ordered_json& cache, const fs::path& file) {
    std::lock_guard lock(cache_mutex());
    // The caller's map was loaded earlier; what matters is the file as it is now.
    return save_unlocked(cache, file, read_unlocked(file).damage);
}

nlohmann::ordered_json read_saved_ranges(const fs::path& file) {
    // Writes replace the file in one rename, so a reader needs no lock to see a whole file.
    return read_unlocked(file).cache;
}

std::optional<QDateTime> parse_record_stamp(std::string_view text) {
    // A line break at the very end has always been let through.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    const std::optional<StampParts> parts = read_stamp(text);
    // Local time only, the fraction after "." and of at most six digits.
    if (!parts || parts->offset_seconds || parts->fraction_mark == ',' ||
        parts->fraction_digits > 6) {
        return std::nullopt;
    }
    QDateTime stamp = stamp_moment(*parts);
    if (!stamp.isValid())
        return std::nullopt;
    return stamp;
}

bool is_cache_fresh(const Week52Record& record) {
    const std::optional<QDateTime> stamp = record_stamp(record);
    if (!stamp)
        return false;
    return clock_now::local() < stamp->addSecs(qint64(CACHE_VALID_HOURS) * 3600);
}

double record_week_high(const Week52Record& record) {
    return clean_float_value(record_field(record, week52_keys::WEEK_HIGH));
}

namespace {
double entry_high(const ordered_json& entry) {
    if (entry.is_object())
        return record_week_high(entry);
    return clean_float_value(entry);
}
}  // namespace

double saved_week52_high(const nlohmann::ordered_json& cache, std::string_view symbol) {
    if (!cache.is_object())
        return 0.0;
    const auto it = cache.find(to_upper_ascii(trim_view(symbol)));
    if (it == cache.end())
        return 0.0;
    return entry_high(*it);
}

SavedRanges::SavedRanges(nlohmann::ordered_json file)
    : _file(file.is_object() ? std::move(file) : ordered_json::object()), _index(_file) {}

double SavedRanges::week52_high(std::string_view symbol) const {
    const ordered_json* entry = _index.find(to_upper_ascii(trim_view(symbol)));
    return entry == nullptr ? 0.0 : entry_high(*entry);
}

SavedRanges read_saved_range_index(const fs::path& file) {
    return SavedRanges(read_saved_ranges(file));
}

std::string manual_stamp(const QDateTime& local_time) {
    return local_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
}

Week52Record make_week52_record(const std::string& symbol, double week_low, double week_high,
                                const std::string& updated_at, const std::string& status) {
    Week52Record record = ordered_json::object();
    record[week52_keys::SYMBOL] = symbol;
    record[week52_keys::WEEK_LOW] = week_low;
    record[week52_keys::WEEK_HIGH] = week_high;
    record[week52_keys::UPDATED_AT] = updated_at;
    record[week52_keys::STATUS] = status;
    return record;
}

nlohmann::ordered_json merge_job_records(const nlohmann::ordered_json& on_disk,
                                         const nlohmann::ordered_json& loaded_at_start,
                                         const nlohmann::ordered_json& downloaded) {
    // Every lookup goes through a hash: the maps hold one entry per listed symbol, and the
    // object's own find is a search through all of them.
    ordered_json merged = on_disk.is_object() ? on_disk : ordered_json::object();
    const JsonObjectIndex disk_index(on_disk);
    const JsonObjectIndex start_index(loaded_at_start);
    auto& members =
        static_cast<ordered_json::object_t::Container&>(*merged.get_ptr<ordered_json::object_t*>());
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(members.size() + start_index.size() +
                     (downloaded.is_object() ? downloaded.size() : 0));
    for (std::size_t i = 0; i < members.size(); ++i)
        position.emplace(members[i].first, i);
    auto put = [&](const std::string& symbol, const ordered_json& record) {
        const auto [it, inserted] = position.emplace(symbol, members.size());
        if (inserted) {
            members.emplace_back(symbol, record);
        } else {
            members[it->second].second = record;
        }
    };
    if (loaded_at_start.is_object()) {
        for (const auto& [symbol, record] : loaded_at_start.items()) {
            if (!position.count(symbol))
                put(symbol, record);
        }
    }
    if (!downloaded.is_object())
        return merged;
    for (const auto& [symbol, fresh] : downloaded.items()) {
        const ordered_json* disk_record = disk_index.find(symbol);
        if (disk_record != nullptr) {
            const ordered_json* start_record = start_index.find(symbol);
            const bool changed_meanwhile = start_record == nullptr || *start_record != *disk_record;
            if (changed_meanwhile) {
                const std::optional<QDateTime> disk_stamp = record_stamp(*disk_record);
                const std::optional<QDateTime> fresh_stamp = record_stamp(fresh);
                if (disk_stamp &&
                    (!fresh_stamp || whole_seconds(*disk_stamp) >= whole_seconds(*fresh_stamp))) {
                    continue;
                }
            }
        }
        put(symbol, fresh);
    }
    return merged;
}

nlohmann::ordered_json save_job_records(const nlohmann::ordered_json& loaded_at_start,
                                        const nlohmann::ordered_json& downloaded,
                                        const fs::path& file, std::string* save_error) {
    std::lock_guard lock(cache_mutex());
    const LoadedCache on_disk = load_unlocked(file);
    ordered_json merged = merge_job_records(on_disk.cache, loaded_at_start, downloaded);
    if (save_error != nullptr)
        save_error->clear();
    save_unlocked(merged, file, on_disk.damage, save_error);
    return merged;
}

bool store_record(const Week52Record& record, const fs::path& file) {
    if (!record.is_object())
        return false;
    const auto it = record.find(week52_keys::SYMBOL);
    if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return false;
    std::lock_guard lock(cache_mutex());
    LoadedCache loaded = load_unlocked(file);
    loaded.cache[it->get<std::string>()] = record;
    return save_unlocked(loaded.cache, file, loaded.damage);
}
