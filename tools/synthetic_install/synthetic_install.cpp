// synthetic_install DIR: writes a synthetic Brimvale install (every file the built-in import
// recipe reads, made by the project's own code, small pictures) below DIR.
#include <cstdio>
#include <filesystem>

#include "bv_import/mapping.hpp"
#include "bv_import/testing/synthetic_install.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: synthetic_install DIR\n");
    return 2;
  }
  const auto written = bv_import::testing::write_synthetic_install(argv[1], bv_import::mapping::Mapping::builtin(),
                                                                   bv_import::testing::kSmallPictureSide);
  std::printf("synthetic_install: %zu files below %s\n", written.size(), argv[1]);
  return 0;
}
