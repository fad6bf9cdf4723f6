#pragma once
// The opportunities card: the ranked table of the whole market with rank arrows, journeys,
// scores and signals, the filter badges above it and the search the page hands in. A sort the
// user picked by a header click survives every refresh. Every badge and heading says what it
// means, and every score cell lists the points that made it.

#include "analysis/dashboard_rules.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class WrapRowLayout;

class OpportunitiesTable : public QFrame {
    Q_OBJECT
public:
    // The columns, in COLUMNS order: the ranking (Breakout, Score, Signal) right after the
    // day's figures, so a laptop screen shows it without a sideways scroll; the journey and the
    // 52-week detail follow.
    enum Column {
        RANK_COLUMN,
        SYMBOL_COLUMN,
        CURRENT_COLUMN,
        CHANGE_COLUMN,
        MOVE_COLUMN,
        VOLUME_COLUMN,
        BREAKOUT_COLUMN,
        SCORE_COLUMN,
        SIGNAL_COLUMN,
        STATUS_COLUMN,
        HIGH_COLUMN,
        DISTANCE_COLUMN,
    };
    inline static const QStringList COLUMNS = {"Rank",   "Symbol", "Current",  "Change %",
                                               "% Move", "Volume", "Breakout", "Score",
                                               "Signal", "Status", "52W High", "Distance %"};
    static constexpr std::array<int, 12> WIDTHS = {82,  88, 92,  92,  88,  125,
                                                   104, 72, 128, 178, 100, 104};
    // The most rows "all" puts in the table without a query, until the trader picks another
    // length beside the badge: 100 or 250 of the most traded, or every row (0).
    static constexpr int ALL_ROWS_LIMIT = 100;
    static constexpr std::array<int, 3> ALL_ROWS_CHOICES = {100, 250, 0};

    // `journeys` gives the "Status" texts; it must outlive the table.
    explicit OpportunitiesTable(const RankJourneys& journeys, QWidget* parent = nullptr);

    // Puts a widget at the end of the header row, after the badges.
    void add_to_header(QWidget* widget);

    // One refresh: badge counts, the rows of the active filter and query, then remembers each
    // symbol's rank for the arrows of the next refresh.
    void show_market(std::shared_ptr<const dashboard_rules::MarketView> market);
    // The search text; matching rows contain it, trimmed and upper-cased, in their symbol.
    void set_query(const QString& text);
    // Earlier buy prices: rows near one are marked, and the "buy_zone" filter shows them.
    // Takes effect with the next drawing.
    void set_buy_zones(dashboard_rules::BuyZoneLevels zones) { _zones = std::move(zones); }
    const dashboard_rules::BuyZoneLevels& buy_zones() const { return _zones; }
    // Outside the live capture window no snapshot is taken, so "% Move" (the move since the
    // last one) stays at 0: it is then drawn in the quiet tone with a tool tip saying why,
    // not as a live gain. Takes effect with the next drawing.
    void set_moves_live(bool live) { _moves_live = live; }
    bool moves_live() const { return _moves_live; }

    // A badge's click: shows that filter, or "all" when it is the active one.
    void toggle_filter(const QString& filter);
    const QString& active_filter() const { return _filter; }
    // The badge of a filter: "all", "hidden", "top", "breakout", "buy_zone"; nullptr otherwise.
    QPushButton* badge(const QString& filter) const;

    // How many of the most traded rows "all" lists without a query: one of ALL_ROWS_CHOICES
    // (0: every row); any other value counts as ALL_ROWS_LIMIT. Redraws when "all" is shown.
    void set_all_rows_limit(int limit);
    int all_rows_limit() const { return _all_rows_limit; }
    // The length chooser beside "▦ All Stocks"; its text says what the list holds ("Top 100 by
    // volume"). Picking an entry shows "all" with that length.
    QComboBox* all_rows_box() const { return _all_rows_box; }

    // Takes the theme's signal colours for the row tints and coloured texts, and re-colours
    // the rows shown. The dark themes' colours until the first call.
    void apply_theme(const Theme& theme);
    const SignalColours& colours() const { return signal_colours(_theme); }

    const QHash<QString, int>& previous_ranks() const { return _previous_ranks; }
    // The ranks the rows on screen were compared with (the refresh before theirs).
    const QHash<QString, int>& compared_ranks() const { return _compared_ranks; }
    // The ranks the next show_market compares with (a replayed moment's previous snapshot,
    // or the live state back).
    void set_previous_ranks(QHash<QString, int> ranks) { _previous_ranks = std::move(ranks); }
    QTableWidget* table() const { return _table; }
    // The note laid over the table when a filter's emptiness has a reason the user can fix.
    QLabel* empty_note() const { return _empty_note; }

signals:
    // The length of "all" changed (by the chooser or set_all_rows_limit).
    void all_rows_limit_changed(int limit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _update_badge_counts();
    void _update_empty_note();
    void _filter_and_search();
    void _render(const std::vector<int>& rows);
    void _hide_unmatched();
    // The first rows of the frame that "all" lists without a query.
    std::vector<int> _all_rows() const;

    const RankJourneys& _journeys;
    std::shared_ptr<const dashboard_rules::MarketView> _market;
    dashboard_rules::BuyZoneLevels _zones;
    QHash<QString, int> _previous_ranks;
    QHash<QString, int> _compared_ranks;
    QString _filter = QStringLiteral("all");
    QString _query;
    bool _moves_live = true;
    int _all_rows_limit = ALL_ROWS_LIMIT;
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);

    WrapRowLayout* _header = nullptr;
    std::vector<std::pair<QString, QPushButton*>> _badges;
    QComboBox* _all_rows_box = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _empty_note = nullptr;
};
