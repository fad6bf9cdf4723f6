// The indicator scan without its page, over real files in a temporary data folder: the batch
// reads of both stores against the reads of one stock, the ticks that only evaluate what has been
// read on the read thread, and the fresh engines that read again.

#include "test_support.h"

#include "analysis/indicator_scan.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"
#include "workers/indicator_scan_controller.h"

#include <SQLiteCpp/Exception.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Thursday 2026-03-05, 12:00 PKT: inside the session.
QDateTime pinned_now() {
    return QDateTime(QDate(2026, 3, 5), QTime(7, 0), QTimeZone::utc());
}

struct PinnedClock {
    PinnedClock() { set_clock(std::make_shared<FixedClock>(pinned_now())); }
    ~PinnedClock() { set_clock(nullptr); }
};

// `days` weekdays of candles (and so of daily closes) before the pinned day, rising two days and
// falling the third, different for each symbol.
void import_days(const std::vector<std::string>& symbols, int days) {
    std::vector<OhlcvRecord> records;
    int offset = 0;
    for (const std::string& symbol : symbols) {
        std::vector<QDate> dates;
        for (QDate day = pinned_now().date().addDays(-1); static_cast<int>(dates.size()) < days;
             day = day.addDays(-1))
            if (day.dayOfWeek() <= 5)
                dates.insert(dates.begin(), day);
        double close = 40.0 + offset * 7;
        int k = offset++;
        for (const QDate& day : dates) {
            close *= (k++ % 3 == 0) ? 0.97 : 1.02;
            records.push_back({{"Symbol", symbol},
                               {"Date", day.toString(Qt::ISODate).toStdString()},
                               {"Open", close},
                               {"High", close * 1.01},
                               {"Low", close * 0.99},
                               {"Close", close},
                               {"Volume", 1000}});
        }
    }
    import_ohlcv_rows(records, app_paths().MARKET_HISTORY_DB_FILE, app_paths().HISTORY_DB_FILE);
}

MarketFrame market_of(const std::vector<std::string>& symbols) {
    MarketFrame frame;
    int rank = 1;
    for (const std::string& symbol : symbols)
        frame.push_back(MarketRow{{"Rank", rank++},
                                  {"Symbol", symbol},
                                  {"Current", 50.0 + rank},
                                  {"Change %", 0.4},
                                  {"Signal", "Watch"}});
    return frame;
}

// Delivers the reads' queued results, never a timer event, until the next stock is read.
bool next_read(IndicatorScanController& scan) {
    return deliver_posted_until([&] { return scan.next_ready(); }, [&] { return scan.running(); });
}

}  // namespace

