// The dashboard's three 52-week flows with their real boxes and dialogs, answered the way a user
// would, over a real update job on its own thread against a loopback company-page server.

#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/week52_cache.h"
#include "ui/week52_flows.h"

#include "company_page_server.h"
#include "test_support.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using nlohmann::ordered_json;

namespace {
// One box or dialog as the user saw it.
struct Seen {
    QString title;
    // Stays empty for a window that is not a QMessageBox.
    QString text;
};

// Answers modal windows as they open, one action per window, in order. Each action gets the
// window and does what the user would (click a button, fill fields). Windows are recorded.
class ModalAnswerer : public QObject {
public:
    using Action = std::function<void(QWidget*)>;
    // Has to exist before the call that opens the window. A modal box blocks its caller in a
    // nested event loop, and this timer keeps firing inside that loop.
    explicit ModalAnswerer(QList<Action> actions) : _actions(std::move(actions)) {
        connect(&_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        _timer.start(10);
    }
    QList<Seen> seen;
    // True once the last action has been taken from the list, which is slightly before that action
    // runs.
    bool done() const { return _actions.isEmpty(); }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // An answered window can stay active for several polls until it closes; the check against
        // _last keeps it from using up the next action. With no actions left, further windows are
        // neither answered nor recorded.
        if (modal == nullptr || modal == _last || _actions.isEmpty())
            return;
        _last = modal;
        Seen entry{modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            entry.text = box->text();
        seen.append(entry);
        // The action is copied into the zero timer, so it outlives this call. The window is the
        // timer's context object, so the action is dropped if the window is destroyed first.
        const Action action = _actions.takeFirst();
        // Answer after this timer call returns, so the click does not run inside the poll.
        QTimer::singleShot(0, modal, [modal, action] { action(modal); });
    }

    QList<Action> _actions;
    QTimer _timer;
    // Becomes null when the window is destroyed, so a later window created at the same address is
    // not mistaken for the one already answered.
    QPointer<QWidget> _last;
};

// Returns an action that clicks the first button whose text matches exactly once the mnemonic mark
// is removed, so "&Save" matches "Save". When none matches, QFAIL records the failure but leaves
// just the lambda: the window stays open and the test function goes on.
ModalAnswerer::Action click(const QString& button_text) {
    return [button_text](QWidget* w) {
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
            if (button->text().remove('&') == button_text) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable("no button " + button_text + " in " + w->windowTitle()));
    };
}

// Finds the fields by object name, fills all three and then clicks, so the dialog judges the
// complete entry. The arguments are captured by value because the action runs after this function
// has returned.
ModalAnswerer::Action fill_manual(const QString& symbol, double low, double high,
                                  const QString& button) {
    return [=](QWidget* w) {
        auto* symbol_edit = w->findChild<QLineEdit*>("week52_symbol");
        auto* low_field = w->findChild<QDoubleSpinBox*>("week52_low");
        auto* high_field = w->findChild<QDoubleSpinBox*>("week52_high");
        QVERIFY(symbol_edit && low_field && high_field);
        symbol_edit->setText(symbol);
        low_field->setValue(low);
        high_field->setValue(high);
        click(button)(w);
    };
}

// What the flows did to the window.
struct WindowLog {
    // The active flag and the button's tool tip, one entry per call of the hook.
    QList<QPair<bool, QString>> update_states;
    // Message and display time in milliseconds; 0 keeps it until it is replaced.
    QList<QPair<QString, int>> statuses;
    QList<QPair<QString, QString>> store_states;  // file name, problem
    int refreshes = 0;
};
}  // namespace

