/*
 * Carries a table's current row across a refill by its text instead of its row number. The
 * constructor reads the symbol, column and scroll positions while the old rows are still in place;
 * restore() then searches the new rows from the top and puts the scroll positions back last.
 */
#include "kept_selection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>

namespace {

QString symbol_at(const QAbstractItemView* table, int row, int column, int role) {
    const QVariant value = table->model()->index(row, column).data(role);
    // Both sides of the comparison are trimmed and upper-cased here, so " ogdc " still matches
    // "OGDC"; a cell without data reads as empty.
    return value.isValid() ? value.toString().trimmed().toUpper() : QString();
}

}  // namespace

KeptSelection::KeptSelection(QAbstractItemView* table, int symbol_column, int key_role)
    : _table(table), _symbol_column(symbol_column), _key_role(key_role) {
    _horizontal = _table->horizontalScrollBar()->value();
    _vertical = _table->verticalScrollBar()->value();
    const QModelIndex current = _table->currentIndex();
    if (!current.isValid())
        return;
    _symbol = symbol_at(_table, current.row(), _symbol_column, _key_role);
    _column = current.column();
}

void KeptSelection::restore() {
    // Empty when no row was current or its cell was blank; selection and scrolling then stay
    // untouched.
    if (_symbol.isEmpty())
        return;
    int found = -1;
    const int rows = _table->model()->rowCount();
    const int columns = _table->model()->columnCount();
    for (int r = 0; r < rows; ++r) {
        if (symbol_at(_table, r, _symbol_column, _key_role) == _symbol) {
            found = r;
            break;
        }
    }
    QItemSelectionModel* selection = _table->selectionModel();
    if (found < 0) {
        selection->clear();
    } else {
        // A kept column 6 in a table now 5 columns wide falls back to the symbol column.
        const int column = _column >= 0 && _column < columns ? _column : _symbol_column;
        selection->setCurrentIndex(_table->model()->index(found, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Making a row current scrolls to it; a refresh must not move what the user is reading.
    _table->horizontalScrollBar()->setValue(_horizontal);
    _table->verticalScrollBar()->setValue(_vertical);
}
