/*
 * Shows the ledger's copies as a table and answers with the file of the one picked. Row numbers
 * double as indexes into _backups: the constructor fills the rows in vector order, and the
 * selection handler, the double click and chosen() index back with the table's row, so sorting or
 * filtering the table would break that match. The selection decides whether Restore is enabled,
 * accepting leaves the current row as the answer, and the caller reads it through chosen() once
 * the dialog has closed.
 */
#include "restore_backup_dialog.h"

#include "core/numbers.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Grouped like the page's counts: 1,204.
QString count_text(long long count) {
    return QString::fromStdString(format_thousands(count));
}
}  // namespace

RestoreBackupDialog::RestoreBackupDialog(std::vector<LedgerBackup> backups, QWidget* parent)
    : QDialog(parent), _backups(std::move(backups)) {
    setWindowTitle(QStringLiteral("Restore Portfolio Backup"));
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);
    intro = new QLabel(
        _backups.empty()
            ? QStringLiteral("There is no backup of the portfolio yet. A copy is written after "
                             "each start once the ledger has passed its check.")
            : QStringLiteral("Choose the copy to go back to. The current ledger is kept as a "
                             "“before restore” copy first, so this step can be undone."),
        this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);

    table = new QTableWidget(static_cast<int>(_backups.size()), 5, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Taken"), QStringLiteral("Kind"),
                                      QStringLiteral("Trades"), QStringLiteral("Cash Entries"),
                                      QStringLiteral("Newest Trade")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < table->rowCount(); ++row) {
        const LedgerBackup& backup = _backups[static_cast<std::size_t>(row)];
        table->setItem(row, 0, cell(backup.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        table->setItem(row, 1,
                       cell(backup.before_restore  ? QStringLiteral("Before a restore")
                            : backup.before_delete ? QStringLiteral("Before a delete")
                                                   : QStringLiteral("After start")));
        // An unreadable copy keeps its row, which keeps row and index in step, with dashes for the
        // counts and the reason in the last column.
        if (!backup.problem.empty()) {
            table->setItem(row, 2, cell(QStringLiteral("--"), true));
            table->setItem(row, 3, cell(QStringLiteral("--"), true));
            table->setItem(
                row, 4,
                cell(QStringLiteral("Unreadable: ") + QString::fromStdString(backup.problem)));
            continue;
        }
        table->setItem(row, 2, cell(count_text(backup.trades), true));
        table->setItem(row, 3, cell(count_text(backup.cash_entries), true));
        // A stored moment such as 2024-03-05T10:15:00 is shown as 2024-03-05 10:15:00, and an
        // empty text as none.
        table->setItem(
            row, 4,
            cell(backup.newest_trade.empty() ? QStringLiteral("none")
                                             : QString::fromStdString(backup.newest_trade)
                                                   .replace(QLatin1Char('T'), QLatin1Char(' '))));
    }
    table->resizeColumnsToContents();
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    restore_button = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
    restore_button->setObjectName(QStringLiteral("Primary"));
    restore_button->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // With no current cell currentRow() is -1, so the sign is tested before the index is used;
    // Restore is then disabled.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = table->currentRow();
        restore_button->setEnabled(row >= 0 &&
                                   _backups[static_cast<std::size_t>(row)].problem.empty());
    });
    // A double click accepts without going through the button, so it repeats the check that keeps
    // unreadable copies from being chosen.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && _backups[static_cast<std::size_t>(row)].problem.empty())
            accept();
    });
    // Selecting row 0 comes after the connection above, whose handler then enables Restore if that
    // copy is readable; done earlier, the button would stay disabled until the selection changed.
    if (!_backups.empty())
        table->selectRow(0);
}

std::optional<std::filesystem::path> RestoreBackupDialog::chosen() const {
    const int row = table->currentRow();
    // A cancelled dialog still has a current row, so the result is tested first; without that,
    // Cancel would hand back the highlighted copy.
    if (result() != QDialog::Accepted || row < 0 || row >= static_cast<int>(_backups.size()))
        return std::nullopt;
    return _backups[static_cast<std::size_t>(row)].file;
}