class TestWeek52Flows : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and before each data row, so no row sees the files or log of another.
    // The hooks are given by position, and they read _symbols when called, which lets a test fill
    // the list after this.
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        _log = WindowLog{};
        _symbols.clear();
        _parent = std::make_unique<QWidget>();
        _flows = std::make_unique<Week52Flows>(
            _parent.get(), Week52FlowHooks{
                               [this] { return _symbols; },
                               [this](bool active, const QString& text) {
                                   _log.update_states.append({active, text});
                               },
                               [this](const QString& text, int ms) {
                                   _log.statuses.append({text, ms});
                               },
                               [this] { ++_log.refreshes; },
                               [this](const QString& file, const QString& problem) {
                                   _log.store_states.append({file, problem});
                               },
                           });
        // Jobs would otherwise spend time idling between company pages.
        _flows->set_pause_between_pages(std::chrono::milliseconds(0));
    }
    // The flows go first, while the parent widget they were given and the data folder still exist.
    // This also runs after a failed test, so the fixed clock set by manual_entry does not reach
    // the next one.
    void cleanup() {
        _flows.reset();
        _parent.reset();
        _root.reset();
        set_clock(nullptr);
    }

    void update_before_first_refresh_waits();
    void cancel_starts_nothing();
    void update_job_runs_to_its_summary_data();
    void update_job_runs_to_its_summary();
    void failed_job_shows_its_message();
    void job_whose_file_cannot_be_written_says_so();
    void manual_entry_data();
    void manual_entry();
    void manual_entry_cancelled_saves_nothing();
    void manual_entry_write_failure_is_not_reported_saved();
    void manual_entry_while_job_runs_survives();
    void entries_typed_while_one_is_saved_are_all_kept();
    void reload_counts_saved_records();

private:
    std::unique_ptr<TemporaryDataRoot> _root;
    std::unique_ptr<QWidget> _parent;
    std::unique_ptr<Week52Flows> _flows;
    QStringList _symbols;
    WindowLog _log;
};

void TestWeek52Flows::update_before_first_refresh_waits() {
    _symbols = {"  ", ""};  // rows without a usable symbol count as none
    ModalAnswerer answers({click("OK")});
    _flows->start_week52_update();
    // No waiting is needed: the box is modal, so the call above returns after it has been
    // answered.
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].title, QString("52W Update"));
    QCOMPARE(answers.seen[0].text, QString("Wait for the first market refresh, then try again."));
    QVERIFY(!_flows->is_running());
    QVERIFY(_flows->job_thread() == nullptr);
    QVERIFY(_log.update_states.isEmpty());
}

void TestWeek52Flows::cancel_starts_nothing() {
    // Running although no page is expected, so that a request from a job started by mistake would
    // be recorded.
    CompanyPageServer server;
    _symbols = {"OGDC"};
    ModalAnswerer answers({click("Cancel")});
    _flows->start_week52_update();
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].title, QString("Update 52-Week Database"));
    QCOMPARE(answers.seen[0].text, QString("Choose how the 52-week database should be updated."));
    QVERIFY(!_flows->is_running());
    // Gives such a job time to reach the server before the list is checked.
    QTest::qWait(50);
    QVERIFY(server.requested().isEmpty());
    QVERIFY(_log.update_states.isEmpty());
}

// Both rows use the same three symbols. With "Missing / Expired", OGDC is downloaded, HBL is
// reused from the cache and NOPE fails, 1 + 1 + 1 = 3; "Force All" downloads HBL as well. The
// total is 2 in both, because NOPE has no old record to preserve.
void TestWeek52Flows::update_job_runs_to_its_summary_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QString>("summary");
    QTest::newRow("missing / expired")
        << "Missing / Expired" << QStringList({"OGDC", "NOPE"})
        << "Processed: 3\nDownloaded: 1\nFresh cache reused: 1\nFailed (old values preserved): 1\n"
           "Total saved records: 2";
    QTest::newRow("force all")
        << "Force All" << QStringList({"OGDC", "HBL", "NOPE"})
        << "Processed: 3\nDownloaded: 2\nFresh cache reused: 0\nFailed (old values preserved): 1\n"
           "Total saved records: 2";
}

