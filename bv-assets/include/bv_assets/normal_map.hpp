// Tangent-space normal maps from height pictures (a terrain's overview picture, brightness
// standing for height): 512 x 512 pixels that tile seamlessly.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "bv_assets/image/image.hpp"

namespace bv_assets::normal_map {

constexpr std::uint32_t kSize = 512;

// 512 x 512 floats, row-major (index x + 512 * y, y the row from the top).
using Grid = std::vector<float>;

// The normal map as 8-bit RGB, or nothing when the picture is narrower or lower than 17 or when
// `cancel` (optional) is set while the map is made: it is checked between the stages and
// between the rows of the long ones, so a cancel ends the work within a fraction of a second.
std::optional<image::Image> normal_map(const image::Image& picture, const std::atomic<bool>* cancel = nullptr);

// Box blur of radius r with wrap-around: along rows, then along columns.
Grid blur(const Grid& grid, int radius);

}  // namespace bv_assets::normal_map
