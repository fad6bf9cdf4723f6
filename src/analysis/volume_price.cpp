/*
 * Turns a frame of market rows and today's intraday timing into a ranked list, and words the
 * page's texts around it. evaluate_volume_price filters each row, finds its band figures, scores
 * it through kv_score_terms and sorts by the rounded score. The terms stay with the row, so
 * kv_score_tooltip can later explain the score from the same numbers instead of working it out
 * again. The signal, guide, title and badge functions are separate lookups that share only the
 * band key strings with the evaluation. Nothing is kept between calls.
 */
#include "analysis/volume_price.h"

#include "core/numbers.h"
#include "core/row_values.h"
#include "core/trading_calendar.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr const char* kBuildingHistory = "Building history";

struct GuideEntry {
    const char* key;
    const char* text;
};

// The first entry doubles as the fallback of band_guide_text, so "All" has to stay in front.
constexpr GuideEntry kGuides[] = {
    {"All", "All sessions • Mon–Thu 09:30–15:30 • Friday 09:30–12:30 and 13:30–16:30 PKT"},
    {"Opening", "Opening • 09:30–10:30 PKT (all trading days)"},
    {"Morning", "Morning • Mon–Thu 10:30–12:00 • Friday 10:30–12:30 PKT"},
    {"Midday", "Midday • Mon–Thu 12:00–13:30 • Friday market break (not measured)"},
    {"Afternoon", "Afternoon • Mon–Thu 13:30–14:30 • Friday 13:30–15:30 PKT"},
    {"Closing", "Closing • Mon–Thu 14:30–15:30 • Friday 15:30–16:30 PKT"},
};

// Upper case matters here: kv_score_terms compares the text exactly with "BREAKOUT" and "NEAR". A
// null field gives the no-value text, which matches neither and so earns no bonus.
std::string breakout_text(const MarketRow& row) {
    const auto& value = row_values::_field(row, fields::BREAKOUT);
    if (value.is_null())
        return fields::NO_VALUE;
    if (value.is_string())
        return to_upper_ascii(value.get<std::string>());
    return to_upper_ascii(row_values::_display(value));
}

// The result is both the lookup key into the upper-case intraday map and the text the query is
// searched in. A null symbol gives an empty string; such a row is dropped only when there is a
// query or a selected band.
std::string symbol_of(const MarketRow& row) {
    const auto& value = row_values::_field(row, fields::SYMBOL);
    if (value.is_string())
        return to_upper_ascii(value.get<std::string>());
    if (value.is_null())
        return {};
    return to_upper_ascii(number_text(value));
}

}  // namespace

double market_number(const MarketRow& row, const char* key) {
    const auto& value = row_values::_field(row, key);
    if (value.is_number()) {
        const double number = value.get<double>();
        // A NaN would pass the minimum filters, because every less-than test on it is false; as 0
        // it is filtered like a missing value.
        return std::isfinite(number) ? number : 0.0;
    }
    return row_values::_float(value);
}

std::vector<KvScoreTerm> kv_score_terms(double change, double volume, double volume_ratio,
                                        double rank_improvement, const std::string& breakout,
                                        double band_score) {
    std::vector<KvScoreTerm> terms;
    // Six is the ceiling, since the breakout and near-high terms exclude each other.
    terms.reserve(6);
    const auto add = [&terms](KvTermKind kind, double measure, double points) {
        // Only exact zeros are left out. Negative points are kept, so a falling stock's loss still
        // counts and shows in the tool tip.
        if (points != 0.0)
            terms.push_back({kind, measure, points, {}});
    };
    // Five points per percent, capped at 50 from +10% on. There is no lower limit: -2% gives -10
    // points.
    add(KvTermKind::change, change, std::min(50.0, change * 5.0));
    // Ten points per tenfold of volume above 100,000: 1,000,000 gives 10, and 10,000,000 reaches
    // the cap of 20. The inner maximum keeps zero or negative volumes out of the logarithm.
    add(KvTermKind::volume, volume,
        std::min(20.0, std::max(0.0, std::log10(std::max(volume, 1.0)) - 5.0) * 10.0));
    // A ratio below 1 is treated as 1, so thin trading costs nothing. A ratio of 1.4 gives 6
    // points, and 2 or more gives the full 15.
    const double ratio = std::max(1.0, volume_ratio);
    add(KvTermKind::volume_ratio, ratio, std::min(15.0, std::max(0.0, ratio - 1.0) * 15.0));
    // One point per place gained, up to ten; lost places take nothing away.
    add(KvTermKind::rank, rank_improvement, std::min(10.0, std::max(0.0, rank_improvement)));
    if (breakout == "BREAKOUT") {
        add(KvTermKind::breakout, 0.0, 15.0);
    } else if (breakout == "NEAR") {
        add(KvTermKind::near_high, 0.0, 8.0);
    }
    // A fifth of the band score, capped at 20. Under "All" the score passed in is a sum and can
    // exceed 100: 70 + 60 = 130 would give 26, so the cap applies.
    add(KvTermKind::band, band_score, std::min(20.0, band_score * 0.2));
    return terms;
}

