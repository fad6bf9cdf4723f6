/*
 * Computes a three-line momentum reading for one stock and turns it into a scored, worded result.
 * A price series is built first, from daily closes or, when those are too few, from the current
 * day's session snapshots. That series becomes a line of RSI values, and the fast and strength
 * lines are averages over the end of that RSI line, not over prices. The same averages are then
 * taken without the newest RSI value, and evaluate compares the two sets to find crossings and
 * direction. The three periods are set at construction and shape both the lines and the number of
 * prices required, so the steps must all use the same ones.
 */
#include "hilega_milega.h"

#include "analysis/indicators_basic.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/trading_calendar.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Smallest gap at which the live price counts as different from the last session price; it absorbs
// floating-point noise in that comparison.
constexpr double PRICE_EPSILON = 0.000000001;

// Drops zero, negative, NaN and infinite prices and closes the gap they leave. For 100, 0, 102 the
// RSI then sees one change of +2 instead of a fall of 100 and a rise of 102.
std::vector<double> positive_prices(const std::vector<double>& prices) {
    std::vector<double> kept;
    kept.reserve(prices.size());
    for (double price : prices)
        if (std::isfinite(price) && price > 0)
            kept.push_back(price);
    return kept;
}

// An absent value becomes JSON null, so a reader can tell it from a real reading of 0.
nlohmann::ordered_json value_or_null(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

std::string text_of(const std::optional<double>& value) {
    return value ? one_decimal(*value) : std::string(NO_INDICATOR_TEXT);
}

}  // namespace

bool in_hm_trading_session(std::int64_t utc_seconds) {
    // The engine's own session rule (its own end minutes), on the calendar's PKT clock.
    const trading_calendar::PktClock clock = trading_calendar::pkt_clock(utc_seconds * 1000);
    const int weekday = clock.weekday;
    if (!trading_calendar::is_trading_day(clock))
        return false;  // a weekend or a holiday
    // Minutes since PKT midnight: 570 is 09:30, 750 is 12:30, 810 is 13:30, 930 is 15:30 and 990
    // is 16:30. Seconds play no part in the comparison, so 15:30:59 still counts as minute 930.
    const int minute = clock.minute_of_day;
    if (minute < 570)
        return false;
    // Friday (5) has a midday break, so minutes 751 to 809 are outside the session. It also ends
    // an hour later than the other days.
    if (weekday == 5)
        return minute <= 750 || (minute >= 810 && minute <= 990);
    return minute <= 930;
}

bool in_hm_trading_session(const QDateTime& moment) {
    return moment.isValid() && in_hm_trading_session(moment.toSecsSinceEpoch());
}

HilegaMilegaEngine::HilegaMilegaEngine(IndicatorSettings settings, std::filesystem::path history_db)
    : _settings(std::move(settings)), _history_db(std::move(history_db)) {
    // Must come before the periods are read, since the reads below expect an object with named
    // settings.
    if (!_settings.is_object())
        _settings = default_indicator_settings();
    _rsi_period = setting_int(_settings, indicator_settings::HM_RSI_PERIOD, 9);
    _fast_period = setting_int(_settings, indicator_settings::HM_FAST_PERIOD, 3);
    _strength_period = setting_int(_settings, indicator_settings::HM_STRENGTH_PERIOD, 21);
}

std::optional<double> HilegaMilegaEngine::calculate_rsi(const std::vector<double>& prices,
                                                        int period) {
    if (period <= 0)
        return std::nullopt;
    return rsi(positive_prices(prices), period);
}

std::vector<double> HilegaMilegaEngine::rsi_line(const std::vector<double>& prices, int period) {
    std::vector<double> line;
    if (period <= 0)
        return line;
    // NaN entries are removed, so positions in the result no longer match positions in the prices.
    // Callers may rely on the order and on the last value being the newest, but not on the index.
    for (double value : rsi_series(positive_prices(prices), period))
        if (!std::isnan(value))
            line.push_back(value);
    return line;
}

std::optional<double> HilegaMilegaEngine::fast_line(const std::vector<double>& rsi_values,
                                                    int period) {
    if (rsi_values.empty() || period <= 0)
        return std::nullopt;
    // The average starts a fixed distance back, so older RSI values cannot influence it. With
    // period 3 the span is 15, and a line of 23 values starts at index 8.
    const std::size_t span = static_cast<std::size_t>(std::max(5 * period, 15));
    const std::size_t first = rsi_values.size() > span ? rsi_values.size() - span : 0;
    const double alpha = 2.0 / (period + 1.0);
    double running = rsi_values[first];
    // Each step moves the average by the share alpha towards the next value. With period 3 alpha
    // is 0.5, so 40, 60, 70 runs 40, then 50, then 60.
    for (std::size_t k = first + 1; k < rsi_values.size(); ++k)
        running = running + (rsi_values[k] - running) * alpha;
    return running;
}

