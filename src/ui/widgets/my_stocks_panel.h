#pragma once
// My Stocks: the user's holdings first, then symbols added by hand, priced live from the last
// market frame with today's result (day_pl, as the Portfolio page counts it) and the total
// profit or loss of each holding.

#include "analysis/day_pl.h"
#include "core/fields.h"
#include "storage/portfolio_store.h"
#include "ui/theme.h"

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;

class MyStocksPanel : public QFrame {
    Q_OBJECT
public:
    inline static const QStringList COLUMNS = {"Symbol", "Current",   "Change %",  "Avg Price",
                                               "Qty",    "Today P/L", "Total P/L", "Breakout"};
    static constexpr std::array<int, 8> WIDTHS = {82, 88, 88, 88, 65, 92, 92, 105};
    // The most symbols listed.
    static constexpr int LIMIT = 30;

    explicit MyStocksPanel(QWidget* parent = nullptr);

    // The open holdings (replacing the previous ones); their symbols go first. Symbols listed
    // earlier stay listed after them.
    void set_holdings(const std::vector<Holding>& holdings);
    // The day's positions (held overnight or traded on the PKT date `day`), from which each
    // row's "Today P/L" is counted; on any other day the holdings count as held overnight.
    // Kept without redrawing: the holdings that follow redraw.
    void set_day_positions(const std::vector<DayPosition>& positions, const QDate& day);
    // Puts these symbols first (trimmed, upper-cased, repeats and blanks dropped), keeps the
    // earlier ones after them, at most 30 in all, and redraws.
    void set_symbols(const QStringList& symbols);

    // The frame the rows are priced from; kept without redrawing (an empty frame too: rows
    // drawn after it are empty until the next real frame).
    void set_frame(std::shared_ptr<const MarketFrame> frame) { _frame = std::move(frame); }
    // Redraws the rows from the kept frame; no rows without one or with an empty one.
    void redraw();
    // Keeps the theme's colours and re-colours the rows shown.
    void apply_theme(const Theme& theme);

    const QStringList& symbols() const { return _symbols; }
    QTableWidget* table() const { return _table; }
    QLineEdit* symbol_input() const { return _symbol_input; }
    QPushButton* add_button() const { return _add; }
    QPushButton* portfolio_button() const { return _open_portfolio; }

signals:
    void portfolio_requested();

private:
    void _add_symbol();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::shared_ptr<const MarketFrame> _frame;
    QHash<QString, Holding> _holdings;
    QHash<QString, DayPosition> _day_positions;
    QDate _day;
    QStringList _symbols;

    QLineEdit* _symbol_input = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _open_portfolio = nullptr;
    QTableWidget* _table = nullptr;
};
