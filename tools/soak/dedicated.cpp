// The dedicated server's soak: `openbv --dedicated` with bots, and players (each a `bv_soak
// player` process) that join, play, leave and join again on a schedule, a player or the server
// stopped for a moment now and then when asked (--stall-every). Fails on memory or
// descriptors growing after the warm-up, a fault line in any output, a player whose link ended
// while it meant to stay, a link the server dropped that its player had not announced leaving
// (or for any reason but the player's own goodbye), a link the server kept after its player
// left, a player that did not get into the game, or a process that ended early. The log's
// in-memory copy of its first lines is filled before memory is compared (LogFiller).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <bv_engine/logging/log.hpp>
#include <bv_import/testing/synthetic_install.hpp>
#include <bv_net/transport.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/settings.hpp>

#include "child.hpp"
#include "monitor.hpp"
#include "soak.hpp"

namespace bv_soak {

namespace {

namespace stdfs = std::filesystem;

// Settings that keep the server off routers and master servers, with the run's bots: every bot
// slot needs its tank, name and team (the program declares six).
bool write_settings(const stdfs::path& data, const std::string& name, int bots) {
  stdfs::create_directories(data);
  bv_shell::prefs::Prefs prefs;
  prefs.set("net.port_mapping", "0");
  prefs.set("server.display_on_master", "Never");
  prefs.set("net.master_server", "127.0.0.1:9");
  prefs.set("player.name", name);
  prefs.set("server.max_bots", std::to_string(bots));
  constexpr const char* kTanks[] = {"GoldHeavyTank", "SilverMediumTank", "BronzeLightTank",
                                    "GoldLightTank", "SilverMediumTank", "BronzeHeavyTank"};
  for (int i = 0; i < bots; ++i) {
    prefs.set(fmt::format("server.bot.{}", i), kTanks[i % 6]);
    prefs.set(fmt::format("server.bot_name.{}", i), fmt::format("Bot{} [Bot]", i));
    prefs.set(fmt::format("server.bot_team.{}", i), i % 2 == 0 ? "GreenTeam" : "BlueTeam");
  }
  prefs.set("server.replace_bots", "0");
  prefs.set("server.max_players", "64");
  return static_cast<bool>(bv_shell::settings::write_file(data / "settings.ron", prefs.settings()));
}

// A UDP port free on every address a moment ago, as the server binds it (the server takes the
// next free one of ten by itself when it is gone).
std::uint16_t free_port() {
  auto probe = bv_net::transport::UdpTransport::bind_any(0);
  return probe ? probe->local_addr().port() : 28000;
}

// The port at the end of the line that starts with `marker` ("... listening on [::]:28000").
std::optional<std::uint16_t> port_after(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto end = text.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  const auto colon = text.rfind(':', end);
  if (colon == std::string::npos || colon < at) return std::nullopt;
  return static_cast<std::uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
}

// The server's links to the players as its log tells them: the local port each link came from,
// the links it dropped and why, and the ports whose players announced they were leaving. A drop
// is expected when the player of its port announced leaving and the reason is the player's own
// goodbye; every other drop is a failure. Judged at the end, when both sides have been read.
class Links {
 public:
  void server_line(const std::string& line, double t) {
    constexpr std::string_view kEstablished = "Connection established: ";
    constexpr std::string_view kFrom = " from 127.0.0.1:";
    constexpr std::string_view kClient = "Client ";
    constexpr std::string_view kDropped = " dropped: ";
    if (line.starts_with(kEstablished)) {
      const auto from = line.find(kFrom);
      if (from == std::string::npos) return;
      const auto id = number(line.substr(kEstablished.size(), from - kEstablished.size()));
      const auto port = number(line.substr(from + kFrom.size()));
      if (id && port) ports_[static_cast<std::uint32_t>(*id)] = static_cast<std::uint16_t>(*port);
    } else if (line.starts_with(kClient)) {
      const auto dropped = line.find(kDropped);
      if (dropped == std::string::npos) return;
      const auto id = number(line.substr(kClient.size(), dropped - kClient.size()));
      if (!id) return;
      Drop d{t, static_cast<std::uint32_t>(*id), std::nullopt, line.substr(dropped + kDropped.size())};
      if (const auto it = ports_.find(d.id); it != ports_.end()) {
        d.port = it->second;
        ports_.erase(it);
      }
      drops_.push_back(std::move(d));
    }
  }
  void leaving(std::uint16_t port) { ++announced_[port]; }
  // Links established and not dropped yet.
  std::size_t open() const { return ports_.size(); }
  std::size_t drops() const { return drops_.size(); }
  std::vector<std::string> unexpected_drops() {
    std::vector<std::string> out;
    for (const auto& d : drops_) {
      const bool goodbye = d.reason == "quit" || d.reason == "disconnect";
      auto announced = d.port ? announced_.find(*d.port) : announced_.end();
      if (goodbye && announced != announced_.end() && announced->second > 0) {
        --announced->second;
        continue;
      }
      out.push_back(fmt::format("at {:.0f} s the server dropped the link {} from port {} ({}): {}", d.t, d.id,
                                d.port ? std::to_string(*d.port) : std::string("unknown"),
                                announced != announced_.end() ? "its player had announced leaving"
                                                               : "its player had not announced leaving",
                                d.reason));
    }
    return out;
  }