std::optional<double> HilegaMilegaEngine::strength_line(const std::vector<double>& rsi_values,
                                                        int period) {
    if (period <= 0 || rsi_values.size() < static_cast<std::size_t>(period))
        return std::nullopt;
    const std::size_t first = rsi_values.size() - static_cast<std::size_t>(period);
    double weighted = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(period); ++k)
        weighted += rsi_values[first + k] * static_cast<double>(k + 1);
    // The divisor is the sum of the weights 1 to period, 231 for period 21. With period 3, the
    // values 40, 50, 60 give (40 + 100 + 180) / 6, about 53.3.
    return weighted / (period * (period + 1) / 2.0);
}

std::vector<double> HilegaMilegaEngine::session_prices(const std::vector<PricePoint>& rows,
                                                       const QDateTime& now) {
    struct Stamped {
        std::int64_t utc_seconds;
        double price;
    };
    const std::int64_t today = price_history::pkt_day_of(now);
    std::vector<Stamped> todays;
    for (const PricePoint& row : rows) {
        if (!std::isfinite(row.current) || row.current <= 0 || row.snapshot_utc.empty())
            continue;
        const std::optional<std::int64_t> instant =
            price_history::parse_utc_seconds(row.snapshot_utc);
        if (!instant || price_history::pkt_day_of(*instant) != today)
            continue;
        todays.push_back({*instant, row.current});
    }
    // Rows arrive by local time then id; the stable sort keeps id order within one instant.
    std::stable_sort(todays.begin(), todays.end(), [](const Stamped& a, const Stamped& b) {
        return a.utc_seconds < b.utc_seconds;
    });
    // The cut comes before the session test, so snapshots taken outside the session use up places
    // too, and fewer than 120 prices may remain.
    if (todays.size() > static_cast<std::size_t>(HM_SESSION_ROWS))
        todays.erase(todays.begin(), todays.end() - HM_SESSION_ROWS);

    std::vector<double> prices;
    std::optional<std::int64_t> last_minute;
    for (const Stamped& row : todays) {
        if (!in_hm_trading_session(row.utc_seconds))
            continue;
        const std::int64_t minute = row.utc_seconds / 60;
        if (last_minute && *last_minute == minute)
            continue;
        // Set only for a kept row, so a row outside the session never blocks a later one.
        last_minute = minute;
        prices.push_back(row.price);
    }
    return prices;
}

HilegaMilegaResult HilegaMilegaEngine::analyze_row(const MarketRow& row) {
    const std::vector<PricePoint> history =
        read_indicator_history_or_none(indicator_row::symbol(row), HM_HISTORY_DAYS, _history_db,
                                       "Hilega-Milega history read", _read_failure_logged);
    return analyze_history(row, history, clock_now::utc());
}

HilegaMilegaResult HilegaMilegaEngine::analyze_history(const MarketRow& row,
                                                       const std::vector<PricePoint>& history,
                                                       const QDateTime& now) {
    using namespace price_history;
    const double current = indicator_row::number(row, fields::CURRENT);

    std::vector<DayPrice> days =
        daily_prices(in_time_order(history, history_window_start(now, HM_HISTORY_DAYS)));
    // Done before the prices are counted, so a day that exists only through the live price also
    // counts towards the minimum.
    apply_live_price(days, current, now);
    std::vector<double> prices = prices_of(days);
    const char* source = indicator_sources::DAILY_CLOSE;
    // The default periods need 9 + 21 + 2 = 32 prices. These give 23 RSI values, and 22 once the
    // newest is left out, so the strength line with its 21 values exists on both sides of the
    // comparison.
    if (prices.size() < static_cast<std::size_t>(minimum_bars())) {
        prices = session_prices(history, now);
        // A live price equal to the last snapshot is not added, because it would put a change of
        // zero into the RSI and push the oldest change out of its window. It is added after the
        // cap and the minute filter, so it may share a minute with the last snapshot.
        if (std::isfinite(current) && current > 0 && in_hm_trading_session(now) &&
            (prices.empty() || std::abs(prices.back() - current) > PRICE_EPSILON)) {
            prices.push_back(current);
        }
        source = indicator_sources::INTRADAY_5MIN;
    }

    const std::vector<double> line = rsi_line(prices, _rsi_period);
    HilegaMilegaLines lines;
    if (!line.empty())
        lines.rsi = line.back();
    lines.fast = fast_line(line, _fast_period);
    lines.strength = strength_line(line, _strength_period);

    // Crossings and the move of the strength line are judged between the series' last two
    // points: the lines of the series without its newest price (yesterday's close, or before
    // today's live price) against the lines with it. The RSI line of that shorter series is this
    // one without its last value, since each RSI value reads only the prices up to it.
    std::optional<HilegaMilegaLines> previous;
    // With a single RSI value the earlier lines are all absent, which leaves the crossing and
    // direction flags false in evaluate.
    if (!line.empty()) {
        const std::vector<double> before(line.begin(), line.end() - 1);
        HilegaMilegaLines earlier;
        if (!before.empty())
            earlier.rsi = before.back();
        earlier.fast = fast_line(before, _fast_period);
        earlier.strength = strength_line(before, _strength_period);
        previous = earlier;
    }
    return evaluate(lines, previous, source, static_cast<int>(prices.size()), row);
}

