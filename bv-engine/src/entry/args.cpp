#include "bv_engine/entry/args.hpp"

#include <charconv>
#include <utility>

namespace openbv {

Args default_args(std::filesystem::path assets, std::filesystem::path data, bool assets_given) {
  Args args;
  args.config.assets = std::move(assets);
  args.config.data = std::move(data);
  args.assets_given = assets_given;
  return args;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range || value > 65535) return 65535;
  if (ec != std::errc{}) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::variant<Args, ParseStop> parse_args(const std::vector<std::string>& argv, Args args) {
  auto& game_args = args.config.args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The value of an option that needs one: the next argument, if any.
    const auto value = [&]() -> const std::string* {
      if (i + 1 >= argv.size()) return nullptr;
      return &argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      return ParseStop{std::string(kUsage) + "\n" + std::string(kUsageNote)};
    } else if (arg == "--") {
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
      const auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return ParseStop{"--port needs a number"};
      args.port = port;
    } else if (arg == "--connect") {
      const auto* v = value();
      if (!v) return ParseStop{"--connect needs HOST[:PORT]"};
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
      return ParseStop{"unknown option " + arg + "\n" + std::string(kUsage) + "\n" +
                       std::string(kUsageNote)};
    } else {
      game_args.push_back(arg);
    }
  }
  if (args.dedicated) {
    game_args.push_back("-dedicated");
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
