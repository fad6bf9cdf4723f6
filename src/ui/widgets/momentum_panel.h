#pragma once
// The dashboard's momentum card: the five strongest stocks over a chosen look-back period,
// queried from the snapshot database on a worker thread, one query at a time, each period's
// result reused for five minutes.

#include "core/app_paths.h"
#include "workers/momentum_worker.h"

#include <QDateTime>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class JobRunner;
class QLabel;
class QListWidget;
class QPushButton;

// How long a period's result is shown again without a new query.
inline constexpr std::int64_t MOMENTUM_CACHE_MS = 300 * 1000;

// Fills a dashboard list card: clears it, then adds one item per text (a text may span several
// lines), each aligned left and vertically centred.
void fill_text_list(QListWidget* list, const QStringList& texts);

// The two-line text of one leader at its 1-based place:
// "1. OGDC   +4.25%\n   Rank 18 → 6  •  Vol ×2.40"; a missing symbol or rank shows "--".
QString momentum_leader_text(int number, const MomentumLeader& leader);

class MomentumPanel : public QFrame {
    Q_OBJECT
public:
    // The periods in button order with their look-back in days.
    static const std::vector<std::pair<QString, int>>& periods();
    // The look-back of a period text, or 0 for a text that is no period.
    static int period_days(const QString& period);

    explicit MomentumPanel(QWidget* parent = nullptr,
                           std::filesystem::path db = app_paths().HISTORY_DB_FILE);
    ~MomentumPanel() override;

    // Shows the period's list: from the cache when its entry is younger than five minutes (and
    // `force` is not set), otherwise from a new query. While a query runs, the period is only
    // remembered and queried as soon as the running one ends. Unknown periods are ignored.
    void request(const QString& period, bool force = false);
    // request() of the selected period, as every market refresh does.
    void request_selected();
    // A period button's click: selects the period, updates buttons and title, requests it.
    void choose_period(const QString& period);

    // A stored day is replayed: the leaders are read as the history stood at `utc` (no row
    // stored after it), uncached; none goes back to the live leaders. Live results arriving
    // meanwhile are cached, not shown, and a replayed moment's result never reaches the cache.
    void set_replay_moment(std::optional<QDateTime> utc);
    bool replaying() const { return _replay_until.has_value(); }

    const QString& period() const { return _momentum_period; }
    // The running query's thread, or nullptr; the window stops and waits on it when closing.
    QThread* momentum_thread() const;
    bool busy() const;
    // The period asked for while a query ran, or empty.
    const QString& pending_period() const { return _pending_momentum_period; }

    QListWidget* list() const { return _list; }
    QLabel* title() const { return _title; }
    // The button of a period text, or nullptr.
    QPushButton* period_button(const QString& period) const;

private slots:
    void _momentum_loaded(const QString& period, const MomentumLeaders& leaders);
    void _momentum_failed(const QString& period, const QString& error);
    void _momentum_finished();

private:
    struct CacheEntry {
        std::int64_t received_ms = 0;  // monotonic clock
        MomentumLeaders leaders;
    };

    void _start_query(const QString& period);
    void _show_loading(const QString& period);
    void _show_leaders(const MomentumLeaders& leaders, int days);

    std::filesystem::path _db;
    QString _momentum_period = QStringLiteral("7 Days");
    std::map<QString, CacheEntry> _momentum_cache;
    // The query job: one at a time, its thread and busy flag.
    JobRunner* _momentum_jobs = nullptr;
    QString _pending_momentum_period;
    std::optional<QDateTime> _replay_until;
    // The running query's moment (a replayed one), none for a live query.
    std::optional<QDateTime> _query_until;

    QLabel* _title = nullptr;
    QListWidget* _list = nullptr;
    std::vector<std::pair<QString, QPushButton*>> _buttons;
};
