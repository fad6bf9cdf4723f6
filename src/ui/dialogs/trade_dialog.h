#pragma once
// The form of one buy or sell, for a new trade or the correction of a stored one. The store
// checks what is typed; the form only keeps the numbers inside their ranges and the moment no
// later than when the form opened.

#include "storage/portfolio_store.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;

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
    // Empty for a new trade; filled from `trade` when one is given.
    explicit TradeDialog(const QString& title, QWidget* parent = nullptr,
                         const Trade* trade = nullptr);

    TradeEntry entry() const;

    QLineEdit* symbol_edit = nullptr;
    QDateTimeEdit* date_edit = nullptr;
    QComboBox* side_box = nullptr;
    QDoubleSpinBox* quantity_box = nullptr;
    QDoubleSpinBox* price_box = nullptr;
    QDoubleSpinBox* fees_box = nullptr;
    QLineEdit* note_edit = nullptr;
};
