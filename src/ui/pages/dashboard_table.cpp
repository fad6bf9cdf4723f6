// The opportunities table: the refresh entry point that drives the whole page, the page's own
// score and signal, the badge filters with the search box, and the rendering of the rows.

#include "core/numbers.h"
#include "core/row_values.h"
#include "dashboard_page.h"
#include "dashboard_text.h"
#include "ui/widgets/sortable_table_item.h"

#include <QBrush>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace row_values;
using dashboard_text::fixed;
using dashboard_text::grouped;
using dashboard_text::q;
using dashboard_text::symbol_of;

namespace {

// Fixed signal colours; they do not follow the theme.
const QColor GAIN(0x22, 0xc5, 0x5e);
// The row text columns reuse these constants: LOSS marks falls in rank, change, move and journey,
// AMBER marks breakout states and plain "Watch", and BLUE marks scores of 50 or more and mixed
// journeys.
const QColor LOSS(0xef, 0x44, 0x44);
const QColor AMBER(0xf5, 0x9e, 0x0b);
const QColor BLUE(0x38, 0xbd, 0xf8);

// Table column positions. _render_main_table builds its array of twelve cells in this same order
// and indexes it with these names, so a column added or moved here must be added or moved there
// too, along with the loop bound of 12.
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

// The states that count as a breakout for the badge, the filter and the amber text. They are upper
// case and compared exactly, so callers pass text that has already been upper-cased.
const QStringList BREAKOUT_SET = {QStringLiteral("NEAR"), QStringLiteral("BREAKOUT"),
                                  QStringLiteral("AT HIGH")};

QString breakout_upper(const MarketRow& row) {
    return dashboard_text::field_text(row, fields::BREAKOUT).toUpper();
}

bool is_breakout_state(const QString& upper) { return BREAKOUT_SET.contains(upper); }

double move_of(const MarketRow& row) {
    return _first_number(row, {fields::MOVE_PCT, "Move %", "Percent Move"});
}

}  // namespace

// ---- score and signal -------------------------------------------------------------------

double DashboardPage::_score(const MarketRow& row, double movement) {
    // A score the row brings itself wins over the computed one and is only clamped to 0..100. Zero
    // counts as no score, so such a row falls through to the calculation below.
    const double own = _first_number(row, {fields::SCORE, "Smart Score"});
    if (own != 0.0) return std::clamp(own, 0.0, 100.0);

    // Worked example: a change of 4 adds 12, a volume of 10,000,000 adds 8 + 2 = 10, a climb of 2
    // ranks adds 6 and "NEAR" adds 18, which makes 46 and so a "Watch" in _signal.
    double score = 0.0;
    const double change = _num(row, fields::CHANGE_PCT);
    // Three points per percent, capped from 10 percent on; a falling price adds nothing rather
    // than subtracting.
    if (change > 0) score += std::min(30.0, 3.0 * change);
    const double volume = _num(row, fields::VOLUME);
    // Volume below one million adds nothing. At one million it adds 8.2, and the cap of 25 is
    // reached at 85 million.
    if (volume >= 1'000'000) score += std::min(25.0, 8.0 + volume / 5'000'000.0);
    // Only a climb in rank counts. Eight places add 24, and from nine on the cap of 25 holds.
    if (movement > 0) score += std::min(25.0, 3.0 * movement);
    const QString breakout = breakout_upper(row);
    if (breakout == QLatin1String("BREAKOUT") || breakout == QLatin1String("AT HIGH")) {
        score += 30.0;
    } else if (breakout == QLatin1String("NEAR")) {
        score += 18.0;
    }
    // The four caps add up to 30 + 25 + 25 + 30 = 110, so a row strong in all of them has to be
    // cut back to 100.
    return std::clamp(score, 0.0, 100.0);
}

QString DashboardPage::_signal(const MarketRow& row, double score) {
    const QString own = dashboard_text::field_text(row, fields::SIGNAL);
    // A signal the row brings itself is returned unchanged, whatever the score. A lone "-" or "--"
    // is treated like an empty field, and the thresholds below decide.
    if (!own.isEmpty() && own != QLatin1String("-") && own != QLatin1String("--")) return own;
    if (score >= 70) return QStringLiteral("Strong Watch");
    if (score >= 45) return QStringLiteral("Watch");
    return QStringLiteral("Weak");
}

// ---- refresh ----------------------------------------------------------------------------

const MarketFrame& DashboardPage::current_records() const {
    // The empty frame is static because a reference is returned: it must outlive the call when no
    // non-empty refresh has arrived yet.
    static const MarketFrame none;
    return _market.rows ? *_market.rows : none;
}

