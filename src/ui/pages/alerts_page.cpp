#include "alerts_page.h"

AlertsPage::AlertsPage(QWidget* parent)
    : FramePage(QStringLiteral("Alerts"),
                QStringLiteral("Stock alert rules and the alert history."), parent) {}
