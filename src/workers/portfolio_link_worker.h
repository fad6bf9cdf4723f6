#pragma once
// One read of what the scanner needs from the ledger: the open holdings, the previous buy
// zones and the day's positions. Both scan the whole trade ledger, and another program may hold the
// file locked, so the read runs on its own thread once per change of the ledger, never at each
// market refresh.

#include "analysis/day_pl.h"
#include "storage/portfolio_store.h"

#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <vector>

struct PortfolioLink {
    std::vector<Holding> holdings;
    PreviousBuyZones buy_zones;
    // The positions of the PKT day `day` (held overnight or traded that day), for today's
    // result of each holding.
    std::vector<DayPosition> day;
    QDate day_date;
};

Q_DECLARE_METATYPE(PortfolioLink)

class PortfolioLinkWorker : public QObject {
    Q_OBJECT
public:
    // `busy_timeout` is how long the read waits on a file another connection has locked.
    explicit PortfolioLinkWorker(std::filesystem::path ledger,
                                 std::chrono::milliseconds busy_timeout = PORTFOLIO_BUSY_TIMEOUT,
                                 QObject* parent = nullptr);

public slots:
    // Emits completed with both results read from one store, or failed when the ledger cannot
    // be read (locked past the timeout, damaged); the failure's report goes to the background
    // error log under "Portfolio history link update". finished always last. Never throws.
    void run();

signals:
    void completed(const PortfolioLink& link);
    void failed(const QString& message);
    void finished();

private:
    std::filesystem::path _ledger;
    std::chrono::milliseconds _busy_timeout;
};
