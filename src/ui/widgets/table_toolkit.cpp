/*
 * Gives a table view movable and hideable columns whose layout can be saved and restored, menus
 * for its rows and headings, copying as tab-separated text, and CSV export. The header view holds
 * the current layout; state() reads it into JSON keyed by heading, and the header's signals lead
 * through a deferred comparison with the last recorded state to state_changed. Two flags mute that
 * path while the code itself moves or restores columns. Small exports are written at once, larger
 * ones are read in slices by the event loop and then handed to a TableExportWorker. The view needs
 * its model, and its frozen columns if it has them, before install(), since the constructor reads
 * both.
 */
#include "table_toolkit.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "ui/plain_text.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/symbol_menu.h"
#include "ui/widgets/table_export.h"
#include "workers/job_runner.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace {

// Names in the JSON that state() writes and restore() reads. After a change here, layouts saved
// under the old name no longer match and fall back to the defaults.
constexpr const char* COLUMNS_KEY = "columns";
constexpr const char* SORT_KEY = "sort";
constexpr const char* POSITION_KEY = "position";
constexpr const char* WIDTH_KEY = "width";
constexpr const char* HIDDEN_KEY = "hidden";
constexpr const char* COLUMN_KEY = "column";
constexpr const char* ORDER_KEY = "order";
constexpr const char* ASCENDING = "ascending";
constexpr const char* DESCENDING = "descending";
// Wider than any screen: a saved width above it is not a width the user dragged.
constexpr int MAX_WIDTH = 10000;

// Which toolkit had the focus last: each focus-in takes the next number.
std::uint64_t g_focus_serial = 0;

// A cell as one line of a tab-separated paste: its own tabs and line breaks would split it.
QString tsv_cell(QString text) {
    // Each character is replaced by one space, so the length stays the same: "a\r\nb" becomes "a",
    // two spaces, "b".
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString cell_text(const QAbstractItemModel* model, int row, int column) {
    return model->index(row, column).data(Qt::DisplayRole).toString();
}

}  // namespace

TableToolkit* TableToolkit::install(QTableView* view, const QString& key,
                                    const TableToolkitOptions& options) {
    // A second install on the same view returns the toolkit already there; the new key and options
    // are ignored.
    if (TableToolkit* existing = of(view))
        return existing;
    return new TableToolkit(view, key, options);
}

TableToolkit* TableToolkit::of(const QTableView* view) {
    if (view == nullptr)
        return nullptr;
    // Direct children only: the toolkit is a child of its view, and one belonging to another table
    // nested inside this view must not be taken for it.
    return view->findChild<TableToolkit*>(QString(), Qt::FindDirectChildrenOnly);
}

TableToolkit* TableToolkit::preferred_in(const QObject* root) {
    if (root == nullptr)
        return nullptr;
    // Choices in falling order: the table with the focus now, the visible one focused last, the
    // first visible one, and finally the first found even if it is hidden.
    const QList<TableToolkit*> all = root->findChildren<TableToolkit*>();
    if (all.isEmpty())
        return nullptr;
    TableToolkit* last_focused = nullptr;
    TableToolkit* first_shown = nullptr;
    for (TableToolkit* each : all) {
        if (each->_view->hasFocus())
            return each;
        if (!each->_view->isVisible())
            continue;
        if (first_shown == nullptr)
            first_shown = each;
        // Serial 0 means never focused. Of three visible tables with serials 0, 3 and 5, the one
        // with 5 wins.
        if (each->_focused_serial != 0 &&
            (last_focused == nullptr || each->_focused_serial > last_focused->_focused_serial))
            last_focused = each;
    }
    if (last_focused != nullptr)
        return last_focused;
    return first_shown != nullptr ? first_shown : all.front();
}

