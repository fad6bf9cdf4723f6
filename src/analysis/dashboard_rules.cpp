/*
 * Turns market rows into what a dashboard shows: scores with their explanation, signals, filters,
 * badge counts, side-panel texts and feed entries. market_view works out each row's facts once per
 * refresh and orders the rows by score; the filters, badges and panels then read that view instead
 * of scoring again. A score comes from the row itself when it has a nonzero one, otherwise from
 * the page rule, and both yield terms that score_tooltip can list. market_notifications compares
 * two successive views, while buy_zone_notifications checks one view against earlier buy prices
 * and the keys already announced. Nothing is kept between calls, so the caller holds the previous
 * view and the announced keys.
 */
#include "dashboard_rules.h"

#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/row_values.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace row_values;

namespace dashboard_rules {

namespace {

// At most this many market candidates reach the feed per refresh.
constexpr std::size_t CANDIDATE_LIMIT = 8;
// The buy-zone band, a hair wider than ±2% so a price exactly 2% away counts despite rounding.
constexpr double BUY_ZONE_BAND = 2.000000001;
// Values the portal gives in hundredths; the tolerance keeps 1.35 - 1.10 (0.2499999…) a 0.25
// improvement.
constexpr double HUNDREDTHS_TOLERANCE = 1e-9;

// Ties of the binary value go to the even digit, like every two-decimal text of the program.
QString digits(double magnitude, int decimals) {
    return QString::fromStdString(format_decimal(magnitude, decimals));
}

// Reads the sign bit, so a small negative that rounds to zero still shows its minus: -0.001 with
// two decimals becomes "-0.00". Callers pass the magnitude to digits separately.
QString sign_of(double value, bool with_sign) {
    if (std::signbit(value))
        return QStringLiteral("-");
    return with_sign ? QStringLiteral("+") : QString();
}

// Trimmed and upper-cased, the form the comparisons with breakout_words need; empty when the row
// has no state.
QString breakout_upper(const MarketRow& row) {
    return field_text(row, fields::BREAKOUT).toUpper();
}

// The upper-cased breakout state, "--" when there is none.
QString breakout_state(const MarketRow& row) {
    const QString text = breakout_upper(row);
    return text.isEmpty() ? QStringLiteral("--") : text;
}

double move_of(const MarketRow& row) {
    return _first_number(row, {fields::MOVE_PCT, "Move %", "Percent Move"});
}

// "AT HIGH" -> "At High".
QString title_case(const QString& text) {
    // Two spaces in a row split into an empty word, which the loop must skip because it has no
    // first letter to change.
    QStringList words = text.toLower().split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

QString journey_of(const RankJourneys& journeys, const QString& symbol, int rank) {
    return q(journeys.journey_text(symbol.toStdString(), rank));
}

// A possible feed entry waiting for the ranking in market_notifications. The two keys are made
// once here, so the sort does not convert text at each comparison.
struct Candidate {
    double priority = 0.0;
    QString category;
    QString message;
    // UTF-8 orders like code points, which is how ties are broken.
    std::string category_key;
    std::string message_key;
};

Candidate candidate(double priority, const QString& category, const QString& message) {
    return {priority, category, message, category.toStdString(), message.toStdString()};
}

// Names a symbol and level pair in ten-thousandths, so "ABC" at 12.5 gives "ABC|125000". The
// current price is left out on purpose of identity: a price moving inside the band keeps the same
// key and is not announced twice.
QString buy_zone_key(const QString& symbol, double level) {
    return symbol + QLatin1Char('|') + QString::number(std::llround(level * 10000.0));
}

// The entries of the first refresh of a run: the connection, the leaders, the watch stocks.
void first_refresh(const MarketFrame& rows, std::vector<FeedEntry>& entries,
                   std::vector<Candidate>& candidates) {
    // Goes straight into the entries, as the leaders below do, so neither competes for the
    // candidate limit. Being first, it ends up beneath the others in the feed.
    entries.push_back(
        {QStringLiteral("SYSTEM"),
         QStringLiteral("Market connected • monitoring %1 PSX symbols").arg(rows.size())});

    // Sorts row indices and leaves the shared frame untouched. The stable sort keeps frame order
    // among equal changes.
    std::vector<int> by_change(rows.size());
    std::iota(by_change.begin(), by_change.end(), 0);
    std::stable_sort(by_change.begin(), by_change.end(), [&](int a, int b) {
        return _num(rows[a], fields::CHANGE_PCT) > _num(rows[b], fields::CHANGE_PCT);
    });
    const int leaders = static_cast<int>(std::min<std::size_t>(3, rows.size()));
    // From the third leader to the first, so the biggest gainer ends on top.
    for (int i = leaders - 1; i >= 0; --i) {
        const MarketRow& row = rows[by_change[i]];
        const double change = _num(row, fields::CHANGE_PCT);
        // On a day with fewer than three gainers the list of leaders is simply shorter; unchanged
        // and falling rows are never called leaders.
        if (change <= 0)
            continue;
        entries.push_back({QStringLiteral("MOMENTUM"),
                           QStringLiteral("%1 opened among leaders at %2% • Vol %3")
                               .arg(field_text(row, fields::SYMBOL), fixed(change, 2, true),
                                    q(_format_volume(_field(row, fields::VOLUME))))});
    }

    for (const MarketRow& row : rows) {
        const QString signal = field_text(row, fields::SIGNAL);
        if (!is_watch_signal(signal) || _num(row, fields::CHANGE_PCT) <= 0)
            continue;
        // The priority keeps the fraction while the text drops it: a score of 62.7 ranks at 142.7
        // and reads "Score 62".
        const double score = _first_number(row, {fields::SCORE, "Smart Score"});
        candidates.push_back(candidate(80 + score, QStringLiteral("HIDDEN"),
                                       QStringLiteral("◆ %1 %2 • Score %3")
                                           .arg(field_text(row, fields::SYMBOL), signal)
                                           .arg(static_cast<long long>(std::trunc(score)))));
    }
}

// What changed for each symbol that was in the previous refresh too.
void changes(const MarketView& previous, const MarketFrame& rows, const RankJourneys& journeys,
             std::vector<Candidate>& candidates) {
    // Walks the new rows only, so a symbol that left the market watch produces no entry. One
    // symbol can add several candidates, one for each rule below that holds.
    for (const MarketRow& row : rows) {
        const QString symbol = symbol_of(row);
        const auto found = previous.index_by_symbol.constFind(symbol);
        if (found == previous.index_by_symbol.constEnd())
            continue;  // new to the market watch
        // The index is a position in the previous frame, so the view's rows and index must come
        // from the same market_view call.
        const MarketRow& old = (*previous.rows)[*found];

        const int old_rank = _rank_value(old, 0);
        const int new_rank = _rank_value(row, 0);
        const double new_change = _num(row, fields::CHANGE_PCT);
        // An unreadable rank reads as 0 and is no position: it must not look like a climb to
        // the top.
        if (old_rank > 0 && new_rank > 0 && old_rank - new_rank >= 2) {
            // A smaller rank is better, so the gain is old minus new: 12 to 7 is a gain of 5 and a
            // priority of 75. The gain is not capped, so a climb of 31 places reaches 101 and
            // ranks above a breakout's 100.
            const int gain = old_rank - new_rank;
            candidates.push_back(candidate(
                70 + gain, QStringLiteral("RANK"),
                QStringLiteral("▲ %1 rank improved %2→%3 (+%4)\nJourney: %5 • Change %6%")
                    .arg(symbol)
                    .arg(old_rank)
                    .arg(new_rank)
                    .arg(gain)
                    .arg(journey_of(journeys, symbol, new_rank), fixed(new_change, 2, true))));
        }

        const double old_change = _num(old, fields::CHANGE_PCT);
        // Measured in percentage points between the two daily changes, not as a percentage of the
        // price: +1.10% to +1.35% is 0.25 and gives a priority of 55.25.
        const double improvement = new_change - old_change;
        if (improvement >= 0.25 - HUNDREDTHS_TOLERANCE) {
            candidates.push_back(candidate(
                55 + improvement, QStringLiteral("PRICE"),
                QStringLiteral("↗ %1 improved %2%→%3%")
                    .arg(symbol, fixed(old_change, 2, true), fixed(new_change, 2, true))));
        }

        const double old_volume = _num(old, fields::VOLUME);
        const double new_volume = _num(row, fields::VOLUME);
        // An old volume of 0 is no baseline and gives no entry. Adding 2,500,000 gives priority
        // 45, and the bonus stops at 20 once 10,000,000 were added, so volume news never exceeds
        // 60.
        const double added = new_volume - old_volume;
        if (old_volume > 0 && added >= 100'000) {
            candidates.push_back(
                candidate(40 + std::min(20.0, added / 500'000.0), QStringLiteral("VOLUME"),
                          QStringLiteral("▥ %1 volume +%2 • Total %3")
                              .arg(symbol, grouped(added, 0), grouped(new_volume, 0))));
        }

        // Compared with the old state, so a symbol that stays in a state is reported once, on
        // entering it. A change from one word of the set to another counts as a new entry.
        const QString new_breakout = breakout_state(row);
        if (is_breakout_state(new_breakout) && new_breakout != breakout_state(old)) {
            candidates.push_back(
                candidate(100, QStringLiteral("BREAKOUT"),
                          QStringLiteral("⚡ %1 entered %2 at %3")
                              .arg(symbol, new_breakout, grouped(_num(row, fields::CURRENT), 2))));
        }

        // Uses the row's own signal field, not the one page_signal derives from the score, so a
        // row without a signal of its own never triggers this entry.
        const QString new_signal = field_text(row, fields::SIGNAL);
        if (is_watch_signal(new_signal) && new_signal != field_text(old, fields::SIGNAL) &&
            new_change > 0) {
            candidates.push_back(
                candidate(90, QStringLiteral("HIDDEN"), hidden_gem_text(row, journeys)));
        }
    }
}

}  // namespace

// ---- number texts --------------------------------------------------------------------

QString grouped(double value, int decimals, bool with_sign) {
    if (!std::isfinite(value))
        return QString::number(value);
    // Commas go in from the right so that positions further left stay valid: 1234567.89 gets one
    // at 4, then at 1, giving "1,234,567.89". The sign is added last; with it in the text, -123
    // would count as four characters and become "-,123".
    QString text = digits(std::fabs(value), decimals);
    const int point = text.indexOf(QLatin1Char('.'));
    const int end = point < 0 ? text.size() : point;
    for (int at = end - 3; at > 0; at -= 3)
        text.insert(at, QLatin1Char(','));
    return sign_of(value, with_sign) + text;
}

// The same rounding and sign rule as grouped, without the thousands separators; NaN and infinity
// likewise come out as Qt writes them.
QString fixed(double value, int decimals, bool with_sign) {
    if (!std::isfinite(value))
        return QString::number(value);
    return sign_of(value, with_sign) + digits(std::fabs(value), decimals);
}

// Trimmed so that padded text still equals the signal and status words it is compared with. The
// case is kept; callers that need upper case convert it themselves.
QString field_text(const MarketRow& row, const char* key) {
    return q(number_text(_field(row, key))).trimmed();
}

// The common form for looking up a symbol. The view's index and the buy zone levels both use
// trimmed upper case, and a lookup with any other form would miss.
QString symbol_of(const MarketRow& row) {
    return field_text(row, fields::SYMBOL).toUpper();
}

// ---- score and signal ----------------------------------------------------------------

namespace {

// Appends the term and raises the total together, so that the listed points always account for the
// total.
void add_term(ScoreTerms& out, ScoreTermKind kind, double measure, double points) {
    out.terms.push_back({kind, measure, points});
    out.total += points;
}

// Brings the total within 0 to 100 and says what that took.
void limit_total(ScoreTerms& out) {
    const double limited = std::clamp(out.total, 0.0, 100.0);
    if (limited == out.total)
        return;
    // The correction becomes a term of its own: a total of 110 adds -10 and ends at 100, while a
    // given score of -5 adds +5 and ends at 0.
    out.terms.push_back({ScoreTermKind::limit, out.total, limited - out.total});
    out.total = limited;
}

// The page's own rule for a row without a score. Summed in the rule's order, so the total is
// the same number however often it is taken apart.
ScoreTerms page_rule_terms(const MarketRow& row, double movement) {
    ScoreTerms out;
    // Room for four scoring terms and a possible limit. A change of 4%, a volume of 2,000,000 and
    // a state near the high give 12 + 8.4 + 18 = 38.4 when there is no movement.
    out.terms.reserve(5);
    const double change = _num(row, fields::CHANGE_PCT);
    if (change > 0)
        add_term(out, ScoreTermKind::change, change, std::min(30.0, 3.0 * change));
    const double volume = _num(row, fields::VOLUME);
    // Below a million there are no points at all; at the threshold the term starts at 8.2 and
    // reaches its cap of 25 at 85,000,000.
    if (volume >= 1'000'000) {
        add_term(out, ScoreTermKind::volume, volume, std::min(25.0, 8.0 + volume / 5'000'000.0));
    }
    // Three points a place, capped from the ninth place on. market_view passes 0, so the scores it
    // stores never contain this term.
    if (movement > 0) {
        add_term(out, ScoreTermKind::rank_since_refresh, movement, std::min(25.0, 3.0 * movement));
    }
    const QString breakout = breakout_upper(row);
    // The two states exclude each other, so at most one of the terms is added. Here AT_HIGH earns
    // the same 30 points as BREAKOUT, whereas scanner_score_terms gives them for BREAKOUT only.
    if (is_at_or_above_high(breakout)) {
        add_term(out, ScoreTermKind::at_high, 0.0, 30.0);
    } else if (breakout == QLatin1String(breakout_words::NEAR)) {
        add_term(out, ScoreTermKind::near_high, 0.0, 18.0);
    }
    limit_total(out);
    return out;
}

// A result of 0 is taken as "no own score" by score_terms and page_score, which then use the page
// rule, so a stored score of exactly 0 is scored anew.
double own_score_of(const MarketRow& row) {
    return _first_number(row, {fields::SCORE, "Smart Score"});
}

// The row's own score taken apart by the scanner's rule from the fields the scanner wrote next
// to it. The move and the volume ratio are kept rounded, so the sum can differ from the
// scanner's by a few hundredths; the explanation holds only when it rounds to the same whole
// score. Nothing when it does not (a score from elsewhere, or fields changed since).
std::optional<std::vector<ScoreTerm>> scanner_explanation(const MarketRow& row, double own) {
    if (_num(row, fields::SCORE) != own)
        return std::nullopt;  // a "Smart Score"
    double ratio = _num(row, fields::VOLUME_RATIO);
    const nlohmann::ordered_json& surge = _field(row, fields::VOLUME_SURGE);
    // The surge flag was decided on the unrounded ratio; it overrules the rounded one.
    if (surge.is_boolean() && !surge.get<bool>())
        ratio = std::min(ratio, 1.0);
    // Bounded before the conversion, because converting a double outside the range of long long is
    // undefined behaviour.
    const double improvement = _num(row, fields::RANK_IMPROVEMENT);
    const bool price_up = field_text(row, fields::STATUS) == QLatin1String(status_words::UP);
    // Held in a named variable because the string_view passed below points into its bytes, which
    // must live until the call returns. The returned terms hold only kinds and numbers, so nothing
    // refers to it afterwards.
    const QByteArray breakout = breakout_upper(row).toLatin1();
    std::vector<ScoreTerm> terms = scanner_score_terms(
        _num(row, fields::CHANGE_PCT), _num(row, fields::MOVE_PCT), _num(row, fields::VOLUME),
        ratio, static_cast<long long>(std::clamp(std::trunc(improvement), -1e15, 1e15)), price_up,
        std::string_view(breakout.constData(), static_cast<std::size_t>(breakout.size())));
    double sum = 0.0;
    for (const ScoreTerm& term : terms)
        sum += term.points;
    // Rounding comes before the limit, and own must equal the result exactly. A sum of 107.3
    // becomes 107 and then 100, so an own score of 100 is accepted with the extra terms -0.3 and
    // -7; an own score with a fraction can never match.
    const double whole = round_half_even(sum);
    if (std::clamp(whole, 0.0, 100.0) != own)
        return std::nullopt;
    if (whole != sum)
        terms.push_back({ScoreTermKind::rounding, sum, whole - sum});
    if (own != whole)
        terms.push_back({ScoreTermKind::limit, whole, own - whole});
    return terms;
}

// With explain false only the total is filled in. It equals the total of the explained form: an
// accepted explanation implies a score already within 0 to 100, and the fallback applies the same
// limits.
ScoreTerms own_score_terms(const MarketRow& row, double own, bool explain) {
    ScoreTerms out;
    out.own = true;
    if (!explain) {
        out.total = std::clamp(own, 0.0, 100.0);
        return out;
    }
    if (auto terms = scanner_explanation(row, own)) {
        out.terms = std::move(*terms);
        out.total = own;
        return out;
    }
    // Reached when the parts do not rebuild the score. This term must stay first, since
    // score_tooltip looks at the front term to choose its heading.
    add_term(out, ScoreTermKind::given, own, own);
    limit_total(out);
    return out;
}

// Points in tenths, as a tool tip shows them.
long long tenths_of(double points) {
    // The clamp keeps the product within the range llround can return, and a non-finite value
    // counts as 0 so that it cannot spoil the sum in the tool tip.
    return std::isfinite(points) ? std::llround(std::clamp(points, -1e6, 1e6) * 10.0) : 0;
}

// Tenths written with one decimal, none when whole: 180 -> "18", 84 -> "8.4", -4 -> "-0.4".
QString tenths_text(long long tenths) {
    // The sign is set aside before dividing, because -4 / 10 is 0 in integer arithmetic and the
    // minus would be lost.
    const long long size = tenths < 0 ? -tenths : tenths;
    QString text = QString::number(size / 10);
    if (size % 10 != 0)
        text += QLatin1Char('.') + QString::number(size % 10);
    return tenths < 0 ? QLatin1Char('-') + text : text;
}

QString term_label(const ScoreTerm& term) {
    const auto places = [&] {
        return QString::number(static_cast<long long>(std::trunc(term.measure)));
    };
    // No default case, so a compiler can warn when a new kind has no label. The empty return after
    // the switch covers values outside the enumeration.
    switch (term.kind) {
        case ScoreTermKind::change:
            return QStringLiteral("Change %1%").arg(fixed(term.measure, 2, true));
        case ScoreTermKind::move:
            return QStringLiteral("Move since the last snapshot %1%")
                .arg(fixed(term.measure, 2, true));
        case ScoreTermKind::volume:
            return QStringLiteral("Volume %1").arg(grouped(term.measure, 0));
        case ScoreTermKind::volume_surge:
            return QStringLiteral("Volume %1× the last snapshot's").arg(fixed(term.measure, 2));
        case ScoreTermKind::rank_since_snapshot:
            return QStringLiteral("Rank up %1 since the last snapshot").arg(places());
        case ScoreTermKind::rank_since_refresh:
            return QStringLiteral("Rank up %1 since the last refresh").arg(places());
        case ScoreTermKind::price_up:
            return QStringLiteral("Price up since the last snapshot");
        case ScoreTermKind::at_high:
            return QStringLiteral("At or above the 52-week high");
        case ScoreTermKind::near_high:
            return QStringLiteral("Within 3% below the 52-week high");
        case ScoreTermKind::rounding:
            return QStringLiteral("Rounded to a whole number");
        case ScoreTermKind::given:
            return QStringLiteral("Score read with the market (its parts are not in the row)");
        case ScoreTermKind::limit:
            return QStringLiteral("Kept within 0–100");
    }
    return {};
}

}  // namespace

// The scanner's scoring rule, one term for each condition met, in a fixed order that also fixes
// the floating-point sum. The terms can add up to 130; rounding and limiting are left to the
// caller, as scanner_explanation does.
std::vector<ScoreTerm> scanner_score_terms(double change, double move, double volume,
                                           double volume_ratio, long long rank_improvement,
                                           bool price_up, std::string_view breakout) {
    std::vector<ScoreTerm> terms;
    // Seven terms at most from here, plus the rounding and limit terms scanner_explanation may
    // append.
    terms.reserve(9);
    auto add = [&](ScoreTermKind kind, double measure, double points) {
        terms.push_back({kind, measure, points});
    };
    if (change > 0)
        add(ScoreTermKind::change, change, std::min(25.0, change * 2.5));
    if (move > 0)
        add(ScoreTermKind::move, move, std::min(18.0, move * 4.0));
    // The logarithm makes this nearly a step: 1,000,000 gives 6 + 6 * 1.7 = 16.2 points, and the
    // cap of 18 is reached between 11 and 12 million.
    if (volume >= 1000000) {
        add(ScoreTermKind::volume, volume,
            std::min(18.0, 6.0 + std::log10(std::max(volume, 1.0)) * 1.7));
    }
    // Counts the excess over 1.0, so the term starts at 4.5 points for a ratio of 1.25 and reaches
    // its cap when the volume has doubled.
    if (volume_ratio >= 1.25) {
        add(ScoreTermKind::volume_surge, volume_ratio, std::min(18.0, (volume_ratio - 1.0) * 18.0));
    }
    // One and a half points a place; ten places give 15 and the cap of 16 applies from the
    // eleventh.
    if (rank_improvement > 0) {
        add(ScoreTermKind::rank_since_snapshot, static_cast<double>(rank_improvement),
            std::min(16.0, static_cast<double>(rank_improvement) * 1.5));
    }
    if (price_up)
        add(ScoreTermKind::price_up, 0.0, 5.0);
    if (breakout == breakout_words::BREAKOUT) {
        add(ScoreTermKind::at_high, 0.0, 30.0);
    } else if (breakout == breakout_words::NEAR) {
        add(ScoreTermKind::near_high, 0.0, 18.0);
    }
    return terms;
}

// A nonzero score in the row wins over the page rule, and movement is ignored then. The total must
// stay equal to that of page_score for the same arguments, or the tool tip would explain a
// different number from the one used for sorting.
ScoreTerms score_terms(const MarketRow& row, double movement) {
    const double own = own_score_of(row);
    if (own != 0.0)
        return own_score_terms(row, own, true);
    return page_rule_terms(row, movement);
}

double page_score(const MarketRow& row, double movement) {
    // The same terms without taking an own score apart: this runs for every row of every
    // refresh, the explanation only for the rows the table shows.
    const double own = own_score_of(row);
    if (own != 0.0)
        return own_score_terms(row, own, false).total;
    return page_rule_terms(row, movement).total;
}

QString score_tooltip(const ScoreTerms& score, int shown) {
    QStringList lines;
    if (score.own) {
        const bool given = !score.terms.empty() && score.terms.front().kind == ScoreTermKind::given;
        lines << (given ? QStringLiteral("Score %1").arg(shown)
                        : QStringLiteral("Score %1, the scanner's points:").arg(shown));
    } else {
        lines << QStringLiteral("Score %1, the page's points (the row has no score):").arg(shown);
    }
    // The points as shown add up to the score shown: the rounding line takes up what rounding
    // the sum and each term's tenths left over.
    long long shown_sum = 0;
    for (const ScoreTerm& term : score.terms) {
        // The stored rounding term is skipped because the remainder is worked out again below from
        // the tenths actually shown, which also covers the rounding of each line.
        if (term.kind == ScoreTermKind::rounding)
            continue;
        const long long tenths = tenths_of(term.points);
        shown_sum += tenths;
        lines << QStringLiteral("%1 → %2").arg(term_label(term), tenths_text(tenths));
    }
    if (score.terms.empty())
        lines << QStringLiteral("No term gave points");
    // Done in whole tenths to stay exact. Terms of 12, 8.4 and 18 with a shown score of 38 give
    // 380 - 384 = -4, so the last line reads "-0.4".
    const long long rest = 10LL * shown - shown_sum;
    if (rest != 0) {
        lines << QStringLiteral("%1 → %2").arg(term_label({ScoreTermKind::rounding}),
                                               tenths_text(rest));
    }
    return lines.join(QLatin1Char('\n'));
}

// A signal in the row wins whatever the score; an empty text, "-" and "--" count as none. The
// score thresholds of 70 and 45 are inclusive.
QString page_signal(const MarketRow& row, double score) {
    const QString own = field_text(row, fields::SIGNAL);
    if (!own.isEmpty() && own != QLatin1String("-") && own != QLatin1String("--"))
        return own;
    if (score >= 70)
        return QString::fromLatin1(signal_words::STRONG_WATCH);
    if (score >= 45)
        return QString::fromLatin1(signal_words::WATCH);
    return QString::fromLatin1(signal_words::WEAK);
}

// Compared without a copy: these run for every row of every refresh.
bool is_breakout_state(const QString& upper) {
    // The comparison is case-sensitive, so the text must be upper-cased already, as breakout_upper
    // delivers it.
    for (const char* word : breakout_words::BREAKOUT_SET) {
        if (upper == QLatin1String(word))
            return true;
    }
    return false;
}

bool is_at_or_above_high(const QString& upper) {
    return upper == QLatin1String(breakout_words::BREAKOUT) ||
           upper == QLatin1String(breakout_words::AT_HIGH);
}

bool is_strong_watch(const QString& signal) {
    return signal == QLatin1String(signal_words::STRONG_WATCH);
}

// Includes the strong signal, so callers need not test both. The match is exact, and a signal in
// another case does not count.
bool is_watch_signal(const QString& signal) {
    return signal == QLatin1String(signal_words::WATCH) || is_strong_watch(signal);
}

// ---- the per-refresh view ------------------------------------------------------------

MarketView market_view(std::shared_ptr<const MarketFrame> rows) {
    MarketView market;
    market.rows = std::move(rows);
    // The frame is dereferenced at once, so rows must not be null. The view shares ownership of
    // it, which lets a previous view be read after a newer frame has replaced it.
    const MarketFrame& frame = *market.rows;
    const int count = static_cast<int>(frame.size());
    market.index_by_symbol.reserve(count);
    market.facts.reserve(count);
    // One facts entry is added for each row in frame order, so an index is valid for both facts
    // and rows; by_score and index_by_symbol rely on that.
    for (int i = 0; i < count; ++i) {
        const MarketRow& row = frame[i];
        RowFacts facts;
        facts.symbol = symbol_of(row);
        facts.score = page_score(row, 0);
        facts.change = _num(row, fields::CHANGE_PCT);
        facts.current = _num(row, fields::CURRENT);
        facts.breakout = breakout_upper(row);
        // Judged on the score without its fraction, so the signal agrees with the whole number
        // shown: 69.9 counts as 69 and gives the watch signal, not the strong one.
        facts.signal = page_signal(row, std::trunc(facts.score));
        if (_num(row, fields::WEEK52_HIGH) > 0)
            ++market.week52_rows;
        // insert replaces an existing entry, so if a symbol occurs twice the index leads to its
        // last row.
        market.index_by_symbol.insert(facts.symbol, i);
        market.facts.push_back(std::move(facts));
    }
    market.by_score.resize(count);
    std::iota(market.by_score.begin(), market.by_score.end(), 0);
    // The stable sort keeps frame order among equal scores, so the order, and with it the top
    // group, does not jump between refreshes of the same data.
    std::stable_sort(market.by_score.begin(), market.by_score.end(),
                     [&](int a, int b) { return market.facts[a].score > market.facts[b].score; });
    // The smaller of the two limits keeps the loop inside by_score when the market has fewer than
    // TOP_COUNT rows.
    for (int i = 0; i < std::min(TOP_COUNT, count); ++i) {
        market.top_symbols.insert(market.facts[market.by_score[i]].symbol);
    }
    return market;
}

// ---- buy zones -----------------------------------------------------------------------

BuyZoneLevels buy_zone_levels(const PreviousBuyZones& zones) {
    BuyZoneLevels levels;
    for (const BuyZone& zone : zones) {
        const QString symbol = q(zone.symbol).trimmed().toUpper();
        if (symbol.isEmpty())
            continue;
        // Zones of the same symbol gather in one list, unsorted and with duplicates kept. The
        // entry is created before the prices are checked, so a symbol may have an empty list, in
        // which nearest_buy_zone finds nothing.
        std::vector<double>& prices = levels[symbol];
        for (double price : zone.prices) {
            if (std::isfinite(price) && price > 0)
                prices.push_back(price);
        }
    }
    return levels;
}

std::optional<BuyZoneMatch> nearest_buy_zone(const BuyZoneLevels& levels, const QString& symbol,
                                             double current) {
    // Written as a negation so that NaN is rejected along with zero and negative prices.
    if (!(current > 0))
        return std::nullopt;
    const auto found = levels.constFind(symbol.toUpper());
    if (found == levels.constEnd())
        return std::nullopt;
    std::optional<BuyZoneMatch> best;
    for (double level : *found) {
        if (!(level > 0))
            continue;
        // Relative to the level, not to the current price, and positive when the price is above
        // it. With a level of 50, a price of 51 is +2% and inside the band, while 51.10 is +2.2%
        // and outside.
        const double distance = (current - level) / level * 100.0;
        if (std::fabs(distance) > BUY_ZONE_BAND)
            continue;
        // The nearest level wins and an equal distance goes to the lower one. The result thus does
        // not depend on the order of the list, which keeps the announcement key built from it
        // stable.
        const bool better =
            !best || std::fabs(distance) < std::fabs(best->distance) ||
            (std::fabs(distance) == std::fabs(best->distance) &&
             (level < best->level || (level == best->level && distance < best->distance)));
        if (better)
            best = BuyZoneMatch{level, distance};
    }
    return best;
}

// ---- filters -------------------------------------------------------------------------

bool belongs(const MarketView& market, const BuyZoneLevels& zones, int index,
             const QString& filter) {
    // Answered before the index is checked, so "all" accepts any index. The other filters reject
    // an index outside the facts, and an unknown filter name matches nothing.
    if (filter == QLatin1String("all"))
        return true;
    if (index < 0 || static_cast<std::size_t>(index) >= market.facts.size())
        return false;
    const RowFacts& row = market.facts[index];
    if (filter == QLatin1String("hidden"))
        return is_watch_signal(row.signal) && row.change > 0;
    // Looked up by symbol, so membership follows the name and not the row's position in by_score.
    if (filter == QLatin1String("top"))
        return market.top_symbols.contains(row.symbol);
    if (filter == QLatin1String("breakout"))
        return is_breakout_state(row.breakout);
    if (filter == QLatin1String("buy_zone")) {
        return nearest_buy_zone(zones, row.symbol, row.current).has_value();
    }
    return false;
}

std::vector<int> rows_of_filter(const MarketView& market, const BuyZoneLevels& zones,
                                const QString& filter) {
    std::vector<int> rows;
    if (!market.rows)
        return rows;
    const int count = static_cast<int>(market.rows->size());
    // Taken straight from by_score, so this filter returns its rows best first, while the others
    // return them in frame order.
    if (filter == QLatin1String("top")) {
        rows.assign(market.by_score.begin(), market.by_score.begin() + std::min(TOP_COUNT, count));
        return rows;
    }
    for (int i = 0; i < count; ++i) {
        if (belongs(market, zones, i, filter))
            rows.push_back(i);
    }
    return rows;
}

BadgeCounts badge_counts(const MarketView& market, const BuyZoneLevels& zones) {
    // The groups overlap: one row may count for several badges, so the counts need not add up to
    // the number of rows. The top count needs no test per row because it depends only on the
    // market's size.
    BadgeCounts counts;
    const int count = market.rows ? static_cast<int>(market.rows->size()) : 0;
    for (int i = 0; i < count; ++i) {
        if (belongs(market, zones, i, QStringLiteral("hidden")))
            ++counts.hidden;
        if (belongs(market, zones, i, QStringLiteral("breakout")))
            ++counts.breakout;
        if (belongs(market, zones, i, QStringLiteral("buy_zone")))
            ++counts.buy_zone;
    }
    counts.top = std::min(TOP_COUNT, count);
    return counts;
}

// ---- KSE-100 mood --------------------------------------------------------------------

Mood kse_mood(double percent) {
    // The stronger limit is tested before the weaker one on each side; the other way round, 1.4
    // would stop at "BULLISH". The limits are inclusive, and NaN fails each comparison and ends as
    // neutral.
    if (percent >= 1.0)
        return {QStringLiteral("STRONG BULLISH"), MoodTone::bull};
    if (percent >= 0.3)
        return {QStringLiteral("BULLISH"), MoodTone::bull};
    if (percent <= -1.0)
        return {QStringLiteral("STRONG BEARISH"), MoodTone::bear};
    if (percent <= -0.3)
        return {QStringLiteral("BEARISH"), MoodTone::bear};
    return {QStringLiteral("NEUTRAL"), MoodTone::neutral};
}

// ---- side panels ---------------------------------------------------------------------

QString hidden_gem_text(const MarketRow& row, const RankJourneys& journeys) {
    QString symbol = symbol_of(row);
    if (symbol.isEmpty())
        symbol = QStringLiteral("--");
    const int rank = _rank_value(row, 0);
    // Cut to a whole number before page_signal sees it, the same rule as in market_view, so this
    // text and the stored facts name the same signal.
    const int score = static_cast<int>(std::trunc(page_score(row, 0)));
    const QString signal = page_signal(row, score);
    const double move = move_of(row);
    const double volume_change = _num(row, fields::VOL_CHANGE);
    const double price = _num(row, fields::CURRENT);
    const QString high = q(_display(_field(row, fields::WEEK52_HIGH)));
    const double distance = _num(row, fields::DISTANCE_PCT);
    const QString breakout = breakout_state(row);

    QStringList reasons;
    const auto& histories = journeys.histories();
    const auto journey = histories.find(symbol.toStdString());
    // Compares the first and last ranks of the history, and a smaller rank is better: 14, 20, 9
    // counts as improving, 9, 14, 9 does not. A single entry shows no direction.
    if (journey != histories.end() && journey->second.size() >= 2 &&
        journey->second.back() < journey->second.front()) {
        reasons << QStringLiteral("Rank Improving");
    }
    // Each reason stands on its own and is listed in this order. When none applies, the "Why" line
    // falls back to the momentum text, so it is never left blank.
    if (volume_change > 0)
        reasons << QStringLiteral("Volume Surge");
    if (_num(row, fields::CHANGE_PCT) > 0)
        reasons << QStringLiteral("Positive Change");
    if (is_breakout_state(breakout))
        reasons << title_case(breakout);

    return QStringList{
        QStringLiteral("★ %1 | Score %2 • %3").arg(symbol).arg(score).arg(signal),
        QStringLiteral("Rank: %1 | % Move: %2%")
            .arg(journey_of(journeys, symbol, rank), fixed(move, 2, true)),
        QStringLiteral("Vol: %1 | Price: %2")
            .arg(grouped(volume_change, 0, true), grouped(price, 2)),
        QStringLiteral("52W: %1 | %2% | %3").arg(high, fixed(distance, 2, true), breakout),
        QStringLiteral("Why: ") + (reasons.isEmpty() ? QStringLiteral("Momentum score confirmation")
                                                     : reasons.join(QStringLiteral(" + "))),
    }
        .join(QLatin1Char('\n'));
}

QStringList hidden_gem_lines(const MarketView& market, const RankJourneys& journeys) {
    QStringList gems;
    int found = 0;
    int strong = 0;
    for (int i : market.by_score) {
        // Chosen by score and a positive change, not by signal. The score is compared with its
        // fraction, so 44.9 is left out.
        const RowFacts& facts = market.facts[i];
        if (facts.score < 45 || facts.change <= 0)
            continue;
        ++found;
        if (is_strong_watch(facts.signal))
            ++strong;
        // Only the first 20 get a text, and as by_score runs from the best down these are the
        // highest scores. The loop goes on because the heading counts every match.
        if (gems.size() < 20)
            gems << hidden_gem_text((*market.rows)[i], journeys);
    }
    if (found > 0) {
        // Put in front at the end, once the counts are known. Watch is what remains after the
        // strong ones, whatever signal those rows carry.
        gems.prepend(QStringLiteral("%1 Hidden Gems Found\nStrong: %2 | Watch: %3")
                         .arg(found)
                         .arg(strong)
                         .arg(found - strong));
    } else {
        gems << QStringLiteral("No strong hidden gems in the current scan");
    }
    return gems;
}

QStringList best_opportunity_lines(const MarketView& market) {
    if (market.by_score.empty() || !market.rows)
        return {};
    // The highest score in the market, with no minimum: a weak market still has a best row. Among
    // equal scores it is the one that comes first in the frame.
    const int index = market.by_score.front();
    const MarketRow& best = (*market.rows)[index];
    const RowFacts& facts = market.facts[index];
    const int score = static_cast<int>(std::trunc(facts.score));
    // Read from the row again because the stored fact is upper-cased, and this line shows the
    // state as the row spells it.
    QString breakout = field_text(best, fields::BREAKOUT);
    if (breakout.isEmpty())
        breakout = QStringLiteral("--");
    return {
        QStringLiteral("%1  •  %2").arg(q(_display(_field(best, fields::SYMBOL))), facts.signal),
        QStringLiteral("Score: %1").arg(score),
        QStringLiteral("Change: %1%").arg(fixed(facts.change, 2, true)),
        QStringLiteral("Volume: %1").arg(q(_format_volume(_field(best, fields::VOLUME)))),
        QStringLiteral("Breakout: %1").arg(breakout)};
}

// ---- notifications -------------------------------------------------------------------

std::vector<FeedEntry> market_notifications(const MarketView* previous, const MarketView& current,
                                            const RankJourneys& journeys) {
    const MarketFrame& rows = *current.rows;
    std::vector<FeedEntry> entries;
    std::vector<Candidate> candidates;
    // A previous view without rows is treated like none, so a market that was empty before gets
    // the opening entries rather than a comparison that finds nothing.
    if (previous == nullptr || !previous->rows || previous->rows->empty()) {
        first_refresh(rows, entries, candidates);
    } else {
        changes(*previous, rows, journeys, candidates);
    }

    // Ties are settled by category and then by message, both descending, so which candidates
    // survive the cut does not depend on the order of the rows.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.priority != b.priority)
                             return a.priority > b.priority;
                         if (a.category_key != b.category_key)
                             return a.category_key > b.category_key;
                         return a.message_key > b.message_key;
                     });
    // Cut only after sorting, so the lowest priorities are dropped. The entries a first refresh
    // adds directly are outside this limit, so it can return up to 1 + 3 + 8 = 12.
    if (candidates.size() > CANDIDATE_LIMIT)
        candidates.resize(CANDIDATE_LIMIT);
    // The eighth first, so the highest priority ends on top of the feed.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        entries.push_back({std::move(it->category), std::move(it->message)});
    }
    return entries;
}

BuyZoneScan buy_zone_notifications(const MarketView& current, const BuyZoneLevels& zones,
                                   const QSet<QString>& announced) {
    BuyZoneScan scan;
    for (const MarketRow& row : *current.rows) {
        const QString symbol = symbol_of(row);
        const double price = _num(row, fields::CURRENT);
        const auto zone = nearest_buy_zone(zones, symbol, price);
        if (!zone)
            continue;
        const QString key = buy_zone_key(symbol, zone->level);
        // Recorded before the check below, so active holds each zone occupied now, announced or
        // not. A caller that passes it back as the next announced set gets a new entry only after
        // the price has left the zone and returned.
        scan.active.insert(key);
        if (announced.contains(key))
            continue;  // announced when it entered
        scan.entries.push_back(
            {QStringLiteral("BUY_ZONE"),
             QStringLiteral("↩ %1 returned to Previous Buy Zone\nOld buy: PKR %2 • "
                            "Current: PKR %3 • Distance %4%")
                 .arg(symbol, grouped(zone->level, 2), grouped(price, 2),
                      fixed(zone->distance, 2, true))});
    }
    return scan;
}

}  // namespace dashboard_rules
