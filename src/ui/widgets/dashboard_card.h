#pragma once
// The building blocks the Scanner page's cards share: a styled card frame with an optional
// section title, a label with a style name, and the common set-up of its dense tables.

#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QTableWidget;
class QWidget;

// A frame styled "Card" with a vertical layout and, when given, a section title on top.
QFrame* make_card(QWidget* parent, const QString& title = QString(), int spacing = 7);

// A label of fixed program text with the style name the page sheet gives it.
QLabel* make_style_label(QWidget* parent, const QString& text, const char* style_name);

// Read-only, row-selecting, sortable by header click (no sort column until the user picks
// one), one line per cell, 26-pixel rows, the given column titles and starting widths.
void set_up_dashboard_table(QTableWidget* table, const QStringList& columns, const int* widths);

// Changes a widget's style name and polishes it again, which is what makes the new name count.
void restyle(QWidget* widget, const QString& style_name);
