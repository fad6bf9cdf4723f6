#pragma once
// A label that, when it is given less width than its text needs, shows the start of the text
// ending in "…" instead of a cut-off piece; text() stays whole. Its least width holds "● …", so
// a status dot always shows.

#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
