// The terrain surface of a scene: texture warm-up, detail and macro images, the mesh around the
// map centre, the blend images and the eight material images.
#include <cmath>

#include <fmt/format.h>

#include "bv_assets/resolve.hpp"
#include "bv_base/convert.hpp"
#include "bv_render/sky.hpp"
#include "bv_render/textures.hpp"
#include "scene_parts.hpp"

namespace bv_render::scene::parts {

namespace {

namespace fs = std::filesystem;
using bv_base::convert::sat_cast;

// Eight slots fill two images of four channels each, `alpha_lo` for slots 0 to 3 and `alpha_hi`
// for 4 to 7.
constexpr std::size_t kSlots = 8;

// A non-empty texture value of the Terrain object, resolved.
std::optional<fs::path> texture_value(const fs::path& asset_root, const fs::path& mission_dir,
                                      const SceneObject& terrain, std::string_view key) {
  const auto value = terrain.get(key);
  // None stands for a missing, an empty or an unresolvable value alike. build_terrain looks at the
  // raw value again to tell the last case apart and warn.
  if (!value || value->empty()) return std::nullopt;
  return resolve(asset_root, mission_dir, *value);
}

// A terrain material name as a path under the asset root; none for an empty name or one that
// would leave the tree.
std::optional<fs::path> material_path(const fs::path& asset_root, const std::string& name) {
  if (name.empty()) return std::nullopt;
  return bv_assets::resolve_contained(asset_root, asset_root, name);
}

// The image scaled so its mean brightness is about 128 (images darker than 1 left alone).
void normalise_detail(Image& image) {
  const std::size_t pixels = image.size() / 4;
  double sum = 0.0;
  for (std::size_t p = 0; p < pixels; ++p) {
    sum += (static_cast<double>(image[p * 4]) + image[p * 4 + 1] + image[p * 4 + 2]) / 3.0;
  }
  const double mean = pixels ? sum / static_cast<double>(pixels) : 0.0;
  // Guards the division below, and also catches an image with no pixels, whose mean is set to 0.
  if (!(mean > 1.0)) return;
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      auto& v = image[p * 4 + c];
      // With a mean of 64 every channel doubles: 50 becomes 100, while 200 would be 400 and is cut
      // to 255, so a high-contrast image can end somewhat below 128. Alpha is not touched.
      v = static_cast<std::uint8_t>(std::clamp(sat_cast<int>(std::round(v * 128.0 / mean)), 0, 255));
    }
  }
}

// Lays n x n squares over (n + 1) x (n + 1) vertices, row by row. The scene's origin and square
// size must be set, and build_terrain must have checked the square count before memory is reserved
// here.
void build_mesh(Scene& scene) {
  const float square = scene.square_size;
  const auto& t = scene.terrain;
  scene.terrain_block = terrain_block(scene.origin, square);
  const auto [first, n] = scene.terrain_block;
  const auto side = static_cast<std::size_t>(n + 1);
  scene.terrain_vertices.reserve(side * side);
  for (std::int64_t j = 0; j <= n; ++j) {
    const std::int64_t gy = first + j;
    for (std::int64_t i = 0; i <= n; ++i) {
      const std::int64_t gx = first + i;
      const float h = t.height(gx, gy);
      // The height change across two squares, one to each side of the vertex, which is why `q` is
      // twice the square size. With squares of 8, a rise of 16 along x and none along y, the
      // normal is (-0.707, 0, 0.707).
      const float dx = t.height(gx + 1, gy) - t.height(gx - 1, gy);
      const float dy = t.height(gx, gy + 1) - t.height(gx, gy - 1);
      const float q = 2.0f * square;
      const float inv = 1.0f / std::sqrt(dx * dx + dy * dy + q * q);
      const auto fx = static_cast<float>(gx), fy = static_cast<float>(gy);
      // The texture coordinates are the grid indices themselves, so they advance by one per square
      // whatever its size.
      scene.terrain_vertices.push_back({{square * fx + scene.origin, square * fy + scene.origin, h},
                                        {-dx * inv, -dy * inv, q * inv},
                                        {fx, fy}});
    }
  }
  scene.terrain_indices.reserve(static_cast<std::size_t>(n * n) * 6);
  const auto row = static_cast<std::uint32_t>(n + 1);
  for (std::int64_t j = 0; j < n; ++j) {
    for (std::int64_t i = 0; i < n; ++i) {
      // Corner a has a + 1 beside it along x, b one row on, and c diagonally opposite. With n = 2
      // a row holds 3 vertices, so the square at i = 1, j = 0 has a = 1, b = 4 and c = 5.
      const auto a = static_cast<std::uint32_t>(j) * row + static_cast<std::uint32_t>(i);
      const std::uint32_t b = a + row, c = a + row + 1;
      // Diagonals alternate in a checkerboard keyed to the world grid.
      const auto parity = (static_cast<std::uint32_t>(first + i) ^ static_cast<std::uint32_t>(first + j)) & 1u;
      // Even squares are cut from a to c, odd ones from a + 1 to b. All four triangles run
      // counter-clockwise seen from above, an order to keep in any change.
      if (parity == 0) {
        scene.terrain_indices.insert(scene.terrain_indices.end(), {a, a + 1, c, a, c, b});
      } else {
        scene.terrain_indices.insert(scene.terrain_indices.end(), {a, a + 1, b, a + 1, c, b});
      }
    }
  }
}

