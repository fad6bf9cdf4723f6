/*
 * Shows the user's named groups of PSX symbols as a table with live prices, next to a second tab
 * for group calls. The groups live in _groups, loaded once from the store; edits change that list
 * first, then save it, then redraw. Market frames rebuild _market, and refresh_watchlist joins it
 * with the selected group and the search text to fill the table and the badges. Selector, search
 * field, edits and new frames all end in that one redraw. Both tabs' stores report unreadable
 * files through a shared note above the tabs.
 */
#include "watchlist_page.h"

#include "analysis/group_calls.h"
#include "ui/app_settings.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/kept_selection.h"
#include "ui/widgets/placeholder_fit.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"
#include "ui/widgets/wrap_row_layout.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {
const QString WATCHLIST_TITLE = QStringLiteral("Watchlist");

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One line of the damage note: what the page starts from, and where the old file is (or will
// be, once the next save has kept it).
QString damage_line(const DamagedFileGuard& damage, const std::filesystem::path& file,
                    const QString& whole_start) {
    const QString name = q(file.filename().string());
    // Take a file named a.json that is wholly unreadable, has no copy yet and gets whole_start
    // "empty": the line reads "⚠ a.json could not be read and starts empty; the old file is copied
    // beside it before it is next saved."
    const QString what =
        damage.whole() ? QStringLiteral("%1 could not be read and starts %2").arg(name, whole_start)
                       : QStringLiteral("Parts of %1 could not be read and are left out").arg(name);
    // The copy's path is quoted only when there is one and nothing is pending; until then the note
    // speaks of the copy as still to come.
    const QString kept =
        damage.copy() && !damage.pending()
            ? QStringLiteral("the old file is kept as %1.").arg(q(damage.copy()->string()))
            : QStringLiteral("the old file is copied beside it before it is next saved.");
    // Both parts go in through one arg call, which fills the markers in a single pass. With
    // chained calls, a file name containing a percent sign and a digit would be taken for a marker
    // itself.
    return QStringLiteral("⚠ %1; %2").arg(what, kept);
}
}  // namespace

WatchlistPage::WatchlistPage(QWidget* parent, std::filesystem::path watchlists_file,
                             std::filesystem::path calls_file)
    : MarketPage(parent), _store(std::move(watchlists_file)) {
    // The groups are loaded before any widget is built, because the comparison below has to see
    // them as they came from the store, before the user can edit them.
    _groups = _store.load();
    // What an unreadable file was replaced with: the defaults, or (a file that holds no object)
    // one empty group.
    _unreadable_start = _groups == WatchlistStore::default_groups()
                            ? QStringLiteral("with the default groups")
                            : QStringLiteral("with one empty group");

    auto* layout = new QVBoxLayout(this);
    // Edge to edge like the Scanner and Alerts pages: the window's margin is the page's.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Live PSX Watchlists"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral("Grouped favourites with live PSX prices, kept on this PC."), this);
    subtitle->setObjectName(QStringLiteral("Muted"));
    layout->addWidget(title);
    layout->addWidget(subtitle);

    // A file that could not be read (wholly or in part) is replaced by the next save; say so,
    // and where the old one is kept.
    damaged_note = plain_label(QString(), this);
    damaged_note->setObjectName(QStringLiteral("Muted"));
    damaged_note->setWordWrap(true);
    damaged_note->setVisible(false);
    layout->addWidget(damaged_note);

    tabs = new QTabWidget(this);
    tabs->addTab(_build_watchlist_tab(), QStringLiteral("Live Watchlists"));
    calls_tab = new GroupCallsTab(_market, std::move(calls_file), this);
    tabs->addTab(calls_tab, QStringLiteral("Group Calls Intelligence"));
    layout->addWidget(tabs, 1);
    // Connected only after both tabs are in place: adding the first tab makes it current, and that
    // would otherwise be announced as a change of state while the page is still being built.
    connect(tabs, &QTabWidget::currentChanged, this, &MarketPage::state_changed);

    connect(calls_tab, &GroupCallsTab::call_alert_generated, this,
            &WatchlistPage::call_alert_generated);
    connect(calls_tab, &GroupCallsTab::symbol_open_requested, this,
            &WatchlistPage::symbol_open_requested);
    connect(calls_tab, &GroupCallsTab::damaged_file_changed, this,
            &WatchlistPage::_show_damaged_files);

    // Fills the selector and draws the table for the first time. No frame has been received yet,
    // so the symbols appear without market rows until update_market runs.
    _reload_groups();
    calls_tab->refresh_calls(true);
    // Asks calls_tab for its store, so this has to follow the construction of that tab.
    _show_damaged_files();
}

