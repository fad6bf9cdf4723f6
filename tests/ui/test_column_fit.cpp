// Widths that follow a table's headings (at a bold heading font, with the sort arrow's room) and
// the texts a column is there to show: at set-up, after a width the program sets, a renamed
// heading or a new style sheet; a width the user drags stays.

#include "ui/widgets/column_fit.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

}  // namespace

class TestColumnFit : public QObject {
    Q_OBJECT

private slots:
    void columns_hold_their_texts_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("whole");
        QTest::newRow("set up") << "none" << true;
        QTest::newRow("width set by the program") << "program" << true;
        QTest::newRow("heading renamed") << "rename" << true;
        QTest::newRow("larger heading font") << "style" << true;
        QTest::newRow("dragged narrower by the user") << "drag" << false;
    }
    void columns_hold_their_texts() {
        QFETCH(QString, change);
        QFETCH(bool, whole);
        QTableWidget table(3, 3);
        table.setStyleSheet(
            QStringLiteral("QHeaderView::section { font-weight: 700; padding: 8px; }"));
        table.setHorizontalHeaderLabels({"Rank", "Window ΔPrice %", "Combined Confirmation"});
        table.horizontalHeader()->setStretchLastSection(false);
        table.setSortingEnabled(true);
        for (int c = 0; c < 3; ++c)
            table.setColumnWidth(c, 40);
        table.setItem(0, 2, new QTableWidgetItem("MIXED — WAIT"));
        auto* fit = new ColumnFit(&table);
        fit->set_key_texts(2, {"BUILDING DATA", "STRONG MOMENTUM CONFIRMED"});
        table.resize(900, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        settle();
        QHeaderView* header = table.horizontalHeader();

        if (change == "program") {
            header->resizeSection(1, 30);
        } else if (change == "rename") {
            table.horizontalHeaderItem(0)->setText("Opening Momentum Score");
        } else if (change == "style") {
            table.setStyleSheet(QStringLiteral(
                "QHeaderView::section { font-weight: 700; font-size: 16pt; padding: 8px; }"));
        } else if (change == "drag") {
            // The border between sections 1 and 2, dragged 60 px to the left.
            const int border = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
            const QPoint from(border, header->height() / 2);
            const QPoint to = from - QPoint(60, 0);
            QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, from);
            QMouseEvent move(QEvent::MouseMove, to, header->viewport()->mapToGlobal(to),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header->viewport(), &move);
            QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        }
        settle();

        // The least width holds the heading as Qt measures it for a fit to contents, and the
        // longest key text as the view's delegate measures a cell.
        for (int c = 0; c < 3; ++c)
            QVERIFY(fit->least_width(c) >= header->sectionSizeHint(c));
        QStyleOptionViewItem option;
        option.initFrom(&table);
        option.text = "STRONG MOMENTUM CONFIRMED";
        option.features = QStyleOptionViewItem::HasDisplay;
        QVERIFY(fit->least_width(2) >=
                table.style()
                    ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &table)
                    .width());
        for (int c = 0; c < 3; ++c) {
            const bool fits = header->sectionSize(c) >= fit->least_width(c);
            QVERIFY2(fits == (whole || c != 1),
                     qPrintable(QStringLiteral("section %1: %2 px, needs %3")
                                    .arg(c)
                                    .arg(header->sectionSize(c))
                                    .arg(fit->least_width(c))));
        }
    }
};

QTEST_MAIN(TestColumnFit)
#include "test_column_fit.moc"
