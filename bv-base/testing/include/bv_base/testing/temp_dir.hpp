// A fresh directory for one test, removed with everything in it when the object goes. Each
// one gets a unique name, so tests that run at the same time (ctest -j, two checkouts on one
// machine) never share or delete each other's files.
#pragma once

#include <filesystem>
#include <string_view>

namespace bv_base::testing {

class TempDir {
 public:
  // `tag` goes into the directory's name to tell where a left-over directory came from.
  explicit TempDir(std::string_view tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace bv_base::testing