// Builds the note afresh from both stores on each call, so it can be run after any save or
// whenever the calls tab signals a change. With neither file damaged there are no lines and the
// note is hidden.
void WatchlistPage::_show_damaged_files() {
    QStringList lines;
    QStringList reasons;
    const DamagedFileGuard& watch = _store.damage();
    if (watch.damaged()) {
        lines << damage_line(watch, _store.file(), _unreadable_start);
        reasons << q(_store.file().filename().string() + ": " + watch.problem());
    }
    GroupCallsStore& calls = calls_tab->store();
    if (calls.damage().damaged()) {
        // The calls file has no default content to fall back on in the wording, unlike the
        // watchlists, whose starting text was settled in the constructor.
        lines << damage_line(calls.damage(), calls.file(), QStringLiteral("empty"));
        reasons << q(calls.file().filename().string() + ": " + calls.damage().problem());
    }
    set_plain_text(damaged_note, lines.join(QLatin1Char('\n')));
    // The reasons quote the file: shown as they are, never read as markup.
    damaged_note->setToolTip(plain_tool_tip(reasons.join(QLatin1Char('\n'))));
    damaged_note->setVisible(!lines.isEmpty());
}

// Creates the widgets first and connects them last, because the slots lead to refresh_watchlist,
// which reads the selector, the search field, the table and the badges together.
QWidget* WatchlistPage::_build_watchlist_tab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);

    auto* controls = new QFrame(tab);
    controls->setObjectName(QStringLiteral("Card"));
    // One line where the window is wide enough; otherwise the groups of controls continue on
    // further lines, so no button or field is squeezed under its text.
    auto* lines = new WrapRowLayout(controls, 8);
    lines->setContentsMargins(10, 9, 10, 9);
    auto* row = new QHBoxLayout();
    lines->add_layout(row);
    row->addWidget(new QLabel(QStringLiteral("Watchlist"), controls));
    group_box = new QComboBox(controls);
    row->addWidget(group_box);
    new_group_button = new QPushButton(QStringLiteral("+ New Group"), controls);
    delete_group_button = new QPushButton(QStringLiteral("Delete Group"), controls);
    row->addWidget(new_group_button);
    row->addWidget(delete_group_button);
    row->addSpacing(10);
    // The same variable now points to a second row; the wrapping layout treats each row as one
    // unit, so the symbol field stays beside its two buttons when the line breaks.
    row = new QHBoxLayout();
    lines->add_layout(row, 1);  // the symbol field takes a share of the line's spare width
    symbol_input = new QLineEdit(controls);
    symbol_input->setPlaceholderText(QStringLiteral("Add PSX symbol…"));
    fit_placeholder(symbol_input);
    row->addWidget(symbol_input, 1);
    add_button = new QPushButton(QStringLiteral("+ Add Stock"), controls);
    add_button->setObjectName(QStringLiteral("Primary"));
    row->addWidget(add_button);
    remove_button = new QPushButton(QStringLiteral("Remove Selected"), controls);
    row->addWidget(remove_button);
    lines->add_stretch();
    search_input = new QLineEdit(controls);
    search_input->setPlaceholderText(QStringLiteral("Search this watchlist…"));
    fit_placeholder(search_input);
    lines->add_widget(search_input, 1);
    layout->addWidget(controls);

    auto* summary = new QHBoxLayout;
    // Creates a badge, appends it to the summary line and returns it, so the order of the calls
    // below is the order on screen.
    auto badge = [&](const QString& text) {
        auto* label = new QLabel(text, tab);
        label->setObjectName(QStringLiteral("Badge"));
        summary->addWidget(label);
        return label;
    };
    count_badge = badge(QStringLiteral("0 stocks"));
    gainers_badge = badge(QStringLiteral("Gainers: 0"));
    losers_badge = badge(QStringLiteral("Losers: 0"));
    status_label = new QLabel(QStringLiteral("Waiting for live PSX market data"), tab);
    status_label->setObjectName(QStringLiteral("Muted"));
    summary->addWidget(status_label, 1);
    layout->addLayout(summary);

    const QStringList headers = group_calls::watch_headers();
    table = new QTableWidget(0, headers.size(), tab);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(32);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setToolTip(QStringLiteral(
        "Drag a column border to resize it; double-click the border to fit its contents"));
    const std::vector<int> widths = group_calls::watch_widths();
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
        table->setColumnWidth(column, widths[column]);
    }
    table->setSortingEnabled(true);
    new ColumnFit(table);
    new FrozenColumns(table, 1);
    TableToolkit::install(table, QStringLiteral("watchlist.stocks"), TableToolkitOptions(0));
    layout->addWidget(table, 1);

    connect(group_box, &QComboBox::currentIndexChanged, this, [this] { refresh_watchlist(); });
    connect(group_box, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    connect(search_input, &QLineEdit::textChanged, this, [this] { refresh_watchlist(); });
    connect(new_group_button, &QPushButton::clicked, this, &WatchlistPage::_new_group);
    connect(delete_group_button, &QPushButton::clicked, this, &WatchlistPage::_delete_group);
    connect(add_button, &QPushButton::clicked, this, &WatchlistPage::_add_symbol);
    connect(symbol_input, &QLineEdit::returnPressed, this, &WatchlistPage::_add_symbol);
    connect(remove_button, &QPushButton::clicked, this, &WatchlistPage::_remove_selected);
    // The symbol is read from column 0 of the clicked row, not looked up in the group by row
    // number: sorting and the search both make table rows differ from positions in the group.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item == nullptr)
            return;
        const QString symbol = item->text().trimmed().toUpper();
        if (!symbol.isEmpty())
            emit symbol_open_requested(symbol);
    });
    return tab;
}

