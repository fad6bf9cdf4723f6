/*
 * Keeps three permanent texts in the status bar: the stores that fail, the age of the prices and
 * the market's state. The constructor builds the labels, and the other methods rewrite them in
 * place. The market state keeps itself current, as each showing arms a single-shot timer whose
 * timeout calls the same method again. The other two texts change when a caller reports a store or
 * a data state. Failing stores are held in a map by file name, and the problem text is rebuilt
 * from that map after a change.
 */
#include "status_area.h"

#include "core/clock.h"
#include "core/trading_calendar.h"
#include "ui/theme.h"

#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {
// Gives the age in the largest unit that fits, dropping the remainder: 59 is "59 s ago", 3599 is
// "59 min ago" and 90000 is "1 d ago".
QString age_text(qint64 seconds) {
    // A data time slightly ahead of the clock gives a negative age, which is shown as "0 s ago".
    seconds = std::max<qint64>(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 d ago").arg(seconds / 86400);
}
}  // namespace

// The labels and the divider are children of the bar, as this object is, so the bar deletes them
// all. Permanent widgets stand in the order they are added: problem, age, divider, market state.
StatusArea::StatusArea(QStatusBar* bar) : QObject(bar) {
    _store_problem = new QLabel(bar);
    _store_problem->setObjectName(QStringLiteral("StoreProblem"));
    // A label left to itself guesses whether its text is rich text; a problem text with a tag-like
    // part would then be rendered instead of shown as written.
    _store_problem->setTextFormat(Qt::PlainText);
    // Coloured as a caution (see apply_theme) and bold: it must not read as one more passing
    // status text.
    _store_problem->setVisible(false);
    bar->addPermanentWidget(_store_problem);
    // Permanent, so no passing message ever hides how old the prices are.
    _data_age = new QLabel(QStringLiteral("Data: none yet"), bar);
    _data_age->setObjectName(QStringLiteral("DataAge"));
    _data_age->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(_data_age);

    auto* divider = new QFrame(bar);
    divider->setObjectName(QStringLiteral("MarketStateDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    bar->addPermanentWidget(divider);
    _market_state = new QLabel(bar);
    _market_state->setObjectName(QStringLiteral("MarketState"));
    _market_state->setTextFormat(Qt::PlainText);
    _market_state->setContentsMargins(4, 0, 4, 0);
    bar->addPermanentWidget(_market_state);
    _minute_timer = new QTimer(this);
    // Each firing works out the next delay afresh from the clock, so a late one does not push the
    // following ones back.
    _minute_timer->setSingleShot(true);
    // A coarse timer may fire seconds late: the open would show late.
    _minute_timer->setTimerType(Qt::PreciseTimer);
    connect(_minute_timer, &QTimer::timeout, this, &StatusArea::show_market_state);
    // Fills the label at once and starts the chain of timer firings, so the label, the timer and
    // the connection must exist by now.
    show_market_state();
}

QString StatusArea::show_market_state() {
    const QDateTime now = clock_now::utc();
    const trading_calendar::MarketState state = trading_calendar::market_state(now);
    const QString text = trading_calendar::market_state_text(state);
    _market_state->setText(text);
    // A phase other than the three tested here is marked "closed".
    _market_state->setProperty("phase",
                               state.phase == trading_calendar::MarketPhase::open       ? "open"
                               : state.phase == trading_calendar::MarketPhase::pre_open ? "pre-open"
                               : state.phase == trading_calendar::MarketPhase::holiday  ? "holiday"
                                                                                        : "closed");
    // A holiday's text names the day, not the next open: the tool tip does.
    _market_state->setToolTip(
        state.phase == trading_calendar::MarketPhase::holiday && state.next_open.isValid()
            ? QStringLiteral("Exchange closed for the holiday; opens %1 09:30 PKT")
                  .arg(QLocale::c().toString(state.next_open, QStringLiteral("ddd d MMM")))
            : QStringLiteral("The exchange's session, on the PKT clock"));
    // Just past the next whole minute, so the text turns with the clock.
    const qint64 into_minute = now.toMSecsSinceEpoch() % 60000;
    // At 09:29:12.300 into_minute is 12300 and the delay 47750 ms, which ends at 09:30:00.050.
    // Without the extra 50 ms a firing a moment early would still read the old minute.
    _minute_timer->start(static_cast<int>(60000 - into_minute) + 50);
    return text;
}

void StatusArea::report_store_state(const QString& file_name, const QString& problem) {
    if (problem.isEmpty()) {
        // A store that works and was not listed as failing changes nothing, so the text is left
        // alone.
        if (_failing_stores.remove(file_name) == 0)
            return;
    } else {
        // A second failure of the same file replaces its earlier reason, so a store is listed
        // once, with the latest one.
        _failing_stores.insert(file_name, problem);
    }
    QStringList parts;
    // The map runs in key order, so the stores are listed by file name and not by when they
    // failed.
    for (auto it = _failing_stores.cbegin(); it != _failing_stores.cend(); ++it) {
        parts << QStringLiteral("%1 failing: %2").arg(it.key(), it.value());
    }
    // With no store left this is just the warning sign, which the next line hides.
    _store_problem->setText(QStringLiteral("⚠ ") + parts.join(QStringLiteral(" · ")));
    _store_problem->setVisible(!_failing_stores.isEmpty());
}

void StatusArea::apply_theme(const Theme& theme) {
    _store_problem->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(signal_colours(theme).caution.name()));
}

QString StatusArea::show_data_age(MarketSession::DataAge state,
                                  const std::optional<QDateTime>& data_time, const Theme& theme) {
    using DataAge = MarketSession::DataAge;
    // A replay leaves before the age is worked out, since the age is counted from the present. It
    // also clears the style sheet, or the colour of an earlier stale or failed state would stay on
    // the label.
    if (state == DataAge::Replay) {
        _data_age->setText(data_time
                               ? QStringLiteral("Replay · %1 PKT")
                                     .arg(QLocale::c().toString(data_time->toTimeZone(pkt_zone()),
                                                                QStringLiteral("yyyy-MM-dd HH:mm")))
                               : QStringLiteral("Replay · reading the day"));
        _data_age->setStyleSheet(QString());
        _data_age->setProperty("age", "replay");
        return {};
    }
    QString text;
    if (data_time) {
        // The clock time is local here, while the replay text above is in PKT. Data read 200
        // seconds ago ends in "3 min ago".
        text = QStringLiteral("Data %1 · %2")
                   .arg(QLocale::c().toString(data_time->toLocalTime().time(),
                                              QStringLiteral("hh:mm:ss AP")),
                        age_text(data_time->secsTo(clock_now::utc())));
        // A failed read keeps the time of the data still on screen and adds the failure; stale
        // data is marked by its colour alone.
        if (state == DataAge::Failed)
            text += QStringLiteral(" · last read failed");
    } else {
        text = state == DataAge::Failed ? QStringLiteral("Data: none · last read failed")
                                        : QStringLiteral("Data: none yet");
    }
    _data_age->setText(text);
    // The theme's caution and loss text colours, which read on its status bar and window
    // background (the light theme has darker ones).
    const SignalColours& tones = signal_colours(theme);
    QString colour;
    if (state == DataAge::Stale)
        colour = tones.caution.name();
    if (state == DataAge::Failed)
        colour = tones.loss.name();
    // An empty sheet removes the label's own colour, so the application's sheet decides again.
    _data_age->setStyleSheet(
        colour.isEmpty() ? QString() : QStringLiteral("color: %1; font-weight: 600;").arg(colour));
    _data_age->setProperty("age", state == DataAge::Stale    ? "stale"
                                  : state == DataAge::Failed ? "failed"
                                                             : "fresh");
    return colour;
}
