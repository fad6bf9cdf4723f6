/*
 * Shows the result of a checked import as a read-only table, one row per verdict, with a summary
 * above it and an import button below. The dialog keeps the preview result and passes it on to a
 * table model, which the view asks for text, colours and alignment cell by cell, so no cell text
 * is built ahead. Whether the file holds trades or cash decides the columns, the row list that is
 * read and the wording of titles and buttons. Accepting only ends the dialog; nothing is stored
 * here.
 */
#include "import_preview_dialog.h"

#include "core/numbers.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace {
QString grouped_count(std::size_t count) {
    return QString::fromStdString(format_thousands(static_cast<long long>(count)));
}

// A number as the file gave it, in its shortest exact form.
QString number_text(double value) {
    // Infinities and NaN have no digits to show, and to_chars would spell them out as words, so
    // they appear as 0.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Fixed notation never switches to an exponent, so 1500000 stays "1500000" and 0.1 stays
    // "0.1". The price is length: the largest double has 309 digits and the tiniest need over 320
    // characters after the leading zeros are written, which 400 covers.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}
}  // namespace

// The file's rows as a model: a hundred thousand rows would be a million table items.
class ImportPreviewModel : public QAbstractTableModel {
public:
    ImportPreviewModel(ImportPreviewResult preview, const Theme& theme, QObject* parent)
        : QAbstractTableModel(parent), _preview(std::move(preview)) {
        // The colours are copied into the model here, so painting needs neither the theme nor this
        // reference later.
        const SignalColours& colours = signal_colours(theme);
        _new = colours.gain;
        _refused = colours.loss;
        _duplicate = QColor(theme.muted);
    }

