// DOWNLOAD_DAILY_OHLCV: downloads daily OHLCV history from the portal's monthly table into one
// CSV file that the application's daily-candle import reads unchanged.
//
//   DOWNLOAD_DAILY_OHLCV (--symbols HBL,FFC,PSO | --all) [--days 120] [--output FILE]
//
// The portal address comes from VIRELLAN_PORTAL_URL, as for the application. Exit codes: 0 when
// a file was written (even with some symbols failed), 1 when nothing was downloaded or the
// symbol directory could not be loaded, 2 for a usage error.

#include "cli/ohlcv_csv.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/numbers.h"
#include "portal/historical_download.h"
#include "portal/http_session.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_NOTHING = 1;
constexpr int EXIT_USAGE = 2;

// However little is asked for, a download covers this many calendar days, so that a short
// lookback still spans enough sessions for the daily analysis.
constexpr int MIN_LOOKBACK_DAYS = 45;
// The exchange's history is far shorter; a larger lookback is a typing slip that would send
// thousands of month requests per symbol.
constexpr int MAX_LOOKBACK_DAYS = 36525;

// Flushing each line lets progress appear as each symbol finishes, even when the output goes to a
// pipe or a file.
void print_line(const std::string& line = {}) {
    std::cout << line << '\n' << std::flush;
}

// Hands back the exit code so that each check in run can report and leave in one statement.
int usage_error(const QCommandLineParser& parser, const QString& problem) {
    std::cerr << parser.helpText().toStdString() << '\n'
              << QCoreApplication::applicationName().toStdString()
              << ": error: " << problem.toStdString() << std::endl;
    return EXIT_USAGE;
}

std::string iso(const QDate& date) {
    return date.toString(Qt::ISODate).toStdString();
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out += separator;
        out += item;
    }
    return out;
}

