#pragma once
// A table cell that shows one text and sorts by a value kept beside it, so "1,234,567" sorts as
// a number and "7  ▲3" sorts by its rank. Used by every sortable table of the pages.

#include <QString>
#include <QTableWidgetItem>
#include <QVariant>

class SortableTableItem : public QTableWidgetItem {
public:
    // Without a sort value the cell sorts by its text. A sort value that is a number, or a
    // text that reads wholly as a real, sorts as a number.
    explicit SortableTableItem(const QString& text, const QVariant& sort_value = QVariant());

    // The value the cell sorts by: the explicit one, or the text when none was given.
    QVariant sort_value() const;
    void set_sort_value(const QVariant& sort_value);

    // Numbers when both sides read as reals (minus infinity sorts before every real);
    // otherwise both sides as text after Unicode case folding.
    bool operator<(const QTableWidgetItem& other) const override;

    QTableWidgetItem* clone() const override;

private:
    // The sort key, prepared once: comparisons run for every pair a sort visits.
    struct Key {
        bool is_number = false;
        double number = 0.0;
        QString folded;
    };
    static Key _key_of(const QVariant& value);
    Key _current_key() const;

    bool _has_sort_value = false;
    QVariant _sort_value;
    Key _key;
};
