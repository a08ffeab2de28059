/*
 * Builds a renderer in two stages and swaps the scene it draws. new_with_settings makes what
 * outlives a scene (uniform buffers, samplers, shadow targets, most pipelines) and then calls
 * place_scene, which set_scene also uses for later scenes. place_scene drops the old scene's
 * resources, builds the new ones in order of dependence and marks the scene present only at the
 * very end. A failing step returns its error at once through BV_TRY, so a failed change of scene
 * leaves the renderer without a scene, not with the old one.
 */
#include "bv_render/render/renderer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/loadstats.hpp"

namespace bv_render::render {

namespace {

// Moves a value to the heap. Only temporaries and moved values fit: for an lvalue T would be a
// reference type, which make_unique cannot build.
template <typename T>
std::unique_ptr<T> boxed(T&& value) {
  return std::make_unique<T>(std::move(value));
}

// The static shapes' mesh and instance buffer; none without static geometry.
[[nodiscard]] tl::expected<void, std::string> static_shapes(gpu::Device& device, const scene::Scene& scene, Renderer& r) {
  // Lacking any one of the three is a success, not an error: the mesh and instance buffer stay
  // empty, as place_scene left them.
  if (scene.shapes.vertices.empty() || scene.shapes.indices.empty() || scene.shapes.instances.empty()) return {};
  const auto span = loadstats::span([&] {
    return fmt::format("renderer: static shapes upload ({} layers)", scene.shapes.layers.size());
  });
  // Uses the shape pipelines, so they must exist before the first place_scene.
  meshes::ShapeMesh mesh = BV_TRY(meshes::ShapeMesh::create(device, *r.shape_pipelines, scene.shapes));
  r.static_mesh = boxed(std::move(mesh));
  r.static_instance_buffer = BV_TRY(setup::filled_buffer(device, "static instances", gpu::buffer_usage::vertex, std::span(scene.shapes.instances)));
  return {};
}

}  // namespace

// Binds what the terrain, sky, shape and sprite stages share. The numbers must match the binding
// declarations in the shader's common part, which has no 4 or 10 either; the two group-0 variants
// differ only in the globals buffer passed in.
tl::expected<gpu::BindGroup, std::string> make_group0(gpu::Device& device, const gpu::Buffer& globals,
                                                      const terrain::TerrainTextures& t, const setup::Samplers& s,
                                                      const shadows::Targets& shadow_targets, const terrain::Bake* bake) {
  using E = gpu::BindGroupEntry;
  std::vector<E> entries = {E::uniform(0, globals),
                       E::sampled(1, t.alpha_lo, s.main),
                       E::sampled(2, t.alpha_hi, s.main),
                       E::sampled(3, t.materials, s.main),
                       E::sampled(5, t.lightmap, s.main),
                       E::sampled(6, t.detail_tex, s.main),
                       E::storage(7, shadow_targets.casters),
                       // The atlas is read bilinearly at level 0 between texel centres kept inside
                       // each caster's tile. An anisotropic sampler would widen that footprint
                       // across tiles, and a software rasteriser then loops over thousands of
                       // texels per tap; the normal-map sampler is the main one without it.
                       E::sampled(8, shadow_targets.atlas, s.normal),
                       E::sampled(9, t.terrain_normals, s.normal),
                       E::sampled(11, t.macro_tex, s.main)};
  // Bindings 12 and 13 are declared only by the stages that read or draw the bake, so a scene
  // without one leaves them out.
  if (bake) {
    entries.push_back(E::sampled(12, bake->texture, bake->sampler));
    entries.push_back(E::uniform(13, bake->block));
  }
  return device.create_bind_group("globals", entries);
}

// Creates the parts in order of need: the context takes the settings and scene format, the atlas
// pipeline the globals and casters, and place_scene nearly everything before it.
tl::expected<Renderer, std::string> Renderer::new_with_settings(gpu::Device& device, gpu::TextureFormat colour_format,
                                                               const scene::Scene& scene,
                                                               const RenderSettings& settings) {
  const auto total = loadstats::span([] { return std::string("renderer: total"); });
  Renderer r;
  r.settings = settings;
  r.target_format = colour_format;
  // The format the scene is drawn in, which differs from target_format when post effects need an
  // HDR picture; the blit below is given the target's format instead.
  r.colour_format = setup::scene_format(device, colour_format, settings.extras);
  const setup::RenderContext ctx{device, r.settings, r.colour_format};

  r.globals = boxed(BV_TRY(device.create_buffer(
      {"globals", sizeof(Globals), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst})));
  // A second buffer of the same layout, so that lit and unlit globals can be held side by side,
  // each behind its own bind group.
  r.globals_unlit = boxed(BV_TRY(device.create_buffer(
      {"globals", sizeof(Globals), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst})));
  r.samplers = boxed(BV_TRY(setup::samplers(device, settings)));
  r.shadow_targets = boxed(BV_TRY(shadows::targets(device, settings)));
  r.glass_behind = boxed(BV_TRY(meshes::glass_behind(device)));
  r.poses = boxed(BV_TRY(meshes::poses(device)));
  r.shape_pipelines = boxed(BV_TRY(meshes::ShapePipelines::create(ctx)));
  r.shadow_atlas = boxed(BV_TRY(shadows::atlas_pipeline(device, *r.globals, r.shadow_targets->casters)));
  r.sprites = boxed(BV_TRY(sprites::SpriteGpu::create(ctx)));
  r.viewport_clear = boxed(BV_TRY(setup::viewport_clear(ctx)));
  // Without post effects r.post stays null, which place_scene checks before it sets the fog bands.
  if (settings.extras.needs_post()) {
    // Compiled for the scene's fog bands at once; place_scene compiles the occlusion again only
    // for a scene that uses another count.
    r.post = boxed(BV_TRY(post::Post::create(device, r.colour_format, settings.extras,
                                             setup::FrameConstants::from_scene(scene).fog_bands())));
  }
  r.timer = gputime::GpuTimer::create(device);
  r.point_lights.reserve(kMaxPointLights);
  r.blit = boxed(BV_TRY(setup::blit(device, colour_format)));
  r.set_render_scale(settings.render_scale);
  // Not remembered: scene_inputs stays empty, so the first set_scene finds nothing to match and
  // takes over no textures from this scene.
  BV_TRY(r.place_scene(device, scene, false));
  return r;
}

// On failure the old scene is already gone and scene_present stays false; a later call can place a
// scene again.
tl::expected<void, std::string> Renderer::set_scene(gpu::Device& device, const scene::Scene& scene) {
  return place_scene(device, scene, true);
}

tl::expected<void, std::string> Renderer::place_scene(gpu::Device& device, const scene::Scene& scene, bool remember) {
  // The old scene's resources go first, so that two scenes' textures are never held at once,
  // but for the textures and sky pipeline the new scene takes over.
  scene_present = false;
  // These comparisons must come before scene_inputs is reset below. Materials count as the same
  // only if both their contents and their paths match.
  const bool same_materials = scene_inputs && scene.materials == scene_inputs->materials &&
                              scene.material_paths == scene_inputs->material_paths;
  const bool same_detail = scene_inputs && scene.detail == scene_inputs->detail;
  const bool same_faces = scene_inputs && scene.sky_faces == scene_inputs->sky_faces;
  // Forgotten now and set again only on success, so after a failure the next scene does not count
  // on textures that were never kept.
  scene_inputs.reset();
  // Held in a local until the function returns, so sky::create can still take parts from it;
  // whatever is left is then freed.
  const std::unique_ptr<sky::Sky> earlier_sky = std::move(sky);
  std::unique_ptr<terrain::TerrainTextures> earlier_textures = std::move(terrain_textures);
  // With nothing of the old set to take over, it goes before the new set is uploaded.
  if (!same_materials && !same_detail) earlier_textures.reset();
  group0.reset();
  group0_unlit.reset();
  terrain_bake.reset();
  static_mesh.reset();
  static_instance_buffer.reset();
  terrain_vertices.reset();
  terrain_indices.reset();
  terrain_square_indices.clear();
  terrain_shadow.reset();
  terrain_shadow_capacity = 0;
  terrain_shadow_indices.clear();
  terrain_tile_indices.clear();
  terrain_chunks = {};
  terrain_lod.reset();
  terrain_lod_capacity = 0;
  terrain_lod_indices.clear();
  static_ranges.clear();

  const auto whole = loadstats::span([] { return std::string("renderer: set_scene"); });
  const setup::RenderContext ctx{device, settings, colour_format};
  // The terrain's colour and shadow stages and the post occlusion evaluate only the fog bands
  // this scene uses, and the terrain's colour stages pick and read only the materials it weighs.
  const std::uint32_t fog_bands = setup::FrameConstants::from_scene(scene).fog_bands();
  const std::uint8_t weighed = terrain::weighed_materials(scene.alpha_lo, scene.alpha_hi, scene.terrain_size);
  // Pipelines are compiled for one pair of band count and material mask, so they are kept between
  // scenes only if both are equal. Going from 1 band to 2 with the same materials still rebuilds
  // them.
  if (!terrain_pipelines || terrain_pipelines->fog_bands != fog_bands || terrain_pipelines->weighed != weighed) {
    // Released before the build, so a failed build leaves no pipelines of the earlier scene
    // behind.
    terrain_pipelines.reset();
    terrain_pipelines = boxed(BV_TRY(terrain::pipelines(ctx, fog_bands, weighed)));
  }
  if (post) BV_TRY(post->set_fog_bands(device, fog_bands));
  // The earlier textures may be null here; they are passed with both flags, since materials and
  // detail are taken over independently of each other.
  terrain_textures = boxed(BV_TRY(terrain::TerrainTextures::create(device, scene, settings, earlier_textures.get(),
                                                                   same_materials, same_detail)));
  if (!scene.terrain_indices.empty()) {
    // Two results in one: BV_TRY returns on an error, while the if tests for a success that made
    // no bake, in which case terrain_bake stays null.
    if (auto bake = BV_TRY(terrain::Bake::create(ctx, scene))) {
      terrain_bake = boxed(std::move(*bake));
    }
  }
  // Both groups refer to the new textures and the bake, so they can only be made after them.
  group0 = boxed(BV_TRY(make_group0(device, *globals, *terrain_textures, *samplers, *shadow_targets, terrain_bake.get())));
  group0_unlit = boxed(
      BV_TRY(make_group0(device, *globals_unlit, *terrain_textures, *samplers, *shadow_targets, terrain_bake.get())));
  {
    const auto span = loadstats::span([] { return std::string("renderer: sky"); });
    if (auto made = BV_TRY(sky::create(ctx, scene, earlier_sky.get(), same_faces))) sky = boxed(std::move(*made));
  }
  BV_TRY(static_shapes(device, scene, *this));
  terrain_vertices = BV_TRY(setup::filled_buffer(device, "terrain", gpu::buffer_usage::vertex, std::span(scene.terrain_vertices)));
  terrain_indices = BV_TRY(setup::filled_buffer(device, "terrain", gpu::buffer_usage::index, std::span(scene.terrain_indices)));
  terrain_index_count = static_cast<std::uint32_t>(scene.terrain_indices.size());
  terrain_square_indices = scene.terrain_indices;
  // The order matters: blend_counts completes the tiles before chunk_tree reads them, and only
  // then are their indices moved out.
  auto tiles = terrain::tiles(scene.terrain_vertices, scene.terrain_indices, scene.terrain_block.squares);
  terrain::blend_counts(tiles, scene.terrain_vertices, scene.alpha_lo, scene.alpha_hi, scene.terrain_size);
  terrain_chunks = terrain::chunk_tree(scene.terrain_vertices, tiles, scene.terrain_block.squares);
  terrain_tile_indices = std::move(tiles.indices);
  static_instances = scene.shapes.instances;
  terrain = scene.terrain;
  terrain_block = scene.terrain_block;
  constants = setup::FrameConstants::from_scene(scene);
  // Copies of the inputs, for the next call to compare with.
  if (remember) scene_inputs = SceneInputs{scene.materials, scene.material_paths, scene.detail, scene.sky_faces};
  // Last of all, so every early return above leaves it false.
  scene_present = true;
  return {};
}

// Runs the full construction with an empty scene, so that the buffers and bind groups exist
// although there is no ground to draw.
tl::expected<Renderer, std::string> Renderer::objects_only(gpu::Device& device, gpu::TextureFormat colour_format) {
  Renderer r = BV_TRY(new_with_settings(device, colour_format, scene::Scene::empty(), RenderSettings::objects_only()));
  // place_scene has just set this to true, even for the empty scene.
  r.scene_present = false;
  return r;
}

}  // namespace bv_render::render
