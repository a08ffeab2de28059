// Tangent-space normal maps from height pictures (a terrain's overview picture, brightness
// standing for height): 512 x 512 pixels that tile seamlessly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bv_assets/image/image.hpp"

namespace bv_assets::normal_map {

constexpr std::uint32_t kSize = 512;

// 512 x 512 floats, row-major (index x + 512 * y, y the row from the top).
using Grid = std::vector<float>;

// The normal map as 8-bit RGB, or nothing when the picture is narrower or lower than 17.
std::optional<image::Image> normal_map(const image::Image& picture);

// Box blur of radius r with wrap-around: along rows, then along columns.
Grid blur(const Grid& grid, int radius);

}  // namespace bv_assets::normal_map
