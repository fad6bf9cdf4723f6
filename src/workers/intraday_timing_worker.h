#pragma once
// One read of today's intraday timing from the snapshot database, off the GUI thread. Lives on
// its own thread for the length of one query.

#include "analysis/volume_price.h"
#include "core/app_paths.h"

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
};
