#include "app_settings.h"

#include "workers/coalescing_file_writer.h"

#include <QMetaObject>

#include <algorithm>

#include <utility>

AppSettings::AppSettings(std::filesystem::path file, QObject* parent)
    : QObject(parent),
      _store(std::make_unique<SettingsStore>(std::move(file))),
      _writer(std::make_unique<CoalescingFileWriter>("the settings")) {
    // Emitted on the writer's thread after the failure is logged; queued to this object's.
    connect(_writer.get(), &CoalescingFileWriter::write_failed, this, &AppSettings::save_failed);
    // A small file, read once before the window shows: the splitter and the notices need it.
    _values = _store->load();
}

AppSettings::~AppSettings() {
    _writer.reset();
}

void AppSettings::set_desktop_notices(bool on) {
    if (on == desktop_notices())
        return;
    _values.set_desktop_notices(on);
    _save();
    emit desktop_notices_changed(on);
}

nlohmann::ordered_json AppSettings::table_state(const QString& key) const {
    const nlohmann::ordered_json tables = _values.value(TABLES_KEY);
    if (!tables.is_object())
        return nlohmann::ordered_json::object();
    const auto found = tables.find(key.toStdString());
    return found != tables.end() && found->is_object() ? *found : nlohmann::ordered_json::object();
}

void AppSettings::set_table_state(const QString& key, const nlohmann::ordered_json& state) {
    nlohmann::ordered_json tables = _values.value(TABLES_KEY);
    // Something else under the key (a hand edit) gives way to the tables' object.
    if (!tables.is_object())
        tables = nlohmann::ordered_json::object();
    const std::string name = key.toStdString();
    if (tables.contains(name) && tables[name] == state)
        return;
    tables[name] = state;
    _values.set_value(TABLES_KEY, tables);
    _save();
}

QByteArray AppSettings::scanner_split() const {
    const QByteArray text = QByteArray::fromStdString(_values.text(setting_keys::SCANNER_SPLIT));
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

void AppSettings::set_scanner_split(const QByteArray& state) {
    const std::string text = state.toBase64().toStdString();
    if (_values.text(setting_keys::SCANNER_SPLIT) == text)
        return;
    _values.set_value(setting_keys::SCANNER_SPLIT, text);
    _save();
}

int AppSettings::alert_volume() const {
    const nlohmann::ordered_json value = _values.value(ALERT_VOLUME_KEY);
    if (!value.is_number())
        return 80;
    return std::clamp(int(value.get<double>()), 0, 100);
}

void AppSettings::set_alert_volume(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (_values.value(ALERT_VOLUME_KEY) == nlohmann::ordered_json(percent))
        return;
    _values.set_value(ALERT_VOLUME_KEY, percent);
    _save();
}

bool AppSettings::alert_muted() const {
    const nlohmann::ordered_json value = _values.value(ALERT_MUTED_KEY);
    return value.is_boolean() && value.get<bool>();
}

void AppSettings::set_alert_muted(bool muted) {
    if (alert_muted() == muted && _values.value(ALERT_MUTED_KEY).is_boolean())
        return;
    _values.set_value(ALERT_MUTED_KEY, muted);
    _save();
}

nlohmann::ordered_json AppSettings::feed_filter() const {
    nlohmann::ordered_json value = _values.value(FEED_FILTER_KEY);
    return value.is_object() ? value : nlohmann::ordered_json::object();
}

void AppSettings::set_feed_filter(const nlohmann::ordered_json& filter) {
    if (_values.value(FEED_FILTER_KEY) == filter)
        return;
    _values.set_value(FEED_FILTER_KEY, filter);
    _save();
}

namespace {
constexpr const char* DAILY_CHART_KEY = "daily_chart";
}

nlohmann::ordered_json AppSettings::daily_chart() const {
    const nlohmann::ordered_json stored = _values.value(DAILY_CHART_KEY);
    return stored.is_object() ? stored : nlohmann::ordered_json::object();
}

void AppSettings::set_daily_chart_value(const std::string& key,
                                        const nlohmann::ordered_json& value) {
    nlohmann::ordered_json chart = daily_chart();
    if (chart.contains(key) && chart[key] == value)
        return;
    chart[key] = value;
    _values.set_value(DAILY_CHART_KEY, chart);
    _save();
}

// ---- the layout the trader left ------------------------------------------------------------

namespace {
// The keys Reset Layout forgets. "tables" holds the tables' column states.
constexpr const char* LAYOUT_KEYS[] = {
    "window_geometry",          "window_state", "open_page", "page_filters", "splitters", "tables",
    setting_keys::SCANNER_SPLIT};
}  // namespace

void AppSettings::reset_layout() {
    bool changed = false;
    for (const char* key : LAYOUT_KEYS) {
        if (!_values.value(key).is_null()) {
            _values.set_value(key, nullptr);
            changed = true;
        }
    }
    if (changed)
        _save();
    emit layout_reset();
}

void AppSettings::_save() {
    // The writer gets a copy of the state of now; later changes replace it if it still waits.
    _writer->submit([this, values = _values] {
        _store->save(values);  // a failure is logged by the writer and reported from there
        QMetaObject::invokeMethod(
            this, [this] { emit saved(); }, Qt::QueuedConnection);
    });
}
