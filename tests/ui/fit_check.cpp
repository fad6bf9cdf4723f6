/*
 * Looks through a tree of live Qt widgets for text that has less room than it needs and for
 * laid-out widgets that cover one another. The check() function runs a Walker from a root widget
 * down through its visible children; tests chosen by widget type compare the present geometry with
 * measures from Qt's style and font metrics and append to one list of problems. Table cells are
 * measured separately by elided_cells(), on the rows in view. Both work on visible widgets, so
 * show the window and let its layouts settle before calling them, or the results are empty or
 * stale.
 */
#include "fit_check.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace fit_check {
namespace {

// Qt's own measures of a widget's contents are protected members; a pointer to member taken
// through a derived class reaches them on any object of the base class.
struct TabAccess : QTabBar {
    using QTabBar::tabSizeHint;
};
struct ButtonAccess : QPushButton {
    using QPushButton::initStyleOption;
};
struct ComboAccess : QComboBox {
    using QComboBox::initStyleOption;
};
struct LineEditAccess : QLineEdit {
    using QLineEdit::initStyleOption;
};
struct ViewAccess : QTableView {
    using QTableView::initViewItemOption;
};

// A button's text as drawn: without the "&" of its shortcut ("&&" is one "&").
QString shown_text(QString text) {
    // The doubled ampersands are parked as a control character first, so that removing the single
    // ones can't take them too. "Save && E&xit" becomes "Save \x01 E&xit", then "Save \x01 Exit",
    // and at last "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Width of a text that may hold line breaks: the lines are drawn one below another, so the longest
// one decides. An empty text splits into one empty line and gives 0.
int widest_line(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString size_text(const QSize& size) {
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

// What a widget says, to name it in an overlap.
QString text_of(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    // An empty line edit shows its placeholder, so that is what a reader would know it by.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    // For other kinds of widget the object name stands in; it is empty if none was set.
    return widget->objectName();
}

// Holds the state of one run: the root at which reported paths begin, the options, and the
// problems found so far. Running walk() twice on one Walker would add to the same list.
class Walker {
public:
    Walker(const QWidget* root, const Options& options) : _root(root), _options(options) {}

    // Depth first, a parent before its children, which is also the order of the problems. A hidden
    // widget ends the descent, since its children can't be visible either; a hidden root therefore
    // yields no problems.
    void walk(const QWidget* widget) {
        if (!widget->isVisible())
            return;
        check_one(widget);
        for (QObject* child : widget->children()) {
            auto* child_widget = qobject_cast<QWidget*>(child);
            // A child that is a window of its own, such as a dialog or a popup menu, has a parent
            // but isn't drawn inside it, so it is not part of this tree's picture.
            if (child_widget && !child_widget->isWindow())
                walk(child_widget);
        }
    }

    QList<Problem> problems;

private:
    void add(Kind kind, const QWidget* widget, const QString& text, const QString& detail) {
        problems.append({kind, object_path(widget, _root), text, detail});
    }

    // The chain runs at most one text test for a widget. The overlap test after it stands apart,
    // because a widget of any type may own a layout.
    void check_one(const QWidget* widget) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            check_label(label);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            check_push_button(button);
        else if (qobject_cast<const QCheckBox*>(widget) ||
                 qobject_cast<const QRadioButton*>(widget))
            check_by_size_hint(qobject_cast<const QAbstractButton*>(widget));
        else if (const auto* tool = qobject_cast<const QToolButton*>(widget)) {
            // An icon-only tool button may still carry a text, but doesn't draw it, so there is
            // nothing to be cut.
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                check_by_size_hint(tool);
        } else if (const auto* header = qobject_cast<const QHeaderView*>(widget))
            check_header(header);
        else if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
            check_tabs(tabs);
        else if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            check_combo(combo);
        else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            check_placeholder(edit);
        // The pages of a stacked layout share one rectangle by design, so comparing them would be
        // pointless.
        if (widget->layout() && !qobject_cast<QStackedLayout*>(widget->layout()))
            check_overlaps(widget);
    }

    void check_label(const QLabel* label) {
        const QString text = label->text();
        // A label showing a picture or a movie has no drawn text to measure.
        if (text.isEmpty() || !label->pixmap().isNull() || label->movie())
            return;
        const bool whole_tip_ok = _options.elided_with_whole_tool_tip_ok;
        // The class is recognised by its name in the meta-object, which needs no header here. If
        // that class were renamed, its labels would fall through to the plain size tests below.
        if (label->inherits("ElidingLabel")) {
            // It paints the start of its text and "…" when its text is wider than its room.
            const int m = label->margin();
            // The margin lies on both sides: a contents rectangle of 100 px with a margin of 2
            // leaves 96, so a text of 110 px is reported unless the tool tip holds it whole and
            // the options accept that.
            const int room = label->contentsRect().width() - 2 * m;
            const int need = label->fontMetrics().horizontalAdvance(text);
            if (need > room && !(whole_tip_ok && label->toolTip().contains(text)))
                add(Kind::label_elided, label, text,
                    QStringLiteral("needs %1 px, has %2").arg(need).arg(room));
            return;
        }
        // A text shortened by its owner, the whole one in the tool tip.
        if (text.endsWith(QChar(0x2026)) && label->toolTip().size() > text.size() - 1 &&
            label->toolTip().startsWith(text.chopped(1)) && label->toolTip() != text) {
            if (!whole_tip_ok)
                add(Kind::label_elided, label, text,
                    QStringLiteral("whole text: %1").arg(label->toolTip()));
        }
        const QSize least = label->minimumSizeHint();
        const QSize size = label->size();
        if (label->wordWrap()) {
            // The height of a wrapped text depends on the width it gets, so it is asked for at the
            // actual width. A label 200 px wide whose text then takes 48 px is cut if it is 32 px
            // high, even though its width is enough.
            const int height = label->heightForWidth(size.width());
            if (size.width() < least.width() || size.height() < height)
                add(Kind::label_cut, label, text,
                    QStringLiteral("wrapped: has %1, needs %2 wide and %3 high at that width")
                        .arg(size_text(size))
                        .arg(least.width())
                        .arg(height));
            return;
        }
        if (size.width() < least.width() || size.height() < least.height())
            add(Kind::label_cut, label, text,
                QStringLiteral("has %1, needs %2").arg(size_text(size), size_text(least)));
    }

    // Compares the width of the drawn text with the style's contents rectangle, less the menu
    // arrow and the icon. With 80 px of contents and a 12 px arrow the room is 68; a text of 50 px
    // with a 16 px icon needs 50 + 16 + 4 = 70 and is reported.
    void check_push_button(const QPushButton* button) {
        const QString text = shown_text(button->text());
        if (text.isEmpty())
            return;
        QStyleOptionButton option;
        (button->*(&ButtonAccess::initStyleOption))(&option);
        int room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        if (button->menu())
            room -= button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
        int need = widest_line(button->fontMetrics(), text);
        // The 4 px are the gap allowed between icon and text.
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
        if (need > room)
            add(Kind::button_cut, button, text,
                QStringLiteral("text needs %1 px, has %2").arg(need).arg(room));
    }

    // For buttons whose size hint already counts the indicator or icon beside the text. The width
    // alone decides; the heights appear in the message but don't cause a report.
    void check_by_size_hint(const QAbstractButton* button) {
        if (button->text().isEmpty())
            return;
        const QSize need = button->sizeHint();
        if (button->width() < need.width())
            add(Kind::button_cut, button, shown_text(button->text()),
                QStringLiteral("has %1, needs %2").arg(size_text(button->size()), size_text(need)));
    }

    void check_header(const QHeaderView* header) {
        if (header->orientation() != Qt::Horizontal || !header->model())
            return;
        const QAbstractItemModel* model = header->model();
        // Goes by logical index, so moved sections are still matched with their own model data.
        // Sections scrolled out of view are measured too.
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
                continue;
            const QString text = model->headerData(logical, Qt::Horizontal).toString();
            if (text.isEmpty())
                continue;
            // The section's measure as Qt takes it for a fit to contents, but with room for the
            // sort arrow only where the arrow is drawn (Qt allows for it on every section).
            QStyleOptionHeader option;
            option.initFrom(header);
            option.orientation = Qt::Horizontal;
            option.section = logical;
            option.text = text;
            option.textAlignment = header->defaultAlignment();
            const QVariant font = model->headerData(logical, Qt::Horizontal, Qt::FontRole);
            // A model may give a heading its own font, for example a bold one, which makes the
            // text wider than the header's own metrics would say.
            if (font.isValid() && font.userType() == QMetaType::QFont)
                option.fontMetrics = QFontMetrics(qvariant_cast<QFont>(font));
            const QVariant icon = model->headerData(logical, Qt::Horizontal, Qt::DecorationRole);
            option.icon = qvariant_cast<QIcon>(icon);
            // The arrow's direction follows QHeaderView's own convention, in which ascending order
            // is SortDown. Sections without the indicator keep the option's default of no arrow
            // and so need less width.
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
                option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                           ? QStyleOptionHeader::SortDown
                                           : QStyleOptionHeader::SortUp;
            const int need =
                header->style()
                    ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
                    .width();
            const int has = header->sectionSize(logical);
            if (need > has)
                add(Kind::header_cut, header, text,
                    QStringLiteral("section %1 is %2 px, its heading needs %3")
                        .arg(logical)
                        .arg(has)
                        .arg(need));
        }
    }

    // Reports a tab that is smaller than its size hint along the bar's direction, or that lies
    // partly outside the bar. The second case includes tabs scrolled out of sight when the bar is
    // too short for them.
    void check_tabs(const QTabBar* tabs) {
        const auto measure = &TabAccess::tabSizeHint;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect rect = tabs->tabRect(i);
            const QSize need = (tabs->*measure)(i);
            const bool horizontal = tabs->shape() == QTabBar::RoundedNorth ||
                                    tabs->shape() == QTabBar::RoundedSouth ||
                                    tabs->shape() == QTabBar::TriangularNorth ||
                                    tabs->shape() == QTabBar::TriangularSouth;
            const bool narrow =
                horizontal ? rect.width() < need.width() : rect.height() < need.height();
            // QRect::right() is the last pixel inside, x + width - 1. A tab at x 150 that is 60 px
            // wide ends at 209: it fits a bar of 210 px, but sticks out of one of 200.
            const bool outside =
                horizontal ? rect.right() >= tabs->width() : rect.bottom() >= tabs->height();
            if (narrow || outside || rect.left() < 0 || rect.top() < 0)
                add(Kind::tabs_cut, tabs, tabs->tabText(i),
                    QStringLiteral("tab at %1,%2 is %3 in a bar of %4, needs %5")
                        .arg(rect.x())
                        .arg(rect.y())
                        .arg(size_text(rect.size()), size_text(tabs->size()), size_text(need)));
        }
    }

    void check_combo(const QComboBox* combo) {
        // An editable combo box draws its text in a child line edit, not in the label area
        // measured here. Otherwise it is the current entry that is tested, not the longer ones its
        // list may hold.
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        QStyleOptionComboBox option;
        (combo->*(&ComboAccess::initStyleOption))(&option);
        const int room =
            combo->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width();
        int need = combo->fontMetrics().horizontalAdvance(combo->currentText());
        if (!option.currentIcon.isNull())
            need += option.iconSize.width() + 4;
        if (need > room)
            add(Kind::combo_cut, combo, combo->currentText(),
                QStringLiteral("text needs %1 px, has %2").arg(need).arg(room));
    }

    void check_placeholder(const QLineEdit* edit) {
        // The placeholder is drawn just while the field is empty, so a filled field has nothing to
        // test.
        if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
            return;
        QStyleOptionFrame option;
        (edit->*(&LineEditAccess::initStyleOption))(&option);
        QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        room = room.marginsRemoved(edit->textMargins());
        // Example: contents of 150 px without text margins give 146, and a visible 22 px button
        // inside the field leaves 124 for the placeholder.
        int width = room.width() - 4;  // the line edit's own margin of 2 px on each side
        // Icons of its actions sit inside the frame, beside the text.
        for (QObject* child : edit->children()) {
            auto* side = qobject_cast<QWidget*>(child);
            if (side && side->isVisible())
                width -= side->width();
        }
        const int need = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
        if (need > width)
            add(Kind::placeholder_cut, edit, edit->placeholderText(),
                QStringLiteral("placeholder needs %1 px, has %2").arg(need).arg(width));
    }

    // Collects the widgets of a layout and of the layouts nested in it into one flat list, so that
    // neighbours from different inner layouts are compared as well. Spacers are neither widget nor
    // layout and drop out.
    static void gather(const QLayout* layout, QList<const QWidget*>& widgets) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget())
                widgets.append(widget);
            else if (const QLayout* inner = item->layout())
                gather(inner, widgets);
        }
    }

    void check_overlaps(const QWidget* owner) {
        QList<const QWidget*> widgets;
        gather(owner->layout(), widgets);
        // Hidden widgets keep their old geometry and would be reported as overlapping whatever has
        // taken their place.
        widgets.erase(std::remove_if(widgets.begin(), widgets.end(),
                                     [](const QWidget* w) {
                                         return !w->isVisible() || w->isWindow() ||
                                                w->width() <= 0 || w->height() <= 0;
                                     }),
                      widgets.end());
        for (int a = 0; a < widgets.size(); ++a) {
            // Starting at a + 1 takes each pair once and keeps a widget from being compared with
            // itself.
            for (int b = a + 1; b < widgets.size(); ++b) {
                const QRect first = widgets[a]->geometry();
                const QRect second = widgets[b]->geometry();
                // Geometry is relative to the parent, so rectangles can be compared only under the
                // same parent. Widgets that merely touch don't intersect: one at x 0 with a width
                // of 50 covers 0 to 49, and its neighbour may start at 50.
                if (widgets[a]->parentWidget() != widgets[b]->parentWidget() ||
                    !first.intersects(second))
                    continue;
                add(Kind::overlap, widgets[a],
                    QStringLiteral("\"%1\" and \"%2\"")
                        .arg(text_of(widgets[a]), text_of(widgets[b])),
                    QStringLiteral("%1 at %2,%3 overlaps %4 at %5,%6 (%7)")
                        .arg(size_text(first.size()))
                        .arg(first.x())
                        .arg(first.y())
                        .arg(size_text(second.size()))
                        .arg(second.x())
                        .arg(second.y())
                        .arg(object_path(widgets[b], _root)));
            }
        }
    }

    const QWidget* _root;
    // A copy, whereas the root is a borrowed pointer that must outlive the walk.
    Options _options;
};

}  // namespace

