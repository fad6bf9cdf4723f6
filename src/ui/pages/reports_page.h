#pragma once
// The Reports page: portfolio results by period.

#include "simple_pages.h"

class ReportsPage : public FramePage {
    Q_OBJECT
public:
    explicit ReportsPage(QWidget* parent = nullptr);
    // Rebuilds the reports from the portfolio store.
    virtual void refresh_view();
};
