/*
 * Gathers group calls and position entries through modal forms and keeps the entry list of one
 * call editable. The two form dialogs only hold input: form() copies the widgets into a plain
 * struct, and accept() passes that struct to an optional check which can hold the dialog open. The
 * history dialog is the part that writes: it loads the entries from the store, changes a copy of
 * the whole array, saves it, and then reloads and emits entries_changed. A failed save skips those
 * last two steps, so the table keeps showing what was loaded before.
 */
#include "group_call_dialogs.h"

#include "analysis/dashboard_rules.h"
#include "analysis/group_calls.h"
#include "core/clock.h"
#include "ui/plain_text.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

using dashboard_rules::fixed;
using dashboard_rules::grouped;
using nlohmann::ordered_json;

namespace {

// The range and decimals also bind values set by code: setValue() clamps and rounds. With 4
// decimals a stored 12.34567 shows as 12.3457, a negative number shows as 0, and form() then
// returns the shown value.
QDoubleSpinBox* number_box(double maximum, int decimals, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.0, maximum);
    box->setDecimals(decimals);
    box->setGroupSeparatorShown(true);
    return box;
}

// Starts at today and allows no later day. The maximum also bounds setDate(), so a stored date in
// the future would show as today.
QDateEdit* date_box(QWidget* parent) {
    auto* box = new QDateEdit(clock_now::local().date(), parent);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    box->setMaximumDate(clock_now::local().date());
    return box;
}

// QDialog::accept is virtual, so connecting the base method still reaches the accept() overrides
// below, and with them their checks. Call this last, as the buttons become the form's bottom row.
void add_buttons(QDialog* dialog, QFormLayout* form) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
}

// Text that is no valid date leaves the edit as it was, which for the dialogs here means today.
void fill_date(QDateEdit* edit, const QString& text) {
    const QDate date = stored_date(text);
    if (date.isValid())
        edit->setDate(date);
}

}  // namespace

// Gives an invalid QDate for anything but a full ten-character date, so callers test isValid().
// Surrounding blanks are allowed: " 2024-03-05 " passes, while "2024-3-05", a date with a time
// after it and "2024-02-30" do not.
QDate stored_date(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 10)
        return {};
    return QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
}

