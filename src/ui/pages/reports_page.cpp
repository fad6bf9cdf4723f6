/*
 * Shows the portfolio ledger, summed for a chosen period, as five cards and three tables, and
 * leaves the last good figures on screen while a new read waits or fails. _check_ledger hands the
 * LedgerWatch a job that sums the listed periods, the watch's loaded signal brings the result to
 * _ledger_loaded, and _show draws the chosen period from it, so a change of period is drawn
 * without waiting for a read. _read and _read_date belong together: _show finds the period by the
 * date it was summed for. The widgets have to exist before the first check, since the watch's
 * handlers write to them.
 */
#include "reports_page.h"

#include "analysis/period_report.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "ui/app_settings.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/kpi_card.h"
#include "ui/widgets/portfolio_charts.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <variant>

namespace {

// The title is UTF-8, and the width is only a starting size, because make_table leaves the columns
// open to resizing by the user.
struct Column {
    const char* title;
    int width;
};

// A cell's value: an amount (shown with two decimals), a count (a whole number) or a text.
using Cell = std::variant<double, long long, QString>;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString rupees(double value) {
    return QStringLiteral("PKR ") + whole_rupees(value);
}

QString signed_rupees(double value) {
    return QStringLiteral("PKR ") + signed_whole_rupees(value);
}

// Builds an empty, read-only table. The order of the columns in the list is the order in which
// _show lays out the cells of a row, and the indexes that fill gets as `coloured` count from it.
QTableWidget* make_table(const std::initializer_list<Column>& columns, bool stretch_last,
                         QWidget* parent) {
    auto* table = new QTableWidget(0, int(columns.size()), parent);
    QStringList titles;
    for (const Column& column : columns)
        titles << QString::fromUtf8(column.title);
    table->setHorizontalHeaderLabels(titles);
    int i = 0;
    for (const Column& column : columns)
        table->setColumnWidth(i++, column.width);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(stretch_last);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setToolTip(QStringLiteral("Click a heading to sort ascending or descending"));
    // Set before sorting is enabled, because enabling it sorts at once by whatever the indicator
    // shows. Until the user clicks a heading the first column leads, highest value first.
    header->setSortIndicator(0, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    new ColumnFit(table);
    return table;
}

// Fills `table` with `rows`; numbers in the columns of `coloured` are green from 0, red below.
void fill(QTableWidget* table, const std::vector<std::vector<Cell>>& rows,
          std::initializer_list<int> coloured, const Theme& theme) {
    // Sorting stays off while filling so rows are not moved under the writer; switching it on
    // again sorts by the heading the user chose last.
    table->setSortingEnabled(false);
    // Painting is held back so that the emptied and half-filled table is not drawn between the
    // steps.
    table->setUpdatesEnabled(false);
    // Deletes the old cells and leaves the headings. setRowCount then grows or cuts the table, so
    // an empty `rows` ends as a table without rows.
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < int(rows[r].size()); ++c) {
            SortableTableItem* item = nullptr;
            // The type held by the variant picks both the format and the sort key: 1234.5 as a
            // double shows as 1,234.50 and 1234 as a count shows as 1,234. Each is sorted by its
            // number and not by its text.
            if (const double* number = std::get_if<double>(&rows[r][c])) {
                // NaN or an infinity becomes 0 in the text and in the sort key alike. NaN compares
                // as neither smaller nor larger than a number, so as a key it would leave the sort
                // without a proper order.
                const double value = std::isfinite(*number) ? *number : 0.0;
                item = new SortableTableItem(grouped_number(value, 2), QVariant(value));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // Only amounts are looked up in `coloured`; a count or a text in a listed column
                // would stay without a tone.
                if (std::find(coloured.begin(), coloured.end(), c) != coloured.end()) {
                    set_signal_tone(item, shown_tone(value, 2), theme);
                }
            } else if (const long long* count = std::get_if<long long>(&rows[r][c])) {
                item = new SortableTableItem(QString::fromStdString(format_thousands(*count)),
                                             QVariant(*count));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } else {
                const QString& text = std::get<QString>(rows[r][c]);
                item = new SortableTableItem(text, QVariant(text));
            }
            // The table takes ownership of the item here and deletes it at the next clearContents.
            table->setItem(r, c, item);
        }
    }
    table->setUpdatesEnabled(true);
    table->setSortingEnabled(true);
}

}  // namespace

ReportsPage::ReportsPage(QWidget* parent)
    : ReportsPage(app_paths().PORTFOLIO_DB_FILE, PORTFOLIO_BUSY_TIMEOUT, parent) {}

