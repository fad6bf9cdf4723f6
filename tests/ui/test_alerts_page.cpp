// The Alerts page offscreen, over real alert files in a temporary folder, with a pinned clock;
// and once inside the main window against the stand-in portal.

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "fit_check.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/pages/alerts_page.h"
#include "ui/pages/dashboard_page.h"
#include "workers/coalescing_file_writer.h"

#include "portal_sim_process.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// QCOMPARE cannot print JSON values; this shows both when they differ.
#define QCOMPARE_JSON(actual, expected)                               \
    do {                                                              \
        const ordered_json a_ = (actual);                             \
        const ordered_json e_ = (expected);                           \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str()); \
    } while (false)

namespace {
// A page that counts its beeps instead of sounding them.
class QuietAlertsPage : public AlertsPage {
public:
    using AlertsPage::AlertsPage;
    // Tests read this to check how often the page asked for a sound; a refresh with two triggers
    // must add one, not two.
    int beeps = 0;

protected:
    // Replaces the page's own sound, so a run stays silent and does not depend on the machine's
    // audio.
    void _sound_beep() override { ++beeps; }
};

// The volume is text with thousands commas, such as "5,000", while price and change are numbers;
// the volume rule has to read that text as 5000.
MarketRow row(const std::string& symbol, double current, double change = 0.0,
              const std::string& volume = "0") {
    return MarketRow{
        {"Symbol", symbol}, {"Current", current}, {"Change %", change}, {"Volume", volume}};
}

// Builds one history entry as the file holds it. An empty time, symbol, type or source leaves the
// key out altogether instead of storing an empty string, so entry("", "", "", "bare", "") has only
// "value" and "message" and exercises the page's defaults.
ordered_json entry(const std::string& time, const std::string& type, const std::string& symbol,
                   const std::string& message, const std::string& source = "Live Scanner") {
    ordered_json e = ordered_json::object();
    if (!time.empty())
        e["time"] = time;
    if (!symbol.empty())
        e["symbol"] = symbol;
    if (!type.empty())
        e["type"] = type;
    e["value"] = "";
    e["message"] = message;
    if (!source.empty())
        e["source"] = source;
    return e;
}

// The message boxes the page has open, oldest first.
QList<QMessageBox*> open_boxes(QWidget* page) {
    // Searches the page's children, so a box counts only if the page is its ancestor. Hidden ones
    // are skipped: a box that was answered or closed may still exist as a child.
    QList<QMessageBox*> boxes;
    for (QMessageBox* box : page->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            boxes.push_back(box);
    }
    return boxes;
}

// Closes every box the page has open and lets them go.
void close_boxes(QWidget* page) {
    for (QMessageBox* box : open_boxes(page))
        box->close();
    // Runs what closing the boxes has queued, before the test looks at the page again.
    QApplication::processEvents();
}

// Reads the list the filters leave, newest entry first in these tests, and not the table's cells.
// Cases that care about the table check its model separately.
QStringList history_messages(AlertsPage& page) {
    QStringList messages;
    for (const AlertHistoryLine* line : page.filtered_history())
        messages << line->message;
    return messages;
}

// Reads the rows from top to bottom as the table shows them, so the result depends on the current
// sort; cases with several rules sort by id first. Every row needs an item in the column, because
// item() returns null for a cell that was never set.
QStringList rules_column(QTableWidget* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << table->item(r, column)->text();
    return texts;
}

// Goes through the view's model because the history table is a plain QTableView without items;
// data() without a role gives the text on display.
QString model_text(QTableView* table, int row, int column) {
    return table->model()->index(row, column).data().toString();
}
}  // namespace

// Each case gets an empty data folder and a pinned clock from init(), writes whatever files it
// needs, and only then builds a page over them with page(). From there it acts through the page's
// own widgets, and checks widgets, store and files. Rule changes can be read back from disk at
// once, while history is written in the background and has to be waited for. cleanup() undoes the
// clock and the folder's permissions even when a check has ended the case early.
class TestAlertsPage : public QObject {
    Q_OBJECT

private:
    // Owns the folder on disk: resetting the pointer deletes it with everything inside.
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the application's clock through set_clock(), so moving it here moves the time
    // the page sees.
    std::shared_ptr<FixedClock> _clock;
    // A subfolder of the temporary folder, so it can be made read-only by itself while its parent
    // stays writable.
    fs::path _data;
    fs::path _rules;
    fs::path _history;