CallDialog::CallDialog(const QString& title, bool adding, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    symbol_edit = new QLineEdit(this);
    date_edit = date_box(this);
    low_box = number_box(1'000'000, 4, this);
    high_box = number_box(1'000'000, 4, this);
    tp1_box = number_box(1'000'000, 4, this);
    tp1_box->setToolTip(
        QStringLiteral("First profit target: consider partial profit or protect the call"));
    tp2_box = number_box(1'000'000, 4, this);
    tp2_box->setToolTip(QStringLiteral("Second and final profit target"));
    stop_box = number_box(1'000'000, 4, this);
    stop_box->setToolTip(QStringLiteral("Single stop loss / final invalidation level"));
    note_edit = new QLineEdit(this);
    form->addRow(QStringLiteral("Symbol"), symbol_edit);
    form->addRow(QStringLiteral("Call Date"), date_edit);
    form->addRow(QStringLiteral("Entry From"), low_box);
    form->addRow(QStringLiteral("Entry To"), high_box);
    form->addRow(QStringLiteral("TP1 — First Target"), tp1_box);
    form->addRow(QStringLiteral("TP2 — Final Target"), tp2_box);
    form->addRow(QStringLiteral("Stop Loss"), stop_box);
    form->addRow(QStringLiteral("Reason / Note"), note_edit);
    // These two boxes are built just for a new call. form() tells by their null pointers that the
    // rows are absent, so code using them has to test first.
    if (adding) {
        quantity_box = number_box(1'000'000'000, 2, this);
        price_box = number_box(1'000'000, 4, this);
        form->addRow(QStringLiteral("Initial Quantity (optional)"), quantity_box);
        form->addRow(QStringLiteral("Initial Buy Price"), price_box);
    }
    add_buttons(this, form);
}

// Both targets and the stop come from call_figures() instead of straight from the record; its
// other results are not used here. The initial quantity and price are left untouched.
void CallDialog::fill(const GroupCall& call) {
    using group_calls::number_of;
    using group_calls::text_of;
    const group_calls::CallFigures f = group_calls::call_figures(call, 0.0, QDate());
    symbol_edit->setText(text_of(call, call_keys::SYMBOL));
    fill_date(date_edit, text_of(call, call_keys::CALL_DATE));
    low_box->setValue(number_of(call, call_keys::ENTRY_LOW));
    high_box->setValue(number_of(call, call_keys::ENTRY_HIGH));
    tp1_box->setValue(f.tp1);
    tp2_box->setValue(f.tp2);
    stop_box->setValue(f.stop);
    note_edit->setText(text_of(call, call_keys::NOTE));
}

// Texts are handed over as typed, without trimming. Without the initial boxes, the two initial
// fields keep the defaults of CallForm.
CallForm CallDialog::form() const {
    CallForm f;
    f.symbol = symbol_edit->text();
    f.call_date = date_edit->date();
    f.entry_low = low_box->value();
    f.entry_high = high_box->value();
    f.tp1 = tp1_box->value();
    f.tp2 = tp2_box->value();
    f.stop = stop_box->value();
    f.note = note_edit->text();
    if (quantity_box != nullptr)
        f.initial_quantity = quantity_box->value();
    if (price_box != nullptr)
        f.initial_price = price_box->value();
    return f;
}

// A check that returns false keeps the dialog open with its input intact. Nothing is shown from
// here, so telling the user why is up to the check. With no check set, the dialog simply closes as
// accepted.
void CallDialog::accept() {
    if (_check && !_check(form()))
        return;
    QDialog::accept();
}

// The entry is read during construction and the pointer is not kept, so a caller may pass a local
// record. A null entry leaves today's date, zero numbers and an empty note.
EntryDialog::EntryDialog(const QString& title, QWidget* parent, const ordered_json* entry)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    date_edit = date_box(this);
    quantity_box = number_box(1'000'000'000, 2, this);
    price_box = number_box(1'000'000, 4, this);
    note_edit = new QLineEdit(this);
    form->addRow(QStringLiteral("Buy Date"), date_edit);
    form->addRow(QStringLiteral("Quantity"), quantity_box);
    form->addRow(QStringLiteral("Buy Price"), price_box);
    form->addRow(QStringLiteral("Note"), note_edit);
    add_buttons(this, form);
    if (entry != nullptr) {
        fill_date(date_edit, group_calls::text_of(*entry, call_keys::ENTRY_DATE));
        quantity_box->setValue(group_calls::number_of(*entry, call_keys::ENTRY_QUANTITY));
        price_box->setValue(group_calls::number_of(*entry, call_keys::ENTRY_PRICE));
        note_edit->setText(group_calls::text_of(*entry, call_keys::ENTRY_NOTE));
    }
}

EntryForm EntryDialog::form() const {
    // The order has to match the fields of EntryForm: quantity and price are both doubles, so
    // swapping them would still compile.
    return {date_edit->date(), quantity_box->value(), price_box->value(), note_edit->text()};
}

void EntryDialog::accept() {
    if (_check && !_check(form()))
        return;
    QDialog::accept();
}

// Builds a complete entry that replaces the old object instead of merging into it. The date is
// written in the format stored_date() reads back, and the note is trimmed here, not in form().
ordered_json entry_record(const EntryForm& form) {
    return ordered_json{
        {call_keys::ENTRY_DATE, form.date.toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
        {call_keys::ENTRY_QUANTITY, form.quantity},
        {call_keys::ENTRY_PRICE, form.price},
        {call_keys::ENTRY_NOTE, form.note.trimmed().toStdString()}};
}

EntryHistoryDialog::EntryHistoryDialog(GroupCallsStore& store, const std::string& call_id,
                                       const QString& symbol, QWidget* parent)
    : QDialog(parent), _store(store), _call_id(call_id) {
    setWindowTitle(symbol + QStringLiteral(" — Position Entry History"));
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);
    table = new QTableWidget(0, 5, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Quantity"),
                                      QStringLiteral("Buy Price"), QStringLiteral("Value"),
                                      QStringLiteral("Note")});
    // Whole-row, single selection is what _selected_entry() relies on, since isRowSelected() needs
    // every cell of the row selected. Cells are not editable because they are formatted text;
    // changes go through the entry form.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    layout->addWidget(table);

    auto* row = new QHBoxLayout;
    edit_button = new QPushButton(QStringLiteral("✎ Edit Entry"), this);
    delete_button = new QPushButton(QStringLiteral("Delete Entry"), this);
    close_button = new QPushButton(QStringLiteral("Close"), this);
    row->addWidget(edit_button);
    row->addWidget(delete_button);
    row->addStretch(1);
    row->addWidget(close_button);
    layout->addLayout(row);
    connect(edit_button, &QPushButton::clicked, this, &EntryHistoryDialog::_edit_entry);
    connect(delete_button, &QPushButton::clicked, this, &EntryHistoryDialog::_delete_entry);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

// Reads the call afresh by its id, so it also picks up changes made elsewhere. A missing call, or
// one without an entries array, gives an empty table.
void EntryHistoryDialog::reload() {
    const ordered_json call = _store.find(_call_id);
    const auto found = call.is_object() ? call.find(call_keys::ENTRIES) : call.end();
    _entries = call.is_object() && found != call.end() && found->is_array() ? *found
                                                                            : ordered_json::array();
    // Maps table rows to positions in _entries. Elements that are not objects get no row but stay
    // in the array, and so survive a save: with an object, a text and an object, the map is 0, 2
    // and row 1 stands for entry 2.
    _row_entry.clear();
    for (int i = 0; i < static_cast<int>(_entries.size()); ++i) {
        if (_entries[i].is_object())
            _row_entry.push_back(i);
    }
    table->setRowCount(static_cast<int>(_row_entry.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const ordered_json& entry = _entries[_row_entry[row]];
        const double quantity = group_calls::number_of(entry, call_keys::ENTRY_QUANTITY);
        const double price = group_calls::number_of(entry, call_keys::ENTRY_PRICE);
        // Same order as the column headers. The value is computed for display and not stored: 150
        // at 12.5 gives 1875.
        const QStringList texts = {group_calls::text_of(entry, call_keys::ENTRY_DATE),
                                   grouped(quantity, 2), fixed(price, 4),
                                   fixed(quantity * price, 2),
                                   group_calls::text_of(entry, call_keys::ENTRY_NOTE)};
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Quantity, price and value are right-aligned so their digits line up; date and note
            // stay left.
            if (column >= 1 && column <= 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // reloads do not pile up items.
            table->setItem(row, column, item);
        }
    }
}

// Gives the position in _entries, not the table row, or -1 without a selection. The current row
// alone is not enough, because a row can stay current after its selection is cleared.
int EntryHistoryDialog::_selected_entry() const {
    const int row = table->currentRow();
    const bool selected = row >= 0 && table->selectionModel()->isRowSelected(row, QModelIndex());
    return selected && row < static_cast<int>(_row_entry.size()) ? _row_entry[row] : -1;
}

// Replaces the stored array as a whole, so pass the full list and not just the changed entry. An
// exception from the store becomes a warning and false; callers then stop before reloading or
// signalling.
bool EntryHistoryDialog::_store_entries(const ordered_json& entries) {
    try {
        _store.update(_call_id, ordered_json{{call_keys::ENTRIES, entries}});
        return true;
    } catch (const std::exception& error) {
        open_plain_message(this, QMessageBox::Warning, QStringLiteral("Entry History"),
                           QStringLiteral("The entries could not be saved: ") +
                               QString::fromStdString(error.what()));
        return false;
    }
}

void EntryHistoryDialog::_edit_entry() {
    const int index = _selected_entry();
    if (index < 0) {
        open_plain_message(this, QMessageBox::Information, QStringLiteral("Entry History"),
                           QStringLiteral("Select an entry first."));
        return;
    }
    const ordered_json entry = _entries[index];
    // open() returns at once, so saving happens in the accepted handler. Deletion on close is
    // deferred to the event loop, which keeps the dialog's widgets readable while that handler
    // runs.
    auto* dialog = new EntryDialog(QStringLiteral("Edit Position Entry"), this, &entry);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, index] {
        const EntryForm form = dialog->form();
        // A zero quantity or price leaves the stored entry as it was.
        if (form.quantity <= 0.0 || form.price <= 0.0)
            return;
        // Changing a copy keeps _entries equal to what was last loaded if the save fails. The
        // index dates from when the form was opened, so it is tested against the present size
        // before use.
        ordered_json entries = _entries;
        if (index >= static_cast<int>(entries.size()))
            return;
        entries[index] = entry_record(form);
        if (!_store_entries(entries))
            return;
        // Reloading comes before the signal, so that listeners find this dialog already showing
        // the saved state.
        reload();
        emit entries_changed();
    });
    dialog->open();
}

// Without a selection this does nothing, while editing asks the user to select an entry.
void EntryHistoryDialog::_delete_entry() {
    const int index = _selected_entry();
    if (index < 0)
        return;
    QMessageBox* box =
        open_plain_message(this, QMessageBox::Question, QStringLiteral("Delete Entry"),
                           QStringLiteral("Delete this position entry?"), false);
    // The buttons and the handler are set before box->open() at the end. Any answer but Yes leaves
    // the entries alone.
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, index](QAbstractButton* button) {
        if (box->standardButton(button) != QMessageBox::Yes)
            return;
        ordered_json entries = _entries;
        if (index >= static_cast<int>(entries.size()))
            return;
        // Erasing moves the later entries down: after removing entry 1 of four, the former entry 2
        // is entry 1. The row map is stale from then on, until reload() rebuilds it.
        entries.erase(entries.begin() + index);
        if (!_store_entries(entries))
            return;
        reload();
        emit entries_changed();
    });
    box->open();
}
