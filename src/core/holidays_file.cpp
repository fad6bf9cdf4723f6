#include "holidays_file.h"

#include "core/error_log.h"
#include "core/stamps.h"

#include <QString>

#include <set>

namespace {

constexpr const char* DEFAULT_NAME = "Exchange holiday";
// The log names this many left-out entries, then counts the rest.
constexpr std::size_t NAMED_IN_LOG = 50;

// A short, one-line quotation of a JSON value for the log.
std::string quoted(const nlohmann::ordered_json& value) {
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > 80)
        text = text.substr(0, 77) + "...";
    return text;
}

QDate date_of(const std::string& text) {
    const std::optional<StampParts> parts = read_stamp(text);
    if (!parts || parts->has_time)
        return {};
    return QDate(parts->year, parts->month, parts->day);
}

}  // namespace

HolidaysFileRead read_holidays_file(const std::filesystem::path& file) {
    HolidaysFileRead result;
    JsonFileRead read = read_json_file_checked(file);
    result.state = read.state;
    if (read.state == JsonFileState::missing)
        return result;
    if (read.state == JsonFileState::damaged) {
        result.problem = read.problem;
        return result;
    }
    if (!read.value.is_array()) {
        result.state = JsonFileState::damaged;
        result.problem = "the file is not a list of holidays";
        return result;
    }
    std::set<QDate> seen;
    std::size_t number = 0;
    for (const nlohmann::ordered_json& entry : read.value) {
        ++number;
        const std::string where = "entry " + std::to_string(number) + ": ";
        if (!entry.is_object()) {
            result.skipped.push_back(where + "not a {\"date\", \"name\"} object: " + quoted(entry));
            continue;
        }
        const auto date_value = entry.find("date");
        if (date_value == entry.end() || !date_value->is_string()) {
            result.skipped.push_back(where + "no \"date\" text: " + quoted(entry));
            continue;
        }
        const QDate date = date_of(date_value->get<std::string>());
        if (!date.isValid()) {
            result.skipped.push_back(where + "the date " + quoted(*date_value) +
                                     " is not a YYYY-MM-DD calendar date");
            continue;
        }
        QString name = QString::fromUtf8(DEFAULT_NAME);
        const auto name_value = entry.find("name");
        if (name_value != entry.end() && !name_value->is_null()) {
            if (!name_value->is_string()) {
                result.skipped.push_back(where + "the name " + quoted(*name_value) +
                                         " is not a text");
                continue;
            }
            const QString given =
                QString::fromStdString(name_value->get<std::string>()).simplified();
            if (!given.isEmpty())
                name = given;
        }
        if (!seen.insert(date).second) {
            result.skipped.push_back(where + "the date " + quoted(*date_value) +
                                     " is listed before");
            continue;
        }
        result.holidays.push_back({date, name});
    }
    return result;
}

HolidaysFileRead load_listed_holidays(const std::filesystem::path& file) {
    HolidaysFileRead read = read_holidays_file(file);
    if (read.state == JsonFileState::damaged) {
        // The program never writes this file, so nothing is copied aside: it stays as it is
        // for the trader to mend.
        append_error_log("Holidays file", file.string() + " cannot be used (" + read.problem +
                                              "); only the built-in holidays apply");
    } else if (!read.skipped.empty()) {
        const std::size_t left_out = read.skipped.size();
        std::string report = file.string() + ": " + std::to_string(left_out) +
                             (left_out == 1 ? " entry" : " entries") + " left out, " +
                             std::to_string(read.holidays.size()) + " used";
        for (std::size_t i = 0; i < read.skipped.size() && i < NAMED_IN_LOG; ++i)
            report += "\n  " + read.skipped[i];
        if (read.skipped.size() > NAMED_IN_LOG)
            report += "\n  and " + std::to_string(read.skipped.size() - NAMED_IN_LOG) + " more";
        append_error_log("Holidays file", report);
    }
    trading_calendar::set_listed_holidays(read.holidays);
    return read;
}
