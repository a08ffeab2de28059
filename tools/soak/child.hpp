// A program of a soak run started as a child process: its standard output and error go to one
// pipe the caller reads, its standard input is a pipe the caller may write to. The destructor
// stops it (SIGTERM, then SIGKILL after 10 s) and waits for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv_soak {

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // False when the program could not be started.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Writes a line to its standard input; false when it no longer reads.
  bool type(std::string_view line);
  // Takes the read end of its output (the caller owns it from then on).
  int take_output() {
    const int fd = out_;
    out_ = -1;
    return fd;
  }
  pid_t pid() const { return pid_; }
  // Its exit status once it has ended (waited for here); none while it runs.
  std::optional<int> exited();
  // Waits up to `seconds` for it to end by itself; then SIGTERM, then SIGKILL.
  void stop(double seconds = 0);

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

// The program's own path (/proc/self/exe).
std::string self_path();
// Seconds on the monotonic clock.
double now_s();

}  // namespace bv_soak
