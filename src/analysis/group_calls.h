#pragma once
// The figures of the watchlist page: a watched symbol's live price, change and volume, and a
// group call valued against the market (basis, P/L, R:R, peak, days), its advice text, its
// table cells and the notifications one evaluation raises. Pure: nothing here reads a file,
// draws or keeps state beyond the notification memory handed in.

#include "core/fields.h"
#include "storage/group_calls_store.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace group_calls {

// A stored number read leniently: its text with thousands separators, "%" and "+" removed,
// read as a real; missing or unreadable gives 0.
double lenient(const nlohmann::ordered_json& value);
// The call's (or row's) field read leniently; 0 when missing or when `object` is no object.
double number_of(const nlohmann::ordered_json& object, const char* key);
// The field as text: text as it is, a number written out, anything else empty.
QString text_of(const nlohmann::ordered_json& object, const char* key);

// ---- Live Watchlists --------------------------------------------------------------------

struct WatchFigures {
    bool available = false;  // the symbol has a market row
    double current = 0.0;
    double percent = 0.0;
    double change = 0.0;  // current less the previous close implied by percent
    long long volume = 0;
};
// `row` null when the symbol is not in the market.
WatchFigures watch_figures(const MarketRow* row);

// What a cell's colour says; the page shows it in the open theme's colour for it.
enum class CellTone { plain, gain, loss };

// One cell of a table: the text shown, the value it sorts by, its tone (plain for the theme's
// own text colour).
struct Cell {
    QString text;
    QVariant sort;
    CellTone tone = CellTone::plain;
    bool right_aligned = false;
};

QStringList watch_headers();
std::vector<int> watch_widths();
// The seven cells of a watched symbol.
std::vector<Cell> watch_cells(const QString& symbol, const MarketRow* row);

// ---- group calls ------------------------------------------------------------------------

inline constexpr const char* ALERT_STOP = "GROUP_CALL_STOP";
inline constexpr const char* ALERT_TP1 = "GROUP_CALL_TP1";
inline constexpr const char* ALERT_TP2 = "GROUP_CALL_TP2";
inline constexpr const char* ALERT_REENTRY = "GROUP_CALL_REENTRY";

inline constexpr const char* ADVICE_CLOSED_WATCH = "CLOSED • WATCH RE-ENTRY";
inline constexpr const char* ADVICE_CLOSED = "CLOSED";
inline constexpr const char* ADVICE_STOP = "STOP LOSS HIT • CLOSE / REVIEW";
inline constexpr const char* ADVICE_TP2 = "TP2 HIT • FINAL TARGET";
inline constexpr const char* ADVICE_TP1 = "TP1 HIT • PROTECT PROFIT";
inline constexpr const char* ADVICE_PULLBACK = "PROTECT PROFIT • PULLBACK";
inline constexpr const char* ADVICE_LOW_RR = "LOW R:R • REVIEW";
inline constexpr const char* ADVICE_CONTINUE = "CONTINUE / MONITOR";
inline constexpr const char* ADVICE_REENTRY = "RE-ENTRY ZONE • RECHECK SETUP";

// A closed winner within this many percent of its entry zone is back in the re-entry zone.
inline constexpr double REENTRY_BAND_PCT = 2.0;

struct CallFigures {
    QString symbol;  // upper-cased
    QString status;  // "ACTIVE" when missing
    double current = 0.0, low = 0.0, high = 0.0, midpoint = 0.0;
    double total_quantity = 0.0, average_buy = 0.0, basis = 0.0;
    double tp1 = 0.0, tp2 = 0.0, stop = 0.0;
    double peak = 0.0, live_pct = 0.0, live_pkr = 0.0, peak_pct = 0.0;
    double risk = 0.0, rr1 = 0.0, rr2 = 0.0;
    double close_price = 0.0, final_pct = 0.0;
    int days = 0;
    bool active() const { return status == QLatin1String(CALL_STATUS_ACTIVE); }
    bool closed() const { return status == QLatin1String(CALL_STATUS_CLOSED); }
};

// The figures of `call` at the live price `current` (0 when the symbol has no market row),
// with `today` the local date. TP1 is `target1`, else `target`; the stop is `stop`, else
// `stop2`, else `stop1` (first non-zero).
CallFigures call_figures(const GroupCall& call, double current, const QDate& today);

// The advice text before the re-entry check: the first rule that applies.
QString advice_text(const CallFigures& figures);
// loss for a text naming STOP or REVIEW, gain for TARGET, RE-ENTRY or PROTECT (gain wins),
// plain otherwise.
CellTone advice_tone(const QString& advice);

// How far, in percent, `current` lies from the entry zone: 0 inside it, else the distance to
// the nearer bound. Only bounds above 0 count; no bound above 0 (or no price) gives none.
std::optional<double> reentry_distance(double current, double low, double high);

// The ids of the calls already announced, one set per notification.
struct CallMemory {
    QSet<QString> stop, tp1, tp2, reentry;
};

struct CallAlert {
    QString category;
    QString message;
};

struct CallEvaluation {
    CallFigures figures;
    QString advice;
    std::vector<CallAlert> alerts;  // in the order they are raised
    bool peak_changed = false;      // the call's "peak_price" was raised
};

// One call's step of an evaluation pass: computes the figures, stores a new peak in `call`,
// chooses the advice and raises the stop, target and re-entry notifications not yet in
// `memory` (which it updates).
CallEvaluation evaluate_call(GroupCall& call, double current, const QDate& today,
                             CallMemory& memory);

QStringList call_headers();
std::vector<int> call_widths();
// The eighteen cells of an evaluated call.
std::vector<Cell> call_cells(const GroupCall& call, const CallEvaluation& evaluation);

// "{total} total calls • {active} active • {winners} profitable closed calls".
QString call_summary(const std::vector<CallEvaluation>& evaluations);

// The order a call's levels must keep: 0 < stop < entry from <= entry to < TP1 < TP2, and a
// symbol.
bool call_levels_valid(const QString& symbol, double entry_low, double entry_high, double tp1,
                       double tp2, double stop);

}  // namespace group_calls
