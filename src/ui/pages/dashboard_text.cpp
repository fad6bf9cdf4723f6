/*
 * Turns numbers and row fields into display text. Both number formats take the sign from the value
 * and the digits from its magnitude, so grouping never meets a minus sign; values that are not
 * finite skip both steps.
 */
#include "dashboard_text.h"

#include "core/numbers.h"
#include "core/row_values.h"

#include <cmath>

namespace dashboard_text {

namespace {
QString digits(double magnitude, int decimals) {
    return QString::number(magnitude, 'f', decimals);
}

QString sign_of(double value, bool with_sign) {
    if (std::signbit(value)) return QStringLiteral("-");
    return with_sign ? QStringLiteral("+") : QString();
}
}  // namespace

QString grouped(double value, int decimals, bool with_sign) {
    if (!std::isfinite(value)) return QString::number(value);
    QString text = digits(std::fabs(value), decimals);
    const int point = text.indexOf(QLatin1Char('.'));
    int end = point < 0 ? text.size() : point;
    // Works leftwards from the decimal point, so earlier positions stay valid: 1234567.00 gets
    // commas at 4 and 1, and 123 gets none.
    for (int at = end - 3; at > 0; at -= 3) text.insert(at, QLatin1Char(','));
    return sign_of(value, with_sign) + text;
}

QString fixed(double value, int decimals, bool with_sign) {
    if (!std::isfinite(value)) return QString::number(value);
    return sign_of(value, with_sign) + digits(std::fabs(value), decimals);
}

QString field_text(const MarketRow& row, const char* key) {
    return q(number_text(row_values::_field(row, key))).trimmed();
}

QString symbol_of(const MarketRow& row) { return field_text(row, fields::SYMBOL).toUpper(); }

}  // namespace dashboard_text