// An empty frame is dropped, so the last known prices stay on screen. Otherwise _market has to be
// rebuilt before the two refreshes, which show what it holds.
void WatchlistPage::update_market(const MarketFrame& frame) {
    if (frame.empty())
        return;
    _market.rebuild(frame);
    refresh_watchlist();
    calls_tab->refresh_calls(true);
}

void WatchlistPage::set_replaying(bool replaying) {
    calls_tab->set_replaying(replaying);
}

// Does the same rebuild as update_market but leaves the watchlist table as it was drawn, and
// passes false to the calls tab. The table catches up at the next refresh_watchlist.
void WatchlistPage::monitor_calls(const MarketFrame& frame) {
    if (frame.empty())
        return;
    _market.rebuild(frame);
    calls_tab->refresh_calls(false);
}

QString WatchlistPage::current_group() const {
    return group_box->currentText();
}

// Returns a pointer into _groups, or null when no group matches the selector. Adding or erasing a
// group can invalidate it, so use it at once and don't keep it across such a change.
std::vector<std::string>* WatchlistPage::_selected_symbols() {
    const std::string name = current_group().toStdString();
    // The selector lists the groups in their stored order, so its index finds the group at once.
    const int index = group_box->currentIndex();
    // The name is compared as well as the index, so a selector that is briefly out of step with
    // _groups can't yield the wrong group; the search by name below then takes over.
    if (index >= 0 && index < static_cast<int>(_groups.size()) && _groups[index].first == name)
        return &_groups[index].second;
    for (auto& [group, symbols] : _groups) {
        if (group == name)
            return &symbols;
    }
    return nullptr;
}

