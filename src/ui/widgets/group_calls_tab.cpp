/*
 * Shows the stored group calls in a table valued against the latest market prices, and carries out
 * the user's changes to them. No list of calls is held between passes: refresh_calls loads it from
 * the store, folds in peaks left from failed saves, evaluates each call, saves if a peak rose and
 * hands calls and evaluations to _draw. The actions on an existing call start from the id kept on
 * the selected row, read that call again through _selected_call, write through _store_change and
 * then refresh with a redraw. Market prices come from MarketMap, whose keys are trimmed upper-case
 * symbols, so symbols are normalised the same way before each lookup.
 */
#include "group_calls_tab.h"

#include "analysis/dashboard_rules.h"
#include "column_fit.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "frozen_columns.h"
#include "ui/dialogs/group_call_dialogs.h"
#include "ui/plain_text.h"
#include "ui/widgets/sortable_table_item.h"
#include "wrap_row_layout.h"

#include <QAbstractButton>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

using nlohmann::ordered_json;
using namespace group_calls;

namespace {
// The item data role under which a row's column 0 carries its call id. _draw writes it;
// selected_call_id and select_call read it, so the three must agree on both role and column.
constexpr int ID_ROLE = Qt::UserRole + 1;
const QString CALLS_TITLE = QStringLiteral("Group Calls");
const QString SELECT_FIRST = QStringLiteral("Select a call first.");

std::string text(const QString& value) {
    return value.toStdString();
}

// Year first and zero-padded, so stored dates order correctly even when compared as text. An
// invalid date gives an empty string.
std::string form_date(const CallForm& form) {
    return text(form.call_date.toString(QStringLiteral("yyyy-MM-dd")));
}

// What the call form sets on a call, new or edited: the symbol, the date, the levels, the note.
ordered_json call_fields(const CallForm& form, const QString& symbol) {
    // TARGET and TARGET1 both take tp1, so the two keys cannot drift apart when a form is saved.
    // Peak, entries and status are left out because edits send this same object as their changes.
    return {{call_keys::SYMBOL, text(symbol)},
            {call_keys::CALL_DATE, form_date(form)},
            {call_keys::ENTRY_LOW, form.entry_low},
            {call_keys::ENTRY_HIGH, form.entry_high},
            {call_keys::TARGET, form.tp1},
            {call_keys::TARGET1, form.tp1},
            {call_keys::TARGET2, form.tp2},
            {call_keys::STOP, form.stop},
            {call_keys::NOTE, text(form.note.trimmed())}};
}
}  // namespace

// ---- market ------------------------------------------------------------------------------

void MarketMap::rebuild(const MarketFrame& frame) {
    // The index holds positions in this copy, not in the caller's frame, so lookups stay valid
    // after the caller's frame is gone. Pointers handed out earlier by find do not survive this
    // assignment.
    _rows = frame;
    _index.clear();
    _current.clear();
    _index.reserve(static_cast<qsizetype>(frame.size()));
    _current.reserve(static_cast<qsizetype>(frame.size()));
    for (int i = 0; i < static_cast<int>(_rows.size()); ++i) {
        const QString symbol = text_of(_rows[i], fields::SYMBOL).trimmed().toUpper();
        if (symbol.isEmpty())
            continue;
        // Inserting an existing key replaces its value in both hashes. With "abc " in row 0 and
        // "ABC" in row 3, the key "ABC" ends up with index 3 and the price of row 3.
        _index.insert(symbol, i);
        _current.insert(symbol, number_of(_rows[i], fields::CURRENT));
    }
}

// Matches the key exactly, so the caller must pass the symbol trimmed and in upper case: "abc"
// does not find "ABC". The pointer refers into _rows and is good until the next rebuild; it is
// null for an unknown symbol.
const MarketRow* MarketMap::find(const QString& symbol) const {
    const auto found = _index.constFind(symbol);
    return found == _index.constEnd() ? nullptr : &_rows[*found];
}

// Gives 0.0 both for an unknown symbol and for a row whose price reads as 0, so callers must take
// 0 as "no live price".
double MarketMap::current(const QString& symbol) const {
    return _current.value(symbol, 0.0);
}

// ---- tab ---------------------------------------------------------------------------------