// Works out once per refresh what the filters, badges and ranking ask about each row. The facts
// stay parallel to the rows, so one index serves both. The pointer must not be null, since it is
// dereferenced at once.
DashboardPage::Market DashboardPage::_market_of(std::shared_ptr<const MarketFrame> rows) {
    Market market;
    market.rows = std::move(rows);
    const MarketFrame& frame = *market.rows;
    const int count = static_cast<int>(frame.size());
    market.index_by_symbol.reserve(count);
    market.facts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const MarketRow& row = frame[i];
        RowFacts facts;
        facts.symbol = symbol_of(row);
        // Rank movement is passed as 0 here, so this score, and the top ten built from it, leaves
        // out the movement points that _render_main_table adds to the score it shows.
        facts.score = _score(row, 0);
        facts.change = _num(row, fields::CHANGE_PCT);
        facts.current = _num(row, fields::CURRENT);
        facts.breakout = breakout_upper(row);
        // The score is truncated before the thresholds apply: 69.9 counts as 69 and gives "Watch",
        // not "Strong Watch".
        facts.signal = _signal(row, std::trunc(facts.score));
        // When a symbol occurs twice, the later row replaces the earlier index.
        market.index_by_symbol.insert(facts.symbol, i);
        market.facts.push_back(std::move(facts));
    }
    market.by_score.resize(count);
    std::iota(market.by_score.begin(), market.by_score.end(), 0);
    // Sorts indexes, not rows, so the market order stays intact. The sort is stable: rows with
    // equal scores keep their market order, which settles who makes the top ten.
    std::stable_sort(market.by_score.begin(), market.by_score.end(), [&](int a, int b) {
        return market.facts[a].score > market.facts[b].score;
    });
    // A market of fewer than ten rows puts all of its symbols in the set; the bound also keeps
    // by_score from being read past its end.
    for (int i = 0; i < std::min(10, count); ++i) {
        market.top_symbols.insert(market.facts[market.by_score[i]].symbol);
    }
    return market;
}

void DashboardPage::update_market(const MarketFrame& frame) {
    // Copied before anything is replaced: a replay hands in the page's own rows.
    auto rows = std::make_shared<const MarketFrame>(frame);
    // _frame takes even an empty frame, while the return below leaves _market, the table and the
    // previous ranks as the last non-empty refresh set them.
    _frame = rows;
    if (rows->empty()) return;

    // The old market is moved aside before _market is rebuilt, because _market_notifications needs
    // both the previous state and the new one.
    Market previous = std::move(_market);
    _market = _market_of(rows);

    _journeys.append(*rows);

    _market_notifications(previous);
    _buy_zone_notifications();

    _mini_values.value(QStringLiteral("LIVE MARKET"))->setText(QStringLiteral("Market Connected"));
    _mini_values.value(QStringLiteral("FULL PSX MARKET"))
        ->setText(QStringLiteral("%1 Symbols").arg(rows->size()));
    // While paused, the label keeps whatever text it already has instead of showing the interval.
    if (!_paused) _mini_values.value(QStringLiteral("AUTO REFRESH"))->setText(_interval->currentText());

    _update_badge_counts();
    _fill_side_panels();
    _refresh_my_stocks();
    _filter_and_search();

    // Last, so every rendering of this refresh compared against the refresh before it.
    QHash<QString, int> ranks;
    ranks.reserve(static_cast<int>(rows->size()));
    for (int p = 0; p < static_cast<int>(rows->size()); ++p) {
        // Rows without a symbol get no entry, since the table looks previous ranks up by symbol.
        const QString& symbol = _market.facts[p].symbol;
        if (!symbol.isEmpty()) ranks.insert(symbol, _rank_value((*rows)[p], p + 1));
    }
    _previous_ranks = std::move(ranks);
}

// ---- filters ----------------------------------------------------------------------------

bool DashboardPage::_belongs(int index, const QString& filter) const {
    // Answered before the index is checked, so a table row whose symbol is not in the index, and
    // so arrives as -1, still shows under "all".
    if (filter == QLatin1String("all")) return true;
    if (index < 0 || static_cast<std::size_t>(index) >= _market.facts.size()) return false;
    const RowFacts& row = _market.facts[index];
    // Needs both a Watch or Strong Watch signal and a rising price; a strong signal on a flat or
    // falling row does not qualify.
    if (filter == QLatin1String("hidden")) {
        return (row.signal == QLatin1String("Watch") || row.signal == QLatin1String("Strong Watch")) &&
               row.change > 0;
    }
    // Membership goes by symbol, not by index, because the top ten is stored as a set of symbols.
    if (filter == QLatin1String("top")) return _market.top_symbols.contains(row.symbol);
    if (filter == QLatin1String("breakout")) return is_breakout_state(row.breakout);
    if (filter == QLatin1String("buy_zone")) return _nearest_buy_zone(row.symbol, row.current).has_value();
    // An unknown filter name matches no row.
    return false;
}

