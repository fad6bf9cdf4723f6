// The alert store against real files in a temporary folder, with a pinned clock.

#include "core/clock.h"
#include "core/json_file.h"
#include "storage/alert_store.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// QCOMPARE cannot print JSON values; this shows both documents when they differ.
#define QCOMPARE_JSON(actual, expected)                               \
    do {                                                              \
        const ordered_json a_ = (actual);                             \
        const ordered_json e_ = (expected);                           \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str()); \
    } while (false)

namespace {
// Cells are JSON values, so a test can pass a number or the text a market table would show, such
// as "1,250.50". The defaults for change and volume are zero, which keeps them from meeting a
// positive threshold in the price tests.
MarketRow row(const std::string& symbol, ordered_json current, ordered_json change = 0.0,
              ordered_json volume = "0") {
    return MarketRow{{"Symbol", symbol},
                     {"Current", std::move(current)},
                     {"Change %", std::move(change)},
                     {"Volume", std::move(volume)}};
}

// One step of a price sequence: seconds after the start (negative: the clock was set back)
// and the price of the watched stock.
struct Step {
    // Counted from the start of the test, not from the step before.
    int seconds;
    double price;
};
using Steps = std::vector<Step>;
using Indexes = std::vector<int>;

// Lists the files beside the given one whose names start with its full name plus ".damaged-", such
// as stock_alerts.json.damaged- and a suffix. The folder must exist, or the iterator throws. The
// order of the result is not defined, so callers check the count before they look at an entry.
std::vector<fs::path> damaged_copies(const fs::path& file) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // Searching backwards from position 0 can match at the very start of the name and nowhere
        // else, which makes this a prefix test.
        if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) ==
            0) {
            found.push_back(entry.path());
        }
    }
    return found;
}
}  // namespace

// QTest columns and QFETCH need these types known to Qt's meta-type system, and the declaration
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Indexes)

class TestAlertStore : public QObject {
    Q_OBJECT

private:
    // A new folder for each test and data row, so no file is carried over from one to the next.
    std::unique_ptr<QTemporaryDir> _dir;
    // Shared with the installed clock: moving it through at_seconds changes the time the store
    // reads.
    std::shared_ptr<FixedClock> _clock;
    QDateTime _start;
    fs::path _rules;
    fs::path _history;

    // Sets an absolute offset from the start instead of adding to the current time, so a test can
    // jump back with a negative value and repeat a moment.
    void at_seconds(int seconds) { _clock->set_utc(_start.addSecs(seconds).toUTC()); }
    // Each call builds a new store that loads both files. Tests that prepare a file must write it
    // before this call, and a second store shows what really reached the disk.
    AlertStore store() { return AlertStore(_rules, _history); }

