// The window as the trader left it, through real windows over one data folder: what a restart
// brings back, what a damaged or hand-edited settings file costs, and "View ▸ Reset Layout".
// Two offscreen screens side by side, so a place on the second one and a place on a screen that
// is gone can both be tried.

#include "core/app_paths.h"
#include "core/json_file.h"
#include "test_support.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/pages/alerts_page.h"
#include "ui/pages/dashboard_page.h"
#include "ui/pages/indicators_page.h"
#include "ui/pages/portfolio_page.h"
#include "ui/pages/reports_page.h"
#include "ui/pages/volume_price_page.h"
#include "ui/pages/watchlist_page.h"
#include "ui/theme.h"
#include "ui/widgets/side_panels.h"
#include "ui/window_placement.h"
#include "workers/coalescing_file_writer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// The second offscreen screen (see main()).
const QRect kSecondScreen(1920, 0, 1366, 768);

// Finds files beside the given one whose names begin with its full name plus ".damaged-". The
// tests count the result, so an empty list means nothing has been set aside.
std::vector<fs::path> damaged_copies(const fs::path& file) {
    std::vector<fs::path> found;
    // A data folder that does not exist yet counts as no copies; directory_iterator would throw on
    // a missing folder.
    if (!fs::exists(file.parent_path()))
        return found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // rfind with a start position of 0 can match at index 0 only, so this is a starts-with
        // test: for "a.json", "a.json.damaged-1" counts and "old-a.json.damaged-1" does not.
        if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

// Reads the file from disk afresh at each call, so a test sees what was written and not what a
// window holds in memory. Without a readable file the result is a null value: contains() on it is
// false, but value() throws and so fails the test.
ordered_json settings_file() {
    return read_json_file(app_paths().SETTINGS_FILE).value_or(ordered_json());
}

// Where a window goes when nothing usable is saved.
QRect first_place() {
    // A bare widget goes through place_window_initially() and its position and size are read back,
    // so the expected place follows the screens set up in main() and needs no fixed numbers here.
    // It is never shown. The tests build their own rectangle from pos() and size() too, so both
    // sides are measured alike.
    QWidget probe;
    probe.setMinimumSize(1050, 680);
    place_window_initially(probe);
    return QRect(probe.pos(), probe.size());
}

// QVERIFY returns from the function it stands in, so a window that is not exposed in time marks
// the test as failed, yet the caller carries on after this call.
void show_and_settle(MainWindow& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);  // the place is saved a moment after the last move
}

// A click may leave a write still queued. Waiting for the writer to go idle before settings_file()
// or damaged_copies() is called keeps the test from reading the file too early.
void wait_for_saves(MainWindow& window) {
    window.settings()->writer().wait_until_idle();
}
}  // namespace

