/*
 * Builds the form for one cash movement and hands what was typed to a callback; the dialog stores
 * nothing itself.
 */
#include "cash_dialog.h"

#include "trade_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>

CashDialog::CashDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Cash Manager"));
    setMinimumWidth(360);
    auto* form = new QFormLayout(this);
    kind_box = new QComboBox(this);
    // These texts are also the values entry() returns as the kind, so rewording one changes the
    // data.
    kind_box->addItems({QStringLiteral("DEPOSIT"), QStringLiteral("WITHDRAW")});
    amount_box = new DecimalBox(1'000'000'000.0, 2, this);
    note_edit = new QLineEdit(this);
    form->addRow(QStringLiteral("Transaction"), kind_box);
    form->addRow(QStringLiteral("Amount"), amount_box);
    form->addRow(QStringLiteral("Note"), note_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    // Without a callback Save simply closes the form; a callback returning false skips accept(),
    // so the fields keep their contents.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!_save || _save(entry()))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

CashEntryInput CashDialog::entry() const {
    return CashEntryInput{kind_box->currentText(), amount_box->value(), note_edit->text()};
}
