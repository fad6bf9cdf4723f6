#pragma once
// The sounds of the trader's alerts: one short bundled sound per kind (a rule trigger, a group
// call reaching a target, a group call hitting its stop), played through the audio output at
// the chosen volume, or muted. Where no audio output exists (a headless machine, a session
// without sound) or a sound file is missing from the install, the system beep plays instead;
// a missing file is reported once.

#include <QObject>
#include <QString>

#include <array>
#include <filesystem>
#include <vector>

class AppSettings;
class QMenu;
class QSoundEffect;

enum class AlertSoundKind { trigger, target, stop };

class AlertSounds : public QObject {
    Q_OBJECT
public:
    // What play() did.
    enum class Outcome { none, muted, played, beeped };

    // `folders` are searched in order for the sound files; by default the installed share
    // folder, the resource root's assets/sounds and the source tree's packaging/sounds.
    explicit AlertSounds(QObject* parent = nullptr,
                         std::vector<std::filesystem::path> folders = default_folders());
    ~AlertSounds() override;

    static std::vector<std::filesystem::path> default_folders();
    // "alert_trigger.wav", "group_call_target.wav", "group_call_stop.wav".
    static QString file_name(AlertSoundKind kind);
    // The kind of a group-call feed category: the stop for "GROUP_CALL_STOP", else a target.
    static AlertSoundKind group_call_kind(const QString& category);

    void play(AlertSoundKind kind);

    // 0 to 100 (clamped).
    void set_volume(int percent);
    int volume() const { return _volume; }
    void set_muted(bool muted);
    bool muted() const { return _muted; }

    Outcome last_outcome() const { return _last; }
    // The file found for a kind, empty when none was.
    QString file_of(AlertSoundKind kind) const;
    // How many missing files were reported (each kind at most once).
    int missing_reported() const { return _missing_reported; }

protected:
    // The fallback; a test counts it instead.
    virtual void _beep();
    // Whether an audio output can play the sound.
    virtual bool _has_audio_output() const;

private:
    QSoundEffect* _effect(AlertSoundKind kind);

    std::vector<std::filesystem::path> _folders;
    std::array<QSoundEffect*, 3> _effects{};
    std::array<bool, 3> _looked_up{};
    std::array<QString, 3> _files;
    int _volume = 80;
    bool _muted = false;
    int _missing_reported = 0;
    Outcome _last = Outcome::none;
};

// The View menu's "Alert Sounds" submenu: "Mute Alert Sounds" and the volume steps, kept in the
// settings file. Applies the saved choice to `sounds` at once.
QMenu* add_alert_sound_menu(QMenu* view, AlertSounds& sounds, AppSettings& settings);