// Every argument check comes before the HTTP session is created, so a usage error ends the run
// without any request to the portal. From there it resolves the symbols, downloads them one after
// another, and writes a single file at the end.
int run(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Download official daily PSX history for Kestrovane"));
    const QCommandLineOption help_option = parser.addHelpOption();
    const QCommandLineOption symbols_option(
        QStringLiteral("symbols"), QStringLiteral("Comma-separated symbols, e.g. HBL,FFC,PSO"),
        QStringLiteral("SYMBOLS"));
    const QCommandLineOption all_option(QStringLiteral("all"),
                                        QStringLiteral("Download all non-debt PSX symbols"));
    const QCommandLineOption days_option(QStringLiteral("days"),
                                         QStringLiteral("Calendar-day lookback (default: 120)"),
                                         QStringLiteral("DAYS"), QStringLiteral("120"));
    const QCommandLineOption output_option(
        QStringLiteral("output"), QStringLiteral("Output CSV filename"), QStringLiteral("OUTPUT"),
        QStringLiteral("PSX_DAILY_OHLCV.csv"));
    parser.addOptions({symbols_option, all_option, days_option, output_option});

    // parse() only reports a problem, whereas process() would end the program itself with its own
    // exit code. The help option therefore has to be handled by hand below.
    if (!parser.parse(app.arguments()))
        return usage_error(parser, parser.errorText());
    // Help is answered before the required options are checked, so --help works alone. It goes to
    // standard output and counts as success.
    if (parser.isSet(help_option)) {
        std::cout << parser.helpText().toStdString() << std::flush;
        return EXIT_OK;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usage_error(parser, QStringLiteral("unrecognized arguments: ") +
                                       parser.positionalArguments().join(' '));
    }
    const bool want_all = parser.isSet(all_option);
    const bool want_list = parser.isSet(symbols_option);
    if (want_all && want_list) {
        return usage_error(parser,
                           QStringLiteral("argument --all: not allowed with argument --symbols"));
    }
    if (!want_all && !want_list) {
        return usage_error(parser,
                           QStringLiteral("one of the arguments --symbols --all is required"));
    }
    bool days_ok = false;
    const QString days_text = parser.value(days_option).trimmed();
    // The conversion also fails for an empty text, a fraction such as 1.5 and a number too large
    // for an int, so all of these end as usage errors.
    const int days = days_text.toInt(&days_ok);
    if (!days_ok) {
        return usage_error(parser, QStringLiteral("argument --days: invalid int value: '%1'")
                                       .arg(parser.value(days_option)));
    }
    // Only the upper end is refused. Small, zero and negative values pass here and are raised to
    // the minimum when the start date is worked out.
    if (days > MAX_LOOKBACK_DAYS) {
        return usage_error(parser,
                           QStringLiteral("argument --days: at most %1 days can be downloaded")
                               .arg(MAX_LOOKBACK_DAYS));
    }
    const QString output = parser.value(output_option);
    // Leaving the option out gives the default name, so an empty value here was passed explicitly.
    if (output.isEmpty()) {
        return usage_error(parser, QStringLiteral("argument --output: expected a file name"));
    }

    // One session (kept-alive connection and cookies) serves the whole run.
    HttpSession session;

    std::vector<std::string> symbols;
    if (want_all) {
        // Without the directory there is no list to work through, so a failure here ends the run,
        // unlike the failure of a single symbol later.
        try {
            symbols = fetch_equity_symbols(session);
        } catch (const std::exception& error) {
            print_line(std::string("Could not load PSX symbols: ") + error.what());
            return EXIT_NOTHING;
        }
    } else {
        symbols = parse_symbol_list(parser.value(symbols_option).toStdString());
    }

    const QDate end = clock_now::local().date();
    // The larger of the two lookbacks is subtracted from today: 120 goes back 120 days, while 10
    // or -5 goes back 45.
    const QDate start = end.addDays(-std::max(MIN_LOOKBACK_DAYS, days));
    // The portal named is the one read: the stand-in or a mirror as much as the exchange's own.
    print_line("Downloading " + std::to_string(symbols.size()) + " symbols directly from " +
               portal_base_url() + ", " + iso(start) + " to " + iso(end) + "...");

    const std::size_t count = symbols.size();
    std::vector<OhlcvRecord> all_records;
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& symbol = symbols[i];
        const std::string prefix =
            "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + symbol + ": ";
        // Each symbol has its own try block, so one that fails is noted and the loop goes on with
        // the next.
        try {
            std::vector<OhlcvRecord> records = download_symbol(session, symbol, start, end);
            // An empty answer is thrown as an error so that it takes the same path as a failed
            // download: the symbol is listed as failed and left out of the count of saved stocks.
            if (records.empty())
                throw std::runtime_error("no historical rows returned");
            print_line(prefix + std::to_string(records.size()) + " rows");
            all_records.insert(all_records.end(), std::make_move_iterator(records.begin()),
                               std::make_move_iterator(records.end()));
        } catch (const std::exception& error) {
            failed.push_back(symbol);
            print_line(prefix + "FAILED \u2014 " + error.what());
        }
    }

    // Returns before the output path is touched, so a file of that name from an earlier run stays
    // as it was. An empty symbol list also ends here, as the loop never ran.
    if (all_records.empty()) {
        print_line("No data was downloaded.");
        return EXIT_NOTHING;
    }

    // Made absolute so that the messages name the full location, wherever the command was started.
    const QString absolute = QFileInfo(output).absoluteFilePath();
    const std::filesystem::path file(QFile::encodeName(absolute).toStdString());
    // Taken now because the records are moved into the CSV rows below, after which their size can
    // no longer be relied on.
    const std::size_t record_count = all_records.size();
    try {
        write_csv_file(file, ohlcv_csv_rows(std::move(all_records)));
    } catch (const std::exception& error) {
        std::cerr << "Could not write " << QDir::toNativeSeparators(absolute).toStdString() << ": "
                  << error.what() << std::endl;
        return EXIT_NOTHING;
    }

    print_line();
    // Each pass of the loop adds at most one entry to the failed list, so the difference is the
    // number of symbols that gave rows: 3 asked for and 1 failed makes 2.
    print_line("Saved " + format_thousands(static_cast<long long>(record_count)) + " candles for " +
               format_thousands(static_cast<long long>(count - failed.size())) + " stocks:");
    print_line(QDir::toNativeSeparators(absolute).toStdString());
    if (!failed.empty()) {
        print_line();
        // Joined with plain commas, the form --symbols takes, so the list can be pasted into the
        // next command.
        print_line("Failed symbols (" + std::to_string(failed.size()) +
                   "): " + joined(failed, ","));
        print_line("Retry them later with --symbols SYMBOL1,SYMBOL2");
    }
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before run, which reads the arguments through it. The name
    // set next is the one usage_error prints.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("DOWNLOAD_DAILY_OHLCV"));
    // Catches what the handlers inside run do not cover, so an unexpected exception still ends
    // with a message and exit code 1 instead of an abort.
    try {
        return run(app);
    } catch (const std::exception& error) {
        std::cerr << "DOWNLOAD_DAILY_OHLCV failed: " << error.what() << std::endl;
        return EXIT_NOTHING;
    }
}
