// The live notification feed: what changed in the market between two refreshes, the user's
// re-entry points near earlier buy prices, and events from other pages. Entries other than
// alerts and system messages are announced for the alert history.

#include "core/clock.h"
#include "core/row_values.h"
#include "dashboard_page.h"
#include "dashboard_text.h"

#include <QColor>
#include <QListWidget>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace row_values;
using dashboard_text::field_text;
using dashboard_text::fixed;
using dashboard_text::grouped;
using dashboard_text::q;
using dashboard_text::symbol_of;

namespace {

// At most this many market candidates reach the feed per refresh.
constexpr std::size_t CANDIDATE_LIMIT = 8;
// The buy-zone band, a hair wider than ±2% so a price exactly 2% away counts despite rounding.
constexpr double BUY_ZONE_BAND = 2.000000001;
// Values the portal gives in hundredths; the tolerance keeps 1.35 - 1.10 (0.2499999…) a 0.25
// improvement.
constexpr double HUNDREDTHS_TOLERANCE = 1e-9;

// Matched against the result of breakout_state, which is upper case, so a state added here must be
// upper case too.
const QStringList BREAKOUT_SET = {QStringLiteral("NEAR"), QStringLiteral("BREAKOUT"),
                                  QStringLiteral("AT HIGH")};

// A possible feed entry, held back until every row has been looked at, because only the highest
// priorities get through. The two keys are converted once here so that the sort need not do it at
// each comparison.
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

// Brings both refreshes to one form before they are compared: a change of letter case, or from
// blank to "--", is then not a new state.
QString breakout_state(const MarketRow& row) {
    const QString text = field_text(row, fields::BREAKOUT).toUpper();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

// The match is exact, so "WATCH" in capitals does not count.
bool is_watch(const QString& signal) {
    return signal == QLatin1String("Watch") || signal == QLatin1String("Strong Watch");
}

QColor category_colour(const QString& category) {
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("SYSTEM"), QColor(0x94, 0xa3, 0xb8)},
        {QStringLiteral("MOMENTUM"), QColor(0x22, 0xc5, 0x5e)},
        {QStringLiteral("HIDDEN"), QColor(0xa7, 0x8b, 0xfa)},
        {QStringLiteral("RANK"), QColor(0x22, 0xc5, 0x5e)},
        {QStringLiteral("PRICE"), QColor(0x38, 0xbd, 0xf8)},
        {QStringLiteral("VOLUME"), QColor(0x2d, 0xd4, 0xbf)},
        {QStringLiteral("BREAKOUT"), QColor(0xf5, 0x9e, 0x0b)},
        {QStringLiteral("BUY_ZONE"), QColor(0xc0, 0x84, 0xfc)},
        {QStringLiteral("ALERT"), QColor(0xf9, 0x73, 0x16)},
    };
    return colours.value(category, QColor(0xe5, 0xed, 0xf5));
}

// The price enters the key as a whole number of ten-thousandths, so no floating-point text is
// compared: ABC at 45.25 gives "ABC|452500". Levels that round to the same ten-thousandth share a
// key.
QString buy_zone_key(const QString& symbol, double level) {
    return symbol + QLatin1Char('|') + QString::number(std::llround(level * 10000.0));
}

}  // namespace

// ---- the feed ---------------------------------------------------------------------------

void DashboardPage::_push_notification(const QString& category, const QString& message) {
    // Only the newest entry is compared, by message alone. A repeat straight after itself is
    // neither stored nor announced, while the sequence A, B, A keeps all three.
    if (!_notifications.empty() && _notifications.front().message == message) return;
    // The C locale keeps the AM/PM text independent of the user's language; 15:04:05 becomes
    // "03:04:05 PM".
    const QString time = QLocale::c().toString(clock_now::local().time(), QStringLiteral("hh:mm:ss AP"));
    _notifications.push_front({time, category, message});
    while (_notifications.size() > static_cast<std::size_t>(NOTIFICATION_LIMIT)) _notifications.pop_back();
    if (category != QLatin1String("ALERT") && category != QLatin1String("SYSTEM")) {
        emit notification_generated(category, message);
    }
}

// Stores and redraws in one call. The market and buy-zone passes below only store, so
// _draw_notifications has to run after them before their entries are visible.
void DashboardPage::add_notification(const QString& message, const QString& category) {
    _push_notification(category, message);
    _draw_notifications();
}

void DashboardPage::_draw_notifications() {
    _feed->clear();
    for (const Notification& entry : _notifications) {
        // The three texts go into a single arg call, so a "%2" inside a message stays as it is
        // instead of being replaced. The list widget owns the item once it is added.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1\n%2  •  %3").arg(entry.message, entry.time, entry.category));
        item->setForeground(category_colour(entry.category));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _feed->addItem(item);
    }
}

// ---- market notifications ---------------------------------------------------------------

