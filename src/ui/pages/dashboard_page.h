#pragma once
// The Scanner page, the program's main screen: the ranked opportunities table of the whole
// market with its filter badges and search, the user's own stocks priced live, the KSE-100
// mood card, the live notification feed, the Hidden Gems and Best Opportunity panels and the
// momentum lists. Everything is refreshed from the frame the main window hands over after each
// market refresh; the page never reads the portal itself.

#include "analysis/dashboard_rules.h"
#include "core/fields.h"
#include "market_page.h"
#include "storage/portfolio_store.h"
#include "storage/rank_journeys.h"
#include "ui/theme.h"
#include "ui/widgets/my_stocks_panel.h"
#include "ui/widgets/notification_feed.h"
#include "ui/widgets/opportunities_table.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QByteArray>

#include <deque>
#include <memory>
#include <optional>

class CoalescingFileWriter;
class Kse100Card;
class MomentumPanel;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableWidget;
class QThread;
class QVBoxLayout;
class SidePanels;

// The page's own style sheet for a theme. It is set on the page, so inside the page it takes
// precedence over the application style sheet. Depends on the theme alone.
QString dashboard_stylesheet(const Theme& theme);

class DashboardPage : public MarketPage {
    Q_OBJECT
public:
    // Column titles and initial pixel widths of the two tables.
    inline static const QStringList& MAIN_COLUMNS = OpportunitiesTable::COLUMNS;
    static constexpr auto MAIN_WIDTHS = OpportunitiesTable::WIDTHS;
    inline static const QStringList& MY_COLUMNS = MyStocksPanel::COLUMNS;
    static constexpr auto MY_WIDTHS = MyStocksPanel::WIDTHS;

    // The most symbols My Stocks lists; the most rows "all" puts in the table without a query
    // until the trader picks another length.
    static constexpr int MY_STOCKS_LIMIT = MyStocksPanel::LIMIT;
    static constexpr int ALL_ROWS_LIMIT = OpportunitiesTable::ALL_ROWS_LIMIT;
    // The feed keeps this many entries, newest first.
    static constexpr int NOTIFICATION_LIMIT = NotificationFeed::LIMIT;

    using Notification = NotificationFeed::Entry;

    // While the page is tall enough the opportunities table gets at least this many whole rows
    // before the top row takes its full height; below that the top row gives way first.
    static constexpr int TABLE_ROWS_IN_VIEW = 12;

    // Loads today's rank journeys from the journey file of the data folder; their file is
    // written on a thread of its own from then on.
    explicit DashboardPage(QWidget* parent = nullptr);
    // Waits for the last journey write to reach the file.
    ~DashboardPage() override;

    // One market refresh: journeys, notifications, mini cards, badges, side panels, My Stocks
    // and the table, in that order. An empty frame is remembered but changes nothing on screen.
    // Malformed field values never stop it.
    void update_market(const MarketFrame& frame) override;
    // The feed, the journeys and the notifications run all day, shown or not.
    bool follows_every_refresh() const override { return true; }

    // A stored day played back. begin_replay keeps the live state (rows, journeys, feed,
    // buy-zone state) aside; show_replay shows a replayed moment's rows, journeys and feed as
    // they are, announcing nothing and writing no journey; end_replay puts the live state back
    // and redraws it. While replaying, update_market ignores frames (the live ones are paused)
    // and outside events do not reach the feed.
    void begin_replay();
    // `previous_ranks` are the ranks of the snapshot before (the table's rank movement).
    void show_replay(const MarketFrame& frame, const RankJourneys& journeys,
                     const std::deque<Notification>& feed, const QSet<QString>& active_buy_zones,
                     const QHash<QString, int>& previous_ranks);
    void end_replay();
    bool replaying() const { return _live_stash != nullptr; }
    void set_replaying(bool replaying) override;
    bool shows_replay() const override { return true; }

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
    void apply_theme(const Theme& theme) override;
    const Theme& theme() const { return _theme; }

