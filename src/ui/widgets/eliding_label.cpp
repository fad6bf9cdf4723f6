/*
 * Paints a label's text shortened at its end when it is wider than the contents area, and lets
 * layouts shrink the label down to a few characters.
 */
#include "eliding_label.h"

#include <QPainter>
#include <QStyle>

QSize ElidingLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    hint.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("● …")) + m.left() + m.right() +
                  2 * margin());
    return hint;
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Text that fits is left to QLabel's own painting; the shortened one is drawn as plain text.
    if (fontMetrics().horizontalAdvance(text()) <= area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}
