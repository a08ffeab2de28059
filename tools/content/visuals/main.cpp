// Writes the program's own maps, pictures, shapes and credits under an asset folder:
//   bv_content_visuals ASSET_FOLDER
// Every file is made from fixed seeds, so two runs write the same bytes.
#include "common.hpp"

#include <bv_base/user_file.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bv_content_visuals ASSET_FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  bv_content::Output out;
  bv_content::make_maps(out);
  bv_content::make_pictures(out);
  bv_content::make_shapes(out);
  bv_content::make_credits(out);
  std::size_t total = 0;
  for (const auto& [path, bytes] : out.files()) {
    const std::filesystem::path file = root / path;
    if (auto made = bv_base::user_file::create_folder(file.parent_path(), 0755); !made) {
      fmt::print(stderr, "bv_content_visuals: {}\n", made.error());
      return 1;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = bv_base::user_file::write_atomic(file, text, bv_base::user_file::kSharedFile); !written) {
      fmt::print(stderr, "bv_content_visuals: {}\n", written.error());
      return 1;
    }
    total += bytes.size();
  }
  fmt::print("bv_content_visuals: {} files, {} bytes under {}\n", out.files().size(), total, root.string());
  return 0;
}