// Returns indexes into the market rows: "top" comes back best score first, the other filters in
// market order. Empty before the first non-empty refresh.
std::vector<int> DashboardPage::_rows_of_filter(const QString& filter) const {
    std::vector<int> rows;
    if (!_market.rows) return rows;
    const int count = static_cast<int>(_market.rows->size());
    if (filter == QLatin1String("top")) {
        rows.assign(_market.by_score.begin(), _market.by_score.begin() + std::min(10, count));
        return rows;
    }
    for (int i = 0; i < count; ++i) {
        if (_belongs(i, filter)) rows.push_back(i);
    }
    return rows;
}

// Upper-cased because symbol_of upper-cases the symbols it is compared with, which makes the
// search ignore case.
QString DashboardPage::_query() const { return _search->text().trimmed().toUpper(); }

// Must run after _market has been set, as it dereferences the rows without a check. The "top"
// count needs no pass over the rows, being ten or the market size if that is smaller.
void DashboardPage::_update_badge_counts() {
    const int count = static_cast<int>(_market.rows->size());
    int hidden = 0, breakout = 0, buy_zone = 0;
    for (int i = 0; i < count; ++i) {
        if (_belongs(i, QStringLiteral("hidden"))) ++hidden;
        if (_belongs(i, QStringLiteral("breakout"))) ++breakout;
        if (_belongs(i, QStringLiteral("buy_zone"))) ++buy_zone;
    }
    badge(QStringLiteral("hidden"))->setText(QStringLiteral("◆ Hidden Gems: %1").arg(hidden));
    badge(QStringLiteral("top"))->setText(QStringLiteral("★ Top Opportunities: %1").arg(std::min(10, count)));
    badge(QStringLiteral("breakout"))->setText(QStringLiteral("⚡ Near Breakouts: %1").arg(breakout));
    badge(QStringLiteral("buy_zone"))->setText(QStringLiteral("↩ Previous Buy Zones: %1").arg(buy_zone));
}

void DashboardPage::_filter_and_search() {
    if (!_market.rows) return;  // nothing to show before the first non-empty refresh
    const QString query = _query();
    std::vector<int> rows;
    if (_active_table_filter == QLatin1String("all")) {
        const int count = static_cast<int>(_market.rows->size());
        // A query searches the whole market, not only the rows shown without one.
        const int shown = query.isEmpty() ? std::min(ALL_ROWS_LIMIT, count) : count;
        rows.resize(shown);
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        rows = _rows_of_filter(_active_table_filter);
    }
    if (!query.isEmpty()) {
        // The query may match anywhere in the symbol: "AB" keeps "XABY" as well as "ABC".
        std::erase_if(rows, [&](int i) { return !_market.facts[i].symbol.contains(query); });
    }
    _render_main_table(rows);
    // Has to follow the rendering, which replaces the rows whose visibility is set here.
    _apply_table_filters();
}

void DashboardPage::_toggle_table_filter(const QString& filter) {
    // Choosing the filter that is already active switches back to "all".
    _active_table_filter = filter == _active_table_filter ? QStringLiteral("all") : filter;
    // Each badge is set explicitly, so at most one stays checked, and none under "all" unless a
    // badge has that name.
    for (const auto& [name, button] : _badges) button->setChecked(name == _active_table_filter);
    if (!_market.rows) return;
    std::vector<int> rows;
    if (_active_table_filter == QLatin1String("all")) {
        rows.resize(std::min<std::size_t>(ALL_ROWS_LIMIT, _market.rows->size()));
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        rows = _rows_of_filter(_active_table_filter);
    }
    _render_main_table(rows);
    _apply_table_filters();
}

void DashboardPage::_apply_table_filters() {
    const QString query = _query();
    for (int r = 0; r < table->rowCount(); ++r) {
        // After a sort, a table row number says nothing about the market index. The symbol cell
        // leads back to it, with -1 for a symbol the market does not hold.
        const QTableWidgetItem* cell = table->item(r, SYMBOL_COLUMN);
        const QString symbol = cell != nullptr ? cell->text().trimmed().toUpper() : QString();
        const int index = _market.index_by_symbol.value(symbol, -1);
        const bool visible = _belongs(index, _active_table_filter) &&
                             (query.isEmpty() || symbol.contains(query));
        table->setRowHidden(r, !visible);
    }
}