    bool trades() const { return _preview->csv.kind == LedgerCsv::Kind::trades; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // The table is flat: a valid parent is a cell, and cells have no children. The verdicts
        // set the row count, so the trade or cash list must hold a row for each verdict, in the
        // same order, because data() uses one index for both.
        return parent.isValid() ? 0 : static_cast<int>(_preview->verdicts.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(headings().size());
    }
    // Built once: every cell a paint asks for counts the columns.
    const QStringList& headings() const {
        static const QStringList trade_titles{"Line",  "Time", "Symbol", "Side",   "Quantity",
                                              "Price", "Fees", "Note",   "Verdict"};
        static const QStringList cash_titles{"Line", "Time", "Type", "Amount", "Note", "Verdict"};
        // Column numbers elsewhere depend on the order of these lists: the switches and the
        // alignment test in data(), and the widths set by the dialog. The verdict must stay last,
        // since data() finds it as columnCount() - 1, which is 8 for trades and 5 for cash.
        return trades() ? trade_titles : cash_titles;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < headings().size()) {
            return headings()[section];
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // This check guards the unchecked vector accesses below. A column out of range needs no
        // such check, as the switches answer it with an empty value.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        const ImportVerdict& verdict = _preview->verdicts[row];
        const int verdict_column = columnCount() - 1;
        // Only the verdict cell is coloured; other cells return nothing for this role further
        // down, and the view then uses its own text colour.
        if (role == Qt::ForegroundRole && index.column() == verdict_column) {
            switch (verdict.kind) {
                case ImportVerdict::Kind::fresh:
                    return _new;
                case ImportVerdict::Kind::duplicate:
                    return _duplicate;
                case ImportVerdict::Kind::refused:
                    return _refused;
            }
        }
        if (role == Qt::TextAlignmentRole && index.column() != verdict_column) {
            // The numeric columns are 0, 4, 5 and 6 for trades (line, quantity, price, fees) and 0
            // and 3 for cash (line, amount). Text cells fall through to an empty value and keep
            // the default alignment.
            const bool number =
                trades() ? (index.column() == 0 || (index.column() >= 4 && index.column() <= 6))
                         : (index.column() == 0 || index.column() == 3);
            if (number)
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        // Tooltips get the same text as the cell, so a long note or refusal reason cut off by the
        // column width can still be read.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        if (index.column() == verdict_column)
            return ImportPreviewDialog::verdict_text(verdict, _preview->csv.kind);
        // The row as it will be stored where it was read, else as the file gave it.
        const auto time = [&](const std::string& given) {
            // An empty time in the verdict means there is no time as read, so the file's own text
            // is shown. A time such as 2024-03-05T10:15:00 appears as 2024-03-05 10:15:00.
            return QString::fromStdString(verdict.occurred_at.empty() ? given : verdict.occurred_at)
                .replace(QLatin1Char('T'), QLatin1Char(' '));
        };
        if (trades()) {
            const TradeImportRow& t = _preview->csv.trades[row];
            switch (index.column()) {
                case 0:
                    return t.line;
                case 1:
                    return time(t.occurred_at);
                case 2:
                    return QString::fromStdString(verdict.symbol.empty() ? t.symbol
                                                                         : verdict.symbol);
                case 3:
                    return QString::fromStdString(verdict.side.empty() ? t.side : verdict.side);
                case 4:
                    return number_text(t.quantity);
                case 5:
                    return number_text(t.price);
                case 6:
                    return number_text(t.fees);
                case 7:
                    return QString::fromStdString(t.note);
                default:
                    return {};
            }
        }
        const CashImportRow& c = _preview->csv.cash[row];
        switch (index.column()) {
            case 0:
                return c.line;
            case 1:
                return time(c.occurred_at);
            case 2:
                // For a cash row the verdict's side field carries the entry type, so it fills the
                // Type column; when it is empty, the type given in the file is shown.
                return QString::fromStdString(verdict.side.empty() ? c.kind : verdict.side);
            case 3:
                return number_text(c.amount);
            case 4:
                return QString::fromStdString(c.note);
            default:
                return {};
        }
    }

private:
    ImportPreviewResult _preview;
    QColor _new, _duplicate, _refused;
};

// Static, so the model can call it without a dialog. The ledger kind matters only for duplicates,
// where it says whether duplicate_of is the number of a trade or of a cash entry.
QString ImportPreviewDialog::verdict_text(const ImportVerdict& verdict, LedgerCsv::Kind kind) {
    switch (verdict.kind) {
        case ImportVerdict::Kind::fresh:
            return QStringLiteral("new");
        case ImportVerdict::Kind::duplicate:
            return (kind == LedgerCsv::Kind::trades ? QStringLiteral("duplicate of trade %1")
                                                    : QStringLiteral("duplicate of cash entry %1"))
                .arg(verdict.duplicate_of);
        case ImportVerdict::Kind::refused:
            return QStringLiteral("refused: ") + QString::fromStdString(verdict.reason);
    }
    // Reached only by a value outside the three kinds, which gives an empty cell.
    return {};
}

ImportPreviewDialog::ImportPreviewDialog(ImportPreviewResult preview, const Theme& theme,
                                         QWidget* parent)
    : QDialog(parent), _preview(std::move(preview)) {
    const bool trades = _preview->csv.kind == LedgerCsv::Kind::trades;
    setWindowTitle(trades ? QStringLiteral("Import Trades") : QStringLiteral("Import Cash"));
    resize(980, 520);
    auto* layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    // The summary contains a file name, which must appear literally even if it looks like markup.
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    summary->setText(
        QStringLiteral("%1 · %2 new · %3 duplicates · %4 refused\nOnly the new rows are added, "
                       "all in one step. Nothing is written until you choose Import.")
            .arg(QString::fromStdString(_preview->file.filename().string()),
                 grouped_count(_preview->fresh), grouped_count(_preview->duplicates),
                 grouped_count(_preview->refused)));
    layout->addWidget(summary);

    // The view does not take ownership of its model, so the dialog is made the parent and deletes
    // it.
    _model = new ImportPreviewModel(_preview, theme, this);
    table = new QTableView(this);
    table->setModel(_model);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // Each list is one shorter than the number of columns, 8 widths for 9 and 5 for 6, because the
    // verdict column stretches over the space left. A new column needs its width added at the same
    // position.
    const std::vector<int> widths = trades ? std::vector<int>{55, 150, 85, 55, 90, 90, 70, 140}
                                           : std::vector<int>{55, 150, 95, 110, 200};
    for (std::size_t i = 0; i < widths.size(); ++i)
        table->setColumnWidth(static_cast<int>(i), widths[i]);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    import_button = buttons->addButton(
        QStringLiteral("Import %1 %2")
            .arg(
                grouped_count(_preview->fresh),
                trades
                    ? (_preview->fresh == 1 ? QStringLiteral("Trade") : QStringLiteral("Trades"))
                    : (_preview->fresh == 1 ? QStringLiteral("Entry") : QStringLiteral("Entries"))),
        QDialogButtonBox::AcceptRole);
    import_button->setObjectName(QStringLiteral("Primary"));
    // With nothing new there is nothing to import, so only Cancel is left to choose.
    import_button->setEnabled(_preview->fresh > 0);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