GroupCallsTab::GroupCallsTab(const MarketMap& market, std::filesystem::path calls_file,
                             QWidget* parent)
    : QWidget(parent), _market(market), _store(std::move(calls_file)) {
    auto* layout = new QVBoxLayout(this);
    // The heading and the buttons on one line where the width allows; buttons that do not fit
    // go on to further lines at the right, never over the heading.
    auto* tools = new WrapRowLayout(nullptr, 6);
    tools->set_right_aligned(true);
    auto* heading = new QLabel(
        QStringLiteral(
            "Group Calls Intelligence • planned risk, live results and reusable winners"),
        this);
    heading->setObjectName(QStringLiteral("SectionTitle"));
    tools->addWidget(heading);
    tools->add_stretch();
    // Creates a button and appends it to the tool row at once, so the order of the calls below is
    // the order on screen.
    auto button = [&](const QString& label) {
        auto* b = new QPushButton(label, this);
        tools->addWidget(b);
        return b;
    };
    add_button = button(QStringLiteral("+ Add Group Call"));
    add_button->setObjectName(QStringLiteral("Primary"));
    edit_button = button(QStringLiteral("✎ Edit Selected"));
    entry_button = button(QStringLiteral("+ Add Entry / Average"));
    history_button = button(QStringLiteral("Entry History"));
    continue_button = button(QStringLiteral("Continue Selected"));
    close_button = button(QStringLiteral("Close Selected"));
    delete_button = button(QStringLiteral("Delete Selected"));
    layout->addLayout(tools);

    summary_label = new QLabel(QStringLiteral("No calls recorded"), this);
    summary_label->setObjectName(QStringLiteral("Muted"));
    layout->addWidget(summary_label);

    const QStringList headers = call_headers();
    table = new QTableWidget(0, headers.size(), this);
    table->setHorizontalHeaderLabels(headers);
    // The cells are a rendering of the stored calls and are rebuilt by each draw, so changes go
    // through the dialogs and the store instead.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // selected_call_id takes the row of the first selected item as the selection, which relies on
    // a single row being selected at a time.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    const std::vector<int> widths = call_widths();
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
        table->setColumnWidth(column, widths[column]);
    }
    table->setSortingEnabled(true);
    // Date and Symbol stay in view while the wide table scrolls sideways.
    new FrozenColumns(table, 2);
    // Headings whole at the bold heading font.
    new ColumnFit(table);
    layout->addWidget(table, 1);

    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // Column 1 holds the symbol. It is read from the shown row, so it is right under whatever
        // sort is active.
        const QTableWidgetItem* item = table->item(row, 1);
        if (item == nullptr)
            return;
        const QString symbol = item->text().trimmed().toUpper();
        if (!symbol.isEmpty())
            emit symbol_open_requested(symbol);
    });
    connect(add_button, &QPushButton::clicked, this, &GroupCallsTab::_add_call);
    connect(edit_button, &QPushButton::clicked, this, &GroupCallsTab::_edit_call);
    connect(entry_button, &QPushButton::clicked, this, &GroupCallsTab::_add_entry);
    connect(history_button, &QPushButton::clicked, this, &GroupCallsTab::_entry_history);
    connect(continue_button, &QPushButton::clicked, this, &GroupCallsTab::_continue_call);
    connect(close_button, &QPushButton::clicked, this, &GroupCallsTab::_close_call);
    connect(delete_button, &QPushButton::clicked, this, &GroupCallsTab::_delete_call);
}

// Merges the peaks kept from failed saves into freshly loaded calls, and rebuilds the kept set as
// it goes. With a kept peak of 120, a file value of 115 is raised to 120 and the entry stays; a
// file value of 125 is left alone and the entry is dropped. The result tells refresh_calls that a
// save is due even if no peak rises in this pass.
bool GroupCallsTab::_restore_unsaved_peaks(std::vector<GroupCall>& calls) {
    if (_unsaved_peaks.empty())
        return false;
    bool raised = false;
    std::unordered_map<std::string, double> still;
    for (GroupCall& call : calls) {
        const auto found = _unsaved_peaks.find(call_id_of(call));
        if (found == _unsaved_peaks.end())
            continue;
        // A peak only rises: one the file already holds (or beats) is not written again.
        if (found->second > number_of(call, call_keys::PEAK_PRICE)) {
            call[call_keys::PEAK_PRICE] = found->second;
            // Still kept although it is now in `calls`: that list is a local copy until a save
            // succeeds.
            still.insert(*found);
            raised = true;
        }
    }
    // Peaks of calls deleted meanwhile go with them.
    _unsaved_peaks = std::move(still);
    return raised;
}

