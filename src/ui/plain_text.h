#pragma once
// Text that comes from the portal or from the user (symbols, company names, notes, messages of
// a store) is shown as it is: Qt reads a label's or a box's text as markup when it merely looks
// like markup, and a "<" in a symbol is enough for that. These helpers fix the format first.

#include <QLabel>
#include <QMessageBox>
#include <QString>

class QWidget;

// Shows `text` on `label` as plain text.
void set_plain_text(QLabel* label, const QString& text);

// A tool tip that shows `text` as typed: Qt reads tool tips as markup when they look like it, so
// such a text is converted to its escaped form first; other texts stay as they are.
QString plain_tool_tip(const QString& text);

// A new label showing `text` as plain text.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

// A window-modal message box with plain text, deleted when closed and opened with open(), so the
// caller's slot returns at once (no nested event loop). Returns the box so the caller can connect
// `finished` or add buttons before it is shown; `show` false leaves the showing to the caller.
QMessageBox* open_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, bool show = true);
