#pragma once
// The Volume + Price page: stocks with both liquidity and a rising price.

#include "simple_pages.h"

class VolumePricePage : public FramePage {
    Q_OBJECT
public:
    explicit VolumePricePage(QWidget* parent = nullptr);
};
