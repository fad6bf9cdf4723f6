#pragma once
// The pages of the stack that, for now, keep the market frame they are handed and show their
// heading. Each grows its own content; the window already treats them as full pages.

#include "market_page.h"
#include "portal/kse100_index.h"
#include "storage/portfolio_store.h"

#include <memory>
#include "ui/theme.h"

#include <QLabel>

class QLabel;

// A page that keeps the last non-empty frame it was given.
class FramePage : public MarketPage {
    Q_OBJECT
public:
    FramePage(const QString& heading, const QString& summary, QWidget* parent = nullptr);
    void update_market(const MarketFrame& frame) override;
    const MarketFrame& market_frame() const { return _frame; }

protected:
    MarketFrame _frame;
    QLabel* _summary = nullptr;
};

class PortfolioPage : public FramePage {
    Q_OBJECT
public:
    explicit PortfolioPage(QWidget* parent = nullptr,
                           std::filesystem::path db = app_paths().PORTFOLIO_DB_FILE);
    ~PortfolioPage() override;

    // The program's single portfolio store. A file that cannot be opened (locked, damaged)
    // throws here and is tried again at the next use, so the rest of the program keeps running.
    PortfolioStore& store();
    // The ledger file, for readers that open their own store off the GUI thread.
    const std::filesystem::path& ledger_path() const { return _db; }
    // The open holdings, unchanged from the store.
    virtual std::vector<Holding> portfolio_holdings();
    // Takes the colour roles the page builds its own colours from.
    void apply_theme(const Theme& theme) { _theme = theme; }
    const Theme& theme() const { return _theme; }

signals:
    void portfolio_changed();

private:
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::filesystem::path _db;
    std::unique_ptr<PortfolioStore> _store;
};

class VolumePricePage : public FramePage {
    Q_OBJECT
public:
    explicit VolumePricePage(QWidget* parent = nullptr);
};

class WatchlistPage : public FramePage {
    Q_OBJECT
public:
    explicit WatchlistPage(QWidget* parent = nullptr);
    // Evaluates the tracked group calls against a refresh without redrawing the page.
    virtual void monitor_calls(const MarketFrame& frame);

signals:
    void symbol_open_requested(const QString& symbol);
    void call_alert_generated(const QString& category, const QString& message);
};

class IndicatorsPage : public FramePage {
    Q_OBJECT
public:
    explicit IndicatorsPage(QWidget* parent = nullptr);
    void update_market(const MarketFrame& frame) override;
    // Takes a KSE-100 reading; a null reading (the read failed) keeps the last good one.
    void update_index(const IndexReading& reading);
    const IndexReading& index_reading() const { return _index_reading; }

    // The market rows the scan runs over, and the rows of the last scan.
    MarketFrame market_rows;
    MarketFrame results;
    QLabel* coverage = nullptr;

private:
    IndexReading _index_reading;

signals:
    void index_chart_requested(const QString& symbol);
    void stock_chart_requested(const QString& symbol);
};

class ReportsPage : public FramePage {
    Q_OBJECT
public:
    explicit ReportsPage(QWidget* parent = nullptr);
    // Rebuilds the reports from the portfolio store.
    virtual void refresh_view();
};
