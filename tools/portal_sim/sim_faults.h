#pragma once
// Fault switches of the stand-in portal: per path, an error status, a delay and a spoilt body.
// Set from `--fault PATH:key=value[,key=value...]` at start and from POST /__sim/fault at run
// time. Keys: status=<code>, delay_ms=<n>, body=short|empty|notable|malformed|notjson|
// badelements|none. A path matches exactly; the paths /company/ and /timeseries/eod/ (with or
// without the final "/") also match every path below them.

#include "sim_pages.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portal_sim {

enum class BodyFault { none, short_body, empty, notable, malformed, notjson, badelements };

struct Fault {
    int status = 0;  // 0: the page's own status
    int delay_ms = 0;
    BodyFault body = BodyFault::none;
};

// Reads one key=value setting into `fault`; false (with `error` set) for an unknown key or value.
bool apply_fault_setting(Fault& fault, std::string_view key, std::string_view value,
                         std::string& error);

// "PATH:key=value,key=value" (also "&" between settings) to the path and its fault.
std::optional<std::pair<std::string, Fault>> parse_fault_option(std::string_view option,
                                                                std::string& error);

// How a body fault changes the page to render; short and empty are cut afterwards by finish_body.
PageVariant page_variant(BodyFault body);
// Cuts the rendered body for `short` (the first 100 bytes) and `empty`.
std::string finish_body(std::string body, BodyFault fault);

// Thread-safe table of the faults in force.
class FaultTable {
public:
    void set(std::string path, Fault fault);
    void clear();                         // every path
    void clear(const std::string& path);  // one path as it was set
    std::optional<Fault> find(std::string_view request_path) const;

private:
    static std::string _normalise(std::string path);
    mutable std::mutex _mutex;
    std::map<std::string, Fault, std::less<>> _faults;
};

}  // namespace portal_sim
