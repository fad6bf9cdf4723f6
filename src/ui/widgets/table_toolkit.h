#pragma once
// What every table of the program offers, added to a view in one line:
//
//     TableToolkit::install(view, "portfolio.history", TableToolkitOptions(1));
//
// - a row context menu: the symbol's actions (from symbol_menu_provider(), when the table has a
//   symbol column), then "Copy Symbol", "Copy Row", "Export CSV…", then every QAction of the
//   view whose property "row_action" is true, in the view's order;
// - Ctrl+C: the selected rows as tab-separated text with the headings (the visible columns in
//   the order shown), ready to paste into a spreadsheet;
// - "Export CSV…": the table as shown (rows filtered and sorted as on screen, every column, the
//   hidden ones too) through the one CSV writer; large tables are written off the GUI thread;
// - a header context menu to hide and show columns and "Reset Columns"; columns move by
//   dragging their headings;
// - the column state (sort, widths, order, hidden) as JSON keyed by the headings' texts, so a
//   column renamed or removed since is simply left out.
//
// The toolkit is a child of the view, so `page->findChildren<TableToolkit*>()` lists a page's
// tables. A table with a FrozenColumns overlay keeps its frozen columns first and shown.

#include "core/csv.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class JobRunner;
class QAbstractItemView;
class QMenu;
class QProgressDialog;
class QTableView;
class QThread;

struct TableToolkitOptions {
    // The options of a table whose symbol is in `symbol` (-1: no symbol column).
    explicit TableToolkitOptions(int symbol = -1) : symbol_column(symbol) {}

    // The model column that holds the row's symbol; -1 when the table has none (then there are
    // no symbol actions and no "Copy Symbol").
    int symbol_column = -1;
    // The leading columns that stay first and shown; -1: the columns the table's FrozenColumns
    // freezes, or none without one.
    int fixed_columns = -1;
    // The middle of the proposed export file name ("Scanner_Opportunities"); empty: made from
    // the key.
    QString export_name;
};

class TableToolkit : public QObject {
    Q_OBJECT
public:
    // Above this many rows an export is written by a job of its own, with progress.
    static constexpr int BACKGROUND_EXPORT_ROWS = 10000;

    // Adds the toolkit to `view` under `key` (stable across versions: the settings keep the
    // column state under it); a view that has one already keeps it and gets it back.
    static TableToolkit* install(QTableView* view, const QString& key,
                                 const TableToolkitOptions& options = TableToolkitOptions());
    // The toolkit of `view`, nullptr when it has none.
    static TableToolkit* of(const QTableView* view);
    // The toolkit under `root` whose table has the keyboard focus, else the one focused last
    // among those on screen, else the first on screen, else the first; nullptr when none.
    static TableToolkit* preferred_in(const QObject* root);
    ~TableToolkit() override;

    QTableView* view() const { return _view; }
    const QString& key() const { return _key; }
    const TableToolkitOptions& options() const { return _options; }

    // ---- column state ----------------------------------------------------------------------
    // {"columns": {heading: {"position", "width", "hidden"}}, "sort": {"column", "order"}}
    // ("sort" only while the table is sorted).
    nlohmann::ordered_json state() const;
    // Puts back what of `state` still fits the table: unknown headings, values of the wrong
    // type and a sort on a column that no longer exists are left out (those parts keep their
    // defaults); a state that hides every column keeps the first shown.
    void restore(const nlohmann::ordered_json& state);
    // The columns as the table set them up: order, widths, all default columns shown, its sort.
    void reset_columns();
    // The model column under `heading`'s key in the state (headings are made unique), -1 when
    // none.
    int column_of(const QString& heading) const;

    // ---- copy and export -------------------------------------------------------------------
    // The selected rows (shown rows only, in the order shown) as tab-separated lines, the
    // headings first; the visible columns in the order shown. Empty when no row is selected.
    QString selected_rows_text() const;
    // selected_rows_text() to the clipboard; nothing happens when it is empty.
    void copy_selected_rows();
    // The symbol of model row `row` (trimmed, upper-case); empty without a symbol column.
    QString row_symbol(int row) const;
    // The headings and then every shown row in the order shown, every column (the hidden ones
    // too) in the order shown, as the cells' texts.
    std::vector<CsvRow> export_rows() const;
    // Asks for a file, then export_to() it.
    void export_csv();
    // Writes export_rows() to `path`; above BACKGROUND_EXPORT_ROWS the rows are read a slice
    // per turn of the event loop (read again from the start when they change meanwhile) and
    // written by a job of its own, with a progress dialog and Cancel. A failure is shown in a box
    // with the reason; the status bar of the window says what was written.
    void export_to(const QString& path);
    bool exporting() const;
    // The running export's thread, nullptr when none (for the window's close).
    QThread* export_thread() const;
    QString proposed_file_name() const;

    // ---- menus (built at each opening; owned by `parent`) ----------------------------------
    // The context menu of model row `row` (-1 for the space below the rows).
    QMenu* row_menu(int row, QWidget* parent);
    QMenu* header_menu(QWidget* parent);

signals:
    // The column state changed (a move, a resize, a column hidden or shown, a new sort); once per
    // turn of the event loop. Not emitted by restore().
    void state_changed();
    // An export ended: `rows` records were written to `path`, or it failed for `reason`.
    void exported(const QString& path, int rows);
    void export_failed(const QString& path, const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TableToolkit(QTableView* view, const QString& key, const TableToolkitOptions& options);
    struct Collecting;

    struct Column {
        int width = 0;
        bool hidden = false;
    };

    QStringList _headings() const;
    bool _is_fixed(int column) const;
    int _visible_count() const;
    void _set_hidden(int column, bool hidden);
    void _keep_fixed_columns();
    void _apply_order(const std::vector<int>& logical_in_order);
    void _fit_headings();
    void _state_may_have_changed();
    void _emit_if_changed();
    void _show_row_menu(QAbstractItemView* source, const QPoint& at, bool keyboard);
    void _export_failed(const QString& path, const QString& reason);
    void _export_worked(const QString& path, int rows);
    void _watch(QAbstractItemView* view);
    std::vector<int> _columns_as_shown() const;
    CsvRow _headings_row(const std::vector<int>& columns) const;
    CsvRow _cells_row(int row, const std::vector<int>& columns) const;
    void _collect_some();
    void _stop_collecting();

    QTableView* _view;
    QString _key;
    TableToolkitOptions _options;
    int _fixed = 0;
    std::vector<Column> _defaults;
    int _default_sort_column = -1;
    Qt::SortOrder _default_sort_order = Qt::AscendingOrder;
    bool _restoring = false;
    bool _moving = false;
    bool _state_pending = false;
    nlohmann::ordered_json _last_state;
    std::uint64_t _focused_serial = 0;
    JobRunner* _export_job = nullptr;
    QPointer<QProgressDialog> _progress;
    std::unique_ptr<Collecting> _collecting;
};
