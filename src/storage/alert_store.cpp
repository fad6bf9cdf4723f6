#include "alert_store.h"

#include "core/clock.h"
#include "core/numbers.h"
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
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    if (value.is_null())
        return false;
    return !value.empty();
}

bool rule_enabled(const AlertRule& rule) {
    const auto it = rule.find(alert_keys::ENABLED);
    return it == rule.end() || truthy(*it);
}

// A rule's id as a whole number, none for ids that are missing, fractional or out of range.
std::optional<long long> whole_id(const AlertRule& rule) {
    const ordered_json& id = record_field(rule, alert_keys::ID);
    if (id.is_number_unsigned()) {
        const auto value = id.get<unsigned long long>();
        if (value > static_cast<unsigned long long>(LLONG_MAX))
            return std::nullopt;
        return static_cast<long long>(value);
    }
    if (id.is_number_integer())
        return id.get<long long>();
    return std::nullopt;
}

std::string state_key(const AlertRule& rule) {
    return record_field(rule, alert_keys::ID).dump();
}

double row_number(const MarketRow& row, const char* key) {
    return clean_float(number_text(record_field(row, key)));
}

// The cooldown is over when the rule never fired, its last trigger cannot be read, lies at
// least the cooldown back, or lies in the future (the clock was set back since).
bool cooldown_over(const AlertRule& rule, const QDateTime& now) {
    const ordered_json& last = record_field(rule, alert_keys::LAST_TRIGGERED);
    if (!last.is_string() || last.get_ref<const std::string&>().empty())
        return true;
    const std::optional<StampParts> parts = read_stamp(last.get_ref<const std::string&>());
    const QDateTime when = parts ? stamp_moment(*parts) : QDateTime();
    if (!when.isValid())
        return true;
    const qint64 elapsed_ms = when.msecsTo(now);
    return elapsed_ms < 0 || elapsed_ms >= qint64(ALERT_COOLDOWN_SECONDS) * 1000;
}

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
        default:
            return "a number";
    }
}
}  // namespace

// ---- free helpers ---------------------------------------------------------------------------

std::string alert_grouped_number(double value, int decimals) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (!std::isfinite(value))
        return text;
    std::size_t start = (text[0] == '-') ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    std::string out = text.substr(0, start);
    const std::size_t digits = end - start;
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
    if (kind.find("Volume") != std::string::npos) {
        return "Volume " + alert_grouped_number(value, 0) + " reached target " +
               alert_grouped_number(threshold, 0);
    }
    if (kind.find('%') != std::string::npos) {
        std::snprintf(buffer, sizeof buffer, "Change %+.2f%% reached ", value);
        std::string text = buffer;
        std::snprintf(buffer, sizeof buffer, " %.2f%%", threshold);
        return text + lower + buffer;
    }
    return "Price " + alert_grouped_number(value, 2) + " reached " + lower + " " +
           alert_grouped_number(threshold, 2);
}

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
    for (const QString& line : qstr(message).split(breaks)) {
        const QString piece = line.trimmed();
        if (!piece.isEmpty())
            kept.push_back(piece);
    }
    return sstr(kept.join(QStringLiteral(" • ")));
}

// ---- the store ------------------------------------------------------------------------------

AlertStore::AlertStore(fs::path rules_file, fs::path history_file)
    : _rules_file(std::move(rules_file)),
      _history_file(std::move(history_file)),
      _rules_guard(_rules_file),
      _history_guard(_history_file) {
    _rules = _load(_rules_file, _rules_guard);
    _history = _load(_history_file, _history_guard);
}

ordered_json AlertStore::_load(const fs::path& file, DamagedFileGuard& guard) {
    JsonFileRead read = read_json_file_checked(file);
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
    guard.mark_damaged(problem);
    _load_problems.push_back(file.filename().string() + ": " + problem);
    return ordered_json::array();
}

void AlertStore::_write(const fs::path& file, const ordered_json& value, DamagedFileGuard& guard) {
    guard.keep_before_overwrite();
    write_json_file(file, value, 2, suffix_temporary_of(file));
}

void AlertStore::_write_rules() {
    _write(_rules_file, _rules, _rules_guard);
    _rules_dirty = false;
}

void AlertStore::_write_history() {
    _cut_history();
    _write(_history_file, _history, _history_guard);
    _history_dirty = false;
}

void AlertStore::_cut_history() {
    if (_history.size() <= ALERT_HISTORY_LIMIT)
        return;
    auto& entries = _history.get_ref<ordered_json::array_t&>();
    entries.erase(entries.begin() + std::ptrdiff_t(ALERT_HISTORY_LIMIT), entries.end());
    _history_changed();
}

void AlertStore::_history_changed() {
    _history_dirty = true;
    ++_history_revision;
}

void AlertStore::save() {
    _write_rules();
    _write_history();
}

void AlertStore::save_changes() {
    if (_rules_dirty)
        _write_rules();
    if (_history_dirty)
        _write_history();
}

long long AlertStore::next_id() const {
    long long highest = 0;
    for (const AlertRule& rule : _rules) {
        const auto id = whole_id(rule);
        if (id && *id > highest && *id < LLONG_MAX)
            highest = *id;
    }
    return highest + 1;
}

void AlertStore::add(const std::string& symbol, const std::string& kind, double threshold,
                     bool once) {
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
    rule[alert_keys::LAST_TRIGGERED] = "";
    _rules.push_back(std::move(rule));
    _rules_dirty = true;
    save_changes();
}