// The sum is neither rounded nor held within 0–100; evaluate_volume_price does both for the score
// it shows.
double kv_score_sum(double change, double volume, double volume_ratio, double rank_improvement,
                    const std::string& breakout, double band_score) {
    // Summed in the rule's order, so the total is the same however it is taken apart.
    double sum = 0.0;
    for (const KvScoreTerm& term :
         kv_score_terms(change, volume, volume_ratio, rank_improvement, breakout, band_score)) {
        sum += term.points;
    }
    return sum;
}

std::vector<std::string> bands_begun(int pkt_weekday, int minute_of_day) {
    std::vector<std::string> keys;
    for (const trading_calendar::Band& band : trading_calendar::bands_of_weekday(pkt_weekday)) {
        // A band counts from its starting minute itself and goes on counting after its end. At
        // minute 630 (10:30) on a Monday, both "Opening" and "Morning" are listed.
        if (band.start_minute <= minute_of_day)
            keys.emplace_back(band.key);
    }
    return keys;
}

VolumePriceResult evaluate_volume_price(const MarketFrame& frame, const VolumePriceFilters& filters,
                                        const IntradayTimingMap& intraday) {
    VolumePriceResult result;
    // The conditional makes a temporary string in either case, and binding it to a const reference
    // keeps it alive until the function returns.
    const std::string& band = filters.band.empty() ? std::string(ALL_SESSIONS) : filters.band;
    const bool all = band == ALL_SESSIONS;
    const std::string query = to_upper_ascii(trim_view(filters.query));
    const std::string waiting = filters.market_open ? kBuildingHistory : PEAK_TIME_MARKET_CLOSED;

    if (!all) {
        // Counted over the whole map, before any row filter. That is why ready can be positive
        // while no row is left, the case band_waiting_text tells apart from a band without data.
        for (const auto& [symbol, timing] : intraday) {
            const SessionBand* record = timing.session(band);
            if (record != nullptr && record->samples > 0)
                ++result.ready;
        }
    }

    result.rows.reserve(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const MarketRow& row = frame[i];
        const std::string symbol = symbol_of(row);
        const double volume = market_number(row, fields::VOLUME);
        const double change = market_number(row, fields::CHANGE_PCT);
        // Rows exactly at a minimum pass. A missing field reads as 0, so it fails whenever the
        // minimum is above 0.
        if (volume < filters.min_volume || change < filters.min_change)
            continue;
        if (!query.empty() && symbol.find(query) == std::string::npos)
            continue;

        const auto found = intraday.find(symbol);
        const IntradayTiming* entry = found == intraday.end() ? nullptr : &found->second;
        const SessionBand* record = nullptr;
        // After this block, record is non-null exactly when one band is selected; under "All" it
        // stays null even if the symbol has timing. The branches below rely on that to choose
        // between the band's figures and the day's peak.
        if (!all) {
            record = entry == nullptr ? nullptr : entry->session(band);
            // A selected band keeps only stocks that were measured in it with some volume and a
            // price gain; a flat or falling band drops the row whatever its day looks like.
            if (record == nullptr || record->samples < 1 || record->volume <= 0 ||
                record->price_pct <= 0.0) {
                continue;
            }
        }

        // "All" adds the scores of the day's bands that have begun: a band still to come has
        // nothing measured, and adding it would move every stock at its start.
        double band_score = 0.0;
        std::vector<std::pair<std::string, int>> counted;
        if (record != nullptr) {
            band_score = record->score;
        } else if (entry != nullptr) {
            for (const char* key : trading_calendar::BAND_KEYS) {
                // An absent list counts every band, while a present but empty one counts none and
                // leaves the band score at 0. With scores of 40 and 55 counted, the sum is 95 and
                // the term gives 19 points.
                if (filters.begun_bands &&
                    std::find(filters.begun_bands->begin(), filters.begun_bands->end(), key) ==
                        filters.begun_bands->end()) {
                    continue;
                }
                if (const SessionBand* measured = entry->session(key)) {
                    band_score += measured->score;
                    counted.emplace_back(key, measured->score);
                }
            }
        }
        VolumePriceRow out;
        out.source = i;
        out.symbol = symbol;
        out.terms = kv_score_terms(change, volume, market_number(row, fields::VOLUME_RATIO),
                                   market_number(row, fields::RANK_IMPROVEMENT), breakout_text(row),
                                   band_score);
        // The terms left out by kv_score_terms were zero, so adding the kept ones gives the full
        // sum.
        for (const KvScoreTerm& term : out.terms)
            out.score_sum += term.points;
        // A selected band's term names it; under "All" the term lists the bands it added.
        for (KvScoreTerm& term : out.terms) {
            if (term.kind != KvTermKind::band)
                continue;
            // The changed kind makes term_label list the bands in `counted` rather than name a
            // single one. If the band score was 0 there is no such term, and the tool tip leaves
            // the bands out.
            if (all) {
                term.kind = KvTermKind::sessions;
                term.bands = counted;
            } else {
                term.bands = {{band, static_cast<int>(band_score)}};
            }
        }
        // The clamp is needed at both ends: the caps add up to 130 points, and a negative change
        // can pull the sum below 0. Halves go to the even number, so 62.5 becomes 62 and 63.5
        // becomes 64.
        out.kv_score = static_cast<int>(std::clamp(round_half_even(out.score_sum), 0.0, 100.0));
        if (record != nullptr) {
            out.peak_time = record->label.empty() ? waiting : record->label;
            out.peak_bucket = band;
            out.window_volume = record->volume;
            out.window_price_pct = record->price_pct;
        } else {
            // Under "All" a stock without timing keeps its row. It shows the waiting text and zero
            // figures, and has_window tells those apart from measured zeros.
            out.peak_time =
                entry == nullptr || entry->peak_window.empty() ? waiting : entry->peak_window;
            out.peak_bucket = entry == nullptr ? std::string() : entry->peak_bucket;
            out.window_volume = entry == nullptr ? 0 : entry->window_volume;
            out.window_price_pct = entry == nullptr ? 0.0 : entry->window_price_pct;
        }
        out.has_window = record != nullptr || entry != nullptr;
        out.close_score = entry == nullptr ? 0 : entry->close_score;
        // Under "All" the band column is the closing band's, as its title says.
        out.displayed_session_score = record != nullptr ? record->score : out.close_score;
        result.rows.push_back(std::move(out));
    }
    // The sort compares the rounded scores, so sums of 70.6 and 71.4 tie at 71. Stability then
    // keeps such rows in the order of the frame.
    std::stable_sort(
        result.rows.begin(), result.rows.end(),
        [](const VolumePriceRow& a, const VolumePriceRow& b) { return a.kv_score > b.kv_score; });
    return result;
}

