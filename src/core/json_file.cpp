#include "json_file.h"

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
