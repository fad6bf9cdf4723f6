#pragma once
// The status bar's two permanent texts: the stores that keep failing, named with their reasons
// until they work again, and how old the prices on screen are. Passing messages come and go
// beside them and never hide either.

#include "ui/market_session.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QStatusBar;
struct Theme;

class StatusArea : public QObject {
    Q_OBJECT
public:
    // Adds both texts to `bar` as permanent widgets; the problem text starts hidden.
    explicit StatusArea(QStatusBar* bar);

    // `file_name` failing with `problem`, or working again when `problem` is empty. The text
    // lists every failing store by file name ("⚠ psx_history.db failing: disk full · …").
    void report_store_state(const QString& file_name, const QString& problem);
    const QMap<QString, QString>& failing_stores() const { return _failing_stores; }

    // "Data {time} · {age}" (with " · last read failed" after a failure), or "Data: none yet";
    // in the theme's caution colour when stale and its loss colour when the read failed. Gives
    // that colour's name, empty when the prices are fresh.
    QString show_data_age(MarketSession::DataAge state, const std::optional<QDateTime>& data_time,
                          const Theme& theme);
    // The problem text in the theme's caution colour.
    void apply_theme(const Theme& theme);

    QLabel* store_problem_label() const { return _store_problem; }
    QLabel* data_age_label() const { return _data_age; }

private:
    QLabel* _store_problem = nullptr;
    QLabel* _data_age = nullptr;
    QMap<QString, QString> _failing_stores;
};
