/*
 * Shows the portfolio ledger as holdings, performance, history and summary cards, and carries out
 * the edits, deletes, backups and CSV jobs the user asks for. LedgerWatch delivers a finished
 * read, kept in _read; market frames fill _market, and the two are joined anew at a price refresh
 * without needing a new read. Edits go through store() on the calling thread, while deletes,
 * imports and exports run as jobs. Stored changes to rows end in _changed(), which asks for a
 * fresh read and tells the rest of the program; the tables show the change once that read arrives.
 */
#include "portfolio_page.h"

#include "core/clock.h"
#include "core/csv.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/trading_calendar.h"
#include "storage/ledger_csv.h"
#include "ui/app_settings.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/kept_selection.h"
#include "ui/widgets/kpi_card.h"
#include "ui/widgets/placeholder_fit.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"
#include "ui/widgets/text_columns.h"
#include "ui/widgets/wrap_row_layout.h"
#include "workers/job_runner.h"
#include "workers/ledger_backup_worker.h"
#include "workers/ledger_delete_worker.h"
#include "workers/worker_support.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace {
// These texts are the combo box entries, the keys of _performance_sets and, through save_state(),
// the value kept in the settings. The three uses must agree; a saved text that no longer matches
// makes restore_choice() select the first entry.
const QString kAllPerformance = QStringLiteral("All Performance");
const QString kOpenHoldings = QStringLiteral("Open Holdings");
const QString kClosedTrades = QStringLiteral("Closed Trades");
// Milliseconds without a further keystroke before the history is filtered again. Typing restarts
// the count, so three letters typed within 120 ms of one another cost one refill.
constexpr int kSearchPauseMs = 120;
constexpr std::size_t kRecentTrades = 15;

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(style));
    return label;
}

// The shortest decimal text that reads back as the same number, with at least one decimal:
// 100 -> "100.0", 12.5 -> "12.5".
QString shortest_decimal(double value) {
    // Infinity and NaN leave early: the code below would find no point in "inf" and show "inf.0".
    if (!std::isfinite(value))
        return QString::number(value);
    // Fixed notation can be long: the largest double has 309 digits before the point, the smallest
    // 324 places after it. 400 bytes hold both, so to_chars cannot run out of room and its error
    // code is not looked at.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

// A market price read after removing thousands separators; none when it is missing, empty,
// "--", not a number, or not above zero.
std::optional<double> market_price(const MarketRow& row) {
    const auto it = row.find(fields::CURRENT);
    if (it == row.end())
        return std::nullopt;
    const auto price = parse_grouped_real(number_text(*it));
    // Written as !(price > 0) rather than price <= 0 so that NaN, for which both comparisons are
    // false, is refused as well. _priced_view() takes an empty result as "no price" and falls back
    // to cost, where a zero would show the holding as a total loss.
    if (!price || !(*price > 0.0))
        return std::nullopt;
    return price;
}

// A missing or non-finite change counts as 0 %, unlike a missing price, which stays missing. The
// caller then works out a previous close equal to the current price, so the stock shows no price
// move for the day.
double market_change(const MarketRow& row) {
    const auto it = row.find(fields::CHANGE_PCT);
    if (it == row.end())
        return 0.0;
    const double change = clean_float_value(*it);
    return std::isfinite(change) ? change : 0.0;
}

// The item carries the plain number beside its grouped text, so that sorting can compare 1250 with
// 900; as text "1,250.00" would come before "900.00". The table given the item by setItem() owns
// it from then on.
SortableTableItem* number_item(double value, int decimals = 2) {
    auto* item = new SortableTableItem(grouped_number(value, decimals), QVariant(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Takes the base class so that the holdings QTableWidget and the history QTableView behave alike.
// The edit and delete flows act on one row, which single row selection keeps unambiguous.
void prepare_table(QAbstractItemView* view) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
}
}  // namespace

// ---- the transaction table's rows --------------------------------------------------------

namespace {
// A cell's sort key, prepared once per sort: comparisons run for every pair a sort visits.
struct SortKey {
    // True when `number` holds the key and `folded` stays empty; otherwise `folded` holds the text
    // to compare.
    bool is_number = false;
    double number = 0.0;
    QString folded;
};
}  // namespace

// One row of the history: a trade or a cash entry of the read, by its index there.
struct HistoryRow {
    // A position in the read's trades or, when `cash` is true, in its cash entries; not a database
    // id. It means something only together with the read it was made from, which is why set_rows()
    // takes both at once.
    std::size_t index = 0;
    bool cash = false;
};

// The history as a model: ten thousand trades would be eighty thousand cells as table items.
// Its rows are the trades and the cash entries (a deposit or withdrawal shows its kind in the
// Side column and its signed amount as the value, with no symbol, shares, price or fees). Sorts
// like the page's other cells: as numbers when both sides are numbers, otherwise as case-folded
// text; equal cells keep their order.
class TransactionModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The order here is the contract for the rest of the model: data(), _cash_data(), both _key()
    // overloads and set_theme() refer to columns by number, and so do the page's column widths. A
    // column moved here must be moved there too.
    static const QStringList& headings() {
        static const QStringList titles{"Date & Time", "Symbol",     "Side",        "Quantity",
                                        "Price",       "Fees / Tax", "Trade Value", "Note"};
        return titles;
    }

    // The trades and cash entries of `read` at `rows`, in that order. The rows share the read
    // instead of copying its ledgers, so a keystroke in the search costs no copy.
    void set_rows(LedgerReadResult read, std::vector<HistoryRow> rows) {
        // The reset brackets the swap of read and rows: a view asking between the two assignments
        // would look up positions in the wrong ledger. It also drops selection and persistent
        // indexes, so the page wraps this call in a KeptSelection.
        beginResetModel();
        _read = std::move(read);
        _rows = std::move(rows);
        endResetModel();
    }
    // The trade or the cash entry of `row`; the other is null.
    const Trade* trade(int row) const {
        // `row` must lie within rowCount(), as the vector access is unchecked. The pointer reaches
        // into the shared read and stays good until set_rows() replaces that read, or longer if
        // someone else still holds it.
        const HistoryRow& at = _rows[static_cast<std::size_t>(row)];
        return at.cash ? nullptr : &_read->snapshot.trades[at.index];
    }
    const CashEntry* cash(int row) const {
        const HistoryRow& at = _rows[static_cast<std::size_t>(row)];
        return at.cash ? &_read->snapshot.cash[at.index] : nullptr;
    }
    // A row that is not a trade is a cash entry, so when trade() gives null, cash() does not, and
    // the second lookup needs no test.
    const std::string& occurred_at(int row) const {
        const Trade* t = trade(row);
        return t != nullptr ? t->occurred_at : cash(row)->occurred_at;
    }

    // The colours of the Side column: a buy in the gain colour, a sell in the loss colour.
    void set_theme(const Theme& theme) {
        const SignalColours& colours = signal_colours(theme);
        _buy = colours.gain;
        _sell = colours.loss;
        // With no rows rowCount() - 1 is -1 and the second index would be invalid, so the signal
        // is left out; rows set later are painted with the new colours anyway. Naming the
        // foreground role tells views that texts and alignment are unchanged.
        if (!_rows.empty())
            emit dataChanged(index(0, 2), index(rowCount() - 1, 2), {Qt::ForegroundRole});
    }

    // Cells have no children: a valid parent must report 0 rows, or a view walking the model as a
    // tree would find the whole table again beneath a cell.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(headings().size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < headings().size()) {
            return headings()[section];
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // Formats a cell when a view asks for it, so texts are not made for the whole ledger. An
    // invalid index or a row past the end gets an empty value before trade() or cash() index the
    // vector.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (const CashEntry* entry = cash(index.row()))
            return _cash_data(*entry, index.column(), role);
        const Trade& t = *trade(index.row());
        const int column = index.column();
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case 0:
                        // Stored times may carry the ISO "T": 2024-05-06T10:15:00 is shown as
                        // 2024-05-06 10:15:00. The sort key uses the stored text, so this changes
                        // the display alone.
                        return text_of(t.occurred_at).replace(QLatin1Char('T'), QLatin1Char(' '));
                    case 1:
                        return text_of(t.symbol);
                    case 2:
                        return text_of(t.side);
                    case 3:
                        return grouped_number(t.quantity, 2);
                    case 4:
                        return grouped_number(t.price, 4);
                    case 5:
                        return grouped_number(t.fees, 2);
                    case 6:
                        // Shares times price, without fees: 100 shares at 12.50 with fees of 20
                        // show 1,250.00. _key() uses the same product, so the order agrees with
                        // the text.
                        return grouped_number(t.quantity * t.price, 2);
                    case 7:
                        return text_of(t.note);
                    default:
                        return {};
                }
            case Qt::TextAlignmentRole:
                if (column >= 3 && column <= 6)
                    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            case Qt::ForegroundRole:
                if (column == 2)
                    return text_of(t.side).toUpper() == QLatin1String("BUY") ? _buy : _sell;
                return {};
            // The id travels on column 0. transaction_id_at() reads it from there, and the
            // KeptSelection around a refill uses it to recognise the row after the rows have been
            // replaced.
            case Qt::UserRole:
                if (column == 0)
                    return QVariant::fromValue(t.id);
                return {};
            default:
                return {};
        }
    }

    void sort(int column, Qt::SortOrder order) override {
        // A header without a sort indicator reports section -1; such a column, or one past the
        // end, leaves the rows as they are.
        if (column < 0 || column >= columnCount())
            return;
        if (column == 0 && order == Qt::DescendingOrder && _newest_first())
            return;  // the read's own order, as the history stands until a heading is clicked
        // Keys are built against the present row order, and the sort then moves positions rather
        // than rows, so keys[a] goes on belonging to row a for the whole sort.
        std::vector<SortKey> keys(_rows.size());
        for (std::size_t i = 0; i < _rows.size(); ++i) {
            const int row = static_cast<int>(i);
            const CashEntry* entry = cash(row);
            keys[i] = entry != nullptr ? _key(*entry, column) : _key(*trade(row), column);
        }
        const auto less = [&](std::size_t a, std::size_t b) {
            const SortKey& left = keys[a];
            const SortKey& right = keys[b];
            if (left.is_number && right.is_number)
                return left.number < right.number;
            const QString l = left.is_number ? QString::number(left.number, 'g', 17) : left.folded;
            const QString r =
                right.is_number ? QString::number(right.number, 'g', 17) : right.folded;
            return l < r;
        };
        std::vector<std::size_t> positions(_rows.size());
        std::iota(positions.begin(), positions.end(), std::size_t{0});
        if (order == Qt::AscendingOrder) {
            std::stable_sort(positions.begin(), positions.end(), less);
        } else {
            // Swapping the arguments keeps equal rows in their present order, where reversing an
            // ascending result would turn them round: two trades of one symbol stay as they stood
            // in either direction.
            std::stable_sort(positions.begin(), positions.end(),
                             [&](std::size_t a, std::size_t b) { return less(b, a); });
        }

        // Announced before _rows changes, as Qt's model contract asks, so that views can save what
        // they hold as persistent indexes. The hint says that rows move and columns do not.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The inverse of `positions`: with positions {2, 0, 1} old row 2 becomes row 0, and
        // new_row_of is {1, 2, 0}. It answers where an old row went, which the persistent indexes
        // need below.
        std::vector<int> new_row_of(_rows.size());
        std::vector<HistoryRow> sorted;
        sorted.reserve(_rows.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            new_row_of[positions[i]] = static_cast<int>(i);
            sorted.push_back(_rows[positions[i]]);
        }
        _rows = std::move(sorted);
        // A view's selection and current cell rest on persistent indexes; moving them to the new
        // rows keeps the same trade selected after a click on a heading. This must be done before
        // layoutChanged, when the views use them again.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            after << this->index(new_row_of[static_cast<std::size_t>(index.row())], index.column());
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    // True when the rows are already newest first as the sort by time would put them: stored
    // times (digits, "-", ":", "T", " ", ".", none a plain number) compare as their text does
    // when case-folded, and equal times keep their order (the read's, by id) in a stable sort.
    bool _newest_first() const {
        const std::string* previous = nullptr;
        for (std::size_t i = 0; i < _rows.size(); ++i) {
            const std::string& at = occurred_at(static_cast<int>(i));
            if (at.find('-') == std::string::npos ||
                at.find_first_not_of("0123456789-:T .") != std::string::npos) {
                return false;
            }
            // Equal neighbours pass. An older time followed by a newer one, such as 2024-05-06 and
            // then 2024-05-07, ends the check and the full sort runs. An empty history passes too,
            // as there is nothing to move.
            if (previous != nullptr && *previous < at)
                return false;
            previous = &at;
        }
        return true;
    }

    QVariant _cash_data(const CashEntry& entry, int column, int role) const {
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case 0:
                        return text_of(entry.occurred_at)
                            .replace(QLatin1Char('T'), QLatin1Char(' '));
                    case 2:
                        return text_of(entry.kind);
                    case 6:
                        return grouped_number(entry.amount, 2);
                    case 7:
                        return text_of(entry.note);
                    default:
                        return QString();
                }
            case Qt::TextAlignmentRole:
                if (column >= 3 && column <= 6)
                    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            case Qt::ForegroundRole:
                // The sign stands in for buy and sell: money in takes the gain colour, money out
                // the loss colour, and an amount of zero counts as money in.
                if (column == 2)
                    return entry.amount >= 0.0 ? _buy : _sell;
                return {};
            case Qt::UserRole:
                // Negative, so that a cash entry is never taken for the trade of the same id.
                if (column == 0)
                    return QVariant::fromValue(-entry.id);
                return {};
            default:
                return {};
        }
    }

    // Text that reads as a number sorts as one, so the notes "9" and "10" stand in that order,
    // where as text "10" would come first. Other text is case-folded, which makes "abc" and "ABC"
    // equal.
    static SortKey _text_key(const std::string& text) {
        SortKey key;
        if (const auto real = parse_real(text)) {
            key.is_number = true;
            key.number = *real;
            return key;
        }
        key.folded = text_of(text).toCaseFolded();
        return key;
    }

    static SortKey _key(const CashEntry& entry, int column) {
        if (column == 6) {
            SortKey key;
            key.is_number = true;
            key.number = entry.amount;
            return key;
        }
        // Symbol, quantity, price and fees are blank for a cash entry, so in those columns cash
        // rows share the empty key and keep their order among themselves. The static string lets
        // the conditional pass on a reference instead of a copy.
        static const std::string none;
        return _text_key(column == 0   ? entry.occurred_at
                         : column == 2 ? entry.kind
                         : column == 7 ? entry.note
                                       : none);
    }

    // Number columns use the stored values, not the rounded cell texts, so the prices 1.00001 and
    // 1.00002, both shown as 1.0000, still sort apart. The other columns go through _text_key().
    static SortKey _key(const Trade& t, int column) {
        SortKey key;
        switch (column) {
            case 3:
                key.is_number = true;
                key.number = t.quantity;
                return key;
            case 4:
                key.is_number = true;
                key.number = t.price;
                return key;
            case 5:
                key.is_number = true;
                key.number = t.fees;
                return key;
            case 6:
                key.is_number = true;
                key.number = t.quantity * t.price;
                return key;
            default:
                break;
        }
        return _text_key(column == 0   ? t.occurred_at
                         : column == 1 ? t.symbol
                         : column == 2 ? t.side
                                       : t.note);
    }

    // Keeps the trades and cash entries behind _rows alive. While the history tab is closed the
    // page may already hold a newer read; the model goes on with this one until set_rows() is
    // called.
    LedgerReadResult _read;
    std::vector<HistoryRow> _rows;
    // Colours of the default theme until set_theme() brings the page's own, so the Side column has
    // usable colours from the start.
    QColor _buy = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).gain;
    QColor _sell = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).loss;
};