// Without a default branch a compiler can warn when a new Kind has no name here. The empty string
// at the end covers values outside the enumeration.
QString kind_name(Kind kind) {
    switch (kind) {
        case Kind::label_cut:
            return QStringLiteral("label cut");
        case Kind::label_elided:
            return QStringLiteral("label elided");
        case Kind::header_cut:
            return QStringLiteral("heading cut");
        case Kind::button_cut:
            return QStringLiteral("button cut");
        case Kind::tabs_cut:
            return QStringLiteral("tab cut");
        case Kind::combo_cut:
            return QStringLiteral("combo box cut");
        case Kind::placeholder_cut:
            return QStringLiteral("placeholder cut");
        case Kind::overlap:
            return QStringLiteral("overlap");
        case Kind::cell_elided:
            return QStringLiteral("cell elided");
    }
    return QString();
}

QString Problem::describe() const {
    // Gives, for instance: button cut: QDialog/QPushButton#ok "Save" (text needs 70 px, has 68).
    // The four strings are filled in by one call, so percent signs in a widget's text do no harm.
    return QStringLiteral("%1: %2 \"%3\" (%4)").arg(kind_name(kind), path, text, detail);
}

QString describe(const QList<Problem>& problems) {
    QStringList lines;
    for (const Problem& problem : problems)
        lines.append(problem.describe());
    return lines.join(QLatin1Char('\n'));
}