// The restart tests build the first window in an inner block, so it is destroyed before the second
// one is built over the same data folder. State can then pass between them through that folder,
// and through the application object where the two share it.
class TestRememberedLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row starts
    // with the settings file of another.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        // Set before a test builds its window, so that the address is already in place when the
        // window is constructed.
        qputenv("VIRELLAN_PORTAL_URL", closed_portal_url().toUtf8());
    }
    void cleanup() {
        // The style sheet belongs to the application and outlives the window that set it; without
        // this a theme chosen in one test would still be applied in the next.
        qApp->setStyleSheet(QString());
        // Windows are local to the test functions and are gone by now, so the folder is not taken
        // away under an open one.
        _root.reset();
    }

    // Everything the trader set comes back in a second window on the same data folder.
    void a_restart_brings_back_how_the_window_was_left() {
        // These hold the sizes the splitters report after setSizes(), not the ones asked for: a
        // splitter shares out the room it really has, so {900, 420} may come back as other
        // numbers.
        QList<int> alerts_sizes;
        QList<int> body_sizes;
        {
            MainWindow first;
            // Stops the periodic refresh so that it does not fire during the waits below.
            first.session()->refresh_timer()->stop();
            show_and_settle(first);
            first.theme_selector()->setCurrentText("Signature Light");
            first.resize(1240, 720);
            // The window starts at x 1980 and ends at 1980 + 1240 = 3220, short of the screen's
            // end at 3286; its bottom is 30 + 720 = 750 of 768. It fits entirely, so the same
            // numbers can be expected after the restart.
            first.move(kSecondScreen.x() + 60, 30);
            QTest::qWait(50);

            auto* dashboard = first.page<DashboardPage>();
            QSplitter* body = dashboard->body_splitter();
            body->setSizes({900, 420});
            // setSizes() does not emit splitterMoved, which a drag by hand does, so the test emits
            // it to stand for the trader's drag.
            emit body->splitterMoved(900, 1);
            body_sizes = body->sizes();
            // The second window must turn this choice into a refresh interval of 60000 ms as well
            // as show its text.
            dashboard->interval_combo()->setCurrentIndex(2);  // 1 Minute
            dashboard->pause_button()->click();

            auto* volume_price = first.page<VolumePricePage>();
            volume_price->volume_choice()->setCurrentText("5 Million+");
            volume_price->change_field()->setValue(1.25);
            volume_price->band_choice()->setCurrentText("Closing Momentum");
            volume_price->search_field()->setText("HBL");  // a look-up, not kept
            first.page<IndicatorsPage>()->filter_box()->setCurrentIndex(2);
            auto* alerts = first.page<AlertsPage>();
            alerts->type_box->setCurrentText("Scanner Events");
            alerts->period_box->setCurrentIndex(2);
            alerts->search_input->setText("OGDC");
            first.page_buttons()->button(5)->click();  // a divider is dragged where it shows
            QTest::qWait(50);
            alerts->splitter->setSizes({400, 300});
            emit alerts->splitter->splitterMoved(400, 1);
            alerts_sizes = alerts->splitter->sizes();
            // The last page opened is the one expected after the restart. The pages changed below
            // are reached through page<>() without being opened, so button 1 stays the current
            // one.
            first.page_buttons()->button(1)->click();  // Volume + Price
            auto* portfolio = first.page<PortfolioPage>();
            portfolio->tabs->setCurrentIndex(2);
            portfolio->side_filter->setCurrentText("SELL Only");
            portfolio->performance_view->setCurrentIndex(2);
            first.page<ReportsPage>()->period_choice()->setCurrentText("This Month");
            first.page<ReportsPage>()->tabs()->setCurrentIndex(1);
            first.page<WatchlistPage>()->tabs->setCurrentIndex(1);
            // Gives saves that are delayed after a change time to happen before the window closes.
            QTest::qWait(200);
            first.close();
        }
        // Read after the first window is gone and before the second exists, so the theme found
        // here was written by the first.
        const ordered_json file = settings_file();
        QCOMPARE(file.value("theme", ""), std::string("Signature Light"));

        MainWindow second;
        second.session()->refresh_timer()->stop();
        QCOMPARE(second.theme_name(), QStringLiteral("Signature Light"));
        QCOMPARE(second.theme_selector()->currentText(), QStringLiteral("Signature Light"));
        // Compares the whole sheet, since the selector could show the right name while another
        // theme was applied.
        QCOMPARE(qApp->styleSheet(), stylesheet(*THEMES.find("Signature Light")));
        // The page shown and the button marked are separate states, and both must follow the
        // restored page.
        QCOMPARE(second.stack()->currentIndex(), 1);
        QCOMPARE(second.page_buttons()->checkedId(), 1);
        QCOMPARE(second.session()->refresh_interval(), 60000);
        QVERIFY(!second.session()->refresh_timer()->isActive());
        auto* dashboard = second.page<DashboardPage>();
        QCOMPARE(dashboard->interval_combo()->currentText(), QStringLiteral("1 Minute"));
        QVERIFY(dashboard->paused());
        QCOMPARE(dashboard->pause_button()->text(), QStringLiteral("▶ Resume Auto Refresh"));

        auto* volume_price = second.page<VolumePricePage>();
        QCOMPARE(volume_price->volume_choice()->currentText(), QStringLiteral("5 Million+"));
        QCOMPARE(volume_price->change_field()->value(), 1.25);
        QCOMPARE(volume_price->band_choice()->currentText(), QStringLiteral("Closing Momentum"));
        QVERIFY(volume_price->search_field()->text().isEmpty());
        QCOMPARE(second.page<IndicatorsPage>()->filter_box()->currentIndex(), 2);
        auto* alerts = second.page<AlertsPage>();
        QCOMPARE(alerts->type_box->currentText(), QStringLiteral("Scanner Events"));
        QCOMPARE(alerts->period_box->currentIndex(), 2);
        QCOMPARE(alerts->search_input->text(), QStringLiteral("OGDC"));
        auto* portfolio = second.page<PortfolioPage>();
        QCOMPARE(portfolio->tabs->currentIndex(), 2);
        QCOMPARE(portfolio->side_filter->currentText(), QStringLiteral("SELL Only"));
        QCOMPARE(portfolio->performance_view->currentIndex(), 2);
        QCOMPARE(second.page<ReportsPage>()->period_choice()->currentText(),
                 QStringLiteral("This Month"));
        QCOMPARE(second.page<ReportsPage>()->tabs()->currentIndex(), 1);
        QCOMPARE(second.page<WatchlistPage>()->tabs->currentIndex(), 1);

        // The checks above hold on a window that has not been shown. Position, size and splitter
        // sizes are checked from here on, once the window is laid out on a screen.
        show_and_settle(second);
        QCOMPARE(second.size(), QSize(1240, 720));
        QCOMPARE(second.pos(), QPoint(kSecondScreen.x() + 60, 30));
        // Alerts is opened before its splitter is measured, and the Scanner page before its own,
        // because the sizes recorded in the first window were also taken with the page in view.
        second.page_buttons()->button(5)->click();
        QTest::qWait(50);
        QCOMPARE(alerts->splitter->sizes(), alerts_sizes);
        second.page_buttons()->button(0)->click();
        QTest::qWait(50);
        QCOMPARE(dashboard->body_splitter()->sizes(), body_sizes);
    }

    // The tables' sort and widths are the table toolkit's state, restored by the window.
    void a_restart_brings_back_the_tables_sorts_and_widths() {
        {
            // This window is neither shown nor closed with close(), so the header state has to be
            // saved without a close event.
            MainWindow first;
            first.session()->refresh_timer()->stop();
            QHeaderView* header = first.page<VolumePricePage>()->table->horizontalHeader();
            // Column 4 ascending here and column 6 descending below differ in both section and
            // order, so one table's state given to the other would be noticed.
            header->setSortIndicator(4, Qt::AscendingOrder);
            header->resizeSection(2, 173);
            QHeaderView* holdings = first.page<PortfolioPage>()->table->horizontalHeader();
            holdings->setSortIndicator(6, Qt::DescendingOrder);
            holdings->resizeSection(0, 131);
            QTest::qWait(100);
        }
        MainWindow second;
        second.session()->refresh_timer()->stop();
        QHeaderView* header = second.page<VolumePricePage>()->table->horizontalHeader();
        QCOMPARE(header->sortIndicatorSection(), 4);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(header->sectionSize(2), 173);
        QHeaderView* holdings = second.page<PortfolioPage>()->table->horizontalHeader();
        QCOMPARE(holdings->sortIndicatorSection(), 6);
        QCOMPARE(holdings->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(holdings->sectionSize(0), 131);
    }

    void a_maximised_window_comes_back_maximised_and_keeps_its_normal_place() {
        {
            MainWindow first;
            first.session()->refresh_timer()->stop();
            show_and_settle(first);
            first.resize(1100, 700);
            first.move(40, 50);
            // The normal place gets time to be saved before the window is maximised, so that the
            // file holds 40, 50, 1100 and 700 to be kept.
            QTest::qWait(200);
            first.showMaximized();
            // The change of window state may arrive after showMaximized() returns, so it is waited
            // for.
            QVERIFY(wait_until([&] { return first.isMaximized(); }));
            QTest::qWait(200);
            first.close();
        }
        QCOMPARE(settings_file().value("window_state", ""), std::string("maximized"));
        MainWindow second;
        second.session()->refresh_timer()->stop();
        show_and_settle(second);
        QVERIFY(second.isMaximized());
        // The place it had before is still the one it goes back to, on screen and on file.
        QCOMPARE(second.normalGeometry().size(), QSize(1100, 700));
        // Read after the second window has been shown maximised, which proves that the large size
        // did not replace the normal one on file. Objects of this JSON type compare in key order,
        // so x, y, width and height must also be stored in this sequence.
        QCOMPARE(settings_file()["window_geometry"],
                 ordered_json({{"x", 40}, {"y", 50}, {"width", 1100}, {"height", 700}}));
    }

    // A settings file edited by hand, written by another version or damaged: what cannot be
    // used gives its default, the rest is kept, nothing crashes.
    void bad_settings_cost_only_what_cannot_be_used_data() {
        // Each row gives the raw bytes of the file and then what the window must make of them. The
        // values in a row must follow the order of these columns, and the names must match the
        // QFETCH calls in the test.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("band");
        QTest::addColumn<double>("min_change");
        QTest::addColumn<QRect>("place");  // null: the first place
        // True where the next save must set the old file aside as a copy.
        QTest::addColumn<bool>("damaged");

        // A default QRect is null, which the test reads as "expect first_place()". The place is
        // worked out there and not stored in the row.
        const QRect first;
        // The band is the one usable value among the expected ones, and it must survive although
        // min_volume and min_change beside it have wrong types. The file is sound JSON, so no copy
        // is set aside.
        QTest::newRow("wrong types")
            << QByteArray(
                   R"({"theme": 5, "window_geometry": "wide", )"
                   R"("window_state": true, "open_page": ["Alerts"], "refresh_interval_ms": "fast", )"
                   R"("auto_refresh_paused": "yes", "splitters": 7, "scanner_split": 12, )"
                   R"("page_filters": {"volume_price": {"min_volume": 3, "min_change": "a lot", )"
                   R"("band": "Closing Momentum"}, "alerts": []}, "desktop_notices": false} )")
            << "Graphite Pro" << 0 << 30000 << false << "Closing Momentum" << 0.5 << first << false;
        // Known values are used from among unknown ones: Reports is page 6 and min_change is 2.5,
        // while the missing band gives "All Sessions".
        QTest::newRow("unknown keys kept")
            << QByteArray(
                   R"({"theme": "Signature Light", )"
                   R"("from_a_newer_version": {"a": [1, 2, 3]}, "open_page": "Reports", )"
                   R"("page_filters": {"volume_price": {"min_change": 2.5, "sparkle": true}, )"
                   R"("a_new_page": {"x": 1}}} )")
            << "Signature Light" << 6 << 30000 << false << "All Sessions" << 2.5 << first << false;
        // The types are right but the values are not. A min_change of 500 gives the default 0.5
        // and is not cut down to the field's maximum, and an x of 1e300 fits no integer
        // coordinate.
        QTest::newRow("out of range")
            << QByteArray(
                   R"({"theme": "No Such Theme", )"
                   R"("open_page": "No Such Page", "refresh_interval_ms": 5, )"
                   R"("window_geometry": {"x": 1e300, "y": 0, "width": 0, "height": -4}, )"
                   R"("page_filters": {"volume_price": {"min_change": 500, "band": "Removed Band", )"
                   R"("min_volume": "Removed Choice"}}} )")
            << "Graphite Pro" << 0 << 30000 << false << "All Sessions" << 0.5 << first << false;
        // 45000 is a plausible number that still falls back to 30000, not to a neighbouring
        // choice, while the pause and the page beside it are used.
        QTest::newRow("an interval not offered")
            << QByteArray(R"({"refresh_interval_ms": 45000, )"
                          R"("auto_refresh_paused": true, "open_page": "Indicators"} )")
            << "Graphite Pro" << 4 << 30000 << true << "All Sessions" << 0.5 << first << false;
        // The saved window would span x from -9000 to -7800, and the screens begin at 0, so no
        // part of it would be visible. The theme in the same file is still used.
        QTest::newRow("geometry off every screen")
            << QByteArray(R"({"window_geometry": {"x": -9000, "y": 4000, "width": 1200, )"
                          R"("height": 760}, "theme": "Midnight Terminal"} )")
            << "Midnight Terminal" << 0 << 30000 << false << "All Sessions" << 0.5 << first
            << false;
        // 2900 + 1200 = 4100 passes the right end at 3286, and 300 + 760 = 1060 passes the bottom
        // at 768. The window is pushed back without shrinking to x = 3285 - 1200 + 1 = 2086 and y
        // = 767 - 760 + 1 = 8; right() and bottom() name the last pixel inside, hence the + 1.
        QTest::newRow("geometry half on the second screen")
            << QByteArray(R"({"window_geometry": {"x": 2900, "y": 300, "width": 1200, )"
                          R"("height": 760}} )")
            << "Graphite Pro" << 0 << 30000 << false << "All Sessions" << 0.5
            << QRect(kSecondScreen.right() - 1200 + 1, kSecondScreen.bottom() - 760 + 1, 1200, 760)
            << false;
        // This parses as JSON, but a list at the top level holds no settings, so it counts as
        // damaged.
        QTest::newRow("not an object")
            << QByteArray(R"(["theme", "Signature Light"])") << "Graphite Pro" << 0 << 30000
            << false << "All Sessions" << 0.5 << first << true;
        // The theme stands readable before the break, yet nothing is taken from a file that does
        // not parse as a whole.
        QTest::newRow("junk") << QByteArray("{\"theme\": \"Signature Light\", {{{")
                              << "Graphite Pro" << 0 << 30000 << false << "All Sessions" << 0.5
                              << first << true;
        // 10 << 20 is 10,485,760 bytes. The generator has a fixed seed, so each run gets the same
        // noise and a failure can be repeated.
        QByteArray noise(10 << 20, '\0');
        std::mt19937 random(7);
        for (char& byte : noise)
            byte = char(random() & 0xff);
        QTest::newRow("10 MB of junk") << noise << "Graphite Pro" << 0 << 30000 << false
                                       << "All Sessions" << 0.5 << first << true;
        // Valid JSON of that size: the values the program knows are used, the rest kept.
        QByteArray big = "{\"theme\": \"Signature Light\", \"notes\": \"";
        // One string value of 10,485,760 characters: size alone must not make a file damaged, and
        // the long value must still be there after the next save.
        big.append(QByteArray(10 << 20, 'x'));
        big.append("\"}");
        QTest::newRow("10 MB of valid JSON") << big << "Signature Light" << 0 << 30000 << false
                                             << "All Sessions" << 0.5 << first << false;
    }

    void bad_settings_cost_only_what_cannot_be_used() {
        QFETCH(QByteArray, content);
        QFETCH(QString, theme);
        QFETCH(int, page);
        QFETCH(int, interval);
        QFETCH(bool, paused);
        QFETCH(QString, band);
        QFETCH(double, min_change);
        QFETCH(QRect, place);
        QFETCH(bool, damaged);
        const fs::path file = app_paths().SETTINGS_FILE;
        // Written before the window is built, so the window starts from these bytes.
        write_file_bytes(file, content.toStdString());
        // Stays null when the content does not parse, and is a list in the "not an object" row;
        // the comparison at the end is then skipped.
        const ordered_json before = read_json_file(file).value_or(ordered_json());

        MainWindow window;
        window.session()->refresh_timer()->stop();
        QCOMPARE(window.theme_name(), theme);
        QCOMPARE(window.stack()->currentIndex(), page);
        QCOMPARE(window.session()->refresh_interval(), interval);
        QCOMPARE(window.page<DashboardPage>()->paused(), paused);
        QCOMPARE(window.session()->refresh_timer()->isActive(), false);
        auto* volume_price = window.page<VolumePricePage>();
        QCOMPARE(volume_price->band_choice()->currentText(), band);
        QCOMPARE(volume_price->change_field()->value(), min_change);
        // The window has not been shown yet, so its place must already be set when the constructor
        // returns.
        QCOMPARE(QRect(window.pos(), window.size()), place.isNull() ? first_place() : place);
        QVERIFY(damaged_copies(file).empty());  // nothing is written at start

        // The next save keeps a damaged file aside first, and keeps what it did not use.
        window.page_buttons()->button(5)->click();
        wait_for_saves(window);
        // The click on Alerts has caused a save by now. A damaged file must leave exactly one
        // copy, and a usable one none.
        QCOMPARE(damaged_copies(file).size(), std::size_t(damaged ? 1 : 0));
        const ordered_json after = settings_file();
        QCOMPARE(after.value("open_page", ""), std::string("Alerts"));
        if (!damaged && before.is_object()) {
            // Top-level values must come through the save unchanged even where the window could
            // not use them: a theme of 5 is still 5 on file. open_page has just become "Alerts"
            // and page_filters is not compared.
            for (const auto& [key, value] : before.items()) {
                if (key != "open_page" && key != "page_filters")
                    QVERIFY2(after.contains(key) && after[key] == value, key.c_str());
            }
        }
    }

    void reset_layout_puts_the_defaults_back() {
        // Taken before the changes below, and compared with the window's place after the reset.
        const QRect default_place = first_place();
        {
            MainWindow first;
            first.session()->refresh_timer()->stop();
            show_and_settle(first);
            first.theme_selector()->setCurrentText("Midnight Terminal");
            first.page<DashboardPage>()->interval_combo()->setCurrentIndex(0);
            first.resize(1300, 740);
            // x is 1930, so the window ends at 1930 + 1300 = 3230 across and 10 + 740 = 750 down,
            // inside the second screen, and can come back at exactly this point.
            first.move(kSecondScreen.x() + 10, 10);
            first.page_buttons()->button(3)->click();
            first.page<VolumePricePage>()->band_choice()->setCurrentIndex(3);
            first.page<AlertsPage>()->period_box->setCurrentIndex(1);
            first.page<PortfolioPage>()->side_filter->setCurrentIndex(1);
            first.page_buttons()->button(5)->click();
            QTest::qWait(50);
            first.page<AlertsPage>()->splitter->setSizes({500, 200});
            emit first.page<AlertsPage>()->splitter->splitterMoved(500, 1);
            // Alerts was opened to move its divider; going back to page 3 makes that the page the
            // next window opens on.
            first.page_buttons()->button(3)->click();
            QTest::qWait(200);
            first.close();
        }
        // Edited between the two windows, when neither can overwrite it. The table entry gives the
        // reset something to remove, and the unknown key something it must leave.
        ordered_json file = settings_file();
        file["tables"] = {{"volume_price.ranking", {{"sort", "KV Score"}}}};
        file["kept_by_a_newer_version"] = 1;
        write_json_file(app_paths().SETTINGS_FILE, file);

        MainWindow window;
        window.session()->refresh_timer()->stop();
        show_and_settle(window);
        // Shows that the saved layout was really in use before the reset; otherwise the checks for
        // defaults below could pass without the reset doing anything.
        QCOMPARE(window.stack()->currentIndex(), 3);
        QCOMPARE(window.pos(), QPoint(kSecondScreen.x() + 10, 10));
        // The spy must exist before the action is triggered, as it counts only signals emitted
        // after its creation.
        QSignalSpy reset(window.settings(), &AppSettings::layout_reset);
        QAction* action = window.action("reset_layout");
        QVERIFY(action != nullptr);
        QCOMPARE(action->text(), QStringLiteral("Reset &Layout"));
        action->trigger();
        QCOMPARE(reset.count(), 1);
        // Forgotten at once, before the window's new place is saved again.
        wait_for_saves(window);
        // Do not put a qWait before this read: the window has just moved, and its delayed save
        // would write a window_geometry again.
        const ordered_json after = settings_file();
        for (const char* key : {"window_geometry", "window_state", "open_page", "page_filters",
                                "splitters", "tables", "scanner_split"})
            QVERIFY2(!after.contains(key), key);
        QCOMPARE(after.value("theme", ""), std::string("Midnight Terminal"));
        // Interval choice 0, set in the first window, is 10000 ms. It differs from the default
        // 30000, so a reset that also cleared it would be noticed.
        QCOMPARE(after.value("refresh_interval_ms", 0), 10000);
        QCOMPARE(after.value("kept_by_a_newer_version", 0), 1);

        QCOMPARE(window.stack()->currentIndex(), 0);
        QCOMPARE(QRect(window.pos(), window.size()), default_place);
        QCOMPARE(window.page<VolumePricePage>()->band_choice()->currentIndex(), 0);
        QCOMPARE(window.page<VolumePricePage>()->volume_choice()->currentText(),
                 QStringLiteral("1 Million+"));
        QCOMPARE(window.page<AlertsPage>()->period_box->currentIndex(), 0);
        QCOMPARE(window.page<PortfolioPage>()->side_filter->currentIndex(), 0);
        window.page_buttons()->button(5)->click();
        QTest::qWait(50);
        // The divider was left at 500 to 200, with the upper part larger. The default is the
        // reverse, so comparing the two parts is enough and no exact heights are needed.
        const QList<int> divided = window.page<AlertsPage>()->splitter->sizes();
        QVERIFY2(divided.value(0) < divided.value(1), "the rules above a larger history");
        // The theme and the refresh period are not layout.
        QCOMPARE(window.theme_name(), QStringLiteral("Midnight Terminal"));
        QCOMPARE(window.session()->refresh_interval(), 10000);
    }
};

