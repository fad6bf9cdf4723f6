#include "volume_price_page.h"

VolumePricePage::VolumePricePage(QWidget* parent)
    : FramePage(QStringLiteral("Volume + Price"),
                QStringLiteral("Stocks with both liquidity and a rising price."), parent) {}
