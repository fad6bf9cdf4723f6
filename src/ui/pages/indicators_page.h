#pragma once
// The Indicators page: the all-market indicator scan.

#include "simple_pages.h"
#include "core/fields.h"

#include <QLabel>

class IndicatorsPage : public FramePage {
    Q_OBJECT
public:
    explicit IndicatorsPage(QWidget* parent = nullptr);
    void update_market(const MarketFrame& frame) override;
    // Takes a KSE-100 reading; a null reading (the read failed) keeps the last good one.
    void update_index(const IndexReading& reading);
    const IndexReading& index_reading() const { return _index_reading; }

    // The market rows the scan runs over, and the rows of the last scan.
    MarketFrame market_rows;
    MarketFrame results;
    QLabel* coverage = nullptr;

private:
    IndexReading _index_reading;

signals:
    void index_chart_requested(const QString& symbol);
    void stock_chart_requested(const QString& symbol);
};
