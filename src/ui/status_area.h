#pragma once
// The status bar's permanent texts: the stores that keep failing, named with their reasons
// until they work again, how old the prices on screen are, and beside it the market's state
// from the trading calendar ("Market open", "Pre-open", "Closed · opens Mon 09:30",
// "Holiday · {name}"), read again at every turn of the minute. Passing messages come and go
// beside them and never hide any.

#include "ui/market_session.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QStatusBar;
class QTimer;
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
    // that colour's name, empty when the prices are fresh. While a stored day is replayed,
    // `data_time` is the replayed moment: "Replay · {yyyy-MM-dd HH:mm} PKT" ("Replay · reading
    // the day" before the first), uncoloured.
    QString show_data_age(MarketSession::DataAge state, const std::optional<QDateTime>& data_time,
                          const Theme& theme);
    // The problem text in the theme's caution colour.
    void apply_theme(const Theme& theme);

    QLabel* store_problem_label() const { return _store_problem; }
    QLabel* data_age_label() const { return _data_age; }

    // Shows the market's state at the program clock's time and arms the timer for the next
    // minute; gives the text shown.
    QString show_market_state();
    QLabel* market_state_label() const { return _market_state; }
    QTimer* market_state_timer() const { return _minute_timer; }

private:
    QLabel* _store_problem = nullptr;
    QLabel* _data_age = nullptr;
    QLabel* _market_state = nullptr;
    QTimer* _minute_timer = nullptr;
    QMap<QString, QString> _failing_stores;
};
