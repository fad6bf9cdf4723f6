// The scanner and the daily chart read a saved 52-week high the same way: one range in the file
// gives both the same high, whatever form the number was stored in.

#include "analysis/daily_analysis.h"
#include "analysis/market_enrichment.h"
#include "core/record_keys.h"
#include "storage/daily_candle_store.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Writes one range file with the high in three JSON forms and runs two independent readers over
// it, enrich_market_frame for a scanner row and analyze_symbol for daily candles. Both must come
// back with 1250.5 and with distances that follow from it, so a form only one of them can parse
// fails the test. Qt Test runs the second slot once per row of the _data slot, with a new
// temporary directory for each row.
class TestSavedHighReaders : public QObject {
    Q_OBJECT

private slots:
    void scanner_and_daily_chart_agree_data() {
        // The quotes are part of the bytes, which is what makes text and number different values
        // once they are in the file.
        QTest::addColumn<QByteArray>("stored_high");  // the JSON value under "week_high"
        QTest::newRow("text with a thousands separator") << QByteArray("\"1,250.50\"");
        QTest::newRow("number") << QByteArray("1250.5");
        QTest::newRow("plain text") << QByteArray("\"1250.50\"");
    }

    void scanner_and_daily_chart_agree() {
        QFETCH(QByteArray, stored_high);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path root = dir.path().toStdString();
        const fs::path week52 = root / "data" / "52week_highs.json";
        const fs::path candles_db = root / "data" / "market_history.db";
        const fs::path history_db = root / "database" / "psx_history.db";
        // The fragment is pasted in without further quoting, so each data row has to be a complete
        // JSON value.
        write_file_bytes(week52, R"({"OGDC": {"symbol": "OGDC", "week_low": 900.0, "week_high": )" +
                                     stored_high.toStdString() +
                                     R"(, "updated_at": "2026-03-02T10:00:00", "status": "OK"}})");

        // The scanner: at the high it is a breakout, 2.44 % below it is near.
        const auto enriched_at = [&](const char* current) {
            // Current is text with a separator, so the row's own number has to be parsed as well
            // before the two can be compared.
            const MarketRow raw = {{fields::SYMBOL, "OGDC"},
                                   {fields::CURRENT, current},
                                   {fields::CHANGE_PCT, "0.00"},
                                   {fields::VOLUME, "1,000"},
                                   {fields::RANK, 1}};
            return enrich_market_frame({raw}, history_db, week52).at(0);
        };
        const MarketRow at_high = enriched_at("1,250.50");
        QCOMPARE(at_high[fields::WEEK52_HIGH].get<double>(), 1250.5);
        QCOMPARE(at_high[fields::DISTANCE_PCT].get<double>(), 0.0);
        QCOMPARE(at_high[fields::BREAKOUT].get<std::string>(),
                 std::string(breakout_words::BREAKOUT));
        // (1220 - 1250.5) / 1250.5 x 100 = -2.439, rounded to -2.44.
        const MarketRow below = enriched_at("1,220.00");
        QCOMPARE(below[fields::DISTANCE_PCT].get<double>(), -2.44);
        QCOMPARE(below[fields::BREAKOUT].get<std::string>(), std::string(breakout_words::NEAR));

        // The daily chart of the same stock, last close 1,240.
        std::vector<ordered_json> rows;
        const double closes[] = {1200, 1210, 1220, 1230, 1235, 1240};
        for (int k = 0; k < 6; ++k) {
            // The highest candle reaches 1240 + 5 = 1245, below 1250.5, so the high expected
            // further down can only come from the saved file.
            rows.push_back({{ohlcv_fields::SYMBOL, "OGDC"},
                            {ohlcv_fields::DATE,
                             QDate(2026, 3, 2).addDays(k).toString(Qt::ISODate).toStdString()},
                            {ohlcv_fields::OPEN, closes[k]},
                            {ohlcv_fields::HIGH, closes[k] + 5},
                            {ohlcv_fields::LOW, closes[k] - 5},
                            {ohlcv_fields::CLOSE, closes[k]},
                            {ohlcv_fields::VOLUME, 1000}});
        }
        // A skipped row would leave the analysis with fewer candles or another last close, so the
        // count is checked first.
        QCOMPARE(import_ohlcv_rows(rows, candles_db, history_db).imported, 6);
        const DailyAnalysis daily =
            analyze_symbol("OGDC", DAILY_ANALYSIS_CANDLES, candles_db, week52);
        QCOMPARE(daily[daily_keys::HIGH_52WEEK].get<double>(), 1250.5);
        // The last close counts here: (1240 - 1250.5) / 1250.5 x 100 = -0.8397, rounded to -0.84.
        QCOMPARE(daily[daily_keys::DISTANCE_TO_52WEEK_PERCENT].get<double>(), -0.84);
        QCOMPARE(daily[daily_keys::BREAKOUT_52WEEK_STATUS].get<std::string>(),
                 std::string(week52_status_words::NEAR));
    }
};

// Runs the slots with a QCoreApplication and without a GUI.
QTEST_GUILESS_MAIN(TestSavedHighReaders)
#include "test_saved_high_readers.moc"
