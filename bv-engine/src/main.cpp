// The openbv program entry. Only the command-line surface exists so far: --help prints the
// usage line; every mode is still to come, so anything else is refused with the usage line.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: openbv [--assets DIR] [--import BRIMVALE_DIR] [--data DIR] [--windowed] [--no-sound] "
    "[--quiet] [--mission MISSION] [--debug] [--dedicated [--port N]] [--connect HOST[:PORT]] "
    "[--net-stats] [--master-server HOST[:PORT][,...]] [--port-mapping] [--master [--port N]] "
    "[game args] [-- game args]";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}