    // While active, "52W Update" is disabled and reads "Updating…"; a non-empty text becomes
    // its tool tip.
    void set_week52_update_state(bool active, const QString& text);
    // While reads fail or the prices are old, "LIVE MARKET" reads "Market Delayed" rather
    // than "Market Connected" (it reads "Waiting" only until the first read ends).
    void set_market_delayed(bool delayed);
    bool market_delayed() const { return _market_delayed; }

    // The height the user gave the top row by dragging the divider above the table, kept across
    // resizes, theme switches and page switches; empty while the page chooses it itself. A
    // state restored from an earlier run is used the same way. restore gives false, changing
    // nothing, for data this page did not write.
    QByteArray splitter_state() const;
    bool restore_splitter_state(const QByteArray& state);
    // The divider above the table (kept as "scanner_split"), the one between the table and the
    // side column, those between the side panels, and the length of "All Stocks"
    // ("scanner_all_rows"), kept in the settings; state_changed follows each drag and each new
    // length.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;

    // The symbol the user points at: the selected row of the main table, else of My Stocks,
    // else the search text; trimmed and upper-cased, empty when there is none.
    QString selected_symbol() const override;
    QList<QThread*> background_threads() const override;

    // The rows of the last non-empty frame, in frame order (empty before the first one).
    const MarketFrame& current_records() const;
    // The last frame handed to update_market, empty ones included; nullptr before the first.
    const MarketFrame* frame() const { return _frame.get(); }
    // True once update_market has been called, also when that frame was empty.
    bool has_frame() const { return _frame != nullptr; }

    // State other parts read.
    bool paused() const { return _paused; }
    // Shows a refresh period and pause kept from an earlier run, announcing nothing (the window
    // applies them to the session itself): the entry of `milliseconds`, or the 30 s one when
    // none offers it, paused or not. Gives the period now chosen.
    int show_refresh_settings(int milliseconds, bool paused);
    const QString& active_table_filter() const { return _opportunities->active_filter(); }
    const QHash<QString, int>& previous_ranks() const { return _opportunities->previous_ranks(); }
    const std::deque<Notification>& notifications() const { return _feed->entries(); }
    const QStringList& portfolio_symbols() const { return _my_stocks->symbols(); }
    const RankJourneys& rank_journeys() const { return _journeys; }
    const IndexReading& last_kse100() const;
    // The running momentum query's thread, or nullptr; the window waits on it when closing.
    QThread* momentum_thread() const;
    // Writes the journey file off the GUI thread, the newest state replacing a queued one.
    CoalescingFileWriter& journey_writer() const { return *_journey_writer; }

    // Widgets, for the window and for tests.
    QTableWidget* table = nullptr;
    QTableWidget* my_table = nullptr;
    OpportunitiesTable* opportunities() const { return _opportunities; }
    MyStocksPanel* my_stocks() const { return _my_stocks; }
    NotificationFeed* feed() const { return _feed; }
    Kse100Card* kse_card() const { return _kse; }
    SidePanels* side_panels() const { return _side; }
    QLineEdit* search_box() const { return _search; }
    QLineEdit* symbol_input() const;
    QComboBox* interval_combo() const { return _interval; }
    QPushButton* refresh_button() const { return _refresh_button; }
    QPushButton* pause_button() const { return _pause_button; }
    QPushButton* week52_button() const { return _week52_button; }
    QPushButton* week52_manual_button() const { return _manual_button; }
    QPushButton* week52_reload_button() const { return _reload_button; }
    // The badge of a filter: "all", "hidden", "top", "breakout", "buy_zone"; nullptr otherwise.
    QPushButton* badge(const QString& filter) const;
    // The value label of a mini card: "LIVE MARKET", "FULL PSX MARKET", "AUTO REFRESH".
    QLabel* mini_value(const QString& title) const;
    QLabel* kse_value() const;
    QLabel* kse_change() const;
    QLabel* kse_mood() const;
    QListWidget* notification_list() const;
    QListWidget* hidden_gems_list() const;
    QListWidget* best_list() const;
    MomentumPanel* momentum_panel() const;
    QLabel* brand_logo() const { return _logo; }
    QFrame* brand_card() const { return _brand; }
    // The top row (My Stocks, brand, mini cards, controls, feed) and the divider between it and
    // the table with the side panels.
    QWidget* top_row() const { return _top; }
    QSplitter* page_splitter() const { return _page_splitter; }
    // Between the opportunities table and the side column.
    QSplitter* body_splitter() const { return _body; }

signals:
    void refresh_requested();
    void refresh_interval_changed(int milliseconds);
    void auto_refresh_toggled(bool enabled);
    void week52_update_requested();
    void week52_manual_requested(const QString& symbol);
    void week52_reload_requested();
    void portfolio_requested();
    void notification_generated(const QString& category, const QString& message);
    // The user moved the divider above the table; splitter_state() has the new state.
    void splitter_state_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _fit_search_row();
    // Construction.
    void _build_top(QGridLayout* grid);
    QFrame* _build_brand_card();
    QWidget* _build_mini_cards();
    QFrame* _build_controls_card();
    QSplitter* _build_body();

