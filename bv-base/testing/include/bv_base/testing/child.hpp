// A program started as a child process: its standard output and error go to one pipe that the
// caller drains into text() or takes whole with take_output(); its standard input is a pipe that
// type() writes to, or /dev/null. The destructor stops it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv_base::testing {

class Child {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Input { pipe, none };

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts args[0] with `args`; `env` entries ("NAME=value") are added to this process's
  // environment. False when the program could not be started.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             Input input = Input::pipe);
  // Writes a line to its standard input; false when it no longer reads or has none.
  bool type(std::string_view line) const;
  void signal(int sig) const;
  pid_t pid() const { return pid_; }

  // Appends what it wrote so far to text(); a child that fills its pipe would stall.
  void drain();
  const std::string& text() const { return text_; }
  // Waits until text() holds `marker` at or after `from`; false once `deadline` passes.
  bool wait_for(std::string_view marker, Clock::time_point deadline, std::size_t from = 0);
  // Takes the read end of its output (non-blocking; the caller owns it from then on).
  int take_output() {
    const int fd = out_;
    out_ = -1;
    return fd;
  }

  // Its exit status once it has ended (the code it exited with, 128 + the signal that ended
  // it); none while it runs.
  std::optional<int> exited();
  // Waits until `deadline` for it to end by itself, draining its output meanwhile.
  std::optional<int> wait_exit(Clock::time_point deadline);
  // Closes its input, waits `grace_seconds` for it to end by itself, then sends SIGTERM (and
  // SIGCONT, should it be stopped) and SIGKILL when that has not ended it within 60 s (a
  // sanitized program on a busy machine can take seconds to shut down in order). Its exit
  // status as exited() gives it.
  int stop(double grace_seconds = 0);

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::optional<int> status_;
  std::string text_;
};

}  // namespace bv_base::testing
