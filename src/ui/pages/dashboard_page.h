#pragma once
// The Scanner page, the program's main screen: the ranked opportunities table of the whole
// market with its filter badges and search, the user's own stocks priced live, the KSE-100
// mood card, the live notification feed, the Hidden Gems and Best Opportunity panels and the
// momentum lists. Everything is refreshed from the frame the main window hands over after each
// market refresh; the page never reads the portal itself.

#include "core/fields.h"
#include "market_page.h"
#include "portal/kse100_index.h"
#include "storage/portfolio_store.h"
#include "storage/rank_journeys.h"
#include "ui/theme.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class MomentumPanel;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableWidget;
class QThread;

// The page's own style sheet for a theme. It is set on the page, so inside the page it takes
// precedence over the application style sheet. Depends on the theme alone.
QString dashboard_stylesheet(const Theme& theme);

class DashboardPage : public MarketPage {
    Q_OBJECT
public:
    // Column titles and initial pixel widths of the two tables.
    inline static const QStringList MAIN_COLUMNS = {
        "Rank", "Symbol", "Current", "Change %", "% Move", "Volume",
        "Status", "52W High", "Distance %", "Breakout", "Score", "Signal"};
    static constexpr std::array<int, 12> MAIN_WIDTHS = {82, 88, 92, 92, 88, 125,
                                                         178, 100, 104, 104, 72, 128};
    inline static const QStringList MY_COLUMNS = {"Symbol",    "Current",   "Change %", "Avg Price",
                                                  "Qty",       "Today P/L", "Total P/L", "Breakout"};
    static constexpr std::array<int, 8> MY_WIDTHS = {82, 88, 88, 88, 65, 92, 92, 105};

    // The most symbols My Stocks lists; the most rows "all" puts in the table without a query.
    static constexpr int MY_STOCKS_LIMIT = 30;
    static constexpr int ALL_ROWS_LIMIT = 100;
    // The feed keeps this many entries, newest first.
    static constexpr int NOTIFICATION_LIMIT = 60;

    // One feed entry. `time` is the local clock time as "09:41:05 AM".
    struct Notification {
        QString time;
        QString category;
        QString message;
    };

    // An earlier buy price near the live price: the level and the signed distance of the live
    // price from it, in percent.
    struct BuyZoneMatch {
        double level = 0.0;
        double distance = 0.0;
    };

    // Loads today's rank journeys from the journey file of the data folder.
    explicit DashboardPage(QWidget* parent = nullptr);
    ~DashboardPage() override;

    // One market refresh: journeys, notifications, mini cards, badges, side panels, My Stocks
    // and the table, in that order. An empty frame is remembered but changes nothing on screen.
    // Malformed field values never stop it.
    void update_market(const MarketFrame& frame) override;

    // The KSE-100 card. `data` is a reading or null (a failed read); with `online` false the
    // last known reading is shown with " • LAST KNOWN" and the mood "OFFLINE".
    void update_kse100(const IndexReading& data, bool online = true);

    // The portfolio's open holdings (replacing the previous ones); their symbols go first in
    // My Stocks. Symbols listed earlier stay listed after them.
    void set_portfolio_holdings(const std::vector<Holding>& holdings);
    // Puts these symbols first in My Stocks (trimmed, upper-cased, repeats and blanks dropped),
    // keeps the earlier ones after them, at most 30 in all, and redraws My Stocks.
    void set_portfolio_symbols(const QStringList& symbols);
    // Earlier buy prices per symbol of completed trades; blank symbols and prices of 0 or less
    // are dropped.
    void set_previous_buy_zones(const PreviousBuyZones& zones);

    // An outside event (a triggered alert, a group call) added to the feed at once. Every
    // category but "ALERT" and "SYSTEM" is also announced through notification_generated.
    virtual void add_notification(const QString& message,
                                  const QString& category = QStringLiteral("ALERT"));

    // Rebuilds the page style sheet from the theme's colour roles.
    void apply_theme(const Theme& theme);
    const Theme& theme() const { return _theme; }

    // While active, "52W Update" is disabled and reads "Updating…"; a non-empty text becomes
    // its tool tip.
    void set_week52_update_state(bool active, const QString& text);

    // The symbol the user points at: the current row of the main table, else of My Stocks,
    // else the search text; trimmed and upper-cased, empty when there is none.
    QString selected_symbol() const;

    // The rows of the last non-empty frame, in frame order (empty before the first one).
    const MarketFrame& current_records() const;
    // The last frame handed to update_market, empty ones included; nullptr before the first.
    const MarketFrame* frame() const { return _frame.get(); }
    // True once update_market has been called, also when that frame was empty.
    bool has_frame() const { return _frame != nullptr; }

    // The page score of a row, 0 to 100: its own non-zero "Score" ("Smart Score"), else a
    // score from change, volume, movement (rank places gained) and breakout state.
    static double _score(const MarketRow& row, double movement);
    // The row's own "Signal" unless blank, "-" or "--"; else from the score (70 and 45).
    static QString _signal(const MarketRow& row, double score);
    // The earlier buy level of the symbol closest to the live price within ±2%, if any.
    std::optional<BuyZoneMatch> _nearest_buy_zone(const QString& symbol, double current) const;
    // The five-line text of a rising stock with the reasons it stands out.
    QString _hidden_gem_text(const MarketRow& row) const;

