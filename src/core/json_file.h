#pragma once
// Whole-file JSON reading and writing.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// No file or page of the program nests deeper than a handful of levels; anything far deeper is
// refused before it can cost memory in proportion to its depth.
inline constexpr int JSON_MAX_DEPTH = 32;
// Far beyond any file the program writes; a bigger file is treated as damaged, not read.
inline constexpr std::uintmax_t JSON_FILE_MAX_BYTES = std::uintmax_t{64} << 20;

// The one JSON reader of the program, for files and portal answers alike. Parses `text` as one
// document in time linear in its size: object keys keep their order, a repeated key keeps its
// first place and its last value. Nesting deeper than `max_depth` arrays and objects is refused.
// Gives no value for text that is not one JSON document, with the reason in `problem`.
std::optional<nlohmann::ordered_json> parse_json_text(std::string_view text,
                                                      std::string* problem = nullptr,
                                                      int max_depth = JSON_MAX_DEPTH);
// The same, for callers that keep objects sorted by key.
std::optional<nlohmann::json> parse_json_text_sorted(std::string_view text,
                                                     std::string* problem = nullptr,
                                                     int max_depth = JSON_MAX_DEPTH);

// Finds the members of one ordered object by hash instead of by the object's own linear search.
// Built once over an object that then stays unchanged for the index's life; keys as in the
// object (a repeated key, which the reader never produces, finds its first member).
class JsonObjectIndex {
public:
    JsonObjectIndex() = default;
    // An object's members; anything else gives an empty index.
    explicit JsonObjectIndex(const nlohmann::ordered_json& object);
    // The member's value, or null when the key is not there.
    const nlohmann::ordered_json* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return _members.size(); }

private:
    std::unordered_map<std::string_view, const nlohmann::ordered_json*> _members;
};

// Appends `key` to the ordered object `object` without looking for it first: the caller knows
// the key is new (a map being built from unique keys). Turns a null into an empty object. Costs
// constant time where `object[key] = value` costs a search through every earlier key.
void append_new_member(nlohmann::ordered_json& object, std::string key,
                       nlohmann::ordered_json value);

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
// file included: it is not a JSON document, and so is one over JSON_FILE_MAX_BYTES or nested
// deeper than JSON_MAX_DEPTH). Parses with parse_json_text.
JsonFileRead read_json_file_checked(const std::filesystem::path& file);

struct TextFileRead {
    JsonFileState state = JsonFileState::missing;  // parsed: the text was read whole
    std::string text;
    std::string problem;  // why it is damaged (unreadable, too big), empty otherwise
};

// The text of a file, read under the checks of read_json_file_checked but not parsed: for
// stores that parse the text with a reader of their own.
TextFileRead read_text_file_checked(const std::filesystem::path& file);

// Copies `file` to "{file name}.damaged-{YYYYMMDD-HHMMSS}" (local time, program clock) beside
// it and writes an entry to the background error log; gives the copy's path, none on failure
// (also logged). A copy of that name already there (a second copy in the same second) is left
// alone and gives its path.
std::optional<std::filesystem::path> keep_damaged_file(const std::filesystem::path& file,
                                                       std::string_view problem);

// For stores: remembers that the file loaded was damaged (or had the wrong top-level type, or
// held parts the load had to leave out), and keeps a copy of it once per mark, just before the
// next overwrite. Remembers where the copy went, so a page can say so. Not thread-safe; it
// belongs to the store that owns the file.
class DamagedFileGuard {
public:
    explicit DamagedFileGuard(std::filesystem::path file);
    // Call after a load that found a damaged file: unusable as a whole (`whole`), or holding
    // parts it had to leave out.
    void mark_damaged(std::string problem, bool whole = true);
    // Call before every write; copies at most once per mark. A copy that fails stays pending,
    // so the next write tries again; a file that has gone meanwhile leaves nothing to keep.
    void keep_before_overwrite();
    bool pending() const;

    // A damaged file was found since the guard was made.
    bool damaged() const { return !_problem.empty(); }
    // Why it counts as damaged (the latest reason); empty when it never was.
    const std::string& problem() const { return _problem; }
    // The latest damage made the whole file unusable (not only parts of it left out).
    bool whole() const { return _whole; }
    // Where the damaged file was copied, once it was.
    const std::optional<std::filesystem::path>& copy() const { return _copy; }

private:
    std::filesystem::path _file;
    std::string _problem;
    bool _whole = true;
    bool _pending = false;
    std::optional<std::filesystem::path> _copy;
};

// Writes `value` whole to a temporary file of this writer's own beside `file` (its name is
// "{file name}.tmp", or, while another writer holds that, "{file name}.tmp-{process}-{n}",
// each created exclusively), then renames it over `file` in one step, so a reader never sees
// half a file and two writers never fill or rename each other's temporary file. `indent` < 0 writes
// compact JSON. Non-ASCII text is written as UTF-8, not escaped. Creates the parent folder when
// missing. Throws std::runtime_error (with the reason) when the file cannot be written; the old
// file then stays.
void write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                     int indent = 2);

// The same as write_json_file, reporting failure as false with the reason in `error` instead.
bool try_write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                         int indent, std::string* error = nullptr);

// Writes text to `file` via a temporary file of its own (as write_json_file) and an atomic
// rename; throws on failure.
void write_text_file_atomically(const std::filesystem::path& file, const std::string& text);

// The temporary twin of a store file whose suffix it replaces: watchlists.json ->
// watchlists.tmp (the stores that name their temporary file so).
std::filesystem::path suffix_temporary_of(const std::filesystem::path& file);

// The same with the temporary name of the caller's choosing (for stores whose temporary file
// replaces the ".json" suffix instead of adding to it): `temporary` is used when free, else
// "{temporary}-{process}-{n}". Something other than a regular file at `temporary` (a folder)
// makes the write fail. `temporary` must lie in the folder of `file`, or the final rename is no
// longer one step.
void write_text_file_atomically(const std::filesystem::path& file, const std::string& text,
                                const std::filesystem::path& temporary);

// write_json_file through the given temporary file; throws std::runtime_error on failure.
void write_json_file(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                     int indent, const std::filesystem::path& temporary);
