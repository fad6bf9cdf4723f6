#pragma once
// Whole-file JSON reading and writing.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Reads and parses a UTF-8 JSON file. A missing, unreadable or damaged file gives no value.
// Stores that overwrite the file use read_json_file_checked instead, so that a damaged file is
// kept rather than replaced.
std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& file);

enum class JsonFileState { missing, parsed, damaged };

struct JsonFileRead {
    JsonFileState state = JsonFileState::missing;
    nlohmann::ordered_json value;  // the parsed document when state == parsed
    std::string problem;           // why it is damaged (parse error, unreadable), empty otherwise
};

// Missing file -> missing; a file that exists but cannot be read or parsed -> damaged (an empty
// file included: it is not a JSON document).
JsonFileRead read_json_file_checked(const std::filesystem::path& file);

// Copies `file` to "{file name}.damaged-{YYYYMMDD-HHMMSS}" (local time, program clock) beside
// it and writes an entry to the background error log; gives the copy's path, none on failure
// (also logged). A copy of that name already there (a second copy in the same second) is left
// alone and gives its path.
std::optional<std::filesystem::path> keep_damaged_file(const std::filesystem::path& file,
                                                       std::string_view problem);

// For stores: remembers that the file loaded was damaged (or had the wrong top-level type),
// and keeps a copy of it once, just before the first overwrite. Not thread-safe; it belongs to
// the store that owns the file.
class DamagedFileGuard {
public:
    explicit DamagedFileGuard(std::filesystem::path file);
    // Call after a load that found a damaged file.
    void mark_damaged(std::string problem);
    // Call before every write; copies at most once. A copy that fails stays pending, so the
    // next write tries again; a file that has gone meanwhile leaves nothing to keep.
    void keep_before_overwrite();
    bool pending() const;

private:
    std::filesystem::path _file;
    std::string _problem;
    bool _pending = false;
};

// Writes `value` whole to a sibling file ending in ".tmp", then renames it over `file` in one
// step, so a reader never sees half a file. `indent` < 0 writes compact JSON. Non-ASCII text is
// written as UTF-8, not escaped. Creates the parent folder when missing. Throws
// std::runtime_error (with the reason) when the file cannot be written; the old file then stays.
void write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                     int indent = 2);

// The same as write_json_file, reporting failure as false with the reason in `error` instead.
bool try_write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                         int indent, std::string* error = nullptr);

// Writes text to `file` via the sibling ".tmp" and an atomic rename; throws on failure.
void write_text_file_atomically(const std::filesystem::path& file, const std::string& text);

// The same with a temporary file of the caller's choosing (for stores whose temporary file
// replaces the ".json" suffix instead of adding to it). `temporary` must lie in the folder of
// `file`, or the final rename is no longer one step.
void write_text_file_atomically(const std::filesystem::path& file, const std::string& text,
                                const std::filesystem::path& temporary);

// write_json_file through the given temporary file; throws std::runtime_error on failure.
void write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                     int indent, const std::filesystem::path& temporary);
