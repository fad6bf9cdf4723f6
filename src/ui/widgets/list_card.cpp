#include "list_card.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Entries tall enough for all their wrapped lines. The toolkit measures a wrapped entry against
// a width that ignores the style sheet's padding, so an entry that only just fits on fewer lines
// came out one line short and its end was cut with an ellipsis. Here the words are measured in
// the text rectangle the style gives the entry at the width the viewport shows.
class WrappedEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (view == nullptr)
            return hint;
        QStyleOptionViewItem entry = option;
        initStyleOption(&entry, index);
        entry.rect = QRect(0, 0, view->viewport()->width(), hint.height());
        const QStyle* style = view->style();
        const QRect text_box = style->subElementRect(QStyle::SE_ItemViewItemText, &entry, view);
        // The style draws the words inside the box, a margin in from each side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &entry, view) + 1;
        const int width = std::max(1, text_box.width() - 2 * margin);
        const QRect words =
            QFontMetrics(entry.font)
                .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, entry.text);
        // What the entry has around its text box: padding and the line under it.
        const int chrome = std::max(0, hint.height() - text_box.height());
        hint.setHeight(std::max(hint.height(), words.height() + chrome));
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