 private:
  struct Drop {
    double t = 0;
    std::uint32_t id = 0;
    std::optional<std::uint16_t> port;
    std::string reason;
  };
  // The whole text as a decimal number; none when it is not one.
  static std::optional<unsigned long> number(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
      return std::nullopt;
    return std::stoul(text);
  }

  std::map<std::uint32_t, std::uint16_t> ports_;  // open links by id
  std::vector<Drop> drops_;
  std::map<std::uint16_t, int> announced_;  // announcements not yet matched, by port
};

// Stops one process at a time for a while (SIGSTOP, later SIGCONT) on a schedule: a machine
// that hangs for a moment. The first stall comes one interval after the start.
class Staller {
 public:
  Staller(double every, double length) : every_(every), length_(length), next_(every) {}
  // Resumes the stopped process when its time is up; stops the one `pick` names (none: skip
  // this turn) when the next stall is due.
  template <typename Pick>
  void step(double t, Pick pick) {
    if (stopped_ > 0 && t >= resume_at_) resume();
    if (every_ <= 0 || stopped_ > 0 || t < next_) return;
    next_ = t + every_;
    const std::optional<pid_t> pid = pick();
    if (!pid || *pid <= 0 || ::kill(*pid, SIGSTOP) != 0) return;
    stopped_ = *pid;
    resume_at_ = t + length_;
    ++count_;
  }
  void resume() {
    if (stopped_ > 0) (void)::kill(stopped_, SIGCONT);
    stopped_ = 0;
  }
  int count() const { return count_; }

 private:
  double every_;
  double length_;
  double next_;
  pid_t stopped_ = 0;  // 0: none stopped (a plain pid: g++ 12 takes an optional's read here for
                       // a possibly uninitialised one in optimised builds)
  double resume_at_ = 0;
  int count_ = 0;
};

// The server's log keeps its first log::kMaxLines lines in memory for the console: a store that
// grows, bounded, as the server runs (the run's own joins, leaves and network figures fill it
// in about 45 minutes). Growth after the baseline must be growth without a bound, so the store
// is filled first: `echo` typed into the console logs one line, and a log that echoes prints
// it back on the server's output. Once kMaxLines of those lines came back the store is full,
// whatever else was logged. The lines are about as long as the server's own, so the samples
// around the filling show what the full store costs; it starts a third into the warm-up, when
// the players are in. Lines go in small batches, the next when the last came back: the
// console's input pipe never fills (a stopped server cannot block the soak) and the server's
// step is never held up for long.
class LogFiller {
 public:
  static constexpr std::size_t kBatch = 250;

