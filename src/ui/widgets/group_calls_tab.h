#pragma once
// The "Group Calls Intelligence" tab of the watchlist page: the tracked calls valued against the
// latest market, with their advice texts, the buttons that add, correct, close, continue and
// delete them, and the stop-loss, target and re-entry notifications, each raised once.
//
// An evaluation pass reads group_calls.json afresh, raises the notifications and saves the calls
// once when a peak rose; it draws only when asked to, so the page can run it while hidden. A risen
// peak whose save failed is kept here and written by the first pass whose save works.
// Dialogs and boxes are opened with open(): no slot of the tab waits in a nested event loop.

#include "analysis/group_calls.h"
#include "core/fields.h"
#include "storage/group_calls_store.h"
#include "ui/theme.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

struct CallForm;
class QLabel;
class QPushButton;
class QTableWidget;

// The latest non-empty market, by trimmed upper-case symbol; shared by both tabs of the page.
class MarketMap {
public:
    // Keeps the rows of `frame` (rows with an empty symbol left out; a repeated symbol keeps
    // its last row).
    void rebuild(const MarketFrame& frame);
    const MarketRow* find(const QString& symbol) const;
    // The symbol's "Current" read leniently; 0 without a row.
    double current(const QString& symbol) const;
    bool empty() const { return _index.isEmpty(); }

private:
    MarketFrame _rows;
    QHash<QString, int> _index;
    QHash<QString, double> _current;
};

// The theme's tone for a group-call or watchlist cell.
inline SignalTone signal_tone_of(group_calls::CellTone tone) {
    switch (tone) {
        case group_calls::CellTone::gain:
            return SignalTone::gain;
        case group_calls::CellTone::loss:
            return SignalTone::loss;
        case group_calls::CellTone::plain:
            return SignalTone::none;
    }
    return SignalTone::none;
}

class GroupCallsTab : public QWidget {
    Q_OBJECT
public:
    GroupCallsTab(const MarketMap& market, std::filesystem::path calls_file,
                  QWidget* parent = nullptr);

    // One evaluation pass over the stored calls; with `render` the table and the summary are
    // redrawn as well. A save of a risen peak that fails is logged (once per reason) and the
    // peak kept for the next pass.
    void refresh_calls(bool render = true);
    // While replaying, a pass evaluates and draws but keeps no peak and raises no alert.
    void set_replaying(bool replaying) { _replaying = replaying; }
    // The risen peaks not yet in the file, by call id.
    const std::unordered_map<std::string, double>& unsaved_peaks() const { return _unsaved_peaks; }

    GroupCallsStore& store() { return _store; }
    const group_calls::CallMemory& memory() const { return _memory; }
    // The id of the call of the selected row, empty when none is selected.
    std::string selected_call_id() const;
    // Selects the row of the call with this id, if it is shown.
    void select_call(const std::string& call_id);
    // Keeps the theme's colours and re-colours the figures and advice shown.
    void apply_theme(const Theme& theme);

    QLabel* summary_label = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* entry_button = nullptr;
    QPushButton* history_button = nullptr;
    QPushButton* continue_button = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* delete_button = nullptr;

signals:
    void call_alert_generated(const QString& category, const QString& message);
    void symbol_open_requested(const QString& symbol);
    // The store found its file damaged, or kept the copy of it: the page's notice changes.
    void damaged_file_changed();

private:
    void _draw(const std::vector<GroupCall>& calls,
               const std::vector<group_calls::CallEvaluation>& evaluations);
    void _add_call();
    // Checks and stores the form of a new call; false (with the warning shown over `dialog`)
    // when it was refused or could not be stored, so the dialog stays open.
    bool _save_new_call(const CallForm& form, QWidget* dialog);
    void _edit_call();
    void _add_entry();
    void _entry_history();
    void _close_call();
    void _store_close(const std::string& call_id, double close_price);
    void _continue_call();
    void _delete_call();
    // The selected call read afresh from the store; null (after the "select a call first" box
    // titled `title`) when there is none.
    GroupCall _selected_call(const QString& title);
    // Runs a store change; a failure is shown with its reason (over `over`, else the tab) and
    // gives false.
    template <class Change>
    bool _store_change(Change&& change, QWidget* over = nullptr);
    void _warn(const QString& title, const QString& text, QWidget* over = nullptr);
    // Applies the peaks kept from failed saves to `calls` (read afresh); gives whether any rose.
    bool _restore_unsaved_peaks(std::vector<GroupCall>& calls);
    // Emits damaged_file_changed when the store's damage record differs from the last one told.
    void _announce_damage();

    const MarketMap& _market;
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    GroupCallsStore _store;
    group_calls::CallMemory _memory;
    std::string _last_save_problem;
    std::unordered_map<std::string, double> _unsaved_peaks;
    bool _replaying = false;
    // The store's damage as last announced: its reason and where its copy is.
    std::string _announced_damage;
};