// ---- rendering --------------------------------------------------------------------------

void DashboardPage::_render_main_table(const std::vector<int>& rows) {
    table->setUpdatesEnabled(false);
    // The earlier signal and sorting states are remembered and put back at the end, so rendering
    // does not switch on something that was off before.
    const bool blocked = table->blockSignals(true);
    const bool sorting = table->isSortingEnabled();
    // With sorting on, setItem could move a row as soon as its sort column is filled, and the
    // remaining cells would land in another row.
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(static_cast<int>(rows.size()));

    const QString status_tip = QStringLiteral("Last five rank positions: oldest → newest");
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const MarketRow& row = (*_market.rows)[rows[i]];
        const RowFacts& facts = _market.facts[rows[i]];
        const QString& symbol = facts.symbol;
        const int rank = _rank_value(row, i + 1);
        const auto previous = _previous_ranks.constFind(symbol);
        // Positive means the row climbed: from rank 8 to rank 5 gives 3. A symbol absent from the
        // previous refresh counts as unmoved.
        const int movement = previous != _previous_ranks.constEnd() ? *previous - rank : 0;

        const double change = facts.change;
        const double move = move_of(row);
        const QString journey = _rank_journey(symbol, rank);
        const QString breakout_text = [&] {
            const QString text = q(_display(_field(row, fields::BREAKOUT)));
            return text.isEmpty() ? QStringLiteral("--") : text;
        }();
        // Scored again instead of taken from the facts, because here the rank movement counts. The
        // signal follows from the rounded score, so it agrees with the number in the score column.
        const int score = static_cast<int>(round_half_even(_score(row, movement)));
        const QString signal = _signal(row, score);

        QString rank_text = QString::number(rank);
        if (movement > 0) rank_text += QStringLiteral("  ▲%1").arg(movement);
        if (movement < 0) rank_text += QStringLiteral("  ▼%1").arg(-movement);

        const QString change_text = fixed(change, 2, true);
        const QString move_text = fixed(move, 2, true) + QLatin1Char('%');
        // Each cell takes the text to show first and the value to sort by second, so "8  ▲3" sorts
        // as 8 and a grouped volume by its number.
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

        // The first match wins: a move of three ranks or more either way, then a breakout, then a
        // strong signal. A buy zone found below overrides them all.
        std::optional<QColor> background;
        const QString breakout_state = breakout_text.toUpper();
        if (movement >= 3) {
            background = QColor(20, 83, 45, 92);
        } else if (movement <= -3) {
            background = QColor(127, 29, 29, 78);
        } else if (breakout_state == QLatin1String("BREAKOUT") ||
                   breakout_state == QLatin1String("AT HIGH")) {
            background = QColor(120, 73, 10, 82);
        } else if (signal == QLatin1String("Strong Watch")) {
            background = QColor(12, 74, 110, 55);
        }
        const auto zone = _nearest_buy_zone(symbol, facts.current);
        if (zone) {
            background = QColor(88, 60, 145, 115);
            const QString tip = QStringLiteral("Previous Buy Zone • old buy PKR %1 • live price is %2% from that level")
                                    .arg(grouped(zone->level, 2), fixed(zone->distance, 2, true));
            // Covers the whole row, so it also replaces the tooltip the status cell was given
            // above.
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
        // The colour goes by the first word of the journey text; a journey with another beginning
        // keeps the default colour.
        if (journey.startsWith(QLatin1String("UP "))) cells[STATUS_COLUMN]->setForeground(GAIN);
        if (journey.startsWith(QLatin1String("DOWN "))) cells[STATUS_COLUMN]->setForeground(LOSS);
        if (journey.startsWith(QLatin1String("MIX "))) cells[STATUS_COLUMN]->setForeground(BLUE);
        if (is_breakout_state(breakout_state)) cells[BREAKOUT_COLUMN]->setForeground(AMBER);
        if (score >= 50) cells[SCORE_COLUMN]->setForeground(BLUE);
        if (signal == QLatin1String("Strong Watch")) cells[SIGNAL_COLUMN]->setForeground(GAIN);
        if (signal == QLatin1String("Watch")) cells[SIGNAL_COLUMN]->setForeground(AMBER);

        // setItem hands each cell over to the table, which deletes it on the next clearContents.
        for (int c = 0; c < 12; ++c) table->setItem(i, c, cells[c]);
    }

    // Turning sorting back on re-sorts once by the header's column and order, so a sort the
    // user chose survives every refresh.
    table->setSortingEnabled(sorting);
    table->blockSignals(blocked);
    table->setUpdatesEnabled(true);
    table->viewport()->update();
}