class TestIndicatorScanController : public QObject {
    Q_OBJECT
private slots:
    void batch_reads_give_what_the_reads_of_one_stock_give() {
        const PinnedClock pin;
        TemporaryDataRoot root;
        const fs::path history = app_paths().HISTORY_DB_FILE;
        const fs::path candles = app_paths().MARKET_HISTORY_DB_FILE;
        QVERIFY(read_symbols_prices_since({"AAA"}, "2000-01-01 00:00:00", history).empty());
        QVERIFY(read_daily_candles_of({"AAA"}, 10, candles).empty());
        QVERIFY(!fs::exists(history));
        QVERIFY(!fs::exists(candles));  // readers create nothing

        import_days({"AAA", "BBB", "CCC"}, 30);
        MarketFrame live = market_of({"AAA", "BBB"});
        live[1]["Current"] = 0.0;  // a price not above 0 is no price
        save_history_snapshot(live, history);

        const std::string since = "2026-01-20 00:00:00";
        const auto found = read_symbols_prices_since({"BBB", "AAA", "NONE", "AAA"}, since, history);
        QCOMPARE(found.size(), std::size_t(2));
        for (const std::string symbol : {"AAA", "BBB"}) {
            const auto one = read_symbol_prices_since(symbol, since, history);
            QVERIFY(!one.empty());
            QVERIFY2(found.at(symbol) == one, symbol.c_str());
        }
        QCOMPARE(found.at("AAA").back().current, 52.0);  // the live row, last in time

        const auto batch = read_daily_candles_of({" aaa", "CCC", "NONE", "CCC"}, 12, candles);
        QCOMPARE(batch.size(), std::size_t(2));
        QVERIFY(batch.at("AAA") == read_daily_candles("AAA", 12, candles));
        QVERIFY(batch.at("CCC") == read_daily_candles("CCC", 12, candles));
        QCOMPARE(batch.at("CCC").size(), std::size_t(12));
        QCOMPARE(read_candle_count("ccc", candles), 30LL);
        QCOMPARE(read_candle_count("NONE", candles), 0LL);

        write_file_bytes(root.path() / "text.db", "not a database, only text of some length");
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception, read_symbols_prices_since({"AAA"}, since, root.path() / "text.db"));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                 read_daily_candles_of({"AAA"}, 5, root.path() / "text.db"));
    }

    void a_tick_evaluates_only_what_has_been_read() {
        const PinnedClock pin;
        TemporaryDataRoot root;
        import_days({"AAA", "BBB"}, 40);
        const MarketFrame market = market_of({"AAA", "NONE", "BBB", "AAA"});
        IndicatorScanController scan;
        QSignalSpy completed(&scan, &IndicatorScanController::completed);
        QVERIFY(scan.start(market));
        QVERIFY(scan.running());
        scan.tick();  // nothing read yet: the tick waits rather than reading itself
        QCOMPARE(scan.results().size(), std::size_t(0));
        QCOMPARE(scan.pending_count(), std::size_t(4));

        // Each result is the one a stock's own reads give, at the moment of the read.
        SmartRSIEngine smart;
        HilegaMilegaEngine hilega;
        for (std::size_t k = 0; k < market.size(); ++k) {
            QVERIFY(next_read(scan));
            QCOMPARE(scan.next_symbol(), indicator_row::symbol(market[k]));
            scan.tick();
            QCOMPARE(scan.results().size(), k + 1);
            const ScanResult expected =
                scan_row(smart, hilega, market[k], k + 1, ScanSources{}, clock_now::utc());
            QCOMPARE(QString::fromStdString(scan.results().back()->dump()),
                     QString::fromStdString(expected.dump()));
        }
        QCOMPARE(scan.results()[1]->at("RSI Source").get<std::string>(),
                 std::string("SESSION SNAPSHOTS"));  // no history at all
        QCOMPARE(scan.results()[2]->at("RSI Source").get<std::string>(),
                 std::string("DAILY CLOSE"));
        QVERIFY(scan.results()[2]->at("ADX").is_number());
        scan.tick();
        QVERIFY(!scan.running());
        QCOMPARE(completed.size(), 1);
        QCOMPARE(scan.cache().scans.size(), std::size_t(1));
        QCOMPARE(scan.cache().scans.back().results.size(), std::size_t(4));
    }

    // Crossings are a property of the stored closes: every scan of the same data finds them, also
    // after fresh engines.
    void every_rescan_finds_the_same_crossings() {
        const PinnedClock pin;
        TemporaryDataRoot root;
        std::vector<OhlcvRecord> records;
        std::vector<QDate> dates;
        for (QDate day = pinned_now().date().addDays(-1); dates.size() < 39; day = day.addDays(-1))
            if (day.dayOfWeek() <= 5)
                dates.insert(dates.begin(), day);
        for (int k = 0; k < 39; ++k) {
            // A decline of 38 days, then a rise: the fast line crosses above the strength line.
            const double close = k < 38 ? 200.0 - k + (k % 3 == 0 ? 1.5 : 0.0) : 168.0;
            records.push_back({{"Symbol", "UPX"},
                               {"Date", dates[k].toString(Qt::ISODate).toStdString()},
                               {"Open", close},
                               {"High", close + 1},
                               {"Low", close - 1},
                               {"Close", close},
                               {"Volume", 1000}});
        }
        import_ohlcv_rows(records, app_paths().MARKET_HISTORY_DB_FILE, app_paths().HISTORY_DB_FILE);
        MarketFrame market = market_of({"UPX"});
        market[0]["Current"] = 0.0;  // no live price: the stored closes alone
        IndicatorScanController scan;
        for (int round = 0; round < 3; ++round) {
            if (round == 2)
                scan.rebuild_engines();
            QVERIFY(scan.start(market));
            QVERIFY(next_read(scan));
            scan.tick();
            QVERIFY(next_read(scan));
            scan.tick();
            QVERIFY(!scan.running());
            const ScanResult& result = *scan.results().front();
            QCOMPARE(result.at("HM Cross Up").get<bool>(), true);
            QCOMPARE(result.at("HM Strength Rising").get<bool>(), true);
            QCOMPARE(result.at("HM Signal").get<std::string>(), std::string("EARLY RECOVERY"));
            QVERIFY(passes_scan_filter(result, ScanFilter::bullish_hilega_milega));
        }
    }

    void fresh_engines_read_the_history_again() {
        const PinnedClock pin;
        TemporaryDataRoot root;
        IndicatorScanController scan;
        QVERIFY(scan.start(market_of({"AAA", "BBB"})));
        QVERIFY(next_read(scan));  // read while nothing is stored
        import_days({"AAA", "BBB"}, 40);
        scan.rebuild_engines();
        QVERIFY(!scan.next_ready());  // what was read before the import is read again
        for (int k = 0; k < 2; ++k) {
            QVERIFY(next_read(scan));
            scan.tick();
        }
        QCOMPARE(scan.results().size(), std::size_t(2));
        for (const SharedScanResult& result : scan.results()) {
            QCOMPARE(result->at("RSI Source").get<std::string>(), std::string("DAILY CLOSE"));
            QVERIFY(result->at("RSI Value").is_number());
        }
    }
};

QTEST_GUILESS_MAIN(TestIndicatorScanController)
#include "test_indicator_scan_controller.moc"