// Only the path is taken from the store: the page reads the file through its own watch and keeps
// no reference to `store`.
ReportsPage::ReportsPage(PortfolioStore& store, QWidget* parent)
    : ReportsPage(store.db_path(), PORTFOLIO_BUSY_TIMEOUT, parent) {}

// The order matters: the signals are connected, the layout is built, and only then does the first
// check run. The handlers use _problem and the tables, which are null until _build_layout has made
// them.
ReportsPage::ReportsPage(std::filesystem::path ledger, std::chrono::milliseconds busy_timeout,
                         QWidget* parent)
    : MarketPage(parent), _watch(new LedgerWatch(std::move(ledger), busy_timeout, this)) {
    connect(_watch, &LedgerWatch::check_again, this, [this] { _check_ledger(true); });
    connect(_watch, &LedgerWatch::waiting, this, &ReportsPage::_show_ledger_busy);
    connect(_watch, &LedgerWatch::settled, this, &ReportsPage::_ledger_settled);
    connect(_watch, &LedgerWatch::loaded, this, &ReportsPage::_ledger_loaded);
    // The signal carries the message first, while _show_problem takes the report first. Both are
    // QString, so swapping them would still compile and would put the log's text on the page.
    connect(
        _watch, &LedgerWatch::failed, this,
        [this](const QString& message, const QString& report) { _show_problem(report, message); });
    _build_layout();
    _check_ledger(true);
}

ReportsPage::~ReportsPage() = default;

void ReportsPage::_build_layout() {
    auto* layout = new QVBoxLayout(this);
    // Edge to edge like the Scanner and Alerts pages: the window's margin is the page's.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* title_row = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Portfolio & Trading Reports"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    auto* subtitle = new QLabel(
        QStringLiteral(
            "Lifetime results, stock-wise performance, monthly activity and cash history"),
        this);
    subtitle->setObjectName(QStringLiteral("Muted"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    title_row->addLayout(titles);
    title_row->addStretch(1);
    _period = new QComboBox(this);
    // The item's text doubles as the key: _show passes it back to period_prefix, so it has to stay
    // equal to the name in REPORT_PERIODS. A reworded caption would no longer lead to the sums
    // made for that name.
    for (const char* period : REPORT_PERIODS)
        _period->addItem(QString::fromUtf8(period));
    title_row->addWidget(_period);
    _refresh = new QPushButton(QStringLiteral("↻ Refresh Reports"), this);
    _refresh->setObjectName(QStringLiteral("Primary"));
    title_row->addWidget(_refresh);
    layout->addLayout(title_row);

    _problem = new QLabel(this);
    _problem->setObjectName(QStringLiteral("Muted"));
    _problem->setTextFormat(Qt::PlainText);
    _problem->setWordWrap(true);
    _problem->setStyleSheet(tone_rule(_theme, SignalTone::loss));
    _problem->hide();
    layout->addWidget(_problem);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(10);
    const std::pair<const char*, const char*> initial[] = {
        {"Transactions", "0"},     {"Total Bought", "PKR 0"},   {"Total Sold", "PKR 0"},
        {"Realized P/L", "PKR 0"}, {"Available Cash", "PKR 0"},
    };
    const char* details[] = {"Buy and sell entries", "Gross buy value", "Gross sell value",
                             "Completed quantities", "Current ledger balance"};
    // _show addresses the cards by number, 0 for the transactions up to 4 for the cash, so the two
    // arrays above have to keep the same order as the calls there.
    for (int i = 0; i < 5; ++i) {
        _cards[i] =
            new KpiCard(QString::fromUtf8(initial[i].first), QString::fromUtf8(initial[i].second),
                        QString::fromUtf8(details[i]), this);
        cards->addWidget(_cards[i], 1);
    }
    KpiCard::share_value_size({_cards[0], _cards[1], _cards[2], _cards[3], _cards[4]});
    layout->addLayout(cards);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("Card"));
    auto* card_layout = new QVBoxLayout(card);
    _tabs = new QTabWidget(card);
    // These columns match the row that _show builds for a symbol one for one. A column added here
    // has to be added there too, and one placed before Realized P/L also shifts the indexes 8 and
    // 9 that pick the coloured columns.
    _symbols = make_table({{"Symbol", 88},
                           {"Buy Qty", 95},
                           {"Avg Buy", 95},
                           {"Buy Value", 115},
                           {"Sell Qty", 95},
                           {"Avg Sell", 95},
                           {"Sell Value", 115},
                           {"Fees", 90},
                           {"Realized P/L", 115},
                           {"Return %", 90}},
                          false, _tabs);
    _months = make_table({{"Month", 110},
                          {"Transactions", 110},
                          {"Buy Value", 140},
                          {"Sell Value", 140},
                          {"Fees", 105},
                          {"Net Trade Flow", 145}},
                         false, _tabs);
    // The last column stretches in this table alone, so the free text of the note gets the width
    // that is left over.
    _cash = make_table({{"Date & Time", 165}, {"Type", 100}, {"Amount", 130}, {"Note", 360}}, true,
                       _tabs);
    TableToolkit::install(_symbols, QStringLiteral("reports.symbols"), TableToolkitOptions(0));
    TableToolkit::install(_months, QStringLiteral("reports.months"));
    TableToolkit::install(_cash, QStringLiteral("reports.cash"));
    _tabs->addTab(_symbols, QStringLiteral("Performance by Symbol"));
    _tabs->addTab(_months, QStringLiteral("Monthly Activity"));
    _tabs->addTab(_cash, QStringLiteral("Cash Ledger"));
    card_layout->addWidget(_tabs);
    layout->addWidget(card, 1);

    // A period is summed with every read: choosing one shows it at once.
    connect(_period, &QComboBox::currentIndexChanged, this, [this] {
        // Drawing comes first so that the choice does not wait for the ledger. refresh_view then
        // asks whether the file has changed, and a new read would redraw the page through
        // _ledger_loaded.
        _show();
        refresh_view();
    });
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh_view(); });
    connect(_period, &QComboBox::currentIndexChanged, this, &MarketPage::state_changed);
    connect(_tabs, &QTabWidget::currentChanged, this, &MarketPage::state_changed);
}

