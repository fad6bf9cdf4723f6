#pragma once
// One read of today's intraday timing from the snapshot database, off the GUI thread. Lives on
// its own thread for the length of one query.

#include "analysis/volume_price.h"
#include "core/app_paths.h"

#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <filesystem>

Q_DECLARE_METATYPE(IntradayTimingMap)

class IntradayTimingWorker : public QObject {
    Q_OBJECT
public:
    explicit IntradayTimingWorker(std::filesystem::path db = app_paths().HISTORY_DB_FILE,
                                  QObject* parent = nullptr);
    // The timing of `pkt_day` as it stood at `until_utc_ms` (a replayed moment), not today's.
    void set_moment(const QDate& pkt_day, long long until_utc_ms) {
        _day = pkt_day;
        _until_ms = until_utc_ms;
    }

public slots:
    // Emits completed with today's timing (possibly empty) or failed with the error's text,
    // then finished in every case. A failure is also written to the background error log.
    void run();

signals:
    void completed(const IntradayTimingMap& timing);
    void failed(const QString& error);
    void finished();

private:
    std::filesystem::path _db;
    QDate _day;
    long long _until_ms = 0;
};
