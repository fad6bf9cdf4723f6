#include "portfolio_page.h"

#include "core/error_log.h"

PortfolioPage::PortfolioPage(QWidget* parent, std::filesystem::path db)
    : FramePage(QStringLiteral("Portfolio"),
                QStringLiteral("Trades, cash and holdings valued at live prices."), parent),
      _db(std::move(db)) {
    try {
        store();
    } catch (...) {
        append_error_log("Portfolio store", describe_exception(std::current_exception()));
    }
}

PortfolioPage::~PortfolioPage() = default;

PortfolioStore& PortfolioPage::store() {
    if (!_store) _store = std::make_unique<PortfolioStore>(_db);
    return *_store;
}

std::vector<Holding> PortfolioPage::portfolio_holdings() { return store().holdings(); }
