// Running an external program (the audio encoder) from the import thread: started with an
// argument vector, never through a shell; standard input from /dev/null; standard output and
// error read together as they come, so a chatty program never blocks on a full pipe; stopped
// and reaped when the caller's cancel flag is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace bv_import::child {

// The most of each output stream kept: the first and last half of this many bytes. The lines
// the importer reads come at the end of the error output.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 20;

struct Finished {
  bool success = false;  // exited with status 0
  std::string status;    // "exit status: N" or "signal: N"
  std::string out;
  std::string err;
};

struct Failure {
  enum class Kind : std::uint8_t { not_started, cancelled };
  Kind kind = Kind::not_started;
  std::string message;  // for not_started: "<program>: <system's reason>"
  int error = 0;        // for not_started: the system's error number (ENOENT: no such program)
};

// Runs `program` (looked up on PATH when it has no "/") with `args` and waits for it. The
// cancel flag, when given, is checked every 100 ms; when set, the program and the processes it
// started (its process group) are killed.
[[nodiscard]] tl::expected<Finished, Failure> run(const std::string& program, const std::vector<std::string>& args,
                                                  const std::atomic<bool>* cancel);

}  // namespace bv_import::child
