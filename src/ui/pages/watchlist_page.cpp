#include "watchlist_page.h"

WatchlistPage::WatchlistPage(QWidget* parent)
    : FramePage(QStringLiteral("Watchlist"),
                QStringLiteral("Watchlist groups and tracked group calls."), parent) {}

void WatchlistPage::monitor_calls(const MarketFrame& frame) {
    if (frame.empty()) return;
    _frame = frame;
}
