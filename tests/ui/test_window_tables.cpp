// The tables of the real window's pages: each has the toolkit under its own key, its menus,
// copy and an export that reads back with the same rows and cells; the column states come back
// from the settings file, are saved as they change and go back to defaults with Reset Layout.

#include "core/app_paths.h"
#include "core/csv.h"
#include "core/json_file.h"
#include "storage/portfolio_store.h"
#include "test_support.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/widgets/table_toolkit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace {

// The tables each page must offer, by the keys their column states are kept under.
const std::map<QString, std::set<QString>> EXPECTED_TABLES = {
    {"DashboardPage", {"scanner.opportunities", "scanner.my_stocks"}},
    {"VolumePricePage", {"volume_price.ranking"}},
    {"WatchlistPage", {"watchlist.stocks", "watchlist.group_calls"}},
    {"PortfolioPage", {"portfolio.holdings", "portfolio.history", "portfolio.recent"}},
    {"IndicatorsPage", {"indicators.scan"}},
    {"AlertsPage", {"alerts.rules", "alerts.history"}},
    {"ReportsPage", {"reports.symbols", "reports.months", "reports.cash"}},
};

// Cells a spreadsheet would misread, a CSV writer must quote, or both.
const QStringList AWKWARD = {"=cmd|' /C calc'!A0", "-1.25", "a, \"b\"", "two\nlines", "--",
                             "Lahore — ₨",         "-x",    ""};

// The tables a page shows, without the frozen overlays that repeat their first columns.
QList<QTableView*> tables_of(QWidget* page) {
    QList<QTableView*> tables;
    for (QTableView* view : page->findChildren<QTableView*>()) {
        if (view->objectName() != QLatin1String("FrozenColumns"))
            tables << view;
    }
    return tables;
}

// A table widget the page left empty gets rows of awkward cells, as a market or a ledger
// would give it.
void fill_if_empty(QTableView* view) {
    auto* table = qobject_cast<QTableWidget*>(view);
    if (table == nullptr || table->rowCount() > 0)
        return;
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->setRowCount(3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            table->setItem(r, c,
                           new QTableWidgetItem(c == 0 ? QStringLiteral("SYM%1").arg(r)
                                                       : AWKWARD[(r + c) % AWKWARD.size()]));
        }
    }
    table->setSortingEnabled(sorting);
}

// What an export of `view` must read back as: the headings and the shown rows, every column
// in the order shown, each cell (headings included) defused.
std::vector<CsvRow> shown_table(const QTableView* view) {
    const QAbstractItemModel* model = view->model();
    const QHeaderView* header = view->horizontalHeader();
    std::vector<CsvRow> rows;
    CsvRow headings;
    for (int visual = 0; visual < header->count(); ++visual) {
        // Headings too: "+DI" would open as a formula.
        headings.push_back(
            defused_csv_cell(model->headerData(header->logicalIndex(visual), Qt::Horizontal)
                                 .toString()
                                 .toStdString()));
    }
    rows.push_back(headings);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (view->isRowHidden(r))
            continue;
        CsvRow row;
        for (int visual = 0; visual < header->count(); ++visual) {
            const QString text =
                model->index(r, header->logicalIndex(visual)).data(Qt::DisplayRole).toString();
            row.push_back(defused_csv_cell(text.toStdString()));
        }
        rows.push_back(row);
    }
    return rows;
}

QString first_difference(const std::vector<CsvRow>& back, const std::vector<CsvRow>& shown) {
    for (std::size_t r = 0; r < std::max(back.size(), shown.size()); ++r) {
        const CsvRow row = r < back.size() ? back[r] : CsvRow{};
        const CsvRow want = r < shown.size() ? shown[r] : CsvRow{};
        if (row == want)
            continue;
        auto joined = [](const CsvRow& cells) {
            QStringList texts;
            for (const std::string& cell : cells)
                texts << QString::fromStdString(cell);
            return texts.join(" | ");
        };
        return QStringLiteral("row %1 read back [%2], shown [%3]")
            .arg(r)
            .arg(joined(row), joined(want));
    }
    return QString();
}

