#pragma once
// One momentum query: the strongest stocks of the last days, read from the snapshot database
// off the GUI thread. Lives on its own thread for the length of one query.

#include "analysis/history_scores.h"
#include "core/app_paths.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <filesystem>
#include <vector>

using MomentumLeaders = std::vector<MomentumLeader>;
Q_DECLARE_METATYPE(MomentumLeaders)

// How many leaders one query asks for.
inline constexpr int MOMENTUM_LIMIT = 5;

class MomentumWorker : public QObject {
    Q_OBJECT
public:
    // `period` is the period's text ("7 Days"), handed back with the result so the owner knows
    // which period it belongs to; `days` is its look-back.
    MomentumWorker(QString period, int days, std::filesystem::path db = app_paths().HISTORY_DB_FILE,
                   QObject* parent = nullptr);
    ~MomentumWorker() override;

    // Workers alive in the process right now; a steady figure shows queries clean up.
    static int live_count();

    // The period ends at `until` (a replayed moment) rather than now.
    void set_until(const QDateTime& until) { _until = until; }

    const QString& period() const { return _period; }
    int days() const { return _days; }

public slots:
    // Emits completed with the leaders (possibly none) or failed with the error's text, then
    // finished in every case.
    void run();

signals:
    void completed(const QString& period, const MomentumLeaders& leaders);
    void failed(const QString& period, const QString& error);
    void finished();

private:
    QString _period;
    int _days;
    std::filesystem::path _db;
    QDateTime _until;
};
