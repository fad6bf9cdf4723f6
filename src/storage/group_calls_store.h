#pragma once
// The tracked group calls (group_calls.json in the data folder): a list of call objects in the
// order they were added, each with its entry zone, targets, stop loss and the user's entries.
//
// Every operation reads the file afresh (a file whose size and modification time are unchanged
// since the store last read or wrote it is taken from memory) and writes it whole through
// "group_calls.tmp". Elements
// of the list that are not objects are not calls and are never shown, but they stay in the file
// where they were: a save never drops what it did not understand. A damaged file (or one whose
// top level is not a list) loads as no calls and is copied aside once, before the first save
// replaces it. Every call loaded has an id of its own: one stored without an id, or with the id
// of an earlier call, is given a fresh one. Used on the GUI thread only.

#include "core/app_paths.h"
#include "core/json_file.h"
#include "storage/watchlist_store.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One call object, keys in stored order.
using GroupCall = nlohmann::ordered_json;

namespace call_keys {
inline constexpr const char* SYMBOL = "symbol";
inline constexpr const char* CALL_DATE = "call_date";
inline constexpr const char* ENTRY_LOW = "entry_low";
inline constexpr const char* ENTRY_HIGH = "entry_high";
inline constexpr const char* TARGET = "target";
inline constexpr const char* TARGET1 = "target1";
inline constexpr const char* TARGET2 = "target2";
inline constexpr const char* STOP = "stop";
inline constexpr const char* STOP1 = "stop1";
inline constexpr const char* STOP2 = "stop2";
inline constexpr const char* NOTE = "note";
inline constexpr const char* PEAK_PRICE = "peak_price";
inline constexpr const char* ENTRIES = "entries";
inline constexpr const char* ID = "id";
inline constexpr const char* CREATED_AT = "created_at";
inline constexpr const char* STATUS = "status";
inline constexpr const char* REENTRY_ALERTED = "reentry_alerted";
inline constexpr const char* CLOSED_AT = "closed_at";
inline constexpr const char* CLOSE_PRICE = "close_price";
// Keys of one entry.
inline constexpr const char* ENTRY_DATE = "date";
inline constexpr const char* ENTRY_QUANTITY = "quantity";
inline constexpr const char* ENTRY_PRICE = "price";
inline constexpr const char* ENTRY_NOTE = "note";
}  // namespace call_keys

inline constexpr const char* CALL_STATUS_ACTIVE = "ACTIVE";
inline constexpr const char* CALL_STATUS_CLOSED = "CLOSED";

// A call's id as text (a number written out, anything else empty), the form ids compare in.
std::string call_id_of(const GroupCall& call);

// A fresh id: a random (version 4) UUID as 32 lower-case hexadecimal digits.
std::string new_call_id();

class GroupCallsStore {
public:
    // Creates the folder, not the file (that comes with the first save).
    explicit GroupCallsStore(std::filesystem::path file = app_paths().GROUP_CALLS_FILE);

    // The calls (the object elements of the list), in file order. A missing, unreadable or
    // damaged file gives none. A call stored without an id, or with the id of an earlier call
    // (the first of an id keeps it), is given a fresh one here; the store gives it the same id
    // on every later load and the next save writes it.
    std::vector<GroupCall> load();

    // Writes `calls` whole: the object places of the stored list take the calls in order (with
    // any call beyond them appended, and object places beyond the calls dropped); elements that
    // are not objects stay where they stand. Throws std::runtime_error with the reason when the
    // file cannot be written; the file then keeps its previous content.
    void save(const std::vector<GroupCall>& calls);

    // Appends a copy of `call` with a fresh id (replacing any given one) and, where the call
    // lacks them, "created_at" (now, local, to the second), "status" "ACTIVE", "peak_price" 0.0
    // and "reentry_alerted" false. Gives the new id. Throws as save does.
    std::string add(const GroupCall& call);

    // Merges `changes` (an object) into the first call whose id equals `call_id`: listed keys
    // are overwritten in place or appended, the others kept. Saves in any case (unchanged when
    // no call matches); gives whether a call matched. Throws as save does.
    bool update(const std::string& call_id, const nlohmann::ordered_json& changes);

    // Drops every call whose id equals `call_id` and saves. Throws as save does.
    void remove(const std::string& call_id);

    // The first call whose id equals `call_id`, or null when there is none.
    nlohmann::ordered_json find(const std::string& call_id);

    const std::filesystem::path& file() const { return _file; }
    // What the loads found wrong with the file and where its copy went.
    const DamagedFileGuard& damage() const { return _damage; }

private:
    // The whole stored list (non-object elements included), with ids filled in.
    nlohmann::ordered_json _read_list();
    void _write_list(const nlohmann::ordered_json& list);

    // The file's size and modification time when it was last read or written.
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified{};
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> _stamp_of(const std::filesystem::path& file);

    std::filesystem::path _file;
    DamagedFileGuard _damage;
    // The list as last read or written, reused while the file keeps that stamp: the monitor
    // reads the file on every refresh, and parsing it costs more than everything else the pass
    // does.
    std::optional<Stamp> _cached_stamp;
    nlohmann::ordered_json _cached_list;
    // Ids handed to the calls stored without an id of their own (none, or an earlier call's),
    // in the order those calls stand in the file.
    std::vector<std::string> _assigned_ids;
};
