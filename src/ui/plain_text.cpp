/*
 * Builds labels, message boxes and tool tips that show text literally: labels and boxes get their
 * format set before their text, tool tips get their text escaped.
 */
#include "plain_text.h"

#include <QTextDocument>

void set_plain_text(QLabel* label, const QString& text) {
    if (label == nullptr)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text);
    return label;
}

QMessageBox* open_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, bool show) {
    // The text argument stays empty here, because the real text must arrive only after the format
    // is fixed below.
    auto* box = new QMessageBox(icon, title, QString(), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (show)
        box->open();
    return box;
}

QString plain_tool_tip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
