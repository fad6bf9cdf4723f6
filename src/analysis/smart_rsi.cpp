#include "smart_rsi.h"

#include "analysis/indicators_basic.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/numbers.h"
#include "core/record_keys.h"
#include "core/stamps.h"
#include "core/trading_calendar.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// The live price only counts as a new price when it moved by more than this.
constexpr double PRICE_EPSILON = 0.000000001;

// The instant of an older live row from its local wall-clock stamp "YYYY-MM-DD HH:MM:SS" (what
// follows the seconds is not read).
std::optional<std::int64_t> local_stamp_seconds(const std::string& stamp) {
    const std::string_view text = std::string_view(stamp).substr(0, 19);
    if (text.size() != 19 || text[10] != ' ')
        return std::nullopt;
    const std::optional<StampParts> parts = read_stamp(text);
    if (!parts)
        return std::nullopt;
    const QDateTime moment = stamp_moment(*parts);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toSecsSinceEpoch();
}

// A threshold on the 0 ... 100 scale; anything else takes `fallback`.
double setting_threshold(const IndicatorSettings& settings, const char* key, double fallback) {
    const std::optional<double> number = parse_real(number_text(record_field(settings, key)));
    // Both limits are inclusive. A value that is not a number fails the comparisons and takes the
    // fallback too.
    return number && *number >= 0 && *number <= 100 ? *number : fallback;
}

QDateTime moment_of(std::int64_t utc_seconds) {
    return QDateTime::fromSecsSinceEpoch(utc_seconds, QTimeZone::utc());
}

// A series without its newest point; empty for an empty one.
std::vector<double> without_newest(const std::vector<double>& prices) {
    return prices.empty() ? prices : std::vector<double>(prices.begin(), prices.end() - 1);
}

}  // namespace

IndicatorSettings default_indicator_settings() {
    IndicatorSettings settings = IndicatorSettings::object();
    settings[indicator_settings::RSI_PERIOD] = 14;
    settings[indicator_settings::RSI_OVERSOLD] = 30;
    settings[indicator_settings::RSI_OVERBOUGHT] = 70;
    settings[indicator_settings::HM_RSI_PERIOD] = 9;
    settings[indicator_settings::HM_FAST_PERIOD] = 3;
    settings[indicator_settings::HM_STRENGTH_PERIOD] = 21;
    return settings;
}

int setting_int(const IndicatorSettings& settings, const char* key, int fallback, int minimum) {
    const auto& value = record_field(settings, key);
    const std::string text = number_text(value);
    const std::optional<double> number = parse_real(text);
    if (!number)
        return fallback;
    const std::optional<long long> whole = truncated_whole(*number);
    if (!whole || *whole < minimum || *whole > 100000)
        return fallback;
    return static_cast<int>(*whole);
}

