/*
 * Shows the market as a sortable, filterable table with badges that pick which stocks are listed.
 * show_market() stores a refresh, updates the badge counts and renders, and only then saves the
 * ranks for the next refresh to compare with. A filter or search change picks row indices into the
 * stored market, _render() builds the cells from them, and _hide_unmatched() then hides rows that
 * do not belong; that order matters because hiding reads the symbols back from the table. Each
 * tinted or toned cell also stores why it is coloured, so a theme change can recolour it without
 * rendering again.
 */
#include "opportunities_table.h"

#include "column_fit.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/row_values.h"
#include "dashboard_card.h"
#include "frozen_columns.h"
#include "kept_selection.h"
#include "sortable_table_item.h"
#include "ui/widgets/table_toolkit.h"
#include "wrap_row_layout.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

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

double move_of(const MarketRow& row) {
    return _first_number(row, {fields::MOVE_PCT, "Move %", "Percent Move"});
}

// Why a row is tinted; kept on its cells so that a theme change can tint them again.
enum class RowTint { none, gain, loss, high, strong, buy_zone };
// The next role after the signal tone's, so a cell can carry a row tint and a text tone without
// one overwriting the other.
constexpr int ROW_TINT_ROLE = SIGNAL_TONE_ROLE + 1;

// For `none` the colour returned is invalid. _render() stores no tint on such rows, so
// apply_theme() does not ask for one.
QColor tint_colour(const SignalColours& colours, RowTint tint) {
    switch (tint) {
        case RowTint::gain:
            return colours.gain_row;
        case RowTint::loss:
            return colours.loss_row;
        case RowTint::high:
            return colours.high_row;
        case RowTint::strong:
            return colours.strong_row;
        case RowTint::buy_zone:
            return colours.buy_zone_row;
        case RowTint::none:
            break;
    }
    return {};
}

// What each heading means, in column order.
const char* const COLUMN_TIPS[] = {
    "Place by volume traded in this read (1 = most traded).\n"
    "▲ / ▼: places gained or lost since the previous refresh",
    "The stock's symbol. Double-click a row for its daily chart",
    "Last traded price, PKR",
    "Change against the previous close, in percent: green from 0 up, red below",
    "Price change since the last stored snapshot (stored at most every five minutes), in percent",
    "Shares traded today",
    "BREAKOUT: at or above the 52-week high (AT HIGH alike) · NEAR: within 3% below it · "
    "--: neither, or no saved high",
    "Opportunity score, 0–100; blue from 50 up. The scanner gives points for the day's change, "
    "the move and rank gained since the last snapshot, volume, a volume surge, a rising price "
    "and the 52-week high.\nRows without a score get the page's points for change, volume, "
    "rank climbed since the previous refresh and the 52-week high.\n"
    "Point at a score for its points",
    "Strong Watch: score 60 or more · Watch: 45 or more · Weak: below 45.\n"
    "Rows the page scores itself: Strong Watch from 70",
    "Today's rank journey: the last five ranks, oldest → newest.\n"
    "UP: only climbed · DOWN: only fell · MIX: both · NEW: one rank so far",
    "The saved 52-week high; -- until \"52W Update\" or \"Manual\" saves one",
    "Distance of the price from the 52-week high, in percent (below it: negative)",
};

// What "▦ All Stocks" lists at a length (0: every stock).
QString all_tip(int limit) {
    if (limit <= 0)
        return QStringLiteral(
            "Every stock of the market watch in rank order (1 = most traded), as chosen beside "
            "this badge. A click on a heading sorts them all");
    return QStringLiteral(
               "The %1 most traded stocks of the market watch in rank order (1 = most traded), "
               "as chosen beside this badge; every stock while a search is typed. A click on a "
               "heading sorts the stocks listed")
        .arg(limit);
}
const char* const ALL_ROWS_TIP =
    "How many stocks \"▦ All Stocks\" lists: the 100 or 250 most traded, or all of them. "
    "Sorting by a heading sorts the stocks listed; a search looks through all of them";

QString all_rows_text(int limit) {
    return limit > 0 ? QStringLiteral("Top %1 by volume").arg(limit) : QStringLiteral("All stocks");
}
const char* const HIDDEN_TIP =
    "Rising stocks with a watch signal: Signal \"Watch\" or \"Strong Watch\" and Change % above 0";
const char* const TOP_TIP = "The ten stocks with the highest score, best first";
const char* const BREAKOUT_TIP =
    "Stocks at or near their saved 52-week high: BREAKOUT or AT HIGH at or above it, NEAR within "
    "3% below it";
