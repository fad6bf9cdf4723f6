// The Scanner's notification feed: its noise control over the scanner's own candidates.

#include "ui/widgets/notification_feed.h"

#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using nlohmann::ordered_json;

class TestNotificationFeed : public QObject {
    Q_OBJECT

private slots:
    // What the filter holds back (not shown, not announced for the history) and what it
    // always lets through.
    void filter_holds_back_candidates_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("held");
        const QString rank_ogdc = "▲ OGDC rank improved 12→9 (+3)\nJourney: UP • Change +1.00%";
        QTest::newRow("no filter") << "{}"
                                   << "RANK" << rank_ogdc << false;
        QTest::newRow("muted symbol") << R"({"muted_symbols": ["OGDC"]})"
                                      << "RANK" << rank_ogdc << true;
        QTest::newRow("muted symbol, other stock") << R"({"muted_symbols": ["HBL"]})"
                                                   << "RANK" << rank_ogdc << false;
        QTest::newRow("alerts always pass")
            << R"({"muted_symbols": ["OGDC"]})"
            << "ALERT"
            << "🔔 OGDC: Price 101.00 reached price above 100.00" << false;
        QTest::newRow("group calls always pass")
            << R"({"muted_symbols": ["OGDC"], "off_categories": ["GROUP_CALL_TP1"]})"
            << "GROUP_CALL_TP1"
            << "OGDC hit TP1" << false;
        QTest::newRow("category off") << R"({"off_categories": ["RANK"]})"
                                      << "RANK" << rank_ogdc << true;
        QTest::newRow("volume below the minimum") << R"({"min_volume": 1000000})"
                                                  << "RANK" << rank_ogdc << true;
        QTest::newRow("volume at the minimum") << R"({"min_volume": 500000})"
                                               << "RANK" << rank_ogdc << false;
        QTest::newRow("rank beyond the highest") << R"({"max_rank": 5})"
                                                 << "RANK" << rank_ogdc << true;
        QTest::newRow("rank within") << R"({"max_rank": 9})"
                                     << "RANK" << rank_ogdc << false;
        QTest::newRow("stock without a row passes the volume")
            << R"({"min_volume": 1000000})"
            << "PRICE"
            << "↗ MEBL improved +1.00%→+1.50%" << false;
    }
    void filter_holds_back_candidates() {
        QFETCH(QString, filter);
        QFETCH(QString, category);
        QFETCH(QString, message);
        QFETCH(bool, held);
        const MarketFrame rows = {
            MarketRow{{"Rank", 9}, {"Symbol", "OGDC"}, {"Volume", "500,000"}},
            MarketRow{{"Rank", 1}, {"Symbol", "HBL"}, {"Volume", "9,000,000"}}};
        NotificationFeed feed;
        feed.set_filter(FeedFilter::from_json(ordered_json::parse(filter.toStdString())));
        feed.set_row_lookup(
            [&rows](const QString& symbol) { return NotificationFeed::find_row(rows, symbol); });
        QSignalSpy announced(&feed, &NotificationFeed::generated);
        feed.push(category, message);
        QCOMPARE(feed.entries().empty(), held);
        const bool announces = !held && category != "ALERT";
        QCOMPARE(announced.count(), announces ? 1 : 0);
        QCOMPARE(feed.counts().value(category).held, held ? 1 : 0);
        QCOMPARE(feed.counts().value(category).shown, held ? 0 : 1);
    }

    // Muting from an entry's menu, taking it back from the filter menu; each change is
    // announced for the settings file, and the counts are shown.
    void mute_and_unmute_from_the_menus() {
        NotificationFeed feed;
        QSignalSpy changed(&feed, &NotificationFeed::filter_changed);
        feed.push("RANK", "▲ OGDC rank improved 12→9 (+3)");
        feed.push("SYSTEM", "Market connected • monitoring 500 PSX symbols");
        feed.draw();
        // The system line names no stock to mute: its menu opens on the filter.
        QCOMPARE(feed.entry_menu(0)->actions().front()->text(), QStringLiteral("Categories"));
        QMenu* menu = feed.entry_menu(1);
        QCOMPARE(menu->actions().front()->text(), QStringLiteral("Mute OGDC"));
        menu->actions().front()->trigger();
        QCOMPARE(changed.count(), 1);
        QVERIFY(feed.filter().muted_symbols.contains("OGDC"));
        feed.push("PRICE", "↗ OGDC improved +1.00%→+1.50%");
        QCOMPARE(feed.entries().size(), std::size_t(2));
        QCOMPARE(feed.counts_text(), QStringLiteral("RANK 1 • SYSTEM 1 • 1 held back"));

        QMenu* muted = nullptr;
        QMenu* categories = nullptr;
        for (QAction* action : feed.entry_menu(-1)->actions()) {
            if (action->menu() && action->text() == "Muted Symbols")
                muted = action->menu();
            if (action->menu() && action->text() == "Categories")
                categories = action->menu();
        }
        QVERIFY(categories != nullptr);
        QVERIFY(categories->actions().at(2)->text() == "RANK (1 shown, 0 held back)");
        QVERIFY(categories->actions().at(3)->text() == "PRICE (0 shown, 1 held back)");
        QVERIFY(muted != nullptr);
        QCOMPARE(muted->actions().size(), 1);
        QCOMPARE(muted->actions().front()->text(), QStringLiteral("Unmute OGDC"));
        muted->actions().front()->trigger();
        QVERIFY(feed.filter().muted_symbols.isEmpty());
        QCOMPARE(changed.count(), 2);
        feed.push("PRICE", "↗ OGDC improved +1.00%→+1.50%");
        QCOMPARE(feed.entries().size(), std::size_t(3));
    }

    // A category switched from the menu: each real change is announced once, a repeat is not.
    void category_switches_announce_only_changes() {
        NotificationFeed feed;
        QSignalSpy changed(&feed, &NotificationFeed::filter_changed);
        const QString message = QStringLiteral("▲ OGDC rank improved 12→9 (+3)");
        feed.set_category_on("RANK", true);
        QCOMPARE(changed.count(), 0);
        feed.set_category_on("RANK", false);
        feed.set_category_on("RANK", false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(feed.holds_back("RANK", message));
        feed.set_category_on("RANK", true);
        feed.set_category_on("RANK", true);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!feed.holds_back("RANK", message));
        QVERIFY(feed.filter().off_categories.isEmpty());
    }

    void filter_json_round_trip_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("full") << R"({"muted_symbols":["hbl","OGDC"],"min_volume":100000,)"
                                 R"("max_rank":50,"off_categories":["RANK"]})"
                              << R"({"muted_symbols":["HBL","OGDC"],"min_volume":100000.0,)"
                                 R"("max_rank":50,"off_categories":["RANK"]})";
        QTest::newRow("wrong types count as not set")
            << R"({"muted_symbols":"OGDC","min_volume":"lots","max_rank":-3,"off_categories":[1]})"
            << R"({"muted_symbols":[],"min_volume":0.0,"max_rank":0,"off_categories":[]})";
        QTest::newRow("not an object")
            << "[1]"
            << R"({"muted_symbols":[],"min_volume":0.0,"max_rank":0,"off_categories":[]})";
    }
    void filter_json_round_trip() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        const FeedFilter filter = FeedFilter::from_json(ordered_json::parse(stored.toStdString()));
        QCOMPARE(QString::fromStdString(filter.to_json().dump()), read);
        QVERIFY(FeedFilter::from_json(filter.to_json()) == filter);
    }
};

QTEST_MAIN(TestNotificationFeed)
#include "test_notification_feed.moc"
