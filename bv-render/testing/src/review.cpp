#include "bv_render/testing/review.hpp"

#include <set>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/image.hpp"
#include "bv_base/user_file.hpp"

namespace bv_render::testing {

std::string write_review_png(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < rgba.size() && colours.size() < 64; i += 4 * 97) {
    colours.insert(static_cast<std::uint32_t>(rgba[i]) | (static_cast<std::uint32_t>(rgba[i + 1]) << 8) |
                   (static_cast<std::uint32_t>(rgba[i + 2]) << 16));
  }
  if (colours.size() < 16) return fmt::format("{} is blank ({} colours)", name, colours.size());
  bv_assets::image::Image image{width, height, 4, std::move(rgba)};
  auto png = bv_assets::image::encode_png(image);
  if (!png) return png.error();
  const std::string bytes(png->begin(), png->end());
  if (auto w = bv_base::user_file::write_atomic(folder / name, bytes, bv_base::user_file::kSharedFile); !w) {
    return w.error();
  }
  return {};
}

}  // namespace bv_render::testing