// Without any saved high no stock can be near one; the button that fetches them is named.
const char* const NO_WEEK52_HINT =
    "No 52-week highs are saved yet: run \"52W Update\" to download them";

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
    _header->addWidget(make_style_label(this, QStringLiteral("Top Opportunities — Live Virellan"),
                                        "SectionTitle"));
    _header->add_stretch();
    // The first text is the filter's name, used by toggle_filter(), badge() and the dashboard
    // rules, so a change here has to be made there too. The zeros in the labels are replaced once
    // a market arrives.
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
        // clicked comes only from a real click, not from setChecked(), so toggle_filter() can set
        // all the badges without being called again.
        connect(button, &QPushButton::clicked, this, [this, name] { toggle_filter(name); });
        _header->addWidget(button);
        _badges.emplace_back(name, button);
        if (name == QLatin1String("all")) {
            // Says how long the list is, right where the trader picks it.
            _all_rows_box = new QComboBox(this);
            _all_rows_box->setObjectName(QStringLiteral("AllStocksLimit"));
            _all_rows_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (int limit : ALL_ROWS_CHOICES)
                _all_rows_box->addItem(all_rows_text(limit), limit);
            _all_rows_box->setToolTip(QString::fromUtf8(ALL_ROWS_TIP));
            // activated is sent for the user's choice only, so set_all_rows_limit() can move the
            // box itself without coming back here.
            connect(_all_rows_box, &QComboBox::activated, this, [this](int index) {
                set_all_rows_limit(_all_rows_box->itemData(index).toInt());
                // The limit is stored first, so switching to "all" renders once with the new
                // length. If "all" was already active, set_all_rows_limit() has done the
                // rendering.
                if (_filter != QLatin1String("all"))
                    toggle_filter(QStringLiteral("all"));
            });
            _header->addWidget(_all_rows_box);
        }
    }
    // badge() returns null for an unknown name, so the names used here must be among those in the
    // list above.
    badge(QStringLiteral("all"))->setToolTip(all_tip(_all_rows_limit));
    badge(QStringLiteral("hidden"))->setToolTip(QString::fromUtf8(HIDDEN_TIP));
    badge(QStringLiteral("top"))->setToolTip(QString::fromUtf8(TOP_TIP));
    badge(QStringLiteral("breakout"))->setToolTip(QString::fromUtf8(BREAKOUT_TIP));
    badge(QStringLiteral("buy_zone"))
        ->setToolTip(QStringLiteral(
            "Show completed-trade stocks whose live price is within ±2% of an earlier buy price"));
    _header->add_stretch();
    layout->addLayout(_header);

    _table = new QTableWidget(0, static_cast<int>(COLUMNS.size()), this);
    set_up_dashboard_table(_table, COLUMNS, WIDTHS.data());
    _table->horizontalHeader()->setToolTip(QStringLiteral(
        "Drag column borders to resize • click a heading to sort ascending/descending"));
    _table->setToolTip(QStringLiteral(
        "Click any heading to sort • double-click a stock to open Daily Chart Intelligence"));
    for (int c = 0; c < _table->columnCount(); ++c) {
        // Read by column number with no length check, so COLUMN_TIPS needs an entry for each
        // column, in the same order.
        _table->horizontalHeaderItem(c)->setToolTip(QString::fromUtf8(COLUMN_TIPS[c]));
    }
    // Rank and Symbol stay in view while the table scrolls sideways to the signal.
    new FrozenColumns(_table, 2);
    TableToolkit::install(_table, QStringLiteral("scanner.opportunities"), TableToolkitOptions(1));
    // Headings whole at the bold heading font, the sort arrow's room included.
    new ColumnFit(_table);
    layout->addWidget(_table, 1);

    // A child of the viewport, so it lies over the empty rows. No layout sizes it there; the event
    // filter does.
    _empty_note = new QLabel(_table->viewport());
    _empty_note->setObjectName(QStringLiteral("Muted"));
    _empty_note->setAlignment(Qt::AlignCenter);
    _empty_note->setWordWrap(true);
    _empty_note->setTextFormat(Qt::PlainText);
    _empty_note->hide();
    _table->viewport()->installEventFilter(this);
}

// Keeps the note 16 pixels inside the viewport as the table is resized. The event is passed on, so
// the table still handles its own resize.
bool OpportunitiesTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _table->viewport() && event->type() == QEvent::Resize) {
        _empty_note->setGeometry(_table->viewport()->rect().adjusted(16, 16, -16, -16));
    }
    return QFrame::eventFilter(watched, event);
}

