#pragma once
// Number texts of the scanner dashboard, written the way the page shows them: fixed decimals,
// an optional sign, and "," thousands separators where a column or message asks for them.

#include "core/fields.h"

#include <QString>

#include <string>

namespace dashboard_text {

// `value` with `decimals` places: grouped(1234.5, 2) -> "1,234.50"; with `with_sign` a "+" in
// front of values that are not negative (grouped(0, 2, true) -> "+0.00"). A value that rounds
// to zero keeps the sign of the value, so -0.001 gives "-0.00".
QString grouped(double value, int decimals, bool with_sign = false);

// The same without thousands separators: fixed(1.25, 2, true) -> "+1.25".
QString fixed(double value, int decimals, bool with_sign = false);

// UTF-8 text of the program's records as a QString.
inline QString q(const std::string& text) { return QString::fromStdString(text); }

// The row's field as trimmed text (a number written out), empty when missing or not a value.
QString field_text(const MarketRow& row, const char* key);

// The row's "Symbol", trimmed and upper-cased.
QString symbol_of(const MarketRow& row);

}  // namespace dashboard_text