namespace price_history {

std::optional<std::int64_t> parse_utc_seconds(std::string_view stamp) {
    return read_utc_stamp_seconds(stamp);
}

std::int64_t pkt_day_of(std::int64_t utc_seconds) {
    return trading_calendar::pkt_clock(utc_seconds * 1000).day;
}

std::int64_t pkt_day_of(const QDateTime& moment) {
    return pkt_day_of(moment.toSecsSinceEpoch());
}

std::vector<TimedPrice> in_time_order(const std::vector<PricePoint>& rows, std::string_view since) {
    std::vector<TimedPrice> prices;
    prices.reserve(rows.size());
    for (const PricePoint& row : rows) {
        if (!std::isfinite(row.current) || row.current <= 0)
            continue;
        if (!since.empty() && std::string_view(row.snapshot_time) < since)
            continue;
        std::optional<std::int64_t> instant;
        if (!row.snapshot_utc.empty())
            instant = parse_utc_seconds(row.snapshot_utc);
        if (!instant && row.imported) {
            // An imported close belongs to its trade date whatever zone wrote the file.
            instant = parse_utc_seconds(row.snapshot_time.substr(0, 10) + "T23:59:59+05:00");
        }
        if (!instant && !row.imported)
            instant = local_stamp_seconds(row.snapshot_time);
        if (!instant)
            continue;
        prices.push_back({*instant, pkt_day_of(*instant), row.current, row.imported});
    }
    const auto earlier = [](const TimedPrice& a, const TimedPrice& b) {
        return a.utc_seconds < b.utc_seconds;
    };
    // Stored by local time, so one session read on a computer whose clock changed zone or
    // season can arrive out of order; usually it is already sorted.
    if (!std::is_sorted(prices.begin(), prices.end(), earlier))
        std::stable_sort(prices.begin(), prices.end(), earlier);
    return prices;
}

// Needs input in time order: a later price of the same day overwrites the earlier one, so each day
// ends with its last price. Unsorted input could produce the same day twice.
std::vector<DayPrice> daily_prices(const std::vector<TimedPrice>& prices) {
    std::vector<DayPrice> days;
    for (const TimedPrice& price : prices) {
        if (!days.empty() && days.back().pkt_day == price.pkt_day) {
            days.back().price = price.price;
        } else {
            days.push_back({price.pkt_day, price.price});
        }
    }
    return days;
}

void apply_live_price(std::vector<DayPrice>& days, double current, const QDateTime& now) {
    if (!std::isfinite(current) || current <= 0 || !now.isValid())
        return;
    const std::int64_t today = pkt_day_of(now);
    if (!days.empty() && days.back().pkt_day == today) {
        days.back().price = current;
        return;
    }
    if ((days.empty() || days.back().pkt_day < today) &&
        trading_calendar::in_live_capture_window(now)) {
        days.push_back({today, current});
    }
}

std::vector<double> prices_of(const std::vector<DayPrice>& days) {
    std::vector<double> prices;
    prices.reserve(days.size());
    for (const DayPrice& day : days)
        prices.push_back(day.price);
    return prices;
}

}  // namespace price_history

std::string history_window_start(const QDateTime& now, int days) {
    return now.toLocalTime()
        .addDays(-days)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

std::vector<PricePoint> read_indicator_history(const std::string& symbol, int days,
                                               const std::filesystem::path& history_db) {
    return read_symbol_prices_since(symbol, history_window_start(clock_now::utc(), days),
                                    history_db);
}

std::vector<PricePoint> read_indicator_history_or_none(const std::string& symbol, int days,
                                                       const std::filesystem::path& history_db,
                                                       const char* heading, bool& logged) {
    if (symbol.empty())
        return {};
    try {
        return read_indicator_history(symbol, days, history_db);
    } catch (const std::exception&) {
        if (!logged) {
            logged = true;
            append_error_log(heading, describe_exception(std::current_exception(), false));
        }
        return {};
    }
}

std::string one_decimal_of_hundredths(double value) {
    if (!std::isfinite(value))
        return NO_INDICATOR_TEXT;
    const long long hundredths = std::llround(value * 100.0);
    const bool negative = hundredths < 0;
    const long long magnitude = negative ? -hundredths : hundredths;
    long long tenths = magnitude / 10;
    const long long rest = magnitude % 10;
    if (rest > 5 || (rest == 5 && tenths % 2 == 1))
        ++tenths;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%lld.%lld", negative && tenths != 0 ? "-" : "",
                  tenths / 10, tenths % 10);
    return buffer;
}

std::string one_decimal(double value) {
    if (!std::isfinite(value))
        return NO_INDICATOR_TEXT;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", round_half_even(value, 1) + 0.0);
    return buffer;
}

namespace indicator_row {

std::string symbol(const MarketRow& row) {
    return to_upper_ascii(trim_view(number_text(record_field(row, fields::SYMBOL))));
}

double number(const MarketRow& row, const char* key) {
    return clean_float(number_text(record_field(row, key)));
}

bool volume_surge(const MarketRow& row) {
    const auto& value = record_field(row, fields::VOLUME_SURGE);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return to_upper_ascii(trim_view(value.get<std::string>())) == "TRUE";
    return false;
}

std::string signal(const MarketRow& row) {
    const auto& value = record_field(row, fields::SIGNAL);
    return value.is_string() ? trimmed(value.get<std::string>()) : std::string();
}

std::string breakout(const MarketRow& row) {
    const auto& value = record_field(row, fields::BREAKOUT);
    return value.is_string() ? to_upper_ascii(trim_view(value.get<std::string>())) : std::string();
}

}  // namespace indicator_row