void OpportunitiesTable::apply_theme(const Theme& theme) {
    _theme = theme;
    // Re-coloured in place, by what each colour says: a fresh rendering would compare ranks
    // with this refresh's own and lose the arrows and the movement tints until the next refresh.
    recolour_signal_tones(_table, _theme);
    const SignalColours& colours = signal_colours(_theme);
    for (int r = 0; r < _table->rowCount(); ++r) {
        for (int c = 0; c < _table->columnCount(); ++c) {
            QTableWidgetItem* cell = _table->item(r, c);
            if (cell == nullptr)
                continue;
            // Untinted cells have no value under this role and keep their background.
            const QVariant tint = cell->data(ROW_TINT_ROLE);
            if (tint.isValid())
                cell->setBackground(tint_colour(colours, static_cast<RowTint>(tint.toInt())));
        }
    }
    _table->viewport()->update();
}

void OpportunitiesTable::add_to_header(QWidget* widget) {
    // Appended after the last stretch, so the widget comes behind the badges.
    _header->addWidget(widget);
}

QPushButton* OpportunitiesTable::badge(const QString& filter) const {
    for (const auto& [name, button] : _badges) {
        if (name == filter)
            return button;
    }
    return nullptr;
}

void OpportunitiesTable::set_all_rows_limit(int limit) {
    // A length that is not on offer, such as 37, is replaced by the default rather than refused.
    if (std::find(ALL_ROWS_CHOICES.begin(), ALL_ROWS_CHOICES.end(), limit) ==
        ALL_ROWS_CHOICES.end())
        limit = ALL_ROWS_LIMIT;
    // Set before the early return, so the box shows the limit in force even when nothing else
    // changes.
    _all_rows_box->setCurrentIndex(_all_rows_box->findData(limit));
    if (limit == _all_rows_limit)
        return;
    _all_rows_limit = limit;
    badge(QStringLiteral("all"))->setToolTip(all_tip(limit));
    // The other filters do not use this limit, so their rows need no new rendering.
    if (_filter == QLatin1String("all"))
        _filter_and_search();
    emit all_rows_limit_changed(limit);
}

