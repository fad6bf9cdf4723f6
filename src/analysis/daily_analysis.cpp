/*
 * Turns a run of daily candles, oldest first, into one JSON record of readings, scores, labels,
 * price zones and plain sentences. The symbol entry point fetches the candles and the saved
 * 52-week high, then hands both to the candle analysis, which cleans the prices, computes the
 * indicators and feeds them to small scoring functions. Missing readings travel as empty
 * optionals: a score leaves out their term or uses a neutral value, and the record shows null.
 * Later figures build on earlier ones, so the trend score, volume ratio and nearest zones must
 * exist before the breakout figure. The JSON readers at the namespace level take back candles and
 * zones written in the same layout.
 */
#include "daily_analysis.h"

#include "analysis/indicators_basic.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "storage/week52_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

using nlohmann::ordered_json;

namespace {

// Zones gather values within this many percent of a cluster's mean.
constexpr double ZONE_TOLERANCE_PERCENT = 1.2;
// Zones come from the lows and highs of this many recent candles.
constexpr std::size_t ZONE_LOOKBACK = 60;
constexpr std::size_t ZONES_SHOWN = 3;
constexpr std::size_t VOLUME_LOOKBACK = 20;

// Rounded figure without a negative zero: a change of -0.001 % reads 0.0, not -0.0.
double rounded(double value, int decimals) {
    // Adding positive zero turns -0.0 into 0.0 and changes no other value. It looks redundant but
    // is not, and it relies on the compiler keeping strict floating-point rules.
    return round_half_even(value, decimals) + 0.0;
}

// A missing reading becomes JSON null, so a reader can tell "not enough data" from a true 0.0.
ordered_json rounded_or_null(const std::optional<double>& value, int decimals) {
    if (!value)
        return nullptr;
    return rounded(*value, decimals);
}

// Integer reading rounded to the nearest whole number, halves to even.
long long rounded_whole(double value) {
    return static_cast<long long>(round_half_even(value, 0));
}

// Rounds through rounded() before printing, so a figure inside a sentence follows the same
// half-to-even rule as the numbers in the record and never shows "-0.00". A text over 63
// characters would be cut to fit the buffer.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded(value, decimals));
    return buffer;
}

// NaN and both infinities become 0, a value the later steps already refuse: zone clustering drops
// it and percent_change does not divide by it.
double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// A price that cannot be read counts as 0, so one damaged row cannot turn every reading to NaN.
DailyCandle readable(const DailyCandle& candle) {
    DailyCandle out = candle;
    out.open = finite_or_zero(candle.open);
    out.high = finite_or_zero(candle.high);
    out.low = finite_or_zero(candle.low);
    out.close = finite_or_zero(candle.close);
    return out;
}

// Percent change of the last value over the one `k` positions before it; none when there are
// not more than k values or that earlier value is not above 0.
std::optional<double> percent_change(const std::vector<double>& values, std::size_t k) {
    // This test also protects the unsigned subtraction below from wrapping. With k = 7 at least 8
    // values are needed; closes of 100 and then 105 seven positions later give 5.0.
    if (values.size() <= k)
        return std::nullopt;
    const double before = values[values.size() - 1 - k];
    if (before <= 0)
        return std::nullopt;
    return (values.back() - before) / before * 100.0;
}

// The edges and the centre are rounded to two decimals here, so a zone read back by zone_from_json
// holds the rounded figures, not the ones the analysis worked with.
ordered_json zone_json(const PriceZone& zone) {
    ordered_json record = ordered_json::object();
    record[daily_keys::zone_keys::LOW] = rounded(zone.low, 2);
    record[daily_keys::zone_keys::HIGH] = rounded(zone.high, 2);
    record[daily_keys::zone_keys::CENTER] = rounded(zone.center, 2);
    record[daily_keys::zone_keys::TOUCHES] = zone.touches;
    return record;
}

ordered_json zones_json(const std::vector<PriceZone>& zones) {
    ordered_json list = ordered_json::array();
    for (const PriceZone& zone : zones)
        list.push_back(zone_json(zone));
    return list;
}

