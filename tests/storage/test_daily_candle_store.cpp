// The daily candle store against real SQLite files in a temporary folder, with the clock pinned
// to exchange hours.

#include "core/clock.h"
#include "core/csv.h"
#include "storage/daily_candle_store.h"
#include "storage/history_db.h"

#include "test_support.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// QTest carries a data column's values as QVariants, so a vector type used with addColumn and
// QFETCH has to be known to Qt's meta-type system. The macro specialises a Qt template and must
// stand at global scope, which is why it comes before the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<QTime>)
Q_DECLARE_METATYPE(std::vector<LiveQuote>)

namespace {

// 2026-03-02 is a Monday; the week runs to Sunday 2026-03-08.
const QDate MONDAY(2026, 3, 2);
// The other days are counted from MONDAY, but many tests also spell the dates as text:
// "2026-03-03" is TUESDAY and "2026-03-06" is FRIDAY. Moving MONDAY means changing those strings
// as well, and it must stay a Monday for the weekday rules to hold.
const QDate TUESDAY = MONDAY.addDays(1);
const QDate FRIDAY = MONDAY.addDays(4);
const QDate SATURDAY = MONDAY.addDays(5);
const QDate SUNDAY = MONDAY.addDays(6);

// The cells are JSON values rather than typed numbers, so a case can pass a number, a text such as
// "1,234.50" or a null and exercise the store's own parsing. The keys are capitalised here; a
// record with lower-case keys has to be built by hand.
MarketRow refresh_row(ordered_json symbol, ordered_json current, ordered_json volume) {
    MarketRow row;
    row["Symbol"] = std::move(symbol);
    row["Current"] = std::move(current);
    row["Volume"] = std::move(volume);
    return row;
}

// Just the value varies. updated_at stays at 10:00 whatever the pinned clock says, and the
// expected stamps follow the clock: a sample taken at 16:00 is stored with first_seen 16:00.
ordered_json index_reading(ordered_json current) {
    ordered_json reading;
    reading["name"] = "KSE-100";
    reading["current"] = std::move(current);
    reading["change"] = 12.5;
    reading["percent"] = 0.1;
    reading["updated_at"] = "2026-03-02T10:00:00";
    reading["source"] = "PSX";
    reading["online"] = true;
    return reading;
}

// Builds one import record in the column names of the downloader's file. Like refresh_row it takes
// JSON values, so dates can be texts or numbers and a volume can be null.
ordered_json ohlcv(ordered_json symbol, ordered_json date, ordered_json open, ordered_json high,
                   ordered_json low, ordered_json close, ordered_json volume) {
    ordered_json record;
    record["Symbol"] = std::move(symbol);
    record["Date"] = std::move(date);
    record["Open"] = std::move(open);
    record["High"] = std::move(high);
    record["Low"] = std::move(low);
    record["Close"] = std::move(close);
    record["Volume"] = std::move(volume);
    return record;
}

// A bar has no symbol, since import_series passes that separately, and no high or low. The store
// derives these from the two prices it has: open 98 and close 104 give low 98 and high 104.
ordered_json series_bar(ordered_json date, ordered_json open, ordered_json close,
                        ordered_json volume) {
    ordered_json bar;
    bar["Date"] = std::move(date);
    bar["Open"] = std::move(open);
    bar["Close"] = std::move(close);
    bar["Volume"] = std::move(volume);
    return bar;
}

// The sighting times of one stored candle. They are kept apart from DailyCandle, whose comparisons
// in these tests cover dates, prices, volume, source and quality but not the stamps.
struct Stamps {
    std::string first_seen;
    std::string last_seen;
};

// A close handed on to psx_history.db.
struct HistoryClose {
    // Written as the end of the trade date, for example "2026-03-02 23:59:59", so one day has one
    // such row and a later write of the same day can replace it.
    std::string snapshot_time;
    // Read from the history table's column named current.
    double close;
    long long volume;
};

}  // namespace

