#pragma once
// The daily chart's custom-painted candle chart: daily candles over a dashed price grid, with
// the nearest support (green) and resistance (red) zones as translucent bands, a volume pane
// under the candles and dated ticks along the bottom. The wheel zooms about the pointer,
// dragging pans, a double click (or reset_view()) goes back to the last 60 days, and a
// crosshair reads out the candle under the pointer.
//
// Layers drawn on demand (set_layer): EMA 20 and EMA 50 lines and the 52-week high over the
// candles, RSI 14 and MACD panes under the volume pane, and the trader's own marks (trades with
// the average cost of the holding, a group call's levels, price alerts). The candles may be
// shown by day or by week (weekly_candles), or one trading day's snapshots as a price line with
// the session bands shaded; the price axis is linear or logarithmic.
//
// Where everything lands is worked out by candle_layout(), a pure function the painting uses
// as well, so the geometry can be checked without reading pixels.

#include "analysis/daily_analysis.h"
#include "storage/daily_candle_store.h"
#include "ui/theme.h"
#include "ui/widgets/chart_marks.h"

#include <QColor>
#include <QDate>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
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
// The RSI and MACD panes' heights; each sits this gap under the pane above it.
inline constexpr double CHART_RSI_HEIGHT = 64.0;
inline constexpr double CHART_MACD_HEIGHT = 72.0;
inline constexpr double CHART_PANE_GAP = 8.0;
// A marker's tool tip answers within this many pixels of its centre.
inline constexpr double CHART_MARKER_RADIUS = 7.0;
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
inline const QColor CHART_EMA20_COLOUR{0x38, 0xbd, 0xf8};
inline const QColor CHART_EMA50_COLOUR{0xa7, 0x8b, 0xfa};
inline const QColor CHART_HIGH52_COLOUR{0xf5, 0x9e, 0x0b};
inline const QColor CHART_COST_COLOUR{0x3b, 0x82, 0xf6};
inline const QColor CHART_ALERT_COLOUR{0xea, 0xb3, 0x08};
inline const QColor CHART_SIGNAL_COLOUR{0xf5, 0x9e, 0x0b};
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
    bool log_scale = false;     // prices placed by their logarithm
    double log_top = 0.0;       // log of the top price (log scale only)
    double log_span = 0.0;      // log(top) - log(bottom), held above 0 (log scale only)

    // The y of a price: area top for the top price, area bottom for the bottom one; prices
    // outside the range land outside the area (on a log scale a price of 0 or less lands under
    // the area's bottom edge).
    double y_of(double price) const;
    // The price at a y (the inverse of y_of).
    double price_at(double y) const;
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
// with a zero scale (nothing but the empty text is drawn then). `log_scale` asks for a
// logarithmic axis, which is given only when every drawn low is above 0.
CandleLayout candle_layout(const QRectF& rect, const std::vector<DailyCandle>& candles,
                           bool log_scale = false);

// The same for a price range (bottom ... top) drawn over `count` slots.
CandleLayout price_layout(const QRectF& rect, double top, double bottom, int count,
                          bool log_scale = false);

// Shown in the plot when a logarithmic axis is asked for prices of 0 or less.
inline const QString CHART_LOG_REFUSED_TEXT =
    QStringLiteral("Log scale needs prices above 0 \u2014 shown linear");

// The name of a level drawn at the right end of the plot, at the y of its line.
struct LevelLabel {
    double y = 0.0;
    QString text;
    QColor colour;
};

// What the chart shows along its time axis.
enum class ChartTimeframe { Daily, Weekly, Intraday };

// The layers that can be switched on and off.
enum class ChartLayer { Ema20, Ema50, High52, Rsi, Macd, Trades, GroupCall, Alerts };
inline constexpr int CHART_LAYER_COUNT = 8;

// The readings under the crosshair, none where a reading is still warming up.
struct ChartHoverValues {
    std::optional<double> ema_20;
    std::optional<double> ema_50;
    std::optional<double> rsi_14;
    std::optional<double> macd;
    std::optional<double> macd_signal;
    std::optional<double> macd_histogram;
};

// A trade drawn on the candles: its centre sits at its day's x and its price's y.
struct TradeMarker {
    QPointF centre;
    int trade = 0;  // index into the marks' trades
    bool buy = true;
};

