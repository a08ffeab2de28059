/*
 * Turns a running process into a verdict. Watched gathers two streams, the process's output split
 * into lines and sorted for faults and stalls, and periodic samples from /proc. Its owner must
 * call drain and sample regularly while the process runs, since nothing here runs by itself.
 * Afterwards judge compares the samples from the start and the end of the time after the warm-up,
 * and report prints the outcome and turns it into an exit status.
 */
#include "monitor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace bv_soak {

namespace {

// A file that cannot be opened gives an empty string, which sample_process takes as the process
// being gone. Reading to the end matters because files in /proc do not state their real size.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<Sample> sample_process(pid_t pid, double t) {
  const std::filesystem::path proc = fmt::format("/proc/{}", pid);
  const std::string status = read_text(proc / "status");
  const std::string stat = read_text(proc / "stat");
  if (status.empty() || stat.empty()) return std::nullopt;
  // A process that has ended but was not yet waited for is no longer running.
  if (status.find("\nState:\tZ") != std::string::npos) return std::nullopt;
  Sample s;
  s.t = t;
  if (const auto at = status.find("\nVmRSS:"); at != std::string::npos)
    s.rss_mb = std::strtod(status.c_str() + at + 7, nullptr) / 1024.0;
  // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
  const auto close = stat.rfind(')');
  // The last parenthesis is searched for because the command name may itself hold spaces and
  // parentheses; two characters further on, the fields begin with the state. Ticks become seconds:
  // at 100 a second, 250 ticks are 2.5 s.
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
      if (i >= 12) ticks += std::strtod(field.c_str(), nullptr);
    s.cpu_s = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // The directory holds one entry per open descriptor besides "." and "..". If it cannot be
  // opened, the count stays 0.
  if (DIR* d = ::opendir((proc / "fd").c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++s.fds;
    ::closedir(d);
  }
  return s;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// Words a program writes only when something went wrong, matched as whole words outside paths
// (a folder named "errors" reports nothing).
bool is_fault_line(const std::string& line) {
  static const std::set<std::string> kWords = {
      "error", "errors", "panic", "panicked", "fatal", "crash", "crashed", "addresssanitizer",
      "undefinedbehaviorsanitizer", "leaksanitizer", "sanitizer", "assert", "assertion", "segmentation", "aborted"};
  std::string text;  // the line in lower case without its paths
  std::istringstream in(line);
  for (std::string token; in >> token;) {
    // A token with a slash is dropped whole, and the others are joined again with single spaces,
    // so that the two-word phrases below match however the line was spaced.
    if (token.find('/') != std::string::npos) continue;
    for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += token + ' ';
  }
  if (text.find("terminate called") != std::string::npos || text.find("core dumped") != std::string::npos)
    return true;
  std::string word;
  // The added space closes the last word. Everything but letters and digits separates words, so
  // "error_count" matches through "error", while "terror" does not.
  for (const char c : text + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else {
      if (kWords.contains(word)) return true;
      word.clear();
    }
  }
  return false;
}

// Takes over `out` and closes it in the destructor. The descriptor is made non-blocking, with its
// other flags kept, so that read_lines can empty the pipe and return while the process is still
// running.
Watched::Watched(std::string name, pid_t pid, int out, const std::filesystem::path& log_path)
    : name_(std::move(name)), pid_(pid), out_(out), log_(log_path),
      csv_(std::filesystem::path(log_path).replace_extension(".csv")) {
  csv_ << "t,rss_mb,cpu_s,fds\n";
  if (out_ >= 0) ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
}

Watched::~Watched() {
  if (out_ >= 0) ::close(out_);
}

// Text after the last newline stays in partial_ until the rest comes: reads of "abc\nde" and then
// "f\n" give "abc" from the first call and "def" from the second.
std::vector<std::string> Watched::read_lines() {
  std::vector<std::string> lines;
  if (out_ < 0) return lines;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    // Ends on an empty pipe, on the end of the output and on an error alike.
    if (n <= 0) break;
    partial_.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = partial_.substr(start, nl - start);
    log_ << line << '\n';
    // A stall line is counted as such even if it holds a fault word. The fault counter rises
    // before it is compared, so it goes on past the 20 lines that are kept.
    if (line.find("stall:") != std::string::npos) ++stalls_;
    else if (is_fault_line(line) && ++fault_count_ <= 20) faults_.push_back(line);
    lines.push_back(std::move(line));
  }
  partial_.erase(0, start);
  log_.flush();
  return lines;
}

bool Watched::sample(double t) {
  const auto s = sample_process(pid_, t);
  if (!s) return false;
  samples_.push_back(*s);
  csv_ << fmt::format("{:.1f},{:.2f},{:.2f},{}\n", s->t, s->rss_mb, s->cpu_s, s->fds);
  csv_.flush();
  return true;
}

int report(const std::filesystem::path& out, const std::string& name, const std::vector<std::string>& lines,
           const std::vector<std::string>& failures) {
  // If the summary cannot be opened, the loop skips it; the printed result and the status stay the
  // same.
  FILE* summary = std::fopen((out / "summary.txt").c_str(), "w");
  for (auto* f : {stdout, summary}) {
    if (!f) continue;
    for (const auto& l : lines) std::fprintf(f, "soak: %s\n", l.c_str());
    for (const auto& l : failures) std::fprintf(f, "soak: FAIL %s\n", l.c_str());
    std::fprintf(f, "soak: %s %s\n", name.c_str(), failures.empty() ? "passed" : "failed");
  }
  if (summary) std::fclose(summary);
  return failures.empty() ? 0 : 1;
}

double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

double quantile(std::vector<double> values, double p) {
  // Also keeps size() - 1 from wrapping around below.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Interpolates between the two nearest values: for 1, 2, 3, 4 and p = 0.5 the position is 1.5,
  // which gives 2.5. `p` must lie between 0 and 1; at 1, `hi` is held at the last element.
  const double at = p * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const auto hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

// Each failure must add a line to `why` besides clearing `ok`, because run_master passes on only
// those lines.
Judgement judge(const Watched& w, double warmup, double window, double growth, int fd_slack) {
  Judgement j;
  const auto& s = w.samples();
  std::vector<Sample> after;
  std::copy_if(s.begin(), s.end(), std::back_inserter(after), [&](const Sample& x) { return x.t >= warmup; });
  if (after.size() < 4) {
    j.ok = false;
    j.why.push_back(fmt::format("{}: only {} samples after the warm-up", w.name(), after.size()));
    j.summary = fmt::format("{}: too short", w.name());
    return j;
  }
  const double span = after.back().t - after.front().t;
  // With 600 s after the warm-up and a window of 300 s, each stretch is 120 s. A fifth at most
  // keeps the two stretches apart.
  const double stretch = std::min(window, span / 5.0);
  // Each stretch includes its own end sample, so neither is empty, which `share` relies on.
  const auto stretch_of = [&](bool first) {
    std::vector<Sample> out;
    for (const auto& x : after)
      if (first ? x.t <= after.front().t + stretch : x.t >= after.back().t - stretch) out.push_back(x);
    return out;
  };
  const auto first = stretch_of(true);
  const auto last = stretch_of(false);
  // Medians keep a single spike in a stretch from deciding the result.
  const auto med = [](const std::vector<Sample>& v, auto field) {
    std::vector<double> values;
    for (const auto& x : v) values.push_back(static_cast<double>(x.*field));
    return median(values);
  };
  // Processor seconds are a running total, so the share comes from the difference: 6 s used over
  // 120 s is 5%. A stretch of one sample gives 0.
  const auto share = [](const std::vector<Sample>& v) {
    const double dt = v.back().t - v.front().t;
    return dt > 0 ? 100.0 * (v.back().cpu_s - v.front().cpu_s) / dt : 0.0;
  };
  const double rss0 = med(first, &Sample::rss_mb);
  const double rss1 = med(last, &Sample::rss_mb);
  const double fds0 = med(first, &Sample::fds);
  const double fds1 = med(last, &Sample::fds);
  const double rise = rss0 > 0 ? (rss1 - rss0) / rss0 : 0;
  // Taken over all samples, the warm-up included, and only reported.
  double peak = 0;
  for (const auto& x : s) peak = std::max(peak, x.rss_mb);
  j.summary = fmt::format(
      "{}: memory {:.1f} -> {:.1f} MB after the warm-up ({:+.2f}%, peak {:.1f} MB), processor {:.2f}% -> {:.2f}% "
      "of a core, descriptors {:.0f} -> {:.0f}, {} fault lines, {} stall lines",
      w.name(), rss0, rss1, 100.0 * rise, peak, share(first), share(last), fds0, fds1, w.fault_count(),
      w.stalls());
  if (rise > growth) {
    j.ok = false;
    j.why.push_back(fmt::format("{}: memory grew {:.2f}% after the warm-up (limit {:.0f}%)", w.name(), 100.0 * rise,
                                100.0 * growth));
  }
  // Growth up to the slack passes: with 2, from 12 to 14 is accepted and 15 fails.
  if (fds1 > fds0 + fd_slack) {
    j.ok = false;
    j.why.push_back(fmt::format("{}: open descriptors grew from {:.0f} to {:.0f}", w.name(), fds0, fds1));
  }
  // Fault lines count from the whole run, not only from the time after the warm-up.
  for (const auto& line : w.faults()) {
    j.ok = false;
    j.why.push_back(fmt::format("{}: fault line: {}", w.name(), line));
  }
  // `ok` is already false here, as more faults than were kept means that 20 were listed above.
  if (w.fault_count() > w.faults().size())
    j.why.push_back(fmt::format("{}: {} more fault lines", w.name(), w.fault_count() - w.faults().size()));
  return j;
}

}  // namespace bv_soak
