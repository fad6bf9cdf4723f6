#pragma once
// The Reports page: the trade and cash ledgers of the portfolio summed up for a chosen period:
// totals bought and sold, realised results at average cost, activity by symbol and by month,
// and the cash ledger. It only reads the store.

#include "market_page.h"
#include "storage/portfolio_store.h"
#include "ui/theme.h"
#include "workers/ledger_read_worker.h"

#include <QDate>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
    // A page over the program's ledger file.
    explicit ReportsPage(QWidget* parent = nullptr);
    // A page over the file of `store` (the portfolio page's).
    explicit ReportsPage(PortfolioStore& store, QWidget* parent = nullptr);
    // A page over `ledger`, whose reads wait `busy_timeout` on a file another program holds.
    ReportsPage(std::filesystem::path ledger, std::chrono::milliseconds busy_timeout,
                QWidget* parent = nullptr);
    ~ReportsPage() override;

    // No figure depends on market prices: a refresh only asks whether the ledger changed.
    void update_market(const MarketFrame& frame) override;
    // The symbol of the selected row of the by-symbol table while that tab is shown.
    QString selected_symbol() const override;
    // The period and the open tab; state_changed follows each change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;
    QList<QThread*> background_threads() const override;
    // Asks off the GUI thread whether the ledger changed since the last read (its data
    // version); a changed ledger is read and summed there for every period, and the cards and
    // tables are refilled when the read arrives. While a read waits on the file the last
    // figures stay with "ledger busy" above them; a ledger that cannot be read keeps them too
    // and says why. Never throws.
    virtual void refresh_view();
    // True while a read of the ledger runs (or waits on the file).
    bool ledger_busy() const;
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
    // Shown while the ledger cannot be read or a read waits on it.
    QLabel* problem_label() const { return _problem; }

private:
    void _build_layout();
    void _check_ledger(bool force);
    void _ledger_loaded(const LedgerReadResult& read);
    void _ledger_settled();
    void _show_problem(const QString& report, const QString& message);
    void _show_ledger_busy();
    void _show();

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    LedgerWatch* _watch = nullptr;
    LedgerReadResult _read;
    QDate _read_date;     // the local date whose periods the read summed
    QDate _reading_date;  // the same for the read under way
    QString _last_logged_problem;

    QComboBox* _period = nullptr;
    QPushButton* _refresh = nullptr;
    KpiCard* _cards[5] = {};
    QTabWidget* _tabs = nullptr;
    QTableWidget* _symbols = nullptr;
    QTableWidget* _months = nullptr;
    QTableWidget* _cash = nullptr;
    QLabel* _problem = nullptr;
};
