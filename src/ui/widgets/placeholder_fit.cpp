#include "placeholder_fit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

int placeholder_width(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QMargins text = edit->textMargins();
    // The line edit keeps 2 px on each side of its text besides the style's padding.
    const int text_width = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 4 +
                           text.left() + text.right() + 1;
    const QSize contents(text_width, edit->fontMetrics().height());
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}
