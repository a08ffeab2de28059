/*
 * Makes the directory with mkdtemp, which fills in the six X's in place, so pattern holds the real
 * name when it is copied to path_. The destructor takes the error_code form of remove_all, since
 * an exception leaving it would end the program.
 */
#include "bv_base/testing/temp_dir.hpp"

#include "bv_base/fatal.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace bv_base::testing {

TempDir::TempDir(std::string_view tag) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / ("bv_" + std::string(tag) + "_XXXXXX")).string();
  // A test without its directory cannot run.
  if (mkdtemp(pattern.data()) == nullptr) {
    bv_base::fatal("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace bv_base::testing
