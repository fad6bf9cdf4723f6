#include "notification_feed.h"

#include "core/clock.h"

#include <QHash>
#include <QListWidget>
#include <QLocale>

namespace {

SignalTone category_tone(const QString& category) {
    static const QHash<QString, SignalTone> tones = {
        {QStringLiteral("SYSTEM"), SignalTone::quiet},
        {QStringLiteral("MOMENTUM"), SignalTone::gain},
        {QStringLiteral("HIDDEN"), SignalTone::hidden},
        {QStringLiteral("RANK"), SignalTone::gain},
        {QStringLiteral("PRICE"), SignalTone::info},
        {QStringLiteral("VOLUME"), SignalTone::volume},
        {QStringLiteral("BREAKOUT"), SignalTone::caution},
        {QStringLiteral("BUY_ZONE"), SignalTone::buy_zone},
        {QStringLiteral("ALERT"), SignalTone::alert},
    };
    return tones.value(category, SignalTone::plain);
}

}  // namespace

NotificationFeed::NotificationFeed(QWidget* parent)
    : ListCard(QStringLiteral("●  Live Notification Center"), 245, parent) {}

void NotificationFeed::push(const QString& category, const QString& message) {
    if (!_entries.empty() && _entries.front().message == message)
        return;
    const QString time =
        QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP"));
    _entries.push_front({time, category, message});
    while (_entries.size() > static_cast<std::size_t>(LIMIT))
        _entries.pop_back();
    if (category != QLatin1String("ALERT") && category != QLatin1String("SYSTEM")) {
        emit generated(category, message);
    }
}

void NotificationFeed::draw() {
    QListWidget* feed = list();
    feed->clear();
    for (const Entry& entry : _entries) {
        // List items show their text as it is; a message from the portal or another page is
        // never read as markup here.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1\n%2  •  %3").arg(entry.message, entry.time, entry.category));
        set_signal_tone(item, category_tone(entry.category), _theme);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        feed->addItem(item);
    }
}

void NotificationFeed::apply_theme(const Theme& theme) {
    _theme = theme;
    recolour_signal_tones(list(), _theme);
}
