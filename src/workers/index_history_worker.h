#pragma once
// One index-history job: loads the whole end-of-day series of an index (the KSE-100 unless told
// otherwise) from the portal into the daily candle store. Lives on its own thread for one job.

#include "core/record_keys.h"

#include <QObject>
#include <QString>

// What the job reports when the portal's answer holds no series.
inline constexpr const char* INDEX_HISTORY_EMPTY_MESSAGE =
    "PSX returned no KSE-100 historical rows. Please try again later.";

class IndexHistoryWorker : public QObject {
    Q_OBJECT
public:
    // `symbol` is trimmed and upper-cased; an empty one means the KSE-100 ("KSE100").
    explicit IndexHistoryWorker(const QString& symbol = QString::fromUtf8(KSE100_SYMBOL),
                                QObject* parent = nullptr);

    const QString& symbol() const { return _symbol; }

public slots:
    // Progress at 10, 55, 80 and 100 percent, then completed(imported, skipped, entries in the
    // answer); failed(message) instead for a failed request, an answer without entries or a
    // database error; finished always last. Never throws.
    void run();

signals:
    void progress(int percent, const QString& message);
    void completed(int imported, int skipped, int available);
    void failed(const QString& message);
    void finished();

private:
    QString _symbol;
};
