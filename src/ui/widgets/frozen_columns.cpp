#include "frozen_columns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

FrozenColumns::FrozenColumns(QTableWidget* table, int count)
    : _table(table), _count(count), _view(new QTableWidget(table)) {
    // Goes with the overlay, which the table deletes among its children, so that nothing here
    // answers the table's signals once the overlay is gone.
    setParent(_view);
    _view->setObjectName(QStringLiteral("FrozenColumns"));
    // A table widget of its own, so that the style rules written for the program's tables draw it
    // as they draw the table; it shows the table's model (of the same kind as its own) through
    // the view's model slot, which the table widget class otherwise keeps to itself.
    static_cast<QTableView*>(_view)->QTableView::setModel(_table->model());
    _view->setSelectionModel(_table->selectionModel());
    _view->setItemDelegate(_table->itemDelegate());
    _view->setFocusPolicy(Qt::NoFocus);
    _view->setFrameShape(QFrame::NoFrame);
    // The table's own frame is around both; a border of the overlay's would shift its rows.
    _view->setStyleSheet(QStringLiteral("QTableWidget { border: none; border-radius: 0px; }"));
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionBehavior(_table->selectionBehavior());
    _view->setSelectionMode(_table->selectionMode());
    _view->setEditTriggers(_table->editTriggers());
    _view->setAlternatingRowColors(_table->alternatingRowColors());
    _view->setShowGrid(_table->showGrid());
    _view->setWordWrap(_table->wordWrap());
    _view->verticalHeader()->hide();
    _view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _view->verticalHeader()->setDefaultSectionSize(_table->verticalHeader()->defaultSectionSize());
    _view->verticalHeader()->setMinimumSectionSize(_table->verticalHeader()->minimumSectionSize());
    QHeaderView* header = _view->horizontalHeader();
    QHeaderView* table_header = _table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionsClickable(table_header->sectionsClickable());
    header->setSortIndicatorShown(table_header->isSortIndicatorShown());
    header->setSortIndicator(table_header->sortIndicatorSection(),
                             table_header->sortIndicatorOrder());
    header->setFixedHeight(table_header->height());
    header->setToolTip(table_header->toolTip());
    _view->setToolTip(_table->toolTip());

    _hide_columns();

    connect(table_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (column < _count)
            _view->setColumnWidth(column, width);
        // Any width moves the column cut by the overlay's edge.
        _update_geometry();
    });
    // A hidden row is a header section of size 0; the overlay hides and shows the same rows.
    connect(_table->verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int height) {
                const bool hidden = _table->isRowHidden(row);
                _view->setRowHidden(row, hidden);
                if (!hidden)
                    _view->setRowHeight(row, height);
            });

    // One vertical position for both views.
    connect(_table->verticalScrollBar(), &QScrollBar::valueChanged, _view->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, _table->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(_table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        _update_visibility();
        _update_geometry();
    });
    connect(_table->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { _update_visibility(); });

    // The sort is the table's: a heading clicked on the overlay sorts the table as a click on the
    // table's own heading would, and the overlay shows the table's sort.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (!_table->isSortingEnabled())
            return;
        QHeaderView* main = _table->horizontalHeader();
        const Qt::SortOrder order = main->sortIndicatorSection() == column &&
                                            main->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        main->setSortIndicator(column, order);
    });
    connect(table_header, &QHeaderView::sortIndicatorChanged, header,
            &QHeaderView::setSortIndicator);

    // Clicks on the overlay act on the table: it keeps the keyboard focus and its double-click
    // handlers see the cell.
    connect(_view, &QAbstractItemView::pressed, _table,
            [this] { _table->setFocus(Qt::MouseFocusReason); });
    connect(_view, &QAbstractItemView::doubleClicked, _table, [this](const QModelIndex& index) {
        emit _table->doubleClicked(index);
        emit _table->cellDoubleClicked(index.row(), index.column());
    });

    _table->installEventFilter(this);
    _view->hide();
    _update_visibility();
}

int FrozenColumns::frozen_width() const {
    int width = 0;
    for (int c = 0; c < std::min(_count, _table->columnCount()); ++c)
        width += _table->columnWidth(c);
    return width;
}

bool FrozenColumns::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _table && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                              event->type() == QEvent::LayoutRequest)) {
        _update_geometry();
    }
    return QObject::eventFilter(watched, event);
}

void FrozenColumns::_update_geometry() {
    const int frame = _table->frameWidth();
    const int left =
        frame + (_table->verticalHeader()->isVisible() ? _table->verticalHeader()->width() : 0);
    const int header_height =
        _table->horizontalHeader()->isVisible() ? _table->horizontalHeader()->height() : 0;
    _view->horizontalHeader()->setFixedHeight(header_height);
    _view->horizontalHeader()->setVisible(header_height > 0);
    _view->setGeometry(left, frame, covered_width(), _table->viewport()->height() + header_height);
}

int FrozenColumns::covered_width() const {
    const int frozen = frozen_width();
    const int room = _table->viewport()->width();
    if (_table->horizontalScrollBar()->value() <= 0)
        return std::min(frozen, room);
    // A scrolled column whose start is under the frozen ones would show the end of its texts
    // beside them ("…97.18" of "197.18"); the overlay covers the rest of it with its empty
    // background until the column comes out whole.
    const int under_edge = _table->columnAt(frozen);
    if (under_edge >= 0 && _table->horizontalHeader()->visualIndex(under_edge) >= _count) {
        const int start = _table->columnViewportPosition(under_edge);
        if (start < frozen)
            return std::min(start + _table->columnWidth(under_edge), room);
    }
    return std::min(frozen, room);
}

void FrozenColumns::_update_visibility() {
    const bool scrolled = _table->horizontalScrollBar()->value() > 0;
    if (scrolled == _view->isVisible())
        return;
    if (scrolled) {
        _hide_columns();
        _sync_rows();
        _update_geometry();
        _view->verticalScrollBar()->setValue(_table->verticalScrollBar()->value());
        _view->show();
        _view->raise();
    } else {
        _view->hide();
    }
}

void FrozenColumns::_hide_columns() {
    for (int c = 0; c < _table->columnCount(); ++c) {
        _view->setColumnHidden(c, c >= _count);
        if (c < _count)
            _view->setColumnWidth(c, _table->columnWidth(c));
    }
}

void FrozenColumns::_sync_rows() {
    for (int r = 0; r < _table->rowCount(); ++r) {
        const bool hidden = _table->isRowHidden(r);
        _view->setRowHidden(r, hidden);
        if (!hidden)
            _view->setRowHeight(r, _table->rowHeight(r));
    }
}