SmartRSIEngine::SmartRSIEngine(IndicatorSettings settings, std::filesystem::path history_db)
    : _settings(std::move(settings)), _history_db(std::move(history_db)) {
    if (!_settings.is_object())
        _settings = default_indicator_settings();
    _period = setting_int(_settings, indicator_settings::RSI_PERIOD, 14);
    _oversold = setting_threshold(_settings, indicator_settings::RSI_OVERSOLD, 30.0);
    _overbought = setting_threshold(_settings, indicator_settings::RSI_OVERBOUGHT, 70.0);
}

std::optional<double> SmartRSIEngine::calculate_rsi(const std::vector<double>& prices, int period) {
    if (period <= 0)
        return std::nullopt;
    std::vector<double> kept;
    kept.reserve(prices.size());
    for (double price : prices)
        if (std::isfinite(price) && price > 0)
            kept.push_back(price);
    const std::optional<double> value = rsi(kept, period);
    if (!value)
        return std::nullopt;
    return round_half_even(*value, 2) + 0.0;
}

SmartRSIResult SmartRSIEngine::analyze_row(const MarketRow& row) {
    const std::vector<PricePoint> history =
        read_indicator_history_or_none(indicator_row::symbol(row), SMART_RSI_HISTORY_DAYS,
                                       _history_db, "Smart RSI history read", _read_failure_logged);
    return analyze_history(row, history, clock_now::utc());
}

SmartRSIResult SmartRSIEngine::analyze_history(const MarketRow& row,
                                               const std::vector<PricePoint>& history,
                                               const QDateTime& now) {
    using namespace price_history;
    const double current = indicator_row::number(row, fields::CURRENT);

    const std::vector<TimedPrice> timed =
        in_time_order(history, history_window_start(now, SMART_RSI_HISTORY_DAYS));
    std::vector<DayPrice> days = daily_prices(timed);
    apply_live_price(days, current, now);
    const std::vector<double> daily = prices_of(days);
    std::optional<double> value = calculate_rsi(daily, _period);
    // A recovery or a cooling is judged between the series' last two points: the RSI of the
    // series without its newest price (yesterday's close, or before today's live price) against
    // the RSI with it. So it is a property of the stored data, the same in every rescan.
    std::optional<double> previous = calculate_rsi(without_newest(daily), _period);
    const char* source = indicator_sources::DAILY_CLOSE;

    if (!value) {
        // Today's live snapshots only: imported closes and the stale prices the portal shows
        // before the open would read as a session that never moved.
        const std::int64_t today = pkt_day_of(now);
        std::vector<double> session;
        for (const TimedPrice& price : timed) {
            if (price.imported || price.pkt_day != today)
                continue;
            if (!trading_calendar::in_live_capture_window(moment_of(price.utc_seconds)))
                continue;
            session.push_back(price.price);
        }
        if (session.size() > static_cast<std::size_t>(SMART_RSI_SESSION_ROWS))
            session.erase(session.begin(), session.end() - SMART_RSI_SESSION_ROWS);
        const bool live_today = !session.empty() || trading_calendar::in_live_capture_window(now);
        if (std::isfinite(current) && current > 0 && live_today &&
            (session.empty() || std::abs(session.back() - current) > PRICE_EPSILON)) {
            session.push_back(current);
        }
        value = calculate_rsi(session, _period);
        previous = calculate_rsi(without_newest(session), _period);
        source = indicator_sources::SESSION_SNAPSHOTS;
    }
    return evaluate(value, previous, source, row);
}

