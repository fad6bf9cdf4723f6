#include "list_card.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The style sheet's item padding and border, and the style's text margins, around an entry's
// text: what the width of the list leaves for the words.
constexpr int ITEM_SIDE_ROOM = 14;
constexpr int ITEM_TOP_AND_BOTTOM_ROOM = 14;

// Entries tall enough for all their wrapped lines. The toolkit measures a wrapped entry against
// a width that ignores the style sheet's padding, so an entry that only just fits on fewer lines
// came out one line short and its end was cut with an ellipsis.
class WrappedEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (view == nullptr) return hint;
        const int width = std::max(1, view->viewport()->width() - ITEM_SIDE_ROOM);
        const QRect text = QFontMetrics(option.font).boundingRect(
            QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        hint.setHeight(std::max(hint.height(), text.height() + ITEM_TOP_AND_BOTTOM_ROOM));
        return hint;
    }
};

}  // namespace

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
    // Measured again whenever the width changes, a scroll bar coming or going included.
    _list->setResizeMode(QListView::Adjust);
    _list->setItemDelegate(new WrappedEntryDelegate(_list));
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(_list, 1);
}
