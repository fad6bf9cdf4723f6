/*
 * Turns one symbol's stored rows into a chronological candle list: cheap checks on the arguments,
 * the file and the table come first, each ending in an empty list, and only then does the candle
 * query run and its cells get converted.
 */
#include "candle_reads.h"

#include "core/numbers.h"
#include "sqlite_support.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace {

double read_real(const SQLite::Column& column) {
    return sqlite_support::column_real(column, clean_number);
}

// Goes through a real so that text and fractions work too: "1,250.9" gives 1250, while -3 or a
// value with no whole-number form gives 0.
long long read_whole(const SQLite::Column& column) {
    return std::max(0LL, truncated_whole(read_real(column)).value_or(0));
}

}  // namespace

std::vector<DailyCandle> read_daily_candles(std::string_view symbol, int limit,
                                            const fs::path& db_path) {
    std::vector<DailyCandle> candles;
    const std::string name = to_upper_ascii(trim_view(symbol));
    // SQLite takes a negative LIMIT as no limit, so -1 would otherwise return the whole history.
    if (name.empty() || limit < 1) return candles;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!fs::is_regular_file(db_path, error)) return candles;

    SQLite::Database db =
        sqlite_support::open_database(db_path, SQLite::OPEN_READONLY, candle_busy_timeout());
    {
        // Preparing the candle query against an absent table would throw, hence this look first.
        SQLite::Statement look(
            db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'daily_candles'");
        look.executeStep();
        if (look.getColumn(0).getInt() == 0) return candles;
    }
    SQLite::Statement query(db,
                            "SELECT trade_date, open, high, low, close, volume, source, quality "
                            "FROM daily_candles WHERE symbol = ? ORDER BY trade_date DESC LIMIT ?");
    query.bind(1, name);
    query.bind(2, limit);
    while (query.executeStep()) {
        DailyCandle candle;
        candle.trade_date = query.getColumn(0).getString();
        candle.open = read_real(query.getColumn(1));
        candle.high = read_real(query.getColumn(2));
        candle.low = read_real(query.getColumn(3));
        candle.close = read_real(query.getColumn(4));
        candle.volume = read_whole(query.getColumn(5));
        candle.source = query.getColumn(6).getString();
        candle.quality = query.getColumn(7).getString();
        candles.push_back(std::move(candle));
    }
    // Descending order made LIMIT keep the newest rows; with limit 2, days 4, 3 become 3, 4.
    std::reverse(candles.begin(), candles.end());
    return candles;
}