// ---- the page -----------------------------------------------------------------------------

struct PortfolioPage::ViewData {
    // A holding with the market applied. `return_percent` and `change` are percentages and the
    // other results are amounts of money; `current` is the average buy price when the market has
    // no price for the symbol.
    struct Row {
        Holding holding;
        double current = 0.0;
        double market_value = 0.0;
        double today = 0.0;
        double open = 0.0;
        double return_percent = 0.0;
        double change = 0.0;
    };
    std::vector<Row> rows;
    double today = 0.0;  // every position of the day, sold-out ones included
};

PortfolioPage::PortfolioPage(QWidget* parent, std::filesystem::path db,
                             std::chrono::milliseconds busy_timeout)
    : MarketPage(parent),
      _db(std::move(db)),
      _busy_timeout(busy_timeout),
      _watch(new LedgerWatch(_db, busy_timeout, this)) {
    // Runs the form modally inside the callback, which is what lets the inner lambda hold `dialog`
    // and `save` by reference: both outlive exec(). `save` receives the open dialog as the owner
    // for its messages and answers whether the entry was stored.
    _trade_prompt = [this](QWidget* owner, const QString& title, const Trade* trade,
                           const TradeSave& save) {
        TradeDialog dialog(title, owner, trade);
        equip_trade_form(dialog, trade);
        dialog.set_save([&dialog, &save](const TradeEntry& entry) { return save(&dialog, entry); });
        dialog.exec();
    };
    _cash_prompt = [](QWidget* owner, const CashSave& save) {
        CashDialog dialog(owner);
        dialog.set_save(
            [&dialog, &save](const CashEntryInput& entry) { return save(&dialog, entry); });
        dialog.exec();
    };
    // The watch's signals are connected before the first _check_ledger() below, so that no outcome
    // of that first read can be missed. check_again leads to a forced check; the others bring the
    // read, a failure or the state of a wait.
    connect(_watch, &LedgerWatch::check_again, this, [this] { _check_ledger(true); });
    connect(_watch, &LedgerWatch::waiting, this, &PortfolioPage::_show_ledger_busy);
    connect(_watch, &LedgerWatch::settled, this, &PortfolioPage::_ledger_settled);
    connect(_watch, &LedgerWatch::loaded, this, &PortfolioPage::_ledger_loaded);
    connect(_watch, &LedgerWatch::failed, this, &PortfolioPage::_ledger_failed);
    // Separate runners let a backup, an import and a delete overlap. Within one runner, the busy()
    // tests and the result of start() keep a second job from joining the first.
    _backup_jobs = new JobRunner(this);
    connect(_backup_jobs, &JobRunner::job_finished, this, &PortfolioPage::backup_ended);
    _import_jobs = new JobRunner(this);
    connect(_import_jobs, &JobRunner::job_finished, this, &PortfolioPage::import_ended);
    _delete_jobs = new JobRunner(this);
    connect(_delete_jobs, &JobRunner::job_finished, this, &PortfolioPage::delete_ended);
    // An empty text means the user cancelled, and the callers then do nothing. getSaveFileName()
    // itself asks before an existing file is chosen for overwriting, so the export does not ask
    // again.
    _file_prompt = [](QWidget* owner, const QString& title, bool save) {
        const QString filter = QStringLiteral("CSV files (*.csv);;All files (*)");
        return save ? QFileDialog::getSaveFileName(owner, title, QString(), filter)
                    : QFileDialog::getOpenFileName(owner, title, QString(), filter);
    };
    _import_prompt = [this](QWidget* owner, const ImportPreviewResult& preview) {
        ImportPreviewDialog dialog(preview, _theme, owner);
        return dialog.exec() == QDialog::Accepted;
    };
    // The widgets must exist before apply_theme() colours them, and both must be done before a
    // read can arrive and fill the tables.
    _build();
    apply_theme(_theme);
    // The cards keep their opening texts until the first read of the ledger arrives.
    _check_ledger(true);
    _start_backup();
}

PortfolioPage::~PortfolioPage() = default;

// Opens the store on first use. Callers ask for it inside their try blocks, so a failure to open
// is reported like a failed save. restore_from() drops the store, and the next call then opens the
// restored file.
PortfolioStore& PortfolioPage::store() {
    if (!_store)
        _store = std::make_unique<PortfolioStore>(_db, _busy_timeout);
    return *_store;
}

// An empty list can mean that nothing is held or that the first read has not arrived yet.
std::vector<Holding> PortfolioPage::portfolio_holdings() {
    return _read ? _read->holdings : std::vector<Holding>{};
}

