/*
 * Decides where the process keeps its files and brings files of older installs there. The resource
 * root comes from the executable's folder, the data root from environment variables;
 * make_app_paths joins both into one table, which app_paths builds once under a mutex and hands
 * out by reference. migrate_legacy_files creates the folders first, then passes old files to
 * _copy_if_missing, which prints a warning on failure so that the remaining files still get their
 * turn.
 */
#include "app_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Follows the Linux link to the running binary, so the answer does not depend on where the program
// was started. The working folder stands in when the link cannot be read.
fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return fs::current_path(ec);
    return exe.parent_path();
}

std::mutex& paths_mutex() {
    static std::mutex m;
    return m;
}

// Function-local statics here and in paths_mutex are built on first use, so even a caller running
// during static initialisation finds them ready.
std::unique_ptr<AppPaths>& paths_slot() {
    static std::unique_ptr<AppPaths> slot;
    return slot;
}

// weakly_canonical resolves links and dots yet accepts a path whose last parts do not exist, as
// with a destination not yet created.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1);
    const fs::path cb = fs::weakly_canonical(b, ec2);
    if (ec1 || ec2)
        return false;  // cannot tell: treat as different files
    return ca == cb;
}
}  // namespace

fs::path resource_root_for(const fs::path& start) {
    std::error_code ec;
    if (fs::is_directory(start / "assets", ec))
        return start;
    // The parent of "/" is "/" itself and the parent of a bare relative name is empty; neither
    // gives a new folder to test. With start /opt/app/bin and assets in /opt/app, the result is
    // /opt/app.
    const fs::path above = start.parent_path();
    if (!above.empty() && above != start && fs::is_directory(above / "assets", ec))
        return above;
    return start;
}

fs::path get_resource_root() {
    return resource_root_for(executable_folder());
}

fs::path get_user_data_root() {
    fs::path base;
    const char* local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && *local != '\0') {
        base = local;
    } else {
        const char* home = std::getenv("HOME");
        // Without a usable HOME the path becomes relative to the working folder.
        base = fs::path(home != nullptr && *home != '\0' ? home : ".") / "AppData" / "Local";
    }
    return base / COMPANY_FOLDER / (demo_data_in_use() ? DEMO_APP_FOLDER : APP_FOLDER);
}

// Only the exact text "1" counts; "true" or "01" selects the normal folder.
bool demo_data_in_use() {
    const char* demo = std::getenv("VIRELLAN_DEMO");
    return demo != nullptr && std::string_view(demo) == "1";
}

// Only joins names and touches no disk, so any two roots can be given. File paths build on the
// folder members, which must therefore be assigned first.
AppPaths make_app_paths(const fs::path& resource_root, const fs::path& user_data_root) {
    AppPaths p;
    p.RESOURCE_ROOT = resource_root;
    p.USER_DATA_ROOT = user_data_root;
    p.CONFIG_FOLDER = user_data_root / "config";
    p.DATA_FOLDER = user_data_root / "data";
    p.DATABASE_FOLDER = user_data_root / "database";
    p.LOG_FOLDER = user_data_root / "logs";
    p.MY_STOCKS_FILE = p.CONFIG_FOLDER / "my_stocks.json";
    p.SETTINGS_FILE = p.CONFIG_FOLDER / "settings.json";
    p.WATCHLISTS_FILE = p.CONFIG_FOLDER / "watchlists.json";
    p.HOLIDAYS_FILE = p.CONFIG_FOLDER / "holidays.json";
    p.WEEK52_CACHE_FILE = p.DATA_FOLDER / "52week_highs.json";
    p.MARKET_HISTORY_DB_FILE = p.DATA_FOLDER / "market_history.db";
    p.PORTFOLIO_DB_FILE = p.DATA_FOLDER / "portfolio_v2.db";
    p.INDICATOR_CACHE_FILE = p.DATA_FOLDER / "indicator_scans.json";
    p.ALERT_RULES_FILE = p.DATA_FOLDER / "stock_alerts.json";
    p.ALERT_HISTORY_FILE = p.DATA_FOLDER / "alert_history.json";
    p.GROUP_CALLS_FILE = p.DATA_FOLDER / "group_calls.json";
    p.HISTORY_DB_FILE = p.DATABASE_FOLDER / "psx_history.db";
    p.RANK_JOURNEYS_FILE = p.DATABASE_FOLDER / "daily_rank_journeys.json";
    p.ERROR_LOG_FILE = p.LOG_FOLDER / "background_errors.log";
    return p;
}

// The reference is used after the lock is released. That works because a published table is
// neither changed nor destroyed while the process runs; later environment changes have no effect
// on it.
const AppPaths& app_paths() {
    std::lock_guard lock(paths_mutex());
    auto& slot = paths_slot();
    if (!slot)
        slot =
            std::make_unique<AppPaths>(make_app_paths(get_resource_root(), get_user_data_root()));
    return *slot;
}

void reload_app_paths_for_tests() {
    std::lock_guard lock(paths_mutex());
    // Earlier references stay valid for the life of the process: the old object is kept.
    static std::vector<std::unique_ptr<AppPaths>> retired;
    // Moving the unique_ptr leaves the AppPaths object at its address, even when the vector grows.
    // The tables are built directly here because app_paths() would lock the same non-recursive
    // mutex again.
    auto& slot = paths_slot();
    if (slot)
        retired.push_back(std::move(slot));
    slot = std::make_unique<AppPaths>(make_app_paths(get_resource_root(), get_user_data_root()));
}

void ensure_user_folders(const AppPaths& paths) {
    for (const fs::path* folder : {&paths.USER_DATA_ROOT, &paths.CONFIG_FOLDER, &paths.DATA_FOLDER,
                                   &paths.DATABASE_FOLDER, &paths.LOG_FOLDER}) {
        fs::create_directories(*folder);  // throws with the platform's report when it cannot
    }
}

