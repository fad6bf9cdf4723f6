/*
 * Decides whether an event becomes a system notification, and keeps the setting, the checkable
 * action and the tray icon in step. notify() asks would_show() and then hands shortened texts to
 * the presenter, a callable that the constructor points at the tray icon when the platform has
 * one. With neither a tray nor a presenter set from outside, the callable is empty and notify()
 * does nothing. Clicks on a notice, on the icon or on its menu entry all end in
 * bring_window_to_front().
 */
#include "desktop_notices.h"

#include "analysis/group_calls.h"
#include "ui/app_settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QWidget>

DesktopNotices::DesktopNotices(QWidget* window, AppSettings* settings, const QIcon& icon,
                               QObject* parent)
    : QObject(parent), _window(window), _settings(settings) {
    _toggle = new QAction(QStringLiteral("Desktop &Notices"), this);
    _toggle->setCheckable(true);
    // Set before the connection below, so that taking over the saved state does not write it back
    // to the settings.
    _toggle->setChecked(settings->desktop_notices());
    _toggle->setStatusTip(QStringLiteral(
        "Show stock alerts and group calls as system notifications while the window is minimised "
        "or in the background"));
    connect(_toggle, &QAction::toggled, settings, &AppSettings::set_desktop_notices);
    connect(settings, &AppSettings::desktop_notices_changed, this,
            &DesktopNotices::_setting_changed);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QIcon shown = icon;
        if (shown.isNull())
            shown = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        _tray = new QSystemTrayIcon(shown, this);
        _tray->setToolTip(QStringLiteral("Kestrovane Virellan"));
        // A QMenu accepts only a widget as its parent, which this class is not, so the unique_ptr
        // owns it.
        _tray_menu = std::make_unique<QMenu>();
        QAction* open = _tray_menu->addAction(QStringLiteral("Show Kestrovane Virellan"));
        connect(open, &QAction::triggered, this, &DesktopNotices::bring_window_to_front);
        _tray_menu->addAction(_toggle);
        _tray->setContextMenu(_tray_menu.get());
        connect(_tray, &QSystemTrayIcon::messageClicked, this,
                &DesktopNotices::bring_window_to_front);
        connect(
            _tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons are ignored: a right click, for one, reports Context and should
                // only open the menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    bring_window_to_front();
                }
            });
        // The icon is there for the notices alone: it goes when they are turned off.
        _tray->setVisible(settings->desktop_notices());
        _presenter = [this](const QString& title, const QString& text) {
            _tray->showMessage(title, text, _tray->icon(), SHOW_MS);
        };
    }
}

// The menu goes before the tray icon that points at it.
DesktopNotices::~DesktopNotices() {
    if (_tray != nullptr)
        _tray->setContextMenu(nullptr);
}

bool DesktopNotices::window_in_front() const {
    // Once the window is destroyed the pointer is null and the answer is false.
    return _window && _window->isVisible() && !_window->isMinimized() && _window->isActiveWindow();
}

bool DesktopNotices::would_show() const {
    return _settings && _settings->desktop_notices() && !window_in_front() && _presenter;
}

void DesktopNotices::notify(const QString& title, const QString& text) {
    if (!would_show())
        return;
    _presenter(shortened(title, TITLE_MAX_LENGTH), shortened(text, TEXT_MAX_LENGTH));
}

void DesktopNotices::bring_window_to_front() {
    if (!_window)
        return;
    // Unlike showNormal, a window maximised before it was minimised comes back maximised.
    if (_window->isMinimized() || !_window->isVisible()) {
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
        _window->show();
    }
    // raise() changes only the stacking order; activateWindow() asks for the keyboard focus.
    _window->raise();
    _window->activateWindow();
}

void DesktopNotices::_setting_changed(bool on) {
    // setChecked emits toggled only when the state really changes, so the two-way binding comes to
    // rest instead of looping.
    _toggle->setChecked(on);
    if (_tray != nullptr)
        _tray->setVisible(on);
}

QString DesktopNotices::group_call_title(const QString& category) {
    if (category == QLatin1String(group_calls::ALERT_STOP))
        return QStringLiteral("Group Call · Stop Loss");
    if (category == QLatin1String(group_calls::ALERT_TP1))
        return QStringLiteral("Group Call · TP1");
    if (category == QLatin1String(group_calls::ALERT_TP2))
        return QStringLiteral("Group Call · Final Target");
    if (category == QLatin1String(group_calls::ALERT_REENTRY))
        return QStringLiteral("Group Call · Re-entry Zone");
    return QStringLiteral("Group Call");
}

QString DesktopNotices::shortened(const QString& text, int max_length) {
    if (text.size() <= max_length)
        return text;
    const QChar ellipsis(0x2026);
    // The last cluster boundary that leaves room for the ellipsis.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // One place is kept for the ellipsis: with a limit of 80 the search starts at 79. If an emoji
    // cluster spans 77 to 81, the cut moves back to 77.
    clusters.setPosition(max_length - 1);
    qsizetype cut = clusters.isAtBoundary() ? clusters.position() : clusters.toPreviousBoundary();
    // toPreviousBoundary gives -1 when there is no earlier boundary.
    if (cut < 0)
        cut = 0;
    // Blanks before the cut are dropped, so the ellipsis follows a visible character.
    while (cut > 0 && text.at(cut - 1).isSpace())
        --cut;
    return text.left(cut) + ellipsis;
}
