// The command line: the options of `parse_args` with `parse_port`, and the game arguments they
// pass on, read by the boot's `BootArgs::parse`. The input is the argument list, arguments
// separated by NUL bytes (at most 64).
//
// Checked: a port text reads exactly when it is digits with an optional "+" whose value is
// 1 to 65535, as that value; a stop carries a message without a final line break; the game arguments are
// arguments as given or the ones the options add ("-connect", "-dedicated", "-mission"), with
// everything after "--" at their end unchanged (before a dedicated server's own); a dedicated
// server runs without sound and hands its mission on as a game argument; the boot's reading
// keeps its unknown arguments as given, and its errors say something.
#include <algorithm>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv_engine/boot/boot.hpp"
#include "bv_engine/entry/args.hpp"

namespace {

constexpr std::size_t kMaxArgs = 64;

void check_port(std::string_view text) {
  const auto port = openbv::parse_port(text);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool number =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::uint32_t value = 0;
  if (number) {
    for (const char c : digits) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) break;
    }
  }
  const bool in_range = number && value >= 1 && value <= 65535;
  if (port.has_value() != in_range) __builtin_trap();
  if (in_range && *port != value) __builtin_trap();
}

bool is_one_of(const std::string& arg, const std::vector<std::string>& argv) {
  return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

struct Walk {
  std::optional<std::size_t> end;      // the "--" that ends the options
  std::optional<std::string> mission;  // the last "--mission" value before it
};

// The options as `parse_args` walks them (for a command line it accepted).
Walk walk(const std::vector<std::string>& argv) {
  static const std::vector<std::string> with_value = {"--assets", "--import",  "--data",         "--mission",
                                                      "--port",   "--connect", "--master-server"};
  Walk w;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--") {
      w.end = i;
      break;
    }
    if (argv[i] == "--mission" && i + 1 < argv.size()) w.mission = argv[i + 1];
    if (is_one_of(argv[i], with_value)) ++i;
  }
  return w;
}

void check_game_args(const std::vector<std::string>& argv, const openbv::Args& args) {
  const auto& game = args.config.args;
  for (const auto& a : game) {
    if (!is_one_of(a, argv) && a != "-connect" && a != "-dedicated" && a != "-mission") __builtin_trap();
  }
  const Walk w = walk(argv);
  std::vector<std::string> tail;
  if (w.end) tail.assign(argv.begin() + static_cast<std::ptrdiff_t>(*w.end) + 1, argv.end());
  if (args.dedicated) {
    if (args.config.sound || args.mission) __builtin_trap();
    tail.push_back("-dedicated");
    if (w.mission) {
      tail.push_back("-mission");
      tail.push_back(*w.mission);
    }
  } else if (args.mission != w.mission) {
    __builtin_trap();
  }
  if (game.size() < tail.size() || !std::equal(tail.begin(), tail.end(), game.end() - static_cast<std::ptrdiff_t>(tail.size()))) {
    __builtin_trap();
  }
  const auto boot = bv_engine::boot::BootArgs::parse(game);
  for (const auto& u : boot.unknown) {
    if (!is_one_of(u, game)) __builtin_trap();
  }
  for (const auto& e : boot.errors) {
    if (e.empty()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (argv.size() < kMaxArgs) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    argv.emplace_back(rest.substr(0, end));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  for (const auto& a : argv) check_port(a);

  const auto parsed = openbv::parse_args(argv, openbv::default_args("assets", "data", false));
  if (const auto* stop = std::get_if<openbv::ParseStop>(&parsed)) {
    if (stop->message.empty() || stop->message.back() == '\n') __builtin_trap();
    (void)bv_engine::boot::BootArgs::parse(argv);
    return 0;
  }
  check_game_args(argv, std::get<openbv::Args>(parsed));
  return 0;
}
