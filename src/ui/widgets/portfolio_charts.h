#pragma once
// The portfolio page's two self-painted charts: the allocation pie of the open holdings and the
// gain/loss bars per stock. Neither reads a store; the page hands them their figures and the
// theme's text colours. Slice colours are the same in every theme; each bar and the figure
// beside it take the theme's gain or loss text colour.

#include "ui/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

// Money, quantity and percentage texts of the portfolio views (the Portfolio and Reports pages,
// their charts and the Scanner's My Stocks), all by format_decimal: `decimals` digits after the
// point, exact ties to the even digit, comma thousands separators. A text carries the sign of
// the value as shown: "-" only before a value that shows as not zero, so
// grouped_number(-1234.5, 2) is "-1,234.50" and grouped_number(-0.004, 2) is "0.00".
QString grouped_number(double value, int decimals);
// The same with "+" before every value that does not show as negative: signed_number(0.5, 2)
// is "+0.50", signed_number(-0.001, 2) is "+0.00".
QString signed_number(double value, int decimals);
// Whole rupees, halves to the even neighbour: 2.5 -> "2", 3.5 -> "4", -1234.6 -> "-1,235",
// -0.4 -> "0".
QString whole_rupees(double value);
// Whole rupees with "+" unless the rupees shown are negative: -0.4 -> "+0", -0.6 -> "-1".
QString signed_whole_rupees(double value);
// The value as its text with `decimals` places reads (0 for one that shows as zero), and the
// gain or loss tone of that: a colour follows the sign the text shows.
double shown_value(double value, int decimals);
SignalTone shown_tone(double value, int decimals);

// One stock's result in a performance view.
struct PerformanceEntry {
    QString symbol;
    double pl = 0.0;       // PKR
    double percent = 0.0;  // pl against cost
    double cost = 0.0;     // PKR
};

// A pie of market values with a legend of the first holdings (eight lines at most, fewer when
// the widget is short); when there are more, the last line counts the rest ("+2 more"). The pie
// is round whatever the widget's shape: a circle at the left of the inner area, as large as the
// height and half the width allow while the legend beside it keeps its whole width.
class AllocationChart : public QWidget {
    Q_OBJECT
public:
    explicit AllocationChart(QWidget* parent = nullptr);

    // (symbol, market value in PKR) in the order the slices are drawn. Values of 0 or less are
    // left out of the pie and the legend: they have no share to show.
    void set_values(std::vector<std::pair<QString, double>> values);
    const std::vector<std::pair<QString, double>>& values() const { return _values; }

    // Colours as "#rrggbb"; each call repaints.
    void set_theme_colors(const QString& text, const QString& muted);
    QColor text_color() const { return _text; }
    QColor muted_color() const { return _muted; }

    // The colour of slice `index`: the seven slice colours in turn.
    static QColor slice_color(int index);
    // The legend's last line when `hidden` holdings have no line of their own: "+2 more".
    static QString more_text(int hidden);

    // Where the pie is drawn at the widget's present size (a square), and the width the legend
    // needs for its widest line (0 without values).
    QRect pie_rect() const;
    int legend_width() const;
    // Wide enough for the whole legend beside a small pie.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<QString, double>> _values;
    QColor _text{QStringLiteral("#cbd5e1")};
    QColor _muted{QStringLiteral("#94a3b8")};
};

// One horizontal bar per stock: its length follows the percentage, its colour (and that of its
// figure) the sign of the result in rupees as shown. Grows taller with its entries so a scroll area
// around it scrolls. The figures' column widens for figures longer than its 190 px, the bars
// giving up the room, so a figure is never cut.
class PerformanceChart : public QWidget {
    Q_OBJECT
public:
    explicit PerformanceChart(QWidget* parent = nullptr);

    // Keeps the entries sorted by P/L, largest first (equal values in the order given), and
    // raises the minimum height to fit them.
    void set_entries(std::vector<PerformanceEntry> entries);
    const std::vector<PerformanceEntry>& entries() const { return _entries; }

    void set_theme_colors(const QString& text, const QString& muted, const QString& track);
    // The theme's text, muted and card colours, and its gain and loss text for the figures.
    void apply_theme(const Theme& theme);
    QColor text_color() const { return _text; }
    QColor muted_color() const { return _muted; }
    QColor track_color() const { return _track; }
    // The colour of an entry's bar and figure text.
    QColor value_color(const PerformanceEntry& entry) const;

    // "PKR +1,250.00   +8.33%": the value text beside a bar.
    static QString value_text(const PerformanceEntry& entry);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PerformanceEntry> _entries;
    QColor _text{QStringLiteral("#e5eef7")};
    QColor _muted{QStringLiteral("#94a3b8")};
    QColor _track{QStringLiteral("#1b2734")};
    QColor _gain_text = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).gain;
    QColor _loss_text = signal_colours(theme_by_name(DEFAULT_THEME_NAME)).loss;
};
