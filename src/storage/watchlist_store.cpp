#include "watchlist_store.h"

#include "core/error_log.h"
#include "core/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Reasons quoted in the damage record and the error log, at most this many; the rest are counted.
constexpr std::size_t QUOTED_PROBLEMS = 3;
// A group up to this size finds a repeated symbol by looking through the symbols kept; a larger
// one hashes them.
constexpr std::size_t LINEAR_SYMBOLS = 16;

std::string in_quotes(std::string_view name) {
    std::string out = "\"";
    out += name;
    out += '"';
    return out;
}

// What a load had to leave out of the file, for the damage record.
class LeftOut {
public:
    void note(std::string what) {
        if (_quoted.size() < QUOTED_PROBLEMS)
            _quoted.push_back(std::move(what));
        ++_count;
    }
    bool any() const { return _count > 0; }
    std::string text() const {
        std::string out =
            "left out " + std::to_string(_count) + (_count == 1 ? " part: " : " parts: ");
        for (std::size_t i = 0; i < _quoted.size(); ++i) {
            if (i > 0)
                out += "; ";
            out += _quoted[i];
        }
        if (_count > _quoted.size())
            out += "; …";
        return out;
    }

private:
    std::vector<std::string> _quoted;
    std::size_t _count = 0;
};

// The symbols of one group as they are cleaned: trimmed, upper-cased, empty and repeated ones
// dropped, the first place of a symbol kept.
class SymbolList {
public:
    void clear() {
        _symbols.clear();
        _seen.clear();
    }
    void add(std::string_view raw) {
        std::string symbol = to_upper_ascii(trim_view(raw));
        if (symbol.empty())
            return;
        if (_symbols.size() < LINEAR_SYMBOLS) {
            if (std::find(_symbols.begin(), _symbols.end(), symbol) != _symbols.end())
                return;
        } else {
            if (_seen.empty())
                _seen.insert(_symbols.begin(), _symbols.end());
            if (!_seen.insert(symbol).second)
                return;
        }
        _symbols.push_back(std::move(symbol));
    }
    const std::vector<std::string>& symbols() const { return _symbols; }
    // The symbols in a list of their own size; this one keeps its room for the next group, so
    // a group costs one allocation rather than one per doubling.
    std::vector<std::string> take() {
        std::vector<std::string> out(std::make_move_iterator(_symbols.begin()),
                                     std::make_move_iterator(_symbols.end()));
        clear();
        return out;
    }

private:
    std::vector<std::string> _symbols;
    std::unordered_set<std::string> _seen;  // filled once the group outgrows LINEAR_SYMBOLS
};

// The names of the groups kept, as positions in the groups themselves: a name is hashed where
// it is stored, never copied, and the set is one flat table (open addressing), so a file of
// many groups costs no allocation per name. `NameAt` gives the name at a position.
template <class NameAt>
class NameSet {
public:
    // `expected`: about how many names there will be, so the table is sized once.
    NameSet(NameAt name_at, std::size_t expected) : _name_at(std::move(name_at)) {
        std::size_t size = 32;
        while (size * 2 < expected * 3)
            size *= 2;
        _slots.assign(size, Slot{});
    }
    // Adds the name at `position`; false when an equal name is there already.
    bool insert(std::size_t position) {
        // At most three slots in four taken, so a probe ends after a step or two.
        if ((_count + 1) * 4 > _slots.size() * 3)
            _grow();
        const std::string_view name = _name_at(position);
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = _slots[i];
            if (slot.position == EMPTY) {
                slot = Slot{hash, static_cast<std::uint32_t>(position)};
                ++_count;
                return true;
            }
            if (slot.hash == hash && _name_at(slot.position) == name)
                return false;
        }
    }
    std::size_t size() const { return _count; }

private:
    // Eight bytes a slot (part of the hash beside the position), so the table of a large file
    // stays small enough for the processor's caches.
    static constexpr std::uint32_t EMPTY = static_cast<std::uint32_t>(-1);
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = EMPTY;
    };
    void _grow() {
        std::vector<Slot> old(_slots.size() * 2, Slot{});
        old.swap(_slots);
        const std::size_t mask = _slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position == EMPTY)
                continue;
            std::size_t i = slot.hash & mask;
            while (_slots[i].position != EMPTY)
                i = (i + 1) & mask;
            _slots[i] = slot;
        }
    }
    NameAt _name_at;
    std::vector<Slot> _slots;
    std::size_t _count = 0;
};

