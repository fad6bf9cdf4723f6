#include "week52_cache.h"

#include "core/clock.h"
#include "core/json_file.h"
#include "core/numbers.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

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
    if (!file.has_parent_path()) return;
    std::error_code ignore;  // a folder that cannot be made shows up as the read or write error
    fs::create_directories(file.parent_path(), ignore);
}

ordered_json load_unlocked(const fs::path& file) {
    ensure_parent_folder(file);
    std::error_code ec;
    if (!fs::exists(file, ec)) return ordered_json::object();
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (in.bad()) throw std::runtime_error("cannot read " + file.string());
        ordered_json parsed = ordered_json::parse(buffer.str());
        if (!parsed.is_object()) return ordered_json::object();
        return parsed;
    } catch (const std::exception& e) {
        std::cout << "52-week cache loading error: " << e.what() << std::endl;
        return ordered_json::object();
    }
}

bool save_unlocked(const ordered_json& cache, const fs::path& file) {
    ensure_parent_folder(file);
    std::string error;
    if (try_write_json_file(file, cache, 4, &error)) return true;
    std::cout << "52-week cache saving error: " << error << std::endl;
    return false;
}

std::optional<QDateTime> record_stamp(const ordered_json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find(week52_keys::UPDATED_AT);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return parse_record_stamp(it->get_ref<const std::string&>());
}

qint64 whole_seconds(const QDateTime& time) { return time.toSecsSinceEpoch(); }
}  // namespace

nlohmann::ordered_json load_cache(const fs::path& file) {
    std::lock_guard lock(cache_mutex());
    return load_unlocked(file);
}

bool save_cache(const nlohmann::ordered_json& cache, const fs::path& file) {
    std::lock_guard lock(cache_mutex());
    return save_unlocked(cache, file);
}

std::optional<QDateTime> parse_record_stamp(std::string_view text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,6}))?)?)?$"));
    const QRegularExpressionMatch m =
        pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7)) msec = m.captured(7).leftJustified(6, QLatin1Char('0')).toInt() / 1000;
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    QDateTime stamp(date, time, Qt::LocalTime);
    if (!stamp.isValid()) return std::nullopt;
    return stamp;
}

bool is_cache_fresh(const Week52Record& record) {
    const std::optional<QDateTime> stamp = record_stamp(record);
    if (!stamp) return false;
    return clock_now::local() < stamp->addSecs(qint64(CACHE_VALID_HOURS) * 3600);
}

double record_week_high(const Week52Record& record) {
    if (!record.is_object()) return 0.0;
    const auto it = record.find(week52_keys::WEEK_HIGH);
    if (it == record.end()) return 0.0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) return parse_real(it->get_ref<const std::string&>()).value_or(0.0);
    return 0.0;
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
    ordered_json merged = on_disk.is_object() ? on_disk : ordered_json::object();
    if (loaded_at_start.is_object()) {
        for (const auto& [symbol, record] : loaded_at_start.items()) {
            if (!merged.contains(symbol)) merged[symbol] = record;
        }
    }
    if (!downloaded.is_object()) return merged;
    for (const auto& [symbol, fresh] : downloaded.items()) {
        const auto disk_it = on_disk.is_object() ? on_disk.find(symbol) : on_disk.end();
        if (on_disk.is_object() && disk_it != on_disk.end()) {
            const bool had_at_start = loaded_at_start.is_object() && loaded_at_start.contains(symbol);
            const bool changed_meanwhile = !had_at_start || loaded_at_start.at(symbol) != *disk_it;
            if (changed_meanwhile) {
                const std::optional<QDateTime> disk_stamp = record_stamp(*disk_it);
                const std::optional<QDateTime> fresh_stamp = record_stamp(fresh);
                if (disk_stamp && (!fresh_stamp ||
                                   whole_seconds(*disk_stamp) >= whole_seconds(*fresh_stamp))) {
                    continue;
                }
            }
        }
        merged[symbol] = fresh;
    }
    return merged;
}

nlohmann::ordered_json save_job_records(const nlohmann::ordered_json& loaded_at_start,
                                        const nlohmann::ordered_json& downloaded,
                                        const fs::path& file) {
    std::lock_guard lock(cache_mutex());
    ordered_json merged = merge_job_records(load_unlocked(file), loaded_at_start, downloaded);
    save_unlocked(merged, file);
    return merged;
}

bool store_record(const Week52Record& record, const fs::path& file) {
    if (!record.is_object()) return false;
    const auto it = record.find(week52_keys::SYMBOL);
    if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return false;
    std::lock_guard lock(cache_mutex());
    ordered_json cache = load_unlocked(file);
    cache[it->get<std::string>()] = record;
    return save_unlocked(cache, file);
}
