// The renderer of one mission's scene: it owns every GPU resource the scene is drawn with (the
// uploaded terrain, sky and static shapes, every pipeline, the globals and the group-0 bind
// group, the shadow atlas, post-processing, the sprite state and the frame lists). This is its
// construction; the per-frame side draws with what is built here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/terrain.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/gputime.hpp"
#include "bv_render/post.hpp"
#include "bv_render/render/dynamic.hpp"
#include "bv_render/render/meshes.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/render/shadows.hpp"
#include "bv_render/render/sky.hpp"
#include "bv_render/render/terrain.hpp"
#include "bv_render/scene.hpp"
#include "bv_render/sprites_gpu.hpp"

namespace bv_render::fx {
class Effects;
struct FxLibrary;
}

namespace bv_render::render {

// One dynamic light: position, radius (m), linear colour.
struct PointLight {
  std::array<float, 3> position{};
  float radius = 0.0f;
  std::array<float, 3> colour{};
};

// The group-0 resources: the terrain textures with the main and normal-map samplers, the
// "globals" buffer, the "shadow casters" buffer and the atlas, and the terrain bake when there
// is one.
[[nodiscard]] tl::expected<gpu::BindGroup, std::string> make_group0(gpu::Device& device, const gpu::Buffer& globals,
                                                      const terrain::TerrainTextures& textures,
                                                      const setup::Samplers& samplers,
                                                      const shadows::Targets& shadow_targets,
                                                      const terrain::Bake* bake);

class Renderer {
 public:
  // Builds everything for the scene. The error is the first GPU failure, a shader's compile or
  // link log included; construction never stops the program.
  [[nodiscard]] static tl::expected<Renderer, std::string> new_with_settings(gpu::Device& device,
                                                               gpu::TextureFormat colour_format,
                                                               const scene::Scene& scene,
                                                               const RenderSettings& settings);
  // Puts `scene` in place of the one the renderer draws: its terrain, sky and static shapes are
  // uploaded, while the pipelines, post-processing and depth targets, the shape mesh cache and
  // the frame lists (objects, sprites, effects, lights) stay; set the lists for the new scene.
  // The mesh cache is keyed by path, so the scenes should come from one asset tree. After an
  // error the renderer draws no scene and must be made anew.
  [[nodiscard]] tl::expected<void, std::string> set_scene(gpu::Device& device, const scene::Scene& scene);
  // A renderer of dynamic shapes, sprites and effects only, over a cleared background.
  [[nodiscard]] static tl::expected<Renderer, std::string> objects_only(gpu::Device& device, gpu::TextureFormat colour_format);

  // ---- Carrying uploads over ----

  // What decides whether uploads can pass between two renderers: the scene colour format, the
  // anisotropy, the three mip reductions and the fixed graphics extras.
  struct ReuseKey {
    gpu::TextureFormat colour_format{};
    std::uint16_t anisotropy = 1;
    std::uint32_t mip_reduction = 0, sky_mip_reduction = 0, terrain_texture_detail = 0;
    std::array<std::uint8_t, 5> extras{};
    friend bool operator==(const ReuseKey&, const ReuseKey&) = default;
  };
  ReuseKey reuse_key() const noexcept;

  // Moves the old renderer's dynamic meshes (failures included) and sprite textures into
  // `fresh` when both have the same reuse key; entries `fresh` already has are kept. The rest of
  // `old` is dropped either way.
  static void reuse_assets(Renderer& fresh, Renderer&& old);

  // Loads ahead of play every shape and sprite image a mission is expected to draw: the lists,
  // plus the library's explosion resources and particle textures. Shapes are read, decoded and
  // their mips computed on worker threads, then meshed and uploaded here; paths already cached
  // (failures included) and duplicates are skipped. Failures are cached as absent.
  void preload(gpu::Device& device, std::span<const std::filesystem::path> shapes,
               std::span<const std::filesystem::path> images, const fx::FxLibrary* library);

  // ---- The frame ----
  // The frame lists below persist until replaced: a frame that sets no sprites draws the
  // previous ones again.

