#pragma once
// The Scanner page: the ranked market table with the refresh and 52-week controls.

#include "market_page.h"
#include "ui/theme.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class DashboardPage : public MarketPage {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);

    void update_market(const MarketFrame& frame) override;

    // The rows of the last non-empty frame, in rank order.
    const MarketFrame& current_records() const { return _frame; }
    bool has_frame() const { return !_frame.empty(); }
    // The symbol of the selected table row, or empty.
    QString selected_symbol() const;
    // Adds an entry to the notification feed.
    virtual void add_notification(const QString& message,
                                  const QString& category = QStringLiteral("SYSTEM"));
    // Disables "52W Update" while a job runs and shows the job's progress as its tool tip.
    void set_week52_update_state(bool active, const QString& text);
    // Takes the colour roles the page builds its own colours from.
    void apply_theme(const Theme& theme) { _theme = theme; }
    const Theme& theme() const { return _theme; }

    QTableWidget* table = nullptr;
    QTableWidget* my_table = nullptr;

signals:
    void refresh_requested();
    void refresh_interval_changed(int milliseconds);
    void auto_refresh_toggled(bool enabled);
    void week52_update_requested();
    void week52_manual_requested(const QString& symbol);
    void week52_reload_requested();
    void portfolio_requested();
    void notification_generated(const QString& category, const QString& message);

private:
    void _redraw();

    MarketFrame _frame;
    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    QPushButton* _pause_button = nullptr;
    QPushButton* _week52_button = nullptr;
    QComboBox* _interval = nullptr;
    QListWidget* _feed = nullptr;
    bool _paused = false;
};
