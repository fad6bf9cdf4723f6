#include "reports_page.h"

ReportsPage::ReportsPage(QWidget* parent)
    : FramePage(QStringLiteral("Reports"),
                QStringLiteral("Portfolio reports by period."), parent) {}

// The page shows no report tables yet, so a portfolio change leaves nothing to rebuild.
void ReportsPage::refresh_view() {}
