// The scene of one mission: the render-ready description built on the CPU once per mission load,
// before anything is uploaded. The terrain with its mesh (around the map centre, repeating the
// terrain beyond its edges), blend images and material images; the static shapes placed by the
// mission with their light factors; the sun and the baked terrain lightmap; the sky box faces,
// its mesh and sky sprites; the fog settings. The renderer uploads and draws from it.
//
// World z is up. Images are RGBA8, row by row from the top. A scene owns everything it holds
// (decoded layers are shared with the process-wide texture caches, never changed) and refers to
// no mission object.
//
// Loaders never stop on a bad file: they print one line beginning "warning: " on standard error
// and go on with a default (a mid-grey image, no sky box, a shape left out). Only the terrain
// can fail a build. File names from objects resolve only inside the asset tree or the mission's
// folder (bv_assets::resolve_contained): a name with "..", a NUL or an absolute form names no
// file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/math.hpp"
#include "bv_assets/mission/scene_object.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_render/lighting.hpp"
#include "bv_render/shapes.hpp"

namespace bv_render::scene {

using bv_assets::math::Vec3;
using bv_assets::mission::SceneObject;
using shapes::ShapeInstance;
using shapes::ShapeSet;
using Image = std::vector<std::uint8_t>;  // RGBA8
using Rgba = std::array<float, 4>;

// Metres per terrain square when the mission gives none, or one that is not a positive number.
inline constexpr float kDefaultSquareSize = 8.0f;
// Squares per side of the terrain mesh at most; a smaller square size is refused.
inline constexpr std::int64_t kMaxMeshSquares = 1024;

// The terrain mesh spans about this many metres each way from the centre.
inline constexpr float kMeshHalfSpan = 1024.0f;
// The squares the terrain mesh covers: in each axis `squares` of them from grid square `first`;
// its index list holds six indices a square, row by row.
struct TerrainBlock {
  std::int64_t first = 0;
  std::int64_t squares = 0;
};
TerrainBlock terrain_block(float origin, float square_size) noexcept;

// Terrain mesh vertex (32 bytes; attribute locations 0, 1, 2 in field order).
struct TerrainVertex {
  std::array<float, 3> position{};  // world
  std::array<float, 3> normal{};    // unit
  std::array<float, 2> grid{};      // terrain grid indices (x, y); may lie outside the terrain
  friend bool operator==(const TerrainVertex&, const TerrainVertex&) = default;
};
static_assert(sizeof(TerrainVertex) == 32);

// Sky box vertex (24 bytes).
struct SkyVertex {
  std::array<float, 3> dir{};  // a box corner, coordinates +-1
  std::array<float, 2> uv{};   // on the face image, v = 0 at its top row
  std::uint32_t layer = 0;     // face 0..4
  friend bool operator==(const SkyVertex&, const SkyVertex&) = default;
};
static_assert(sizeof(SkyVertex) == 24);

// An image drawn at infinite distance (a sun, a planet).
struct SkySprite {
  Image image;    // 512 x 512
  Vec3 dir;       // unit, from the viewer toward the sprite
  float size = 0.0f;  // angular radius, radians
};

// A height fog band: (visible distance of the band, bottom height, top height).
using FogVolume = std::array<float, 3>;

// Whether a static shape is drawn (true) or only lights and shadows the scene (false).
using Filter = std::function<bool(const SceneObject&)>;

struct Scene {
  // ---- Terrain surface ----
  bv_assets::terrain::Terrain terrain;
  float square_size = kDefaultSquareSize;  // metres per square
  float origin = 0.0f;                     // world x and y of sample (0, 0): -size x square / 2
  std::uint32_t terrain_size = 0;          // samples per side (2^exponent)
  std::vector<TerrainVertex> terrain_vertices;
  std::vector<std::uint32_t> terrain_indices;  // three per triangle
  TerrainBlock terrain_block;  // the squares the mesh covers; none without terrain
  Image alpha_lo;  // terrain_size^2 pixels: material alpha maps 0..3 in R, G, B, A
  Image alpha_hi;  // maps 4..7
  std::vector<Image> materials;  // eight 512 x 512 images, one per material slot
  std::vector<std::optional<std::filesystem::path>> material_paths;  // the file found per slot
  std::optional<Image> detail;          // 512 x 512, brightness-normalised to a mean of about 128
  std::optional<Image> macro_texture;   // 512 x 512

  // ---- Static shapes ----
  ShapeSet shapes;  // drawn instances with their transforms and light factors
  std::vector<std::pair<std::filesystem::path, shapes::Mat4>> prop_shapes;  // visible static-shadow shapes
  std::vector<std::pair<Vec3, float>> embers;  // (position, size)
  std::optional<Vec3> spawn;                   // the first spawn point

  // ---- Light ----
  lighting::Sun sun;
  Vec3 sun_dir;    // toward the sun (the Sun's direction negated)
  Rgba sun_color{};
  Rgba ambient{};
  lighting::Lightmap lightmap;
  Image lightmap_rgba;
  std::uint32_t lightmap_size = 0;
  std::chrono::nanoseconds bake_time{0};

  // ---- Sky and fog ----
  std::vector<Image> sky_faces;  // five 512 x 512 faces (+y, +x, -y, -x, top), or none
  std::vector<SkyVertex> sky_vertices;  // 30 with faces, else none
  std::vector<SkySprite> sky_sprites;   // at most two
  Rgba fog_color{};
  float fog_distance = 0.0f;      // where distance fog begins
  float visible_distance = 0.0f;  // where it is complete
  std::vector<FogVolume> fog_volumes;  // at most three

  // ---- Other ----
  std::string display_name;

  // The scene of a mission. `objects` is the mission's flat object list (the first object of a
  // class is the first in it; children are never read); `defs` are the declared definitions,
  // found by an object's "def"; `filter` is called once per object, in order. Names beginning
  // "./" resolve in `mission_dir`, others in `asset_root`. Errors: "mission has no Terrain",
  // "no terrainFile", "{path}: {system or parse error}", or a refused square size.
  [[nodiscard]] static tl::expected<Scene, std::string> from_objects_filtered(const std::filesystem::path& asset_root,
                                                                const std::filesystem::path& mission_dir,
                                                                std::span<const SceneObject* const> objects,
                                                                std::span<const SceneObject> defs,
                                                                const Filter& filter);

  // The minimal scene of views that draw only objects: one triangle far below the world, a
  // 2 x 2 flat terrain, full ambient light, no shapes, no sky, no fog.
  static Scene empty();

  // The direct-light factor at a world position (z ignored): the lightmap's mean channel less the
  // ambient mean, clamped to [0, 1].
  float shape_light(Vec3 position) const noexcept;
};

// A 512 x 512 image for a texture path: the file found by bv_assets::find_texture, decoded
// through the shared texture cache. Mid-grey (all bytes 128) for an empty path (silently), for
// a missing file ("warning: texture not found: {path}") and for one that does not decode
// ("warning: {file}: {error}"). Never fails.
Image load_material(const std::filesystem::path& path);

// The whole file as text, one character per byte (ISO 8859-1); "{path}: {system error}" when it
// cannot be read.
[[nodiscard]] tl::expected<std::string, std::string> latin1(const std::filesystem::path& path);

}  // namespace bv_render::scene