// Two screens side by side, each larger than the window's minimum, so the window's own guard
// against leaving the screen does not shrink it.
int main(int argc, char** argv) {
    // The process id in the name keeps test programs running at the same time from sharing one
    // file.
    const QString config = QDir::temp().filePath(QStringLiteral("virellan_remember_screens_%1.json")
                                                     .arg(QCoreApplication::applicationPid()));
    QFile file(config);
    // No test can run without the screen description, so the program ends with a non-zero code.
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    // The second entry must agree with kSecondScreen, x 1920 and 1366 by 768, since the expected
    // places are worked out from that constant. A dpr of 1 keeps window coordinates equal to these
    // pixels.
    file.write(R"({"screens":[{"name":"main","x":0,"y":0,"width":1920,"height":1200,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
               R"({"name":"laptop","x":1920,"y":0,"width":1366,"height":768,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    // Closing flushes the text to disk before the platform plugin reads it.
    file.close();
    // The platform is chosen in the QApplication constructor, so the variable has to be set before
    // that line.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    TestRememberedLayout test;
    // The result is kept so that the screen file can be removed before returning; it is non-zero
    // when a test failed.
    const int result = QTest::qExec(&test, argc, argv);
    QFile::remove(config);
    return result;
}

#include "test_remembered_layout.moc"