HilegaMilegaResult HilegaMilegaEngine::evaluate(const HilegaMilegaLines& lines,
                                                const std::optional<HilegaMilegaLines>& previous,
                                                const char* source, int bars,
                                                const MarketRow& row) const {
    const auto& rsi = lines.rsi;
    const auto& fast = lines.fast;
    const auto& strength = lines.strength;
    // Plain values with presence flags: each crossing needs the values it names, both times.
    const HilegaMilegaLines before = previous.value_or(HilegaMilegaLines{});
    const bool has_rsi = rsi && before.rsi;
    const bool has_lines = fast && strength && before.fast && before.strength;
    const bool has_strength = strength && before.strength;
    // The zeros standing in for absent values never decide a flag, because the presence flags are
    // tested first.
    const double r_now = rsi.value_or(0.0), r_before = before.rsi.value_or(0.0);
    const double f_now = fast.value_or(0.0), f_before = before.fast.value_or(0.0);
    const double s_now = strength.value_or(0.0), s_before = before.strength.value_or(0.0);

    // Equality counts on the earlier side only. Fast 50 and strength 50 before, then 52 and 51, is
    // a cross up; lines that merely meet now are not yet crossed.
    const bool cross_up = has_lines && f_before <= s_before && f_now > s_now;
    const bool cross_down = has_lines && f_before >= s_before && f_now < s_now;
    const bool cross_50_up = has_rsi && r_before <= 50 && 50 < r_now;
    const bool cross_50_down = has_rsi && r_before >= 50 && 50 > r_now;
    const bool rising = has_strength && s_now > s_before;
    const bool falling = has_strength && s_now < s_before;

    int score = 0;
    const char* signal = hm_signals::BUILDING_DATA;
    std::vector<const char*> reasons;
    // Needs all three lines; otherwise the score stays 0 and the signal stays at building data.
    // Earlier lines are not required: without them only the positions and the row's own signals
    // score.
    if (rsi && fast && strength) {
        const double r = *rsi, f = *fast, s = *strength;
        // A fresh crossing replaces the points for the plain position instead of adding to them,
        // so one fact is not counted twice. The RSI rules around 50 work the same way.
        if (cross_up) {
            score += 25;
            reasons.push_back("Fast momentum crossed above strength");
        } else if (f > s) {
            score += 12;
            reasons.push_back("Fast momentum above strength");
        }
        if (cross_down) {
            score -= 20;
            reasons.push_back("Fast momentum crossed below strength");
        } else if (f < s) {
            score -= 10;
            reasons.push_back("Fast momentum below strength");
        }
        if (cross_50_up) {
            score += 25;
            reasons.push_back("RSI crossed above 50");
        } else if (r > 50) {
            score += 15;
            reasons.push_back("RSI above 50");
        }
        if (cross_50_down) {
            score -= 20;
            reasons.push_back("RSI crossed below 50");
        } else if (r < 50) {
            score -= 8;
            reasons.push_back("RSI below 50");
        }
        if (rising) {
            score += 20;
            reasons.push_back("Momentum strength rising");
        } else if (falling) {
            score -= 15;
            reasons.push_back("Momentum strength falling");
        }
        if (r > f && f > s) {
            score += 15;
            reasons.push_back("Bullish three-line alignment");
        } else if (r < f && f < s) {
            score -= 15;
            reasons.push_back("Bearish three-line alignment");
        }
        if (indicator_row::volume_surge(row)) {
            score += 15;
            reasons.push_back("Volume surge confirmation");
        }
        const std::string watch = indicator_row::signal(row);
        if (watch == signal_words::STRONG_WATCH) {
            score += 15;
            reasons.push_back("Strong Watch confirmation");
        } else if (watch == signal_words::WATCH) {
            score += 8;
            reasons.push_back("Watch confirmation");
        }
        if (indicator_row::number(row, fields::CHANGE_PCT) > 0) {
            score += 8;
            reasons.push_back("Positive price strength");
        }
        const std::string breakout = indicator_row::breakout(row);
        if (breakout_words::is_at_or_above_high(breakout)) {
            score += 10;
            reasons.push_back("52-week breakout");
        } else if (breakout == breakout_words::NEAR) {
            score += 5;
            reasons.push_back("Near 52-week high");
        }
        // 35 is the starting level before the limits apply. RSI 60, fast 57 and strength 54,
        // rising without a crossing, score 12 + 15 + 20 + 15 = 62, which gives 97; a volume surge
        // on top would reach 112 and is held at 100.
        score = std::clamp(score + 35, 0, 100);

        // The first match wins, so the order carries meaning. A cross up with RSI 55 and rising
        // strength reads as confirmed momentum, and as a bullish crossover only when strength is
        // not rising. RSI 75 is named overbought only if no earlier rule fits, though the zone
        // below still says so.
        if (f > s && r > 50 && rising) {
            signal = hm_signals::CONFIRMED_MOMENTUM;
        } else if (cross_up && r < 50) {
            signal = hm_signals::EARLY_RECOVERY;
        } else if (cross_up && r >= 50) {
            signal = hm_signals::BULLISH_CROSSOVER;
        } else if (cross_down && r > 50) {
            signal = hm_signals::MOMENTUM_WEAKENING;
        } else if (f < s && r < 50 && falling) {
            signal = hm_signals::BEARISH_CONFIRMATION;
        } else if (r >= 70) {
            signal = hm_signals::OVERBOUGHT_CAUTION;
        } else if (r <= 30) {
            signal = hm_signals::OVERSOLD_WATCH;
        } else {
            signal = hm_signals::NEUTRAL;
        }
    }

    // Depends on the RSI alone, so a zone can appear while the signal is still building data.
    // Exactly 30 and 70 belong to the outer zones, and 45 and 55 to the neutral one.
    const char* zone = hm_zones::BUILDING;
    if (rsi) {
        if (*rsi <= 30) {
            zone = hm_zones::OVERSOLD;
        } else if (*rsi >= 70) {
            zone = hm_zones::OVERBOUGHT;
        } else if (*rsi >= 45 && *rsi <= 55) {
            zone = hm_zones::NEUTRAL_50;
        } else {
            zone = hm_zones::MID_RANGE;
        }
    }
    const char* trend = hm_trends::BUILDING;
    if (fast && strength) {
        // The 0.1 margin keeps nearly equal lines from flipping the trend. Fast 52.05 against
        // strength 52.00 is flat here, although the score above already counts fast as higher.
        if (*fast > *strength + 0.1) {
            trend = hm_trends::BULLISH;
        } else if (*fast < *strength - 0.1) {
            trend = hm_trends::BEARISH;
        } else {
            trend = hm_trends::FLAT;
        }
    }

    std::string reason;
    // Keeps the first five reasons in the order the rules ran, so line and RSI reasons come before
    // volume, watch, price and breakout. A dropped reason has still counted in the score.
    for (std::size_t k = 0; k < reasons.size() && k < 5; ++k) {
        if (k > 0)
            reason += REASON_SEPARATOR;
        reason += reasons[k];
    }
    if (reason.empty())
        reason = "Waiting for enough history";

    // The object keeps insertion order, so the sequence of these assignments is the order of the
    // keys. Texts are rounded to one decimal, while the value fields keep the full number.
    HilegaMilegaResult result = HilegaMilegaResult::object();
    result[hm_keys::RSI] = text_of(rsi);
    result[hm_keys::RSI_VALUE] = value_or_null(rsi);
    result[hm_keys::FAST] = text_of(fast);
    result[hm_keys::FAST_VALUE] = value_or_null(fast);
    result[hm_keys::STRENGTH] = text_of(strength);
    result[hm_keys::STRENGTH_VALUE] = value_or_null(strength);
    result[hm_keys::SOURCE] = source;
    result[hm_keys::BARS] = bars;
    // Measured against the daily minimum even when the bars are intraday prices: 20 bars with the
    // default periods leave 12 needed.
    result[hm_keys::BARS_NEEDED] = std::max(0, minimum_bars() - bars);
    result[hm_keys::ZONE] = zone;
    result[hm_keys::TREND] = trend;
    result[hm_keys::SIGNAL] = signal;
    result[hm_keys::SCORE] = score;
    result[hm_keys::CROSS_UP] = cross_up;
    result[hm_keys::CROSS_DOWN] = cross_down;
    result[hm_keys::CROSS_50_UP] = cross_50_up;
    result[hm_keys::CROSS_50_DOWN] = cross_50_down;
    result[hm_keys::STRENGTH_RISING] = rising;
    result[hm_keys::REASON] = reason;
    return result;
}
