#pragma once
// The Volume + Price page: every stock of the latest refresh that is both liquid and rising,
// ranked by its KV momentum score, optionally narrowed to one time band of today.

#include "analysis/volume_price.h"
#include "core/app_paths.h"
#include "market_page.h"
#include "ui/theme.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

class JobRunner;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QThread;

class VolumePricePage : public MarketPage {
    Q_OBJECT
public:
    explicit VolumePricePage(QWidget* parent = nullptr,
                             std::filesystem::path history_db = app_paths().HISTORY_DB_FILE);

    // An empty frame is ignored; otherwise the rows are replaced and, when the page is on
    // screen, the view is evaluated again.
    void update_market(const MarketFrame& frame) override;
    // The symbol of the selected row.
    QString selected_symbol() const override;
    QList<QThread*> background_threads() const override;

    // Evaluates and redraws now, with today's intraday timing as last read. A read is started
    // in the background when none has been made today or a history save ended since; its
    // result evaluates the view again when it arrives.
    void refresh_view();

    // A stored day played back: the bands are read as they stood at `utc` (never past it);
    // none goes back to today's.
    void set_replay_time(std::optional<QDateTime> utc);
    void set_replaying(bool replaying) override;
    bool shows_replay() const override { return true; }

    // A history save ended: the timing read before it no longer holds every snapshot.
    void history_changed();

    // Keeps the theme's colours and re-colours the figures shown.
    void apply_theme(const Theme& theme) override;

    // The minimum volume, the minimum price increase and the momentum time (the symbol search
    // starts empty); state_changed follows each change.
    void save_state(AppSettings& settings) const override;
    void restore_state(const AppSettings& settings) override;

    // The table; the main window opens the daily chart of column 1 on a double-click.
    QTableWidget* table = nullptr;

    // Parts of the page, for the window and for tests.
    QLineEdit* search_field() const { return _search; }
    QComboBox* volume_choice() const { return _min_volume; }
    QDoubleSpinBox* change_field() const { return _min_change; }
    QComboBox* band_choice() const { return _band; }
    QPushButton* apply_button() const { return _apply; }
    QLabel* market_badge() const { return _market_badge; }
    QLabel* qualified_badge() const { return _qualified_badge; }
    QLabel* best_badge() const { return _best_badge; }
    QLabel* time_badge() const { return _time_badge; }
    QLabel* guide_label() const { return _guide; }

    const MarketFrame& market_rows() const { return _rows; }
    // The last evaluation; its row indices point into the rows it was made from.
    const VolumePriceResult& result() const { return _result; }
    // Evaluations that reached the table since construction.
    int evaluation_count() const { return _evaluations; }
    // True while a timing read runs; its thread, for the window's close.
    bool timing_busy() const;
    QThread* timing_thread() const;

signals:
    // A timing read ended (ok false when it failed) and the view reflects it.
    void timing_done(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _build_layout();
    void _schedule_evaluation();
    void _ensure_timing();
    void _timing_loaded(const IntradayTimingMap& timing);
    void _timing_failed(const QString& message);
    void _timing_job_ended();
    VolumePriceFilters _filters() const;
    void _render(const std::string& band);
    void _sort_changed(int column, Qt::SortOrder order);

    Theme _theme = theme_by_name(DEFAULT_THEME_NAME);
    std::filesystem::path _history_db;
    MarketFrame _rows;
    VolumePriceResult _result;
    int _evaluations = 0;
    bool _evaluation_pending = false;

    // Today's timing as last read, the PKT day it was read for and whether a history save
    // ended since the read began.
    std::optional<IntradayTimingMap> _timing;
    QDate _timing_day;
    // The replayed moment the bands are read up to, and the one the last read was made for.
    std::optional<QDateTime> _replay_utc;
    std::optional<long long> _timing_until_ms;
    std::uint64_t _history_generation = 0;
    std::uint64_t _timing_generation = 0;
    std::uint64_t _query_generation = 0;
    bool _timing_broken = false;
    std::int64_t _failed_at_ms = 0;
    JobRunner* _timing_jobs = nullptr;

    int _sort_column = 4;  // KV Score
    Qt::SortOrder _sort_order = Qt::DescendingOrder;

    QLineEdit* _search = nullptr;
    QComboBox* _min_volume = nullptr;
    QDoubleSpinBox* _min_change = nullptr;
    QComboBox* _band = nullptr;
    QPushButton* _apply = nullptr;
    QLabel* _market_badge = nullptr;
    QLabel* _qualified_badge = nullptr;
    QLabel* _best_badge = nullptr;
    QLabel* _time_badge = nullptr;
    QLabel* _guide = nullptr;
};