bool PortfolioPage::ledger_busy() const {
    return _watch->busy();
}

// Recolours what is on screen without filling the tables again. The theme is also kept in _theme,
// because cells, forms and the import preview made later take their colours from there. It needs
// the widgets _build() creates.
void PortfolioPage::apply_theme(const Theme& theme) {
    _theme = theme;
    transactions_table->setPalette(table->palette());
    allocation_chart->set_theme_colors(theme.text, theme.muted);
    performance_chart->apply_theme(theme);
    _transactions->set_theme(theme);
    recolour_signal_tones(table, theme);
    ledger_status->setStyleSheet(tone_rule(_theme, SignalTone::caution));
    ledger_notice_text->setStyleSheet(tone_rule(_theme, SignalTone::caution));
}

void PortfolioPage::update_market(const MarketFrame& frame) {
    // An empty frame keeps the last prices; clearing them would value the holdings at cost. The
    // view is refreshed either way, so the ledger check still runs.
    if (!frame.empty()) {
        QHash<QString, MarketRow> market;
        market.reserve(static_cast<qsizetype>(frame.size()));
        // A row without a text symbol cannot be matched to a holding and is passed over. Keys are
        // upper-cased, as are the lookups in _priced_view() and live_price(); of two rows with one
        // symbol the later wins, since insert() replaces.
        for (const MarketRow& row : frame) {
            const auto it = row.find(fields::SYMBOL);
            if (it == row.end() || !it->is_string())
                continue;
            market.insert(text_of(it->get<std::string>()).toUpper(), row);
        }
        _market = std::move(market);
    }
    refresh_view();
}

// ---- layout -------------------------------------------------------------------------------

void PortfolioPage::_build() {
    auto* root = new QVBoxLayout(this);
    // Edge to edge like the Scanner and Alerts pages: the window's margin is the page's.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    auto* title_row = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(styled_label(QStringLiteral("Portfolio Intelligence"), "PageTitle", this));
    // The subtitle wraps rather than push the buttons off a narrow window.
    QLabel* subtitle = styled_label(
        QStringLiteral("Live holdings, cash, today’s P/L and total performance"), "Muted", this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    title_row->addLayout(titles, 1);
    cash_button = new QPushButton(QStringLiteral("Cash Manager"), this);
    trade_button = new QPushButton(QStringLiteral("Add Buy / Sell"), this);
    trade_button->setObjectName(QStringLiteral("Primary"));
    export_trades_button = new QPushButton(QStringLiteral("Export Trades…"), this);
    export_cash_button = new QPushButton(QStringLiteral("Export Cash…"), this);
    import_button = new QPushButton(QStringLiteral("Import Trades…"), this);
    import_button->setToolTip(
        QStringLiteral("Add trades (or cash entries) from a CSV file; a preview shows what each "
                       "row will do before anything is stored"));
    for (QPushButton* button : {export_trades_button, export_cash_button, import_button})
        title_row->addWidget(button);
    title_row->addWidget(cash_button);
    title_row->addWidget(trade_button);
    connect(export_trades_button, &QPushButton::clicked, this, [this] { export_trades(); });
    connect(export_cash_button, &QPushButton::clicked, this, [this] { export_cash(); });
    connect(import_button, &QPushButton::clicked, this, [this] { import_trades(); });
    root->addLayout(title_row);
    // Said only while the ledger cannot be read: busy (locked by another program) or failing.
    ledger_status = styled_label(QString(), "Muted", this);
    // The messages shown here carry error texts, in which a "<" must appear as itself and not be
    // taken for markup.
    ledger_status->setTextFormat(Qt::PlainText);
    ledger_status->setWordWrap(true);
    ledger_status->hide();
    root->addWidget(ledger_status);
    ledger_notice = new QFrame(this);
    ledger_notice->setObjectName(QStringLiteral("Card"));
    auto* notice_row = new QHBoxLayout(ledger_notice);
    notice_row->setContentsMargins(14, 10, 14, 10);
    ledger_notice_text = new QLabel(ledger_notice);
    ledger_notice_text->setTextFormat(Qt::PlainText);
    ledger_notice_text->setWordWrap(true);
    notice_row->addWidget(ledger_notice_text, 1);
    restore_button = new QPushButton(QStringLiteral("Restore Backup…"), ledger_notice);
    restore_button->setObjectName(QStringLiteral("Primary"));
    notice_row->addWidget(restore_button);
    ledger_notice->hide();
    root->addWidget(ledger_notice);
    connect(restore_button, &QPushButton::clicked, this, &PortfolioPage::restore_requested);
    connect(cash_button, &QPushButton::clicked, this, [this] { manage_cash(); });
    connect(trade_button, &QPushButton::clicked, this, [this] { add_trade(); });

    auto* cards = new QHBoxLayout();
    cards->setSpacing(10);
    value_card = new KpiCard(QStringLiteral("Portfolio Value"), QStringLiteral("PKR 0"),
                             QStringLiteral("Live market value"), this);
    today_card = new KpiCard(QStringLiteral("Today’s P/L"), QStringLiteral("PKR 0"),
                             QStringLiteral("Current session"), this);
    total_card = new KpiCard(QStringLiteral("Total P/L"), QStringLiteral("PKR 0"),
                             QStringLiteral("Against average cost"), this);
    cash_card = new KpiCard(QStringLiteral("Available Cash"), QStringLiteral("PKR 0"),
                            QStringLiteral("Deposits − trades"), this);
    invested_card = new KpiCard(QStringLiteral("Invested"), QStringLiteral("PKR 0"),
                                QStringLiteral("Open position cost"), this);
    for (KpiCard* card : {value_card, today_card, total_card, cash_card, invested_card})
        cards->addWidget(card);
    KpiCard::share_value_size({value_card, today_card, total_card, cash_card, invested_card});
    root->addLayout(cards);

    auto* body = new QHBoxLayout();
    body->setSpacing(12);
    auto* left = new QFrame(this);
    left->setObjectName(QStringLiteral("Card"));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(14, 12, 14, 14);
    left_layout->addWidget(
        styled_label(QStringLiteral("Portfolio Positions & Performance"), "SectionTitle", left));
    tabs = new QTabWidget(left);
    // The order of the tabs matters twice: _history_tab_shown() expects the history third, and
    // _build_history_tab() watches the holdings table and copies its palette, so the table must
    // have been built first.
    tabs->addTab(_build_holdings_tab(), QStringLiteral("Open Holdings"));
    tabs->addTab(_build_performance_tab(), QStringLiteral("Performance by Stock"));
    tabs->addTab(_build_history_tab(), QStringLiteral("Transaction History"));
    left_layout->addWidget(tabs, 1);
    // Connected after the tabs and combo box entries are in. Adding the first of them moves the
    // current index, and that would announce a changed state while the page is still being built.
    connect(tabs, &QTabWidget::currentChanged, this, &MarketPage::state_changed);
    connect(performance_view, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    connect(side_filter, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    // A read that arrives while another tab is open leaves the history stale, and opening the tab
    // then does the refill. Testing the flag spares a rebuild of the rows when nothing has changed
    // since the last visit.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        if (_history_tab_shown() && _transactions_stale)
            refill_transactions();
    });

    auto* right = new QFrame(this);
    right->setObjectName(QStringLiteral("Card"));
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(14, 12, 14, 14);
    right_layout->addWidget(
        styled_label(QStringLiteral("Portfolio Allocation"), "SectionTitle", right));
    allocation_chart = new AllocationChart(right);
    right_layout->addWidget(allocation_chart);
    right_layout->addWidget(styled_label(QStringLiteral("Recent Trades"), "SectionTitle", right));
    recent_table = new QTableWidget(0, 4, right);
    recent_table->setHorizontalHeaderLabels({"Side", "Symbol", "Qty", "Price"});
    recent_table->verticalHeader()->setVisible(false);
    recent_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recent_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    recent_table->horizontalHeader()->setStretchLastSection(false);
    // The page's own widths where the card has room; never narrower than the texts, and the card
    // never so narrow that "Price" leaves the screen.
    TextColumns::install(recent_table, {78, 95, 95, 105});
    right_layout->addWidget(recent_table, 1);
    TableToolkit::install(recent_table, QStringLiteral("portfolio.recent"), TableToolkitOptions(1));

    body->addWidget(left, 3);
    body->addWidget(right, 1);
    root->addLayout(body, 1);
}

QWidget* PortfolioPage::_build_holdings_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    table = new QTableWidget(0, 10, page);
    table->setHorizontalHeaderLabels({"Symbol", "Qty", "Avg Buy", "Current", "Invested",
                                      "Market Value", "Today P/L", "Total P/L", "Return %",
                                      "Change %"});
    prepare_table(table);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setSectionsClickable(true);
    table->horizontalHeader()->setSortIndicatorShown(true);
    table->horizontalHeader()->setToolTip(
        QStringLiteral("Drag column borders to resize • click a heading to sort"));
    table->setToolTip(QStringLiteral("Double-click any holding to open Daily Chart Intelligence"));
    const int widths[] = {85, 90, 95, 95, 110, 115, 105, 105, 90, 90};
    for (int i = 0; i < 10; ++i)
        table->setColumnWidth(i, widths[i]);
    table->setSortingEnabled(true);
    // Large holdings widen their columns instead of showing "1,250,00…".
    TextColumns::install(table, {}, TextColumns::Mode::widen_only);
    new FrozenColumns(table, 1);
    // Holdings: a trade recorded from a row is a sale.
    table->setProperty("trade_side", QStringLiteral("Sell"));
    TableToolkit::install(table, QStringLiteral("portfolio.holdings"), TableToolkitOptions(0));
    layout->addWidget(table);
    return page;
}

QWidget* PortfolioPage::_build_performance_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout();
    row->addWidget(
        styled_label(QStringLiteral("Trading performance by stock"), "SectionTitle", page));
    row->addStretch(1);
    performance_view = new QComboBox(page);
    performance_view->addItems({kAllPerformance, kOpenHoldings, kClosedTrades});
    row->addWidget(performance_view);
    layout->addLayout(row);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent: setWidget() below hands the chart to the scroll area, which owns and
    // deletes it.
    performance_chart = new PerformanceChart();
    scroll->setWidget(performance_chart);
    layout->addWidget(scroll, 1);
    // Connected once the entries are in and the chart exists: adding the first entry changes the
    // current text, and _show_performance_view() writes to the chart.
    connect(performance_view, &QComboBox::currentTextChanged, this,
            [this] { _show_performance_view(); });
    return page;
}