  explicit LogFiller(double start) : start_(start) {}
  // Types the next batch when it is time and the last batch came back.
  void step(const Child& server, double t) {
    if (t < start_ || typed_ >= bv_engine::log::kMaxLines || back_ < typed_) return;
    for (std::size_t i = 0; i < kBatch && typed_ < bv_engine::log::kMaxLines; ++i)
      if (server.type(fmt::format("echo {}{:05}: {}", kPrefix, typed_, kText))) ++typed_;
  }
  void server_line(const std::string& line, double t, double rss_mb) {
    if (!line.starts_with(kPrefix)) return;
    if (back_ == 0) before_mb_ = rss_mb;
    if (++back_ == bv_engine::log::kMaxLines) full_at_ = t;
  }
  // When the store was full (its last line came back); none while it is not.
  std::optional<double> full_at() const { return full_at_; }
  std::size_t back() const { return back_; }
  // Resident memory at the last sample before the filling began.
  double before_mb() const { return before_mb_; }

 private:
  static constexpr std::string_view kPrefix = "log filler ";
  static constexpr std::string_view kText = "a line typed by the soak, about as long as a line of the server";
  double start_;
  std::size_t typed_ = 0;
  std::size_t back_ = 0;
  std::optional<double> full_at_;
  double before_mb_ = 0;
};

struct PlayerRecord {
  Child child;
  std::unique_ptr<Watched> watched;
  int joins = 0;
  int leaves = 0;
  std::vector<double> join_times;
};

}  // namespace

std::optional<std::uint16_t> start_server(const RunOptions& r, int bots, const std::string& mission, Child& server,
                                          std::unique_ptr<Watched>& watch) {
  stdfs::create_directories(r.out);
  const stdfs::path work = r.out / "work";
  stdfs::remove_all(work);
  bv_import::testing::copy_imported_tree(work / "server-assets");
  if (!write_settings(work / "server-data", "Soak server", bots)) {
    std::fprintf(stderr, "soak: cannot write the server's settings\n");
    return std::nullopt;
  }
  const std::vector<std::string> args = {
      r.openbv, "--dedicated", "--no-sound", "--net-stats", "--port", std::to_string(free_port()), "--assets",
      (work / "server-assets").string(), "--data", (work / "server-data").string(), "--mission", mission};
  if (!server.start(args)) {
    std::fprintf(stderr, "soak: %s did not start\n", r.openbv.c_str());
    return std::nullopt;
  }
  watch = std::make_unique<Watched>("server", server.pid(), server.take_output(), r.out / "server.log");
  std::string banner;
  std::optional<std::uint16_t> port;
  for (const double until = now_s() + 180; !port && now_s() < until && !server.exited();) {
    watch->drain([&](const std::string& line) { banner += line + "\n"; });
    port = port_after(banner, "dedicated server listening on ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!port) std::fprintf(stderr, "soak: the server did not start listening:\n%s\n", banner.c_str());
  return port;
}

int run_dedicated(const DedicatedOptions& o) {
  const auto& r = o.run;
  Child server;
  std::unique_ptr<Watched> watched;
  const auto port = start_server(r, o.bots, o.mission, server, watched);
  if (!port) return 2;
  Watched& server_watch = *watched;
  const stdfs::path work = r.out / "work";
  bv_import::testing::copy_imported_tree(work / "client-assets");
  std::printf("soak: dedicated server on port %u with %d bots; %d players for %.0f s\n", *port, o.bots, o.clients,
              r.seconds);
  std::fflush(stdout);

  const double start = now_s();
  std::vector<std::unique_ptr<PlayerRecord>> players;
  for (int i = 0; i < o.clients; ++i) {
    const stdfs::path data = work / fmt::format("player-{}", i);
    if (!write_settings(data, fmt::format("Soak{}", i), 0)) return 2;
    auto p = std::make_unique<PlayerRecord>();
    const std::vector<std::string> args = {self_path(), "player", "--port", std::to_string(*port), "--assets",
                                           (work / "client-assets").string(), "--data", data.string(),
                                           "--seconds", fmt::format("{:.0f}", r.seconds + 60), "--stay",
                                           fmt::format("{:.0f}", o.stay_min), fmt::format("{:.0f}", o.stay_max),
                                           "--seed", std::to_string(1000 + i)};
    if (!p->child.start(args)) {
      std::fprintf(stderr, "soak: player %d did not start\n", i);
      return 2;
    }
    p->watched = std::make_unique<Watched>(fmt::format("player {}", i), p->child.pid(), p->child.take_output(),
                                           r.out / fmt::format("player-{}.log", i));
    players.push_back(std::move(p));
    // Joins spread over the first seconds, as players come in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  std::vector<std::string> failures;
  Links links;
  double next_sample = 0;
  double next_progress = 60;
  bool ended_early = false;
  std::vector<double> loads;
  Staller player_stalls(o.stall_every, o.stall_for);
  Staller server_stalls(o.server_stall_every, o.server_stall_for);
  std::size_t next_stalled = 0;
  const auto pick_player = [&]() -> std::optional<pid_t> {
    for (std::size_t tries = 0; tries < players.size(); ++tries) {
      auto& p = *players[next_stalled++ % players.size()];
      if (!p.child.exited()) return p.child.pid();
    }
    return std::nullopt;
  };
  LogFiller filler(r.warmup / 3);
  const auto drain_all = [&](double t) {
    const double rss_mb = server_watch.samples().empty() ? 0.0 : server_watch.samples().back().rss_mb;
    server_watch.drain([&](const std::string& line) {
      links.server_line(line, t);
      filler.server_line(line, t, rss_mb);
    });
    for (std::size_t i = 0; i < players.size(); ++i) {
      auto& p = *players[i];
      p.watched->drain([&](const std::string& line) {
        if (line.rfind("joined ", 0) == 0) {
          ++p.joins;
          p.join_times.push_back(std::strtod(line.c_str() + 7, nullptr));
        } else if (line.rfind("leaving ", 0) == 0) {
          links.leaving(static_cast<std::uint16_t>(std::strtoul(line.c_str() + 8, nullptr, 10)));
        } else if (line == "left") {
          ++p.leaves;
        } else if (line.rfind("ended", 0) == 0 || line == "join-timeout") {
          failures.push_back(fmt::format("at {:.0f} s player {}: {}", t, i, line));
        }
      });
    }
  };
  while (now_s() - start < r.seconds) {
    const double t = now_s() - start;
    player_stalls.step(t, pick_player);
    server_stalls.step(t, [&]() -> std::optional<pid_t> { return server.pid(); });
    drain_all(t);
    filler.step(server, t);
    if (t >= next_sample) {
      next_sample = t + r.sample_every;
      loads.push_back(load_average());
      if (!server_watch.sample(t)) {
        failures.push_back(fmt::format("the server ended at {:.0f} s (status {})", t, server.exited().value_or(-1)));
        ended_early = true;
        break;
      }
      for (std::size_t i = 0; i < players.size(); ++i) {
        if (!players[i]->watched->sample(t))
          failures.push_back(fmt::format("player {} ended at {:.0f} s", i, t));
      }
      // The console answers while it serves: its status is part of the log.
      server.type("status");
      if (t >= next_progress) {
        next_progress = t + 60;
        int joins_so_far = 0;
        for (const auto& p : players) joins_so_far += p->joins;
        const auto& last = server_watch.samples().back();
        std::printf("soak: %.0f s: server %.1f MB, %.1f processor seconds, %d descriptors; %d joins; %zu failures\n", t,
                    last.rss_mb, last.cpu_s, last.fds, joins_so_far, failures.size());
        std::fflush(stdout);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // The end: players leave, the server lets go of each of their links, then it is told to quit
  // and must end by itself.
  player_stalls.resume();
  server_stalls.resume();
  for (auto& p : players) p->child.stop(10);
  if (!ended_early) {
    for (const double until = now_s() + 60; links.open() > 0 && now_s() < until;) {
      drain_all(now_s() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    drain_all(now_s() - start);
    if (links.open() > 0)
      failures.push_back(fmt::format("the server still held {} links 60 s after their players left", links.open()));
    server.type("quit");
    server.stop(60);
    server_watch.drain();
    if (server.exited().value_or(-1) != 0)
      failures.push_back(fmt::format("the server's exit status after quit: {}", server.exited().value_or(-1)));
  }
  const auto unexpected = links.unexpected_drops();
  failures.insert(failures.end(), unexpected.begin(), unexpected.end());

  std::vector<std::string> lines;
  // Memory is compared from the end of the warm-up or, when later, from the first sample with
  // the log's store full.
  double baseline = r.warmup;
  if (const auto full = filler.full_at()) {
    baseline = std::max(baseline, *full);
    double after_mb = 0;
    for (const auto& s : server_watch.samples())
      if (s.t >= *full) {
        after_mb = s.rss_mb;
        break;
      }
    lines.push_back(fmt::format("the log's in-memory store ({} lines) full at {:.0f} s: memory {:.1f} MB before the "
                                "filling, {:.1f} MB after it; memory compared from {:.0f} s",
                                bv_engine::log::kMaxLines, *full, filler.before_mb(), after_mb, baseline));
  } else {
    failures.push_back(fmt::format("the log's in-memory store was never full ({} of {} filler lines came back), so "
                                   "its growth is not told from a leak",
                                   filler.back(), bv_engine::log::kMaxLines));
  }
  auto verdict = judge(server_watch, baseline, r.window, r.growth, 2);
  lines.push_back(verdict.summary);
  failures.insert(failures.end(), verdict.why.begin(), verdict.why.end());
  int joins = 0;
  int leaves = 0;
  std::vector<double> join_times;
  double player_rise_max = 0;
  for (std::size_t i = 0; i < players.size(); ++i) {
    auto& p = *players[i];
    joins += p.joins;
    leaves += p.leaves;
    join_times.insert(join_times.end(), p.join_times.begin(), p.join_times.end());
    if (p.joins == 0) failures.push_back(fmt::format("player {} never got into the game", i));
    // A player process builds a new engine for every join: only its fault lines count here.
    for (const auto& f : p.watched->faults()) failures.push_back(fmt::format("player {}: {}", i, f));
    for (const auto& s : p.watched->samples()) player_rise_max = std::max(player_rise_max, s.rss_mb);
  }
  lines.push_back(fmt::format("players: {} joins, {} leaves of their own, {} drops by the server ({} unexpected); join "
                              "time median "
                              "{:.2f} s, 95th percentile {:.2f} s, longest {:.2f} s; largest player process {:.1f} MB",
                              joins, leaves, links.drops(), unexpected.size(), median(join_times), quantile(join_times, 0.95),
                              join_times.empty() ? 0.0 : *std::max_element(join_times.begin(), join_times.end()),
                              player_rise_max));
  if (player_stalls.count() > 0 || server_stalls.count() > 0)
    lines.push_back(fmt::format("stalls on purpose: {} of a player ({:.1f} s each), {} of the server ({:.1f} s each)",
                                player_stalls.count(), o.stall_for, server_stalls.count(), o.server_stall_for));
  lines.push_back(fmt::format("machine load (1-minute average): median {:.1f}, highest {:.1f}", median(loads),
                              loads.empty() ? 0.0 : *std::max_element(loads.begin(), loads.end())));

  return report(r.out, "dedicated", lines, failures);
}

}  // namespace bv_soak
