// Picture operations of the import: reading a picture file, joining a colour picture with a
// separate transparency picture, recolouring (with an optional thickened one-colour
// silhouette), a shaded placeholder picture of a terrain, and PNG writing. Plain functions
// without state; every operation first converts its input to the 8-bit layout it works in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include <bv_assets/image/image.hpp>
#include <bv_assets/terrain.hpp>

namespace bv_import::images {

using bv_assets::image::Image;

inline constexpr std::uint32_t kTerrainPictureWidth = 382;
inline constexpr std::uint32_t kTerrainPictureHeight = 132;

// The decoded picture file (PNG, JPEG, BMP or GIF, told apart by their first bytes), or
// "{path}: {reason}".
[[nodiscard]] tl::expected<Image, std::string> open(const std::filesystem::path& path);

// The colour picture as RGBA with the alpha picture's grey values as alpha. An alpha picture of
// another size is ignored: the colour picture keeps its own alpha (255 where it has none).
Image merge_alpha(const Image& colour, const Image& alpha);

// Every pixel takes `hue` (degrees), keeps its saturation unless below `min_saturation` and its
// brightness scaled by `value` (capped at full); alpha is kept. With `thicken` and `at_width`
// both non-zero the result is instead a silhouette in the picture's alpha-weighted average
// colour whose alpha is widened by a max filter of radius thicken / 2, measured at a width of
// at least `at_width`.
Image recolour(const Image& picture, float hue, float min_saturation, float value,
               std::uint32_t thicken, std::uint32_t at_width);

// Each pixel becomes the largest value of the (2 radius + 1)-square window around it, taking
// only positions inside the picture. Works on the grey conversion of its input.
Image max_filter(const Image& grey, std::uint32_t radius);

// A 382 x 132 RGB placeholder: the band across the middle of the terrain, the full width,
// shaded by slope and height and tinted by the world its first material names.
Image terrain_picture(const bv_assets::terrain::Terrain& terrain);

// Writes the picture as PNG in its own layout, creating missing parent folders. Errors:
// "{folder or file}: {reason}".
[[nodiscard]] tl::expected<void, std::string> save_png(const Image& picture,
                                                       const std::filesystem::path& path);

}  // namespace bv_import::images
