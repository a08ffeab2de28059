// The soak runs of bv_soak (tools/soak.sh runs them; `bv_soak --help` lists the options).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bv_soak {

// What every run shares: the program under test, the folder for logs and samples, the run's
// length, the warm-up after which memory and descriptors must stay flat, and the sampling.
struct RunOptions {
  std::string openbv;             // path of the openbv program
  std::filesystem::path out;      // logs, samples and the summary go here
  double seconds = 3600;          // length of the run
  double warmup = 600;            // seconds before memory and descriptors are compared
  double window = 300;            // length of the stretches compared (at most a fifth of the rest)
  double sample_every = 10;       // seconds between samples
  double growth = 0.05;           // allowed memory growth after the warm-up
};

struct DedicatedOptions {
  RunOptions run;
  int clients = 16;
  int bots = 16;
  double stay_min = 30;  // a player's stay in the game, seconds
  double stay_max = 60;
  std::string mission = "bv1_5";
  // Stalls on purpose (0: none): every `stall_every` seconds one player process, picked in turn,
  // is stopped for `stall_for` seconds, as a player's machine that hangs for a moment; every
  // `server_stall_every` seconds the server likewise for `server_stall_for`. No player may be
  // dropped for them.
  double stall_every = 0;
  double stall_for = 1.5;
  double server_stall_every = 0;
  double server_stall_for = 2.5;
};

struct MasterOptions {
  RunOptions run;
  int servers = 15000;
  int browsers = 4;
  double list_every = 15;  // seconds between two walks through the whole list, per browser
};

// The windowed game's process, started by tools/soak.sh in a match: its samples and its play
// trace (BV_PLAY_TRACE), whose frame counter gives the frame times.
struct WatchOptions {
  RunOptions run;
  int pid = 0;
  std::filesystem::path log;    // its output, read as it grows
  std::filesystem::path trace;  // its play trace
  double frame_window = 300;    // the first and last stretch whose frame times are compared
  double frame_slack = 0.10;    // the last stretch's 95th percentile may exceed the first's by this
};

struct PlayerOptions {
  std::uint16_t port = 0;
  std::filesystem::path assets;
  std::filesystem::path data;
  double seconds = 60;
  double stay_min = 30;
  double stay_max = 60;
  std::uint32_t seed = 1;
};

struct FloodOptions {
  RunOptions run;
  double rate = 100000;  // forged connect requests per second
  int clients = 10;      // real clients, one after another, each given `limit` seconds
  double limit = 5;
  double lead = 3;       // seconds of flood before the first real client
};

class Child;
class Watched;
// Starts `openbv --dedicated` with `bots` on `mission` over a fresh tree in OUT/work, its output
// watched into OUT/server.log; the port it listens on, none (after a message) when it did not.
std::optional<std::uint16_t> start_server(const RunOptions& r, int bots, const std::string& mission, Child& server,
                                          std::unique_ptr<Watched>& watch);

// Each returns the process's exit status: 0 when every check held, 1 when one failed, 2 when
// the run could not start.
int run_dedicated(const DedicatedOptions& o);
int run_master(const MasterOptions& o);
int run_watch(const WatchOptions& o);
int run_player(const PlayerOptions& o);
int run_flood(const FloodOptions& o);

}  // namespace bv_soak
