#include "placeholder_fit.h"

#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {
// A field's size hint is seventeen "x" wide plus its margins, padding, border and side buttons;
// the placeholder is drawn in what is left after those.
constexpr int kHintCharacters = 17;

class PlaceholderFit : public QObject {
public:
    explicit PlaceholderFit(QLineEdit* edit) : QObject(edit), _edit(edit) {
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
        return false;
    }

private:
    void _fit() { _edit->setMinimumWidth(std::max(_least, placeholder_width(_edit))); }

    QLineEdit* _edit;
    int _least = 0;
};
}  // namespace

int placeholder_width(const QLineEdit* edit) {
    const QFontMetrics metrics(edit->font());
    const int frame = edit->sizeHint().width() - kHintCharacters * metrics.horizontalAdvance(u'x');
    return frame + metrics.horizontalAdvance(edit->placeholderText()) + 2;
}

void fit_placeholder(QLineEdit* edit) {
    new PlaceholderFit(edit);
}
