#pragma once
// Read-only reads of market_history.db for the readers that must not change the file: the
// indicator engines scan every stock, and a scan on a computer without candles yet must not
// create the database or its table.

#include "core/app_paths.h"
#include "storage/daily_candle_store.h"

#include <filesystem>
#include <string_view>
#include <vector>

// The newest `limit` candles of `symbol` (trimmed, upper-cased), oldest first, read through a
// read-only connection. A missing file, a file without the candle table, an empty symbol or a
// limit below 1 give an empty list and create nothing. Stored numbers written as text are read
// with commas and "%" removed (unreadable ones as 0). Throws SQLite::Exception for a file that
// is not a database or stays locked beyond candle_busy_timeout().
std::vector<DailyCandle> read_daily_candles(
    std::string_view symbol, int limit,
    const std::filesystem::path& db_path = app_paths().MARKET_HISTORY_DB_FILE);
