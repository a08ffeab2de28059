// synthetic_install [--large] DIR: writes a synthetic Brimvale install (every file the built-in
// import recipe reads, made by the project's own code) below DIR. Its pictures are small; with
// --large they are larger, each with a normal map, and its sounds longer, so that an import of
// it lasts long enough to be watched and interrupted.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "bv_import/mapping.hpp"
#include "bv_import/testing/synthetic_install.hpp"

int main(int argc, char** argv) {
  namespace testing = bv_import::testing;
  const bool large = argc == 3 && std::string_view(argv[1]) == "--large";
  if (argc != 2 && !large) {
    std::fprintf(stderr, "usage: synthetic_install [--large] DIR\n");
    return 2;
  }
  const char* dir = argv[argc - 1];
  const auto sizes = large ? testing::kLargeFiles : testing::FileSizes{.picture_side = testing::kSmallPictureSide};
  const auto written = testing::write_synthetic_install(dir, bv_import::mapping::Mapping::builtin(), sizes);
  std::printf("synthetic_install: %zu files below %s\n", written.size(), dir);
  return 0;
}