// The name at a position of groups already cleaned (their names trimmed).
struct CleanedName {
    const WatchlistGroups* groups;
    std::string_view operator()(std::size_t i) const { return (*groups)[i].first; }
};
// The trimmed name at a position of groups as the caller gave them.
struct GivenName {
    const WatchlistGroups* groups;
    std::string_view operator()(std::size_t i) const { return trim_view((*groups)[i].first); }
};
using GroupNames = NameSet<CleanedName>;

// Reads the file's groups straight from the parser's events, cleaning as it goes: no document
// is built, so a file of many groups costs one pass and the memory of the groups themselves.
// Counts what it leaves out: a group that is no list, a name that is empty or repeated (also
// repeated exactly, which a document would have merged), a symbol that is no text or number.
class GroupsReader {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    GroupsReader(WatchlistGroups& groups, std::size_t expected, LeftOut& left_out)
        : _groups(groups), _names(CleanedName{&groups}, expected), _left_out(left_out) {}

    bool null() { return _scalar(ordered_json::value_t::null, {}); }
    bool boolean(bool) { return _scalar(ordered_json::value_t::boolean, {}); }
    bool number_integer(number_integer_t value) {
        return _scalar(ordered_json::value_t::number_integer, ordered_json(value).dump());
    }
    bool number_unsigned(number_unsigned_t value) {
        return _scalar(ordered_json::value_t::number_unsigned, ordered_json(value).dump());
    }
    bool number_float(number_float_t value, const string_t&) {
        return _scalar(ordered_json::value_t::number_float, ordered_json(value).dump());
    }
    bool string(string_t& value) { return _scalar(ordered_json::value_t::string, value); }
    bool binary(binary_t&) { return _scalar(ordered_json::value_t::binary, {}); }

    bool start_object(std::size_t) { return _open(ordered_json::value_t::object); }
    bool start_array(std::size_t) { return _open(ordered_json::value_t::array); }
    bool end_object() { return _close(); }
    bool end_array() { return _close(); }

    bool key(string_t& name) {
        if (_depth == 1)
            _name = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (problem.empty())
            problem = error.what();
        return false;
    }

    // The type of the top level, once the first value was read.
    ordered_json::value_t top_level = ordered_json::value_t::discarded;
    std::string problem;

private:
    static const char* type_name(ordered_json::value_t type) {
        return ordered_json(type).type_name();
    }

    // A value where a group's list belongs (depth 1) or where a symbol belongs (depth 2).
    void _misplaced(ordered_json::value_t type) {
        if (_depth == 1) {
            _left_out.note("group " + in_quotes(_name) + " holds " + type_name(type) +
                           ", not a list");
        } else if (_depth == 2 && _group_open) {
            _left_out.note("group " + in_quotes(_groups.back().first) + " holds " +
                           type_name(type) + " where a symbol belongs");
        }
    }

    bool _scalar(ordered_json::value_t type, std::string_view text) {
        if (_depth == 0) {
            top_level = type;
            return true;
        }
        if (top_level != ordered_json::value_t::object)
            return true;
        const bool symbol_like = type == ordered_json::value_t::string ||
                                 type == ordered_json::value_t::number_integer ||
                                 type == ordered_json::value_t::number_unsigned ||
                                 type == ordered_json::value_t::number_float;
        if (_depth == 2 && _group_open && symbol_like) {
            _symbols.add(text);
            return true;
        }
        _misplaced(type);
        return true;
    }

    bool _open(ordered_json::value_t type) {
        if (_depth >= JSON_MAX_DEPTH) {
            problem = "JSON nested deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels";
            return false;
        }
        if (_depth == 0) {
            top_level = type;
        } else if (top_level == ordered_json::value_t::object) {
            if (_depth == 1 && type == ordered_json::value_t::array) {
                _begin_group();
            } else {
                _misplaced(type);
            }
        }
        ++_depth;
        return true;
    }

    bool _close() {
        --_depth;
        if (_depth == 1 && _group_open) {
            _groups.back().second = _symbols.take();
            _group_open = false;
        }
        return true;
    }

    void _begin_group() {
        const std::string_view name = trim_view(_name);
        if (name.empty()) {
            _left_out.note("a group without a name");
            return;
        }
        _groups.emplace_back(std::string(name), std::vector<std::string>{});
        // Two names that differ only in surrounding spaces become one group, the first kept.
        if (!_names.insert(_groups.size() - 1)) {
            _left_out.note("group " + in_quotes(name) + " given twice");
            _groups.pop_back();
            return;
        }
        _group_open = true;
        _symbols.clear();
    }

    WatchlistGroups& _groups;
    GroupNames _names;
    LeftOut& _left_out;
    SymbolList _symbols;
    std::string _name;
    int _depth = 0;
    bool _group_open = false;
};

