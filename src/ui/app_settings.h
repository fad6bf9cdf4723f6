#pragma once
// The settings of the running program: read once at start-up, changed in memory at once, and
// written in the background (newest state wins), so the GUI thread never waits on the file.

#include "core/app_paths.h"
#include "storage/settings_store.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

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

    Settings _values;
    // Loaded here, then used only by the writer's thread, one save at a time.
    std::unique_ptr<SettingsStore> _store;
    // Declared last: its thread, which uses the store, ends first.
    std::unique_ptr<CoalescingFileWriter> _writer;
};
