#pragma once
// A titled dashboard card holding one list that takes all the room the card gets. Its lines
// wrap inside narrow columns instead of scrolling sideways, and nothing in it is selectable.

#include <QFrame>
#include <QString>

class QListWidget;

class ListCard : public QFrame {
    Q_OBJECT
public:
    ListCard(const QString& title, int minimum_height, QWidget* parent = nullptr);

    QListWidget* list() const { return _list; }

private:
    QListWidget* _list = nullptr;
};