QWidget* PortfolioPage::_build_history_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    // One line where the width allows; on a narrow window the tools continue on a second line,
    // kept to the right.
    auto* row = new WrapRowLayout(nullptr, 8);
    row->addWidget(styled_label(QStringLiteral("Complete Buy / Sell Transaction History"),
                                "SectionTitle", page));
    row->add_stretch();
    search_edit = new QLineEdit(page);
    search_edit->setPlaceholderText(QStringLiteral("Search symbol or note…"));
    search_edit->setClearButtonEnabled(true);
    fit_placeholder(search_edit);
    side_filter = new QComboBox(page);
    side_filter->addItems({QStringLiteral("All Transactions"), QStringLiteral("BUY Only"),
                           QStringLiteral("SELL Only")});
    edit_button = new QPushButton(QStringLiteral("✎ Edit Selected"), page);
    edit_button->setObjectName(QStringLiteral("Primary"));
    edit_button->setToolTip(QStringLiteral(
        "Correct the selected transaction's BUY/SELL, symbol, quantity, price, fees or note"));
    count_label = styled_label(QStringLiteral("0 transactions"), "Muted", page);
    row->add_widget(search_edit, 1);  // the search takes its line's spare width
    row->addWidget(side_filter);
    row->addWidget(edit_button);
    row->addWidget(count_label);
    layout->addLayout(row);

    _transactions = new TransactionModel(this);
    transactions_table = new QTableView(page);
    transactions_table->setModel(_transactions);
    prepare_table(transactions_table);
    transactions_table->verticalHeader()->setVisible(false);
    transactions_table->setAlternatingRowColors(true);
    transactions_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    transactions_table->horizontalHeader()->setStretchLastSection(true);
    transactions_table->horizontalHeader()->setToolTip(
        QStringLiteral("Click any heading to sort ascending or descending"));
    // The Side column is wide enough for a cash entry's "WITHDRAW" as well as BUY and SELL.
    const int widths[] = {155, 85, 95, 100, 100, 95, 120, 210};
    for (int i = 0; i < 8; ++i)
        transactions_table->setColumnWidth(i, widths[i]);
    TableToolkit::install(transactions_table, QStringLiteral("portfolio.history"),
                          TableToolkitOptions(1));
    // Turning sorting on sorts at once by the header's indicator, so the model has to be set
    // before. Later clicks on a heading arrive in TransactionModel::sort().
    transactions_table->setSortingEnabled(true);
    new ColumnFit(transactions_table);
    layout->addWidget(transactions_table, 1);
    // The application sheet colours table widgets; the history is a model-backed view, so it
    // takes the colours the sheet gave the holdings table (rows, alternate rows, selection).
    table->installEventFilter(this);
    transactions_table->setPalette(table->palette());

    // A burst of typing refills the table once, a moment after the last key.
    _search_pause = new QTimer(this);
    _search_pause->setSingleShot(true);
    _search_pause->setInterval(kSearchPauseMs);
    connect(_search_pause, &QTimer::timeout, this, [this] { refill_transactions(); });
    connect(search_edit, &QLineEdit::textChanged, this, [this] { _search_pause->start(); });
    // Choosing a side is one deliberate step and refills at once. Stopping the pause drops a
    // refill still due from typing, which would repeat the work; the refill reads the search field
    // itself, so nothing typed is lost.
    connect(side_filter, &QComboBox::currentIndexChanged, this, [this] {
        _search_pause->stop();
        refill_transactions();
    });
    connect(edit_button, &QPushButton::clicked, this, [this] { edit_selected_transaction(); });

    // The row actions the table's context menu offers, in this order.
    edit_action = new QAction(QStringLiteral("Edit…"), transactions_table);
    delete_action = new QAction(QStringLiteral("Delete…"), transactions_table);
    delete_action->setShortcut(QKeySequence::Delete);
    // With the widget context the Delete key acts while the history table has the focus; in the
    // search field it still removes a character.
    delete_action->setShortcutContext(Qt::WidgetShortcut);
    for (QAction* action : {edit_action, delete_action}) {
        action->setProperty("row_action", true);
        transactions_table->addAction(action);
    }
    connect(edit_action, &QAction::triggered, this, [this] { edit_selected_transaction(); });
    connect(delete_action, &QAction::triggered, this, [this] { delete_selected_transaction(); });
    // Only while the page is on screen: a hidden page's shortcuts do not fire.
    undo_action = new QAction(QStringLiteral("Undo Delete"), this);
    undo_action->setShortcut(QKeySequence::Undo);
    undo_action->setShortcutContext(Qt::WindowShortcut);
    addAction(undo_action);
    connect(undo_action, &QAction::triggered, this, [this] { undo_delete(); });
    connect(transactions_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { edit_transaction_at(index.row()); });
    return page;
}

bool PortfolioPage::eventFilter(QObject* watched, QEvent* event) {
    // A new theme or style sheet reaches the holdings table as one of these events, and the
    // history then copies its palette. The event is not consumed: it goes on to the base class and
    // to the table itself.
    if (watched == table &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::Polish)) {
        transactions_table->setPalette(table->palette());
    }
    return MarketPage::eventFilter(watched, event);
}

// ---- refresh --------------------------------------------------------------------------------

bool PortfolioPage::_history_tab_shown() const {
    // 2 is the place of "Transaction History" in the order _build() adds the tabs. A tab put in
    // front of it needs a new number here, or reads would refill the history for the wrong tab.
    return tabs->currentIndex() == 2;
}

// Prices the read at hand first, then asks for a check that is not forced. The figures thus follow
// the market at once, and a newer read, if the check brings one, replaces them later. Before the
// first read there is nothing to price.
void PortfolioPage::refresh_view() {
    if (_read)
        _show_prices();
    _check_ledger(false);
}

void PortfolioPage::_check_ledger(bool force) {
    // A new PKT day makes yesterday's trades overnight ones: the day's positions are read again.
    const QDate today = trading_calendar::pkt_today();
    // Forced on request, when nothing has been read yet, or when the last read was derived for
    // another day. `today` is captured by value, so the figures belong to the day tested here even
    // if the read ends after midnight.
    _watch->check(force || !_read || _read->day_date != today,
                  [today](LedgerRead& read) { derive_portfolio_figures(read, today); });
}

void PortfolioPage::_ledger_loaded(const LedgerReadResult& read) {
    // _history and _search_texts hold positions and texts of the old ledger and must go with it.
    // _show_transactions() rebuilds them when the counts differ, and a corrected price or note
    // leaves the counts as they were.
    _read = read;
    _search_texts.clear();
    _history.clear();
    _show_read();
}

// Forgetting the last logged problem lets the same failure be logged again when it returns after
// the ledger has been readable in between.
void PortfolioPage::_ledger_settled() {
    _last_logged_problem.clear();
    ledger_status->hide();
}

void PortfolioPage::_ledger_failed(const QString& message, const QString& report) {
    set_plain_text(ledger_status, QStringLiteral("The portfolio ledger could not be read (%1). "
                                                 "The figures shown are from the last read.")
                                      .arg(message));
    ledger_status->show();
    // Every refresh of the shown page tries again: one entry per distinct failure.
    if (report != _last_logged_problem) {
        append_error_log("Portfolio page update", report.toStdString());
        _last_logged_problem = report;
    }
}

void PortfolioPage::_show_ledger_busy() {
    // The signal may be handled when the wait is already over; without this second look the busy
    // line could appear after the ledger has settled.
    if (!_watch->busy())
        return;
    set_plain_text(ledger_status, QStringLiteral("ledger busy · the figures shown are from the "
                                                 "last read"));
    ledger_status->show();
}

// Joins the last read with the market: one row per holding, and a day total that also counts
// positions closed today. It needs _read to be set and changes no member, so it can run again at
// each refresh.
PortfolioPage::ViewData PortfolioPage::_priced_view() const {
    ViewData data;
    // The pointers reach into _read->day and are good for the length of this call, as _read is not
    // replaced meanwhile.
    std::unordered_map<std::string, const DayPosition*> day;
    for (const DayPosition& position : _read->day)
        day.emplace(position.symbol, &position);
    std::unordered_set<std::string> held;
    // A market row's price, and the previous close its change gives; none without a price.
    struct Price {
        std::optional<double> current;
        double change = 0.0;
        std::optional<double> previous_close;
    };
    const auto price_of = [this](const std::string& symbol) {
        Price price;
        const auto market = _market.constFind(text_of(symbol).toUpper());
        if (market == _market.constEnd())
            return price;
        price.current = market_price(*market);
        price.change = market_change(*market);
        // The previous close is worked back from the change: 110 at +10 % gives 110 / 1.1 = 100.
        // From -99.99 % down the divisor is almost zero or negative and the quotient would be
        // absurd, so the current price stands in.
        if (price.current) {
            price.previous_close = price.change > -99.99
                                       ? *price.current / (1.0 + price.change / 100.0)
                                       : *price.current;
        }
        return price;
    };
    for (const Holding& holding : _read->holdings) {
        ViewData::Row row;
        const Price price = price_of(holding.symbol);
        row.change = price.change;
        row.current = price.current ? *price.current : holding.avg_buy;
        // Without a price the holding is worth its cost exactly: quantity x average would leave
        // a rounding crumb that shows as a loss.
        row.market_value = price.current ? holding.quantity * row.current : holding.cost;
        const auto position = day.find(holding.symbol);
        // The day's own record is used when the read has one. Otherwise the whole holding is
        // treated as carried over from the day before.
        row.today = position != day.end()
                        ? day_pl(*position->second, row.current, price.previous_close)
                        : day_pl(overnight_position(holding), row.current, price.previous_close);
        // A holding that cost 1,000 and is now worth 1,100 gives 100 and 10 %. A cost of 0 would
        // divide by zero, so the percentage is then 0.
        row.open = row.market_value - holding.cost;
        row.return_percent = holding.cost != 0.0 ? row.open / holding.cost * 100.0 : 0.0;
        data.today += row.today;
        held.insert(holding.symbol);
        row.holding = holding;
        data.rows.push_back(std::move(row));
    }
    // Positions sold out today still made (or lost) money today.
    for (const DayPosition& position : _read->day) {
        // Symbols still held were counted in the loop above; adding them here would count their
        // day twice.
        if (held.count(position.symbol) != 0)
            continue;
        const Price price = price_of(position.symbol);
        data.today += day_pl(position, price.current.value_or(0.0), price.previous_close);
    }
    return data;
}

