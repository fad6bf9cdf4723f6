#include "durable_files.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

void sync_file_descriptor(int fd, const fs::path& file) {
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw std::runtime_error("cannot flush " + file.string() +
                                 " to disk: " + std::strerror(errno));
}

namespace {
// Opens `path` with `flags`, flushes it to the disk and closes it.
void sync_opened(const fs::path& path, int flags, const char* what) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open ") + what + path.string() + ": " +
                                 std::strerror(errno));
    try {
        sync_file_descriptor(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}
}  // namespace

void sync_file(const fs::path& file) {
    sync_opened(file, O_RDONLY, "");
}

void sync_folder(const fs::path& folder) {
    sync_opened(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY, "folder ");
}

void publish_temporary(const fs::path& temporary, const fs::path& file) {
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(temporary, ignore);
        throw std::runtime_error("cannot replace " + file.string() + ": " + ec.message());
    }
    sync_folder(file.parent_path());
}

std::string own_temporary_suffix() {
    static std::atomic<unsigned long> counter{0};
    std::string suffix(1, '-');
    suffix += std::to_string(::getpid());
    suffix += '-';
    suffix += std::to_string(counter.fetch_add(1));
    return suffix;
}

namespace {
// The process of "{name}.tmp-{process}-{n}", none for any other name.
std::optional<long> writer_process(const std::string& name) {
    const std::size_t tmp = name.rfind(".tmp-");
    if (tmp == std::string::npos)
        return std::nullopt;
    const std::string rest = name.substr(tmp + 5);
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size())
        return std::nullopt;
    const auto digits = [](std::string_view part) {
        for (const char c : part)
            if (c < '0' || c > '9')
                return false;
        return !part.empty() && part.size() <= 12;
    };
    const std::string_view process(rest.data(), dash);
    const std::string_view counter(rest.data() + dash + 1, rest.size() - dash - 1);
    if (!digits(process) || !digits(counter))
        return std::nullopt;
    return std::stol(std::string(process));
}

bool process_runs(long process) {
    if (process <= 0)
        return true;  // not a name a writer makes; leave it alone
    if (process == static_cast<long>(::getpid()))
        return true;
    // EPERM: it runs under another user, so it is not gone.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}
}  // namespace

std::vector<fs::path> stale_temporaries(const fs::path& folder) {
    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return stale;
    for (const fs::directory_entry& entry : it) {
        std::error_code type_error;
        if (!entry.is_regular_file(type_error))
            continue;
        const std::optional<long> process = writer_process(entry.path().filename().string());
        if (process && !process_runs(*process))
            stale.push_back(entry.path());
    }
    return stale;
}

std::vector<fs::path> remove_stale_temporaries(const std::vector<fs::path>& folders) {
    std::vector<fs::path> removed;
    for (const fs::path& folder : folders) {
        for (const fs::path& file : stale_temporaries(folder)) {
            std::error_code ec;
            if (fs::remove(file, ec))
                removed.push_back(file);
        }
    }
    return removed;
}
