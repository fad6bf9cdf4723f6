#pragma once
// The pages of the stack that, for now, keep the market frame they are handed and show their
// heading. Each grows its own content; the window already treats them as full pages.

#include "market_page.h"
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
    explicit PortfolioPage(QWidget* parent = nullptr);
    // Takes the colour roles the page builds its own colours from.
    void apply_theme(const Theme& theme) { _theme = theme; }
    const Theme& theme() const { return _theme; }

private:
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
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

    // The market rows the scan runs over, and the rows of the last scan.
    MarketFrame market_rows;
    MarketFrame results;
    QLabel* coverage = nullptr;

signals:
    void index_chart_requested(const QString& symbol);
    void stock_chart_requested(const QString& symbol);
};

class AlertsPage : public FramePage {
    Q_OBJECT
public:
    explicit AlertsPage(QWidget* parent = nullptr);

signals:
    void alert_triggered(const QString& text);
};

class ReportsPage : public FramePage {
    Q_OBJECT
public:
    explicit ReportsPage(QWidget* parent = nullptr);
    // Rebuilds the reports from the portfolio store.
    virtual void refresh_view();
};
