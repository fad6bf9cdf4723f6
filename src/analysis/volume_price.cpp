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

constexpr GuideEntry kGuides[] = {
    {"All", "All sessions • Mon–Thu 09:30–15:30 • Friday 09:30–12:30 and 13:30–16:30 PKT"},
    {"Opening", "Opening • 09:30–10:30 PKT (all trading days)"},
    {"Morning", "Morning • Mon–Thu 10:30–12:00 • Friday 10:30–12:30 PKT"},
    {"Midday", "Midday • Mon–Thu 12:00–13:30 • Friday market break (not measured)"},
    {"Afternoon", "Afternoon • Mon–Thu 13:30–14:30 • Friday 13:30–15:30 PKT"},
    {"Closing", "Closing • Mon–Thu 14:30–15:30 • Friday 15:30–16:30 PKT"},
};

std::string breakout_text(const MarketRow& row) {
    const auto& value = row_values::_field(row, fields::BREAKOUT);
    if (value.is_null())
        return fields::NO_VALUE;
    if (value.is_string())
        return to_upper_ascii(value.get<std::string>());
    return to_upper_ascii(row_values::_display(value));
}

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
        return std::isfinite(number) ? number : 0.0;
    }
    return row_values::_float(value);
}

double kv_score_sum(double change, double volume, double volume_ratio, double rank_improvement,
                    const std::string& breakout, double band_score) {
    double sum = std::min(50.0, change * 5.0);
    sum += std::min(20.0, std::max(0.0, std::log10(std::max(volume, 1.0)) - 5.0) * 10.0);
    const double ratio = std::max(1.0, volume_ratio);
    sum += std::min(15.0, std::max(0.0, ratio - 1.0) * 15.0);
    sum += std::min(10.0, std::max(0.0, rank_improvement));
    if (breakout == "BREAKOUT") {
        sum += 15.0;
    } else if (breakout == "NEAR") {
        sum += 8.0;
    }
    sum += std::min(20.0, band_score * 0.2);
    return sum;
}

VolumePriceResult evaluate_volume_price(const MarketFrame& frame, const VolumePriceFilters& filters,
                                        const IntradayTimingMap& intraday) {
    VolumePriceResult result;
    const std::string& band = filters.band.empty() ? std::string(ALL_SESSIONS) : filters.band;
    const bool all = band == ALL_SESSIONS;
    const std::string query = to_upper_ascii(trim_view(filters.query));

    if (!all) {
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
        if (volume < filters.min_volume || change < filters.min_change)
            continue;
        if (!query.empty() && symbol.find(query) == std::string::npos)
            continue;

        const auto found = intraday.find(symbol);
        const IntradayTiming* entry = found == intraday.end() ? nullptr : &found->second;
        const SessionBand* record = nullptr;
        if (!all) {
            record = entry == nullptr ? nullptr : entry->session(band);
            if (record == nullptr || record->samples < 1 || record->volume <= 0 ||
                record->price_pct <= 0.0) {
                continue;
            }
        }

        const double band_score = record != nullptr  ? record->score
                                  : entry != nullptr ? entry->close_score
                                                     : 0.0;
        VolumePriceRow out;
        out.source = i;
        out.symbol = symbol;
        out.score_sum = kv_score_sum(change, volume, market_number(row, fields::VOLUME_RATIO),
                                     market_number(row, fields::RANK_IMPROVEMENT),
                                     breakout_text(row), band_score);
        out.kv_score = static_cast<int>(std::clamp(round_half_even(out.score_sum), 0.0, 100.0));
        if (record != nullptr) {
            out.peak_time = record->label.empty() ? kBuildingHistory : record->label;
            out.peak_bucket = band;
            out.window_volume = record->volume;
            out.window_price_pct = record->price_pct;
        } else {
            out.peak_time = entry == nullptr || entry->peak_window.empty() ? kBuildingHistory
                                                                           : entry->peak_window;
            out.peak_bucket = entry == nullptr ? std::string() : entry->peak_bucket;
            out.window_volume = entry == nullptr ? 0 : entry->window_volume;
            out.window_price_pct = entry == nullptr ? 0.0 : entry->window_price_pct;
        }
        out.close_score = entry == nullptr ? 0 : entry->close_score;
        out.displayed_session_score = static_cast<int>(band_score);
        result.rows.push_back(std::move(out));
    }
    std::stable_sort(
        result.rows.begin(), result.rows.end(),
        [](const VolumePriceRow& a, const VolumePriceRow& b) { return a.kv_score > b.kv_score; });
    return result;
}

std::string volume_price_signal(const std::string& band, int displayed_session_score,
                                int kv_score) {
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

std::string time_data_badge(const std::string& band, int ready, std::size_t intraday_symbols) {
    if (!band.empty() && band != ALL_SESSIONS) {
        return band + " data: " + std::to_string(ready) + " stocks";
    }
    if (intraday_symbols == 0)
        return "Time data: building";
    return "Time data: " + std::to_string(intraday_symbols) + " stocks";
}

std::string band_waiting_text(const std::string& band, int ready, int pkt_weekday) {
    if (ready > 0)
        return band + ": no stocks match the current volume/price filters";
    // A weekend, or Friday's unmeasured midday, has no start of its own: the weekday times are
    // the ones the next session keeps.
    QString start = trading_calendar::band_start_text(band, pkt_weekday);
    if (start.isEmpty())
        start = trading_calendar::band_start_text(band, 1);
    return "Waiting for " + band + " data • begins " + start.toStdString() + " PKT";
}
