#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
// Shrinks the window to `size` fitted into `area` and moves it to `at`, kept inside the area as
// far as its size allows; it is resized or moved only when that changes something. The position
// is that of the frame; width and height are those of the client area.
void fit_into(QWidget& window, const QRect& area, const QPoint& at, const QSize& size) {
    const QSize fitted = size.boundedTo(area.size());
    if (fitted != window.size())
        window.resize(fitted);
    // The window's minimum size may keep it larger than the area.
    const int right = std::max(area.left(), area.right() - window.width() + 1);
    const int bottom = std::max(area.top(), area.bottom() - window.height() + 1);
    const QPoint place(std::clamp(at.x(), area.left(), right),
                       std::clamp(at.y(), area.top(), bottom));
    if (place != window.pos())
        window.move(place);
}
}  // namespace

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
    fit_into(window, target->availableGeometry(), window.pos(), window.size());
}

bool place_window_at(QWidget& window, const QRect& geometry) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(geometry);
        if (seen.width() >= 100 && seen.height() >= 50) {
            fit_into(window, screen->availableGeometry(), geometry.topLeft(), geometry.size());
            return true;
        }
    }
    return false;
}
