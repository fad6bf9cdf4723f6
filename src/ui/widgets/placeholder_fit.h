#pragma once
// The width a line edit needs to show its whole placeholder text, at the edit's own font and with
// the padding and border the style (the theme's style sheet) gives it.

class QLineEdit;

int placeholder_width(const QLineEdit* edit);

// Keeps the field's minimum width at least placeholder_width(), measured again whenever its
// style or font changes (the application style sheet is usually set after the pages are built),
// so the hint is never shown cut ("Search symbol or…").
void fit_placeholder(QLineEdit* edit);