ordered_json candles_json(const std::vector<DailyCandle>& candles) {
    ordered_json list = ordered_json::array();
    for (const DailyCandle& candle : candles)
        list.push_back(candle_to_json(candle));
    return list;
}

// Trimming and upper-casing give one spelling for the record, the candle query and the 52-week
// lookup: " ogdc " and "OGDC" name the same symbol.
std::string normalised_symbol(std::string_view symbol) {
    return to_upper_ascii(trim_view(symbol));
}

// Starts from a neutral 50 and lets each available reading push it either way; a missing one adds
// nothing. For example, a price above EMA 20 (+12), EMA 20 above EMA 50 (+12), RSI 60 (+4.5), a
// bullish MACD (+10) and a 5 % change (+6) give 94.5. The terms can sum to 56 on either side,
// which is why the final clamp is needed. An exact tie with an average counts as below it.
double trend_score_of(double current, const std::optional<double>& ema_20,
                      const std::optional<double>& ema_50, const std::optional<double>& rsi_14,
                      const std::string& macd_status, const std::optional<double>& change_7) {
    double score = 50.0;
    if (ema_20)
        score += current > *ema_20 ? 12.0 : -12.0;
    if (ema_20 && ema_50)
        score += *ema_20 > *ema_50 ? 12.0 : -12.0;
    if (rsi_14)
        score += std::clamp((*rsi_14 - 50.0) * 0.45, -12.0, 12.0);
    if (macd_status == MACD_BULLISH)
        score += 10.0;
    if (macd_status == MACD_BEARISH)
        score -= 10.0;
    if (change_7)
        score += std::clamp(*change_7 * 1.2, -10.0, 10.0);
    return std::clamp(score, 0.0, 100.0);
}

// The outer bands are tested before the inner ones, so swapping the order would hide the STRONG
// labels. Both edges belong to the directional labels: 60 is BULLISH, 40 is BEARISH, and NEUTRAL
// lies strictly between. The score arrives unrounded, so 74.6 reads BULLISH although the record
// shows a strength of 75.
const char* trend_label_of(double score) {
    if (score >= 75)
        return "STRONG BULLISH";
    if (score >= 60)
        return "BULLISH";
    if (score <= 25)
        return "STRONG BEARISH";
    if (score <= 40)
        return "BEARISH";
    return "NEUTRAL";
}

// The short change weighs three times as much per percent as the long one, and each is capped so
// that one wild move cannot decide the score alone. Changes of 4 % and 10 % give 50 + 12 + 10 =
// 72, labelled STRONG. The caps keep the sum between 5 and 95.
double momentum_score_of(const std::optional<double>& change_7,
                         const std::optional<double>& change_30) {
    double score = 50.0;
    if (change_7)
        score += std::clamp(*change_7 * 3.0, -25.0, 25.0);
    if (change_30)
        score += std::clamp(*change_30 * 1.0, -20.0, 20.0);
    return std::clamp(score, 0.0, 100.0);
}

// With neither change available the score stays at 50, which is under the 52 limit and so reads
// WEAK.
const char* momentum_label_of(double score) {
    if (score >= 80)
        return "VERY STRONG";
    if (score >= 65)
        return "STRONG";
    if (score >= 52)
        return "BUILDING";
    return "WEAK";
}

// None when the recent candles carry no volume at all (index candles have none): a ratio of 0
// there would read as a market gone quiet and add risk that nobody measured.
std::optional<double> volume_ratio_of(const std::vector<DailyCandle>& candles) {
    // The window ends with the latest candle, so that day's volume is part of the average it is
    // compared with: 19 days of 100 followed by 300 average 110 and give a ratio of about 2.73,
    // not 3.
    const std::size_t count = std::min(candles.size(), VOLUME_LOOKBACK);
    double sum = 0.0;
    for (std::size_t k = candles.size() - count; k < candles.size(); ++k) {
        sum += static_cast<double>(candles[k].volume);
    }
    const double average = sum / static_cast<double>(count);
    // Written as a negation so that NaN is caught too. An empty list gives 0 / 0 above and leaves
    // here, before back() is called on it.
    if (!(average > 0))
        return std::nullopt;
    return static_cast<double>(candles.back().volume) / average;
}