void TestWeek52Flows::update_job_runs_to_its_summary() {
    QFETCH(QString, choice);
    QFETCH(QStringList, requested);
    QFETCH(QString, summary);

    const QDateTime now = clock_now::local();
    // One hour old, so HBL counts as fresh and is skipped unless the update is forced.
    QVERIFY(save_cache(ordered_json::object(
        {{"HBL", make_week52_record("HBL", 100, 150, manual_stamp(now.addSecs(-3600)), "OK")}})));
    CompanyPageServer server;
    // The two ranges use different separators, a long dash here and a hyphen below, and both must
    // parse.
    server.set_range("OGDC", "174.26 \u2014 337.10");
    server.set_range("HBL", "101 - 151");
    // Five entries give three symbols: " ogdc" is trimmed and upper-cased, the blank one is
    // dropped, and the second OGDC is a duplicate. Hence the "1/3" and "3/3" below.
    _symbols = {" ogdc", "HBL", "", "NOPE", "OGDC"};

    ModalAnswerer answers({click(choice), click("OK")});
    _flows->start_week52_update();
    // The choice box is closed by now and the job is running on its own thread; the second action
    // is still waiting for the summary box.
    QVERIFY(_flows->is_running());
    QVERIFY(_flows->job_thread() != nullptr);
    QCOMPARE(_log.update_states.value(0),
             qMakePair(true, QString("52-week database update is running")));

    // The refresh is the signal to wait for: by then the job must have ended, its thread must be
    // gone and the summary must have been shown.
    QVERIFY(wait_until([&] { return _log.refreshes == 1; }));
    QVERIFY(!_flows->is_running());
    QVERIFY(_flows->job_thread() == nullptr);
    // Compares order as well as content, so the pages must be fetched in the order of the symbol
    // list.
    QCOMPARE(server.requested(), requested);

    QCOMPARE(answers.seen.size(), 2);
    QCOMPARE(answers.seen[1].title, QString("52W Update Complete"));
    QCOMPARE(answers.seen[1].text, summary);

    // Progress: one status per symbol, kept until replaced, also as the button's tool tip.
    const QString first = QString::fromUtf8("52W update 1/3 \u2022 OGDC");
    const QString last = QString::fromUtf8("52W update 3/3 \u2022 NOPE");
    // value() gives a default pair when an entry is absent, so a short log fails the comparison
    // instead of stopping on a bad index. A symbol reused from the cache reports progress too,
    // which is why the closing message has index 3 in both rows.
    QCOMPARE(_log.statuses.value(0), qMakePair(first, 0));
    QCOMPARE(_log.statuses.value(2), qMakePair(last, 0));
    QCOMPARE(_log.statuses.value(3),
             qMakePair(QString::fromUtf8("52W complete \u2022 2 saved records"), 15000));
    QVERIFY(_log.update_states.contains(qMakePair(true, first)));
    QCOMPARE(_log.update_states.last(),
             qMakePair(false, QString("Download missing or expired 52-week ranges")));

    const ordered_json saved = load_cache();
    QCOMPARE(saved["OGDC"]["week_high"].get<double>(), 337.10);
    QVERIFY(!saved.contains("NOPE"));
}

void TestWeek52Flows::failed_job_shows_its_message() {
    // Starts at a value other than the expected one, so the final check passes only if the box was
    // really read.
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswerer answers({[&format](QWidget* w) {
        format = qobject_cast<QMessageBox*>(w)->textFormat();
        click("OK")(w);
    }});
    // Under AutoText the tags would be taken as markup and vanish from view; the message has to
    // appear as written.
    const QString message = QStringLiteral("<b>disk</b> full");
    // The flows live in this thread, so the handler is called directly and has finished when
    // invokeMethod returns.
    QVERIFY(QMetaObject::invokeMethod(_flows.get(), "_week52_failed", Q_ARG(QString, message)));
    // The handler returned without waiting for the box (no event loop of its own ran).
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(wait_until([&] { return answers.done(); }));
    QCOMPARE(answers.seen[0].title, QString("52W Update Failed"));
    QCOMPARE(answers.seen[0].text, message);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(_log.refreshes, 0);
}

