#pragma once
// The dashboard's live notification feed: entries newest first, each with its local time and
// category, drawn in the category's colour. Every category but "ALERT" and "SYSTEM" is also
// announced, for the alert history.

#include "list_card.h"
#include "ui/theme.h"

#include <QString>

#include <deque>

class NotificationFeed : public ListCard {
    Q_OBJECT
public:
    // The feed keeps this many entries, newest first.
    static constexpr int LIMIT = 60;

    // One entry. `time` is the local clock time as "09:41:05 AM".
    struct Entry {
        QString time;
        QString category;
        QString message;
    };

    explicit NotificationFeed(QWidget* parent = nullptr);

    // Puts an entry on top unless the top one has the same message; does not redraw.
    void push(const QString& category, const QString& message);
    // Replaces every entry (a replayed moment's feed, or the live one back); announces
    // nothing and does not redraw.
    void set_entries(std::deque<Entry> entries) { _entries = std::move(entries); }
    // Redraws the list from the entries.
    void draw();
    // Keeps the theme's colours and re-colours the entries shown.
    void apply_theme(const Theme& theme);

    const std::deque<Entry>& entries() const { return _entries; }

signals:
    void generated(const QString& category, const QString& message);

private:
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::deque<Entry> _entries;
};
