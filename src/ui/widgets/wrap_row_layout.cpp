/*
 * Lays items out left to right and starts a further line when the next one no longer fits. Adding
 * an item stores it with the stretch and growth noted just before, and one routine then does the
 * line breaking for both the height query and the real placement, so the height reported for a
 * width matches what is later drawn. The size queries give the two extremes: everything on one
 * line, or one item per line.
 */
#include "wrap_row_layout.h"

#include <QWidget>

#include <algorithm>

WrapRowLayout::WrapRowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

WrapRowLayout::~WrapRowLayout() {
    // Ends when takeAt() returns null on an empty list. Deleting a widget's item leaves the widget
    // itself alone, as that belongs to its parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRowLayout::add_stretch() {
    // Only remembered here: the next addItem() attaches it to its entry, so two calls in a row
    // count as one stretch.
    _pending_stretch = true;
}

void WrapRowLayout::add_layout(QLayout* layout, int stretch) {
    addChildLayout(layout);
    // Must be set before addItem(), which reads and clears it. A negative stretch counts as 0, so
    // the sum of a line's shares cannot go below zero.
    _pending_grows = std::max(0, stretch);
    addItem(layout);
}

void WrapRowLayout::add_widget(QWidget* widget, int stretch) {
    addChildWidget(widget);
    _pending_grows = std::max(0, stretch);
    addItem(new QWidgetItem(widget));
}

void WrapRowLayout::addItem(QLayoutItem* item) {
    // Also reached through QLayout's own adding calls, which set no growth, so such items keep
    // their width.
    _entries.append({item, _pending_stretch, _pending_grows});
    _pending_stretch = false;
    _pending_grows = 0;
    invalidate();
}

int WrapRowLayout::count() const {
    return static_cast<int>(_entries.size());
}

QLayoutItem* WrapRowLayout::itemAt(int index) const {
    // Qt walks a layout by index until it gets null, so an index out of range must give null.
    return index >= 0 && index < _entries.size() ? _entries[index].item : nullptr;
}

QLayoutItem* WrapRowLayout::takeAt(int index) {
    if (index < 0 || index >= _entries.size())
        return nullptr;
    // The caller owns the item from here on; the entry's stretch and growth go with it.
    QLayoutItem* item = _entries.takeAt(index).item;
    invalidate();
    return item;
}

Qt::Orientations WrapRowLayout::expandingDirections() const {
    return Qt::Horizontal;
}

bool WrapRowLayout::hasHeightForWidth() const {
    return true;
}

int WrapRowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return _arrange(QRect(0, 0, width, 0), false) + m.top() + m.bottom();
}

QSize WrapRowLayout::minimumSize() const {
    // As narrow as the widest item: everything else can move to a line of its own.
    QSize size;
    for (const Entry& entry : _entries) {
        if (!entry.item->isEmpty())
            size = size.expandedTo(entry.item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapRowLayout::sizeHint() const {
    // All items on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const Entry& entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        const QSize hint = entry.item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    width += std::max(0, shown - 1) * spacing();
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrapRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect.marginsRemoved(contentsMargins()), true);
}

int WrapRowLayout::_arrange(const QRect& rect, bool apply) const {
    const int gap = spacing();
    // At least 1, so a rectangle without width still gives each item a positive limit.
    const int available = std::max(1, rect.width());

    // Break into lines of items at their preferred widths (narrowed to fit when one item alone
    // is wider than the line).
    struct Placed {
        const Entry* entry;
        int width;
    };
    QList<QList<Placed>> lines(1);
    int used = 0;
    for (const Entry& entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        const int width = std::min(
            available, std::max(entry.item->sizeHint().width(), entry.item->minimumSize().width()));
        // The first item of a line is taken whatever its width. With 300 available and a gap of 8,
        // widths 120, 120 and 80 use 120, then 248; the third would need 336 and opens a new line.
        if (!lines.back().isEmpty() && used + gap + width > available) {
            lines.append(QList<Placed>());
            used = 0;
        }
        used += (lines.back().isEmpty() ? 0 : gap) + width;
        lines.back().append({&entry, width});
    }

    int y = rect.y();
    for (QList<Placed>& line : lines) {
        if (line.isEmpty())
            continue;
        int width = 0;
        int height = 0;
        int stretches = 0;
        int grows = 0;
        for (int i = 0; i < line.size(); ++i) {
            width += line[i].width + (i > 0 ? gap : 0);
            height = std::max(height, line[i].entry->item->sizeHint().height());
            // A stretch at the start of a wrapped line pushes that line to the right edge.
            if (line[i].entry->stretch_before)
                ++stretches;
            grows += line[i].entry->grows;
        }
        const int spare = std::max(0, available - width);
        // Right alignment moves the start only when nothing else on the line takes the spare
        // width.
        int x = rect.x() + (stretches == 0 && grows == 0 && _right_aligned ? spare : 0);
        int handed = 0;
        int seen = 0;
        int grown = 0;
        for (int i = 0; i < line.size(); ++i) {
            if (i > 0)
                x += gap;
            // Once one item of the line grows, its stretches get nothing, or the spare width would
            // be handed out twice.
            if (grows > 0) {
                // Growing items take the spare width, by running totals so none is left over.
                const int before = spare * grown / grows;
                grown += line[i].entry->grows;
                // With 10 to spare and three items of growth 1, the totals run 3, 6, 10, so the
                // items gain 3, 3 and 4.
                line[i].width += spare * grown / grows - before;
            } else if (line[i].entry->stretch_before) {
                ++seen;
                const int share = spare * seen / stretches - handed;
                handed += share;
                x += share;
            }
            if (apply) {
                QLayoutItem* item = line[i].entry->item;
                // Items lower than the line keep their own height and are centred in it.
                const int item_height = std::min(
                    height, std::max(item->sizeHint().height(), item->minimumSize().height()));
                item->setGeometry(
                    QRect(x, y + (height - item_height) / 2, line[i].width, item_height));
            }
            x += line[i].width;
        }
        y += height + gap;
    }
    // Takes off the gap added after the last line; without any lines the result would be negative,
    // hence the 0.
    return std::max(0, y - rect.y() - gap);
}
