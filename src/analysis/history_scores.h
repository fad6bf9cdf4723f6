#pragma once
// Scores made from the intraday history: today's trading split into the exchange's time bands
// (with the band score and the peak band), and the momentum leaders of the last days. The rows
// come from storage/history_db.h; every rule that turns them into a score is here.

#include "core/app_paths.h"
#include "storage/history_db.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Two snapshots further apart than this are not one step of trading: the program was not
// watching in between, and the band of the later one would be credited with all of it.
inline constexpr long long INTRADAY_MAX_STEP_MS = 15LL * 60 * 1000;

// Volume and price gained within one band of today.
struct SessionBand {
    std::string label;
    long long volume = 0;    // shares traded in the band (sum of positive volume steps)
    double price_pct = 0.0;  // summed price steps, percent
    int score = 0;           // band score 0..100
    int samples = 0;         // measured steps
};

// One symbol's trading today, split into the bands.
struct IntradayTiming {
    std::string peak_bucket;
    std::string peak_window;
    long long window_volume = 0;
    double window_price_pct = 0.0;
    int window_score = 0;
    long long close_volume = 0;
    double close_price_pct = 0.0;
    int close_score = 0;
    int samples = 0;
    // Every band with at least one step, in the order the day first reached it.
    std::vector<std::pair<std::string, SessionBand>> sessions;

    // The band of `key`, or nullptr when the day has no step in it.
    const SessionBand* session(const std::string& key) const;
};

// The score of a band: round-half-even of max(0, log10(1 + volume) - 3) * 12 +
// max(0, price_pct) * 35, clamped to 0..100.
int band_score(long long volume, double price_pct);

// The timing of one symbol's points of a day, in the order read_intraday_points gives them.
// A step (previous point, point) counts when the point falls in a band, both are on the same
// PKT date and at most INTRADAY_MAX_STEP_MS apart; a falling cumulative volume adds 0 volume
// but still adds its price step. None when no step counts.
std::optional<IntradayTiming> intraday_timing(const std::vector<IntradayPoint>& points);

// Today's (PKT) intraday timing per upper-case symbol; symbols without a measured step are left
// out, so an empty or missing history gives an empty map. Reads without changing the file.
// Throws SQLite::Exception for a file that cannot be read as the history database.
std::map<std::string, IntradayTiming> get_intraday_time_momentum(
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// The intraday timing of the PKT day `pkt_day` from its rows stored up to `until_utc_ms`
// (inclusive) only, as it stood at that moment (a stored day played back). Same reading rules.
std::map<std::string, IntradayTiming> intraday_time_momentum_until(
    const QDate& pkt_day, long long until_utc_ms,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// A stock that gained over the last days.
struct MomentumLeader {
    std::string symbol;
    double price_gain = 0.0;    // percent, first to last row of the period, unrounded
    double volume_ratio = 0.0;  // last volume / max(first volume, 1)
    std::string rank_info;      // "{first_rank} → {last_rank}", empty when no rank is known
    int score = 0;              // 0..100
    double last_price = 0.0;
    double last_change = 0.0;  // the last row's day change, percent
    int period_days = 0;
};

// The leader a symbol's period makes, or none: a first or last price not above 0, or a price
// that did not rise with a score below 60. The price change and the volume ratio run from the
// first to the last row in time, the rank movement between the known ranks (none without them). The
// score adds the capped price gain, volume growth, rank improvement and signal counts, clamped to
// 0..100 and truncated (59.9 stays 59).
std::optional<MomentumLeader> momentum_leader(const MomentumWindow& window, int period_days);

// The momentum leaders of the last `days` days (local time), highest score first (equal scores
// keep symbol order), at most `limit` of them. Both are truncated to whole numbers and raised to
// at least 1; a value that is not a finite number falls back to 7 days or 10 leaders. No history
// gives an empty list. Reads without changing the file; throws SQLite::Exception for a file that
// cannot be read as the history database.
std::vector<MomentumLeader> get_momentum(
    double days = 7, double limit = 10,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);

// get_momentum as it stood at `until` (a replayed moment): the period ends there, and no row
// stored after it is read.
std::vector<MomentumLeader> get_momentum_until(
    const QDateTime& until, double days = 7, double limit = 10,
    const std::filesystem::path& db_path = app_paths().HISTORY_DB_FILE);
