// The Watchlist page and its Group Calls tab, built directly over files in a temporary folder.

#include "core/clock.h"
#include "storage/group_calls_store.h"
#include "storage/watchlist_store.h"
#include "ui/dialogs/group_call_dialogs.h"
#include "ui/pages/watchlist_page.h"
#include "ui/widgets/group_calls_tab.h"

#include "test_support.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {
// Builds one row of a market frame with just the six fields given here. Volume is text with its
// thousands separators already in place, while price and percent are numbers, so the page has to
// take both kinds.
MarketRow market_row(const std::string& symbol, double current, double percent,
                     const std::string& volume = "1,000") {
    return MarketRow{{"Symbol", symbol}, {"Current", current}, {"Change %", percent},
                     {"Volume", volume}, {"Breakout", "NEAR"}, {"Signal", "Watch"}};
}

// Deletes the boxes and dialogs that closed (they go with deleteLater).
void flush() {
    // deleteLater acts only once an event loop handles the deferred deletion. The tests click and
    // accept directly without running a loop, so a closed dialog would still be a child of its
    // parent and the next findChild could return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The open message box under `parent` as "title | text"; closes it. Empty when none is open.
QString take_box(QWidget* parent) {
    // Clears boxes that are closed but not yet deleted, so that only one still open can be found.
    flush();
    QMessageBox* box = parent->findChild<QMessageBox*>();
    if (box == nullptr)
        return {};
    const QString seen = box->windowTitle() + " | " + box->text();
    // Texts here hold symbols such as <I>NOPE, which a box that reads markup would swallow as a
    // tag. The prefix makes the caller's comparison fail for such a box, even when the words
    // themselves are right.
    if (box->textFormat() != Qt::PlainText)
        return "rich text: " + seen;
    // Leaving the parent at once keeps the box out of the next findChild, although its deletion
    // waits for a later flush.
    box->setParent(nullptr);
    box->deleteLater();
    return seen;
}

// Presses a button of the open question, which runs the page's real handler for that answer, then
// deletes the closed box so that the next question is found on its own. A failed QVERIFY returns
// from this helper only, and the calling test goes on to its next line.
void answer_box(QWidget* parent, QMessageBox::StandardButton answer) {
    QMessageBox* box = parent->findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    box->button(answer)->click();
    flush();
}

// Reads the texts from top to bottom in the order shown, so a comparison checks the sorting as
// well as the content. Each row must have an item in that column, since item() gives null for an
// empty cell.
QStringList column_texts(const QTableWidget* table, int column) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, column)->text();
    return out;
}

// Finds a row by the exact text of a cell, because sorting decides where a symbol stands. The
// result holds only until the rows are next sorted or filled, and is -1 when nothing matches.
int row_of(const QTableWidget* table, int column, const QString& text) {
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, column)->text() == text)
            return row;
    }
    return -1;
}

// A call as it lies in the file, with the first target under both "target" and "target1". It has
// no id and no status, so a test that writes it straight to the file must set an id itself if it
// needs one. The note carries markup. With the usual levels 100 to 104 the middle of the entry
// zone is 102, the base of several percentages checked below.
GroupCall stored_call(const std::string& symbol, double low, double high, double tp1, double tp2,
                      double stop) {
    return GroupCall{{"symbol", symbol},
                     {"call_date", "2026-03-02"},
                     {"entry_low", low},
                     {"entry_high", high},
                     {"target", tp1},
                     {"target1", tp1},
                     {"target2", tp2},
                     {"stop", stop},
                     {"note", "<b>note</b>"},
                     {"peak_price", 0.0},
                     {"entries", ordered_json::array()}};
}
}  // namespace

// Each test gets its own data root, folder and pinned clock from init, puts its files in place,
// and only then builds the page, which reads them on construction. The tests drive the public
// widgets and compare two things: what the widgets show and, through calls_json and watch_json,
// what reached the disk. The two can differ on purpose when a save is blocked.
class TestWatchlistPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryDataRoot> _root;  // a fresh error log for each test
    std::unique_ptr<QTemporaryDir> _dir;
    fs::path _watch_file;
    fs::path _calls_file;

    // Builds a page without a parent over this test's two files. A file that should be found at
    // the start must be written before this call.
    std::unique_ptr<WatchlistPage> page() {
        return std::make_unique<WatchlistPage>(nullptr, _watch_file, _calls_file);
    }
    // Reads the file anew on each call, so a check sees what was saved and not what the page holds
    // in memory. Keep a copy only where an older state is wanted.
    ordered_json calls_json() const { return ordered_json::parse(read_file_bytes(_calls_file)); }
    ordered_json watch_json() const { return ordered_json::parse(read_file_bytes(_watch_file)); }

