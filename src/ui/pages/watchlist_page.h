#pragma once
// The Watchlist page: watchlist groups and tracked group calls.

#include "simple_pages.h"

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
