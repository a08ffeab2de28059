// Pictures written for review by the picture tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bv_render::testing {

// Writes width x height RGBA rows as `folder`/`name` (PNG). Returns an error text, empty on
// success; a picture with fewer than 16 colours among every 97th pixel counts as blank and is
// refused.
std::string write_review_png(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace bv_render::testing
