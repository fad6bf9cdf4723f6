/*
 * Reads a table's selected symbol and brings saved settings back into combo boxes, tabs and
 * numbers. The restore helpers take raw JSON, so they check its type before reading the value and
 * use the fallback on a mismatch.
 */
#include "market_page.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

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

void restore_choice(QComboBox* box, const nlohmann::ordered_json& saved, int fallback) {
    const int index =
        saved.is_string()
            ? box->findText(QString::fromStdString(saved.get<std::string>()), Qt::MatchExactly)
            : -1;
    // A fallback past the end is cut to the last entry; an empty box gives min(0, -1) = -1, which
    // selects nothing.
    box->setCurrentIndex(index >= 0 ? index : std::min(fallback, box->count() - 1));
}

void restore_tab(QTabWidget* tabs, const nlohmann::ordered_json& saved, int fallback) {
    int index = -1;
    if (saved.is_string()) {
        const QString title = QString::fromStdString(saved.get<std::string>());
        for (int i = 0; i < tabs->count() && index < 0; ++i) {
            if (tabs->tabText(i) == title)
                index = i;
        }
    }
    tabs->setCurrentIndex(index >= 0 ? index : fallback);
}

double saved_number(const nlohmann::ordered_json& saved, double least, double most,
                    double fallback) {
    if (!saved.is_number())
        return fallback;
    const double number = saved.get<double>();
    // NaN fails both comparisons and gets the fallback. A number out of range is not clamped:
    // within [0, 1], 1.5 gives the fallback.
    return number >= least && number <= most ? number : fallback;
}
