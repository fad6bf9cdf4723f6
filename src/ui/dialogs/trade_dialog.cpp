/*
 * Edits one trade through decimal fields that parse, validate and print with one set of number
 * helpers. A given trade is loaded before the change signals are connected, so loading does not
 * count as typing. After that a new symbol may fill the price through the lookup, and changes of
 * quantity, price, fees or side recompute the cash warning. The warning and Save both read the
 * form through entry(), which hands back the stored number for a field whose shown value has not
 * changed.
 */
#include "trade_dialog.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "storage/portfolio_store.h"
#include "ui/plain_text.h"
#include "ui/widgets/portfolio_charts.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

DecimalBox::DecimalBox(double maximum, int decimals, QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(decimals);
    setRange(0.0, maximum);
    setGroupSeparatorShown(true);
}

QString DecimalBox::textFromValue(double value) const {
    return QString::fromStdString(format_decimal(value, decimals(), false, true));
}

// Text that does not parse counts as 0, which lies inside the range because the minimum is 0.
double DecimalBox::valueFromText(const QString& text) const {
    const std::optional<double> value = parse_grouped_real(text.trimmed().toStdString());
    return value ? *value : 0.0;
}

// Intermediate lets typing go on, Invalid refuses the keystroke. So a figure above the maximum is
// refused as it is typed instead of being cut down afterwards.
QValidator::State DecimalBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QValidator::Intermediate;
    const std::optional<double> value = parse_grouped_real(text.toStdString());
    if (!value) {
        // A number being typed: digits, groups and at most one point.
        for (const QChar c : text) {
            if (!c.isDigit() && c != QLatin1Char(',') && c != QLatin1Char('.'))
                return QValidator::Invalid;
        }
        return QValidator::Intermediate;
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // With two decimals 12.345 is refused: length 6 less point index 2 less 1 leaves 3 places. A
    // field with no decimals refuses even the bare point.
    if (point >= 0 && (decimals() == 0 || text.size() - point - 1 > decimals()))
        return QValidator::Invalid;
    if (*value < minimum() || *value > maximum())
        return QValidator::Invalid;
    return QValidator::Acceptable;
}

void DecimalBox::show_value(double value) {
    // Going through the text first leaves setValue nothing to round; the raw value is the fallback
    // if the text cannot be read back.
    const std::optional<double> shown = parse_grouped_real(format_decimal(value, decimals()));
    setValue(shown ? *shown : value);
}

TradeDialog::TradeDialog(const QString& title, QWidget* parent, const Trade* trade)
    : QDialog(parent) {
    setWindowTitle(title);
    setMinimumWidth(360);
    auto* form = new QFormLayout(this);

    symbol_edit = new QLineEdit(this);
    // Seconds are kept (the display leaves them out) and fractions dropped, so the moment the
    // form opened is itself allowed when it is handed on.
    const QDateTime opened = clock_now::local();
    // 10:15:42.730 less its 730 ms becomes 10:15:42.000, which entry() can write without loss.
    const QDateTime latest = opened.addMSecs(-opened.time().msec());
    date_edit = new QDateTimeEdit(this);
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("dd MMM yyyy  hh:mm AP"));
    date_edit->setToolTip(QStringLiteral("Choose today or an earlier transaction date and time"));
    date_edit->setMaximumDateTime(latest);
    date_edit->setDateTime(latest);
    side_box = new QComboBox(this);
    side_box->addItems({QStringLiteral("BUY"), QStringLiteral("SELL")});
    quantity_box = new DecimalBox(1'000'000'000.0, 0, this);
    price_box = new DecimalBox(1'000'000.0, 4, this);
    fees_box = new DecimalBox(1'000'000.0, 2, this);
    note_edit = new QLineEdit(this);

    form->addRow(QStringLiteral("Symbol"), symbol_edit);
    form->addRow(QStringLiteral("Transaction Date"), date_edit);
    form->addRow(QStringLiteral("Side"), side_box);
    form->addRow(QStringLiteral("Quantity"), quantity_box);
    form->addRow(QStringLiteral("Price"), price_box);
    form->addRow(QStringLiteral("Fees / Taxes"), fees_box);
    form->addRow(QStringLiteral("Note"), note_edit);
    cash_warning = new QLabel(this);
    cash_warning->setObjectName(QStringLiteral("CashWarning"));
    cash_warning->setTextFormat(Qt::PlainText);
    cash_warning->setWordWrap(true);
    cash_warning->hide();
    form->addRow(cash_warning);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TradeDialog::_try_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    if (trade != nullptr) {
        const QDateTime stored =
            QDateTime::fromString(QString::fromStdString(trade->occurred_at), Qt::ISODate);
        if (stored.isValid())
            date_edit->setDateTime(stored);
        symbol_edit->setText(QString::fromStdString(trade->symbol));
        const QString side = QString::fromStdString(trade->side).trimmed().toUpper();
        // An unknown side is not found and leaves the first choice, BUY.
        const int side_index = side_box->findText(side);
        if (side_index >= 0)
            side_box->setCurrentIndex(side_index);
        // An older row's fraction of a share shows as it is stored.
        if (trade->quantity != std::floor(trade->quantity))
            quantity_box->setDecimals(2);
        // The number of decimals has to be settled before this call, which rounds to it: with
        // none, a stored 2.5 would show as 2.
        quantity_box->show_value(trade->quantity);
        price_box->show_value(trade->price);
        // A price given by the trade counts as typed, so the lookup leaves it alone; a price of 0
        // still follows the symbol.
        _price_typed = trade->price > 0.0;
        fees_box->show_value(trade->fees);
        // The value is read back from the box after its rounding, so entry() can compare it
        // exactly. A stored price of 12.34567 is kept beside its shown 12.3457.
        _quantity = {quantity_box->value(), trade->quantity};
        _price = {price_box->value(), trade->price};
        _fees = {fees_box->value(), trade->fees};
        note_edit->setText(QString::fromStdString(trade->note));
    }

    // The flag tells the lookup's own filling from typing: without it the first looked-up price
    // would count as typed and stop following the symbol.
    connect(price_box, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!_filling) {
            _price_typed = true;
            _price_looked_up = false;
        }
    });
    connect(symbol_edit, &QLineEdit::textChanged, this, &TradeDialog::_follow_symbol);
    for (QDoubleSpinBox* box : {quantity_box, price_box, fees_box})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TradeDialog::_show_cash_warning);
    connect(side_box, &QComboBox::currentIndexChanged, this, &TradeDialog::_show_cash_warning);
}

