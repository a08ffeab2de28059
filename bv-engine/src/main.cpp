// The openbv program entry. The command-line surface is in place; of the modes, the master
// server runs (--master [--port N]); every other option is still refused with the usage line.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "bv_master/master.hpp"

namespace {

constexpr const char* kUsage =
    "usage: openbv [--assets DIR] [--import BRIMVALE_DIR] [--data DIR] [--windowed] [--no-sound] "
    "[--quiet] [--mission MISSION] [--debug] [--dedicated [--port N]] [--connect HOST[:PORT]] "
    "[--net-stats] [--master-server HOST[:PORT][,...]] [--port-mapping] [--master [--port N]] "
    "[game args] [-- game args]";

// A decimal number with an optional leading "+", capped at 65535.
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

int usage_error() {
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool master = false;
  std::optional<std::uint16_t> port;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    if (arg == "--master") {
      master = true;
    } else if (arg == "--port") {
      const auto value = i + 1 < argc ? parse_port(argv[i + 1]) : std::nullopt;
      if (!value) {
        std::fprintf(stderr, "%s needs a number\n", "--port");
        return 2;
      }
      port = value;
      ++i;
    } else {
      return usage_error();
    }
  }
  if (!master) return usage_error();

  bv_master::MasterConfig config;
  config.port = port.value_or(bv_master::kDefaultPort);
  const auto result = bv_master::run(config);
  // run returns only on a start-up error.
  std::fprintf(stderr, "master server: %s\n", result ? "stopped" : result.error().c_str());
  return 1;
}
