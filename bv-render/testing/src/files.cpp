/*
 * Makes files for tests and the small pictures and shapes that go into them. The picture and shape
 * writers encode to bytes in memory and hand them to write_file, which makes the folders. Failures
 * to encode or write go to bv_base::fatal, so callers get no error value to check. The shapes
 * build on one another: box_shape refills the mesh of plate_shape, and with_levels multiplies the
 * mesh of a shape it is given.
 */
#include "bv_render/testing/files.hpp"

#include <cmath>
#include <fstream>
#include <utility>

#include "bv_assets/dts/writer.hpp"
#include "bv_assets/image/codec.hpp"
#include "bv_base/fatal.hpp"

namespace bv_render::testing {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare name such as "a.png" has no parent folder, so there is nothing to make for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // This also catches a file that could not be opened: the stream is then already in a failed
  // state and the write does nothing.
  if (!out) bv_base::fatal("test fixture: cannot write " + path.string());
}

void write_png(const std::filesystem::path& path, const bv_assets::image::Image& image) {
  const auto png = bv_assets::image::encode_png(image);
  if (!png) bv_base::fatal("test fixture: " + png.error());
  write_file(path, {reinterpret_cast<const char*>(png->data()), png->size()});
}

bv_assets::image::Image solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                    std::array<std::uint8_t, 4> rgba) {
  auto image = bv_assets::image::Image::blank(width, height, channels);
  if (!image) bv_base::fatal("test fixture: a picture needs 1 to 4 channels");
  // Channels are interleaved, so byte i belongs to channel i % channels. With 3 channels, bytes 0
  // to 5 take rgba[0], [1], [2], [0], [1], [2], and rgba[3] is not used.
  for (std::size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = rgba[i % channels];
  return *image;
}

void write_shape(const std::filesystem::path& path, const bv_assets::dts::Shape& shape) {
  const auto bytes = bv_assets::dts::writer::write_shape(shape);
  write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

bv_assets::dts::Shape plate_shape(float half, float height, std::vector<std::string> materials) {
  using namespace bv_assets::dts;
  Shape s;
  // The corners lie half * sqrt(2), about 1.41 * half, from the centre, so 1.5 encloses them.
  s.radius = half * 1.5f;
  s.center = {0.0f, 0.0f, height};
  s.bounds = {{-half, -half, height}, {half, half, height}};
  s.nodes.push_back({"root", std::nullopt, {}, {}});
  s.objects.push_back({"plate", 0u, 0, 1, 1.0f});
  s.object_state_visibility.push_back(1.0f);
  s.object_state_frames.push_back(0);
  s.object_state_material_frames.push_back(0);
  for (auto& name : materials) s.materials.push_back({std::move(name), 0, std::nullopt, std::nullopt, std::nullopt, 1.0f, 0.0f});
  Mesh m = Mesh::empty(MeshKind::Standard);
  m.frame_count = 1;
  m.material_frame_count = 1;
  m.bounds = s.bounds;
  m.radius = s.radius;
  m.vertices = {{-half, -half, height}, {half, -half, height}, {half, half, height}, {-half, half, height}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.encoded_normals = {1, 2, 3, 4};
  m.tex_coords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The two triangles share the diagonal from corner 0 to corner 2, and the single primitive below
  // covers all six indices.
  m.indices = {0, 1, 2, 0, 2, 3};
  m.primitives = {Primitive::from_word(0, 6, 0)};
  s.meshes.push_back(m);
  s.sub_shapes.push_back({0, 1, 0, 1});
  s.details.push_back({"detail64", 0, 0, 64.0f, 0.0f, 0.0f, 2});
  return s;
}

bv_assets::dts::Shape box_shape(float half, const std::string& material, std::uint32_t material_flags) {
  using bv_assets::math::Vec3;
  // The plate supplies the node, the object with its states and the detail level; the mesh data,
  // the bounds and the material flags are replaced below.
  bv_assets::dts::Shape s = plate_shape(half, half, {material});
  s.materials[0].flags = material_flags;
  s.center = {0, 0, half};
  s.bounds = {{-half, -half, 0}, {half, half, 2 * half}};
  bv_assets::dts::Mesh& m = s.meshes[0];
  m.bounds = s.bounds;
  m.vertices.clear();
  m.normals.clear();
  m.encoded_normals.clear();
  m.tex_coords.clear();
  m.indices.clear();
  const Vec3 c{0, 0, half};
  const std::array<Vec3, 6> normals{Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0},
                                    Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}};
  for (const Vec3& n : normals) {
    // Two axes across the face with a x b = n: corners a, b, -a, -b go anticlockwise seen from
    // outside, so the triangles take them in the reverse order.
    const Vec3 a = std::abs(n.z) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    const Vec3 b = bv_assets::math::cross(n, a);
    // Taken before the face's corners are added. Faces share no vertices, since each needs its own
    // normal, which makes 24 in all. The third face has base 8 and gets the indices 8, 10, 9, 8,
    // 11, 10.
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (const auto& [u, v] : std::array<std::pair<float, float>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}) {
      m.vertices.push_back(c + n * half + a * (u * half) + b * (v * half));
      m.normals.push_back(n);
      m.encoded_normals.push_back(1);
      m.tex_coords.push_back({u * 0.5f + 0.5f, v * 0.5f + 0.5f});
    }
    for (const std::uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u}) m.indices.push_back(base + i);
  }
  m.primitives = {bv_assets::dts::Primitive::from_word(0, static_cast<std::uint32_t>(m.indices.size()), 0)};
  return s;
}

bv_assets::dts::Shape with_levels(bv_assets::dts::Shape s, const std::vector<float>& sizes) {
  s.details.clear();
  s.objects[0].mesh_count = static_cast<std::uint32_t>(sizes.size());
  // The first mesh stays as level 0 and the added slots are filled with copies of it. Three sizes
  // give meshes 0 to 2 with the levels "detail0" to "detail2".
  s.meshes.resize(sizes.size(), s.meshes[0]);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    s.details.push_back({"detail" + std::to_string(k), 0, static_cast<std::int32_t>(k), sizes[k], 0, 0, 2});
  }
  return s;
}

}  // namespace bv_render::testing