// Runs in a fixed order: load, restore kept peaks, evaluate, save, draw, announce damage.
// Restoring comes before evaluating so that each call is judged against its highest known peak
// rather than the older one in the file.
void GroupCallsTab::refresh_calls(bool render) {
    std::vector<GroupCall> calls = _store.load();
    bool peak_changed = _restore_unsaved_peaks(calls);
    const QDate today = clock_now::local().date();
    std::vector<CallEvaluation> evaluations;
    evaluations.reserve(calls.size());
    // A replayed day is shown against the calls but changes nothing: no peak is kept or saved,
    // no alert is raised and the alert memory stays as the live market left it.
    group_calls::CallMemory replay_memory = _replaying ? _memory : group_calls::CallMemory();
    group_calls::CallMemory& memory = _replaying ? replay_memory : _memory;
    // Restored peaks stay in the local list for this pass's evaluation and drawing. They also
    // remain in _unsaved_peaks, so the next live pass still writes them.
    if (_replaying)
        peak_changed = false;
    for (GroupCall& call : calls) {
        const QString symbol = text_of(call, call_keys::SYMBOL).trimmed().toUpper();
        CallEvaluation evaluation = evaluate_call(call, _market.current(symbol), today, memory);
        if (_replaying) {
            // Pushed in the replay branch too: _draw pairs calls and evaluations by position, so
            // each call needs exactly one entry, in the same order.
            evaluations.push_back(std::move(evaluation));
            continue;
        }
        if (evaluation.peak_changed) {
            peak_changed = true;
            // Recorded before the save is tried, so a save that throws loses nothing. The new peak
            // is read back from the call itself.
            _unsaved_peaks[call_id_of(call)] = number_of(call, call_keys::PEAK_PRICE);
        }
        for (const CallAlert& alert : evaluation.alerts) {
            emit call_alert_generated(alert.category, alert.message);
        }
        evaluations.push_back(std::move(evaluation));
    }
    if (peak_changed) {
        try {
            // Writes the whole list once, after the loop, however many peaks rose.
            _store.save(calls);
            // Reached only when save did not throw; clearing any earlier would drop peaks the file
            // does not hold yet.
            _unsaved_peaks.clear();
            // Forgetting the reason after a success means the same failure is logged again if it
            // comes back later.
            _last_save_problem.clear();
        } catch (const std::exception& error) {
            // The peaks stay in _unsaved_peaks: the file still holds the old ones, and the price
            // may have fallen back by the next pass. Every refresh tries again; the log gets one
            // entry per reason, not one per refresh.
            if (_last_save_problem != error.what()) {
                _last_save_problem = error.what();
                append_error_log("Group Calls save", _last_save_problem);
            }
        }
    }
    if (render)
        _draw(calls, evaluations);
    // Comes last so that it reports the state after both the load and any save of this pass.
    _announce_damage();
}

// Compares the damage reason plus the path of the copy, if there is one, with what was last
// announced. A copy appearing later for the same reason changes the string and is announced again,
// as is a return to an earlier state.
void GroupCallsTab::_announce_damage() {
    const DamagedFileGuard& damage = _store.damage();
    std::string now = damage.problem();
    if (damage.copy())
        now += "\n" + damage.copy()->string();
    if (now == _announced_damage)
        return;
    // Stored before the signal goes out, so a slot that starts another pass finds the state
    // already announced and does not set off a second signal.
    _announced_damage = std::move(now);
    emit damaged_file_changed();
}

