#pragma once
// The Reports page: the trade and cash ledgers of the portfolio summed up for a chosen period:
// totals bought and sold, realised results at average cost, activity by symbol and by month,
// and the cash ledger. It only reads the store.

#include "market_page.h"
#include "storage/portfolio_store.h"
#include "ui/theme.h"

#include <functional>
#include <memory>
#include <string>

class KpiCard;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

class ReportsPage : public MarketPage {
    Q_OBJECT
public:
    // Gives the store to read at each refresh; it may throw when the ledger cannot be opened.
    using StoreSource = std::function<PortfolioStore&()>;

    // A page with a store of its own on the program's ledger file, opened at first use.
    explicit ReportsPage(QWidget* parent = nullptr);
    // A page that reads the store `store` gives (the portfolio page's).
    explicit ReportsPage(StoreSource store, QWidget* parent = nullptr);
    ReportsPage(PortfolioStore& store, QWidget* parent = nullptr);
    ~ReportsPage() override;

    // No figure depends on market prices, but a refresh reads the ledger again.
    void update_market(const MarketFrame& frame) override;
    // The symbol of the selected row of the by-symbol table while that tab is shown.
    QString selected_symbol() const override;
    // Recomputes every card and table. A ledger that cannot be read keeps the last figures and
    // says why on the page; it never throws.
    virtual void refresh_view();
    // Keeps the theme's colours and re-colours the figures and the problem line shown.
    void apply_theme(const Theme& theme) override;

    QComboBox* period_choice() const { return _period; }
    QPushButton* refresh_button() const { return _refresh; }
    // The five cards in order: Transactions, Total Bought, Total Sold, Realized P/L, Available
    // Cash.
    KpiCard* card(int index) const { return _cards[index]; }
    QTabWidget* tabs() const { return _tabs; }
    QTableWidget* symbol_table() const { return _symbols; }
    QTableWidget* month_table() const { return _months; }
    QTableWidget* cash_table() const { return _cash; }
    // Shown while the ledger cannot be read.
    QLabel* problem_label() const { return _problem; }

private:
    void _build_layout();
    void _show_problem(const std::string& report, const QString& message);

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    StoreSource _store;
    std::unique_ptr<PortfolioStore> _own_store;
    std::string _last_logged_problem;

    QComboBox* _period = nullptr;
    QPushButton* _refresh = nullptr;
    KpiCard* _cards[5] = {};
    QTabWidget* _tabs = nullptr;
    QTableWidget* _symbols = nullptr;
    QTableWidget* _months = nullptr;
    QTableWidget* _cash = nullptr;
    QLabel* _problem = nullptr;
};
