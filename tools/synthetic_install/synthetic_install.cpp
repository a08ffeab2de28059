// synthetic_install [--large | --bench] DIR: writes a synthetic Brimvale install (every file the
// built-in import recipe reads, made by the project's own code) below DIR. Its pictures are
// small; with --large they are larger, each with a normal map, and its sounds longer, so that an
// import of it lasts long enough to be watched and interrupted; with --bench they are those of
// the install bench_import imports, so that `openbv --import` of it can be timed the same way.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "bv_import/mapping.hpp"
#include "bv_import/testing/synthetic_install.hpp"

int main(int argc, char** argv) {
  namespace testing = bv_import::testing;
  const std::string_view flag = argc == 3 ? argv[1] : "";
  if (argc != 2 && flag != "--large" && flag != "--bench") {
    std::fprintf(stderr, "usage: synthetic_install [--large | --bench] DIR\n");
    return 2;
  }
  const char* dir = argv[argc - 1];
  const auto sizes = flag == "--large"   ? testing::kLargeFiles
                     : flag == "--bench" ? testing::FileSizes{}
                                         : testing::FileSizes{.picture_side = testing::kSmallPictureSide};
  const auto written = testing::write_synthetic_install(dir, bv_import::mapping::Mapping::builtin(), sizes);
  std::printf("synthetic_install: %zu files below %s\n", written.size(), dir);
  return 0;
}
