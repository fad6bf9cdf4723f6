#include "simple_pages.h"

#include "core/error_log.h"

#include <QVBoxLayout>

FramePage::FramePage(const QString& heading, const QString& summary, QWidget* parent)
    : MarketPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("SectionTitle"));
    title->setProperty("class", QStringLiteral("SectionTitle"));
    _summary = new QLabel(summary, this);
    _summary->setObjectName(QStringLiteral("Muted"));
    _summary->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(_summary);
    layout->addStretch(1);
}

void FramePage::update_market(const MarketFrame& frame) {
    if (frame.empty()) return;
    _frame = frame;
}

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

VolumePricePage::VolumePricePage(QWidget* parent)
    : FramePage(QStringLiteral("Volume + Price"),
                QStringLiteral("Stocks with both liquidity and a rising price."), parent) {}

WatchlistPage::WatchlistPage(QWidget* parent)
    : FramePage(QStringLiteral("Watchlist"),
                QStringLiteral("Watchlist groups and tracked group calls."), parent) {}

void WatchlistPage::monitor_calls(const MarketFrame& frame) {
    if (frame.empty()) return;
    _frame = frame;
}

IndicatorsPage::IndicatorsPage(QWidget* parent)
    : FramePage(QStringLiteral("Indicators"),
                QStringLiteral("All-market Smart RSI, Hilega-Milega and ADX scan."), parent) {
    coverage = new QLabel(QStringLiteral("Market: 0 stocks"), this);
    coverage->setObjectName(QStringLiteral("Muted"));
    layout()->addWidget(coverage);
}

void IndicatorsPage::update_market(const MarketFrame& frame) {
    if (frame.empty()) return;
    FramePage::update_market(frame);
    market_rows = frame;
    coverage->setText(QStringLiteral("Market: %1 stocks").arg(frame.size()));
}

void IndicatorsPage::update_index(const IndexReading& reading) {
    if (reading.is_object() && !reading.empty()) _index_reading = reading;
}

ReportsPage::ReportsPage(QWidget* parent)
    : FramePage(QStringLiteral("Reports"),
                QStringLiteral("Portfolio reports by period."), parent) {}

// The page shows no report tables yet, so a portfolio change leaves nothing to rebuild.
void ReportsPage::refresh_view() {}
