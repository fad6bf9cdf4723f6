// The table toolkit on a small table of its own: the row and header menus, the copied text,
// the CSV export read back through core's reader, and the column state.

#include "core/csv.h"
#include "ui/widgets/frozen_columns.h"
#include "ui/widgets/sortable_table_item.h"
#include "ui/widgets/symbol_menu.h"
#include "ui/widgets/table_toolkit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace {

// The order sets the logical column numbers used throughout: Symbol 0, Price 1, Change % 2, Note
// 3. The saved column state uses these texts as its keys.
const QStringList HEADINGS = {"Symbol", "Price", "Change %", "Note"};

// Symbol, price, change and a note; the price sorts as a number.
std::unique_ptr<QTableWidget> make_table(const QList<QStringList>& rows,
                                         const QStringList& headings = HEADINGS) {
    auto table = std::make_unique<QTableWidget>(0, int(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->resize(600, 300);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Both limits matter: a row longer than the headings is cut, and with a fifth heading the
        // four cells of a SAMPLE row leave the last column without items.
        for (int c = 0; c < rows[r].size() && c < headings.size(); ++c)
            table->setItem(r, c, new SortableTableItem(rows[r][c]));
    }
    // Sorting is switched on only after filling. With it on, setting a cell in the sorted column
    // could move the row, and the next cells would land in another one.
    table->setSortingEnabled(true);
    // This sets the row numbers the tests rely on: SAMPLE comes out as FFC 0, HBL 1, PSO 2.
    table->sortByColumn(0, Qt::AscendingOrder);
    return table;
}

// The rows are given out of symbol order, so sorting has something to do. The odd cells have their
// uses: "--" is no number, one note looks like a formula and one holds a tab, which would split a
// copied cell.
const QList<QStringList> SAMPLE = {
    {"HBL", "120.50", "1.25", "steady"},
    {"FFC", "98.10", "-2.40", "=HYPERLINK(\"x\")"},
    {"PSO", "301.00", "--", "tab\there"},
};

// Separators are written as "|", so their places are compared along with the actions.
QStringList menu_texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Reads the rows in their present sorted order. Every cell of the column needs an item, as the
// pointer is not checked.
QStringList column_texts(const QTableWidget& table, int column) {
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r)
        texts << table.item(r, column)->text();
    return texts;
}

// Stands in for the window's provider: it adds two fixed actions and notes the symbol it was asked
// about, so a test can tell which row the toolkit took.
class StubProvider : public SymbolMenuProvider {
public:
    void add_symbol_actions(QMenu& menu, const QString& symbol, QWidget*) override {
        last_symbol = symbol;
        menu.addAction(QStringLiteral("Daily Chart"));
        menu.addAction(QStringLiteral("New Alert…"));
    }
    QString last_symbol;
};

// A message box is a window of its own even when it has a parent, so it is found among the
// top-level widgets. Hidden ones are skipped, as a closed box may not be deleted yet.
QMessageBox* open_box() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
            return box;
    }
    return nullptr;
}

}  // namespace