    // Puts directories where the temporary files go, so every write fails, whoever runs the test.
    void block_writes() {
        // replace_extension works on a copy of the path, turning stock_alerts.json into
        // stock_alerts.tmp and leaving the member unchanged. A folder of that name cannot be
        // opened as a file for writing, which holds regardless of the user's permissions.
        fs::create_directories(fs::path(_rules).replace_extension(".tmp"));
        fs::create_directories(fs::path(_history).replace_extension(".tmp"));
    }
    void unblock_writes() {
        fs::remove_all(fs::path(_rules).replace_extension(".tmp"));
        fs::remove_all(fs::path(_history).replace_extension(".tmp"));
    }

private slots:
    // Runs before each test and each data row. The data folder is named here but not created, so
    // the first write has to create it.
    void init() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        const fs::path data = fs::path(_dir->path().toStdString()) / "data";
        _rules = data / "stock_alerts.json";
        _history = data / "alert_history.json";
        _start = local_time(2026, 3, 16, 10, 0);
        _clock = std::make_shared<FixedClock>(_start.toUTC());
        set_clock(_clock);
    }

    // The global clock is reset first, since it would otherwise stay pinned for code that runs
    // later. Destroying the QTemporaryDir then deletes the folder and its files.
    void cleanup() {
        set_clock(nullptr);
        _dir.reset();
    }

    // ---- evaluation ---------------------------------------------------------------------

    void edge_trigger_and_cooldown_data() {
        // The numbers in the second column are positions in the step list at which the rule must
        // fire. The threshold is 100, so 99 is below it and 101 above.
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Indexes>("fires");
        // The rise at 300 s fires, 102 is still the same stay above the threshold, and 99 ends it.
        // The next rise at 1200 s comes 900 s after the last trigger and fires again.
        QTest::newRow("five minutes apart")
            << Steps{{0, 99}, {300, 101}, {600, 102}, {900, 99}, {1200, 101}} << Indexes{1, 4};
        // Every 30 s: the fifth refresh is held back and its state becomes true, so the rule
        // waits for a dip below and a rise again after the cooldown.
        QTest::newRow("thirty seconds apart")
            << Steps{{0, 99},    {30, 101},  {60, 102},  {90, 99},  {120, 101},
                     {150, 101}, {180, 99},  {210, 101}, {240, 99}, {270, 101},
                     {300, 99},  {330, 101}, {360, 99},  {390, 101}}
            << Indexes{1, 11};
        // The first reading fires although no lower price came before it: a rule without a known
        // state treats a condition that holds as newly met. The second rise comes after 299 s, one
        // too few.
        QTest::newRow("one second short of the cooldown")
            << Steps{{0, 101}, {100, 99}, {299, 101}} << Indexes{0};
        QTest::newRow("exactly at the cooldown")
            << Steps{{0, 101}, {100, 99}, {300, 101}} << Indexes{0, 2};
        // At the second rise the last trigger lies 3570 s ahead of the clock. If that negative
        // distance counted as "too soon", the rule would stay silent until the clock had caught
        // up.
        QTest::newRow("clock set back: a trigger in the future counts as elapsed")
            << Steps{{0, 101}, {-3600, 99}, {-3570, 101}} << Indexes{0, 2};
    }
    // The rule is added as "ogdc" and the row says "OGDC", so the run also depends on symbols
    // being matched without regard to case. The history must hold one entry per trigger and none
    // for a rise that was held back.
    void edge_trigger_and_cooldown() {
        QFETCH(Steps, steps);
        QFETCH(Indexes, fires);
        AlertStore alerts = store();
        alerts.add("ogdc", alert_kinds::PRICE_ABOVE, 100, false);
        Indexes fired;
        for (int i = 0; i < int(steps.size()); ++i) {
            at_seconds(steps[i].seconds);
            const AlertEvaluation result = alerts.evaluate({row("OGDC", steps[i].price)});
            QVERIFY(result.save_error.empty());
            if (!result.triggered.empty())
                fired.push_back(i);
        }
        QCOMPARE(fired, fires);
        QCOMPARE(alerts.history().size(), fires.size());
    }

    // Prices, changes and volumes are given as display text, so each row checks the reading of
    // commas, signs and percent marks together with the comparison. In rows that must not fire,
    // the value and message are placeholders that are not compared.
    void conditions_by_kind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("fires");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("price above, equal")
            << "Price Above" << 1250.0 << "1,250.50"
            << "0"
            << "0" << true << 1250.5 << "Price 1,250.50 reached price above 1,250.00";
        QTest::newRow("price above, below") << "Price Above" << 1250.0 << "1,249.99"
                                            << "0"
                                            << "0" << false << 0.0 << "";
        QTest::newRow("price below")
            << "Price Below" << 10.0 << "9.5"
            << "0"
            << "0" << true << 9.5 << "Price 9.50 reached price below 10.00";
        // The threshold of a decrease is entered as a positive number and compared with its
        // negative: 2.0 is met by a change of -2.00 or lower. The limit itself counts, and -1.99
        // in the next row falls just short.
        QTest::newRow("decrease at -2.00")
            << "Decrease % Below" << 2.0 << "50"
            << "-2.00%"
            << "0" << true << -2.0 << "Change -2.00% reached decrease % below 2.00%";
        QTest::newRow("decrease at -1.99") << "Decrease % Below" << 2.0 << "50"
                                           << "-1.99%"
                                           << "0" << false << 0.0 << "";
        QTest::newRow("increase with sign")
            << "Increase % Above" << 3.0 << "50"
            << "+3.10%"
            << "0" << true << 3.1 << "Change +3.10% reached increase % above 3.00%";
        // Volumes are written with grouping but without decimals, unlike prices and percentages,
        // which get two.
        QTest::newRow("volume text")
            << "Volume Above" << 1000000.0 << "50"
            << "0"
            << "1,250,000" << true << 1250000.0 << "Volume 1,250,000 reached target 1,000,000";
        // The threshold is 1, so a volume read as 0 stays below it.
        QTest::newRow("unreadable volume is 0") << "Volume Above" << 1.0 << "50"
                                                << "0"
                                                << "n/a" << false << 0.0 << "";
        // Adding a rule does not check its kind. An unknown one is stored and simply never meets
        // its condition, even though the cells here hold 50, 5 and 9 against a threshold of 1.
        QTest::newRow("unknown kind never fires") << "Price Around" << 1.0 << "50"
                                                  << "5"
                                                  << "9" << false << 0.0 << "";
    }
    void conditions_by_kind() {
        QFETCH(QString, kind);
        QFETCH(double, threshold);
        QFETCH(QString, current);
        QFETCH(QString, change);
        QFETCH(QString, volume);
        QFETCH(bool, fires);
        QFETCH(double, value);
        QFETCH(QString, message);
        AlertStore alerts = store();
        alerts.add("HBL", kind.toStdString(), threshold, false);
        // A new store has no earlier state for the rule, so one evaluation is enough to make a
        // condition that holds fire.
        const AlertEvaluation result = alerts.evaluate(
            {row("HBL", current.toStdString(), change.toStdString(), volume.toStdString())});
        QCOMPARE(result.triggered.size(), std::size_t(fires ? 1 : 0));
        if (!fires)
            return;
        const AlertEvent& entry = result.triggered.front();
        // ordered_json compares objects with their keys in order, so the layout of the entry is
        // checked as well as its values. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        QCOMPARE_JSON(entry, (ordered_json{{"time", "2026-03-16T10:00:00"},
                                           {"symbol", "HBL"},
                                           {"type", kind.toStdString()},
                                           {"threshold", threshold},
                                           {"value", value},
                                           {"message", message.toStdString()},
                                           {"source", "Stock Alert"}}));
        // The same entry is returned to the caller and put at the front of the history, and its
        // time becomes the rule's last_triggered.
        QCOMPARE_JSON(alerts.history().front(), entry);
        QCOMPARE(alerts.rules()[0]["last_triggered"].get<std::string>(),
                 std::string("2026-03-16T10:00:00"));
    }

    // A refresh without the stock leaves the rule's state as it was. Were the state cleared at 600
    // s, the price of 105 at 1200 s would look like a new rise and fire, since the cooldown is
    // long over by then.
    void missing_symbol_keeps_its_state() {
        AlertStore alerts = store();
        alerts.add("PSO", alert_kinds::PRICE_ABOVE, 100, false);
        QCOMPARE(alerts.evaluate({row("PSO", 101)}).triggered.size(), std::size_t(1));
        at_seconds(600);
        QVERIFY(alerts.evaluate({row("HBL", 5)}).triggered.empty());
        at_seconds(1200);
        QVERIFY(alerts.evaluate({row("PSO", 105)}).triggered.empty());  // still the same edge
        at_seconds(1230);
        QVERIFY(alerts.evaluate({row("PSO", 99)}).triggered.empty());
        // The price of 100 equals the threshold, which is enough. The last trigger was 1230 s ago,
        // so the cooldown does not interfere.
        QCOMPARE(alerts.evaluate({row("PSO", 100)}).triggered.size(), std::size_t(1));
        // Empty frames change nothing either.
        QVERIFY(alerts.evaluate({}).triggered.empty());
    }

    // A rule that fires once switches itself off by changing its own enabled flag, so toggling it
    // makes it usable again.
    void once_rule_switches_off_and_back_on() {
        AlertStore alerts = store();
        alerts.add("LUCK", alert_kinds::PRICE_BELOW, 500, true);
        QCOMPARE(alerts.evaluate({row("LUCK", 480)}).triggered.size(), std::size_t(1));
        QCOMPARE_JSON(alerts.rules()[0]["enabled"], ordered_json(false));
        // At 400 s the cooldown has passed. The silence through 490, 510 and 490, which includes a
        // fresh drop below 500, is therefore due to the rule being off.
        at_seconds(400);
        QVERIFY(alerts.evaluate({row("LUCK", 490)}).triggered.empty());
        QVERIFY(alerts.evaluate({row("LUCK", 510)}).triggered.empty());
        QVERIFY(alerts.evaluate({row("LUCK", 490)}).triggered.empty());

        // Enabling forgets the state: the still-holding condition fires at the next refresh.
        alerts.toggle(1);
        // The argument of toggle above is the rule's id, not its position in the list. The next
        // evaluation fires without a new drop and switches the rule off a second time.
        QCOMPARE_JSON(alerts.rules()[0]["enabled"], ordered_json(true));
        QCOMPARE(alerts.evaluate({row("LUCK", 490)}).triggered.size(), std::size_t(1));
        QCOMPARE_JSON(alerts.rules()[0]["enabled"], ordered_json(false));
        // Read from the file, because a rule that was switched off only in memory would fire again
        // after a restart.
        QCOMPARE_JSON(read_json_file(_rules)->at(0)["enabled"], ordered_json(false));
    }

    // Triggers come out in the order of the rules, not of the rows: ogdc is the first row, yet the
    // HBL rule reports first because it was added first. A rule whose stock is not in the rows is
    // passed over.
    void two_rules_fire_in_rule_order() {
        AlertStore alerts = store();
        alerts.add("HBL", alert_kinds::PRICE_ABOVE, 100, false);
        alerts.add("OGDC", alert_kinds::VOLUME_ABOVE, 1000, false);
        alerts.add("PSO", alert_kinds::PRICE_ABOVE, 1, false);  // not in the rows
        const AlertEvaluation result =
            alerts.evaluate({row("ogdc", 1, 0, "5,000"), row("HBL", 120), row("HBL", 130)});
        QCOMPARE(result.triggered.size(), std::size_t(2));
        QCOMPARE_JSON(result.triggered[0]["symbol"], ordered_json("HBL"));
        QCOMPARE_JSON(result.triggered[0]["value"],
                      ordered_json(130.0));  // a later duplicate row wins
        QCOMPARE_JSON(result.triggered[1]["symbol"], ordered_json("OGDC"));
        // The history is newest first: the second rule's trigger is on top.
        QCOMPARE_JSON(alerts.history()[0]["symbol"], ordered_json("OGDC"));
        QCOMPARE_JSON(alerts.history()[1]["symbol"], ordered_json("HBL"));
        QCOMPARE(read_json_file(_history)->size(), std::size_t(2));
    }

    void disabled_rules_and_odd_files_are_skipped() {
        // A file as a person might have edited it. Of its four elements one is not an object, and
        // one is off through the number 0 instead of false. The last has a lower-case symbol, a
        // threshold in text, no enabled key and an unreadable trigger time, which counts as "never
        // triggered".
        write_file_bytes(_rules, R"([
            {"id": 1, "symbol": "HBL", "type": "Price Above", "threshold": 1, "enabled": false},
            "not a rule",
            {"id": 2, "symbol": "HBL", "type": "Price Above", "threshold": "1,000", "enabled": 0},
            {"id": 3, "symbol": "hbl", "type": "Price Above", "threshold": "90", "last_triggered": "garbage"}
        ])");
        AlertStore alerts = store();
        const AlertEvaluation result = alerts.evaluate({row("HBL", 100)});
        QCOMPARE(result.triggered.size(), std::size_t(1));
        // The text "90" becomes the number 90 in the history entry.
        QCOMPARE_JSON(result.triggered[0]["threshold"], ordered_json(90.0));
        // Position 3 counts the plain string too. Elements that are not rules are skipped in
        // evaluation but stay in the list at their place, so saving does not delete them.
        QCOMPARE_JSON(alerts.rules()[3]["last_triggered"], ordered_json("2026-03-16T10:00:00"));
        QCOMPARE_JSON(alerts.rules()[1], ordered_json("not a rule"));
    }

    // ---- rules ---------------------------------------------------------------------------

    void add_refuses_bad_input_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("threshold");
        QTest::newRow("empty symbol") << "" << 5.0;
        QTest::newRow("blank symbol") << "  \t" << 5.0;
        QTest::newRow("zero") << "HBL" << 0.0;
        QTest::newRow("negative") << "HBL" << -1.0;
        // Any comparison with NaN is false, so a plain "threshold <= 0" would let it through.
        // Infinity passes such a check as well, being greater than zero.
        QTest::newRow("not a number") << "HBL" << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << "HBL" << std::numeric_limits<double>::infinity();
    }
    void add_refuses_bad_input() {
        QFETCH(QString, symbol);
        QFETCH(double, threshold);
        AlertStore alerts = store();
        // QFAIL returns from the test when the input is accepted. Any exception other than
        // AlertInputError leaves the catch and fails the test, so the type is checked along with
        // the text.
        try {
            alerts.add(symbol.toStdString(), alert_kinds::PRICE_ABOVE, threshold, false);
            QFAIL("accepted");
        } catch (const AlertInputError& error) {
            QCOMPARE(std::string(error.what()),
                     std::string("Enter a valid symbol and threshold greater than zero."));
        }
        // Refusal comes before any change: neither the list in memory nor the file has been
        // touched.
        QVERIFY(alerts.rules().empty());
        QVERIFY(!fs::exists(_rules));
    }

    void add_writes_the_rule_file() {
        AlertStore alerts = store();
        alerts.add("  pso ", alert_kinds::INCREASE_ABOVE, 2.5, true);
        // The exact bytes are fixed: two blanks of indentation, this order of keys and no line
        // break at the end. A rule added with the plain once flag gets no frequency or expires
        // key.
        const std::string expected =
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"symbol\": \"PSO\",\n"
            "    \"type\": \"Increase % Above\",\n"
            "    \"threshold\": 2.5,\n"
            "    \"once\": true,\n"
            "    \"enabled\": true,\n"
            "    \"last_triggered\": \"\"\n"
            "  }\n"
            "]";
        QCOMPARE(read_file_bytes(_rules), expected);
        // Writing goes through a file with the extension .tmp, which must be gone once the save
        // has succeeded.
        QVERIFY(!fs::exists(fs::path(_rules).replace_extension(".tmp")));
        // Only the file that changed is written.
        QVERIFY(!fs::exists(_history));
        // A second store loads the file from disk and has to arrive at the same rules.
        AlertStore again = store();
        QCOMPARE_JSON(again.rules(), alerts.rules());
    }

    void ids_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<long long>("next");
        QTest::newRow("no rules") << "[]" << 1LL;
        // The next id comes from the highest one, 9, and not from the number of rules, which would
        // give 4, an id already in use.
        QTest::newRow("highest plus one") << R"([{"id": 3}, {"id": 9}, {"id": 4}])" << 10LL;
        // Renumbered at load after the highest whole id: 4, 5, 6, 7.
        QTest::newRow("ids that are not whole numbers are renumbered")
            << R"([{"id": 3}, {"id": "70"}, {"id": 12.5}, {"id": null}, {}, "x"])" << 8LL;
    }
    void ids() {
        QFETCH(QString, rules);
        QFETCH(long long, next);
        write_file_bytes(_rules, rules.toStdString());
        AlertStore alerts = store();
        // Asking for the next id does not use it up: the rule added afterwards gets the same
        // number.
        QCOMPARE(alerts.next_id(), next);
        alerts.add("HBL", alert_kinds::PRICE_ABOVE, 1, false);
        QCOMPARE_JSON(alerts.rules().back()["id"], ordered_json(next));
    }

    // Two rules that share an id keep their own trigger state: the second, whose condition does
    // not hold, no longer resets the first at every refresh (which fired again at 300 and 600 s).
    // Odd ids are renumbered after the highest whole one and can be switched and deleted.
    void duplicate_and_odd_ids_are_mended() {
        // The highest whole id is 9, so new numbers start at 10. The first rule with id 1 keeps it
        // and the second becomes 10, "abc" becomes 11 and 15.5 becomes 12. The last rule keeps its
        // 9.
        write_file_bytes(_rules, R"([
            {"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100, "once": false},
            {"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 200, "once": false},
            {"id": "abc", "symbol": "HBL", "type": "Price Above", "threshold": 1, "once": false},
            {"id": 15.5, "symbol": "PSO", "type": "Price Above", "threshold": 1, "once": false},
            {"id": 9, "symbol": "LUCK", "type": "Price Above", "threshold": 1, "once": false}
        ])");
        AlertStore alerts = store();
        QVERIFY(alerts.ids_mended());
        std::vector<long long> ids;
        for (const AlertRule& rule : alerts.rules())
            ids.push_back(rule["id"].get<long long>());
        QCOMPARE(ids, (std::vector<long long>{1, 10, 11, 12, 9}));
        int fired = 0;
        // The price stays at 150, which meets the threshold of 100 but not the one of 200. One
        // trigger over four refreshes shows that the first rule's state survives the second rule's
        // failing condition. The other stocks have no row and are left out.
        for (int seconds : {0, 300, 600, 900}) {
            at_seconds(seconds);
            for (const AlertEvent& entry : alerts.evaluate({row("OGDC", 150.0)}).triggered) {
                QCOMPARE_JSON(entry["threshold"], ordered_json(100.0));
                ++fired;
            }
        }
        QCOMPARE(fired, 1);
        // The new ids went to the file with the trigger's save, older unique ids unchanged.
        QCOMPARE_JSON((*read_json_file(_rules))[2]["id"], ordered_json(11));
        QCOMPARE_JSON((*read_json_file(_rules))[4]["id"], ordered_json(9));
        // The mended ids work at once as handles for switching and deleting, without loading the
        // file again.
        alerts.toggle(11);
        QCOMPARE_JSON(alerts.rules()[2]["enabled"], ordered_json(false));
        alerts.delete_rule(12);
        QCOMPARE(alerts.rules().size(), std::size_t(4));
        // With 12 deleted the highest id is 11, so 12 is free to be given again.
        QCOMPARE(alerts.next_id(), 12LL);
    }

    // Each kind beyond price fires where its condition starts to hold and not again while it
    // holds (refreshes ten minutes apart, so the cooldown never decides).
    void new_kinds_fire_on_their_edge_data() {
        // Each row gives three readings: the first does not fire, the second does, and the third
        // still meets the condition or brings no change, so it stays silent.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<QString>("message");
        QTest::newRow("RSI below") << "RSI Below" << 30.0 << QStringList{"35", "28.4", "27"}
                                   << "RSI 28.40 reached rsi below 30.00";
        QTest::newRow("RSI above") << "RSI Above" << 70.0 << QStringList{"60", "71.5", "75"}
                                   << "RSI 71.50 reached rsi above 70.00";
        QTest::newRow("ADX above") << "ADX Above" << 25.0 << QStringList{"20", "31.2", "33"}
                                   << "ADX 31.20 reached adx above 25.00";
        QTest::newRow("KV score above") << "KV Score Above" << 60.0 << QStringList{"50", "72", "80"}
                                        << "KV Score 72.00 reached kv score above 60.00";
        QTest::newRow("volume ratio above")
            << "Volume Ratio Above" << 2.0 << QStringList{"1.5", "3.10", "4"}
            << "Volume Ratio 3.10 reached volume ratio above 2.00";
        // AT HIGH directly after BREAKOUT gives no second trigger. The message quotes the price of
        // the row and leaves out the threshold, which means nothing for this kind.
        QTest::newRow("52W breakout")
            << "52W Breakout" << 1.0 << QStringList{"NEAR", "BREAKOUT", "AT HIGH"}
            << "Price 101.50 reached 52w breakout";
        // The first verdict has nothing to be compared with and is just remembered. The second
        // differs from it and fires with both names in the message, and the third repeats the
        // second.
        QTest::newRow("verdict changes")
            << "Verdict Changes" << 1.0
            << QStringList{"MIXED / WAIT", "CONFIRMED MOMENTUM", "CONFIRMED MOMENTUM"}
            << "Verdict MIXED / WAIT changed to CONFIRMED MOMENTUM";
    }
    void new_kinds_fire_on_their_edge() {
        QFETCH(QString, kind);
        QFETCH(double, threshold);
        QFETCH(QStringList, readings);
        QFETCH(QString, message);
        AlertStore alerts = store();
        // This form of add takes a frequency and an expiry date, where an empty date means that
        // the rule does not expire.
        alerts.add("ogdc", kind.toStdString(), threshold, AlertFrequency::repeat, "");
        std::vector<int> fired;
        for (int i = 0; i < readings.size(); ++i) {
            at_seconds(600 * i);
            const std::string reading = readings[i].toStdString();
            MarketRow market = row("OGDC", "101.50");
            market["Volume Ratio"] = reading;
            market["Breakout"] = reading;
            AlertIndicators scan;
            // The same reading goes into each source a kind may use: two columns of the row and
            // the fields of the scan. Words such as BREAKOUT turn into 0 here, which does no harm
            // because the single rule looks at its own source.
            scan.rsi = scan.adx = scan.kv_score = readings[i].toDouble();
            scan.verdict = reading;
            const AlertEvaluation result = alerts.evaluate({market}, {{"OGDC", scan}});
            for (const AlertEvent& entry : result.triggered) {
                fired.push_back(i);
                QCOMPARE(QString::fromStdString(entry["message"].get<std::string>()), message);
                QCOMPARE(QString::fromStdString(entry["type"].get<std::string>()), kind);
            }
        }
        QCOMPARE(fired, std::vector<int>{1});
    }

    // An indicator rule for a stock the scan has not reached waits (no trigger, its state kept)
    // and fires once the reading arrives.
    void indicator_rule_waits_for_the_scan() {
        // A missing reading must not be taken as 0. That would lie below the threshold of 30 and
        // fire a false trigger at the first refresh.
        AlertStore alerts = store();
        alerts.add("HBL", alert_kinds::RSI_BELOW, 30, AlertFrequency::repeat, "");
        const long long id = alerts.rules()[0]["id"].get<long long>();
        QVERIFY(alerts.evaluate({row("HBL", 10.0)}).triggered.empty());
        QVERIFY(alerts.waiting_for_scan(id));
        // A scan entry without an RSI counts the same as no entry at all: the rule goes on
        // waiting.
        AlertIndicators building;  // scanned, RSI still building
        QVERIFY(alerts.evaluate({row("HBL", 10.0)}, {{"HBL", building}}).triggered.empty());
        QVERIFY(alerts.waiting_for_scan(id));
        AlertIndicators ready;
        ready.rsi = 25.0;
        QCOMPARE(alerts.evaluate({row("HBL", 10.0)}, {{"HBL", ready}}).triggered.size(),
                 std::size_t(1));
        // The waiting mark goes away with the first evaluation that has a reading.
        QVERIFY(!alerts.waiting_for_scan(id));
    }

    void frequency_and_expiry_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<Indexes>("fires");
        // Price 101, 99, 101 at 0 s, 10 min and 20 min, then 101 the next morning after a dip.
        QTest::newRow("older rule without the keys repeats")
            << R"({"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                   "once": false, "enabled": true, "last_triggered": ""})"
            << Indexes{0, 2, 4};
        QTest::newRow("older once rule") << R"({"id": 1, "symbol": "OGDC", "type": "Price Above",
                   "threshold": 100, "once": true})"
                                         << Indexes{0};
        // The rise at 20 minutes is past the cooldown but falls on the day that already had a
        // trigger. The next one comes the following morning.
        QTest::newRow("once per trading day")
            << R"({"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                   "once": false, "frequency": "daily"})"
            << Indexes{0, 4};
        QTest::newRow("expired yesterday")
            << R"({"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                   "once": false, "expires": "2026-03-15"})"
            << Indexes{};
        // The steps at 0 and 1200 s fall on the expiry date itself and still fire. The last step
        // is on 17 March, one day too late.
        QTest::newRow("expires today: checked until the day ends")
            << R"({"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                   "once": false, "expires": "2026-03-16"})"
            << Indexes{0, 2};
        // An expiry that cannot be read as a date is treated as if there were none, so a typing
        // error does not silence the rule.
        QTest::newRow("unreadable expiry never expires")
            << R"({"id": 1, "symbol": "OGDC", "type": "Price Above", "threshold": 100,
                   "once": false, "expires": "soon"})"
            << Indexes{0, 2, 4};
    }
    void frequency_and_expiry() {
        QFETCH(QString, rule);
        QFETCH(Indexes, fires);
        write_file_bytes(_rules, "[" + rule.toStdString() + "]");
        AlertStore alerts = store();
        // The start is 10:00, so the last two steps are 09:50 and 10:00 on the next day. The dip
        // at 09:50 is needed: without it the price would still count as above the threshold, and
        // no rule could fire at the last step.
        const std::vector<std::pair<int, double>> steps = {
            {0, 101}, {600, 99}, {1200, 101}, {86400 - 600, 99}, {86400, 101}};
        Indexes fired;
        for (int i = 0; i < int(steps.size()); ++i) {
            at_seconds(steps[i].first);
            if (!alerts.evaluate({row("OGDC", steps[i].second)}).triggered.empty())
                fired.push_back(i);
        }
        QCOMPARE(fired, fires);
    }

    void new_rule_keeps_the_older_keys_first() {
        AlertStore alerts = store();
        alerts.add("hbl", alert_kinds::ADX_ABOVE, 25, AlertFrequency::once, "2026-04-01");
        // Copied out by value, because the document returned by read_json_file is a temporary that
        // is gone after this line.
        const ordered_json saved = (*read_json_file(_rules))[0];
        std::vector<std::string> keys;
        for (const auto& item : saved.items())
            keys.push_back(item.key());
        // The two newer keys follow the older ones, so the first seven stay where they were. The
        // once flag is still written next to the frequency and has to agree with it.
        QCOMPARE(keys,
                 (std::vector<std::string>{"id", "symbol", "type", "threshold", "once", "enabled",
                                           "last_triggered", "frequency", "expires"}));
        QCOMPARE_JSON(saved["once"], ordered_json(true));
        QCOMPARE(rule_frequency(saved), AlertFrequency::once);
    }

    void delete_and_toggle_by_id() {
        AlertStore alerts = store();
        alerts.add("A1", alert_kinds::PRICE_ABOVE, 1, false);
        alerts.add("B2", alert_kinds::PRICE_ABOVE, 1, false);
        alerts.add("C3", alert_kinds::PRICE_ABOVE, 1, false);
        // Rule 3 was the highest, so the next rule gets 3 again. Ids are unique among the rules
        // that exist, but not over time: an id kept from before a deletion may later mean another
        // rule.
        alerts.delete_rule(3);
        alerts.add("D4", alert_kinds::PRICE_ABOVE, 1, false);
        QCOMPARE_JSON(alerts.rules().back()["id"],
                      ordered_json(3));  // the highest id is taken again
        alerts.delete_rule(1);
        // The rules left are 2 and 3, so the next id is 4 and the gap at 1 stays open.
        QCOMPARE(alerts.next_id(), 4LL);  // not reused while a higher one exists
        alerts.toggle(2);
        alerts.toggle(42);  // no such rule: nothing changes
        // A new store shows that the deletions and the toggle were saved without any separate
        // call.
        AlertStore again = store();
        QCOMPARE(again.rules().size(), std::size_t(2));
        QCOMPARE_JSON(again.rules()[0]["symbol"], ordered_json("B2"));
        QCOMPARE_JSON(again.rules()[0]["enabled"], ordered_json(false));
        QCOMPARE_JSON(again.rules()[1]["enabled"], ordered_json(true));
    }

    void missing_enabled_counts_as_on() {
        write_file_bytes(_rules,
                         R"([{"id": 5, "symbol": "HBL", "type": "Price Above", "threshold": 1}])");
        AlertStore alerts = store();
        QCOMPARE(alerts.evaluate({row("HBL", 2)}).triggered.size(), std::size_t(1));
        // Toggling turns the missing key into false, which shows that it was taken as on. The once
        // key is missing too and counts as "repeat", or the trigger before would already have
        // switched the rule off.
        alerts.toggle(5);
        QCOMPARE_JSON(alerts.rules()[0]["enabled"], ordered_json(false));
    }

    // ---- scanner events ------------------------------------------------------------------

    void event_types_and_symbols_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("line");
        // Each line is trimmed, empty lines are dropped and the rest are joined with a bullet, so
        // an event takes up one line in the history.
        QTest::newRow("rank, several lines")
            << "RANK"
            << "▲ OGDC rank improved 12→9 (+3)\n  Journey: UP 12→9 • Change +1.20%  \n\n"
            << "RANK"
            << "OGDC"
            << "▲ OGDC rank improved 12→9 (+3) • Journey: UP 12→9 • Change +1.20%";
        // NEW and rank are both common words of scanner messages and not symbols, so the search
        // goes on to the next word. The category is put in upper case.
        QTest::newRow("ignored words are passed over") << "rank"
                                                       << "▲ NEW rank improved 12→9 (+3)"
                                                       << "RANK"
                                                       << "IMPROVED"
                                                       << "▲ NEW rank improved 12→9 (+3)";
        // The category is trimmed and mapped to its longer name. The symbol is put in upper case,
        // while the message keeps its own spelling.
        QTest::newRow("hidden gem") << " hidden "
                                    << "◆ hubc Strong Watch • Score 82"
                                    << "HIDDEN GEM"
                                    << "HUBC"
                                    << "◆ hubc Strong Watch • Score 82";
        QTest::newRow("smart rsi spelling") << "SMART_RSI"
                                            << "x SYS oversold"
                                            << "SMART RSI"
                                            << "SYS"
                                            << "x SYS oversold";
        // A category without a mapping is kept in upper case. A symbol may contain digits and a
        // hyphen, so KSE-100 is found whole.
        QTest::newRow("other category kept") << "group_call_tp1"
                                             << "KSE-100 crossed"
                                             << "GROUP_CALL_TP1"
                                             << "KSE-100"
                                             << "KSE-100 crossed";
        // Numbers alone are not symbols. With no symbol found the entry gets two hyphens, and an
        // empty category becomes SCANNER.
        QTest::newRow("empty category, no symbol") << ""
                                                   << "⚡ 12 → 9"
                                                   << "SCANNER"
                                                   << "--"
                                                   << "⚡ 12 → 9";
        // The first word has 17 letters, too many for a symbol. TAT is part of a longer word that
        // starts with an accented letter, so letters outside ASCII must count as letters too. X is
        // too short, which leaves AB.
        QTest::newRow("words too long or glued to letters") << "PRICE"
                                                            << "ABCDEFGHIJKLMNOPQ ÉTAT X AB"
                                                            << "PRICE"
                                                            << "AB"
                                                            << "ABCDEFGHIJKLMNOPQ ÉTAT X AB";
        // A carriage return with a line feed ends one line and leaves no stray character in the
        // text.
        QTest::newRow("carriage returns") << "VOLUME"
                                          << "▥ PPL volume\r\nTotal 9"
                                          << "VOLUME"
                                          << "PPL"
                                          << "▥ PPL volume • Total 9";
    }
    void event_types_and_symbols() {
        QFETCH(QString, category);
        QFETCH(QString, message);
        QFETCH(QString, type);
        QFETCH(QString, symbol);
        QFETCH(QString, line);
        AlertStore alerts = store();
        QCOMPARE(alerts.record_events({{category.toStdString(), message.toStdString()}}),
                 std::size_t(1));
        // Scanner entries have an empty value and no threshold key, unlike entries made by a rule.
        // The source tells the two apart.
        QCOMPARE_JSON(alerts.history()[0], (ordered_json{{"time", "2026-03-16T10:00:00"},
                                                         {"symbol", symbol.toStdString()},
                                                         {"type", type.toStdString()},
                                                         {"value", ""},
                                                         {"message", line.toStdString()},
                                                         {"source", "Live Scanner"}}));
    }

    void batch_skips_repeats_and_empties() {
        // Of the five events three are stored. The blank message is dropped and the third event
        // repeats the first, but the PRICE event stays although its text is the same: a repeat
        // needs both type and message to match.
        AlertStore alerts = store();
        const std::size_t added = alerts.record_events({{"RANK", "▲ HBL up"},
                                                        {"RANK", " \n "},
                                                        {"RANK", "▲ HBL up"},
                                                        {"PRICE", "▲ HBL up"},
                                                        {"VOLUME", "▥ PSO volume"}});
        QCOMPARE(added, std::size_t(3));
        QCOMPARE_JSON(alerts.history()[0]["symbol"],
                      ordered_json("PSO"));  // the last pair is newest
        QCOMPARE_JSON(alerts.history()[1]["type"], ordered_json("PRICE"));
        QCOMPARE_JSON(alerts.history()[2]["type"], ordered_json("RANK"));
        QCOMPARE(read_json_file(_history)->size(), std::size_t(3));
        QVERIFY(!fs::exists(_rules));  // a batch of events never rewrites the rules

        // The second call finds its event already in the history. Returning 0 without writing
        // keeps a scanner that repeats itself from rewriting the file each time.
        const auto before = fs::last_write_time(_history);
        QCOMPARE(alerts.record_events({{"RANK", "▲ HBL up"}}), std::size_t(0));
        QCOMPARE(fs::last_write_time(_history), before);  // nothing added, nothing written
    }

    void duplicates_are_looked_for_in_the_newest_80() {
        AlertStore alerts = store();
        alerts.record_events({{"BREAKOUT", "⚡ LUCK entered BREAKOUT at 700.00"}});
        // Each filler text is different, so none is dropped as a repeat and the count moves
        // forward by exactly one per event. The clock stands still throughout, so position and not
        // age decides.
        std::vector<ScannerEvent> others;
        for (int i = 0; i < 79; ++i)
            others.emplace_back("RANK", "filler " + std::to_string(i));
        alerts.record_events(others);
        // The event is now the 80th newest entry: still a repeat.
        QCOMPARE(alerts.record_events({{"BREAKOUT", "⚡ LUCK entered BREAKOUT at 700.00"}}),
                 std::size_t(0));
        alerts.record_events({{"RANK", "filler 79"}});
        // The 81st newest: stored again.
        QCOMPARE(alerts.record_events({{"BREAKOUT", "⚡ LUCK entered BREAKOUT at 700.00"}}),
                 std::size_t(1));
        // The first event, 79 fillers, one more filler and the event stored again: 1 + 79 + 1 + 1
        // = 82. The refused attempt left nothing behind.
        QCOMPARE(alerts.history().size(), std::size_t(82));
    }

    void history_keeps_the_newest_5000() {
        ordered_json old = ordered_json::array();
        for (int i = 0; i < 5000; ++i) {
            // These entries have no source key, as an older file may not. They count together with
            // the scanner events, so new events push them out.
            old.push_back({{"time", "2026-03-01T10:00:00"},
                           {"symbol", "OLD"},
                           {"type", "RANK"},
                           {"message", "old " + std::to_string(i)}});
        }
        write_json_file(_history, old);
        AlertStore alerts = store();
        QCOMPARE(alerts.record_events({{"RANK", "new A"}, {"RANK", "new B"}}), std::size_t(2));
        QCOMPARE(alerts.history().size(), std::size_t(5000));
        const ordered_json saved = *read_json_file(_history);
        QCOMPARE(saved.size(), std::size_t(5000));
        QCOMPARE_JSON(saved[0]["message"], ordered_json("new B"));
        QCOMPARE_JSON(saved[1]["message"], ordered_json("new A"));
        QCOMPARE_JSON(saved[2]["message"], ordered_json("old 0"));
        // Two new entries move "old 0" to position 2 and "old 4997" to position 4999. The two
        // oldest, 4998 and 4999, are dropped from the end.
        QCOMPARE_JSON(saved[4999]["message"], ordered_json("old 4997"));
    }

    // Scanner events never push a trigger out: each source keeps its own newest 5000.
    void each_source_keeps_its_newest_5000() {
        ordered_json old = ordered_json::array();
        // The list is newest first, so the rule's trigger stands ahead of 5000 scanner events, and
        // scanner events alone already fill their share.
        old.push_back({{"time", "2026-03-01T09:00:00"},
                       {"symbol", "OGDC"},
                       {"type", "Price Above"},
                       {"threshold", 100.0},
                       {"value", 101.0},
                       {"message", "mine"},
                       {"source", "Stock Alert"}});
        for (int i = 0; i < 5000; ++i) {
            old.push_back({{"time", "2026-03-01T08:00:00"},
                           {"symbol", "OLD"},
                           {"type", "RANK"},
                           {"value", ""},
                           {"message", "old " + std::to_string(i)},
                           {"source", "Live Scanner"}});
        }
        write_json_file(_history, old);
        AlertStore alerts = store();
        QCOMPARE(alerts.record_events({{"RANK", "new A"}}), std::size_t(1));
        const ordered_json saved = *read_json_file(_history);
        // The scanner entries go from 5001 back to 5000 by losing "old 4999", and the trigger
        // comes on top, making 5001. The order between the two sources is kept: with two entries
        // ahead of "old 0", "old 4998" ends at position 5000.
        QCOMPARE(saved.size(), std::size_t(5001));
        QCOMPARE_JSON(saved[0]["message"], ordered_json("new A"));
        QCOMPARE_JSON(saved[1]["message"], ordered_json("mine"));
        QCOMPARE_JSON(saved[5000]["message"], ordered_json("old 4998"));
    }

    void unsaved_events_go_out_with_the_next_save() {
        AlertStore alerts = store();
        alerts.add("HBL", alert_kinds::PRICE_ABOVE, 1, false);
        // With save_now off the event is kept in memory and the file is not written, so it would
        // be lost if no later call saved it.
        QCOMPARE(alerts.record_events({{"RANK", "▲ PSO up"}}, /*save_now=*/false), std::size_t(1));
        QVERIFY(!fs::exists(_history));
        QVERIFY(alerts.has_unsaved_changes());
        // The price of 2 meets the threshold of 1, and the trigger's save takes the waiting event
        // along. The file then holds both.
        alerts.evaluate({row("HBL", 2)});
        QVERIFY(!alerts.has_unsaved_changes());
        QCOMPARE(read_json_file(_history)->size(), std::size_t(2));
    }

    void clear_history_empties_the_file() {
        AlertStore alerts = store();
        alerts.record_events({{"RANK", "▲ PSO up"}});
        alerts.clear_history();
        QVERIFY(alerts.history().empty());
        // The file stays in place with an empty list instead of being deleted.
        QCOMPARE_JSON(*read_json_file(_history), ordered_json::array());
    }

    // ---- damaged files and failed writes -------------------------------------------------

    void damaged_rules_file_is_kept_data() {
        // The content is held as bytes, because a QString could not carry the invalid byte of the
        // third row unchanged. The first row is valid JSON but an object where a list is needed,
        // which counts as damaged too.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("object") << QByteArray(R"({"id": 1, "symbol": "HBL"})");
        QTest::newRow("not JSON") << QByteArray(R"([{"id": 1, "symbol": "HBL")");
        QTest::newRow("not UTF-8") << QByteArray("[{\"id\": 1, \"symbol\": \"HB\xff\"}]");
        QTest::newRow("empty") << QByteArray("");
    }
    void damaged_rules_file_is_kept() {
        QFETCH(QByteArray, content);
        write_file_bytes(_rules, content.toStdString());
        AlertStore alerts = store();
        // Loading does not throw. The store starts without rules and reports one problem, which
        // begins with the file name so that a message can say which file is meant.
        QVERIFY(alerts.rules().empty());
        QCOMPARE(alerts.load_problems().size(), std::size_t(1));
        QVERIFY(alerts.load_problems()[0].rfind("stock_alerts.json: ", 0) == 0);

        // Scanner events and evaluations leave the damaged rules file alone.
        alerts.record_events({{"RANK", "▲ HBL up"}});
        // With no rules loaded nothing can fire, so there is no reason to write the rules. A save
        // here would replace content that the user might still repair.
        alerts.evaluate({row("HBL", 5)});
        QCOMPARE(read_file_bytes(_rules), content.toStdString());
        QVERIFY(damaged_copies(_rules).empty());

        // The first write of the rules keeps a copy of what was there, once.
        alerts.add("PSO", alert_kinds::PRICE_ABOVE, 1, false);
        alerts.add("HBL", alert_kinds::PRICE_ABOVE, 1, false);
        // Two rules were added but one copy exists: the second save meets a file written by the
        // store itself, which needs no copy.
        const auto copies = damaged_copies(_rules);
        QCOMPARE(copies.size(), std::size_t(1));
        QCOMPARE(read_file_bytes(copies[0]), content.toStdString());
        QCOMPARE(read_json_file(_rules)->size(), std::size_t(2));
    }

    // The history gets the same treatment as the rules: an object instead of a list is reported,
    // and its first save keeps a copy before the new content replaces it.
    void damaged_history_file_starts_empty() {
        write_file_bytes(_history, R"({"time": "2026-03-16T09:00:00"})");
        AlertStore alerts = store();
        QVERIFY(alerts.history().empty());
        QCOMPARE(alerts.load_problems().size(), std::size_t(1));
        alerts.record_events({{"RANK", "▲ HBL up"}});
        QCOMPARE(damaged_copies(_history).size(), std::size_t(1));
        QCOMPARE(read_json_file(_history)->size(), std::size_t(1));
    }

    void failed_save_keeps_the_triggers() {
        AlertStore alerts = store();
        alerts.add("HBL", alert_kinds::PRICE_ABOVE, 100, false);
        // Blocked after the first add, so the rules file already exists and the failure hits the
        // save of the trigger.
        block_writes();
        // An evaluation reports a failed write in its result instead of throwing, because an
        // exception would take the triggers with it and the user would not see them.
        const AlertEvaluation result = alerts.evaluate({row("HBL", 101)});
        QCOMPARE(result.triggered.size(), std::size_t(1));
        QVERIFY(!result.save_error.empty());
        QCOMPARE(alerts.history().size(), std::size_t(1));
        QVERIFY(alerts.has_unsaved_changes());

        // A failing write from an operation reaches the caller; the change stays in memory.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 alerts.add("PSO", alert_kinds::PRICE_BELOW, 5, false));
        // The rule is in the list although add threw. A caller that tries again after such an
        // error would add it twice.
        QCOMPARE(alerts.rules().size(), std::size_t(2));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, alerts.record_events({{"RANK", "▲ PSO up"}}));

        unblock_writes();
        // One successful call writes all that is waiting. The rules go out too, since they have
        // unsaved changes, although an event alone would not touch their file.
        alerts.record_events({{"RANK", "▲ LUCK up"}});
        AlertStore again = store();
        QCOMPARE(again.rules().size(), std::size_t(2));
        QCOMPARE_JSON(again.rules()[0]["last_triggered"], ordered_json("2026-03-16T10:00:00"));
        // The trigger, the event whose save failed and the new event make three entries. The
        // trigger is the oldest and therefore the last.
        QCOMPARE(again.history().size(), std::size_t(3));
        QCOMPARE_JSON(again.history()[2]["source"], ordered_json("Stock Alert"));
    }

    void number_formats_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << 5.0 << 2 << "5.00";
        QTest::newRow("thousands") << 1250.5 << 2 << "1,250.50";
        // Without decimals the number is rounded, not cut off: 1234567.6 becomes 1,234,568.
        QTest::newRow("millions, no decimals") << 1234567.6 << 0 << "1,234,568";
        // The sign is not counted as a digit when the groups are formed, so no comma follows it.
        QTest::newRow("negative") << -1234.5 << 2 << "-1,234.50";
        QTest::newRow("three digits") << 999.0 << 0 << "999";
    }
    void number_formats() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(alert_grouped_number(value, decimals)), text);
    }
};

// Starts the tests with a core application, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAlertStore)
#include "test_alert_store.moc"
