// The windowed game's soak: tools/soak.sh starts the game in a match under Xvfb and hands its
// process here. Samples it like the servers, reads its output as the file grows, and compares
// its frame times from the play trace: the 95th percentile of the frame time over the last
// stretch of the run against the first stretch of the match. Fails on memory growth, a fault
// line, the game ending early, or frames that got slower.
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "child.hpp"
#include "monitor.hpp"
#include "soak.hpp"

namespace bv_soak {

namespace {

struct TraceLine {
  double t = 0;
  double frame = 0;
  bool in_match = false;
};

// The value of `key=` in a trace line; empty when absent.
std::string field(const std::string& line, const std::string& key) {
  const std::string want = key + "=";
  std::size_t at = 0;
  while ((at = line.find(want, at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == ' ') {
      const auto end = line.find(' ', at);
      return line.substr(at + want.size(), end == std::string::npos ? std::string::npos : end - at - want.size());
    }
    at += want.size();
  }
  return {};
}

std::vector<TraceLine> read_trace(const std::filesystem::path& path) {
  std::vector<TraceLine> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::string t = field(line, "t");
    const std::string frame = field(line, "frame");
    if (t.empty() || frame.empty()) continue;
    const std::string phase = field(line, "phase");
    out.push_back({std::strtod(t.c_str(), nullptr), std::strtod(frame.c_str(), nullptr),
                   phase == "play" || phase == "dead" || phase == "results" || phase == "loading"});
  }
  return out;
}

// Frame times in milliseconds between consecutive trace lines (each the mean over its lines'
// span) whose lines both lie in [from, to] of the trace's own clock and in the match.
std::vector<double> frame_times(const std::vector<TraceLine>& trace, double from, double to) {
  std::vector<double> out;
  for (std::size_t i = 1; i < trace.size(); ++i) {
    const auto& a = trace[i - 1];
    const auto& b = trace[i];
    if (a.t < from || b.t > to || !a.in_match || !b.in_match || b.frame <= a.frame) continue;
    out.push_back(1000.0 * (b.t - a.t) / (b.frame - a.frame));
  }
  return out;
}

}  // namespace

int run_watch(const WatchOptions& o) {
  const auto& r = o.run;
  std::filesystem::create_directories(r.out);
  const int log_fd = ::open(o.log.c_str(), O_RDONLY | O_CLOEXEC);
  Watched watch("game", o.pid, log_fd, r.out / "game.log");
  std::vector<std::string> failures;
  const double start = now_s();
  double next_sample = 0;
  double next_progress = 60;
  while (now_s() - start < r.seconds) {
    const double t = now_s() - start;
    watch.drain();
    if (t >= next_sample) {
      next_sample = t + r.sample_every;
      if (!watch.sample(t)) {
        failures.push_back(fmt::format("the game ended at {:.0f} s", t));
        break;
      }
      if (t >= next_progress) {
        next_progress = t + 60;
        const auto& last = watch.samples().back();
        std::printf("soak: %.0f s: game %.1f MB, %.1f processor seconds, %d descriptors\n", t, last.rss_mb, last.cpu_s,
                    last.fds);
        std::fflush(stdout);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  watch.drain();
  auto verdict = judge(watch, r.warmup, r.window, r.growth, 4);
  failures.insert(failures.end(), verdict.why.begin(), verdict.why.end());

  const auto trace = read_trace(o.trace);
  double match_start = -1;
  for (const auto& l : trace)
    if (l.in_match) {
      match_start = l.t;
      break;
    }
  std::string frames = "frames: no match in the trace";
  if (match_start < 0 || trace.empty()) {
    failures.push_back("the play trace shows no match");
  } else {
    const double end = trace.back().t;
    const auto first = frame_times(trace, match_start, match_start + o.frame_window);
    const auto last = frame_times(trace, end - o.frame_window, end);
    const double p0 = quantile(first, 0.95);
    const double p1 = quantile(last, 0.95);
    frames = fmt::format(
        "frames: 95th percentile of the frame time {:.1f} ms in the first {:.0f} s of the match, {:.1f} ms in the "
        "last ({:+.1f}%; medians {:.1f} and {:.1f} ms; {} and {} trace intervals; match of {:.0f} s)",
        p0, o.frame_window, p1, p0 > 0 ? 100.0 * (p1 - p0) / p0 : 0.0, median(first), median(last), first.size(),
        last.size(), end - match_start);
    if (first.size() < 10 || last.size() < 10) failures.push_back("too few frames in the trace to compare");
    else if (p1 > p0 * (1.0 + o.frame_slack))
      failures.push_back(fmt::format("frames got slower: {:.1f} ms against {:.1f} ms (limit +{:.0f}%)", p1, p0,
                                     100.0 * o.frame_slack));
  }
  return report(r.out, "window", {verdict.summary, frames}, failures);
}

}  // namespace bv_soak
