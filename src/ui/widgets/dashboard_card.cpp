#include "dashboard_card.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

QFrame* make_card(QWidget* parent, const QString& title, int spacing) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(spacing);
    if (!title.isEmpty())
        layout->addWidget(make_style_label(card, title, "SectionTitle"));
    return card;
}

QLabel* make_style_label(QWidget* parent, const QString& text, const char* style_name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(style_name));
    return label;
}

void set_up_dashboard_table(QTableWidget* target, const QStringList& columns, const int* widths) {
    target->setHorizontalHeaderLabels(columns);
    target->setAlternatingRowColors(true);
    target->setEditTriggers(QAbstractItemView::NoEditTriggers);
    target->setSelectionBehavior(QAbstractItemView::SelectRows);
    target->setSelectionMode(QAbstractItemView::SingleSelection);
    target->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    target->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    target->setShowGrid(true);
    // Cells hold one line each; without wrapping a cell is drawn without a full text layout,
    // which is most of the cost of repainting the table after every refresh.
    target->setWordWrap(false);
    target->verticalHeader()->setVisible(false);
    target->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    target->verticalHeader()->setDefaultSectionSize(26);
    QHeaderView* header = target->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < columns.size(); ++c)
        target->setColumnWidth(c, widths[c]);
    // No sort column until the user picks one: the rows keep the order they are put in (rank
    // order, or best score first for "top") rather than the toolkit's first-column default.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    target->setSortingEnabled(true);
    header->setSortIndicatorShown(true);
}

void restyle(QWidget* widget, const QString& style_name) {
    widget->setObjectName(style_name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