// Rebuilds the cells from two lists that must match index by index. The selection is remembered as
// an id because filling and sorting can put the same call on another row.
void GroupCallsTab::_draw(const std::vector<GroupCall>& calls,
                          const std::vector<CallEvaluation>& evaluations) {
    const std::string selected = selected_call_id();
    // Sorting must be off while filling: with it on, setting an item in the sort column can move
    // the row at once, and the remaining cells would land in another call's row.
    table->setSortingEnabled(false);
    table->setRowCount(static_cast<int>(calls.size()));
    for (int row = 0; row < static_cast<int>(calls.size()); ++row) {
        const std::vector<Cell> cells = call_cells(calls[row], evaluations[row]);
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const Cell& cell = cells[column];
            auto* item = new SortableTableItem(cell.text, cell.sort);
            if (cell.right_aligned)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (cell.tone != CellTone::plain)
                set_signal_tone(item, signal_tone_of(cell.tone), _theme);
            // Stored on the item rather than looked up by row number, since items move with their
            // row when the user sorts.
            if (column == 0)
                item->setData(ID_ROLE, QString::fromStdString(call_id_of(calls[row])));
            // The table takes ownership of the item and deletes the one it replaces.
            table->setItem(row, column, item);
        }
    }
    // Turning sorting back on re-sorts by the column and direction of the header's indicator, so
    // the selection is restored after it.
    table->setSortingEnabled(true);
    if (!selected.empty())
        select_call(selected);
    set_plain_text(summary_label, call_summary(evaluations));
}

// Finds the selected row, then reads the id from its column 0 item, whichever cell was clicked.
// The result is empty with no selection or no such item.
std::string GroupCallsTab::selected_call_id() const {
    const QList<QTableWidgetItem*> items = table->selectedItems();
    if (items.isEmpty())
        return {};
    const QTableWidgetItem* first = table->item(items.first()->row(), 0);
    return first == nullptr ? std::string() : first->data(ID_ROLE).toString().toStdString();
}

// Searches the rows by id, because a call's row depends on the current sort. If no row matches,
// the selection stays as it was.
void GroupCallsTab::select_call(const std::string& call_id) {
    const QString id = QString::fromStdString(call_id);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item != nullptr && item->data(ID_ROLE).toString() == id) {
            table->selectRow(row);
            return;
        }
    }
}

void GroupCallsTab::_warn(const QString& title, const QString& message, QWidget* over) {
    open_plain_message(over != nullptr ? over : this, QMessageBox::Warning, title, message);
}

// Turns a throwing store operation into a yes or no for the dialogs. It catches what derives from
// std::exception and does not refresh, so callers refresh themselves after true.
template <class Change>
bool GroupCallsTab::_store_change(Change&& change, QWidget* over) {
    try {
        change();
        return true;
    } catch (const std::exception& error) {
        _warn(CALLS_TITLE,
              QStringLiteral("The group calls could not be saved: ") +
                  QString::fromStdString(error.what()),
              over);
        return false;
    }
}

GroupCall GroupCallsTab::_selected_call(const QString& title) {
    const std::string id = selected_call_id();
    // A default GroupCall is JSON null, so one is_object test covers both no selection and a row
    // whose call can no longer be found in the store.
    GroupCall call = id.empty() ? GroupCall() : _store.find(id);
    if (!call.is_object()) {
        open_plain_message(this, QMessageBox::Information, title, SELECT_FIRST);
        // Becomes a JSON null, which callers test with is_null before using any field.
        return nullptr;
    }
    return call;
}

