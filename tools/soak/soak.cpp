// bv_soak: long runs of the program's processes with their resident memory, processor share,
// open descriptors and output watched (tools/soak.sh runs it; docs/development.md describes it).
//   bv_soak dedicated OPENBV OUT [options]   a dedicated server, bots and players coming and going
//   bv_soak master OPENBV OUT [options]      a master, thousands of servers and browsers
//   bv_soak watch PID LOG TRACE OUT [options]  the windowed game started by tools/soak.sh
//   bv_soak flood OPENBV OUT [options]       real clients connecting during a forged connect flood
//   bv_soak player [options]                 one player (started by `dedicated`)
// Everything talks over loopback only, and every run ends by itself after --seconds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "soak.hpp"

namespace {

using namespace bv_soak;

constexpr const char* kUsage =
    "usage: bv_soak dedicated OPENBV OUT [--clients N] [--bots N] [--stay MIN MAX] [--stall-every S]\n"
    "                 [--stall-for S] [--server-stall-every S] [--server-stall-for S] [common]\n"
    "       bv_soak master OPENBV OUT [--servers N] [--browsers N] [--list-every S] [common]\n"
    "       bv_soak watch PID LOG TRACE OUT [--frame-window S] [common]\n"
    "       bv_soak flood OPENBV OUT [--rate N] [--clients N] [--limit S] [--lead S]\n"
    "       bv_soak player --port P --assets DIR --data DIR [--seconds S] [--stay MIN MAX] [--seed N]\n"
    "common: [--seconds S] [--warmup S] [--window S] [--sample-every S] [--growth FRACTION]\n";

struct Args {
  std::vector<std::string> words;
  std::size_t at = 0;
  bool bad = false;
  bool more() const { return at < words.size(); }
  std::string next() {
    if (at < words.size()) return words[at++];
    bad = true;
    return {};
  }
  double number() {
    const std::string w = next();
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (w.empty() || *end != '\0') bad = true;
    return v;
  }
};

// A common option at the front of `a`; false when the word is not one.
bool common_option(Args& a, const std::string& word, RunOptions& r) {
  if (word == "--seconds") r.seconds = a.number();
  else if (word == "--warmup") r.warmup = a.number();
  else if (word == "--window") r.window = a.number();
  else if (word == "--sample-every") r.sample_every = a.number();
  else if (word == "--growth") r.growth = a.number();
  else return false;
  return true;
}

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "bv_soak: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Args a{std::vector<std::string>(argv + 1, argv + argc)};
  const std::string mode = a.next();
  if (mode == "dedicated") {
    DedicatedOptions o;
    o.run.openbv = a.next();
    o.run.out = a.next();
    while (a.more() && !a.bad) {
      const std::string w = a.next();
      if (w == "--clients") o.clients = static_cast<int>(a.number());
      else if (w == "--bots") o.bots = static_cast<int>(a.number());
      else if (w == "--stay") o.stay_min = a.number(), o.stay_max = a.number();
      else if (w == "--stall-every") o.stall_every = a.number();
      else if (w == "--stall-for") o.stall_for = a.number();
      else if (w == "--server-stall-every") o.server_stall_every = a.number();
      else if (w == "--server-stall-for") o.server_stall_for = a.number();
      else if (!common_option(a, w, o.run)) return usage("unknown option " + w);
    }
    if (a.bad) return usage("missing or bad value");
    return run_dedicated(o);
  }
  if (mode == "master") {
    MasterOptions o;
    o.run.openbv = a.next();
    o.run.out = a.next();
    o.run.seconds = 1800;
    o.run.warmup = 300;
    while (a.more() && !a.bad) {
      const std::string w = a.next();
      if (w == "--servers") o.servers = static_cast<int>(a.number());
      else if (w == "--browsers") o.browsers = static_cast<int>(a.number());
      else if (w == "--list-every") o.list_every = a.number();
      else if (!common_option(a, w, o.run)) return usage("unknown option " + w);
    }
    if (a.bad) return usage("missing or bad value");
    return run_master(o);
  }
  if (mode == "watch") {
    WatchOptions o;
    o.pid = static_cast<int>(a.number());
    o.log = a.next();
    o.trace = a.next();
    o.run.out = a.next();
    o.run.seconds = 1800;
    o.run.warmup = 300;
    while (a.more() && !a.bad) {
      const std::string w = a.next();
      if (w == "--frame-window") o.frame_window = a.number();
      else if (!common_option(a, w, o.run)) return usage("unknown option " + w);
    }
    if (a.bad || o.pid <= 0) return usage("missing or bad value");
    return run_watch(o);
  }
  if (mode == "flood") {
    FloodOptions o;
    o.run.openbv = a.next();
    o.run.out = a.next();
    while (a.more() && !a.bad) {
      const std::string w = a.next();
      if (w == "--rate") o.rate = a.number();
      else if (w == "--clients") o.clients = static_cast<int>(a.number());
      else if (w == "--limit") o.limit = a.number();
      else if (w == "--lead") o.lead = a.number();
      else return usage("unknown option " + w);
    }
    if (a.bad) return usage("missing or bad value");
    return run_flood(o);
  }
  if (mode == "player") {
    PlayerOptions o;
    while (a.more() && !a.bad) {
      const std::string w = a.next();
      if (w == "--port") o.port = static_cast<std::uint16_t>(a.number());
      else if (w == "--assets") o.assets = a.next();
      else if (w == "--data") o.data = a.next();
      else if (w == "--seconds") o.seconds = a.number();
      else if (w == "--stay") o.stay_min = a.number(), o.stay_max = a.number();
      else if (w == "--seed") o.seed = static_cast<std::uint32_t>(a.number());
      else return usage("unknown option " + w);
    }
    if (a.bad || o.port == 0) return usage("missing or bad value");
    return run_player(o);
  }
  return usage(mode.empty() ? "" : "unknown mode " + mode);
}
