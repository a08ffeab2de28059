// The moving shapes of a frame (tanks, projectiles, pick-ups, effect shapes): one GPU mesh and
// rig per shape file, loaded once and remembered (a shape that fails to load is remembered as
// absent and drawn as nothing), and per layer the frame's instance records and pose blocks.
// Layer 0 holds the game's shapes, layer 1 the effects'.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/terrain.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/render/meshes.hpp"
#include "bv_render/render/shadows.hpp"
#include "bv_render/scene.hpp"

namespace bv_render::render::dynamic {

using Mat4 = view::Mat4;

struct DynamicInstance {
  Mat4 model{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // shape space to world
  std::filesystem::path shape;               // the mesh cache's key
  std::vector<pose::NodeLocal> nodes;        // replace the default pose of these nodes
  std::vector<std::string> hidden;           // objects hidden in this instance
  std::vector<std::string> shown;            // objects shown although hidden by default
  float light = 1.0f;                        // sun diffuse scale
};

struct InstanceOptions {
  std::vector<pose::IflTime> ifl;
  bool shadow = false;
};

struct Draw {
  std::filesystem::path shape;
  std::uint32_t first = 0, end = 0;  // instance range
};

// The terrain index range (six indices a square, one row of squares) that the terrain shadow
// pass draws again for a caster.
struct ShadowCell {
  std::uint32_t caster = 0;
  std::uint32_t first = 0, end = 0;
  friend bool operator==(const ShadowCell&, const ShadowCell&) = default;
};

// What the shadow casters of the game's layer are computed from: the settings, the sun and the
// ground under the casters.
struct ShadowInputs {
  float shadow_detail = 1.0f;   // casters only from 0.2 on
  std::uint8_t quality = 0;     // 0 low: a fixed light direction
  std::array<float, 4> sun_dir{0, 0, 1, 0};  // towards the sun
  const bv_assets::terrain::Terrain* terrain = nullptr;
  float origin = 0.0f;          // world x and y of grid point (0, 0)
  float spacing = 8.0f;         // metres per square
  scene::TerrainBlock block;    // the squares of the terrain mesh
  const gpu::Buffer* casters = nullptr;  // "shadow casters"
};

// The ground height at a world point: the terrain's grid heights interpolated bilinearly.
float ground_height(const ShadowInputs& in, float x, float y) noexcept;

// The shadow of one instance with this model matrix, light factor and mesh sizes, as caster
// `index`: its record (the tile index is `index`) and the terrain cells under its footprint.
// None when it casts nothing: 10 m or more above the ground, fully in shadow, or of no size.
struct Caster {
  shadows::ShadowCaster record;
  std::vector<ShadowCell> cells;
};
std::optional<Caster> caster_of(const ShadowInputs& in, const meshes::ShadowRecord& shape, const Mat4& model,
                                float light, std::uint32_t index);

struct Layer {
  std::vector<Draw> draws;  // shapes in first-appearance order
  std::vector<std::array<float, 3>> positions;
  std::vector<Mat4> models;
  // Layer 0 only: at most shadows::kMaxCasters (instance index, caster), and their cells.
  std::vector<std::pair<std::uint32_t, shadows::ShadowCaster>> casters;
  std::vector<ShadowCell> shadow_cells;
  bool casters_changed = false;
  std::optional<gpu::Buffer> instances;
  std::uint32_t instance_capacity = 0;
  std::optional<gpu::Buffer> poses;
  std::optional<gpu::BindGroup> poses_group;
  std::uint32_t pose_capacity = 0;
};

struct Mesh {
  meshes::ShapeMesh mesh;
  pose::Rig rig;
  std::array<float, 3> centre{};
  float radius = 0.0f;
};

struct Dynamic {
  std::array<Layer, 2> layers;
  // None: the shape failed to load and is not tried again.
  std::map<std::filesystem::path, std::optional<Mesh>> meshes;

  // The cache entry of a loaded posable shape (none for a shape that did not load), meshed and
  // uploaded now. A mesh that cannot be made is warned about once and stored as absent.
  const Mesh* store(gpu::Device& device, const meshes::ShapePipelines& pipelines, const std::filesystem::path& shape,
                    std::optional<std::pair<shapes::ShapeSet, bv_assets::dts::Shape>> loaded);
  // The mesh of a shape path, loading it on first use.
  const Mesh* mesh(gpu::Device& device, const meshes::ShapePipelines& pipelines, const std::filesystem::path& shape);
  const Mesh* find(const std::filesystem::path& shape) const noexcept;

  // Replaces layer `index` (0 or 1) for the next frame. Instances of one shape become one run
  // of the instance buffer in the order their shapes first appear; an instance without options
  // has no image-list times and casts no shadow. Buffers grow by powers of two (64 instances,
  // 1024 matrices at least) and never shrink; an empty list clears the layer and writes nothing.
  // With `inputs`, layer 0's instances that ask for a shadow become casters (the first 64),
  // written to its caster buffer; each casting instance's record names its caster in pose y.
  [[nodiscard]] tl::expected<void, std::string> set_layer(gpu::Device& device, const meshes::ShapePipelines& pipelines,
                                            std::size_t index, std::span<const DynamicInstance> instances,
                                            std::span<const InstanceOptions> options,
                                            const ShadowInputs* inputs = nullptr);
};

// The buffer capacity for `count` items: the smallest power of two at least `count`, at least
// `minimum`.
std::uint32_t capacity_for(std::size_t count, std::uint32_t minimum) noexcept;

}  // namespace bv_render::render::dynamic