// Climbs from the widget to the root, putting each part in front, and includes the root itself. If
// the root is null or not an ancestor, the path goes up to the topmost parent.
QString object_path(const QWidget* widget, const QWidget* root) {
    QStringList parts;
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        QString part = QString::fromLatin1(at->metaObject()->className());
        if (!at->objectName().isEmpty())
            part += QLatin1Char('#') + at->objectName();
        parts.prepend(part);
        if (at == root)
            break;
    }
    return parts.join(QLatin1Char('/'));
}

QList<Problem> check(const QWidget* root, const Options& options) {
    Walker walker(root, options);
    walker.walk(root);
    return walker.problems;
}

// Measures the given columns in the rows now in the viewport; rows scrolled out of sight are not
// looked at. Whether a column is scrolled into view makes no difference.
QList<Problem> elided_cells(const QTableView* view, const QList<int>& columns) {
    QList<Problem> problems;
    const QAbstractItemModel* model = view->model();
    if (!model || !view->isVisible())
        return problems;
    const int first = std::max(0, view->rowAt(0));
    int last = view->rowAt(view->viewport()->height() - 1);
    // rowAt() gives -1 where no row lies. With 5 short rows in a tall viewport the bottom hits
    // nothing, so the last row becomes 4. An empty model gives -1, and the loop doesn't run.
    if (last < 0)
        last = model->rowCount(view->rootIndex()) - 1;
    for (int row = first; row <= last; ++row) {
        if (view->isRowHidden(row))
            continue;
        for (int column : columns) {
            if (column >= model->columnCount(view->rootIndex()) || view->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column, view->rootIndex());
            // A widget set on the cell covers it, so the delegate's text is not what the user
            // sees.
            if (view->indexWidget(index))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            QStyleOptionViewItem option;
            (view->*(&ViewAccess::initViewItemOption))(&option);
            const QRect cell = view->visualRect(index);
            option.rect = cell;
            // The cell's own delegate is asked, with the view's font and decoration settings in
            // the option, so custom delegates are measured by their own size hint.
            const int need = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (need > cell.width())
                problems.append(
                    {Kind::cell_elided,
                     object_path(view) + QStringLiteral("[%1,%2]").arg(row).arg(column), text,
                     QStringLiteral("cell is %1 px, needs %2").arg(cell.width()).arg(need)});
        }
    }
    return problems;
}

}  // namespace fit_check
