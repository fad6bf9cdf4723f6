#pragma once
// The stock alert rules (stock_alerts.json) and the one alert history (alert_history.json) that
// keeps both the triggers of those rules and the events of the scanner's notification feed.
//
// The store evaluates the rules against every refresh: a rule fires on the refresh where its
// condition starts to hold (edge trigger), and not again within five minutes of its last
// trigger. It belongs to the alerts page and is used on the GUI thread only.
//
// A damaged file is never silently replaced: it starts as an empty list and is copied aside
// once, just before it is first written again. Each save writes only the files that changed,
// so a batch of scanner events never rewrites the rules. A failed write reaches the caller as
// std::runtime_error; the change stays in memory and goes out with the next successful save.

#include "core/app_paths.h"
#include "core/fields.h"
#include "core/json_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One rule of stock_alerts.json, keys in the order of alert_keys below (id .. last_triggered).
using AlertRule = nlohmann::ordered_json;
// One history entry: a rule trigger (time, symbol, type, threshold, value, message, source) or
// a scanner event (the same without threshold, value "").
using AlertEvent = nlohmann::ordered_json;
// A notification of the scanner's feed as it reaches the history: (category, message).
using ScannerEvent = std::pair<std::string, std::string>;

namespace alert_keys {
inline constexpr const char* ID = "id";
inline constexpr const char* SYMBOL = "symbol";
inline constexpr const char* TYPE = "type";
inline constexpr const char* THRESHOLD = "threshold";
inline constexpr const char* ONCE = "once";
inline constexpr const char* ENABLED = "enabled";
inline constexpr const char* LAST_TRIGGERED = "last_triggered";
// Written after last_triggered for rules made by this version; a rule without them repeats
// with the cooldown ("once" decides as before) and never expires.
inline constexpr const char* FREQUENCY = "frequency";
inline constexpr const char* EXPIRES = "expires";
// History entries only.
inline constexpr const char* TIME = "time";
inline constexpr const char* VALUE = "value";
inline constexpr const char* MESSAGE = "message";
inline constexpr const char* SOURCE = "source";
}  // namespace alert_keys

// The rule kinds the page offers; any other text is kept but never fires.
namespace alert_kinds {
inline constexpr const char* PRICE_ABOVE = "Price Above";
inline constexpr const char* PRICE_BELOW = "Price Below";
inline constexpr const char* INCREASE_ABOVE = "Increase % Above";
inline constexpr const char* DECREASE_BELOW = "Decrease % Below";
inline constexpr const char* VOLUME_ABOVE = "Volume Above";
// Read from the indicator scan's newest results.
inline constexpr const char* RSI_BELOW = "RSI Below";
inline constexpr const char* RSI_ABOVE = "RSI Above";
inline constexpr const char* ADX_ABOVE = "ADX Above";
inline constexpr const char* VERDICT_CHANGES = "Verdict Changes";
// Read from the refresh's own rows.
inline constexpr const char* WEEK52_BREAKOUT = "52W Breakout";
inline constexpr const char* KV_SCORE_ABOVE = "KV Score Above";
inline constexpr const char* VOLUME_RATIO_ABOVE = "Volume Ratio Above";

// Whether a kind is read from the indicator scan (and waits for it).
bool needs_scan(const std::string& kind);
// Whether a kind takes no target (the page still stores one).
bool without_target(const std::string& kind);
}  // namespace alert_kinds

// How often a rule may fire: every time its condition starts to hold (with the cooldown), once
// and then it switches itself off, or at most once per trading day.
enum class AlertFrequency { repeat, once, daily };
inline constexpr const char* FREQUENCY_REPEAT = "repeat";
inline constexpr const char* FREQUENCY_ONCE = "once";
inline constexpr const char* FREQUENCY_DAILY = "daily";
// The rule's frequency: its "frequency" key when it names one, else "once" decides.
AlertFrequency rule_frequency(const AlertRule& rule);
// Whether the rule is switched on: no "enabled" key, or one that reads as true (false, 0, "" and
// null switch it off).
bool rule_enabled(const AlertRule& rule);
// Whether the rule's "expires" date (YYYY-MM-DD, the last day it is checked) lies before `today`
// (YYYY-MM-DD). A missing, empty or unreadable date never expires.
bool rule_expired(const AlertRule& rule, const std::string& today);

