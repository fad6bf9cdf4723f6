#pragma once
// The Scanner page's rules: its own score and signal of a row, the per-refresh facts its
// filters and panels share, the filters, earlier buy prices near the live price, the KSE-100
// mood, the texts of the side panels and the notifications one refresh gives. Everything here
// is computed from market rows, the rank journeys and the buy prices; nothing draws or writes.

#include "core/fields.h"
#include "storage/portfolio_store.h"
#include "storage/rank_journeys.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dashboard_rules {

// ---- number texts, written the way the page shows them ---------------------------------

// `value` with `decimals` places: grouped(1234.5, 2) -> "1,234.50"; with `with_sign` a "+" in
// front of values that are not negative (grouped(0, 2, true) -> "+0.00"). A value that rounds
// to zero keeps the sign of the value, so -0.001 gives "-0.00".
QString grouped(double value, int decimals, bool with_sign = false);

// The same without thousands separators: fixed(1.25, 2, true) -> "+1.25".
QString fixed(double value, int decimals, bool with_sign = false);

// UTF-8 text of the program's records as a QString.
inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The row's field as trimmed text (a number written out), empty when missing or not a value.
QString field_text(const MarketRow& row, const char* key);

// The row's "Symbol", trimmed and upper-cased.
QString symbol_of(const MarketRow& row);

// ---- score and signal ----------------------------------------------------------------

// What one part of a score measured and the points it gave. The kinds name the parts of both
// rules: the scanner's (the "Score" a market row carries) and the page's own for rows without
// one.
enum class ScoreTermKind {
    change,               // "Change %" above 0
    move,                 // "% Move" since the last stored snapshot above 0
    volume,               // "Volume" of a million or more
    volume_surge,         // volume 1.25 times the last snapshot's or more; measure: the ratio
    rank_since_snapshot,  // places gained since the last stored snapshot
    rank_since_refresh,   // places gained since the previous refresh (the page's rule)
    price_up,             // price above the last snapshot's
    at_high,              // at or above the 52-week high
    near_high,            // within 3% below it
    rounding,             // the scanner's score is whole: what rounding the sum gave or took
    given,                // a score the row carries whose parts it does not
    limit,                // what keeping the score within 0 to 100 took away (or added)
};

struct ScoreTerm {
    ScoreTermKind kind;
    double measure = 0.0;  // the value the term looked at (a percent, a volume, places, a ratio)
    double points = 0.0;
};

// A page score taken apart: the points of the terms add up to `total`, which is page_score.
struct ScoreTerms {
    std::vector<ScoreTerm> terms;  // the terms that gave points, in the rule's order
    double total = 0.0;
    // Whether the score is the row's own "Score" ("Smart Score") rather than the page's rule.
    bool own = false;
};

// The scanner's score before rounding, part by part: the change, the move, the volume, a volume
// surge (a ratio of 1.25 or more), rank places gained and a rising price against the last
// stored snapshot, and the breakout state ("BREAKOUT" or "NEAR", upper case).
std::vector<ScoreTerm> scanner_score_terms(double change, double move, double volume,
                                           double volume_ratio, long long rank_improvement,
                                           bool price_up, std::string_view breakout);

// The page score of `row` part by part. A row with its own non-zero score: that score within 0
// to 100, taken apart by the scanner's rule when the row's own fields give it back, else one
// `given` term. Without one, the page's rule with `movement` (rank places gained).
ScoreTerms score_terms(const MarketRow& row, double movement);

// The page score of a row, 0 to 100: its own non-zero "Score" ("Smart Score"), else the sum of
// the page's terms for change, volume, movement (rank places gained) and breakout state.
// Always score_terms(row, movement).total.
double page_score(const MarketRow& row, double movement);

// The tool tip of a score shown as the whole number `shown`: the score, then one line per term
// with its points, and the rounding to `shown` when the total is not whole.
QString score_tooltip(const ScoreTerms& terms, int shown);
// The row's own "Signal" unless blank, "-" or "--"; else from the score (70 and 45).
QString page_signal(const MarketRow& row, double score);

// Whether an upper-cased breakout state is one of the breakout set.
bool is_breakout_state(const QString& upper);
// Whether an upper-cased breakout state is "BREAKOUT" or "AT HIGH".
bool is_at_or_above_high(const QString& upper);
// "Watch" or "Strong Watch"; "Strong Watch" alone.
bool is_watch_signal(const QString& signal);
bool is_strong_watch(const QString& signal);

// ---- the per-refresh view of a frame -------------------------------------------------

