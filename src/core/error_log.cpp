#include "error_log.h"

#include "app_paths.h"
#include "clock.h"
#include "csv.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {
// The demangler allocates its result with malloc, hence the free deleter. A name it cannot decode
// is returned unchanged.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

void describe_into(std::ostringstream& out, const std::exception_ptr& error, int depth) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out << (depth == 0 ? "" : "caused by: ") << demangle(typeid(e).name()) << ": " << e.what()
            << '\n';
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            if (depth < 8)
                describe_into(out, std::current_exception(), depth + 1);
        }
    } catch (...) {
        out << (depth == 0 ? "" : "caused by: ") << "unknown exception\n";
    }
}

std::string call_chain() {
    void* frames[48];
    const int count = backtrace(frames, 48);
    std::ostringstream out;
    out << "Call chain (most recent first):\n";
    char** symbols = backtrace_symbols(frames, count);
    // Starts at 1 to leave out the frame of call_chain itself.
    for (int i = 1; i < count; ++i) {
        out << "  " << (symbols != nullptr ? symbols[i] : "?") << '\n';
    }
    // One free releases everything, because backtrace_symbols puts the strings in the same block
    // as the array.
    std::free(symbols);
    return out.str();
}
}  // namespace

std::string log_safe_text(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            // The length the lead byte announces; the one UTF-8 check says whether the
            // sequence really is a character.
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > 1 && i + length <= text.size() && is_valid_utf8(text.substr(i, length))) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        } else if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        } else if (byte == '\n' || byte == '\t') {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        out += "\\x";
        out.push_back(HEX[byte >> 4]);
        out.push_back(HEX[byte & 0x0F]);
        ++i;
    }
    return out;
}

std::string describe_exception(const std::exception_ptr& error, bool with_call_chain) {
    std::ostringstream out;
    if (error) {
        describe_into(out, error, 0);
    } else {
        out << "no exception\n";
    }
    if (with_call_chain)
        out << call_chain();
    return out.str();
}

void append_error_log(std::string_view heading, std::string_view report, const fs::path& log_file) {
    try {
        std::error_code ec;
        if (log_file.has_parent_path())
            fs::create_directories(log_file.parent_path(), ec);
        std::ofstream out(log_file, std::ios::app | std::ios::binary);
        if (!out) {
            std::cerr << "cannot append to " << log_file.string() << '\n';
            return;
        }
        const std::string stamp =
            clock_now::local().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
        const std::string safe_report = log_safe_text(report);
        out << '\n' << '[' << stamp << "] " << log_safe_text(heading) << '\n' << safe_report;
        if (!safe_report.empty() && safe_report.back() != '\n')
            out << '\n';
    } catch (const std::exception& e) {
        std::cerr << "cannot append to the error log: " << e.what() << '\n';
    }
}

void append_error_log(std::string_view heading, std::string_view report) {
    append_error_log(heading, report, app_paths().ERROR_LOG_FILE);
}