    // Most cases read the whole history; `opening_filter` keeps the page as it opens (on the
    // trader's own triggers).
    std::unique_ptr<QuietAlertsPage> page(bool shown = true, bool opening_filter = false) {
        // Without a parent the page is a window of its own, owned by the returned pointer. Rule
        // and history files have to be in place before this call if the page is to start with
        // them.
        auto p = std::make_unique<QuietAlertsPage>(nullptr, _rules, _history);
        // The page opens on "My Alerts", which would hide the scanner entries most cases count.
        if (!opening_filter)
            p->type_box->setCurrentText(QStringLiteral("All Types"));
        // Showing is optional because a hidden page puts off redrawing its history; the cases
        // about that, and about the window's width, show it themselves.
        if (shown) {
            p->resize(1300, 820);
            p->show();
        }
        return p;
    }
    // Takes local time, as the history entries do, and converts it because the clock is set in
    // UTC.
    void at(const QDateTime& local) { _clock->set_utc(local.toUTC()); }
    // Makes saving fail in two ways at once: folders sit on the names of the temporary files, and
    // the data folder refuses new entries. The first still works for a user, such as root, whom
    // permission bits do not stop.
    void block_writes() {
        // These folders have to be made before the permissions change, since afterwards nothing
        // can be created here.
        fs::create_directories(_data / "stock_alerts.tmp");
        fs::create_directories(_data / "alert_history.tmp");
        // Reading and entering stay allowed, so files already saved can still be read back.
        fs::permissions(_data, fs::perms::owner_read | fs::perms::owner_exec);
    }
    void unblock_writes() {
        // The write permission comes first: without it the two folders could not be removed.
        fs::permissions(_data, fs::perms::owner_all);
        fs::remove_all(_data / "stock_alerts.tmp");
        fs::remove_all(_data / "alert_history.tmp");
    }
    // Call it before page(), so that the rules are there when the page is built.
    void add_rule_file(const char* json) { write_file_bytes(_rules, json); }
    // Fills in the form and presses the button as a user would, so the page's own checks and
    // clean-up of the input apply. click() runs the handler before it returns, so callers can look
    // at the table straight away.
    static void add_rule(AlertsPage& p, const QString& symbol, const QString& kind, double target,
                         bool once = false) {
        p.symbol_input->setText(symbol);
        p.kind_box->setCurrentText(kind);
        p.target_input->setValue(target);
        // Set on each call, because the form keeps its choices after a rule is added and an
        // earlier "once" would carry over.
        p.once_box->setChecked(once);
        p.add_button->click();
    }

private slots:
    // Qt Test runs this before each case, and before each data row of a case, so nothing carries
    // over from one row to the next.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _data = fs::path(_dir->path().toStdString()) / "data";
        // Only the folder is made. That the two files do not exist yet matters to cases that check
        // nothing was written.
        fs::create_directories(_data);
        _rules = _data / "stock_alerts.json";
        _history = _data / "alert_history.json";
        // Pinned to 10:42 local time and converted to UTC. The stamps expected below, such as
        // 2026-03-15T10:42:00, are local, so they hold in whatever time zone the tests run.
        _clock = std::make_shared<FixedClock>(local_time(2026, 3, 15, 10, 42).toUTC());
        // Has to happen before a page is built, so that the page works with the pinned time from
        // the start.
        set_clock(_clock);
    }

    // Runs after a failed case too. A failing check returns from the case at once, so steps at its
    // end, such as unblock_writes(), may not have run.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QApplication::processEvents();
        set_clock(nullptr);
        // Restores write permission before the folder is deleted, as files in a read-only folder
        // cannot be removed. The test for existence covers an init() that stopped early, since
        // permissions() throws on a missing path.
        if (fs::exists(_data))
            fs::permissions(_data, fs::perms::owner_all);
        _dir.reset();
    }

    // ---- refresh ---------------------------------------------------------------------------

    void two_rules_in_one_refresh_beep_once() {
        auto p = page();
        // Typed in lower case; the announcement below shows that the rule is kept as HBL.
        add_rule(*p, "hbl", "Price Above", 100);
        add_rule(*p, "OGDC", "Volume Above", 1000);
        QSignalSpy announced(p.get(), &AlertsPage::alert_triggered);

        // An empty market has no row for either rule, so neither can fire.
        p->update_market({});
        QCOMPARE(announced.count(), 0);

        // OGDC comes first in the market but HBL is the older rule. The announcement names HBL, so
        // rules are taken in their own order and the first to fire is the one announced. Each
        // trigger goes on top of the history, which leaves OGDC, the last one, at the top and in
        // the last-event line.
        p->update_market({row("OGDC", 10, 0, "5,000"), row("HBL", 120)});
        QCOMPARE(p->beeps, 1);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced[0][0].toString(),
                 QStringLiteral("🔔 HBL: Price 120.00 reached price above 100.00"));
        QCOMPARE(history_messages(*p), (QStringList{"Volume 5,000 reached target 1,000",
                                                    "Price 120.00 reached price above 100.00"}));
        QCOMPARE(p->last_event_label->text(),
                 QStringLiteral("Last: OGDC • Volume 5,000 reached target 1,000"));
        QCOMPARE(p->count_label->text(), QStringLiteral("2 records"));
        // Column 6 holds the time of the last trigger. Both rules must be stamped, although only
        // one was announced.
        QCOMPARE(rules_column(p->rules_table, 6).filter("2026-03-15T10:42:00").size(), 2);

        // The same refresh again: the conditions still hold, nothing fires.
        p->update_market({row("OGDC", 10, 0, "5,000"), row("HBL", 120)});
        // A rule fires when its condition becomes true, not on each refresh while it stays true.
        QCOMPARE(p->beeps, 1);
        QCOMPARE(announced.count(), 1);
    }

    // A day of refreshes: a trigger at the start, then more than 5000 scanner events. The
    // trigger stays in the file and is the first row of the page, which opens on the trader's
    // own alerts, and it stays named in the last-event line.
    void trigger_survives_a_session_of_scanner_events() {
        add_rule_file(R"([{"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                          "once": false, "enabled": true, "last_triggered": ""}])");
        auto p = page(true, /*opening_filter=*/true);
        QCOMPARE(p->type_box->currentText(), QStringLiteral("My Alerts"));
        p->update_market({row("OGDC", 101)});
        QCOMPARE(p->beeps, 1);
        QDateTime when = local_time(2026, 3, 15, 10, 42);
        // 660 refreshes of 8 events make 5280, which is 280 more than the 5000 scanner events
        // kept. At 30 seconds each they cover 5.5 hours, from 10:42 to 16:12, so the date does not
        // change.
        for (int refresh = 0; refresh < 660; ++refresh) {
            when = when.addSecs(30);
            at(when);
            for (int i = 0; i < 8; ++i) {
                p->record_scanner_event("RANK", QStringLiteral("▲ S%1 rank improved %2→%3 (+2)")
                                                    .arg(i)
                                                    .arg(refresh + 12)
                                                    .arg(refresh + 10));
            }
            // The price stays at 101, so the rule's condition holds throughout and must not add a
            // second trigger.
            p->update_market({row("OGDC", 101)});
        }
        // The history is written on another thread; reading the file without this wait could find
        // an earlier state.
        p->wait_for_history_writes();
        const ordered_json saved = *read_json_file(_history);
        // 5000 scanner events and the trigger. The limit applies to the scanner's entries, so the
        // oldest entry of all is still there, at index 5000 because the newest comes first.
        QCOMPARE(saved.size(), std::size_t(5001));
        QCOMPARE(saved[5000]["message"].get<std::string>(),
                 std::string("Price 101.00 reached price above 100.00"));
        // Under "My Alerts" the trigger is the only row, however many scanner events are stored.
        QCOMPARE(p->history_table->model()->rowCount(), 1);
        QCOMPARE(model_text(p->history_table, 0, 3),
                 QStringLiteral("Price 101.00 reached price above 100.00"));
        QCOMPARE(p->last_event_label->text(),
                 QStringLiteral("Last: OGDC • Price 101.00 reached price above 100.00"));
        // Not seen yet: the row stands out until the page is left.
        QVERIFY(p->history_table->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        // Leaving the page is what marks its rows as seen; showing it again then draws them in the
        // normal weight.
        p->hide();
        p->show();
        QVERIFY(!p->history_table->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
        // The scanner's events are one choice away.
        p->type_box->setCurrentText(QStringLiteral("Scanner Events"));
        QCOMPARE(p->history_table->model()->rowCount(), 5000);
        QCOMPARE(model_text(p->history_table, 0, 4), QStringLiteral("Live Scanner"));
    }

    // What the rules table says about rules that cannot fire now.
    void rules_that_wait_or_expired() {
        // With the clock at 15 March, each rule differs: HBL needs an RSI that no scan has
        // delivered, PSO expired the day before, LUCK has a type the page cannot evaluate, and MCB
        // has no market row. None has an "enabled" key, and a rule without one counts as switched
        // on.
        add_rule_file(R"([
            {"id": 1, "symbol": "HBL", "type": "RSI Below", "threshold": 30, "once": false},
            {"id": 2, "symbol": "PSO", "type": "Price Above", "threshold": 1, "once": false,
             "expires": "2026-03-14"},
            {"id": 3, "symbol": "LUCK", "type": "Price Around", "threshold": 5, "once": false},
            {"id": 4, "symbol": "MCB", "type": "Price Above", "threshold": 1, "once": false,
             "frequency": "daily", "expires": "2026-04-30"}
        ])");
        auto p = page();
        // Puts the rows in the order of the file, so that each expected list below reads HBL, PSO,
        // LUCK, MCB.
        p->rules_table->sortItems(0, Qt::AscendingOrder);
        p->update_market({row("HBL", 10), row("PSO", 10), row("LUCK", 10)});
        QCOMPARE(p->beeps, 0);
        QCOMPARE(rules_column(p->rules_table, 1), (QStringList{"Yes", "Expired", "Yes", "Yes"}));
        QCOMPARE(rules_column(p->rules_table, 3),
                 (QStringList{"RSI Below", "Price Above", "Price Around", "Price Above"}));
        QCOMPARE(rules_column(p->rules_table, 5),
                 (QStringList{"Repeat", "Repeat • until 2026-03-14", "Repeat",
                              "Once a day • until 2026-04-30"}));
        QCOMPARE(rules_column(p->rules_table, 6),
                 (QStringList{"waiting for scan", "--", "--", "--"}));
        // The expired rule is left out of the active count; the one with the unknown type is still
        // counted.
        QCOMPARE(p->summary_label->text(), QStringLiteral("3 active alerts • 4 total"));

        // The scan reaches HBL with an RSI below 30: the rule fires.
        std::vector<SharedScanResult> scan = {std::make_shared<const ordered_json>(
            ordered_json{{"Symbol", "HBL"}, {"RSI Value", 28.4}, {"ADX", nullptr}})};
        // The page is given a pointer to the local vector, so the vector has to live through the
        // refresh below.
        p->set_scan_source([&scan] { return &scan; });
        // The price is still 10, so what fires the rule is the scan: 28.4 is below 30, and both
        // numbers are written with two decimals.
        p->update_market({row("HBL", 10)});
        QCOMPARE(p->beeps, 1);
        QCOMPARE(model_text(p->history_table, 0, 3),
                 QStringLiteral("RSI 28.40 reached rsi below 30.00"));
        // The sort by id still holds, so the first row is HBL's rule.
        QCOMPARE(rules_column(p->rules_table, 6).front(), QStringLiteral("2026-03-15T10:42:00"));
    }

    // Rules whose ids the file spelt oddly or twice can be switched and deleted from the page.
    void every_rule_can_be_selected() {
        add_rule_file(R"([
            {"id": 5, "symbol": "HBL", "type": "Price Above", "threshold": 1, "once": false},
            {"id": 5, "symbol": "PSO", "type": "Price Above", "threshold": 1, "once": false},
            {"id": "abc", "symbol": "LUCK", "type": "Price Above", "threshold": 1, "once": false},
            {"id": 15.5, "symbol": "MCB", "type": "Price Above", "threshold": 1, "once": false}
        ])");
        auto p = page();
        p->rules_table->sortItems(0, Qt::AscendingOrder);
        // The first rule keeps its 5. The duplicate, the text and the fraction get the next whole
        // numbers, 6, 7 and 8, since the buttons find a rule by its id and need it to be unique.
        QCOMPARE(rules_column(p->rules_table, 0), (QStringList{"5", "6", "7", "8"}));
        // Row 2 is LUCK, whose id was "abc" and is now 7. Only its "Yes" may turn to "No".
        p->rules_table->setCurrentCell(2, 0);
        p->toggle_button->click();
        QCOMPARE(rules_column(p->rules_table, 1), (QStringList{"Yes", "Yes", "No", "Yes"}));
        // Row 3 is MCB, formerly 15.5 and now 8.
        p->rules_table->setCurrentCell(3, 0);
        p->delete_button->click();
        QCOMPARE(rules_column(p->rules_table, 2), (QStringList{"HBL", "PSO", "LUCK"}));
        // A box here would mean that the page had not found the selected rule or could not save.
        QVERIFY(open_boxes(p.get()).isEmpty());
        // The file now holds the mended ids.
        QCOMPARE((*read_json_file(_rules))[1]["id"].get<long long>(), 6LL);
    }

    // The View menu's volume and mute reach the sounds and the settings file, and come back
    // from it at the next start.
    void sound_menu_keeps_volume_and_mute() {
        // Both halves of the case share nothing but this file, so whatever the second half finds
        // has come from disk.
        const fs::path file = _data / "settings.json";
        {
            AppSettings settings(file);
            AlertSounds sounds;
            QMenu view;
            QMenu* menu = add_alert_sound_menu(&view, sounds, settings);
            // With no settings file yet, these are the starting values: volume 80 and not muted.
            QCOMPARE(sounds.volume(), 80);
            QCOMPARE(sounds.muted(), false);
            // The entries are looked up by object name, so renaming one makes findChild() return
            // null here. trigger() does what choosing the entry in the menu does.
            menu->findChild<QAction*>("AlertVolume25")->trigger();
            menu->findChild<QAction*>("MuteAlertSounds")->trigger();
            QCOMPARE(sounds.volume(), 25);
            QVERIFY(sounds.muted());
            // Settings are written in the background; the file has to be complete before the
            // second half reads it.
            settings.writer().wait_until_idle();
        }
        AppSettings again(file);
        AlertSounds sounds;
        QMenu view;
        QMenu* menu = add_alert_sound_menu(&view, sounds, again);
        // Building the menu is enough to apply the saved values to the new sounds object.
        QCOMPARE(sounds.volume(), 25);
        QVERIFY(sounds.muted());
        // The check marks have to agree with the sounds, or the menu would show the wrong state
        // after a start.
        QVERIFY(menu->findChild<QAction*>("AlertVolume25")->isChecked());
        QVERIFY(menu->findChild<QAction*>("MuteAlertSounds")->isChecked());
    }

    // The announcement's bell and the feed's marks need a font that draws them (the install
    // list brings one); without it they show as empty boxes.
    void marks_have_a_font() {
        for (const char32_t mark : {U'🔔', U'▲', U'◆', U'⚡', U'↗', U'↩'}) {
            bool drawn = false;
            // One family that draws the mark is enough, and it may be a different one for each
            // mark.
            for (const QString& family : QFontDatabase::families()) {
                // The UCS-4 form is needed because 🔔 (U+1F514) does not fit in a single 16-bit
                // QChar.
                if (QFontMetrics(QFont(family)).inFontUcs4(mark)) {
                    drawn = true;
                    break;
                }
            }
            // Names the mark by its code in hexadecimal, for example U+1f514, since a machine
            // without the font could not show the mark itself.
            QVERIFY2(drawn,
                     qPrintable(QStringLiteral("no font draws U+%1").arg(uint(mark), 0, 16)));
        }
    }

    // The sound of a trigger: muted plays nothing, a missing file or no audio output beeps
    // (reported once), and a machine without sound never hangs on it.
    void sounds_fall_back_to_the_beep() {
        // Counts the fallback beeps in place of sounding them; the rest of AlertSounds runs as it
        // is.
        struct CountingSounds : AlertSounds {
            using AlertSounds::AlertSounds;
            int beeps = 0;
            void _beep() override { ++beeps; }
        };
        // The only folder to search does not exist, so no sound file can be found.
        CountingSounds missing(nullptr, {_data / "nowhere"});
        missing.play(AlertSoundKind::trigger);
        missing.play(AlertSoundKind::trigger);
        QCOMPARE(missing.last_outcome(), AlertSounds::Outcome::beeped);
        // The beep sounds both times, but the missing file is reported once, so a busy day does
        // not fill the log with it.
        QCOMPARE(missing.beeps, 2);
        QCOMPARE(missing.missing_reported(), 1);
        missing.set_muted(true);
        // Muting wins over the fallback: this file is missing too, yet the beep count stays at 2.
        missing.play(AlertSoundKind::stop);
        QCOMPARE(missing.last_outcome(), AlertSounds::Outcome::muted);
        QCOMPARE(missing.beeps, 2);

        // Built with the default folders, so this half looks for the sound files that ship with
        // the program.
        CountingSounds bundled;
        for (AlertSoundKind kind :
             {AlertSoundKind::trigger, AlertSoundKind::target, AlertSoundKind::stop}) {
            QVERIFY2(!bundled.file_of(kind).isEmpty(),
                     qPrintable(AlertSounds::file_name(kind) + " is not bundled"));
            bundled.play(kind);
            // Either outcome passes, because the machine running the tests may have no audio
            // output.
            QVERIFY(bundled.last_outcome() == AlertSounds::Outcome::played ||
                    bundled.last_outcome() == AlertSounds::Outcome::beeped);
        }
        // A beep for want of an audio output is not a missing file and must not be reported as
        // one.
        QCOMPARE(bundled.missing_reported(), 0);
        // The kind follows the notification's category: a stop gets the stop sound, a take-profit
        // step such as TP1 the target sound.
        QCOMPARE(AlertSounds::group_call_kind("GROUP_CALL_STOP"), AlertSoundKind::stop);
        QCOMPARE(AlertSounds::group_call_kind("GROUP_CALL_TP1"), AlertSoundKind::target);
    }

    // ---- rules -----------------------------------------------------------------------------

    void add_form_data() {
        // Qt Test runs add_form() once for each row below, matching the columns to its QFETCH
        // lines by name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("once");
        QTest::addColumn<QString>("shown");
        // The threshold is shown in the style of its kind: prices with thousands commas and two
        // decimals, percentages with two decimals and a sign, volumes as whole numbers. So 1250.5
        // becomes 1,250.50.
        QTest::newRow("price") << "Price Below" << 1250.5 << true << "1,250.50";
        QTest::newRow("percentage") << "Decrease % Below" << 2.5 << false << "2.50%";
        QTest::newRow("volume") << "Volume Above" << 1250000.0 << false << "1,250,000";
    }
    void add_form() {
        QFETCH(QString, kind);
        QFETCH(double, target);
        QFETCH(bool, once);
        QFETCH(QString, shown);
        auto p = page();
        // The spaces and the lower case are deliberate: the table must show PSO.
        add_rule(*p, "  pso ", kind, target, once);
        QCOMPARE(p->rules_table->rowCount(), 1);
        QStringList cells;
        // Columns 0 to 6 are id, active, symbol, kind, threshold, repetition and last trigger.
        for (int c = 0; c < 7; ++c)
            cells << p->rules_table->item(0, c)->text();
        QCOMPARE(cells,
                 (QStringList{"1", "Yes", "PSO", kind, shown, once ? "Once" : "Repeat", "--"}));
        QCOMPARE(p->summary_label->text(), QStringLiteral("1 active alerts • 1 total"));
        // The symbol is cleared for the next rule; the rest of the form stays as it was.
        QVERIFY(p->symbol_input->text().isEmpty());
        QCOMPARE(p->kind_box->currentText(), kind);
        QCOMPARE(p->target_input->value(), target);
        QCOMPARE(p->once_box->isChecked(), once);
        QVERIFY(open_boxes(p.get()).isEmpty());
        // Read without waiting: a change to the rules is on disk by the time the click returns.
        QCOMPARE(read_json_file(_rules)->size(), std::size_t(1));
    }

    void add_without_symbol_is_refused() {
        auto p = page();
        // The threshold is valid, so the refusal rests on the symbol alone, which is empty once
        // trimmed.
        add_rule(*p, "   ", "Price Above", 5);
        const auto boxes = open_boxes(p.get());
        // The click has already returned while the box is still open, so the page does not block
        // on it. A blocking box would hang the test here.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Invalid Alert"));
        QCOMPARE(boxes[0]->text(),
                 QStringLiteral("Enter a valid symbol and threshold greater than zero."));
        QCOMPARE(p->rules_table->rowCount(), 0);
        // A refused rule must not even create the file.
        QVERIFY(!fs::exists(_rules));
    }

    void rules_sort_by_id_as_numbers_and_selection_follows() {
        write_file_bytes(_rules, R"([
            {"id": 11, "symbol": "C", "type": "Price Above", "threshold": 1, "once": false, "enabled": true, "last_triggered": ""},
            {"id": 9, "symbol": "A", "type": "Price Above", "threshold": 1, "once": false, "enabled": true, "last_triggered": ""},
            {"id": 10, "symbol": "B", "type": "Price Above", "threshold": 1, "once": false, "last_triggered": ""}
        ])");
        auto p = page();
        p->rules_table->sortByColumn(0, Qt::AscendingOrder);
        // Sorted as text the order would be 10, 11, 9; the ids have to compare as numbers.
        QCOMPARE(rules_column(p->rules_table, 0), (QStringList{"9", "10", "11"}));
        // Rule 10 has no "enabled" key and is counted as active.
        QCOMPARE(p->summary_label->text(), QStringLiteral("3 active alerts • 3 total"));

        // Without a current row nothing is changed.
        p->rules_table->setCurrentCell(-1, -1);
        p->toggle_button->click();
        auto boxes = open_boxes(p.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Select Alert"));
        QCOMPARE(boxes[0]->text(), QStringLiteral("Select an alert row first."));
        close_boxes(p.get());

        // The current row's id is used, whatever the sort.
        p->rules_table->setCurrentCell(1, 2);
        p->toggle_button->click();
        QCOMPARE_JSON(p->store().rules()[2]["enabled"], ordered_json(false));
        QCOMPARE(p->summary_label->text(), QStringLiteral("2 active alerts • 3 total"));
        // In descending order row 0 is rule 11, so C goes and B (10) stays above A (9).
        p->rules_table->sortByColumn(0, Qt::DescendingOrder);
        p->rules_table->setCurrentCell(0, 0);
        p->delete_button->click();
        QCOMPARE(rules_column(p->rules_table, 2), (QStringList{"B", "A"}));
        QCOMPARE(read_json_file(_rules)->size(), std::size_t(2));
        QVERIFY(open_boxes(p.get()).isEmpty());
    }

    // ---- history ---------------------------------------------------------------------------

    void filters_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("kept");
        // Each name tells when its entry happened, seen from 16 March at 00:00:30, and the order
        // is that of the history written in filters().
        const QStringList all = {"buy zone",    "rank 00:00", "alert 23:59", "volume 6 days",
                                 "gem 24 days", "odd time",   "bare"};
        QTest::newRow("everything") << "All Types"
                                    << "All Dates"
                                    << "" << all;
        // "Today" is the calendar day, not the last 24 hours: midnight itself belongs to it, while
        // 23:59:59, only 31 seconds earlier, does not.
        QTest::newRow("today just after midnight") << "All Types"
                                                   << "Today"
                                                   << "" << QStringList{"buy zone", "rank 00:00"};
        // The entry of 10 March is 6 days old and stays. Entries without a readable time fall out
        // of every dated period.
        QTest::newRow("last 7 days")
            << "All Types"
            << "Last 7 Days"
            << "" << QStringList{"buy zone", "rank 00:00", "alert 23:59", "volume 6 days"};
        // From 20 February to 16 March is 24 days, 8 in February and 16 in March.
        QTest::newRow("last 30 days")
            << "All Types"
            << "Last 30 Days"
            << ""
            << QStringList{"buy zone", "rank 00:00", "alert 23:59", "volume 6 days", "gem 24 days"};
        // With all dates allowed, the RANK entry whose time cannot be read is kept.
        QTest::newRow("type") << "RANK"
                              << "All Dates"
                              << "" << QStringList{"rank 00:00", "odd time"};
        // Both filters have to pass: the only "Price Above" entry is from the day before, so
        // nothing is left.
        QTest::newRow("type and period") << "Price Above"
                                         << "Today"
                                         << "" << QStringList{};
        // The type is searched too, whatever its case, so an entry can be reached although the
        // type list has no choice for it.
        QTest::newRow("search finds a type the list lacks")
            << "All Types"
            << "All Dates"
            << "buy_zone" << QStringList{"buy zone"};
        // Matches the stored source "Stock Alert". The entries without a source are displayed with
        // the same words but are not found, because the search reads what the entry holds and not
        // the default shown for it.
        QTest::newRow("search trimmed and case-folded")
            << "All Types"
            << "All Dates"
            << "  STOCK alert " << QStringList{"alert 23:59"};
        QTest::newRow("search over the symbol") << "HIDDEN GEM"
                                                << "All Dates"
                                                << "sys" << QStringList{"gem 24 days"};
    }
    void filters() {
        QFETCH(QString, type);
        QFETCH(QString, period);
        QFETCH(QString, search);
        QFETCH(QStringList, kept);
        write_json_file(
            _history,
            ordered_json::array({
                entry("2026-03-16T00:00:10", "BUY_ZONE", "OGDC", "buy zone"),
                entry("2026-03-16T00:00:00", "RANK", "HBL", "rank 00:00"),
                entry("2026-03-15T23:59:59", "Price Above", "PSO", "alert 23:59", "Stock Alert"),
                entry("2026-03-10T09:00:00", "VOLUME", "LUCK", "volume 6 days"),
                entry("2026-02-20T10:00:00", "HIDDEN GEM", "SYS", "gem 24 days", ""),
                entry("not a time", "RANK", "X1", "odd time"),
                entry("", "", "", "bare", ""),
            }));
        // Thirty seconds past midnight, where a period counted in hours and one counted in
        // calendar days give different results.
        at(QDateTime(QDate(2026, 3, 16), QTime(0, 0, 30)));
        auto p = page();
        // Makes sure the search case above tests what it claims: BUY_ZONE really is not among the
        // choices.
        QCOMPARE(p->type_box->findText("BUY_ZONE"), -1);
        p->type_box->setCurrentText(type);
        p->period_box->setCurrentText(period);
        p->search_input->setText(search);
        QCOMPARE(history_messages(*p), kept);
        // The list, the table and the count label have to agree after each change of a filter.
        QCOMPARE(p->history_table->model()->rowCount(), kept.size());
        QCOMPARE(p->count_label->text(), QStringLiteral("%1 records").arg(kept.size()));
    }

    void history_cells_fill_defaults() {
        write_json_file(_history, ordered_json::array({entry("", "", "", "bare", "")}));
        auto p = page();
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << model_text(p->history_table, 0, c);
        // Missing time, type and symbol show as "--", while a missing source is taken to be a
        // stock alert.
        QCOMPARE(cells, (QStringList{"--", "--", "--", "bare", "Stock Alert"}));
        QCOMPARE(p->last_event_label->text(), QStringLiteral("Last: -- • bare"));
    }

    void markup_in_history_shows_as_typed() {
        write_json_file(_history,
                        ordered_json::array({entry("", "", "<b>X</b>", "<i>bold</i> move", "")}));
        auto p = page();
        QCOMPARE(model_text(p->history_table, 0, 3), QStringLiteral("<i>bold</i> move"));
        // Qt may read a tool tip as rich text, so the angle brackets have to be escaped in it,
        // unlike in the cell, which holds the message as typed.
        const QString tip = p->history_table->model()->index(0, 3).data(Qt::ToolTipRole).toString();
        // Read as markup, the tool tip must still show the angle brackets.
        QTextDocument shown;
        // Reading the tool tip as HTML and taking the plain text back gives the message only if it
        // was escaped exactly once.
        shown.setHtml(tip);
        QCOMPARE(shown.toPlainText(), QStringLiteral("<i>bold</i> move"));
        // So must the last event's, which holds the whole of a message it cuts short.
        QCOMPARE(p->last_event_label->text(), QStringLiteral("Last: <b>X</b> • <i>bold</i> move"));
        shown.setHtml(p->last_event_label->toolTip());
        QCOMPARE(shown.toPlainText(), p->last_event_label->text());
    }

    // A message longer than the action row has room for ends in "…" with the whole of it in the
    // tool tip, instead of being cut off at the buttons; the rows above keep every text whole
    // at the window's least width.
    void long_last_event_is_elided_whole_in_its_tool_tip() {
        // The theme's fonts and padding decide how much text fits, so it is set before the page is
        // built and measured.
        qApp->setStyleSheet(stylesheet(theme_by_name(DEFAULT_THEME_NAME)));
        auto p = page(/*shown=*/false);
        p->resize(1030, 600);
        p->show();
        // Until the window is exposed its layout may not have its final sizes, and the widths
        // checked below would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        const QString message = QStringLiteral(
            "HBL: Score 78 • Strong Watch | Rank 3 | % Move +2.31% | Vol "
            "+1,250,000 | 52W: 154.20 | -1.05% | NEAR | Why: Rank Improving + "
            "Volume Surge + Positive Change + Near");
        p->record_scanner_event("HIDDEN GEM", message);
        // The table is not redrawn within the call that records the event, so the row has to be
        // waited for.
        QVERIFY(wait_until([&] { return p->history_table->model()->rowCount() == 1; }));
        const QString shown = QStringLiteral("Last: HBL • ") + message;
        // text() gives the whole message even while the label draws a shortened one.
        QCOMPARE(p->last_event_label->text(), shown);
        QCOMPARE(p->last_event_label->toolTip(), shown);
        fit_check::Options options;
        // Lets this one label pass for being shortened, as long as its tool tip holds the whole
        // text; other cut texts still count as problems.
        options.elided_with_whole_tool_tip_ok = true;
        const QList<fit_check::Problem> problems = fit_check::check(p.get(), options);
        QVERIFY2(problems.isEmpty(), qPrintable(fit_check::describe(problems)));
        // The style sheet belongs to the application and would otherwise change the look of the
        // cases that follow.
        qApp->setStyleSheet(QString());
    }

    void hidden_page_redraws_when_shown() {
        auto p = page(/*shown=*/false);
        p->record_scanner_event("RANK", "▲ HBL rank improved 9→4 (+5)");
        // The event is stored and saved while the page is hidden; only the drawing is put off.
        QVERIFY(wait_until([&] { return fs::exists(_history); }));
        QVERIFY(p->history_out_of_date());
        QCOMPARE(p->history_table->model()->rowCount(), 0);
        // Showing the page brings the table up to date before show() returns, so the row is there
        // without a wait.
        p->show();
        QVERIFY(!p->history_out_of_date());
        QCOMPARE(p->history_table->model()->rowCount(), 1);
        QCOMPARE(model_text(p->history_table, 0, 2), QStringLiteral("HBL"));
    }

    void clear_history_asks_first_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no keeps it") << false;
        QTest::newRow("yes clears it") << true;
    }
    void clear_history_asks_first() {
        QFETCH(bool, yes);
        write_json_file(_history,
                        ordered_json::array({entry("2026-03-15T10:00:00", "RANK", "HBL", "x")}));
        auto p = page();
        // The click only opens the question; nothing is cleared until it is answered.
        p->clear_button->click();
        auto boxes = open_boxes(p.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Clear Alert History"));
        QCOMPARE(boxes[0]->text(),
                 QStringLiteral("Permanently clear all saved scanner and stock-alert history?"));
        // No is the default, so pressing Enter by mistake keeps the history.
        QCOMPARE(boxes[0]->defaultButton(), boxes[0]->button(QMessageBox::No));
        boxes[0]->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        // Lets the answer reach the page, in case it is delivered through the event loop.
        QApplication::processEvents();
        QCOMPARE(p->store().history().size(), std::size_t(yes ? 0 : 1));
        p->wait_for_history_writes();
        // After clearing, the file stays and holds an empty array; after a No it still has its one
        // entry.
        QCOMPARE(read_json_file(_history)->size(), std::size_t(yes ? 0 : 1));
        QCOMPARE(p->last_event_label->text(),
                 yes ? QStringLiteral("No alert triggered yet") : QStringLiteral("Last: HBL • x"));
        QCOMPARE(p->count_label->text(), QStringLiteral("%1 records").arg(yes ? 0 : 1));
    }

    // ---- export ----------------------------------------------------------------------------

    void export_writes_the_filtered_entries() {
        write_json_file(_history,
                        ordered_json::array({
                            entry("2026-03-15T10:40:00", "RANK", "HBL", "=HYPERLINK(\"x\")"),
                            entry("2026-03-15T10:30:00", "PRICE", "PSO", "↗ PSO improved, a lot"),
                            entry("2026-03-15T10:20:00", "RANK", "HBL", "-5 places, \"fast\"", ""),
                            entry("2026-03-15T10:10:00", "@SUM", "HBL", "+1 • ok"),
                        }));
        auto p = page();
        // Typed in lower case, it matches the three HBL entries and leaves out the PSO one.
        p->search_input->setText("hbl");
        p->history_table->sortByColumn(3, Qt::AscendingOrder);  // the export keeps store order
        p->export_button->click();
        auto* dialog = p->findChild<QFileDialog*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Export Alert History"));
        QCOMPARE(dialog->nameFilters(), QStringList{"CSV Files (*.csv)"});
        // The suggested name carries the date and time of the pinned clock, 15 March 2026 at
        // 10:42.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
                 QStringLiteral("Kestrovane_Alert_History_20260315_1042.csv"));

        const QString target = _dir->filePath("export.csv");
        dialog->selectFile(target);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs and reports the chosen file.
        static_cast<QDialog*>(dialog)->accept();
        QApplication::processEvents();
        // The file starts with the UTF-8 byte order mark and ends its lines with CR LF. A field
        // with a comma or a quote is quoted and its quotes doubled. An apostrophe goes before "=",
        // "@" and "+1 •" so that a spreadsheet shows them as text, while "-5 places" stays as it
        // is because a digit follows the minus. The entry without a source gets "Stock Alert", as
        // in the table.
        const std::string expected =
            "\xEF\xBB\xBF"
            "Time,Type,Symbol,Message,Source\r\n"
            "2026-03-15T10:40:00,RANK,HBL,\"'=HYPERLINK(\"\"x\"\")\",Live Scanner\r\n"
            "2026-03-15T10:20:00,RANK,HBL,\"-5 places, \"\"fast\"\"\",Stock Alert\r\n"
            "2026-03-15T10:10:00,'@SUM,HBL,'+1 • ok,Live Scanner\r\n";
        QCOMPARE(read_file_bytes(target.toStdString()), expected);
        const auto boxes = open_boxes(p.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Export Complete"));
        // Three of the four entries: the count is of what was exported, not of what is stored.
        QCOMPARE(boxes[0]->text(), QStringLiteral("Saved 3 records to:\n") + target);
    }

    void export_refusals_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing matches") << "no such thing"
                                         << "Export Alert History";
        QTest::newRow("unwritable file") << ""
                                         << "Export Failed";
    }
    void export_refusals() {
        QFETCH(QString, search);
        QFETCH(QString, title);
        write_json_file(_history,
                        ordered_json::array({entry("2026-03-15T10:40:00", "RANK", "HBL", "x")}));
        // A plain file that the second row uses as if it were a folder.
        write_file_bytes(_data / "a_file", "x");
        auto p = page();
        p->search_input->setText(search);
        p->export_button->click();
        // When nothing matches, the page refuses before it opens a dialog, so this block is
        // skipped and only the box is checked.
        if (auto* dialog = p->findChild<QFileDialog*>()) {
            // A folder below a plain file cannot be made.
            emit dialog->fileSelected(
                QString::fromStdString((_data / "a_file" / "out.csv").string()));
            // The signal was sent by hand, so the dialog is still open and has to be closed.
            dialog->close();
        }
        QApplication::processEvents();
        const auto boxes = open_boxes(p.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), title);
        if (search.isEmpty()) {
            // The reason for the failure may differ between systems, so only its presence is
            // checked.
            QVERIFY(!boxes[0]->text().isEmpty());
        } else {
            QCOMPARE(boxes[0]->text(), QStringLiteral("There are no matching records to export."));
        }
    }

    void export_cells_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("formula") << "=1+2"
                                 << "'=1+2";
        QTest::newRow("plus") << "+92 300"
                              << "'+92 300";
        // A minus before a digit is an ordinary number, common in messages, and stays usable as
        // one.
        QTest::newRow("minus number") << "-2.35%"
                                      << "-2.35%";
        // The same sign before a letter could be read as the start of a formula, so it gets the
        // apostrophe.
        QTest::newRow("minus word") << "-HBL"
                                    << "'-HBL";
        QTest::newRow("at") << "@cmd"
                            << "'@cmd";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("plain") << "▲ HBL rank"
                               << "▲ HBL rank";
        // Only the start of a cell matters; an equals sign further in is left alone.
        QTest::newRow("inside is fine") << "a=b"
                                        << "a=b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void export_cells() {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        // Static, so the rule for a cell is tested without a page or any files.
        QCOMPARE(AlertsPage::export_cell(cell), written);
    }

    // ---- scanner events --------------------------------------------------------------------

    void burst_of_events_is_one_write() {
        auto p = page();
        for (int i = 0; i < 8; ++i) {
            p->record_scanner_event("RANK", QStringLiteral("▲ S%1 rank improved").arg(i));
        }
        // Waits with the event loop running, so a write that was due too early would get its
        // chance to happen.
        QTest::qWait(60);
        QVERIFY(!fs::exists(_history));  // nothing written while the burst may go on
        QVERIFY(wait_until([&] { return fs::exists(_history); }));
        p->wait_for_history_writes();
        QCOMPARE(read_json_file(_history)->size(), std::size_t(8));
        // The last event of the burst is on top, and its symbol was taken from the message text.
        QCOMPARE(model_text(p->history_table, 0, 2), QStringLiteral("S7"));
        // Scanner events change only the history, so no rules file may appear.
        QVERIFY(!fs::exists(_rules));
    }

    void steady_stream_is_written_after_a_second() {
        auto p = page();
        p->record_scanner_event("RANK", "▲ A1 up");
        // Moves only the pinned clock and takes no real time. 600 ms after the first event is
        // still within the second.
        _clock->advance_ms(600);
        p->record_scanner_event("RANK", "▲ B1 up");
        QVERIFY(!fs::exists(_history));
        // Brings the total to 1100 ms. Without a limit on the waiting time, each new event could
        // put the write off again and a steady stream would never be saved.
        _clock->advance_ms(500);
        p->record_scanner_event("RANK", "▲ C1 up");  // the first has waited 1.1 s
        // The short limit makes the write follow the third event closely.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(_history), 100);
        p->wait_for_history_writes();
        QCOMPARE(read_json_file(_history)->size(), std::size_t(3));
    }

    void waiting_events_go_out_with_a_refresh() {
        auto p = page();
        add_rule(*p, "HBL", "Price Above", 100);
        p->record_scanner_event("RANK", "▲ PSO rank improved");
        p->record_scanner_event("VOLUME", "▥ PSO volume +200,000");
        p->update_market({row("HBL", 101)});
        // Handed to the writer at once, with the trigger on top of this refresh's events.
        p->wait_for_history_writes();
        const ordered_json saved = *read_json_file(_history);
        // The trigger and both events are in one file, with nothing lost by sending them early.
        QCOMPARE(saved.size(), std::size_t(3));
        QCOMPARE_JSON(saved[0]["source"], ordered_json("Stock Alert"));
        QCOMPARE_JSON(saved[1]["type"], ordered_json("VOLUME"));
        // Gives the delayed write, which the refresh has made needless, time to run; the file must
        // still hold the same three entries.
        QTest::qWait(250);
        QCOMPARE(read_json_file(_history)->size(), std::size_t(3));
    }

    // ---- damaged files and failed writes ---------------------------------------------------

    void damaged_rules_file_leaves_the_page_usable_data() {
        QTest::addColumn<QByteArray>("content");
        // Three kinds of damage: valid JSON that is not a list, JSON that breaks off, and bytes
        // that are not valid UTF-8.
        QTest::newRow("object") << QByteArray(R"({"id": 1})");
        QTest::newRow("not JSON") << QByteArray("[{\"id\": 1,");
        QTest::newRow("not UTF-8") << QByteArray("[{\"symbol\": \"\xC0\xAF\"}]");
    }
    void damaged_rules_file_leaves_the_page_usable() {
        QFETCH(QByteArray, content);
        write_file_bytes(_rules, content.toStdString());
        auto p = page();
        QVERIFY(p->damaged_note->isVisible());
        QVERIFY(p->damaged_note->text().contains("stock_alerts.json"));
        p->record_scanner_event("RANK", "▲ PSO rank improved");
        QVERIFY(wait_until([&] { return fs::exists(_history); }));
        // Saving the history must leave the damaged rules file exactly as it was, since it may be
        // the only copy of the trader's rules.
        QCOMPARE(read_file_bytes(_rules), content.toStdString());

        // The first change to the rules is what replaces the damaged file.
        add_rule(*p, "HBL", "Price Above", 1);
        QCOMPARE(p->rules_table->rowCount(), 1);
        QCOMPARE(read_json_file(_rules)->size(), std::size_t(1));
        int copies = 0;
        for (const auto& f : fs::directory_iterator(_data)) {
            // A match at position 0 means that the name starts with this prefix; what follows it
            // varies and is not checked.
            if (f.path().filename().string().rfind("stock_alerts.json.damaged-", 0) == 0)
                ++copies;
        }
        // The damaged content is set aside once before the new file takes its place.
        QCOMPARE(copies, 1);
    }

    void read_only_folder_still_announces() {
        TemporaryDataRoot root;  // a fresh error log
        auto p = page();
        // Added while the folder is still writable, so the rule is on disk and only the trigger
        // fails to be saved.
        add_rule(*p, "HBL", "Price Above", 100);
        block_writes();
        QSignalSpy announced(p.get(), &AlertsPage::alert_triggered);
        p->update_market({row("HBL", 101)});
        // The trader has to hear of the trigger even though it could not be saved.
        QCOMPARE(announced.count(), 1);
        QCOMPARE(p->beeps, 1);
        auto boxes = open_boxes(p.get());
        // One box for the refresh, although the rules file and the history file are both blocked.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Alert Save Failed"));
        QVERIFY(boxes[0]->text().contains("alert"));
        QCOMPARE(p->history_table->model()->rowCount(), 1);
        close_boxes(p.get());

        // Still failing at the next trigger: announced again, the repeat goes to the error log.
        _clock->advance_ms(301'000);
        // At 99 the condition stops holding, so the rise to 102 can fire the rule a second time.
        p->update_market({row("HBL", 99)});
        p->update_market({row("HBL", 102)});
        QCOMPARE(announced.count(), 2);
        QVERIFY(open_boxes(p.get()).isEmpty());
        QVERIFY(QString::fromStdString(read_file_bytes(app_paths().ERROR_LOG_FILE))
                    .contains("Alert save"));

        // Once the folder can be written again, the next save writes everything kept.
        unblock_writes();
        // Any later change starts a save; this event brings the two earlier triggers along.
        p->record_scanner_event("RANK", "▲ PSO rank improved");
        QVERIFY(wait_until([&] { return fs::exists(_history); }));
        p->wait_for_history_writes();
        // The two triggers and the scanner event.
        QCOMPARE(read_json_file(_history)->size(), std::size_t(3));
        QCOMPARE_JSON((*read_json_file(_rules))[0]["last_triggered"],
                      ordered_json("2026-03-15T10:47:01"));
    }

    void failed_writes_keep_the_change_data() {
        QTest::addColumn<QString>("action");
        // Each row picks one branch of the case below, one for each way the page comes to save
        // something.
        QTest::newRow("add") << "add";
        QTest::newRow("toggle") << "toggle";
        QTest::newRow("delete") << "delete";
        QTest::newRow("clear") << "clear";
        QTest::newRow("batch") << "batch";
    }
    void failed_writes_keep_the_change() {
        QFETCH(QString, action);
        // One entry to begin with, so that clearing has something to remove and the batch case
        // ends with two.
        write_json_file(_history,
                        ordered_json::array({entry("2026-03-15T10:00:00", "RANK", "HBL", "x")}));
        auto p = page();
        // Saved before the folder is blocked, so each action starts from a rule that is both on
        // the page and on disk.
        add_rule(*p, "HBL", "Price Above", 100);
        block_writes();
        if (action == "add") {
            add_rule(*p, "PSO", "Price Above", 100);
            // The change stays on the page although the save has failed.
            QCOMPARE(p->rules_table->rowCount(), 2);
        } else if (action == "toggle" || action == "delete") {
            p->rules_table->setCurrentCell(0, 0);
            (action == "toggle" ? p->toggle_button : p->delete_button)->click();
            if (action == "toggle") {
                QCOMPARE(p->rules_table->item(0, 1)->text(), QStringLiteral("No"));
            } else {
                QCOMPARE(p->rules_table->rowCount(), 0);
            }
        } else if (action == "clear") {
            p->clear_button->click();
            // Once answered, this question is hidden and no longer counted, so the one box found
            // at the end is the failure's.
            open_boxes(p.get()).value(0)->button(QMessageBox::Yes)->click();
            QApplication::processEvents();
            QCOMPARE(p->history_table->model()->rowCount(), 0);
            // The history is written on the writer's thread; its failure comes back queued.
            QVERIFY(wait_until([&] { return !open_boxes(p.get()).isEmpty(); }));
        } else {
            p->record_scanner_event("RANK", "▲ PSO rank improved");
            // The scanner event is saved after a short delay, so its failure appears later than
            // the call.
            QVERIFY(wait_until([&] { return !open_boxes(p.get()).isEmpty(); }));
            QCOMPARE(p->history_table->model()->rowCount(), 2);
        }
        const auto boxes = open_boxes(p.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->windowTitle(), QStringLiteral("Alert Save Failed"));
        // The change is kept in memory and marked as unsaved, so that a later save can still write
        // it.
        QVERIFY(p->store().has_unsaved_changes());
    }

    // ---- inside the window -----------------------------------------------------------------

    void rule_fires_against_the_portal() {
        // Drops the clock pinned by init(), since this case waits for a refresh that runs in real
        // time.
        set_clock(nullptr);
        // The main window uses the application's own paths, so they have to point to a temporary
        // folder before it is built.
        TemporaryDataRoot root;
        PortalSimProcess sim({"--seed", "7", "--symbols", "40"});
        QVERIFY2(sim.is_running(), qPrintable(sim.error()));
        // Has to be in place before the window is built, so that its first refresh goes to the
        // simulator.
        ScopedPortalUrl portal(sim.base_url());
        MainWindow window;
        // Keeps timed refreshes from joining in while the case looks at the results.
        window.session()->refresh_timer()->stop();
        AlertsPage* alerts = window.page<AlertsPage>();
        DashboardPage* dashboard = window.page<DashboardPage>();
        // Feeds the dashboard's notifications into the alert history, which is the path the "Live
        // Scanner" check below follows.
        connect(dashboard, &DashboardPage::notification_generated, alerts,
                &AlertsPage::record_scanner_event);
        QStringList status;
        // The status bar shows one message at a time and another may replace the announcement, so
        // all of them are collected.
        connect(window.statusBar(), &QStatusBar::messageChanged, this,
                [&](const QString& text) { status << text; });
        // A threshold of 0.01 lies below any ordinary price, so the first refresh with an HBL row
        // fires the rule.
        add_rule(*alerts, "HBL", "Price Above", 0.01);

        // Waits for the trigger and for the end of the refresh, so the feed and the status bar
        // have had their turn too.
        QVERIFY(wait_until([&] {
            return !alerts->store().history().empty() && !window.session()->refresh_busy();
        }));
        // A reference into the live history, so it is used only before the event loop runs again
        // and new entries can move it.
        const ordered_json& trigger = alerts->store().history()[0];
        QCOMPARE_JSON(trigger["source"], ordered_json("Stock Alert"));
        const QString announcement = QStringLiteral("🔔 HBL: ") +
                                     QString::fromStdString(trigger["message"].get<std::string>());
        QVERIFY2(status.contains(announcement), qPrintable(status.join(" | ")));
        bool in_feed = false;
        for (const auto& note : dashboard->notifications()) {
            // The feed must show the same words as the status bar, under the category ALERT.
            if (note.message == announcement && note.category == "ALERT")
                in_feed = true;
        }
        QVERIFY(in_feed);
        // The scanner's own notifications of the first refresh reach the history as well.
        QVERIFY(wait_until([&] { return alerts->store().history().size() > 1; }));
        bool scanner = false;
        // Looks through the whole history, because the position of the scanner's entries depends
        // on when they arrived.
        for (const auto& e : alerts->store().history()) {
            if (e["source"] == "Live Scanner")
                scanner = true;
        }
        QVERIFY(scanner);
        // The file is written in the background: it catches up with the history shown.
        QVERIFY(wait_until([&] {
            // The file may not exist yet or may still lack the latest entries, so a failed read
            // counts as "not yet" and is tried again.
            const auto saved = read_json_file(app_paths().ALERT_HISTORY_FILE);
            return saved && saved->size() == alerts->store().history().size();
        }));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as test
// cases. The moc file is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(TestAlertsPage)
#include "test_alerts_page.moc"