// The text of a trade, as its marker's tool tip names it: "2024-05-02  BUY  100 @ PKR 123.45".
QString trade_text(const ChartTrade& trade);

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

    // The time axis: daily candles, weekly candles made from them, or the intraday line.
    void set_timeframe(ChartTimeframe timeframe);
    ChartTimeframe timeframe() const { return _timeframe; }
    // One trading day's snapshots for the intraday view (oldest first).
    void set_intraday(const QDate& day, const std::vector<ChartIntradayPoint>& points);
    const QDate& intraday_day() const { return _intraday_day; }
    // What the intraday view says while it has no snapshot of its day: that the day had no
    // session (a weekend, a holiday by name), that today's history resumes at the open while
    // the market is closed, or that none were stored.
    QString intraday_empty_text() const;
    const std::vector<ChartIntradayPoint>& intraday_points() const { return _intraday; }

    // Switches a layer on or off; the panes change the chart's least height.
    void set_layer(ChartLayer layer, bool on);
    bool layer(ChartLayer layer) const;
    // The 52-week high drawn by the High52 layer (0 or less: none).
    void set_high_52week(double high);
    double high_52week() const { return _high_52week; }
    // The trader's marks; trades are matched to the candles by date (to the week's candle in the
    // weekly view).
    void set_marks(const ChartMarks& marks);
    const ChartMarks& marks() const { return _marks; }
    // A logarithmic price axis; refused (shown linear, with CHART_LOG_REFUSED_TEXT) while a
    // drawn price is 0 or less.
    void set_log_scale(bool on);
    bool log_scale_wanted() const { return _log_wanted; }
    // CHART_LOG_REFUSED_TEXT while a wanted log scale is refused, else empty.
    QString scale_note() const;

    // The series of all_candles() the overlays and panes draw (daily_series).
    const DailySeries& series() const { return _series; }
    // The readings at the hovered candle; all none without one.
    ChartHoverValues hovered_values() const;
    // The readings line of the readout for the layers switched on, empty when none applies.
    QString overlay_readout() const;
    // The RSI and MACD panes, empty rectangles while switched off (or in the intraday view).
    QRectF rsi_area() const;
    QRectF macd_area() const;
    // The trades on screen now as markers (the Trades layer on): on their candle in the daily and
    // weekly views, at their time in the intraday view of their day.
    std::vector<TradeMarker> trade_markers() const;
    // Trades whose date has no candle: not drawn.
    int trades_outside() const { return _trades_outside; }
    // The tool tip at a position: the trade of the marker there, and the count of trades not
    // drawn; empty when there is nothing to say.
    QString tool_tip_at(const QPointF& position) const;

    // The chart as an image at its shown size times `scale` (1 or 2), on the theme's surface.
    QImage render_image(double scale) const;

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
    bool event(QEvent* event) override;
    QSize sizeHint() const override;

private:
    void _show(int first, int count);
    void _hover_at(const QPointF& position);
    QRectF _price_rect() const;
    double _panes_height() const;
    bool _panes_shown() const;
    void _rebuild();
    void _match_trades();
    void _paint_candles(QPainter& painter);
    void _paint_intraday(QPainter& painter);
    // The dashed price lines of the layout with their prices at the left.
    void _paint_price_grid(QPainter& painter, const CandleLayout& layout);
    std::vector<LevelLabel> _paint_levels(QPainter& painter, const CandleLayout& layout);
    void _paint_level_labels(QPainter& painter, const CandleLayout& layout,
                             std::vector<LevelLabel> labels);
    void _paint_readout(QPainter& painter, const QRectF& area, double x, const QString& first,
                        const QString& second);
    int _intraday_hovered() const;

    std::vector<DailyCandle> _daily;
    std::vector<DailyCandle> _all;
    DailySeries _series;
    ChartTimeframe _timeframe = ChartTimeframe::Daily;
    unsigned _layers = 0;
    double _high_52week = 0.0;
    ChartMarks _marks;
    // (index in _all, index in the marks' trades) of the trades that have a candle.
    std::vector<std::pair<int, int>> _matched_trades;
    int _trades_outside = 0;
    bool _log_wanted = false;
    QDate _intraday_day;
    std::vector<ChartIntradayPoint> _intraday;
    QColor _surface_colour{0x11, 0x18, 0x27};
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
