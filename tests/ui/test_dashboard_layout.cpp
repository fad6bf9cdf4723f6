// The Scanner in the real window from the minimum size up: whole navigation labels and brand
// texts, a top row whose parts never overlap, the table's rows on a laptop screen, and the
// divider above the table keeping the user's position.

#include "core/clock.h"
#include "test_dashboard_frames.h"
#include "test_support.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"
#include "ui/theme.h"
#include "ui/widgets/notification_feed.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>

namespace {

const QStringList kThemes = {"Graphite Pro", "Midnight Terminal", "Signature Light"};

// A window with a full market on screen at `size`, after the first (failing) read of the closed
// portal has come and gone, so the texts are those of a running scanner.
struct ShownWindow {
    MainWindow window;

    explicit ShownWindow(QSize size, const QString& theme = DEFAULT_THEME_NAME,
                         const std::function<void(MainWindow&)>& before_show = {}) {
        window.session()->refresh_timer()->stop();
        if (before_show)
            before_show(window);
        window.resize(size);
        window.show();
        wait_until([&] {
            return window.connection_label()->text() != "● Connecting" &&
                   !window.session()->refresh_busy();
        });
        window.session()->_market_loaded(dashboard_frames::realistic_frame());
        window.apply_theme(theme);
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    void resize(QSize size) {
        window.resize(size);
        settle();
    }
    DashboardPage* page() const { return window.page<DashboardPage>(); }
    int top_height() const { return page()->page_splitter()->sizes().value(0); }

    // Drags the divider above the table by `dy` pixels, as the mouse does.
    void drag_divider(int dy) {
        QSplitterHandle* handle = page()->page_splitter()->handle(1);
        const QPoint from = handle->rect().center();
        const QPoint to = from + QPoint(0, dy);
        QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &release);
        settle();
    }
};

// The width a push button has for its label once its border and padding are taken off.
int label_room(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

QRect in(const QWidget* widget, const QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

void require_no_overlap(const QList<QWidget*>& widgets, const QWidget* ancestor) {
    for (int a = 0; a < widgets.size(); ++a) {
        for (int b = a + 1; b < widgets.size(); ++b) {
            if (!widgets[a]->isVisible() || !widgets[b]->isVisible())
                continue;
            const QRect first = in(widgets[a], ancestor);
            const QRect second = in(widgets[b], ancestor);
            if (first.intersects(second)) {
                QFAIL(qPrintable(QStringLiteral("%1 %2 overlaps %3 %4")
                                     .arg(widgets[a]->objectName(), QDebug::toString(first),
                                          widgets[b]->objectName(), QDebug::toString(second))));
            }
        }
    }
}

// A label of one line shows all its text; a wrapped one has the height its lines need.
void require_whole(QLabel* label) {
    const QString what = label->text();
    if (label->wordWrap()) {
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(what));
        return;
    }
    QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(what),
             qPrintable(what));
    QVERIFY2(label->height() >= label->fontMetrics().height(), qPrintable(what));
}

}  // namespace

class TestDashboardLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;

