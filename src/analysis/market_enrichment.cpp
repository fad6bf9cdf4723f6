#include "market_enrichment.h"

#include "analysis/dashboard_rules.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "storage/history_db.h"
#include "storage/week52_cache.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using nlohmann::ordered_json;

// The enrichment's number rule: the value's text without ",", "%" and "+"; 0 when unreadable.
double _number(const ordered_json& value) {
    return clean_float_value(value);
}

// Truncation toward zero that cannot overflow; values beyond any real count give 0.
long long truncate_whole(double value) {
    return truncated_whole(value).value_or(0);
}

std::unordered_map<std::string, LastSnapshot> load_last_snapshots(
    const std::vector<std::string>& symbols, const std::filesystem::path& db_path) {
    // The refresh repeats every few seconds; a history that stays unreadable is logged once,
    // and again only when the failure changes or after it has been readable in between.
    static std::mutex logged_mutex;
    // Holds the text of the last failure written to the log; empty means the latest successful
    // read has cleared it. It must be static, because each refresh is a separate call.
    static std::string logged;
    try {
        // The read runs before the lock is taken, so a slow history file does not make other
        // callers wait on the mutex. If it throws, the catch block can lock without deadlock.
        auto snapshots = last_snapshots(symbols, db_path);
        std::lock_guard lock(logged_mutex);
        // Forgetting the old text here is what lets the same failure be logged again after a good
        // read.
        logged.clear();
        return snapshots;
    } catch (const std::exception& error) {
        // A damaged or locked history must not stop the refresh: every row is compared with
        // nothing and reads "NEW" until the file is readable again.
        std::lock_guard lock(logged_mutex);
        if (logged != error.what()) {
            logged = error.what();
            append_error_log("History comparison unavailable", logged);
        }
        return {};
    }
}

// The scanner's score: its terms (the same the table's tool tip lists) summed in their order,
// rounded to a whole number and kept within 0 to 100.
int opportunity_score(double change, double move, double volume, double volume_ratio,
                      long long rank_improvement, const std::string& status,
                      const std::string& breakout) {
    double score = 0.0;
    // The terms come from the shared rules, so a change to the scoring belongs there and not in
    // this loop. Only the word UP counts as a rise; NEW, FLAT and DOWN all pass false.
    for (const dashboard_rules::ScoreTerm& term :
         dashboard_rules::scanner_score_terms(change, move, volume, volume_ratio, rank_improvement,
                                              status == status_words::UP, breakout)) {
        score += term.points;
    }
    // Rounding comes before the clamp, so a sum of 104.6 becomes 105 and then 100, and a negative
    // sum becomes 0.
    return static_cast<int>(std::clamp(round_half_even(score, 0), 0.0, 100.0));
}

// The tests run from the highest limit down and each limit is inclusive: 60 is a strong watch, 59
// and 45 are a watch, 44 is weak.
const char* signal_for(int score) {
    if (score >= 60)
        return signal_words::STRONG_WATCH;
    if (score >= 45)
        return signal_words::WATCH;
    return signal_words::WEAK;
}

// The upper-cased symbol of each row, in frame order.
std::vector<std::string> frame_symbols(const MarketFrame& frame) {
    std::vector<std::string> symbols;
    symbols.reserve(frame.size());
    for (const MarketRow& row : frame)
        symbols.push_back(to_upper_ascii(number_text(record_field(row, fields::SYMBOL))));
    return symbols;
}

MarketFrame enrich_with_symbols(const MarketFrame& frame, const std::vector<std::string>& symbols,
                                const std::unordered_map<std::string, LastSnapshot>& previous,
                                const SavedRanges& week52);

}  // namespace

MarketFrame enrich_market_frame(const MarketFrame& frame,
                                const std::filesystem::path& history_db_path,
                                const std::filesystem::path& week52_path) {
    if (frame.empty())
        return frame;
    const std::vector<std::string> symbols = frame_symbols(frame);
    const auto previous = load_last_snapshots(symbols, history_db_path);
    const SavedRanges week52 = read_saved_range_index(week52_path);
    return enrich_with_symbols(frame, symbols, previous, week52);
}

MarketFrame enrich_market_frame_against(
    const MarketFrame& frame, const std::unordered_map<std::string, LastSnapshot>& previous,
    const SavedRanges& week52) {
    if (frame.empty())
        return frame;
    return enrich_with_symbols(frame, frame_symbols(frame), previous, week52);
}

namespace {

MarketFrame enrich_with_symbols(const MarketFrame& frame, const std::vector<std::string>& symbols,
                                const std::unordered_map<std::string, LastSnapshot>& previous,
                                const SavedRanges& week52) {
    MarketFrame enriched;
    enriched.reserve(frame.size());
    for (std::size_t index = 0; index < frame.size(); ++index) {
        const MarketRow& source = frame[index];
        const std::string& symbol = symbols[index];
        const double current = _number(record_field(source, fields::CURRENT));
        const double change = _number(record_field(source, fields::CHANGE_PCT));
        const double volume = _number(record_field(source, fields::VOLUME));
        const double rank_number = _number(record_field(source, fields::RANK));
        const long long rank =
            rank_number == 0.0 ? static_cast<long long>(index + 1) : truncate_whole(rank_number);

        LastSnapshot last;
        if (auto it = previous.find(symbol); it != previous.end())
            last = it->second;
        const double previous_price = last.current;
        const double previous_volume = last.volume;
        const long long previous_rank = truncate_whole(last.rank);

        const double move =
            previous_price > 0 ? (current - previous_price) / previous_price * 100.0 : 0.0;
        const double volume_change = previous_volume > 0 ? volume - previous_volume : 0.0;
        const double volume_ratio = previous_volume > 0 ? volume / previous_volume : 1.0;
        const long long rank_improvement = previous_rank > 0 ? previous_rank - rank : 0;

        std::string status = status_words::NEW;
        if (previous_price > 0) {
            status = current > previous_price   ? status_words::UP
                     : current < previous_price ? status_words::DOWN
                                                : status_words::FLAT;
        }

        const double high = week52.week52_high(symbol);
        const bool has_high = high > 0;
        const double distance = has_high ? (current - high) / high * 100.0 : 0.0;
        std::string breakout = fields::NO_VALUE;
        if (has_high) {
            if (current >= high) {
                breakout = breakout_words::BREAKOUT;
            } else if (distance >= -3.0) {
                breakout = breakout_words::NEAR;
            }
        }

        const int score = opportunity_score(change, move, volume, volume_ratio, rank_improvement,
                                            status, breakout);

        MarketRow row = source.is_object() ? source : MarketRow::object();
        row[fields::RANK] = rank;
        row[fields::MOVE_PCT] = round_half_even(move, 3);
        row[fields::VOL_CHANGE] = truncate_whole(volume_change);
        row[fields::VOLUME_RATIO] = round_half_even(volume_ratio, 2);
        row[fields::VOLUME_SURGE] = volume_ratio >= 1.25;
        row[fields::RANK_IMPROVEMENT] = rank_improvement;
        row[fields::STATUS] = status;
        if (has_high) {
            row[fields::WEEK52_HIGH] = round_half_even(high, 2);
            row[fields::DISTANCE_PCT] = round_half_even(distance, 2);
        } else {
            row[fields::WEEK52_HIGH] = fields::NO_VALUE;
            row[fields::DISTANCE_PCT] = fields::NO_VALUE;
        }
        row[fields::BREAKOUT] = breakout;
        row[fields::SCORE] = score;
        row[fields::SIGNAL] = signal_for(score);
        enriched.push_back(std::move(row));
    }
    return enriched;
}

}  // namespace
