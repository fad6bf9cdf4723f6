/*
 * Builds the alert form, prefilled for one stock, and turns its fields into an entry when the add
 * button is pressed. The entry goes to the callback given by set_add, whose answer decides whether
 * the dialog closes. The repeat and expiry fields depend on check boxes: the two repeat boxes
 * clear each other, and the date counts only while its box is checked.
 */
#include "new_alert_dialog.h"

#include "core/clock.h"
#include "ui/plain_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Clearing the other box emits toggled(false), which its handler ignores, so the two connections
// cannot chase each other. Unchecking a box leaves the other alone, so both can be clear, which
// entry() reads as a repeating alert.
void make_repeat_choices_exclusive(QCheckBox* once, QCheckBox* daily) {
    QObject::connect(once, &QCheckBox::toggled, daily, [daily](bool on) {
        if (on)
            daily->setChecked(false);
    });
    QObject::connect(daily, &QCheckBox::toggled, once, [once](bool on) {
        if (on)
            once->setChecked(false);
    });
}

NewAlertDialog::NewAlertDialog(const QStringList& kinds, const QString& symbol,
                               std::optional<double> price, const QString& note, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("New Alert"));
    setMinimumWidth(380);
    auto* form = new QFormLayout(this);

    note_label = plain_label(note, this);
    note_label->setObjectName(QStringLiteral("Muted"));
    note_label->setWordWrap(true);
    form->addRow(note_label);

    symbol_edit = new QLineEdit(symbol, this);
    symbol_edit->setPlaceholderText(QStringLiteral("Symbol e.g. PSO"));
    form->addRow(QStringLiteral("Stock"), symbol_edit);
    kind_box = new QComboBox(this);
    kind_box->addItems(kinds);
    form->addRow(QStringLiteral("Alert when"), kind_box);

    // The page form's range; without a live price the target starts at 0, shown as a note, which
    // the store refuses like any target not above zero, so a rule never starts from a price
    // that is not the stock's.
    target_box = new QDoubleSpinBox(this);
    target_box->setDecimals(2);
    if (price) {
        // The range must come before the value: a new spin box stops at 99.99, so a price of 250
        // set first would be cut to that. The value is also rounded to two decimals, so 123.456
        // starts as 123.46.
        target_box->setRange(0.01, 10'000'000'000.0);
        target_box->setValue(*price);
    } else {
        target_box->setRange(0.0, 10'000'000'000.0);
        // Qt shows this text only while the value equals the minimum, so it depends on the range
        // starting at 0. Any higher target typed in shows as a number.
        target_box->setSpecialValueText(QStringLiteral("no live price"));
        target_box->setValue(0.0);
    }
    form->addRow(QStringLiteral("Target"), target_box);

    auto* repeat_row = new QHBoxLayout();
    once_box = new QCheckBox(QStringLiteral("Trigger once"), this);
    daily_box = new QCheckBox(QStringLiteral("Once a day"), this);
    daily_box->setToolTip(QStringLiteral("Fire at most once per trading day"));
    make_repeat_choices_exclusive(once_box, daily_box);
    repeat_row->addWidget(once_box);
    repeat_row->addWidget(daily_box);
    repeat_row->addStretch(1);
    form->addRow(QStringLiteral("Repeat"), repeat_row);

    auto* expiry_row = new QHBoxLayout();
    expiry_box = new QCheckBox(QStringLiteral("Until"), this);
    expiry_box->setToolTip(QStringLiteral("The last day the alert is checked"));
    expiry_edit = new QDateEdit(this);
    expiry_edit->setCalendarPopup(true);
    expiry_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    expiry_edit->setDate(clock_now::local().date().addDays(30));
    // Matches the unchecked box at the start; the connection below acts only on later changes.
    expiry_edit->setEnabled(false);
    connect(expiry_box, &QCheckBox::toggled, expiry_edit, &QWidget::setEnabled);
    expiry_row->addWidget(expiry_box);
    expiry_row->addWidget(expiry_edit, 1);
    form->addRow(QString(), expiry_row);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    add_button = new QPushButton(QStringLiteral("+ Add Alert"), this);
    add_button->setObjectName(QStringLiteral("Primary"));
    add_button->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(add_button);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    connect(add_button, &QPushButton::clicked, this, [this] {
        // Without a callback the dialog simply closes as accepted, and entry() can still be read
        // afterwards.
        if (!_add || _add(entry()))
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The trader usually only adjusts the level.
    target_box->setFocus(Qt::OtherFocusReason);
    // With the whole value selected, the first key typed replaces it.
    target_box->selectAll();
}

// Reads the widgets as they stand, with no trimming or checking. The threshold is 0 if no live
// price was given and the target was left untouched.
NewAlertEntry NewAlertDialog::entry() const {
    NewAlertEntry entry;
    entry.symbol = symbol_edit->text();
    entry.kind = kind_box->currentText();
    entry.threshold = target_box->value();
    entry.frequency = once_box->isChecked()    ? AlertFrequency::once
                      : daily_box->isChecked() ? AlertFrequency::daily
                                               : AlertFrequency::repeat;
    // The date box always holds a date, so the check box alone tells whether there is an expiry;
    // otherwise expires stays empty.
    if (expiry_box->isChecked())
        entry.expires = expiry_edit->date().toString(Qt::ISODate);
    return entry;
}
