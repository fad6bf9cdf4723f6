#pragma once
// A small titled number card of the portfolio and reports pages: a muted title over a large
// value and a one-line detail. Its look comes from the application style sheet (style names
// Card, CardTitle, CardValue, Muted).

#include <QFrame>
#include <QString>

class QLabel;

class KpiCard : public QFrame {
    Q_OBJECT

public:
    // value shows "--" and the detail line stays empty until the page has figures.
    explicit KpiCard(const QString& title, const QString& value = QStringLiteral("--"),
                     const QString& detail = QString(), QWidget* parent = nullptr);

    // Replaces value and detail together; a call with a value only empties the detail line, so
    // a stale detail can never sit under a fresh value.
    void set_values(const QString& value, const QString& detail = QString());

    QString title() const;
    QString value() const;
    QString detail() const;

private:
    QLabel* _title_label = nullptr;
    QLabel* _value_label = nullptr;
    QLabel* _detail_label = nullptr;
};