    // State other parts read.
    bool paused() const { return _paused; }
    const QString& active_table_filter() const { return _active_table_filter; }
    const QHash<QString, int>& previous_ranks() const { return _previous_ranks; }
    const std::deque<Notification>& notifications() const { return _notifications; }
    const QStringList& portfolio_symbols() const { return _portfolio_symbols; }
    const RankJourneys& rank_journeys() const { return _journeys; }
    const IndexReading& last_kse100() const { return _last_kse100; }
    // The running momentum query's thread, or nullptr; the window waits on it when closing.
    QThread* momentum_thread() const;

    // Widgets, for the window and for tests.
    QTableWidget* table = nullptr;
    QTableWidget* my_table = nullptr;
    QLineEdit* search_box() const { return _search; }
    QLineEdit* symbol_input() const { return _symbol_input; }
    QComboBox* interval_combo() const { return _interval; }
    QPushButton* pause_button() const { return _pause_button; }
    QPushButton* week52_button() const { return _week52_button; }
    // The badge of a filter: "all", "hidden", "top", "breakout", "buy_zone"; nullptr otherwise.
    QPushButton* badge(const QString& filter) const;
    // The value label of a mini card: "LIVE MARKET", "FULL PSX MARKET", "AUTO REFRESH".
    QLabel* mini_value(const QString& title) const;
    QLabel* kse_value() const { return _kse_value; }
    QLabel* kse_change() const { return _kse_change; }
    QLabel* kse_mood() const { return _kse_mood; }
    QListWidget* notification_list() const { return _feed; }
    QListWidget* hidden_gems_list() const { return _gems_list; }
    QListWidget* best_list() const { return _best_list; }
    MomentumPanel* momentum_panel() const { return _momentum; }
    QLabel* brand_logo() const { return _logo; }

signals:
    void refresh_requested();
    void refresh_interval_changed(int milliseconds);
    void auto_refresh_toggled(bool enabled);
    void week52_update_requested();
    void week52_manual_requested(const QString& symbol);
    void week52_reload_requested();
    void portfolio_requested();
    void notification_generated(const QString& category, const QString& message);

private:
    // The per-refresh view of the frame that the filters, badges and panels share.
    // The values every filter and panel reads, taken from each row once per refresh.
    struct RowFacts {
        QString symbol;       // trimmed, upper-cased
        double score = 0.0;   // page score with movement 0
        double change = 0.0;  // "Change %"
        double current = 0.0;
        QString breakout;     // upper-cased "Breakout"
        QString signal;       // page signal of the truncated score
    };
    struct Market {
        std::shared_ptr<const MarketFrame> rows;
        std::vector<RowFacts> facts;          // per row
        QHash<QString, int> index_by_symbol;  // upper-cased symbol -> row (a later one wins)
        std::vector<int> by_score;            // rows best first; equal scores keep frame order
        QSet<QString> top_symbols;            // symbols of the ten best
    };

    // Construction.
    void _build_top(QGridLayout* grid);
    QFrame* _build_my_stocks_card();
    QFrame* _build_brand_card();
    QWidget* _build_mini_cards();
    QFrame* _build_controls_card();
    QSplitter* _build_body();
    QFrame* _build_kse_card();
    void _set_up_table(QTableWidget* table, const QStringList& columns, const int* widths);

    // Controls.
    void _toggle_pause();
    void _interval_changed(int index);

    // Opportunities table.
    static Market _market_of(std::shared_ptr<const MarketFrame> rows);
    // Whether row `index` of the frame (-1: no such row) belongs to a filter.
    bool _belongs(int index, const QString& filter) const;
    std::vector<int> _rows_of_filter(const QString& filter) const;
    void _update_badge_counts();
    void _filter_and_search();
    void _toggle_table_filter(const QString& filter);
    void _render_main_table(const std::vector<int>& rows);
    void _apply_table_filters();
    QString _query() const;

    // Side panels.
    void _fill_side_panels();
    void _refresh_my_stocks();
    void _add_my_symbol();
    QString _rank_journey(const QString& symbol, int rank) const;

    // Notifications.
    void _market_notifications(const Market& previous);
    void _buy_zone_notifications();
    void _push_notification(const QString& category, const QString& message);
    void _draw_notifications();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);

    // Refresh state.
    std::shared_ptr<const MarketFrame> _frame;
    Market _market;
    QHash<QString, int> _previous_ranks;
    QString _active_table_filter = QStringLiteral("all");
    bool _paused = false;
    RankJourneys _journeys;

    // Side-panel state.
    IndexReading _last_kse100;
    QHash<QString, Holding> _portfolio_holdings;
    QStringList _portfolio_symbols;

    // Notification state.
    std::deque<Notification> _notifications;
    QHash<QString, std::vector<double>> _previous_buy_zones;
    QSet<QString> _active_buy_zone_alerts;

    // Widgets.
    QLineEdit* _symbol_input = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _interval = nullptr;
    QPushButton* _pause_button = nullptr;
    QPushButton* _week52_button = nullptr;
    QLabel* _logo = nullptr;
    QHash<QString, QLabel*> _mini_values;
    std::vector<std::pair<QString, QPushButton*>> _badges;
    QLabel* _kse_value = nullptr;
    QLabel* _kse_change = nullptr;
    QLabel* _kse_mood = nullptr;
    QListWidget* _feed = nullptr;
    QListWidget* _gems_list = nullptr;
    QListWidget* _best_list = nullptr;
    MomentumPanel* _momentum = nullptr;
};