const char* volume_status_of(const std::optional<double>& ratio) {
    if (!ratio)
        return VOLUME_NOT_AVAILABLE;
    if (*ratio >= 2.0)
        return "VERY HIGH";
    if (*ratio >= 1.35)
        return "HIGH";
    if (*ratio >= 0.75)
        return "AVERAGE";
    return "LOW";
}

// Adds weighted trend and volume to a base of 35, then adjusts for the distance to the near edge
// of the resistance. With a trend of 80, a ratio of 1.6, a price of 100 and a zone starting at 102
// the sum is 35 + 28 + 12.8 + 12 = 87.8, and the cast cuts it to 87. A ratio above 2.5 earns
// nothing more, and a missing one counts as 0.
int breakout_probability_of(double trend_score, const std::optional<double>& volume_ratio,
                            double current, const PriceZone* resistance) {
    double probability =
        35.0 + trend_score * 0.35 + std::min(volume_ratio.value_or(0.0), 2.5) * 8.0;
    if (resistance && current != 0) {
        // A zone is picked by its centre, so its low edge can lie under the price. The distance is
        // then negative and neither adjustment applies; nor does one between 3 and 8 percent.
        const double distance = (resistance->low - current) / current * 100.0;
        if (distance >= 0 && distance <= 3)
            probability += 12.0;
        if (distance > 8)
            probability -= 8.0;
    }
    return static_cast<int>(std::clamp(probability, 5.0, 95.0));
}

// Volatility sets the base, with 50 standing in when there is no ATR percentage. An ATR of 3 %
// gives 36, or 46 when volume is under half its average, which moves the label from LOW to MEDIUM.
// An absent ratio adds no risk.
int risk_score_of(const std::optional<double>& atr_percent,
                  const std::optional<double>& volume_ratio) {
    double score = atr_percent ? std::clamp(*atr_percent * 12.0, 15.0, 95.0) : 50.0;
    if (volume_ratio && *volume_ratio < 0.5)
        score += 10.0;
    return static_cast<int>(std::clamp(score, 0.0, 100.0));
}

const char* risk_label_of(int score) {
    if (score >= 70)
        return "HIGH";
    if (score >= 40)
        return "MEDIUM";
    return "LOW";
}

// The distance is negative below the saved high. With a high of 200, a close of 195 is at -2.5 and
// reads WATCH, while one of 196 is at -2 and still counts as NEAR.
const char* week52_status_of(double high, const std::optional<double>& distance) {
    if (!(high > 0) || !distance)
        return week52_status_words::NO_SAVED_HIGH;
    if (*distance >= 0)
        return week52_status_words::CONFIRMED;
    if (*distance >= -2)
        return week52_status_words::NEAR;
    if (*distance >= -5)
        return week52_status_words::WATCH;
    return week52_status_words::BELOW_LEVEL;
}

// Each candle adds a point up to 60, and a zone on either side adds 8. The penalty makes a step at
// 20 candles: without zones, 19 candles give 29 and 20 give 45. The clamp matters at both ends,
// since the raw sum runs from 11 for one candle to 101.
int confidence_of(std::size_t count, bool has_support, bool has_resistance) {
    int confidence = 25 + static_cast<int>(std::min<std::size_t>(count, 60));
    if (has_support)
        confidence += 8;
    if (has_resistance)
        confidence += 8;
    if (count < 20)
        confidence -= 15;
    return std::clamp(confidence, 15, 95);
}

