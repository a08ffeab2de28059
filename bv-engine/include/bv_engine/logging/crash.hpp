// Crash reports: every failure that ends the program leaves "logs/crash.log" in the data
// directory. The first report of the process truncates the file and starts with a header (the
// program, its version, the platform, the time and the command line); later ones are appended.
// A fatal error is also printed and, for the windowed game, shown in a dialog naming the report.
// Safe to use from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace bv_engine::crash {

// Remembers the data directory reports go to. The first call also installs the handler for a
// failure no code caught (an escaped exception, std::terminate): it writes a report with a
// backtrace before the usual abort.
void install(const std::filesystem::path& data_dir);

// Remembers the process arguments for the report header.
void set_command_line(std::vector<std::string> argv);

// Reports a failure of a thread that was caught before it ended the process: records the first
// such message ("<message> at <where>" when `where` is not empty) and writes a report with a
// backtrace.
void panic(std::string_view message, std::string_view where = {});

// The first recorded failure's message, if any.
std::optional<std::string> first_panic();

// Prints "error: <message>", writes it to the report and, when `dialog` is set and
// BV_NO_ERROR_DIALOG is empty or unset, shows a blocking error dialog ("zenity", started with
// an argument vector).
void fatal(std::string_view message, bool dialog);

// Writes a report; gives the path written or the reason it could not be.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> write_report(std::string_view text);

std::optional<std::filesystem::path> data_dir();

// "logs/crash.log" under the remembered data directory, or under the default user data
// directory when none was remembered.
std::filesystem::path log_path();

// After the settings were saved and shutdown began: a fault in the remaining clean-up prints a
// one-line note and ends the process. The exit status is 1: the run did not end cleanly.
void exit_started();

// The text of the dialog `fatal` shows, given the result of writing the report.
std::string dialog_text(std::string_view message,
                        const tl::expected<std::filesystem::path, std::string>& written);

}  // namespace bv_engine::crash
