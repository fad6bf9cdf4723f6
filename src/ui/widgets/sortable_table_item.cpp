/*
 * Orders table cells by a sort value instead of the shown text, so numbers sort as numbers. A
 * value is reduced to a key, either a number or case-folded text, and operator< compares two keys.
 * The key of an explicit value is computed once when it is set; without one it is derived from the
 * text at each comparison.
 */
#include "sortable_table_item.h"

#include "core/numbers.h"

#include <QMetaType>

SortableTableItem::SortableTableItem(const QString& text, const QVariant& sort_value)
    : QTableWidgetItem(text, QTableWidgetItem::UserType) {
    set_sort_value(sort_value);
}

QVariant SortableTableItem::sort_value() const {
    return _has_sort_value ? _sort_value : QVariant(text());
}

// An invalid QVariant switches back to sorting by text; the old _key stays but is no longer read.
void SortableTableItem::set_sort_value(const QVariant& sort_value) {
    _has_sort_value = sort_value.isValid();
    _sort_value = sort_value;
    if (_has_sort_value)
        _key = _key_of(sort_value);
}

// Text that parse_real accepts also becomes a number. Integers pass through double, so beyond 2^53
// neighbours can tie: 9007199254740993 becomes 9007199254740992.
SortableTableItem::Key SortableTableItem::_key_of(const QVariant& value) {
    Key key;
    switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            key.is_number = true;
            key.number = value.toDouble();
            return key;
        default:
            break;
    }
    const QString text = value.toString();
    if (const auto real = parse_real(text.toStdString())) {
        key.is_number = true;
        key.number = *real;
        return key;
    }
    key.folded = text.toCaseFolded();
    return key;
}

SortableTableItem::Key SortableTableItem::_current_key() const {
    // Without an explicit value the text decides, and the text may have changed since.
    return _has_sort_value ? _key : _key_of(QVariant(text()));
}

bool SortableTableItem::operator<(const QTableWidgetItem& other) const {
    const Key mine = _current_key();
    const auto* sortable = dynamic_cast<const SortableTableItem*>(&other);
    const Key theirs =
        sortable != nullptr ? sortable->_current_key() : _key_of(QVariant(other.text()));
    if (mine.is_number && theirs.is_number)
        return mine.number < theirs.number;
    // A number against text is compared as text: 12 comes before "n/a" because digits precede
    // letters.
    const QString left =
        mine.is_number ? QString::number(mine.number, 'g', 17).toCaseFolded() : mine.folded;
    const QString right =
        theirs.is_number ? QString::number(theirs.number, 'g', 17).toCaseFolded() : theirs.folded;
    return left < right;
}

// Without this override, the base class would make a plain item that sorts by its text.
QTableWidgetItem* SortableTableItem::clone() const {
    return new SortableTableItem(*this);
}
