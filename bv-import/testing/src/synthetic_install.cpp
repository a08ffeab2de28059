#include "bv_import/testing/synthetic_install.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "bv_base/fatal.hpp"
#include "bv_import/import.hpp"

namespace bv_import::testing {

void write_install_folders(const std::filesystem::path& root) {
  for (const char* folder : {"game/data/missions", "game/server/scripts", "common"}) {
    std::error_code ec;
    std::filesystem::create_directories(root / folder, ec);
    if (ec) bv_base::fatal(fmt::format("{}: {}", (root / folder).string(), ec.message()));
  }
}

std::vector<std::string> write_synthetic_install(const std::filesystem::path& root,
                                                 const mapping::Mapping& recipe) {
  write_install_folders(root);
  std::vector<std::string> paths;
  for (const mapping::Entry& entry : recipe.files) {
    for (std::string& path : entry.how.game_files()) paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const std::string& path : paths) {
    if (auto written = import::write_file(root / path, fmt::format("placeholder: {}\n", path)); !written) {
      bv_base::fatal(written.error());
    }
  }
  return paths;
}

}  // namespace bv_import::testing
