/*
 * Stacks three labels in a frame and keeps the texts nowhere else, so the getters return whatever
 * the constructor or set_values() last wrote into the labels.
 */
#include "kpi_card.h"

#include <QLabel>
#include <QVBoxLayout>

KpiCard::KpiCard(const QString& title, const QString& value, const QString& detail, QWidget* parent)
    : QFrame(parent) {
    // The object names here are what the style sheet selects on; renaming one drops that part's
    // look without any error.
    setObjectName(QStringLiteral("Card"));
    setMinimumHeight(105);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 13, 16, 13);
    layout->setSpacing(4);

    _title_label = new QLabel(title, this);
    _title_label->setObjectName(QStringLiteral("CardTitle"));
    _value_label = new QLabel(value, this);
    _value_label->setObjectName(QStringLiteral("CardValue"));
    _detail_label = new QLabel(detail, this);
    _detail_label->setObjectName(QStringLiteral("Muted"));
    _detail_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    layout->addWidget(_title_label);
    layout->addWidget(_value_label);
    layout->addWidget(_detail_label);
    // Keeps the three lines at the top when a row of cards is stretched taller.
    layout->addStretch(1);
}

// The title is left out because it is written only at construction, which lets it identify a card
// while its figures change.
void KpiCard::set_values(const QString& value, const QString& detail) {
    _value_label->setText(value);
    _detail_label->setText(detail);
}

QString KpiCard::title() const {
    return _title_label->text();
}

QString KpiCard::value() const {
    return _value_label->text();
}

QString KpiCard::detail() const {
    return _detail_label->text();
}
