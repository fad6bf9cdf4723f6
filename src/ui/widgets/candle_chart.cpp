/*
 * Draws a price chart by hand: daily or weekly candles with volume, RSI and MACD panes, or one
 * day's snapshots as a line, plus zones, levels and trade markers. New data goes through
 * _rebuild(), which derives the full list _all, the indicator values in _series and the matched
 * trades; _show() then copies the visible window, starting at _first, into _candles. An index into
 * _candles therefore becomes an index into _all or _series by adding _first. Painting, hovering
 * and tooltips take their geometry from layout_now(), which is worked out anew on each call, so
 * they agree with what is on screen. Mouse and wheel input moves the window or _hovered and asks
 * for a repaint, and view_changed() reports a moved window.
 */
#include "candle_chart.h"

#include "analysis/weekly_candles.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "core/trading_calendar.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <unordered_map>

namespace {

// The least price range a layout may span. A flat series would otherwise give a span of 0, and
// y_of() divides by it.
constexpr double MINIMUM_SPAN = 0.01;
// At a step of 10 pixels the body is 5.6 wide. The two limits below take over under a step of
// about 4.5 and above about 17.9.
constexpr double BODY_SHARE = 0.56;
constexpr double MINIMUM_BODY_WIDTH = 2.5;
constexpr double MAXIMUM_BODY_WIDTH = 10.0;
// A candle whose open equals its close would have a body of no height; this keeps it visible as a
// thin bar.
constexpr double MINIMUM_BODY_HEIGHT = 1.8;
constexpr double MINIMUM_ZONE_HEIGHT = 2.0;
constexpr double WICK_WIDTH = 1.2;
// Below this room per candle the view counts as dense (see the candle painting).
constexpr double DENSE_STEP = 3.0;
// grid_price() and grid_y() divide by 4.0, which is this count less one, so that the first and
// last line fall on the plot's edges. Change the three together.
constexpr int GRID_LINES = 5;
// The price labels sit in a box this size from the widget's left edge, centred on their line.
constexpr double PRICE_LABEL_WIDTH = 48.0;
constexpr double PRICE_LABEL_HEIGHT = 18.0;
// The dates sit this far below the plot area, in a row this high.
constexpr double DATE_GAP = 5.0;
constexpr double DATE_HEIGHT = 20.0;
// Shorter than DATE_GAP, so a tick ends one pixel above the row of dates.
constexpr double TICK_LENGTH = 4.0;
// One wheel notch shows this share of the candles (in) or its inverse (out).
constexpr double WHEEL_ZOOM = 0.8;
constexpr double READOUT_PADDING = 6.0;

// Comparisons with NaN are false, so one bad price would make the later std::min and std::max
// depend on the order of the candles.
double readable(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// A value the painter cannot use counts as 0, as the chart promises for unreadable numbers.
DailyCandle readable(DailyCandle candle) {
    candle.open = readable(candle.open);
    candle.high = readable(candle.high);
    candle.low = readable(candle.low);
    candle.close = readable(candle.close);
    return candle;
}

PriceZone readable(PriceZone zone) {
    zone.low = readable(zone.low);
    zone.high = readable(zone.high);
    zone.center = readable(zone.center);
    return zone;
}

// Keeps at most CHART_ZONES zones from the front of the list, so the caller's order decides which
// ones are drawn.
std::vector<PriceZone> first_zones(const std::vector<PriceZone>& zones) {
    const std::size_t kept = std::min<std::size_t>(zones.size(), CHART_ZONES);
    std::vector<PriceZone> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        out.push_back(readable(zones[i]));
    return out;
}

QColor with_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

}  // namespace

// Screen y grows downwards, so the top price maps to the top edge. With the top at 110, a span of
// 20 and a plot 200 high starting at y 10, a price of 105 lands at 10 + 5 / 20 * 200 = 60. The log
// scale does the same with logarithms, which gives equal ratios equal distances.
double CandleLayout::y_of(double price) const {
    if (log_scale) {
        // Zero and negative prices have no logarithm, and the negated test catches NaN too. Such a
        // price is put one whole plot height below the bottom edge, where clipping and the range
        // test in draw_level() drop it.
        if (!(price > 0.0))
            return area.bottom() + area.height();
        return area.top() + (log_top - std::log(price)) / log_span * area.height();
    }
    return area.top() + (top_price - price) / span * area.height();
}

// The inverse of y_of(), used for the price beside the crosshair. A plot without height answers
// with the top price instead of dividing by zero.
double CandleLayout::price_at(double y) const {
    const double share = area.height() > 0.0 ? (y - area.top()) / area.height() : 0.0;
    if (log_scale)
        return std::exp(log_top - share * log_span);
    return top_price - share * span;
}

// The centre of the candle's slot: with a step of 10, index 3 lies 35 pixels right of the plot's
// left edge. The index counts within the visible window, not within the whole series.
double CandleLayout::x_of(int index) const {
    return area.left() + step * index + step / 2.0;
}

// On a log scale the grid prices fall by equal ratios. Between 400 and 100 the middle line (i = 2)
// is 200, where a linear scale has 250.
double CandleLayout::grid_price(int i) const {
    if (log_scale)
        return std::exp(log_top - log_span * i / 4.0);
    return top_price - span * i / 4.0;
}

// Takes the same quarter of the height as grid_price() takes of the span, so a label names the
// price at its own line on either scale.
double CandleLayout::grid_y(int i) const {
    return area.top() + area.height() * i / 4.0;
}

QLineF CandleLayout::wick(const DailyCandle& candle, int index) const {
    const double x = x_of(index);
    return QLineF(x, y_of(candle.high), x, y_of(candle.low));
}

// The higher of open and close is the upper edge, whichever way the candle went. When the least
// height applies, the body grows downwards from that edge.
QRectF CandleLayout::body(const DailyCandle& candle, int index) const {
    const double top = y_of(std::max(candle.open, candle.close));
    const double bottom = y_of(std::min(candle.open, candle.close));
    return QRectF(x_of(index) - body_width / 2.0, top, body_width,
                  std::max(MINIMUM_BODY_HEIGHT, bottom - top));
}

// A band covers the plot's full width. A zone whose two prices coincide still gets the least
// height.
QRectF CandleLayout::zone_band(const PriceZone& zone) const {
    const double top = y_of(zone.high);
    const double bottom = y_of(zone.low);
    return QRectF(area.left(), top, area.width(), std::max(MINIMUM_ZONE_HEIGHT, bottom - top));
}

// Builds the geometry shared by candles and the intraday line: the plot is `rect` less the
// margins, and `count` slots divide its width. The span is measured down from the top price, so a
// flat series at 50 is labelled from 50 down to 49.99.
CandleLayout price_layout(const QRectF& rect, double top, double bottom, int count,
                          bool log_scale) {
    CandleLayout layout;
    layout.area = rect.adjusted(CHART_MARGIN_LEFT, CHART_MARGIN_TOP, -CHART_MARGIN_RIGHT,
                                -CHART_MARGIN_BOTTOM);
    layout.top_price = top;
    layout.bottom_price = bottom;
    layout.span = std::max(top - bottom, MINIMUM_SPAN);
    // Logarithms need both ends above zero. Otherwise the linear scale is used, and scale_note()
    // finds that out by reading log_scale back from the layout.
    if (log_scale && bottom > 0.0 && top > 0.0) {
        layout.log_scale = true;
        layout.log_top = std::log(top);
        // A flat chart keeps the same least span as the linear one, as a share of its price.
        layout.log_span =
            std::max(std::log(top) - std::log(bottom), std::log1p(MINIMUM_SPAN / top));
    }
    // An empty chart counts as one slot, so the step is never a division by zero.
    const double places = static_cast<double>(std::max(1, count));
    layout.step = layout.area.width() / places;
    layout.body_width =
        std::clamp(layout.step * BODY_SHARE, MINIMUM_BODY_WIDTH, MAXIMUM_BODY_WIDTH);
    return layout;
}

// Fits the price range to the candles given, which are the visible ones, so the scale changes
// while panning and zooming. A low that could not be read counts as 0: it pulls the range down to
// zero and thereby rules out the log scale.
CandleLayout candle_layout(const QRectF& rect, const std::vector<DailyCandle>& candles,
                           bool log_scale) {
    double top = 0.0;
    double bottom = 0.0;
    // The range starts from the first candle rather than from 0, because a start at 0 would hold
    // the bottom of the chart there.
    if (!candles.empty()) {
        top = readable(candles.front().high);
        bottom = readable(candles.front().low);
        for (const DailyCandle& candle : candles) {
            top = std::max(top, readable(candle.high));
            bottom = std::min(bottom, readable(candle.low));
        }
    }
    return price_layout(rect, top, bottom, static_cast<int>(candles.size()),
                        log_scale && !candles.empty());
}

// A close equal to the open counts as rising. _paint_candles() repeats this test for bodies and
// volume bars, so a change here must be made there as well.
QColor candle_colour(const DailyCandle& candle) {
    return candle.close >= candle.open ? CHART_RISING_COLOUR : CHART_FALLING_COLOUR;
}

// All values go into one arg() call, which fills the places in a single pass; a percent sign
// inside a value is not taken for another place.
QString candle_readout(const DailyCandle& candle) {
    return QStringLiteral("%1   O %2   H %3   L %4   C %5   V %6")
        .arg(QString::fromStdString(candle.trade_date), decimal_text(candle.open),
             decimal_text(candle.high), decimal_text(candle.low), decimal_text(candle.close),
             QString::fromStdString(format_thousands(candle.volume)));
}

// A quantity within 1e-9 of a whole number is printed without decimals, so 250.0 reads 250, while
// 12.5 is printed with two decimals. The tolerance absorbs the rounding noise of floating-point
// arithmetic.
QString trade_text(const ChartTrade& trade) {
    QString when = QString::fromStdString(trade.date);
    if (!trade.time.empty())
        when += QLatin1Char(' ') + QString::fromStdString(trade.time);
    return QStringLiteral("%1  %2  %3 @ PKR %4")
        .arg(when, trade.buy ? QStringLiteral("BUY") : QStringLiteral("SELL"),
             std::abs(trade.quantity - std::round(trade.quantity)) < 1e-9
                 ? QString::fromStdString(format_thousands(std::llround(trade.quantity)))
                 : decimal_text(trade.quantity, {.decimals = 2, .thousands = true}),
             decimal_text(trade.price));
}

// Qt reports mouse moves without a pressed button only when tracking is on; the crosshair needs
// them.
CandleChart::CandleChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(CHART_MINIMUM_HEIGHT);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

// An invalid surface colour in the theme leaves the previous one in place. That colour is the
// background which render_image() fills in.
void CandleChart::apply_theme(const Theme& theme) {
    const SignalColours& colours = signal_colours(theme);
    _label_colour = colours.axis;
    _empty_colour = colours.quiet;
    const QColor surface(theme.surface);
    if (surface.isValid())
        _surface_colour = surface;
    update();
}

// The wanted height grows with the indicator panes, so switching one on need not squeeze the price
// plot.
QSize CandleChart::sizeHint() const {
    return QSize(900, 380 + static_cast<int>(std::ceil(_panes_height())));
}

// Takes candles oldest first and keeps the newest CHART_KEPT_CANDLES of them. Values are cleaned
// while copying, so the code behind _daily meets finite prices. The call also ends a drag, drops
// the hover and returns to the newest candles.
void CandleChart::set_data(const std::vector<DailyCandle>& candles,
                           const std::vector<PriceZone>& supports,
                           const std::vector<PriceZone>& resistances) {
    // The size is compared before the subtraction because both are unsigned, and a short list
    // would wrap round to a huge start index.
    const std::size_t first = candles.size() > static_cast<std::size_t>(CHART_KEPT_CANDLES)
                                  ? candles.size() - CHART_KEPT_CANDLES
                                  : 0;
    _daily.clear();
    _daily.reserve(candles.size() - first);
    for (std::size_t i = first; i < candles.size(); ++i)
        _daily.push_back(readable(candles[i]));
    _supports = first_zones(supports);
    _resistances = first_zones(resistances);
    _rebuild();
}

// The order matters: _series and the matched trades hold positions in _all, so _all is replaced
// first. The hover is cleared before _show(), which would otherwise look up the old pointer
// position in the new candles.
void CandleChart::_rebuild() {
    _all = _timeframe == ChartTimeframe::Weekly ? weekly_candles(_daily) : _daily;
    // The indicators run over the whole list, not over the visible window. Their values at the
    // left edge of the view thus rest on earlier candles and do not change while the view pans.
    _series = daily_series(_all);
    _match_trades();
    _dragging = false;
    _hovered = -1;
    const int total = static_cast<int>(_all.size());
    const int shown = std::min(total, CHART_CANDLES);
    _show(total - shown, shown);
}

// Only a switch to or from the weekly view changes the candle list. Any other switch skips
// _rebuild(), so the zoom and position survive a visit to the intraday line.
void CandleChart::set_timeframe(ChartTimeframe timeframe) {
    if (timeframe == _timeframe)
        return;
    const bool candles_change =
        timeframe == ChartTimeframe::Weekly || _timeframe == ChartTimeframe::Weekly;
    _timeframe = timeframe;
    if (candles_change)
        _rebuild();
    // _hovered is a position in _candles or in _intraday depending on the timeframe, so an old
    // value would point at an unrelated entry after the switch.
    _hovered = -1;
    // The intraday view has no indicator panes, so the least height shrinks and grows with the
    // timeframe. updateGeometry() tells the surrounding layout about it.
    setMinimumHeight(CHART_MINIMUM_HEIGHT + static_cast<int>(std::ceil(_panes_height())));
    updateGeometry();
    update();
    // Sent last, so that a receiver asking for the readout or the scale note sees the new
    // timeframe.
    emit view_changed();
}

// Points must come in time order, because intraday_span() takes the first and the last one as the
// ends of the day. Dropping bad prices here leaves the order intact and keeps the line clear of
// prices that have no logarithm.
void CandleChart::set_intraday(const QDate& day, const std::vector<ChartIntradayPoint>& points) {
    _intraday_day = day;
    _intraday.clear();
    _intraday.reserve(points.size());
    for (const ChartIntradayPoint& point : points) {
        if (std::isfinite(point.price) && point.price > 0.0)
            _intraday.push_back(point);
    }
    _hovered = -1;
    update();
}

// Explains an empty intraday plot, with the most specific reason first: no session on that day,
// then a market that is not open today, then a trading day without stored points.
QString CandleChart::intraday_empty_text() const {
    const QString date = _intraday_day.toString(Qt::ISODate);
    if (_intraday_day.isValid() && !trading_calendar::is_trading_day(_intraday_day)) {
        // A day without a session that has no holiday name is reported as a weekend.
        const std::optional<QString> holiday = trading_calendar::holiday_name(_intraday_day);
        return holiday ? QStringLiteral("No session on %1 · Holiday · %2").arg(date, *holiday)
                       : QStringLiteral("No session on %1: weekend").arg(date);
    }
    // The waiting text applies to today alone; for a past trading day nothing more is to be
    // expected, so it falls through to the last text.
    if (_intraday_day == trading_calendar::pkt_today() &&
        trading_calendar::market_state(clock_now::utc()).phase !=
            trading_calendar::MarketPhase::open) {
        return QString::fromUtf8(trading_calendar::MARKET_CLOSED_WAITING_TEXT);
    }
    return QStringLiteral("No intraday snapshots stored for %1").arg(date);
}

// Each layer is one bit of _layers at the position of its enumerator, which therefore must stay
// below the bit count of unsigned.
void CandleChart::set_layer(ChartLayer layer, bool on) {
    const unsigned bit = 1U << static_cast<unsigned>(layer);
    const unsigned before = _layers;
    _layers = on ? (_layers | bit) : (_layers & ~bit);
    // Setting a layer to the state it already has causes neither a new layout nor a repaint.
    if (before == _layers)
        return;
    // The RSI and MACD layers add panes, which changes the height the widget needs. For the other
    // layers the value comes out the same.
    setMinimumHeight(CHART_MINIMUM_HEIGHT + static_cast<int>(std::ceil(_panes_height())));
    updateGeometry();
    update();
}

bool CandleChart::layer(ChartLayer layer) const {
    return (_layers & (1U << static_cast<unsigned>(layer))) != 0;
}

// Zero stands for no known high, and _paint_levels() draws the line for positive values only.
void CandleChart::set_high_52week(double high) {
    _high_52week = std::isfinite(high) && high > 0.0 ? high : 0.0;
    update();
}

// The matched trades are positions in _marks.trades, so they must be worked out again whenever the
// marks are replaced.
void CandleChart::set_marks(const ChartMarks& marks) {
    _marks = marks;
    _match_trades();
    update();
}

// Fills _matched_trades with pairs of a candle's position in _all and a trade's position in
// _marks.trades. A trade with an unreadable date, a price that is not positive, or no candle for
// its day is counted in _trades_outside, which the tooltip reports.
void CandleChart::_match_trades() {
    _matched_trades.clear();
    _trades_outside = 0;
    if (_marks.trades.empty())
        return;
    // Dates are compared as day numbers, and the map avoids a search through all candles for every
    // trade. Candles whose date cannot be read are left out; for two candles of one day the later
    // one wins.
    std::unordered_map<long long, int> index_of_day;
    index_of_day.reserve(_all.size() * 2);
    for (int i = 0; i < static_cast<int>(_all.size()); ++i) {
        if (const auto day = civil_day_number(_all[static_cast<std::size_t>(i)].trade_date))
            index_of_day[*day] = i;
    }
    // In the weekly view a trade belongs to the candle of its week: any day of the week finds it.
    const auto week_of = [](long long day) { return day - ((day + 3) % 7 + 7) % 7; };
    // Days of one week share a key: day numbers 4 to 10 all give 4, as 10 - (10 + 3) % 7 = 4.
    // Adding 7 before the second remainder keeps this right for negative day numbers.
    std::unordered_map<long long, int> index_of_week;
    if (_timeframe == ChartTimeframe::Weekly) {
        for (const auto& [day, index] : index_of_day)
            index_of_week[week_of(day)] = index;
    }
    for (int t = 0; t < static_cast<int>(_marks.trades.size()); ++t) {
        const ChartTrade& trade = _marks.trades[static_cast<std::size_t>(t)];
        const auto day = civil_day_number(trade.date);
        // Stays at -1 until a candle is found, so all the reasons for not drawing a trade end in
        // the one test below.
        int index = -1;
        if (day && std::isfinite(trade.price) && trade.price > 0.0) {
            if (_timeframe == ChartTimeframe::Weekly) {
                const auto found = index_of_week.find(week_of(*day));
                if (found != index_of_week.end())
                    index = found->second;
            } else {
                const auto found = index_of_day.find(*day);
                if (found != index_of_day.end())
                    index = found->second;
            }
        }
        if (index < 0) {
            ++_trades_outside;
            continue;
        }
        _matched_trades.emplace_back(index, t);
    }
}

// Records the wish only. Whether the log scale can be applied is decided by price_layout() for the
// prices in view, and this may change while panning.
void CandleChart::set_log_scale(bool on) {
    if (on == _log_wanted)
        return;
    _log_wanted = on;
    update();
}

// Returns a text only when the log scale is wanted but the layout for the visible candles fell
// back to linear.
QString CandleChart::scale_note() const {
    if (!_log_wanted)
        return QString();
    if (_timeframe == ChartTimeframe::Intraday)
        return QString();  // the intraday line holds positive prices only
    if (_candles.empty())
        return QString();
    return layout_now().log_scale ? QString() : CHART_LOG_REFUSED_TEXT;
}

// The one place here that moves the window; zooming, panning and dragging pass unchecked values
// and rely on its limits. The count is limited first because the largest start depends on it: with
// 100 candles in all and 60 shown, a start of 70 becomes 40.
void CandleChart::_show(int first, int count) {
    const int total = static_cast<int>(_all.size());
    // With fewer candles than CHART_FEWEST_CANDLES the lower limit drops to the total. std::clamp
    // is undefined when its lower limit exceeds the upper one.
    count = std::clamp(count, std::min(total, CHART_FEWEST_CANDLES), total);
    first = std::clamp(first, 0, total - count);
    _first = first;
    _candles.assign(_all.begin() + first, _all.begin() + first + count);
    // Another candle may now lie under a pointer that has not moved, so the hover is looked up
    // again from the last position.
    if (_hovered >= 0)
        _hover_at(_pointer);
    update();
}

// A factor below 1 shows fewer candles, one above 1 shows more. The anchor is a position in the
// visible window, and its candle stays as near as possible to its place on screen. An empty chart
// or an unusable factor changes nothing.
void CandleChart::zoom_by(double factor, int anchor) {
    const int count = static_cast<int>(_candles.size());
    if (count == 0 || !std::isfinite(factor) || factor <= 0.0)
        return;
    anchor = std::clamp(anchor, 0, count - 1);
    int wanted = static_cast<int>(std::lround(count * factor));
    // A factor too close to 1 would round back to the same count and the wheel would stick.
    if (wanted == count)
        wanted += factor < 1.0 ? -1 : 1;
    const int total = static_cast<int>(_all.size());
    // Limited here as well as in _show(), because the new start below is computed from the final
    // count.
    wanted = std::clamp(wanted, std::min(total, CHART_FEWEST_CANDLES), total);
    // The anchor keeps its share of the way across the screen.
    const double share = (anchor + 0.5) / count;
    // For example, with 100 candles from 200 on, anchor 24 and 80 wanted, the share is 0.245.
    // 0.245 * 80 - 0.5 = 19.1 rounds to 19, so the window starts at 224 - 19 = 205 and candle 224
    // stays about a quarter of the way across.
    const int absolute = _first + anchor;
    const int first = absolute - static_cast<int>(std::lround(share * wanted - 0.5));
    // The old window is kept for comparison: at a limit _show() may leave everything as it was,
    // and then no signal is due.
    const int before = _first;
    const std::size_t before_count = _candles.size();
    _show(first, wanted);
    if (_first != before || _candles.size() != before_count)
        emit view_changed();
}

// Positive values move towards newer candles. At either end the start is held by _show(), and no
// signal is sent.
void CandleChart::pan_by(int candles) {
    const int before = _first;
    _show(_first + candles, static_cast<int>(_candles.size()));
    if (_first != before)
        emit view_changed();
}

// Returns to the window that _rebuild() opens with: the newest CHART_CANDLES candles, or all of
// them if there are fewer.
void CandleChart::reset_view() {
    const int total = static_cast<int>(_all.size());
    const int shown = std::min(total, CHART_CANDLES);
    const int before = _first;
    const std::size_t before_count = _candles.size();
    _show(total - shown, shown);
    if (_first != before || _candles.size() != before_count)
        emit view_changed();
}

bool CandleChart::_panes_shown() const {
    return _timeframe != ChartTimeframe::Intraday;
}

// Each pane counts with the gap above it. This sum must match the stacking in rsi_area() and
// macd_area(), or the panes would leave the widget or a hole would remain.
double CandleChart::_panes_height() const {
    if (!_panes_shown())
        return 0.0;
    double height = 0.0;
    if (layer(ChartLayer::Rsi))
        height += CHART_RSI_HEIGHT + CHART_PANE_GAP;
    if (layer(ChartLayer::Macd))
        height += CHART_MACD_HEIGHT + CHART_PANE_GAP;
    return height;
}

// The part of the widget left for the price plot and its margins. The volume and indicator panes
// start below the plot, not below this rectangle, so the bottom margin ends up under the lowest
// pane, where the dates are drawn. In a very low widget the height stops at 0.
QRectF CandleChart::_price_rect() const {
    const QRectF whole(rect());
    return QRectF(
        whole.left(), whole.top(), whole.width(),
        std::max(0.0, whole.height() - CHART_VOLUME_HEIGHT - CHART_VOLUME_GAP - _panes_height()));
}

// Nothing is cached, so the result follows the widget's size, the window and the layers at once.
// Callers that need several positions keep one copy.
CandleLayout CandleChart::layout_now() const {
    if (_timeframe == ChartTimeframe::Intraday) {
        double top = 0.0;
        double bottom = 0.0;
        if (!_intraday.empty()) {
            // Starting from the first price keeps 0 out of the range, which would squash the line
            // against the top.
            top = bottom = _intraday.front().price;
            for (const ChartIntradayPoint& point : _intraday) {
                top = std::max(top, point.price);
                bottom = std::min(bottom, point.price);
            }
        }
        // The slot count is 1 because the intraday view places its points by minute and uses
        // neither step nor body width.
        return price_layout(_price_rect(), top, bottom, 1, _log_wanted && !_intraday.empty());
    }
    return candle_layout(_price_rect(), _candles, _log_wanted);
}

// Derived from the price plot, so both share their left and right edges and a bar stands exactly
// under its candle.
QRectF CandleChart::volume_area() const {
    const QRectF area = layout_now().area;
    return QRectF(area.left(), area.bottom() + CHART_VOLUME_GAP, area.width(), CHART_VOLUME_HEIGHT);
}

// A hidden pane is an empty rectangle, which _paint_candles() takes as the sign to skip it.
QRectF CandleChart::rsi_area() const {
    if (!_panes_shown() || !layer(ChartLayer::Rsi))
        return QRectF();
    const QRectF volume = volume_area();
    return QRectF(volume.left(), volume.bottom() + CHART_PANE_GAP, volume.width(),
                  CHART_RSI_HEIGHT);
}

QRectF CandleChart::macd_area() const {
    if (!_panes_shown() || !layer(ChartLayer::Macd))
        return QRectF();
    // MACD goes under RSI when that pane is shown and otherwise moves up to the volume pane.
    const QRectF above = layer(ChartLayer::Rsi) ? rsi_area() : volume_area();
    return QRectF(above.left(), above.bottom() + CHART_PANE_GAP, above.width(), CHART_MACD_HEIGHT);
}

std::vector<DateTick> CandleChart::date_ticks() const {
    std::vector<DateTick> ticks;
    if (_candles.empty())
        return ticks;
    const CandleLayout layout = layout_now();
    // Every `every`-th day of the whole series, so the ticks stay on the same days while the
    // view pans.
    const int every =
        std::max(1, static_cast<int>(std::ceil(CHART_DATE_SPACING / std::max(layout.step, 1e-6))));
    // The interval is the date spacing divided by the step, rounded up and at least 1. The tiny
    // lower limit for the step avoids a division by zero in a plot without width.
    const int count = static_cast<int>(_candles.size());
    for (int i = 0; i < count; ++i) {
        // With an interval of 10 and a window starting at 7, the ticks fall on i = 3, 13, 23,
        // which are candles 10, 20 and 30 of the series.
        if ((_first + i) % every != 0)
            continue;
        const double x = layout.x_of(i);
        // A label that would hang past either end of the plot is left out.
        if (x - CHART_DATE_SPACING / 2.0 < layout.area.left() - CHART_MARGIN_LEFT + 4.0)
            continue;
        if (x + CHART_DATE_SPACING / 2.0 > layout.area.right() + CHART_MARGIN_RIGHT)
            continue;
        ticks.push_back(
            {i, QString::fromStdString(_candles[static_cast<std::size_t>(i)].trade_date)});
    }
    return ticks;
}

namespace {

// Gives nothing for a position outside the series and for values that are not finite. Callers
// break their line there or show a placeholder text, and need no range test of their own.
std::optional<double> value_at(const std::vector<double>& series, int index) {
    if (index < 0 || index >= static_cast<int>(series.size()))
        return std::nullopt;
    const double value = series[static_cast<std::size_t>(index)];
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Minutes after PKT midnight of a stamp, with the seconds as a fraction.
double pkt_minutes(long long utc_ms) {
    const long long local = utc_ms + trading_calendar::PKT_OFFSET_SECONDS * 1000LL;
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 ms becomes 86399999. A local time of 34200000 ms into the day gives 570
    // minutes, which is 09:30.
    const long long in_day = ((local % 86400000LL) + 86400000LL) % 86400000LL;
    return static_cast<double>(in_day) / 60000.0;
}

QString clock_text(long long utc_ms) {
    // The fraction is cut off, not rounded, so 570.9 minutes still reads 09:30 as a clock would.
    const int minutes = static_cast<int>(pkt_minutes(utc_ms));
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The minutes the intraday axis spans: the session of the day, widened to the snapshots taken
// before its open or after its close.
std::pair<double, double> intraday_span(const QDate& day,
                                        const std::vector<ChartIntradayPoint>& points) {
    double start = trading_calendar::OPEN_MINUTE;
    // Day 5 is Friday in Qt's count and has its own closing time. An invalid date gets the
    // ordinary one.
    double end = day.isValid() && day.dayOfWeek() == 5 ? trading_calendar::FRIDAY_CLOSE_MINUTE
                                                       : trading_calendar::CLOSE_MINUTE;
    // The points are in time order, so the first and the last are enough to widen the span.
    if (!points.empty()) {
        start = std::min(start, pkt_minutes(points.front().utc_ms));
        end = std::max(end, pkt_minutes(points.back().utc_ms));
    }
    // The span is at least one minute, because the callers divide by it.
    return {start, std::max(end, start + 1.0)};
}

}  // namespace

// All values stay empty in the intraday view, where _hovered is a position among the snapshots and
// would pick an unrelated candle's values.
ChartHoverValues CandleChart::hovered_values() const {
    ChartHoverValues values;
    if (_timeframe == ChartTimeframe::Intraday || _hovered < 0 ||
        _hovered >= static_cast<int>(_candles.size()))
        return values;
    // The series cover the whole list, so the window's start is added to the position on screen.
    const int index = _first + _hovered;
    values.ema_20 = value_at(_series.ema_20, index);
    values.ema_50 = value_at(_series.ema_50, index);
    values.rsi_14 = value_at(_series.rsi_14, index);
    values.macd = value_at(_series.macd, index);
    values.macd_signal = value_at(_series.macd_signal, index);
    values.macd_histogram = value_at(_series.macd_histogram, index);
    return values;
}

// The second line of the readout, with one part for each indicator layer that is switched on;
// without any it is empty and the box shrinks to one line.
QString CandleChart::overlay_readout() const {
    if (_timeframe == ChartTimeframe::Intraday || _hovered < 0)
        return QString();
    const ChartHoverValues values = hovered_values();
    // A candle without a defined value for the indicator shows a word instead of a number.
    const auto shown = [](const std::optional<double>& value, int decimals) {
        return value ? decimal_text(*value, {.decimals = decimals}) : QStringLiteral("Building");
    };
    QStringList parts;
    if (layer(ChartLayer::Ema20))
        parts << QStringLiteral("EMA 20 %1").arg(shown(values.ema_20, 2));
    if (layer(ChartLayer::Ema50))
        parts << QStringLiteral("EMA 50 %1").arg(shown(values.ema_50, 2));
    if (layer(ChartLayer::Rsi))
        parts << QStringLiteral("RSI 14 %1").arg(shown(values.rsi_14, 2));
    if (layer(ChartLayer::Macd)) {
        parts << QStringLiteral("MACD %1 / %2 / %3")
                     .arg(shown(values.macd, 4), shown(values.macd_signal, 4),
                          shown(values.macd_histogram, 4));
    }
    return parts.join(QStringLiteral("   "));
}

// Computes the centres of the trades in view. Painting and tool_tip_at() both use it, so a tooltip
// appears exactly where a triangle was drawn.
std::vector<TradeMarker> CandleChart::trade_markers() const {
    std::vector<TradeMarker> markers;
    if (!layer(ChartLayer::Trades))
        return markers;
    if (_timeframe == ChartTimeframe::Intraday) {
        // The day's trades that carry a time, at that PKT minute of the session axis.
        if (_intraday.empty())
            return markers;
        const CandleLayout layout = layout_now();
        const auto [start, end] = intraday_span(_intraday_day, _intraday);
        // Trades store their date as text, so the day is turned into the same ISO form for the
        // comparison.
        const std::string day = _intraday_day.toString(Qt::ISODate).toStdString();
        for (int t = 0; t < static_cast<int>(_marks.trades.size()); ++t) {
            const ChartTrade& mark = _marks.trades[static_cast<std::size_t>(t)];
            // A missing or unreadable time gives an invalid QTime, and the trade is then left out,
            // as it has no place on a time axis.
            const QTime at = QTime::fromString(QString::fromStdString(mark.time), "HH:mm");
            if (mark.date != day || !at.isValid() || !std::isfinite(mark.price) ||
                mark.price <= 0.0)
                continue;
            const double minute = at.hour() * 60 + at.minute();
            // The same formula as in _paint_intraday(). On an axis from 570 to 930 minutes, a
            // trade at 11:00 is minute 660 and lies 90 / 360, a quarter of the way across.
            const double x =
                layout.area.left() + (minute - start) / (end - start) * layout.area.width();
            markers.push_back({QPointF(x, layout.y_of(mark.price)), t, mark.buy});
        }
        return markers;
    }
    if (_candles.empty())
        return markers;
    const CandleLayout layout = layout_now();
    const int last = _first + static_cast<int>(_candles.size());
    for (const auto& [index, trade] : _matched_trades) {
        // _matched_trades covers the whole list, so trades outside the visible window are skipped
        // here and not counted as outside.
        if (index < _first || index >= last)
            continue;
        const ChartTrade& mark = _marks.trades[static_cast<std::size_t>(trade)];
        markers.push_back(
            {QPointF(layout.x_of(index - _first), layout.y_of(mark.price)), trade, mark.buy});
    }
    return markers;
}

// Every marker within reach of the position adds a line, so trades drawn on top of each other are
// all listed.
QString CandleChart::tool_tip_at(const QPointF& position) const {
    QStringList lines;
    for (const TradeMarker& marker : trade_markers()) {
        const QPointF d = marker.centre - position;
        if (std::hypot(d.x(), d.y()) <= CHART_MARKER_RADIUS)
            lines << trade_text(_marks.trades[static_cast<std::size_t>(marker.trade)]);
    }
    // This line does not depend on the position, so it also appears away from the markers. In the
    // intraday view the count would be misleading, as it refers to the candles.
    if (layer(ChartLayer::Trades) && _trades_outside > 0 &&
        _timeframe != ChartTimeframe::Intraday) {
        lines << (_trades_outside == 1
                      ? QStringLiteral("1 trade dated outside the candles is not drawn")
                      : QStringLiteral("%1 trades dated outside the candles are not drawn")
                            .arg(_trades_outside));
    }
    return lines.join(QLatin1Char('\n'));
}

// The tooltip text depends on where the pointer rests, so the event is answered here instead of
// through the widget's fixed tooltip. Hiding it for an empty text removes a tip left from a
// marker.
bool CandleChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tool_tip_at(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

// Renders the chart into an image at 1 to 4 times its size. With the device pixel ratio set, the
// painting code keeps using widget coordinates: a widget of 900 by 380 at scale 2 fills 1800 by
// 760 pixels.
QImage CandleChart::render_image(double scale) const {
    scale = std::clamp(scale, 1.0, 4.0);
    QImage image(QSizeF(QSizeF(size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(_surface_colour);
    // QWidget::render() is not const, hence the cast. The flags leave out the window background,
    // so the surface colour filled in above stays.
    const_cast<CandleChart*>(this)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The first line of the readout: the nearest snapshot in the intraday view, otherwise the hovered
// candle. It is empty when nothing is hovered.
QString CandleChart::readout() const {
    if (_timeframe == ChartTimeframe::Intraday) {
        const int index = _intraday_hovered();
        if (index < 0)
            return QString();
        const ChartIntradayPoint& point = _intraday[static_cast<std::size_t>(index)];
        return QStringLiteral("%1 %2   PKR %3   V %4")
            .arg(_intraday_day.toString(Qt::ISODate), clock_text(point.utc_ms),
                 decimal_text(point.price), QString::fromStdString(format_thousands(point.volume)));
    }
    if (_hovered < 0 || _hovered >= static_cast<int>(_candles.size()))
        return QString();
    return candle_readout(_candles[static_cast<std::size_t>(_hovered)]);
}

// Returns -1 unless the intraday view is on and the position is still inside the list, so callers
// can index _intraday directly.
int CandleChart::_intraday_hovered() const {
    if (_timeframe != ChartTimeframe::Intraday || _hovered < 0 ||
        _hovered >= static_cast<int>(_intraday.size()))
        return -1;
    return _hovered;
}

// Turns a pointer position into _hovered, or -1 outside the panes. The position itself is kept
// too, because the crosshair's horizontal line follows it and _show() repeats the lookup with it.
void CandleChart::_hover_at(const QPointF& position) {
    _pointer = position;
    const CandleLayout layout = layout_now();
    const QRectF volume = volume_area();
    // The hover area reaches from the top of the price plot to the bottom of the lowest visible
    // pane, gaps included, so the crosshair does not flicker between panes.
    const QRectF last = layer(ChartLayer::Macd) && _panes_shown()  ? macd_area()
                        : layer(ChartLayer::Rsi) && _panes_shown() ? rsi_area()
                                                                   : volume;
    const QRectF both(layout.area.left(), layout.area.top(), layout.area.width(),
                      last.bottom() - layout.area.top());
    int hovered = -1;
    if (_timeframe == ChartTimeframe::Intraday) {
        if (!_intraday.empty() && both.contains(position) && layout.area.width() > 0.0) {
            const auto [start, end] = intraday_span(_intraday_day, _intraday);
            // Maps the pointer back to a minute of the axis. The snapshot nearest in time wins,
            // since they need not be evenly spaced; at equal distance the earlier one stays.
            const double minute =
                start + (position.x() - layout.area.left()) / layout.area.width() * (end - start);
            double best = 0.0;
            for (int i = 0; i < static_cast<int>(_intraday.size()); ++i) {
                const double distance =
                    std::abs(pkt_minutes(_intraday[static_cast<std::size_t>(i)].utc_ms) - minute);
                if (hovered < 0 || distance < best) {
                    hovered = i;
                    best = distance;
                }
            }
        }
    } else if (!_candles.empty() && layout.step > 0.0 && both.contains(position)) {
        // QRectF::contains() includes the right edge, where the division gives one past the last
        // candle; the limit brings it back.
        hovered = std::clamp(static_cast<int>((position.x() - layout.area.left()) / layout.step), 0,
                             static_cast<int>(_candles.size()) - 1);
    }
    _hovered = hovered;
    update();
}

void CandleChart::mouseMoveEvent(QMouseEvent* event) {
    if (_dragging) {
        const double step = layout_now().step;
        if (step > 0.0) {
            // The shift is measured from where the drag began, not from the last event, so
            // rounding to whole candles does not add up. With a step of 8, dragging 24 pixels to
            // the right gives -3 and brings three older candles into view.
            const int shift =
                static_cast<int>(std::lround((_drag_origin_x - event->position().x()) / step));
            const int before = _first;
            _show(_drag_origin_first + shift, static_cast<int>(_candles.size()));
            if (_first != before)
                emit view_changed();
        }
    }
    // Comes after _show(), which can only use the previous pointer position; this call puts the
    // hover right for the new one.
    _hover_at(event->position());
    event->accept();
}

// Remembers the pointer and the window's start as the fixed origin of the drag. The intraday view
// always shows its whole day, so it has nothing to drag.
void CandleChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !_candles.empty() &&
        _timeframe != ChartTimeframe::Intraday) {
        _dragging = true;
        _drag_origin_x = event->position().x();
        _drag_origin_first = _first;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CandleChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _dragging) {
        _dragging = false;
        setCursor(Qt::CrossCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CandleChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The button is still down at this point, so the drag flag is cleared to keep a following
        // move from undoing the reset.
        _dragging = false;
        reset_view();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CandleChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // An ignored wheel event goes on to the parent, so a page around the chart can still scroll.
    if (delta == 0 || _candles.empty() || _timeframe == ChartTimeframe::Intraday) {
        event->ignore();
        return;
    }
    const CandleLayout layout = layout_now();
    // May lie outside the window when the pointer is over a margin; zoom_by() limits it.
    const int anchor =
        layout.step > 0.0
            ? static_cast<int>((event->position().x() - layout.area.left()) / layout.step)
            : 0;
    // Qt reports 120 units for an ordinary wheel notch. One notch forward gives 0.8, one back
    // gives 1.25 and two forward give 0.64; finer devices give fractions, which the power handles.
    const double notches = delta / 120.0;
    zoom_by(std::pow(WHEEL_ZOOM, notches), anchor);
    _hover_at(event->position());
    event->accept();
}

void CandleChart::leaveEvent(QEvent* event) {
    _hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

namespace {

// The trades: a triangle up for a buy, down for a sell, centred on their point.
void draw_markers(QPainter& painter, const std::vector<TradeMarker>& markers, const QRectF& area) {
    if (markers.empty())
        return;
    painter.save();
    // The clip is wider than the plot by one marker radius: a triangle on the edge is drawn whole,
    // while one far outside cannot cover the labels.
    painter.setClipRect(area.adjusted(-CHART_MARKER_RADIUS, -CHART_MARKER_RADIUS,
                                      CHART_MARKER_RADIUS, CHART_MARKER_RADIUS));
    for (const TradeMarker& marker : markers) {
        const QPointF c = marker.centre;
        // One pixel less than the radius used for hit tests, which leaves room for the white
        // outline.
        const double r = CHART_MARKER_RADIUS - 1.0;
        const QPointF points[3] = {
            marker.buy ? QPointF(c.x(), c.y() - r) : QPointF(c.x(), c.y() + r),
            marker.buy ? QPointF(c.x() - r, c.y() + r * 0.8) : QPointF(c.x() - r, c.y() - r * 0.8),
            marker.buy ? QPointF(c.x() + r, c.y() + r * 0.8) : QPointF(c.x() + r, c.y() - r * 0.8)};
        painter.setPen(QPen(Qt::white, 1.0));
        painter.setBrush(marker.buy ? CHART_RISING_COLOUR : CHART_FALLING_COLOUR);
        painter.drawPolygon(points, 3);
    }
    painter.restore();
}

// Filled rectangles of one colour in one call; `on_pixels` rounds them to whole pixels and draws
// them without smoothing (each at least one pixel wide and high).
void fill_rects(QPainter& painter, const std::vector<QRectF>& rects, const QColor& colour,
                bool on_pixels) {
    if (rects.empty())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (on_pixels) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        std::vector<QRect> snapped;
        snapped.reserve(rects.size());
        for (const QRectF& r : rects) {
            // Rounding outwards never loses a thin bar: 10.2 to 11.4 becomes 10 to 12, which
            // covers pixels 10 and 11.
            const int left = static_cast<int>(std::floor(r.left()));
            const int top = static_cast<int>(std::floor(r.top()));
            const int right = std::max(left + 1, static_cast<int>(std::ceil(r.right())));
            const int bottom = std::max(top + 1, static_cast<int>(std::ceil(r.bottom())));
            // A QRect made from two points includes both corners, hence the 1 taken off at the
            // right and bottom.
            snapped.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
        painter.drawRects(snapped.data(), static_cast<int>(snapped.size()));
    } else {
        painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    }
    painter.restore();
}

// A polyline through the defined values of `series` from `first` on, broken at undefined ones.
void draw_series(QPainter& painter, const CandleLayout& layout, const std::vector<double>& series,
                 int first, int count, const std::function<double(double)>& y_of) {
    // Draws with the pen the caller has set. `first` is the window's start in the whole series,
    // while x positions count from the window's left edge.
    std::vector<QPointF> run;
    run.reserve(static_cast<std::size_t>(count));
    const auto flush = [&] {
        // A single defined value between gaps makes no line and is dropped.
        if (run.size() >= 2)
            painter.drawPolyline(run.data(), static_cast<int>(run.size()));
        run.clear();
    };
    for (int i = 0; i < count; ++i) {
        const std::optional<double> value = value_at(series, first + i);
        if (!value) {
            flush();
            continue;
        }
        run.emplace_back(layout.x_of(i), y_of(*value));
    }
    // The last run has no gap after it to trigger the drawing.
    flush();
}

// A pane's base line and its name: beside it on the left (the volume pane), or inside its top
// left corner where the left column holds the pane's own scale.
void draw_pane_frame(QPainter& painter, const QRectF& pane, const QString& name,
                     const QColor& label, bool name_inside = false) {
    painter.setPen(QPen(CHART_GRID_COLOUR, 1.0));
    painter.drawLine(QPointF(pane.left(), pane.bottom()), QPointF(pane.right(), pane.bottom()));
    painter.setPen(label);
    if (name_inside) {
        painter.drawText(QRectF(pane.left() + 4.0, pane.top(), 200.0, PRICE_LABEL_HEIGHT),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        return;
    }
    painter.drawText(QRectF(0.0, pane.top(), PRICE_LABEL_WIDTH, PRICE_LABEL_HEIGHT),
                     Qt::AlignRight | Qt::AlignVCenter, name);
}

// A horizontal level across the plot, when it lies inside; its name goes to `labels`, drawn
// after every line so that labels of close levels can be stacked instead of overlapping.
void draw_level(QPainter& painter, const CandleLayout& layout, double price, const QColor& colour,
                Qt::PenStyle style, const QString& name, std::vector<LevelLabel>& labels) {
    // An unset level arrives as 0 and is skipped here, so callers can pass on what they have.
    if (!std::isfinite(price) || price <= 0.0)
        return;
    const double y = layout.y_of(price);
    const QRectF& area = layout.area;
    // Levels do not widen the price range. One outside it gets neither line nor label, which keeps
    // a distant target from flattening the candles.
    if (y < area.top() || y > area.bottom())
        return;
    painter.setPen(QPen(colour, 1.2, style));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    labels.push_back({y, QStringLiteral("%1 %2").arg(name, decimal_text(price)), colour});
}

// The labels at the right end of the plot, each just above its line, pushed up where it would
// cover the one below it.
void draw_level_labels(QPainter& painter, const QRectF& area, std::vector<LevelLabel> labels) {
    // The lowest label comes first, as the stacking works upwards from the bottom.
    std::sort(labels.begin(), labels.end(),
              [](const LevelLabel& a, const LevelLabel& b) { return a.y > b.y; });
    const QFontMetricsF metrics(painter.font());
    const double height = metrics.height();
    double limit = area.bottom() + height;  // the top of the label drawn last
    for (const LevelLabel& label : labels) {
        // With a height of 12 and levels at y 100 and 95, the first box starts at 100 - 13 = 87.
        // The second would start at 82 and overlap, so it moves up to 87 - 13 = 74.
        const double top = std::min(label.y - height - 1.0, limit - height - 1.0);
        limit = top;
        const double width = metrics.horizontalAdvance(label.text) + 6.0;
        const QRectF box(area.right() - width, top, width, height);
        painter.fillRect(box, CHART_READOUT_BACKGROUND);
        painter.setPen(label.colour);
        painter.drawText(box, Qt::AlignCenter, label.text);
    }
}

}  // namespace

// Draws the lines and the entry band but returns the labels undrawn. The callers paint them after
// the candles or the price line, so that these do not cover the text.
std::vector<LevelLabel> CandleChart::_paint_levels(QPainter& painter, const CandleLayout& layout) {
    painter.save();
    // One pixel more above and below keeps a line on the very edge of the plot from being cut in
    // half.
    painter.setClipRect(layout.area.adjusted(0.0, -1.0, 0.0, 1.0));
    std::vector<LevelLabel> labels;
    if (layer(ChartLayer::High52) && _high_52week > 0.0) {
        draw_level(painter, layout, _high_52week, CHART_HIGH52_COLOUR, Qt::SolidLine,
                   QStringLiteral("52W High"), labels);
    }
    if (layer(ChartLayer::GroupCall) && _marks.call) {
        const ChartCallLevels& call = *_marks.call;
        // If one end of the entry range is missing, the other stands in for it: 0 and 50 become 50
        // and 50, a band of the least height. With both missing, low stays 0 and nothing is drawn.
        const double low = call.entry_low > 0.0 ? call.entry_low : call.entry_high;
        const double high = call.entry_high > 0.0 ? call.entry_high : call.entry_low;
        if (low > 0.0) {
            // The two ends may come in either order, so they are sorted before they become the
            // upper and lower edge.
            const double top = layout.y_of(std::max(low, high));
            const double bottom = layout.y_of(std::min(low, high));
            painter.fillRect(QRectF(layout.area.left(), top, layout.area.width(),
                                    std::max(MINIMUM_ZONE_HEIGHT, bottom - top)),
                             with_alpha(CHART_COST_COLOUR, 45));
            draw_level(painter, layout, std::min(low, high), CHART_COST_COLOUR, Qt::DotLine,
                       QStringLiteral("Entry"), labels);
        }
        draw_level(painter, layout, call.tp1, CHART_RISING_COLOUR, Qt::DashLine,
                   QStringLiteral("TP1"), labels);
        draw_level(painter, layout, call.tp2, CHART_RISING_COLOUR, Qt::DashLine,
                   QStringLiteral("TP2"), labels);
        draw_level(painter, layout, call.stop, CHART_FALLING_COLOUR, Qt::DashLine,
                   QStringLiteral("Stop"), labels);
    }
    if (layer(ChartLayer::Alerts)) {
        for (const ChartAlertLevel& alert : _marks.alerts) {
            draw_level(
                painter, layout, alert.price, CHART_ALERT_COLOUR, Qt::DashLine,
                alert.above ? QStringLiteral("Alert \u2265") : QStringLiteral("Alert \u2264"),
                labels);
        }
    }
    if (layer(ChartLayer::Trades) && _marks.average_cost) {
        draw_level(painter, layout, *_marks.average_cost, CHART_COST_COLOUR, Qt::DashDotLine,
                   QStringLiteral("Avg cost"), labels);
    }
    painter.restore();
    return labels;
}

void CandleChart::_paint_level_labels(QPainter& painter, const CandleLayout& layout,
                                      std::vector<LevelLabel> labels) {
    painter.save();
    // Stacking can push labels above the plot; the clip cuts them off there.
    painter.setClipRect(layout.area);
    draw_level_labels(painter, layout.area, std::move(labels));
    painter.restore();
}

void CandleChart::_paint_readout(QPainter& painter, const QRectF& area, double x,
                                 const QString& first, const QString& second) {
    const QFontMetricsF metrics(font());
    // The box is as wide as the longer of its two lines, measured in the widget's own font.
    const double width = std::max(metrics.horizontalAdvance(first),
                                  second.isEmpty() ? 0.0 : metrics.horizontalAdvance(second)) +
                         2 * READOUT_PADDING;
    const double height = metrics.height() * (second.isEmpty() ? 1 : 2) + READOUT_PADDING;
    // The readout sits in the top corner away from the pointer so it never hides the candle.
    const bool pointer_left = x < area.center().x();
    // A pointer left of the middle sends the box to the right corner, and the other way round.
    const QRectF box(pointer_left ? area.right() - 4.0 - width : area.left() + 4.0,
                     area.top() + 2.0, width, height);
    painter.setPen(Qt::NoPen);
    painter.fillRect(box, CHART_READOUT_BACKGROUND);
    painter.setPen(CHART_READOUT_TEXT);
    painter.drawText(box, Qt::AlignCenter,
                     second.isEmpty() ? first : first + QLatin1Char('\n') + second);
}

void CandleChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (_timeframe == ChartTimeframe::Intraday)
        _paint_intraday(painter);
    else
        _paint_candles(painter);
}

// The order of the steps is the order of the layers, later ones on top: grid, zones, level lines,
// candles, averages, labels, markers, then the lower panes, the dates and finally the crosshair.
void CandleChart::_paint_candles(QPainter& painter) {
    const CandleLayout layout = layout_now();
    const QRectF& area = layout.area;

    // Without candles there is neither a price range nor a position to draw, so the text replaces
    // the whole chart.
    if (_candles.empty()) {
        painter.setPen(_empty_colour);
        painter.drawText(QRectF(rect()).adjusted(CHART_MARGIN_LEFT, CHART_MARGIN_TOP,
                                                 -CHART_MARGIN_RIGHT, -CHART_MARGIN_BOTTOM),
                         Qt::AlignCenter, CHART_EMPTY_TEXT);
        return;
    }

    _paint_price_grid(painter, layout);

    // Zones beyond the drawn candles' range would otherwise spill over the price and date
    // labels; inside the range the clip changes nothing.
    painter.save();
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    for (const PriceZone& zone : _supports) {
        painter.fillRect(layout.zone_band(zone), with_alpha(CHART_RISING_COLOUR, CHART_ZONE_ALPHA));
    }
    for (const PriceZone& zone : _resistances) {
        painter.fillRect(layout.zone_band(zone),
                         with_alpha(CHART_FALLING_COLOUR, CHART_ZONE_ALPHA));
    }
    painter.restore();

    std::vector<LevelLabel> level_labels = _paint_levels(painter, layout);

    const int count = static_cast<int>(_candles.size());
    // Candles narrower than a few pixels (a zoomed-out view of years) are drawn in batches, one
    // per colour, with the rectangles on whole pixels: at that size smoothing shows nothing and
    // costs most of the frame.
    const bool dense = layout.step < DENSE_STEP;
    const double wick_width = dense ? 1.0 : WICK_WIDTH;
    const double line_width = dense ? 1.0 : 1.4;
    // Dense bars keep a share of their own room, so neighbours do not paint over each other.
    const double bar_width = dense ? std::max(1.0, layout.step * BODY_SHARE) : layout.body_width;
    {
        // Index 0 collects rising candles and index 1 falling ones. Two lists mean two pen changes
        // for the whole chart instead of one per candle.
        std::vector<QLineF> wicks[2];
        std::vector<QRectF> bodies[2];
        for (auto& list : wicks)
            list.reserve(static_cast<std::size_t>(count));
        for (auto& list : bodies)
            list.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const DailyCandle& candle = _candles[static_cast<std::size_t>(i)];
            const int side = candle.close >= candle.open ? 0 : 1;
            wicks[side].push_back(layout.wick(candle, i));
            QRectF body = layout.body(candle, i);
            if (dense) {
                // The layout's body is at least 2.5 pixels wide, which at a step of 2 would cover
                // its neighbour; here it becomes 1.12. QRectF::setLeft() keeps the right edge in
                // place, so the width has to be set after it.
                body.setLeft(layout.x_of(i) - bar_width / 2.0);
                body.setWidth(bar_width);
            }
            bodies[side].push_back(body);
        }
        const QColor colours[2] = {CHART_RISING_COLOUR, CHART_FALLING_COLOUR};
        for (int side = 0; side < 2; ++side) {
            painter.setPen(QPen(colours[side], wick_width));
            painter.drawLines(wicks[side].data(), static_cast<int>(wicks[side].size()));
            fill_rects(painter, bodies[side], colours[side], dense);
        }
    }

    const auto price_y = [&layout](double value) { return layout.y_of(value); };
    painter.save();
    // The price range is fitted to the visible candles, not to the averages, which may therefore
    // run above or below the plot.
    painter.setClipRect(area);
    if (layer(ChartLayer::Ema20)) {
        painter.setPen(QPen(CHART_EMA20_COLOUR, line_width));
        draw_series(painter, layout, _series.ema_20, _first, count, price_y);
    }
    if (layer(ChartLayer::Ema50)) {
        painter.setPen(QPen(CHART_EMA50_COLOUR, line_width));
        draw_series(painter, layout, _series.ema_50, _first, count, price_y);
    }
    painter.restore();

    _paint_level_labels(painter, layout, std::move(level_labels));

    // The trades: a triangle up for a buy, down for a sell, centred on its day and price.
    draw_markers(painter, trade_markers(), area);

    // The volume pane: bars scaled to the largest volume on screen.
    const QRectF volume = volume_area();
    // The largest volume is taken from the visible window, so the bars rescale while panning. If
    // it is 0 the bars are skipped, which also avoids dividing by it.
    long long most = 0;
    for (const DailyCandle& candle : _candles)
        most = std::max(most, candle.volume);
    draw_pane_frame(painter, volume, QStringLiteral("Vol"), _label_colour);
    if (most > 0) {
        std::vector<QRectF> bars[2];
        for (int i = 0; i < count; ++i) {
            const DailyCandle& candle = _candles[static_cast<std::size_t>(i)];
            // A negative volume counts as none. With a largest volume of 200000, a candle of 50000
            // gets a bar a quarter of the pane high.
            const double height = volume.height() *
                                  static_cast<double>(std::max(0LL, candle.volume)) /
                                  static_cast<double>(most);
            bars[candle.close >= candle.open ? 0 : 1].emplace_back(
                layout.x_of(i) - bar_width / 2.0, volume.bottom() - height, bar_width, height);
        }
        fill_rects(painter, bars[0], with_alpha(CHART_RISING_COLOUR, CHART_VOLUME_ALPHA), dense);
        fill_rects(painter, bars[1], with_alpha(CHART_FALLING_COLOUR, CHART_VOLUME_ALPHA), dense);
    }
    // Follows the last pane actually shown. The dates, their ticks and the crosshair hang on its
    // bottom edge.
    QRectF lowest = volume;

    // RSI 14 from 0 to 100 with its 30 and 70 guides.
    const QRectF rsi = rsi_area();
    if (!rsi.isEmpty()) {
        draw_pane_frame(painter, rsi, QStringLiteral("RSI 14"), _label_colour, true);
        // The scale is fixed, unlike the price scale: 100 is the top and 0 the bottom, so 70 lies
        // 30 percent of the way down.
        const auto rsi_y = [&rsi](double value) {
            return rsi.top() + (100.0 - value) / 100.0 * rsi.height();
        };
        painter.setPen(QPen(CHART_GRID_COLOUR, 1.0, Qt::DashLine));
        for (const double guide : {30.0, 70.0}) {
            painter.drawLine(QPointF(rsi.left(), rsi_y(guide)), QPointF(rsi.right(), rsi_y(guide)));
        }
        painter.setPen(_label_colour);
        for (const double guide : {30.0, 70.0}) {
            painter.drawText(QRectF(0.0, rsi_y(guide) - PRICE_LABEL_HEIGHT / 2.0, PRICE_LABEL_WIDTH,
                                    PRICE_LABEL_HEIGHT),
                             Qt::AlignRight | Qt::AlignVCenter,
                             decimal_text(guide, {.decimals = 0}));
        }
        painter.save();
        painter.setClipRect(rsi);
        painter.setPen(QPen(CHART_EMA50_COLOUR, line_width));
        draw_series(painter, layout, _series.rsi_14, _first, count, rsi_y);
        painter.restore();
        lowest = rsi;
    }

    // MACD: the histogram as bars about zero, the line and its signal over it.
    const QRectF macd = macd_area();
    if (!macd.isEmpty()) {
        draw_pane_frame(painter, macd, QStringLiteral("MACD 12, 26, 9"), _label_colour, true);
        // The largest distance from zero among the three visible lines. Using it on both sides
        // keeps zero in the middle of the pane.
        double extent = 0.0;
        for (int i = 0; i < count; ++i) {
            for (const std::vector<double>* line :
                 {&_series.macd, &_series.macd_signal, &_series.macd_histogram}) {
                if (const auto value = value_at(*line, _first + i))
                    extent = std::max(extent, std::abs(*value));
            }
        }
        if (extent > 0.0) {
            const double middle = macd.center().y();
            // Two pixels are kept free at the top and bottom, so the strongest value does not
            // touch the edge.
            const double half = macd.height() / 2.0 - 2.0;
            // With an extent of 2, a value of -1 lies half of `half` below the middle line.
            const auto macd_y = [middle, half, extent](double value) {
                return middle - value / extent * half;
            };
            painter.setPen(QPen(CHART_GRID_COLOUR, 1.0, Qt::DashLine));
            painter.drawLine(QPointF(macd.left(), middle), QPointF(macd.right(), middle));
            std::vector<QRectF> bars[2];
            for (int i = 0; i < count; ++i) {
                const auto value = value_at(_series.macd_histogram, _first + i);
                if (!value)
                    continue;
                const double y = macd_y(*value);
                // A bar runs between the zero line and its value, so its top edge is whichever is
                // higher on screen. One pixel is the least height, which keeps values near zero
                // visible.
                bars[*value >= 0.0 ? 0 : 1].emplace_back(layout.x_of(i) - bar_width / 2.0,
                                                         std::min(y, middle), bar_width,
                                                         std::max(1.0, std::abs(y - middle)));
            }
            fill_rects(painter, bars[0], with_alpha(CHART_RISING_COLOUR, CHART_VOLUME_ALPHA),
                       dense);
            fill_rects(painter, bars[1], with_alpha(CHART_FALLING_COLOUR, CHART_VOLUME_ALPHA),
                       dense);
            painter.save();
            painter.setClipRect(macd);
            painter.setPen(QPen(CHART_EMA20_COLOUR, line_width));
            draw_series(painter, layout, _series.macd, _first, count, macd_y);
            painter.setPen(QPen(CHART_SIGNAL_COLOUR, line_width));
            draw_series(painter, layout, _series.macd_signal, _first, count, macd_y);
            painter.restore();
        }
        lowest = macd;
    }

    // Dated ticks under the lowest pane.
    const double date_top = lowest.bottom() + DATE_GAP;
    // The ticks come from date_ticks() with positions in the window, so they stand under the
    // centres of their candles.
    for (const DateTick& tick : date_ticks()) {
        const double x = layout.x_of(tick.index);
        painter.setPen(QPen(CHART_GRID_COLOUR, 1.0));
        painter.drawLine(QPointF(x, lowest.bottom()), QPointF(x, lowest.bottom() + TICK_LENGTH));
        painter.setPen(_label_colour);
        painter.drawText(
            QRectF(x - CHART_DATE_SPACING / 2.0, date_top, CHART_DATE_SPACING, DATE_HEIGHT),
            Qt::AlignCenter, tick.date);
    }

    // The wish for a log scale could not be met for the prices in view; the reason is written in
    // the bottom left corner of the plot.
    const QString note = scale_note();
    if (!note.isEmpty()) {
        painter.setPen(_label_colour);
        painter.drawText(area.adjusted(6.0, area.height() - 22.0, 0.0, 0.0),
                         Qt::AlignLeft | Qt::AlignVCenter, note);
    }

    // The crosshair and its readout.
    if (_hovered >= 0 && _hovered < count) {
        const double x = layout.x_of(_hovered);
        QPen cross(CHART_CROSSHAIR_COLOUR, 1.0, Qt::DotLine);
        painter.setPen(cross);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, lowest.bottom()));
        // The lower panes have scales of their own, so the horizontal line and the price tag
        // appear only while the pointer is inside the price plot.
        if (_pointer.y() >= area.top() && _pointer.y() <= area.bottom()) {
            painter.drawLine(QPointF(area.left(), _pointer.y()),
                             QPointF(area.right(), _pointer.y()));
            const QRectF tag(0.0, _pointer.y() - PRICE_LABEL_HEIGHT / 2.0, PRICE_LABEL_WIDTH,
                             PRICE_LABEL_HEIGHT);
            painter.fillRect(tag, CHART_READOUT_BACKGROUND);
            painter.setPen(CHART_READOUT_TEXT);
            painter.drawText(tag, Qt::AlignRight | Qt::AlignVCenter,
                             decimal_text(layout.price_at(_pointer.y())));
        }
        _paint_readout(painter, area, x, readout(), overlay_readout());
    }
}

// Shared by the candle and intraday views. It depends on the layout alone, which already knows the
// scale in use.
void CandleChart::_paint_price_grid(QPainter& painter, const CandleLayout& layout) {
    const QRectF& area = layout.area;
    QPen grid_pen(CHART_GRID_COLOUR, 1.0, Qt::DashLine);
    for (int i = 0; i < GRID_LINES; ++i) {
        const double y = layout.grid_y(i);
        painter.setPen(grid_pen);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(_label_colour);
        painter.drawText(
            QRectF(0.0, y - PRICE_LABEL_HEIGHT / 2.0, PRICE_LABEL_WIDTH, PRICE_LABEL_HEIGHT),
            Qt::AlignRight | Qt::AlignVCenter, decimal_text(layout.grid_price(i)));
    }
}

// Draws the day on a time axis instead of candle slots. The session bands come before the test for
// missing snapshots, so an empty day still shows its sessions behind the explaining text.
void CandleChart::_paint_intraday(QPainter& painter) {
    const CandleLayout layout = layout_now();
    const QRectF& area = layout.area;
    const QRectF volume = volume_area();
    const auto [start, end] = intraday_span(_intraday_day, _intraday);
    // Must stay the same mapping as in trade_markers() and _hover_at(), or the trades and the
    // crosshair would drift from the line. The span is never 0, see intraday_span().
    const auto x_of_minute = [&area, first = start, last = end](double minute) {
        return area.left() + (minute - first) / (last - first) * area.width();
    };

    // The session bands of the day, shaded in turn, with their names along the top.
    // A day without a session (a holiday) shows no bands.
    const int weekday = !_intraday_day.isValid() ? 1
                        : trading_calendar::is_trading_day(_intraday_day)
                            ? _intraday_day.dayOfWeek()
                            : 7;
    // An undated chart borrows Monday's bands, while a day without trading is looked up as Sunday.
    const auto& bands = trading_calendar::bands_of_weekday(weekday);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const double left = x_of_minute(bands[b].start_minute);
        const double right = x_of_minute(bands[b].end_minute);
        const QRectF band(left, area.top(), right - left, volume.bottom() - area.top());
        // Two strengths alternate, so that bands next to each other can be told apart.
        painter.fillRect(band, with_alpha(CHART_CROSSHAIR_COLOUR, b % 2 == 0 ? 22 : 10));
        painter.setPen(_label_colour);
        painter.drawText(QRectF(left, area.top(), right - left, PRICE_LABEL_HEIGHT),
                         Qt::AlignCenter, QString::fromUtf8(bands[b].key));
    }

    if (_intraday.empty()) {
        painter.setPen(_empty_colour);
        painter.drawText(area, Qt::AlignCenter, intraday_empty_text());
        return;
    }

    _paint_price_grid(painter, layout);
    std::vector<LevelLabel> level_labels = _paint_levels(painter, layout);

    std::vector<QPointF> line;
    line.reserve(_intraday.size());
    for (const ChartIntradayPoint& point : _intraday)
        line.emplace_back(x_of_minute(pkt_minutes(point.utc_ms)), layout.y_of(point.price));
    painter.setPen(QPen(CHART_EMA20_COLOUR, 1.6));
    // A polyline of one point draws nothing, so the first snapshot of a day is shown as a dot.
    if (line.size() == 1)
        painter.drawEllipse(line.front(), 2.0, 2.0);
    else
        painter.drawPolyline(line.data(), static_cast<int>(line.size()));

    _paint_level_labels(painter, layout, std::move(level_labels));
    draw_markers(painter, trade_markers(), area);

    // The volume traded between snapshots (the stored volume is the day's running total).
    draw_pane_frame(painter, volume, QStringLiteral("Vol"), _label_colour);
    // The first snapshot has no predecessor and stays at 0. Running totals of 1000, 1500 and 1400
    // give 0, 500 and 0: a total that falls is not taken as negative trading.
    std::vector<long long> traded(_intraday.size(), 0);
    long long most = 0;
    for (std::size_t i = 1; i < _intraday.size(); ++i) {
        traded[i] = std::max(0LL, _intraday[i].volume - _intraday[i - 1].volume);
        most = std::max(most, traded[i]);
    }
    if (most > 0) {
        // Each bar takes 60 percent of an even share of the width, within 1 to 6 pixels: 100
        // snapshots over 600 pixels give 3.6.
        const double width =
            std::clamp(area.width() / static_cast<double>(_intraday.size()) * 0.6, 1.0, 6.0);
        for (std::size_t i = 1; i < _intraday.size(); ++i) {
            const double height =
                volume.height() * static_cast<double>(traded[i]) / static_cast<double>(most);
            painter.fillRect(
                QRectF(line[i].x() - width / 2.0, volume.bottom() - height, width, height),
                with_alpha(CHART_EMA20_COLOUR, CHART_VOLUME_ALPHA));
        }
    }

    // Hourly ticks.
    for (int hour = static_cast<int>(std::ceil(start / 60.0)); hour * 60 <= end; ++hour) {
        // The first hour is the start rounded up, so an axis from minute 570 has its first tick at
        // 10:00. An hour that falls exactly on the end is still drawn.
        const double x = x_of_minute(hour * 60.0);
        painter.setPen(QPen(CHART_GRID_COLOUR, 1.0));
        painter.drawLine(QPointF(x, volume.bottom()), QPointF(x, volume.bottom() + TICK_LENGTH));
        painter.setPen(_label_colour);
        painter.drawText(QRectF(x - 30.0, volume.bottom() + DATE_GAP, 60.0, DATE_HEIGHT),
                         Qt::AlignCenter,
                         QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')));
    }

    const int hovered = _intraday_hovered();
    if (hovered >= 0) {
        // `line` has one point for each snapshot in the same order, so the hovered position fits
        // both, and the crosshair snaps to the snapshot instead of following the pointer.
        const QPointF at = line[static_cast<std::size_t>(hovered)];
        painter.setPen(QPen(CHART_CROSSHAIR_COLOUR, 1.0, Qt::DotLine));
        painter.drawLine(QPointF(at.x(), area.top()), QPointF(at.x(), volume.bottom()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(CHART_EMA20_COLOUR);
        painter.drawEllipse(at, 3.0, 3.0);
        painter.setBrush(Qt::NoBrush);
        // The second line is left empty because the indicators belong to the candle views.
        _paint_readout(painter, area, at.x(), readout(), QString());
    }
}
