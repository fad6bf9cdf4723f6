#pragma once
// What every page of the main stack offers the window, which keeps them in one list and treats
// them alike: each refreshed market frame, the colour theme, the symbol the user has selected,
// and what the page keeps across runs in the settings. A page answers only what applies to it;
// the defaults do nothing.

#include "core/fields.h"

#include <QList>
#include <QString>
#include <QWidget>

class AppSettings;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QThread;
struct Theme;

// The symbol in `column` of the row selected in `table` (its current row when that is
// selected, else the first selected one), trimmed and upper-cased; empty when no row is.
QString selected_table_symbol(const QTableWidget* table, int column);

// For restore_state: selects the entry of `box` (the tab of `tabs`) whose text is the string
// `saved`; anything else (nothing saved, another type, an entry the page no longer has)
// selects `fallback`.
void restore_choice(QComboBox* box, const nlohmann::ordered_json& saved, int fallback);
void restore_tab(QTabWidget* tabs, const nlohmann::ordered_json& saved, int fallback = 0);
// The number `saved` when it lies within [least, most], else `fallback`.
double saved_number(const nlohmann::ordered_json& saved, double least, double most,
                    double fallback);

class MarketPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Takes the rows of a refresh. An empty frame is accepted and leaves the page's market data
    // as it was. The window calls it for the page on screen, for a page opened between
    // refreshes (with the last frame), and for every page that follows every refresh.
    virtual void update_market(const MarketFrame& frame) = 0;

    // True for a page whose update_market must see every refresh, shown or not (its rules or
    // its feed run all day); such a page is updated first, in stack order.
    virtual bool follows_every_refresh() const { return false; }
    // A refresh while another page is on screen, for a page that does not follow every refresh:
    // by default nothing, as the page catches up with the last frame when it is opened.
    virtual void market_while_hidden(const MarketFrame&) {}
    // How the error log names a failure of market_while_hidden.
    virtual QString hidden_work_name() const { return QStringLiteral("Hidden page"); }

    // Takes the theme's colour roles for what the page paints or colours itself; the rest
    // follows the application style sheet the window sets.
    virtual void apply_theme(const Theme&) {}

    // The symbol the user has selected on this page, trimmed and upper-cased; empty when none.
    // Ctrl+D charts it.
    virtual QString selected_symbol() const { return {}; }

    // What the page keeps across runs (its filters, its splitters). restore_state is called
    // before the window shows, and again after "View ▸ Reset Layout" has forgotten the saved
    // layout: what is not saved (or cannot be used) goes back to the page's default.
    // save_state whenever the page emits state_changed.
    virtual void save_state(AppSettings&) const {}
    virtual void restore_state(const AppSettings&) {}

    // A stored day is played back (true) or the live market is back (false). A page that
    // shows_replay() gets the replayed frames through update_market and writes nothing while
    // replaying; the others get no frame until the live market is back.
    virtual void set_replaying(bool) {}
    virtual bool shows_replay() const { return false; }

    // The page's background jobs running now; the window's close asks each to stop and waits
    // for it.
    virtual QList<QThread*> background_threads() const { return {}; }

signals:
    // Something save_state keeps has changed.
    void state_changed();
    // A file the page writes failed (`problem` says why) or works again (`problem` empty);
    // `file_name` is the file's name. The window names failing stores in its status area.
    void store_state_changed(const QString& file_name, const QString& problem);
};