void AlertStore::toggle(long long id) {
    for (AlertRule& rule : _rules) {
        if (!rule.is_object() || whole_id(rule) != id)
            continue;
        rule[alert_keys::ENABLED] = !rule_enabled(rule);
        _trigger_states.erase(state_key(rule));
    }
    _rules_dirty = true;
    save_changes();
}

void AlertStore::delete_rule(long long id) {
    auto& rules = _rules.get_ref<ordered_json::array_t&>();
    for (auto it = rules.begin(); it != rules.end();) {
        if (it->is_object() && whole_id(*it) == id) {
            _trigger_states.erase(state_key(*it));
            it = rules.erase(it);
        } else {
            ++it;
        }
    }
    _rules_dirty = true;
    save_changes();
}

void AlertStore::clear_history() {
    _history = ordered_json::array();
    _history_changed();
    save_changes();
}

AlertEvaluation AlertStore::evaluate(const MarketFrame& rows) {
    AlertEvaluation result;
    std::unordered_map<std::string, const MarketRow*> by_symbol;
    by_symbol.reserve(rows.size());
    for (const MarketRow& row : rows) {
        by_symbol[to_upper_ascii(text_of(record_field(row, fields::SYMBOL)))] = &row;
    }

    const QDateTime now = clock_now::local();
    std::string now_text;
    for (AlertRule& rule : _rules) {
        if (!rule.is_object() || !rule_enabled(rule))
            continue;
        const std::string symbol = text_of(record_field(rule, alert_keys::SYMBOL));
        const auto found = by_symbol.find(to_upper_ascii(symbol));
        if (found == by_symbol.end())
            continue;
        const MarketRow& row = *found->second;

        const double current = row_number(row, fields::CURRENT);
        const double change = row_number(row, fields::CHANGE_PCT);
        const double volume = row_number(row, fields::VOLUME);
        const double threshold =
            clean_float(number_text(record_field(rule, alert_keys::THRESHOLD)));
        const std::string kind = text_of(record_field(rule, alert_keys::TYPE));

        bool holds = false;
        double value = current;
        if (kind == alert_kinds::PRICE_ABOVE) {
            holds = current >= threshold;
        } else if (kind == alert_kinds::PRICE_BELOW) {
            holds = current <= threshold;
        } else if (kind == alert_kinds::INCREASE_ABOVE) {
            holds = change >= threshold;
            value = change;
        } else if (kind == alert_kinds::DECREASE_BELOW) {
            holds = change <= -threshold;
            value = change;
        } else if (kind == alert_kinds::VOLUME_ABOVE) {
            holds = volume >= threshold;
            value = volume;
        }

        const std::string key = state_key(rule);
        const auto state = _trigger_states.find(key);
        const bool held_before = state != _trigger_states.end() && state->second;
        if (holds && !held_before && cooldown_over(rule, now)) {
            if (now_text.empty())
                now_text = local_now_text(now);
            AlertEvent entry = ordered_json::object();
            entry[alert_keys::TIME] = now_text;
            entry[alert_keys::SYMBOL] = symbol;
            entry[alert_keys::TYPE] = kind;
            entry[alert_keys::THRESHOLD] = threshold;
            entry[alert_keys::VALUE] = value;
            entry[alert_keys::MESSAGE] = alert_message(kind, value, threshold);
            entry[alert_keys::SOURCE] = ALERT_SOURCE_STOCK;
            auto& history = _history.get_ref<ordered_json::array_t&>();
            history.insert(history.begin(), entry);
            result.triggered.push_back(std::move(entry));
            rule[alert_keys::LAST_TRIGGERED] = now_text;
            if (truthy(record_field(rule, alert_keys::ONCE)))
                rule[alert_keys::ENABLED] = false;
        }
        _trigger_states[key] = holds;
    }

    if (!result.triggered.empty()) {
        _rules_dirty = true;
        _history_changed();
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
    const std::size_t window = std::min(_history.size(), ALERT_DUPLICATE_WINDOW);
    for (std::size_t i = 0; i < window; ++i) {
        const ordered_json& entry = _history[i];
        recent.emplace(text_of(record_field(entry, alert_keys::TYPE)),
                       text_of(record_field(entry, alert_keys::SYMBOL)),
                       text_of(record_field(entry, alert_keys::MESSAGE)));
    }

    const std::string now_text = local_now_text(clock_now::local());
    auto& history = _history.get_ref<ordered_json::array_t&>();
    std::size_t added = 0;
    for (const auto& [category, message] : events) {
        const std::string line = alert_one_line(message);
        if (line.empty())
            continue;
        const std::string type = alert_event_type(category);
        const std::string symbol = alert_message_symbol(line);
        if (!recent.emplace(type, symbol, line).second)
            continue;
        AlertEvent entry = ordered_json::object();
        entry[alert_keys::TIME] = now_text;
        entry[alert_keys::SYMBOL] = symbol;
        entry[alert_keys::TYPE] = type;
        entry[alert_keys::VALUE] = "";
        entry[alert_keys::MESSAGE] = line;
        entry[alert_keys::SOURCE] = ALERT_SOURCE_SCANNER;
        history.insert(history.begin(), std::move(entry));
        ++added;
    }
    if (added > 0) {
        _history_changed();
        if (save_now)
            save_changes();
    }
    return added;
}
