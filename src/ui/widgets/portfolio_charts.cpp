/*
 * Draws the allocation pie with its legend and the gain/loss bars, and makes the number texts and
 * signs that go with them. The setters store their data and ask for a repaint, and the paint
 * handlers work out the whole layout from the stored values and the current size. legend_width
 * feeds both pie_rect and minimumSizeHint, so the text it measures has to stay the text that
 * paintEvent draws. Signs and colours are taken from the rounded value, which keeps them in step
 * with the printed figure.
 */
#include "portfolio_charts.h"

#include "core/numbers.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace {
const std::array<QColor, 7>& slice_colors() {
    static const std::array<QColor, 7> colors{
        QColor(QStringLiteral("#2563eb")), QColor(QStringLiteral("#14b8a6")),
        QColor(QStringLiteral("#f59e0b")), QColor(QStringLiteral("#8b5cf6")),
        QColor(QStringLiteral("#22c55e")), QColor(QStringLiteral("#ef4444")),
        QColor(QStringLiteral("#06b6d4"))};
    return colors;
}

constexpr int kLegendLines = 8;
constexpr int kLegendGap = 24;
constexpr int kLegendTightestGap = 16;
constexpr int kLegendLineDepth = 18;  // the text's baseline at 14 plus its descent
constexpr int kInset = 14;
constexpr int kLegendGapLeft = 28;   // from the pie's right edge to the legend's squares
constexpr int kLegendTextLeft = 18;  // from a square's left edge to its text
constexpr int kSmallestPie = 60;

// The share is a fraction, so 0.256 reads "25.6%". Both texts go into one arg call, which keeps a
// percent sign inside a symbol from being taken for a place marker.
QString legend_line(const QString& symbol, double share) {
    return QStringLiteral("%1  %2%").arg(symbol,
                                         QString::fromStdString(format_decimal(share * 100.0, 1)));
}

// The program's one fixed-decimal text, with the sign of the value as shown: a value that
// shows as zero reads without a minus, so -0.004 is "0.00" (or "+0.00") and never "-0.00".
QString shown_decimal(double value, int decimals, bool with_sign) {
    return decimal_text(
        value,
        {.decimals = decimals, .with_sign = with_sign, .thousands = true, .unsigned_zero = true});
}
}  // namespace

QString grouped_number(double value, int decimals) {
    return shown_decimal(value, decimals, false);
}

QString signed_number(double value, int decimals) {
    return shown_decimal(value, decimals, true);
}

QString whole_rupees(double value) {
    return shown_decimal(value, 0, false);
}

QString signed_whole_rupees(double value) {
    return shown_decimal(value, 0, true);
}

// Rounds by formatting the value and reading the text back, so the result follows the same
// rounding as the formatter. With two decimals -0.004 comes back as plain 0, because a negative
// zero also fails the test against 0.0. Text that can't be read back gives 0 too, while NaN and
// infinity are returned unchanged.
double shown_value(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    const std::optional<double> shown =
        parse_grouped_real(format_decimal(value, decimals, false, false));
    return shown && *shown != 0.0 ? *shown : 0.0;
}

SignalTone shown_tone(double value, int decimals) {
    return sign_tone(shown_value(value, decimals));
}

// ---- allocation pie ---------------------------------------------------------------------

AllocationChart::AllocationChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(190);
}

QColor AllocationChart::slice_color(int index) {
    const auto& colors = slice_colors();
    // The colours repeat after seven slices: index 7 gets the first one again.
    return colors[static_cast<std::size_t>(index) % colors.size()];
}

void AllocationChart::set_values(std::vector<std::pair<QString, double>> values) {
    // The negated test drops NaN along with zero and negative values, and an infinite value would
    // spoil the total that the shares are divided by. The order of the rest is kept, and it
    // decides the slice colours and which holdings the legend names.
    std::erase_if(values, [](const auto& pair) {
        return !(pair.second > 0.0) || !std::isfinite(pair.second);
    });
    _values = std::move(values);
    updateGeometry();  // the legend's width may have changed
    update();
}

void AllocationChart::set_theme_colors(const QString& text, const QString& muted) {
    _text = QColor(text);
    _muted = QColor(muted);
    update();
}

// Gives the width from the squares' left edge to the end of the widest text, or 0 when there is
// nothing to draw, which minimumSizeHint takes as the empty state. The painter keeps the widget's
// font, so measuring with font() matches the drawing.
int AllocationChart::legend_width() const {
    double total = 0.0;
    for (const auto& [symbol, value] : _values)
        total += value;
    if (!(total > 0.0))
        return 0;
    const QFontMetrics metrics(font());
    const int lines = std::min<int>(kLegendLines, static_cast<int>(_values.size()));
    int widest = 0;
    for (int i = 0; i < lines; ++i) {
        const auto& [symbol, value] = _values[static_cast<std::size_t>(i)];
        widest = std::max(widest, metrics.horizontalAdvance(legend_line(symbol, value / total)));
    }
    // The "+N more" text is measured as well, since a short widget can fold named lines into it.
    if (static_cast<int>(_values.size()) > 1)
        widest = std::max(
            widest, metrics.horizontalAdvance(more_text(static_cast<int>(_values.size()) - 1)));
    return kLegendTextLeft + widest;
}