TableToolkit::TableToolkit(QTableView* view, const QString& key, const TableToolkitOptions& options)
    : QObject(view), _view(view), _key(key), _options(options) {
    setObjectName(QStringLiteral("TableToolkit:%1").arg(key));
    QHeaderView* header = _view->horizontalHeader();
    const FrozenColumns* frozen = _view->findChild<FrozenColumns*>();
    // A negative option means "as many as are frozen", or 0 without frozen columns; an explicit 0
    // or more overrides that count.
    _fixed = _options.fixed_columns >= 0 ? _options.fixed_columns
                                         : (frozen != nullptr ? frozen->count() : 0);

    // What the table set up is what "Reset Columns" goes back to.
    const int columns = _view->model()->columnCount();
    _defaults.resize(std::size_t(columns));
    for (int c = 0; c < columns; ++c) {
        _defaults[std::size_t(c)].hidden = header->isSectionHidden(c);
        // A hidden section reports a size of 0, which would be useless as the width to show it
        // with later, so the header's default size is recorded instead.
        _defaults[std::size_t(c)].width = _defaults[std::size_t(c)].hidden
                                              ? header->defaultSectionSize()
                                              : header->sectionSize(c);
    }
    // Sorting must be enabled before install() for a default sort to be recorded here;
    // reset_columns() goes back to it.
    if (_view->isSortingEnabled()) {
        _default_sort_column = header->sortIndicatorSection();
        _default_sort_order = header->sortIndicatorOrder();
    }

    header->setSectionsMovable(true);
    // With fixed columns the first section cannot be dragged at all. Other drags that push a fixed
    // column from its place are undone in the sectionMoved handler below.
    header->setFirstSectionMovable(_fixed == 0);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        header_menu(header)->popup(header->mapToGlobal(at));
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // The moves made in here emit sectionMoved again; _moving is set by then, so both calls
        // return at once in the nested handler.
        _keep_fixed_columns();
        _state_may_have_changed();
    });
    connect(header, &QHeaderView::sectionResized, this, [this] { _state_may_have_changed(); });
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this] { _state_may_have_changed(); });

    _watch(_view);
    if (frozen != nullptr && frozen->view() != nullptr) {
        _watch(frozen->view());
        QHeaderView* overlay_header = frozen->view()->horizontalHeader();
        overlay_header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(overlay_header, &QWidget::customContextMenuRequested, this,
                [this, overlay_header](const QPoint& at) {
                    header_menu(overlay_header)->popup(overlay_header->mapToGlobal(at));
                });
    }
    // Taken last, so that the layout the table was set up with is the baseline and is not itself
    // reported as a change.
    _last_state = state();
}

void TableToolkit::_watch(QAbstractItemView* view) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

bool TableToolkit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ContextMenu: {
            // Watched are the table, the frozen overlay and their viewports: a click lands on a
            // viewport, the menu key on the view with the focus.
            auto* menu_event = static_cast<QContextMenuEvent*>(event);
            if (auto* source = qobject_cast<QAbstractItemView*>(watched)) {
                // On the view itself only the menu key is handled; a context menu event from the
                // mouse goes on to the default handling.
                if (menu_event->reason() != QContextMenuEvent::Keyboard)
                    break;
                _show_row_menu(source, QPoint(), true);
                return true;
            }
            auto* viewport = qobject_cast<QWidget*>(watched);
            auto* owner = viewport != nullptr
                              ? qobject_cast<QAbstractItemView*>(viewport->parentWidget())
                              : nullptr;
            // Makes sure the widget is the view's viewport and not another child of it, because
            // the event's position is used below as a viewport position.
            if (owner != nullptr && owner->viewport() == viewport) {
                _show_row_menu(owner, menu_event->pos(), false);
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            // Returning true keeps the event from the view, whose own copy key handling would put
            // just the current cell on the clipboard.
            if (watched == _view && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                copy_selected_rows();
                return true;
            }
            break;
        case QEvent::FocusIn:
            // The first number given is 1, which leaves 0 free to mean "never focused" in
            // preferred_in().
            if (watched == _view)
                _focused_serial = ++g_focus_serial;
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TableToolkit::_show_row_menu(QAbstractItemView* source, const QPoint& at, bool keyboard) {
    // The menu key has no position of its own, so it takes the main table's current cell and opens
    // the menu at its centre, or at the viewport's corner when there is no current cell. A click
    // takes the cell under it in the view that was clicked, which may be the frozen overlay.
    QModelIndex index = keyboard ? _view->currentIndex() : source->indexAt(at);
    QPoint global;
    if (keyboard) {
        const QRect cell = _view->visualRect(index);
        global = _view->viewport()->mapToGlobal(index.isValid() ? cell.center() : QPoint(0, 0));
    } else {
        global = source->viewport()->mapToGlobal(at);
    }
    // -1 stands for a click on empty space, such as below the last row; the menu then offers only
    // the export.
    const int row = index.isValid() ? index.row() : -1;
    // A right-click outside the selection selects the row under it, as file managers do; inside
    // it keeps the selection, so "Copy Row" copies every selected row.
    if (row >= 0 && !_view->selectionModel()->isRowSelected(row, QModelIndex())) {
        _view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    row_menu(row, _view)->popup(global);
}

QMenu* TableToolkit::row_menu(int row, QWidget* parent) {
    // A new menu is built for every call and deletes itself once closed, so callers show it with
    // popup() and must not keep the pointer.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("TableRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString symbol = row >= 0 ? row_symbol(row) : QString();
    if (!symbol.isEmpty()) {
        if (SymbolMenuProvider* provider = symbol_menu_provider()) {
            provider->add_symbol_actions(*menu, symbol, _view);
            // The provider may add nothing for this symbol, and then there is no group to
            // separate.
            if (!menu->isEmpty())
                menu->addSeparator();
        }
    }
    if (row >= 0 && _options.symbol_column >= 0) {
        QAction* copy_symbol = menu->addAction(QStringLiteral("Copy Symbol"));
        copy_symbol->setObjectName(QStringLiteral("copy_symbol"));
        // A row whose symbol cell is blank keeps the entry but shows it disabled.
        copy_symbol->setEnabled(!symbol.isEmpty());
        // The symbol is captured by value when the menu is built, so rows that move while the menu
        // is open do not change what is copied.
        connect(copy_symbol, &QAction::triggered, this,
                [symbol] { QGuiApplication::clipboard()->setText(symbol); });
    }
    if (row >= 0) {
        QAction* copy_row = menu->addAction(QStringLiteral("Copy Row"));
        copy_row->setObjectName(QStringLiteral("copy_row"));
        copy_row->setShortcut(QKeySequence::Copy);
        // Unlike the symbol above, this reads the selection at the moment the action is chosen.
        // _show_row_menu() has made sure by then that the clicked row was part of it.
        connect(copy_row, &QAction::triggered, this, [this] { copy_selected_rows(); });
    }
    QAction* export_action = menu->addAction(QStringLiteral("Export CSV…"));
    export_action->setObjectName(QStringLiteral("export_csv"));
    // One export at a time: export_csv() and export_to() also return at once while another is
    // running.
    export_action->setEnabled(!exporting());
    connect(export_action, &QAction::triggered, this, [this] { export_csv(); });
    if (row >= 0) {
        bool first = true;
        // Actions added to the view itself join the menu when their "row_action" property is true.
        // The menu does not take ownership of them, so they outlive it.
        for (QAction* action : _view->actions()) {
            if (!action->property("row_action").toBool())
                continue;
            if (first)
                menu->addSeparator();
            first = false;
            menu->addAction(action);
        }
    }
    return menu;
}

QMenu* TableToolkit::header_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("TableHeaderMenu"));
    menu->setToolTipsVisible(true);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QHeaderView* header = _view->horizontalHeader();
    const QStringList headings = _headings();
    const int visible = _visible_count();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Walking the visual order lists the entries as the columns stand on screen, with hidden
        // ones at the places they would come back to.
        const int column = header->logicalIndex(visual);
        QAction* action = menu->addAction(headings.value(column));
        action->setCheckable(true);
        const bool shown = !header->isSectionHidden(column);
        action->setChecked(shown);
        // The frozen columns stay, and so does the last one shown: a table without columns
        // would leave no heading to bring the others back from.
        action->setEnabled(!_is_fixed(column) && !(shown && visible <= 1));
        if (_is_fixed(column)) {
            action->setToolTip(
                QStringLiteral("Stays first: it is kept in view while the table "
                               "scrolls sideways"));
        } else if (!action->isEnabled()) {
            action->setToolTip(QStringLiteral("The last column shown stays"));
        }
        // Connected after setChecked() above, which would otherwise fire toggled while the menu is
        // still being built. The captured column is the logical index, which stays valid when
        // columns are moved.
        connect(action, &QAction::toggled, this,
                [this, column](bool checked) { _set_hidden(column, !checked); });
    }
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Reset Columns"));
    reset->setObjectName(QStringLiteral("reset_columns"));
    connect(reset, &QAction::triggered, this, [this] { reset_columns(); });
    return menu;
}

