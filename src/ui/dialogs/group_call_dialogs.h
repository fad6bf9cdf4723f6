#pragma once
// The forms of the Group Calls tab: one call (symbol, date, entry zone, targets, stop, note and,
// when adding, an optional first position), one position entry, and the list of a call's
// entries with their corrections. The forms keep numbers inside their ranges and dates no later
// than today; the tab checks the order of the levels.

#include "storage/group_calls_store.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// What the call form hands on, as typed.
struct CallForm {
    QString symbol;
    QDate call_date;
    double entry_low = 0.0, entry_high = 0.0, tp1 = 0.0, tp2 = 0.0, stop = 0.0;
    QString note;
    double initial_quantity = 0.0, initial_price = 0.0;  // only when adding
};

class CallDialog : public QDialog {
    Q_OBJECT
public:
    // `adding` shows the two rows of the first position.
    CallDialog(const QString& title, bool adding, QWidget* parent = nullptr);
    // Fills the form from a stored call: TP1 from "target1" or "target", the stop from "stop",
    // "stop2" or "stop1", the date only when it reads as YYYY-MM-DD.
    void fill(const GroupCall& call);
    CallForm form() const;

    // Runs on Save with the form as typed; the dialog closes only when it gives true, so a form
    // refused (its warning shown over the dialog) or a store that failed keeps what was typed.
    void set_save_check(std::function<bool(const CallForm&)> check) { _check = std::move(check); }
    void accept() override;

    QLineEdit* symbol_edit = nullptr;
    QDateEdit* date_edit = nullptr;
    QDoubleSpinBox* low_box = nullptr;
    QDoubleSpinBox* high_box = nullptr;
    QDoubleSpinBox* tp1_box = nullptr;
    QDoubleSpinBox* tp2_box = nullptr;
    QDoubleSpinBox* stop_box = nullptr;
    QLineEdit* note_edit = nullptr;
    QDoubleSpinBox* quantity_box = nullptr;  // null unless adding
    QDoubleSpinBox* price_box = nullptr;     // null unless adding

private:
    std::function<bool(const CallForm&)> _check;
};

struct EntryForm {
    QDate date;
    double quantity = 0.0;
    double price = 0.0;
    QString note;
};

class EntryDialog : public QDialog {
    Q_OBJECT
public:
    // Filled from `entry` (an entry object) when one is given.
    EntryDialog(const QString& title, QWidget* parent = nullptr,
                const nlohmann::ordered_json* entry = nullptr);
    EntryForm form() const;

    // As CallDialog's: Save closes the dialog only when the check gives true.
    void set_save_check(std::function<bool(const EntryForm&)> check) { _check = std::move(check); }
    void accept() override;

    QDateEdit* date_edit = nullptr;
    QDoubleSpinBox* quantity_box = nullptr;
    QDoubleSpinBox* price_box = nullptr;
    QLineEdit* note_edit = nullptr;

private:
    std::function<bool(const EntryForm&)> _check;
};

// The stored entry object of a form.
nlohmann::ordered_json entry_record(const EntryForm& form);

// The entries of one call, corrected or deleted one at a time; every change goes to the store
// at once and is announced with entries_changed.
class EntryHistoryDialog : public QDialog {
    Q_OBJECT
public:
    EntryHistoryDialog(GroupCallsStore& store, const std::string& call_id, const QString& symbol,
                       QWidget* parent = nullptr);
    // Reads the call's entries afresh and refills the table.
    void reload();

    QTableWidget* table = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* close_button = nullptr;

signals:
    void entries_changed();

private:
    void _edit_entry();
    void _delete_entry();
    // The stored index of the selected row's entry, or -1.
    int _selected_entry() const;
    // Stores `entries` as the call's entries; false (with a warning shown) when that failed.
    bool _store_entries(const nlohmann::ordered_json& entries);

    GroupCallsStore& _store;
    std::string _call_id;
    nlohmann::ordered_json _entries;
    std::vector<int> _row_entry;  // table row -> index in _entries (entries that are objects)
};

// A date stored as YYYY-MM-DD; invalid otherwise.
QDate stored_date(const QString& text);