QRect AllocationChart::pie_rect() const {
    const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
    // Half the width at most, and never so wide that the legend would run off the right edge.
    const int beside_legend = inner.width() - kLegendGapLeft - legend_width();
    // The smallest limit wins: with a 260 x 190 widget and a 100 px legend, the inner area is 232
    // x 162, half its width is 116 and 104 is left beside the legend, so the side is 104 and the
    // pie is centred at y 43. The outer max keeps the pie at 60 px, or at the inner height if that
    // is less.
    const int side = std::max(std::min(kSmallestPie, inner.height()),
                              std::min({inner.height(), inner.width() / 2, beside_legend}));
    return QRect(inner.left(), inner.top() + (inner.height() - side) / 2, side, side);
}

QSize AllocationChart::minimumSizeHint() const {
    const int legend = legend_width();
    if (legend == 0)
        return QSize(2 * kInset + 2 * kSmallestPie, minimumHeight());
    // The same parts that pie_rect subtracts, so at this width exactly kSmallestPie is left beside
    // the legend. A 100 px legend asks for 28 + 60 + 28 + 100 = 216.
    return QSize(2 * kInset + kSmallestPie + kLegendGapLeft + legend, minimumHeight());
}

void AllocationChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);

    double total = 0.0;
    for (const auto& [symbol, value] : _values)
        total += value;
    if (!(total > 0.0)) {
        painter.setPen(_muted);
        // Wrapped: the right-hand card is narrower than the sentence.
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Portfolio allocation will appear after adding trades"));
        return;
    }

    const QRect pie = pie_rect();
    painter.setPen(Qt::NoPen);
    int start = 0;
    for (std::size_t i = 0; i < _values.size(); ++i) {
        // Qt counts pie angles in sixteenths of a degree, so 5760 is the full circle. Rounding
        // down keeps the spans together from passing it.
        const int span = static_cast<int>(5760.0 * _values[i].second / total);
        painter.setBrush(slice_color(static_cast<int>(i)));
        painter.drawPie(pie, start, span);
        start += span;
    }

    // The legend keeps inside the widget: lines move closer when the widget is short, and the
    // ones that still would not fit are left out, as those past the eighth are.
    const int x = pie.x() + pie.width() + kLegendGapLeft;
    const int top = inner.top() + 12;
    int lines = std::min<int>(kLegendLines, static_cast<int>(_values.size()));
    // At a height of 190 the first line's top is 26, which leaves 190 - 2 - 18 - 26 = 144. Eight
    // lines at the normal gap need 7 * 24 = 168, so the gap becomes 144 / 7 = 20 and all eight
    // still fit.
    const int room = height() - 2 - kLegendLineDepth - top;  // for the tops of lines 2 and on
    int gap = kLegendGap;
    // More than one line is required here because the gap is found by dividing by lines - 1.
    if (lines > 1 && (lines - 1) * gap > room) {
        gap = std::max(kLegendTightestGap, room / (lines - 1));
        lines = std::min(lines, room < 0 ? 0 : 1 + room / gap);
    }
    // Holdings beyond the lines are counted on the last one: "+2 more".
    const int count = static_cast<int>(_values.size());
    // When holdings are left over, the last line is given up for the count: ten holdings on eight
    // lines show seven names and "+3 more".
    const int named = lines < count && lines > 0 ? lines - 1 : lines;
    for (int i = 0; i < named; ++i) {
        const int line_top = top + i * gap;
        const auto& [symbol, value] = _values[static_cast<std::size_t>(i)];
        painter.setPen(_text);
        painter.setBrush(slice_color(i));
        painter.drawRoundedRect(QRectF(x, line_top + 3, 11, 11), 2, 2);
        painter.drawText(QPointF(x + kLegendTextLeft, line_top + 14),
                         legend_line(symbol, value / total));
    }
    // The second test is false when no line fits at all, so the count isn't drawn then either.
    if (named < count && named < lines) {
        painter.setPen(_muted);
        painter.drawText(QPointF(x + kLegendTextLeft, top + named * gap + 14),
                         more_text(count - named));
    }
}

QString AllocationChart::more_text(int hidden) {
    return QStringLiteral("+%1 more").arg(hidden);
}

// ---- gain/loss bars ---------------------------------------------------------------------

PerformanceChart::PerformanceChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(260);
}

