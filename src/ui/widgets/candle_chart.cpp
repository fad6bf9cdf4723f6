#include "candle_chart.h"

#include "core/numbers.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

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
constexpr double TICK_LENGTH = 4.0;
// One wheel notch shows this share of the candles (in) or its inverse (out).
constexpr double WHEEL_ZOOM = 0.8;
constexpr double READOUT_PADDING = 6.0;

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
    layout.body_width =
        std::clamp(layout.step * BODY_SHARE, MINIMUM_BODY_WIDTH, MAXIMUM_BODY_WIDTH);
    return layout;
}

QColor candle_colour(const DailyCandle& candle) {
    return candle.close >= candle.open ? CHART_RISING_COLOUR : CHART_FALLING_COLOUR;
}

QString candle_readout(const DailyCandle& candle) {
    return QStringLiteral("%1   O %2   H %3   L %4   C %5   V %6")
        .arg(QString::fromStdString(candle.trade_date), decimal_text(candle.open),
             decimal_text(candle.high), decimal_text(candle.low), decimal_text(candle.close),
             QString::fromStdString(format_thousands(candle.volume)));
}

CandleChart::CandleChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(CHART_MINIMUM_HEIGHT);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void CandleChart::apply_theme(const Theme& theme) {
    const SignalColours& colours = signal_colours(theme);
    _label_colour = colours.axis;
    _empty_colour = colours.quiet;
    update();
}

QSize CandleChart::sizeHint() const {
    return QSize(900, 380);
}

void CandleChart::set_data(const std::vector<DailyCandle>& candles,
                           const std::vector<PriceZone>& supports,
                           const std::vector<PriceZone>& resistances) {
    const std::size_t first = candles.size() > static_cast<std::size_t>(CHART_KEPT_CANDLES)
                                  ? candles.size() - CHART_KEPT_CANDLES
                                  : 0;
    _all.clear();
    _all.reserve(candles.size() - first);
    for (std::size_t i = first; i < candles.size(); ++i)
        _all.push_back(readable(candles[i]));
    _supports = first_zones(supports);
    _resistances = first_zones(resistances);
    _dragging = false;
    _hovered = -1;
    const int total = static_cast<int>(_all.size());
    const int shown = std::min(total, CHART_CANDLES);
    _show(total - shown, shown);
}

void CandleChart::_show(int first, int count) {
    const int total = static_cast<int>(_all.size());
    count = std::clamp(count, std::min(total, CHART_FEWEST_CANDLES), total);
    first = std::clamp(first, 0, total - count);
    _first = first;
    _candles.assign(_all.begin() + first, _all.begin() + first + count);
    if (_hovered >= 0)
        _hover_at(_pointer);
    update();
}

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
    wanted = std::clamp(wanted, std::min(total, CHART_FEWEST_CANDLES), total);
    // The anchor keeps its share of the way across the screen.
    const double share = (anchor + 0.5) / count;
    const int absolute = _first + anchor;
    const int first = absolute - static_cast<int>(std::lround(share * wanted - 0.5));
    const int before = _first;
    const std::size_t before_count = _candles.size();
    _show(first, wanted);
    if (_first != before || _candles.size() != before_count)
        emit view_changed();
}

void CandleChart::pan_by(int candles) {
    const int before = _first;
    _show(_first + candles, static_cast<int>(_candles.size()));
    if (_first != before)
        emit view_changed();
}

void CandleChart::reset_view() {
    const int total = static_cast<int>(_all.size());
    const int shown = std::min(total, CHART_CANDLES);
    const int before = _first;
    const std::size_t before_count = _candles.size();
    _show(total - shown, shown);
    if (_first != before || _candles.size() != before_count)
        emit view_changed();
}

QRectF CandleChart::_price_rect() const {
    const QRectF whole(rect());
    return QRectF(whole.left(), whole.top(), whole.width(),
                  std::max(0.0, whole.height() - CHART_VOLUME_HEIGHT - CHART_VOLUME_GAP));
}

CandleLayout CandleChart::layout_now() const {
    return candle_layout(_price_rect(), _candles);
}

QRectF CandleChart::volume_area() const {
    const QRectF area = layout_now().area;
    return QRectF(area.left(), area.bottom() + CHART_VOLUME_GAP, area.width(), CHART_VOLUME_HEIGHT);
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
    const int count = static_cast<int>(_candles.size());
    for (int i = 0; i < count; ++i) {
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

QString CandleChart::readout() const {
    if (_hovered < 0 || _hovered >= static_cast<int>(_candles.size()))
        return QString();
    return candle_readout(_candles[static_cast<std::size_t>(_hovered)]);
}

void CandleChart::_hover_at(const QPointF& position) {
    _pointer = position;
    const CandleLayout layout = layout_now();
    const QRectF volume = volume_area();
    const QRectF both(layout.area.left(), layout.area.top(), layout.area.width(),
                      volume.bottom() - layout.area.top());
    int hovered = -1;
    if (!_candles.empty() && layout.step > 0.0 && both.contains(position)) {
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
            const int shift =
                static_cast<int>(std::lround((_drag_origin_x - event->position().x()) / step));
            const int before = _first;
            _show(_drag_origin_first + shift, static_cast<int>(_candles.size()));
            if (_first != before)
                emit view_changed();
        }
    }
    _hover_at(event->position());
    event->accept();
}

void CandleChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !_candles.empty()) {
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
        _dragging = false;
        reset_view();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CandleChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || _candles.empty()) {
        event->ignore();
        return;
    }
    const CandleLayout layout = layout_now();
    const int anchor =
        layout.step > 0.0
            ? static_cast<int>((event->position().x() - layout.area.left()) / layout.step)
            : 0;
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

void CandleChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const CandleLayout layout = layout_now();
    const QRectF& area = layout.area;

    if (_candles.empty()) {
        painter.setPen(_empty_colour);
        painter.drawText(QRectF(rect()).adjusted(CHART_MARGIN_LEFT, CHART_MARGIN_TOP,
                                                 -CHART_MARGIN_RIGHT, -CHART_MARGIN_BOTTOM),
                         Qt::AlignCenter, CHART_EMPTY_TEXT);
        return;
    }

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

    for (int i = 0; i < static_cast<int>(_candles.size()); ++i) {
        const DailyCandle& candle = _candles[static_cast<std::size_t>(i)];
        const QColor colour = candle_colour(candle);
        painter.setPen(QPen(colour, WICK_WIDTH));
        painter.drawLine(layout.wick(candle, i));
        painter.fillRect(layout.body(candle, i), colour);
    }

    // The volume pane: bars scaled to the largest volume on screen.
    const QRectF volume = volume_area();
    long long most = 0;
    for (const DailyCandle& candle : _candles)
        most = std::max(most, candle.volume);
    painter.setPen(QPen(CHART_GRID_COLOUR, 1.0));
    painter.drawLine(QPointF(volume.left(), volume.bottom()),
                     QPointF(volume.right(), volume.bottom()));
    painter.setPen(_label_colour);
    painter.drawText(QRectF(0.0, volume.top(), PRICE_LABEL_WIDTH, PRICE_LABEL_HEIGHT),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Vol"));
    if (most > 0) {
        for (int i = 0; i < static_cast<int>(_candles.size()); ++i) {
            const DailyCandle& candle = _candles[static_cast<std::size_t>(i)];
            const double height = volume.height() *
                                  static_cast<double>(std::max(0LL, candle.volume)) /
                                  static_cast<double>(most);
            painter.fillRect(QRectF(layout.x_of(i) - layout.body_width / 2.0,
                                    volume.bottom() - height, layout.body_width, height),
                             with_alpha(candle_colour(candle), CHART_VOLUME_ALPHA));
        }
    }

    // Dated ticks under the volume pane.
    const double date_top = volume.bottom() + DATE_GAP;
    for (const DateTick& tick : date_ticks()) {
        const double x = layout.x_of(tick.index);
        painter.setPen(QPen(CHART_GRID_COLOUR, 1.0));
        painter.drawLine(QPointF(x, volume.bottom()), QPointF(x, volume.bottom() + TICK_LENGTH));
        painter.setPen(_label_colour);
        painter.drawText(
            QRectF(x - CHART_DATE_SPACING / 2.0, date_top, CHART_DATE_SPACING, DATE_HEIGHT),
            Qt::AlignCenter, tick.date);
    }

    // The crosshair and its readout.
    if (_hovered >= 0 && _hovered < static_cast<int>(_candles.size())) {
        const double x = layout.x_of(_hovered);
        QPen cross(CHART_CROSSHAIR_COLOUR, 1.0, Qt::DotLine);
        painter.setPen(cross);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, volume.bottom()));
        if (_pointer.y() >= area.top() && _pointer.y() <= area.bottom()) {
            painter.drawLine(QPointF(area.left(), _pointer.y()),
                             QPointF(area.right(), _pointer.y()));
            const double price =
                layout.top_price - (_pointer.y() - area.top()) / area.height() * layout.span;
            const QRectF tag(0.0, _pointer.y() - PRICE_LABEL_HEIGHT / 2.0, PRICE_LABEL_WIDTH,
                             PRICE_LABEL_HEIGHT);
            painter.fillRect(tag, CHART_READOUT_BACKGROUND);
            painter.setPen(CHART_READOUT_TEXT);
            painter.drawText(tag, Qt::AlignRight | Qt::AlignVCenter, decimal_text(price));
        }
        const QString text = readout();
        const QFontMetricsF metrics(font());
        const double box_width = metrics.horizontalAdvance(text) + 2 * READOUT_PADDING;
        // The readout sits in the top corner away from the pointer so it never hides the candle.
        const bool pointer_left = x < area.center().x();
        const QRectF box(pointer_left ? area.right() - 4.0 - box_width : area.left() + 4.0,
                         area.top() + 2.0, box_width, metrics.height() + READOUT_PADDING);
        painter.setPen(Qt::NoPen);
        painter.fillRect(box, CHART_READOUT_BACKGROUND);
        painter.setPen(CHART_READOUT_TEXT);
        painter.drawText(box, Qt::AlignCenter, text);
    }
}
