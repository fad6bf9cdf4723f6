#include "opportunities_table.h"

#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/row_values.h"
#include "dashboard_card.h"
#include "frozen_columns.h"
#include "kept_selection.h"
#include "sortable_table_item.h"
#include "wrap_row_layout.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

using namespace row_values;
using dashboard_rules::q;

namespace {

// The page's number texts go through the program's one fixed-decimal helper, so a tie rounds
// here as it does on every other page.
QString fixed(double value, int decimals, bool with_sign = false) {
    return QString::fromStdString(format_decimal(value, decimals, with_sign));
}
QString grouped(double value, int decimals, bool with_sign = false) {
    return QString::fromStdString(format_decimal(value, decimals, with_sign, true));
}

// Fixed signal colours; they do not follow the theme.
const QColor GAIN(0x22, 0xc5, 0x5e);
const QColor LOSS(0xef, 0x44, 0x44);
const QColor AMBER(0xf5, 0x9e, 0x0b);
const QColor BLUE(0x38, 0xbd, 0xf8);

enum MainColumn {
    RANK_COLUMN,
    SYMBOL_COLUMN,
    CURRENT_COLUMN,
    CHANGE_COLUMN,
    MOVE_COLUMN,
    VOLUME_COLUMN,
    STATUS_COLUMN,
    HIGH_COLUMN,
    DISTANCE_COLUMN,
    BREAKOUT_COLUMN,
    SCORE_COLUMN,
    SIGNAL_COLUMN,
};

double move_of(const MarketRow& row) {
    return _first_number(row, {fields::MOVE_PCT, "Move %", "Percent Move"});
}

}  // namespace

OpportunitiesTable::OpportunitiesTable(const RankJourneys& journeys, QWidget* parent)
    : QFrame(parent), _journeys(journeys) {
    setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(7);
    // The header keeps to one line where the window is wide enough; on narrower windows the
    // badges and the index card continue below instead of pushing the page off the screen.
    _header = new WrapRowLayout(nullptr, 8);
    _header->addWidget(
        make_style_label(this, QStringLiteral("Top Opportunities — Live Virellan"), "SectionTitle"));
    _header->add_stretch();
    const std::pair<const char*, const char*> badges[] = {
        {"all", "▦ All Stocks"},
        {"hidden", "◆ Hidden Gems: 0"},
        {"top", "★ Top Opportunities: 0"},
        {"breakout", "⚡ Near Breakouts: 0"},
        {"buy_zone", "↩ Previous Buy Zones: 0"},
    };
    for (const auto& [filter, text] : badges) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QStringLiteral("Badge"));
        button->setCheckable(true);
        const QString name = QString::fromLatin1(filter);
        button->setChecked(name == _filter);
        connect(button, &QPushButton::clicked, this, [this, name] { toggle_filter(name); });
        _header->addWidget(button);
        _badges.emplace_back(name, button);
    }
    badge(QStringLiteral("buy_zone"))
        ->setToolTip(QStringLiteral(
            "Show completed-trade stocks whose live price is within ±2% of an earlier buy price"));
    _header->add_stretch();
    layout->addLayout(_header);

    _table = new QTableWidget(0, static_cast<int>(COLUMNS.size()), this);
    set_up_dashboard_table(_table, COLUMNS, WIDTHS.data());
    _table->horizontalHeader()->setToolTip(
        QStringLiteral("Drag column borders to resize • click a heading to sort ascending/descending"));
    _table->setToolTip(QStringLiteral(
        "Click any heading to sort • double-click a stock to open Daily Chart Intelligence"));
    // Rank and Symbol stay in view while the table scrolls sideways to the signal.
    new FrozenColumns(_table, 2);
    layout->addWidget(_table, 1);
}

void OpportunitiesTable::add_to_header(QWidget* widget) { _header->addWidget(widget); }

QPushButton* OpportunitiesTable::badge(const QString& filter) const {
    for (const auto& [name, button] : _badges) {
        if (name == filter) return button;
    }
    return nullptr;
}

void OpportunitiesTable::show_market(std::shared_ptr<const dashboard_rules::MarketView> market) {
    _market = std::move(market);
    _update_badge_counts();
    _filter_and_search();

    // Last, so every rendering of this refresh compared against the refresh before it.
    const MarketFrame& rows = *_market->rows;
    QHash<QString, int> ranks;
    ranks.reserve(static_cast<int>(rows.size()));
    for (int p = 0; p < static_cast<int>(rows.size()); ++p) {
        const QString& symbol = _market->facts[p].symbol;
        if (!symbol.isEmpty()) ranks.insert(symbol, _rank_value(rows[p], p + 1));
    }
    _previous_ranks = std::move(ranks);
}

