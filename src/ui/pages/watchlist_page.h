#pragma once
// The Watchlist page: the user's named groups of symbols with their live prices ("Live
// Watchlists") and the tracked group calls ("Group Calls Intelligence").
//
// The page keeps a working copy of the groups, loaded once; every change is made to the copy
// and the whole copy saved. A save that fails is shown with its reason and the copy is kept, so
// the next change saves it again. The group calls are evaluated on every refresh: drawn while
// the page is shown (update_market), only evaluated while it is hidden (monitor_calls).

#include "market_page.h"
#include "storage/watchlist_store.h"
#include "ui/widgets/group_calls_tab.h"

#include <QString>

#include <filesystem>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

class WatchlistPage : public MarketPage {
    Q_OBJECT
public:
    explicit WatchlistPage(QWidget* parent = nullptr,
                           std::filesystem::path watchlists_file = app_paths().WATCHLISTS_FILE,
                           std::filesystem::path calls_file = app_paths().GROUP_CALLS_FILE);

    // Takes the rows of a refresh while the page is shown: refreshes the watchlist table and
    // evaluates and draws the calls. An empty frame changes nothing.
    void update_market(const MarketFrame& frame) override;
    // Evaluates the tracked group calls against a refresh without redrawing the page (the page
    // is hidden). An empty frame changes nothing.
    virtual void monitor_calls(const MarketFrame& frame);
    // Hidden, the page evaluates the calls alone (monitor_calls).
    void market_while_hidden(const MarketFrame& frame) override { monitor_calls(frame); }
    // A replayed day shows in the prices and the calls' table; the calls keep no peak from it.
    void set_replaying(bool replaying) override;
    bool shows_replay() const override { return true; }
    QString hidden_work_name() const override { return QStringLiteral("Group Calls monitor"); }
    // The symbol of the selected watchlist row.
    QString selected_symbol() const override;
    // The group shown and the open tab (the search starts empty); state_changed follows each
    // change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;

    // Redraws the watchlist table and its badges for the selected group and search text.
    void refresh_watchlist();
    // Keeps the theme's colours and re-colours both tabs' figures.
    void apply_theme(const Theme& theme) override;

    // Adds `symbol` (trimmed, upper-cased) to the group named `group` as "+ Add Stock" does: a
    // symbol the market list does not hold is refused with a box, one the group holds already
    // is kept once. True when the group holds it afterwards (its save may still have failed,
    // which the page shows); false for an empty symbol, an unknown group or a refusal.
    bool add_to_group(const QString& group, const QString& symbol);

    const WatchlistGroups& groups() const { return _groups; }
    const MarketMap& market() const { return _market; }
    QString current_group() const;

    QTabWidget* tabs = nullptr;
    QComboBox* group_box = nullptr;
    QPushButton* new_group_button = nullptr;
    QPushButton* delete_group_button = nullptr;
    QLineEdit* symbol_input = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QLineEdit* search_input = nullptr;
    QLabel* count_badge = nullptr;
    QLabel* gainers_badge = nullptr;
    QLabel* losers_badge = nullptr;
    QLabel* status_label = nullptr;
    QTableWidget* table = nullptr;
    GroupCallsTab* calls_tab = nullptr;
    // Says which file was found damaged and where its copy is; hidden while none was.
    QLabel* damaged_note = nullptr;

signals:
    void symbol_open_requested(const QString& symbol);
    void call_alert_generated(const QString& category, const QString& message);

private:
    QWidget* _build_watchlist_tab();
    // Refills the selector, selecting `name` (or the current group), else the first group.
    void _reload_groups(const QString& name = QString());
    void _new_group();
    void _delete_group();
    void _add_symbol();
    void _remove_selected();
    std::vector<std::string>* _selected_symbols();
    // Saves the working copy; a failure is shown with its reason.
    void _save_groups();
    // Fills damaged_note from both stores' damage records.
    void _show_damaged_files();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    WatchlistStore _store;
    WatchlistGroups _groups;
    // How the damage note says the page started when the file could not be read at all.
    QString _unreadable_start;
    MarketMap _market;
};
