// The engine's console log: every line goes to "logs/console.log" in the data directory
// (truncated at each start), is echoed to standard output unless the program runs quiet, and the
// first 20,000 lines are also kept in memory for the server console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_engine::log {

enum class Level : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

inline constexpr std::size_t kMaxLines = 20000;

class Logger {
 public:
  // Never fails: a data directory that is missing or cannot be written gives a log without a
  // file.
  Logger(std::optional<std::filesystem::path> data_dir, bool echo);

  // Writes `text` and a line break to standard output (when echoing) and to the file, and keeps
  // it in memory while fewer than kMaxLines lines are kept. Write errors are ignored.
  void log(Level level, std::string_view text);
  void info(std::string_view text) { log(Level::Info, text); }
  void warn(std::string_view text) { log(Level::Warning, text); }
  void error(std::string_view text) { log(Level::Error, text); }

  bool has_file() const noexcept { return file_ != nullptr; }
  const std::vector<std::pair<Level, std::string>>& lines() const noexcept { return lines_; }

  // The console logging mode (0 off, 2 on): set by the boot arguments and a key binding; the
  // log itself does not act on it.
  std::int32_t mode = 0;
  bool echo = true;
  // While set, every line is also appended here, whatever is kept in memory: the server console
  // collects the lines of one command with it.
  std::vector<std::string>* collect = nullptr;

 private:
  struct Close {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  std::vector<std::pair<Level, std::string>> lines_;
};

}  // namespace bv_engine::log