void OpportunitiesTable::set_query(const QString& text) {
    _query = text.trimmed().toUpper();
    _filter_and_search();
}

void OpportunitiesTable::_update_badge_counts() {
    const dashboard_rules::BadgeCounts counts = dashboard_rules::badge_counts(*_market, _zones);
    badge(QStringLiteral("hidden"))->setText(QStringLiteral("◆ Hidden Gems: %1").arg(counts.hidden));
    badge(QStringLiteral("top"))->setText(QStringLiteral("★ Top Opportunities: %1").arg(counts.top));
    badge(QStringLiteral("breakout"))->setText(QStringLiteral("⚡ Near Breakouts: %1").arg(counts.breakout));
    badge(QStringLiteral("buy_zone"))
        ->setText(QStringLiteral("↩ Previous Buy Zones: %1").arg(counts.buy_zone));
}

void OpportunitiesTable::_filter_and_search() {
    if (!_market) return;  // nothing to show before the first non-empty refresh
    std::vector<int> rows;
    if (_filter == QLatin1String("all")) {
        const int count = static_cast<int>(_market->rows->size());
        // A query searches the whole market, not only the rows shown without one.
        const int shown = _query.isEmpty() ? std::min(ALL_ROWS_LIMIT, count) : count;
        rows.resize(shown);
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        rows = dashboard_rules::rows_of_filter(*_market, _zones, _filter);
    }
    if (!_query.isEmpty()) {
        std::erase_if(rows, [&](int i) { return !_market->facts[i].symbol.contains(_query); });
    }
    _render(rows);
    _hide_unmatched();
}

void OpportunitiesTable::toggle_filter(const QString& filter) {
    _filter = filter == _filter ? QStringLiteral("all") : filter;
    for (const auto& [name, button] : _badges) button->setChecked(name == _filter);
    if (!_market) return;
    std::vector<int> rows;
    if (_filter == QLatin1String("all")) {
        rows.resize(std::min<std::size_t>(ALL_ROWS_LIMIT, _market->rows->size()));
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        rows = dashboard_rules::rows_of_filter(*_market, _zones, _filter);
    }
    _render(rows);
    _hide_unmatched();
}

void OpportunitiesTable::_hide_unmatched() {
    for (int r = 0; r < _table->rowCount(); ++r) {
        const QTableWidgetItem* cell = _table->item(r, SYMBOL_COLUMN);
        const QString symbol = cell != nullptr ? cell->text().trimmed().toUpper() : QString();
        const int index = _market->index_by_symbol.value(symbol, -1);
        const bool visible = dashboard_rules::belongs(*_market, _zones, index, _filter) &&
                             (_query.isEmpty() || symbol.contains(_query));
        _table->setRowHidden(r, !visible);
    }
}

