#pragma once
// The width a line edit needs to show its whole placeholder text, at the edit's own font and with
// the padding and border the style (the theme's style sheet) gives it.

class QLineEdit;

int placeholder_width(const QLineEdit* edit);