    // Sizing: the top row's height for the page's height, and whether the brand card fits in it.
    void _fit_to_size();
    void _fit_later();
    void _divider_moved();
    int _full_top_height() const;
    int _least_top_height() const;
    int _body_height_for_rows(int rows) const;
    int _least_body_height() const;

    // Controls.
    void _toggle_pause();
    // The pause button, the interval choice and the AUTO REFRESH card as _paused says.
    void _show_pause();
    void _interval_changed(int index);

    void _push_all(const std::vector<dashboard_rules::FeedEntry>& entries);
    // Draws what the refresh state holds: cards, side panels, feed, My Stocks and the table.
    void _draw_market();
    QString _journey_file_name() const;
    void _show_live_market();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);

    // Refresh state.
    std::shared_ptr<const MarketFrame> _frame;
    std::shared_ptr<const dashboard_rules::MarketView> _market;
    bool _paused = false;
    std::unique_ptr<CoalescingFileWriter> _journey_writer;
    RankJourneys _journeys;
    dashboard_rules::BuyZoneLevels _buy_zones;
    QSet<QString> _active_buy_zone_alerts;
    // The live state while a replay shows another.
    struct LiveStash;
    std::unique_ptr<LiveStash> _live_stash;

    // Widgets.
    OpportunitiesTable* _opportunities = nullptr;
    MyStocksPanel* _my_stocks = nullptr;
    NotificationFeed* _feed = nullptr;
    Kse100Card* _kse = nullptr;
    SidePanels* _side = nullptr;
    QLineEdit* _search = nullptr;
    // The search sits beside the 52-week buttons, or on a line of its own above them while the
    // card is narrower than `_search_wide_at`.
    QHBoxLayout* _search_line = nullptr;
    QHBoxLayout* _search_row = nullptr;
    bool _search_alone = false;
    int _search_wide_at = 0;
    bool _market_delayed = false;
    QComboBox* _interval = nullptr;
    QPushButton* _refresh_button = nullptr;
    QPushButton* _pause_button = nullptr;
    QPushButton* _week52_button = nullptr;
    QPushButton* _manual_button = nullptr;
    QPushButton* _reload_button = nullptr;
    QLabel* _logo = nullptr;
    QFrame* _brand = nullptr;
    QWidget* _mini_cards = nullptr;
    QFrame* _controls = nullptr;
    QWidget* _top = nullptr;
    QWidget* _centre = nullptr;
    QVBoxLayout* _centre_column = nullptr;
    QSplitter* _body = nullptr;
    QSplitter* _page_splitter = nullptr;
    QHash<QString, QLabel*> _mini_values;
    // The top row's height as the user left it; none while the page picks it.
    std::optional<int> _chosen_top_height;
    bool _fitting = false;
    bool _fit_pending = false;
};