// Each test builds its own table and installs a toolkit on it. The provider, the clipboard and the
// top-level windows are shared by the whole process, so a test has to clear or set what it relies
// on.
class TestTableToolkit : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // The stub providers are locals of the tests and are gone by now, so the global pointer
        // must not outlive them.
        set_symbol_menu_provider(nullptr);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // deleteLater keeps the pointers in this list valid until the loop is done, even if
            // deleting one widget would take another with it.
            if (qobject_cast<QMessageBox*>(widget) || qobject_cast<QMenu*>(widget))
                widget->deleteLater();
        }
        // No event loop runs between tests, so the deferred deletes are carried out here.
        // Otherwise an old box or menu could be found by the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- menus -------------------------------------------------------------------------

    void row_menu_lists_what_fits_the_table_data() {
        QTest::addColumn<int>("symbol_column");
        QTest::addColumn<bool>("provider");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("symbol table with provider")
            << 0 << true << 1
            << QStringList{"Daily Chart", "New Alert…", "|",    "Copy Symbol", "Copy Row",
                           "Export CSV…", "|",          "Edit", "Delete"};
        QTest::newRow("symbol table, no provider")
            << 0 << false << 1
            << QStringList{"Copy Symbol", "Copy Row", "Export CSV…", "|", "Edit", "Delete"};
        // With symbol column -1 the provider is not asked, although one is set.
        QTest::newRow("table without symbols")
            << -1 << true << 1 << QStringList{"Copy Row", "Export CSV…", "|", "Edit", "Delete"};
        // Row -1 stands for a click below the last row. Everything that needs a row goes, "Edit"
        // and "Delete" included, and only the export of the whole table is left.
        QTest::newRow("below the rows") << 0 << true << -1 << QStringList{"Export CSV…"};
    }
    void row_menu_lists_what_fits_the_table() {
        QFETCH(int, symbol_column);
        QFETCH(bool, provider);
        QFETCH(int, row);
        QFETCH(QStringList, expected);
        // Declared before the table, so it is still alive when the table and its toolkit are
        // destroyed.
        StubProvider stub;
        if (provider)
            set_symbol_menu_provider(&stub);
        auto table = make_table(SAMPLE);
        // Row actions in the view's order; an action without the property stays off the menu.
        for (const char* text : {"Edit", "Not a row action", "Delete"}) {
            auto* action = new QAction(QString::fromUtf8(text), table.get());
            // True for "Edit" and "Delete" and false for the one between them, which must leave no
            // gap or extra separator.
            action->setProperty("row_action", QString::fromUtf8(text) != "Not a row action");
            table->addAction(action);
        }
        TableToolkit* toolkit =
            TableToolkit::install(table.get(), "test.table", TableToolkitOptions(symbol_column));
        // The menu is built without being shown, and the test owns it.
        std::unique_ptr<QMenu> menu(toolkit->row_menu(row, nullptr));
        QCOMPARE(menu_texts(menu.get()), expected);
        // The stub is asked only when there is a provider, a symbol column and a row. Row 1 is HBL
        // after sorting.
        if (provider && row >= 0 && symbol_column >= 0)
            QCOMPARE(stub.last_symbol, table->item(row, 0)->text());
    }

    void right_click_selects_the_row_and_opens_its_menu_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("table") << "table";
        QTest::newRow("frozen columns over it") << "frozen";
        QTest::newRow("menu key on the current row") << "key";
    }
    void right_click_selects_the_row_and_opens_its_menu() {
        QFETCH(QString, where);
        StubProvider stub;
        set_symbol_menu_provider(&stub);
        auto table = make_table(SAMPLE);
        auto* frozen = new FrozenColumns(table.get(), 1);
        TableToolkit::install(table.get(), "test.table", TableToolkitOptions(0));
        table->resize(200, 300);  // narrow: the frozen symbol column shows once scrolled
        table->show();
        QVERIFY(QTest::qWaitForWindowExposed(table.get()));
        // Row 0 is selected first, so the checks below fail unless the click on row 2 replaces the
        // selection.
        table->selectRow(0);
        QAbstractItemView* source = table.get();
        if (where == "frozen") {
            table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
            // The frozen view appears in answer to the scrolling, perhaps only after some events,
            // so the test waits for it.
            QTRY_VERIFY(frozen->view()->isVisible());
            source = frozen->view();
        }
        if (where == "key") {
            // The current cell is in the Price column, so the symbol has to come from the symbol
            // column of that row and not from the cell itself.
            table->setCurrentIndex(table->model()->index(2, 1));
            // Both positions are left at (0, 0). A menu that went by the position would take the
            // first row instead of current row 2.
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
            QApplication::sendEvent(table.get(), &key);
        } else {
            // The cell is measured in the view that gets the click. visualRect gives viewport
            // coordinates, so the event goes to the viewport, and the global point is mapped from
            // there too.
            const QRect cell = source->visualRect(source->model()->index(2, 0));
            QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(),
                                    source->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(source->viewport(), &click);
        }
        // The event has been handled and the menu is still open, so it is shown without blocking.
        // That lets the test find it as the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        // Exactly one row: the click replaces the earlier selection and does not add to it.
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->selectionModel()->selectedRows().front().row(), 2);
        QCOMPARE(stub.last_symbol, table->item(2, 0)->text());
        menu->close();
    }

    void header_menu_hides_and_shows_columns_but_never_the_last() {
        auto table = make_table(SAMPLE);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        std::unique_ptr<QMenu> menu(toolkit->header_menu(nullptr));
        QCOMPARE(menu_texts(menu.get()),
                 (QStringList{"Symbol", "Price", "Change %", "Note", "|", "Reset Columns"}));
        // The actions come in the order of the columns, so at(1) is "Price". Triggering it hides
        // the column.
        menu->actions().at(1)->trigger();
        QVERIFY(table->isColumnHidden(1));
        for (int c : {0, 2})
            table->setColumnHidden(c, true);
        // Check marks and enabled states are set when a menu is built, so each change to the
        // columns needs a new menu before they are read.
        menu.reset(toolkit->header_menu(nullptr));
        QVERIFY(!menu->actions().at(1)->isChecked());
        QVERIFY(menu->actions().at(1)->isEnabled());
        QVERIFY(!menu->actions().at(3)->isEnabled());  // "Note", the only column left
        menu->actions().at(1)->trigger();
        QVERIFY(!table->isColumnHidden(1));
        // Qt reports width 0 for a hidden column, so this shows that the column came back with a
        // usable width.
        QVERIFY(table->columnWidth(1) > 0);

        menu.reset(toolkit->header_menu(nullptr));
        menu->actions().last()->trigger();  // Reset Columns
        for (int c = 0; c < 4; ++c)
            QVERIFY(!table->isColumnHidden(c));
    }

    void frozen_columns_stay_first_and_shown() {
        auto table = make_table(SAMPLE);
        new FrozenColumns(table.get(), 1);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        QHeaderView* header = table->horizontalHeader();
        // Moves Change % from visual place 2 to the front, ahead of the frozen Symbol. Symbol has
        // to return to place 0, which leaves Change % at 1.
        header->moveSection(2, 0);
        QCOMPARE(header->logicalIndex(0), 0);
        QCOMPARE(header->logicalIndex(1), 2);
        std::unique_ptr<QMenu> menu(toolkit->header_menu(nullptr));
        // A frozen column cannot be hidden from the menu, even while other columns are still
        // shown.
        QVERIFY(!menu->actions().at(0)->isEnabled());
    }

    // ---- copy --------------------------------------------------------------------------

    void copies_selected_rows_with_headings_as_shown() {
        auto table = make_table(SAMPLE);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        table->horizontalHeader()->moveSection(2, 0);  // Change % first
        table->setColumnHidden(1, true);               // no Price
        // Sorted by symbol: FFC, HBL, PSO. FFC and PSO selected, HBL (between them) not.
        table->selectionModel()->select(table->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Select without Clear adds row 2 to the selection and keeps row 0.
        table->selectionModel()->select(table->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The columns follow the screen: moved ones in their new place, hidden ones left out. The
        // tab inside PSO's note becomes a space, or the line would gain a column. The formula-like
        // text is copied unchanged, unlike in the CSV export.
        const QString expected = QStringLiteral(
            "Change %\tSymbol\tNote\n"
            "-2.40\tFFC\t=HYPERLINK(\"x\")\n"
            "--\tPSO\ttab here\n");
        QCOMPARE(toolkit->selected_rows_text(), expected);

        table->setFocus();
        // Cleared first, so that text left from before cannot pass for a copy.
        QApplication::clipboard()->clear();
        QTest::keySequence(table.get(), QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // A row hidden by a filter is not copied even when it was selected before.
        table->setRowHidden(2, true);
        QCOMPARE(toolkit->selected_rows_text(),
                 QStringLiteral("Change %\tSymbol\tNote\n-2.40\tFFC\t=HYPERLINK(\"x\")\n"));
        table->clearSelection();
        // Without a selection the text is empty, not a line of headings alone.
        QCOMPARE(toolkit->selected_rows_text(), QString());
    }

    // ---- export ------------------------------------------------------------------------

    void export_reads_back_with_every_column_and_the_rows_as_shown() {
        // Each row tries something that a CSV file can lose or change: commas, quotes, a line
        // break, characters outside ASCII, and cells starting with =, +, - or @.
        const QList<QStringList> awkward = {
            {"AAA", "1,234.50", "-1.25", "say \"hi\""}, {"BBB", "=1+2", "+3", "two\nlines"},
            {"CCC", "@SUM(A1)", "-x", "Lahore — ₨"},    {"DDD", "-5 rank drop", "--", ""},
            {"EEE", "7", "0", "filtered out"},
        };
        auto table = make_table(awkward);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        // Descending order puts EEE in row 0, which is the row hidden below.
        table->sortByColumn(0, Qt::DescendingOrder);
        table->setColumnHidden(3, true);               // hidden, still exported
        table->horizontalHeader()->moveSection(2, 1);  // Change % before Price
        table->setRowHidden(0, true);                  // EEE, filtered out
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        // The spy has to exist before the export starts, because a table this small is done when
        // export_to returns.
        QSignalSpy exported(toolkit, &TableToolkit::exported);
        toolkit->export_to(path);
        QCOMPARE(exported.size(), 1);
        // The second argument counts the exported rows: four of the five, without the heading
        // line.
        QCOMPARE(exported.front().at(1).toInt(), 4);

        // Columns as shown (Change % before Price, the hidden Note too), rows as sorted and
        // filtered, cells a spreadsheet would run as formulas defused.
        const std::vector<CsvRow> expected = {
            {"Symbol", "Change %", "Price", "Note"},    {"DDD", "--", "-5 rank drop", ""},
            {"CCC", "'-x", "'@SUM(A1)", "Lahore — ₨"},  {"BBB", "'+3", "'=1+2", "two\nlines"},
            {"AAA", "-1.25", "1,234.50", "say \"hi\""},
        };
        // Comparing through the reader shows that quotes, commas and line breaks survive. An
        // apostrophe goes before "=1+2", "@SUM(A1)", "+3" and "-x", while "-1.25", "--" and "-5
        // rank drop" stay as they are.
        QCOMPARE(read_csv_file(path.toStdString()), expected);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are checked as well, since the parsed rows do not show the byte order mark
        // or the line ends. The file is opened without text mode, which could translate them.
        const QByteArray bytes = file.readAll();
        // The UTF-8 byte order mark comes first, and each record ends in CR LF.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFSymbol,Change %,Price,Note\r\n"));
        // The line break inside the quoted cell stays a single LF; only the end of the record is
        // CR LF.
        QVERIFY(bytes.contains("\"two\nlines\"\r\n"));
    }

    void export_to_a_folder_that_cannot_be_written_says_why() {
        auto table = make_table(SAMPLE);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        QTemporaryDir dir;
        // A file where the folder should be: no user, root included, can write below it.
        const QString blocker = dir.filePath("not_a_folder");
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.write("x");
        // Closed so that the blocker is a finished file on disk before the export tries to use it
        // as a folder.
        block.close();
        QSignalSpy failed(toolkit, &TableToolkit::export_failed);
        toolkit->export_to(blocker + "/out.csv");
        // The failure too is reported by the time export_to returns, so no wait is needed.
        QCOMPARE(failed.size(), 1);
        QMessageBox* box = open_box();
        QVERIFY(box != nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Export Failed"));
        QVERIFY(box->text().contains(failed.front().at(1).toString()));
        // Needed beside the check above it, because contains() is true for an empty string and a
        // missing reason would pass.
        QVERIFY(!failed.front().at(1).toString().isEmpty());
        // Nothing half-written beside the blocker either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{"not_a_folder"});
    }

    void large_export_reads_in_slices_and_writes_off_the_gui_thread() {
        // Enough rows for several slices of reading between turns of the event loop.
        constexpr int ROWS = 40000;
        QList<QStringList> rows;
        // The number is padded with zeros to five digits, so sorting the symbols as text also
        // keeps them in number order: 37 becomes S00037, and row i holds number i.
        for (int i = 0; i < ROWS; ++i)
            rows << QStringList{QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0')),
                                QString::number(i), "-x", "n"};
        auto table = make_table(rows);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        QTemporaryDir dir;
        const QString path = dir.filePath("big.csv");
        QSignalSpy exported(toolkit, &TableToolkit::exported);
        toolkit->export_to(path);
        // Unlike the small exports, this one is still running when export_to returns.
        QVERIFY(toolkit->exporting());
        QVERIFY(table->findChild<QWidget*>("TableExportProgress") != nullptr);
        QCoreApplication::processEvents();  // one slice read
        // No writer thread yet: one turn of the event loop does not read all the rows, and writing
        // starts only after the reading.
        QVERIFY(toolkit->export_thread() == nullptr);
        // A refresh changes a row already read: the file has the table as it is now.
        table->item(0, 3)->setText("changed");
        // wait() runs the event loop, which the remaining slices need to go on. It returns at the
        // signal or after 20 seconds.
        QVERIFY(exported.wait(20000));
        QCOMPARE(exported.front().at(1).toInt(), ROWS);
        const std::vector<CsvRow> back = read_csv_file(path.toStdString());
        QCOMPARE(int(back.size()), ROWS + 1);
        // back[0] holds the headings, so back[1] is table row 0. Its note was changed after the
        // first slice was read, yet the file has the new text.
        QCOMPARE(back[1], (CsvRow{"S00000", "0", "'-x", "changed"}));
        QCOMPARE(back[ROWS], (CsvRow{"S39999", "39999", "'-x", "n"}));
        // The toolkit may still count as exporting when it sends the signal, so the end is waited
        // for and not checked at once.
        QTRY_VERIFY(!toolkit->exporting());
    }

    // ---- column state ------------------------------------------------------------------

    void column_state_round_trips_and_ignores_removed_columns() {
        // "Old" is a fifth column without cells. It is only here to be in the saved state and
        // missing from the table that gets it back.
        auto before = make_table(SAMPLE, {"Symbol", "Price", "Change %", "Note", "Old"});
        TableToolkit* saved = TableToolkit::install(before.get(), "test.table");
        QSignalSpy changed(saved, &TableToolkit::state_changed);
        QHeaderView* header = before->horizontalHeader();
        // moveSection takes visual places, so the logical column 3 is turned into its present
        // place first.
        header->moveSection(header->visualIndex(3), 0);  // Note first
        before->setColumnWidth(2, 177);
        before->setColumnHidden(1, true);
        before->sortByColumn(1, Qt::DescendingOrder);  // sorted by the hidden Price
        // The signal comes later, through the event loop, and may cover several of the changes
        // above, so one is enough.
        QTRY_VERIFY(changed.size() >= 1);
        const nlohmann::ordered_json state = saved->state();
        // Columns are saved by heading and not by number, which is what lets a table with other
        // columns use the state.
        QCOMPARE(state["sort"]["column"].get<std::string>(), std::string("Price"));

        // The table of a newer version: "Old" is gone, "New" came in at the end.
        auto after = make_table(SAMPLE, {"Symbol", "Price", "Change %", "Note", "New"});
        TableToolkit* restored = TableToolkit::install(after.get(), "test.table");
        QSignalSpy after_changed(restored, &TableToolkit::state_changed);
        restored->restore(state);
        QHeaderView* after_header = after->horizontalHeader();
        // Note is back in front, and Symbol, which was first, now comes second.
        QCOMPARE(after_header->logicalIndex(0), 3);
        QCOMPARE(after_header->logicalIndex(1), 0);
        QCOMPARE(after_header->logicalIndex(4), 4);  // the new column keeps its place
        QCOMPARE(after->columnWidth(2), 177);
        QVERIFY(after->isColumnHidden(1));
        QVERIFY(!after->isColumnHidden(4));
        QCOMPARE(after_header->sortIndicatorSection(), 1);
        QCOMPARE(after_header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Price is hidden but still sorts, and it does so as a number: 301.00, 120.50, 98.10.
        QCOMPARE(column_texts(*after, 0), (QStringList{"PSO", "HBL", "FFC"}));
        // A change is reported through the event loop, so the count of zero means something only
        // after the events have run.
        QCoreApplication::processEvents();
        QCOMPARE(after_changed.size(), 0);  // a restore is not a change to save

        // Reset brings back the order, the hidden column and the sort by Symbol that the table had
        // when the toolkit was installed, not the restored state.
        restored->reset_columns();
        QCOMPARE(after_header->logicalIndex(0), 0);
        QVERIFY(!after->isColumnHidden(1));
        QCOMPARE(after_header->sortIndicatorSection(), 0);
        // Unlike a restore, a reset is a change to save. It is reported once, however many columns
        // it touched.
        QTRY_COMPARE(after_changed.size(), 1);
    }

    void a_stretched_last_column_does_not_change_the_state() {
        auto table = make_table(SAMPLE);
        // Set before the toolkit is installed, so the toolkit finds the last column stretched from
        // the start.
        table->horizontalHeader()->setStretchLastSection(true);
        table->show();
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        QSignalSpy changed(toolkit, &TableToolkit::state_changed);
        // A wider window widens only the stretched "Note": nothing for the settings to save.
        table->resize(table->width() + 150, table->height());
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);
        // The width of a stretched column follows from the window, so it is left out of the state.
        // A saved value would only repeat the size the window had.
        QVERIFY(!toolkit->state()["columns"]["Note"].contains("width"));
        // A width set on an ordinary column is still reported, so the silence above is not just a
        // missing signal.
        table->setColumnWidth(1, 140);
        QTRY_COMPARE(changed.size(), 1);
    }

    // Each row is valid JSON with something wrong in its shape or values. The other columns give
    // what should be left after the restore: the first logical column, the sort column and whether
    // Price is hidden.
    void bad_state_gives_defaults_for_what_cannot_be_used_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("first_column");
        QTest::addColumn<int>("sort_column");
        QTest::addColumn<bool>("price_hidden");
        QTest::newRow("not an object") << QByteArray("[1,2]") << 0 << 0 << false;
        QTest::newRow("columns not an object")
            << QByteArray(R"({"columns": [1]})") << 0 << 0 << false;
        // The names are right but the values have the wrong type: text for numbers, a number for a
        // flag and for the sort column. All of them are dropped and the defaults stay.
        QTest::newRow("wrong types")
            << QByteArray(R"({"columns": {"Price": {"position": "0", "width": "wide",
                             "hidden": 1}}, "sort": {"column": 2, "order": "up"}})")
            << 0 << 0 << false;
        QTest::newRow("sort on a missing column")
            << QByteArray(R"({"sort": {"column": "Gone", "order": "descending"}})") << 0 << 0
            << false;
        // Each part is judged on its own: the unknown column is skipped, and the sort by Price is
        // still used.
        QTest::newRow("unknown column, good sort")
            << QByteArray(R"({"columns": {"Gone": {"position": 0, "hidden": true}},
                             "sort": {"column": "Price", "order": "ascending"}})")
            << 0 << 1 << false;
        // Symbol goes to place 3, so Price, logical column 1, comes first. The width of 1e12 is
        // ignored, which the width check in the test confirms.
        QTest::newRow("absurd width, good place")
            << QByteArray(R"({"columns": {"Price": {"position": -1, "width": 1e12},
                             "Symbol": {"position": 3}}})")
            << 1 << 0 << false;
        // Price is hidden as asked, but the state cannot be followed in full, since one column has
        // to stay visible.
        QTest::newRow("every column hidden")
            << QByteArray(R"({"columns": {"Symbol": {"hidden": true}, "Price": {"hidden": true},
                             "Change %": {"hidden": true}, "Note": {"hidden": true}}})")
            << 0 << 0 << true;
    }
    void bad_state_gives_defaults_for_what_cannot_be_used() {
        QFETCH(QByteArray, json);
        QFETCH(int, first_column);
        QFETCH(int, sort_column);
        QFETCH(bool, price_hidden);
        auto table = make_table(SAMPLE);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        // Taken before the restore, as the width that Price must keep when the saved one cannot be
        // used.
        const int price_width = table->columnWidth(1);
        QSignalSpy changed(toolkit, &TableToolkit::state_changed);
        toolkit->restore(nlohmann::ordered_json::parse(json.toStdString()));
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);  // what was restored is not a change to save
        QHeaderView* header = table->horizontalHeader();
        QCOMPARE(header->logicalIndex(0), first_column);
        QCOMPARE(header->sortIndicatorSection(), sort_column);
        QCOMPARE(table->isColumnHidden(1), price_hidden);
        // A hidden column reports width 0, so the widths are compared only while Price is shown.
        if (!price_hidden)
            QCOMPARE(table->columnWidth(1), price_width);
        // Holds for each data row; the state that hides every column is the one that puts it to
        // the test.
        QVERIFY(header->count() - header->hiddenSectionCount() >= 1);
    }

    void hiding_the_sort_column_keeps_the_sort() {
        auto table = make_table(SAMPLE);
        TableToolkit* toolkit = TableToolkit::install(table.get(), "test.table");
        table->sortByColumn(1, Qt::DescendingOrder);  // by price: PSO, HBL, FFC
        std::unique_ptr<QMenu> menu(toolkit->header_menu(nullptr));
        menu->actions().at(1)->trigger();  // hide Price
        QVERIFY(table->isColumnHidden(1));
        // Hiding the column leaves the sort indicator on it, so the table remains sorted by Price.
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 1);
        // A refill, as the pages do on every refresh, sorts by the hidden column again.
        table->setSortingEnabled(false);
        // Sorting is off here, so PSO stays in row 0 for this line and the next. With it on, the
        // new price could move the row, and the next line would change another symbol.
        table->item(0, 1)->setText("1.00");  // PSO drops to the bottom
        static_cast<SortableTableItem*>(table->item(0, 1))->set_sort_value(QVariant());
        // Switching sorting back on sorts at once by the column of the indicator, hidden or not.
        // HBL with 120.50 and FFC with 98.10 move up, and PSO comes last.
        table->setSortingEnabled(true);
        QCOMPARE(column_texts(*table, 0), (QStringList{"HBL", "FFC", "PSO"}));
        // The state to be saved names the hidden column too, so the sort is there again after a
        // restart.
        QCOMPARE(toolkit->state()["sort"]["column"].get<std::string>(), std::string("Price"));
    }
};

QTEST_MAIN(TestTableToolkit)
#include "test_table_toolkit.moc"
