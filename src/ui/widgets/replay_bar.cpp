/*
 * Turns button presses, slider moves and timer ticks into requests for a snapshot index, and shows
 * the index it is told is on screen. The bar reads no snapshots itself: seek_requested goes out,
 * and the position changes once show_position is called in answer. Playing is the same loop driven
 * by a timer, whose running state is the play state, so no separate flag can disagree with it. The
 * day dialog turns a list of stored days into one chosen date.
 */
#include "replay_bar.h"

#include "eliding_label.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {
const QString kPlayText = QStringLiteral("▶ Play");
const QString kPauseText = QStringLiteral("Ⅱ Pause");
}  // namespace

// _update_buttons comes last because it reads _timer through playing() as well as the buttons and
// the slider. The speeds are filled in before currentIndexChanged is connected: the first item
// added already changes the index, at a time when _timer is still null.
ReplayBar::ReplayBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ReplayBar"));
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);

    _date = new QLabel(this);
    _date->setObjectName(QStringLiteral("SectionTitle"));
    _date->setTextFormat(Qt::PlainText);
    row->addWidget(_date);

    _back = new QPushButton(QStringLiteral("◀ Step"), this);
    _back->setToolTip(QStringLiteral("One snapshot back"));
    _play = new QPushButton(kPlayText, this);
    _play->setObjectName(QStringLiteral("Primary"));
    _forward = new QPushButton(QStringLiteral("Step ▶"), this);
    _forward->setToolTip(QStringLiteral("One snapshot forward"));
    for (QPushButton* button : {_back, _play, _forward})
        row->addWidget(button);

    _speed = new QComboBox(this);
    for (int speed : SPEEDS)
        _speed->addItem(QStringLiteral("%1×").arg(speed), speed);
    _speed->setToolTip(
        QStringLiteral("Replay speed: 1× shows one five-minute snapshot every 30 seconds"));
    row->addWidget(_speed);

    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setMinimumWidth(160);
    _slider->setToolTip(QStringLiteral("Drag to any moment of the session"));
    row->addWidget(_slider, 1);

    _time = new QLabel(this);
    _time->setTextFormat(Qt::PlainText);
    row->addWidget(_time);
    // What the day lacks; a long note shows its start and, as its tool tip, the whole.
    _note = new ElidingLabel(this);
    _note->setObjectName(QStringLiteral("Muted"));
    _note->setTextFormat(Qt::PlainText);
    _note->setMaximumWidth(300);
    _note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(_note);

    _live = new QPushButton(QStringLiteral("Back to Live"), this);
    row->addWidget(_live);

    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &ReplayBar::_tick);
    connect(_play, &QPushButton::clicked, this, [this] { playing() ? pause() : play(); });
    connect(_back, &QPushButton::clicked, this, [this] { step(-1); });
    connect(_forward, &QPushButton::clicked, this, [this] { step(1); });
    // While playing, a new speed restarts the timer, so the next step comes one full new interval
    // after the change. While paused nothing starts; play() reads the speed itself.
    connect(_speed, &QComboBox::currentIndexChanged, this, [this] {
        if (playing())
            _timer->start(step_interval_ms());
    });
    // valueChanged also fires for setValue and setRange; _updating keeps those from going out as
    // requests of the user.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!_updating)
            emit seek_requested(value);
    });
    connect(_live, &QPushButton::clicked, this, [this] {
        pause();
        emit back_to_live_requested();
    });
    _update_buttons();
}

// Keeps the place when the day changes: with _position 70 and a new day of 40 snapshots, the clamp
// shows index 39. _times is replaced first because count() reads it. Without stamps, the range and
// the index both fall back to 0.
void ReplayBar::set_day(const QString& date, const QStringList& times, const QString& missing) {
    pause();
    _times = times;
    _date->setText(QStringLiteral("Replay %1").arg(date));
    _note->setText(missing);
    _note->setToolTip(missing);
    // A shorter range can pull the slider's value down, which would otherwise ask for a seek while
    // the day is still being set up.
    _updating = true;
    _slider->setRange(0, std::max(0, count() - 1));
    _updating = false;
    show_position(std::clamp(_position, 0, std::max(0, count() - 1)));
}

