#include "kept_selection.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableWidget>

namespace {

QString symbol_at(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text().trimmed().toUpper() : QString();
}

}  // namespace

KeptSelection::KeptSelection(QTableWidget* table, int symbol_column)
    : _table(table), _symbol_column(symbol_column) {
    _horizontal = _table->horizontalScrollBar()->value();
    _vertical = _table->verticalScrollBar()->value();
    const QModelIndex current = _table->currentIndex();
    if (!current.isValid())
        return;
    _symbol = symbol_at(_table, current.row(), _symbol_column);
    _column = current.column();
}

void KeptSelection::restore() {
    if (_symbol.isEmpty())
        return;
    int found = -1;
    for (int r = 0; r < _table->rowCount(); ++r) {
        if (symbol_at(_table, r, _symbol_column) == _symbol) {
            found = r;
            break;
        }
    }
    QItemSelectionModel* selection = _table->selectionModel();
    if (found < 0) {
        selection->clear();
    } else {
        const int column =
            _column >= 0 && _column < _table->columnCount() ? _column : _symbol_column;
        selection->setCurrentIndex(_table->model()->index(found, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Making a row current scrolls to it; a refresh must not move what the user is reading.
    _table->horizontalScrollBar()->setValue(_horizontal);
    _table->verticalScrollBar()->setValue(_vertical);
}
