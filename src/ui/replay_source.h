#pragma once
// A stored trading day played back through the pages: the live snapshots of one date read from
// psx_history.db (read-only, off the GUI thread), each shown as the refresh that stored it saw
// the market: enriched against the rows stored before it, with the Scanner's rank journeys,
// notification feed and buy-zone state rebuilt from the day's earlier snapshots. Nothing here
// writes a file.

#include "analysis/dashboard_rules.h"
#include "core/app_paths.h"
#include "core/fields.h"
#include "storage/history_db.h"
#include "storage/rank_journeys.h"
#include "ui/market_session.h"
#include "ui/widgets/notification_feed.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class JobRunner;
class SavedRanges;

// What the Scanner shows at one replayed snapshot.
struct ReplayMoment {
    int index = -1;         // position among the day's snapshots, from 0
    int count = 0;          // snapshots of the day
    QString snapshot_time;  // the stored local stamp "YYYY-MM-DD HH:MM:SS"
    QDateTime utc;          // the same moment in UTC
    MarketFrame frame;      // the rows, enriched against what was stored before them
    RankJourneys journeys;  // the day's journeys up to and including this snapshot
    std::deque<NotificationFeed::Entry> feed;  // newest first, as the live feed had it
    QSet<QString> active_buy_zones;
    QHash<QString, int> previous_ranks;  // upper-cased symbol -> rank at the snapshot before
};
Q_DECLARE_METATYPE(ReplayMoment)

// The whole of one stored day, read once and kept in memory; the moments are computed from it on
// the replay's threads (one at a time). Thread-safe.
class ReplayBook {
public:
    // `date` is a local date "YYYY-MM-DD"; `zones` the earlier buy levels the live Scanner has;
    // `company_names` fills the name the snapshots do not keep.
    ReplayBook(QString date, std::filesystem::path history_db, std::filesystem::path week52_file,
               dashboard_rules::BuyZoneLevels zones, QHash<QString, QString> company_names);
    ~ReplayBook();

    // Reads the day (once; later calls do nothing) and rebuilds its feed and journeys snapshot
    // by snapshot, so that any moment is ready at once. Throws what the store throws (a locked or
    // damaged file); a day without live snapshots throws std::runtime_error.
    void load();
    // The moment at `index` (clamped to the day). Loads first when needed; then costs one
    // snapshot's enrichment.
    ReplayMoment moment(int index);

    const QString& date() const { return _date; }
    // After load(): the day's snapshot stamps ("HH:MM" PKT), and what the day lacks, e.g.
    // "2 snapshots missing: 11:40, 11:45 · 3 symbols listed later · 1 symbol gone before the
    // end" or "only one snapshot stored" (empty when nothing).
    int count() const;
    QStringList times() const;
    QString missing_text() const;

private:
    struct Checkpoint {
        RankJourneys journeys;
        std::deque<NotificationFeed::Entry> feed;
        QSet<QString> zones;
    };
    void _load_locked();
    // The feed, journeys and buy-zone state after snapshot `index`, walking on from the nearest
    // state kept before it (each kept on the way); `frame` gets that snapshot's rows.
    Checkpoint _state_at(int index, MarketFrame& frame);
    MarketFrame _enriched(int index) const;

    QString _date;
    std::filesystem::path _history_db;
    std::filesystem::path _week52_file;
    dashboard_rules::BuyZoneLevels _zones;
    QHash<QString, QString> _company_names;

    mutable std::mutex _mutex;
    bool _loaded = false;
    std::vector<StoredSnapshot> _snapshots;
    // Per snapshot: each symbol's last stored row before it (the live enrichment's base).
    std::vector<std::unordered_map<std::string, LastSnapshot>> _bases;
    std::unique_ptr<SavedRanges> _week52;
    std::vector<std::optional<Checkpoint>> _checkpoints;
    // The moment computed last (a read ahead's), handed out again without a second enrichment.
    std::optional<ReplayMoment> _last;
    QString _missing;
};

Q_DECLARE_METATYPE(std::vector<StoredDay>)

// Reads the list of stored days (read_stored_days) on its own thread.
class StoredDaysWorker : public QObject {
    Q_OBJECT
public:
    explicit StoredDaysWorker(std::filesystem::path history_db);

public slots:
    void run();

signals:
    void completed(const std::vector<StoredDay>& days);
    void failed(const QString& message);
    void finished();

private:
    std::filesystem::path _history_db;
};

// Computes one moment on its own thread.
class ReplayMomentWorker : public QObject {
    Q_OBJECT
public:
    ReplayMomentWorker(std::shared_ptr<ReplayBook> book, int index);

public slots:
    void run();

signals:
    void completed(const ReplayMoment& moment);
    void failed(const QString& message);
    void finished();

private:
    std::shared_ptr<ReplayBook> _book;
    int _index;
};

// The frame source of a replay. Each read hands over the moment at cursor(); once it is shown,
// the next snapshot is computed in the background, so a step forward finds it ready.
class ReplayFrameSource : public FrameSource {
    Q_OBJECT
public:
    explicit ReplayFrameSource(std::shared_ptr<ReplayBook> book, QObject* parent = nullptr);
    ~ReplayFrameSource() override;

    bool start_read() override;
    bool busy() const override;
    QThread* read_thread() const override;
    bool live() const override { return false; }
    std::optional<QDateTime> market_time() const override;

    // The snapshot the next read shows (clamped to the day once it is known).
    void set_cursor(int index);
    int cursor() const { return _cursor; }
    // The moment of the last good read; none before it.
    const std::optional<ReplayMoment>& moment() const { return _moment; }
    ReplayBook& book() const { return *_book; }
    // The reads ahead running now, for the close.
    QThread* ahead_thread() const;

signals:
    // A read ended with a moment; emitted just before loaded(frame).
    void moment_loaded(const ReplayMoment& moment);

private:
    void _read_ahead();

    std::shared_ptr<ReplayBook> _book;
    JobRunner* _reads = nullptr;
    JobRunner* _ahead = nullptr;
    int _cursor = 0;
    std::optional<ReplayMoment> _moment;
};
