#pragma once
// The daily chart's custom-painted candle chart: daily candles over a dashed price grid, with
// the nearest support (green) and resistance (red) zones as translucent bands, a volume pane
// under the candles and dated ticks along the bottom. The wheel zooms about the pointer,
// dragging pans, a double click (or reset_view()) goes back to the last 60 days, and a
// crosshair reads out the candle under the pointer.
//
// Where everything lands is worked out by candle_layout(), a pure function the painting uses
// as well, so the geometry can be checked without reading pixels.

#include "analysis/daily_analysis.h"
#include "storage/daily_candle_store.h"
#include "ui/theme.h"

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

// How much the chart shows at first and keeps of what it is given.
inline constexpr int CHART_CANDLES = 60;
inline constexpr int CHART_KEPT_CANDLES = 5000;
// The fewest candles a zoom in leaves on screen.
inline constexpr int CHART_FEWEST_CANDLES = 10;
// The volume pane's height and its gap under the price area; date labels are kept at least
// this far apart.
inline constexpr double CHART_VOLUME_HEIGHT = 56.0;
inline constexpr double CHART_VOLUME_GAP = 8.0;
inline constexpr double CHART_DATE_SPACING = 84.0;
inline constexpr int CHART_ZONES = 3;
inline constexpr int CHART_MINIMUM_HEIGHT = 285;

// Plot-area margins inside the widget, in pixels.
inline constexpr double CHART_MARGIN_LEFT = 52.0;
inline constexpr double CHART_MARGIN_TOP = 12.0;
inline constexpr double CHART_MARGIN_RIGHT = 16.0;
inline constexpr double CHART_MARGIN_BOTTOM = 30.0;

// Drawn instead of the plot while the symbol has no candles.
inline const QString CHART_EMPTY_TEXT = QStringLiteral(
    "Daily candles are building \u2014 import historical OHLCV for immediate intelligence");

// The chart's fixed colours: candles, zones and lines are signal graphics, the same in every
// theme, and the readout brings its own dark box. Its labels follow the theme (apply_theme).
inline const QColor CHART_RISING_COLOUR{0x22, 0xc5, 0x5e};   // close >= open, supports
inline const QColor CHART_FALLING_COLOUR{0xef, 0x44, 0x44};  // close < open, resistances
inline const QColor CHART_GRID_COLOUR{0x33, 0x41, 0x55};
inline const QColor CHART_CROSSHAIR_COLOUR{0x94, 0xa3, 0xb8};
inline const QColor CHART_READOUT_BACKGROUND{0x0f, 0x17, 0x2a, 220};
inline const QColor CHART_READOUT_TEXT{0xe2, 0xe8, 0xf0};
inline constexpr int CHART_VOLUME_ALPHA = 140;
inline constexpr int CHART_ZONE_ALPHA = 35;

// Where the parts of one chart go, for a widget rectangle and the candles drawn in it.
struct CandleLayout {
    QRectF area;                // the plot area: the widget less the four margins
    double top_price = 0.0;     // highest high of the candles
    double bottom_price = 0.0;  // lowest low
    double span = 0.01;         // top - bottom, at least 0.01 so a flat chart still has a scale
    double step = 0.0;          // horizontal room per candle, pixels
    double body_width = 0.0;    // step * 0.56 held to 2.5 ... 10 pixels

    // The y of a price: area top for the top price, area bottom for the bottom one; prices
    // outside the range land outside the area.
    double y_of(double price) const;
    // The centre x of the candle at `index` (0 = oldest drawn).
    double x_of(int index) const;
    // The grid line's price for i = 0 (top) ... 4 (bottom).
    double grid_price(int i) const;
    // The grid line's y for i = 0 ... 4.
    double grid_y(int i) const;
    // The wick: from the y of the high down to the y of the low at the candle's centre.
    QLineF wick(const DailyCandle& candle, int index) const;
    // The body: body_width wide, from the y of max(open, close) down to the y of
    // min(open, close), at least 1.8 pixels high so an unchanged day still shows.
    QRectF body(const DailyCandle& candle, int index) const;
    // A zone's band across the whole plot width from the y of its high to the y of its low,
    // at least 2 pixels high.
    QRectF zone_band(const PriceZone& zone) const;
};

// The layout of `candles` in a widget of rectangle `rect`. No candles gives the plot area
// with a zero scale (nothing but the empty text is drawn then).
CandleLayout candle_layout(const QRectF& rect, const std::vector<DailyCandle>& candles);

// Green for a day that closed at or above its open, red otherwise.
QColor candle_colour(const DailyCandle& candle);

// The one-line readout of a candle: date, open, high, low, close and volume.
QString candle_readout(const DailyCandle& candle);

// One dated tick along the bottom: the candle's index among the drawn ones and its date.
struct DateTick {
    int index = 0;
    QString date;
};

class CandleChart : public QWidget {
    Q_OBJECT

public:
    explicit CandleChart(QWidget* parent = nullptr);

    // Keeps the candles (oldest first, as given; the last 5000 of a longer list) and the first
    // 3 zones of each kind, shows the last 60 days and schedules a repaint. Empty lists are
    // fine: no candles shows the empty text.
    void set_data(const std::vector<DailyCandle>& candles, const std::vector<PriceZone>& supports,
                  const std::vector<PriceZone>& resistances);

    // The candles on screen now, oldest first.
    const std::vector<DailyCandle>& candles() const { return _candles; }
    // Every candle kept, oldest first.
    const std::vector<DailyCandle>& all_candles() const { return _all; }
    // The index in all_candles() of the first candle on screen.
    int first_shown() const { return _first; }
    const std::vector<PriceZone>& supports() const { return _supports; }
    const std::vector<PriceZone>& resistances() const { return _resistances; }

    // The layout the next paint uses for the current size and the candles on screen: the
    // price area; the volume pane sits under it.
    CandleLayout layout_now() const;
    // The volume pane: as wide as the price area, between it and the date row.
    QRectF volume_area() const;
    // The dated ticks the next paint draws.
    std::vector<DateTick> date_ticks() const;

    // The index among candles() under the pointer, or -1 while the pointer is elsewhere.
    int hovered_index() const { return _hovered; }
    // The readout of the hovered candle, empty without one.
    QString readout() const;

    // Multiplies the number of candles on screen by `factor` (held to 10 ... all) about the
    // candle at `anchor` (an index among candles()), which stays where it is on screen.
    void zoom_by(double factor, int anchor);
    // Shifts the view by `candles` days (positive: later), held inside the data.
    void pan_by(int candles);
    // Back to the last 60 days.
    void reset_view();

    // Takes the theme's colours for the price, volume and date labels and the empty text.
    void apply_theme(const Theme& theme);
    QColor label_colour() const { return _label_colour; }
    QColor empty_colour() const { return _empty_colour; }

signals:
    // The candles on screen changed through zoom, pan or reset.
    void view_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override;

private:
    void _show(int first, int count);
    void _hover_at(const QPointF& position);
    QRectF _price_rect() const;

    std::vector<DailyCandle> _all;
    std::vector<DailyCandle> _candles;
    int _first = 0;
    int _hovered = -1;
    QPointF _pointer;
    bool _dragging = false;
    double _drag_origin_x = 0.0;
    int _drag_origin_first = 0;
    std::vector<PriceZone> _supports;
    std::vector<PriceZone> _resistances;
    QColor _label_colour = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).axis;
    QColor _empty_colour = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).quiet;
};