// What the program computed about one stock besides its market row: the newest indicator scan
// result (none of its fields while the symbol was not scanned or is still building) and the
// Volume + Price score.
struct AlertIndicators {
    std::optional<double> rsi;
    std::optional<double> adx;
    std::optional<std::string> verdict;
    std::optional<double> kv_score;
};
// By upper-case symbol.
using AlertIndicatorMap = std::unordered_map<std::string, AlertIndicators>;

// The "source" of the two shapes of history entry.
inline constexpr const char* ALERT_SOURCE_STOCK = "Stock Alert";
inline constexpr const char* ALERT_SOURCE_SCANNER = "Live Scanner";

// The most history entries kept of each source (rule triggers and scanner events are cut on
// their own, so a busy scanner never pushes a trigger out); duplicates of scanner events are looked
// for among the newest ALERT_DUPLICATE_WINDOW entries only.
inline constexpr std::size_t ALERT_HISTORY_LIMIT = 5000;
inline constexpr std::size_t ALERT_DUPLICATE_WINDOW = 80;
// A rule that fired does not fire again for this long.
inline constexpr int ALERT_COOLDOWN_SECONDS = 5 * 60;

// The refusal of add(): an empty symbol or a threshold that is not a positive number.
class AlertInputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr const char* ALERT_INPUT_MESSAGE =
    "Enter a valid symbol and threshold greater than zero.";

// What one evaluation decided. `triggered` holds the entries that fired, in rule order; they are
// in the history already, whether or not the save after them worked. `save_error` is the reason
// the save failed, empty when it worked or when nothing had to be saved.
struct AlertEvaluation {
    std::vector<AlertEvent> triggered;
    std::string save_error;
    // Whether the set of rules waiting for the indicator scan changed.
    bool waiting_changed = false;
};

class AlertStore {
public:
    // Reads both files. A missing file gives an empty list; a damaged one (unreadable, not
    // JSON, not UTF-8, or not an array at the top) gives an empty list as well and is noted in
    // load_problems(). Trigger states start empty.
    explicit AlertStore(std::filesystem::path rules_file = app_paths().ALERT_RULES_FILE,
                        std::filesystem::path history_file = app_paths().ALERT_HISTORY_FILE);

    // The rules in creation order and the history newest first. Change them only through the
    // operations below, which keep the files and the trigger states in step.
    const nlohmann::ordered_json& rules() const { return _rules; }
    const nlohmann::ordered_json& history() const { return *_history; }

    // Writes both files (two-space indentation, UTF-8 unescaped, via a ".tmp" sibling that
    // replaces the ".json" suffix). Throws std::runtime_error on the first file that fails.
    void save();
    // Writes only the files changed since their last successful write; nothing when none did.
    void save_changes();

    // Hands every history write to `writer` (a copy of the cut history), which writes it off
    // the GUI thread with write_history_file; the history then counts as saved. A writer that
    // fails calls history_write_failed() on the GUI thread, so the next save tries again.
    using HistoryWriter = std::function<void(std::shared_ptr<const nlohmann::ordered_json>)>;
    void set_history_writer(HistoryWriter writer) { _history_writer = std::move(writer); }
    void history_write_failed() { _history_dirty = true; }
    // The history file's write (two-space indentation, through the ".tmp" sibling); throws
    // std::runtime_error when it fails. Safe on any thread.
    static void write_history_file(const std::filesystem::path& file,
                                   const nlohmann::ordered_json& history);
    bool has_unsaved_changes() const { return _rules_dirty || _history_dirty; }

    // Appends a rule {id, symbol trimmed and upper-cased, kind unchanged, threshold, once,
    // enabled true, last_triggered ""} and saves. Throws AlertInputError (nothing changes) for
    // an empty symbol or a threshold that is not a finite number above 0.
    void add(const std::string& symbol, const std::string& kind, double threshold, bool once);
    // The same with a frequency and an expiry date (YYYY-MM-DD, empty for none); the rule also
    // gets "frequency" and "expires", and "once" true for AlertFrequency::once.
    void add(const std::string& symbol, const std::string& kind, double threshold,
             AlertFrequency frequency, const std::string& expires);
    // Flips "enabled" of the rules with this id (missing counts as true), forgets their trigger
    // state, and saves, also when no rule matched.
    void toggle(long long id);
    // Removes the rules with this id and their trigger state, and saves.
    void delete_rule(long long id);
    // Empties the history and saves.
    void clear_history();

