#pragma once
// The form of one buy or sell, for a new trade or the correction of a stored one. The store
// checks what is typed; the form keeps the numbers inside their ranges and the moment no later
// than when the form opened, takes whole shares (the exchange trades no fractions; an older row
// that holds one shows it and keeps it while its quantity is left alone), fills in the live
// price of the symbol typed until a price is typed, and warns, without refusing, when a buy
// takes the cash below zero.

#include "storage/portfolio_store.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

// A decimal field whose text is the program's one fixed-decimal text (format_decimal, ties to
// even, comma groups), so a figure typed or shown here reads as it does on the pages.
class DecimalBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    DecimalBox(double maximum, int decimals, QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    // Sets `value` as its text shows it: the field's own rounding would send an exact tie away
    // from zero (0.125 to 0.13) where every page shows 0.12.
    void show_value(double value);
};

// What the form hands on: the texts as typed and the moment in the stored time form.
struct TradeEntry {
    QString symbol;
    QString side;
    double quantity = 0.0;
    double price = 0.0;
    double fees = 0.0;
    QString note;
    QString occurred_at;  // local "yyyy-MM-ddTHH:mm:ss"
};

class TradeDialog : public QDialog {
    Q_OBJECT
public:
    // Empty for a new trade; filled from `trade` when one is given (the trade being corrected,
    // or with id 0 the fields a new trade starts from).
    explicit TradeDialog(const QString& title, QWidget* parent = nullptr,
                         const Trade* trade = nullptr);

    TradeEntry entry() const;

    // The live price of a symbol (upper-cased, trimmed), none when the market does not have one.
    using PriceLookup = std::function<std::optional<double>(const QString& symbol)>;
    // While no price has been typed (nor given by the trade), the price follows the symbol
    // typed: the lookup's price when it has one, else empty again. Applied at once too.
    void set_price_lookup(PriceLookup lookup);
    // The cash the ledger holds without this trade (for a correction: without the trade as
    // stored); none leaves the warning off.
    void set_cash_before(std::optional<double> cash);

    // Called on Save with what the form holds: true closes the form, false keeps it open with
    // everything typed (the store refused it or could not be written). Without one, Save closes.
    void set_save(std::function<bool(const TradeEntry&)> save) { _save = std::move(save); }

    QLineEdit* symbol_edit = nullptr;
    QDateTimeEdit* date_edit = nullptr;
    QComboBox* side_box = nullptr;
    DecimalBox* quantity_box = nullptr;
    DecimalBox* price_box = nullptr;
    DecimalBox* fees_box = nullptr;
    QLineEdit* note_edit = nullptr;
    // Shown while the form holds a buy that leaves the cash below zero.
    QLabel* cash_warning = nullptr;

private:
    void _try_save();
    void _follow_symbol();
    void _show_cash_warning();

    std::function<bool(const TradeEntry&)> _save;
    // The corrected trade's own numbers: a field left as it was hands them on unrounded.
    struct Kept {
        double shown = 0.0;
        double stored = 0.0;
    };
    Kept _quantity, _price, _fees;
    PriceLookup _lookup;
    std::optional<double> _cash_before;
    bool _price_typed = false;  // by the user, or given by the trade
    bool _price_looked_up = false;
    bool _filling = false;
};
