#include "text_columns.h"

#include "column_fit.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <utility>

TextColumns* TextColumns::install(QTableView* view, std::vector<int> preferred, Mode mode) {
    return new TextColumns(view, std::move(preferred), mode);
}

TextColumns::TextColumns(QTableView* view, std::vector<int> preferred, Mode mode)
    : QObject(view),
      _view(view),
      _viewport(view->viewport()),
      _headings(new ColumnFit(view)),
      _preferred(std::move(preferred)),
      _mode(mode) {
    view->installEventFilter(this);
    _viewport->installEventFilter(this);
    QAbstractItemModel* model = view->model();
    const auto rows_changed = [this] { _later(false); };
    connect(model, &QAbstractItemModel::rowsInserted, this, rows_changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rows_changed);
    connect(model, &QAbstractItemModel::modelReset, this, rows_changed);
    connect(model, &QAbstractItemModel::dataChanged, this, rows_changed);
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] {
        _heading_widths.clear();
        _later(true);
    });
    fit();
}

void TextColumns::_later(bool whole) {
    // A refill changes many cells; the widths are worked out once, after it.
    _whole = _whole || whole;
    if (_queued)
        return;
    _queued = true;
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        // A table out of sight (another tab) is measured when it is shown.
        if (!_view->isVisible()) {
            _hidden_change = true;
            return;
        }
        if (_whole && _mode == Mode::share_width) {
            fit();
        } else {
            _widen();
        }
        _whole = false;
    });
}

void TextColumns::_widen() {
    // New rows only widen a column that has become too narrow for its texts, so widths the
    // user dragged stay until the view's size changes.
    int need_total = 0;
    for (int c = 0; c < _view->model()->columnCount(); ++c) {
        const int need = text_width(c);
        need_total += need;
        if (_view->columnWidth(c) < need)
            _view->setColumnWidth(c, need);
    }
    if (_mode == Mode::share_width)
        _hold(need_total);
}

void TextColumns::_hold(int need_total) {
    _view->setMinimumWidth(need_total + 2 * _view->frameWidth() +
                           _view->verticalScrollBar()->sizeHint().width());
}

bool TextColumns::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == _view && type == QEvent::Show && _hidden_change) {
        _hidden_change = false;
        _later(true);
    } else if (watched == _viewport && type == QEvent::Resize) {
        // (The viewport kept at the start: it still sends events while the view is destroyed.)
        if (_mode == Mode::share_width)
            fit();
    } else if (watched == _view && (type == QEvent::StyleChange || type == QEvent::FontChange ||
                                    type == QEvent::Polish)) {
        _heading_widths.clear();
        _later(true);
    }
    return false;
}

int TextColumns::text_width(int column) const {
    // Every row counts, not only those on screen: a wide price further down is whole too. The
    // widest text is found by its advance among the longest ones (a figure's digits are of one
    // width; the slack below covers a narrower separator or sign), and only that one is
    // measured as the view's delegate measures a cell (padding, and the grid line beside it),
    // so a refill of a few hundred rows stays cheap.
    const QAbstractItemModel* model = _view->model();
    const int rows = model->rowCount();
    qsizetype longest = 0;
    std::vector<std::pair<int, QString>> candidates;
    for (int row = 0; row < rows; ++row) {
        QString text = model->index(row, column).data().toString();
        if (text.size() < longest)
            continue;
        if (text.size() > longest) {
            longest = text.size();
            candidates.clear();
        }
        candidates.emplace_back(row, std::move(text));
    }
    const QFontMetrics metrics = _view->fontMetrics();
    int widest_advance = -1;
    QModelIndex widest_index;
    for (const auto& [row, text] : candidates) {
        const int advance = metrics.horizontalAdvance(text);
        if (advance > widest_advance) {
            widest_advance = advance;
            widest_index = model->index(row, column);
        }
    }
    int widest = 0;
    if (widest_index.isValid()) {
        QStyleOptionViewItem option;
        option.initFrom(_view);
        option.widget = _view;
        option.font = _view->font();
        option.fontMetrics = metrics;
        constexpr int kSlack = 2;
        widest = _view->itemDelegateForIndex(widest_index)->sizeHint(option, widest_index).width() +
                 (_view->showGrid() ? 1 : 0) + kSlack;
    }
    // A heading's measure goes through the style sheet, so it is kept until the style, the
    // font or the headings change.
    const auto slot = static_cast<std::size_t>(column);
    if (_heading_widths.size() <= slot)
        _heading_widths.resize(slot + 1, -1);
    if (_heading_widths[slot] < 0)
        _heading_widths[slot] = _headings->least_width(column);
    return std::max(widest, _heading_widths[slot]);
}

void TextColumns::fit() {
    if (_mode == Mode::widen_only) {
        _widen();
        return;
    }
    const int columns = _view->model()->columnCount();
    std::vector<int> need(static_cast<std::size_t>(columns));
    std::vector<int> want(static_cast<std::size_t>(columns));
    int need_total = 0;
    int want_total = 0;
    for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(c);
        need[i] = text_width(c);
        want[i] = std::max(need[i], i < _preferred.size() ? _preferred[i] : 0);
        need_total += need[i];
        want_total += want[i];
    }
    _hold(need_total);
    const int scroll_bar = _view->verticalScrollBar()->sizeHint().width();

    // The room inside the frame, less the scroll bar whether or not it shows just now, so the
    // widths do not jump when rows are added.
    const int room = _view->width() - 2 * _view->frameWidth() - scroll_bar;
    const int spare = std::max(0, std::min(room, want_total) - need_total);
    const int growth = want_total - need_total;
    int handed = 0;
    int grown = 0;
    for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(c);
        grown += want[i] - need[i];
        // Shares by running totals, so the rounding leaves nothing over.
        const int share = growth > 0 ? spare * grown / growth - handed : 0;
        handed += share;
        _view->setColumnWidth(c, need[i] + share);
    }
}