// Qt Test runs initTestCase once, then init before each test function and each of its data rows,
// then cleanupTestCase. A slot ending in _data fills the table for the slot of the same name.
// Tests set the time with at(), send figures in through refresh, index_sample or one of the import
// helpers, and read back through the store's own readers. Where those do not show enough, stamps()
// and history_closes() query the SQLite files directly.
class TestDailyCandleStore : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    // Shared with the global clock setting, so moving this object through at() changes the time
    // the store sees.
    std::shared_ptr<FixedClock> _clock;
    // Goes up with each init and is never reset, so no two cases share a folder.
    int _case = 0;
    // Set by init; the two path helpers are meaningful only after it has run.
    fs::path _folder;

    // init creates the case folder but not the data folder or this file. A test can therefore take
    // the file's mere existence as proof that the store wrote something.
    fs::path candles_db() const { return _folder / "data" / "market_history.db"; }
    fs::path history_db() const { return _folder / "database" / "psx_history.db"; }

    // Takes exchange local time and converts it, because the fixed clock is set in UTC: 09:40 in
    // Pakistan, at +05:00, becomes 04:40 UTC. It must be called before the refresh or sample it is
    // meant for, as the live roads judge the trading day and the quality by the clock.
    void at(const QDate& day, const QTime& pkt_time) {
        _clock->set_utc(QDateTime(day, pkt_time, pkt_zone()).toUTC());
    }

    // Takes no history path, unlike the index and import helpers, because this road writes nothing
    // to the intraday history.
    void refresh(const MarketFrame& rows) { update_daily_candles(rows, candles_db()); }
    void refresh_one(const std::string& symbol, double price, long long volume) {
        refresh({refresh_row(symbol, price, volume)});
    }
    // The result tells whether the sample was stored. It is false for an unusable value, for a
    // time outside the trading day and for a repeat of the previous session.
    bool index_sample(const ordered_json& reading) {
        return update_index_candle(reading, INDEX_SYMBOL, candles_db(), history_db());
    }
    // In the counts that come back, the first figure is records written and the second is records
    // skipped.
    ImportCounts import_rows(const std::vector<ordered_json>& records) {
        return import_ohlcv_rows(records, candles_db(), history_db());
    }
    ImportCounts import_series(const std::vector<ordered_json>& bars) {
        return import_index_timeseries_rows(bars, INDEX_SYMBOL, candles_db(), history_db());
    }
    // Writes the text byte for byte, so line ends, a byte-order mark or invalid bytes in a test
    // string reach the importer unchanged. An exception from the import passes straight on to the
    // test.
    ImportCounts import_csv_text(const std::string& text) {
        const fs::path file = _folder / "import.csv";
        write_file_bytes(file, text);
        return import_ohlcv_csv(file, candles_db(), history_db());
    }

    // Looks through the newest 500 candles, the largest number daily_candles gives out, so an
    // older day would come back as nullopt even if it is stored.
    std::optional<DailyCandle> candle(const std::string& symbol, const std::string& date) {
        for (const auto& c : daily_candles(symbol, 500, candles_db())) {
            if (c.trade_date == date)
                return c;
        }
        return std::nullopt;
    }

    // Reads the table directly and compares the symbol exactly, so it must be given in its stored
    // upper-case form. The database is opened read-only and must already exist, otherwise the
    // constructor throws. A missing row gives two empty strings.
    Stamps stamps(const std::string& symbol, const std::string& date) {
        SQLite::Database db(candles_db(), SQLite::OPEN_READONLY);
        SQLite::Statement query(
            db,
            "SELECT first_seen, last_seen FROM daily_candles WHERE symbol = ? AND trade_date = ?");
        query.bind(1, symbol);
        query.bind(2, date);
        if (!query.executeStep())
            return {};
        return {query.getColumn(0).getString(), query.getColumn(1).getString()};
    }

    // Lists the closes handed on for one symbol, oldest first. The source filter leaves out other
    // kinds of history rows. Closes from live index samples carry the same source as imported
    // ones, which is why this helper serves both. A missing file means that nothing was handed on,
    // so it gives an empty list instead of an error.
    std::vector<HistoryClose> history_closes(const std::string& symbol) {
        std::vector<HistoryClose> closes;
        if (!fs::exists(history_db()))
            return closes;
        SQLite::Database db(history_db(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT snapshot_time, current, volume FROM stock_history "
                                "WHERE symbol = ? AND record_source = ? ORDER BY snapshot_time");
        query.bind(1, symbol);
        query.bind(2, OHLCV_IMPORT_SOURCE);
        while (query.executeStep()) {
            closes.push_back({query.getColumn(0).getString(), query.getColumn(1).getDouble(),
                              query.getColumn(2).getInt64()});
        }
        return closes;
    }

private slots:
    void initTestCase() {
        QVERIFY(_tmp.isValid());
        // 07:00 UTC is noon at the exchange. init moves the clock before each test, so this first
        // value serves just to construct it.
        _clock = std::make_shared<FixedClock>(QDateTime(MONDAY, QTime(7, 0), QTimeZone::utc()));
        set_clock(_clock);
    }
    void cleanupTestCase() { set_clock(nullptr); }

    // Every test (and every data row) gets files of its own.
    void init() {
        _folder = fs::path(_tmp.path().toStdString()) / ("case" + std::to_string(++_case));
        fs::create_directories(_folder);
        // The timeout is a global setting that the locking test shortens. A failing check leaves a
        // test early, before it can restore the value, so each case starts by setting it again.
        set_candle_busy_timeout(CANDLE_BUSY_TIMEOUT);
        // The default time lies inside the trading day but after the 09:45 mark and before the
        // 15:30 close. A stock candle first seen now is therefore partial, which
        // live_records_read_forgivingly relies on.
        at(MONDAY, QTime(11, 0));
    }

    // ---- live stock road ---------------------------------------------------------------------

    void live_day_builds_one_candle() {
        at(MONDAY, QTime(9, 40));
        refresh_one("HBL", 10, 100);
        at(MONDAY, QTime(12, 0));
        refresh_one("HBL", 12, 500);
        at(MONDAY, QTime(15, 35));
        refresh_one("HBL", 11, 400);

        const auto candles = daily_candles("HBL", 220, candles_db());
        QCOMPARE(candles.size(), std::size_t(1));
        // The open is the first price, 10, the close is the last, 11, and 12 and 10 are the
        // extremes. The volume stays at the largest figure seen: the last reading says 400, but
        // the 500 from noon is kept.
        const DailyCandle expected{"2026-03-02", 10,  12,          10,
                                   11,           500, SOURCE_LIVE, QUALITY_COMPLETE};
        QCOMPARE(candles.front(), expected);
        const Stamps seen = stamps("HBL", "2026-03-02");
        // The live road stamps exchange time with its offset. first_seen keeps the first reading's
        // time while last_seen moves with each refresh.
        QCOMPARE(seen.first_seen, std::string("2026-03-02T09:40:00+05:00"));
        QCOMPARE(seen.last_seen, std::string("2026-03-02T15:35:00+05:00"));
        // The live stock road reaches the intraday history through the snapshot, not from here.
        QVERIFY(history_closes("HBL").empty());
    }

    // Two limits decide the quality, and both count as reached at the exact second. A first
    // reading up to 09:45:00 captures the open, and one at or after the close, 15:30 or 16:30 on
    // Friday, ends the day. Captured and closed is complete, captured alone is open captured, and
    // a late first sight is partial even once the day is over.
    void live_quality_follows_first_sight_and_close_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<std::vector<QTime>>("times");
        QTest::addColumn<QString>("quality");
        QTest::newRow("open captured, closed")
            << MONDAY << std::vector<QTime>{QTime(9, 40), QTime(12, 0), QTime(15, 35)}
            << QUALITY_COMPLETE;
        QTest::newRow("first seen late")
            << MONDAY << std::vector<QTime>{QTime(10, 0), QTime(12, 0), QTime(15, 35)}
            << QUALITY_PARTIAL;
        QTest::newRow("both boundaries exact")
            << MONDAY << std::vector<QTime>{QTime(9, 45, 0), QTime(15, 30, 0)} << QUALITY_COMPLETE;
        QTest::newRow("a second after the open mark")
            << MONDAY << std::vector<QTime>{QTime(9, 45, 1), QTime(15, 40)} << QUALITY_PARTIAL;
        QTest::newRow("day not over yet")
            << MONDAY << std::vector<QTime>{QTime(9, 31), QTime(15, 29, 59)}
            << QUALITY_OPEN_CAPTURED;
        QTest::newRow("friday still trading at 16:00")
            << FRIDAY << std::vector<QTime>{QTime(9, 40), QTime(16, 0)} << QUALITY_OPEN_CAPTURED;
        QTest::newRow("friday closes at 16:30")
            << FRIDAY << std::vector<QTime>{QTime(9, 40), QTime(16, 30)} << QUALITY_COMPLETE;
    }
    // The price rises by one with each refresh, so an open of 20 at the end shows that later
    // readings did not overwrite the first.
    void live_quality_follows_first_sight_and_close() {
        QFETCH(QDate, day);
        QFETCH(std::vector<QTime>, times);
        QFETCH(QString, quality);
        double price = 20;
        for (const QTime& time : times) {
            at(day, time);
            refresh_one("FFC", price, 1000);
            price += 1;
        }
        const auto stored = candle("FFC", day.toString(Qt::ISODate).toStdString());
        QVERIFY(stored);
        QCOMPARE(QString::fromStdString(stored->quality), quality);
        QCOMPARE(stored->open, 20.0);
    }

    // The live roads only take samples while the exchange's day is on: Monday to Friday,
    // 09:30 to 18:00, Friday to 19:00.
    void live_roads_keep_to_the_trading_day_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("stored");
        // Both ends belong to the window: 09:30:00, 18:00:00 and Friday's 19:00:00 are stored,
        // while 09:29:59 and 19:00:01 are not. Rows one second apart pin down which way each
        // comparison goes.
        QTest::newRow("monday before the open") << MONDAY << QTime(9, 29, 59) << false;
        QTest::newRow("monday at the open") << MONDAY << QTime(9, 30, 0) << true;
        QTest::newRow("tuesday 09:29") << TUESDAY << QTime(9, 29) << false;
        QTest::newRow("monday 18:00 exactly") << MONDAY << QTime(18, 0, 0) << true;
        QTest::newRow("tuesday 18:01") << TUESDAY << QTime(18, 1) << false;
        QTest::newRow("monday small hours") << MONDAY << QTime(3, 0) << false;
        QTest::newRow("friday 18:30") << FRIDAY << QTime(18, 30) << true;
        QTest::newRow("friday 19:00 exactly") << FRIDAY << QTime(19, 0, 0) << true;
        QTest::newRow("friday 19:00:01") << FRIDAY << QTime(19, 0, 1) << false;
        QTest::newRow("saturday midday") << SATURDAY << QTime(11, 0) << false;
        QTest::newRow("sunday midday") << SUNDAY << QTime(11, 0) << false;
    }
    // The two live roads go through the same window check, so one expected flag covers both. The
    // stock road returns no result, so its effect is read from the file and from the candle.
    void live_roads_keep_to_the_trading_day() {
        QFETCH(QDate, day);
        QFETCH(QTime, time);
        QFETCH(bool, stored);
        at(day, time);

        refresh_one("HBL", 101.5, 1000);
        const bool index_stored = index_sample(index_reading(48250.75));
        QCOMPARE(index_stored, stored);
        // Outside the window neither road so much as creates the file.
        QCOMPARE(fs::exists(candles_db()), stored);
        if (!stored)
            return;
        const std::string date = day.toString(Qt::ISODate).toStdString();
        QVERIFY(candle("HBL", date));
        QVERIFY(candle(INDEX_SYMBOL, date));
    }

    // A refresh repeats the last session when every quote with an earlier candle shows that
    // candle's close and volume exactly.
    void previous_session_repeat_rule_data() {
        QTest::addColumn<std::vector<LiveQuote>>("quotes");
        QTest::addColumn<bool>("repeats");
        // These figures match the earlier candles set up in the test below. NEWCO has none there,
        // so on its own it cannot prove a repeat, but beside matching quotes it does not spoil one
        // either.
        const LiveQuote hbl{"HBL", 101.25, 5000};
        const LiveQuote ogdc{"OGDC", 0.43, 120};
        const LiveQuote listed_today{"NEWCO", 10.0, 50};
        QTest::newRow("every figure repeated") << std::vector<LiveQuote>{hbl, ogdc} << true;
        QTest::newRow("a new listing compares with nothing")
            << std::vector<LiveQuote>{hbl, listed_today, ogdc} << true;
        QTest::newRow("one price moved")
            << std::vector<LiveQuote>{hbl, {"OGDC", 0.44, 120}} << false;
        QTest::newRow("one volume grew")
            << std::vector<LiveQuote>{{"HBL", 101.25, 5001}, ogdc} << false;
        QTest::newRow("nothing to compare") << std::vector<LiveQuote>{listed_today} << false;
        QTest::newRow("no quotes") << std::vector<LiveQuote>{} << false;
    }

    void previous_session_repeat_rule() {
        QFETCH(std::vector<LiveQuote>, quotes);
        QFETCH(bool, repeats);
        // The two candles differ in date, source and quality on purpose. Each quote is compared
        // with its own symbol's earlier candle, and just the close and the volume matter.
        const std::map<std::string, DailyCandle> previous{
            {"HBL", {"2026-03-02", 100, 102, 99.5, 101.25, 5000, SOURCE_LIVE, QUALITY_COMPLETE}},
            {"OGDC",
             {"2026-02-27", 0.42, 0.43, 0.41, 0.43, 120, SOURCE_DOWNLOAD, QUALITY_IMPORTED}}};
        QCOMPARE(repeats_previous_session(quotes, previous), repeats);

        // An index reading has no volume, so the close alone decides. A quarter of a point is
        // already a new figure. Without an earlier candle nothing can be repeated, which lets the
        // very first index reading open a candle.
        const DailyCandle index{"2026-03-02",      48000,           48100, 47900, 48050.5, 0,
                                SOURCE_INDEX_LIVE, QUALITY_COMPLETE};
        QVERIFY(index_repeats_previous_session(48050.5, index));
        QVERIFY(!index_repeats_previous_session(48050.75, index));
        QVERIFY(!index_repeats_previous_session(48050.5, std::nullopt));
    }

    // A weekday the exchange does not trade: the market watch and the index still show
    // Monday's session all day, and neither road opens a candle for it.
    void a_day_without_trading_gets_no_live_candle() {
        at(MONDAY, QTime(10, 0));
        refresh({refresh_row("HBL", 100, 1000), refresh_row("OGDC", 20, 300)});
        QVERIFY(index_sample(index_reading(48000)));
        // Still inside Monday's window, which runs to 18:00. These figures become Monday's final
        // close and volume, the ones the following day is compared with.
        at(MONDAY, QTime(17, 55));
        const MarketFrame last_session{refresh_row("HBL", 101.25, 5000),
                                       refresh_row("OGDC", 20.5, 900),
                                       refresh_row("NEWCO", 10, 50)};
        // NEWCO is left out of Monday's refresh, so on Tuesday it has no earlier candle. It still
        // gets none then, because the refresh as a whole is judged a repeat.
        refresh({last_session[0], last_session[1]});
        QVERIFY(index_sample(index_reading(48050.5)));

        for (const QTime& time : {QTime(9, 30), QTime(12, 0), QTime(17, 0)}) {
            at(TUESDAY, time);
            refresh(last_session);
            QVERIFY(!index_sample(index_reading(48050.5)));
        }
        for (const char* symbol : {"HBL", "OGDC", "NEWCO", INDEX_SYMBOL})
            QVERIFY2(!candle(symbol, "2026-03-03"), symbol);
        QCOMPARE(history_closes(INDEX_SYMBOL).size(), std::size_t(1));  // Monday's only

        // Wednesday trades: the first moved figure opens the day, and a candle once open takes
        // every later reading, even one back at the previous close.
        at(TUESDAY.addDays(1), QTime(9, 35));
        // Only OGDC's volume has moved, from 900 to 950, and that is enough to open the day for
        // every symbol in the refresh.
        refresh({refresh_row("HBL", 101.25, 5000), refresh_row("OGDC", 20.5, 950)});
        QVERIFY(index_sample(index_reading(48060)));
        at(TUESDAY.addDays(1), QTime(9, 40));
        QVERIFY(index_sample(index_reading(48050.5)));
        // HBL still shows Monday's close and volume, yet gets a flat candle of its own because the
        // refresh counted as new. First seen at 09:35, it has its open captured.
        const DailyCandle hbl{"2026-03-04", 101.25, 101.25,      101.25,
                              101.25,       5000,   SOURCE_LIVE, QUALITY_OPEN_CAPTURED};
        QCOMPARE(*candle("HBL", "2026-03-04"), hbl);
        QCOMPARE(candle("OGDC", "2026-03-04")->volume, 950LL);
        // The second reading equals Monday's close of 48050.5. The repeat check no longer applies
        // once the day has a candle, so it becomes the close while 48060 stays the open.
        QCOMPARE(candle(INDEX_SYMBOL, "2026-03-04")->close, 48050.5);
        QCOMPARE(candle(INDEX_SYMBOL, "2026-03-04")->open, 48060.0);
    }

    // Symbols are trimmed and put in upper case, thousands commas are accepted in prices and
    // volumes, and a negative volume becomes 0. A record without a symbol, or with a price that is
    // zero, negative, null or not a number, is passed over without harming the others. Of the
    // eight records two are left.
    void live_records_read_forgivingly() {
        ordered_json lower_case_keys;
        lower_case_keys["symbol"] = "ffc";
        lower_case_keys["current"] = 99.5;
        lower_case_keys["volume"] = -5;
        ordered_json no_symbol;
        no_symbol["Current"] = 5;
        refresh({refresh_row(" hbl ", "1,234.50", "2,500"), lower_case_keys, no_symbol,
                 refresh_row("", 10, 1), refresh_row("PSO", "0", 1), refresh_row("OGDC", "n/a", 1),
                 refresh_row("MARI", -3, 1), refresh_row("LUCK", nullptr, 1)});

        const auto coverage =
            candle_coverage({"HBL", "FFC", "PSO", "OGDC", "MARI", "LUCK"}, candles_db());
        QCOMPARE(coverage.size(), std::size_t(2));
        const auto hbl = candle("HBL", "2026-03-02");
        QVERIFY(hbl);
        QCOMPARE(hbl->close, 1234.5);
        QCOMPARE(hbl->volume, 2500LL);
        const auto ffc = candle("FFC", "2026-03-02");
        QVERIFY(ffc);
        QCOMPARE(ffc->close, 99.5);
        QCOMPARE(ffc->volume, 0LL);
        QCOMPARE(ffc->quality, std::string(QUALITY_PARTIAL));
    }

    // Records are filtered before the database is opened, so a refresh with nothing usable must
    // not leave an empty file behind.
    void live_refresh_without_usable_records_leaves_no_file() {
        refresh({});
        refresh({refresh_row("", 10, 1), refresh_row("PSO", 0, 1)});
        QVERIFY(!fs::exists(candles_db()));
    }

    // ---- live index road ---------------------------------------------------------------------

    void index_readings_need_a_value_data() {
        // The reading travels as JSON text, which lets a row express an empty object or a bare
        // null as easily as a normal reading.
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<double>("close");
        QTest::newRow("number") << QByteArray(R"({"current": 48250.75})") << true << 48250.75;
        QTest::newRow("text with commas")
            << QByteArray(R"({"current": "48,250.75"})") << true << 48250.75;
        QTest::newRow("empty reading") << QByteArray("{}") << false << 0.0;
        QTest::newRow("null reading") << QByteArray("null") << false << 0.0;
        QTest::newRow("no number read") << QByteArray(R"({"current": null})") << false << 0.0;
        QTest::newRow("zero") << QByteArray(R"({"current": "0"})") << false << 0.0;
        QTest::newRow("negative") << QByteArray(R"({"current": -1})") << false << 0.0;
        QTest::newRow("words") << QByteArray(R"({"current": "offline"})") << false << 0.0;
    }
    // These readings hold no field but current, so the store must manage without the name, the
    // change and the rest. The candle's volume is 0 because an index reading has none to give.
    void index_readings_need_a_value() {
        QFETCH(QByteArray, reading);
        QFETCH(bool, stored);
        QFETCH(double, close);
        at(MONDAY, QTime(11, 0));
        QCOMPARE(index_sample(ordered_json::parse(reading.toStdString())), stored);
        QCOMPARE(fs::exists(candles_db()), stored);
        if (!stored)
            return;
        const auto kse = candle(INDEX_SYMBOL, "2026-03-02");
        QVERIFY(kse);
        QCOMPARE(kse->close, close);
        QCOMPARE(kse->volume, 0LL);
        QCOMPARE(kse->source, std::string(SOURCE_INDEX_LIVE));
    }

    // The first sample comes at 16:00, after Monday's 15:30 close, and the candle is complete at
    // once. A stock first seen that late would be partial; for the index, having a reading from
    // after the close is what counts here.
    void index_candle_after_the_close_and_its_close_handed_on() {
        at(MONDAY, QTime(16, 0));
        QVERIFY(index_sample(index_reading(48000)));
        auto kse = candle(INDEX_SYMBOL, "2026-03-02");
        QVERIFY(kse);
        const DailyCandle first{"2026-03-02",      48000,           48000, 48000, 48000, 0,
                                SOURCE_INDEX_LIVE, QUALITY_COMPLETE};
        QCOMPARE(*kse, first);

        at(MONDAY, QTime(16, 30));
        QVERIFY(index_sample(index_reading(47900.5)));
        kse = candle(INDEX_SYMBOL, "2026-03-02");
        // The lower second sample moves the low and the close to 47900.5, while the open and high
        // stay at 48000.
        const DailyCandle widened{"2026-03-02",      48000,           48000, 47900.5, 47900.5, 0,
                                  SOURCE_INDEX_LIVE, QUALITY_COMPLETE};
        QCOMPARE(*kse, widened);
        QCOMPARE(stamps(INDEX_SYMBOL, "2026-03-02").first_seen,
                 std::string("2026-03-02T16:00:00+05:00"));

        // Each sample replaces the day's close in the intraday history.
        const auto closes = history_closes(INDEX_SYMBOL);
        QCOMPARE(closes.size(), std::size_t(1));
        QCOMPARE(closes.front().snapshot_time, std::string("2026-03-02 23:59:59"));
        QCOMPARE(closes.front().close, 47900.5);
        QCOMPARE(closes.front().volume, 0LL);
    }

    // Friday's session closes at 16:30, so the reading one second earlier leaves the candle
    // partial. The one at 16:30:00 completes it, although the first sample came only at 10:00.
    void index_candle_completes_at_the_session_close() {
        at(FRIDAY, QTime(10, 0));
        QVERIFY(index_sample(index_reading(100)));
        at(FRIDAY, QTime(16, 29, 59));
        QVERIFY(index_sample(index_reading(104)));
        QCOMPARE(candle(INDEX_SYMBOL, "2026-03-06")->quality, std::string(QUALITY_PARTIAL));
        at(FRIDAY, QTime(16, 30));
        QVERIFY(index_sample(index_reading(103)));
        const DailyCandle expected{"2026-03-06",    100, 104, 100, 103, 0, SOURCE_INDEX_LIVE,
                                   QUALITY_COMPLETE};
        QCOMPARE(*candle(INDEX_SYMBOL, "2026-03-06"), expected);
    }

    // A live sample on top of a downloaded candle may stretch the range and move the close: 112
    // lifts the high from 110 and becomes the close. The open of 100, the low of 95, the volume of
    // 9000 and the imported source and quality stay. The import names the symbol as text, and it
    // must land on the same candle as INDEX_SYMBOL.
    void index_samples_leave_open_volume_and_source_of_an_imported_candle() {
        QCOMPARE(import_rows({ohlcv("KSE100", "2026-03-02", 100, 110, 95, 105, 9000)}),
                 (ImportCounts{1, 0}));
        at(MONDAY, QTime(12, 0));
        QVERIFY(index_sample(index_reading(112)));
        const DailyCandle expected{"2026-03-02",    100, 112, 95, 112, 9000, SOURCE_DOWNLOAD,
                                   QUALITY_IMPORTED};
        QCOMPARE(*candle(INDEX_SYMBOL, "2026-03-02"), expected);
    }

    // ---- OHLCV import ------------------------------------------------------------------------

    void ohlcv_records_checked_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("date");
        QTest::addColumn<qlonglong>("volume");
        // Records go into the table as dumped JSON text, so no extra column type has to be
        // registered. The defaults for date and volume serve the rejected rows, where the test
        // returns before it looks at them.
        auto row = [](const char* name, ordered_json record, bool imported, const char* date = "",
                      qlonglong volume = 0) {
            QTest::newRow(name) << QByteArray::fromStdString(record.dump()) << imported << date
                                << volume;
        };
        row("plain", ohlcv("hbl ", "2026-03-02", 100, 105, 99, 101.5, 1200), true, "2026-03-02",
            1200);
        row("texts with separators",
            ohlcv("HBL", "2026-03-02", "1,000.5", "1,050", "990", "1,010", "12,345"), true,
            "2026-03-02", 12345);
        row("fractional volume truncated", ohlcv("HBL", "2026-03-02", 10, 10, 10, 10, "99.9"), true,
            "2026-03-02", 99);
        row("negative volume", ohlcv("HBL", "2026-03-02", 10, 11, 9, 10, -5), true, "2026-03-02",
            0);
        row("missing volume", ohlcv("HBL", "2026-03-02", 10, 11, 9, 10, nullptr), true,
            "2026-03-02", 0);
        row("compact date", ohlcv("HBL", "20260302", 10, 11, 9, 10, 1), true, "2026-03-02", 1);
        row("compact date as number", ohlcv("HBL", 20260302, 10, 11, 9, 10, 1), true, "2026-03-02",
            1);
        row("date with time", ohlcv("HBL", "2026-03-02T00:00:00", 10, 11, 9, 10, 1), true,
            "2026-03-02", 1);
        // The price checks need the range to hold both the open and the close. Here the high of 9
        // is under the close of 10; the next two rows break the rule with the open, once from
        // above and once from below.
        row("high below close", ohlcv("HBL", "2026-03-02", 9, 9, 8, 10, 1), false);
        row("high below open", ohlcv("HBL", "2026-03-02", 10, 9.5, 9, 9.5, 1), false);
        row("low above open", ohlcv("HBL", "2026-03-02", 10, 12, 10.5, 11, 1), false);
        // Dates are accepted as year-month-day with leading zeros, as eight digits, or with a time
        // after them. Other notations are skipped rather than guessed, since 02/03/2026 could mean
        // either of two days, and a well-formed date such as 30 February must also exist.
        row("no leading zeros", ohlcv("HBL", "2026-3-2", 10, 11, 9, 10, 1), false);
        row("day first", ohlcv("HBL", "02/03/2026", 10, 11, 9, 10, 1), false);
        row("month name", ohlcv("HBL", "Mar 02, 2026", 10, 11, 9, 10, 1), false);
        row("no such day", ohlcv("HBL", "2026-02-30", 10, 11, 9, 10, 1), false);
        row("zero open", ohlcv("HBL", "2026-03-02", 0, 11, 9, 10, 1), false);
        row("unreadable close", ohlcv("HBL", "2026-03-02", 10, 11, 9, "n/a", 1), false);
        row("blank symbol", ohlcv("  ", "2026-03-02", 10, 11, 9, 10, 1), false);
    }
    // Each row imports a single record, so exactly one of the two counts is 1. A skipped record
    // must show neither as a candle nor as a close in the history.
    void ohlcv_records_checked() {
        QFETCH(QByteArray, record);
        QFETCH(bool, imported);
        QFETCH(QString, date);
        QFETCH(qlonglong, volume);
        const ImportCounts counts = import_rows({ordered_json::parse(record.toStdString())});
        QCOMPARE(counts, (ImportCounts{imported ? 1 : 0, imported ? 0 : 1}));
        const auto candles = daily_candles("HBL", 10, candles_db());
        QCOMPARE(candles.size(), std::size_t(imported ? 1 : 0));
        QCOMPARE(history_closes("HBL").size(), std::size_t(imported ? 1 : 0));
        if (!imported)
            return;
        QCOMPARE(QString::fromStdString(candles.front().trade_date), date);
        QCOMPARE(candles.front().volume, volume);
        QCOMPARE(candles.front().source, std::string(SOURCE_DOWNLOAD));
        QCOMPARE(candles.front().quality, std::string(QUALITY_IMPORTED));
        // Imports carry the computer's local time without an offset.
        const Stamps seen = stamps("HBL", date.toStdString());
        QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)")
                    .match(QString::fromStdString(seen.first_seen))
                    .hasMatch());
    }

    void ohlcv_import_hands_every_written_close_on() {
        const ImportCounts counts = import_rows({
            ohlcv("HBL", "2026-03-02", 100, 105, 99, 101, 1000),
            ohlcv("HBL", "2026-03-03", 101, 106, 100, 104, 2000),
            ohlcv("HBL", "2026-03-03", 101, 108, 100, 107, 2500),  // the later one wins
            ohlcv("FFC", "2026-03-02", 50, 51, 49, 50.5, 300),
            ohlcv("FFC", "bad", 50, 51, 49, 50.5, 300),
        });
        // The count is of records written, not of candles: both HBL lines for 3 March are
        // included, so four imported records leave three candles. The line with the bad date is
        // the one skipped.
        QCOMPARE(counts, (ImportCounts{4, 1}));
        QCOMPARE(daily_candles("HBL", 10, candles_db()).back().close, 107.0);

        const auto hbl = history_closes("HBL");
        // The doubled day appears once, with the close of 107 and volume of 2500 from the later
        // line, so the history agrees with the candle table.
        QCOMPARE(hbl.size(), std::size_t(2));
        QCOMPARE(hbl[0].snapshot_time, std::string("2026-03-02 23:59:59"));
        QCOMPARE(hbl[0].close, 101.0);
        QCOMPARE(hbl[1].close, 107.0);
        QCOMPARE(hbl[1].volume, 2500LL);
        QCOMPARE(history_closes("FFC").size(), std::size_t(1));
    }

    // ---- which road wins ---------------------------------------------------------------------

    void download_replaces_a_live_candle_and_live_refreshes_widen_it() {
        at(MONDAY, QTime(9, 40));
        refresh_one("HBL", 10, 100);
        at(MONDAY, QTime(15, 35));
        refresh_one("HBL", 11, 400);
        QCOMPARE(candle("HBL", "2026-03-02")->quality, std::string(QUALITY_COMPLETE));

        // The download replaces the whole live candle, not just its range: the open goes from 10
        // to 9.5 and the complete quality gives way to imported. first_seen survives, since the
        // row keeps the time of its first sighting.
        QCOMPARE(import_rows({ohlcv("HBL", "2026-03-02", 9.5, 12.5, 9, 11.5, 900)}),
                 (ImportCounts{1, 0}));
        const DailyCandle imported{"2026-03-02",    9.5, 12.5, 9, 11.5, 900, SOURCE_DOWNLOAD,
                                   QUALITY_IMPORTED};
        QCOMPARE(*candle("HBL", "2026-03-02"), imported);
        QCOMPARE(stamps("HBL", "2026-03-02").first_seen, std::string("2026-03-02T09:40:00+05:00"));

        at(MONDAY, QTime(15, 50));
        refresh_one("HBL", 13, 950);
        // After the download a live refresh can still widen the candle. 13 becomes high and close
        // and the volume grows from 900 to 950, but the open, source and quality remain those of
        // the download.
        const DailyCandle widened{"2026-03-02",    9.5, 13, 9, 13, 950, SOURCE_DOWNLOAD,
                                  QUALITY_IMPORTED};
        QCOMPARE(*candle("HBL", "2026-03-02"), widened);
        QCOMPARE(stamps("HBL", "2026-03-02").last_seen, std::string("2026-03-02T15:50:00+05:00"));
    }

    void index_series_against_the_other_roads_data() {
        QTest::addColumn<QString>("before");  // how the day's candle came about
        QTest::addColumn<double>("bar_open");
        QTest::addColumn<double>("bar_close");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("quality");
        // Live samples of the day: 100, 110, 95, then 105 after the close for "complete".
        QTest::newRow("complete live keeps its range")
            << "complete" << 98.0 << 104.0 << 110.0 << 95.0 << SOURCE_INDEX_LIVE
            << QUALITY_COMPLETE;
        QTest::newRow("complete live widened to the bar")
            << "complete" << 90.0 << 112.0 << 112.0 << 90.0 << SOURCE_INDEX_LIVE
            << QUALITY_COMPLETE;
        QTest::newRow("partial live replaced")
            << "partial" << 98.0 << 104.0 << 104.0 << 98.0 << SOURCE_INDEX_TIMESERIES
            << QUALITY_OPEN_CLOSE_HISTORY;
        // A falling bar: the high of 104 comes from its open and the low of 98 from its close. The
        // imported range of 80 to 120 is dropped, not merged.
        QTest::newRow("imported replaced") << "imported" << 104.0 << 98.0 << 104.0 << 98.0
                                           << SOURCE_INDEX_TIMESERIES << QUALITY_OPEN_CLOSE_HISTORY;
        QTest::newRow("new day") << "none" << 98.0 << 104.0 << 104.0 << 98.0
                                 << SOURCE_INDEX_TIMESERIES << QUALITY_OPEN_CLOSE_HISTORY;
    }
    // A bar knows just its open and close, so it must not destroy a range that was watched to the
    // end of the day. Over a complete live candle it sets the open, close and volume and can only
    // widen the range; over anything else it replaces the candle.
    void index_series_against_the_other_roads() {
        QFETCH(QString, before);
        QFETCH(double, bar_open);
        QFETCH(double, bar_close);
        QFETCH(double, high);
        QFETCH(double, low);
        QFETCH(QString, source);
        QFETCH(QString, quality);
        if (before == "complete" || before == "partial") {
            const std::pair<QTime, double> samples[] = {
                {QTime(10, 0), 100}, {QTime(12, 0), 110}, {QTime(13, 0), 95}};
            for (const auto& [time, value] : samples) {
                at(MONDAY, time);
                QVERIFY(index_sample(index_reading(value)));
            }
            if (before == "complete") {
                // 16:00 is past the 15:30 close, and this sample alone separates the complete case
                // from the partial one.
                at(MONDAY, QTime(16, 0));
                QVERIFY(index_sample(index_reading(105)));
            }
        } else if (before == "imported") {
            import_rows({ohlcv("KSE100", "2026-03-02", 100, 120, 80, 101, 7)});
        }

        QCOMPARE(import_series({series_bar("2026-03-02", bar_open, bar_close, 5000)}),
                 (ImportCounts{1, 0}));
        const DailyCandle expected{
            "2026-03-02",         bar_open, high, low, bar_close, 5000, source.toStdString(),
            quality.toStdString()};
        QCOMPARE(*candle(INDEX_SYMBOL, "2026-03-02"), expected);
        // The live samples had already handed on a close for this day. The bar's close and its
        // volume of 5000 must have taken their place.
        QCOMPARE(history_closes(INDEX_SYMBOL).back().close, bar_close);
        QCOMPARE(history_closes(INDEX_SYMBOL).back().volume, 5000LL);
    }

    void index_series_skips_unreadable_bars() {
        const ImportCounts counts = import_series({
            series_bar("2026-03-02", "1,000.5", 1010, -3),
            series_bar("20260303", 1010, 1005, "2,000"),
            series_bar("2026-3-4", 1000, 1000, 1),
            series_bar("2026-03-05", 0, 1000, 1),
            series_bar("2026-03-06", 1000, "n/a", 1),
            ordered_json::array(),
        });
        // The first two bars are good despite the comma, the negative volume and the compact date.
        // The other four fail on a date without leading zeros, a zero open, an unreadable close
        // and an element that is not an object at all. Each is counted, and none stops the import.
        QCOMPARE(counts, (ImportCounts{2, 4}));
        const auto candles = daily_candles(INDEX_SYMBOL, 10, candles_db());
        QCOMPARE(candles.size(), std::size_t(2));
        QCOMPARE(candles[0], (DailyCandle{"2026-03-02", 1000.5, 1010, 1000.5, 1010, 0,
                                          SOURCE_INDEX_TIMESERIES, QUALITY_OPEN_CLOSE_HISTORY}));
        QCOMPARE(candles[1].trade_date, std::string("2026-03-03"));
        QCOMPARE(candles[1].volume, 2000LL);
        QCOMPARE(history_closes(INDEX_SYMBOL).size(), std::size_t(2));
    }

    // ---- reading -----------------------------------------------------------------------------

    void daily_candles_clamps_its_limit_data() {
        // Limits are forced into the range 10 to 500, so a negative one gives 10 candles rather
        // than none or all of them.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("below the floor") << 3 << 10;
        QTest::newRow("negative") << -1 << 10;
        QTest::newRow("default") << 220 << 220;
        QTest::newRow("above the ceiling") << 1000 << 500;
    }
    void daily_candles_clamps_its_limit() {
        QFETCH(int, limit);
        QFETCH(int, expected);
        std::vector<ordered_json> records;
        const QDate first(2024, 1, 1);
        // 600 days are more than the ceiling of 500, so the cut at the top can be seen. Prices
        // rise with i in a way that keeps each bar valid: the low is 99 + i, the open 100 + i and
        // the high 101 + i.
        for (int i = 0; i < 600; ++i) {
            const std::string date = first.addDays(i).toString(Qt::ISODate).toStdString();
            records.push_back(ohlcv("HBL", date, 100 + i, 101 + i, 99 + i, 100.5 + i, i));
        }
        QCOMPARE(import_rows(records), (ImportCounts{600, 0}));

        const auto candles = daily_candles(" hbl", limit, candles_db());
        QCOMPARE(int(candles.size()), expected);
        // The newest ones, oldest first.
        QCOMPARE(candles.back().trade_date, first.addDays(599).toString(Qt::ISODate).toStdString());
        QCOMPARE(candles.front().trade_date,
                 first.addDays(600 - expected).toString(Qt::ISODate).toStdString());
        for (std::size_t i = 1; i < candles.size(); ++i) {
            // Comparing the dates as text is enough, because the ISO form sorts in calendar order.
            QVERIFY(candles[i - 1].trade_date < candles[i].trade_date);
        }
    }

    // No import has run, so there is no database file. Reading must answer with nothing instead of
    // failing, and the same goes for blank symbols and an empty list.
    void unknown_symbols_read_as_nothing() {
        QVERIFY(daily_candles("HBL", 220, candles_db()).empty());
        QVERIFY(daily_candles("  ", 220, candles_db()).empty());
        QVERIFY(candle_coverage({}, candles_db()).empty());
        QVERIFY(candle_coverage({"", " "}, candles_db()).empty());
    }

    void coverage_answers_a_thousand_symbols() {
        std::vector<ordered_json> records;
        std::vector<std::string> asked;
        for (int i = 0; i < 1000; ++i) {
            const std::string symbol = "S" + std::to_string(1000 + i);
            records.push_back(ohlcv(symbol, "2026-03-02", 10, 11, 9, 10, 1));
            // Every third symbol gets a second day. That makes the expected answer computable from
            // its number: S1399 has i = 399, which divides by 3, so it has two candles up to 3
            // March, while S1400 has one.
            if (i % 3 == 0)
                records.push_back(ohlcv(symbol, "2026-03-03", 10, 11, 9, 10, 1));
            // Every other name is asked for in lower case with a leading space. The answers must
            // still be keyed by the clean upper-case symbol.
            asked.push_back(i % 2 ? symbol
                                  : " " + QString::fromStdString(symbol).toLower().toStdString());
        }
        QCOMPARE(import_rows(records).imported, int(records.size()));
        asked.push_back("S1000");    // duplicate
        asked.push_back("UNKNOWN");  // no candles
        asked.push_back("");

        const auto coverage = candle_coverage(asked, candles_db());
        // 1,003 names are asked for and 1,000 come back: the repeated S1000 does not count twice,
        // and the unknown and the empty name have no entry.
        QCOMPARE(coverage.size(), std::size_t(1000));
        QVERIFY(!coverage.count("UNKNOWN"));
        // Symbols in each of the three groups of 400.
        QCOMPARE(coverage.at("S1000"), (CandleCoverage{"2026-03-03", 2}));
        QCOMPARE(coverage.at("S1001"), (CandleCoverage{"2026-03-02", 1}));
        QCOMPARE(coverage.at("S1399"), (CandleCoverage{"2026-03-03", 2}));
        QCOMPARE(coverage.at("S1400"), (CandleCoverage{"2026-03-02", 1}));
        QCOMPARE(coverage.at("S1999"), (CandleCoverage{"2026-03-03", 2}));
    }

    // ---- CSV import --------------------------------------------------------------------------

    void csv_headers_matched_data() {
        // Headers are matched after trimming and without regard to case, several names stand for
        // the same field, and unknown columns are ignored. Volume may be missing and then reads as
        // 0. The last two rows swap Close and Price, showing that the position in the file decides
        // between them and not the name.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("close");
        QTest::addColumn<qlonglong>("volume");
        QTest::newRow("other names, no volume")
            << QByteArray(
                   "Ticker,Trade Date,Opening,High,Low,Price\nhbl,2026-03-02,100,105,99,101\n")
            << 101.0 << 0LL;
        QTest::newRow("padded upper case") << QByteArray(
                                                  " SCRIP , DATE ,OPEN,HIGH,LOW, CLOSING "
                                                  ",VOL\r\nHBL,2026-03-02,100,105,99,102,7\r\n")
                                           << 102.0 << 7LL;
        QTest::newRow("tradedate and extra columns")
            << QByteArray(
                   "Name,Symbol,TradeDate,Open,High,Low,Close,Turnover,Volume\n"
                   "Habib,HBL,2026-03-02,100,105,99,103,1e9,8\n")
            << 103.0 << 8LL;
        QTest::newRow("leftmost close wins") << QByteArray(
                                                    "Symbol,Date,Open,High,Low,Close,Price,"
                                                    "Volume\nHBL,2026-03-02,100,105,99,104,1,9\n")
                                             << 104.0 << 9LL;
        QTest::newRow("leftmost of price and close wins")
            << QByteArray(
                   "Symbol,Date,Open,High,Low,Price,Close\nHBL,2026-03-02,100,105,99,100.5,1\n")
            << 100.5 << 0LL;
    }
    void csv_headers_matched() {
        QFETCH(QByteArray, text);
        QFETCH(double, close);
        QFETCH(qlonglong, volume);
        QCOMPARE(import_csv_text(text.toStdString()), (ImportCounts{1, 0}));
        const auto hbl = candle("HBL", "2026-03-02");
        QVERIFY(hbl);
        QCOMPARE(hbl->close, close);
        QCOMPARE(hbl->volume, volume);
        QCOMPARE(history_closes("HBL").size(), std::size_t(1));
    }

    void csv_from_the_downloader_imports_unchanged() {
        // The downloader's file: byte-order mark, CRLF, shortest prices with a decimal point.
        const fs::path file = _folder / "PSX_DAILY_OHLCV.csv";
        write_csv_file(file, {{"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"},
                              {"FFC", "2026-03-02", "99.0", "101.5", "98.25", "100.0", "120000"},
                              {"FFC", "2026-03-03", "100.0", "102.0", "99.5", "101.75", "98000"},
                              {"HBL", "2026-03-02", "150.5", "152.0", "149.0", "151.0", "5000"}});
        // Makes sure the file really starts with the mark. Without it the import below would not
        // show that the mark is kept out of the first column's name, where it would hide the
        // Symbol column.
        QVERIFY(read_file_bytes_starts_with_bom(file));
        QCOMPARE(import_ohlcv_csv(file, candles_db(), history_db()), (ImportCounts{3, 0}));
        QCOMPARE(*candle("FFC", "2026-03-02"),
                 (DailyCandle{"2026-03-02", 99, 101.5, 98.25, 100, 120000, SOURCE_DOWNLOAD,
                              QUALITY_IMPORTED}));
        QCOMPARE(candle_coverage({"FFC", "HBL"}, candles_db()).at("FFC"),
                 (CandleCoverage{"2026-03-03", 2}));
        QCOMPARE(history_closes("FFC").size(), std::size_t(2));
        QCOMPARE(history_closes("HBL").front().close, 151.0);
    }

    void csv_bad_lines_counted_as_skipped() {
        const std::string text =
            "Symbol,Date,Open,High,Low,Close,Volume\r\n"
            "HBL,2026-03-02,100,105,99,101,1000\r\n"
            "\r\n"                                          // blank: not a record
            "HBL,02/03/2026,100,105,99,101,1000\r\n"        // day/month/year
            "HBL,\"Mar 03, 2026\",100,105,99,101,1000\r\n"  // month name
            "HBL,2026-03-04,100,105,99\r\n"                 // close missing
            "HBL,2026-03-05,100,99,98,101,1000\r\n"         // high below close
            "HBL,2026-03-06 00:00:00,\"1,000.5\",\"1,050\",990,\"1,010\",\"1,234\"\r\n"
            "HBL,2026-03-09,10%,11%,9%,10.5%,5\r\n"
            ",2026-03-10,100,105,99,101,1\r\n";  // no symbol
        // The three good lines are those of 2, 6 and 9 March. Five are skipped: two date
        // notations, the missing close, the high below the close and the empty symbol. The blank
        // line is in neither count.
        QCOMPARE(import_csv_text(text), (ImportCounts{3, 5}));
        // Quoted fields keep their commas, so "1,000.5" is one price and not two columns, and the
        // time after the date is dropped.
        QCOMPARE(*candle("HBL", "2026-03-06"),
                 (DailyCandle{"2026-03-06", 1000.5, 1050, 990, 1010, 1234, SOURCE_DOWNLOAD,
                              QUALITY_IMPORTED}));
        // A percent sign after a number is ignored: 10.5% is read as 10.5, not as 0.105.
        QCOMPARE(candle("HBL", "2026-03-09")->close, 10.5);
        QCOMPARE(history_closes("HBL").size(), std::size_t(3));
    }

    void csv_without_required_columns_writes_nothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no close") << QByteArray(
            "Symbol,Date,Open,High,Low\nHBL,2026-03-02,1,1,1\n");
        // A name that merely contains Close is not taken as the close column.
        QTest::newRow("unknown close name")
            << QByteArray("Symbol,Date,Open,High,Low,Adj Close\nHBL,2026-03-02,1,1,1,1\n");
        QTest::newRow("no symbol") << QByteArray("Name,Date,Open,High,Low,Close\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("only the byte-order mark") << QByteArray("\xEF\xBB\xBF");
    }
    // A missing column is an error for the whole file and not a matter of skipped lines. It must
    // be noticed before either database is opened, so neither file may exist afterwards. The
    // caller gets a fixed message, which is compared in full.
    void csv_without_required_columns_writes_nothing() {
        QFETCH(QByteArray, text);
        try {
            import_csv_text(text.toStdString());
            QFAIL("the import must fail");
        } catch (const std::runtime_error& e) {
            QCOMPARE(std::string(e.what()), std::string(CSV_COLUMNS_MESSAGE));
        }
        QVERIFY(!fs::exists(candles_db()));
        QVERIFY(!fs::exists(history_db()));
    }

    // A file of 4,500 good lines and two bad ones: the callback sees the whole file counted
    // from the start, steps of IMPORT_PROGRESS_STEP written candles, and the end.
    void csv_progress_and_stop_data() {
        QTest::addColumn<int>("stop_at_call");  // 0: never stop
        QTest::addColumn<int>("imported");
        QTest::newRow("runs to the end") << 0 << 4500;
        QTest::newRow("stopped before the first write") << 1 << 0;
        QTest::newRow("stopped halfway") << 3 << 0;
        QTest::newRow("a stop at the end changes nothing") << 4 << 4500;
    }
    void csv_progress_and_stop() {
        QFETCH(int, stop_at_call);
        QFETCH(int, imported);
        std::string text = "Symbol,Date,Open,High,Low,Close,Volume\n";
        text += "HBL,not a date,1,1,1,1,1\n";
        // 4,500 days from 2010 end in 2022, so each good line has a date of its own and none meets
        // the bad line of 2026.
        const QDate first(2010, 1, 1);
        for (int i = 0; i < 4500; ++i) {
            text += "HBL," + first.addDays(i).toString(Qt::ISODate).toStdString() +
                    ",10,11,9,10.5,100\n";
        }
        text += "HBL,2026-03-02,10,9,9,10,1\n";  // high below the open
        const fs::path file = _folder / "progress.csv";
        write_file_bytes(file, text);

        std::vector<std::pair<std::size_t, std::size_t>> calls;
        // Returning false asks the import to stop. The number of calls is at least 1 when it is
        // compared, so a stop_at_call of 0 never matches and the import runs through.
        const auto progress = [&](std::size_t done, std::size_t total) {
            calls.emplace_back(done, total);
            return static_cast<int>(calls.size()) != stop_at_call;
        };
        const ImportCounts counts = import_ohlcv_csv(file, candles_db(), history_db(), progress);
        // The two bad lines are reported even when the import was stopped, while the imported
        // count falls to 0.
        QCOMPARE(counts, (ImportCounts{imported, 2}));

        using Call = std::pair<std::size_t, std::size_t>;
        // The total is 4,500 good lines plus 2 bad ones. Both bad lines are counted in the first
        // call although one of them ends the file, so all lines are checked before the first
        // write. After that come 2 + 2000, 2 + 4000 and the full 4502.
        const std::vector<Call> every{{2, 4502}, {2002, 4502}, {4002, 4502}, {4502, 4502}};
        // A stop must also end the calls: stopping at the third leaves three entries, with no
        // closing report after it.
        const std::size_t expected_calls =
            stop_at_call == 0 ? every.size() : std::size_t(stop_at_call);
        QCOMPARE(calls, std::vector<Call>(every.begin(), every.begin() + expected_calls));
        // A stop rolls the whole import back: no candle, and nothing handed to the history.
        QCOMPARE(daily_candles("HBL", 500, candles_db()).size(),
                 std::size_t(imported == 0 ? 0 : 500));
        QCOMPARE(history_closes("HBL").size(), std::size_t(imported));
    }

    // With no good line the start and the end fall together at 1 of 1, and the callback hears that
    // once, not twice.
    void csv_progress_for_a_file_without_good_lines() {
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        const fs::path file = _folder / "bad.csv";
        write_file_bytes(file, "Symbol,Date,Open,High,Low,Close\nHBL,x,1,1,1,1\n");
        const auto counts = import_ohlcv_csv(file, candles_db(), history_db(),
                                             [&](std::size_t done, std::size_t total) {
                                                 calls.emplace_back(done, total);
                                                 return true;
                                             });
        QCOMPARE(counts, (ImportCounts{0, 1}));
        QCOMPARE(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    }

    // A file that cannot be opened and one that is not valid UTF-8 both raise an error. The single
    // byte E9 followed by a comma is no complete UTF-8 character. The text is decoded before the
    // database is touched, so no candle file appears.
    void csv_file_errors_raised() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, import_ohlcv_csv(_folder / "missing.csv",
                                                                      candles_db(), history_db()));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            import_csv_text("Symbol,Date,Open,High,Low,Close\nCAF\xE9,2026-03-02,1,1,1,1\n"));
        QVERIFY(!fs::exists(candles_db()));
    }

    // ---- database failures -------------------------------------------------------------------

    void locked_database_fails_and_keeps_nothing() {
        // Creates the database and one candle first, so that there is a file to lock and something
        // to find unchanged at the end.
        import_rows({ohlcv("HBL", "2026-03-02", 100, 105, 99, 101, 1)});
        // Each blocked call waits for this long before it gives up. The short value keeps the test
        // quick.
        set_candle_busy_timeout(150ms);
        {
            // A second connection plays the other writer. The block closes it before the final
            // reads, so no lock of its own can affect them.
            SQLite::Database holder(candles_db(), SQLite::OPEN_READWRITE);
            // A writer that has begun but not committed still lets readers in.
            holder.exec("BEGIN IMMEDIATE");
            QCOMPARE(daily_candles("HBL", 10, candles_db()).size(), std::size_t(1));
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                     import_rows({ohlcv("HBL", "2026-03-03", 1, 1, 1, 1, 1)}));
            // The time must lie inside the trading day. Outside it the live roads return before
            // they reach the database, and the expected exceptions would not come.
            at(MONDAY, QTime(11, 0));
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, refresh_one("FFC", 10, 1));
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, index_sample(index_reading(100)));
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                     import_series({series_bar("2026-03-02", 1, 1, 1)}));
            holder.exec("ROLLBACK");
            // A committing writer shuts readers out too; they fail once the wait is over.
            holder.exec("BEGIN EXCLUSIVE");
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, daily_candles("HBL", 10, candles_db()));
            QVERIFY_THROWS_EXCEPTION(SQLite::Exception, candle_coverage({"HBL"}, candles_db()));
            holder.exec("ROLLBACK");
        }
        set_candle_busy_timeout(CANDLE_BUSY_TIMEOUT);
        const auto coverage = candle_coverage({"HBL", "FFC", "KSE100"}, candles_db());
        QCOMPARE(coverage.size(), std::size_t(1));
        // The candle from before the lock is the only one: the failed import of 3 March left no
        // second day, and FFC and KSE100 have no entry.
        QCOMPARE(coverage.at("HBL"), (CandleCoverage{"2026-03-02", 1}));
        // Failed imports hand nothing to the intraday history.
        QCOMPARE(history_closes("HBL").size(), std::size_t(1));
        QVERIFY(history_closes("KSE100").empty());
    }

    void file_that_is_not_a_database_is_left_alone() {
        // Nothing has been imported in this case, so the data folder does not exist yet and the
        // test has to make it before it can put a file there.
        fs::create_directories(candles_db().parent_path());
        // A SQLite file begins with a fixed header text, and a block of the letter x cannot pass
        // for one. SQLite notices this when the file is first read.
        const std::string junk(4096, 'x');
        write_file_bytes(candles_db(), junk);
        at(MONDAY, QTime(11, 0));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, refresh_one("HBL", 10, 1));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, index_sample(index_reading(100)));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                 import_rows({ohlcv("HBL", "2026-03-02", 1, 1, 1, 1, 1)}));
        QVERIFY_THROWS_EXCEPTION(
            SQLite::Exception,
            import_csv_text("Symbol,Date,Open,High,Low,Close\nHBL,2026-03-02,1,1,1,1\n"));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, daily_candles("HBL", 10, candles_db()));
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, candle_coverage({"HBL"}, candles_db()));
        // The file is read back in binary mode and compared whole, since a failed open must
        // neither repair, empty nor replace what the user has there.
        std::ifstream in(candles_db(), std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        QCOMPARE(after, junk);
        // The history is written after the candles, so a failure in the candle file must leave the
        // second database uncreated.
        QVERIFY(!fs::exists(history_db()));
    }

private:
    // Compares the first three bytes with the mark. The buffer starts out as zero bytes, so a file
    // shorter than three bytes leaves some of them in place and does not match.
    static bool read_file_bytes_starts_with_bom(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string head(3, '\0');
        in.read(head.data(), 3);
        return head == UTF8_BOM;
    }
};

// Runs the class with a core application, without any window system. The include that follows
// brings in the code moc generates, which is needed because a class with Q_OBJECT is defined here
// in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestDailyCandleStore)
#include "test_daily_candle_store.moc"