void DashboardPage::_market_notifications(const Market& previous) {
    // The current rows must be set before this is called, as the pointer is not tested; a missing
    // or empty previous market is handled below.
    const MarketFrame& rows = *_market.rows;
    std::vector<Candidate> candidates;

    // With nothing to compare against, the feed opens with a connection message, the leaders and
    // the rising watch signals. The same happens again after a refresh that came back empty.
    if (!previous.rows || previous.rows->empty()) {
        _push_notification(QStringLiteral("SYSTEM"),
                           QStringLiteral("Market connected • monitoring %1 PSX symbols").arg(rows.size()));

        std::vector<int> by_change(rows.size());
        std::iota(by_change.begin(), by_change.end(), 0);
        // Sorts row numbers rather than rows, leaving the frame untouched. Rows with equal change
        // keep their order in the frame.
        std::stable_sort(by_change.begin(), by_change.end(), [&](int a, int b) {
            return _num(rows[a], fields::CHANGE_PCT) > _num(rows[b], fields::CHANGE_PCT);
        });
        const int leaders = static_cast<int>(std::min<std::size_t>(3, rows.size()));
        // From the third leader to the first, so the biggest gainer ends on top.
        for (int i = leaders - 1; i >= 0; --i) {
            const MarketRow& row = rows[by_change[i]];
            const double change = _num(row, fields::CHANGE_PCT);
            // Fewer than three leaders may be announced: with changes of +1.2, 0 and -0.4 only the
            // first one is.
            if (change <= 0) continue;
            _push_notification(QStringLiteral("MOMENTUM"),
                               QStringLiteral("%1 opened among leaders at %2% • Vol %3")
                                   .arg(field_text(row, fields::SYMBOL), fixed(change, 2, true),
                                        q(_format_volume(_field(row, fields::VOLUME)))));
        }

        for (const MarketRow& row : rows) {
            const QString signal = field_text(row, fields::SIGNAL);
            if (!is_watch(signal) || _num(row, fields::CHANGE_PCT) <= 0) continue;
            const double score = _first_number(row, {fields::SCORE, "Smart Score"});
            // Only this kind of candidate exists on the opening pass, so the score alone decides
            // which eight remain. The shown score drops its fraction: 87.9 reads 87 but still
            // ranks above 87.2.
            candidates.push_back(candidate(
                80 + score, QStringLiteral("HIDDEN"),
                QStringLiteral("◆ %1 %2 • Score %3")
                    .arg(field_text(row, fields::SYMBOL), signal)
                    .arg(static_cast<long long>(std::trunc(score)))));
        }
    } else {
        for (const MarketRow& row : rows) {
            const QString symbol = symbol_of(row);
            const auto found = previous.index_by_symbol.constFind(symbol);
            if (found == previous.index_by_symbol.constEnd()) continue;  // new to the market watch
            // The position found in the index is used on the previous rows unchecked, so both must
            // belong to the same refresh.
            const MarketRow& old = (*previous.rows)[*found];

            const int old_rank = _rank_value(old, 0);
            const int new_rank = _rank_value(row, 0);
            const double new_change = _num(row, fields::CHANGE_PCT);
            // An unreadable rank reads as 0 and is no position: it must not look like a climb
            // to the top.
            if (old_rank > 0 && new_rank > 0 && old_rank - new_rank >= 2) {
                // A smaller rank is better: 9 to 6 is a gain of 3 and priority 73. A climb of more
                // than 20 places passes a new watch signal at 90, and one of more than 30 passes a
                // breakout at 100.
                const int gain = old_rank - new_rank;
                candidates.push_back(candidate(
                    70 + gain, QStringLiteral("RANK"),
                    QStringLiteral("▲ %1 rank improved %2→%3 (+%4)\nJourney: %5 • Change %6%")
                        .arg(symbol)
                        .arg(old_rank)
                        .arg(new_rank)
                        .arg(gain)
                        .arg(_rank_journey(symbol, new_rank), fixed(new_change, 2, true))));
            }

            const double old_change = _num(old, fields::CHANGE_PCT);
            // Measured in percentage points, not relative to the old change: +1.10% to +1.35% is
            // 0.25 and gives priority 55.25.
            const double improvement = new_change - old_change;
            if (improvement >= 0.25 - HUNDREDTHS_TOLERANCE) {
                candidates.push_back(candidate(
                    55 + improvement, QStringLiteral("PRICE"),
                    QStringLiteral("↗ %1 improved %2%→%3%")
                        .arg(symbol, fixed(old_change, 2, true), fixed(new_change, 2, true))));
            }

            const double old_volume = _num(old, fields::VOLUME);
            const double new_volume = _num(row, fields::VOLUME);
            const double added = new_volume - old_volume;
            // Without an earlier volume above zero, a symbol's first trades of the day would be
            // reported as a jump.
            if (old_volume > 0 && added >= 100'000) {
                // The bonus is capped at 20, reached at 10,000,000 added shares, so volume stays
                // at 60 or below and under every rank climb, which starts at 72. The smallest
                // reported rise, 100,000, gives 40.2.
                candidates.push_back(candidate(
                    40 + std::min(20.0, added / 500'000.0), QStringLiteral("VOLUME"),
                    QStringLiteral("▥ %1 volume +%2 • Total %3")
                        .arg(symbol, grouped(added, 0), grouped(new_volume, 0))));
            }

            const QString new_breakout = breakout_state(row);
            // Moving between two listed states, such as NEAR to BREAKOUT, counts as an entry;
            // staying in one or leaving the set does not.
            if (BREAKOUT_SET.contains(new_breakout) && new_breakout != breakout_state(old)) {
                candidates.push_back(candidate(
                    100, QStringLiteral("BREAKOUT"),
                    QStringLiteral("⚡ %1 entered %2 at %3")
                        .arg(symbol, new_breakout, grouped(_num(row, fields::CURRENT), 2))));
            }

            const QString new_signal = field_text(row, fields::SIGNAL);
            // Any change into a watch signal counts, including Strong Watch back to Watch,
            // provided the price is up.
            if (is_watch(new_signal) && new_signal != field_text(old, fields::SIGNAL) && new_change > 0) {
                candidates.push_back(candidate(90, QStringLiteral("HIDDEN"), _hidden_gem_text(row)));
            }
        }
    }

    // All three keys run in descending order because the list is pushed in reverse. Among equal
    // priorities the later category or message comes first here, so it survives the cut and ends
    // higher in the feed.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.category_key != b.category_key) return a.category_key > b.category_key;
        return a.message_key > b.message_key;
    });
    if (candidates.size() > CANDIDATE_LIMIT) candidates.resize(CANDIDATE_LIMIT);
    // The eighth first, so the highest priority ends on top of the feed.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        _push_notification(it->category, it->message);
    }
}

