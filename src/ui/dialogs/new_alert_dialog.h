#pragma once
// The Alerts page's rule form as a dialog, for a rule started from a table's row: the stock, the
// kind, the target and how often it may fire. The store judges what is typed, as it does for the
// page's own form; the dialog only keeps the target inside the form's range.

#include "storage/alert_store.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What "+ Add Alert" hands on.
struct NewAlertEntry {
    QString symbol;
    QString kind;
    double threshold = 0.0;
    AlertFrequency frequency = AlertFrequency::repeat;
    QString expires;  // YYYY-MM-DD, empty for none
};

// "Trigger once" and "Once a day" exclude each other: checking one clears the other. The
// Alerts page's form and the dialog below both use it.
void make_repeat_choices_exclusive(QCheckBox* once, QCheckBox* daily);

class NewAlertDialog : public QDialog {
    Q_OBJECT
public:
    // `kinds` in the page's order, the first a price kind; `price` the target it starts with,
    // none to leave the target empty ("no live price"); `note` the line above the form saying
    // where the target came from or why there is none.
    NewAlertDialog(const QStringList& kinds, const QString& symbol, std::optional<double> price,
                   const QString& note, QWidget* parent = nullptr);

    NewAlertEntry entry() const;

    // Called on "+ Add Alert": true closes the dialog, false keeps it open with what was typed.
    void set_add(std::function<bool(const NewAlertEntry&)> add) { _add = std::move(add); }

    QLabel* note_label = nullptr;
    QLineEdit* symbol_edit = nullptr;
    QComboBox* kind_box = nullptr;
    QDoubleSpinBox* target_box = nullptr;
    QCheckBox* once_box = nullptr;
    QCheckBox* daily_box = nullptr;
    QCheckBox* expiry_box = nullptr;
    QDateEdit* expiry_edit = nullptr;
    QPushButton* add_button = nullptr;

private:
    std::function<bool(const NewAlertEntry&)> _add;
};
