#pragma once
// A table refilled on every refresh loses its current row. Taken before the refill, this
// remembers the symbol of the current row, the current column and where the table was
// scrolled; `restore()` after the refill selects that symbol's row again wherever the new rows
// (or a re-sort) put it, without moving the view.

#include <QString>

class QAbstractItemView;

class KeptSelection {
public:
    // `table` is any table view (a QTableWidget or a view over a model); the row is known by the
    // text of `symbol_column`, or by its data in `key_role` (a trade's id kept beside the text).
    KeptSelection(QAbstractItemView* table, int symbol_column, int key_role = Qt::DisplayRole);
    // Selects the remembered symbol's row again, in the remembered column; nothing is selected
    // when the symbol is no longer in the table.
    void restore();
    const QString& symbol() const { return _symbol; }

private:
    QAbstractItemView* _table;
    int _symbol_column;
    int _key_role;
    QString _symbol;
    int _column = -1;
    int _horizontal = 0;
    int _vertical = 0;
};
