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

// Appends one entry: an empty line, "[{local ISO time to the second}] {heading}", then the
// report. Creates the logs folder when missing. Never throws; a log that cannot be written is
// reported on standard error.
void append_error_log(std::string_view heading, std::string_view report,
                      const std::filesystem::path& log_file);

// The same, to the program's own log file.
void append_error_log(std::string_view heading, std::string_view report);