// open() returns at once, so the save check runs later, each time the form is submitted. The
// dialog deletes itself on closing, which is why nothing here keeps or frees it.
void GroupCallsTab::_add_call() {
    auto* dialog = new CallDialog(QStringLiteral("Add Group Call"), true, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_save_check(
        [this, dialog](const CallForm& form) { return _save_new_call(form, dialog); });
    dialog->open();
}

bool GroupCallsTab::_save_new_call(const CallForm& form, QWidget* dialog) {
    const QString symbol = form.symbol.trimmed().toUpper();
    if (!call_levels_valid(symbol, form.entry_low, form.entry_high, form.tp1, form.tp2,
                           form.stop)) {
        _warn(QStringLiteral("Invalid Group Call"),
              QStringLiteral("Use this order: Stop Loss < Entry From ≤ Entry To < TP1 < TP2."),
              dialog);
        return false;
    }
    // True when exactly one of the two is positive. Quantity 10 with price 0 is refused, while 0
    // and 0 passes and gives a call without entries.
    if ((form.initial_quantity > 0.0) != (form.initial_price > 0.0)) {
        _warn(QStringLiteral("Initial Position"),
              QStringLiteral(
                  "Enter both Initial Quantity and Initial Buy Price, or leave both zero."),
              dialog);
        return false;
    }
    ordered_json entries = ordered_json::array();
    if (form.initial_quantity > 0.0) {
        entries.push_back({{call_keys::ENTRY_DATE, form_date(form)},
                           {call_keys::ENTRY_QUANTITY, form.initial_quantity},
                           {call_keys::ENTRY_PRICE, form.initial_price},
                           {call_keys::ENTRY_NOTE, "Initial entry"}});
    }
    GroupCall call = call_fields(form, symbol);
    // Peak and entries are set here because call_fields does not supply them.
    call[call_keys::PEAK_PRICE] = 0.0;
    call[call_keys::ENTRIES] = std::move(entries);
    std::string id;
    // `id` is filled in by the lambda and means something only when the change succeeded.
    if (!_store_change([&] { id = _store.add(call); }, dialog))
        return false;
    refresh_calls(true);
    // Must follow the refresh: the new call has no row before it, and the redraw puts back the
    // previous selection.
    select_call(id);
    return true;
}

void GroupCallsTab::_edit_call() {
    const GroupCall call = _selected_call(CALLS_TITLE);
    if (call.is_null())
        return;
    // Copied into the save check below, since this function has returned by the time the form is
    // submitted and the selected row may have changed by then.
    const std::string id = call_id_of(call);
    auto* dialog = new CallDialog(QStringLiteral("Edit Group Call"), false, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->fill(call);
    dialog->set_save_check([this, dialog, id](const CallForm& form) {
        const QString symbol = form.symbol.trimmed().toUpper();
        if (!call_levels_valid(symbol, form.entry_low, form.entry_high, form.tp1, form.tp2,
                               form.stop)) {
            _warn(QStringLiteral("Invalid Group Call"),
                  QStringLiteral("Use: Stop Loss < Entry From ≤ Entry To < TP1 < TP2."), dialog);
            return false;
        }
        const ordered_json changes = call_fields(form, symbol);
        if (!_store_change([&] { _store.update(id, changes); }, dialog))
            return false;
        refresh_calls(true);
        return true;
    });
    dialog->open();
}

void GroupCallsTab::_add_entry() {
    const GroupCall call = _selected_call(CALLS_TITLE);
    if (call.is_null())
        return;
    const std::string id = call_id_of(call);
    auto* dialog = new EntryDialog(QStringLiteral("Add Entry / Average"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_save_check([this, dialog, id](const EntryForm& form) {
        if (form.quantity <= 0.0 || form.price <= 0.0) {
            _warn(QStringLiteral("Invalid Entry"),
                  QStringLiteral("Quantity and buy price must be greater than zero."), dialog);
            return false;
        }
        // Read again: the call may have changed while the form was open.
        const GroupCall fresh = _store.find(id);
        // The call was removed while the form was open, so there is nothing to add to; true lets
        // the form close without writing.
        if (!fresh.is_object())
            return true;
        // The update sends the complete entry list, so the new record is appended to the entries
        // stored now. A missing or non-array value counts as an empty list.
        const auto found = fresh.find(call_keys::ENTRIES);
        ordered_json entries =
            found != fresh.end() && found->is_array() ? *found : ordered_json::array();
        entries.push_back(entry_record(form));
        if (!_store_change([&] { _store.update(id, {{call_keys::ENTRIES, entries}}); }, dialog))
            return false;
        refresh_calls(true);
        return true;
    });
    dialog->open();
}

void GroupCallsTab::_entry_history() {
    const GroupCall call = _selected_call(QStringLiteral("Entry History"));
    if (call.is_null())
        return;
    auto* dialog = new EntryHistoryDialog(
        _store, call_id_of(call), text_of(call, call_keys::SYMBOL).trimmed().toUpper(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The history dialog works on the store directly, so the table learns of its changes through
    // this signal.
    connect(dialog, &EntryHistoryDialog::entries_changed, this, [this] { refresh_calls(true); });
    dialog->open();
}

void GroupCallsTab::_close_call() {
    const GroupCall call = _selected_call(CALLS_TITLE);
    if (call.is_null())
        return;
    const std::string id = call_id_of(call);
    const QString symbol = text_of(call, call_keys::SYMBOL).trimmed().toUpper();
    const double current = _market.current(symbol);
    // With a live price the call is closed at that price straight away, without a question.
    if (current > 0.0) {
        _store_close(id, current);
        return;
    }
    // Without a live price the result is the user's to give: a guessed close price would
    // invent a result and arm the re-entry watch of a call that may have lost.
    auto* ask = new QInputDialog(this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setInputMode(QInputDialog::DoubleInput);
    ask->setWindowTitle(QStringLiteral("Close Group Call"));
    ask->setLabelText(QStringLiteral("No live price for %1. Close price:").arg(symbol));
    // Plain text keeps a symbol containing markup characters from being rendered as rich text.
    // This has to come after setLabelText, as only labels that exist by then are found.
    for (QLabel* label : ask->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Range and decimals come before the value, because a spin box clamps and rounds what it is
    // given. With its default two decimals, 12.3456 would be held as 12.35, and anything above the
    // default maximum of 99.99 would be cut to it.
    ask->setDoubleRange(0.0, 1'000'000.0);
    ask->setDoubleDecimals(4);
    ask->setDoubleValue(number_of(call, call_keys::ENTRY_HIGH));
    connect(ask, &QInputDialog::doubleValueSelected, this, [this, id](double price) {
        // The range allows 0, which stands for no price: accepting it leaves the call open and
        // unchanged.
        if (price > 0.0)
            _store_close(id, price);
    });
    ask->open();
}

// Status, time, price and the cleared re-entry flag go in one update, so a call is not stored as
// closed without its close price. Clearing the flag lets a re-entry be announced again after this
// close.
void GroupCallsTab::_store_close(const std::string& call_id, double close_price) {
    const ordered_json changes{
        {call_keys::STATUS, CALL_STATUS_CLOSED},
        {call_keys::CLOSED_AT,
         text(clock_now::local().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))},
        {call_keys::CLOSE_PRICE, close_price},
        {call_keys::REENTRY_ALERTED, false}};
    if (!_store_change([&] { _store.update(call_id, changes); }))
        return;
    refresh_calls(true);
}

void GroupCallsTab::_continue_call() {
    const GroupCall call = _selected_call(CALLS_TITLE);
    if (call.is_null())
        return;
    // Undoes the close by resetting the status and blanking the close time and price. Entries,
    // levels and peak are not among the changes.
    const ordered_json changes{{call_keys::STATUS, CALL_STATUS_ACTIVE},
                               {call_keys::CLOSED_AT, ""},
                               {call_keys::CLOSE_PRICE, 0.0}};
    if (!_store_change([&] { _store.update(call_id_of(call), changes); }))
        return;
    refresh_calls(true);
}

void GroupCallsTab::_delete_call() {
    const GroupCall call = _selected_call(CALLS_TITLE);
    if (call.is_null())
        return;
    const std::string id = call_id_of(call);
    const QString symbol = text_of(call, call_keys::SYMBOL).trimmed().toUpper();
    // The last argument is false and the box is opened further down, so its buttons and handler
    // are in place before it shows.
    QMessageBox* box = open_plain_message(
        this, QMessageBox::Question, QStringLiteral("Delete Group Call"),
        QStringLiteral("Permanently delete %1 and all its entries?").arg(symbol), false);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Works on the captured id, not the current selection, so the call named in the question is
    // the one removed even if the table was redrawn meanwhile.
    connect(box, &QMessageBox::buttonClicked, this, [this, box, id](QAbstractButton* button) {
        if (box->standardButton(button) != QMessageBox::Yes)
            return;
        if (!_store_change([&] { _store.remove(id); }))
            return;
        refresh_calls(true);
    });
    box->open();
}

// The stored theme colours the cells of later draws; those already shown are recoloured in place,
// without reading the calls again.
void GroupCallsTab::apply_theme(const Theme& theme) {
    _theme = theme;
    recolour_signal_tones(table, _theme);
}
