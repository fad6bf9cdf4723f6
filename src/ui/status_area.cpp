#include "status_area.h"

#include "core/clock.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>

namespace {
QString age_text(qint64 seconds) {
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

StatusArea::StatusArea(QStatusBar* bar) : QObject(bar) {
    _store_problem = new QLabel(bar);
    _store_problem->setObjectName(QStringLiteral("StoreProblem"));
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
}

void StatusArea::report_store_state(const QString& file_name, const QString& problem) {
    if (problem.isEmpty()) {
        if (_failing_stores.remove(file_name) == 0)
            return;
    } else {
        _failing_stores.insert(file_name, problem);
    }
    QStringList parts;
    for (auto it = _failing_stores.cbegin(); it != _failing_stores.cend(); ++it) {
        parts << QStringLiteral("%1 failing: %2").arg(it.key(), it.value());
    }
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
    QString text;
    if (data_time) {
        text = QStringLiteral("Data %1 · %2")
                   .arg(QLocale::c().toString(data_time->toLocalTime().time(),
                                              QStringLiteral("hh:mm:ss AP")),
                        age_text(data_time->secsTo(clock_now::utc())));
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
    _data_age->setStyleSheet(
        colour.isEmpty() ? QString() : QStringLiteral("color: %1; font-weight: 600;").arg(colour));
    _data_age->setProperty("age", state == DataAge::Stale    ? "stale"
                                  : state == DataAge::Failed ? "failed"
                                                             : "fresh");
    return colour;
}
