// The panels around the opportunities table: the KSE-100 mood card, My Stocks priced live,
// the Hidden Gems and Today's Best Opportunity lists, and the hidden-gem text they share with
// the notification feed.

#include "core/row_values.h"
#include "dashboard_page.h"
#include "dashboard_text.h"
#include "ui/widgets/momentum_panel.h"
#include "ui/widgets/sortable_table_item.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTableWidget>

#include <cmath>
#include <limits>

using namespace row_values;
using dashboard_text::field_text;
using dashboard_text::fixed;
using dashboard_text::grouped;
using dashboard_text::q;
using dashboard_text::symbol_of;

namespace {

// Turns market rows, holdings and index readings into the text, colours and sort values that the
// panels show. Holdings go into a map by symbol, the symbol list is rebuilt from them, and the My
// Stocks table is then redrawn from list, map and current frame together. The index card works
// apart from the frame and keeps its last usable reading, so a failed read still leaves figures to
// show. The side panels read the ranked market view, which must hold at least one row when they
// are filled.
constexpr double MINUS_INFINITY = -std::numeric_limits<double>::infinity();

// Upper case matters here: _hidden_gem_text upper-cases a row's breakout before looking it up. A
// state outside this list adds no reason to the gem text.
const QStringList BREAKOUT_SET = {QStringLiteral("NEAR"), QStringLiteral("BREAKOUT"),
                                  QStringLiteral("AT HIGH")};

// Changing a style name only takes effect once the widget is polished again.
void restyle(QWidget* widget, const QString& style_name) {
    // The object name is what the "#KSEMood..." rules of the page style sheet select by, so
    // renaming the label swaps its colours without giving it a style sheet of its own.
    widget->setObjectName(style_name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// "AT HIGH" -> "At High".
QString title_case(const QString& text) {
    // Lower-casing first is needed because the loop below changes nothing but the first letter of
    // a word.
    QStringList words = text.toLower().split(QLatin1Char(' '));
    for (QString& word : words) {
        // Two spaces in a row make split return an empty word, which has no first letter to
        // replace.
        if (!word.isEmpty()) word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// Picks the mood wording and hands back the matching style name through style_name, which must not
// be null. The outer limits are tested before the inner ones, since 1.4 also passes the 0.3 test:
// 1.4 gives STRONG BULLISH, 0.3 BULLISH, 0.29 NEUTRAL, -0.3 BEARISH and -1.0 STRONG BEARISH.
// Strong and plain moods share a style and differ in wording alone.
QString mood_text(double percent, QString* style_name) {
    if (percent >= 1.0) {
        *style_name = QStringLiteral("KSEMoodBull");
        return QStringLiteral("STRONG BULLISH");
    }
    if (percent >= 0.3) {
        *style_name = QStringLiteral("KSEMoodBull");
        return QStringLiteral("BULLISH");
    }
    if (percent <= -1.0) {
        *style_name = QStringLiteral("KSEMoodBear");
        return QStringLiteral("STRONG BEARISH");
    }
    if (percent <= -0.3) {
        *style_name = QStringLiteral("KSEMoodBear");
        return QStringLiteral("BEARISH");
    }
    *style_name = QStringLiteral("KSEMoodNeutral");
    return QStringLiteral("NEUTRAL");
}

}  // namespace

// ---- KSE-100 card -----------------------------------------------------------------------

void DashboardPage::update_kse100(const IndexReading& data, bool online) {
    // A null or empty reading counts as a failed read. It must not replace the stored one, or
    // there would be nothing left to fall back on.
    const bool given = !data.is_null() && !data.empty();
    if (given) _last_kse100 = data;
    const IndexReading& reading = given ? data : _last_kse100;

    // Reached when this read failed and no usable one came before it. The value's own colour is
    // cleared too, so it returns to the colour of the page style sheet.
    if (reading.is_null() || reading.empty()) {
        _kse_value->setText(QStringLiteral("Unavailable"));
        _kse_value->setStyleSheet(QString());
        _kse_change->clear();
        _kse_mood->setText(QStringLiteral("OFFLINE"));
        restyle(_kse_mood, QStringLiteral("KSEMoodNeutral"));
        return;
    }

    const double current = _float(_field(reading, index_fields::CURRENT));
    const double change = _float(_field(reading, index_fields::CHANGE));
    const double percent = _float(_field(reading, index_fields::PERCENT));

    // The mood has a neutral band but the arrow and colour below follow the bare sign, so a move
    // of 0.1 percent shows a green up arrow beside NEUTRAL.
    QString mood_style;
    const QString mood = mood_text(percent, &mood_style);
    QString arrow = QStringLiteral("•");
    QString colour = QStringLiteral("#cbd5e1");
    if (percent > 0) {
        arrow = QStringLiteral("▲");
        colour = QStringLiteral("#22c55e");
    } else if (percent < 0) {
        arrow = QStringLiteral("▼");
        colour = QStringLiteral("#ef4444");
    }

    const QString colour_rule = QStringLiteral("color: %1;").arg(colour);
    _kse_value->setText(grouped(current, 2));
    _kse_value->setStyleSheet(colour_rule);
    // The four texts go in with a single arg call, which fills all the markers in one pass. The
    // percent sign before the closing bracket is not followed by a digit, so it stays as plain
    // text.
    _kse_change->setText(QStringLiteral("%1 %2 (%3%)%4")
                             .arg(arrow, grouped(change, 2, true), fixed(percent, 2, true),
                                  online ? QString() : QStringLiteral(" • LAST KNOWN")));
    _kse_change->setStyleSheet(colour_rule);
    // Offline, the figures and their colour still come from the remembered reading, but its mood
    // is withheld because it would pass for a current judgement.
    if (online) {
        _kse_mood->setText(mood);
        restyle(_kse_mood, mood_style);
    } else {
        _kse_mood->setText(QStringLiteral("OFFLINE"));
        restyle(_kse_mood, QStringLiteral("KSEMoodNeutral"));
    }
}

// ---- My Stocks --------------------------------------------------------------------------

void DashboardPage::set_portfolio_holdings(const std::vector<Holding>& holdings) {
    // The map is emptied so that a position no longer held loses its cost and quantity. Its symbol
    // can still stay listed, because set_portfolio_symbols keeps earlier symbols.
    _portfolio_holdings.clear();
    QStringList symbols;
    for (const Holding& holding : holdings) {
        const QString symbol = q(holding.symbol).trimmed().toUpper();
        if (symbol.isEmpty()) continue;
        // A repeated symbol keeps its first place in the list, while the insert below lets the
        // last holding given for it win. The test has to come before that insert, which makes the
        // symbol known.
        if (!_portfolio_holdings.contains(symbol)) symbols.append(symbol);
        _portfolio_holdings.insert(symbol, holding);
    }
    set_portfolio_symbols(symbols);
}

// Builds the new order as given symbols first, then earlier ones not among them, and cuts the end
// off. With 3 new symbols and 29 different earlier ones the list reaches 32, so the last 2 earlier
// symbols drop out.
void DashboardPage::set_portfolio_symbols(const QStringList& symbols) {
    QStringList list;
    for (const QString& given : symbols) {
        const QString symbol = given.trimmed().toUpper();
        if (!symbol.isEmpty() && !list.contains(symbol)) list.append(symbol);
    }
    for (const QString& earlier : _portfolio_symbols) {
        if (!list.contains(earlier)) list.append(earlier);
    }
    _portfolio_symbols = list.mid(0, MY_STOCKS_LIMIT);
    _refresh_my_stocks();
}

// Appends the typed symbol at the end, without checking it against the market; one with no row in
// the frame is listed with "--" in its price cells.
void DashboardPage::_add_my_symbol() {
    const QString symbol = _symbol_input->text().trimmed().toUpper();
    if (symbol.isEmpty() || _portfolio_symbols.contains(symbol) ||
        _portfolio_symbols.size() >= MY_STOCKS_LIMIT) {
        return;  // the input keeps its text so the user sees what was not added
    }
    _portfolio_symbols.append(symbol);
    _symbol_input->clear();
    _refresh_my_stocks();
}

void DashboardPage::_refresh_my_stocks() {
    // Without rows the table is emptied but the symbol list is kept, so the next redraw with a
    // filled frame brings the stocks back.
    if (!_frame || _frame->empty()) {
        my_table->setRowCount(0);
        return;
    }
    // The map points into the frame's own rows and lives no longer than this call, during which
    // the frame must stay unchanged. If a symbol occurs twice, its later row is used.
    QHash<QString, const MarketRow*> rows;
    rows.reserve(static_cast<int>(_frame->size()));
    for (const MarketRow& row : *_frame) rows.insert(symbol_of(row), &row);

    my_table->setUpdatesEnabled(false);
    const bool sorting = my_table->isSortingEnabled();
    // With sorting on, setItem could move a row as soon as its sort column is filled, and the
    // remaining cells would land in another stock's row.
    my_table->setSortingEnabled(false);
    my_table->clearContents();
    const int count = static_cast<int>(std::min<qsizetype>(_portfolio_symbols.size(), MY_STOCKS_LIMIT));
    my_table->setRowCount(count);

    const QString none = QStringLiteral("--");
    for (int r = 0; r < count; ++r) {
        const QString& symbol = _portfolio_symbols[r];
        const MarketRow* row = rows.value(symbol, nullptr);
        const auto held = _portfolio_holdings.constFind(symbol);
        const Holding* holding = held != _portfolio_holdings.constEnd() ? &*held : nullptr;

        const double current = row ? _num(*row, fields::CURRENT) : 0.0;
        const double change = row ? _num(*row, fields::CHANGE_PCT) : 0.0;
        // Works the previous close back from the price and the change: 110 after +10 percent gives
        // 110 / 1.10 = 100. A change of -100 percent would divide by zero, so at -99.99 or below,
        // or without a positive price, the current value stands in and today's result is 0.
        const double previous_close =
            current > 0 && change > -99.99 ? current / (1 + change / 100) : current;

        // A holding without a live price has no profit or loss to show yet: its price cells
        // read "--", and a P/L made up from the average cost would look like a real result.
        const bool priced_holding = holding != nullptr && row != nullptr;
        // Today's result uses the price move, the total uses the cost of the whole position. With
        // 50 shares, a price of 110, a previous close of 100 and a cost of 4,500, today is 500 and
        // the total 5,500 - 4,500 = 1,000.
        const double today = priced_holding ? holding->quantity * (current - previous_close) : 0.0;
        const double total = priced_holding ? holding->quantity * current - holding->cost : 0.0;

        QString breakout = row ? field_text(*row, fields::BREAKOUT) : QString();
        if (row && breakout.isEmpty()) breakout = none;

        // Each cell pairs its shown text with a separate sort value, so numbers don't sort as
        // text. A "--" in a number column carries minus infinity, which is below a heavy loss as
        // well. The order must match the table's eight columns; setItem then passes ownership of
        // the cells to the table.
        SortableTableItem* cells[8] = {
            new SortableTableItem(symbol, symbol),
            row ? new SortableTableItem(q(_display(_field(*row, fields::CURRENT))), current)
                : new SortableTableItem(none, MINUS_INFINITY),
            row ? new SortableTableItem(fixed(change, 2, true), change)
                : new SortableTableItem(none, MINUS_INFINITY),
            holding ? new SortableTableItem(grouped(holding->avg_buy, 2), holding->avg_buy)
                    : new SortableTableItem(none, MINUS_INFINITY),
            holding ? new SortableTableItem(grouped(holding->quantity, 2), holding->quantity)
                    : new SortableTableItem(none, MINUS_INFINITY),
            priced_holding ? new SortableTableItem(grouped(today, 2, true), today)
                           : new SortableTableItem(none, MINUS_INFINITY),
            priced_holding ? new SortableTableItem(grouped(total, 2, true), total)
                           : new SortableTableItem(none, MINUS_INFINITY),
            new SortableTableItem(row ? breakout : none, row ? breakout : QString()),
        };
        for (int c = 0; c < 8; ++c) {
            const bool left = c == 0 || c == 7;
            cells[c]->setTextAlignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        }
        // An unchanged price counts as green. A symbol without a market row keeps the default
        // colour.
        if (row) cells[2]->setForeground(change >= 0 ? QColor(0x22, 0xc5, 0x5e) : QColor(0xef, 0x44, 0x44));
        for (int c = 0; c < 8; ++c) my_table->setItem(r, c, cells[c]);
    }

    // Turning sorting back on sorts the finished rows at once by the table's current sort column;
    // a table that was unsorted before stays so.
    my_table->setSortingEnabled(sorting);
    my_table->setUpdatesEnabled(true);
    my_table->viewport()->update();
}

// ---- Hidden Gems and Best Opportunity ---------------------------------------------------

QString DashboardPage::_rank_journey(const QString& symbol, int rank) const {
    return q(_journeys.journey_text(symbol.toStdString(), rank));
}

// Builds the five-line gem entry from one row and its stored rank journey. It changes nothing on
// the page, so it can be called for a row outside the gem list too.
QString DashboardPage::_hidden_gem_text(const MarketRow& row) const {
    QString symbol = symbol_of(row);
    if (symbol.isEmpty()) symbol = QStringLiteral("--");
    const int rank = _rank_value(row, 0);
    // The score is cut, not rounded, so 67.9 shows as 67. The signal is derived from the same
    // whole number.
    const int score = static_cast<int>(std::trunc(_score(row, 0)));
    const QString signal = _signal(row, score);
    const double move = _first_number(row, {fields::MOVE_PCT, "Move %", "Percent Move"});
    const double volume_change = _num(row, fields::VOL_CHANGE);
    const double price = _num(row, fields::CURRENT);
    const QString high = q(_display(_field(row, fields::WEEK52_HIGH)));
    const double distance = _num(row, fields::DISTANCE_PCT);
    QString breakout = field_text(row, fields::BREAKOUT).toUpper();
    if (breakout.isEmpty()) breakout = QStringLiteral("--");

    QStringList reasons;
    const auto& histories = _journeys.histories();
    const auto journey = histories.find(symbol.toStdString());
    // A smaller rank is better, and just the two ends are compared: 12, 15, 7 counts as improving
    // because 7 is below 12. A single entry shows no direction yet.
    if (journey != histories.end() && journey->second.size() >= 2 &&
        journey->second.back() < journey->second.front()) {
        reasons << QStringLiteral("Rank Improving");
    }
    if (volume_change > 0) reasons << QStringLiteral("Volume Surge");
    if (_num(row, fields::CHANGE_PCT) > 0) reasons << QStringLiteral("Positive Change");
    if (BREAKOUT_SET.contains(breakout)) reasons << title_case(breakout);

    return QStringList{
        QStringLiteral("★ %1 | Score %2 • %3").arg(symbol).arg(score).arg(signal),
        QStringLiteral("Rank: %1 | % Move: %2%").arg(_rank_journey(symbol, rank), fixed(move, 2, true)),
        QStringLiteral("Vol: %1 | Price: %2").arg(grouped(volume_change, 0, true), grouped(price, 2)),
        QStringLiteral("52W: %1 | %2% | %3").arg(high, fixed(distance, 2, true), breakout),
        QStringLiteral("Why: ") +
            (reasons.isEmpty() ? QStringLiteral("Momentum score confirmation")
                               : reasons.join(QStringLiteral(" + "))),
    }
        .join(QLatin1Char('\n'));
}

// Refills the panels from the current market view and redraws the feed last. The view's by_score
// list must not be empty, since its first entry is read without a check.
void DashboardPage::_fill_side_panels() {
    _momentum->request_selected();

    const MarketFrame& rows = *_market.rows;
    QStringList gems;
    int found = 0;
    int strong = 0;
    for (int i : _market.by_score) {
        // The entries of by_score are row positions, and the same position serves both facts and
        // rows, so those two must stay in step.
        const RowFacts& facts = _market.facts[i];
        // A gem needs a score of at least 45 and a rising price. The loop skips rather than stops,
        // because a falling stock can be followed by one that qualifies.
        if (facts.score < 45 || facts.change <= 0) continue;
        ++found;
        if (facts.signal == QLatin1String("Strong Watch")) ++strong;
        // The text is limited to 20 gems while the counting goes on, so the heading gives the full
        // number.
        if (gems.size() < 20) gems << _hidden_gem_text(rows[i]);
    }
    if (found > 0) {
        // Put in front once the totals are known. With 23 found and 9 strong it reads 9 strong and
        // 14 watch, the latter being each gem with another signal.
        gems.prepend(QStringLiteral("%1 Hidden Gems Found\nStrong: %2 | Watch: %3")
                         .arg(found)
                         .arg(strong)
                         .arg(found - strong));
    } else {
        gems << QStringLiteral("No strong hidden gems in the current scan");
    }
    fill_text_list(_gems_list, gems);

    // The first entry by score is shown without the gem conditions, so it can be a falling stock
    // or score below 45.
    const MarketRow& best = rows[_market.by_score.front()];
    const RowFacts& best_facts = _market.facts[_market.by_score.front()];
    const int best_score = static_cast<int>(std::trunc(best_facts.score));
    QString best_symbol = q(_display(_field(best, fields::SYMBOL)));
    QString best_breakout = field_text(best, fields::BREAKOUT);
    if (best_breakout.isEmpty()) best_breakout = QStringLiteral("--");
    fill_text_list(_best_list,
                   {QStringLiteral("%1  •  %2").arg(best_symbol, best_facts.signal),
                    QStringLiteral("Score: %1").arg(best_score),
                    QStringLiteral("Change: %1%").arg(fixed(best_facts.change, 2, true)),
                    QStringLiteral("Volume: %1").arg(q(_format_volume(_field(best, fields::VOLUME)))),
                    QStringLiteral("Breakout: %1").arg(best_breakout)});

    _draw_notifications();
}
