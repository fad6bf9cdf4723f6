/*
 * Widens a line edit until its placeholder fits. The fitter is a child of the edit, so Qt deletes
 * it with the field, and it measures once at construction and again on polish, style and font
 * events.
 */
#include "placeholder_fit.h"

#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {
class PlaceholderFit : public QObject {
public:
    explicit PlaceholderFit(QLineEdit* edit) : QObject(edit), _edit(edit) {
        // Read once, before _fit overwrites the minimum width. Being kept apart as the floor, it
        // lets the field narrow again when a later font needs less room.
        _least = edit->minimumWidth();
        edit->installEventFilter(this);
        _fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _edit &&
            (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
             event->type() == QEvent::Polish)) {
            _fit();
        }
        // False lets the edit go on to handle the event itself.
        return false;
    }

private:
    void _fit() { _edit->setMinimumWidth(std::max(_least, placeholder_width(_edit))); }

    QLineEdit* _edit;
    int _least = 0;
};
}  // namespace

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

void fit_placeholder(QLineEdit* edit) {
    new PlaceholderFit(edit);
}
