#include "list_card.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

ListCard::ListCard(const QString& title, int minimum_height, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    setMinimumHeight(minimum_height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(7);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("SectionTitle"));
    layout->addWidget(heading);

    _list = new QListWidget(this);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setWordWrap(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(_list, 1);
}