void TestWeek52Flows::job_whose_file_cannot_be_written_says_so() {
    CompanyPageServer server;
    server.set_range("OGDC", "174.26 - 337.10");
    _symbols = {"OGDC"};
    // A folder where the temporary file must go: the save cannot happen.
    std::filesystem::path blocker = app_paths().WEEK52_CACHE_FILE;
    // += extends the file name itself; /= would name an entry below it instead.
    blocker += ".tmp";
    std::filesystem::create_directories(blocker);

    ModalAnswerer answers({click("Missing / Expired"), click("OK")});
    _flows->start_week52_update();
    // Both conditions matter: the checks read the second box, and the restart further down needs
    // the first job to be over.
    QVERIFY(wait_until([&] { return answers.done() && !_flows->is_running(); }));
    QCOMPARE(answers.seen[1].title, QString("52W Update Not Saved"));
    // The page did arrive, so it counts as downloaded and not as failed, even though nothing
    // reached the disk. Just the start is compared, since the rest of the message varies with the
    // data folder.
    QVERIFY2(answers.seen[1].text.startsWith("Processed: 1\nDownloaded: 1\nFresh cache reused: 0\n"
                                             "Failed (old values preserved): 0\n\n"
                                             "The 52-week file was not saved: cannot write "),
             qPrintable(answers.seen[1].text));
    QVERIFY(!answers.seen[1].text.contains("Total saved records"));
    const QPair<QString, int> status = _log.statuses.last();
    QVERIFY2(
        status.first.startsWith(QString::fromUtf8("52W update not saved \u2022 cannot write ")),
        qPrintable(status.first));
    QCOMPARE(_log.store_states.size(), 1);
    QCOMPARE(_log.store_states[0].first, QString("52week_highs.json"));
    QVERIFY(!_log.store_states[0].second.isEmpty());
    QCOMPARE(_log.refreshes, 0);  // nothing new to show
    QVERIFY(!std::filesystem::exists(app_paths().WEEK52_CACHE_FILE));

    // Once the file can be written, a job clears the report.
    std::filesystem::remove_all(blocker);
    ModalAnswerer again({click("Force All"), click("OK")});
    _flows->start_week52_update();
    QVERIFY(wait_until([&] { return again.done() && !_flows->is_running(); }));
    QCOMPARE(again.seen[1].title, QString("52W Update Complete"));
    // An empty problem text is how the hook is told that the file is in order again.
    QCOMPARE(_log.store_states.last(), qMakePair(QString("52week_highs.json"), QString()));
}

void TestWeek52Flows::manual_entry_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QString>("saved_as");  // empty: refused
    // Refused because 9 is below 10. The last row shows the limit: with 250.5 for both bounds,
    // high is not below low and the entry is accepted.
    QTest::newRow("high below low refused") << "sys" << 10.0 << 9.0 << "";
    QTest::newRow("empty symbol refused") << "   " << 9.0 << 10.0 << "";
    QTest::newRow("lower case saved upper") << " sys " << 9.0 << 10.0 << "SYS";
    QTest::newRow("equal bounds accepted") << "ENGRO" << 250.5 << 250.5 << "ENGRO";
}

