#pragma once
// A plain page that keeps the market frame it is handed and shows its heading: the base of the
// pages that do not yet show content of their own.

#include "market_page.h"

#include <QLabel>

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