  // A scale below 0.999 draws the scene at that share of the viewport's size and scales it up;
  // not a finite number sets 1, others are clamped to 0.25..1.
  void set_render_scale(float scale) noexcept;
  // Keeps the first kMaxPointLights lights; an empty list switches point lights off.
  void set_point_lights(std::span<const PointLight> lights);
  // Dynamic layer 0: the game's shapes.
  [[nodiscard]] tl::expected<void, std::string> set_dynamic_with(gpu::Device& device,
                                                   std::span<const dynamic::DynamicInstance> instances,
                                                   std::span<const dynamic::InstanceOptions> options);
  void set_sprites(std::span<const sprites::Sprite> list);
  // The effect sprites (particles and image explosions) and the effect shapes (layer 1).
  [[nodiscard]] tl::expected<void, std::string> set_effects(gpu::Device& device, const fx::Effects& effects);

  struct ViewOptions {
    std::optional<std::array<std::uint32_t, 4>> viewport;  // x, y, width, height; none: whole target
    view::Camera camera;
    float fov_deg = 60.0f;  // vertical
    bool clear = true;      // fill the viewport with the fog colour first
  };
  // Records and submits one frame into `target` (of the renderer's colour format). A zero-sized
  // target or an empty viewport draws and submits nothing; a viewport beyond the target is
  // clipped to it.
  [[nodiscard]] tl::expected<void, std::string> render_view(gpu::Device& device, const gpu::Texture& target,
                                              const ViewOptions& options, float time);
  // render_view over the whole target with a 60 degree field of view, cleared.
  [[nodiscard]] tl::expected<void, std::string> render(gpu::Device& device, const gpu::Texture& target,
                                         const view::Camera& camera, float time);

  // ---- What the frame reads ----
  struct DepthEntry {
    gpu::Texture texture;
    std::uint32_t width = 0, height = 0;
  };
  struct ScaledView {
    gpu::Texture texture;
    gpu::BindGroup blit_group;
  };
  struct StaticRange {
    std::uint64_t part = 0;
    std::uint32_t first = 0, end = 0;
  };