void TestWeek52Flows::manual_entry() {
    QFETCH(QString, typed);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QString, saved_as);
    // Built from local time, so the expected stamp is the same in any time zone. 14:05:09.730 must
    // be saved as 14:05:09, without the milliseconds.
    set_clock(std::make_shared<FixedClock>(
        QDateTime(QDate(2025, 6, 10), QTime(14, 5, 9, 730), Qt::LocalTime).toUTC()));

    QList<ModalAnswerer::Action> actions = {fill_manual(typed, low, high, "Save")};
    // A refused entry opens a second window that has to be dismissed, or the call below would not
    // return.
    if (saved_as.isEmpty())
        actions.append(click("OK"));
    ModalAnswerer answers(actions);
    // The typed symbol replaces the preset one, so a record saved under PRESET would mean the
    // field had been ignored.
    _flows->show_manual_week52_entry("PRESET");
    QVERIFY(answers.done());
    QCOMPARE(answers.seen[0].title, QString("Manual 52-Week Data Entry"));

    if (saved_as.isEmpty()) {
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].title, QString("Invalid Range"));
        QCOMPARE(answers.seen[1].text,
                 QString("Enter a symbol and ensure 52W High is not below 52W Low."));
        // A save runs on its own thread, so one started in error would show up a little later, not
        // at once.
        QTest::qWait(30);
        QVERIFY(!_flows->entry_saving());
        QVERIFY(load_cache().empty());
        QCOMPARE(_log.refreshes, 0);
        return;
    }
    // The save runs on a thread of its own; the status and the refresh follow it.
    QVERIFY(wait_until([&] { return _log.refreshes == 1; }));
    QVERIFY(!_flows->entry_saving());
    QCOMPARE(answers.seen.size(), 1);
    const ordered_json saved = load_cache();
    const std::string key = saved_as.toStdString();
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved[key], make_week52_record(key, low, high, "2025-06-10T14:05:09", "MANUAL"));
    QCOMPARE(_log.statuses.value(0), qMakePair("Manual 52W range saved for " + saved_as, 10000));
    QCOMPARE(_log.refreshes, 1);
}

void TestWeek52Flows::manual_entry_cancelled_saves_nothing() {
    QString preset;
    // The defaults are read inside the action, while the dialog is still open.
    ModalAnswerer answers({[&preset](QWidget* w) {
        auto* symbol_edit = w->findChild<QLineEdit*>("week52_symbol");
        preset = symbol_edit->text();
        QCOMPARE(symbol_edit->placeholderText(), QString("Example: SYS"));
        QCOMPARE(w->findChild<QDoubleSpinBox*>("week52_low")->value(), 0.01);
        QCOMPARE(w->findChild<QDoubleSpinBox*>("week52_high")->maximum(), 10000000.0);
        click("Cancel")(w);
    }});
    _flows->show_manual_week52_entry("LUCK");
    QVERIFY(answers.done());
    QCOMPARE(preset, QString("LUCK"));
    // Stronger than an empty cache: cancelling must not even create the file.
    QVERIFY(!std::filesystem::exists(app_paths().WEEK52_CACHE_FILE));
    QCOMPARE(_log.refreshes, 0);
}

void TestWeek52Flows::manual_entry_write_failure_is_not_reported_saved() {
    // A folder where the temporary file must go: the save cannot happen.
    std::filesystem::path blocker = app_paths().WEEK52_CACHE_FILE;
    blocker += ".tmp";
    std::filesystem::create_directories(blocker);
    ModalAnswerer answers({fill_manual("SYS", 9, 10, "Save"), click("OK")});
    _flows->show_manual_week52_entry("");
    // Unlike a refused range, this failure is known only after the save thread has tried to write,
    // so its box opens after the call above has returned.
    QVERIFY(wait_until([&] { return answers.done(); }));
    QCOMPARE(answers.seen.size(), 2);
    QCOMPARE(answers.seen[1].title, QString("Manual 52-Week Data Entry"));
    QCOMPARE(answers.seen[1].text, QString("The 52-week range for SYS could not be saved."));
    QVERIFY(_log.statuses.isEmpty());
    QCOMPARE(_log.refreshes, 0);
}

