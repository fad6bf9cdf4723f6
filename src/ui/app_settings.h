#pragma once
// The settings of the running program: read once at start-up, changed in memory at once, and
// written in the background (newest state wins), so the GUI thread never waits on the file.

#include "core/app_paths.h"
#include "storage/settings_store.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CoalescingFileWriter;

class AppSettings : public QObject {
    Q_OBJECT
public:
    explicit AppSettings(std::filesystem::path file = app_paths().SETTINGS_FILE,
                         QObject* parent = nullptr);
    // Writes what still waits before it returns.
    ~AppSettings() override;

    // System notifications of alerts and group calls; on by default.
    bool desktop_notices() const { return _values.desktop_notices(); }
    void set_desktop_notices(bool on);

    // The column state of each table (see TableToolkit::state), under one key "tables", each
    // table under its own key ("portfolio.history"). table_state gives an empty object when
    // nothing usable is saved for `key`.
    static constexpr const char* TABLES_KEY = "tables";
    nlohmann::ordered_json table_state(const QString& key) const;
    void set_table_state(const QString& key, const nlohmann::ordered_json& state);

    // The Scanner splitter's saved state; empty when none is saved (or what is saved is not
    // base64 text).
    QByteArray scanner_split() const;
    void set_scanner_split(const QByteArray& state);

    // The alert sounds: a volume from 0 to 100 (80 when not set) and a mute (off when not set).
    static constexpr const char* ALERT_VOLUME_KEY = "alert_sound_volume";
    static constexpr const char* ALERT_MUTED_KEY = "alert_sound_muted";
    int alert_volume() const;
    void set_alert_volume(int percent);
    bool alert_muted() const;
    void set_alert_muted(bool muted);

    // The notification feed's noise control, one JSON object (muted symbols, minimum volume,
    // highest rank, categories switched off); an empty object when not set.
    static constexpr const char* FEED_FILTER_KEY = "feed_filter";
    nlohmann::ordered_json feed_filter() const;
    void set_feed_filter(const nlohmann::ordered_json& filter);

    // The daily chart's remembered choices, one object of named values (layers on or off, the
    // timeframe, the price axis); an empty object when none is saved.
    nlohmann::ordered_json daily_chart() const;
    // Sets one of them and saves.
    void set_daily_chart_value(const std::string& key, const nlohmann::ordered_json& value);

    // How many of the most traded stocks the Scanner's "All Stocks" lists: 100 (also when not
    // set or not one of the choices), 250, or 0 for all of them.
    static constexpr const char* SCANNER_ALL_ROWS_KEY = "scanner_all_rows";
    int scanner_all_rows() const;
    void set_scanner_all_rows(int rows);
    // ---- how the trader left the window ---------------------------------------------------
    // Each reader gives "not saved" for a value of the wrong type or out of its range, so a file
    // edited by hand costs only the values that cannot be used.

    // The colour theme's catalogue name; empty when not saved.
    QString theme() const;
    void set_theme(const QString& name);
    // The window's frame position and client size while it is neither maximised nor full
    // screen; none unless four whole numbers with a width and height above zero are saved.
    std::optional<QRect> window_geometry() const;
    void set_window_geometry(const QRect& geometry);
    // The window was left maximised; false when not saved.
    bool window_maximized() const;
    void set_window_maximized(bool maximized);
    // The navigation title of the page on screen ("Volume + Price"); empty when not saved.
    QString open_page() const;
    void set_open_page(const QString& title);
    // The refresh period in milliseconds (10 s to 1 h); none when not saved.
    std::optional<int> refresh_interval_ms() const;
    void set_refresh_interval_ms(int milliseconds);
    // Auto refresh was paused; false when not saved.
    bool auto_refresh_paused() const;
    void set_auto_refresh_paused(bool paused);
    // One page's filters (one object of named values, under "page_filters"); an empty object
    // when none is saved. Each page reads back only the values it can use.
    nlohmann::ordered_json page_filters(std::string_view page) const;
    void set_page_filters(std::string_view page, const nlohmann::ordered_json& filters);
    // A splitter's QSplitter::saveState() by name (under "splitters", as base64 text); empty
    // when none is saved. The Scanner's divider keeps its own key (scanner_split).
    QByteArray splitter_state(std::string_view name) const;
    void set_splitter_state(std::string_view name, const QByteArray& state);

    // ---- the layout the trader left ----------------------------------------------------------
    // "View ▸ Reset Layout": forgets the window's geometry and state, the open page, the
    // splitters, the pages' filters and the tables' column states, saves, then emits
    // layout_reset() so the window and its pages put their defaults back. The theme, the
    // refresh interval and the pause, and the other settings stay.
    void reset_layout();

    const Settings& values() const { return _values; }
    const std::filesystem::path& file() const { return _store->file(); }
    // For shutdown paths and tests.
    CoalescingFileWriter& writer() const { return *_writer; }

signals:
    void desktop_notices_changed(bool on);
    // On the GUI thread, after a background save: failed with `reason` (already in the error
    // log), or worked. The change stays in memory either way and goes with the next save.
    void save_failed(const QString& reason);
    void saved();
    // After reset_layout(): the layout keys are gone; whoever shows them goes back to defaults.
    void layout_reset();

private:
    void _save();
    // Sets `key` and saves, unless it holds `value` already.
    void _set_if_changed(const char* key, nlohmann::ordered_json value);
    // The member `name` of the object under `key`; null when there is none.
    nlohmann::ordered_json _member(const char* key, std::string_view name) const;
    // Sets that member and saves, unless it holds `value` already; anything but an object under
    // `key` is replaced by one.
    void _set_member(const char* key, const std::string& name, nlohmann::ordered_json value);

    Settings _values;
    // Loaded here, then used only by the writer's thread, one save at a time.
    std::unique_ptr<SettingsStore> _store;
    // Declared last: its thread, which uses the store, ends first.
    std::unique_ptr<CoalescingFileWriter> _writer;
};
