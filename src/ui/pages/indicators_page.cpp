#include "indicators_page.h"

#include <QLayout>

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
