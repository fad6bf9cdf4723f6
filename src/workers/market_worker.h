#pragma once
// One market refresh: read the whole market watch, enrich it, hand it back. Lives on its own
// thread for the length of one job.

#include "core/fields.h"

#include <QMetaType>
#include <QObject>
#include <QString>

Q_DECLARE_METATYPE(MarketFrame)

class MarketWorker : public QObject {
    Q_OBJECT
public:
    explicit MarketWorker(int limit = 500, QObject* parent = nullptr);
    ~MarketWorker() override;

    // Workers alive in the process right now; a steady figure shows jobs clean up after
    // themselves.
    static int live_count();

    // The text handed to the window when a read fails; the detail goes to the background error
    // log.
    static QString failure_message();

public slots:
    void run();

signals:
    void completed(const MarketFrame& frame);
    void failed(const QString& message);
    void finished();

private:
    int _limit;
};