// A sentence whose reading is missing is left out, but the volume one is always present in one
// form or the other, so the text is never empty. The comparisons use unrounded values, and equal
// values read "below".
std::string explanation_of(double current, const std::optional<double>& ema_20,
                           const std::optional<double>& ema_50, const std::optional<double>& rsi_14,
                           const std::optional<double>& volume_ratio) {
    std::vector<std::string> sentences;
    if (ema_20) {
        sentences.push_back("Price is " + std::string(current > *ema_20 ? "above" : "below") +
                            " EMA 20 (" + fixed(*ema_20, 2) + ").");
    }
    if (ema_20 && ema_50) {
        sentences.push_back("EMA 20 is " + std::string(*ema_20 > *ema_50 ? "above" : "below") +
                            " EMA 50 (" + fixed(*ema_50, 2) + ").");
    }
    if (rsi_14) {
        const char* reading = *rsi_14 >= 60   ? "strong momentum"
                              : *rsi_14 <= 40 ? "weak momentum"
                                              : "balanced momentum";
        sentences.push_back("RSI 14 is " + fixed(*rsi_14, 1) + ", indicating " + reading + ".");
    }
    // Both branches must be std::string for the conditional to compile, hence the explicit
    // conversion of the fallback sentence.
    sentences.push_back(volume_ratio
                            ? "Volume is " + fixed(*volume_ratio, 2) + "× its recent average."
                            : std::string(VOLUME_NOT_AVAILABLE_SENTENCE));

    std::string text;
    for (const std::string& sentence : sentences) {
        if (!text.empty())
            text += ' ';
        text += sentence;
    }
    return text;
}

}  // namespace

// Groups nearby prices in one pass over the sorted values, placing each in the first cluster whose
// current mean is close enough. For 100, 101 and 103, the value 101 joins 100 and moves the mean
// to 100.5; 103 is 2.5 away against a tolerance of about 1.21 and starts its own cluster. That one
// is dropped for having a single member, leaving one zone from 100 to 101 with two touches.
std::vector<PriceZone> cluster_price_zones(const std::vector<double>& values) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double value : values) {
        if (value > 0 && std::isfinite(value))
            sorted.push_back(value);
    }
    // The mean moves as members join, so grouping depends on the order of arrival. Sorting makes
    // the result independent of the order of the candles.
    std::sort(sorted.begin(), sorted.end());

    // Keeps a running sum so the mean needs no pass over the members. center() divides by the
    // member count, so a new cluster must receive its first value before it is asked for one.
    struct Cluster {
        double sum = 0.0;
        std::vector<double> members;
        double center() const { return sum / static_cast<double>(members.size()); }
    };
    std::vector<Cluster> clusters;
    for (double value : sorted) {
        Cluster* home = nullptr;
        for (Cluster& cluster : clusters) {
            const double center = cluster.center();
            // The floor of 0.01 takes over for means below about 0.83, where 1.2 percent would be
            // less than a hundredth.
            const double tolerance = std::max(center * ZONE_TOLERANCE_PERCENT / 100.0, 0.01);
            if (std::abs(value - center) <= tolerance) {
                home = &cluster;
                break;
            }
        }
        // Adding a cluster can move the others in memory, so the pointer is taken from
        // emplace_back and used only within this pass of the loop.
        if (!home)
            home = &clusters.emplace_back();
        home->sum += value;
        home->members.push_back(value);
    }

    std::vector<PriceZone> zones;
    for (const Cluster& cluster : clusters) {
        if (cluster.members.size() < 2)
            continue;
        const auto [low, high] =
            std::minmax_element(cluster.members.begin(), cluster.members.end());
        zones.push_back({*low, *high, cluster.center(), static_cast<int>(cluster.members.size())});
    }
    return zones;
}

// Keeps the zones whose centre is on the asked side of the price, nearest first, and cuts the list
// to the number shown. A centre exactly at the price qualifies for both sides. The argument is a
// copy, so the caller's list is untouched.
std::vector<PriceZone> nearest_price_zones(std::vector<PriceZone> zones, double current,
                                           ZoneSide side) {
    const bool supports = side == ZoneSide::Support;
    // The negated comparisons also remove a zone with a NaN centre, which would otherwise break
    // the ordering that the sort relies on.
    std::erase_if(zones, [&](const PriceZone& zone) {
        return supports ? !(zone.center <= current) : !(zone.center >= current);
    });
    // Equal distances put the zone with more touches first; a full tie keeps the incoming order,
    // so the same input gives the same list.
    std::stable_sort(zones.begin(), zones.end(), [&](const PriceZone& a, const PriceZone& b) {
        const double da = std::abs(current - a.center);
        const double db = std::abs(current - b.center);
        if (da != db)
            return da < db;
        return a.touches > b.touches;
    });
    if (zones.size() > ZONES_SHOWN)
        zones.resize(ZONES_SHOWN);
    return zones;
}

