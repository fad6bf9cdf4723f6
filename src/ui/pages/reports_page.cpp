#include "reports_page.h"

#include "analysis/period_report.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "ui/plain_text.h"
#include "ui/widgets/kpi_card.h"
#include "ui/widgets/sortable_table_item.h"
#include "workers/worker_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <variant>

namespace {

struct Column {
    const char* title;
    int width;
};

// A cell's value: a number (shown with two decimals) or a text.
using Cell = std::variant<double, QString>;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

long long whole_rupees(double value) {
    const double rounded = round_half_even(value);
    return rounded == 0.0 || !std::isfinite(rounded) ? 0 : static_cast<long long>(rounded);
}

QString rupees(double value) {
    return QStringLiteral("PKR ") + qs(format_thousands(whole_rupees(value)));
}

QString signed_rupees(double value) {
    const long long amount = whole_rupees(value);
    return QStringLiteral("PKR ") + (amount >= 0 ? QStringLiteral("+") : QString()) +
           qs(format_thousands(amount));
}

QString two_decimals(double value) {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(std::isfinite(value) ? value : 0.0, 'f', 2);
}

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
    header->setSortIndicator(0, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    return table;
}

// Fills `table` with `rows`; numbers in the columns of `coloured` are green from 0, red below.
void fill(QTableWidget* table, const std::vector<std::vector<Cell>>& rows,
          std::initializer_list<int> coloured, const Theme& theme) {
    // Sorting stays off while filling so rows are not moved under the writer; switching it on
    // again sorts by the heading the user chose last.
    table->setSortingEnabled(false);
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < int(rows[r].size()); ++c) {
            SortableTableItem* item = nullptr;
            if (const double* number = std::get_if<double>(&rows[r][c])) {
                item = new SortableTableItem(two_decimals(*number), QVariant(*number));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (std::find(coloured.begin(), coloured.end(), c) != coloured.end()) {
                    set_signal_tone(item, sign_tone(*number), theme);
                }
            } else {
                const QString& text = std::get<QString>(rows[r][c]);
                item = new SortableTableItem(text, QVariant(text));
            }
            table->setItem(r, c, item);
        }
    }
    table->setUpdatesEnabled(true);
    table->setSortingEnabled(true);
}

}  // namespace

ReportsPage::ReportsPage(QWidget* parent) : ReportsPage(StoreSource(), parent) {}

ReportsPage::ReportsPage(PortfolioStore& store, QWidget* parent)
    : ReportsPage(StoreSource([&store]() -> PortfolioStore& { return store; }), parent) {}

ReportsPage::ReportsPage(StoreSource store, QWidget* parent)
    : MarketPage(parent), _store(std::move(store)) {
    if (!_store) {
        _store = [this]() -> PortfolioStore& {
            if (!_own_store)
                _own_store = std::make_unique<PortfolioStore>();
            return *_own_store;
        };
    }
    _build_layout();
    refresh_view();
}

ReportsPage::~ReportsPage() = default;

void ReportsPage::_build_layout() {
    auto* layout = new QVBoxLayout(this);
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
    for (int i = 0; i < 5; ++i) {
        _cards[i] =
            new KpiCard(QString::fromUtf8(initial[i].first), QString::fromUtf8(initial[i].second),
                        QString::fromUtf8(details[i]), this);
        cards->addWidget(_cards[i], 1);
    }
    layout->addLayout(cards);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("Card"));
    auto* card_layout = new QVBoxLayout(card);
    _tabs = new QTabWidget(card);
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
    _cash = make_table({{"Date & Time", 165}, {"Type", 100}, {"Amount", 130}, {"Note", 360}}, true,
                       _tabs);
    _tabs->addTab(_symbols, QStringLiteral("Performance by Symbol"));
    _tabs->addTab(_months, QStringLiteral("Monthly Activity"));
    _tabs->addTab(_cash, QStringLiteral("Cash Ledger"));
    card_layout->addWidget(_tabs);
    layout->addWidget(card, 1);

    connect(_period, &QComboBox::currentIndexChanged, this, [this] { refresh_view(); });
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh_view(); });
}

void ReportsPage::update_market(const MarketFrame&) {
    refresh_view();
}

void ReportsPage::refresh_view() {
    const QString period = _period->currentText();
    std::vector<Trade> trades;
    std::vector<CashEntry> cash;
    double balance = 0.0;
    try {
        PortfolioStore& store = _store();
        trades = store.all_trades();
        cash = store.cash_entries();
        balance = store.cash_balance();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        _show_problem(describe_exception(error, false),
                      exception_message(error, QStringLiteral("unknown error")));
        return;
    }
    _problem->hide();
    _last_logged_problem.clear();

    const std::string prefix = period_prefix(period.toStdString(), clock_now::local().date());
    const PeriodReport report = period_report(trades, prefix);

    _cards[0]->set_values(qs(format_thousands(report.transactions)), period);
    _cards[1]->set_values(rupees(report.total_bought), QStringLiteral("Gross buy value"));
    _cards[2]->set_values(rupees(report.total_sold), QStringLiteral("Gross sell value"));
    _cards[3]->set_values(signed_rupees(report.realized_pl), QStringLiteral("Average-cost method"));
    _cards[4]->set_values(rupees(balance), QStringLiteral("Current balance"));

    std::vector<std::vector<Cell>> rows;
    rows.reserve(report.symbols.size());
    for (const SymbolActivity& s : report.symbols) {
        rows.push_back({qs(s.symbol), s.buy_quantity, s.average_buy, s.buy_value, s.sell_quantity,
                        s.average_sell, s.sell_value, s.fees, s.realized_pl, s.return_percent});
    }
    fill(_symbols, rows, {8, 9}, _theme);

    rows.clear();
    for (const MonthActivity& m : report.months) {
        rows.push_back({qs(m.month), double(m.transactions), m.buy_value, m.sell_value, m.fees,
                        m.net_trade_flow});
    }
    fill(_months, rows, {5}, _theme);

    rows.clear();
    rows.reserve(cash.size());
    for (const CashEntry& entry : cash) {
        rows.push_back({qs(entry.occurred_at).replace(QLatin1Char('T'), QLatin1Char(' ')),
                        qs(entry.kind), entry.amount, qs(entry.note)});
    }
    fill(_cash, rows, {2}, _theme);
}

void ReportsPage::_show_problem(const std::string& report, const QString& message) {
    set_plain_text(_problem, QStringLiteral("The portfolio ledger could not be read (%1). The "
                                            "figures below are from the last successful read.")
                                 .arg(message));
    _problem->show();
    // Every market refresh of the shown page reads again: one entry per distinct failure.
    if (report != _last_logged_problem) {
        append_error_log("Reports update", report);
        _last_logged_problem = report;
    }
}

void ReportsPage::apply_theme(const Theme& theme) {
    _theme = theme;
    _problem->setStyleSheet(tone_rule(_theme, SignalTone::loss));
    for (QTableWidget* table : {_symbols, _months, _cash})
        recolour_signal_tones(table, _theme);
}

// ---- what the window asks every page ------------------------------------------------------

QString ReportsPage::selected_symbol() const {
    if (_tabs == nullptr || _tabs->currentWidget() != _symbols)
        return {};
    return selected_table_symbol(_symbols, 0);
}
