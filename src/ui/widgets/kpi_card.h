#pragma once
// A small titled number card of the portfolio and reports pages: a muted title over a large
// value and a detail line. Its look comes from the application style sheet (style names Card,
// CardTitle, CardValue, Muted). A figure never shows cut: when the card is narrower than the
// value needs, the value's font steps down; when even the smallest step is too wide, the value
// wraps at its spaces, as large as its longest word allows. The title and the detail wrap.

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;

class KpiCard : public QFrame {
    Q_OBJECT

public:
    // The value's type sizes in points: the style sheet's CardValue size, and the smallest it
    // steps down to on one line before it wraps.
    static constexpr int VALUE_POINT_SIZE = 18;
    static constexpr int SMALLEST_VALUE_POINT_SIZE = 10;

    // value shows "--" and the detail line stays empty until the page has figures.
    explicit KpiCard(const QString& title, const QString& value = QStringLiteral("--"),
                     const QString& detail = QString(), QWidget* parent = nullptr);

    // Replaces value and detail together; a call with a value only empties the detail line, so
    // a stale detail can never sit under a fresh value.
    void set_values(const QString& value, const QString& detail = QString());

    // The cards of one row show their figures at one size: the smallest any of them needs on
    // one line (a card whose figure wraps keeps its own).
    static void share_value_size(const QList<KpiCard*>& row);

    QString title() const;
    QString value() const;
    QString detail() const;
    // The value's label, for checks of how it is shown.
    QLabel* value_label() const { return _value_label; }

private:
    QLabel* _title_label = nullptr;
    QLabel* _value_label = nullptr;
    QLabel* _detail_label = nullptr;
};
