#pragma once
// The user's named watchlist groups (watchlists.json in the config folder): an object whose keys
// are group names and whose values are lists of symbols, both in the user's order.
//
// Every call reads or writes the whole file; the store keeps nothing but its path and the memory
// of a damaged file. A damaged file (or one of the wrong shape) loads as the defaults and is
// copied aside once, just before the first save replaces it. Used on the GUI thread only.

#include "core/app_paths.h"
#include "core/json_file.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Group name -> symbols, in stored order.
using WatchlistGroups = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline constexpr const char* WATCHLIST_DEFAULT_GROUP = "Favorite";

class WatchlistStore {
public:
    // Creates the folder and writes the default groups when the file is missing. A default file
    // that cannot be written is logged; the store then works from the defaults until a save
    // succeeds.
    explicit WatchlistStore(std::filesystem::path file = app_paths().WATCHLISTS_FILE);

    // The cleaned groups. A missing, unreadable or damaged file gives the defaults; a valid file
    // that is not an object, or whose groups are all invalid, gives one empty "Favorite" group.
    WatchlistGroups load();

    // Cleans the groups as load does and writes them whole through "watchlists.tmp"; no group
    // left is written as one empty "Favorite" group. Throws std::runtime_error with the reason
    // when the file cannot be written; the file then keeps its previous content.
    void save(const WatchlistGroups& groups);

    const std::filesystem::path& file() const { return _file; }

    // The two groups of a first start: "Favorite" (15 symbols) and "Cement" (2).
    static WatchlistGroups default_groups();
    // Trimmed names (empty ones dropped), trimmed upper-case symbols (empty and repeated ones
    // dropped); at least one group.
    static WatchlistGroups clean(const WatchlistGroups& groups);

private:
    void _write(const WatchlistGroups& cleaned);

    std::filesystem::path _file;
    DamagedFileGuard _guard;
};
