#include "app_paths.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path(ec);
    return exe.parent_path();
}

std::mutex& paths_mutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<AppPaths>& paths_slot() {
    static std::unique_ptr<AppPaths> slot;
    return slot;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const fs::path ca = fs::weakly_canonical(a, ec1);
    const fs::path cb = fs::weakly_canonical(b, ec2);
    if (ec1 || ec2) return false;  // cannot tell: treat as different files
    return ca == cb;
}
}  // namespace

fs::path get_resource_root() {
    const fs::path start = executable_folder();
    std::error_code ec;
    for (fs::path folder = start; !folder.empty(); folder = folder.parent_path()) {
        if (fs::is_directory(folder / "assets", ec)) return folder;
        if (folder == folder.root_path()) break;
    }
    return start;
}

fs::path get_user_data_root() {
    fs::path base;
    const char* local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && *local != '\0') {
        base = local;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && *home != '\0' ? home : ".") / "AppData" / "Local";
    }
    return base / COMPANY_FOLDER / APP_FOLDER;
}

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

const AppPaths& app_paths() {
    std::lock_guard lock(paths_mutex());
    auto& slot = paths_slot();
    if (!slot) slot = std::make_unique<AppPaths>(make_app_paths(get_resource_root(), get_user_data_root()));
    return *slot;
}

void reload_app_paths_for_tests() {
    std::lock_guard lock(paths_mutex());
    // Earlier references stay valid for the life of the process: the old object is kept.
    static std::vector<std::unique_ptr<AppPaths>> retired;
    auto& slot = paths_slot();
    if (slot) retired.push_back(std::move(slot));
    slot = std::make_unique<AppPaths>(make_app_paths(get_resource_root(), get_user_data_root()));
}

void ensure_user_folders(const AppPaths& paths) {
    for (const fs::path* folder : {&paths.USER_DATA_ROOT, &paths.CONFIG_FOLDER, &paths.DATA_FOLDER,
                                   &paths.DATABASE_FOLDER, &paths.LOG_FOLDER}) {
        fs::create_directories(*folder);  // throws with the platform's report when it cannot
    }
}

void _copy_if_missing(const fs::path& source, const fs::path& destination) {
    bool created = false;
    try {
        if (!fs::exists(source) || fs::exists(destination)) return;
        if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
        created = true;
        fs::copy_file(source, destination, fs::copy_options::none);
        fs::permissions(destination, fs::status(source).permissions(), fs::perm_options::replace);
        fs::last_write_time(destination, fs::last_write_time(source));
    } catch (const std::exception& error) {
        // A half-copied file would pass for the real one at the next start and never be
        // replaced; the owner starts the file empty instead.
        if (created) {
            std::error_code ignore;
            if (fs::is_regular_file(destination, ignore)) fs::remove(destination, ignore);
        }
        std::cout << "AppData migration warning: " << source.string() << " -> "
                  << destination.string() << ": " << error.what() << std::endl;
    }
}

void migrate_legacy_files(const AppPaths& paths, const fs::path& working_folder) {
    ensure_user_folders(paths);

    const std::pair<const fs::path*, const char*> carried[] = {
        {&paths.MY_STOCKS_FILE, "config/my_stocks.json"},
        {&paths.SETTINGS_FILE, "config/settings.json"},
        {&paths.WEEK52_CACHE_FILE, "data/52week_highs.json"},
        {&paths.HISTORY_DB_FILE, "database/psx_history.db"},
        {&paths.MARKET_HISTORY_DB_FILE, "data/market_history.db"},
        {&paths.PORTFOLIO_DB_FILE, "data/portfolio_v2.db"},
    };
    const fs::path candidates_roots[] = {working_folder, paths.RESOURCE_ROOT};

    for (const auto& [destination, relative] : carried) {
        std::error_code ec;
        if (fs::exists(*destination, ec)) continue;
        for (const fs::path& root : candidates_roots) {
            const fs::path candidate = root / relative;
            if (same_file(candidate, *destination)) continue;
            if (fs::exists(candidate, ec)) {
                _copy_if_missing(candidate, *destination);
                break;  // only the first existing candidate is ever used
            }
        }
    }

    for (const fs::path& root : candidates_roots) {
        const fs::path legacy_logs = root / "logs";
        std::error_code ec;
        if (!fs::is_directory(legacy_logs, ec)) continue;
        for (const auto& entry : fs::directory_iterator(legacy_logs, ec)) {
            const fs::path& file = entry.path();
            if (file.extension() != ".csv") continue;
            std::error_code type_ec;
            if (entry.is_directory(type_ec)) continue;
            _copy_if_missing(file, paths.LOG_FOLDER / file.filename());
        }
    }
}
