#pragma once
// The ledger's trades and cash entries in and out as CSV, through core's one CSV writer and
// reader: exports are UTF-8 with a byte-order mark, CRLF line ends and RFC 4180 quoting; imports
// take what spreadsheets and broker statements write.
//
// Trade columns: id, time (ISO 8601), symbol, side, quantity, price, fees, note.
// Cash columns: id, time, type, amount, note.

#include "core/csv.h"
#include "storage/portfolio_store.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A file that cannot be imported at all; what() is the text the preview shows.
class LedgerCsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The header and one record per trade / entry, by id ascending. Numbers in their shortest form
// that reads back as the same value ("100", "12.5"); texts a spreadsheet would run as formulas
// (a note "=SUM(A1)") with a leading apostrophe, which the import takes off again.
std::vector<CsvRow> trade_export_rows(const std::vector<Trade>& trades);
std::vector<CsvRow> cash_export_rows(const std::vector<CashEntry>& cash);

// What an import file holds: trades (it has a "symbol" column) or cash entries (no "symbol",
// but "type" or "amount").
struct LedgerCsv {
    enum class Kind { trades, cash } kind = Kind::trades;
    std::vector<TradeImportRow> trades;
    std::vector<CashImportRow> cash;
    std::size_t rows() const { return kind == Kind::trades ? trades.size() : cash.size(); }
};

// Reads an import file's bytes: a byte-order mark or none, CRLF or LF, "," or ";" between
// fields (whichever the header line holds more of), header names matched case-blind, "id"
// optional (and ignored: new rows get new numbers), "fees" and "note" optional. Times as ISO
// 8601 or DD/MM/YYYY with an optional HH:MM or HH:MM:SS; numbers with "," thousands groups.
// A field that cannot be read refuses its row (TradeImportRow::problem), never the file; text
// that looks like a formula is kept as text. Throws LedgerCsvError for bytes that are not UTF-8
// (naming the first such line), a missing column (naming it) or a file without rows.
// `progress` is called now and then with the bytes read and the total; false stops the read
// (LedgerCsvError "The import was stopped.").
LedgerCsv read_ledger_csv(std::string_view bytes,
                          const std::function<bool(std::size_t, std::size_t)>& progress = {});

// A number as an import reads it: "1,234.50" -> 1234.5, "12" -> 12; "1,5", "12%", "=A1" and
// the empty text give none.
std::optional<double> read_import_number(std::string_view text);

// A time as an import reads it, as ISO 8601 text for the store: "15/03/2024 14:30" ->
// "2024-03-15T14:30:00", "15/03/2024" -> "2024-03-15T00:00:00"; ISO text is passed on trimmed
// (the store checks it); anything else comes back as it is, for the store to refuse.
std::string read_import_time(std::string_view text);
