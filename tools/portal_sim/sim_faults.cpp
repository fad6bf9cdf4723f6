/*
 * Turns fault text into Fault values and keeps them by path under one mutex. parse_fault_option
 * splits an option and passes its settings to apply_fault_setting, giving the path and fault pair
 * that FaultTable::set stores. find then looks a request path up, exact entries first. The body
 * fault works in two stages: page_variant picks the page before rendering, and finish_body cuts
 * the text afterwards.
 */
#include "sim_faults.h"

#include <charconv>

namespace portal_sim {
namespace {

// Entries must end in "/": _normalise drops that last character to recognise the bare form, and
// find needs it so that "/companyx" does not match "/company/".
constexpr std::string_view kPrefixPaths[] = {"/company/", "/timeseries/eod/"};

bool read_int(std::string_view text, int lo, int hi, int& out) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end test rejects trailing text such as "50x", which from_chars alone would accept as 50.
    // On failure out keeps its old value.
    if (ec != std::errc{} || end != text.data() + text.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

}  // namespace

bool apply_fault_setting(Fault& fault, std::string_view key, std::string_view value,
                         std::string& error) {
    if (key == "status") {
        if (read_int(value, 0, 599, fault.status) && (fault.status == 0 || fault.status >= 100))
            return true;
        error = "status must be 0 or an HTTP code from 100 to 599";
        return false;
    }
    if (key == "delay_ms") {
        if (read_int(value, 0, 600000, fault.delay_ms))
            return true;
        error = "delay_ms must be a whole number of milliseconds from 0 to 600000";
        return false;
    }
    if (key == "body") {
        // An empty value counts as none, so "body=" clears a body fault set earlier in the same
        // option.
        static constexpr std::pair<std::string_view, BodyFault> kBodies[] = {
            {"none", BodyFault::none},        {"", BodyFault::none},
            {"short", BodyFault::short_body}, {"empty", BodyFault::empty},
            {"notable", BodyFault::notable},  {"malformed", BodyFault::malformed},
            {"notjson", BodyFault::notjson},  {"badelements", BodyFault::badelements},
        };
        for (const auto& [name, body] : kBodies)
            if (value == name) {
                fault.body = body;
                return true;
            }
        error = "body must be one of short, empty, notable, malformed, notjson, badelements, none";
        return false;
    }
    error = "unknown fault key '" + std::string(key) + "' (status, delay_ms, body)";
    return false;
}

std::optional<std::pair<std::string, Fault>> parse_fault_option(std::string_view option,
                                                                std::string& error) {
    const auto colon = option.find(':');
    if (option.empty() || option[0] != '/' || colon == std::string_view::npos) {
        error = "a fault reads PATH:key=value[,key=value...], e.g. /market-watch:status=503";
        return std::nullopt;
    }
    Fault fault;
    // Example: "/x:status=503&delay_ms=20" gives path "/x", then the items "status=503" and
    // "delay_ms=20". A repeated key overwrites the earlier value.
    std::string_view rest = option.substr(colon + 1);
    while (!rest.empty()) {
        const auto cut = rest.find_first_of(",&");
        const std::string_view item = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        // Doubled or trailing separators are skipped, and "/x:" alone yields a default Fault.
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            error = "setting '" + std::string(item) + "' has no '='";
            return std::nullopt;
        }
        if (!apply_fault_setting(fault, item.substr(0, eq), item.substr(eq + 1), error))
            return std::nullopt;
    }
    return std::make_pair(std::string(option.substr(0, colon)), fault);
}

// short_body and empty fall to the default and render normally, because their effect comes later
// in finish_body.
PageVariant page_variant(BodyFault body) {
    switch (body) {
        case BodyFault::notable:
            return PageVariant::no_data;
        case BodyFault::malformed:
        case BodyFault::badelements:
            return PageVariant::malformed;
        case BodyFault::notjson:
            return PageVariant::not_json;
        default:
            return PageVariant::normal;
    }
}

std::string finish_body(std::string body, BodyFault fault) {
    if (fault == BodyFault::empty)
        return {};
    // The size test matters: resize on a shorter body would pad it with zero bytes up to 100.
    if (fault == BodyFault::short_body && body.size() > 100)
        body.resize(100);
    return body;
}

std::string FaultTable::_normalise(std::string path) {
    for (std::string_view prefix : kPrefixPaths)
        if (path == prefix.substr(0, prefix.size() - 1))
            return std::string(prefix);  // "/company" too
    return path;
}

void FaultTable::set(std::string path, Fault fault) {
    std::lock_guard lock(_mutex);
    // Replaces the whole fault for the path; settings from an earlier call are not merged in.
    _faults[_normalise(std::move(path))] = fault;
}

void FaultTable::clear() {
    std::lock_guard lock(_mutex);
    _faults.clear();
}

void FaultTable::clear(const std::string& path) {
    std::lock_guard lock(_mutex);
    _faults.erase(_normalise(path));
}

std::optional<Fault> FaultTable::find(std::string_view request_path) const {
    std::lock_guard lock(_mutex);
    // An exact entry wins over a prefix entry, so "/company/ABC" can differ from the rest of
    // "/company/". The result is a copy, usable after the lock is released.
    if (auto it = _faults.find(request_path); it != _faults.end())
        return it->second;
    for (std::string_view prefix : kPrefixPaths)
        if (request_path.substr(0, prefix.size()) == prefix)
            if (auto it = _faults.find(prefix); it != _faults.end())
                return it->second;
    return std::nullopt;
}

}  // namespace portal_sim
