#include "watchlist_store.h"

#include "core/error_log.h"
#include "core/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The text of a stored name or symbol: text as it is, a number written out; anything else
// holds no symbol.
std::string value_text(const ordered_json& value) {
    return number_text(value);
}

std::vector<std::string> clean_symbols(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& raw : symbols) {
        std::string symbol = to_upper_ascii(trimmed(raw));
        if (symbol.empty() || !seen.insert(symbol).second)
            continue;
        out.push_back(std::move(symbol));
    }
    return out;
}

}  // namespace

WatchlistStore::WatchlistStore(fs::path file) : _file(std::move(file)), _guard(_file) {
    std::error_code error;
    if (fs::exists(_file, error) || error)
        return;
    try {
        _write(default_groups());
    } catch (const std::exception&) {
        append_error_log("Watchlist defaults", describe_exception(std::current_exception(), false));
    }
}

WatchlistGroups WatchlistStore::default_groups() {
    return {
        {"Favorite",
         {"TOMCL", "NCPL", "ZAL", "WASL", "KOHTM", "TSBL", "PSX", "TELE", "QUICE", "OBOY",
          "LOTCHEM", "MDTL", "SLM", "BECO", "TPL"}},
        {"Cement", {"MLCF", "FCCL"}},
    };
}

WatchlistGroups WatchlistStore::clean(const WatchlistGroups& groups) {
    WatchlistGroups out;
    for (const auto& [raw_name, symbols] : groups) {
        std::string name = trimmed(raw_name);
        if (name.empty())
            continue;
        // Two names that differ only in surrounding spaces become one group, the first kept.
        const bool known = std::any_of(out.begin(), out.end(),
                                       [&](const auto& group) { return group.first == name; });
        if (known)
            continue;
        out.emplace_back(std::move(name), clean_symbols(symbols));
    }
    if (out.empty())
        out.emplace_back(WATCHLIST_DEFAULT_GROUP, std::vector<std::string>{});
    return out;
}

WatchlistGroups WatchlistStore::load() {
    JsonFileRead read = read_json_file_checked(_file);
    if (read.state == JsonFileState::missing)
        return default_groups();
    if (read.state == JsonFileState::damaged) {
        _guard.mark_damaged(read.problem.empty() ? std::string("cannot be read") : read.problem);
        return default_groups();
    }
    if (!read.value.is_object()) {
        _guard.mark_damaged("holds " + std::string(read.value.type_name()) + ", not an object");
        return clean({});
    }
    WatchlistGroups groups;
    for (const auto& [name, value] : read.value.items()) {
        if (!value.is_array())
            continue;
        std::vector<std::string> symbols;
        for (const ordered_json& symbol : value)
            symbols.push_back(value_text(symbol));
        groups.emplace_back(name, std::move(symbols));
    }
    return clean(groups);
}

void WatchlistStore::save(const WatchlistGroups& groups) {
    _write(clean(groups));
}

void WatchlistStore::_write(const WatchlistGroups& cleaned) {
    ordered_json document = ordered_json::object();
    for (const auto& [name, symbols] : cleaned)
        document[name] = symbols;
    _guard.keep_before_overwrite();
    // Non-ASCII names are escaped, so the file reads the same in any code page.
    const std::string text =
        document.dump(2, ' ', true, ordered_json::error_handler_t::replace) + "\n";
    write_text_file_atomically(_file, text, suffix_temporary_of(_file));
}