// Takes the first rows of the frame as they stand, so the "most traded" selection relies on the
// frame arriving in rank order. A limit of 100 with 80 stocks gives 80 rows, and a limit of 0
// gives them all. A market must have been set.
std::vector<int> OpportunitiesTable::_all_rows() const {
    const int count = static_cast<int>(_market->rows->size());
    std::vector<int> rows(_all_rows_limit > 0 ? std::min(_all_rows_limit, count) : count);
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

// Needs a market with rows, and with facts running parallel to them: facts[p] describes rows[p].
// The badge counts and the table are both drawn from this one object, so they agree.
void OpportunitiesTable::show_market(std::shared_ptr<const dashboard_rules::MarketView> market) {
    _market = std::move(market);
    // Keeps a copy of the ranks this refresh is compared with, because _previous_ranks is replaced
    // at the end.
    _compared_ranks = _previous_ranks;
    _update_badge_counts();
    _filter_and_search();

    // Last, so every rendering of this refresh compared against the refresh before it.
    const MarketFrame& rows = *_market->rows;
    QHash<QString, int> ranks;
    ranks.reserve(static_cast<int>(rows.size()));
    for (int p = 0; p < static_cast<int>(rows.size()); ++p) {
        const QString& symbol = _market->facts[p].symbol;
        // Rows without a symbol are left out, since they could not be matched with the next
        // refresh.
        if (!symbol.isEmpty())
            ranks.insert(symbol, _rank_value(rows[p], p + 1));
    }
    _previous_ranks = std::move(ranks);
}

void OpportunitiesTable::set_query(const QString& text) {
    // Upper-cased because it is compared with the symbols by a case-sensitive contains().
    _query = text.trimmed().toUpper();
    _filter_and_search();
}

void OpportunitiesTable::_update_badge_counts() {
    // Counted over the whole market, whatever filter or search is active, so the labels tell what
    // a click would list.
    const dashboard_rules::BadgeCounts counts = dashboard_rules::badge_counts(*_market, _zones);
    badge(QStringLiteral("hidden"))
        ->setText(QStringLiteral("◆ Hidden Gems: %1").arg(counts.hidden));
    badge(QStringLiteral("top"))
        ->setText(QStringLiteral("★ Top Opportunities: %1").arg(counts.top));
    badge(QStringLiteral("breakout"))
        ->setText(QStringLiteral("⚡ Near Breakouts: %1").arg(counts.breakout));
    badge(QStringLiteral("buy_zone"))
        ->setText(QStringLiteral("↩ Previous Buy Zones: %1").arg(counts.buy_zone));
    // Built from the plain text each time, so the hint disappears as soon as a refresh brings a
    // saved high.
    QString breakout_tip = QString::fromUtf8(BREAKOUT_TIP);
    if (_market->week52_rows == 0)
        breakout_tip += QLatin1Char('\n') + QString::fromUtf8(NO_WEEK52_HINT);
    badge(QStringLiteral("breakout"))->setToolTip(breakout_tip);
}

void OpportunitiesTable::_update_empty_note() {
    // The note explains one case only: the breakout filter with no saved highs at all. A list that
    // is empty for another reason shows no note.
    const bool no_highs =
        _market && _filter == QLatin1String("breakout") && _market->week52_rows == 0;
    if (no_highs) {
        _empty_note->setText(
            QStringLiteral("No 52-week highs are saved yet, so no stock can be near one.\n"
                           "Run \"52W Update\" to download them."));
        _empty_note->setGeometry(_table->viewport()->rect().adjusted(16, 16, -16, -16));
    }
    _empty_note->setVisible(no_highs);
}

void OpportunitiesTable::_filter_and_search() {
    if (!_market)
        return;  // nothing to show before the first non-empty refresh
    std::vector<int> rows;
    if (_filter == QLatin1String("all")) {
        // A query searches the whole market, not only the rows shown without one.
        if (_query.isEmpty()) {
            rows = _all_rows();
        } else {
            rows.resize(_market->rows->size());
            std::iota(rows.begin(), rows.end(), 0);
        }
    } else {
        rows = dashboard_rules::rows_of_filter(*_market, _zones, _filter);
    }
    if (!_query.isEmpty()) {
        // Matches anywhere in the symbol and keeps the order: "AB" keeps ABC and XAB but drops
        // AXB.
        std::erase_if(rows, [&](int i) { return !_market->facts[i].symbol.contains(_query); });
    }
    _render(rows);
    // Comes after _render(), because it works from the cells now in the table.
    _hide_unmatched();
    _update_empty_note();
}

void OpportunitiesTable::toggle_filter(const QString& filter) {
    // A second click on the active badge goes back to "all", and a click on "all" while it is
    // active stays there.
    _filter = filter == _filter ? QStringLiteral("all") : filter;
    // A checkable button has already flipped itself when the click arrives, so clicking "all"
    // while it is active would leave it unticked. Setting every badge from _filter puts that
    // right.
    for (const auto& [name, button] : _badges)
        button->setChecked(name == _filter);
    _update_empty_note();
    if (!_market)
        return;
    std::vector<int> rows;
    if (_filter == QLatin1String("all")) {
        rows = _all_rows();
    } else {
        rows = dashboard_rules::rows_of_filter(*_market, _zones, _filter);
    }
    // A search still typed is not applied to these rows beforehand; _hide_unmatched() hides the
    // ones that do not match.
    _render(rows);
    _hide_unmatched();
    _update_empty_note();
}

void OpportunitiesTable::_hide_unmatched() {
    for (int r = 0; r < _table->rowCount(); ++r) {
        // The symbol is read from the cell because sorting may have moved the rows, so table row r
        // is no longer the r-th index that was rendered.
        const QTableWidgetItem* cell = _table->item(r, SYMBOL_COLUMN);
        const QString symbol = cell != nullptr ? cell->text().trimmed().toUpper() : QString();
        // A symbol the market does not know gets -1, and belongs() decides on that index like on
        // any other.
        const int index = _market->index_by_symbol.value(symbol, -1);
        const bool visible = dashboard_rules::belongs(*_market, _zones, index, _filter) &&
                             (_query.isEmpty() || symbol.contains(_query));
        _table->setRowHidden(r, !visible);
    }
}

// Each entry of `rows` is an index into the market, while i is the table row being filled.
// Signals, sorting and repainting are off during the fill, so listeners do not hear of each cell,
// rows do not move while half filled, and the table is painted once.
void OpportunitiesTable::_render(const std::vector<int>& rows) {
    // Taken before the cells are cleared and restored after sorting, so the selection follows the
    // symbol and not the row number.
    KeptSelection kept(_table, SYMBOL_COLUMN);
    _table->setUpdatesEnabled(false);
    const bool blocked = _table->blockSignals(true);
    const bool sorting = _table->isSortingEnabled();
    _table->setSortingEnabled(false);
    _table->clearContents();
    _table->setRowCount(static_cast<int>(rows.size()));

    const QString status_tip = QStringLiteral("Last five rank positions: oldest → newest");
    const SignalColours& colours = signal_colours(_theme);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const MarketRow& row = (*_market->rows)[rows[i]];
        const dashboard_rules::RowFacts& facts = _market->facts[rows[i]];
        const QString& symbol = facts.symbol;
        const int rank = _rank_value(row, i + 1);
        const auto previous = _previous_ranks.constFind(symbol);
        // Positive means climbed, since a smaller rank is better: from 12 to 8 is +4. A symbol the
        // refresh before did not have counts as unmoved.
        const int movement = previous != _previous_ranks.constEnd() ? *previous - rank : 0;

        const double change = facts.change;
        const double move = move_of(row);
        const QString journey = q(_journeys.journey_text(symbol.toStdString(), rank));
        const QString breakout_text = [&] {
            const QString text = q(_display(_field(row, fields::BREAKOUT)));
            return text.isEmpty() ? QStringLiteral("--") : text;
        }();
        // The movement also earns points here, so the score depends on the previous refresh as
        // well as on the row.
        const dashboard_rules::ScoreTerms terms = dashboard_rules::score_terms(row, movement);
        // A tie goes to the even number: 62.5 becomes 62 and 63.5 becomes 64. The signal is worked
        // out from this rounded score, so it agrees with the figure shown beside it.
        const int score = static_cast<int>(round_half_even(terms.total));
        const QString signal = dashboard_rules::page_signal(row, score);

        // The arrow is only in the text; the cell sorts by the bare rank, so "8  ▲4" sorts as 8.
        QString rank_text = QString::number(rank);
        if (movement > 0)
            rank_text += QStringLiteral("  ▲%1").arg(movement);
        if (movement < 0)
            rank_text += QStringLiteral("  ▼%1").arg(-movement);

        // These texts are kept because the tones below are read back from them, so the colour
        // follows the rounded figure.
        const QString change_text = fixed(change, 2, true);
        const QString move_text = fixed(move, 2, true) + QLatin1Char('%');
        // Filled by column constant, so each of the 12 places needs a cell before the loops below
        // use them all.
        SortableTableItem* cells[12] = {};
        cells[RANK_COLUMN] = new SortableTableItem(rank_text, rank);
        cells[SYMBOL_COLUMN] = new SortableTableItem(symbol, symbol);
        cells[CURRENT_COLUMN] =
            new SortableTableItem(q(_display(_field(row, fields::CURRENT))), facts.current);
        cells[CHANGE_COLUMN] = new SortableTableItem(change_text, change);
        cells[MOVE_COLUMN] = new SortableTableItem(move_text, move);
        // Sorts by the raw volume, because sorting the formatted text would compare it letter by
        // letter.
        cells[VOLUME_COLUMN] = new SortableTableItem(q(_format_volume(_field(row, fields::VOLUME))),
                                                     _num(row, fields::VOLUME));
        cells[BREAKOUT_COLUMN] = new SortableTableItem(breakout_text, breakout_text);
        cells[SCORE_COLUMN] = new SortableTableItem(QString::number(score), score);
        cells[SIGNAL_COLUMN] = new SortableTableItem(signal, signal);
        cells[STATUS_COLUMN] = new SortableTableItem(journey, journey);
        cells[HIGH_COLUMN] = new SortableTableItem(q(_display(_field(row, fields::WEEK52_HIGH))),
                                                   _num(row, fields::WEEK52_HIGH));
        cells[DISTANCE_COLUMN] = new SortableTableItem(
            q(_display(_field(row, fields::DISTANCE_PCT))), _num(row, fields::DISTANCE_PCT));

        for (int c = 0; c < 12; ++c) {
            Qt::Alignment horizontal = Qt::AlignRight;
            if (c == SYMBOL_COLUMN)
                horizontal = Qt::AlignLeft;
            if (c == STATUS_COLUMN)
                horizontal = Qt::AlignHCenter;
            cells[c]->setTextAlignment(horizontal | Qt::AlignVCenter);
        }
        cells[STATUS_COLUMN]->setToolTip(status_tip);
        const QString score_tip = dashboard_rules::score_tooltip(terms, score);
        cells[SCORE_COLUMN]->setToolTip(score_tip);

        // One tint per row, by precedence. A move of three or more places comes first, then the
        // 52-week high, then a strong signal. A stock up 4 places at its high is tinted as a gain;
        // up 2 places at its high, it is tinted as high.
        RowTint tint = RowTint::none;
        const QString breakout_state = breakout_text.toUpper();
        if (movement >= 3) {
            tint = RowTint::gain;
        } else if (movement <= -3) {
            tint = RowTint::loss;
        } else if (dashboard_rules::is_at_or_above_high(breakout_state)) {
            tint = RowTint::high;
        } else if (dashboard_rules::is_strong_watch(signal)) {
            tint = RowTint::strong;
        }
        const auto zone = dashboard_rules::nearest_buy_zone(_zones, symbol, facts.current);
        // A buy zone replaces the tint chosen above, and its note replaces the tool tips of the
        // whole row, the rank journey's included.
        if (zone) {
            tint = RowTint::buy_zone;
            const QString tip =
                QStringLiteral(
                    "Previous Buy Zone • old buy PKR %1 • live price is %2% from that level")
                    .arg(grouped(zone->level, 2), fixed(zone->distance, 2, true));
            for (auto* cell : cells)
                cell->setToolTip(tip);
            // The score keeps its points under the zone's note.
            cells[SCORE_COLUMN]->setToolTip(score_tip + QStringLiteral("\n\n") + tip);
        }
        if (tint != RowTint::none) {
            const QBrush background(tint_colour(colours, tint));
            for (auto* cell : cells) {
                // Stored with the colour so that apply_theme() can look up the same tint in
                // another theme's colours.
                cell->setData(ROW_TINT_ROLE, static_cast<int>(tint));
                cell->setBackground(background);
            }
        }

        const auto tone = [this, &cells](int column, SignalTone what) {
            set_signal_tone(cells[column], what, _theme);
        };
        if (movement > 0)
            tone(RANK_COLUMN, SignalTone::gain);
        if (movement < 0)
            tone(RANK_COLUMN, SignalTone::loss);
        // Coloured by the value as shown, so a change that rounds to +0.00 is green.
        tone(CHANGE_COLUMN, sign_tone(_float(change_text.toStdString())));
        // While no snapshots are taken the move is drawn quietly, so that its zero does not read
        // as a real result.
        if (_moves_live) {
            tone(MOVE_COLUMN, sign_tone(_float(move_text.toStdString())));
        } else {
            tone(MOVE_COLUMN, SignalTone::quiet);
            // In a buy zone the cell already carries the zone's note, which is kept.
            if (!zone)
                cells[MOVE_COLUMN]->setToolTip(QStringLiteral(
                    "Market closed: no snapshot is taken, so the move since the last one stays "
                    "at 0 until intraday history resumes at 09:30 PKT"));
        }
        // The space after the word is part of the test, so only the whole word matches. A journey
        // that starts with none of the three words keeps the default colour.
        if (journey.startsWith(QLatin1String("UP ")))
            tone(STATUS_COLUMN, SignalTone::gain);
        if (journey.startsWith(QLatin1String("DOWN ")))
            tone(STATUS_COLUMN, SignalTone::loss);
        if (journey.startsWith(QLatin1String("MIX ")))
            tone(STATUS_COLUMN, SignalTone::info);
        if (dashboard_rules::is_breakout_state(breakout_state))
            tone(BREAKOUT_COLUMN, SignalTone::caution);
        if (score >= 50)
            tone(SCORE_COLUMN, SignalTone::info);
        if (dashboard_rules::is_strong_watch(signal))
            tone(SIGNAL_COLUMN, SignalTone::gain);
        // Compared as a whole, so a longer signal that merely contains this word does not match.
        if (signal == QLatin1String(signal_words::WATCH))
            tone(SIGNAL_COLUMN, SignalTone::caution);

        // The cells go in finished, with tone, tint and tool tips set, and the table owns them
        // from here on.
        for (int c = 0; c < 12; ++c)
            _table->setItem(i, c, cells[c]);
    }

    // Turning sorting back on re-sorts once by the header's column and order, so a sort the
    // user chose survives every refresh.
    _table->setSortingEnabled(sorting);
    // Puts back the earlier state rather than simply unblocking, so a caller that had blocked the
    // signals keeps them blocked.
    _table->blockSignals(blocked);
    kept.restore();
    _table->setUpdatesEnabled(true);
    _table->viewport()->update();
}
