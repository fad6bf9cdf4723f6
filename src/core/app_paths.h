#pragma once
// Where the program's files live. Every store takes its location from here; nothing builds a
// data path of its own.

#include <filesystem>
#include <functional>

inline constexpr const char* COMPANY_FOLDER = "Kestrovane";
inline constexpr const char* APP_FOLDER = "Virellan";

struct AppPaths {
    std::filesystem::path RESOURCE_ROOT;
    std::filesystem::path USER_DATA_ROOT;

    std::filesystem::path CONFIG_FOLDER;
    std::filesystem::path DATA_FOLDER;
    std::filesystem::path DATABASE_FOLDER;
    std::filesystem::path LOG_FOLDER;

    std::filesystem::path MY_STOCKS_FILE;
    std::filesystem::path SETTINGS_FILE;
    std::filesystem::path WATCHLISTS_FILE;
    std::filesystem::path HOLIDAYS_FILE;  // config/holidays.json
    std::filesystem::path WEEK52_CACHE_FILE;
    std::filesystem::path MARKET_HISTORY_DB_FILE;
    std::filesystem::path PORTFOLIO_DB_FILE;
    std::filesystem::path INDICATOR_CACHE_FILE;
    std::filesystem::path ALERT_RULES_FILE;
    std::filesystem::path ALERT_HISTORY_FILE;
    std::filesystem::path GROUP_CALLS_FILE;
    std::filesystem::path HISTORY_DB_FILE;
    std::filesystem::path RANK_JOURNEYS_FILE;  // database/daily_rank_journeys.json
    std::filesystem::path ERROR_LOG_FILE;      // logs/background_errors.log
};

// The folder of read-only resources (assets/): the executable's own folder when it holds an
// "assets" folder, else the folder above it when that one does, else the executable's folder.
// No folder further up is looked at: an unrelated "assets" there would make its "logs" and data
// files pass for an older install's.
std::filesystem::path get_resource_root();
// The same rule for a given executable folder.
std::filesystem::path resource_root_for(const std::filesystem::path& executable_folder);

// Kestrovane/Virellan under $LOCALAPPDATA, or under ~/AppData/Local when that is unset or empty.
// The demo (VIRELLAN_DEMO=1, which `./run --demo` sets) keeps its own folder beside it,
// Kestrovane/Virellan-demo, so simulated prices, candles, trades and alerts never mix with the
// trader's own.
std::filesystem::path get_user_data_root();

inline constexpr const char* DEMO_APP_FOLDER = "Virellan-demo";
// VIRELLAN_DEMO is set to 1: the process uses the demo's data folder.
bool demo_data_in_use();

// Every path of the program under the two roots given.
AppPaths make_app_paths(const std::filesystem::path& resource_root,
                        const std::filesystem::path& user_data_root);

// The paths of this process, computed on first use and fixed from then on.
const AppPaths& app_paths();

// Recomputes the process paths from the environment. Only for tests that move LOCALAPPDATA.
void reload_app_paths_for_tests();

// Creates the data root and its config, data, database and logs folders (with parents).
// Throws std::filesystem::filesystem_error when a folder cannot be created.
void ensure_user_folders(const AppPaths& paths = app_paths());

// One-time carry-over of data files from older installs that kept them beside the program or in
// the working folder. Never overwrites; failures are reported on standard output and skipped.
void migrate_legacy_files(
    const AppPaths& paths = app_paths(),
    const std::filesystem::path& working_folder = std::filesystem::current_path());

// Copies `source` to `destination` when the source exists and the destination does not, keeping
// content, modification time and permission bits, except that the copy is always readable and
// writable by its owner (a read-only legacy database would refuse every write). The destination
// is created exclusively: one another instance created meanwhile is left alone. Only a file this
// copy created and could not fill is removed again; a complete copy whose permission or time step
// failed stays. Reports any failure on standard output.
void _copy_if_missing(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

// For tests: called with "create", "fill", "permissions" and "time" just before each step of
// _copy_if_missing; it may throw to make that step fail, or act as another program would.
void set_copy_step_hook_for_tests(std::function<void(const char* step)> hook);
