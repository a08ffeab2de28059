// Static sunlight of a mission, baked on the CPU when the scene is built: a 512 x 512 lightmap
// over the whole terrain with the terrain's own shadows and those of the static shapes that cast
// them, plus one light factor per static shape and lightmap lookups at world positions.
//
// World z is up; the terrain is `grid` x `grid` samples, grid point (i, j) at world
// (origin + i x square, origin + j x square), heights wrapping around the grid. Nothing here
// fails: degenerate input (a zero sun direction, a caster without triangles, a ray that finds no
// ground) is absorbed. Every function is pure; `bake` and `static_factors` spread their work
// over the workers of textures::parallel_map and give the same result whatever the thread count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_assets/terrain.hpp"

namespace bv_render::lighting {

using Vec3 = bv_assets::math::Vec3;
using Triangle = std::array<Vec3, 3>;

// Texels per side of a baked lightmap.
inline constexpr std::uint32_t kLightmapSize = 512;

struct Sun {
  Vec3 direction;  // unit: the way the light travels (down for a sun above the horizon)
  Vec3 colour;     // each channel in [0, 1]
  Vec3 ambient;    // each channel in [0, 1]

  // The direction normalised ((0, 0.70710677, -0.70710677) when it has no usable length), the
  // colours clamped to [0, 1] with NaN channels as 0.
  static Sun make(Vec3 direction, Vec3 colour, Vec3 ambient) noexcept;
};

// A shadow-casting static shape: its world triangles and their box.
struct Caster {
  std::vector<Triangle> triangles;
  Vec3 min;  // (+max float, ...) without triangles
  Vec3 max;  // (-max float, ...) without triangles

  static Caster make(std::vector<Triangle> triangles);

  // True when the ray from `origin` along `dir` meets a triangle (either face) beyond 0.05 times
  // the direction's length; rays that miss the box never touch the triangles.
  bool hit(Vec3 origin, Vec3 dir) const noexcept;
};

// The terrain as the bake sees it.
struct TerrainInfo {
  const bv_assets::terrain::Terrain* terrain = nullptr;  // not owned; must outlive the view
  float square = 8.0f;   // world size of one grid square
  float origin = 0.0f;   // world x and y of grid point (0, 0)
  bool tile = false;     // the terrain repeats beyond its edges: shadows wrap around

  std::uint64_t grid() const noexcept { return terrain->size(); }
  // Bilinear height at a world point (heights wrap).
  float height_at(float x, float y) const noexcept;
  // The start when it lies at or below the ground, else the first of up to 250 steps that does,
  // refined by 12 halvings; none when no step reaches the ground.
  std::optional<Vec3> raycast(Vec3 start, Vec3 step) const noexcept;
};

// A static shape that gets a light factor.
struct StaticObject {
  std::optional<std::uint32_t> caster;  // its own caster, when it casts one
  Vec3 min;                             // world bounding box
  Vec3 max;
  float light_boost = 0.0f;  // extra brightness, used clamped to [0, 1]
  bool tree_lighting = false;  // its own caster may shadow it
};

struct Lightmap {
  std::vector<Vec3> texels;  // size x size RGB, row by row: (tx, ty) at ty x size + tx
  std::uint32_t size = 1;    // texels per side, at least 1
  std::uint64_t grid = 1;    // terrain squares per side that the texels span
  float square = 1.0f;       // world size of a grid square
  float origin = 0.0f;       // world x and y of grid point (0, 0)

  // Bilinear lookup at a world point; wraps on both axes, so every point has a value.
  Vec3 sample(float x, float y) const noexcept;
  // Four bytes a texel: each channel x 255 rounded (halves away from zero), clamped; alpha 255.
  std::vector<std::uint8_t> rgba8() const;

  friend bool operator==(const Lightmap&, const Lightmap&) = default;
};

struct Baked {
  Lightmap lightmap;          // terrain and shape shadows
  Lightmap terrain_lightmap;  // terrain shadows only: what the static shapes' factors read
};

// The bake: direct sunlight with terrain shadows (a horizon sweep over 1024 x 1024 samples, run
// twice on a tiling terrain), then each caster's shadow in list order, each stage finished with
// the ambient colour, a 2 x 2 blur toward the sun and quantisation to 32 levels.
Baked bake(const TerrainInfo& terrain, const Sun& sun, std::span<const Caster> casters);

// The same bake from its first stage already made: `direct` is direct_light(terrain, sun), which
// needs no caster, so a scene build can run it while its shapes still load.
Baked bake(const TerrainInfo& terrain, const Sun& sun, std::span<const Caster> casters, std::vector<Vec3> direct);

// How much direct sun reaches a static shape, in [0, 1]: its box corners' terrain light, its
// visibility toward the sun past the casters (its own left out unless tree_lighting), raised by
// its light boost, less the ambient.
float static_factor(const TerrainInfo& terrain, const Sun& sun, const Lightmap& terrain_lightmap,
                    std::span<const Caster> casters, const StaticObject& object);

// static_factor of every object, in order, on the parallel map's workers.
std::vector<float> static_factors(const TerrainInfo& terrain, const Sun& sun, const Lightmap& terrain_lightmap,
                                  std::span<const Caster> casters, std::span<const StaticObject> objects);

// The bake's two stages, for tests: the accumulation of direct light (512 x 512, before the
// ambient), and its finish into lightmap texels.
std::vector<Vec3> direct_light(const TerrainInfo& terrain, const Sun& sun);
std::vector<Vec3> finish(const std::vector<Vec3>& accumulation, const Sun& sun);

// Direct lights remembered by shared_direct_light.
inline constexpr std::size_t kRememberedDirectLights = 4;

// direct_light, made once for each of the last kRememberedDirectLights inputs asked for (the
// terrain's heights and size, the terrain view and the sun, compared bit for bit) and copied
// out: missions on one terrain under one sun, and pictures of one mission, share it. A caller
// asking while another makes the same light waits for it. Safe from any thread.
std::vector<Vec3> shared_direct_light(const TerrainInfo& terrain, const Sun& sun);

// Forgets the direct lights shared_direct_light remembers (one being made is finished for those
// waiting on it), so the next bake of every terrain is made anew.
void forget_shared_direct_lights();

}  // namespace bv_render::lighting