void write_settings(const std::string& json) {
    std::filesystem::create_directories(app_paths().SETTINGS_FILE.parent_path());
    std::ofstream(app_paths().SETTINGS_FILE) << json;
}

QHeaderView* history_header(const MainWindow& window) {
    return window.page<PortfolioPage>()->transactions_table->horizontalHeader();
}

}  // namespace

class TestWindowTables : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        qputenv("VIRELLAN_PORTAL_URL", closed_portal_url().toUtf8());
        ensure_user_folders();
        PortfolioStore ledger(app_paths().PORTFOLIO_DB_FILE);
        ledger.add_trade("HBL", "BUY", 100, 120.5, 20.0, "=HYPERLINK(\"x\")",
                         std::string("2024-05-01T10:00:00"));
        ledger.add_trade("FFC", "BUY", 10, 300.0, 0.0, "-x, a note",
                         std::string("2024-05-02T10:00:00"));
        ledger.add_trade("HBL", "SELL", 40, 122.0, 6.0, "", std::string("2024-05-03T10:00:00"));
        // The trader's own triggers, which the Alerts page opens on.
        nlohmann::ordered_json history = nlohmann::ordered_json::array();
        for (const char* message : {"=HBL crossed 120.00", "-x dropped, fast"}) {
            history.push_back({{"time", "2024-05-03T10:00:00"},
                               {"symbol", "HBL"},
                               {"type", "PRICE"},
                               {"value", ""},
                               {"message", message},
                               {"source", "Stock Alert"}});
        }
        write_json_file(app_paths().ALERT_HISTORY_FILE, history);
    }
    void cleanup() { _root.reset(); }

    void every_table_has_the_toolkit_copy_and_export() {
        MainWindow window;
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* history = window.page<PortfolioPage>()->transactions_table;
        // The history fills when its tab is shown.
        window.page<PortfolioPage>()->tabs->setCurrentIndex(2);
        QVERIFY(wait_until([&] { return history->model()->rowCount() == 3; }));
        QTemporaryDir out;

        for (MarketPage* page : window.pages()) {
            const QString kind = QString::fromUtf8(page->metaObject()->className());
            window.stack()->setCurrentWidget(page);
            std::set<QString> keys;
            for (QTableView* view : tables_of(page)) {
                TableToolkit* toolkit = TableToolkit::of(view);
                QVERIFY2(toolkit != nullptr, qPrintable(kind + " has a table without it"));
                QVERIFY2(keys.insert(toolkit->key()).second, qPrintable(toolkit->key()));
                const QString name = kind + " " + toolkit->key();

                fill_if_empty(view);
                QVERIFY2(view->model()->rowCount() > 0, qPrintable(name));
                std::unique_ptr<QMenu> menu(toolkit->row_menu(0, nullptr));
                QStringList texts;
                for (const QAction* action : menu->actions())
                    texts << action->text();
                QVERIFY2(texts.contains("Copy Row") && texts.contains("Export CSV…"),
                         qPrintable(name));
                QCOMPARE(texts.contains("Copy Symbol"), toolkit->options().symbol_column >= 0);
                std::unique_ptr<QMenu> header_menu(toolkit->header_menu(nullptr));
                QVERIFY2(header_menu->actions().last()->text() == "Reset Columns",
                         qPrintable(name));
                QVERIFY(view->horizontalHeader()->sectionsMovable());

                view->selectRow(0);
                toolkit->copy_selected_rows();
                const QStringList lines = QApplication::clipboard()->text().split('\n');
                QVERIFY2(lines.size() >= 2, qPrintable(name));
                QCOMPARE(lines.front().split('\t').front(),
                         view->model()
                             ->headerData(view->horizontalHeader()->logicalIndex(0), Qt::Horizontal)
                             .toString());

                const QString path = out.filePath(toolkit->key() + ".csv");
                toolkit->export_to(path);
                QVERIFY2(window.statusBar()->currentMessage().startsWith("Exported "),
                         qPrintable(name));
                const std::vector<CsvRow> back = read_csv_file(path.toStdString());
                const std::vector<CsvRow> shown = shown_table(view);
                QVERIFY2(back == shown, qPrintable(name + ": " + first_difference(back, shown)));
            }
            QCOMPARE(keys, EXPECTED_TABLES.at(kind));
        }
        // The holdings tables record a sale from a row, the others a purchase.
        QCOMPARE(window.page<PortfolioPage>()->table->property("trade_side").toString(),
                 QStringLiteral("Sell"));
        QCOMPARE(window.page<DashboardPage>()->my_table->property("trade_side").toString(),
                 QStringLiteral("Sell"));
        QVERIFY(!window.page<DashboardPage>()->table->property("trade_side").isValid());
    }

    void column_states_come_back_are_saved_and_reset() {
        // Note first and Date & Time in its place, fees hidden, sorted by price; the Scanner's
        // entry is not an object and its table keeps its defaults.
        write_settings(R"({"tables": {
            "portfolio.history": {"columns": {"Note": {"position": 0},
                                              "Date & Time": {"position": 7},
                                              "Fees / Tax": {"hidden": true}},
                                  "sort": {"column": "Price", "order": "ascending"}},
            "scanner.opportunities": "garbage"}})");
        {
            MainWindow window;
            QHeaderView* header = history_header(window);
            QCOMPARE(header->logicalIndex(0), 7);
            QCOMPARE(header->logicalIndex(7), 0);
            QVERIFY(header->isSectionHidden(5));
            QCOMPARE(header->sortIndicatorSection(), 4);
            QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
            QCOMPARE(window.page<DashboardPage>()->table->horizontalHeader()->logicalIndex(0), 0);

            // A column hidden now is in the settings at once and in the file after the window.
            header->setSectionHidden(2, true);
            QVERIFY(wait_until([&] {
                nlohmann::ordered_json state = window.settings()->table_state("portfolio.history");
                return state.contains("columns") && state["columns"].contains("Side") &&
                       state["columns"]["Side"].value("hidden", false);
            }));
        }
        {
            MainWindow window;
            QHeaderView* header = history_header(window);
            QVERIFY(header->isSectionHidden(2));
            QVERIFY(header->isSectionHidden(5));
            QCOMPARE(header->logicalIndex(0), 7);

            // Reset Layout: the defaults again, and nothing saved in place of what it forgot.
            window.settings()->reset_layout();
            QVERIFY(!header->isSectionHidden(2));
            QVERIFY(!header->isSectionHidden(5));
            QCOMPARE(header->logicalIndex(0), 0);
            QTest::qWait(50);
            QVERIFY(window.settings()->table_state("portfolio.history").empty());
        }
    }

    void file_menu_exports_the_focused_table_else_the_first() {
        MainWindow window;
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* dashboard = window.page<DashboardPage>();
        window.stack()->setCurrentWidget(dashboard);
        QAction* action = window.action("export_csv");
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("&Export CSV…"));
        // Help ▸ Keyboard Shortcuts names the copy with the others.
        QVERIFY(MainWindow::shortcuts_text().contains("Ctrl+C\tCopy the selected table rows"));

        action->trigger();
        auto* dialog = dashboard->table->findChild<QFileDialog*>("TableExportDialog");
        QVERIFY(dialog != nullptr);
        QVERIFY(QFileInfo(dialog->selectedFiles().value(0))
                    .fileName()
                    .startsWith("Kestrovane_Scanner_Opportunities_"));
        dialog->reject();

        dashboard->my_table->setFocus();
        QVERIFY(wait_until([&] { return dashboard->my_table->hasFocus(); }));
        action->trigger();
        QVERIFY(dashboard->my_table->findChild<QFileDialog*>("TableExportDialog") != nullptr);
    }
};

QTEST_MAIN(TestWindowTables)
#include "test_window_tables.moc"