void TradeDialog::set_price_lookup(PriceLookup lookup) {
    _lookup = std::move(lookup);
    _follow_symbol();
}

void TradeDialog::set_cash_before(std::optional<double> cash) {
    _cash_before = cash;
    _show_cash_warning();
}

void TradeDialog::_follow_symbol() {
    if (_price_typed || !_lookup)
        return;
    const std::optional<double> price = _lookup(symbol_edit->text().trimmed().toUpper());
    _filling = true;
    if (price && std::isfinite(*price) && *price > 0.0) {
        price_box->show_value(*price);
        _price_looked_up = true;
    } else if (_price_looked_up) {
        // The new symbol has no price, so the one filled in for the previous symbol is cleared
        // rather than left to be saved with it.
        price_box->setValue(0.0);
        _price_looked_up = false;
    }
    _filling = false;
}

void TradeDialog::_show_cash_warning() {
    const TradeEntry typed = entry();
    const bool buy = typed.side == QLatin1String("BUY");
    // Cash of 10,000 and a buy of 100 at 99.50 with fees of 60 gives 10,000 - 9,950 - 60 = -10,
    // which warns.
    const double after = _cash_before.value_or(0.0) - typed.quantity * typed.price - typed.fees;
    // Below zero as shown, to the paisa: a rounding crumb is no overdraft.
    if (!_cash_before || !buy || !(shown_value(after, 2) < 0.0)) {
        cash_warning->hide();
        return;
    }
    set_plain_text(cash_warning,
                   QStringLiteral("This buy takes the cash below zero: PKR %1 after "
                                  "it, PKR %2 available now. It can still be saved.")
                       .arg(grouped_number(after, 2), grouped_number(*_cash_before, 2)));
    cash_warning->show();
}

TradeEntry TradeDialog::entry() const {
    TradeEntry entry;
    entry.symbol = symbol_edit->text();
    entry.side = side_box->currentText();
    // A field the user left alone keeps the stored number, which may have more places than the
    // field shows: correcting the note must not round the price.
    const auto value_of = [](const QDoubleSpinBox* box, const Kept& kept) {
        // Typing the shown figure again also brings back the stored one: the test looks at the
        // value, not at whether the field was touched.
        return box->value() == kept.shown ? kept.stored : box->value();
    };
    entry.quantity = value_of(quantity_box, _quantity);
    entry.price = value_of(price_box, _price);
    entry.fees = value_of(fees_box, _fees);
    entry.note = note_edit->text();
    entry.occurred_at = date_edit->dateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return entry;
}

void TradeDialog::_try_save() {
    // The field takes two places when the stored quantity has a fraction, so another fraction can
    // be typed there: with 2.5 stored, 2.5 passes and 3.5 is refused. The entry tested here is the
    // one handed to _save.
    const TradeEntry typed = entry();
    // An older row's fraction is handed on while the quantity is left as it was.
    if (typed.quantity != std::floor(typed.quantity) && typed.quantity != _quantity.stored) {
        open_plain_message(this, QMessageBox::Warning, QStringLiteral("Invalid Trade"),
                           QStringLiteral("The exchange trades whole shares: enter the quantity "
                                          "without a fraction."));
        return;
    }
    if (!_save || _save(typed))
        accept();
}
