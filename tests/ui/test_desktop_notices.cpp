// Desktop notices and the settings behind them, offscreen: the platform has no tray, so a
// presenter records what the tray would have shown.

#include "core/app_paths.h"
#include "storage/settings_store.h"
#include "ui/app_settings.h"
#include "ui/desktop_notices.h"
#include "workers/coalescing_file_writer.h"

#include "test_support.h"

#include <QAction>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// Checks when a desktop notice is shown, how its text is shortened, and how the settings behind it
// are saved and read back. AppSettings holds the values and hands them to a background writer, and
// DesktopNotices asks it, together with the state of the window, whether to show anything. A
// presenter callback collects what would have been shown in a list of these title and text pairs.
// File checks have to wait for the writer or its signals first, since a change takes effect in
// memory before it is on disk.
struct Shown {
    QString title;
    QString text;
};

// Parsing throws if the file isn't complete JSON, so wait for the save to finish before calling
// this.
ordered_json file_json(const fs::path& file) {
    return ordered_json::parse(read_file_bytes(file));
}
}  // namespace

class TestDesktopNotices : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> _dir;
    // Neither the file nor its "config" folder exists after init(). Settings opened on it start
    // from their defaults, with notices on, and the first save has to create the folder.
    fs::path _file;

    // Activation reaches the window through the event loop, so showing it is not enough: without
    // the wait, the next check could still see the old active window.
    void _show_in_front(QWidget& window) {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

private slots:
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        _file = fs::path(_dir->path().toStdString()) / "config" / "settings.json";
    }

    void no_tray_offscreen_and_nothing_breaks() {
        QWidget window;
        AppSettings settings(_file);
        DesktopNotices notices(&window, &settings, QIcon());
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(notices.tray_icon() == nullptr);
        QVERIFY(!notices.would_show());
        // With neither a tray nor a presenter there is nothing to compare. The call only has to
        // return without harm.
        notices.notify(QStringLiteral("Stock Alert"), QStringLiteral("🔔 HBL: above 100"));
    }

    // A notice needs both conditions: the setting is on and the window is not in front. Being
    // hidden, minimised or merely behind another window counts alike.
    void shown_only_when_on_and_the_window_is_not_in_front_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("in front") << true << "front" << false;
        QTest::newRow("minimised") << true << "minimised" << true;
        QTest::newRow("behind another window") << true << "behind" << true;
        QTest::newRow("hidden") << true << "hidden" << true;
        QTest::newRow("off, minimised") << false << "minimised" << false;
        QTest::newRow("off, behind") << false << "behind" << false;
    }
    void shown_only_when_on_and_the_window_is_not_in_front() {
        QFETCH(bool, enabled);
        QFETCH(QString, state);
        QFETCH(bool, shown);
        // The file must be there before AppSettings is created. The enabled rows write none, so
        // they also confirm that notices are on by default.
        if (!enabled)
            write_file_bytes(_file, R"({"desktop_notices": false})");
        AppSettings settings(_file);
        QCOMPARE(settings.desktop_notices(), enabled);
        QWidget window;
        QWidget other;
        DesktopNotices notices(&window, &settings, QIcon());
        QList<Shown> seen;
        notices.set_presenter([&](const QString& title, const QString& text) {
            seen.push_back({title, text});
        });

        _show_in_front(window);
        if (state == QLatin1String("minimised")) {
            window.showMinimized();
            QVERIFY(window.isMinimized());
        } else if (state == QLatin1String("behind")) {
            // The other window belongs to the same application, so the test has to be whether this
            // window is active and not whether the application is.
            _show_in_front(other);
            QVERIFY(!window.isActiveWindow());
        } else if (state == QLatin1String("hidden")) {
            window.hide();
        }
        // Text that looks like markup is someone's note, shown as typed.
        const QString text = QStringLiteral("🔔 HBL: <b>above</b> 100 & rising");
        notices.notify(QStringLiteral("Stock Alert"), text);
        QCOMPARE(seen.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(seen.front().title, QStringLiteral("Stock Alert"));
            QCOMPARE(seen.front().text, text);
        }
    }

    void toggle_action_changes_the_setting_and_the_file() {
        auto settings = std::make_unique<AppSettings>(_file);
        QWidget window;
        DesktopNotices notices(&window, settings.get(), QIcon());
        QList<Shown> seen;
        notices.set_presenter([&](const QString& title, const QString& text) {
            seen.push_back({title, text});
        });
        QAction* toggle = notices.toggle_action();
        QVERIFY(toggle->isCheckable());
        // The ampersand only marks the keyboard shortcut, and a platform may add one of its own,
        // so it is taken out before comparing.
        QCOMPARE(toggle->text().remove(QLatin1Char('&')), QStringLiteral("Desktop Notices"));
        QVERIFY(toggle->isChecked());
        QSignalSpy saved(settings.get(), &AppSettings::saved);

        toggle->trigger();
        QVERIFY(!settings->desktop_notices());
        notices.notify(QStringLiteral("Stock Alert"), QStringLiteral("x"));
        QVERIFY(seen.isEmpty());
        // The file is complete once the writer is idle, but the saved signal still has to arrive
        // through the event loop, which is why it gets its own wait below.
        settings->writer().wait_until_idle();
        QVERIFY(file_json(_file) == ordered_json({{"desktop_notices", false}}));
        QVERIFY(saved.wait(5000));

        // A change made elsewhere shows in the action, and the newest state is what stays.
        settings->set_desktop_notices(true);
        QVERIFY(toggle->isChecked());
        notices.notify(QStringLiteral("Stock Alert"), QStringLiteral("x"));
        QCOMPARE(seen.size(), 1);
        toggle->trigger();
        toggle->trigger();
        // Off and on again in quick succession, then the settings are destroyed without waiting.
        // Destruction must let the last state reach the file, or the new AppSettings would read an
        // older one.
        settings.reset();
        QVERIFY(AppSettings(_file).desktop_notices());
    }

    void a_failed_save_is_reported_and_the_next_one_writes_the_change() {
        AppSettings settings(_file);
        QSignalSpy failed(&settings, &AppSettings::save_failed);
        QSignalSpy saved(&settings, &AppSettings::saved);
        // A folder in the place of the temporary file makes the write fail before the real file is
        // touched.
        fs::create_directories(suffix_temporary_of(_file));
        settings.set_desktop_notices(false);
        QVERIFY(failed.wait(5000));
        QVERIFY(!failed.front().front().toString().isEmpty());
        QVERIFY(!fs::exists(_file));
        // A failed save doesn't undo the change: the value in memory stays as the user set it.
        QVERIFY(!settings.desktop_notices());
        QVERIFY(read_file_bytes(app_paths().ERROR_LOG_FILE).find("Writing the settings failed") !=
                std::string::npos);

        fs::remove(suffix_temporary_of(_file));
        // The length is given because the data begins with a zero byte, which would otherwise end
        // the string at once. Nine bytes take in the literal's closing zero as well.
        settings.set_scanner_split(QByteArray("\x00\xff split", 9));
        QVERIFY(saved.wait(5000));
        const ordered_json written = file_json(_file);
        // The default of true makes a missing key fail here. Only a save that writes the whole
        // state, and not just the split, carries the earlier change along.
        QVERIFY(written.value("desktop_notices", true) == false);
        QCOMPARE(settings.scanner_split(), QByteArray("\x00\xff split", 9));
        QCOMPARE(AppSettings(_file).scanner_split(), QByteArray("\x00\xff split", 9));
    }

    void scanner_split_that_is_not_base64_reads_as_none() {
        write_file_bytes(_file, R"({"scanner_split": "not base64!"})");
        // A lenient base64 decoder skips the space and the exclamation mark and returns stray
        // bytes, so an empty result means that bad text was rejected.
        QVERIFY(AppSettings(_file).scanner_split().isEmpty());
    }

    void clicking_a_notice_brings_the_window_back() {
        AppSettings settings(_file);
        QWidget window;
        QWidget other;
        DesktopNotices notices(&window, &settings, QIcon());
        _show_in_front(window);
        _show_in_front(other);
        window.showMinimized();
        // Called directly, because offscreen there is no tray notice to click on.
        notices.bring_window_to_front();
        QVERIFY(!window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(notices.window_in_front());
    }

    // The limit counts UTF-16 units and includes the ellipsis, so a limit of 5 leaves four units
    // of text. Spaces before the ellipsis are dropped, which can make the result shorter than the
    // limit.
    void long_texts_are_cut_whole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max_length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short stays")
            << QStringLiteral("HBL above 100") << 20 << QStringLiteral("HBL above 100");
        QTest::newRow("exactly the limit")
            << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        QTest::newRow("cut with ellipsis")
            << QStringLiteral("abcdefgh") << 5 << QStringLiteral("abcd…");
        QTest::newRow("no trailing space")
            << QStringLiteral("abc  defgh") << 6 << QStringLiteral("abc…");
        // 🎯 is two UTF-16 units; half of it would show as a broken character.
        QTest::newRow("emoji kept whole")
            << QStringLiteral("ab🎯cdef") << 4 << QStringLiteral("ab…");
        // With a limit of 5, the four units before the ellipsis hold "ab" and the whole emoji. At
        // 4 only three are left, which would split it.
        QTest::newRow("emoji fits") << QStringLiteral("ab🎯cdef") << 5 << QStringLiteral("ab🎯…");
    }
    void long_texts_are_cut_whole() {
        QFETCH(QString, text);
        QFETCH(int, max_length);
        QFETCH(QString, expected);
        const QString cut = DesktopNotices::shortened(text, max_length);
        QCOMPARE(cut, expected);
        QVERIFY(cut.size() <= max_length);
    }

    void long_alerts_reach_the_presenter_cut() {
        AppSettings settings(_file);
        QWidget window;
        DesktopNotices notices(&window, &settings, QIcon());
        QList<Shown> seen;
        notices.set_presenter([&](const QString& title, const QString& text) {
            seen.push_back({title, text});
        });
        // Both texts are longer than their limits and have no spaces or wide characters to lose at
        // the cut, so the results must be exactly as long as allowed.
        notices.notify(QString(200, QLatin1Char('T')), QString(1000, QLatin1Char('x')));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.front().title.size(), DesktopNotices::TITLE_MAX_LENGTH);
        QCOMPARE(seen.front().text.size(), DesktopNotices::TEXT_MAX_LENGTH);
        QVERIFY(seen.front().text.endsWith(QChar(0x2026)));
    }

    void group_call_titles_name_the_event_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("title");
        QTest::newRow("stop") << "GROUP_CALL_STOP" << QStringLiteral("Group Call · Stop Loss");
        QTest::newRow("tp1") << "GROUP_CALL_TP1" << QStringLiteral("Group Call · TP1");
        QTest::newRow("tp2") << "GROUP_CALL_TP2" << QStringLiteral("Group Call · Final Target");
        QTest::newRow("re-entry") << "GROUP_CALL_REENTRY"
                                  << QStringLiteral("Group Call · Re-entry Zone");
        // A category without a title of its own still gets the general one, so a new kind of event
        // never shows an empty title.
        QTest::newRow("unknown") << "SOMETHING_NEW" << QStringLiteral("Group Call");
    }
    void group_call_titles_name_the_event() {
        QFETCH(QString, category);
        QFETCH(QString, title);
        QCOMPARE(DesktopNotices::group_call_title(category), title);
    }
};

QTEST_MAIN(TestDesktopNotices)
#include "test_desktop_notices.moc"
