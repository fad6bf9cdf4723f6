/*
 * Scores the stored intraday history in two ways. For the time bands, a symbol's points become
 * steps between neighbours, the steps are summed per band, each band is scored, and a peak is
 * picked; the live and the replayed entry points differ only in the day they read and in the
 * cut-off applied before the steps are formed. For momentum, a window of days becomes one summary
 * per symbol, which is scored, sorted and cut to the requested length. No state is kept between
 * calls, so a result depends on the rows read, the arguments and, for the live versions, the
 * clock.
 */
#include "history_scores.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "core/trading_calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// Below 9.0e15 a double holds whole numbers exactly and fits a long long, so the cast loses
// nothing: 12.0 gives "12", while 12.5 goes through the buffer and gives "12.5". Infinity fails
// the size test and NaN fails the equality, so neither reaches the cast.
std::string whole_or_real_text(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A whole-number parameter: fractions truncated, at least 1, `fallback` when not a number.
long long whole_parameter(double value, long long fallback, long long ceiling) {
    if (!std::isfinite(value))
        return fallback;
    // The inner clamp comes before the cast because converting a double outside the range of long
    // long is undefined. A request of 0.7 truncates to 0 and is raised to 1; 1e300 ends up at the
    // ceiling.
    return std::clamp<long long>(
        static_cast<long long>(std::clamp(std::trunc(value), -1.0e15, 1.0e15)), 1, ceiling);
}

}  // namespace

// The pointer refers into `sessions`, so it is valid only until that vector changes or the object
// goes away.
const SessionBand* IntradayTiming::session(const std::string& key) const {
    for (const auto& [band_key, band] : sessions) {
        if (band_key == key)
            return &band;
    }
    return nullptr;
}

int band_score(long long volume, double price_pct) {
    // The first 999 shares earn nothing, since log10(1000) is 3. For example, 99,999 shares give
    // (5 - 3) * 12 = 24 and a 1% rise adds 35, so the band scores 59. A falling price adds 0 and
    // does not eat into the volume part.
    const double raw = std::max(0.0, std::log10(1.0 + static_cast<double>(volume)) - 3.0) * 12.0 +
                       std::max(0.0, price_pct) * 35.0;
    return static_cast<int>(std::clamp(round_half_even(raw, 0), 0.0, 100.0));
}

std::optional<IntradayTiming> intraday_timing(const std::vector<IntradayPoint>& points) {
    IntradayTiming timing;
    // Starting at 1 gives each point a predecessor; an empty list or a single point makes no step
    // and ends in nullopt.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const IntradayPoint& previous = points[i - 1];
        const IntradayPoint& current = points[i];
        const trading_calendar::PktClock now = trading_calendar::pkt_clock(current.utc_ms);
        // The later point alone decides the band, and the whole step is credited to it, even when
        // the earlier point lies in another band or in none.
        const trading_calendar::Band* bucket =
            trading_calendar::band_at(now.weekday, now.minute_of_day);
        // Nothing trades on a holiday: its stamps (kept from before the day was listed) are
        // the last session repeated.
        if (bucket == nullptr || !trading_calendar::is_trading_day(now))
            continue;
        if (trading_calendar::pkt_clock(previous.utc_ms).day != now.day)
            continue;
        // A skipped step is not bridged: the next one starts from the point just before it, not
        // from the last point that counted. A gap of exactly the maximum still counts.
        if (std::llabs(current.utc_ms - previous.utc_ms) > INTRADAY_MAX_STEP_MS)
            continue;
        // The cumulative volume only grows; a drop is a portal correction, not trading.
        const long long volume_step = std::max(0LL, current.volume - previous.volume);
        // Without two positive prices the step adds 0 percent, which also avoids dividing by zero,
        // but its volume still counts. Steps are added, not compounded: 100 to 110 to 99 sums to
        // +10 - 10 = 0.
        const double price_step = (current.price > 0.0 && previous.price > 0.0)
                                      ? (current.price - previous.price) / previous.price * 100.0
                                      : 0.0;
        auto it = std::find_if(timing.sessions.begin(), timing.sessions.end(),
                               [&](const auto& entry) { return entry.first == bucket->key; });
        if (it == timing.sessions.end()) {
            timing.sessions.emplace_back(bucket->key, SessionBand{});
            // The iterator is taken afresh because emplace_back may have moved the vector's
            // storage.
            it = std::prev(timing.sessions.end());
        }
        SessionBand& band = it->second;
        band.volume += volume_step;
        band.price_pct += price_step;
        band.samples += 1;
        band.label = bucket->label;
        timing.samples += 1;
    }
    if (timing.sessions.empty())
        return std::nullopt;

    // Scoring waits until the sums are complete, because the logarithm and the clamps mean that
    // scores of single steps could not be added up.
    for (auto& [key, band] : timing.sessions)
        band.score = band_score(band.volume, band.price_pct);

    // The peak is the best band that both traded and rose; a day without one still names its
    // best band. Strict comparisons leave ties with the band met first.
    const std::pair<std::string, SessionBand>* peak = nullptr;
    for (const auto& entry : timing.sessions) {
        if (entry.second.volume > 0 && entry.second.price_pct > 0.0 &&
            (peak == nullptr || entry.second.score > peak->second.score)) {
            peak = &entry;
        }
    }
    if (peak == nullptr) {
        for (const auto& entry : timing.sessions) {
            if (peak == nullptr || entry.second.score > peak->second.score)
                peak = &entry;
        }
    }
    // `peak` cannot be null here: `sessions` is not empty, and the fallback loop takes its first
    // entry unconditionally.
    timing.peak_bucket = peak->first;
    timing.peak_window = peak->second.label.empty() ? peak->first : peak->second.label;
    timing.window_volume = peak->second.volume;
    timing.window_price_pct = peak->second.price_pct;
    timing.window_score = peak->second.score;
    // A day without a step in this band leaves the close fields at 0.
    if (const SessionBand* closing = timing.session("Closing")) {
        timing.close_volume = closing->volume;
        timing.close_price_pct = closing->price_pct;
        timing.close_score = closing->score;
    }
    return timing;
}

