#pragma once
// A text field as wide as its placeholder needs, so the hint is never shown cut ("Search
// symbol or…"): the least width the field's own size rule gives for the placeholder's text,
// with its padding, border and clear button, measured again whenever its style or font changes
// (the application style sheet is usually set after the pages are built).

class QLineEdit;

// Keeps the field's minimum width at least what its whole placeholder needs.
void fit_placeholder(QLineEdit* edit);
// That width at the field's present style and font.
int placeholder_width(const QLineEdit* edit);