private slots:
    void init() { _root = std::make_unique<TemporaryDataRoot>(); }
    void cleanup() {
        set_clock(nullptr);
        _root.reset();
    }

    void nothing_clipped_or_overlapping_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("least_rows");
        QTest::addColumn<bool>("connection_whole");
        QTest::addColumn<bool>("brand_shown");
        for (const QString& theme : kThemes) {
            const QByteArray name = theme.toUtf8();
            QTest::newRow(("minimum, " + name).constData())
                << QSize(1050, 680) << theme << 4 << false << false;
            QTest::newRow(("laptop, " + name).constData())
                << QSize(1366, 768) << theme << 12 << true << false;
            QTest::newRow(("default, " + name).constData())
                << QSize(1580, 930) << theme << 12 << true << true;
        }
        QTest::newRow("large") << QSize(1600, 1000) << DEFAULT_THEME_NAME << 12 << true << true;
        // Narrow but tall: the brand card has the height, and must fit the narrow column.
        QTest::newRow("narrow and tall")
            << QSize(1050, 1000) << DEFAULT_THEME_NAME << 12 << false << true;
    }
    void nothing_clipped_or_overlapping() {
        QFETCH(QSize, size);
        QFETCH(QString, theme);
        QFETCH(int, least_rows);
        QFETCH(bool, connection_whole);
        QFETCH(bool, brand_shown);
        ShownWindow shown(size, theme);
        MainWindow& window = shown.window;
        QCOMPARE(window.size(), size);
        DashboardPage* page = shown.page();

        // Navigation row: every page button shows its whole label; the title is whole or gone.
        const QList<QPushButton*> buttons =
            window.findChildren<QPushButton*>(QStringLiteral("TopNav"));
        QCOMPARE(buttons.size(), 8);
        for (QPushButton* button : buttons) {
            QVERIFY2(label_room(button) >= button->fontMetrics().horizontalAdvance(button->text()),
                     qPrintable(button->text()));
        }
        if (window.app_title()->isVisible())
            require_whole(window.app_title());
        QLabel* connection = window.connection_label();
        QCOMPARE(connection->text(), QStringLiteral("● Online · 500 symbols"));
        QCOMPARE(connection->toolTip(), connection->text());
        if (connection_whole)
            require_whole(connection);
        QVERIFY(connection->width() >= connection->minimumSizeHint().width());
        QList<QWidget*> nav_row(buttons.begin(), buttons.end());
        nav_row << window.app_title() << connection << window.theme_selector();
        require_no_overlap(nav_row, &window);
        QVERIFY(window.theme_selector()->width() >= window.theme_selector()->sizeHint().width());

        // The top row: its cards side by side, each with at least the height its contents need.
        QWidget* top = page->top_row();
        QList<QWidget*> cards = top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(cards.size(), 3);
        require_no_overlap(cards, top);
        QWidget* centre = top->findChild<QWidget*>(QStringLiteral("ScannerCentre"));
        QVERIFY(centre != nullptr);
        const QList<QWidget*> column =
            centre->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(column.size(), 3);
        require_no_overlap(column, centre);
        cards << column;
        for (QWidget* card : cards) {
            if (!card->isVisible())
                continue;
            QVERIFY2(card->height() >= card->minimumSizeHint().height(),
                     qPrintable(QStringLiteral("%1 %2 < %3 (%4)")
                                    .arg(card->metaObject()->className())
                                    .arg(card->height())
                                    .arg(card->minimumSizeHint().height())
                                    .arg(card->minimumHeight())));
            QVERIFY2(in(card, top).bottom() <= top->height(), qPrintable(card->objectName()));
        }
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty() && !label->wordWrap())
                require_whole(label);
        }

        // The brand card: whole texts that do not run into each other, or no card at all.
        QFrame* brand = page->brand_card();
        QCOMPARE(brand->isVisible(), brand_shown);
        if (brand->isVisible()) {
            const QList<QLabel*> texts = brand->findChildren<QLabel*>();
            QCOMPARE(texts.size(), 3);
            for (QLabel* label : texts)
                require_whole(label);
            require_no_overlap(QList<QWidget*>(texts.begin(), texts.end()), brand);
        }

        // The table below keeps its whole rows.
        QTableWidget* table = page->table;
        const int rows =
            table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
        QVERIFY2(rows >= least_rows, qPrintable(QString::number(rows)));
        QVERIFY(!window.grab().isNull());
    }

    void divider_keeps_its_place_across_resizes_themes_and_pages() {
        ShownWindow shown(QSize(1600, 1000));
        DashboardPage* page = shown.page();
        const int automatic = shown.top_height();
        QVERIFY(page->brand_card()->isVisible());

        QSignalSpy moved(page, &DashboardPage::splitter_state_changed);
        shown.drag_divider(-60);
        QCOMPARE(moved.count(), 1);
        const int chosen = shown.top_height();
        QCOMPARE(chosen, automatic - 60);
        // Too short for the brand card: it gives way rather than squeeze the rest.
        QVERIFY(!page->brand_card()->isVisible());

        shown.resize(QSize(1050, 680));
        QVERIFY(shown.top_height() <= chosen);
        shown.resize(QSize(1600, 1000));
        QCOMPARE(shown.top_height(), chosen);

        for (const QString& theme : kThemes) {
            shown.window.apply_theme(theme);
            shown.settle();
            QCOMPARE(shown.top_height(), chosen);
        }

        // Resized while another page is open, then back on the Scanner.
        shown.window.stack()->setCurrentIndex(3);
        shown.resize(QSize(1366, 768));
        shown.resize(QSize(1600, 1000));
        shown.window.stack()->setCurrentIndex(0);
        shown.settle();
        QCOMPARE(shown.top_height(), chosen);

        // Dragged down past the top row's full height: the brand card comes back.
        shown.drag_divider(120);
        QCOMPARE(moved.count(), 2);
        QVERIFY(shown.top_height() > automatic);
        QVERIFY(page->brand_card()->isVisible());
    }

    void splitter_state_round_trips() {
        QByteArray state;
        QByteArray untouched;
        int chosen = 0;
        int automatic = 0;
        {
            ShownWindow first(QSize(1600, 1000));
            automatic = first.top_height();
            untouched = first.page()->splitter_state();
            first.drag_divider(-80);
            chosen = first.top_height();
            state = first.page()->splitter_state();
        }
        QVERIFY(automatic != chosen);
        // The next run starts where the divider was left: the settings file keeps it.
        ShownWindow second(QSize(1600, 1000));
        QCOMPARE(second.top_height(), chosen);
        QCOMPARE(second.page()->splitter_state(), state);

        // The state of a page whose divider was never moved gives the page its own choice back.
        QVERIFY(second.page()->restore_splitter_state(untouched));
        second.settle();
        QCOMPARE(second.top_height(), automatic);
        QVERIFY(second.page()->restore_splitter_state(state));
        second.settle();
        QCOMPARE(second.top_height(), chosen);

        // Restored at start-up, before the window is first shown (over what the file held).
        bool restored = false;
        ShownWindow third(QSize(1600, 1000), DEFAULT_THEME_NAME, [&](MainWindow& window) {
            restored = window.page<DashboardPage>()->restore_splitter_state(untouched);
        });
        QVERIFY(restored);
        QCOMPARE(third.top_height(), automatic);
    }

    void foreign_splitter_state_is_refused_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a state at all");
        QTest::newRow("a splitter's own") << QSplitter().saveState();
        QTest::newRow("cut short") << QByteArray::fromHex("56534c5400000001");
        QTest::newRow("other version") << QByteArray::fromHex("56534c540000000200000064");
        QTest::newRow("bytes after it") << QByteArray::fromHex("56534c54000000010000006400");
        QTest::newRow("negative height") << QByteArray::fromHex("56534c5400000001fffffff0");
    }
    void foreign_splitter_state_is_refused() {
        QFETCH(QByteArray, state);
        ShownWindow shown(QSize(1600, 1000));
        shown.drag_divider(-50);
        const QByteArray before = shown.page()->splitter_state();
        const int height = shown.top_height();
        QSignalSpy moved(shown.page(), &DashboardPage::splitter_state_changed);
        QVERIFY(!shown.page()->restore_splitter_state(state));
        shown.settle();
        QCOMPARE(shown.page()->splitter_state(), before);
        QCOMPARE(shown.top_height(), height);
        QCOMPARE(moved.count(), 0);
        // The layout this page writes, for the rows above: a height of 100 is taken.
        QVERIFY(
            shown.page()->restore_splitter_state(QByteArray::fromHex("56534c540000000100000064")));
    }

    void status_texts_read_on_their_backgrounds_data() {
        QTest::addColumn<QString>("theme_name");
        for (const QString& theme : kThemes)
            QTest::newRow(theme.toUtf8().constData()) << theme;
    }
    void status_texts_read_on_their_backgrounds() {
        QFETCH(QString, theme_name);
        const Theme& theme = theme_by_name(theme_name);
        auto clock =
            std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 2), QTime(5, 0), Qt::UTC));
        set_clock(clock);
        ShownWindow shown(QSize(1366, 768), theme_name);
        MainWindow& window = shown.window;
        window.report_store_state(QStringLiteral("psx_history.db"), QStringLiteral("disk full"));

        auto text_colour = [](QLabel* label) {
            label->ensurePolished();
            return label->palette().color(label->foregroundRole());
        };
        auto require_readable = [&](QLabel* label, const QString& under, const char* state) {
            const double ratio = contrast_ratio(text_colour(label), QColor(under));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2: %3 : 1 (%4 on %5)")
                                                  .arg(label->objectName(), QLatin1String(state))
                                                  .arg(ratio, 0, 'f', 2)
                                                  .arg(text_colour(label).name(), under)));
        };
        // The status bar is drawn in the surface colour, the navigation row on the background.
        require_readable(window.data_age_label(), theme.surface, "fresh");
        require_readable(window.connection_label(), theme.background, "fresh");
        require_readable(window.store_problem_label(), theme.surface, "store failing");
        clock->advance_ms(61000);
        window.session()->_update_data_age();
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Stale);
        require_readable(window.data_age_label(), theme.surface, "stale");
        require_readable(window.connection_label(), theme.background, "stale");
        window.session()->_market_failed(QString());
        QCOMPARE(window.session()->data_age(), MarketSession::DataAge::Failed);
        require_readable(window.data_age_label(), theme.surface, "failed");
        require_readable(window.connection_label(), theme.background, "failed");
    }

    void scanner_accent_controls_read_data() {
        QTest::addColumn<QString>("theme_name");
        for (const QString& theme : kThemes)
            QTest::newRow(theme.toUtf8().constData()) << theme;
    }
    void scanner_accent_controls_read() {
        QFETCH(QString, theme_name);
        const Theme& theme = theme_by_name(theme_name);
        DashboardPage page;
        page.apply_theme(theme);
        page.resize(1400, 900);
        page.show();
        QPushButton* checked_badge = page.badge(QStringLiteral("all"));
        QVERIFY(checked_badge->isChecked());
        // Measured on the drawn button, since a checked look is not in the palette: the fill is
        // its commonest colour, the text the one that stands out most from it. The rounded
        // corners, where the page shows through, are left out.
        for (QPushButton* button : {page.refresh_button(), checked_badge}) {
            const QImage image = button->grab().toImage();
            const QRect inside = image.rect().adjusted(6, 6, -6, -6);
            QHash<QRgb, int> counts;
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x)
                    ++counts[image.pixel(x, y)];
            }
            QRgb fill = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (it.value() > counts.value(fill))
                    fill = it.key();
            }
            QCOMPARE(QColor(fill).name(), QColor(theme.accent).name());
            double best = 1.0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                best = std::max(best, contrast_ratio(QColor(it.key()), QColor(fill)));
            }
            QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3 : 1")
                                                 .arg(button->text(), theme.accent)
                                                 .arg(best, 0, 'f', 2)));
        }
        // The brand title and the muted subtitle on the card's surface.
        for (QLabel* label : page.brand_card()->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;  // a logo image
            label->ensurePolished();
            const double ratio = contrast_ratio(label->palette().color(label->foregroundRole()),
                                                QColor(theme.surface));
            QVERIFY2(ratio >= 4.5, qPrintable(label->text()));
        }
    }

    // A feed entry whose message only just fits on fewer lines keeps all its lines: the
    // entry's height is measured at the width its text really gets, at every column width,
    // under the application's sheet and under the Scanner page's (wider padding).
    void feed_entries_keep_every_wrapped_line_data() {
        QTest::addColumn<bool>("page_sheet");
        QTest::addColumn<int>("side_room");       // side paddings and the style's text margins
        QTest::addColumn<int>("top_and_bottom");  // paddings above and below, the line under it
        QTest::newRow("application sheet") << false << 2 * 3 + 2 * 3 << 5 + 5 + 1;
        QTest::newRow("Scanner page sheet") << true << 2 * 7 + 2 * 3 << 8 + 8 + 1;
    }

    void feed_entries_keep_every_wrapped_line() {
        QFETCH(bool, page_sheet);
        QFETCH(int, side_room);
        QFETCH(int, top_and_bottom);
        const Theme& theme = theme_by_name(DEFAULT_THEME_NAME);
        qApp->setStyleSheet(stylesheet(theme));
        NotificationFeed feed;
        if (page_sheet)
            feed.setStyleSheet(dashboard_stylesheet(theme));
        for (int i = 0; i < 8; ++i) {
            feed.push(QStringLiteral("MOMENTUM"),
                      QStringLiteral("SYM%1 opened among leaders at +1.41% • Vol 697,000").arg(i));
        }
        feed.draw();
        feed.resize(500, 300);
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        QListWidget* list = feed.list();
        for (int width = 280; width <= 460; width += 4) {
            feed.resize(width, 300);
            QTest::qWait(5);
            QCoreApplication::processEvents();
            for (int r = 0; r < list->count(); ++r) {
                const QRect entry = list->visualItemRect(list->item(r));
                // What the viewport shows of the entry, less its side room.
                const int words_width =
                    std::min(entry.width(), list->viewport()->width()) - side_room;
                const int needed = list->fontMetrics()
                                       .boundingRect(QRect(0, 0, words_width, 1 << 20),
                                                     Qt::TextWordWrap, list->item(r)->text())
                                       .height();
                QVERIFY2(entry.height() - top_and_bottom >= needed,
                         qPrintable(QStringLiteral("width %1, entry %2: %3 px for %4 px of text")
                                        .arg(width)
                                        .arg(r)
                                        .arg(entry.height() - top_and_bottom)
                                        .arg(needed)));
            }
        }
        qApp->setStyleSheet(QString());
    }
};

// The offscreen screen is made larger than the largest window tried, so the window's own guard
// against leaving the screen does not shrink it.
int main(int argc, char** argv) {
    const QString config = QDir::temp().filePath(
        QStringLiteral("virellan_layout_screen_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens":[{"name":"wide","x":0,"y":0,"width":1920,"height":1200,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    TestDashboardLayout test;
    const int result = QTest::qExec(&test, argc, argv);
    QFile::remove(config);
    return result;
}

#include "test_dashboard_layout.moc"
