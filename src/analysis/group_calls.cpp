/*
 * Computes the figures, advice, alerts and table cells for watched symbols and for group calls
 * kept as JSON objects. For a call, `call_figures` reads the fields into plain numbers,
 * `advice_text` picks a text from them, and `evaluate_call` joins both, writes a new peak back
 * into the call and raises alerts. `call_cells` and `call_summary` then work from the finished
 * evaluations. Which alerts were already given lives in the `CallMemory` the caller passes in, so
 * the same one must be handed over on every pass. Throughout, a number of 0 means the value is not
 * set.
 */
#include "group_calls.h"

#include "analysis/dashboard_rules.h"
#include "core/numbers.h"

#include <cmath>

using dashboard_rules::grouped;
using nlohmann::ordered_json;

namespace group_calls {

namespace {

const QString NONE_TEXT = QStringLiteral("--");

const ordered_json& member(const ordered_json& object, const char* key) {
    // The shared null value lets the function return a reference for a missing key or a non-object
    // too, so callers can chain readers without checking. It is static because the reference has
    // to outlive the call.
    static const ordered_json null_value;
    if (!object.is_object())
        return null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

// The order of the keys is their priority: the first one holding a non-zero number wins, and 0
// comes back when none does.
double first_non_zero(const ordered_json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const double value = number_of(object, key);
        if (value != 0.0)
            return value;
    }
    return 0.0;
}

QString price_or_none(double value, int decimals = 2) {
    return value == 0.0 ? NONE_TEXT : grouped(value, decimals);
}

// "YYYY-MM-DD" and nothing else; an invalid date otherwise. Read by hand: the evaluation pass
// reads every call's date on every refresh.
QDate iso_date(std::string_view text) {
    // The length test comes first because it makes the fixed positions read below valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const char c = text[starts[p] + i];
            if (c < '0' || c > '9')
                return {};
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    // `QDate` itself turns impossible dates, such as 30 February, into an invalid date, so callers
    // need only `isValid()`.
    return QDate(parts[0], parts[1], parts[2]);
}

CellTone gain_loss_tone(double value) {
    // Zero takes the gain tone, in line with the "+" that `grouped` puts before it.
    return value >= 0.0 ? CellTone::gain : CellTone::loss;
}

QString text_field(const ordered_json& object, const char* key) {
    return QString::fromStdString(number_text(member(object, key)));
}

}  // namespace

double lenient(const ordered_json& value) {
    return clean_float_value(value);
}

double number_of(const ordered_json& object, const char* key) {
    return lenient(member(object, key));
}

QString text_of(const ordered_json& object, const char* key) {
    return text_field(object, key);
}

// ---- Live Watchlists --------------------------------------------------------------------

WatchFigures watch_figures(const MarketRow* row) {
    WatchFigures f;
    if (row == nullptr)
        return f;
    f.available = true;
    f.current = number_of(*row, fields::CURRENT);
    f.percent = number_of(*row, fields::CHANGE_PCT);
    // The previous price is worked back from the percent: 110 at +10% gives 110 / 1.10 = 100 and a
    // change of 10. At -100% the divisor would be 0, so the current price stands in and the change
    // becomes 0.
    const bool no_previous = f.current == 0.0 || f.percent == -100.0;
    const double previous = no_previous ? f.current : f.current / (1.0 + f.percent / 100.0);
    f.change = f.current == 0.0 ? 0.0 : f.current - previous;
    f.volume = truncated_whole(number_of(*row, fields::VOLUME)).value_or(0);
    return f;
}

QStringList watch_headers() {
    return {QStringLiteral("Symbol"), QStringLiteral("Last"),   QStringLiteral("Change"),
            QStringLiteral("Chg %"),  QStringLiteral("Volume"), QStringLiteral("Breakout"),
            QStringLiteral("Signal")};
}

std::vector<int> watch_widths() {
    // One width per entry of `watch_headers`, in the same order; `watch_cells` has to follow that
    // order as well.
    return {105, 105, 105, 95, 125, 105, 150};
}

std::vector<Cell> watch_cells(const QString& symbol, const MarketRow* row) {
    const WatchFigures f = watch_figures(row);
    auto word = [&](const char* key) {
        const QString text = row == nullptr ? QString() : text_field(*row, key).trimmed();
        return text.isEmpty() ? NONE_TEXT : text;
    };
    std::vector<Cell> cells;
    cells.push_back({symbol, symbol, {}, false});
    if (f.available) {
        // Change and percent share the tone of the percent, so the two cells cannot disagree in
        // colour.
        const CellTone tone = gain_loss_tone(f.percent);
        cells.push_back({grouped(f.current, 2), f.current, {}, true});
        cells.push_back({grouped(f.change, 2, true), f.change, tone, true});
        cells.push_back({grouped(f.percent, 2, true) + QLatin1Char('%'), f.percent, tone, true});
        cells.push_back({QString::fromStdString(format_thousands(f.volume)),
                         static_cast<double>(f.volume),
                         {},
                         true});
    } else {
        // Four placeholders stand for Last, Change, Chg % and Volume, which keeps Breakout and
        // Signal under their headers when there is no market row.
        for (int i = 0; i < 4; ++i)
            cells.push_back({NONE_TEXT, 0.0, {}, true});
    }
    const QString breakout = word(fields::BREAKOUT);
    const QString signal = word(fields::SIGNAL);
    cells.push_back({breakout, breakout, {}, true});
    cells.push_back({signal, signal, {}, true});
    return cells;
}

// ---- group calls ------------------------------------------------------------------------

CallFigures call_figures(const GroupCall& call, double current, const QDate& today) {
    CallFigures f;
    f.symbol = text_field(call, call_keys::SYMBOL).trimmed().toUpper();
    f.status = text_field(call, call_keys::STATUS);
    // A call whose status is missing or not a string counts as active.
    if (!member(call, call_keys::STATUS).is_string())
        f.status = QLatin1String(CALL_STATUS_ACTIVE);
    f.current = current;
    f.low = number_of(call, call_keys::ENTRY_LOW);
    f.high = number_of(call, call_keys::ENTRY_HIGH);
    // With both bounds set the midpoint is their mean; with one, that bound is used alone, and
    // with none it stays 0.
    if (f.low != 0.0 && f.high != 0.0) {
        f.midpoint = (f.low + f.high) / 2.0;
    } else {
        f.midpoint = f.low != 0.0 ? f.low : f.high;
    }
    double cost = 0.0;
    const ordered_json& entries = member(call, call_keys::ENTRIES);
    if (entries.is_array()) {
        for (const ordered_json& entry : entries) {
            // Entries that are not objects are skipped, so one malformed entry does not spoil the
            // totals of the others.
            if (!entry.is_object())
                continue;
            const double quantity = number_of(entry, call_keys::ENTRY_QUANTITY);
            f.total_quantity += quantity;
            cost += quantity * number_of(entry, call_keys::ENTRY_PRICE);
        }
    }
    // Weighted by quantity: 100 at 50 and 50 at 56 cost 7,800 for 150 shares, an average of 52.
    f.average_buy = f.total_quantity > 0.0 ? cost / f.total_quantity : 0.0;
    // Percentages and reward ratios are measured from this price. Real purchases take precedence;
    // a call without them is measured from the middle of its entry zone.
    f.basis = f.average_buy != 0.0 ? f.average_buy : f.midpoint;
    f.tp1 = first_non_zero(call, {call_keys::TARGET1, call_keys::TARGET});
    f.tp2 = number_of(call, call_keys::TARGET2);
    f.stop = first_non_zero(call, {call_keys::STOP, call_keys::STOP2, call_keys::STOP1});

    const double stored_peak = number_of(call, call_keys::PEAK_PRICE);
    // The peak follows the price upwards only while the call is active. Afterwards the stored
    // value stays, so later prices do not alter a finished call's peak profit.
    f.peak = f.active() ? std::max(stored_peak, current) : stored_peak;

    auto percent_from_basis = [&](double price) {
        // A missing price gives 0% here rather than -100%, and a missing basis cannot cause a
        // division by zero.
        return price == 0.0 || f.basis == 0.0 ? 0.0 : (price - f.basis) / f.basis * 100.0;
    };
    f.live_pct = percent_from_basis(current);
    // The amount in PKR needs actual purchases, so a call without entries shows 0 here even though
    // `live_pct` may move with the midpoint. With 150 shares bought at 52 and a price of 55 it is
    // 450.
    f.live_pkr =
        current == 0.0 || f.average_buy == 0.0 ? 0.0 : (current - f.average_buy) * f.total_quantity;
    f.peak_pct = percent_from_basis(f.peak);
    f.risk = f.basis - f.stop;
    auto reward_ratio = [&](double target) {
        // Reward per unit of risk: basis 52, stop 48 and target 60 give a risk of 4 and a ratio of
        // 8 / 4 = 2. A stop at or above the basis leaves no risk to divide by, so the ratio is 0.
        return f.risk <= 0.0 || target == 0.0 ? 0.0 : (target - f.basis) / f.risk;
    };
    f.rr1 = reward_ratio(f.tp1);
    f.rr2 = reward_ratio(f.tp2);
    f.close_price = number_of(call, call_keys::CLOSE_PRICE);
    f.final_pct = percent_from_basis(f.close_price);

    const QDate call_date = iso_date(trimmed(number_text(member(call, call_keys::CALL_DATE))));
    if (call_date.isValid() && today.isValid()) {
        // A call dated after `today` counts as 0 days, and an unreadable date leaves `days` at its
        // default.
        f.days = static_cast<int>(std::max<qint64>(0, call_date.daysTo(today)));
    }
    return f;
}

QString advice_text(const CallFigures& f) {
    if (f.closed()) {
        return QString::fromUtf8(f.final_pct > 0.0 ? ADVICE_CLOSED_WATCH : ADVICE_CLOSED);
    }
    // The order of the tests decides the advice. The stop outranks everything below it, and TP2 is
    // tested before TP1 because a price above the final target is normally above the first one
    // too.
    if (f.current != 0.0 && f.stop != 0.0 && f.current <= f.stop)
        return QString::fromUtf8(ADVICE_STOP);
    if (f.current != 0.0 && f.tp2 != 0.0 && f.current >= f.tp2)
        return QString::fromUtf8(ADVICE_TP2);
    if (f.current != 0.0 && f.tp1 != 0.0 && f.current >= f.tp1)
        return QString::fromUtf8(ADVICE_TP1);
    // The call must once have been at least 8% up and now be more than 3 points below that peak: a
    // peak of 10% with 6.5% live qualifies, 7.5% live does not.
    if (f.peak_pct >= 8.0 && f.live_pct < f.peak_pct - 3.0)
        return QString::fromUtf8(ADVICE_PULLBACK);
    // `rr1` is also 0 when the first target is missing or there is no positive risk, so those
    // calls end up here as well.
    if (f.rr1 < 1.5)
        return QString::fromUtf8(ADVICE_LOW_RR);
    return QString::fromUtf8(ADVICE_CONTINUE);
}

CellTone advice_tone(const QString& advice) {
    // The tone is found from words inside the advice, so rewording an advice text can change its
    // colour. A text holding words of both groups takes the gain tone, as that group is tested
    // first.
    if (advice.contains(QLatin1String("TARGET")) || advice.contains(QLatin1String("RE-ENTRY")) ||
        advice.contains(QLatin1String("PROTECT"))) {
        return CellTone::gain;
    }
    if (advice.contains(QLatin1String("STOP")) || advice.contains(QLatin1String("REVIEW"))) {
        return CellTone::loss;
    }
    return CellTone::plain;
}

std::optional<double> reentry_distance(double current, double low, double high) {
    if (current == 0.0)
        return std::nullopt;
    const bool has_low = low > 0.0;
    const bool has_high = high > 0.0;
    if (has_low && has_high && low <= current && current <= high)
        return 0.0;
    std::optional<double> nearest;
    // An unset bound enters the loop as 0 and is skipped. Each distance is relative to its own
    // bound: for a zone of 100 to 104 and a price of 106 they are 6% and about 1.92%, and the
    // smaller is returned.
    for (const double bound : {has_low ? low : 0.0, has_high ? high : 0.0}) {
        if (bound <= 0.0)
            continue;
        const double distance = std::fabs(current - bound) / bound * 100.0;
        if (!nearest || distance < *nearest)
            nearest = distance;
    }
    return nearest;
}

CallEvaluation evaluate_call(GroupCall& call, double current, const QDate& today,
                             CallMemory& memory) {
    CallEvaluation out;
    CallFigures& f = out.figures;
    f = call_figures(call, current, today);
    // `call_figures` has already raised the peak, so a difference from the stored value means a
    // new high. It is saved in the call itself, and `peak_changed` tells the caller that the call
    // was modified. The object test keeps malformed JSON from being written to.
    if (f.peak != number_of(call, call_keys::PEAK_PRICE) && call.is_object()) {
        call[call_keys::PEAK_PRICE] = f.peak;
        out.peak_changed = true;
    }
    out.advice = advice_text(f);

    const QString key = QString::fromStdString(call_id_of(call));
    const QString now = grouped(f.current, 2);
    // Announces an alert once per call and kind: the key stays in its set while the condition
    // lasts, and removing it further down allows the alert to come again.
    auto raise = [&](QSet<QString>& announced, const char* category, const QString& message) {
        if (announced.contains(key))
            return;
        announced.insert(key);
        out.alerts.push_back({QString::fromUtf8(category), message});
    };

    // Without a current price nothing is touched, so a gap in the market data neither raises an
    // alert nor makes an old one repeat.
    if (f.active() && f.current != 0.0) {
        if (f.stop != 0.0 && f.current <= f.stop) {
            raise(memory.stop, ALERT_STOP,
                  QStringLiteral("⛔ %1 reached Stop Loss • Current %2 • Stop %3")
                      .arg(f.symbol, now, grouped(f.stop, 2)));
        } else {
            memory.stop.remove(key);
        }
        if (f.tp2 != 0.0 && f.current >= f.tp2) {
            // A later fall back between the targets must not announce TP1.
            memory.tp1.insert(key);
            raise(memory.tp2, ALERT_TP2,
                  QStringLiteral("🎯 %1 reached TP2 / Final Target • Current %2 • TP2 %3")
                      .arg(f.symbol, now, grouped(f.tp2, 2)));
        } else if (f.tp1 != 0.0 && f.current >= f.tp1) {
            // Leaving the TP2 range allows its alert again. With targets 60 and 70, prices 61, 71,
            // 65, 72 announce TP1, TP2, nothing, then TP2 again; only a price below 60 clears both
            // keys.
            memory.tp2.remove(key);
            raise(memory.tp1, ALERT_TP1,
                  QStringLiteral(
                      "✅ %1 reached TP1 • Current %2 • TP1 %3 • Consider protecting profit")
                      .arg(f.symbol, now, grouped(f.tp1, 2)));
        } else {
            memory.tp1.remove(key);
            memory.tp2.remove(key);
        }
    }

    // Re-entry is watched only for calls closed at a profit that have a lower entry bound.
    if (f.closed() && f.final_pct > 0.0 && f.current != 0.0 && f.low != 0.0) {
        const std::optional<double> distance = reentry_distance(f.current, f.low, f.high);
        if (distance && *distance <= REENTRY_BAND_PCT) {
            // The advice is replaced on each evaluation while the price is inside the band,
            // whereas the alert is given only on entering it. This has to come after
            // `advice_text`, whose result it overrides.
            out.advice = QString::fromUtf8(ADVICE_REENTRY);
            raise(memory.reentry, ALERT_REENTRY,
                  QStringLiteral(
                      "↩ %1 successful group call returned near entry zone %2–%3 • Current %4")
                      .arg(f.symbol, grouped(f.low, 2), grouped(f.high, 2), now));
        } else {
            memory.reentry.remove(key);
        }
    }
    return out;
}

QStringList call_headers() {
    return {QStringLiteral("Date"),
            QStringLiteral("Symbol"),
            QStringLiteral("Status"),
            QStringLiteral("Entry Zone"),
            QStringLiteral("Qty"),
            QStringLiteral("Avg Buy"),
            QStringLiteral("Current"),
            QStringLiteral("Live P/L %"),
            QStringLiteral("Live P/L PKR"),
            QStringLiteral("TP1"),
            QStringLiteral("TP2"),
            QStringLiteral("Stop Loss"),
            QStringLiteral("R:R (TP1 / TP2)"),
            QStringLiteral("Peak Profit %"),
            QStringLiteral("Days"),
            QStringLiteral("Result"),
            QStringLiteral("Intelligence"),
            QStringLiteral("Note")};
}

std::vector<int> call_widths() {
    // One width for each of the 18 entries of `call_headers`, in the same order; adding or moving
    // a column means changing both and `call_cells` together.
    return {95, 75, 95, 125, 90, 95, 90, 95, 115, 90, 90, 90, 125, 110, 65, 100, 190, 180};
}

std::vector<Cell> call_cells(const GroupCall& call, const CallEvaluation& evaluation) {
    const CallFigures& f = evaluation.figures;
    const QString date = text_field(call, call_keys::CALL_DATE);
    const QString symbol = text_field(call, call_keys::SYMBOL);
    const QString note = text_field(call, call_keys::NOTE);
    const QString percent = QStringLiteral("%");

    // A call without a second target reads like "1:2.00 / --", so the missing ratio is not taken
    // for a real 1:0.00.
    const QString rr =
        QStringLiteral("1:") + grouped(f.rr1, 2) +
        (f.tp2 == 0.0 ? QStringLiteral(" / --") : QStringLiteral(" / 1:") + grouped(f.rr2, 2));
    // The cell holds two ratios but carries one number: the TP2 ratio when it is non-zero,
    // otherwise the TP1 ratio.
    const double rr_sort = f.rr2 != 0.0 ? f.rr2 : f.rr1;
    const QString result =
        f.closed() ? grouped(f.final_pct, 2, true) + percent : QStringLiteral("OPEN");

    // The cells follow the order of `call_headers`. Most carry the raw number beside the text, so
    // the value stays usable where the text shows "--", a percent sign or a range; the entry zone
    // carries its lower bound.
    std::vector<Cell> cells = {
        {date, date, {}, false},
        {symbol, symbol, {}, false},
        {f.status, f.status, {}, false},
        {grouped(f.low, 2) + QStringLiteral("–") + grouped(f.high, 2), f.low, {}, false},
        {price_or_none(f.total_quantity), f.total_quantity, {}, true},
        {price_or_none(f.average_buy, 4), f.average_buy, {}, true},
        {price_or_none(f.current), f.current, {}, true},
        {grouped(f.live_pct, 2, true) + percent, f.live_pct, gain_loss_tone(f.live_pct), true},
        {f.total_quantity == 0.0 ? NONE_TEXT : grouped(f.live_pkr, 2, true), f.live_pkr,
         gain_loss_tone(f.live_pkr), true},
        {price_or_none(f.tp1), f.tp1, {}, true},
        {price_or_none(f.tp2), f.tp2, {}, true},
        {price_or_none(f.stop), f.stop, {}, true},
        {rr, rr_sort, {}, true},
        {grouped(f.peak_pct, 2, true) + percent, f.peak_pct, gain_loss_tone(f.peak_pct), true},
        {QString::number(f.days), f.days, {}, true},
        {result, f.final_pct, gain_loss_tone(f.final_pct), true},
        {evaluation.advice, evaluation.advice, advice_tone(evaluation.advice), false},
        {note, note, {}, false},
    };
    return cells;
}

QString call_summary(const std::vector<CallEvaluation>& evaluations) {
    int active = 0;
    int winners = 0;
    for (const CallEvaluation& e : evaluations) {
        if (e.figures.active())
            ++active;
        // Closed calls that ended flat or at a loss count towards the total but not as winners.
        if (e.figures.closed() && e.figures.final_pct > 0.0)
            ++winners;
    }
    return QStringLiteral("%1 total calls • %2 active • %3 profitable closed calls")
        .arg(evaluations.size())
        .arg(active)
        .arg(winners);
}

bool call_levels_valid(const QString& symbol, double entry_low, double entry_high, double tp1,
                       double tp2, double stop) {
    // The levels must climb in one chain, for example stop 95, zone 100 to 104, targets 110 and
    // 120. Equal entry bounds are allowed for a single entry price. As the stop is above 0, the
    // chain makes the other levels positive too, and both targets are required.
    return !symbol.trimmed().isEmpty() && stop > 0.0 && stop < entry_low &&
           entry_low <= entry_high && entry_high < tp1 && tp1 < tp2;
}

}  // namespace group_calls