// The values every filter and panel reads, taken from each row once per refresh.
struct RowFacts {
    QString symbol;       // trimmed, upper-cased
    double score = 0.0;   // page score with movement 0
    double change = 0.0;  // "Change %"
    double current = 0.0;
    QString breakout;  // upper-cased "Breakout"
    QString signal;    // page signal of the truncated score
};

struct MarketView {
    std::shared_ptr<const MarketFrame> rows;
    std::vector<RowFacts> facts;          // per row
    QHash<QString, int> index_by_symbol;  // upper-cased symbol -> row (a later one wins)
    std::vector<int> by_score;            // rows best first; equal scores keep frame order
    QSet<QString> top_symbols;            // symbols of the ten best
    int week52_rows = 0;                  // rows with a saved 52-week high
};

// How many rows "top" holds at most.
inline constexpr int TOP_COUNT = 10;

MarketView market_view(std::shared_ptr<const MarketFrame> rows);

// ---- buy zones -----------------------------------------------------------------------

// An earlier buy price near the live price: the level and the signed distance of the live
// price from it, in percent.
struct BuyZoneMatch {
    double level = 0.0;
    double distance = 0.0;
};

// Earlier buy prices per trimmed, upper-cased symbol.
using BuyZoneLevels = QHash<QString, std::vector<double>>;

// The levels of completed trades; blank symbols and prices that are not finite or are 0 or
// less are dropped.
BuyZoneLevels buy_zone_levels(const PreviousBuyZones& zones);

// The earlier buy level of the symbol closest to the live price within ±2%, if any; of two
// equally close the lower level wins.
std::optional<BuyZoneMatch> nearest_buy_zone(const BuyZoneLevels& levels, const QString& symbol,
                                             double current);

// ---- filters -------------------------------------------------------------------------

// Whether row `index` of the frame (-1: no such row) belongs to a filter: "all", "hidden"
// (a rising watch), "top" (the ten best), "breakout", "buy_zone". Unknown filters hold nothing.
bool belongs(const MarketView& market, const BuyZoneLevels& zones, int index,
             const QString& filter);

// The rows of a filter in the order it shows them: "top" best first, the others frame order.
std::vector<int> rows_of_filter(const MarketView& market, const BuyZoneLevels& zones,
                                const QString& filter);

struct BadgeCounts {
    int hidden = 0;
    int top = 0;
    int breakout = 0;
    int buy_zone = 0;
};
BadgeCounts badge_counts(const MarketView& market, const BuyZoneLevels& zones);

// ---- KSE-100 mood --------------------------------------------------------------------

enum class MoodTone { bull, bear, neutral };
struct Mood {
    QString text;  // "STRONG BULLISH" … "STRONG BEARISH"
    MoodTone tone = MoodTone::neutral;
};
// From the index change in percent: ±1 strong, ±0.3 plain, neutral between.
Mood kse_mood(double percent);

// ---- side panels ---------------------------------------------------------------------

// The five-line text of a rising stock with the reasons it stands out.
QString hidden_gem_text(const MarketRow& row, const RankJourneys& journeys);

// The Hidden Gems list: a count line and the first twenty gems, best first, or one line
// saying there are none.
QStringList hidden_gem_lines(const MarketView& market, const RankJourneys& journeys);

// Today's Best Opportunity: the five lines of the best-scored row; none for an empty market.
QStringList best_opportunity_lines(const MarketView& market);

// ---- notifications -------------------------------------------------------------------

struct FeedEntry {
    QString category;
    QString message;
};

// What a refresh tells the feed, in the order the entries go on it (the last one ends on top).
// Without a previous market (or an empty one): the connection entry, the three biggest gainers
// and the best rising watch stocks; otherwise what changed since then (rank climbs, better
// change, added volume, a new breakout state, a new watch signal). Market candidates are
// ranked by priority and at most eight are given. `journeys` already holds this refresh.
std::vector<FeedEntry> market_notifications(const MarketView* previous, const MarketView& current,
                                            const RankJourneys& journeys);

// Stocks that came back within ±2% of an earlier buy: one entry per symbol and level when it
// enters the band; `active` holds the symbol-level keys in the band this refresh, to hand in
// as `announced` next time.
struct BuyZoneScan {
    std::vector<FeedEntry> entries;
    QSet<QString> active;
};
BuyZoneScan buy_zone_notifications(const MarketView& current, const BuyZoneLevels& zones,
                                   const QSet<QString>& announced);

}  // namespace dashboard_rules
