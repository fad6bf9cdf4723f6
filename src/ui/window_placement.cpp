#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void place_window_initially(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window.resize(1580, 930);
        return;
    }
    const QRect a = screen->availableGeometry();
    const int width = std::min(1580, static_cast<int>(a.width() * 0.96));
    const int height = std::min(930, static_cast<int>(a.height() * 0.94));
    window.resize(width, height);
    window.move(a.x() + std::max(0, (a.width() - width) / 2),
                a.y() + std::max(0, (a.height() - height) / 2));
}

void keep_window_on_screen(QWidget& window) {
    if (window.isMaximized() || window.isFullScreen() || window.isMinimized())
        return;
    const QRect frame = window.frameGeometry();
    QScreen* target = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(frame)) {
            target = screen;
            break;
        }
    }
    if (target == nullptr)
        target = QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    const QRect a = target->availableGeometry();

    // The position is that of the frame; width and height are those of the client area.
    const int w = std::min(window.width(), a.width());
    const int h = std::min(window.height(), a.height());
    if (w != window.width() || h != window.height())
        window.resize(w, h);

    const int nx = std::min(std::max(window.x(), a.left()), a.right() - w + 1);
    const int ny = std::min(std::max(window.y(), a.top()), a.bottom() - h + 1);
    if (nx != window.x() || ny != window.y())
        window.move(nx, ny);
}

bool place_window_at(QWidget& window, const QRect& geometry) {
    const QScreen* target = nullptr;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(geometry);
        if (seen.width() >= 100 && seen.height() >= 50) {
            target = screen;
            break;
        }
    }
    if (target == nullptr)
        return false;
    const QRect a = target->availableGeometry();
    const int w = std::min(geometry.width(), a.width());
    const int h = std::min(geometry.height(), a.height());
    window.resize(w, h);
    // The window's minimum size may keep it larger than the area.
    const int right = std::max(a.left(), a.right() - window.width() + 1);
    const int bottom = std::max(a.top(), a.bottom() - window.height() + 1);
    window.move(std::clamp(geometry.x(), a.left(), right),
                std::clamp(geometry.y(), a.top(), bottom));
    return true;
}
