#pragma once
// The Portfolio page: trades, cash and holdings valued at live prices.

#include "simple_pages.h"
#include "storage/portfolio_store.h"
#include "ui/theme.h"

#include <filesystem>
#include <memory>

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
