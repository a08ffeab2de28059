// Files for scene-building tests and benchmarks: pictures, shapes and plain bytes written where
// a test wants them, parent folders made first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "bv_assets/dts.hpp"
#include "bv_assets/image/image.hpp"

namespace bv_render::testing {

// Writes `bytes` to `path`, making its folders; stops the program when that fails.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// `image` as a PNG file.
void write_png(const std::filesystem::path& path, const bv_assets::image::Image& image);

// A width x height picture of one colour, with `channels` channels (1 to 4) taken from the
// front of `rgba`.
bv_assets::image::Image solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                    std::array<std::uint8_t, 4> rgba);

// `shape` as a shape file (bv_assets::dts::writer::write_shape).
void write_shape(const std::filesystem::path& path, const bv_assets::dts::Shape& shape);

}  // namespace bv_render::testing
