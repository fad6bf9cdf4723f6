#pragma once
// What every page of the main stack offers the window: it takes each refreshed market frame.

#include "core/fields.h"

#include <QWidget>

class MarketPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Takes the rows of a refresh. An empty frame is accepted and leaves the page's market data
    // as it was.
    virtual void update_market(const MarketFrame& frame) = 0;
};
