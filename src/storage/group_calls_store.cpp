/*
 * Keeps a list of JSON call objects in one file and adds, changes, drops and finds calls by id.
 * Loading and changing alike start from _read_list, which returns the caller's own copy of the
 * list with missing or repeated ids filled in; changes then go whole through _write_list. The two
 * share the cached list with its stamp, and the ids handed out but not yet written. Because a
 * change begins with a read, damage is noted before the file is overwritten.
 */
#include "group_calls_store.h"

#include "core/clock.h"
#include "core/numbers.h"

#include <QUuid>

#include <system_error>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Stands a shared null in for a missing key or a non-object, so callers need no check. Otherwise
// the reference is valid only as long as `object`.
const ordered_json& member(const ordered_json& object, const char* key) {
    static const ordered_json null_value;
    if (!object.is_object())
        return null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

}  // namespace

std::string call_id_of(const GroupCall& call) {
    return number_text(member(call, call_keys::ID));
}

std::string new_call_id() {
    return QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
}

// _file is declared before _damage, so _damage is built from the filled member, not from the
// moved-from parameter.
GroupCallsStore::GroupCallsStore(fs::path file) : _file(std::move(file)), _damage(_file) {
    std::error_code ignored;
    if (_file.has_parent_path())
        fs::create_directories(_file.parent_path(), ignored);
}

// Gives none when either value cannot be read, as for a missing file; _read_list then neither uses
// nor fills the cache.
std::optional<GroupCallsStore::Stamp> GroupCallsStore::_stamp_of(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error)
        return std::nullopt;
    const auto modified = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return Stamp{size, modified};
}

ordered_json GroupCallsStore::_read_list() {
    const std::optional<Stamp> stamp = _stamp_of(_file);
    if (stamp && _cached_stamp && *stamp == *_cached_stamp)
        return _cached_list;
    // Dropped before reading, so the early returns below leave no cache behind and the next call
    // reads the file again.
    _cached_stamp.reset();
    JsonFileRead read = read_json_file_checked(_file);
    if (read.state == JsonFileState::missing)
        return ordered_json::array();
    if (read.state == JsonFileState::damaged) {
        _damage.mark_damaged(read.problem.empty() ? std::string("cannot be read") : read.problem);
        return ordered_json::array();
    }
    if (!read.value.is_array()) {
        _damage.mark_damaged("holds " + std::string(read.value.type_name()) + ", not a list");
        return ordered_json::array();
    }
    // Ids are looked up as text, the form they compare in, so 7 and "7" are one id.
    std::unordered_set<std::string> seen;
    seen.reserve(read.value.size());
    // Position in _assigned_ids for the next call that needs an id. With stored ids 7, none and
    // "7", the second and third calls take _assigned_ids[0] and [1], and get the same ones on the
    // next read.
    std::size_t without_id = 0;
    for (ordered_json& element : read.value) {
        if (!element.is_object())
            continue;
        std::string id = call_id_of(element);
        if (!id.empty() && seen.insert(std::move(id)).second)
            continue;
        // No id, or the id of an earlier call: "Close Selected" and the notification memory
        // would take the two for one.
        if (without_id == _assigned_ids.size())
            _assigned_ids.push_back(new_call_id());
        std::string& given = _assigned_ids[without_id++];
        // `given` refers into _assigned_ids, so a replacement for an id already taken is
        // remembered for later reads too.
        while (!seen.insert(given).second)
            given = new_call_id();
        element[call_keys::ID] = given;
    }
    // Kept only when the file did not change while it was read.
    if (stamp && _stamp_of(_file) == stamp) {
        _cached_stamp = stamp;
        _cached_list = read.value;
    }
    // A member of a local is not moved implicitly; without the move the whole list would be
    // copied.
    return std::move(read.value);
}

void GroupCallsStore::_write_list(const ordered_json& list) {
    _damage.keep_before_overwrite();
    // Non-ASCII notes are escaped, so the file reads the same in any code page.
    const std::string text = list.dump(2, ' ', true, ordered_json::error_handler_t::replace) + "\n";
    _cached_stamp.reset();
    // If this throws, the steps below are skipped: the assigned ids stay for the next load, and
    // the cleared stamp forces a read from disk.
    write_text_file_atomically(_file, text, suffix_temporary_of(_file));
    // The ids handed out are in the file now.
    _assigned_ids.clear();
    _cached_stamp = _stamp_of(_file);
    _cached_list = list;
}

std::vector<GroupCall> GroupCallsStore::load() {
    std::vector<GroupCall> calls;
    // The list is this call's own copy, so moving elements out leaves _cached_list whole.
    for (ordered_json& element : _read_list()) {
        if (element.is_object())
            calls.push_back(std::move(element));
    }
    return calls;
}

void GroupCallsStore::save(const std::vector<GroupCall>& calls) {
    const ordered_json stored = _read_list();
    ordered_json list = ordered_json::array();
    std::size_t next = 0;
    // Stored [A, 5, B] saved with calls [X] becomes [X, 5]; with [X, Y, Z] it becomes [X, 5, Y,
    // Z].
    for (const ordered_json& element : stored) {
        if (!element.is_object()) {
            list.push_back(element);
        } else if (next < calls.size()) {
            list.push_back(calls[next++]);
        }
    }
    for (; next < calls.size(); ++next)
        list.push_back(calls[next]);
    _write_list(list);
}

std::string GroupCallsStore::add(const GroupCall& call) {
    ordered_json list = _read_list();
    GroupCall copy = call.is_object() ? call : GroupCall::object();
    const std::string id = new_call_id();
    copy[call_keys::ID] = id;
    if (!copy.contains(call_keys::CREATED_AT)) {
        copy[call_keys::CREATED_AT] =
            clock_now::local().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    }
    if (!copy.contains(call_keys::STATUS))
        copy[call_keys::STATUS] = CALL_STATUS_ACTIVE;
    if (!copy.contains(call_keys::PEAK_PRICE))
        copy[call_keys::PEAK_PRICE] = 0.0;
    if (!copy.contains(call_keys::REENTRY_ALERTED))
        copy[call_keys::REENTRY_ALERTED] = false;
    list.push_back(std::move(copy));
    _write_list(list);
    return id;
}

bool GroupCallsStore::update(const std::string& call_id, const ordered_json& changes) {
    ordered_json list = _read_list();
    bool matched = false;
    for (ordered_json& element : list) {
        if (!element.is_object() || call_id_of(element) != call_id)
            continue;
        // Changes that are not an object merge nothing, yet the call still counts as matched. An
        // "id" among the changes replaces the call's own.
        if (changes.is_object()) {
            for (const auto& [key, value] : changes.items())
                element[key] = value;
        }
        matched = true;
        break;
    }
    _write_list(list);
    return matched;
}

void GroupCallsStore::remove(const std::string& call_id) {
    const ordered_json stored = _read_list();
    ordered_json list = ordered_json::array();
    for (const ordered_json& element : stored) {
        // A non-object has an empty id text, so without the is_object test an empty `call_id`
        // would drop it.
        if (element.is_object() && call_id_of(element) == call_id)
            continue;
        list.push_back(element);
    }
    _write_list(list);
}

ordered_json GroupCallsStore::find(const std::string& call_id) {
    for (ordered_json& element : _read_list()) {
        // Ids compare as text, so "7" finds a call stored with the number 7.
        if (element.is_object() && call_id_of(element) == call_id)
            return std::move(element);
    }
    return nullptr;
}
