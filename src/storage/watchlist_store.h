#pragma once
// The user's named watchlist groups (watchlists.json in the config folder): an object whose keys
// are group names and whose values are lists of symbols, both in the user's order.
//
// Every call reads or writes the whole file, in time linear in its size; the store keeps nothing
// but its path and the memory of a damaged file. A file that cannot be read, or that holds what
// the program would not write (a group that is no list, a name given twice, a symbol that is no
// text), is copied aside once, just before the first save replaces it. Used on the GUI thread
// only.

#include "core/app_paths.h"
#include "core/json_file.h"

#include <filesystem>
#include <optional>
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
    // Groups left out (not a list, a name repeated or empty) and symbols that are no text or
    // number mark the file damaged, so it is kept before the next save.
    WatchlistGroups load();

    // Cleans the groups as load does and writes them whole through "watchlists.tmp"; no group
    // left is written as one empty "Favorite" group. Throws std::runtime_error with the reason
    // when the file cannot be written; the file then keeps its previous content.
    void save(const WatchlistGroups& groups);

    const std::filesystem::path& file() const { return _file; }
    // What the loads found wrong with the file and where its copy went.
    const DamagedFileGuard& damage() const { return _damage; }

    // The two groups of a first start: "Favorite" (15 symbols) and "Cement" (2).
    static WatchlistGroups default_groups();
    // Trimmed names (empty and repeated ones dropped, the first of a name kept), trimmed
    // upper-case symbols (empty and repeated ones dropped); at least one group.
    static WatchlistGroups clean(const WatchlistGroups& groups);

private:
    void _write(const WatchlistGroups& cleaned);

    std::filesystem::path _file;
    DamagedFileGuard _damage;
};
