// Watching a process of a soak run: its resident memory, processor time and open descriptors
// read from /proc at each sample, and its output read from a pipe into a log file, with the
// lines that report a fault kept aside. At the end the samples are judged: memory or
// descriptors that grew after the warm-up, or a fault line, fail the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bv_soak {

struct Sample {
  double t = 0;       // seconds since the run started
  double rss_mb = 0;  // resident memory
  double cpu_s = 0;   // user and system time so far
  int fds = 0;        // open descriptors
};

// One sample of a running process; none when it is gone.
std::optional<Sample> sample_process(pid_t pid, double t);

// The machine's load (the 1-minute average of runnable processes); 0 when unknown. A starved
// process falls behind: the figure tells a slow machine from a slow program.
double load_average();

// A line a program writes only when something went wrong: a fault word (error, panic, fatal,
// crash, a sanitizer report, an assertion, ...) as a whole word outside a path.
bool is_fault_line(const std::string& line);

class Watched {
 public:
  // `out` is the read end of the process's standard output and error (-1: none), copied into
  // `log_path`; each sample is written as it is taken to `log_path` with ".csv" in place of its
  // extension (seconds, resident MB, processor seconds, descriptors), so a run cut short keeps
  // its figures.
  Watched(std::string name, pid_t pid, int out, const std::filesystem::path& log_path);
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  ~Watched();

  // Reads what the process wrote; each complete line goes to the log and to `on_line`.
  template <typename F>
  void drain(F&& on_line) {
    for (const auto& line : read_lines()) on_line(line);
  }
  void drain() {
    drain([](const std::string&) {});
  }
  // Takes a sample at `t`; false once the process is gone.
  bool sample(double t);

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  const std::vector<Sample>& samples() const { return samples_; }
  // The first fault lines (at most 20) and how many there were.
  const std::vector<std::string>& faults() const { return faults_; }
  std::size_t fault_count() const { return fault_count_; }
  std::size_t stalls() const { return stalls_; }

 private:
  std::vector<std::string> read_lines();

  std::string name_;
  pid_t pid_;
  int out_;
  std::ofstream log_;
  std::ofstream csv_;
  std::string partial_;
  std::vector<Sample> samples_;
  std::vector<std::string> faults_;
  std::size_t fault_count_ = 0;
  std::size_t stalls_ = 0;
};

// What the samples of one process say after the warm-up.
struct Judgement {
  bool ok = true;
  std::string summary;            // one line of figures
  std::vector<std::string> why;   // what failed
};

// Compares the medians of the first and the last stretch after `warmup` seconds (each a fifth of
// the time after it, at most `window` seconds): memory may grow by `growth` (0.05 = 5%),
// descriptors by `fd_slack`; any fault line fails.
Judgement judge(const Watched& w, double warmup, double window, double growth, int fd_slack);

// Prints the figures and failures of run `name` to standard output and into OUT/summary.txt,
// then "soak: NAME passed" or "failed"; returns the exit status (0 passed, 1 failed).
int report(const std::filesystem::path& out, const std::string& name, const std::vector<std::string>& lines,
           const std::vector<std::string>& failures);

// The median of `values`; 0 when empty.
double median(std::vector<double> values);
// The p-th fraction quantile (0.95) of `values`; 0 when empty.
double quantile(std::vector<double> values, double p);

}  // namespace bv_soak
