// The KPI card: its structure, its texts and their updates, how the application style sheet
// dresses it, and how a long figure stays whole in a narrow card.

#include "fit_check.h"
#include "ui/theme.h"
#include "ui/widgets/kpi_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The labels as the layout stacks them, top to bottom.
QList<QLabel*> stacked_labels(const KpiCard& card) {
    // The walk goes through the layout rather than the card's children, so the index of a label is
    // its place on screen. An item that holds no widget gives a null pointer, which qobject_cast
    // passes on as null. The trailing stretch is skipped that way: the four layout items of a card
    // become three labels, title, value and detail.
    QList<QLabel*> labels;
    QLayout* layout = card.layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) {
            labels.append(label);
        }
    }
    return labels;
}

}  // namespace

class TestKpiCard : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row. The sheet belongs to the one
    // QApplication they share, so without the reset a theme set by one row would still dress the
    // cards of the next.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void card_built_with_title_only_shows_placeholder();
    void construction_texts_data();
    void construction_texts();
    void set_values_data();
    void set_values();
    void styled_by_application_sheet_data();
    void styled_by_application_sheet();
    void long_figure_stays_whole_data();
    void long_figure_stays_whole();
    void row_shares_one_size();
};

void TestKpiCard::card_built_with_title_only_shows_placeholder() {
    KpiCard card("Invested");
    QCOMPARE(card.objectName(), QString("Card"));
    QCOMPARE(card.minimumHeight(), 105);

    auto* layout = qobject_cast<QVBoxLayout*>(card.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(16, 13, 16, 13));
    QCOMPARE(layout->spacing(), 4);
    QCOMPARE(layout->count(), 4);
    // The trailing stretch holds the three lines at the top of a taller card.
    QVERIFY(layout->itemAt(3)->spacerItem());
    QCOMPARE(layout->stretch(3), 1);

    const QList<QLabel*> labels = stacked_labels(card);
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels[0]->objectName(), QString("CardTitle"));
    QCOMPARE(labels[1]->objectName(), QString("CardValue"));
    QCOMPARE(labels[2]->objectName(), QString("Muted"));
    QCOMPARE(labels[2]->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

    QCOMPARE(labels[0]->text(), QString("Invested"));
    QCOMPARE(labels[1]->text(), QString("--"));
    // A card built without a detail still has its third label, only with empty text, so the line
    // exists for a later set_values() to fill.
    QCOMPARE(labels[2]->text(), QString());
    QCOMPARE(card.value(), QString("--"));
    QCOMPARE(card.detail(), QString());
}

void TestKpiCard::construction_texts_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("detail");
    QTest::newRow("portfolio value") << "Portfolio Value"
                                     << "PKR 0"
                                     << "Live market value";
    QTest::newRow("transactions") << "Transactions"
                                  << "0"
                                  << "Buy and sell entries";
    QTest::newRow("typographic quote and dash") << "Today’s P/L"
                                                << "PKR 0"
                                                << "Deposits − trades";
}

void TestKpiCard::construction_texts() {
    QFETCH(QString, title);
    QFETCH(QString, value);
    QFETCH(QString, detail);
    // The parent lives on the stack and deletes the card with itself, which is why the card is
    // made with new and has no delete here.
    QWidget parent;
    auto* card = new KpiCard(title, value, detail, &parent);
    QCOMPARE(card->parentWidget(), &parent);
    const QList<QLabel*> labels = stacked_labels(*card);
    QCOMPARE(labels[0]->text(), title);
    QCOMPARE(labels[1]->text(), value);
    QCOMPARE(labels[2]->text(), detail);
    QCOMPARE(card->title(), title);
}

void TestKpiCard::set_values_data() {
    // with_detail picks which form of set_values() the row calls, and shown_detail is what must be
    // on the label afterwards. In the value-only row no detail is passed at all, yet the label is
    // expected to end up empty.
    QTest::addColumn<bool>("with_detail");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shown_detail");
    QTest::newRow("value and detail") << true << "PKR +1,250"
                                      << "Open +1,250 • Realized -300"
                                      << "Open +1,250 • Realized -300";
    QTest::newRow("value only clears the detail") << false << "PKR 12,500"
                                                  << ""
                                                  << "";
    QTest::newRow("empty detail given") << true << "PKR 0"
                                        << ""
                                        << "";
    QTest::newRow("empty value") << false << ""
                                 << ""
                                 << "";
}

