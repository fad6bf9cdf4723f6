#include "notification_feed.h"

#include "core/clock.h"

#include <QColor>
#include <QHash>
#include <QListWidget>
#include <QLocale>

namespace {

QColor category_colour(const QString& category) {
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("SYSTEM"), QColor(0x94, 0xa3, 0xb8)},
        {QStringLiteral("MOMENTUM"), QColor(0x22, 0xc5, 0x5e)},
        {QStringLiteral("HIDDEN"), QColor(0xa7, 0x8b, 0xfa)},
        {QStringLiteral("RANK"), QColor(0x22, 0xc5, 0x5e)},
        {QStringLiteral("PRICE"), QColor(0x38, 0xbd, 0xf8)},
        {QStringLiteral("VOLUME"), QColor(0x2d, 0xd4, 0xbf)},
        {QStringLiteral("BREAKOUT"), QColor(0xf5, 0x9e, 0x0b)},
        {QStringLiteral("BUY_ZONE"), QColor(0xc0, 0x84, 0xfc)},
        {QStringLiteral("ALERT"), QColor(0xf9, 0x73, 0x16)},
    };
    return colours.value(category, QColor(0xe5, 0xed, 0xf5));
}

}  // namespace

NotificationFeed::NotificationFeed(QWidget* parent)
    : ListCard(QStringLiteral("●  Live Notification Center"), 245, parent) {}

void NotificationFeed::push(const QString& category, const QString& message) {
    if (!_entries.empty() && _entries.front().message == message) return;
    const QString time =
        QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP"));
    _entries.push_front({time, category, message});
    while (_entries.size() > static_cast<std::size_t>(LIMIT)) _entries.pop_back();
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
        item->setForeground(category_colour(entry.category));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        feed->addItem(item);
    }
}