// Redraws the table from the selected group, the search text and _market. All rows are made anew,
// so pointers to table items don't survive this call.
void WatchlistPage::refresh_watchlist() {
    // An empty list with static lifetime lets the reference below bind to either choice without
    // copying, and makes a missing group draw as an empty table.
    static const std::vector<std::string> none;
    const std::vector<std::string>* group = _selected_symbols();
    const std::vector<std::string>& symbols = group != nullptr ? *group : none;
    // The query is trimmed and upper-cased, then matched anywhere in the symbol: typing " bc "
    // becomes "BC" and keeps "ABC".
    const QString query = search_input->text().trimmed().toUpper();
    QStringList visible;
    for (const std::string& symbol : symbols) {
        const QString text = q(symbol);
        if (query.isEmpty() || text.contains(query))
            visible << text;
    }

    // Created before the rows are replaced, while the old selection can still be read; it is keyed
    // on column 0, the symbol, as row numbers may change.
    KeptSelection kept(table, 0);
    // Sorting must be off while cells are filled. With it on, setting a cell in the sorted column
    // could move the row at once, and its remaining cells would land in another row.
    table->setSortingEnabled(false);
    table->setRowCount(static_cast<int>(visible.size()));
    int available = 0, gainers = 0, losers = 0;
    for (int row = 0; row < visible.size(); ++row) {
        // Null when the market holds no such symbol. The row is still drawn through watch_cells,
        // but it adds nothing to the counts.
        const MarketRow* market_row = _market.find(visible[row]);
        if (market_row != nullptr) {
            ++available;
            const group_calls::WatchFigures f = group_calls::watch_figures(market_row);
            // A change of exactly zero counts neither as a gainer nor as a loser.
            if (f.percent > 0.0)
                ++gainers;
            if (f.percent < 0.0)
                ++losers;
        }
        const std::vector<group_calls::Cell> cells =
            group_calls::watch_cells(visible[row], market_row);
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const group_calls::Cell& cell = cells[column];
            auto* item = new SortableTableItem(cell.text, cell.sort);
            if (cell.right_aligned)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (cell.tone != group_calls::CellTone::plain) {
                set_signal_tone(item, signal_tone_of(cell.tone), _theme);
            }
            table->setItem(row, column, item);
        }
    }
    // Switching sorting on sorts the rows straight away, so the selection is restored only
    // afterwards, when they have their final places.
    table->setSortingEnabled(true);
    kept.restore();

    // This badge counts the whole group, the others just the rows the search lets through. With 5
    // symbols, 2 of them matching and one of those priced at +1.5 percent, the line reads "5
    // stocks", "Gainers: 1", "Losers: 0" and "Live prices available: 1/2".
    count_badge->setText(QString::number(symbols.size()) + QStringLiteral(" stocks"));
    gainers_badge->setText(QStringLiteral("Gainers: %1").arg(gainers));
    losers_badge->setText(QStringLiteral("Losers: %1").arg(losers));
    status_label->setText(
        QStringLiteral("Live prices available: %1/%2").arg(available).arg(visible.size()));
}

void WatchlistPage::_reload_groups(const QString& name) {
    // An empty name means keep the present group. Its text has to be read here, before the
    // selector is cleared below.
    const QString wanted = name.isEmpty() ? current_group() : name;
    {
        // Without the blocker, clearing and refilling would run refresh_watchlist and
        // state_changed on a half-filled selector. The single refresh after this block replaces
        // those.
        const QSignalBlocker blocker(group_box);
        group_box->clear();
        // One insertion of all names, not one model change per group.
        QStringList names;
        names.reserve(static_cast<qsizetype>(_groups.size()));
        for (const auto& group : _groups)
            names << q(group.first);
        group_box->addItems(names);
        const int index = group_box->findText(wanted, Qt::MatchExactly);
        // A group that is no longer listed falls back to the first one.
        group_box->setCurrentIndex(index >= 0 ? index : 0);
    }
    refresh_watchlist();
}

// Writes all groups. A failure is shown to the user and not passed on, so callers carry on with
// their redraw and _groups keeps the edit for the next save.
void WatchlistPage::_save_groups() {
    try {
        _store.save(_groups);
    } catch (const std::exception& error) {
        open_plain_message(
            this, QMessageBox::Warning, WATCHLIST_TITLE,
            QStringLiteral("The watchlists could not be saved: ") +
                QString::fromStdString(error.what()) +
                QStringLiteral("\nYour changes are kept and saved with the next change."));
    }
    // The first save over a damaged file has kept its copy.
    _show_damaged_files();
}

void WatchlistPage::_new_group() {
    auto* ask = new QInputDialog(this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(QStringLiteral("New Watchlist"));
    ask->setLabelText(QStringLiteral("Group name:"));
    // The dialog is opened without blocking, so the work is done here, when the user accepts a
    // name; cancelling never gets this far.
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& answer) {
        const QString name = answer.trimmed();
        if (name.isEmpty())
            return;
        const std::string key = name.toStdString();
        // Names are compared exactly, including case: "Banks" and "banks" count as two groups.
        const bool exists = std::any_of(_groups.begin(), _groups.end(),
                                        [&](const auto& group) { return group.first == key; });
        if (exists) {
            open_plain_message(this, QMessageBox::Information, WATCHLIST_TITLE,
                               QStringLiteral("That group already exists."));
            return;
        }
        _groups.emplace_back(key, std::vector<std::string>{});
        _save_groups();
        // Passing the name selects the new, still empty group.
        _reload_groups(name);
    });
    ask->open();
}