  // Static instances (CPU copy) and the frame's static draw ranges.
  std::vector<shapes::InstanceData> static_instances;
  std::vector<StaticRange> static_ranges;
  // The scene's terrain record, for ground heights under dynamic casters, and the squares
  // its mesh covers (none without terrain).
  bv_assets::terrain::Terrain terrain;
  scene::TerrainBlock terrain_block;
  // What layer 0's shadow casters are computed from.
  dynamic::ShadowInputs shadow_inputs() const noexcept;
  // The sprite drawer and its two lists: the game's sprites and the effects'.
  std::unique_ptr<sprites::SpriteGpu> sprites;
  std::vector<sprites::Sprite> game_sprites;
  std::vector<sprites::Sprite> effect_sprites;
  // Depth targets by size, oldest first, at most three.
  std::vector<DepthEntry> depth_cache;
  // The point lights, at most kMaxPointLights.
  std::vector<PointLight> point_lights;
  // The static shapes' mesh and instance buffer, when the scene has any.
  std::unique_ptr<meshes::ShapeMesh> static_mesh;
  std::optional<gpu::Buffer> static_instance_buffer;  // "static instances"
  // The dynamic layers and their mesh cache.
  std::unique_ptr<dynamic::Dynamic> dynamic = std::make_unique<dynamic::Dynamic>();
  // Post-processing when SSAO, glass or HDR is on.
  std::unique_ptr<post::Post> post;
  // The shape pipelines (one per blend mode) and their samplers.
  std::unique_ptr<meshes::ShapePipelines> shape_pipelines;
  // The group-0 bind group and what it names.
  std::unique_ptr<gpu::Buffer> globals;
  std::unique_ptr<terrain::TerrainTextures> terrain_textures;
  std::unique_ptr<setup::Samplers> samplers;
  std::unique_ptr<gpu::BindGroup> group0;
  // The same with globals that hold no point lights, for the terrain none of them reaches.
  std::unique_ptr<gpu::Buffer> globals_unlit;
  std::unique_ptr<gpu::BindGroup> group0_unlit;
  // Terrain pipelines and mesh.
  std::unique_ptr<terrain::Pipelines> terrain_pipelines;
  std::optional<gpu::Buffer> terrain_vertices;
  std::optional<gpu::Buffer> terrain_indices;
  std::uint32_t terrain_index_count = 0;
  // The same triangles on the CPU (six indices a square, row by row of the block), from which a
  // view's terrain shadows copy the squares under their casters into "terrain shadows" (written
  // again only when a view draws others).
  std::vector<std::uint32_t> terrain_square_indices;
  std::optional<gpu::Buffer> terrain_shadow;
  std::uint64_t terrain_shadow_capacity = 0;
  std::vector<std::uint32_t> terrain_shadow_indices;
  // The same triangles tile by tile (none without terrain), on the CPU, and the chunks over the
  // tiles, the tiles themselves at level 0 (empty without terrain).
  std::vector<std::uint32_t> terrain_tile_indices;
  terrain::ChunkTree terrain_chunks;
  // The triangles of the chunks the last view drew ("terrain lod"), and how many it holds room
  // for; written again only when a view draws others.
  std::optional<gpu::Buffer> terrain_lod;
  std::uint64_t terrain_lod_capacity = 0;
  std::vector<std::uint32_t> terrain_lod_indices;
  // The terrain's colour baked around the camera, when the settings draw it so (none: the
  // colour pass blends the materials per pixel). The group-0 bind group names it.
  std::unique_ptr<terrain::Bake> terrain_bake;
  // Fills a viewport with the fog colour at the far plane.
  std::unique_ptr<gpu::Pipeline> viewport_clear;
  // The default poses of unposed instances.
  std::unique_ptr<meshes::Poses> poses;
  // The shadow atlas, its casters and its pipeline.
  std::unique_ptr<shadows::Targets> shadow_targets;
  std::unique_ptr<shadows::Atlas> shadow_atlas;
  // What glass sees behind it before the frame copies the opaque scene.
  std::unique_ptr<meshes::GlassBehind> glass_behind;
  // The upscale blit.
  std::unique_ptr<setup::Blit> blit;
  // The sky, when the scene has sky faces.
  std::unique_ptr<sky::Sky> sky;
  // The GPU timer, when GPU timing is on.
  std::optional<gputime::GpuTimer> timer;
  // The last view's draw calls between the timer's marks, under each mark's label.
  using DrawCounts = std::vector<std::pair<std::string_view, std::uint64_t>>;
  DrawCounts view_draws;
  // The scene drawn below full scale, before the blit scales it up.
  std::optional<ScaledView> scaled_view;
  // The scaled view of this size, made when the cached one has another.
  [[nodiscard]] tl::expected<const ScaledView*, std::string> scaled_target(gpu::Device& device, std::uint32_t w, std::uint32_t h);
  // The frame values fixed by the scene.
  setup::FrameConstants constants;
  // The formats, settings and scale the renderer was made with, and whether it has a scene.
  gpu::TextureFormat colour_format = gpu::TextureFormat::rgba8_unorm_srgb;  // the scene's
  gpu::TextureFormat target_format = gpu::TextureFormat::rgba8_unorm_srgb;
  RenderSettings settings;
  float render_scale = 1.0f;
  bool scene_present = false;
  // What the scene's material, normal-map, detail and sky textures were made from, when
  // set_scene placed it: the next set_scene takes those textures over for a scene that has the
  // same (the maps of one terrain set share them). A renderer that draws one scene keeps none.
  struct SceneInputs {
    std::vector<scene::Image> materials;
    std::vector<std::optional<std::filesystem::path>> material_paths;
    std::optional<scene::Image> detail;
    std::vector<scene::Image> sky_faces;
  };
  std::optional<SceneInputs> scene_inputs;

 private:
  // set_scene's work; `remember` keeps copies of what the shared textures were made from.
  [[nodiscard]] tl::expected<void, std::string> place_scene(gpu::Device& device, const scene::Scene& scene,
                                                            bool remember);
};

}  // namespace bv_render::render
