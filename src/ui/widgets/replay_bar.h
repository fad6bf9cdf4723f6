#pragma once
// The bar across the window while a stored day is replayed: the date, play and pause, a step
// back or forward of one snapshot, the speed, a time slider over the session, what the day
// lacks, and "Back to Live". And the list the replay starts from: the days that hold live
// snapshots, with their counts.

#include "storage/history_db.h"

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;

class ReplayBar : public QFrame {
    Q_OBJECT
public:
    // Speeds as multiples of the five-minute cadence; 1× shows one snapshot every 30 s.
    static constexpr int SPEEDS[] = {1, 5, 15, 60};
    static constexpr int ONE_X_STEP_MS = 30000;

    explicit ReplayBar(QWidget* parent = nullptr);

    // A new day: its date, its snapshot stamps ("HH:MM") and what it lacks (may be empty).
    // Stops playing.
    void set_day(const QString& date, const QStringList& times, const QString& missing);
    // The snapshot on screen.
    void show_position(int index);
    // A read failed: the message shows where the note is; playing stops.
    void show_problem(const QString& message);

    int position() const { return _position; }
    int count() const { return static_cast<int>(_times.size()); }
    bool playing() const;
    // Milliseconds between two snapshots at the chosen speed.
    int step_interval_ms() const;

    void play();
    void pause();
    void step(int delta);
    void set_speed_index(int index);

    QLabel* date_label() const { return _date; }
    QLabel* time_label() const { return _time; }
    QLabel* note_label() const { return _note; }
    QPushButton* play_button() const { return _play; }
    QPushButton* back_button() const { return _back; }
    QPushButton* forward_button() const { return _forward; }
    QComboBox* speed_choice() const { return _speed; }
    QSlider* slider() const { return _slider; }
    QPushButton* live_button() const { return _live; }

signals:
    // The user (or the play timer) asks for the snapshot at `index`.
    void seek_requested(int index);
    void back_to_live_requested();

private:
    void _tick();
    void _update_buttons();

    QStringList _times;
    int _position = 0;
    bool _updating = false;
    QTimer* _timer = nullptr;
    QLabel* _date = nullptr;
    QPushButton* _play = nullptr;
    QPushButton* _back = nullptr;
    QPushButton* _forward = nullptr;
    QComboBox* _speed = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _time = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _live = nullptr;
};

// "File ▸ Replay a Trading Day…": the days with live snapshots, newest first.
class ReplayDayDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReplayDayDialog(QWidget* parent = nullptr);

    // Lists the days ("2026-12-18 · 75 snapshots"); none gives the text that there are none.
    void set_days(const std::vector<StoredDay>& days);
    // The days could not be read: says why.
    void show_problem(const QString& message);
    // The chosen date "YYYY-MM-DD", empty when none is chosen.
    QString chosen_date() const;

    QListWidget* day_list() const { return _list; }
    QLabel* status_label() const { return _status; }
    QPushButton* replay_button() const { return _replay; }

private:
    QListWidget* _list = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _replay = nullptr;
};
