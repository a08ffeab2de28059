// The openbv command line: the options, their checks and the game arguments they add.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <bv_net/addr.hpp>

#include "bv_engine/engine/engine.hpp"

namespace openbv {

// The usage text and the note printed on the line after it.
inline constexpr std::string_view kUsage =
    "usage: openbv [--assets DIR] [--import BRIMVALE_DIR] [--data DIR] [--windowed] [--no-sound] "
    "[--quiet] [--mission MISSION] [--debug] [--dedicated --mission MISSION [--port N]] "
    "[--connect HOST[:PORT]] [--net-stats] [--master-server HOST[:PORT][,...]] [--port-mapping] "
    "[--master [--port N] [--stats-port N [--stats-user USER] [--stats-address ADDR]]] [game args] "
    "[-- game args]";
inline constexpr std::string_view kUsageNote = "(developer options need the `dev` feature)";

struct Args {
  bv_engine::engine::Config config;
  std::optional<std::string> import;
  std::optional<std::string> mission;
  // The dedicated server's mission as the command line named it: the value of "--mission", else
  // of the last game argument "-mission" that has one. Set for "--dedicated" only.
  std::optional<std::string> server_mission;
  std::optional<std::string> master_server;
  std::optional<std::uint16_t> port;
  std::optional<std::uint16_t> stats_port;  // the master's statistics page (TCP)
  std::optional<std::string> stats_user;    // its Basic authentication; the password comes from the environment
  std::optional<bv_net::addr::SocketAddr> stats_address;  // where it listens; none: loopback
  bool assets_given = false;
  bool debug = false;
  bool dedicated = false;
  bool net_stats = false;
  bool master = false;
  bool port_mapping = false;
};

// A help request or a bad command line: the text for standard error (without its final line
// break); the program exits with status 2.
struct ParseStop {
  std::string message;
};

// The defaults before any option: the given asset and data directories, sound and echo on;
// `assets_given` is whether the environment named the asset tree.
Args default_args(std::filesystem::path assets, std::filesystem::path data, bool assets_given);

// Walks the arguments after the program name over `defaults`.
std::variant<Args, ParseStop> parse_args(const std::vector<std::string>& argv, Args defaults);

// A port: a decimal number from 1 to 65535 with an optional leading "+"; none otherwise.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace openbv
