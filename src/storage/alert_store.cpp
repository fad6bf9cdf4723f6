/*
 * Keeps alert rules and an event history as two JSON lists on disk, judges the rules against
 * market rows and records what fired. Construction loads both lists and mends the rule ids,
 * because the in-memory state of a rule is keyed by its id. Evaluation adds stock entries and the
 * scanner path adds its own, both at the front of one shared history, so the newest entry comes
 * first. Edits set a dirty flag per list, and save_changes writes the lists so marked. The history
 * sits behind a shared pointer that a writer may still hold, so a change copies the list first
 * when someone else refers to it.
 */
#include "alert_store.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/stamps.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>
#include <unordered_map>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
QString qstr(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string sstr(const QString& text) {
    return text.toUtf8().toStdString();
}

// A value as the text a person would read: a string as it is, null or missing as "", anything
// else in its JSON spelling.
std::string text_of(const ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    // The replace handler puts a substitute character where the text is not valid UTF-8; the
    // default handler would throw.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The truth of a flag the way a hand-edited file may spell it: false, 0, "" and null are off.
bool truthy(const ordered_json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<long long>() != 0;
    if (value.is_number_unsigned())
        return value.get<unsigned long long>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    // Any non-empty text is on, so "0" and "false" written in quotes count as on.
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    if (value.is_null())
        return false;
    // What is left are lists and objects, which are on when they hold something.
    return !value.empty();
}

// A rule's id as a whole number, none for ids that are missing, fractional or out of range.
std::optional<long long> whole_id(const AlertRule& rule) {
    const ordered_json& id = record_field(rule, alert_keys::ID);
    // Unsigned is asked first because is_number_integer is also true for unsigned values, and one
    // above LLONG_MAX would turn negative in the conversion to long long.
    if (id.is_number_unsigned()) {
        const auto value = id.get<unsigned long long>();
        if (value > static_cast<unsigned long long>(LLONG_MAX))
            return std::nullopt;
        return static_cast<long long>(value);
    }
    // Negative ids pass as whole numbers.
    if (id.is_number_integer())
        return id.get<long long>();
    return std::nullopt;
}

// The rule's id once the load has mended the ids: every rule object holds a unique integer.
long long rule_id(const AlertRule& rule) {
    return whole_id(rule).value_or(0);
}

// Row symbols and rule symbols both go through this before they are compared, so a rule finds its
// row whatever the ASCII case.
std::string upper_text(const ordered_json& value) {
    return to_upper_ascii(text_of(value));
}

// A row may hold a figure as text, such as a volume of "1,234,567", so the field is turned into
// text first and read as a number from there.
double row_number(const MarketRow& row, const char* key) {
    return clean_float(number_text(record_field(row, key)));
}

// Whether `text` has the shape YYYY-MM-DDTHH:MM:SS (digits and separators in their places).
bool plain_stamp(const std::string& text) {
    // The shape alone is checked, not the ranges: a month of 99 passes here, which is why the
    // caller also asks read_stamp.
    if (text.size() != 19)
        return false;
    for (std::size_t i = 0; i < 19; ++i) {
        const char c = text[i];
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        const char expected = i == 10 ? 'T' : (i == 13 || i == 16) ? ':' : '-';
        if (separator ? c != expected : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// The cooldown is over when the rule never fired, its last trigger cannot be read, lies at
// least the cooldown back, or lies in the future (the clock was set back since).
bool cooldown_over(const AlertRule& rule, const QDateTime& now, const std::string& cutoff_text,
                   const std::string& now_text) {
    const ordered_json& last = record_field(rule, alert_keys::LAST_TRIGGERED);
    if (!last.is_string() || last.get_ref<const std::string&>().empty())
        return true;
    // "YYYY-MM-DDTHH:MM:SS" as the store writes it: local text order is time order, so two
    // comparisons decide without asking the system for the local zone per rule.
    const std::string& text = last.get_ref<const std::string&>();
    // With a cooldown of 300 seconds, say, and now at 10:00:00, the cutoff is 09:55:00. A last
    // trigger at 09:55:00 is over, one at 09:57:00 is not, and one at 10:02:00 lies ahead of the
    // clock and counts as over.
    if (plain_stamp(text) && read_stamp(text))
        return text <= cutoff_text || text > now_text;
    // Any other spelling is turned into a real moment. One that cannot be read ends the cooldown,
    // so a bad stamp does not silence the rule for good.
    const std::optional<StampParts> parts = read_stamp(text);
    const QDateTime when = parts ? stamp_moment(*parts) : QDateTime();
    if (!when.isValid())
        return true;
    const qint64 elapsed_ms = when.msecsTo(now);
    return elapsed_ms < 0 || elapsed_ms >= qint64(ALERT_COOLDOWN_SECONDS) * 1000;
}

// Whether a "daily" rule already fired on the local day of `now`.
bool fired_today(const AlertRule& rule, const std::string& today) {
    const ordered_json& last = record_field(rule, alert_keys::LAST_TRIGGERED);
    if (!last.is_string())
        return false;
    const std::string& text = last.get_ref<const std::string&>();
    // The first ten characters of a stored stamp are its local date, in the same spelling as
    // `today`. A stamp in another spelling does not match and counts as not fired today.
    return text.size() >= 10 && text.compare(0, 10, today) == 0;
}

// The fixed width and the order from year down to second make text order equal time order, which
// cooldown_over relies on.
std::string local_now_text(const QDateTime& now) {
    return sstr(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
}

const char* top_level_name(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::object:
            return "an object";
        case ordered_json::value_t::string:
            return "a string";
        case ordered_json::value_t::boolean:
            return "a boolean";
        case ordered_json::value_t::null:
            return "null";
        // Lists do not get here, since _load accepts them before it asks for a name; after the
        // cases above a number remains.
        default:
            return "a number";
    }
}
}  // namespace

// ---- free helpers ---------------------------------------------------------------------------

bool alert_is_trigger(const AlertEvent& entry) {
    // One of the two known sources settles the question. A source with any other text is treated
    // like a missing one and the threshold decides. The answer picks the quota an entry counts
    // against in _cut_history.
    const ordered_json& source = record_field(entry, alert_keys::SOURCE);
    if (source.is_string()) {
        const std::string& text = source.get_ref<const std::string&>();
        if (text == ALERT_SOURCE_STOCK)
            return true;
        if (text == ALERT_SOURCE_SCANNER)
            return false;
    }
    // Entries written by hand or by an older copy: a trigger always carries its threshold.
    return entry.is_object() && entry.contains(alert_keys::THRESHOLD);
}

// Rules of these kinds wait while the indicator map has no reading for them. The KV score is left
// out although it comes from the same map: without a score its rule simply does not hold.
bool alert_kinds::needs_scan(const std::string& kind) {
    return kind == RSI_BELOW || kind == RSI_ABOVE || kind == ADX_ABOVE || kind == VERDICT_CHANGES;
}

// evaluate does not compare these kinds with the threshold, yet _append_rule still demands one
// above 0 for them.
bool alert_kinds::without_target(const std::string& kind) {
    return kind == WEEK52_BREAKOUT || kind == VERDICT_CHANGES;
}

AlertFrequency rule_frequency(const AlertRule& rule) {
    const ordered_json& value = record_field(rule, alert_keys::FREQUENCY);
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == FREQUENCY_ONCE)
            return AlertFrequency::once;
        if (text == FREQUENCY_DAILY)
            return AlertFrequency::daily;
        if (text == FREQUENCY_REPEAT)
            return AlertFrequency::repeat;
    }
    // Rules added through the overload with the plain `once` flag carry no frequency text, so the
    // flag decides: on gives once, off or missing gives repeat.
    return truthy(record_field(rule, alert_keys::ONCE)) ? AlertFrequency::once
                                                        : AlertFrequency::repeat;
}

bool rule_enabled(const AlertRule& rule) {
    // A rule without the flag is on, while a flag that is present but null is off.
    const auto it = rule.find(alert_keys::ENABLED);
    return it == rule.end() || truthy(*it);
}

bool rule_expired(const AlertRule& rule, const std::string& today) {
    const ordered_json& value = record_field(rule, alert_keys::EXPIRES);
    // No date, or one that cannot be read, means the rule does not expire.
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return false;
    const QDate date = QDate::fromString(qstr(value.get<std::string>()), Qt::ISODate);
    // The last day still counts: a rule that expires on the 10th can fire on the 10th and is over
    // from the 11th. The date is spelled anew so that both sides have the same ISO form and text
    // order is date order.
    return date.isValid() && sstr(date.toString(Qt::ISODate)) < today;
}

std::string alert_grouped_number(double value, int decimals) {
    // The largest double has 309 digits before the point, so the buffer also has room for sign,
    // point and the 0 or 2 decimals used here.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Infinity and NaN print as words, which must not be grouped like digits.
    if (!std::isfinite(value))
        return text;
    std::size_t start = (text[0] == '-') ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    std::string out = text.substr(0, start);
    const std::size_t digits = end - start;
    // A comma goes in wherever a multiple of three digits is still to come. For "-1234567.89"
    // there are 7 digits, so commas precede digit 1 (6 left) and digit 4 (3 left), giving
    // "-1,234,567.89".
    for (std::size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0)
            out += ',';
        out += text[start + i];
    }
    out += text.substr(end);
    return out;
}

std::string alert_message(const std::string& kind, double value, double threshold) {
    const std::string lower = sstr(qstr(kind).toLower());
    char buffer[800];
    // The kinds of the scan and the derived figures name their figure; the older kinds below
    // are told apart by the words in them.
    const auto named = [&](const char* figure) {
        return std::string(figure) + " " + alert_grouped_number(value, 2) + " reached " + lower +
               " " + alert_grouped_number(threshold, 2);
    };
    // The exact kinds are tested before the searches for "Volume" and "%", so a kind whose name
    // happens to contain one of these still gets its own wording.
    if (kind == alert_kinds::RSI_BELOW || kind == alert_kinds::RSI_ABOVE)
        return named("RSI");
    if (kind == alert_kinds::ADX_ABOVE)
        return named("ADX");
    if (kind == alert_kinds::KV_SCORE_ABOVE)
        return named("KV Score");
    if (kind == alert_kinds::VOLUME_RATIO_ABOVE)
        return named("Volume Ratio");
    if (kind == alert_kinds::WEEK52_BREAKOUT)
        return "Price " + alert_grouped_number(value, 2) + " reached 52w breakout";
    if (kind.find("Volume") != std::string::npos) {
        return "Volume " + alert_grouped_number(value, 0) + " reached target " +
               alert_grouped_number(threshold, 0);
    }
    if (kind.find('%') != std::string::npos) {
        // The change carries its sign and the threshold is shown as stored: a change of -5.25
        // against 5 reads "Change -5.25% reached", the kind in lower case, then "5.00%".
        std::snprintf(buffer, sizeof buffer, "Change %+.2f%% reached ", value);
        // The first half is copied out here because the next call writes into the same buffer.
        std::string text = buffer;
        std::snprintf(buffer, sizeof buffer, " %.2f%%", threshold);
        return text + lower + buffer;
    }
    return "Price " + alert_grouped_number(value, 2) + " reached " + lower + " " +
           alert_grouped_number(threshold, 2);
}

// Brings the spellings of a category to one form, so " smart_rsi " and "Smart RSI" both give
// "SMART RSI" and match as duplicates in record_events. A category not named here passes through
// trimmed and upper-cased.
std::string alert_event_type(const std::string& category) {
    const QString key = qstr(category).trimmed().toUpper();
    if (key.isEmpty())
        return "SCANNER";
    if (key == QLatin1String("HIDDEN"))
        return "HIDDEN GEM";
    if (key == QLatin1String("SMART_RSI") || key == QLatin1String("SMART RSI"))
        return "SMART RSI";
    return sstr(key);
}

std::string alert_message_symbol(const std::string& message) {
    // Words of the feed's own texts that begin many messages but name no stock.
    static const std::set<QString> ignored = {QStringLiteral("NEW"),    QStringLiteral("RANK"),
                                              QStringLiteral("PRICE"),  QStringLiteral("SCORE"),
                                              QStringLiteral("WATCH"),  QStringLiteral("STRONG"),
                                              QStringLiteral("VOLUME"), QStringLiteral("BREAKOUT")};
    // Word boundaries follow Unicode letters and digits, so "ÉTAT" holds no word "TAT".
    static const QRegularExpression word(QStringLiteral("\\b[A-Z][A-Z0-9\\-]{1,14}\\b"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // The whole message is upper-cased before the search, so a symbol in small letters is found
    // too. The first word of 2 to 15 characters outside the ignored list wins: "New breakout: abcd
    // 120" skips NEW and BREAKOUT and gives "ABCD".
    const QString upper = qstr(message).toUpper();
    auto matches = word.globalMatch(upper);
    while (matches.hasNext()) {
        const QString candidate = matches.next().captured(0);
        if (ignored.count(candidate) == 0)
            return sstr(candidate);
    }
    return "--";
}

std::string alert_one_line(const std::string& message) {
    // Every line break a text may carry, as a "split into lines" of the message sees them.
    static const QRegularExpression breaks(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{1C}\\x{1D}\\x{1E}\\x{85}\\x{2028}\\x{2029}]"));
    QStringList kept;
    // A CR LF pair splits twice and leaves an empty piece between, which is dropped below along
    // with blank lines.
    for (const QString& line : qstr(message).split(breaks)) {
        const QString piece = line.trimmed();
        if (!piece.isEmpty())
            kept.push_back(piece);
    }
    // "A", a blank line and " B " become "A • B". A message of nothing but white space gives an
    // empty text, which record_events skips.
    return sstr(kept.join(QStringLiteral(" • ")));
}

// ---- the store ------------------------------------------------------------------------------

AlertStore::AlertStore(fs::path rules_file, fs::path history_file)
    : _rules_file(std::move(rules_file)),
      _history_file(std::move(history_file)),
      _rules_guard(_rules_file),
      _history_guard(_history_file) {
    // The rules must be loaded before _mend_ids runs. Mending changes them in memory and marks
    // them dirty; nothing is written during construction.
    _rules = _load(_rules_file, _rules_guard);
    _history = std::make_shared<ordered_json>(_load(_history_file, _history_guard));
    _mend_ids();
}

// Works in two passes, so a new number cannot collide with a valid id further down the list. Ids
// 5, 5, "x", 2 become 5, 6, 7, 2.
void AlertStore::_mend_ids() {
    // A whole-number id keeps its place the first time it appears; a repeat, a fraction, a text
    // or a missing id gets the next free number, so every rule has its own trigger state and
    // can be switched and deleted. The file takes the new ids at the next save.
    std::set<long long> taken;
    // The pointers stay good because neither loop adds rules to the list or removes any.
    std::vector<AlertRule*> renumber;
    for (AlertRule& rule : _rules) {
        if (!rule.is_object())
            continue;
        std::optional<long long> id = whole_id(rule);
        const ordered_json& raw = record_field(rule, alert_keys::ID);
        // A whole number spelled as a fraction, such as 3.0, is still taken as 3. Below 1e15 a
        // double holds whole numbers exactly and the conversion cannot overflow.
        if (!id && raw.is_number_float()) {
            const double value = raw.get<double>();
            if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
                id = static_cast<long long>(value);
        }
        // LLONG_MAX is refused because the next free number is the highest id plus one, which
        // would overflow. A second rule with a taken id fails the insert and is renumbered.
        if (id && *id < LLONG_MAX && taken.insert(*id).second) {
            if (!raw.is_number_integer() && !raw.is_number_unsigned()) {
                rule[alert_keys::ID] = *id;
                _ids_mended = true;
            }
            continue;
        }
        renumber.push_back(&rule);
    }
    // Negative ids may be kept, but new numbers start from 1 at the lowest: with -4 as the sole id
    // the next one is 1.
    long long next = taken.empty() ? 1 : std::max<long long>(*taken.rbegin(), 0) + 1;
    for (AlertRule* rule : renumber) {
        (*rule)[alert_keys::ID] = next++;
        _ids_mended = true;
    }
    if (_ids_mended)
        _rules_dirty = true;
}

ordered_json AlertStore::_load(const fs::path& file, DamagedFileGuard& guard) {
    JsonFileRead read = read_json_file_checked(file);
    // A missing file is an ordinary empty start and is not reported as a problem.
    if (read.state == JsonFileState::missing)
        return ordered_json::array();
    std::string problem;
    if (read.state == JsonFileState::damaged) {
        problem = read.problem.empty() ? std::string("cannot be read") : read.problem;
    } else if (!read.value.is_array()) {
        problem = std::string("holds ") + top_level_name(read.value) + ", not a list";
    } else {
        return std::move(read.value);
    }
    // The list returned from here is empty although the file is not. The mark tells the guard so,
    // and both write paths ask that same guard before they replace the file.
    guard.mark_damaged(problem);
    _load_problems.push_back(file.filename().string() + ": " + problem);
    return ordered_json::array();
}

void AlertStore::_write(const fs::path& file, const ordered_json& value, DamagedFileGuard& guard) {
    // This has to come before the write, which replaces the content the guard may want to keep.
    guard.keep_before_overwrite();
    write_json_file(file, value, 2, suffix_temporary_of(file));
}

void AlertStore::_write_rules() {
    _write(_rules_file, _rules, _rules_guard);
    // Cleared after the write, so a write that throws leaves the rules dirty and the next
    // save_changes tries again.
    _rules_dirty = false;
}

void AlertStore::_write_history() {
    // Cutting comes first, so the file or the writer receives the shortened list.
    _cut_history();
    if (_history_writer) {
        _history_guard.keep_before_overwrite();
        // The writer is handed the shared list itself, not a copy. While it keeps its reference,
        // the next change works on a copy made by _entries_for_change.
        _history_writer(_history);
        _history_dirty = false;
        return;
    }
    _write(_history_file, *_history, _history_guard);
    _history_dirty = false;
}

// Does not consult the guard: _write_history has already done that before it passes the list to a
// writer.
void AlertStore::write_history_file(const fs::path& file, const ordered_json& history) {
    write_json_file(file, history, 2, suffix_temporary_of(file));
}

void AlertStore::_cut_history() {
    // When the total is within the limit, neither source can be over it.
    if (_history->size() <= ALERT_HISTORY_LIMIT)
        return;
    // The newest ALERT_HISTORY_LIMIT entries of each source stay, in their order. The list is
    // looked over first, so a list within both limits is not copied away from its writer.
    std::size_t triggers = 0;
    std::size_t others = 0;
    bool over = false;
    for (const ordered_json& entry : *_history) {
        std::size_t& kept = alert_is_trigger(entry) ? triggers : others;
        if (++kept > ALERT_HISTORY_LIMIT) {
            over = true;
            break;
        }
    }
    if (!over)
        return;
    // The first pass stopped as soon as one count went over, so both counts start again from zero.
    auto& entries = _entries_for_change();
    triggers = 0;
    others = 0;
    // Entries are visited from the front, newest first, so the oldest of a source fall out. With a
    // limit of 3 and the order S S T S S, the fourth S goes and the T stays. The counts are
    // captured by reference because they must survive copies of the predicate.
    const auto first_cut =
        std::remove_if(entries.begin(), entries.end(), [&](const ordered_json& entry) {
            std::size_t& kept = alert_is_trigger(entry) ? triggers : others;
            return ++kept > ALERT_HISTORY_LIMIT;
        });
    entries.erase(first_cut, entries.end());
    _history_changed();
}

// Ask for the list again for each change rather than keeping the reference, as a later call may
// put a copy in its place.
ordered_json::array_t& AlertStore::_entries_for_change() {
    // Held elsewhere only by a write still pending or running: leave that one as it is.
    if (_history.use_count() > 1)
        _history = std::make_shared<ordered_json>(*_history);
    return _history->get_ref<ordered_json::array_t&>();
}

// Call this after editing the entries. A write clears the flag, while the revision keeps rising,
// so a changed number shows that the history has changed.
void AlertStore::_history_changed() {
    _history_dirty = true;
    ++_history_revision;
}

void AlertStore::save() {
    _write_rules();
    _write_history();
}

// The rules go first. If writing them throws, the history is not reached and keeps its dirty flag
// for the next call.
void AlertStore::save_changes() {
    if (_rules_dirty)
        _write_rules();
    if (_history_dirty)
        _write_history();
}

long long AlertStore::next_id() const {
    // Starting at 0 makes 1 the first id and leaves negative ids out. LLONG_MAX is skipped below
    // so that adding one cannot overflow.
    long long highest = 0;
    for (const AlertRule& rule : _rules) {
        const auto id = whole_id(rule);
        if (id && *id > highest && *id < LLONG_MAX)
            highest = *id;
    }
    return highest + 1;
}

void AlertStore::add(const std::string& symbol, const std::string& kind, double threshold,
                     AlertFrequency frequency, const std::string& expires) {
    // A refused input throws here, before the list or the dirty flag is touched. The `once` flag
    // is stored as well, so it agrees with the frequency text.
    AlertRule& rule = _append_rule(symbol, kind, threshold, frequency == AlertFrequency::once);
    rule[alert_keys::FREQUENCY] = frequency == AlertFrequency::once    ? FREQUENCY_ONCE
                                  : frequency == AlertFrequency::daily ? FREQUENCY_DAILY
                                                                       : FREQUENCY_REPEAT;
    // Stored as given; rule_expired treats a text that is no date as no expiry.
    rule[alert_keys::EXPIRES] = expires;
    _rules_dirty = true;
    // If the save throws, the new rule stays in memory with the flag still set, so a later save
    // can write it.
    save_changes();
}

void AlertStore::add(const std::string& symbol, const std::string& kind, double threshold,
                     bool once) {
    // No frequency text is written here, so rule_frequency falls back to the `once` flag.
    _append_rule(symbol, kind, threshold, once);
    _rules_dirty = true;
    save_changes();
}

AlertRule& AlertStore::_append_rule(const std::string& symbol, const std::string& kind,
                                    double threshold, bool once) {
    const std::string clean = sstr(qstr(symbol).trimmed().toUpper());
    // A threshold that JSON cannot hold (infinity, NaN) would come back as null, that is 0,
    // and turn the rule into one that always holds.
    if (clean.empty() || !std::isfinite(threshold) || threshold <= 0.0) {
        throw AlertInputError(ALERT_INPUT_MESSAGE);
    }
    AlertRule rule = ordered_json::object();
    rule[alert_keys::ID] = next_id();
    rule[alert_keys::SYMBOL] = clean;
    rule[alert_keys::TYPE] = kind;
    rule[alert_keys::THRESHOLD] = threshold;
    rule[alert_keys::ONCE] = once;
    rule[alert_keys::ENABLED] = true;
    // An empty text means the rule has not fired, which cooldown_over takes as no cooldown.
    rule[alert_keys::LAST_TRIGGERED] = "";
    _rules.push_back(std::move(rule));
    // The reference holds until the next rule is appended or erased, since either may move the
    // elements.
    return _rules.back();
}

void AlertStore::toggle(long long id) {
    for (AlertRule& rule : _rules) {
        // A rule without a whole id compares unequal to any number and is passed over.
        if (!rule.is_object() || whole_id(rule) != id)
            continue;
        rule[alert_keys::ENABLED] = !rule_enabled(rule);
        // Forgetting the state lets a rule that is switched on again fire even if its condition
        // held before. The last trigger time stays in the rule, so the cooldown still applies.
        _trigger_states.erase(id);
        _last_verdicts.erase(id);
        _waiting.erase(id);
    }
    _rules_dirty = true;
    save_changes();
}

void AlertStore::delete_rule(long long id) {
    auto& rules = _rules.get_ref<ordered_json::array_t&>();
    for (auto it = rules.begin(); it != rules.end();) {
        if (it->is_object() && whole_id(*it) == id) {
            // next_id can give the number of a deleted rule to a new one: after deleting the
            // highest, 7, the next rule may be 7 again. State left behind would then pass to that
            // rule.
            _trigger_states.erase(id);
            _last_verdicts.erase(id);
            _waiting.erase(id);
            it = rules.erase(it);
        } else {
            ++it;
        }
    }
    _rules_dirty = true;
    save_changes();
}

void AlertStore::clear_history() {
    // A fresh list replaces the old one instead of emptying it, so a writer still holding the old
    // one keeps its content.
    _history = std::make_shared<ordered_json>(ordered_json::array());
    _history_changed();
    save_changes();
}

// A rule fires at the moment its condition starts to hold, not on each refresh while it holds.
// With "price above 100" and prices 99, 101, 102, 98, 103 it fires at 101 and, once the cooldown
// is over, again at 103.
AlertEvaluation AlertStore::evaluate(const MarketFrame& rows, const AlertIndicatorMap& indicators) {
    AlertEvaluation result;
    std::unordered_map<std::string, const MarketRow*> by_symbol;
    by_symbol.reserve(rows.size());
    for (const MarketRow& row : rows) {
        // The map points into `rows`, which must stay unchanged during the call. When two rows
        // share a symbol, the later one is used.
        by_symbol[upper_text(record_field(row, fields::SYMBOL))] = &row;
    }

    const QDateTime now = clock_now::local();
    const std::string today = sstr(now.date().toString(Qt::ISODate));
    // The cooldown compares stored times as text where they have the store's own spelling.
    const std::string now_text = local_now_text(now);
    const std::string cutoff_text = local_now_text(now.addSecs(-ALERT_COOLDOWN_SECONDS));
    for (AlertRule& rule : _rules) {
        if (!rule.is_object() || !rule_enabled(rule))
            continue;
        const long long id = rule_id(rule);
        const std::string symbol = text_of(record_field(rule, alert_keys::SYMBOL));
        const std::string key_symbol = to_upper_ascii(symbol);
        const auto found = by_symbol.find(key_symbol);
        // A stock absent from this frame leaves the rule's state alone, so its mere return does
        // not count as a new trigger.
        if (found == by_symbol.end())
            continue;
        if (rule_expired(rule, today))
            continue;
        const MarketRow& row = *found->second;
        const std::string kind = text_of(record_field(rule, alert_keys::TYPE));
        const double threshold =
            clean_float(number_text(record_field(rule, alert_keys::THRESHOLD)));

        const AlertIndicators* reading = nullptr;
        if (alert_kinds::needs_scan(kind)) {
            const auto it = indicators.find(key_symbol);
            reading = it == indicators.end() ? nullptr : &it->second;
        }

        bool holds = false;
        bool waits = false;
        ordered_json value;
        const double current = row_number(row, fields::CURRENT);
        // The price is the starting value, kept by the price kinds and the 52-week breakout. A
        // kind that matches no branch below leaves `holds` false and does not fire.
        value = current;
        std::string message;
        if (kind == alert_kinds::PRICE_ABOVE) {
            holds = current >= threshold;
        } else if (kind == alert_kinds::PRICE_BELOW) {
            holds = current <= threshold;
        } else if (kind == alert_kinds::INCREASE_ABOVE || kind == alert_kinds::DECREASE_BELOW) {
            const double change = row_number(row, fields::CHANGE_PCT);
            // The threshold of a decrease is stored as a positive number and negated here: with 5,
            // a change of -5.25 holds and -4.9 does not.
            holds =
                kind == alert_kinds::INCREASE_ABOVE ? change >= threshold : change <= -threshold;
            value = change;
        } else if (kind == alert_kinds::VOLUME_ABOVE) {
            const double volume = row_number(row, fields::VOLUME);
            holds = volume >= threshold;
            value = volume;
        } else if (kind == alert_kinds::VOLUME_RATIO_ABOVE) {
            const double ratio = row_number(row, fields::VOLUME_RATIO);
            holds = ratio >= threshold;
            value = ratio;
        } else if (kind == alert_kinds::WEEK52_BREAKOUT) {
            holds = breakout_words::is_at_or_above_high(
                upper_text(record_field(row, fields::BREAKOUT)));
        } else if (kind == alert_kinds::KV_SCORE_ABOVE) {
            const auto it = indicators.find(key_symbol);
            const std::optional<double> kv =
                it == indicators.end() ? std::nullopt : it->second.kv_score;
            // A missing score counts as not holding and resets the state, unlike a missing RSI or
            // ADX, which waits.
            holds = kv && *kv >= threshold;
            value = kv.value_or(0.0);
        } else if (kind == alert_kinds::RSI_BELOW || kind == alert_kinds::RSI_ABOVE) {
            // The pointer is tested first, since the stock may have no reading at all.
            waits = reading == nullptr || !reading->rsi;
            if (!waits) {
                holds = kind == alert_kinds::RSI_BELOW ? *reading->rsi <= threshold
                                                       : *reading->rsi >= threshold;
                value = *reading->rsi;
            }
        } else if (kind == alert_kinds::ADX_ABOVE) {
            waits = reading == nullptr || !reading->adx;
            if (!waits) {
                holds = *reading->adx >= threshold;
                value = *reading->adx;
            }
        } else if (kind == alert_kinds::VERDICT_CHANGES) {
            waits = reading == nullptr || !reading->verdict;
            if (!waits) {
                // The first verdict seen is where the rule starts; any later different one is
                // a change, announced once.
                const std::string& verdict = *reading->verdict;
                const auto last = _last_verdicts.find(id);
                holds = last != _last_verdicts.end() && last->second != verdict;
                if (holds)
                    message = "Verdict " + last->second + " changed to " + verdict;
                value = verdict;
                // Stored after the message is built, because `last` refers to the entry
                // overwritten here. The new verdict is remembered even when the cooldown blocks
                // the alert, so that change is not announced later.
                _last_verdicts[id] = verdict;
            }
        }
        if (waits) {
            // Nothing to judge yet: the state stays as it was, as for a stock not listed.
            result.waiting_changed |= _waiting.insert(id).second;
            continue;
        }
        result.waiting_changed |= _waiting.erase(id) > 0;

        const auto state = _trigger_states.find(id);
        // Without a stored state, as after a start or a toggle, the rule counts as not holding
        // before.
        const bool held_before = state != _trigger_states.end() && state->second;
        const AlertFrequency frequency = rule_frequency(rule);
        if (holds && !held_before && cooldown_over(rule, now, cutoff_text, now_text) &&
            (frequency != AlertFrequency::daily || !fired_today(rule, today))) {
            // The verdict branch has already written its message. The others get theirs here,
            // before `value` is moved into the entry.
            if (message.empty())
                message =
                    alert_message(kind, value.is_number() ? value.get<double>() : 0.0, threshold);
            AlertEvent entry = ordered_json::object();
            entry[alert_keys::TIME] = now_text;
            entry[alert_keys::SYMBOL] = symbol;
            entry[alert_keys::TYPE] = kind;
            entry[alert_keys::THRESHOLD] = threshold;
            entry[alert_keys::VALUE] = std::move(value);
            entry[alert_keys::MESSAGE] = message;
            entry[alert_keys::SOURCE] = ALERT_SOURCE_STOCK;
            auto& history = _entries_for_change();
            // The history takes a copy, because the entry itself is moved into the result on the
            // next line.
            history.insert(history.begin(), entry);
            result.triggered.push_back(std::move(entry));
            rule[alert_keys::LAST_TRIGGERED] = now_text;
            // The rule stays in the list switched off, and toggle can put it back to work.
            if (frequency == AlertFrequency::once)
                rule[alert_keys::ENABLED] = false;
        }
        // A verdict change is a moment, not a condition: the next refresh starts afresh.
        _trigger_states[id] = kind == alert_kinds::VERDICT_CHANGES ? false : holds;
    }

    if (!result.triggered.empty()) {
        _rules_dirty = true;
        _history_changed();
        // A failed save is reported in the result instead of thrown, since an exception would lose
        // the alerts that have just fired. The list that was not written keeps its dirty flag.
        try {
            save_changes();
        } catch (const std::exception& error) {
            result.save_error = error.what();
        }
    }
    return result;
}

std::size_t AlertStore::record_events(const std::vector<ScannerEvent>& events, bool save_now) {
    using Signature = std::tuple<std::string, std::string, std::string>;
    std::set<Signature> recent;
    // The newest entries are at the front, so the window covers the most recent ones, and fewer
    // when the history is shorter.
    const std::size_t window = std::min(_history->size(), ALERT_DUPLICATE_WINDOW);
    for (std::size_t i = 0; i < window; ++i) {
        const ordered_json& entry = (*_history)[i];
        recent.emplace(text_of(record_field(entry, alert_keys::TYPE)),
                       text_of(record_field(entry, alert_keys::SYMBOL)),
                       text_of(record_field(entry, alert_keys::MESSAGE)));
    }

    const std::string now_text = local_now_text(clock_now::local());
    std::size_t added = 0;
    for (const auto& [category, message] : events) {
        const std::string line = alert_one_line(message);
        if (line.empty())
            continue;
        // The signature uses the cleaned type, symbol and line, the same forms that are stored, so
        // a new event can match one read back from the history.
        const std::string type = alert_event_type(category);
        const std::string symbol = alert_message_symbol(line);
        // The insert also remembers this event, so a repeat within the same batch is dropped as
        // well.
        if (!recent.emplace(type, symbol, line).second)
            continue;
        AlertEvent entry = ordered_json::object();
        entry[alert_keys::TIME] = now_text;
        entry[alert_keys::SYMBOL] = symbol;
        entry[alert_keys::TYPE] = type;
        entry[alert_keys::VALUE] = "";
        entry[alert_keys::MESSAGE] = line;
        entry[alert_keys::SOURCE] = ALERT_SOURCE_SCANNER;
        auto& history = _entries_for_change();
        // Events go in one by one at the front, so the last event of a batch ends up first.
        history.insert(history.begin(), std::move(entry));
        ++added;
    }
    if (added > 0) {
        _history_changed();
        // Without `save_now` the history stays dirty until a later save. With it, rules still
        // waiting to be written are saved too, and an error passes to the caller.
        if (save_now)
            save_changes();
    }
    return added;
}
