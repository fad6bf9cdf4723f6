// A table's frozen first columns while it scrolls sideways: the overlay shows them over the
// table's left edge, and no scrolled column shows in part beside them (the end of "197.18"
// reading "97.18"); a column cut by the overlay's edge is covered whole.

#include "ui/widgets/frozen_columns.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

class TestFrozenColumns : public QObject {
    Q_OBJECT

private slots:
    void no_column_shows_in_part_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("unscrolled") << "unscrolled";
        QTest::newRow("one pixel") << "one pixel";
        QTest::newRow("at a column's start") << "at a column's start";
        QTest::newRow("inside a column") << "inside a column";
        QTest::newRow("at the end") << "at the end";
    }
    void no_column_shows_in_part() {
        QFETCH(QString, where);
        QTableWidget table(20, 12);
        const int widths[] = {70, 90, 110, 80, 125, 95, 100, 85, 130, 75, 105, 90};
        for (int c = 0; c < 12; ++c) {
            table.setColumnWidth(c, widths[c]);
            for (int r = 0; r < 20; ++r)
                table.setItem(r, c, new QTableWidgetItem(QString::number(100 + r * 7 + c)));
        }
        table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        auto* frozen = new FrozenColumns(&table, 2);
        table.resize(620, 320);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        QScrollBar* sideways = table.horizontalScrollBar();
        QVERIFY(sideways->maximum() > widths[2]);
        const int value = where == "unscrolled"            ? 0
                          : where == "one pixel"           ? 1
                          : where == "at a column's start" ? widths[2]
                          : where == "inside a column"     ? widths[2] + widths[3] + 40
                                                           : sideways->maximum();
        sideways->setValue(value);
        QTest::qWait(0);

        QTableView* overlay = frozen->view();
        const int frozen_width = widths[0] + widths[1];
        QCOMPARE(frozen->frozen_width(), frozen_width);
        if (value == 0) {
            // The table as it is: its own first columns are in view.
            QVERIFY(!overlay->isVisible());
            QCOMPARE(table.columnViewportPosition(0), 0);
            return;
        }
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->width(), frozen->covered_width());
        QVERIFY(overlay->width() >= frozen_width);
        for (int c = 0; c < 12; ++c)
            QCOMPARE(overlay->isColumnHidden(c), c >= 2);
        // Every scrolled column is either whole to the right of the overlay or under it.
        for (int c = 2; c < 12; ++c) {
            const int start = table.columnViewportPosition(c);
            const int end = start + widths[c];
            if (start < overlay->width())
                QVERIFY2(
                    end <= overlay->width(),
                    qPrintable(QStringLiteral("column %1 from %2 to %3 beside an overlay of %4")
                                   .arg(c)
                                   .arg(start)
                                   .arg(end)
                                   .arg(overlay->width())));
        }
        // The overlay covers no more than the one column its edge cut.
        const int cut = table.columnAt(frozen_width);
        if (table.columnViewportPosition(cut) == frozen_width)
            QCOMPARE(overlay->width(), frozen_width);
        else
            QCOMPARE(overlay->width(), table.columnViewportPosition(cut) + widths[cut]);
    }
};

QTEST_MAIN(TestFrozenColumns)
#include "test_frozen_columns.moc"