// The frame itself is not used; its arrival only serves as the beat at which the ledger is
// checked.
void ReportsPage::update_market(const MarketFrame&) {
    refresh_view();
}

void ReportsPage::refresh_view() {
    _check_ledger(false);
}

bool ReportsPage::ledger_busy() const {
    return _watch->busy();
}

// Asks the watch for a check and gives it the summing to run on a read. It is forced when there is
// no read yet or the date has moved: a read summed on 31 January holds January as "This Month", so
// on 1 February it is asked for again even if the ledger is unchanged.
void ReportsPage::_check_ledger(bool force) {
    // "This Year" and "This Month" move with the local date: a new date sums the periods again.
    const QDate today = clock_now::local().date();
    std::vector<std::string> prefixes;
    for (const char* period : REPORT_PERIODS)
        prefixes.push_back(period_prefix(period, today));
    // The lambda carries its own copy of the prefixes, because it runs off the GUI thread after
    // this method may have returned, and it touches no member of the page. _reading_date moves on
    // only when check returns true, so a check that returns false leaves the date of the read
    // under way alone.
    if (_watch->check(force || !_read || _read_date != today,
                      [prefixes](LedgerRead& read) { derive_report_figures(read, prefixes); }))
        _reading_date = today;
}

// The date is taken over before _show is called, because _show builds the period's prefix from it.
void ReportsPage::_ledger_loaded(const LedgerReadResult& read) {
    _read = read;
    _read_date = _reading_date;
    _show();
}

// Forgetting the last report lets the same failure be logged again if it comes back after the
// ledger has settled.
void ReportsPage::_ledger_settled() {
    _problem->hide();
    _last_logged_problem.clear();
}

// Asks the watch again, so that a signal handled after the read has ended does not put the busy
// line back on the page.
void ReportsPage::_show_ledger_busy() {
    if (!_watch->busy())
        return;
    set_plain_text(_problem,
                   QStringLiteral("ledger busy · the figures below are from the last read"));
    _problem->show();
}

