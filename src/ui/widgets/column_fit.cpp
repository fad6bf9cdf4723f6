/*
 * Keeps columns at least as wide as their heading and key texts; it widens sections and does not
 * narrow them. The constructor and set_key_texts() fit at once, while header signals and style
 * events go through _fit_later(), which folds a burst of them into one fit() from the event loop.
 * Three flags steer this: _dragging leaves the user's width alone, _fitting ignores the resizes
 * fit() itself causes, and _queued keeps a single run pending.
 */
#include "column_fit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>

#include <algorithm>

ColumnFit::ColumnFit(QTableView* view)
    : QObject(view->horizontalHeader()),
      _view(view),
      _header(view->horizontalHeader()),
      _header_viewport(_header->viewport()) {
    setObjectName(QStringLiteral("ColumnFit"));
    _header->installEventFilter(this);
    _header_viewport->installEventFilter(this);
    connect(_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Width 0 is a section being hidden, not one set too narrow.
        if (_dragging || _fitting || width <= 0)
            return;
        if (width < least_width(column))
            _fit_later();
    });
    // Only the model present now is followed, so the view needs its model before this object is
    // made.
    if (QAbstractItemModel* model = _view->model()) {
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFit::_fit_later);
        connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFit::_fit_later);
    }
    fit();
}

void ColumnFit::set_key_texts(int column, const QStringList& texts) {
    _key_texts.insert(column, texts);
    fit();
}

int ColumnFit::least_width(int column) const {
    int least = std::max(0, _header->sectionSizeHint(column));
    const auto texts = _key_texts.constFind(column);
    if (texts != _key_texts.constEnd()) {
        // Measured as the view's delegate measures a cell of plain text.
        QStyleOptionViewItem option;
        option.initFrom(_view);
        option.font = _view->font();
        option.fontMetrics = _view->fontMetrics();
        // Without HasDisplay the style would leave the text out of the size it returns.
        option.features = QStyleOptionViewItem::HasDisplay;
        option.decorationSize = QSize();
        for (const QString& text : *texts) {
            option.text = text;
            least = std::max(
                least, _view->style()
                           ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), _view)
                           .width());
        }
    }
    return least;
}

void ColumnFit::fit() {
    // Cleared before the early return, or later requests would find a run still pending and never
    // queue another.
    _queued = false;
    if (_fitting)
        return;
    _fitting = true;
    for (int column = 0; column < _header->count(); ++column) {
        if (_header->isSectionHidden(column))
            continue;
        const QHeaderView::ResizeMode mode = _header->sectionResizeMode(column);
        // Stretch and ResizeToContents sections take their width from the header, so setting one
        // here would not hold.
        if (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed)
            continue;
        const int least = least_width(column);
        if (_header->sectionSize(column) < least)
            _header->resizeSection(column, least);
    }
    _fitting = false;
}

void ColumnFit::_fit_later() {
    if (_queued)
        return;
    _queued = true;
    // With this object as context, the pending call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, &ColumnFit::fit);
}

// Only watches: the events go on to the header as usual. Any press on the header viewport counts
// as a drag until the release, even a plain click.
bool ColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _header) {
        switch (event->type()) {
            case QEvent::StyleChange:
            case QEvent::FontChange:
            case QEvent::Polish:
                _fit_later();
                break;
            default:
                break;
        }
    } else if (watched == _header_viewport) {
        // (Compared with the pointer kept at the start: while the header is being destroyed its
        // viewport's events still come here, and the header can no longer be asked for it.)
        // A width the user drags is the user's.
        if (event->type() == QEvent::MouseButtonPress)
            _dragging = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            _dragging = false;
    }
    return QObject::eventFilter(watched, event);
}
