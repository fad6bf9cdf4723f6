/*
 * Keeps settings as one JSON object and carries it between memory and disk. The typed getters
 * check a value when it is read, so one bad entry falls back alone. A load that meets damage only
 * marks the guard; save acts on that mark, so both calls must use the same store.
 */
#include "settings_store.h"

#include <utility>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

Settings::Settings(ordered_json document) {
    if (document.is_object())
        _document = std::move(document);
}

bool Settings::desktop_notices() const {
    const auto it = _document.find(setting_keys::DESKTOP_NOTICES);
    // The type test must come before get<bool>(), which throws on other types; a stored 0 or "no"
    // therefore reads as on.
    return it == _document.end() || !it->is_boolean() || it->get<bool>();
}

void Settings::set_desktop_notices(bool on) {
    set_value(setting_keys::DESKTOP_NOTICES, on);
}

ordered_json Settings::value(std::string_view key) const {
    const auto it = _document.find(key);
    return it == _document.end() ? ordered_json() : *it;
}

std::string Settings::text(std::string_view key, const std::string& fallback) const {
    const auto it = _document.find(key);
    return it != _document.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void Settings::set_value(std::string_view key, ordered_json value) {
    if (value.is_null()) {
        _document.erase(std::string(key));
        return;
    }
    // Assigning through operator[] keeps an existing key where it stands.
    _document[std::string(key)] = std::move(value);
}

// _guard is built from _file, so _file must stay declared first in the class.
SettingsStore::SettingsStore(fs::path file) : _file(std::move(file)), _guard(_file) {}

Settings SettingsStore::load() {
    JsonFileRead read = read_json_file_checked(_file);
    if (read.state == JsonFileState::missing)
        return {};
    if (read.state == JsonFileState::damaged) {
        _guard.mark_damaged(read.problem.empty() ? std::string("cannot be read") : read.problem);
        return {};
    }
    if (!read.value.is_object()) {
        _guard.mark_damaged("holds " + std::string(read.value.type_name()) + ", not an object");
        return {};
    }
    return Settings(std::move(read.value));
}

void SettingsStore::save(const Settings& settings) {
    // Must run before the write, whose rename would replace the damaged content.
    _guard.keep_before_overwrite();
    // Non-ASCII text is escaped, so the file reads the same in any code page.
    const std::string text =
        settings.document().dump(2, ' ', true, ordered_json::error_handler_t::replace) + "\n";
    write_text_file_atomically(_file, text, suffix_temporary_of(_file));
}
