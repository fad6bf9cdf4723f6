/*
 * Lays out a heading above a word-wrapped summary and stores incoming market frames for derived
 * pages to use.
 */
#include "simple_pages.h"

#include <QVBoxLayout>

FramePage::FramePage(const QString& heading, const QString& summary, QWidget* parent)
    : MarketPage(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("SectionTitle"));
    title->setProperty("class", QStringLiteral("SectionTitle"));
    _summary = new QLabel(summary, this);
    _summary->setObjectName(QStringLiteral("Muted"));
    _summary->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(_summary);
    // The stretch takes up the spare height, so heading and summary stay at the top of the page.
    layout->addStretch(1);
}

void FramePage::update_market(const MarketFrame& frame) {
    if (frame.empty()) return;
    _frame = frame;
}