// ---- column state ------------------------------------------------------------------------

QStringList TableToolkit::_headings() const {
    const QAbstractItemModel* model = _view->model();
    // Entry c belongs to logical column c, and state(), restore() and column_of() rely on that.
    // Numbering duplicates in logical order also means that dragging columns never renames them.
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c) {
        // simplified() folds line breaks and runs of spaces, so a heading wrapped as "Last\nPrice"
        // gives "Last Price".
        QString text =
            model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().simplified();
        if (text.isEmpty())
            text = QStringLiteral("Column %1").arg(c + 1);
        // Two columns under one heading would share one entry of the state.
        const QString base = text;
        // Three columns headed "Price" become "Price", "Price (2)" and "Price (3)". A number
        // already taken by an earlier heading is skipped.
        for (int n = 2; headings.contains(text); ++n)
            text = QStringLiteral("%1 (%2)").arg(base).arg(n);
        headings << text;
    }
    return headings;
}

int TableToolkit::column_of(const QString& heading) const {
    // -1 when nothing matches. The heading must be in the form _headings() gives it, number suffix
    // included.
    return int(_headings().indexOf(heading));
}

bool TableToolkit::_is_fixed(int column) const {
    // Compares the logical index: with _fixed at 2 these are columns 0 and 1, which
    // _keep_fixed_columns() also holds at visual places 0 and 1.
    return column < _fixed;
}

int TableToolkit::_visible_count() const {
    const QHeaderView* header = _view->horizontalHeader();
    return header->count() - header->hiddenSectionCount();
}