std::map<std::string, IntradayTiming> get_intraday_time_momentum(const fs::path& db_path) {
    std::map<std::string, IntradayTiming> result;
    for (const auto& [symbol, points] :
         read_intraday_points(trading_calendar::pkt_today(), db_path)) {
        if (auto timing = intraday_timing(points))
            result.emplace(symbol, std::move(*timing));
    }
    return result;
}

std::map<std::string, IntradayTiming> intraday_time_momentum_until(const QDate& pkt_day,
                                                                   long long until_utc_ms,
                                                                   const fs::path& db_path) {
    std::map<std::string, IntradayTiming> result;
    for (auto& [symbol, points] : read_intraday_points(pkt_day, db_path)) {
        // Later points go before any step is formed, so none can end after the cut-off. The erase
        // keeps the remaining order, which intraday_timing relies on when it pairs neighbours.
        std::erase_if(points, [until_utc_ms](const IntradayPoint& point) {
            return point.utc_ms > until_utc_ms;
        });
        if (auto timing = intraday_timing(points))
            result.emplace(symbol, std::move(*timing));
    }
    return result;
}

std::optional<MomentumLeader> momentum_leader(const MomentumWindow& window, int period_days) {
    if (window.first_price <= 0.0 || window.last_price <= 0.0)
        return std::nullopt;
    const double price_gain = (window.last_price - window.first_price) / window.first_price * 100.0;
    // A first volume below 1 counts as 1, so the division is defined; starting from 0, the ratio
    // is simply the last volume.
    const double volume_ratio = window.last_volume / std::max(window.first_volume, 1.0);
    // Ranks are read between the first and last rows whose rank is known; a period without
    // one has no rank movement.
    const bool ranked = window.first_rank > 0.0 && window.last_rank > 0.0;
    // A smaller rank number is better, so moving from 12 to 5 is an improvement of +7.
    const double rank_improvement = ranked ? window.first_rank - window.last_rank : 0.0;
    // Each part is capped, and the first three are also floored at 0, so a loss in one does not
    // cancel a gain in another. A 10% gain (20), doubled volume (10), 7 ranks (7), 3 strong (6)
    // and 4 watch signals (4) make 47. The caps add up to 105, hence the clamp below.
    const double raw = std::max(0.0, std::min(price_gain * 2.0, 50.0)) +
                       std::max(0.0, std::min((volume_ratio - 1.0) * 10.0, 25.0)) +
                       std::max(0.0, std::min(rank_improvement, 15.0)) +
                       static_cast<double>(std::min<long long>(window.strong_count * 2, 10)) +
                       static_cast<double>(std::min<long long>(window.watch_count, 5));
    // Truncated, not rounded: 59.9 must not pass as a 60 below.
    const int score = static_cast<int>(std::trunc(std::clamp(raw, 0.0, 100.0)));
    if (price_gain <= 0.0 && score < 60)
        return std::nullopt;

    MomentumLeader leader;
    leader.symbol = window.symbol;
    leader.price_gain = price_gain;
    leader.volume_ratio = volume_ratio;
    if (ranked) {
        leader.rank_info =
            whole_or_real_text(window.first_rank) + " → " + whole_or_real_text(window.last_rank);
    }
    leader.score = score;
    leader.last_price = window.last_price;
    leader.last_change = window.last_change;
    leader.period_days = period_days;
    return leader;
}

namespace {

// Expects `period` and `count` as whole_parameter returns them: at least 1 and small enough for
// the casts to int and size_t.
std::vector<MomentumLeader> leaders_of(const std::vector<MomentumWindow>& windows, long long period,
                                       long long count) {
    std::vector<MomentumLeader> leaders;
    for (const MomentumWindow& window : windows) {
        if (auto leader = momentum_leader(window, static_cast<int>(period)))
            leaders.push_back(std::move(*leader));
    }
    // Sorting comes before the cut so that the best scores survive it, and it is stable so that
    // ties keep the order of `windows`.
    std::stable_sort(
        leaders.begin(), leaders.end(),
        [](const MomentumLeader& a, const MomentumLeader& b) { return a.score > b.score; });
    if (leaders.size() > static_cast<std::size_t>(count))
        leaders.resize(static_cast<std::size_t>(count));
    return leaders;
}

// Zero-padded from year down to second, so comparing two of these texts as strings also compares
// their times. Milliseconds are dropped.
std::string stamp_of(const QDateTime& local) {
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace

std::vector<MomentumLeader> get_momentum(double days, double limit, const fs::path& db_path) {
    // A century of days already reaches back before any stored row; the cap keeps the date
    // arithmetic in range for absurd requests.
    const long long period = whole_parameter(days, 7, 36500);
    const long long count = whole_parameter(limit, 10, 1000000);
    const std::string since = stamp_of(clock_now::local().addDays(-period));
    return leaders_of(read_momentum_windows(since, db_path), period, count);
}

std::vector<MomentumLeader> get_momentum_until(const QDateTime& until, double days, double limit,
                                               const fs::path& db_path) {
    const long long period = whole_parameter(days, 7, 36500);
    const long long count = whole_parameter(limit, 10, 1000000);
    // Both bounds derive from this one local time, so the window is written in the same local form
    // that get_momentum uses.
    const QDateTime local = until.toLocalTime();
    return leaders_of(
        read_momentum_windows_until(stamp_of(local.addDays(-period)), stamp_of(local), db_path),
        period, count);
}
