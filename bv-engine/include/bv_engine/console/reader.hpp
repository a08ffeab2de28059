// The console's input: a thread named "console" reads lines from a file descriptor (standard
// input for the dedicated server) into a queue that the engine thread drains between ticks
// without ever waiting. A line that is not valid UTF-8 is kept with its bad bytes replaced and a
// warning on standard error; reading goes on. End of input or a read error ends the reader.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bv_engine::console {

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
