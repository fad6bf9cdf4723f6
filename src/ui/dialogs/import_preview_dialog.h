#pragma once
// The preview of an import: every row of the file with what the import will do with it (new,
// duplicate of trade N, refused: the reason), and the counts. Nothing is written until the user
// chooses to import; only the new rows are then stored, in one step.

#include "ui/theme.h"
#include "workers/ledger_import_worker.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;
class ImportPreviewModel;

class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImportPreviewDialog(ImportPreviewResult preview, const Theme& theme, QWidget* parent = nullptr);

    // The text of the verdict column for one row ("new", "duplicate of trade 12", "refused: …").
    static QString verdict_text(const ImportVerdict& verdict, LedgerCsv::Kind kind);

    QLabel* summary = nullptr;
    QTableView* table = nullptr;
    QPushButton* import_button = nullptr;

private:
    ImportPreviewResult _preview;
    ImportPreviewModel* _model = nullptr;
};
