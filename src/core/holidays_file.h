#pragma once
// The listed exchange holidays, config/holidays.json in the data folder: a list of
// {"date": "YYYY-MM-DD", "name": "..."} the trader keeps (the moving holidays and the closures
// the exchange announces). The program only reads it.

#include "core/json_file.h"
#include "core/trading_calendar.h"

#include <filesystem>
#include <string>
#include <vector>

struct HolidaysFileRead {
    JsonFileState state = JsonFileState::missing;
    std::string problem;  // why the whole file is unusable (damaged, not a list)
    std::vector<trading_calendar::Holiday> holidays;  // the usable entries, in file order
    std::vector<std::string> skipped;                 // one line per entry left out, in order
};

// Reads the file. An entry is used when it is an object whose "date" is a real calendar date
// written YYYY-MM-DD; its "name" is a text (missing, null or blank: "Exchange holiday"). Anything
// else is skipped and named in `skipped`: not an object, a bad or missing date, a name that is
// not a text, a date listed before. A file that is not a JSON list is damaged as a whole.
HolidaysFileRead read_holidays_file(const std::filesystem::path& file);

// Reads the file, writes what it had to leave out to the error log in one entry, and makes the
// usable entries the calendar's listed holidays (none when the file is missing or damaged).
HolidaysFileRead load_listed_holidays(const std::filesystem::path& file);