// Rebuilds what depends on prices: the holdings, the cards, the allocation and the performance
// sets. It uses _read without a test, so callers must have one; recent trades and the history do
// not depend on prices and are left to _show_read().
void PortfolioPage::_show_prices() {
    const ViewData data = _priced_view();
    double invested = 0.0, market_value = 0.0, open = 0.0;
    std::vector<std::pair<QString, double>> allocation;
    std::vector<PerformanceEntry> open_entries, closed_entries;
    for (const ViewData::Row& row : data.rows) {
        const QString symbol = text_of(row.holding.symbol);
        invested += row.holding.cost;
        market_value += row.market_value;
        open += row.open;
        allocation.emplace_back(symbol, row.market_value);
        open_entries.push_back({symbol, row.open, row.return_percent, row.holding.cost});
    }
    _fill_holdings(data);
    value_card->set_values(QStringLiteral("PKR ") + whole_rupees(market_value),
                           QStringLiteral("%1 open holdings").arg(data.rows.size()));
    today_card->set_values(QStringLiteral("PKR ") + signed_whole_rupees(data.today),
                           QStringLiteral("Based on live change"));

    double realized_total = 0.0;
    for (const RealizedPerformance& record : _read->realized) {
        closed_entries.push_back(
            {text_of(record.symbol), record.realized_pl, record.return_percent, record.cost_basis});
        realized_total += record.realized_pl;
    }
    struct Sum {
        double pl = 0.0;
        double cost = 0.0;
    };
    std::map<QString, Sum> sums;  // ascending symbol order
    // A symbol can have both an open holding and closed trades. The two results are added and the
    // percentage is taken anew from the summed cost: +50 on 1,000 and -20 on 500 give 30 / 1,500 =
    // 2 %, where adding 5 % and -4 % would give 1 %.
    for (const auto* entries : {&open_entries, &closed_entries}) {
        for (const PerformanceEntry& entry : *entries) {
            Sum& sum = sums[entry.symbol];
            sum.pl += entry.pl;
            sum.cost += entry.cost;
        }
    }
    std::vector<PerformanceEntry> all_entries;
    for (const auto& [symbol, sum] : sums) {
        all_entries.push_back(
            {symbol, sum.pl, sum.cost != 0.0 ? sum.pl / sum.cost * 100.0 : 0.0, sum.cost});
    }
    // The open and closed lists are moved away here, so the sums above must be finished first. The
    // keys are the combo box texts by which _show_performance_view() picks a set.
    _performance_sets = {{kAllPerformance, std::move(all_entries)},
                         {kOpenHoldings, std::move(open_entries)},
                         {kClosedTrades, std::move(closed_entries)}};
    _show_performance_view();

    // The open result of the holdings plus what closed trades realized. The two parts are brought
    // to whole rupees separately from their total, so the figures on the card can differ by a
    // rupee when added up by hand.
    total_card->set_values(
        QStringLiteral("PKR ") + signed_whole_rupees(open + realized_total),
        QStringLiteral("Open %1 • Realized %2")
            .arg(signed_whole_rupees(open), signed_whole_rupees(realized_total)));
    cash_card->set_values(QStringLiteral("PKR ") + whole_rupees(_read->cash_balance),
                          QStringLiteral("Available balance"));
    invested_card->set_values(QStringLiteral("PKR ") + whole_rupees(invested),
                              QStringLiteral("Average-cost basis"));
    allocation_chart->set_values(std::move(allocation));
}

// Runs after _ledger_loaded() has replaced _read. Prices and recent trades are redrawn at once,
// while the history waits for its tab to be opened, as _transactions_stale records.
void PortfolioPage::_show_read() {
    _show_prices();
    _fill_recent();
    if (_history_tab_shown()) {
        _show_transactions();
    } else {
        _transactions_stale = true;
    }
}

void PortfolioPage::_fill_holdings(const ViewData& data) {
    // The selection is noted before the table is cleared and restored once sorting is back on and
    // the rows have their final places. Sorting is off in between because a setItem() in the
    // sorted column would move the row at once, and its remaining cells would land in another one.
    KeptSelection kept(table, 0);
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(static_cast<int>(data.rows.size()));
    for (int r = 0; r < static_cast<int>(data.rows.size()); ++r) {
        const ViewData::Row& row = data.rows[static_cast<std::size_t>(r)];
        const QString symbol = text_of(row.holding.symbol);
        table->setItem(r, 0, new SortableTableItem(symbol, symbol));
        table->setItem(r, 1, number_item(row.holding.quantity));
        table->setItem(r, 2, number_item(row.holding.avg_buy));
        table->setItem(r, 3, number_item(row.current));
        table->setItem(r, 4, number_item(row.holding.cost));
        table->setItem(r, 5, number_item(row.market_value));
        // The signed columns follow one another from column 6 in the order of the headings. The
        // tone is taken at the two decimals shown, so that the colour agrees with the text rather
        // than with digits nobody sees.
        const double coloured[] = {row.today, row.open, row.return_percent, row.change};
        for (int c = 0; c < 4; ++c) {
            auto* item = number_item(coloured[c]);
            set_signal_tone(item, shown_tone(coloured[c], 2), _theme);
            table->setItem(r, 6 + c, item);
        }
    }
    // Sorting again applies the user's column and direction (Z to A by symbol until a heading
    // is clicked) to the new rows.
    table->setSortingEnabled(true);
    kept.restore();
}

// The read lists trades newest first, so the first 15 are the recent ones; with fewer the table
// shrinks to what there is. setItem() deletes the item it replaces, so the old cells need no
// clearing.
void PortfolioPage::_fill_recent() {
    const std::vector<Trade>& trades = _read->snapshot.trades;
    const int count = static_cast<int>(std::min<std::size_t>(trades.size(), kRecentTrades));
    recent_table->setRowCount(count);
    for (int r = 0; r < count; ++r) {
        const Trade& trade = trades[static_cast<std::size_t>(r)];
        recent_table->setItem(r, 0, new QTableWidgetItem(text_of(trade.side)));
        recent_table->setItem(r, 1, new QTableWidgetItem(text_of(trade.symbol)));
        recent_table->setItem(r, 2, new QTableWidgetItem(shortest_decimal(trade.quantity)));
        recent_table->setItem(r, 3, new QTableWidgetItem(shortest_decimal(trade.price)));
    }
}

// A text without a set, as before the first read, empties the chart instead of leaving earlier
// bars on it.
void PortfolioPage::_show_performance_view() {
    const auto it = _performance_sets.find(performance_view->currentText());
    performance_chart->set_entries(it == _performance_sets.end() ? std::vector<PerformanceEntry>{}
                                                                 : it->second);
}

// ---- transaction history --------------------------------------------------------------------

void PortfolioPage::refill_transactions() {
    _show_transactions();
}

// Filters the prepared history into the model and sorts it by the heading the user chose. Without
// a read it returns before clearing _transactions_stale, so the history is still filled once there
// is one.
void PortfolioPage::_show_transactions() {
    if (!_read)
        return;
    const QString query = search_edit->text().trimmed().toCaseFolded();
    const int side = side_filter->currentIndex();  // 0 all, 1 buys, 2 sells
    const std::vector<Trade>& trades = _read->snapshot.trades;
    const std::vector<CashEntry>& cash = _read->snapshot.cash;
    // Trades and cash entries newest first, once per read: by time, equal times trades first,
    // each ledger in its own order (trades by id, newest first; cash entries by id).
    if (_history.size() != trades.size() + cash.size()) {
        // Cash entries come in the order of their ids, so their positions are sorted by time
        // first; the times compare as text, later ones being greater. The trades are taken as
        // newest first already, which lets one pass merge the two lists.
        std::vector<std::size_t> by_time(cash.size());
        std::iota(by_time.begin(), by_time.end(), std::size_t{0});
        std::stable_sort(by_time.begin(), by_time.end(), [&](std::size_t a, std::size_t b) {
            return cash[a].occurred_at > cash[b].occurred_at;
        });
        _history.clear();
        _history.reserve(trades.size() + cash.size());
        std::size_t next_cash = 0;
        // Cash entries strictly later than the trade go ahead of it. Trades at 12:00 and 09:00
        // with cash at 12:00 and 10:00 give trade 12:00, cash 12:00, cash 10:00, trade 09:00. The
        // loop after this one adds the cash older than the last trade.
        for (std::size_t i = 0; i < trades.size(); ++i) {
            while (next_cash < by_time.size() &&
                   cash[by_time[next_cash]].occurred_at > trades[i].occurred_at) {
                _history.push_back({by_time[next_cash++], true});
            }
            _history.push_back({i, false});
        }
        while (next_cash < by_time.size())
            _history.push_back({by_time[next_cash++], true});
        // The search texts match _history by position, so a rebuilt order makes them useless even
        // if the count is the same.
        _search_texts.clear();
    }
    // What the search looks in (symbol and note), folded once per read, not once per key.
    if (!query.isEmpty() && static_cast<std::size_t>(_search_texts.size()) != _history.size()) {
        _search_texts.clear();
        _search_texts.reserve(static_cast<qsizetype>(_history.size()));
        for (const HistoryRow& row : _history) {
            if (row.cash) {
                _search_texts.push_back(
                    (QLatin1Char(' ') + text_of(cash[row.index].note)).toCaseFolded());
            } else {
                const Trade& trade = trades[row.index];
                // The blank keeps symbol and note apart: without it the symbol "AB" with the note
                // "Cash" would be found by a search for "bc".
                _search_texts.push_back(
                    (text_of(trade.symbol) + QLatin1Char(' ') + text_of(trade.note))
                        .toCaseFolded());
            }
        }
    }
    std::vector<HistoryRow> rows;
    rows.reserve(_history.size());
    for (std::size_t i = 0; i < _history.size(); ++i) {
        const HistoryRow& row = _history[i];
        if (side != 0) {
            // The side filters show trades of that side only.
            if (row.cash)
                continue;
            // Upper-casing makes a trade stored as "buy" count among the buys, in line with the
            // colour the model gives it.
            const std::string side_key = to_upper_ascii(trades[row.index].side);
            if ((side == 1 && side_key != "BUY") || (side == 2 && side_key != "SELL"))
                continue;
        }
        // The search texts are built when there is a query, so the test for an empty one must come
        // first; otherwise the lookup could run past the end of the list.
        if (!query.isEmpty() && !_search_texts[static_cast<qsizetype>(i)].contains(query))
            continue;
        rows.push_back(row);
    }
    // Taken now, because `rows` is moved into the model below.
    const std::size_t count = rows.size();
    // The trade chosen before the refill stays chosen, wherever its row is now.
    KeptSelection kept(transactions_table, 0, Qt::UserRole);
    _transactions->set_rows(_read, std::move(rows));
    // A reset model stands in the order it was given, so the user's column and direction have to
    // be applied again. For the time column, newest first, sort() can find the rows already in
    // place and return.
    const QHeaderView* header = transactions_table->horizontalHeader();
    _transactions->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    kept.restore();
    count_label->setText(QString::fromStdString(format_thousands(static_cast<long long>(count))) +
                         QStringLiteral(" transactions"));
    _transactions_stale = false;
}