void TableToolkit::_set_hidden(int column, bool hidden) {
    QHeaderView* header = _view->horizontalHeader();
    if (column < 0 || column >= header->count() || header->isSectionHidden(column) == hidden)
        return;
    // The same rule as the enabled state in header_menu(), checked again at the moment of the
    // change because the number of shown columns may differ from when the menu was built.
    if (hidden && (_is_fixed(column) || _visible_count() <= 1))
        return;
    // Hiding leaves the sort as it is: the rows stay in the order of the hidden column.
    header->setSectionHidden(column, hidden);
    // A section can come back without a width and would stay invisible. It gets its recorded
    // default, or the header's default size if it was added after install().
    if (!hidden && header->sectionSize(column) <= 0) {
        header->resizeSection(column, std::size_t(column) < _defaults.size()
                                          ? _defaults[std::size_t(column)].width
                                          : header->defaultSectionSize());
    }
    _state_may_have_changed();
}

void TableToolkit::_keep_fixed_columns() {
    if (_moving || _fixed <= 0)
        return;
    // moveSection() emits sectionMoved, whose handler calls this method again; the flag ends that
    // recursion.
    _moving = true;
    QHeaderView* header = _view->horizontalHeader();
    // Going from left to right puts each fixed column back without disturbing those already
    // placed. With two fixed columns, dropping column 3 in front gives 3,0,1,2; the first step
    // makes it 0,3,1,2 and the second 0,1,3,2, so the dragged column ends up just behind the fixed
    // ones.
    for (int c = 0; c < std::min(_fixed, header->count()); ++c) {
        if (header->visualIndex(c) != c)
            header->moveSection(header->visualIndex(c), c);
    }
    _moving = false;
}

void TableToolkit::_apply_order(const std::vector<int>& logical_in_order) {
    QHeaderView* header = _view->horizontalHeader();
    // Keeps _keep_fixed_columns() from rearranging columns between two steps. Both callers pass
    // orders that already have the fixed columns in front.
    _moving = true;
    // The list must name every column once. Each step settles one place, and the column wanted
    // there lies at that place or to its right, so settled places stay put. From 0,1,2 to 2,0,1,
    // the first step moves column 2 to the front and the other two already fit.
    for (int visual = 0; visual < int(logical_in_order.size()); ++visual) {
        const int from = header->visualIndex(logical_in_order[std::size_t(visual)]);
        if (from != visual)
            header->moveSection(from, visual);
    }
    _moving = false;
}

nlohmann::ordered_json TableToolkit::state() const {
    const QHeaderView* header = _view->horizontalHeader();
    const QStringList headings = _headings();
    // A stretched last section is as wide as the window leaves it, not a width to keep.
    int stretched = -1;
    if (header->stretchLastSection()) {
        // Searched from the right, because the section that stretches is the last one shown, not
        // the last one in the header.
        for (int visual = header->count() - 1; visual >= 0 && stretched < 0; --visual) {
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                stretched = header->logicalIndex(visual);
        }
    }
    nlohmann::ordered_json columns = nlohmann::ordered_json::object();
    // Entries are added in visual order and ordered_json keeps that order, so the saved object
    // reads from left to right as the table does.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        const bool hidden = header->isSectionHidden(column);
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry[POSITION_KEY] = visual;
        // A hidden section has no width on screen; it keeps the one it comes back with.
        if (!hidden && column != stretched)
            entry[WIDTH_KEY] = header->sectionSize(column);
        entry[HIDDEN_KEY] = hidden;
        columns[headings.value(column).toStdString()] = std::move(entry);
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out[COLUMNS_KEY] = std::move(columns);
    const int sorted = header->sortIndicatorSection();
    // The indicator may point at no column, or at one the model no longer has; the sort is then
    // left out of the state.
    if (_view->isSortingEnabled() && sorted >= 0 && sorted < header->count()) {
        out[SORT_KEY] = {
            {COLUMN_KEY, headings.value(sorted).toStdString()},
            {ORDER_KEY,
             header->sortIndicatorOrder() == Qt::AscendingOrder ? ASCENDING : DESCENDING}};
    }
    return out;
}

void TableToolkit::reset_columns() {
    QHeaderView* header = _view->horizontalHeader();
    // Mutes the change check during the steps below. The single check queued at the end compares
    // the finished result, so a reset that changes nothing emits nothing.
    _restoring = true;
    std::vector<int> order(std::size_t(header->count()));
    for (int c = 0; c < header->count(); ++c)
        order[std::size_t(c)] = c;
    _apply_order(order);
    // Columns added after install() have no recorded default; they take their place in the logical
    // order but keep their width and visibility.
    for (int c = 0; c < header->count() && c < int(_defaults.size()); ++c) {
        const Column& column = _defaults[std::size_t(c)];
        header->setSectionHidden(c, column.hidden);
        // Only interactive sections take a width from here; stretched ones and those sized to
        // their contents get theirs from the header.
        if (header->sectionResizeMode(c) == QHeaderView::Interactive)
            header->resizeSection(c, column.width);
    }
    if (_view->isSortingEnabled() && _default_sort_column >= 0 &&
        _default_sort_column < header->count()) {
        _view->sortByColumn(_default_sort_column, _default_sort_order);
    }
    _fit_headings();
    _restoring = false;
    _state_may_have_changed();
}

