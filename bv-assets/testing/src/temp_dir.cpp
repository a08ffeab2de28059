/*
 * Creates a uniquely named directory for a test and deletes it with its contents on destruction.
 */
#include "bv_assets/testing/temp_dir.hpp"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace bv_assets::testing {

TempDir::TempDir(std::string_view tag) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / ("bv_" + std::string(tag) + "_XXXXXX")).string();
  // Replaces the X's in place, so `pattern` then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();  // a test without its directory cannot run
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Collects removal errors, which are ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace bv_assets::testing
