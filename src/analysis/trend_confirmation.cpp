/*
 * Turns daily candles into Wilder's ADX figures, names the trend they show, and folds that trend
 * with two other indicator results into one verdict. Candles go from the store through analyze_adx
 * to trend_of_candles, which rounds the figures of wilder_adx into a JSON result, or gives the
 * building result when there are too few candles. combined_confirmation stands apart from that
 * path: it takes three finished results and matches words inside their texts, so rewording a
 * signal or trend can change the verdict. No state is kept between calls.
 */
#include "trend_confirmation.h"

#include "analysis/indicators_basic.h"
#include "core/numbers.h"
#include "storage/daily_candle_store.h"

#include <cmath>

namespace {

// A result value as text, upper-cased; empty when it is not text.
std::string upper_text(const nlohmann::ordered_json& record, const char* key) {
    const auto& value = record_field(record, key);
    return value.is_string() ? to_upper_ascii(trim_view(value.get<std::string>())) : std::string();
}

// Case-sensitive substring test, so callers pass upper-cased text; "BULLISH" also matches "BULLISH
// STRONG".
bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The Smart RSI as a number: "RSI Value", else the "RSI" text when the value key is missing;
// none when neither reads ("--" or null means there is no RSI).
std::optional<double> smart_rsi_of(const SmartRSIResult& smart) {
    if (smart.is_object() && smart.contains(smart_rsi_keys::RSI_VALUE)) {
        const auto& value = smart[smart_rsi_keys::RSI_VALUE];
        if (value.is_number())
            return value.get<double>();
        if (value.is_string())
            return parse_real(strip_chars(value.get<std::string>(), ",%+"));
        return std::nullopt;
    }
    const auto& text = record_field(smart, smart_rsi_keys::RSI);
    if (text.is_number())
        return text.get<double>();
    if (text.is_string())
        return parse_real(strip_chars(text.get<std::string>(), ",%+"));
    return std::nullopt;
}

// The null ADX set here is what makes combined_confirmation answer "BUILDING DATA".
TrendResult building_result(std::size_t bars) {
    TrendResult result = TrendResult::object();
    result[trend_keys::ADX] = nullptr;
    result[trend_keys::PLUS_DI] = nullptr;
    result[trend_keys::MINUS_DI] = nullptr;
    result[trend_keys::ATR_PCT] = nullptr;
    result[trend_keys::TREND] = adx_trends::BUILDING;
    result[trend_keys::BARS] = static_cast<long long>(bars);
    return result;
}

}  // namespace

std::optional<AdxFigures> wilder_adx(const std::vector<DailyCandle>& candles, int period) {
    // With p = 14, 29 candles give 28 pairs and so 15 DX values: 14 for the first mean and one for
    // a smoothing step. Testing the period first keeps a negative one from being cast to a huge
    // size.
    if (period < 1 || candles.size() < static_cast<std::size_t>(2 * period + 1))
        return std::nullopt;
    const auto p = static_cast<std::size_t>(period);
    const std::size_t pairs = candles.size() - 1;

    std::vector<double> plus_dm(pairs), minus_dm(pairs), ranges(pairs);
    for (std::size_t k = 0; k < pairs; ++k) {
        const DailyCandle& previous = candles[k];
        const DailyCandle& current = candles[k + 1];
        const double up = current.high - previous.high;
        const double down = previous.low - current.low;
        // Only the larger move of a pair counts: a high up 3 with a low down 1 gives +DM 3 and -DM
        // 0. Equal moves give 0 for both.
        plus_dm[k] = up > down && up > 0 ? up : 0.0;
        minus_dm[k] = down > up && down > 0 ? down : 0.0;
        ranges[k] = true_range(current, previous.close);
    }

    double smooth_plus = 0.0, smooth_minus = 0.0, smooth_range = 0.0;
    for (std::size_t k = 0; k < p; ++k) {
        smooth_plus += plus_dm[k];
        smooth_minus += minus_dm[k];
        smooth_range += ranges[k];
    }
    std::vector<double> dx;
    AdxFigures figures;
    // Reads the three running sums by reference, so call it only after all three have been
    // updated. The DI values left in figures are those of the last call. Zero sums give 0 instead
    // of a division by zero; +DI 30 and -DI 10 give DX 100 x 20 / 40 = 50.
    const auto directional = [&] {
        const double plus_di = smooth_range == 0.0 ? 0.0 : 100.0 * smooth_plus / smooth_range;
        const double minus_di = smooth_range == 0.0 ? 0.0 : 100.0 * smooth_minus / smooth_range;
        const double sum = plus_di + minus_di;
        dx.push_back(sum == 0.0 ? 0.0 : 100.0 * std::abs(plus_di - minus_di) / sum);
        figures.plus_di = plus_di;
        figures.minus_di = minus_di;
    };
    directional();
    // Starts at p because the first p pairs are already in the sums. With p = 14, a sum of 28 and
    // a new value of 3 give 28 - 2 + 3 = 29.
    for (std::size_t k = p; k < pairs; ++k) {
        smooth_plus = smooth_plus - smooth_plus / period + plus_dm[k];
        smooth_minus = smooth_minus - smooth_minus / period + minus_dm[k];
        smooth_range = smooth_range - smooth_range / period + ranges[k];
        directional();
    }

    double adx = 0.0;
    for (std::size_t k = 0; k < p; ++k)
        adx += dx[k];
    adx /= period;
    double previous_adx = adx;
    for (std::size_t k = p; k < dx.size(); ++k) {
        // Saved before the update, so after the loop it holds the ADX one step back, which
        // trend_of_candles needs for "ADX Rising".
        previous_adx = adx;
        adx = (adx * (period - 1) + dx[k]) / period;
    }
    figures.adx = adx;
    figures.previous_adx = previous_adx;
    // The sums were never divided by the period; that cancels out in the DI ratios but not here.
    figures.atr = smooth_range / period;
    const double last_close = candles.back().close;
    figures.atr_percent = last_close == 0.0 ? 0.0 : 100.0 * figures.atr / last_close;
    return figures;
}

