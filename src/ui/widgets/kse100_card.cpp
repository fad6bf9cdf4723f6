/*
 * Shows an index reading as one line of value, change and mood. show_reading() keeps the newest
 * non-empty reading in _last and falls back to it when given none, then sets the texts and the
 * tone. The tone is stored apart from the labels so that apply_theme() can re-colour what is shown
 * without a new reading.
 */
#include "kse100_card.h"

#include "analysis/dashboard_rules.h"
#include "core/numbers.h"
#include "core/row_values.h"
#include "dashboard_card.h"
#include "ui/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace row_values;

namespace {

// The page's number texts go through the program's one fixed-decimal helper, so a tie rounds
// here as it does on every other page.
QString fixed(double value, int decimals, bool with_sign = false) {
    return QString::fromStdString(format_decimal(value, decimals, with_sign));
}
QString grouped(double value, int decimals, bool with_sign = false) {
    return QString::fromStdString(format_decimal(value, decimals, with_sign, true));
}

QString mood_style(dashboard_rules::MoodTone tone) {
    switch (tone) {
        case dashboard_rules::MoodTone::bull:
            return QStringLiteral("KSEMoodBull");
        case dashboard_rules::MoodTone::bear:
            return QStringLiteral("KSEMoodBear");
        case dashboard_rules::MoodTone::neutral:
            break;
    }
    // Neutral breaks out to here, as would a value outside the named tones, so there is a style
    // name in each case.
    return QStringLiteral("KSEMoodNeutral");
}

}  // namespace

Kse100Card::Kse100Card(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KSECard"));
    setMinimumWidth(335);
    setMinimumHeight(52);
    setMaximumHeight(56);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(10);
    layout->addWidget(make_style_label(this, QStringLiteral("▣ KSE-100"), "KSEName"));
    _value = make_style_label(this, QStringLiteral("Connecting…"), "KSEValue");
    _change = make_style_label(this, QString(), "KSEChange");
    // The figures come from the portal's page; they are shown as text, never as markup.
    _value->setTextFormat(Qt::PlainText);
    _change->setTextFormat(Qt::PlainText);
    layout->addWidget(_value);
    layout->addWidget(_change);
    layout->addStretch(1);
    _mood = make_style_label(this, QStringLiteral("WAITING"), "KSEMoodNeutral");
    layout->addWidget(_mood);
}

void Kse100Card::show_reading(const IndexReading& data, bool online) {
    // A null or empty reading never overwrites _last, so a failed read after a good one still has
    // figures to show.
    const bool given = !data.is_null() && !data.empty();
    if (given)
        _last = data;
    const IndexReading& reading = given ? data : _last;

    // True when no reading was given and none was kept before, as after a failed first read.
    if (reading.is_null() || reading.empty()) {
        set_plain_text(_value, QStringLiteral("Unavailable"));
        _tone = SignalTone::none;
        _colour_reading();
        _change->clear();
        _mood->setText(QStringLiteral("OFFLINE"));
        restyle(_mood, QStringLiteral("KSEMoodNeutral"));
        return;
    }

    const double current = _float(_field(reading, index_fields::CURRENT));
    const double change = _float(_field(reading, index_fields::CHANGE));
    const double percent = _float(_field(reading, index_fields::PERCENT));

    // Mood, arrow and tone all follow the percentage; the sign of the change is not looked at.
    // Zero keeps the dot and the neutral tone.
    const dashboard_rules::Mood mood = dashboard_rules::kse_mood(percent);
    QString arrow = QStringLiteral("•");
    _tone = SignalTone::neutral;
    if (percent > 0) {
        arrow = QStringLiteral("▲");
        _tone = SignalTone::gain;
    } else if (percent < 0) {
        arrow = QStringLiteral("▼");
        _tone = SignalTone::loss;
    }

    set_plain_text(_value, grouped(current, 2));
    // The four-argument arg() fills the markers in one pass, so a percent sign inside a figure is
    // not taken for a marker. A change of 5.5 and a percentage of 0.42 read offline as "▲ +5.50
    // (+0.42%) • LAST KNOWN".
    set_plain_text(_change, QStringLiteral("%1 %2 (%3%)%4")
                                .arg(arrow, grouped(change, 2, true), fixed(percent, 2, true),
                                     online ? QString() : QStringLiteral(" • LAST KNOWN")));
    _colour_reading();
    if (online) {
        _mood->setText(mood.text);
        restyle(_mood, mood_style(mood.tone));
    } else {
        _mood->setText(QStringLiteral("OFFLINE"));
        restyle(_mood, QStringLiteral("KSEMoodNeutral"));
    }
}

void Kse100Card::apply_theme(const Theme& theme) {
    _theme = theme;
    _colour_reading();
}

void Kse100Card::_colour_reading() {
    // The rule is built from the present _theme and _tone, so callers set those first.
    const QString rule = tone_rule(_theme, _tone);
    _value->setStyleSheet(rule);
    _change->setStyleSheet(rule);
}
