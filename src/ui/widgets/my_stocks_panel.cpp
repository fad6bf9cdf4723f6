/*
 * Keeps an ordered list of symbols and draws one table row per symbol by joining three sources:
 * the market frame for prices, the holdings for quantity and cost, and the day's positions for
 * today's result. Holdings and symbols are keyed in trimmed upper case, so the lookups in redraw()
 * meet. Setting the frame or the day's positions only stores them, while set_holdings() ends in
 * set_symbols(), which redraws; a caller therefore hands over the frame and positions first and
 * the holdings last. Symbols typed by hand join the same list at its end.
 */
#include "my_stocks_panel.h"

#include "analysis/dashboard_rules.h"
#include "core/numbers.h"
#include "core/row_values.h"
#include "core/trading_calendar.h"
#include "dashboard_card.h"
#include "frozen_columns.h"
#include "kept_selection.h"
#include "portfolio_charts.h"
#include "sortable_table_item.h"
#include "text_columns.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

using namespace row_values;
using dashboard_rules::field_text;
using dashboard_rules::q;
using dashboard_rules::symbol_of;

namespace {

// The number texts are the portfolio views' own (format_decimal, the sign as shown), so a
// figure here reads as it does on the Portfolio page.
QString grouped(double value, int decimals, bool with_sign = false) {
    return with_sign ? signed_number(value, decimals) : grouped_number(value, decimals);
}
// Sort value of the "--" cells. It lies below every finite figure, so a missing value ranks under
// even the largest loss instead of among the zeros.
constexpr double MINUS_INFINITY = -std::numeric_limits<double>::infinity();
}  // namespace

MyStocksPanel::MyStocksPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(7);
    layout->addWidget(make_style_label(
        this, QStringLiteral("★ My Stocks Monitor (Portfolio + Watchlist)"), "SectionTitle"));

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    _symbol_input = new QLineEdit(this);
    _symbol_input->setPlaceholderText(QStringLiteral("Enter symbol..."));
    _add = new QPushButton(QStringLiteral("+ Add"), this);
    _open_portfolio = new QPushButton(QStringLiteral("Open Portfolio"), this);
    _open_portfolio->setObjectName(QStringLiteral("Primary"));
    tools->addWidget(_symbol_input, 1);
    tools->addWidget(_add);
    tools->addWidget(_open_portfolio);
    layout->addLayout(tools);

    // WIDTHS goes over as a bare pointer without a length, so it must keep one entry for each name
    // in COLUMNS.
    _table = new QTableWidget(0, static_cast<int>(COLUMNS.size()), this);
    set_up_dashboard_table(_table, COLUMNS, WIDTHS.data());
    _table->horizontalHeader()->setToolTip(
        QStringLiteral("Drag column borders to resize • click to sort • double-click a stock for "
                       "Daily Chart Intelligence"));
    _table->setMinimumHeight(152);
    // A column grows with its figures ("80,000.00", a six-figure P/L) rather than cut them;
    // the symbol stays in view while the narrow panel's table scrolls sideways.
    TextColumns::install(_table, {}, TextColumns::Mode::widen_only);
    new FrozenColumns(_table, 1);
    layout->addWidget(_table, 1);

    connect(_symbol_input, &QLineEdit::returnPressed, this, &MyStocksPanel::_add_symbol);
    connect(_add, &QPushButton::clicked, this, &MyStocksPanel::_add_symbol);
    connect(_open_portfolio, &QPushButton::clicked, this, &MyStocksPanel::portfolio_requested);
}

// Symbols are listed in the order they first appear. If one appears twice, the later holding
// replaces the earlier in the map but the row keeps its first place: "abc", "XYZ", "ABC" lists
// ABC, XYZ, and ABC shows the third holding. A symbol whose holding is gone stays listed, with
// "--" in the holding columns.
void MyStocksPanel::set_holdings(const std::vector<Holding>& holdings) {
    _holdings.clear();
    QStringList symbols;
    for (const Holding& holding : holdings) {
        const QString symbol = q(holding.symbol).trimmed().toUpper();
        if (symbol.isEmpty())
            continue;
        if (!_holdings.contains(symbol))
            symbols.append(symbol);
        _holdings.insert(symbol, holding);
    }
    set_symbols(symbols);
}

void MyStocksPanel::set_day_positions(const std::vector<DayPosition>& positions, const QDate& day) {
    _day_positions.clear();
    // The key is the symbol as given, so it has to arrive in the trimmed upper-case form that
    // redraw() looks up.
    for (const DayPosition& position : positions)
        _day_positions.insert(q(position.symbol), position);
    _day = day;
}

void MyStocksPanel::set_symbols(const QStringList& symbols) {
    QStringList list;
    for (const QString& given : symbols) {
        const QString symbol = given.trimmed().toUpper();
        if (!symbol.isEmpty() && !list.contains(symbol))
            list.append(symbol);
    }
    for (const QString& earlier : _symbols) {
        if (!list.contains(earlier))
            list.append(earlier);
    }
    // The cut takes the tail, so the given symbols win over the earlier ones. With 28 given and 5
    // others listed before, the first 2 of those 5 stay and the last 3 are forgotten.
    _symbols = list.mid(0, LIMIT);
    redraw();
}

