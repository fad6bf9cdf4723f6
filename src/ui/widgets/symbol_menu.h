#pragma once
// The actions a table's context menu offers for the symbol of a row (its daily chart, a
// watchlist group, a new alert, a trade), added by whoever knows how to carry them out: the main
// window sets one provider for the whole program. Tables shown without a provider offer none.

#include <QString>

class QMenu;
class QWidget;

class SymbolMenuProvider {
public:
    virtual ~SymbolMenuProvider() = default;
    // Adds the actions for `symbol` (trimmed, upper-case, never empty) to `menu`, which opens
    // over the table view `table`.
    virtual void add_symbol_actions(QMenu& menu, const QString& symbol, QWidget* table) = 0;
};

// The provider the program's tables use; nullptr when none is set. Not owned.
SymbolMenuProvider* symbol_menu_provider();
// Sets (or, with nullptr, clears) the provider.
void set_symbol_menu_provider(SymbolMenuProvider* provider);