    // Evaluates the enabled rules against the rows of one refresh. Rules whose symbol is not in
    // the rows keep their trigger state. When something fired, the history is cut to the limit
    // and the changed files are saved; a failed save is reported in the result, never thrown.
    // Indicator kinds read `indicators`; a rule whose stock has no reading there yet waits
    // (keeps its state) and is listed by waiting_for_scan().
    AlertEvaluation evaluate(const MarketFrame& rows, const AlertIndicatorMap& indicators = {});

    // Whether the indicator rule with this id found no scan reading at the last evaluation.
    bool waiting_for_scan(long long id) const { return _waiting.count(id) > 0; }
    // Whether some rules had their ids renumbered at load (duplicates, fractions, text): the
    // rules file is rewritten with the new ids at the next save.
    bool ids_mended() const { return _ids_mended; }

    // Adds the scanner's events to the history (each message on one line, empty messages and
    // repeats of the newest entries skipped); the last event ends up newest. Returns how many
    // were added. With `save_now` and at least one added, cuts the history and saves it
    // (throwing as save() does); without, the change waits for the next save.
    std::size_t record_events(const std::vector<ScannerEvent>& events, bool save_now = true);

    // The id the next new rule gets: 1 + the highest whole-number id present, 1 with none.
    long long next_id() const;

    // Grows by one with every change of the history, so a view can tell whether its copy is
    // out of date.
    std::uint64_t history_revision() const { return _history_revision; }

    // One line per file that was found damaged at construction (file name and reason).
    const std::vector<std::string>& load_problems() const { return _load_problems; }

    const std::filesystem::path& rules_file() const { return _rules_file; }
    const std::filesystem::path& history_file() const { return _history_file; }

private:
    nlohmann::ordered_json _load(const std::filesystem::path& file, DamagedFileGuard& guard);
    void _write(const std::filesystem::path& file, const nlohmann::ordered_json& value,
                DamagedFileGuard& guard);
    void _write_rules();
    void _write_history();
    void _cut_history();
    nlohmann::ordered_json::array_t& _entries_for_change();
    void _history_changed();
    void _mend_ids();
    AlertRule& _append_rule(const std::string& symbol, const std::string& kind, double threshold,
                            bool once);

    std::filesystem::path _rules_file;
    std::filesystem::path _history_file;
    DamagedFileGuard _rules_guard;
    DamagedFileGuard _history_guard;
    nlohmann::ordered_json _rules = nlohmann::ordered_json::array();
    // Shared with a history writer's pending write: a change while the writer still holds it
    // works on a copy (_entries_for_change), so the writer never sees the list move.
    std::shared_ptr<nlohmann::ordered_json> _history =
        std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::array());
    // Whether each rule's condition held at its last evaluation, by the rule's id (unique from
    // load on), and the last verdict a "Verdict Changes" rule saw.
    std::unordered_map<long long, bool> _trigger_states;
    std::unordered_map<long long, std::string> _last_verdicts;
    std::set<long long> _waiting;
    bool _ids_mended = false;
    HistoryWriter _history_writer;
    bool _rules_dirty = false;
    bool _history_dirty = false;
    std::uint64_t _history_revision = 0;
    std::vector<std::string> _load_problems;
};

// The text of a trigger: "Volume 1,250,000 reached target 1,000,000",
// "Change -2.35% reached decrease % below 2.00%", "Price 1,250.50 reached price above 1,250.00".
// The indicator kinds follow the price style: "RSI 28.40 reached rsi below 30.00".
std::string alert_message(const std::string& kind, double value, double threshold);

// Whether a history entry is a rule trigger: its source says "Stock Alert", or, without a known
// source, it carries a threshold. Everything else counts as a scanner event.
bool alert_is_trigger(const AlertEvent& entry);

// The history type of a feed category: "HIDDEN" -> "HIDDEN GEM", "SMART_RSI" -> "SMART RSI",
// the empty category -> "SCANNER", any other the category trimmed and upper-cased.
std::string alert_event_type(const std::string& category);

// The symbol a feed message names: the first whole word of 2 to 15 characters made of A-Z,
// digits and hyphens (starting with a letter) in the upper-cased message that is not one of
// the feed's own words (NEW, RANK, PRICE, ...); "--" when none.
std::string alert_message_symbol(const std::string& message);

// A message of several lines on one line: each line trimmed, empty ones dropped, joined by " • ".
std::string alert_one_line(const std::string& message);

// A real with comma thousands separators and `decimals` places: 1250.5, 2 -> "1,250.50".
std::string alert_grouped_number(double value, int decimals);
