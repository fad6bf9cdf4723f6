#include "market_page.h"

#include <QItemSelectionModel>
#include <QTableWidget>

QString selected_table_symbol(const QTableWidget* table, int column) {
    if (table == nullptr || table->selectionModel() == nullptr)
        return {};
    int row = table->currentRow();
    if (row < 0 || !table->selectionModel()->rowIntersectsSelection(row, QModelIndex())) {
        const QList<QTableWidgetItem*> selected = table->selectedItems();
        row = selected.isEmpty() ? -1 : selected.first()->row();
    }
    const QTableWidgetItem* item = row >= 0 ? table->item(row, column) : nullptr;
    return item != nullptr ? item->text().trimmed().toUpper() : QString();
}
