#pragma once
// One KSE-100 read off the user-interface thread. Lives on its own thread for one job.

#include "portal/kse100_index.h"

#include <QObject>
#include <QString>

#include <chrono>

// Makes IndexReading known to Qt's type system under its own name, so the reading can travel
// through queued signals and QVariant. Safe to call any number of times.
void register_index_reading_type();

class KSE100Worker : public QObject {
    Q_OBJECT
public:
    // `timeout` applies to each of the two page requests.
    explicit KSE100Worker(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                          QObject* parent = nullptr);

public slots:
    // Reads the index; emits completed(reading) or failed(message), then always finished().
    // Never throws: the error report goes to the background error log, the failure's text to
    // failed().
    void run();

signals:
    void completed(const IndexReading& reading);
    void failed(const QString& message);
    void finished();

private:
    std::chrono::milliseconds _timeout;
};