private slots:
    void init() {
        _root = std::make_unique<TemporaryDataRoot>();
        _dir = std::make_unique<QTemporaryDir>();
        // Neither the config nor the data folder exists yet. A test that puts something there
        // before the first save has to create the folder, as the blocked saves do.
        _watch_file = fs::path(_dir->path().toStdString()) / "config" / "watchlists.json";
        _calls_file = fs::path(_dir->path().toStdString()) / "data" / "group_calls.json";
        // The date lies after the call dates 2026-03-01 and 2026-03-02 used below, and a fixed
        // time lets closed_at be compared to the second.
        set_clock(std::make_shared<FixedClock>(
            QDateTime(QDate(2026, 3, 12), QTime(6, 0), QTimeZone::utc())));
    }
    void cleanup() {
        // Keeps the pinned clock from outliving the test that set it. The temporary folder stays
        // until the next init replaces it.
        set_clock(nullptr);
        _root.reset();
    }

    void starts_with_the_default_groups_and_no_prices() {
        auto p = page();
        QCOMPARE(p->tabs->tabText(0), QStringLiteral("Live Watchlists"));
        QCOMPARE(p->tabs->tabText(1), QStringLiteral("Group Calls Intelligence"));
        QCOMPARE(p->group_box->count(), 2);
        QCOMPARE(p->current_group(), QStringLiteral("Favorite"));
        QCOMPARE(p->count_badge->text(), QStringLiteral("15 stocks"));
        QCOMPARE(p->status_label->text(), QStringLiteral("Live prices available: 0/15"));
        QCOMPARE(p->table->rowCount(), 15);
        // With no market frame received, the price column holds a placeholder in each of the 15
        // rows and not a zero.
        QCOMPARE(column_texts(p->table, 1), QStringList(15, "--"));
        QCOMPARE(p->calls_tab->summary_label->text(),
                 QStringLiteral("0 total calls • 0 active • 0 profitable closed calls"));
        // Until a heading is clicked the rows stand in descending order of the symbol.
        QCOMPARE(p->table->item(0, 0)->text(), QStringLiteral("ZAL"));
    }

    void live_prices_counts_and_search() {
        auto p = page();
        // The four rows cover the odd cases: " slm " must be trimmed and put in capitals to match
        // the group, and the row with an empty symbol must be dropped. That last row rose by 1%,
        // so counting it would make two gainers.
        p->update_market({market_row("WASL", 10.0, 10.0, "1,234,567"),
                          market_row(" slm ", 5.0, -100.0), market_row("TPL", 8.0, -2.0),
                          market_row("", 1.0, 1.0)});
        QCOMPARE(p->gainers_badge->text(), QStringLiteral("Gainers: 1"));
        QCOMPARE(p->losers_badge->text(), QStringLiteral("Losers: 2"));
        QCOMPARE(p->status_label->text(), QStringLiteral("Live prices available: 3/15"));
        const int wasl = row_of(p->table, 0, "WASL");
        // The change in rupees is worked out from price and percent: 10.00 after a rise of 10%
        // means a previous price of 10 / 1.10 = 9.09, so the change is +0.91.
        QCOMPARE(p->table->item(wasl, 2)->text(), QStringLiteral("+0.91"));
        QCOMPARE(p->table->item(wasl, 4)->text(), QStringLiteral("1,234,567"));
        // A fall of 100% would make the divisor 1 - 100/100 = 0, so the change is shown as zero in
        // place of an infinite or undefined number.
        QCOMPARE(p->table->item(row_of(p->table, 0, "SLM"), 2)->text(), QStringLiteral("+0.00"));

        // The search trims and ignores case, and matches inside the symbol, so " sl" finds both
        // WASL and SLM. The count badge keeps to the whole group of 15, while the price status
        // counts only the rows shown.
        p->search_input->setText(" sl");
        QCOMPARE(column_texts(p->table, 0), (QStringList{"WASL", "SLM"}));
        QCOMPARE(p->count_badge->text(), QStringLiteral("15 stocks"));
        QCOMPARE(p->status_label->text(), QStringLiteral("Live prices available: 2/2"));

        // An empty frame leaves everything as it was.
        p->update_market({});
        QCOMPARE(p->status_label->text(), QStringLiteral("Live prices available: 2/2"));
        QVERIFY(p->market().find("WASL") != nullptr);

        // Prices sort as numbers with "--" below them. WASL at 10 therefore ends last, after 5 and
        // 8; sorted as text, 10 would come before both.
        p->table->sortItems(1, Qt::AscendingOrder);
        p->search_input->clear();
        QCOMPARE(p->table->item(0, 1)->text(), QStringLiteral("--"));
        QCOMPARE(p->table->item(14, 0)->text(), QStringLiteral("WASL"));

        QSignalSpy open(p.get(), &WatchlistPage::symbol_open_requested);
        // The click lands on column 3, yet the signal must carry the symbol of that row. The spy
        // has to exist before the emit, since it records only what comes after it.
        emit p->table->cellDoubleClicked(14, 3);
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("WASL"));
    }

    void adding_symbols_before_and_after_market_data() {
        auto p = page();
        // Before the first market frame there is no list to check against, so even this odd text
        // is accepted, trimmed and in capitals. The symbol field is cleared after a successful
        // add.
        p->symbol_input->setText("  <b>x ");
        QTest::keyClick(p->symbol_input, Qt::Key_Return);
        QCOMPARE(watch_json()["Favorite"].back().get<std::string>(), std::string("<B>X"));
        QVERIFY(p->symbol_input->text().isEmpty());
        QCOMPARE(p->count_badge->text(), QStringLiteral("16 stocks"));
        QVERIFY(row_of(p->table, 0, "<B>X") >= 0);

        p->update_market({market_row("OGDC", 100.0, 1.0)});
        p->symbol_input->setText("<i>nope");
        p->add_button->click();
        QCOMPARE(
            take_box(p.get()),
            QStringLiteral("Unknown PSX Symbol | <I>NOPE is not in the current PSX market list."));
        // A refused symbol stays in the field as typed, so the user can correct it.
        QCOMPARE(p->symbol_input->text(), QStringLiteral("<i>nope"));

        p->symbol_input->setText("ogdc");
        p->add_button->click();
        p->symbol_input->setText("OGDC");
        p->add_button->click();
        // 15 defaults, <B>X and OGDC make 17. The second OGDC adds nothing, and its different case
        // does not make it another symbol.
        QCOMPARE(watch_json()["Favorite"].size(), std::size_t{17});
    }

    void removing_and_managing_groups() {
        auto p = page();
        // In this mode a second selectRow adds to the selection. In single selection it would
        // replace the first row and only TPL would be removed.
        p->table->setSelectionMode(QAbstractItemView::MultiSelection);
        p->table->selectRow(row_of(p->table, 0, "ZAL"));
        p->table->selectRow(row_of(p->table, 0, "TPL"));
        p->remove_button->click();
        QCOMPARE(p->count_badge->text(), QStringLiteral("13 stocks"));
        const ordered_json favorite = watch_json()["Favorite"];
        QCOMPARE(favorite.size(), std::size_t{13});
        // The file keeps the group's own order and not the table's: in descending order WASL, also
        // in this group, would stand before TOMCL.
        QCOMPARE(favorite.front().get<std::string>(), std::string("TOMCL"));
        QVERIFY(std::find(favorite.begin(), favorite.end(), "ZAL") == favorite.end());

        // A new group, then a name already taken.
        for (const QString& name : {QStringLiteral("  Banks "), QStringLiteral("Banks")}) {
            // The first name is trimmed to "Banks" and creates the group, so the second round
            // meets a name already taken. The flush at the end of each round removes the closed
            // dialog; otherwise findChild could return the old one.
            p->new_group_button->click();
            auto* ask = p->findChild<QInputDialog*>();
            QVERIFY(ask != nullptr);
            ask->setTextValue(name);
            ask->accept();
            flush();
        }
        QCOMPARE(take_box(p.get()), QStringLiteral("Watchlist | That group already exists."));
        QCOMPARE(p->current_group(), QStringLiteral("Banks"));
        QCOMPARE(p->count_badge->text(), QStringLiteral("0 stocks"));
        QVERIFY(watch_json().contains("Banks"));

        // Deleting the selected group selects the first; the last one stays.
        p->delete_group_button->click();
        QCOMPARE(p->findChild<QMessageBox*>()->text(), QStringLiteral("Delete the 'Banks' group?"));
        answer_box(p.get(), QMessageBox::Yes);
        QCOMPARE(p->current_group(), QStringLiteral("Favorite"));
        // Only the two default groups are left here. Deleting the second leaves one, and the next
        // click is refused with a message and no question.
        p->group_box->setCurrentIndex(1);
        p->delete_group_button->click();
        answer_box(p.get(), QMessageBox::Yes);
        QCOMPARE(p->group_box->count(), 1);
        p->delete_group_button->click();
        QCOMPARE(take_box(p.get()),
                 QStringLiteral("Watchlist | Keep at least one watchlist group."));
        QCOMPARE(watch_json().size(), std::size_t{1});
    }

    void a_failed_save_is_shown_and_the_change_kept() {
        auto p = page();
        // A folder standing where the save wants its temporary file makes the write fail. It is
        // created after the page, because the page writes the default groups when it starts: the
        // 15 symbols read back below come from that save.
        fs::create_directories(_watch_file.parent_path() / "watchlists.tmp");
        p->symbol_input->setText("OGDC");
        p->add_button->click();
        QVERIFY(take_box(p.get()).startsWith("Watchlist | The watchlists could not be saved: "));
        QCOMPARE(p->count_badge->text(), QStringLiteral("16 stocks"));
        QCOMPARE(watch_json()["Favorite"].size(), std::size_t{15});
        fs::remove(_watch_file.parent_path() / "watchlists.tmp");
        p->symbol_input->setText("PSO");
        p->add_button->click();
        // A save writes the whole list, so OGDC, kept in memory since the failed save, reaches the
        // disk together with PSO: 15 + 2 = 17.
        QCOMPARE(watch_json()["Favorite"].size(), std::size_t{17});
    }

    // Each row gives the raw text of one or both files, the warning lines expected in order, and
    // the number of groups left. A file that is unreadable as a whole falls back to a starting
    // state, while one with only some bad parts keeps the rest: with {"A": [null]} the group A
    // remains and only its null is dropped.
    void a_damaged_file_is_named_with_its_copy_data() {
        QTest::addColumn<QString>("watchlists");  // empty: the defaults
        QTest::addColumn<QString>("calls");       // empty: no file
        QTest::addColumn<QStringList>("notes");   // the lines before the first save
        QTest::addColumn<int>("groups");
        const QString later = "the old file is copied beside it before it is next saved.";
        QTest::newRow("watchlists not JSON")
            << "not json" << QString()
            << QStringList{"⚠ watchlists.json could not be read and starts with the default "
                           "groups; " +
                           later}
            << 2;
        // Valid JSON of the wrong shape is treated differently from text that is no JSON: it gives
        // one empty group and not the two defaults.
        QTest::newRow("watchlists holding a list")
            << R"(["OGDC"])" << QString()
            << QStringList{"⚠ watchlists.json could not be read and starts with one empty "
                           "group; " +
                           later}
            << 1;
        QTest::newRow("a group of the wrong type")
            << R"({"Favorite": ["OGDC"], "Cement": "MLCF"})" << QString()
            << QStringList{"⚠ Parts of watchlists.json could not be read and are left out; " +
                           later}
            << 1;
        QTest::newRow("group calls not a list")
            << QString() << R"({"symbol": "OGDC"})"
            << QStringList{"⚠ group_calls.json could not be read and starts empty; " + later} << 2;
        QTest::newRow("both") << R"({"A": [null]})"
                              << "[{"
                              << QStringList{"⚠ Parts of watchlists.json could not be read and "
                                             "are left out; " +
                                                 later,
                                             "⚠ group_calls.json could not be read and starts "
                                             "empty; " +
                                                 later}
                              << 1;
    }
    void a_damaged_file_is_named_with_its_copy() {
        QFETCH(QString, watchlists);
        QFETCH(QString, calls);
        QFETCH(QStringList, notes);
        QFETCH(int, groups);
        // Both files must be in place before the page is built. An empty column writes nothing,
        // and a missing file is not a damaged one.
        if (!watchlists.isEmpty())
            write_file_bytes(_watch_file, watchlists.toStdString());
        if (!calls.isEmpty())
            write_file_bytes(_calls_file, calls.toStdString());
        auto p = page();
        QCOMPARE(p->group_box->count(), groups);
        QVERIFY(!p->damaged_note->isHidden());
        QCOMPARE(p->damaged_note->textFormat(), Qt::PlainText);
        QCOMPARE(p->damaged_note->text().split('\n'), notes);
        // Compares two truths: the tooltip names watchlists.json exactly when this row damaged
        // that file, so the check also fails when an intact file is named.
        QVERIFY(p->damaged_note->toolTip().contains("watchlists.json: ") == !watchlists.isEmpty());
        // Nothing is written over a damaged file until the user changes something.
        if (!watchlists.isEmpty())
            QCOMPARE(read_file_bytes(_watch_file), watchlists.toStdString());

        // The first save keeps the copy, and the note says where it is.
        p->symbol_input->setText("NEWSYM");
        p->add_button->click();
        // Each file is copied by its own save, so the test changes both a watchlist and the calls.
        // The levels 9 < 10 ≤ 11 < 12 < 13 satisfy the form's order, and quantity and price are
        // left untouched.
        p->calls_tab->add_button->click();
        auto* dialog = p->calls_tab->findChild<CallDialog*>();
        dialog->symbol_edit->setText("PSO");
        dialog->stop_box->setValue(9);
        dialog->low_box->setValue(10);
        dialog->high_box->setValue(11);
        dialog->tp1_box->setValue(12);
        dialog->tp2_box->setValue(13);
        dialog->accept();
        const QStringList after = p->damaged_note->text().split('\n');
        QCOMPARE(after.size(), notes.size());
        for (int i = 0; i < after.size(); ++i) {
            // Keeps the line up to and including "; ", the part that says what was wrong. Only the
            // words after it change, from the promise of a copy to the path of the copy.
            const QString start = notes[i].left(notes[i].indexOf("; ") + 2);
            QVERIFY2(after[i].startsWith(start + "the old file is kept as "), qPrintable(after[i]));
            const QString copy =
                after[i].mid(start.size() + QStringLiteral("the old file is kept as ").size());
            QVERIFY(copy.endsWith('.'));
            // The path is followed by the full stop of the sentence, which must go before the file
            // can be looked up.
            const fs::path kept = copy.chopped(1).toStdString();
            QVERIFY2(fs::exists(kept), qPrintable(copy));
            // The name of a copy begins with the name of its original, which tells which input its
            // bytes must equal. The whole file is compared, since the copy has to keep the damaged
            // content unchanged.
            const std::string original =
                (kept.filename().string().rfind("watchlists.json", 0) == 0 ? watchlists : calls)
                    .toStdString();
            QCOMPARE(read_file_bytes(kept), original);
        }
    }

    void whole_files_show_no_note() {
        // Only the calls file exists here. The missing watchlists file starts with defaults and
        // must not raise the note.
        GroupCallsStore(_calls_file).add(stored_call("OGDC", 100, 104, 110, 120, 95));
        auto p = page();
        QVERIFY(p->damaged_note->isHidden());
        QVERIFY(p->damaged_note->text().isEmpty());
    }

    // ---- group calls -----------------------------------------------------------------

    void adding_a_call_through_its_form_data() {
        QTest::addColumn<QList<double>>("levels");  // from, to, tp1, tp2, stop, quantity, price
        QTest::addColumn<QString>("refusal");
        QTest::newRow("stored") << QList<double>{100, 104, 110, 120, 95, 100, 101} << QString();
        // The stop of 101 lies between 100 and 104, which breaks the order of levels. The next row
        // has valid levels but a quantity of 100 at price 0, so it is refused by the check of the
        // first position.
        QTest::newRow("stop inside the zone") << QList<double>{100, 104, 110, 120, 101, 0, 0}
                                              << "Invalid Group Call | Use this order: Stop Loss < "
                                                 "Entry From ≤ Entry To < TP1 < TP2.";
        QTest::newRow("quantity without a price")
            << QList<double>{100, 104, 110, 120, 95, 100, 0}
            << "Initial Position | Enter both Initial Quantity and Initial Buy Price, or leave "
               "both zero.";
    }
    void adding_a_call_through_its_form() {
        QFETCH(QList<double>, levels);
        QFETCH(QString, refusal);
        auto p = page();
        GroupCallsTab* tab = p->calls_tab;
        tab->add_button->click();
        auto* dialog = tab->findChild<CallDialog*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->date_edit->maximumDate(), clock_now::local().date());
        dialog->symbol_edit->setText(" ogdc ");
        dialog->low_box->setValue(levels[0]);
        dialog->high_box->setValue(levels[1]);
        dialog->tp1_box->setValue(levels[2]);
        dialog->tp2_box->setValue(levels[3]);
        dialog->stop_box->setValue(levels[4]);
        dialog->quantity_box->setValue(levels[5]);
        dialog->price_box->setValue(levels[6]);
        dialog->note_edit->setText(" <b>breakout</b> ");
        dialog->accept();
        if (!refusal.isEmpty()) {
            QCOMPARE(take_box(tab), refusal);
            QVERIFY(!fs::exists(_calls_file));
            // The form stays open with what was typed, to be corrected.
            flush();
            QCOMPARE(tab->findChild<CallDialog*>(), dialog);
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->symbol_edit->text(), QStringLiteral(" ogdc "));
            QCOMPARE(dialog->low_box->value(), levels[0]);
            QCOMPARE(dialog->note_edit->text(), QStringLiteral(" <b>breakout</b> "));
            // Sets each value that a refused row may have wrong, so both refused rows end with the
            // same input as "stored" and the checks below hold for the three of them.
            dialog->stop_box->setValue(95);
            dialog->price_box->setValue(101);
            dialog->quantity_box->setValue(100);
            dialog->accept();
            flush();
            QVERIFY(tab->findChild<CallDialog*>() == nullptr);
        }
        const ordered_json call = calls_json()[0];
        QCOMPARE(call["symbol"].get<std::string>(), std::string("OGDC"));
        QCOMPARE(call["note"].get<std::string>(), std::string("<b>breakout</b>"));
        QCOMPARE(call["entries"][0]["note"].get<std::string>(), std::string("Initial entry"));
        QVERIFY(call["entries"][0]["date"] == call["call_date"]);
        QCOMPARE(tab->table->rowCount(), 1);
        // Risk is measured from the buy price of 101 to the stop at 95, which is 6. TP1 gains 110
        // - 101 = 9, or 1.50 times the risk, and TP2 gains 19, or 3.17 times.
        QCOMPARE(tab->table->item(0, 12)->text(), QStringLiteral("1:1.50 / 1:3.17"));
        QCOMPARE(tab->table->item(0, 17)->text(), QStringLiteral("<b>breakout</b>"));
        QCOMPARE(tab->selected_call_id(), call["id"].get<std::string>());
        QCOMPARE(tab->summary_label->text(),
                 QStringLiteral("1 total calls • 1 active • 0 profitable closed calls"));
    }

    void hidden_page_still_notifies_and_saves_the_peak() {
        // An element that is no call survives the monitor's own saves.
        ordered_json list =
            ordered_json::array({"not a call", stored_call("OGDC", 100, 104, 110, 120, 95)});
        list[1]["id"] = "c1";
        write_file_bytes(_calls_file, list.dump());
        auto p = page();
        QSignalSpy alerts(p.get(), &WatchlistPage::call_alert_generated);
        // The price of 111 is past TP1 at 110 but short of TP2 at 120, so exactly one alert is
        // due. monitor_calls does the alerts and the peak without filling the table; update_market
        // further down does both.
        p->monitor_calls({market_row("OGDC", 111.0, 1.0)});
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.at(0).at(0).toString(), QStringLiteral("GROUP_CALL_TP1"));
        QCOMPARE(
            alerts.at(0).at(1).toString(),
            QStringLiteral(
                "✅ OGDC reached TP1 • Current 111.00 • TP1 110.00 • Consider protecting profit"));
        QCOMPARE(calls_json()[1]["peak_price"].get<double>(), 111.0);
        QCOMPARE(calls_json()[0].get<std::string>(), std::string("not a call"));
        // Nothing was drawn while hidden.
        QCOMPARE(p->calls_tab->table->item(0, 6)->text(), QStringLiteral("--"));
        // The same price again and an empty frame add no alert: a level is announced once, not on
        // each frame.
        p->monitor_calls({market_row("OGDC", 111.0, 1.0)});
        p->monitor_calls({});
        QCOMPARE(alerts.count(), 1);
        p->update_market({market_row("OGDC", 121.0, 1.0)});
        QCOMPARE(alerts.count(), 2);
        QCOMPARE(p->calls_tab->table->item(0, 6)->text(), QStringLiteral("121.00"));
        QCOMPARE(p->calls_tab->table->item(0, 16)->text(),
                 QStringLiteral("TP2 HIT • FINAL TARGET"));
    }

    void a_peak_seen_while_saves_fail_is_written_later() {
        GroupCallsStore(_calls_file).add(stored_call("OGDC", 100, 104, 110, 120, 95));
        auto p = page();
        const fs::path blocker = _calls_file.parent_path() / "group_calls.tmp";
        fs::create_directories(blocker);
        // The three prices rise to 103.5 and fall back, with each save blocked. The highest must
        // be remembered, not the latest. A failure in the background is logged and opens no box,
        // as the next check shows.
        p->monitor_calls({market_row("OGDC", 103.0, 1.0)});
        p->monitor_calls({market_row("OGDC", 103.5, 1.0)});
        p->monitor_calls({market_row("OGDC", 101.0, 1.0)});
        QVERIFY(p->findChild<QMessageBox*>() == nullptr);
        const std::string log = read_file_bytes(app_paths().ERROR_LOG_FILE);
        // One entry for the failed saves of the same reason.
        const auto first = log.find("Group Calls save");
        QVERIFY(first != std::string::npos);
        QCOMPARE(log.find("Group Calls save", first + 1), std::string::npos);
        QCOMPARE(calls_json()[0]["peak_price"].get<double>(), 0.0);
        // Shown meanwhile, the page draws the peak it keeps.
        p->update_market({market_row("OGDC", 101.0, 1.0)});
        // The peak of 103.5 is measured from the middle of the entry zone, (100 + 104) / 2 = 102,
        // so the gain is 1.5 / 102 = 1.47%. The current price of 101 would give a loss.
        QCOMPARE(p->calls_tab->table->item(0, 13)->text(), QStringLiteral("+1.47%"));

        // Saving works again: the peak reached while it did not is written, though the price
        // has fallen back since.
        fs::remove(blocker);
        p->monitor_calls({market_row("OGDC", 101.2, 1.0)});
        QCOMPARE(calls_json()[0]["peak_price"].get<double>(), 103.5);
        QVERIFY(p->calls_tab->unsaved_peaks().empty());
        p->monitor_calls({market_row("OGDC", 101.0, 1.0)});
        QCOMPARE(calls_json()[0]["peak_price"].get<double>(), 103.5);
    }

    void calls_sharing_an_id_are_told_apart() {
        ordered_json list = ordered_json::array({stored_call("OGDC", 100, 104, 110, 120, 95),
                                                 stored_call("PSO", 100, 104, 110, 120, 95)});
        // Two calls with one id: anything that looks calls up by id alone would mix up their
        // alerts, or close the wrong one.
        list[0]["id"] = "same";
        list[1]["id"] = "same";
        write_file_bytes(_calls_file, list.dump());
        auto p = page();
        QSignalSpy alerts(p.get(), &WatchlistPage::call_alert_generated);
        const MarketFrame frame = {market_row("OGDC", 111.0, 1.0), market_row("PSO", 112.0, 1.0)};
        p->monitor_calls(frame);
        QCOMPARE(alerts.count(), 2);
        QVERIFY(alerts.at(0).at(1).toString().startsWith("✅ OGDC reached TP1"));
        QVERIFY(alerts.at(1).at(1).toString().startsWith("✅ PSO reached TP1"));
        p->monitor_calls(frame);
        p->update_market(frame);
        QCOMPARE(alerts.count(), 2);

        // Closing one closes that one, at its own price.
        GroupCallsTab* tab = p->calls_tab;
        tab->table->selectRow(row_of(tab->table, 1, "PSO"));
        tab->close_button->click();
        const ordered_json stored = calls_json();
        QCOMPARE(stored[0]["symbol"].get<std::string>(), std::string("OGDC"));
        // The calls were written without a status, so its absence shows that closing PSO did not
        // touch OGDC. The ids on disk differ from now on.
        QVERIFY(!stored[0].contains("status"));
        QCOMPARE(stored[1]["status"].get<std::string>(), std::string("CLOSED"));
        QCOMPARE(stored[1]["close_price"].get<double>(), 112.0);
        QVERIFY(stored[0]["id"] != stored[1]["id"]);
    }

    void closing_without_a_price_asks_for_it() {
        GroupCallsStore(_calls_file).add(stored_call("OGDC", 100, 104, 110, 120, 95));
        auto p = page();
        GroupCallsTab* tab = p->calls_tab;
        tab->close_button->click();
        QCOMPARE(take_box(tab), QStringLiteral("Group Calls | Select a call first."));

        tab->table->selectRow(0);
        tab->close_button->click();
        auto* ask = tab->findChild<QInputDialog*>();
        QVERIFY(ask != nullptr);
        // The question suggests the upper end of the entry zone, as there is no live price.
        QCOMPARE(ask->doubleValue(), 104.0);
        ask->reject();
        QCOMPARE(calls_json()[0]["status"].get<std::string>(), std::string("ACTIVE"));
        flush();

        tab->close_button->click();
        ask = tab->findChild<QInputDialog*>();
        ask->setDoubleValue(98.0);
        ask->accept();
        flush();
        ordered_json call = calls_json()[0];
        QCOMPARE(call["status"].get<std::string>(), std::string("CLOSED"));
        QCOMPARE(call["close_price"].get<double>(), 98.0);
        QCOMPARE(call["closed_at"].get<std::string>(),
                 clock_now::local().toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        // No entries were recorded, so the result counts from the middle of the zone: (98 - 102) /
        // 102 = -3.92%.
        QCOMPARE(tab->table->item(0, 15)->text(), QStringLiteral("-3.92%"));
        QCOMPARE(tab->table->item(0, 16)->text(), QStringLiteral("CLOSED"));

        // Reopening sets the close price back to 0, so the old 98 cannot count later. The same
        // call stays selected through these steps, which is why the next close needs no new
        // selectRow.
        tab->continue_button->click();
        call = calls_json()[0];
        QCOMPARE(call["status"].get<std::string>(), std::string("ACTIVE"));
        QCOMPARE(call["close_price"].get<double>(), 0.0);

        // With a live price the close takes it without asking.
        p->update_market({market_row("OGDC", 107.0, 1.0)});
        tab->close_button->click();
        QVERIFY(tab->findChild<QInputDialog*>() == nullptr);
        QCOMPARE(calls_json()[0]["close_price"].get<double>(), 107.0);
        QCOMPARE(tab->summary_label->text(),
                 QStringLiteral("1 total calls • 0 active • 1 profitable closed calls"));
    }

    void editing_a_legacy_call_writes_the_new_fields() {
        // An older layout: the first target only as "target", the stop as "stop1", and no second
        // target. The element 42 is no call and must survive the save in its place.
        write_file_bytes(_calls_file,
                         R"([{"symbol": "OGDC", "call_date": "2026-03-01", "entry_low": 10.0,
            "entry_high": 11.0, "target": 12.0, "stop1": 9.0, "id": "legacy", "status": "ACTIVE"}, 42])");
        auto p = page();
        GroupCallsTab* tab = p->calls_tab;
        QCOMPARE(tab->table->item(0, 9)->text(), QStringLiteral("12.00"));
        QCOMPARE(tab->table->item(0, 11)->text(), QStringLiteral("9.00"));
        tab->table->selectRow(0);
        tab->edit_button->click();
        auto* dialog = tab->findChild<CallDialog*>();
        // The form for editing has no fields for a first position, so these pointers are null
        // here. Code shared with the adding form must check them before use.
        QVERIFY(dialog->quantity_box == nullptr);
        QCOMPARE(dialog->tp1_box->value(), 12.0);
        QCOMPARE(dialog->stop_box->value(), 9.0);
        QCOMPARE(dialog->date_edit->date(), QDate(2026, 3, 1));
        dialog->note_edit->setText("typed");
        dialog->accept();
        QCOMPARE(take_box(tab),
                 QStringLiteral(
                     "Invalid Group Call | Use: Stop Loss < Entry From ≤ Entry To < TP1 < TP2."));
        flush();

        // Still open, with the text typed: only the missing level is added.
        QCOMPARE(tab->findChild<CallDialog*>(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->note_edit->text(), QStringLiteral("typed"));
        dialog->tp2_box->setValue(14.0);
        dialog->accept();
        flush();
        QVERIFY(tab->findChild<CallDialog*>() == nullptr);
        const ordered_json stored = calls_json();
        QCOMPARE(stored[0]["target1"].get<double>(), 12.0);
        // The stop is written under its new name while the old "stop1" stays in the file with the
        // same value.
        QCOMPARE(stored[0]["stop"].get<double>(), 9.0);
        QCOMPARE(stored[0]["stop1"].get<double>(), 9.0);
        QCOMPARE(stored[0]["note"].get<std::string>(), std::string("typed"));
        QCOMPARE(stored[1].get<int>(), 42);
    }

    void entries_added_corrected_and_deleted() {
        GroupCallsStore(_calls_file).add(stored_call("OGDC", 100, 104, 110, 120, 95));
        auto p = page();
        GroupCallsTab* tab = p->calls_tab;
        tab->table->selectRow(0);
        tab->entry_button->click();
        auto* entry = tab->findChild<EntryDialog*>();
        entry->quantity_box->setValue(100);
        entry->accept();
        QCOMPARE(
            take_box(tab),
            QStringLiteral("Invalid Entry | Quantity and buy price must be greater than zero."));
        flush();
        // The form stays open with the quantity typed; closing it stores nothing.
        QCOMPARE(tab->findChild<EntryDialog*>(), entry);
        QCOMPARE(entry->quantity_box->value(), 100.0);
        entry->reject();
        flush();
        QVERIFY(calls_json()[0]["entries"].empty());

        for (double price : {100.0, 104.0}) {
            // The row is selected again in each round, so the step does not depend on the
            // selection surviving the refill after a save.
            tab->table->selectRow(0);
            tab->entry_button->click();
            entry = tab->findChild<EntryDialog*>();
            entry->quantity_box->setValue(100);
            entry->price_box->setValue(price);
            entry->accept();
            flush();
        }
        // The average buy price is weighted by quantity: (100 × 100 + 100 × 104) / 200 = 102.
        QCOMPARE(tab->table->item(0, 5)->text(), QStringLiteral("102.0000"));

        tab->table->selectRow(0);
        tab->history_button->click();
        auto* history = tab->findChild<EntryHistoryDialog*>();
        QCOMPARE(history->windowTitle(), QStringLiteral("OGDC — Position Entry History"));
        QCOMPARE(history->table->rowCount(), 2);
        QCOMPARE(history->table->item(1, 1)->text(), QStringLiteral("100.00"));
        QCOMPARE(history->table->item(1, 2)->text(), QStringLiteral("104.0000"));
        QCOMPARE(history->table->item(1, 3)->text(), QStringLiteral("10400.00"));
        history->edit_button->click();
        // The box belongs to the history dialog and not to the tab, so it has to be looked for
        // there. The same goes for the entry form opened from it.
        QCOMPARE(take_box(history), QStringLiteral("Entry History | Select an entry first."));
        history->table->selectRow(1);
        history->edit_button->click();
        entry = history->findChild<EntryDialog*>();
        QCOMPARE(entry->price_box->value(), 104.0);
        entry->price_box->setValue(106.0);
        entry->accept();
        flush();
        // Correcting 104 to 106 gives (100 + 106) / 2 = 103. The tab behind must follow while the
        // history dialog is still open; once the first entry is deleted, only the 106 is left.
        QCOMPARE(tab->table->item(0, 5)->text(), QStringLiteral("103.0000"));
        history->table->selectRow(0);
        history->delete_button->click();
        answer_box(history, QMessageBox::Yes);
        QCOMPARE(history->table->rowCount(), 1);
        QCOMPARE(tab->table->item(0, 5)->text(), QStringLiteral("106.0000"));
        QCOMPARE(calls_json()[0]["entries"].size(), std::size_t{1});
    }

    void deleting_a_call_asks_first() {
        GroupCallsStore store(_calls_file);
        // The symbol looks like a tag, so the question must show it literally for the user to see
        // which call is about to go.
        store.add(stored_call("<X>", 100, 104, 110, 120, 95));
        store.add(stored_call("PSO", 100, 104, 110, 120, 95));
        auto p = page();
        GroupCallsTab* tab = p->calls_tab;
        const int row = row_of(tab->table, 1, "<X>");
        tab->table->selectRow(row);
        tab->delete_button->click();
        QCOMPARE(tab->findChild<QMessageBox*>()->text(),
                 QStringLiteral("Permanently delete <X> and all its entries?"));
        answer_box(tab, QMessageBox::No);
        QCOMPARE(calls_json().size(), std::size_t{2});
        tab->table->selectRow(row);
        tab->delete_button->click();
        answer_box(tab, QMessageBox::Yes);
        QCOMPARE(calls_json().size(), std::size_t{1});
        QCOMPARE(column_texts(tab->table, 1), QStringList{"PSO"});

        fs::create_directories(_calls_file.parent_path() / "group_calls.tmp");
        tab->table->selectRow(0);
        // The call is still active, yet the click saves and runs into the blocked file. A save the
        // user asked for reports its failure in a box, unlike the monitor's own saves.
        tab->continue_button->click();
        QVERIFY(take_box(tab).startsWith("Group Calls | The group calls could not be saved: "));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWatchlistPage)
#include "test_watchlist_page.moc"
