#include "candle_chart.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double MINIMUM_SPAN = 0.01;
constexpr double BODY_SHARE = 0.56;
constexpr double MINIMUM_BODY_WIDTH = 2.5;
constexpr double MAXIMUM_BODY_WIDTH = 10.0;
constexpr double MINIMUM_BODY_HEIGHT = 1.8;
constexpr double MINIMUM_ZONE_HEIGHT = 2.0;
constexpr double WICK_WIDTH = 1.2;
constexpr int GRID_LINES = 5;
// The price labels sit in a box this size from the widget's left edge, centred on their line.
constexpr double PRICE_LABEL_WIDTH = 48.0;
constexpr double PRICE_LABEL_HEIGHT = 18.0;
// The dates sit this far below the plot area, in a row this high.
constexpr double DATE_GAP = 5.0;
constexpr double DATE_HEIGHT = 20.0;

double readable(double value) { return std::isfinite(value) ? value : 0.0; }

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

std::vector<PriceZone> first_zones(const std::vector<PriceZone>& zones) {
    const std::size_t kept = std::min<std::size_t>(zones.size(), CHART_ZONES);
    std::vector<PriceZone> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) out.push_back(readable(zones[i]));
    return out;
}

QColor with_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

}  // namespace

double CandleLayout::y_of(double price) const {
    return area.top() + (top_price - price) / span * area.height();
}

double CandleLayout::x_of(int index) const {
    return area.left() + step * index + step / 2.0;
}

double CandleLayout::grid_price(int i) const {
    return top_price - span * i / 4.0;
}

double CandleLayout::grid_y(int i) const {
    return area.top() + area.height() * i / 4.0;
}

QLineF CandleLayout::wick(const DailyCandle& candle, int index) const {
    const double x = x_of(index);
    return QLineF(x, y_of(candle.high), x, y_of(candle.low));
}

QRectF CandleLayout::body(const DailyCandle& candle, int index) const {
    const double top = y_of(std::max(candle.open, candle.close));
    const double bottom = y_of(std::min(candle.open, candle.close));
    return QRectF(x_of(index) - body_width / 2.0, top, body_width,
                  std::max(MINIMUM_BODY_HEIGHT, bottom - top));
}

QRectF CandleLayout::zone_band(const PriceZone& zone) const {
    const double top = y_of(zone.high);
    const double bottom = y_of(zone.low);
    return QRectF(area.left(), top, area.width(), std::max(MINIMUM_ZONE_HEIGHT, bottom - top));
}

CandleLayout candle_layout(const QRectF& rect, const std::vector<DailyCandle>& candles) {
    CandleLayout layout;
    layout.area = rect.adjusted(CHART_MARGIN_LEFT, CHART_MARGIN_TOP, -CHART_MARGIN_RIGHT,
                                -CHART_MARGIN_BOTTOM);
    if (!candles.empty()) {
        double top = readable(candles.front().high);
        double bottom = readable(candles.front().low);
        for (const DailyCandle& candle : candles) {
            top = std::max(top, readable(candle.high));
            bottom = std::min(bottom, readable(candle.low));
        }
        layout.top_price = top;
        layout.bottom_price = bottom;
        layout.span = std::max(top - bottom, MINIMUM_SPAN);
    }
    const double count = static_cast<double>(std::max<std::size_t>(1, candles.size()));
    layout.step = layout.area.width() / count;
    layout.body_width = std::clamp(layout.step * BODY_SHARE, MINIMUM_BODY_WIDTH, MAXIMUM_BODY_WIDTH);
    return layout;
}

QColor candle_colour(const DailyCandle& candle) {
    return candle.close >= candle.open ? CHART_RISING_COLOUR : CHART_FALLING_COLOUR;
}

CandleChart::CandleChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(CHART_MINIMUM_HEIGHT);
}

void CandleChart::set_data(const std::vector<DailyCandle>& candles,
                           const std::vector<PriceZone>& supports,
                           const std::vector<PriceZone>& resistances) {
    const std::size_t first =
        candles.size() > static_cast<std::size_t>(CHART_CANDLES) ? candles.size() - CHART_CANDLES : 0;
    _candles.clear();
    _candles.reserve(candles.size() - first);
    for (std::size_t i = first; i < candles.size(); ++i) _candles.push_back(readable(candles[i]));
    _supports = first_zones(supports);
    _resistances = first_zones(resistances);
    update();
}

CandleLayout CandleChart::layout_now() const {
    return candle_layout(QRectF(rect()), _candles);
}

void CandleChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const CandleLayout layout = layout_now();
    const QRectF& area = layout.area;

    if (_candles.empty()) {
        painter.setPen(CHART_EMPTY_COLOUR);
        painter.drawText(area, Qt::AlignCenter, CHART_EMPTY_TEXT);
        return;
    }

    QPen grid_pen(CHART_GRID_COLOUR, 1.0, Qt::DashLine);
    for (int i = 0; i < GRID_LINES; ++i) {
        const double y = layout.grid_y(i);
        painter.setPen(grid_pen);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(CHART_LABEL_COLOUR);
        painter.drawText(QRectF(0.0, y - PRICE_LABEL_HEIGHT / 2.0, PRICE_LABEL_WIDTH, PRICE_LABEL_HEIGHT),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(layout.grid_price(i), 'f', 2));
    }

    // Zones beyond the drawn candles' range would otherwise spill over the price and date
    // labels; inside the range the clip changes nothing.
    painter.save();
    painter.setClipRect(area);
    painter.setPen(Qt::NoPen);
    for (const PriceZone& zone : _supports) {
        painter.fillRect(layout.zone_band(zone), with_alpha(CHART_RISING_COLOUR, CHART_ZONE_ALPHA));
    }
    for (const PriceZone& zone : _resistances) {
        painter.fillRect(layout.zone_band(zone), with_alpha(CHART_FALLING_COLOUR, CHART_ZONE_ALPHA));
    }
    painter.restore();

    for (int i = 0; i < static_cast<int>(_candles.size()); ++i) {
        const DailyCandle& candle = _candles[static_cast<std::size_t>(i)];
        const QColor colour = candle_colour(candle);
        painter.setPen(QPen(colour, WICK_WIDTH));
        painter.drawLine(layout.wick(candle, i));
        painter.fillRect(layout.body(candle, i), colour);
    }

    const double half = area.width() / 2.0;
    const double date_top = area.bottom() + DATE_GAP;
    painter.setPen(CHART_LABEL_COLOUR);
    painter.drawText(QRectF(area.left(), date_top, half, DATE_HEIGHT), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(_candles.front().trade_date));
    painter.drawText(QRectF(area.left() + half, date_top, half, DATE_HEIGHT),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromStdString(_candles.back().trade_date));
}