// Returns the first pattern that fits, so the order of the tests is part of the result. Only an
// empty list yields none; a candle matching no special shape gets the plain directional name at
// the end.
std::optional<CandlePattern> latest_candle_pattern(const std::vector<DailyCandle>& candles) {
    if (candles.empty())
        return std::nullopt;
    const DailyCandle last = readable(candles.back());
    const double o = last.open;
    const double h = last.high;
    const double l = last.low;
    const double c = last.close;
    // The floor avoids dividing by zero for a candle whose high equals its low. With all four
    // prices equal the body is 0 as well, and the candle reads as a DOJI.
    const double spread = std::max(h - l, 0.000001);
    const double body = std::abs(c - o);
    const double upper = h - std::max(o, c);
    const double lower = std::min(o, c) - l;

    if (body / spread <= 0.1) {
        return CandlePattern{"DOJI",
                             "The session closed near its opening price, showing indecision."};
    }
    // Opening at 100, reaching 102.2 and 96 and closing at 102 gives a body of 2, a lower shadow
    // of 4 and an upper one of 0.2, so this is a HAMMER. The candle's own direction picks between
    // the two names; earlier candles are not consulted.
    if (lower >= 2 * body && upper <= 0.7 * body) {
        return CandlePattern{c >= o ? "HAMMER" : "HANGING MAN",
                             "Lower prices were rejected strongly during the session."};
    }
    if (upper >= 2 * body && lower <= 0.7 * body) {
        return CandlePattern{c >= o ? "INVERTED HAMMER" : "SHOOTING STAR",
                             "Higher prices were rejected strongly during the session."};
    }
    // Compares bodies only, ignoring shadows: a fall from 105 to 100 followed by a rise from 99 to
    // 106 is BULLISH ENGULFING. This has to precede the marubozu test, which would otherwise claim
    // an engulfing candle with a long body.
    if (candles.size() >= 2) {
        const DailyCandle previous = readable(candles[candles.size() - 2]);
        const double po = previous.open;
        const double pc = previous.close;
        if (pc < po && c > o && o <= pc && c >= po) {
            return CandlePattern{"BULLISH ENGULFING",
                                 "Buyers fully reversed the previous bearish candle."};
        }
        if (pc > po && c < o && o >= pc && c <= po) {
            return CandlePattern{"BEARISH ENGULFING",
                                 "Sellers fully reversed the previous bullish candle."};
        }
    }
    if (body / spread >= 0.8) {
        return CandlePattern{c > o ? "BULLISH MARUBOZU" : "BEARISH MARUBOZU",
                             "A large candle body shows strong one-sided control."};
    }
    return CandlePattern{c >= o ? "BULLISH CANDLE" : "BEARISH CANDLE",
                         "A normal directional daily candle."};
}

// Prices are written unrounded, under the same keys that candle_from_json reads, so a change to
// the layout must be made in both.
ordered_json candle_to_json(const DailyCandle& candle) {
    ordered_json record = ordered_json::object();
    record[candle_keys::TRADE_DATE] = candle.trade_date;
    record[candle_keys::OPEN] = candle.open;
    record[candle_keys::HIGH] = candle.high;
    record[candle_keys::LOW] = candle.low;
    record[candle_keys::CLOSE] = candle.close;
    record[candle_keys::VOLUME] = candle.volume;
    record[candle_keys::SOURCE] = candle.source;
    record[candle_keys::QUALITY] = candle.quality;
    return record;
}