// ---- buy zones --------------------------------------------------------------------------

void DashboardPage::set_previous_buy_zones(const PreviousBuyZones& zones) {
    // Replaces all levels but leaves _active_buy_zone_alerts alone, so a zone that is still
    // occupied after a reload is not announced twice.
    _previous_buy_zones.clear();
    for (const BuyZone& zone : zones) {
        const QString symbol = q(zone.symbol).trimmed().toUpper();
        if (symbol.isEmpty()) continue;
        // Zones whose symbols match after trimming and upper-casing add to one list.
        std::vector<double>& levels = _previous_buy_zones[symbol];
        for (double price : zone.prices) {
            if (std::isfinite(price) && price > 0) levels.push_back(price);
        }
    }
}

// Finds the old buy price closest to the current one, with the signed distance in percent of that
// old price. At 101.5, a level of 100 is +1.5% away and one of 103 about -1.46%, so 103 is
// returned.
std::optional<DashboardPage::BuyZoneMatch> DashboardPage::_nearest_buy_zone(const QString& symbol,
                                                                           double current) const {
    // Written as a negation so that a NaN price is rejected along with zero and negative ones.
    if (!(current > 0)) return std::nullopt;
    const auto found = _previous_buy_zones.constFind(symbol.toUpper());
    if (found == _previous_buy_zones.constEnd()) return std::nullopt;
    std::optional<BuyZoneMatch> best;
    for (double level : *found) {
        if (!(level > 0)) continue;
        const double distance = (current - level) / level * 100.0;
        if (std::fabs(distance) > BUY_ZONE_BAND) continue;
        // At equal distance the lower level wins, so the result does not depend on the order in
        // which the prices were given.
        const bool better = !best || std::fabs(distance) < std::fabs(best->distance) ||
                            (std::fabs(distance) == std::fabs(best->distance) &&
                             (level < best->level || (level == best->level && distance < best->distance)));
        if (better) best = BuyZoneMatch{level, distance};
    }
    return best;
}

// Announces a zone on entry only. With a level of 100, a price of 101 is announced, 101.5 is
// silent, 103 ends the stay, and a return to 101 is announced again. If another level of the
// symbol becomes the nearest, that counts as a new entry.
void DashboardPage::_buy_zone_notifications() {
    QSet<QString> active;
    for (const MarketRow& row : *_market.rows) {
        const QString symbol = symbol_of(row);
        const double current = _num(row, fields::CURRENT);
        const auto zone = _nearest_buy_zone(symbol, current);
        if (!zone) continue;
        const QString key = buy_zone_key(symbol, zone->level);
        // Recorded before the check below, so a zone announced earlier stays active for the next
        // refresh.
        active.insert(key);
        if (_active_buy_zone_alerts.contains(key)) continue;  // announced when it entered
        _push_notification(QStringLiteral("BUY_ZONE"),
                           QStringLiteral("↩ %1 returned to Previous Buy Zone\nOld buy: PKR %2 • "
                                          "Current: PKR %3 • Distance %4%")
                               .arg(symbol, grouped(zone->level, 2), grouped(current, 2),
                                    fixed(zone->distance, 2, true)));
    }
    // Replacing the whole set forgets zones the price has left, and symbols absent from this
    // refresh, which is what lets a later return be announced.
    _active_buy_zone_alerts = std::move(active);
}