// Gives 0 for a row outside the table and also for a cash row, whose negated id is cut off: -7
// becomes max(0, -7) = 0. Callers can therefore take a result above zero as a real trade.
long long PortfolioPage::transaction_id_at(int row) const {
    if (row < 0 || row >= _transactions->rowCount())
        return 0;
    return std::max(0LL,
                    _transactions->data(_transactions->index(row, 0), Qt::UserRole).toLongLong());
}

// The counterpart of transaction_id_at(): cash entry 7 is stored as -7 and comes back as 7, while
// trade 7 gives max(0, -7) = 0. For one row at most one of the two functions is above zero.
long long PortfolioPage::cash_id_at(int row) const {
    if (row < 0 || row >= _transactions->rowCount())
        return 0;
    return std::max(0LL,
                    -_transactions->data(_transactions->index(row, 0), Qt::UserRole).toLongLong());
}

// ---- the buttons' flows ---------------------------------------------------------------------

void PortfolioPage::_message(QWidget* over, int icon, const QString& title, const QString& text) {
    // A null `over` falls back to the page. Callers with an open form pass the form, so the
    // message belongs to the dialog in front and not to the page behind it.
    open_plain_message(over != nullptr ? over : this, static_cast<QMessageBox::Icon>(icon), title,
                       text);
}

// The log gets the detailed description, the user the shorter message. Failures whose report has
// already been logged, as in _delete_row(), go straight to _file_error().
void PortfolioPage::_database_error(QWidget* over, const QString& what,
                                    const std::exception_ptr& error) {
    append_error_log("Portfolio save", describe_exception(error));
    _file_error(over, what, exception_message(error, QStringLiteral("unknown error")));
}

void PortfolioPage::_file_error(QWidget* over, const QString& what, const QString& reason) {
    // The text promises an unchanged ledger, so this is for operations that store nothing when
    // they fail.
    _message(
        over, QMessageBox::Warning, QStringLiteral("Portfolio Error"),
        QStringLiteral("%1\n\nThe portfolio file could not be used: %2\n\nThe ledger is unchanged.")
            .arg(what, reason));
}

// The common end of adding, editing, deleting, undoing and importing. The text is stored first,
// because a receiver of portfolio_changed may ask change_status() for it.
void PortfolioPage::_changed(const QString& what) {
    _last_change = what;
    // The page shows the change once the ledger is read again, off this thread.
    _check_ledger(true);
    emit portfolio_changed();
}

// After a change it reads, for example, "Trade added · Portfolio, Reports and Buy Zones
// refreshed"; before the first change the second part stands alone.
QString PortfolioPage::change_status() const {
    const QString refreshed = QStringLiteral("Portfolio, Reports and Buy Zones refreshed");
    return _last_change.isEmpty() ? refreshed : _last_change + QStringLiteral(" · ") + refreshed;
}

void PortfolioPage::add_trade() {
    _add_trade(nullptr);
}

// Opens the same form as add_trade(), filled in with the given values. A side other than "sell",
// in whatever case, becomes BUY, and a price that is not finite and above zero becomes 0. Nothing
// is stored until the form is saved.
void PortfolioPage::record_trade(const QString& symbol, const QString& side, double price) {
    Trade draft;
    draft.symbol = symbol.trimmed().toUpper().toStdString();
    draft.side =
        side.trimmed().compare(QLatin1String("sell"), Qt::CaseInsensitive) == 0 ? "SELL" : "BUY";
    draft.price = std::isfinite(price) && price > 0.0 ? price : 0.0;
    draft.occurred_at = clock_now::local().toString(Qt::ISODate).toStdString();
    _add_trade(&draft);
}

// `draft` may be null, for an empty form. The callback runs while the form is still open: false
// means that the user has been told why and nothing was announced, true that _changed() has been
// called.
void PortfolioPage::_add_trade(const Trade* draft) {
    _trade_prompt(this, QStringLiteral("Add Portfolio Trade"), draft,
                  [this](QWidget* form, const TradeEntry& entry) {
                      try {
                          store().add_trade(entry.symbol.toStdString(), entry.side.toStdString(),
                                            entry.quantity, entry.price, entry.fees,
                                            entry.note.toStdString(),
                                            entry.occurred_at.toStdString());
                      } catch (const PortfolioValidationError& refused) {
                          // A refused entry is the user's to correct, so it shows the store's own
                          // words and leaves no log entry, unlike the failures caught below.
                          _message(form, QMessageBox::Warning, QStringLiteral("Invalid Trade"),
                                   QString::fromUtf8(refused.what()));
                          return false;
                      } catch (...) {
                          _database_error(form, QStringLiteral("The trade was not saved."),
                                          std::current_exception());
                          return false;
                      }
                      _changed(QStringLiteral("Trade added"));
                      return true;
                  });
}

void PortfolioPage::manage_cash() {
    _cash_prompt(this, [this](QWidget* form, const CashEntryInput& entry) {
        // An amount of zero is turned back before the store is opened. Returning false reports to
        // the form that nothing was stored.
        if (entry.amount == 0.0) {
            _message(form, QMessageBox::Warning, QStringLiteral("Invalid Amount"),
                     QStringLiteral("Enter an amount greater than zero."));
            return false;
        }
        try {
            store().add_cash(entry.amount, entry.kind.toStdString(), entry.note.toStdString());
        } catch (...) {
            _database_error(form, QStringLiteral("The cash entry was not saved."),
                            std::current_exception());
            return false;
        }
        _changed(entry.kind == QLatin1String("DEPOSIT") ? QStringLiteral("Deposit recorded")
                                                        : QStringLiteral("Withdrawal recorded"));
        return true;
    });
}

void PortfolioPage::edit_selected_transaction() {
    // Without a current row -1 is passed on; both id lookups answer it with 0, which leads to the
    // request to select a row.
    const QModelIndex current = transactions_table->currentIndex();
    edit_transaction_at(current.isValid() ? current.row() : -1);
}

// The trade to correct is read from the store, not taken from the table, which shows the last read
// and may be behind. A trade removed in the meantime comes back empty and is reported as not
// found.
void PortfolioPage::edit_transaction_at(int row) {
    const long long id = transaction_id_at(row);
    // Tested before the general case: a cash row also has a trade id of 0, and being told to
    // select a row would be wrong for it.
    if (id <= 0 && cash_id_at(row) > 0) {
        _message(nullptr, QMessageBox::Information, QStringLiteral("Edit Transaction"),
                 QStringLiteral("A cash entry cannot be corrected: delete it and record it again "
                                "in the Cash Manager."));
        return;
    }
    if (id <= 0) {
        _message(nullptr, QMessageBox::Information, QStringLiteral("Edit Transaction"),
                 QStringLiteral("Please select a transaction row first."));
        return;
    }
    std::optional<Trade> trade;
    try {
        trade = store().trade(id);
    } catch (...) {
        _database_error(nullptr, QStringLiteral("The transaction could not be read."),
                        std::current_exception());
        return;
    }
    if (!trade) {
        _message(nullptr, QMessageBox::Warning, QStringLiteral("Edit Transaction"),
                 QStringLiteral("The selected transaction was not found."));
        return;
    }
    // The callback sets this through a reference, so a prompt must not return while its form is
    // still open. A cancelled form leaves it false, and no confirmation follows.
    bool corrected = false;
    _trade_prompt(
        this, QStringLiteral("Edit Transaction"), &*trade,
        [this, id, &corrected](QWidget* form, const TradeEntry& entry) {
            try {
                store().update_trade(id, entry.symbol.toStdString(), entry.side.toStdString(),
                                     entry.quantity, entry.price, entry.fees,
                                     entry.note.toStdString(), entry.occurred_at.toStdString());
            } catch (const PortfolioValidationError& refused) {
                _message(form, QMessageBox::Warning, QStringLiteral("Invalid Transaction"),
                         QString::fromUtf8(refused.what()));
                return false;
            } catch (...) {
                _database_error(form, QStringLiteral("The correction was not saved."),
                                std::current_exception());
                return false;
            }
            corrected = true;
            _changed(QStringLiteral("Transaction corrected"));
            return true;
        });
    if (corrected) {
        _message(nullptr, QMessageBox::Information, QStringLiteral("Transaction Updated"),
                 QStringLiteral("The transaction was corrected and all portfolio calculations "
                                "were refreshed."));
    }
}

// ---- deleting and putting back --------------------------------------------------------------