namespace {
double real_member(const ordered_json& record, const char* key) {
    return clean_float_value(record_field(record, key));
}

// A missing or non-text value gives an empty string; calling get<std::string>() on another JSON
// type would throw.
std::string text_member(const ordered_json& record, const char* key) {
    const ordered_json& value = record_field(record, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}
}  // namespace

DailyCandle candle_from_json(const ordered_json& record) {
    DailyCandle candle;
    candle.trade_date = text_member(record, candle_keys::TRADE_DATE);
    candle.open = real_member(record, candle_keys::OPEN);
    candle.high = real_member(record, candle_keys::HIGH);
    candle.low = real_member(record, candle_keys::LOW);
    candle.close = real_member(record, candle_keys::CLOSE);
    const ordered_json& volume = record_field(record, candle_keys::VOLUME);
    // An integer is taken directly; anything else, such as a decimal number or a text, goes
    // through the text cleaner.
    candle.volume =
        volume.is_number_integer() ? volume.get<long long>() : clean_int(number_text(volume));
    candle.source = text_member(record, candle_keys::SOURCE);
    candle.quality = text_member(record, candle_keys::QUALITY);
    return candle;
}

PriceZone zone_from_json(const ordered_json& record) {
    PriceZone zone;
    zone.low = real_member(record, daily_keys::zone_keys::LOW);
    zone.high = real_member(record, daily_keys::zone_keys::HIGH);
    zone.center = real_member(record, daily_keys::zone_keys::CENTER);
    const ordered_json& touches = record_field(record, daily_keys::zone_keys::TOUCHES);
    const long long count =
        touches.is_number_integer() ? touches.get<long long>() : clean_int(number_text(touches));
    // Clamped while still a long long, because a huge count in the file would not fit an int. A
    // negative count becomes 0.
    zone.touches = static_cast<int>(std::clamp<long long>(count, 0, 1'000'000));
    return zone;
}

// Builds the indicator lines from the closes. The signal and histogram have one entry per candle,
// with NaN where no value exists yet, so index k in them belongs to candle k.
DailySeries daily_series(const std::vector<DailyCandle>& candles) {
    constexpr int MACD_FAST = 12;
    constexpr int MACD_SLOW = 26;
    constexpr int MACD_SIGNAL = 9;
    std::vector<double> closes;
    closes.reserve(candles.size());
    for (const DailyCandle& candle : candles)
        closes.push_back(finite_or_zero(candle.close));
    DailySeries series;
    series.ema_20 = ema_series(closes, 20);
    series.ema_50 = ema_series(closes, 50);
    series.rsi_14 = rsi_series(closes, 14);
    series.macd = macd_line_series(closes, MACD_FAST, MACD_SLOW);
    // The slow average needs 26 closes, so the line's first usable point is index 25. With 25
    // closes or fewer the signal and histogram stay NaN throughout.
    const std::size_t start = static_cast<std::size_t>(MACD_SLOW - 1);
    series.macd_signal.assign(closes.size(), std::nan(""));
    series.macd_histogram.assign(closes.size(), std::nan(""));
    if (closes.size() > start) {
        // The signal runs over the defined part of the line only, as macd() reads it.
        const std::vector<double> defined(series.macd.begin() + static_cast<std::ptrdiff_t>(start),
                                          series.macd.end());
        const std::vector<double> signal = ema_series(defined, MACD_SIGNAL);
        for (std::size_t k = 0; k < signal.size(); ++k) {
            // The signal was computed on the shortened line, so its index k belongs to candle
            // start + k; without the shift it would be drawn 25 candles too early.
            series.macd_signal[start + k] = signal[k];
            if (!std::isnan(signal[k]))
                series.macd_histogram[start + k] = series.macd[start + k] - signal[k];
        }
    }
    return series;
}

// The last candle is taken as the current day, so the input must run oldest to newest. Too few
// candles only clear the ready flag and the readings are still filled in; an empty list returns a
// short record with a message and none of them, so readers must allow for absent keys. An
// ordered_json keeps insertion order, so the order of the assignments is the order of the output.
DailyAnalysis analyze_daily_candles(std::string_view symbol, const std::vector<DailyCandle>& input,
                                    double high_52week) {
    DailyAnalysis record = ordered_json::object();
    record[daily_keys::SYMBOL] = normalised_symbol(symbol);
    record[daily_keys::TIMEFRAME] = DAILY_TIMEFRAME;
    const std::size_t count = input.size();
    record[daily_keys::READY] = count >= static_cast<std::size_t>(DAILY_READY_CANDLES);
    record[daily_keys::DATA_POINTS] = count;
    if (input.empty()) {
        record[daily_keys::MESSAGE] = DAILY_COLLECTING_MESSAGE;
        record[daily_keys::CANDLES] = ordered_json::array();
        return record;
    }

    std::vector<DailyCandle> candles;
    candles.reserve(count);
    for (const DailyCandle& candle : input)
        candles.push_back(readable(candle));
    std::vector<double> closes;
    closes.reserve(count);
    for (const DailyCandle& candle : candles)
        closes.push_back(candle.close);
    const double current = closes.back();

    // The chart's lines come from the same series, so its last points and these readings agree.
    const DailySeries series = daily_series(candles);
    // A NaN in the last position means the indicator has no value there yet, and it becomes an
    // empty optional for the scoring functions.
    const auto last_of = [](const std::vector<double>& values) -> std::optional<double> {
        if (values.empty() || std::isnan(values.back()))
            return std::nullopt;
        return values.back();
    };
    const std::optional<double> ema_20 = last_of(series.ema_20);
    const std::optional<double> ema_50 = last_of(series.ema_50);
    const std::optional<double> ema_100 = ema(closes, 100);
    const std::optional<double> ema_200 = ema(closes, 200);
    const std::optional<double> rsi_14 = last_of(series.rsi_14);
    const std::optional<double> atr_14 = atr(candles, 14);
    // A last close of 0 (an unreadable row) would make the percentage infinite: no reading then.
    std::optional<double> atr_percent;
    if (atr_14 && current > 0)
        atr_percent = *atr_14 / current * 100.0;
    const MacdResult macd_reading = macd(closes);
    const std::optional<double> change_7 = percent_change(closes, 7);
    const std::optional<double> change_30 = percent_change(closes, 30);

    // Tested before subtracting because the sizes are unsigned. With 90 candles the zones use
    // indexes 30 to 89.
    const std::size_t recent_from = count > ZONE_LOOKBACK ? count - ZONE_LOOKBACK : 0;
    std::vector<double> lows;
    std::vector<double> highs;
    for (std::size_t k = recent_from; k < count; ++k) {
        lows.push_back(candles[k].low);
        highs.push_back(candles[k].high);
    }
    const std::vector<PriceZone> supports =
        nearest_price_zones(cluster_price_zones(lows), current, ZoneSide::Support);
    const std::vector<PriceZone> resistances =
        nearest_price_zones(cluster_price_zones(highs), current, ZoneSide::Resistance);
    // The lists are sorted nearest first, so the front is the closest zone. These pointers refer
    // into the two vectors, which must stay alive and unchanged until the scenarios below are
    // written.
    const PriceZone* nearest_support = supports.empty() ? nullptr : &supports.front();
    const PriceZone* nearest_resistance = resistances.empty() ? nullptr : &resistances.front();

    const double trend_score =
        trend_score_of(current, ema_20, ema_50, rsi_14, macd_reading.status, change_7);
    const double momentum_score = momentum_score_of(change_7, change_30);
    const std::optional<double> volume_ratio = volume_ratio_of(candles);
    const int breakout =
        breakout_probability_of(trend_score, volume_ratio, current, nearest_resistance);
    const int risk_score = risk_score_of(atr_percent, volume_ratio);
    const int confidence =
        confidence_of(count, nearest_support != nullptr, nearest_resistance != nullptr);

    // A high that is not finite or not positive becomes 0, meaning none is saved: the distance is
    // then null and the status says so.
    const double high = std::isfinite(high_52week) && high_52week > 0 ? high_52week : 0.0;
    std::optional<double> distance_52;
    if (high > 0)
        distance_52 = (current - high) / high * 100.0;

    // Dereferencing is valid because the empty input has already returned, and that is the one
    // case without a pattern.
    const CandlePattern pattern = *latest_candle_pattern(candles);

    record[daily_keys::TREND] = trend_label_of(trend_score);
    record[daily_keys::TREND_STRENGTH] = rounded_whole(trend_score);
    record[daily_keys::CURRENT_PRICE] = rounded(current, 2);
    record[daily_keys::EMA_20] = rounded_or_null(ema_20, 2);
    record[daily_keys::EMA_50] = rounded_or_null(ema_50, 2);
    record[daily_keys::EMA_100] = rounded_or_null(ema_100, 2);
    record[daily_keys::EMA_200] = rounded_or_null(ema_200, 2);
    record[daily_keys::RSI_14] = rounded_or_null(rsi_14, 2);
    record[daily_keys::ATR_14] = rounded_or_null(atr_14, 4);
    record[daily_keys::ATR_PERCENT] = rounded_or_null(atr_percent, 2);
    // The library makes an object from this list because each element is a pair starting with a
    // string; one element of another shape would turn the whole value into an array.
    record[daily_keys::MACD] = {
        {daily_keys::macd_keys::VALUE, rounded_or_null(macd_reading.value, 4)},
        {daily_keys::macd_keys::SIGNAL, rounded_or_null(macd_reading.signal, 4)},
        {daily_keys::macd_keys::HISTOGRAM, rounded_or_null(macd_reading.histogram, 4)},
        {daily_keys::macd_keys::STATUS, macd_reading.status}};
    record[daily_keys::MOMENTUM_7D] = rounded_or_null(change_7, 2);
    record[daily_keys::MOMENTUM_30D] = rounded_or_null(change_30, 2);
    record[daily_keys::MOMENTUM_SCORE] = rounded_whole(momentum_score);
    record[daily_keys::MOMENTUM_LABEL] = momentum_label_of(momentum_score);
    record[daily_keys::SUPPORT_ZONES] = zones_json(supports);
    record[daily_keys::RESISTANCE_ZONES] = zones_json(resistances);
    record[daily_keys::LATEST_CANDLE] = {{daily_keys::pattern_keys::NAME, pattern.name},
                                         {daily_keys::pattern_keys::MEANING, pattern.meaning}};
    record[daily_keys::VOLUME] = {
        {daily_keys::volume_keys::RATIO, rounded_or_null(volume_ratio, 2)},
        {daily_keys::volume_keys::STATUS, volume_status_of(volume_ratio)}};
    record[daily_keys::BREAKOUT_PROBABILITY] = breakout;
    record[daily_keys::RISK] = risk_label_of(risk_score);
    record[daily_keys::RISK_SCORE] = risk_score;
    record[daily_keys::CONFIDENCE] = confidence;
    record[daily_keys::HIGH_52WEEK] = rounded(high, 2);
    record[daily_keys::DISTANCE_TO_52WEEK_PERCENT] = rounded_or_null(distance_52, 2);
    record[daily_keys::BREAKOUT_52WEEK_STATUS] = week52_status_of(high, distance_52);
    record[daily_keys::EXPLANATION] = explanation_of(current, ema_20, ema_50, rsi_14, volume_ratio);
    // Uses the far edge of the zone: for a resistance from 101 to 103 the close has to pass 103.
    // The bearish scenario likewise uses the support's low edge.
    record[daily_keys::BULLISH_SCENARIO] =
        nearest_resistance
            ? "A daily close above PKR " + fixed(nearest_resistance->high, 2) +
                  " with stronger volume may confirm continuation."
            : std::string(
                  "A close above the recent swing high with stronger volume may confirm "
                  "continuation.");
    record[daily_keys::BEARISH_SCENARIO] =
        nearest_support
            ? "A daily close below PKR " + fixed(nearest_support->low, 2) +
                  " would weaken the current structure."
            : std::string("A close below the recent swing low would weaken the current structure.");
    record[daily_keys::QUALITY_NOTE] = DAILY_QUALITY_NOTE;
    // Stores the candles as received, not the cleaned copies, so a damaged price is not recorded
    // as a genuine 0.
    record[daily_keys::CANDLES] = candles_json(input);
    return record;
}

// The symbol is normalised first because both the saved range and the candles are looked up by it.
// The range file is read again on each call, so a newly saved high is picked up the next time.
DailyAnalysis analyze_symbol(std::string_view symbol, int limit,
                             const std::filesystem::path& db_path,
                             const std::filesystem::path& week52_path) {
    const std::string clean = normalised_symbol(symbol);
    const double high = saved_week52_high(read_saved_ranges(week52_path), clean);
    return analyze_daily_candles(clean, daily_candles(clean, limit, db_path), high);
}
