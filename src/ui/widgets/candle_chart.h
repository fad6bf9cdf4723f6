#pragma once
// The daily chart's custom-painted candle chart: up to 60 daily candles over a dashed price
// grid, with the nearest support (green) and resistance (red) zones as translucent bands.
//
// Where everything lands is worked out by candle_layout(), a pure function the painting uses
// as well, so the geometry can be checked without reading pixels.

#include "analysis/daily_analysis.h"
#include "storage/daily_candle_store.h"

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

// How much the chart keeps of what it is given.
inline constexpr int CHART_CANDLES = 60;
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

// The chart's fixed colours; they are signal colours, so they do not follow the theme.
inline const QColor CHART_RISING_COLOUR{0x22, 0xc5, 0x5e};   // close >= open, supports
inline const QColor CHART_FALLING_COLOUR{0xef, 0x44, 0x44};  // close < open, resistances
inline const QColor CHART_GRID_COLOUR{0x33, 0x41, 0x55};
inline const QColor CHART_LABEL_COLOUR{0x64, 0x74, 0x8b};
inline const QColor CHART_EMPTY_COLOUR{0x94, 0xa3, 0xb8};
inline constexpr int CHART_ZONE_ALPHA = 35;

// Where the parts of one chart go, for a widget rectangle and the candles drawn in it.
struct CandleLayout {
    QRectF area;               // the plot area: the widget less the four margins
    double top_price = 0.0;    // highest high of the candles
    double bottom_price = 0.0; // lowest low
    double span = 0.01;        // top - bottom, at least 0.01 so a flat chart still has a scale
    double step = 0.0;         // horizontal room per candle, pixels
    double body_width = 0.0;   // step * 0.56 held to 2.5 ... 10 pixels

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

class CandleChart : public QWidget {
    Q_OBJECT

public:
    explicit CandleChart(QWidget* parent = nullptr);

    // Keeps the last 60 candles (oldest first, as given) and the first 3 zones of each kind,
    // then schedules a repaint. Empty lists are fine: no candles shows the empty text.
    void set_data(const std::vector<DailyCandle>& candles, const std::vector<PriceZone>& supports,
                  const std::vector<PriceZone>& resistances);

    const std::vector<DailyCandle>& candles() const { return _candles; }
    const std::vector<PriceZone>& supports() const { return _supports; }
    const std::vector<PriceZone>& resistances() const { return _resistances; }

    // The layout the next paint uses for the current size and candles.
    CandleLayout layout_now() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<DailyCandle> _candles;
    std::vector<PriceZone> _supports;
    std::vector<PriceZone> _resistances;
};