// Appends `text` as a JSON string exactly as the library writes it with non-ASCII escaped:
// plain printable ASCII as it is, anything else through the library itself.
void append_json_string(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out +=
        ordered_json(std::string(text)).dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

}  // namespace

// ---- damaged file record -------------------------------------------------------------------

// ---- store -----------------------------------------------------------------------------------

WatchlistStore::WatchlistStore(fs::path file) : _file(std::move(file)), _damage(_file) {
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
    out.reserve(groups.size());
    GroupNames names(CleanedName{&out}, groups.size());
    SymbolList symbols;
    for (const auto& [raw_name, raw_symbols] : groups) {
        const std::string_view name = trim_view(raw_name);
        if (name.empty())
            continue;
        out.emplace_back(std::string(name), std::vector<std::string>{});
        // Two names that differ only in surrounding spaces become one group, the first kept.
        if (!names.insert(out.size() - 1)) {
            out.pop_back();
            continue;
        }
        for (const std::string& symbol : raw_symbols)
            symbols.add(symbol);
        out.back().second = symbols.take();
    }
    if (out.empty())
        out.emplace_back(WATCHLIST_DEFAULT_GROUP, std::vector<std::string>{});
    return out;
}

WatchlistGroups WatchlistStore::load() {
    const TextFileRead file = read_text_file_checked(_file);
    if (file.state == JsonFileState::missing)
        return default_groups();
    // A group of a few symbols takes some 60 bytes of the file: room for about that many
    // groups up front spares the growing vector and name set most of their copies.
    const std::size_t expected = file.text.size() / 64;
    WatchlistGroups groups;
    groups.reserve(expected);
    LeftOut left_out;
    GroupsReader reader(groups, expected, left_out);
    bool parsed = false;
    if (file.state == JsonFileState::parsed) {
        try {
            parsed = ordered_json::sax_parse(file.text.begin(), file.text.end(), &reader);
        } catch (const std::exception& error) {
            // The parser reports through parse_error; anything thrown past it (memory) lands here.
            reader.problem = error.what();
        }
    }
    if (!parsed) {
        std::string problem = !file.problem.empty()     ? file.problem
                              : !reader.problem.empty() ? reader.problem
                                                        : std::string("not a JSON document");
        _damage.mark_damaged(std::move(problem));
        return default_groups();
    }
    if (reader.top_level != ordered_json::value_t::object) {
        _damage.mark_damaged("holds " + std::string(ordered_json(reader.top_level).type_name()) +
                             ", not an object");
        return clean({});
    }
    if (left_out.any())
        _damage.mark_damaged(left_out.text(), false);
    if (groups.empty())
        groups.emplace_back(WATCHLIST_DEFAULT_GROUP, std::vector<std::string>{});
    return groups;
}

void WatchlistStore::save(const WatchlistGroups& groups) {
    // Written as the library writes the cleaned object with two-space indentation, but straight
    // from the groups: no copy of them and no document in between.
    // Room for the whole text up front (names, symbols and the punctuation around each), so it
    // is never copied while it grows.
    std::size_t room = 64;
    for (const auto& [name, symbols] : groups) {
        room += name.size() + 12;
        for (const std::string& symbol : symbols)
            room += symbol.size() + 8;
    }
    std::string text;
    text.reserve(room);
    text += '{';
    NameSet<GivenName> names(GivenName{&groups}, groups.size());
    SymbolList symbols;
    auto put_group = [&](std::string_view name, const std::vector<std::string>& list, bool first) {
        text += first ? "\n  " : ",\n  ";
        append_json_string(text, name);
        text += ": ";
        if (list.empty()) {
            text += "[]";
            return;
        }
        text += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            text += i == 0 ? "\n    " : ",\n    ";
            append_json_string(text, list[i]);
        }
        text += "\n  ]";
    };
    bool any = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view name = trim_view(groups[i].first);
        // Two names that differ only in surrounding spaces become one group, the first kept.
        if (name.empty() || !names.insert(i))
            continue;
        for (const std::string& symbol : groups[i].second)
            symbols.add(symbol);
        put_group(name, symbols.symbols(), !any);
        any = true;
        symbols.clear();
    }
    if (!any)
        put_group(WATCHLIST_DEFAULT_GROUP, {}, true);
    text += "\n}\n";
    _damage.keep_before_overwrite();
    write_text_file_atomically(_file, text, suffix_temporary_of(_file));
}

void WatchlistStore::_write(const WatchlistGroups& cleaned) {
    save(cleaned);
}