void TableToolkit::restore(const nlohmann::ordered_json& saved) {
    // Starting from the defaults means that whatever `saved` lacks falls back to them, not to the
    // layout shown a moment ago.
    reset_columns();
    // What is put back is what the settings hold already: no change to save.
    _state_pending = false;
    // Null or any other non-object counts as nothing saved: the defaults stand and become the
    // baseline for later changes.
    if (!saved.is_object()) {
        _last_state = state();
        return;
    }
    QHeaderView* header = _view->horizontalHeader();
    const QStringList headings = _headings();
    const int count = header->count();
    _restoring = true;

    // Below, every value is checked for its type before it is read, because get() throws on a
    // mismatch. A value that does not fit is skipped alone, and the rest of its entry still
    // applies.
    const auto columns_it = saved.find(COLUMNS_KEY);
    if (columns_it != saved.end() && columns_it->is_object()) {
        // The saved place of each column still there; columns new since keep their default
        // places, and the saved ones fill the others in their saved order.
        std::vector<std::pair<double, int>> placed;
        std::vector<bool> known(std::size_t(count), false);
        for (int c = 0; c < count; ++c) {
            const auto entry = columns_it->find(headings.value(c).toStdString());
            if (entry == columns_it->end() || !entry->is_object())
                continue;
            const auto position = entry->find(POSITION_KEY);
            // A saved position of a fixed column is ignored, so that column keeps its own place in
            // the order built below.
            if (position != entry->end() && position->is_number() && !_is_fixed(c)) {
                placed.emplace_back(position->get<double>(), c);
                known[std::size_t(c)] = true;
            }
            const auto width = entry->find(WIDTH_KEY);
            if (width != entry->end() && width->is_number() &&
                header->sectionResizeMode(c) == QHeaderView::Interactive) {
                const double value = width->get<double>();
                // A width outside the range is dropped, not clamped, and the default stays.
                // Comparing as a double first keeps a huge number from reaching the conversion to
                // int.
                if (value >= header->minimumSectionSize() && value <= MAX_WIDTH)
                    header->resizeSection(c, int(value));
            }
            const auto hidden = entry->find(HIDDEN_KEY);
            if (hidden != entry->end() && hidden->is_boolean() && !_is_fixed(c))
                header->setSectionHidden(c, hidden->get<bool>());
        }
        // Positions only rank the columns, so gaps and fractions are accepted, and columns with
        // equal positions keep their logical order.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> order;
        std::size_t next_placed = 0;
        // Say column 2 of four is new, and columns 1, 3 and 0 were saved in that order. Places 0,
        // 1 and 3 belong to known columns and take 1, 3 and 0, while place 2 keeps column 2: the
        // order is 1,3,2,0. `known` is true exactly once for each entry of `placed`, so
        // next_placed cannot run past its end.
        for (int c = 0; c < count; ++c) {
            if (known[std::size_t(c)])
                order.push_back(placed[next_placed++].second);
            else
                order.push_back(c);
        }
        _apply_order(order);
        // Every column hidden (a hand-edited file): the first in the order shows again.
        if (_visible_count() == 0 && count > 0)
            header->setSectionHidden(header->logicalIndex(0), false);
    }

    const auto sort = saved.find(SORT_KEY);
    if (sort != saved.end() && sort->is_object() && _view->isSortingEnabled()) {
        const auto column = sort->find(COLUMN_KEY);
        const auto order = sort->find(ORDER_KEY);
        // -1 also when the saved heading no longer exists, since indexOf() finds nothing then.
        const int logical = column != sort->end() && column->is_string()
                                ? int(headings.indexOf(QString::fromStdString(*column)))
                                : -1;
        const bool ascending = order != sort->end() && *order == ASCENDING;
        const bool descending = order != sort->end() && *order == DESCENDING;
        // Column and direction must both be valid; otherwise the default sort applied by
        // reset_columns() stays in force.
        if (logical >= 0 && (ascending || descending))
            _view->sortByColumn(logical, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    _fit_headings();
    _restoring = false;
    _last_state = state();
    _state_pending = false;
}

void TableToolkit::_fit_headings() {
    // A table whose widths follow its headings widens what was just put back now, so that the
    // state recorded below is the one the trader sees (and no later widening reads as a change).
    if (auto* fit = _view->horizontalHeader()->findChild<ColumnFit*>())
        fit->fit();
}

void TableToolkit::_state_may_have_changed() {
    // Changes made by the code itself are muted, and one queued check covers all the changes that
    // arrive before it runs.
    if (_restoring || _moving || _state_pending)
        return;
    // A drag resizes a section many times; the state is compared once the drag has moved on.
    _state_pending = true;
    // With `this` as the context, the queued call is dropped if the toolkit is destroyed before
    // the event loop gets to it.
    QTimer::singleShot(0, this, [this] { _emit_if_changed(); });
}

void TableToolkit::_emit_if_changed() {
    // restore() clears the flag while a timer may still be on its way; that late call must not
    // report the restored layout as a change.
    if (!_state_pending)
        return;
    _state_pending = false;
    nlohmann::ordered_json now = state();
    // Many header signals leave the state equal. A stretched last section that follows the
    // window's width is one case, as its width is not part of the state.
    if (now == _last_state)
        return;
    // Recorded before the signal goes out, so that a slot which changes the columns again is
    // compared with the state just announced.
    _last_state = std::move(now);
    emit state_changed();
}

// ---- copy and export ---------------------------------------------------------------------

QString TableToolkit::row_symbol(int row) const {
    // Empty without a symbol column or a row. Otherwise " abc " gives "ABC", the form
    // add_symbol_actions() expects.
    if (_options.symbol_column < 0 || row < 0)
        return {};
    return cell_text(_view->model(), row, _options.symbol_column).trimmed().toUpper();
}

QString TableToolkit::selected_rows_text() const {
    const QAbstractItemModel* model = _view->model();
    const QItemSelectionModel* selection = _view->selectionModel();
    if (selection == nullptr)
        return {};
    const int rows = model->rowCount();
    // One flag per row: a row with several selected cells is copied once, and the rows come out in
    // table order, whatever the order they were selected in.
    std::vector<char> picked(std::size_t(rows), 0);
    bool any = false;
    for (const QItemSelectionRange& range : selection->selection()) {
        // One selected cell is enough to pick its whole row. The bounds keep the index inside
        // `picked`.
        for (int r = std::max(range.top(), 0); r <= std::min(range.bottom(), rows - 1); ++r) {
            picked[std::size_t(r)] = 1;
            any = true;
        }
    }
    // Without this the heading line alone would be returned, and copy_selected_rows() would
    // overwrite the clipboard with it.
    if (!any)
        return {};
    const QHeaderView* header = _view->horizontalHeader();
    std::vector<int> columns;
    // Copies what is on screen: the dragged order, without hidden columns. An export differs here,
    // as _columns_as_shown() includes the hidden ones.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column))
            columns.push_back(column);
    }
    QString text;
    // Takes any callable that maps a column to its text, so the heading and the rows share the
    // same column order and tab handling. Two columns give "Symbol\tLast\n".
    auto add_line = [&text, &columns](auto&& cell_of) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i != 0)
                text += QLatin1Char('\t');
            text += tsv_cell(cell_of(columns[i]));
        }
        text += QLatin1Char('\n');
    };
    add_line([model](int column) {
        return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    });
    for (int r = 0; r < rows; ++r) {
        // Selected rows that the view hides are left out of the copy.
        if (!picked[std::size_t(r)] || _view->isRowHidden(r))
            continue;
        add_line([model, r](int column) { return cell_text(model, r, column); });
    }
    return text;
}

