#pragma once
// The Alerts page: stock alert rules and the alert history.

#include "simple_pages.h"

class AlertsPage : public FramePage {
    Q_OBJECT
public:
    explicit AlertsPage(QWidget* parent = nullptr);

signals:
    void alert_triggered(const QString& text);
};