void PerformanceChart::set_entries(std::vector<PerformanceEntry> entries) {
    // Best result first by money, not by percent. The stable sort leaves equal results in the
    // caller's order.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const PerformanceEntry& a, const PerformanceEntry& b) { return a.pl > b.pl; });
    _entries = std::move(entries);
    // Follows the 31 px row step in paintEvent, so the two must change together. Seven entries
    // need 48 + 217 = 265; up to six stay at the 260 minimum.
    setMinimumHeight(std::max(260, 48 + 31 * static_cast<int>(_entries.size())));
    updateGeometry();
    update();
}

void PerformanceChart::set_theme_colors(const QString& text, const QString& muted,
                                        const QString& track) {
    _text = QColor(text);
    _muted = QColor(muted);
    _track = QColor(track);
    update();
}

void PerformanceChart::apply_theme(const Theme& theme) {
    const SignalColours& colours = signal_colours(theme);
    _gain_text = colours.gain;
    _loss_text = colours.loss;
    // This call also asks for the repaint that shows the two colours set above.
    set_theme_colors(theme.text, theme.muted, theme.surface_alt);
}

QColor PerformanceChart::value_color(const PerformanceEntry& entry) const {
    // The sign as the figure shows it: a loss that shows as +0.00 is not drawn as a loss.
    return shown_value(entry.pl, 2) >= 0 ? _gain_text : _loss_text;
}

// Used both to measure the figures' column and to draw it, so a change of wording here widens the
// column by itself.
QString PerformanceChart::value_text(const PerformanceEntry& entry) {
    return QStringLiteral("PKR %1   %2%")
        .arg(signed_number(entry.pl, 2), signed_number(entry.percent, 2));
}

void PerformanceChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(14, 10, -14, -10);

    QFont rows = font();
    rows.setPointSize(9);
    rows.setBold(false);
    // The figures' column is 190 px, or wider when a figure needs more (a seven-figure result),
    // so no figure is cut; the bars give up the room.
    const QFontMetrics row_metrics(rows);
    double value_column = 190;
    for (const PerformanceEntry& entry : _entries) {
        // The 12 is the gap between the end of the track and the figure. It is taken off again for
        // value_box, so the right-aligned text ends at the area's right edge.
        value_column =
            std::max(value_column, 12.0 + row_metrics.horizontalAdvance(value_text(entry)) + 1);
    }
    const double value_box = value_column - 12;

    QFont header = font();
    header.setPointSize(10);
    header.setBold(true);
    painter.setFont(header);
    painter.setPen(_text);
    painter.drawText(QPointF(area.left(), area.top() + 16), QStringLiteral("Stock"));
    painter.drawText(QPointF(area.right() - value_box, area.top() + 16),
                     QStringLiteral("Profit / Loss"));

    painter.setFont(rows);
    // Checked after the headings are drawn, so an empty chart still shows them.
    if (_entries.empty()) {
        painter.setPen(_muted);
        painter.drawText(area.adjusted(0, 35, 0, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("No performance records in this view"));
        return;
    }

    const double track_left = area.left() + 92;
    const double track_end = area.right() - value_column;
    const double track_width = std::max(80.0, track_end - track_left);
    // Bars are scaled to the largest percent of either sign, so losses grow rightwards like gains
    // and differ by colour. On a 400 px track, +20% fills it and -5% takes 100 px. Length follows
    // the percent while order and colour follow the money, so the top row need not have the
    // longest bar.
    double maximum = 0.0;
    for (const PerformanceEntry& entry : _entries)
        maximum = std::max(maximum, std::abs(entry.percent));
    // With all percents at zero this avoids dividing by zero, and the bars fall to their 3 px
    // minimum.
    if (!(maximum > 0.0))
        maximum = 1.0;

    for (std::size_t i = 0; i < _entries.size(); ++i) {
        const PerformanceEntry& entry = _entries[i];
        const double row_top = area.top() + 33 + 31.0 * static_cast<double>(i);
        painter.setPen(_text);
        painter.drawText(QPointF(area.left(), row_top + 16),
                         entry.symbol.isEmpty() ? QStringLiteral("--") : entry.symbol);

        painter.setPen(Qt::NoPen);
        painter.setBrush(_track);
        painter.drawRoundedRect(QRectF(track_left, row_top + 6, track_width, 8), 4, 4);
        // The bar and its figure in one colour: the theme's gain or loss text colour, which
        // reads on the card in every theme.
        const QColor fill = value_color(entry);
        double fill_width = track_width * std::abs(entry.percent) / maximum;
        // Keeps a sliver visible for tiny results. The negated test also catches a NaN width,
        // which would pass a plain "less than 3" check.
        if (!(fill_width >= 3.0))
            fill_width = 3.0;
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(track_left, row_top + 6, fill_width, 8), 4, 4);

        painter.setPen(fill);
        painter.drawText(QRectF(track_end + 12, row_top, value_box, 25),
                         Qt::AlignRight | Qt::AlignVCenter, value_text(entry));
    }
}
