#pragma once
// The dashboard's live notification feed: entries newest first, each with its local time and
// category, drawn in the category's colour. Every category but "ALERT" and "SYSTEM" is also
// announced, for the alert history.
//
// The trader can quiet the scanner's own candidates: mute a symbol (from an entry's context
// menu; the filter menu lists the muted ones to take back), ask for a minimum traded volume
// and a highest rank, and switch each category off. A candidate held back is neither shown
// nor announced, so it stays out of the history as well; the feed counts what it showed and
// what it held back per category. Alerts, system lines and group calls always pass.

#include "core/fields.h"
#include "list_card.h"
#include "ui/theme.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

class QMenu;

// What the feed holds back; kept in the settings file as one object.
struct FeedFilter {
    QSet<QString> muted_symbols;  // upper case
    double min_volume = 0;        // 0: any volume
    int max_rank = 0;             // 0: any rank
    QSet<QString> off_categories;

    nlohmann::ordered_json to_json() const;
    // Unknown or mistyped members count as not set.
    static FeedFilter from_json(const nlohmann::ordered_json& value);
    bool operator==(const FeedFilter& other) const = default;
};

class NotificationFeed : public ListCard {
    Q_OBJECT
public:
    // The feed keeps this many entries, newest first.
    static constexpr int LIMIT = 60;
    // The scanner's own categories, the ones the filter applies to.
    static const QStringList& candidate_categories();

    // One entry. `time` is the local clock time as "09:41:05 AM".
    struct Entry {
        QString time;
        QString category;
        QString message;
    };
    // Shown and held back per category since the start.
    struct Counts {
        int shown = 0;
        int held = 0;
    };

    explicit NotificationFeed(QWidget* parent = nullptr);

    // Puts an entry on top unless the top one has the same message or the filter holds it
    // back; does not redraw.
    void push(const QString& category, const QString& message);
    // Replaces every entry (a replayed moment's feed, or the live one back); announces
    // nothing and does not redraw.
    void set_entries(std::deque<Entry> entries) { _entries = std::move(entries); }
    // Redraws the list from the entries.
    void draw();
    // Keeps the theme's colours and re-colours the entries shown.
    void apply_theme(const Theme& theme);

    const std::deque<Entry>& entries() const { return _entries; }

    // Where the minimum volume and highest rank look up a candidate's stock: its row of the
    // refresh being announced, or none (a candidate without a row is never held back by them).
    void set_row_lookup(std::function<const MarketRow*(const QString& symbol)> lookup) {
        _row_lookup = std::move(lookup);
    }
    // The row of `symbol` (upper case) in `frame`, or none.
    static const MarketRow* find_row(const MarketFrame& frame, const QString& symbol);
    const FeedFilter& filter() const { return _filter; }
    // Replaces the filter (from the settings file) without announcing it.
    void set_filter(const FeedFilter& filter);
    void mute_symbol(const QString& symbol);
    void unmute_symbol(const QString& symbol);
    void set_min_volume(double volume);
    void set_max_rank(int rank);
    void set_category_on(const QString& category, bool on);
    // Whether the filter holds back this entry now.
    bool holds_back(const QString& category, const QString& message) const;

    const QMap<QString, Counts>& counts() const { return _counts; }
    // "RANK 12 • PRICE 4 • 3 held back": what the feed showed per category and held back.
    QString counts_text() const;
    QMenu* filter_menu() const { return _menu; }
    // The list's context menu at the entry of `row` (-1: none): "Mute {symbol}" when the entry
    // is a candidate naming a stock, then the filter: categories with their counts, minimum
    // volume, highest rank, the muted symbols to take back. The caller owns the menu.
    QMenu* entry_menu(int row);

signals:
    void generated(const QString& category, const QString& message);
    // The trader changed the filter; the window keeps it in the settings file.
    void filter_changed(const FeedFilter& filter);

private:
    void _filter_edited();
    void _fill_menu();
    void _show_counts();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::deque<Entry> _entries;
    FeedFilter _filter;
    std::function<const MarketRow*(const QString&)> _row_lookup;
    QMap<QString, Counts> _counts;
    QMenu* _menu = nullptr;
};