void build_blend(Scene& scene, const fs::path& terrain_path) {
  const std::size_t s = scene.terrain_size;
  // Starts at zero, so a slot whose map is missing or left out adds no weight.
  scene.alpha_lo.assign(s * s * 4, 0);
  scene.alpha_hi.assign(s * s * 4, 0);
  for (std::size_t k = 0; k < kSlots; ++k) {
    const auto& map = scene.terrain.alpha[k];
    if (!map) continue;
    // The copy below writes one pixel per map byte, so a map of another size would be misplaced or
    // run past the image.
    if (map->size() != s * s) {
      warn(fmt::format("{}: alpha map {} holds {} bytes, not {} x {}; left out", terrain_path.string(), k, map->size(),
                       s, s));
      continue;
    }
    auto& image = k < 4 ? scene.alpha_lo : scene.alpha_hi;
    // Slot 6, for example, goes to channel 2 of `alpha_hi`.
    for (std::size_t p = 0; p < map->size(); ++p) image[p * 4 + k % 4] = (*map)[p];
  }
}

}  // namespace

void place_terrain(Scene& scene) {
  const auto size = scene.terrain.size();
  scene.terrain_size = static_cast<std::uint32_t>(size);
  scene.origin = -0.5f * static_cast<float>(size) * scene.square_size;
}

// Gathers paths through the same helpers as the build itself, so the files decoded here are the
// ones it asks for later. Names that do not resolve are passed over silently, because the build
// warns about them.
void warm_up(const fs::path& asset_root, const fs::path& mission_dir, const SceneObject& terrain_object,
             const SceneObject* sky, const bv_assets::terrain::Terrain& terrain) {
  std::vector<fs::path> wanted;
  for (const char* key : {"detail_texture", "macro_texture"}) {
    if (auto p = texture_value(asset_root, mission_dir, terrain_object, key)) wanted.push_back(std::move(*p));
  }
  for (const auto& name : terrain.names) {
    if (auto p = material_path(asset_root, name)) wanted.push_back(std::move(*p));
  }
  if (sky) {
    if (const auto list = sky->get("material_list")) {
      if (const auto faces = sky::sky_bases(asset_root, mission_dir, *list)) {
        wanted.insert(wanted.end(), faces->begin(), faces->end());
      }
    }
  }
  std::vector<fs::path> files;
  for (const auto& p : wanted) {
    // Prefetches the found file and not the written name, since load_material also hands the found
    // file to the texture code.
    if (auto f = bv_assets::find_texture(p)) files.push_back(std::move(*f));
  }
  textures::prefetch(files);
}

tl::expected<void, std::string> build_terrain(Scene& scene, const fs::path& asset_root, const fs::path& mission_dir,
                                              const SceneObject& terrain_object, const fs::path& terrain_path) {
  // Gives the same values as the call in parse_terrain, since the terrain and square size have not
  // changed between them.
  place_terrain(scene);
  const float square = scene.square_size;
  const double squares = std::ceil(2.0 * kMeshHalfSpan / square);
  // Written as a negated comparison so that a result that is not a number is refused too. It has
  // to come before build_mesh, whose memory grows with the square of this count.
  if (!(squares <= static_cast<double>(kMaxMeshSquares))) {
    return tl::unexpected(fmt::format("terrain square size {} needs a mesh of {} squares a side, more than {}", square,
                                      squares, kMaxMeshSquares));
  }
  // A non-empty texture value: its image, mid-grey when it cannot be had.
  const auto value_image = [&](std::string_view key) -> std::optional<Image> {
    const auto value = terrain_object.get(key);
    if (!value || value->empty()) return std::nullopt;
    const auto path = texture_value(asset_root, mission_dir, terrain_object, key);
    // Reached only when a value was written but does not resolve. The empty path passed on next
    // yields grey without a second warning.
    if (!path) warn(fmt::format("texture not found: {}", *value));
    return load_material(path.value_or(fs::path{}));
  };
  scene.detail = value_image("detail_texture");
  // Only the detail image is brought to mid brightness; the macro image keeps its own.
  if (scene.detail) normalise_detail(*scene.detail);
  scene.macro_texture = value_image("macro_texture");
  build_mesh(scene);
  build_blend(scene, terrain_path);
  for (const auto& name : scene.terrain.names) {
    const auto path = material_path(asset_root, name);
    if (!name.empty() && !path) warn(fmt::format("texture not found: {}", name));
    // Every name adds one entry to both lists, even an empty or unresolved one, which gets grey
    // and no path. Skipping any would shift the later materials away from their blend channels.
    scene.materials.push_back(load_material(path.value_or(fs::path{})));
    scene.material_paths.push_back(path ? bv_assets::find_texture(*path) : std::nullopt);
  }
  return {};
}

}  // namespace bv_render::scene::parts

namespace bv_render::scene {

// `first` is the last grid line at or before the negative half span, so the mesh is placed around
// world zero, not around the map's corner. It can lie outside the map's own grid, even below zero.
TerrainBlock terrain_block(float origin, float square_size) noexcept {
  using bv_base::convert::sat_cast;
  return {sat_cast<std::int64_t>(std::floor((-kMeshHalfSpan - origin) / square_size)),
          sat_cast<std::int64_t>(std::ceil(2.0f * kMeshHalfSpan / square_size))};
}

}  // namespace bv_render::scene
