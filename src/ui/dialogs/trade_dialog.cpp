#include "trade_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
QDoubleSpinBox* decimal_box(double maximum, int decimals, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setDecimals(decimals);
    box->setRange(0.0, maximum);
    box->setGroupSeparatorShown(true);
    return box;
}
}  // namespace

TradeDialog::TradeDialog(const QString& title, QWidget* parent, const Trade* trade)
    : QDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(360);
    auto* form = new QFormLayout(this);

    symbol_edit = new QLineEdit(this);
    // Seconds are kept (the display leaves them out) and fractions dropped, so the moment the
    // form opened is itself allowed when it is handed on.
    const QDateTime opened = QDateTime::currentDateTime();
    const QDateTime latest = opened.addMSecs(-opened.time().msec());
    date_edit = new QDateTimeEdit(this);
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("dd MMM yyyy  hh:mm AP"));
    date_edit->setToolTip(QStringLiteral("Choose today or an earlier transaction date and time"));
    date_edit->setMaximumDateTime(latest);
    date_edit->setDateTime(latest);
    side_box = new QComboBox(this);
    side_box->addItems({QStringLiteral("BUY"), QStringLiteral("SELL")});
    quantity_box = decimal_box(1'000'000'000.0, 2, this);
    price_box = decimal_box(1'000'000.0, 4, this);
    fees_box = decimal_box(1'000'000.0, 2, this);
    note_edit = new QLineEdit(this);

    form->addRow(QStringLiteral("Symbol"), symbol_edit);
    form->addRow(QStringLiteral("Transaction Date"), date_edit);
    form->addRow(QStringLiteral("Side"), side_box);
    form->addRow(QStringLiteral("Quantity"), quantity_box);
    form->addRow(QStringLiteral("Price"), price_box);
    form->addRow(QStringLiteral("Fees / Taxes"), fees_box);
    form->addRow(QStringLiteral("Note"), note_edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    if (trade != nullptr) {
        const QDateTime stored =
            QDateTime::fromString(QString::fromStdString(trade->occurred_at), Qt::ISODate);
        if (stored.isValid())
            date_edit->setDateTime(stored);
        symbol_edit->setText(QString::fromStdString(trade->symbol));
        const QString side = QString::fromStdString(trade->side).trimmed().toUpper();
        const int side_index = side_box->findText(side);
        if (side_index >= 0)
            side_box->setCurrentIndex(side_index);
        quantity_box->setValue(trade->quantity);
        price_box->setValue(trade->price);
        fees_box->setValue(trade->fees);
        note_edit->setText(QString::fromStdString(trade->note));
    }
}

TradeEntry TradeDialog::entry() const {
    TradeEntry entry;
    entry.symbol = symbol_edit->text();
    entry.side = side_box->currentText();
    entry.quantity = quantity_box->value();
    entry.price = price_box->value();
    entry.fees = fees_box->value();
    entry.note = note_edit->text();
    entry.occurred_at = date_edit->dateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return entry;
}