std::string volume_price_signal(const std::string& band, int displayed_session_score,
                                int kv_score) {
    // The band tests come first and outrank the KV score: with "Closing" selected and a band score
    // of 65, the answer is "Closing Momentum" even at a KV score of 90. Under "All" the band score
    // is not looked at.
    if (band == "Closing" && displayed_session_score >= 65)
        return "Closing Momentum";
    if (band != ALL_SESSIONS && band != "Closing" && displayed_session_score >= 65)
        return "Session Momentum";
    if (kv_score >= 70)
        return "Strong Momentum";
    if (kv_score >= 50)
        return "Momentum Watch";
    return "Positive";
}

std::string band_guide_text(const std::string& band) {
    for (const GuideEntry& guide : kGuides) {
        if (band == guide.key)
            return guide.text;
    }
    return kGuides[0].text;
}

std::string band_score_title(const std::string& band) {
    if (band.empty() || band == ALL_SESSIONS || band == "Closing")
        return "Close Score";
    return band + " Score";
}

std::string time_data_badge(const std::string& band, int ready, std::size_t intraday_symbols,
                            bool market_open) {
    if (!band.empty() && band != ALL_SESSIONS) {
        return band + " data: " + std::to_string(ready) + " stocks";
    }
    if (intraday_symbols == 0)
        return market_open ? "Time data: building" : trading_calendar::MARKET_CLOSED_WAITING_TEXT;
    return "Time data: " + std::to_string(intraday_symbols) + " stocks";
}

