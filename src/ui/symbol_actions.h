#pragma once
// The symbol actions of every table's row menu, carried out by the main window's pages: the
// daily chart, a watchlist group, a new alert and a trade. The price an alert or a trade starts
// from is the symbol's in the window's last live market read; a symbol that read does not list
// (it left the market, or no read has worked yet), one without a traded price, and every symbol
// while a stored day is replayed get no price, and the menu says so.

#include "core/fields.h"
#include "ui/widgets/symbol_menu.h"

#include <QString>

#include <optional>

class MainWindow;

// The price of `symbol` (trimmed, any case) in `frame`: whether the frame lists it at all, and
// its "Current" when that is above 0.
struct FramePrice {
    bool listed = false;
    std::optional<double> price;
};
FramePrice price_in_frame(const MarketFrame& frame, const QString& symbol);

class SymbolActions : public SymbolMenuProvider {
public:
    explicit SymbolActions(MainWindow& window) : _window(window) {}

    // "Daily Chart", "Add to Watchlist" ▸ one item per group (the groups holding the symbol
    // checked and disabled), "New Alert…" and "Record Trade…" (a sell where the table's
    // "trade_side" property is "Sell", else a buy). Without a live price the last two read
    // "… (no live price)" and say why in their tool and status tips and, when chosen, in the
    // status bar; their forms then open without a price.
    void add_symbol_actions(QMenu& menu, const QString& symbol, QWidget* table) override;

    // The live price the actions start from, or why there is none (a text for the trader).
    struct LivePrice {
        std::optional<double> price;
        QString problem;
    };
    LivePrice live_price(const QString& symbol) const;

private:
    MainWindow& _window;
};
