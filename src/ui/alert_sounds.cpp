/*
 * Plays one short sound per alert kind and falls back to the system beep when it cannot. A call to
 * play() passes the mute check, then the lookup that finds the file and builds its effect on first
 * use, then the check for an audio output, and records the result in _last. Lookup results sit in
 * arrays indexed by the kind's number, so later calls reuse them. add_alert_sound_menu first
 * copies the saved volume and mute state into the player, then builds actions that pass each
 * change to both player and settings.
 */
#include "alert_sounds.h"

#include "core/app_paths.h"
#include "ui/app_settings.h"

#include <QActionGroup>
#include <QApplication>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMenu>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>
#include <iostream>

namespace fs = std::filesystem;

namespace {
constexpr int kVolumeSteps[] = {25, 50, 75, 100};

// The enumerators count 0, 1, 2 in declaration order and index arrays of three entries; a further
// kind needs larger arrays too.
std::size_t slot(AlertSoundKind kind) {
    return static_cast<std::size_t>(kind);
}
}  // namespace

AlertSounds::AlertSounds(QObject* parent, std::vector<fs::path> folders)
    : QObject(parent), _folders(std::move(folders)) {}

AlertSounds::~AlertSounds() = default;

std::vector<fs::path> AlertSounds::default_folders() {
    std::vector<fs::path> folders;
    // The program's folder is known only once an application object exists; without one the share
    // folder is left out. A program in /opt/app/bin searches below /opt/app/share.
    if (QCoreApplication::instance() != nullptr) {
        const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
        folders.push_back(bin.parent_path() / "share" / "virellan" / "sounds");
    }
    folders.push_back(app_paths().RESOURCE_ROOT / "assets" / "sounds");
#ifdef VIRELLAN_SOURCE_SOUNDS
    folders.push_back(fs::path(VIRELLAN_SOURCE_SOUNDS));
#endif
    return folders;
}

QString AlertSounds::file_name(AlertSoundKind kind) {
    switch (kind) {
        case AlertSoundKind::target:
            return QStringLiteral("group_call_target.wav");
        case AlertSoundKind::stop:
            return QStringLiteral("group_call_stop.wav");
        default:
            return QStringLiteral("alert_trigger.wav");
    }
}

AlertSoundKind AlertSounds::group_call_kind(const QString& category) {
    // Blanks and case do not matter, so " group_call_stop " is a stop; an empty category is a
    // target.
    return category.trimmed().toUpper() == QLatin1String("GROUP_CALL_STOP")
               ? AlertSoundKind::stop
               : AlertSoundKind::target;
}

QString AlertSounds::file_of(AlertSoundKind kind) const {
    for (const fs::path& folder : _folders) {
        const fs::path file = folder / file_name(kind).toStdString();
        std::error_code error;
        // With the error code argument an unreadable folder counts as not holding the file, and
        // the search goes on instead of throwing.
        if (fs::is_regular_file(file, error))
            return QString::fromStdString(file.string());
    }
    return {};
}

QSoundEffect* AlertSounds::_effect(AlertSoundKind kind) {
    const std::size_t i = slot(kind);
    if (!_looked_up[i]) {
        // Set before the search, so a missing file is neither searched for nor reported again. A
        // file installed later is not noticed by this object.
        _looked_up[i] = true;
        _files[i] = file_of(kind);
        if (_files[i].isEmpty()) {
            ++_missing_reported;
            std::cerr << "Alert sound " << file_name(kind).toStdString()
                      << " is not installed; the system beep plays instead" << std::endl;
        } else {
            // Owned through the QObject parent; the array holds plain pointers.
            _effects[i] = new QSoundEffect(this);
            _effects[i]->setSource(QUrl::fromLocalFile(_files[i]));
        }
    }
    return _effects[i];
}

void AlertSounds::play(AlertSoundKind kind) {
    if (_muted) {
        _last = Outcome::muted;
        return;
    }
    QSoundEffect* effect = _effect(kind);
    // The null test must come first, since status() is called on the pointer. The output is asked
    // for at each play, so a device plugged in later is used.
    if (effect == nullptr || !_has_audio_output() || effect->status() == QSoundEffect::Error) {
        _last = Outcome::beeped;
        _beep();
        return;
    }
    effect->setVolume(float(_volume) / 100.0f);
    effect->play();
    _last = Outcome::played;
}

void AlertSounds::set_volume(int percent) {
    _volume = std::clamp(percent, 0, 100);
}

void AlertSounds::set_muted(bool muted) {
    _muted = muted;
}

void AlertSounds::_beep() {
    QApplication::beep();
}

bool AlertSounds::_has_audio_output() const {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

// The actions keep references to `sounds` and `settings`, so both must outlive the menu.
QMenu* add_alert_sound_menu(QMenu* view, AlertSounds& sounds, AppSettings& settings) {
    sounds.set_volume(settings.alert_volume());
    sounds.set_muted(settings.alert_muted());
    QMenu* menu = view->addMenu(QStringLiteral("Alert &Sounds"));
    menu->setObjectName(QStringLiteral("AlertSoundMenu"));
    QAction* mute = menu->addAction(QStringLiteral("&Mute Alert Sounds"));
    mute->setObjectName(QStringLiteral("MuteAlertSounds"));
    mute->setCheckable(true);
    // Done before the connection below, so restoring the saved state does not write it back.
    mute->setChecked(sounds.muted());
    QObject::connect(mute, &QAction::toggled, menu, [&sounds, &settings](bool on) {
        sounds.set_muted(on);
        settings.set_alert_muted(on);
    });
    menu->addSeparator();
    auto* steps = new QActionGroup(menu);
    steps->setExclusive(true);
    for (int step : kVolumeSteps) {
        QAction* action = menu->addAction(QStringLiteral("Volume %1%").arg(step));
        action->setObjectName(QStringLiteral("AlertVolume%1").arg(step));
        action->setCheckable(true);
        // A volume between the steps, such as 80, leaves them all unchecked.
        action->setChecked(step == sounds.volume());
        steps->addAction(action);
        // triggered also fires when the step already checked is picked again, so that click still
        // unmutes. Unchecking the mute action runs its toggled handler, which updates player and
        // settings.
        QObject::connect(action, &QAction::triggered, menu, [&sounds, &settings, step, mute] {
            sounds.set_volume(step);
            settings.set_alert_volume(step);
            // Choosing a volume means the trader wants to hear the alerts.
            mute->setChecked(false);
        });
    }
    menu->addSeparator();
    QAction* test = menu->addAction(QStringLiteral("&Play Test Sound"));
    // Goes through play(), so the test is silent while the sounds are muted.
    QObject::connect(test, &QAction::triggered, menu,
                     [&sounds] { sounds.play(AlertSoundKind::trigger); });
    return menu;
}