void TestKpiCard::set_values() {
    QFETCH(bool, with_detail);
    QFETCH(QString, value);
    QFETCH(QString, detail);
    QFETCH(QString, shown_detail);

    // The card starts with a detail that is not empty. Otherwise the rows that expect an empty
    // detail would pass even if set_values() left the old text standing.
    KpiCard card("Total P/L", "PKR 0", "Against average cost");
    if (with_detail) {
        card.set_values(value, detail);
    } else {
        card.set_values(value);
    }
    const QList<QLabel*> labels = stacked_labels(card);
    QCOMPARE(labels[0]->text(), QString("Total P/L"));
    QCOMPARE(labels[1]->text(), value);
    QCOMPARE(labels[2]->text(), shown_detail);
    QCOMPARE(card.value(), value);
    QCOMPARE(card.detail(), shown_detail);
}

void TestKpiCard::styled_by_application_sheet_data() {
    QTest::addColumn<QString>("theme_name");
    // One data row per entry of THEMES, named after the theme, so an added theme is tested without
    // a change here. The row carries the name, and the test looks the theme up again with at().
    for (const Theme& theme : THEMES) {
        QTest::newRow(qPrintable(theme.name)) << theme.name;
    }
}

void TestKpiCard::styled_by_application_sheet() {
    QFETCH(QString, theme_name);
    const Theme& theme = THEMES.at(theme_name);
    qApp->setStyleSheet(stylesheet(theme));

    KpiCard card("Available Cash", "PKR 48,200", "Available balance");
    card.resize(220, 130);
    // Fonts and colours from a style sheet reach a widget when it is polished, normally as it is
    // shown. This card is not shown, so it is polished by hand, and its labels with it, before
    // their palettes and fonts are read.
    card.ensurePolished();
    const QList<QLabel*> labels = stacked_labels(card);
    QCOMPARE(labels[0]->palette().color(QPalette::WindowText), QColor(theme.muted));
    QCOMPARE(labels[0]->font().pointSize(), 9);
    QCOMPARE(labels[1]->palette().color(QPalette::WindowText), QColor(theme.text));
    QCOMPARE(labels[1]->font().pointSize(), 18);
    QCOMPARE(labels[1]->font().weight(), QFont::Bold);
    QCOMPARE(labels[2]->palette().color(QPalette::WindowText), QColor(theme.muted));

    // The card paints its surface with a border line; a point between the detail line and the
    // bottom edge is plain surface.
    const QImage image = card.grab().toImage();
    // The grabbed image is measured in device pixels, the card in logical ones. For the 220 by 130
    // card the inside point is (110, 124); on a screen with ratio 2 it must be looked up at pixel
    // (220, 248).
    const qreal ratio = image.devicePixelRatio();
    const QPoint inside(card.width() / 2, card.height() - 6);
    QCOMPARE(image.pixelColor((QPointF(inside) * ratio).toPoint()), QColor(theme.surface));
    // Row 0 is the border line itself. The middle of the edge is taken to keep clear of the
    // corners, where a border may be drawn differently.
    const QPoint top_edge(card.width() / 2, 0);
    QCOMPARE(image.pixelColor((QPointF(top_edge) * ratio).toPoint()), QColor(theme.border));
}

void TestKpiCard::long_figure_stays_whole_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("theme_name");
    QTest::addColumn<bool>("shrunk");
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("room for the full size") << 320 << "PKR 1,071,900"
                                            << "Graphite Pro" << false << false;
    // A fifth of the window at its least width: the figure steps down instead of reading
    // "PKR 1,071,9".
    QTest::newRow("a fifth of the smallest window") << 190 << "PKR 1,071,900"
                                                    << "Graphite Pro" << true << false;
    QTest::newRow("signed, light theme") << 190 << "PKR -211,821,450"
                                         << "Signature Light" << true << false;
    // Narrower than the smallest type allows: the figure wraps at its space.
    QTest::newRow("too narrow for one line") << 120 << "PKR -1,071,900,000"
                                             << "Midnight Terminal" << true << true;
}