// The one place where _position changes. The label counts from 1, so index 4 of 75 reads "5/75";
// an index outside the day shows "--:--" for the time.
void ReplayBar::show_position(int index) {
    _position = index;
    _updating = true;
    _slider->setValue(index);
    _updating = false;
    const QString time = index >= 0 && index < count() ? _times[index] : QStringLiteral("--:--");
    _time->setText(QStringLiteral("%1 PKT · %2/%3").arg(time).arg(index + 1).arg(count()));
    // Stops on reaching the last snapshot, instead of one interval later in _tick.
    if (playing() && index >= count() - 1)
        pause();
    _update_buttons();
}

void ReplayBar::show_problem(const QString& message) {
    pause();
    _note->setText(message);
    _note->setToolTip(message);
}

bool ReplayBar::playing() const {
    return _timer->isActive();
}

// 1× gives 30000 ms, 5× 6000, 15× 2000 and 60× 500. The lower bound of 1 prevents a division by
// zero when no speed is selected and the data converts to 0.
int ReplayBar::step_interval_ms() const {
    const int speed = std::max(1, _speed->currentData().toInt());
    return ONE_X_STEP_MS / speed;
}

// The timer starts after the request for the first snapshot, so a full interval passes before the
// next one is asked for.
void ReplayBar::play() {
    if (count() <= 1)
        return;
    // Played from the end, the day starts again from its first snapshot.
    if (_position >= count() - 1)
        emit seek_requested(0);
    _timer->start(step_interval_ms());
    _update_buttons();
}

void ReplayBar::pause() {
    _timer->stop();
    _update_buttons();
}

// Only asks; _position stays as it is until show_position. At either end the clamped target equals
// the position and nothing is emitted. A running timer keeps running.
void ReplayBar::step(int delta) {
    const int target = std::clamp(_position + delta, 0, std::max(0, count() - 1));
    if (target != _position)
        emit seek_requested(target);
}

void ReplayBar::set_speed_index(int index) {
    _speed->setCurrentIndex(index);
}

// Counts from the position shown, not from the last one requested: if show_position has not been
// called since the last tick, the same index is asked for again and no snapshot is skipped.
void ReplayBar::_tick() {
    if (_position >= count() - 1) {
        pause();
        return;
    }
    emit seek_requested(_position + 1);
}

void ReplayBar::_update_buttons() {
    _play->setText(playing() ? kPauseText : kPlayText);
    _play->setEnabled(count() > 1);
    _back->setEnabled(_position > 0);
    _forward->setEnabled(_position < count() - 1);
    _slider->setEnabled(count() > 1);
}

// ---- the list of days -------------------------------------------------------------------

ReplayDayDialog::ReplayDayDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Replay a Trading Day"));
    auto* layout = new QVBoxLayout(this);
    _status = new QLabel(QStringLiteral("Reading the stored days…"), this);
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    layout->addWidget(_status);
    _list = new QListWidget(this);
    _list->setMinimumSize(320, 260);
    layout->addWidget(_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    _replay = buttons->addButton(QStringLiteral("Replay"), QDialogButtonBox::AcceptRole);
    _replay->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Row -1 means that no day is current, so the button cannot accept the dialog without a date.
    connect(_list, &QListWidget::currentRowChanged, this,
            [this](int row) { _replay->setEnabled(row >= 0); });
    connect(_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void ReplayDayDialog::set_days(const std::vector<StoredDay>& days) {
    _list->clear();
    for (const StoredDay& day : days) {
        const QString date = QString::fromStdString(day.date);
        // Passing _list adds the item to the list, which then owns it.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 · %2").arg(
                date, day.snapshots == 1 ? QStringLiteral("1 snapshot")
                                         : QStringLiteral("%1 snapshots").arg(day.snapshots)),
            _list);
        // The bare date is kept apart from the shown text, so chosen_date() needs no parsing.
        item->setData(Qt::UserRole, date);
    }
    _status->setText(days.empty() ? QStringLiteral("No trading day with live snapshots is stored.")
                                  : QStringLiteral("Choose the day to replay:"));
    if (!days.empty())
        _list->setCurrentRow(0);
}

void ReplayDayDialog::show_problem(const QString& message) {
    _list->clear();
    _status->setText(QStringLiteral("The stored days cannot be read: %1").arg(message));
}

QString ReplayDayDialog::chosen_date() const {
    const QListWidgetItem* item = _list->currentItem();
    return item != nullptr ? item->data(Qt::UserRole).toString() : QString();
}
