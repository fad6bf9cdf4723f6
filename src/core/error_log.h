#pragma once
// The background error log, logs/background_errors.log. Failures of the window's fan-out and
// of the history thread land here; nothing is shown to the user.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// A readable report of an exception: its kind, its message, nested causes, then (for the log)
// the chain of calls at the point of reporting.
std::string describe_exception(const std::exception_ptr& error, bool with_call_chain = true);

// `text` as it may stand in the log: well-formed UTF-8 is kept (line breaks and tabs too);
// every byte that is not part of a well-formed UTF-8 character, and every other control
// character, is written as \xNN (upper-case hex). A backslash stays as it is.
std::string log_safe_text(std::string_view text);

// Appends one entry: an empty line, "[{local ISO time to the second}] {heading}", then the
// report, both through log_safe_text, so quoting a damaged file's bytes never makes the log
// itself unreadable as UTF-8. Creates the logs folder when missing. Never throws; a log that
// cannot be written is reported on standard error.
void append_error_log(std::string_view heading, std::string_view report,
                      const std::filesystem::path& log_file);

// The same, to the program's own log file.
void append_error_log(std::string_view heading, std::string_view report);
