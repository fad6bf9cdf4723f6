#pragma once
// System notifications (through the tray icon) for stock-alert triggers and group calls, shown
// only while the trader is not looking at the window: minimised, hidden or behind another one.
// When the window is in front, the Scanner's feed already shows the same event. One setting,
// bound to a checkable "Desktop Notices" action, turns them off.
//
// Platforms without a tray (the offscreen one among them) show nothing; a presenter set for
// tests stands in for the tray there.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppSettings;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class DesktopNotices : public QObject {
    Q_OBJECT
public:
    // Shows one notice; the texts are shown as plain text.
    using Presenter = std::function<void(const QString& title, const QString& text)>;

    // Long alert texts would be cut by the notification server at a place of its choosing.
    static constexpr int TITLE_MAX_LENGTH = 80;
    static constexpr int TEXT_MAX_LENGTH = 300;
    // How long a notice stays up, where the notification server honours it.
    static constexpr int SHOW_MS = 10000;

    // `window` is the one brought to the front when a notice or the tray icon is clicked.
    // A null `icon` gives the style's information icon, so the tray never goes without one.
    DesktopNotices(QWidget* window, AppSettings* settings, const QIcon& icon,
                   QObject* parent = nullptr);
    ~DesktopNotices() override;

    // Shows `title` and `text` as a system notification when the setting is on and the window
    // is not in front; otherwise does nothing.
    void notify(const QString& title, const QString& text);
    // True when a notice would be shown now.
    bool would_show() const;
    // The window is shown, not minimised, and the active window.
    bool window_in_front() const;

    // "Desktop Notices", checkable, bound both ways to the setting.
    QAction* toggle_action() const { return _toggle; }
    // The tray icon, or null when the platform has no tray.
    QSystemTrayIcon* tray_icon() const { return _tray; }
    // Replaces the tray's message (tests; also the way to show notices without a tray).
    void set_presenter(Presenter presenter) { _presenter = std::move(presenter); }

    // Restores the window from minimised, raises it and makes it active.
    void bring_window_to_front();

    // The title of a group-call notice by the call's alert category ("Group Call · TP1").
    static QString group_call_title(const QString& category);
    // `text` cut to at most `max_length` characters, with an ellipsis, never inside a
    // character or a cluster of characters shown as one (an emoji with its modifiers).
    static QString shortened(const QString& text, int max_length);

private:
    void _setting_changed(bool on);

    QPointer<QWidget> _window;
    // Either may go first when the window is torn down.
    QPointer<AppSettings> _settings;
    QAction* _toggle = nullptr;
    QSystemTrayIcon* _tray = nullptr;
    std::unique_ptr<QMenu> _tray_menu;
    Presenter _presenter;
};
