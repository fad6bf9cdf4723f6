/*
 * Holds the program's settings in memory and writes them to disk in the background. The
 * constructor loads _values once; getters read from it and turn missing or malformed entries into
 * a default, an empty value or none. Setters compare with the held value first, and only a
 * difference changes _values and reaches _save(). That hands the writer a full copy, and saved()
 * comes back on this object's thread once the write is done. Grouped settings, such as table
 * states and page filters, are members of one object per key and go through _member and
 * _set_member.
 */
#include "app_settings.h"

#include "workers/coalescing_file_writer.h"

#include <QMetaObject>

#include <algorithm>
#include <cstdint>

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
    // A waiting write uses _store through `this`, so the writer is destroyed first, while both
    // still exist.
    _writer.reset();
}

void AppSettings::set_desktop_notices(bool on) {
    // Setting the value already held neither saves nor signals. Otherwise the signal comes last,
    // so a receiver that reads desktop_notices() gets the new value.
    if (on == desktop_notices())
        return;
    _values.set_desktop_notices(on);
    _save();
    emit desktop_notices_changed(on);
}

namespace {
nlohmann::ordered_json object_or_empty(nlohmann::ordered_json value) {
    // Null, an array or a number becomes {}, so callers can look up members without checking the
    // type.
    return value.is_object() ? std::move(value) : nlohmann::ordered_json::object();
}

// The bytes of base64 `text`; empty when it is not base64.
QByteArray from_base64(const std::string& text) {
    // Qt's default skips invalid characters and would turn a damaged text into different bytes;
    // with the abort option a single stray character gives an empty result.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}
}  // namespace

nlohmann::ordered_json AppSettings::table_state(const QString& key) const {
    return object_or_empty(_member(TABLES_KEY, key.toStdString()));
}

void AppSettings::set_table_state(const QString& key, const nlohmann::ordered_json& state) {
    _set_member(TABLES_KEY, key.toStdString(), state);
}

QByteArray AppSettings::scanner_split() const {
    return from_base64(_values.text(setting_keys::SCANNER_SPLIT));
}

void AppSettings::set_scanner_split(const QByteArray& state) {
    const std::string text = state.toBase64().toStdString();
    // Compared in the stored base64 form, so an unchanged splitter causes no write.
    if (_values.text(setting_keys::SCANNER_SPLIT) == text)
        return;
    _values.set_value(setting_keys::SCANNER_SPLIT, text);
    _save();
}

int AppSettings::alert_volume() const {
    const nlohmann::ordered_json value = _values.value(ALERT_VOLUME_KEY);
    // 80 is also the volume an AlertSounds object starts with.
    if (!value.is_number())
        return 80;
    return std::clamp(int(value.get<double>()), 0, 100);
}

void AppSettings::set_alert_volume(int percent) {
    // Clamped before the comparison, so 150 while 100 is stored writes nothing.
    _set_if_changed(ALERT_VOLUME_KEY, std::clamp(percent, 0, 100));
}

bool AppSettings::alert_muted() const {
    const nlohmann::ordered_json value = _values.value(ALERT_MUTED_KEY);
    // The type is tested first because get<bool> throws on other types; a stored 1 or "true"
    // therefore reads as not muted.
    return value.is_boolean() && value.get<bool>();
}

void AppSettings::set_alert_muted(bool muted) {
    _set_if_changed(ALERT_MUTED_KEY, muted);
}

nlohmann::ordered_json AppSettings::feed_filter() const {
    return object_or_empty(_values.value(FEED_FILTER_KEY));
}

void AppSettings::set_feed_filter(const nlohmann::ordered_json& filter) {
    _set_if_changed(FEED_FILTER_KEY, filter);
}

namespace {
constexpr const char* DAILY_CHART_KEY = "daily_chart";
}

nlohmann::ordered_json AppSettings::daily_chart() const {
    return object_or_empty(_values.value(DAILY_CHART_KEY));
}

void AppSettings::set_daily_chart_value(const std::string& key,
                                        const nlohmann::ordered_json& value) {
    _set_member(DAILY_CHART_KEY, key, value);
}

// ---- the Scanner's "All Stocks" length ---------------------------------------------------

namespace {
bool is_all_rows_choice(int rows) {
    return rows == 100 || rows == 250 || rows == 0;
}
}  // namespace

int AppSettings::scanner_all_rows() const {
    const nlohmann::ordered_json value = _values.value(SCANNER_ALL_ROWS_KEY);
    if (!value.is_number_integer())
        return 100;
    const long long rows = value.get<long long>();
    // The second test refuses numbers too wide for int: 4294967546 narrows to 250, a listed
    // choice, but differs from it and so gives 100.
    return is_all_rows_choice(int(rows)) && rows == int(rows) ? int(rows) : 100;
}

void AppSettings::set_scanner_all_rows(int rows) {
    // A length that is not a choice, such as 500, is stored as 100.
    _set_if_changed(SCANNER_ALL_ROWS_KEY, is_all_rows_choice(rows) ? rows : 100);
}

// ---- how the trader left the window -----------------------------------------------------

namespace {
constexpr const char* THEME_KEY = "theme";
constexpr const char* GEOMETRY_KEY = "window_geometry";
constexpr const char* WINDOW_STATE_KEY = "window_state";
constexpr const char* OPEN_PAGE_KEY = "open_page";
constexpr const char* INTERVAL_KEY = "refresh_interval_ms";
constexpr const char* PAUSED_KEY = "auto_refresh_paused";
constexpr const char* PAGE_FILTERS_KEY = "page_filters";
constexpr const char* SPLITTERS_KEY = "splitters";

// A whole number within [least, most], else none; 1200.0 counts, 1200.5 does not.
std::optional<int> whole_number(const nlohmann::ordered_json& value, int least, int most) {
    // Unsigned values count as integers here. Read as signed, 18446744073709551615 would become -1
    // and pass a range that starts at -1000000; capped at 2^62 it lies above every int bound and
    // is refused.
    if (value.is_number_integer()) {
        // Read as the widest type first, so a huge number is refused instead of wrapping.
        const auto number = value.is_number_unsigned()
                                ? std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                                                       std::uint64_t(1) << 62))
                                : value.get<std::int64_t>();
        if (number < least || number > most)
            return std::nullopt;
        return int(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Written as a negated "inside" test so that NaN, which fails every comparison, is
        // refused. The range has to be checked before the cast, which is undefined for a double
        // that does not fit.
        if (!(number >= least && number <= most) || number != double(std::int64_t(number)))
            return std::nullopt;
        return int(number);
    }
    return std::nullopt;
}

QString text_of(const nlohmann::ordered_json& value) {
    // get<std::string> throws on any other type, so a non-text entry gives an empty string
    // instead.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Screens of any arrangement stay within this; anything beyond is not a place.
constexpr int kFarthestPixel = 1000000;
}  // namespace

QString AppSettings::theme() const {
    return text_of(_values.value(THEME_KEY));
}

void AppSettings::set_theme(const QString& name) {
    _set_if_changed(THEME_KEY, name.toStdString());
}

std::optional<QRect> AppSettings::window_geometry() const {
    const nlohmann::ordered_json stored = _values.value(GEOMETRY_KEY);
    if (!stored.is_object())
        return std::nullopt;
    // Each member is checked alone, but one bad member drops the whole rectangle: x -1920, y 0,
    // width 1280, height 0 gives none because of the height. Negative positions are valid, as a
    // screen may lie left of the main one.
    auto member = [&](const char* key, int least) {
        const auto it = stored.find(key);
        return it == stored.end() ? std::nullopt : whole_number(*it, least, kFarthestPixel);
    };
    const auto x = member("x", -kFarthestPixel);
    const auto y = member("y", -kFarthestPixel);
    const auto width = member("width", 1);
    const auto height = member("height", 1);
    if (!x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

void AppSettings::set_window_geometry(const QRect& geometry) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    // Keep this member order: ordered_json objects compare equal only when their members come in
    // the same order, so another order would make an unmoved window look changed.
    value["x"] = geometry.x();
    value["y"] = geometry.y();
    value["width"] = geometry.width();
    value["height"] = geometry.height();
    _set_if_changed(GEOMETRY_KEY, std::move(value));
}

bool AppSettings::window_maximized() const {
    return _values.text(WINDOW_STATE_KEY) == "maximized";
}

void AppSettings::set_window_maximized(bool maximized) {
    _set_if_changed(WINDOW_STATE_KEY, maximized ? "maximized" : "normal");
}

QString AppSettings::open_page() const {
    return text_of(_values.value(OPEN_PAGE_KEY));
}

void AppSettings::set_open_page(const QString& title) {
    _set_if_changed(OPEN_PAGE_KEY, title.toStdString());
}

std::optional<int> AppSettings::refresh_interval_ms() const {
    // From ten seconds to one hour. A number outside is not clamped but gives none, so 5000 counts
    // as not set; the setter stores what it is given and leaves this check to the reading.
    return whole_number(_values.value(INTERVAL_KEY), 10000, 3600000);
}

void AppSettings::set_refresh_interval_ms(int milliseconds) {
    _set_if_changed(INTERVAL_KEY, milliseconds);
}

bool AppSettings::auto_refresh_paused() const {
    const nlohmann::ordered_json value = _values.value(PAUSED_KEY);
    return value.is_boolean() && value.get<bool>();
}

void AppSettings::set_auto_refresh_paused(bool paused) {
    _set_if_changed(PAUSED_KEY, paused);
}

nlohmann::ordered_json AppSettings::page_filters(std::string_view page) const {
    // A page without saved filters gives null from _member, which becomes an empty object here.
    return object_or_empty(_member(PAGE_FILTERS_KEY, page));
}

void AppSettings::set_page_filters(std::string_view page, const nlohmann::ordered_json& filters) {
    _set_member(PAGE_FILTERS_KEY, std::string(page), filters);
}

QByteArray AppSettings::splitter_state(std::string_view name) const {
    const nlohmann::ordered_json text = _member(SPLITTERS_KEY, name);
    return text.is_string() ? from_base64(text.get<std::string>()) : QByteArray();
}

void AppSettings::set_splitter_state(std::string_view name, const QByteArray& state) {
    _set_member(SPLITTERS_KEY, std::string(name), state.toBase64().toStdString());
}

void AppSettings::_set_if_changed(const char* key, nlohmann::ordered_json value) {
    // Numbers compare by value across types, so a stored 80.0 equals 80 and is not rewritten.
    if (_values.value(key) == value)
        return;
    _values.set_value(key, std::move(value));
    _save();
}

nlohmann::ordered_json AppSettings::_member(const char* key, std::string_view name) const {
    const nlohmann::ordered_json all = _values.value(key);
    // Null stands both for a missing name and for a key that does not hold an object; callers test
    // the type of what they get.
    if (!all.is_object())
        return nullptr;
    const auto it = all.find(name);
    return it != all.end() ? *it : nlohmann::ordered_json();
}

void AppSettings::_set_member(const char* key, const std::string& name,
                              nlohmann::ordered_json value) {
    // Works on a copy of the whole object and puts it back, so the other members survive: setting
    // "b" in {"a": 1} keeps "a".
    nlohmann::ordered_json all = _values.value(key);
    // Something else under the key (a hand edit) gives way to the object.
    if (!all.is_object())
        all = nlohmann::ordered_json::object();
    // contains() has to come first, because all[name] would add a null member for a name that is
    // not there.
    if (all.contains(name) && all[name] == value)
        return;
    all[name] = std::move(value);
    _values.set_value(key, std::move(all));
    _save();
}

// ---- the layout the trader left ------------------------------------------------------------

namespace {
// The keys Reset Layout forgets. "tables" holds the tables' column states.
constexpr const char* LAYOUT_KEYS[] = {GEOMETRY_KEY,
                                       WINDOW_STATE_KEY,
                                       OPEN_PAGE_KEY,
                                       PAGE_FILTERS_KEY,
                                       SPLITTERS_KEY,
                                       AppSettings::TABLES_KEY,
                                       setting_keys::SCANNER_SPLIT};
}  // namespace

void AppSettings::reset_layout() {
    bool changed = false;
    for (const char* key : LAYOUT_KEYS) {
        // Only keys that hold something are cleared, and one save covers them all. The getters
        // treat the null like an entry never set, so window_geometry() gives none afterwards.
        // Settings outside the list, such as the theme and the refresh interval, stay.
        if (!_values.value(key).is_null()) {
            _values.set_value(key, nullptr);
            changed = true;
        }
    }
    if (changed)
        _save();
    // Sent even when nothing was stored, and after the values are cleared, so a listener that
    // reads them back finds no old layout.
    emit layout_reset();
}

// The copy lets the write run on the writer's thread without a lock, while this object's thread
// goes on changing _values.
void AppSettings::_save() {
    // The writer gets a copy of the state of now; later changes replace it if it still waits.
    _writer->submit([this, values = _values] {
        _store->save(values);  // a failure is logged by the writer and reported from there
        // Reached only when save() returns, so a save that throws emits no saved(). Queuing moves
        // the signal to this object's thread, and Qt drops the call if the object is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { emit saved(); }, Qt::QueuedConnection);
    });
}