namespace {
// The hook has no lock of its own, so set it while no copy is running.
std::function<void(const char*)>& copy_step_hook() {
    static std::function<void(const char*)> hook;
    return hook;
}

void copy_step(const char* step) {
    if (copy_step_hook())
        copy_step_hook()(step);
}

// Reads errno at the throw, so a caller that does cleanup first must save and restore it, as
// fill_from does around close.
[[noreturn]] void throw_errno(const std::string& what, const fs::path& file) {
    throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

// Copies the bytes of `source` into the open, empty `out`.
void fill_from(const fs::path& source, int out, const fs::path& destination) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw_errno("cannot open", source);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // Zero means end of file; a read interrupted by a signal is simply repeated.
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(in);
            errno = saved;
            throw_errno("cannot read", source);
        }
        // write may accept less than asked. If 65536 bytes were read and 40000 written, done
        // becomes 40000 and the next call offers the remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                const int saved = errno;
                ::close(in);
                errno = saved;
                throw_errno("cannot write", destination);
            }
            done += put;
        }
    }
    ::close(in);
}
}  // namespace

void set_copy_step_hook_for_tests(std::function<void(const char*)> hook) {
    copy_step_hook() = std::move(hook);
}

void _copy_if_missing(const fs::path& source, const fs::path& destination) {
    // Set once this call has created the destination; cleared once it holds the whole source.
    bool created_unfilled = false;
    try {
        // This check only spares needless work. The exclusive open below decides who creates the
        // file, since another process may do so in between.
        if (!fs::exists(source) || fs::exists(destination))
            return;
        if (destination.has_parent_path())
            fs::create_directories(destination.parent_path());
        copy_step("create");
        // Exclusive: a file another instance has just copied is never opened, let alone removed.
        const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0)
            throw_errno("cannot create", destination);
        // Set only after the open succeeded, so the cleanup below cannot remove a file that this
        // call did not create.
        created_unfilled = true;
        // The inner handler exists to close the descriptor; rethrowing lets the outer one remove
        // the partial file and report.
        try {
            copy_step("fill");
            fill_from(source, out, destination);
        } catch (...) {
            ::close(out);
            throw;
        }
        // close can report a write error that was held back until now, so the copy counts as whole
        // only after it succeeds.
        if (::close(out) != 0)
            throw_errno("cannot write", destination);
        created_unfilled = false;
        // From here on the copy is whole: a failed step below leaves it in place.
        copy_step("permissions");
        // The file was created with mode 0600 and takes the source's bits only once filled. A
        // read-only source of 0444 becomes 0644.
        fs::permissions(
            destination,
            fs::status(source).permissions() | fs::perms::owner_read | fs::perms::owner_write,
            fs::perm_options::replace);
        // Must follow the filling, because writing sets a new modification time.
        copy_step("time");
        fs::last_write_time(destination, fs::last_write_time(source));
    } catch (const std::exception& error) {
        // A half-copied file would pass for the real one at the next start and never be
        // replaced; the owner starts the file empty instead.
        if (created_unfilled) {
            // The error_code form keeps a failed removal from throwing out of this handler and
            // hiding the first error.
            std::error_code ignore;
            fs::remove(destination, ignore);
        }
        std::cout << "AppData migration warning: " << source.string() << " -> "
                  << destination.string() << ": " << error.what() << std::endl;
    }
}

void migrate_legacy_files(const AppPaths& paths, const fs::path& working_folder) {
    ensure_user_folders(paths);

    // Each destination is paired with its path below an old root. A new entry needs both, and the
    // relative part must match the old layout, not the new one.
    const std::pair<const fs::path*, const char*> carried[] = {
        {&paths.MY_STOCKS_FILE, "config/my_stocks.json"},
        {&paths.SETTINGS_FILE, "config/settings.json"},
        {&paths.WEEK52_CACHE_FILE, "data/52week_highs.json"},
        {&paths.HISTORY_DB_FILE, "database/psx_history.db"},
        {&paths.MARKET_HISTORY_DB_FILE, "data/market_history.db"},
        {&paths.PORTFOLIO_DB_FILE, "data/portfolio_v2.db"},
    };
    // Order is priority: the working folder wins over the resource root.
    const fs::path candidates_roots[] = {working_folder, paths.RESOURCE_ROOT};

    for (const auto& [destination, relative] : carried) {
        std::error_code ec;
        if (fs::exists(*destination, ec))
            continue;
        for (const fs::path& root : candidates_roots) {
            const fs::path candidate = root / relative;
            if (same_file(candidate, *destination))
                continue;
            if (fs::exists(candidate, ec)) {
                _copy_if_missing(candidate, *destination);
                // Leaves the loop even when the copy failed. The destination is then normally
                // still absent, so the next start tries the same candidate again.
                break;  // only the first existing candidate is ever used
            }
        }
    }

    // Unlike the data files, logs are gathered from both roots. If a name occurs in both, the
    // working folder's file arrives first and the second is skipped as already present.
    for (const fs::path& root : candidates_roots) {
        const fs::path legacy_logs = root / "logs";
        std::error_code ec;
        if (!fs::is_directory(legacy_logs, ec))
            continue;
        for (const auto& entry : fs::directory_iterator(legacy_logs, ec)) {
            const fs::path& file = entry.path();
            // The comparison is case-sensitive: "a.CSV" stays behind.
            if (file.extension() != ".csv")
                continue;
            std::error_code type_ec;
            if (entry.is_directory(type_ec))
                continue;
            _copy_if_missing(file, paths.LOG_FOLDER / file.filename());
        }
    }
}