void TestWeek52Flows::manual_entry_while_job_runs_survives() {
    CompanyPageServer server;
    server.set_range("AAA", "1 - 2");
    server.set_range("BBB", "3 - 4");
    // Slow answers keep the job downloading long enough for an entry to be typed and saved in the
    // meantime.
    server.set_delay(std::chrono::milliseconds(300));
    _symbols = {"AAA", "BBB"};

    // Holds just the first action. Once it is used up this answerer ignores later windows, so it
    // does not compete with the two created below.
    ModalAnswerer answers({click("Force All")});
    _flows->start_week52_update();
    QVERIFY(_flows->is_running());
    QVERIFY(wait_until([&] { return _log.statuses.size() >= 1; }));  // the job has read its copy

    // Typed in while the job still downloads; the job's own save comes later.
    ModalAnswerer typed({fill_manual("sys", 9, 10, "Save")});
    _flows->show_manual_week52_entry("");
    QVERIFY(wait_until([&] { return !_flows->entry_saving(); }));
    QVERIFY(_flows->is_running());
    // Just SYS is in the file: the job has not written its own results yet.
    QCOMPARE(load_cache().size(), std::size_t(1));

    ModalAnswerer summary({click("OK")});
    QVERIFY(wait_until([&] { return !_flows->is_running() && summary.done(); }));
    // Sections count from 0, so 4 skips the four lines from Processed to Failed. The total of 3 is
    // AAA, BBB and SYS; a job that wrote back the copy it read at the start would lose SYS.
    QCOMPARE(summary.seen.value(0).text.section('\n', 4), QString("Total saved records: 3"));
    const ordered_json saved = load_cache();
    QCOMPARE(saved.size(), std::size_t(3));
    QCOMPARE(saved["SYS"]["status"].get<std::string>(), std::string("MANUAL"));
    QCOMPARE(saved["BBB"]["week_high"].get<double>(), 4.0);
}

void TestWeek52Flows::entries_typed_while_one_is_saved_are_all_kept() {
    // Each Save returns at once; an entry made while the previous one is still being written
    // waits its turn rather than being dropped.
    for (const auto& [symbol, high] : {std::pair{"AAA", 2.0}, {"BBB", 4.0}, {"AAA", 3.0}}) {
        ModalAnswerer typed({fill_manual(symbol, 1, high, "Save")});
        _flows->show_manual_week52_entry("");
        QVERIFY(typed.done());
    }
    // One refresh per entry, so a dropped or merged save would leave the count below 3.
    QVERIFY(wait_until([&] { return !_flows->entry_saving() && _log.refreshes == 3; }));
    const ordered_json saved = load_cache();
    QCOMPARE(saved.size(), std::size_t(2));
    QCOMPARE(saved["AAA"]["week_high"].get<double>(), 3.0);  // the later entry wins
    QCOMPARE(saved["BBB"]["week_high"].get<double>(), 4.0);
    // Three statuses for two records, as the repeated AAA reports its own save. BBB in the middle
    // shows that the entries were saved in the order they were typed.
    QCOMPARE(_log.statuses.size(), 3);
    QCOMPARE(_log.statuses.value(1).first, QString("Manual 52W range saved for BBB"));
}

void TestWeek52Flows::reload_counts_saved_records() {
    QVERIFY(save_cache(
        ordered_json::object({{"A", make_week52_record("A", 1, 2, "2025-06-10T10:00:00", "OK")},
                              {"B", make_week52_record("B", 1, 2, "2025-06-10T10:00:00", "OK")}})));
    _flows->reload_week52_data();
    // Must be absorbed by the reload already under way: one status and one refresh are expected
    // for the two calls.
    _flows->reload_week52_data();  // the same reload while the first counts
    QVERIFY(wait_until([&] { return _log.refreshes == 1 && _flows->reload_thread() == nullptr; }));
    // Leaves time for a second refresh to arrive, which the count below would then catch.
    QTest::qWait(30);
    QCOMPARE(_log.statuses.size(), 1);
    QCOMPARE(_log.statuses.value(0),
             qMakePair(QString::fromUtf8("Reloading 2 saved 52W records\u2026"), 0));
    QCOMPARE(_log.refreshes, 1);
}

QTEST_MAIN(TestWeek52Flows)
#include "test_week52_flows.moc"
