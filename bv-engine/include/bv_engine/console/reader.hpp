// The console's input: a thread named "console" reads lines from a file descriptor (standard
// input for the dedicated server) into a queue that the engine thread drains between ticks
// without ever waiting. A line that is not valid UTF-8 is kept with its bad bytes replaced and a
// warning on standard error; reading goes on. A line longer than 64 KiB is dropped with one
// warning and reading goes on. End of input or a read error ends the reader.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_engine::console {

// Cuts a byte stream into lines (without their "\n"), looking at each byte once. A line longer
// than max_line bytes is dropped whole: its bytes are skipped up to the next line end, and
// `dropped` is called once for it.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  using LineFn = std::function<void(std::string_view)>;
  using DropFn = std::function<void()>;

  explicit LineSplitter(std::size_t max_line = kMaxLine) : max_line_(max_line) {}
  void feed(std::string_view bytes, const LineFn& line, const DropFn& dropped);
  // The unfinished last line at the end of the input, if any.
  void finish(const LineFn& line);

 private:
  std::size_t max_line_;
  std::string pending_;
  bool skipping_ = false;
};

class LineReader {
 public:
  // Starts the reader thread on `fd` (not closed by the reader); it is never joined.
  static LineReader start(int fd);

  // Every line queued since the last call, oldest first, without line terminators.
  std::vector<std::string> take_lines();

  // True once the reader ended and every line was taken.
  bool closed();

  struct Shared;  // the queue between the reader thread and its owner

 private:
  explicit LineReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace bv_engine::console