void OpportunitiesTable::_render(const std::vector<int>& rows) {
    KeptSelection kept(_table, SYMBOL_COLUMN);
    _table->setUpdatesEnabled(false);
    const bool blocked = _table->blockSignals(true);
    const bool sorting = _table->isSortingEnabled();
    _table->setSortingEnabled(false);
    _table->clearContents();
    _table->setRowCount(static_cast<int>(rows.size()));

    const QString status_tip = QStringLiteral("Last five rank positions: oldest → newest");
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const MarketRow& row = (*_market->rows)[rows[i]];
        const dashboard_rules::RowFacts& facts = _market->facts[rows[i]];
        const QString& symbol = facts.symbol;
        const int rank = _rank_value(row, i + 1);
        const auto previous = _previous_ranks.constFind(symbol);
        const int movement = previous != _previous_ranks.constEnd() ? *previous - rank : 0;

        const double change = facts.change;
        const double move = move_of(row);
        const QString journey = q(_journeys.journey_text(symbol.toStdString(), rank));
        const QString breakout_text = [&] {
            const QString text = q(_display(_field(row, fields::BREAKOUT)));
            return text.isEmpty() ? QStringLiteral("--") : text;
        }();
        const int score =
            static_cast<int>(round_half_even(dashboard_rules::page_score(row, movement)));
        const QString signal = dashboard_rules::page_signal(row, score);

        QString rank_text = QString::number(rank);
        if (movement > 0) rank_text += QStringLiteral("  ▲%1").arg(movement);
        if (movement < 0) rank_text += QStringLiteral("  ▼%1").arg(-movement);

        const QString change_text = fixed(change, 2, true);
        const QString move_text = fixed(move, 2, true) + QLatin1Char('%');
        SortableTableItem* cells[12] = {
            new SortableTableItem(rank_text, rank),
            new SortableTableItem(symbol, symbol),
            new SortableTableItem(q(_display(_field(row, fields::CURRENT))), facts.current),
            new SortableTableItem(change_text, change),
            new SortableTableItem(move_text, move),
            new SortableTableItem(q(_format_volume(_field(row, fields::VOLUME))), _num(row, fields::VOLUME)),
            new SortableTableItem(journey, journey),
            new SortableTableItem(q(_display(_field(row, fields::WEEK52_HIGH))), _num(row, fields::WEEK52_HIGH)),
            new SortableTableItem(q(_display(_field(row, fields::DISTANCE_PCT))), _num(row, fields::DISTANCE_PCT)),
            new SortableTableItem(breakout_text, breakout_text),
            new SortableTableItem(QString::number(score), score),
            new SortableTableItem(signal, signal),
        };

        for (int c = 0; c < 12; ++c) {
            Qt::Alignment horizontal = Qt::AlignRight;
            if (c == SYMBOL_COLUMN) horizontal = Qt::AlignLeft;
            if (c == STATUS_COLUMN) horizontal = Qt::AlignHCenter;
            cells[c]->setTextAlignment(horizontal | Qt::AlignVCenter);
        }
        cells[STATUS_COLUMN]->setToolTip(status_tip);

        std::optional<QColor> background;
        const QString breakout_state = breakout_text.toUpper();
        if (movement >= 3) {
            background = QColor(20, 83, 45, 92);
        } else if (movement <= -3) {
            background = QColor(127, 29, 29, 78);
        } else if (dashboard_rules::is_at_or_above_high(breakout_state)) {
            background = QColor(120, 73, 10, 82);
        } else if (dashboard_rules::is_strong_watch(signal)) {
            background = QColor(12, 74, 110, 55);
        }
        const auto zone = dashboard_rules::nearest_buy_zone(_zones, symbol, facts.current);
        if (zone) {
            background = QColor(88, 60, 145, 115);
            const QString tip =
                QStringLiteral("Previous Buy Zone • old buy PKR %1 • live price is %2% from that level")
                    .arg(grouped(zone->level, 2), fixed(zone->distance, 2, true));
            for (auto* cell : cells) cell->setToolTip(tip);
        }
        if (background) {
            for (auto* cell : cells) cell->setBackground(QBrush(*background));
        }

        if (movement > 0) cells[RANK_COLUMN]->setForeground(GAIN);
        if (movement < 0) cells[RANK_COLUMN]->setForeground(LOSS);
        // Coloured by the value as shown, so a change that rounds to +0.00 is green.
        cells[CHANGE_COLUMN]->setForeground(_float(change_text.toStdString()) >= 0 ? GAIN : LOSS);
        cells[MOVE_COLUMN]->setForeground(_float(move_text.toStdString()) >= 0 ? GAIN : LOSS);
        if (journey.startsWith(QLatin1String("UP "))) cells[STATUS_COLUMN]->setForeground(GAIN);
        if (journey.startsWith(QLatin1String("DOWN "))) cells[STATUS_COLUMN]->setForeground(LOSS);
        if (journey.startsWith(QLatin1String("MIX "))) cells[STATUS_COLUMN]->setForeground(BLUE);
        if (dashboard_rules::is_breakout_state(breakout_state)) {
            cells[BREAKOUT_COLUMN]->setForeground(AMBER);
        }
        if (score >= 50) cells[SCORE_COLUMN]->setForeground(BLUE);
        if (dashboard_rules::is_strong_watch(signal)) cells[SIGNAL_COLUMN]->setForeground(GAIN);
        if (signal == QLatin1String(signal_words::WATCH)) cells[SIGNAL_COLUMN]->setForeground(AMBER);

        for (int c = 0; c < 12; ++c) _table->setItem(i, c, cells[c]);
    }

    // Turning sorting back on re-sorts once by the header's column and order, so a sort the
    // user chose survives every refresh.
    _table->setSortingEnabled(sorting);
    _table->blockSignals(blocked);
    kept.restore();
    _table->setUpdatesEnabled(true);
    _table->viewport()->update();
}
