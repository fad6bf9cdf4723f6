#pragma once
// The list of the ledger's backups to restore one from: when each was taken, its trades and
// cash entries and its newest trade, newest copy first. Choosing one and "Restore" closes the
// dialog with that copy; the restore itself is the caller's.

#include "storage/portfolio_backups.h"

#include <QDialog>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

class RestoreBackupDialog : public QDialog {
    Q_OBJECT
public:
    RestoreBackupDialog(std::vector<LedgerBackup> backups, QWidget* parent = nullptr);

    // The copy chosen when the dialog was accepted.
    std::optional<std::filesystem::path> chosen() const;

    QTableWidget* table = nullptr;
    QPushButton* restore_button = nullptr;
    QLabel* intro = nullptr;

private:
    std::vector<LedgerBackup> _backups;
};
