#pragma once
// A row of widgets that keeps to one line while the width allows and otherwise continues on
// further lines, so a header of badges and cards never forces its window wider than the screen.
// Stretches between items share the spare room of their line, as in a box layout.

#include <QLayout>
#include <QList>

class WrapRowLayout : public QLayout {
public:
    explicit WrapRowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~WrapRowLayout() override;

    // A stretch before the next item added; on a line that holds stretches the spare width is
    // split evenly among them (one that opens a line pushes the line right), on a line without
    // any it stays at the end.
    void add_stretch();
    // A group of items that stays together on one line (a box layout), such as a label with its
    // field. An item given a `stretch` above 0 (a group, or a widget) grows into the spare width
    // of its line, shared by stretch among such items; a line without any leaves the spare width
    // to its stretches.
    void add_layout(QLayout* layout, int stretch = 0);
    void add_widget(QWidget* widget, int stretch = 0);
    // Lines without a stretch or a growing item end at the right edge instead of starting at the
    // left.
    void set_right_aligned(bool right) { _right_aligned = right; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        bool stretch_before = false;
        int grows = 0;  // its share of the line's spare width
    };
    // Lays the items out in `rect`; returns the height used. Moves nothing when `apply` is false.
    int _arrange(const QRect& rect, bool apply) const;

    QList<Entry> _entries;
    bool _pending_stretch = false;
    int _pending_grows = 0;
    bool _right_aligned = false;
};