const char* adx_trend_name(double adx, double plus_di, double minus_di) {
    if (adx < 20)
        return adx_trends::RANGE_WEAK;
    // Equal DI values fall to the bearish side.
    if (plus_di > minus_di)
        return adx >= 25 ? adx_trends::BULLISH_STRONG : adx_trends::BULLISH;
    return adx >= 25 ? adx_trends::BEARISH_STRONG : adx_trends::BEARISH;
}

TrendResult trend_of_candles(const std::vector<DailyCandle>& candles, int period) {
    const std::optional<AdxFigures> figures = wilder_adx(candles, period);
    if (!figures)
        return building_result(candles.size());
    TrendResult result = TrendResult::object();
    // Adding 0.0 turns a negative zero into a plain one.
    result[trend_keys::ADX] = round_half_even(figures->adx, 1) + 0.0;
    result[trend_keys::PLUS_DI] = round_half_even(figures->plus_di, 1) + 0.0;
    result[trend_keys::MINUS_DI] = round_half_even(figures->minus_di, 1) + 0.0;
    result[trend_keys::ATR_PCT] = round_half_even(figures->atr_percent, 2) + 0.0;
    // Decided on the unrounded figures: a rounded 25.0 may lie just below 25.
    result[trend_keys::TREND] = adx_trend_name(figures->adx, figures->plus_di, figures->minus_di);
    // The margin ignores tiny rises: 24.00 to 24.04 is not rising, 24.00 to 24.10 is.
    result[trend_keys::RISING] = figures->adx > figures->previous_adx + 0.05;
    result[trend_keys::BARS] = static_cast<long long>(candles.size());
    return result;
}

TrendResult analyze_adx(std::string_view symbol, int period, const std::filesystem::path& db_path) {
    return trend_of_candles(read_daily_candles(symbol, ADX_CANDLES, db_path), period);
}

std::string combined_confirmation(const SmartRSIResult& smart, const HilegaMilegaResult& hilega,
                                  const TrendResult& trend) {
    const std::string hm_signal = upper_text(hilega, hm_keys::SIGNAL);
    const auto& adx = record_field(trend, trend_keys::ADX);
    if (adx.is_null() || contains(hm_signal, "BUILDING"))
        return verdicts::BUILDING_DATA;

    const std::optional<double> rsi = smart_rsi_of(smart);
    const std::string hm_trend = upper_text(hilega, hm_keys::TREND);
    const std::string adx_trend = upper_text(trend, trend_keys::TREND);
    // Both flags can be true at once, for example a "BULLISH" trend with a "WEAKENING" signal; the
    // order of the tests below then decides.
    const bool bullish_hm = hm_trend == "BULLISH" || contains(hm_signal, "RECOVERY") ||
                            contains(hm_signal, "BULLISH") || contains(hm_signal, "CONFIRMED");
    const bool bearish_hm =
        hm_trend == "BEARISH" || contains(hm_signal, "BEARISH") || contains(hm_signal, "WEAKENING");

    // An RSI of exactly 50 matches none of these rows. An RSI of 75 with a bullish reading and
    // "BULLISH STRONG" gives the momentum verdict, because that row comes before the caution row.
    if (rsi) {
        if (*rsi <= 30 && bullish_hm && contains(adx_trend, "BULLISH"))
            return verdicts::EARLY_RECOVERY;
        if (*rsi > 50 && bullish_hm && contains(adx_trend, "BULLISH STRONG"))
            return verdicts::STRONG_MOMENTUM;
        if (*rsi >= 70 && (bearish_hm || contains(adx_trend, "BEARISH")))
            return verdicts::PROFIT_RISK_CAUTION;
        if (*rsi < 50 && bearish_hm && contains(adx_trend, "BEARISH"))
            return verdicts::BEARISH_CONFIRMATION;
    }
    // A range trend reaches this point unless the RSI is 70 or more with a bearish Hilega-Milega,
    // which has already returned the caution verdict.
    if (contains(adx_trend, "RANGE"))
        return verdicts::WEAK_TREND_WAIT;
    return verdicts::MIXED_WAIT;
}
