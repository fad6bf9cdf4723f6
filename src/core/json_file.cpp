#include "json_file.h"

#include "clock.h"
#include "error_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::optional<nlohmann::ordered_json> read_json_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    auto parsed = nlohmann::ordered_json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

JsonFileRead read_json_file_checked(const fs::path& file) {
    JsonFileRead result;
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return result;
    result.state = JsonFileState::damaged;
    if (ec) {
        result.problem = "cannot inspect " + file.string() + ": " + ec.message();
        return result;
    }
    if (!fs::is_regular_file(status)) {
        result.problem = file.string() + " is not a regular file";
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.problem = "cannot open " + file.string() + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        result.problem = "cannot read " + file.string();
        return result;
    }
    try {
        result.value = nlohmann::ordered_json::parse(buffer.str());
    } catch (const nlohmann::ordered_json::exception& e) {
        result.problem = e.what();
        return result;
    }
    result.state = JsonFileState::parsed;
    return result;
}

std::optional<fs::path> keep_damaged_file(const fs::path& file, std::string_view problem) {
    const std::string stamp =
        clock_now::local().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    fs::path copy = file;
    copy += ".damaged-" + stamp;
    std::error_code ec;
    if (!fs::exists(copy, ec)) {
        fs::copy_file(file, copy, fs::copy_options::none, ec);
    }
    if (ec) {
        append_error_log("Damaged file could not be kept: " + file.string(),
                         "problem: " + std::string(problem) + "\ncopy to " + copy.string() +
                             " failed: " + ec.message());
        return std::nullopt;
    }
    append_error_log("Damaged file kept: " + file.string(),
                     "problem: " + std::string(problem) + "\ncopy: " + copy.string());
    return copy;
}

DamagedFileGuard::DamagedFileGuard(fs::path file) : _file(std::move(file)) {}

void DamagedFileGuard::mark_damaged(std::string problem) {
    _problem = std::move(problem);
    _pending = true;
}

void DamagedFileGuard::keep_before_overwrite() {
    if (!_pending) return;
    std::error_code ec;
    if (!fs::exists(_file, ec) && !ec) {
        _pending = false;
        return;
    }
    if (keep_damaged_file(_file, _problem)) _pending = false;
}

bool DamagedFileGuard::pending() const { return _pending; }

void write_text_file_atomically(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".tmp";
    write_text_file_atomically(file, text, tmp);
}

void write_text_file_atomically(const fs::path& file, const std::string& text,
                                const fs::path& tmp) {
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) throw std::runtime_error("cannot create " + file.parent_path().string() + ": " + ec.message());
    }
    {
        std::FILE* out = std::fopen(tmp.c_str(), "wb");
        if (out == nullptr) {
            throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
        }
        const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
        const bool flushed = std::fflush(out) == 0;
        const int saved_errno = errno;
        std::fclose(out);
        if (written != text.size() || !flushed) {
            std::error_code ignore;
            fs::remove(tmp, ignore);
            throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(saved_errno));
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(tmp, ignore);
        throw std::runtime_error("cannot replace " + file.string() + ": " + ec.message());
    }
}

namespace {
std::string json_text(const nlohmann::ordered_json& value, int indent) {
    // Invalid UTF-8 inside a string is replaced rather than aborting the whole save.
    return value.dump(indent, ' ', /*ensure_ascii=*/false,
                      nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

void write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent) {
    write_text_file_atomically(file, json_text(value, indent));
}

void write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent,
                     const fs::path& temporary) {
    write_text_file_atomically(file, json_text(value, indent), temporary);
}

bool try_write_json_file(const fs::path& file, const nlohmann::ordered_json& value, int indent,
                         std::string* error) {
    try {
        write_json_file(file, value, indent);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}
