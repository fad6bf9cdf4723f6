#pragma once
// The indicator scan cache, data/indicator_scans.json: the last five completed scans and the
// unfinished one, so a scan survives a restart.
//
// The file is read once and then kept in memory by its owner; every save writes the whole
// state from memory. Results are shared, immutable records, so handing a save to another thread
// copies pointers, not the results.

#include "core/app_paths.h"
#include "core/json_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using SharedScanResult = std::shared_ptr<const nlohmann::ordered_json>;

// A finished scan; times are local "YYYY-MM-DDTHH:MM:SS".
struct CompletedScan {
    std::string started_at;
    std::string finished_at;
    std::vector<SharedScanResult> results;
};

// The unfinished scan: the results saved so far and the upper-cased symbols still to scan, in
// scan order.
struct ActiveScan {
    std::string started_at;
    std::vector<SharedScanResult> results;
    std::vector<std::string> pending_symbols;
};

struct IndicatorScans {
    std::vector<CompletedScan> scans;  // oldest first, at most KEPT_SCANS
    std::optional<ActiveScan> active;
};

// How many completed scans the file keeps.
inline constexpr std::size_t KEPT_SCANS = 5;

// Appends `scan` as the newest completed scan, drops the oldest beyond KEPT_SCANS and clears the
// unfinished scan.
void add_completed_scan(IndicatorScans& state, CompletedScan scan);

// The file's document, compact: {"scans": [{started_at, finished_at, results}...], "active":
// {started_at, results, pending_symbols} or null}. Text that is not valid UTF-8 has its bad
// bytes replaced rather than failing the whole save.
std::string indicator_scans_json(const IndicatorScans& state);

// The state a parsed document holds. Anything that is not an object gives the empty state;
// entries of the wrong shape are skipped, missing texts read as empty.
IndicatorScans indicator_scans_of(const nlohmann::ordered_json& document);

// The file, read once by its owner and written whole from memory. A missing file, one that
// cannot be read or parsed and one whose top level is not an object read as the empty state;
// the last two are copied aside once ({name}.damaged-{stamp}) before the first overwrite.
class IndicatorScanCache {
public:
    explicit IndicatorScanCache(std::filesystem::path file = app_paths().INDICATOR_CACHE_FILE);

    // Reads the file. Never throws.
    IndicatorScans load();

    // Writes `state` whole through indicator_scans.tmp beside the file, then renames it over the
    // file in one step; creates the folder when missing. Throws std::runtime_error with the
    // reason when the file cannot be written; the old file then stays. Call from one thread at a
    // time.
    void write(const IndicatorScans& state);

    const std::filesystem::path& file() const { return _file; }
    std::filesystem::path temporary_file() const;

private:
    std::filesystem::path _file;
    DamagedFileGuard _guard;
};
