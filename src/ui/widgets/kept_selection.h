#pragma once
// A table refilled on every refresh loses its current row. Taken before the refill, this
// remembers the symbol of the current row, the current column and where the table was
// scrolled; `restore()` after the refill selects that symbol's row again wherever the new rows
// (or a re-sort) put it, without moving the view.

#include <QString>

class QTableWidget;

class KeptSelection {
public:
    KeptSelection(QTableWidget* table, int symbol_column);
    // Selects the remembered symbol's row again, in the remembered column; nothing is selected
    // when the symbol is no longer in the table.
    void restore();
    const QString& symbol() const { return _symbol; }

private:
    QTableWidget* _table;
    int _symbol_column;
    QString _symbol;
    int _column = -1;
    int _horizontal = 0;
    int _vertical = 0;
};
