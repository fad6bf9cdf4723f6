#pragma once
// The form of one deposit or withdrawal. The page refuses an amount of 0; the store takes the
// sign from the kind.

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

struct CashEntryInput {
    QString kind;  // "DEPOSIT" or "WITHDRAW"
    double amount = 0.0;
    QString note;
};

class CashDialog : public QDialog {
    Q_OBJECT
public:
    explicit CashDialog(QWidget* parent = nullptr);

    CashEntryInput entry() const;

    // Called on Save: true closes the form, false keeps it open with what was typed.
    void set_save(std::function<bool(const CashEntryInput&)> save) { _save = std::move(save); }

    QComboBox* kind_box = nullptr;
    QDoubleSpinBox* amount_box = nullptr;
    QLineEdit* note_edit = nullptr;

private:
    std::function<bool(const CashEntryInput&)> _save;
};
