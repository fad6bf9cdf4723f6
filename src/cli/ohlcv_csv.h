#pragma once
// The companion downloader's pieces that are not command-line plumbing: reading the --symbols
// list and turning downloaded records into the daily OHLCV CSV file the application imports.

#include "core/csv.h"
#include "portal/historical_download.h"

#include <string>
#include <string_view>
#include <vector>

// The header line of the downloader's CSV file.
inline const CsvRow OHLCV_CSV_HEADER = {"Symbol", "Date", "Open", "High", "Low", "Close", "Volume"};

// A --symbols text split at commas, each part trimmed and upper-cased, empty parts dropped,
// repeats merged, sorted by byte value: " hbl, ,FFC,hbl" gives {"FFC", "HBL"}. Empty text gives
// an empty list.
std::vector<std::string> parse_symbol_list(std::string_view text);

// A price as the CSV file carries it: the shortest plain decimal that reads back to exactly
// `value`, always with a decimal point and never in exponent form (101.5, 99.0, 0.0001,
// 0.30000000000000004). A non-finite value, which no downloaded record holds, gives "nan",
// "inf" or "-inf" so that the import refuses the line instead of reading a wrong number.
std::string price_text(double value);

// The file's rows: the header, then one row per record ordered by symbol and, within a symbol,
// by ascending date; prices by price_text, the volume as a plain integer. Records missing a
// field give an empty cell there. No records give the header alone.
std::vector<CsvRow> ohlcv_csv_rows(std::vector<OhlcvRecord> records);
