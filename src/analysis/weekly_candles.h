#pragma once
// Weekly candles made from daily ones, for the chart's weekly view. A week is the exchange's
// trading week, Monday to Friday on the PKT calendar (the dates of daily candles are PKT trading
// days already): its open is the open of its first day, its close the close of its last, its
// high and low the extremes of its days and its volume the sum of theirs.

#include "storage/daily_candle_store.h"

#include <optional>
#include <string_view>
#include <vector>

// Days since 1970-01-01 of a "YYYY-MM-DD" date (text after the tenth character is ignored), or
// none when it is not a calendar date.
std::optional<long long> civil_day_number(std::string_view date);

// The weeks of `daily` (oldest first), oldest first. Each weekly candle carries the date of its
// first day, and the source and quality of its last. Days whose date cannot be read are left out;
// non-finite prices count as 0. A day that comes after a later week (a list out of order) starts
// a week of its own rather than reopening the earlier one.
std::vector<DailyCandle> weekly_candles(const std::vector<DailyCandle>& daily);
