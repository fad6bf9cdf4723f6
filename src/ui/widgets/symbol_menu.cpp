/*
 * Holds the one provider pointer, which row menus read when they are built.
 */
#include "ui/widgets/symbol_menu.h"

namespace {
SymbolMenuProvider* g_provider = nullptr;
}

SymbolMenuProvider* symbol_menu_provider() {
    return g_provider;
}

void set_symbol_menu_provider(SymbolMenuProvider* provider) {
    g_provider = provider;
}
