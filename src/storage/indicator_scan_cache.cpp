/*
 * Turns the scan state into one JSON text and back, and moves it between memory and disk. The
 * writer lays out the frame by hand and serialises the leaves into it, so no second JSON tree
 * holding copies of the results is built; the reader walks a parsed document and keeps what has
 * the expected shape. load() notes a damaged file in _guard and write() consults _guard before it
 * overwrites, so load() has to run before the first write().
 */
#include "storage/indicator_scan_cache.h"

#include <utility>

namespace {

using json = nlohmann::ordered_json;

constexpr const char* SCANS = "scans";
constexpr const char* ACTIVE = "active";
constexpr const char* STARTED_AT = "started_at";
constexpr const char* FINISHED_AT = "finished_at";
constexpr const char* RESULTS = "results";
constexpr const char* PENDING = "pending_symbols";

std::string dumped(const json& value) {
    // Indent -1 keeps the text on one line. The default error handler would throw on invalid
    // UTF-8, and one bad byte would then stop the save.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_results(std::string& out, const std::vector<SharedScanResult>& results) {
    out += '[';
    bool first = true;
    for (const SharedScanResult& result : results) {
        if (!first)
            out += ',';
        first = false;
        // A null pointer still needs an array element to keep the commas valid; results_of() drops
        // that null on the next read.
        out += result ? dumped(*result) : std::string("null");
    }
    out += ']';
}

// The key is not escaped, so it must hold no quote or backslash; the constants above qualify.
void append_key(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

std::string text_of(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

std::vector<SharedScanResult> results_of(const json& record) {
    std::vector<SharedScanResult> results;
    auto it = record.find(RESULTS);
    if (it == record.end() || !it->is_array())
        return results;
    results.reserve(it->size());
    for (const json& result : *it) {
        // Each result is copied into its own shared record and so outlives the parsed document.
        if (result.is_object())
            results.push_back(std::make_shared<const json>(result));
    }
    return results;
}

}  // namespace

void add_completed_scan(IndicatorScans& state, CompletedScan scan) {
    state.scans.push_back(std::move(scan));
    // Trimming follows the append, so the new scan counts towards the limit: with 5 kept, a sixth
    // makes 6 - 5 = 1 go from the front.
    if (state.scans.size() > KEPT_SCANS)
        state.scans.erase(
            state.scans.begin(),
            state.scans.begin() + static_cast<std::ptrdiff_t>(state.scans.size() - KEPT_SCANS));
    state.active.reset();
}

std::string indicator_scans_json(const IndicatorScans& state) {
    std::string out;
    out += '{';
    append_key(out, SCANS);
    out += '[';
    for (std::size_t k = 0; k < state.scans.size(); ++k) {
        const CompletedScan& scan = state.scans[k];
        if (k > 0)
            out += ',';
        out += '{';
        append_key(out, STARTED_AT);
        out += dumped(scan.started_at);
        out += ',';
        append_key(out, FINISHED_AT);
        out += dumped(scan.finished_at);
        out += ',';
        append_key(out, RESULTS);
        append_results(out, scan.results);
        out += '}';
    }
    out += "],";
    append_key(out, ACTIVE);
    if (!state.active) {
        out += "null";
    } else {
        out += '{';
        append_key(out, STARTED_AT);
        out += dumped(state.active->started_at);
        out += ',';
        append_key(out, RESULTS);
        append_results(out, state.active->results);
        out += ',';
        append_key(out, PENDING);
        out += dumped(json(state.active->pending_symbols));
        out += '}';
    }
    out += '}';
    return out;
}

IndicatorScans indicator_scans_of(const json& document) {
    IndicatorScans state;
    if (!document.is_object())
        return state;
    if (auto it = document.find(SCANS); it != document.end() && it->is_array()) {
        for (const json& scan : *it) {
            if (!scan.is_object())
                continue;
            state.scans.push_back(
                {text_of(scan, STARTED_AT), text_of(scan, FINISHED_AT), results_of(scan)});
        }
        // A file may hold more scans than the limit; 7 stored scans lose the 2 at the front, the
        // oldest.
        if (state.scans.size() > KEPT_SCANS)
            state.scans.erase(
                state.scans.begin(),
                state.scans.begin() + static_cast<std::ptrdiff_t>(state.scans.size() - KEPT_SCANS));
    }
    if (auto it = document.find(ACTIVE); it != document.end() && it->is_object()) {
        ActiveScan active{text_of(*it, STARTED_AT), results_of(*it), {}};
        if (auto pending = it->find(PENDING); pending != it->end() && pending->is_array()) {
            for (const json& symbol : *pending) {
                if (symbol.is_string())
                    active.pending_symbols.push_back(symbol.get<std::string>());
            }
        }
        state.active = std::move(active);
    }
    return state;
}

// _guard is built from the member _file, not from the moved-from parameter, which works because
// the class declares _file first.
IndicatorScanCache::IndicatorScanCache(std::filesystem::path file)
    : _file(std::move(file)), _guard(_file) {}

std::filesystem::path IndicatorScanCache::temporary_file() const {
    return suffix_temporary_of(_file);
}

IndicatorScans IndicatorScanCache::load() {
    JsonFileRead read = read_json_file_checked(_file);
    if (read.state == JsonFileState::damaged) {
        _guard.mark_damaged(read.problem);
        return {};
    }
    if (read.state == JsonFileState::missing)
        return {};
    if (!read.value.is_object()) {
        _guard.mark_damaged("the top level is " + std::string(read.value.type_name()) +
                            ", not an object");
        return {};
    }
    return indicator_scans_of(read.value);
}

void IndicatorScanCache::write(const IndicatorScans& state) {
    // The text is complete before the disk is touched, so a failure while building it leaves the
    // file alone.
    const std::string text = indicator_scans_json(state);
    // This must precede the write, which replaces the contents the guard is there to keep.
    _guard.keep_before_overwrite();
    write_text_file_atomically(_file, text, temporary_file());
}