// Redraws the cards and tables from _read and does nothing before the first read, so the cards
// keep their starting zeros. The available cash and the cash table cover the whole ledger whatever
// period is chosen.
void ReportsPage::_show() {
    if (!_read)
        return;
    const QString period = _period->currentText();
    // The prefix comes from the date of the read and not from today. Just after midnight "This
    // Month" therefore still finds the sums that were made, until the forced read brings new ones.
    const std::string prefix = period_prefix(period.toStdString(), _read_date);
    const PeriodReport* found = nullptr;
    for (const auto& [summed, report] : _read->reports) {
        if (summed == prefix)
            found = &report;
    }
    // Every listed period is summed with the read; another could only come from a new name.
    const PeriodReport computed =
        found ? PeriodReport{} : period_report(_read->snapshot.trades, prefix);
    // Refers to the sums inside _read where they exist, which spares a copy of the symbol and
    // month lists. The reference holds only as long as _read is not replaced.
    const PeriodReport& report = found ? *found : computed;

    _cards[0]->set_values(qs(format_thousands(report.transactions)), period);
    _cards[1]->set_values(rupees(report.total_bought), QStringLiteral("Gross buy value"));
    _cards[2]->set_values(rupees(report.total_sold), QStringLiteral("Gross sell value"));
    _cards[3]->set_values(signed_rupees(report.realized_pl), QStringLiteral("Average-cost method"));
    _cards[4]->set_values(rupees(_read->cash_balance), QStringLiteral("Current balance"));

    std::vector<std::vector<Cell>> rows;
    rows.reserve(report.symbols.size());
    for (const SymbolActivity& s : report.symbols) {
        rows.push_back({qs(s.symbol), s.buy_quantity, s.average_buy, s.buy_value, s.sell_quantity,
                        s.average_sell, s.sell_value, s.fees, s.realized_pl, s.return_percent});
    }
    fill(_symbols, rows, {8, 9}, _theme);

    rows.clear();
    for (const MonthActivity& m : report.months) {
        rows.push_back(
            {qs(m.month), m.transactions, m.buy_value, m.sell_value, m.fees, m.net_trade_flow});
    }
    fill(_months, rows, {5}, _theme);

    rows.clear();
    rows.reserve(_read->snapshot.cash.size());
    for (const CashEntry& entry : _read->snapshot.cash) {
        // An entry at 2024-05-03T14:20:00 is shown as 2024-05-03 14:20:00. The cell sorts as text,
        // and with year, month and day in that order this is also the order in time.
        rows.push_back({qs(entry.occurred_at).replace(QLatin1Char('T'), QLatin1Char(' ')),
                        qs(entry.kind), entry.amount, qs(entry.note)});
    }
    fill(_cash, rows, {2}, _theme);
}

void ReportsPage::_show_problem(const QString& report, const QString& message) {
    set_plain_text(_problem, QStringLiteral("The portfolio ledger could not be read (%1). The "
                                            "figures below are from the last successful read.")
                                 .arg(message));
    _problem->show();
    // Every market refresh of the shown page reads again: one entry per distinct failure.
    if (report != _last_logged_problem) {
        // Only the last report is remembered: failures A, A, B give two entries, while A, B, A
        // give three.
        append_error_log("Reports update", report.toStdString());
        _last_logged_problem = report;
    }
}

void ReportsPage::apply_theme(const Theme& theme) {
    // Stored first, because later calls of fill take their colours from it. The cells already on
    // the page are recoloured in place, without a new read or a refill.
    _theme = theme;
    _problem->setStyleSheet(tone_rule(_theme, SignalTone::loss));
    for (QTableWidget* table : {_symbols, _months, _cash})
        recolour_signal_tones(table, _theme);
}

// ---- what the window asks every page ------------------------------------------------------

QString ReportsPage::selected_symbol() const {
    // _tabs is null until _build_layout has made it. On the other tabs the answer is empty even if
    // a row of the hidden symbol table is still selected, so the window does not act on a row the
    // user cannot see.
    if (_tabs == nullptr || _tabs->currentWidget() != _symbols)
        return {};
    return selected_table_symbol(_symbols, 0);
}

QList<QThread*> ReportsPage::background_threads() const {
    QThread* read = _watch->thread();
    // An idle watch gives an empty list, so the caller has no null pointer to deal with.
    return read != nullptr ? QList<QThread*>{read} : QList<QThread*>{};
}

// ---- what the page keeps across runs ------------------------------------------------------

void ReportsPage::save_state(AppSettings& settings) const {
    nlohmann::ordered_json filters = nlohmann::ordered_json::object();
    // The texts are stored and not the indexes, so a saved choice keeps its meaning when periods
    // or tabs change places. Renaming one breaks the link to settings saved earlier.
    filters["period"] = _period->currentText().toStdString();
    filters["tab"] = _tabs->tabText(_tabs->currentIndex()).toStdString();
    settings.set_page_filters("reports", filters);
}

void ReportsPage::restore_state(const AppSettings& settings) {
    const nlohmann::ordered_json saved = settings.page_filters("reports");
    // A missing key gives a null JSON value, so settings without this entry do not throw here. A
    // period that changes through this call runs the handlers connected in _build_layout, just as
    // a user's choice does.
    restore_choice(_period, saved.value("period", nlohmann::ordered_json()), 0);
    restore_tab(_tabs, saved.value("tab", nlohmann::ordered_json()));
}
