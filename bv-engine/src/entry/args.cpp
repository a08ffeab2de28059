/*
 * Turns the command line into an Args value, or into a ParseStop with the text to show instead.
 * Starting from the defaults, parse_args reads the words once from left to right and stops at the
 * first bad one. Words it does not claim are collected, in order, as arguments for the game. Rules
 * that involve several options are checked after that pass, and the dedicated mode finally
 * rewrites its options as game arguments.
 */
#include "bv_engine/entry/args.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <bv_base/text.hpp>

namespace openbv {
namespace {

constexpr std::string_view kPortNeeds = "--port needs a number from 1 to 65535";

// The value after the last game argument "-mission" that has one, as the boot reads it.
std::optional<std::string> game_mission(const std::vector<std::string>& game_args) {
  std::optional<std::string> found;
  // The value is skipped along with its option, so it is never taken for an option itself:
  // "-mission -mission x" yields "-mission". A last word without a value is ignored, and of
  // several pairs the last one wins.
  for (std::size_t i = 0; i + 1 < game_args.size(); ++i)
    if (bv_base::text::iequals(game_args[i], "-mission")) found = game_args[++i];
  return found;
}

}  // namespace

// assets_given tells a chosen folder from the built-in default; the program's main passes whether
// BV_ASSETS is set, and --assets turns it on later.
Args default_args(std::filesystem::path assets, std::filesystem::path data, bool assets_given) {
  Args args;
  args.config.assets = std::move(assets);
  args.config.data = std::move(data);
  args.assets_given = assets_given;
  return args;
}

// Accepts one leading plus sign and then digits only: "+80" and "0080" give 80, while "+", "-1",
// "80x", "0" and "65536" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // from_chars stops quietly at the first character that is not a digit, so without this loop
  // "80x" would pass as 80.
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large even for 64 bits is reported through ec, not through value.
  if (ec != std::errc{} || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::variant<Args, ParseStop> parse_args(const std::vector<std::string>& argv, Args args) {
  auto& game_args = args.config.args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The value of an option that needs one: the next argument, if any.
    const auto value = [&]() -> const std::string* {
      if (i + 1 >= argv.size()) return nullptr;
      // Moves i onto the value so that the loop does not read it again as an option. The word is
      // taken as it stands, even with leading dashes: "--data --quiet" sets the folder to
      // "--quiet".
      return &argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      return ParseStop{std::string(kUsage) + "\n" + std::string(kUsageNote)};
    } else if (arg == "--") {
      // Everything after the bare dashes goes to the game unread, so "-- --port 5" adds two game
      // arguments and sets no port.
      game_args.insert(game_args.end(), argv.begin() + static_cast<std::ptrdiff_t>(i) + 1, argv.end());
      break;
    } else if (arg == "--assets") {
      const auto* v = value();
      if (!v) return ParseStop{"--assets needs a directory"};
      args.config.assets = *v;
      args.assets_given = true;
    } else if (arg == "--import") {
      const auto* v = value();
      if (!v) return ParseStop{"--import needs the Brimvale folder"};
      args.import = *v;
    } else if (arg == "--data") {
      const auto* v = value();
      if (!v) return ParseStop{"--data needs a directory"};
      args.config.data = *v;
    } else if (arg == "--windowed") {
      args.config.windowed = true;
    } else if (arg == "--no-sound") {
      args.config.sound = false;
    } else if (arg == "--quiet") {
      args.config.echo = false;
    } else if (arg == "--mission") {
      const auto* v = value();
      if (!v) return ParseStop{"--mission needs a mission (bv1_1)"};
      args.mission = *v;
    } else if (arg == "--debug") {
      args.debug = true;
    } else if (arg == "--dedicated") {
      args.dedicated = true;
    } else if (arg == "--port") {
      const auto* v = value();
      // A missing value and an invalid one both end up empty here and share one message.
      const auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return ParseStop{std::string(kPortNeeds)};
      args.port = port;
    } else if (arg == "--stats-port") {
      const auto* v = value();
      const auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return ParseStop{"--stats-port needs a number from 1 to 65535"};
      args.stats_port = port;
    } else if (arg == "--stats-user") {
      const auto* v = value();
      if (!v || v->empty()) return ParseStop{"--stats-user needs a user name"};
      args.stats_user = *v;
    } else if (arg == "--stats-address") {
      const auto* v = value();
      const auto address = v ? bv_net::addr::SocketAddr::parse_ip(*v) : std::nullopt;
      if (!address) return ParseStop{"--stats-address needs an IP address (127.0.0.1, ::1)"};
      args.stats_address = address;
    } else if (arg == "--connect") {
      const auto* v = value();
      if (!v) return ParseStop{"--connect needs HOST[:PORT]"};
      // Handed on in the game's own spelling with a single dash; the host text is not checked
      // here.
      game_args.push_back("-connect");
      game_args.push_back(*v);
    } else if (arg == "--net-stats") {
      args.net_stats = true;
    } else if (arg == "--master-server") {
      const auto* v = value();
      if (!v) return ParseStop{"--master-server needs HOST[:PORT][,HOST[:PORT]...]"};
      args.master_server = *v;
    } else if (arg == "--port-mapping") {
      args.port_mapping = true;
    } else if (arg == "--master") {
      args.master = true;
    } else if (arg.starts_with("--")) {
      // Only double-dash words are refused. Others, such as "-mission", fall through to the game
      // arguments.
      return ParseStop{"unknown option " + arg + "\n" + std::string(kUsage) + "\n" +
                       std::string(kUsageNote)};
    } else {
      game_args.push_back(arg);
    }
  }
  // Checked after the loop so that the order does not matter: "--stats-port 9000 --master" is as
  // good as the reverse.
  if ((args.stats_port || args.stats_user || args.stats_address) && !args.master)
    return ParseStop{"--stats-port, --stats-user and --stats-address belong to --master"};
  if (args.stats_user && !args.stats_port) return ParseStop{"--stats-user needs --stats-port N"};
  if (args.stats_address && !args.stats_port) return ParseStop{"--stats-address needs --stats-port N"};
  // A dedicated server plays a mission from its start; the game argument "-mission" with a
  // value counts too.
  if (args.dedicated) args.server_mission = args.mission ? args.mission : game_mission(game_args);
  // Master and import runs are exempt because they finish before a mission would be played.
  if (args.dedicated && !args.master && !args.import && !args.server_mission)
    return ParseStop{"--dedicated needs --mission MISSION (bv1_1)"};
  if (args.dedicated) {
    game_args.push_back("-dedicated");
    // The mission moves from its own field to the game arguments, while server_mission keeps a
    // copy for messages. "--dedicated --mission bv1_1" ends with "-dedicated -mission bv1_1" in
    // game_args and an empty args.mission.
    if (args.mission) {
      game_args.push_back("-mission");
      game_args.push_back(*args.mission);
      args.mission.reset();
    }
    args.config.sound = false;
  }
  return args;
}

}  // namespace openbv