void MyStocksPanel::_add_symbol() {
    const QString symbol = _symbol_input->text().trimmed().toUpper();
    if (symbol.isEmpty() || _symbols.contains(symbol) || _symbols.size() >= LIMIT) {
        return;  // the input keeps its text so the user sees what was not added
    }
    _symbols.append(symbol);
    _symbol_input->clear();
    redraw();
}

void MyStocksPanel::redraw() {
    if (!_frame || _frame->empty()) {
        _table->setRowCount(0);
        return;
    }
    // Points into the kept frame rather than copying rows, so the index must not outlive this
    // call. If a symbol occurs twice, the later row is used.
    QHash<QString, const MarketRow*> rows;
    rows.reserve(static_cast<int>(_frame->size()));
    for (const MarketRow& row : *_frame)
        rows.insert(symbol_of(row), &row);

    // Made before the contents are cleared, while the selected symbol can still be read from
    // column 0.
    KeptSelection kept(_table, 0);
    _table->setUpdatesEnabled(false);
    const bool sorting = _table->isSortingEnabled();
    // With sorting on, setting a cell in the sorted column could move the row at once, and the
    // remaining cells of row r would land in another stock's row.
    _table->setSortingEnabled(false);
    _table->clearContents();
    const int count = static_cast<int>(std::min<qsizetype>(_symbols.size(), LIMIT));
    _table->setRowCount(count);

    const QString none = QStringLiteral("--");
    // Checked at each redraw, so after midnight PKT yesterday's positions stop counting even if
    // nobody replaces them.
    const bool positions_of_today = _day.isValid() && _day == trading_calendar::pkt_today();
    for (int r = 0; r < count; ++r) {
        const QString& symbol = _symbols[r];
        const MarketRow* row = rows.value(symbol, nullptr);
        const auto held = _holdings.constFind(symbol);
        const Holding* holding = held != _holdings.constEnd() ? &*held : nullptr;

        const double current = row ? _num(*row, fields::CURRENT) : 0.0;
        const double change = row ? _num(*row, fields::CHANGE_PCT) : 0.0;
        // Works the previous close back from the percentage: 110 at +10% gives 110 / 1.10 = 100. A
        // change near -100% would divide by almost zero, so there the current price stands in.
        const double previous_close =
            current > 0 && change > -99.99 ? current / (1 + change / 100) : current;

        // A holding without a live price has no profit or loss to show yet: its price cells
        // read "--", and a P/L made up from the average cost would look like a real result.
        const bool priced_holding = holding != nullptr && row != nullptr;
        std::optional<DayPosition> position;
        if (const auto day = _day_positions.constFind(symbol);
            positions_of_today && day != _day_positions.constEnd()) {
            position = *day;  // also a symbol sold out today
        } else if (holding != nullptr) {
            position = overnight_position(*holding);
        }
        // Asks for a position, not a holding: a stock sold out today still shows its Today P/L
        // while average, quantity and total read "--".
        const bool priced_day = position.has_value() && row != nullptr;
        const double today = priced_day ? day_pl(*position, current, previous_close) : 0.0;
        // The cost is that of the whole holding, not per share: 100 shares at 55 with a cost of
        // 5,000 give +500.
        const double total = priced_holding ? holding->quantity * current - holding->cost : 0.0;

        QString breakout = row ? field_text(*row, fields::BREAKOUT) : QString();
        if (row && breakout.isEmpty())
            breakout = none;

        // The order must match COLUMNS. Each cell pairs the text shown with the raw value it sorts
        // by, so "1,250.00" sorts as a number.
        SortableTableItem* cells[8] = {
            new SortableTableItem(symbol, symbol),
            row ? new SortableTableItem(q(_display(_field(*row, fields::CURRENT))), current)
                : new SortableTableItem(none, MINUS_INFINITY),
            row ? new SortableTableItem(grouped(change, 2, true), change)
                : new SortableTableItem(none, MINUS_INFINITY),
            holding ? new SortableTableItem(grouped(holding->avg_buy, 2), holding->avg_buy)
                    : new SortableTableItem(none, MINUS_INFINITY),
            holding ? new SortableTableItem(grouped(holding->quantity, 2), holding->quantity)
                    : new SortableTableItem(none, MINUS_INFINITY),
            priced_day ? new SortableTableItem(grouped(today, 2, true), today)
                       : new SortableTableItem(none, MINUS_INFINITY),
            priced_holding ? new SortableTableItem(grouped(total, 2, true), total)
                           : new SortableTableItem(none, MINUS_INFINITY),
            new SortableTableItem(row ? breakout : none, row ? breakout : QString()),
        };
        for (int c = 0; c < 8; ++c) {
            const bool left = c == 0 || c == 7;
            cells[c]->setTextAlignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        }
        if (row) {
            // Uses the same two decimals as the text, so colour and figure are judged on the same
            // rounding.
            set_signal_tone(cells[2], shown_tone(change, 2), _theme);
        }
        for (int c = 0; c < 8; ++c)
            _table->setItem(r, c, cells[c]);
    }

    // Turning sorting on again reorders the rows, so the selection is restored only afterwards.
    _table->setSortingEnabled(sorting);
    kept.restore();
    _table->setUpdatesEnabled(true);
    _table->viewport()->update();
}

void MyStocksPanel::apply_theme(const Theme& theme) {
    _theme = theme;
    recolour_signal_tones(_table, _theme);
}