void TableToolkit::copy_selected_rows() {
    const QString text = selected_rows_text();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

std::vector<int> TableToolkit::_columns_as_shown() const {
    const QHeaderView* header = _view->horizontalHeader();
    std::vector<int> columns;
    columns.reserve(std::size_t(header->count()));
    // Hidden columns are included, so an export holds every column of the table, in the visual
    // order.
    for (int visual = 0; visual < header->count(); ++visual)
        columns.push_back(header->logicalIndex(visual));
    return columns;
}

CsvRow TableToolkit::_headings_row(const std::vector<int>& columns) const {
    const QAbstractItemModel* model = _view->model();
    CsvRow headings;
    headings.reserve(columns.size());
    for (int column : columns) {
        // The heading as the model gives it, not the simplified and numbered form that _headings()
        // makes for the state.
        headings.push_back(
            model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    return headings;
}

CsvRow TableToolkit::_cells_row(int row, const std::vector<int>& columns) const {
    const QAbstractItemModel* model = _view->model();
    CsvRow cells;
    cells.reserve(columns.size());
    for (int column : columns)
        cells.push_back(cell_text(model, row, column).toStdString());
    return cells;
}

std::vector<CsvRow> TableToolkit::export_rows() const {
    const std::vector<int> columns = _columns_as_shown();
    const int rows = _view->model()->rowCount();
    std::vector<CsvRow> out;
    out.reserve(std::size_t(rows) + 1);
    // The headings come first even for a table without rows, so the result is never empty and its
    // size less one is the number of records, which is how export_to() counts them.
    out.push_back(_headings_row(columns));
    for (int r = 0; r < rows; ++r) {
        if (!_view->isRowHidden(r))
            out.push_back(_cells_row(r, columns));
    }
    return out;
}

QString TableToolkit::proposed_file_name() const {
    QString middle = _options.export_name;
    if (middle.isEmpty()) {
        // Without an export name the key supplies one: "scanner.top_gainers" gives
        // "Scanner_Top_gainers". Empty parts, as from two dots in a row, are skipped.
        for (const QString& part : _key.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            if (!middle.isEmpty())
                middle += QLatin1Char('_');
            middle += part.left(1).toUpper() + part.mid(1);
        }
    }
    // The stamp goes down to the minute, so two exports of one table within the same minute
    // propose the same name.
    return QStringLiteral("Kestrovane_%1_%2.csv")
        .arg(middle, clock_now::local().toString(QStringLiteral("yyyyMMdd_HHmm")));
}

void TableToolkit::export_csv() {
    if (exporting())
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(_view, QStringLiteral("Export CSV"),
                                   QDir(folder).filePath(proposed_file_name()),
                                   QStringLiteral("CSV Files (*.csv)"));
    dialog->setObjectName(QStringLiteral("TableExportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &TableToolkit::export_to);
    // Returns at once; export_to() runs later with the chosen path and tests exporting() again,
    // since another export may have started while the dialog was open.
    dialog->open();
}

// A large table is read a slice at a time between the turns of the event loop, so the window
// stays responsive; a change of the rows meanwhile (a refresh refilled them, a new sort) starts
// the reading over, so the file holds the table as it was at one moment.
struct TableToolkit::Collecting {
    QString path;
    // Taken once at the start, so that a column moved during the reading cannot mix two orders in
    // one file.
    std::vector<int> columns;
    std::vector<CsvRow> rows;
    // The next table row to look at. It is not an index into `rows`, which also holds the headings
    // and leaves out hidden rows.
    int next = 0;
    bool restart = false;
    // Belong to this run alone and are cut when it ends, so that later model changes do not reach
    // it.
    std::vector<QMetaObject::Connection> watches;
};

TableToolkit::~TableToolkit() {
    // Ends an export that is still reading: its model connections are cut and its progress dialog,
    // a child of the view and not of the toolkit, is closed. Defined below Collecting because
    // destroying the unique_ptr needs the complete type.
    _stop_collecting();
}

bool TableToolkit::exporting() const {
    // A large export passes through two stages: _collecting is set while rows are read, and the
    // job is busy while they are written.
    return _collecting != nullptr || (_export_job != nullptr && _export_job->busy());
}

QThread* TableToolkit::export_thread() const {
    return _export_job != nullptr ? _export_job->thread() : nullptr;
}

void TableToolkit::export_to(const QString& path) {
    if (path.isEmpty() || exporting())
        return;
    const int total = _view->model()->rowCount();
    // Up to this size everything happens within the call, so exported or export_failed has been
    // emitted by the time it returns.
    if (total <= BACKGROUND_EXPORT_ROWS) {
        std::vector<CsvRow> rows = export_rows();
        const int records = int(rows.size()) - 1;
        try {
            write_table_csv(std::filesystem::path(path.toStdString()), rows);
        } catch (const std::exception& error) {
            _export_failed(path, QString::fromUtf8(error.what()));
            return;
        }
        _export_worked(path, records);
        return;
    }

    _collecting = std::make_unique<Collecting>();
    _collecting->path = path;
    _collecting->columns = _columns_as_shown();
    _collecting->rows.reserve(std::size_t(total) + 1);
    _collecting->rows.push_back(_headings_row(_collecting->columns));
    const QAbstractItemModel* model = _view->model();
    // Only sets a flag. The restart happens at the next slice, so a burst of model changes between
    // two slices costs one restart.
    auto restart = [this] {
        if (_collecting != nullptr)
            _collecting->restart = true;
    };
    _collecting->watches = {
        connect(model, &QAbstractItemModel::modelReset, this, restart),
        connect(model, &QAbstractItemModel::layoutChanged, this, restart),
        connect(model, &QAbstractItemModel::rowsInserted, this, restart),
        connect(model, &QAbstractItemModel::rowsRemoved, this, restart),
        connect(model, &QAbstractItemModel::dataChanged, this, restart),
    };

    // Reading the rows is the first half of the bar, writing them the second.
    _progress = new QProgressDialog(QStringLiteral("Exporting %1 rows…").arg(total),
                                    QStringLiteral("Cancel"), 0, 2 * total, _view);
    _progress->setObjectName(QStringLiteral("TableExportProgress"));
    _progress->setWindowTitle(QStringLiteral("Export CSV"));
    _progress->setAttribute(Qt::WA_DeleteOnClose);
    _progress->setMinimumDuration(300);
    // Otherwise reaching the maximum would reset and hide the dialog before the worker has
    // finished; its finished signal closes it instead.
    _progress->setAutoClose(false);
    _progress->setAutoReset(false);
    connect(_progress, &QProgressDialog::canceled, this, [this] {
        // While rows are being read, cancelling simply drops them and no file has been touched.
        // Later the worker owns the rows, and the job can only be asked to stop.
        if (_collecting != nullptr) {
            _stop_collecting();
        } else if (_export_job != nullptr) {
            _export_job->request_stop();
        }
    });
    QTimer::singleShot(0, this, &TableToolkit::_collect_some);
}

void TableToolkit::_stop_collecting() {
    if (_collecting == nullptr)
        return;
    for (const QMetaObject::Connection& watch : _collecting->watches)
        disconnect(watch);
    // Must come before the dialog is closed: closing a QProgressDialog emits canceled, whose
    // handler would call this method again if the run still existed.
    _collecting.reset();
    if (_progress != nullptr)
        _progress->close();
}

void TableToolkit::_collect_some() {
    // The run may have been cancelled while this call waited in the event loop.
    if (_collecting == nullptr)
        return;
    Collecting& run = *_collecting;
    if (run.restart) {
        run.restart = false;
        // Keeps row 0, the headings, and drops everything read so far.
        run.rows.resize(1);
        run.next = 0;
    }
    // About one frame's worth of rows per turn of the event loop.
    constexpr qint64 SLICE_NS = 8'000'000;
    QElapsedTimer slice;
    slice.start();
    // Read anew for each slice, because rows may have been added or removed since the last one.
    const int total = _view->model()->rowCount();
    while (run.next < total && slice.nsecsElapsed() < SLICE_NS) {
        // The clock is read once per batch of 256 rows and not for each row, so a slice can
        // overrun its time by the rest of one batch.
        for (int k = 0; k < 256 && run.next < total; ++k, ++run.next) {
            if (!_view->isRowHidden(run.next))
                run.rows.push_back(_cells_row(run.next, run.columns));
        }
    }
    // Counts the rows visited, hidden ones too, so the bar stands at exactly half when the reading
    // ends.
    if (_progress != nullptr)
        _progress->setValue(run.next);
    if (run.next < total) {
        QTimer::singleShot(0, this, &TableToolkit::_collect_some);
        return;
    }

    // Path and rows are taken out before reset() destroys the run that `run` refers to; after that
    // line `run` must not be used.
    const QString path = run.path;
    std::vector<CsvRow> rows = std::move(run.rows);
    for (const QMetaObject::Connection& watch : run.watches)
        disconnect(watch);
    _collecting.reset();

    // Created for the first large export and kept for the later ones.
    if (_export_job == nullptr)
        _export_job = new JobRunner(this);
    auto* worker =
        new TableExportWorker(std::move(rows), std::filesystem::path(path.toStdString()));
    // The dialog deletes itself when closed, so the slots below hold a guarded pointer that turns
    // null and late signals are ignored.
    QPointer<QProgressDialog> progress = _progress;
    connect(worker, &TableExportWorker::progress, this, [progress, total](int done, int) {
        // The worker counts the headings as a row: 60000 table rows with none hidden make 60001,
        // so the last report is capped to keep the bar at its maximum of 120000.
        if (progress)
            progress->setValue(total + std::min(done, total));
    });
    // With `this` as the context the slot runs in the toolkit's thread, where widgets may be used,
    // whichever thread the worker emits from.
    connect(worker, &TableExportWorker::exported, this,
            [this, path](int written) { _export_worked(path, written); });
    connect(worker, &TableExportWorker::failed, this,
            [this, path](const QString& reason) { _export_failed(path, reason); });
    // The worker emits finished after success and after failure alike, so this one slot closes the
    // dialog in both cases.
    connect(worker, &TableExportWorker::finished, this, [progress] {
        if (progress)
            progress->close();
    });
    // Started only after the connections are made, so that no signal can be missed.
    _export_job->start(worker);
}

void TableToolkit::_export_failed(const QString& path, const QString& reason) {
    emit export_failed(path, reason);
    // Both values go into one arg() call, so a "%2" inside the path is not mistaken for a
    // placeholder.
    open_plain_message(_view, QMessageBox::Warning, QStringLiteral("Export Failed"),
                       QStringLiteral("The table could not be saved to:\n%1\n\n%2")
                           .arg(QDir::toNativeSeparators(path), reason));
}

void TableToolkit::_export_worked(const QString& path, int rows) {
    emit exported(path, rows);
    // In any other kind of window, such as a dialog, there is no status bar to use and the signal
    // above is the only notice.
    if (auto* window = qobject_cast<QMainWindow*>(_view->window())) {
        window->statusBar()->showMessage(QStringLiteral("Exported %1 rows to %2")
                                             .arg(QString::fromStdString(format_thousands(rows)),
                                                  QDir::toNativeSeparators(path)),
                                         8000);
    }
}
