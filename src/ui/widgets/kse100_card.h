#pragma once
// The KSE-100 mood card in the header of the opportunities table: the index value, its change
// and the market mood, or the last known reading marked as not live.

#include "core/fields.h"
#include "ui/theme.h"

#include <QFrame>

class QLabel;

class Kse100Card : public QFrame {
    Q_OBJECT
public:
    explicit Kse100Card(QWidget* parent = nullptr);

    // `data` is a reading or null (a failed read); with `online` false the last known reading
    // is shown with " • LAST KNOWN" and the mood "OFFLINE".
    void show_reading(const IndexReading& data, bool online = true);
    // Keeps the theme's colours and re-colours the reading shown.
    void apply_theme(const Theme& theme);

    const IndexReading& last_reading() const { return _last; }
    QLabel* value_label() const { return _value; }
    QLabel* change_label() const { return _change; }
    QLabel* mood_label() const { return _mood; }

private:
    void _colour_reading();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    SignalTone _tone = SignalTone::none;
    IndexReading _last;
    QLabel* _value = nullptr;
    QLabel* _change = nullptr;
    QLabel* _mood = nullptr;
};
