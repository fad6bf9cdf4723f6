#pragma once
// The Volume + Price ranking: which stocks of a refresh are both liquid and rising, their KV
// momentum score, and the time band of the day they are measured in. Pure: the market rows and
// today's intraday timing come in, the ranked rows and the page's texts go out.

#include "analysis/history_scores.h"
#include "core/fields.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Today's intraday timing per upper-case symbol, as get_intraday_time_momentum gives it.
using IntradayTimingMap = std::map<std::string, IntradayTiming>;

// The band key that means "the whole trading day".
inline constexpr const char* ALL_SESSIONS = "All";

struct VolumePriceFilters {
    double min_volume = 1000000.0;
    double min_change = 0.5;  // percent
    std::string band = ALL_SESSIONS;
    std::string query;  // trimmed and upper-cased by the evaluation; empty keeps every symbol
    // For "All": the keys of today's bands that have begun (bands_begun); only their scores are
    // added. None counts every band of the day, as after the close.
    std::optional<std::vector<std::string>> begun_bands;
    // The exchange's session is on (trading_calendar::market_state). While it is not, a row
    // without a window says PEAK_TIME_MARKET_CLOSED, not "Building history": no history is
    // being built until the next open (the page's badge says when it resumes).
    bool market_open = true;
};

// "Peak Time" of a row without a window while the market is closed.
inline constexpr const char* PEAK_TIME_MARKET_CLOSED = "Market closed";

// What one part of the KV score looked at and the points it gave.
enum class KvTermKind { change, volume, volume_ratio, rank, breakout, near_high, band, sessions };
struct KvScoreTerm {
    KvTermKind kind;
    double measure = 0.0;  // the change, volume, ratio, places or band score it looked at
    double points = 0.0;
    // For the band terms: the bands and their scores, in the day's order.
    std::vector<std::pair<std::string, int>> bands;
};

// One stock that passed the filters, with the figures the table shows besides the row's own.
struct VolumePriceRow {
    std::size_t source = 0;   // index of the market row in the evaluated frame
    std::string symbol;       // upper case
    double score_sum = 0.0;   // the unrounded KV score
    int kv_score = 0;         // 0..100, the sum rounded half to even
    std::string peak_time;    // the shown band's label, "Building history" without one
    std::string peak_bucket;  // the selected band key, or the day's peak band key
    long long window_volume = 0;
    double window_price_pct = 0.0;
    int close_score = 0;              // the day's closing band score
    int displayed_session_score = 0;  // the score of the selected band, or the closing one
    // The score parts summed into score_sum, those that gave points, in the rule's order.
    std::vector<KvScoreTerm> terms;
    // Whether the stock has a band to show (a selected band, or a peak band of today); without
    // one the window figures are empty, not zero.
    bool has_window = false;
};

struct VolumePriceResult {
    std::vector<VolumePriceRow> rows;  // highest KV score first, equal scores in market order
    int ready = 0;  // symbols with a measured step in the selected band; 0 for "All"
};

// Filters and scores `frame` against today's timing. Missing or unreadable fields count as 0
// (or "--" for the breakout) and never drop a row on their own.
VolumePriceResult evaluate_volume_price(const MarketFrame& frame, const VolumePriceFilters& filters,
                                        const IntradayTimingMap& intraday);

// A market row's number by the rows' forgiving reader (",", "%" and "+" removed; anything
// unreadable, missing or not finite gives 0). A JSON number is taken as it is.
double market_number(const MarketRow& row, const char* key);

// The KV score parts summed as reals: change, liquidity, volume ratio, rank improvement,
// breakout bonus and a fifth of the band score.
double kv_score_sum(double change, double volume, double volume_ratio, double rank_improvement,
                    const std::string& breakout, double band_score);

// The same parts one by one, those that give points (the band term as one `band` term).
std::vector<KvScoreTerm> kv_score_terms(double change, double volume, double volume_ratio,
                                        double rank_improvement, const std::string& breakout,
                                        double band_score);

// The keys of the bands of a PKT weekday (1 = Monday ... 7 = Sunday) that have begun by
// `minute_of_day` (minutes after PKT midnight), in the day's order; none on a weekend or before
// 09:30.
std::vector<std::string> bands_begun(int pkt_weekday, int minute_of_day);

// The KV score cell's tool tip: the score, then one line per part with its points (in tenths,
// adding up to the score shown, with a rounding line where they do not).
std::string kv_score_tooltip(const VolumePriceRow& row);

// "Closing Momentum", "Session Momentum", "Strong Momentum", "Momentum Watch" or "Positive".
std::string volume_price_signal(const std::string& band, int displayed_session_score, int kv_score);

// The guide line under the badges for a band key; the "All" guide for an unknown key.
std::string band_guide_text(const std::string& band);

// Title of the band score column: "Close Score" for "All" and "Closing", else "{band} Score".
std::string band_score_title(const std::string& band);

// The fourth badge: "{band} data: {ready} stocks", or for "All" "Time data: {n} stocks" /
// "Time data: building" (with the market closed, the closed waiting text instead).
std::string time_data_badge(const std::string& band, int ready, std::size_t intraday_symbols,
                            bool market_open = true);

// What the fourth badge says when a band kept no row. `pkt_weekday` (1 = Monday ... 7 = Sunday)
// is the exchange's weekday, whatever zone the computer is in: on a Friday "Closing" begins at
// 15:30. A band without data while the market is closed waits for the next open, and says so.
std::string band_waiting_text(const std::string& band, int ready, int pkt_weekday,
                              bool market_open = true);