namespace {
QString shown_time(const std::string& stored) {
    return text_of(stored).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// A price with two decimals, or up to the four the history shows when it has more places.
QString price_text(double price) {
    // Adds places until the price shows the same value as with four: 12.5 stays at 12.50, 12.345
    // takes three places, and 12.34567 ends at 12.3457, where the limit stops the loop.
    int decimals = 2;
    while (decimals < 4 && shown_value(price, decimals) != shown_value(price, 4))
        ++decimals;
    return grouped_number(price, decimals);
}

// The row as the question and the status line name it.
QString trade_line(const Trade& trade) {
    const double shares = trade.quantity;
    // A whole number of shares drops its decimals: 100 is written "100", while 12.5 is written
    // "12.50".
    return QStringLiteral("%1 · %2 %3 · %4 shares at %5")
        .arg(shown_time(trade.occurred_at), text_of(trade.side), text_of(trade.symbol),
             grouped_number(shares, shares == std::floor(shares) ? 0 : 2), price_text(trade.price));
}

QString cash_line(const CashEntry& entry) {
    // The kind already says whether the money came or went, so the amount is shown without its
    // sign.
    QString line = QStringLiteral("%1 · %2 of PKR %3")
                       .arg(shown_time(entry.occurred_at), text_of(entry.kind),
                            grouped_number(std::fabs(entry.amount), 2));
    if (!entry.note.empty())
        line += QStringLiteral(" · ") + text_of(entry.note);
    return line;
}

// True when deleting `removed`, a buy, leaves a later sell of its symbol selling more shares
// than are then held (while with the buy it found them): the books would cut that sell short.
bool strands_a_sell(const std::vector<Trade>& trades, const Trade& removed) {
    // Taking away a sell leaves more shares for later ones, so only a buy needs the walk below.
    if (ledger_key(removed.side) != "BUY")
        return false;
    const std::string symbol = ledger_key(removed.symbol);
    // Tolerance for sums of fractional shares: 0.1 + 0.2 is not exactly 0.3 in a double, and such
    // a crumb must not count as a shortfall.
    constexpr double dust = 1e-9;
    // Two running balances, with and without the removed buy. Buy 100, buy 50 (removed), sell 120:
    // 150 covers the sell and 100 does not, so the answer is true. A sell of 80 leaves 70 and 20
    // and raises no warning.
    double with = 0.0, without = 0.0;
    for (const Trade* trade : trades_in_time_order(trades)) {
        if (ledger_key(trade->symbol) != symbol)
            continue;
        const double shares = trade->quantity;
        if (ledger_key(trade->side) == "BUY") {
            with += shares;
            if (trade->id != removed.id)
                without += shares;
            continue;
        }
        if (with >= shares - dust && without < shares - dust)
            return true;
        // A sell larger than the balance takes what is there and leaves zero. A negative balance
        // would swallow part of the next buy and make later sells look short.
        with = std::max(0.0, with - shares);
        without = std::max(0.0, without - shares);
    }
    return false;
}

const QString kUndoHint = QStringLiteral(
    "Ctrl+Z on this page puts it back while the program runs. A copy of the ledger as it is now "
    "is kept in the backups folder first.");
}  // namespace

void PortfolioPage::delete_selected_transaction() {
    const QModelIndex current = transactions_table->currentIndex();
    delete_transaction_at(current.isValid() ? current.row() : -1);
}

void PortfolioPage::delete_transaction_at(int row) {
    const long long trade_id = transaction_id_at(row);
    const long long cash_id = cash_id_at(row);
    if (trade_id <= 0 && cash_id <= 0) {
        _message(nullptr, QMessageBox::Information, QStringLiteral("Delete Transaction"),
                 QStringLiteral("Please select a transaction row first."));
        return;
    }
    // One of the two ids is above zero here. It tells which ledger the row belongs to, and with it
    // that the matching lookup in the model below is not null.
    const bool trade = trade_id > 0;
    const QString title =
        trade ? QStringLiteral("Delete Trade") : QStringLiteral("Delete Cash Entry");
    QString text;
    if (trade) {
        const Trade& chosen = *_transactions->trade(row);
        text = QStringLiteral("Delete this trade?\n\n%1\n\n").arg(trade_line(chosen));
        // Looks at the read the page shows. The result adds a warning to the question and does not
        // forbid the deletion.
        if (strands_a_sell(_read->snapshot.trades, chosen)) {
            text += QStringLiteral(
                        "A later sell of %1 then sells more shares than are held; "
                        "holdings and results count only the shares held.\n\n")
                        .arg(text_of(chosen.symbol));
        }
    } else {
        text = QStringLiteral("Delete this cash entry?\n\n%1\n\n")
                   .arg(cash_line(*_transactions->cash(row)));
    }
    text += kUndoHint;
    QMessageBox* box = open_plain_message(this, QMessageBox::Question, title, text, false);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Delete"));
    // With Cancel as the default, pressing Enter on the question deletes nothing.
    box->setDefaultButton(QMessageBox::Cancel);
    // The row is known by its id: a refill while the question is open may move it.
    connect(box, &QMessageBox::finished, this, [this, box, trade, trade_id, cash_id](int) {
        // The signal also comes when the box is closed or cancelled with Escape, so the deletion
        // goes ahead only if the Delete button was the one clicked.
        if (box->clickedButton() != box->button(QMessageBox::Yes))
            return;
        _delete_row(!trade, trade ? trade_id : cash_id);
    });
    // open() returns at once and the answer arrives through the connection above, so the page can
    // go on refreshing while the question stands.
    box->open();
}

bool PortfolioPage::delete_busy() const {
    return _delete_jobs->busy();
}

// Deletes in a job. The row that was taken comes back with the signal and goes on _deleted, where
// undo_delete() finds it; adding it after success means that a failed deletion leaves nothing to
// undo.
void PortfolioPage::_delete_row(bool cash, long long id) {
    auto* worker = new LedgerDeleteWorker(
        _db, _busy_timeout, cash ? LedgerDeleteWorker::Row::cash : LedgerDeleteWorker::Row::trade,
        id);
    const QString title =
        cash ? QStringLiteral("Delete Cash Entry") : QStringLiteral("Delete Trade");
    connect(
        worker, &LedgerDeleteWorker::deleted_trade, this,
        [this](const Trade& trade, const QString&) {
            _deleted.emplace_back(trade);
            _changed(
                QStringLiteral("Trade deleted: %1 (Ctrl+Z puts it back)").arg(trade_line(trade)));
        });
    connect(worker, &LedgerDeleteWorker::deleted_cash, this,
            [this](const CashEntry& entry, const QString&) {
                _deleted.emplace_back(entry);
                _changed(QStringLiteral("Cash entry deleted: %1 (Ctrl+Z puts it back)")
                             .arg(cash_line(entry)));
            });
    // A refusal is shown as it is worded; a failure below also brings a report for the error log.
    connect(worker, &LedgerDeleteWorker::refused, this, [this, title](const QString& message) {
        _message(this, QMessageBox::Warning, title, message);
    });
    connect(worker, &LedgerDeleteWorker::failed, this,
            [this, cash](const QString& message, const QString& report) {
                append_error_log("Portfolio delete", report.toStdString());
                _file_error(this,
                            cash ? QStringLiteral("The cash entry was not deleted.")
                                 : QStringLiteral("The trade was not deleted."),
                            message);
            });
    // The connections are made before the start, so that a quick result finds its receivers.
    // start() gives false while an earlier deletion is running, and the user is asked to try
    // again.
    if (!_delete_jobs->start(worker)) {
        _message(this, QMessageBox::Information, title,
                 QStringLiteral("A delete is still being written; try again in a moment."));
    }
}

// Puts back the latest deletion first and works towards older ones with further calls. It writes
// on the calling thread and returns true only when a row has been restored.
bool PortfolioPage::undo_delete() {
    // A delete still being written comes first: the row it takes is not on the list yet.
    if (_deleted.empty() || _delete_jobs->busy())
        return false;
    // A copy, because the entry is taken off the list before the status line names the row.
    const std::variant<Trade, CashEntry> row = _deleted.back();
    const Trade* trade = std::get_if<Trade>(&row);
    const CashEntry* entry = std::get_if<CashEntry>(&row);
    try {
        if (trade != nullptr)
            store().restore_trade(*trade);
        else
            store().restore_cash(*entry);
    } catch (const PortfolioValidationError& refused) {
        // Its number is taken again: it can never come back this way (the copy kept before
        // the delete still holds it).
        _deleted.pop_back();
        _message(this, QMessageBox::Warning, QStringLiteral("Undo Delete"),
                 QString::fromUtf8(refused.what()));
        return false;
    } catch (...) {
        // Here the entry stays on the list, so that Ctrl+Z can try again once the file can be
        // written.
        _database_error(this, QStringLiteral("The deleted row was not put back."),
                        std::current_exception());
        return false;
    }
    _deleted.pop_back();
    _changed(trade != nullptr ? QStringLiteral("Trade restored: ") + trade_line(*trade)
                              : QStringLiteral("Cash entry restored: ") + cash_line(*entry));
    return true;
}

// ---- the trade form's live price and cash ---------------------------------------------------

std::optional<double> PortfolioPage::live_price(const QString& symbol) const {
    // Keys of _market are upper-cased, so the typed symbol must be as well. An unknown symbol and
    // one without a usable price both give an empty result.
    const auto it = _market.constFind(symbol.trimmed().toUpper());
    if (it == _market.constEnd())
        return std::nullopt;
    return market_price(*it);
}

void PortfolioPage::equip_trade_form(TradeDialog& form, const Trade* trade) const {
    form.cash_warning->setStyleSheet(tone_rule(_theme, SignalTone::caution));
    // The lookup reads _market when it is called, not when the form is made, so it gives the price
    // of the latest frame the page has taken.
    form.set_price_lookup([this](const QString& symbol) { return live_price(symbol); });
    if (!_read)
        return;
    double cash = _read->cash_balance;
    // The balance already contains a stored trade that is being corrected, so that trade's own
    // effect is taken out: with 1,000 left after a buy that cost 200, the form starts from 1,200.
    // A draft has no id yet and nothing to take out.
    if (trade != nullptr && trade->id > 0)
        cash -= cash_balance_of({}, {*trade});
    form.set_cash_before(cash);
}

// ---- what the window asks every page ------------------------------------------------------

QString PortfolioPage::selected_symbol() const {
    // Taken from the holdings table, whichever tab is open.
    return selected_table_symbol(table, 0);
}

QList<QThread*> PortfolioPage::background_threads() const {
    QList<QThread*> threads;
    // A null thread means that nothing is running there. Nulls are left out, so the window can
    // stop and wait for the entries without testing them.
    if (QThread* read = _watch->thread())
        threads << read;
    for (const JobRunner* jobs : {_backup_jobs, _import_jobs, _delete_jobs}) {
        if (QThread* thread = jobs->thread())
            threads << thread;
    }
    return threads;
}

// ---- backups ------------------------------------------------------------------------------

namespace {
// Names under which the window is told about failing files: the ledger and its backup are kept
// apart. A problem must be cleared under the name it was reported with.
const QString kLedgerFile = QStringLiteral("portfolio_v2.db");
const QString kBackupStore = QStringLiteral("portfolio_v2.db backup");
}  // namespace

bool PortfolioPage::backup_busy() const {
    return _backup_jobs->busy();
}

void PortfolioPage::_start_backup() {
    // With the ledger's path alone the worker makes a backup; given a second path, as in
    // restore_from(), it restores. Success clears the backup's problem, damage brings up the
    // notice with the restore button, and a failure is reported against the backup, not the
    // ledger.
    auto* worker = new LedgerBackupWorker(_db);
    connect(worker, &LedgerBackupWorker::backed_up, this,
            [this](const QString&, int) { emit store_state_changed(kBackupStore, QString()); });
    connect(worker, &LedgerBackupWorker::damaged, this, [this](const QString& problem) {
        append_error_log("Portfolio backup",
                         "the ledger failed its integrity check and was not backed up: " +
                             problem.toStdString());
        _show_damage(problem);
    });
    connect(worker, &LedgerBackupWorker::failed, this,
            [this](const QString& message, const QString& report) {
                append_error_log("Portfolio backup", report.toStdString());
                emit store_state_changed(kBackupStore, message);
            });
    _backup_jobs->start(worker);
}

// The notice stays up until restore_from() succeeds. Reads of the ledger go on being shown
// meanwhile.
void PortfolioPage::_show_damage(const QString& problem) {
    _ledger_damaged = true;
    ledger_notice_text->setText(
        QStringLiteral("The portfolio file failed its integrity check (%1). It was not backed "
                       "up, and the earlier backups are kept as they were. Restore a backup to "
                       "go back to a known-good copy; the damaged file is then kept as a “before "
                       "restore” copy.")
            .arg(problem));
    ledger_notice->show();
    emit store_state_changed(kLedgerFile, QStringLiteral("failed its integrity check"));
}

// Starts the restore and returns at once. False means that the job was not started, as when the
// opening backup is still running; whether the restore worked is told later by the signals.
bool PortfolioPage::restore_from(const std::filesystem::path& backup) {
    auto* worker = new LedgerBackupWorker(_db, backup);
    connect(worker, &LedgerBackupWorker::restored, this, [this](const QString&) {
        _ledger_damaged = false;
        // The restored ledger is another one: what was deleted from this one stays deleted.
        _deleted.clear();
        ledger_notice->hide();
        emit store_state_changed(kLedgerFile, QString());
        // A copy renamed over the ledger is a new file: the store and reader start afresh.
        _store.reset();
        _watch->reopen();
        // Must follow the reset of the store and the reopening of the watch, so that this read
        // sees the restored file and not the one it replaced.
        _check_ledger(true);
        emit ledger_restored();
    });
    connect(worker, &LedgerBackupWorker::failed, this,
            [this](const QString& message, const QString& report) {
                append_error_log("Portfolio restore", report.toStdString());
                _message(this, QMessageBox::Warning, QStringLiteral("Restore Failed"),
                         QStringLiteral("The backup was not restored: %1\n\nThe ledger is "
                                        "unchanged.")
                             .arg(message));
            });
    return _backup_jobs->start(worker);
}

// ---- CSV out and in -----------------------------------------------------------------------

void PortfolioPage::export_trades() {
    _export(true);
}

void PortfolioPage::export_cash() {
    _export(false);
}

// Writes the ledger as last read. Export and import share _import_jobs, so one of them runs at a
// time, and both reasons to turn the user back are tested before a file name is asked for.
void PortfolioPage::_export(bool trades) {
    const QString title = trades ? QStringLiteral("Export Trades") : QStringLiteral("Export Cash");
    if (!_read) {
        _message(this, QMessageBox::Information, title,
                 QStringLiteral("The ledger is still being read; try again in a moment."));
        return;
    }
    if (_import_jobs->busy()) {
        _message(this, QMessageBox::Information, title,
                 QStringLiteral("An import or export is running; try again once it ended."));
        return;
    }
    const QString file = _file_prompt(this, title, true);
    if (file.isEmpty())
        return;
    // The last read is the ledger as shown; the page reads it again after every change. The
    // snapshot is shared with the job, not copied.
    std::shared_ptr<const LedgerSnapshot> snapshot(_read, &_read->snapshot);
    // `snapshot` points at the trades and cash entries but holds a share of the whole read, so
    // they stay alive for the job even if the page takes a newer read meanwhile.
    auto* worker = new LedgerExportWorker(std::move(snapshot), trades,
                                          std::filesystem::path(file.toStdString()));
    connect(worker, &LedgerExportWorker::exported, this, [this, title, trades, file](int rows) {
        _message(
            this, QMessageBox::Information, title,
            QStringLiteral("%1 %2 written to %3.")
                .arg(grouped_number(rows, 0),
                     trades ? QStringLiteral("trades") : QStringLiteral("cash entries"), file));
    });
    connect(worker, &LedgerExportWorker::failed, this,
            [this](const QString& message, const QString& report) {
                append_error_log("Portfolio export", report.toStdString());
                _message(this, QMessageBox::Warning, QStringLiteral("Export Failed"),
                         QStringLiteral("The file was not written: %1").arg(message));
            });
    _import_jobs->start(worker);
}

bool PortfolioPage::import_busy() const {
    return _import_jobs->busy();
}

// The first of two jobs: this one reads and checks the file, and _import_previewed() shows the
// result and starts the second, which stores the rows. A call while a job is running is ignored.
void PortfolioPage::import_trades() {
    if (_import_jobs->busy())
        return;
    const QString file = _file_prompt(this, QStringLiteral("Import Trades"), false);
    if (file.isEmpty())
        return;
    auto* worker = new LedgerImportWorker(_db, std::filesystem::path(file.toStdString()));
    _import_progress = new QProgressDialog(QStringLiteral("Reading and checking the file…"),
                                           QStringLiteral("Stop"), 0, 100, this);
    _import_progress->setWindowTitle(QStringLiteral("Import Trades"));
    // A check that is done within this many milliseconds does not flash a dialog.
    _import_progress->setMinimumDuration(300);
    _import_progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(_import_progress, &QProgressDialog::canceled, _import_jobs, &JobRunner::request_stop);
    connect(worker, &LedgerImportWorker::progress, this, [this](int percent) {
        // QProgressDialog resets and hides itself on reaching its maximum of 100. Holding the
        // value at 99 keeps it up until the preview or a failure closes it.
        if (_import_progress)
            _import_progress->setValue(std::min(percent, 99));
    });
    connect(worker, &LedgerImportWorker::previewed, this, &PortfolioPage::_import_previewed);
    connect(worker, &LedgerImportWorker::failed, this,
            [this](const QString& message, const QString& report) {
                if (_import_progress)
                    _import_progress->close();
                append_error_log("Portfolio import", report.toStdString());
                _message(this, QMessageBox::Warning, QStringLiteral("Import Failed"),
                         message + QStringLiteral("\n\nNothing was imported."));
            });
    _import_jobs->start(worker);
}

void PortfolioPage::_import_previewed(const ImportPreviewResult& preview) {
    if (_import_progress)
        _import_progress->close();
    // The preview job is ending; the confirmation waits for the user, then the store job runs.
    QTimer::singleShot(0, this, [this, preview] {
        // Declining ends the import here, before the job that stores rows has been created.
        if (!_import_prompt(this, preview))
            return;
        // `preview` is captured by value, since the signal's argument is gone by the time the user
        // answers. The second worker gets the preview that was confirmed and not the file name.
        auto start = [this, preview] {
            auto* worker = new LedgerImportWorker(_db, preview);
            connect(worker, &LedgerImportWorker::imported, this, [this](int stored) {
                _changed(stored == 1
                             ? QStringLiteral("1 row imported")
                             : QStringLiteral("%1 rows imported").arg(grouped_number(stored, 0)));
            });
            connect(worker, &LedgerImportWorker::failed, this,
                    [this](const QString& message, const QString& report) {
                        append_error_log("Portfolio import", report.toStdString());
                        _message(this, QMessageBox::Warning, QStringLiteral("Import Failed"),
                                 message + QStringLiteral("\n\nNothing was imported."));
                    });
            _import_jobs->start(worker);
        };
        if (_import_jobs->busy()) {
            // The preview's thread is still winding down.
            auto* once = new QObject(this);
            // `once` is the context of the connection: deleting it ends the connection, so the
            // rows are stored after this job and not again after a later one.
            connect(_import_jobs, &JobRunner::job_finished, once, [once, start] {
                once->deleteLater();
                start();
            });
        } else {
            start();
        }
    });
}

// ---- what the page keeps across runs ------------------------------------------------------

void PortfolioPage::save_state(AppSettings& settings) const {
    // Texts are kept instead of positions, so a saved choice survives entries being added or
    // moved. The search text is not kept.
    nlohmann::ordered_json filters = nlohmann::ordered_json::object();
    filters["tab"] = tabs->tabText(tabs->currentIndex()).toStdString();
    filters["performance"] = performance_view->currentText().toStdString();
    filters["side"] = side_filter->currentText().toStdString();
    settings.set_page_filters("portfolio", filters);
}

void PortfolioPage::restore_state(const AppSettings& settings) {
    // A key that was not saved gives a null value, which is not a string, so the helpers choose
    // the first tab or entry. The changes send the same signals as a click and refill the history
    // where needed.
    const nlohmann::ordered_json saved = settings.page_filters("portfolio");
    restore_tab(tabs, saved.value("tab", nlohmann::ordered_json()));
    restore_choice(performance_view, saved.value("performance", nlohmann::ordered_json()), 0);
    restore_choice(side_filter, saved.value("side", nlohmann::ordered_json()), 0);
}