std::string band_waiting_text(const std::string& band, int ready, int pkt_weekday,
                              bool market_open) {
    // A positive count means the band has measurements, so an empty table is the filters' doing
    // and not a matter of waiting.
    if (ready > 0)
        return band + ": no stocks match the current volume/price filters";
    if (!market_open)
        return trading_calendar::MARKET_CLOSED_WAITING_TEXT;
    // A weekend, or Friday's unmeasured midday, has no start of its own: the weekday times are
    // the ones the next session keeps.
    QString start = trading_calendar::band_start_text(band, pkt_weekday);
    if (start.isEmpty())
        start = trading_calendar::band_start_text(band, 1);
    return "Waiting for " + band + " data • begins " + start.toStdString() + " PKT";
}

namespace {

// Points in tenths, as the tool tip shows them.
long long tenths_of(double points) {
    // Whole tenths let kv_score_tooltip add and subtract the parts exactly. The clamp keeps the
    // product within the range of llround, and a value that is not finite counts as 0.
    return std::isfinite(points) ? std::llround(std::clamp(points, -1e6, 1e6) * 10.0) : 0;
}

// Tenths with one decimal, none when whole: 75 -> "7.5", 150 -> "15", -4 -> "-0.4".
std::string tenths_text(long long tenths) {
    const std::string text = format_decimal(static_cast<double>(tenths) / 10.0, 1);
    // The length is tested first because size() - 2 would wrap around on a shorter text.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        return text.substr(0, text.size() - 2);
    return text;
}

std::string bands_text(const std::vector<std::pair<std::string, int>>& bands) {
    std::string text;
    for (const auto& [key, score] : bands) {
        if (!text.empty())
            text += ", ";
        text += key + " " + std::to_string(score);
    }
    return text;
}

std::string term_label(const KvScoreTerm& term) {
    switch (term.kind) {
        case KvTermKind::change:
            return "Change " + format_decimal(term.measure, 2, true) + "%";
        case KvTermKind::volume:
            return "Volume " + format_decimal(term.measure, 0, false, true);
        case KvTermKind::volume_ratio:
            return "Volume ratio " + format_decimal(term.measure, 2) + "×";
        case KvTermKind::rank:
            return "Rank up " + format_decimal(term.measure, 0);
        case KvTermKind::breakout:
            return "Breakout";
        case KvTermKind::near_high:
            return "Near the 52-week high";
        case KvTermKind::band:
            // The measure is the whole band score while the points shown beside it are a fifth,
            // which the label has to say for the line to make sense.
            return (term.bands.empty() ? std::string("Band") : term.bands.front().first) +
                   " score " + format_decimal(term.measure, 0) + " (a fifth)";
        case KvTermKind::sessions:
            return "Bands begun today: " + bands_text(term.bands) + " (a fifth of the sum)";
    }
    return {};
}

}  // namespace

std::string kv_score_tooltip(const VolumePriceRow& row) {
    std::string text = "KV Score " + std::to_string(row.kv_score) + ", its points:";
    long long shown = 0;
    for (const KvScoreTerm& term : row.terms) {
        const long long tenths = tenths_of(term.points);
        shown += tenths;
        text += '\n';
        text += term_label(term);
        text += " → ";
        text += tenths_text(tenths);
    }
    if (row.terms.empty())
        text += "\nNo part gave points";
    // The points as shown add up to the score shown: this line takes up what rounding the sum
    // (and each part to tenths) and keeping it within 0–100 left over.
    const long long rest = 10LL * row.kv_score - shown;
    if (rest != 0) {
        text += "\nRounded, within 0–100 → ";
        text += tenths_text(rest);
    }
    return text;
}