void WatchlistPage::_delete_group() {
    if (_groups.size() <= 1) {
        open_plain_message(this, QMessageBox::Information, WATCHLIST_TITLE,
                           QStringLiteral("Keep at least one watchlist group."));
        return;
    }
    // The name is kept, not a pointer or index, because the answer arrives later and _groups may
    // have changed by then.
    const QString name = current_group();
    QMessageBox* box =
        open_plain_message(this, QMessageBox::Question, QStringLiteral("Delete Watchlist"),
                           QStringLiteral("Delete the '%1' group?").arg(name), false);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, name](QAbstractButton* button) {
        if (box->standardButton(button) != QMessageBox::Yes)
            return;
        const std::string key = name.toStdString();
        const auto found = std::find_if(_groups.begin(), _groups.end(),
                                        [&](const auto& group) { return group.first == key; });
        // Both conditions are tested again at the time of the answer: the group may be gone, and
        // the last one must stay. This also ensures that front() below has an element.
        if (found == _groups.end() || _groups.size() <= 1)
            return;
        _groups.erase(found);
        _save_groups();
        _reload_groups(q(_groups.front().first));
    });
    box->open();
}

void WatchlistPage::_add_symbol() {
    // The field is cleared only on success, so a rejected symbol stays there to be corrected.
    if (add_to_group(current_group(), symbol_input->text()))
        symbol_input->clear();
}

// Adds a symbol to any group by name, not just the selected one. Returns false for blank text, an
// unknown group or a symbol the market doesn't list; true means the symbol is in the group,
// whether added now or earlier.
bool WatchlistPage::add_to_group(const QString& group_name, const QString& typed) {
    const QString symbol = typed.trimmed().toUpper();
    std::vector<std::string>* group = nullptr;
    if (group_name == current_group()) {
        group = _selected_symbols();
    } else {
        const std::string name = group_name.toStdString();
        for (auto& [each, symbols] : _groups) {
            if (each == name) {
                group = &symbols;
                break;
            }
        }
    }
    if (symbol.isEmpty() || group == nullptr)
        return false;
    // The check needs market data: before the first frame _market is empty and any symbol is
    // accepted.
    if (!_market.empty() && _market.find(symbol) == nullptr) {
        open_plain_message(this, QMessageBox::Warning, QStringLiteral("Unknown PSX Symbol"),
                           symbol + QStringLiteral(" is not in the current PSX market list."));
        return false;
    }
    const std::string key = symbol.toStdString();
    // A symbol already in the group is neither added twice nor saved again.
    if (std::find(group->begin(), group->end(), key) == group->end()) {
        group->push_back(key);
        _save_groups();
    }
    refresh_watchlist();
    return true;
}

void WatchlistPage::_remove_selected() {
    std::vector<std::string>* group = _selected_symbols();
    if (group == nullptr)
        return;
    // The selection lists cells, so a selected row turns up once per column; the set reduces that
    // to one entry per symbol. It holds copies of the texts, which outlast the items that the
    // refresh replaces.
    QSet<QString> chosen;
    for (const QTableWidgetItem* item : table->selectedItems()) {
        const QTableWidgetItem* first = table->item(item->row(), 0);
        if (first != nullptr)
            chosen.insert(first->text());
    }
    if (chosen.isEmpty())
        return;
    std::erase_if(*group, [&](const std::string& symbol) { return chosen.contains(q(symbol)); });
    _save_groups();
    refresh_watchlist();
}

void WatchlistPage::apply_theme(const Theme& theme) {
    _theme = theme;
    // Recolours the existing cells without a redraw, so rows and selection stay put. The stored
    // theme serves the cells made by later refreshes.
    recolour_signal_tones(table, _theme);
    calls_tab->apply_theme(_theme);
}

// ---- what the window asks every page ------------------------------------------------------

QString WatchlistPage::selected_symbol() const {
    // Answers from the watchlist table, whichever tab is in front.
    return selected_table_symbol(table, 0);
}

// ---- what the page keeps across runs ------------------------------------------------------

void WatchlistPage::save_state(AppSettings& settings) const {
    nlohmann::ordered_json filters = nlohmann::ordered_json::object();
    // Group and tab are stored by their text, not their index, so a saved group can still be found
    // after others were added or deleted. Changing a tab's title changes what is stored here.
    filters["group"] = group_box->currentText().toStdString();
    filters["tab"] = tabs->tabText(tabs->currentIndex()).toStdString();
    settings.set_page_filters("watchlist", filters);
}

void WatchlistPage::restore_state(const AppSettings& settings) {
    const nlohmann::ordered_json saved = settings.page_filters("watchlist");
    // A key that was never saved reaches the helpers as a null value.
    restore_choice(group_box, saved.value("group", nlohmann::ordered_json()), 0);
    restore_tab(tabs, saved.value("tab", nlohmann::ordered_json()));
}
