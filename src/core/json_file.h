#pragma once
// Whole-file JSON reading and writing.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

// Reads and parses a UTF-8 JSON file. A missing, unreadable or damaged file gives no value.
std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& file);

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
