#pragma once
// The program's own settings (settings.json in the config folder): one JSON object, a member per
// setting. Keys this version does not know (written by a newer one, or by hand) are kept, with
// their values and in their order, whenever the file is written again.
//
// A missing file gives the defaults. A damaged file, or one that holds something other than an
// object, also gives the defaults and is copied aside once, just before the first save replaces
// it.

#include "core/app_paths.h"
#include "core/json_file.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace setting_keys {
inline constexpr const char* DESKTOP_NOTICES = "desktop_notices";
// The Scanner splitter's saved state, as base64 text.
inline constexpr const char* SCANNER_SPLIT = "scanner_split";
}  // namespace setting_keys

// The settings as loaded or changed: a plain value, cheap to copy, so a ready-made copy can be
// handed to a writer thread.
class Settings {
public:
    Settings() = default;
    // Keeps `document` when it is an object; anything else gives the defaults.
    explicit Settings(nlohmann::ordered_json document);

    // On unless the file says false; a value of another type counts as not set.
    bool desktop_notices() const;
    void set_desktop_notices(bool on);

    // The stored value of `key`, or null when it is not there.
    nlohmann::ordered_json value(std::string_view key) const;
    // Text of `key` when it holds text, else `fallback`.
    std::string text(std::string_view key, const std::string& fallback = {}) const;
    // Replaces the value in its place, or appends the key when it is new; a null value removes
    // the key.
    void set_value(std::string_view key, nlohmann::ordered_json value);

    // The whole object, as it will be written.
    const nlohmann::ordered_json& document() const { return _document; }

    bool operator==(const Settings& other) const { return _document == other._document; }

private:
    nlohmann::ordered_json _document = nlohmann::ordered_json::object();
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file = app_paths().SETTINGS_FILE);

    // Reads the file; see above for missing and damaged files. Creates nothing.
    Settings load();

    // Writes the whole object through "settings.tmp" and renames it over the file. A damaged file
    // found by load() is copied aside first (once). Throws std::runtime_error with the reason
    // when the file cannot be written; the file then keeps its previous content. One writer at a
    // time: the owner calls load() and save() from one thread or hands them over in order.
    void save(const Settings& settings);

    const std::filesystem::path& file() const { return _file; }

private:
    std::filesystem::path _file;
    DamagedFileGuard _guard;
};
