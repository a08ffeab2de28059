// Files for scene-building tests and benchmarks: pictures, shapes and plain bytes written where
// a test wants them, parent folders made first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// A shape of one node and one object drawing a horizontal square 2 x half across at `height`
// (two triangles, normals up, texture coordinates 0..1) with material 0; one detail level
// "detail64" of size 64; one material per name, flags 0.
bv_assets::dts::Shape plate_shape(float half = 1.0f, float height = 1.0f,
                                  std::vector<std::string> materials = {"plate"});

// A closed box of half size `half` centred at height `half` (plate_shape's one node, object and
// detail level), each face wound clockwise when seen from outside (the shape files' front-face
// rule), its one material `material` with `material_flags`.
bv_assets::dts::Shape box_shape(float half, const std::string& material, std::uint32_t material_flags);

// `s` (a shape of one object with one mesh) with detail levels of these sizes, level k drawing
// its own copy of the object's mesh.
bv_assets::dts::Shape with_levels(bv_assets::dts::Shape s, const std::vector<float>& sizes);

}  // namespace bv_render::testing
