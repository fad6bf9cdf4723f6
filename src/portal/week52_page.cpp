#include "week52_page.h"

#include "core/clock.h"
#include "core/numbers.h"
#include "portal/html.h"
#include "portal/http_session.h"

#include <QRegularExpression>
#include <QString>

#include <chrono>

namespace {
// Local time to the microsecond, the fraction left out when it is zero. The clock reads whole
// milliseconds, so the last three digits are always zero.
std::string download_stamp() {
    const QDateTime now = clock_now::local();
    QString text = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const int ms = now.time().msec();
    if (ms != 0)
        text += QLatin1Char('.') + QString::number(ms).rightJustified(3, QLatin1Char('0')) +
                QStringLiteral("000");
    return text.toStdString();
}

Week52Record make_result(const std::string& symbol, const std::string& updated_at) {
    Week52Record result = nlohmann::ordered_json::object();
    result[week52_keys::SYMBOL] = symbol;
    result[week52_keys::WEEK_LOW] = 0.0;
    result[week52_keys::WEEK_HIGH] = 0.0;
    result[week52_keys::UPDATED_AT] = updated_at;
    result[week52_keys::STATUS] = WEEK52_ERROR;
    return result;
}

// Case-insensitive, "." across line breaks. White space is Unicode white space (a no-break space
// between the numbers and the dash still separates them); digits stay ASCII so whatever is
// captured is something the number cleaner can read.
QRegularExpression range_pattern(const char* source) {
    return QRegularExpression(QString::fromLatin1(source),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}
}  // namespace

std::pair<double, double> extract_52_week_range(std::string_view text) {
    if (text.empty())
        return {0.0, 0.0};

    // The patterns count characters, not bytes, so they run over the decoded text.
    QString page = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    page.replace(QChar(0x2013), QLatin1Char('-'));  // en dash
    page.replace(QChar(0x2014), QLatin1Char('-'));  // em dash, as the company pages write it
    page.replace(QChar(0x2212), QLatin1Char('-'));  // minus sign

    static const QRegularExpression with_range = range_pattern(
        "52[\\s\\-]*WEEK\\s+RANGE.{0,150}?([0-9][0-9,]*(?:\\.[0-9]+)?)\\s*-\\s*([0-9][0-9,]*(?:\\.["
        "0-9]+)?)");
    static const QRegularExpression week_only = range_pattern(
        "52[\\s\\-]*WEEK.{0,150}?([0-9][0-9,]*(?:\\.[0-9]+)?)\\s*-\\s*([0-9][0-9,]*(?:\\.[0-9]+)?"
        ")");

    for (const QRegularExpression* pattern : {&with_range, &week_only}) {
        const QRegularExpressionMatch match = pattern->match(page);
        if (!match.hasMatch())
            continue;
        const double low = first_number_without_rupees(match.captured(1).toStdString());
        const double high = first_number_without_rupees(match.captured(2).toStdString());
        if (low > 0 && high > 0)
            return {low, high};
    }
    return {0.0, 0.0};
}

Week52Record fetch_52_week_range(HttpSession& session, std::string_view symbol_text,
                                 std::chrono::milliseconds timeout) {
    const std::string symbol =
        QString::fromUtf8(symbol_text.data(), static_cast<qsizetype>(symbol_text.size()))
            .trimmed()
            .toUpper()
            .toStdString();
    Week52Record result = make_result(symbol, download_stamp());
    if (symbol.empty()) {
        result[week52_keys::STATUS] = WEEK52_INVALID_SYMBOL;
        return result;
    }

    try {
        RequestOptions options;
        options.headers = {{"User-Agent", WEEK52_USER_AGENT}};
        options.timeout = timeout;
        const HttpResponse response =
            session.get(portal_url("/company/" + percent_encode(symbol)), options);

        const HtmlDocument document(response.body);
        const auto [low, high] = extract_52_week_range(document.text(" "));
        if (high <= 0) {
            result[week52_keys::STATUS] = WEEK52_RANGE_NOT_FOUND;
            return result;
        }
        result[week52_keys::WEEK_LOW] = low;
        result[week52_keys::WEEK_HIGH] = high;
        result[week52_keys::STATUS] = WEEK52_STATUS_OK;
    } catch (const HttpError& e) {
        if (e.kind() == HttpErrorKind::Timeout) {
            result[week52_keys::STATUS] = WEEK52_TIMEOUT;
        } else {
            result[week52_keys::STATUS] = std::string(WEEK52_NETWORK_ERROR_PREFIX) + e.what();
        }
    } catch (const std::exception& e) {
        result[week52_keys::STATUS] = std::string(WEEK52_PARSER_ERROR_PREFIX) + e.what();
    } catch (...) {
        result[week52_keys::STATUS] = std::string(WEEK52_PARSER_ERROR_PREFIX) + "unknown error";
    }
    return result;
}

Week52Record fetch_52_week_range(std::string_view symbol) {
    try {
        HttpSession session;
        return fetch_52_week_range(session, symbol);
    } catch (const std::exception& e) {
        // Only the session's own set-up can land here; the read itself never throws.
        Week52Record result =
            make_result(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()))
                            .trimmed()
                            .toUpper()
                            .toStdString(),
                        download_stamp());
        result[week52_keys::STATUS] = std::string(WEEK52_NETWORK_ERROR_PREFIX) + e.what();
        return result;
    }
}