void TestKpiCard::long_figure_stays_whole() {
    QFETCH(int, width);
    QFETCH(QString, value);
    QFETCH(QString, theme_name);
    QFETCH(bool, shrunk);
    QFETCH(bool, wrapped);
    // The page's style first, then a different theme after the figure is set: the fitted size
    // outlasts a switch of the application sheet.
    qApp->setStyleSheet(stylesheet(THEMES.at(DEFAULT_THEME_NAME)));
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* card = new KpiCard("Total P/L", "PKR 0", "Open -220,044 • Realized +8,223");
    card->setFixedWidth(width);
    row->addWidget(card);
    row->addStretch(1);
    // The window is 40 wider than the fixed card, so with the stretch beside it the card is held
    // by its own width and not by the window's edge: a 190 card sits in a 230 window.
    window.resize(width + 40, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    card->set_values(value, "Open -220,044 • Realized +8,223");
    qApp->setStyleSheet(stylesheet(THEMES.at(theme_name)));
    // Whatever the new text and the new sheet have posted is run first, so the label is judged in
    // its settled state.
    QCoreApplication::processEvents();

    QLabel* shown = card->value_label();
    QCOMPARE(shown->text(), value);
    QCOMPARE(shown->font().bold(), true);
    // shrunk is compared as a bool in both directions: the 320 wide row must keep the full size,
    // and the narrower ones must be below it.
    QCOMPARE(shown->font().pointSize() < KpiCard::VALUE_POINT_SIZE, shrunk);
    QCOMPARE(shown->wordWrap(), wrapped);
    // The lower limit is checked for figures on one line. For a wrapped figure the row asks only
    // for a smaller size and for word wrap, and leaves the exact size open.
    if (!wrapped)
        QVERIFY(shown->font().pointSize() >= KpiCard::SMALLEST_VALUE_POINT_SIZE);
    // The whole window is checked, not just the figure, so the title and the long detail line must
    // fit too. The problems are put into words for the failure message.
    const QList<fit_check::Problem> problems = fit_check::check(&window);
    QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));

    // A short figure afterwards takes the full size again.
    card->set_values("PKR 0");
    QCOMPARE(shown->font().pointSize(), KpiCard::VALUE_POINT_SIZE);
    QCOMPARE(shown->wordWrap(), false);
}

// A row's figures read at one size: the long one sets it for the short one, and a wrapped one
// (too long for any one-line size) keeps its own without shrinking the rest.
void TestKpiCard::row_shares_one_size() {
    qApp->setStyleSheet(stylesheet(THEMES.at(DEFAULT_THEME_NAME)));
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    QList<KpiCard*> cards;
    for (const char* title : {"Portfolio Value", "Available Cash", "Invested"}) {
        cards.append(new KpiCard(title, "PKR 0"));
        cards.back()->setFixedWidth(190);
        row->addWidget(cards.back());
    }
    // The three cards are joined before the window is shown and before a long figure arrives, so
    // the common size has to follow later calls of set_values() and not just the texts present at
    // this point.
    KpiCard::share_value_size(cards);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    cards[0]->set_values("PKR 2,238,959,000");
    cards[1]->set_values("PKR 49,221");
    QCoreApplication::processEvents();
    // The size is read from the card with the long figure. The third card still shows its first
    // "PKR 0" and gets no new text, yet it must come down to the same size.
    const int shared = cards[0]->value_label()->font().pointSize();
    QVERIFY(shared < KpiCard::VALUE_POINT_SIZE);
    QCOMPARE(cards[1]->value_label()->font().pointSize(), shared);
    QCOMPARE(cards[2]->value_label()->font().pointSize(), shared);

    cards[2]->set_values("PKR -1,071,900,000,000,000");
    QCoreApplication::processEvents();
    QVERIFY(cards[2]->value_label()->wordWrap());
    // The figure that wraps has left the one-line sizes, so the second card stays at the size the
    // first one set, instead of falling to the smallest.
    QCOMPARE(cards[1]->value_label()->font().pointSize(), shared);
    // The long figure gone, the row returns to the full size.
    cards[0]->set_values("PKR 0");
    // Both long figures have to go before the size can rise again, since the first card alone was
    // enough to hold the row down.
    cards[2]->set_values("PKR 0");
    QCoreApplication::processEvents();
    for (KpiCard* card : cards)
        QCOMPARE(card->value_label()->font().pointSize(), KpiCard::VALUE_POINT_SIZE);
    const QList<fit_check::Problem> problems = fit_check::check(&window);
    QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
}

// The macro supplies main() with a QApplication, which widgets need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestKpiCard)
#include "test_kpi_card.moc"