SmartRSIResult SmartRSIEngine::evaluate(std::optional<double> rsi, std::optional<double> previous,
                                        const char* source, const MarketRow& row) const {
    const char* zone = rsi_zones::NEUTRAL;
    bool recovery = false;
    bool cooling = false;
    if (!rsi) {
        zone = rsi_zones::BUILDING;
    } else if (*rsi <= _oversold) {
        zone = rsi_zones::OVERSOLD;
    } else if (*rsi >= _overbought) {
        zone = rsi_zones::OVERBOUGHT;
    } else if (previous && *previous <= _oversold && _oversold < *rsi) {
        zone = rsi_zones::RECOVERY;
        recovery = true;
    } else if (previous && *previous >= _overbought && _overbought > *rsi) {
        zone = rsi_zones::COOLING;
        cooling = true;
    } else if (*rsi >= 45 && *rsi <= 65) {
        zone = rsi_zones::HEALTHY;
    }

    int score = 0;
    std::vector<const char*> reasons;
    if (rsi && recovery) {
        score += 35;
        reasons.push_back("RSI recovery above oversold zone");
    } else if (rsi && *rsi > 30 && *rsi <= 45) {
        score += 20;
        reasons.push_back("RSI in early recovery range");
    } else if (rsi && *rsi <= _oversold) {
        score += 10;
        reasons.push_back("RSI oversold — confirmation required");
    } else if (rsi && *rsi >= _overbought) {
        score -= 15;
        reasons.push_back("RSI overbought");
    }
    if (indicator_row::volume_surge(row)) {
        score += 20;
        reasons.push_back("Volume surge");
    }
    const std::string signal = indicator_row::signal(row);
    if (signal == signal_words::STRONG_WATCH) {
        score += 25;
        reasons.push_back("Strong Watch signal");
    } else if (signal == signal_words::WATCH) {
        score += 12;
        reasons.push_back("Watch signal");
    }
    const double change = indicator_row::number(row, fields::CHANGE_PCT);
    if (change > 0) {
        score += 10;
        reasons.push_back("Positive price strength");
    } else if (change < -3) {
        score -= 8;
    }
    const std::string breakout = indicator_row::breakout(row);
    if (breakout_words::is_at_or_above_high(breakout)) {
        score += 15;
        reasons.push_back("52-week breakout");
    } else if (breakout == breakout_words::NEAR) {
        score += 8;
        reasons.push_back("Near 52-week high");
    }
    score = std::clamp(score, 0, 100);

    const char* verdict = smart_rsi_signals::NEUTRAL;
    if (score >= 75 && recovery) {
        verdict = smart_rsi_signals::STRONG_SETUP;
    } else if (score >= 55) {
        verdict = smart_rsi_signals::WATCH;
    } else if (rsi && *rsi >= _overbought) {
        verdict = smart_rsi_signals::CAUTION;
    } else if (!rsi) {
        verdict = smart_rsi_signals::BUILDING_DATA;
    }

    std::string reason;
    for (std::size_t k = 0; k < reasons.size() && k < 4; ++k) {
        if (k > 0)
            reason += REASON_SEPARATOR;
        reason += reasons[k];
    }
    if (reason.empty())
        reason = "Waiting for confirmation";

    SmartRSIResult result = SmartRSIResult::object();
    result[smart_rsi_keys::RSI] = rsi ? one_decimal_of_hundredths(*rsi) : NO_INDICATOR_TEXT;
    result[smart_rsi_keys::RSI_VALUE] =
        rsi ? nlohmann::ordered_json(*rsi) : nlohmann::ordered_json();
    result[smart_rsi_keys::ZONE] = zone;
    result[smart_rsi_keys::SOURCE] = source;
    result[smart_rsi_keys::RECOVERY] = recovery;
    result[smart_rsi_keys::COOLING] = cooling;
    result[smart_rsi_keys::SCORE] = score;
    result[smart_rsi_keys::SIGNAL] = verdict;
    result[smart_rsi_keys::REASON] = reason;
    return result;
}
