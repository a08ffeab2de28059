// The openbv program entry. The command-line surface is in place; of the modes, the master
// server runs (--master [--port N]); every other option is still refused with the usage line.
#include <pthread.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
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

struct EngineRun {
  bv_master::MasterConfig config;
  std::string error;  // empty: the run ended without an error
};

// The body of the thread "engine": the master server mode.
void* engine_main(void* arg) {
  auto* run = static_cast<EngineRun*>(arg);
  ::pthread_setname_np(::pthread_self(), "engine");
  const auto result = bv_master::run(run->config);
  if (!result) run->error = "master server: " + result.error();
  return nullptr;
}

// Runs the mode on a thread named "engine" with a 32 MiB stack and waits for it.
int run_engine(EngineRun& run) {
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 32u * 1024 * 1024);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, engine_main, &run);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start the engine thread: error %d\n", rc);
    return 1;
  }
  ::pthread_join(thread, nullptr);
  if (run.error.empty()) return 0;
  std::fprintf(stderr, "%s\n", run.error.c_str());
  return 1;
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

  EngineRun run;
  run.config.port = port.value_or(bv_master::kDefaultPort);
  return run_engine(run);
}
