/*
 * Draws a renderer's scene pass by pass for tests and makes simple terrain for such scenes.
 * draw_scene writes the globals, rebuilds the static ranges, fills the shadow atlas if there is a
 * caster, draws opaque and then blended content onto one colour and depth pair, and finishes with
 * post-processing if present and a submit. The same castable check decides the caster count in the
 * globals, the atlas pass and the terrain's shadow draw, so the three agree. view_pixels and
 * record_view instead go through the renderer's own render_view.
 */
#include "bv_render/testing/scene_view.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/angle.hpp"
#include "bv_base/result.hpp"
#include "bv_render/render/detail.hpp"
#include "bv_render/render/frame.hpp"

namespace bv_render::testing {

namespace {

using bv_assets::math::Vec3;

// Draws one instance of the caster's mesh into tile 0, the tile of caster index 0; the viewport
// confines the drawing to that tile.
void draw_atlas(gpu::Device& device, const render::Renderer& r, const TestCaster& c) {
  auto pass = device.begin_render_pass(r.shadow_targets->atlas, gpu::ClearColor{0, 0, 0, 0}, "shadow atlas");
  if (!pass) return;
  const auto size = render::shadows::atlas_size(r.settings.extras.shadows);
  const auto vp = render::shadows::tile_viewport(0, size.tile);
  pass->set_viewport(vp[0], vp[1], vp[2], vp[3]);
  pass->set_pipeline(r.shadow_atlas->pipeline);
  pass->set_bind_group(0, r.shadow_atlas->bind_group);
  pass->set_bind_group(1, c.mesh->bind_group);
  pass->set_bind_group(2, r.poses->bind_group);
  pass->set_vertex_buffer(0, c.mesh->vertices);
  pass->set_vertex_buffer(1, *c.instances);
  pass->set_index_buffer(c.mesh->indices);
  for (const auto& batch : c.mesh->batches) {
    // Batches of detail level 0 are drawn whatever level the scene pass picks, and additive ones
    // cast nothing.
    if (batch.level != 0 || batch.blend == shapes::Blend::Additive) continue;
    // The last argument is the first instance, so an instance buffer shared by many records
    // supplies just the caster's own.
    pass->draw_indexed(batch.end - batch.start, 1, batch.start, c.instance);
  }
}

}  // namespace

void grid_terrain(scene::Scene& s, float origin, float square, std::uint32_t squares,
                  const std::function<float(float, float)>& height) {
  // Calling an empty std::function would throw, so it is tested first and stands for flat ground.
  const auto at = [&](float x, float y) { return height ? height(x, y) : 0.0f; };
  s.origin = origin;
  s.square_size = square;
  s.terrain_block = {0, squares};
  s.terrain_vertices.clear();
  s.terrain_indices.clear();
  // A row has one vertex more than it has squares: 2 squares a side give 3 x 3 = 9 vertices and 24
  // indices.
  const std::uint32_t row = squares + 1;
  for (std::uint32_t j = 0; j < row; ++j) {
    for (std::uint32_t i = 0; i < row; ++i) {
      const float x = origin + square * static_cast<float>(i), y = origin + square * static_cast<float>(j);
      // Differences over 2 m make (-dx, -dy, 2) a normal of the surface, hence the 4 under the
      // root. A 45 degree rise along x has dx = 2 and len = sqrt(8), which gives (-0.707, 0,
      // 0.707). `height` is asked up to 1 m outside the block, so it must have an answer there.
      const float dx = at(x + 1, y) - at(x - 1, y), dy = at(x, y + 1) - at(x, y - 1);
      const float len = std::sqrt(dx * dx + dy * dy + 4.0f);
      s.terrain_vertices.push_back(
          {{x, y, at(x, y)}, {-dx / len, -dy / len, 2.0f / len}, {static_cast<float>(i), static_cast<float>(j)}});
    }
  }
  for (std::uint32_t j = 0; j < squares; ++j) {
    for (std::uint32_t i = 0; i < squares; ++i) {
      // `a` and `b` are the square's low-x corners on rows j and j + 1. With 2 squares a side, the
      // square i = 1, j = 1 has a = 4 and b = 7 and gets 4, 5, 8, 4, 8, 7.
      const std::uint32_t a = j * row + i, b = a + row;
      s.terrain_indices.insert(s.terrain_indices.end(), {a, a + 1, b + 1, a, b + 1, b});
    }
  }
}

render::Globals view_globals(const render::Renderer& r, const SceneView& view, float aspect) {
  // A caster that is given but not castable counts as none.
  const bool casting = view.caster && render::shadows::castable(view.caster->caster);
  return render::frame::globals(r, view.camera, view.fov_deg, view.time, aspect, casting ? 1 : 0, view.lights);
}

tl::expected<void, std::string> draw_scene(gpu::Device& device, render::Renderer& r, const gpu::Texture& target,
                                           const SceneView& view) {
  const std::uint32_t w = target.width(), h = target.height();
  const render::Globals globals = view_globals(r, view, static_cast<float>(w) / static_cast<float>(h));
  BV_TRY(device.write_buffer(*r.globals, 0, render::setup::bytes_of(globals)));

  // Detail levels depend on the camera position, the target size and the field of view, so the
  // ranges are rebuilt for this view before draw_static is called.
  BV_TRY(render::frame::rebuild_static_ranges(
      device, r, {view.camera.position, render::detail::detail_scale(w, h, view.fov_deg)}));
  const bool casting = view.caster && render::shadows::castable(view.caster->caster);
  if (casting) {
    BV_TRY(device.write_buffer(r.shadow_targets->casters, 0, render::setup::bytes_of(view.caster->caster)));
    draw_atlas(device, r, *view.caster);
  }

  // With post-processing the scene goes into its HDR target and depth, and `target` is filled only
  // at the end. Without it the scene is drawn straight into `target`, and own_depth keeps the
  // depth texture alive until after the submit.
  const gpu::Texture* colour = &target;
  std::optional<gpu::Texture> own_depth;
  const gpu::Texture* depth = nullptr;
  std::optional<gpu::ClearColor> clear = gpu::ClearColor{
      static_cast<float>(r.constants.clear[0]), static_cast<float>(r.constants.clear[1]),
      static_cast<float>(r.constants.clear[2]), 1.0f};
  if (r.post) {
    BV_TRY(r.post->ensure(device, w, h, r.glass_behind->sampler));
    colour = &r.post->targets()->hdr_scene;
    depth = &r.post->targets()->depth;
  } else {
    own_depth = BV_TRY(device.create_texture({"depth", w, h, 1, 1, render::setup::kDepthFormat, gpu::TextureDimension::d2}));
    depth = &*own_depth;
  }
  {
    auto pass = BV_TRY(device.begin_render_pass(*colour, clear, "scene", gpu::DepthAttachment{depth, 1.0f, false}));
    pass.set_viewport(0, 0, w, h);
    pass.set_bind_group(0, *r.group0);
    pass.set_bind_group(3, r.glass_behind->bind_group);
    if (r.scene_present) {
      // The terrain is drawn twice, depth first and colour after the shapes and the sky. Both
      // draws must use the same vertices and indices, so that their depths match.
      pass.set_pipeline(r.terrain_pipelines->depth_only);
      pass.set_vertex_buffer(0, *r.terrain_vertices);
      pass.set_index_buffer(*r.terrain_indices);
      pass.draw_indexed(r.terrain_index_count, 1, 0);
      render::frame::draw_static(pass, r, shapes::Blend::Opaque);
      if (r.sky) {
        pass.set_pipeline(r.sky->pipeline);
        pass.set_bind_group(1, r.sky->bind_group);
        pass.set_vertex_buffer(0, r.sky->vertices);
        pass.draw(r.sky->vertex_count);
      }
      pass.set_pipeline(r.terrain_pipelines->colour);
      // The sky has put its own vertices in slot 0, so the terrain's buffers are bound again.
      pass.set_vertex_buffer(0, *r.terrain_vertices);
      pass.set_index_buffer(*r.terrain_indices);
      pass.draw_indexed(r.terrain_index_count, 1, 0);
      if (casting) {
        pass.set_pipeline(r.terrain_pipelines->shadow);
        pass.set_vertex_buffer(1, r.shadow_targets->caster_indices);
        // One instance starting at 0 reads the first entry of caster_indices in slot 1.
        pass.draw_indexed(r.terrain_index_count, 1, 0, 0);
      }
    }
  }
  {
    // This must precede the calls to batches(), which depend on the sprites handed over here.
    r.sprites->prepare(device, view.sprites, view.camera.position, view.camera.forward());
    std::optional<gpu::BindGroup> depth_group;
    if (!r.sprites->batches().empty()) {
      const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, *depth, r.glass_behind->sampler)};
      depth_group = BV_TRY(device.create_bind_group("sprite scene depth", entries));
    }
    // Without sprites an empty optional is passed, so that a group made for an earlier view, with
    // that view's depth texture, does not stay set.
    r.sprites->set_scene_depth(std::move(depth_group));
    // No clear value, so the opaque picture is kept. Depth is attached read-only because the
    // sprites sample the same texture during this pass.
    auto pass = BV_TRY(device.begin_render_pass(*colour, std::nullopt, "scene (blended)",
                                                gpu::DepthAttachment{depth, std::nullopt, true}));
    pass.set_viewport(0, 0, w, h);
    pass.set_bind_group(0, *r.group0);
    pass.set_bind_group(3, r.glass_behind->bind_group);
    // Additive parts come after the translucent ones, which would otherwise dim the light already
    // added behind them.
    for (const auto blend : {shapes::Blend::Translucent, shapes::Blend::TranslucentSubtractive, shapes::Blend::Additive}) {
      render::frame::draw_static(pass, r, blend);
    }
    r.sprites->draw_range(pass, 0, r.sprites->batches().size());
  }
  if (r.post) {
    // `fov_deg` is the vertical angle, and the horizontal tangent is widened by the aspect. 60
    // degrees on a 128 x 64 target give 0.577 and 1.155.
    const float t = std::tan(view.fov_deg * bv_base::angle::kDegToRad * 0.5f);
    post::PostView pv;
    pv.vols = r.constants.fog_volumes;
    pv.near_plane = r.constants.near_plane;
    pv.far_plane = r.constants.far_plane;
    pv.tan_half_v = t;
    pv.tan_half_h = t * static_cast<float>(w) / static_cast<float>(h);
    pv.visibility = r.constants.visible_distance();
    pv.fog_start = r.constants.fog_start();
    pv.camera_z = view.camera.position.z;
    // The z components of the camera's axes, with forward negated so that the third axis points
    // backwards.
    pv.axes_z = {globals.cam_right[2], globals.cam_up[2], -globals.cam_forward[2]};
    r.post->run(device, post::PostTarget{&target, 0, 0, w, h, false}, pv, {});
  }
  device.submit();
  return {};
}

tl::expected<std::vector<std::uint8_t>, std::string> view_pixels(gpu::Device& device, render::Renderer& renderer,
                                                                   const render::view::Camera& camera,
                                                                   std::uint32_t size) {
  auto target = BV_TRY(gpu::render_target(device, "frame", size, size, gpu::TextureFormat::rgba8_unorm_srgb));
  render::Renderer::ViewOptions view;
  view.camera = camera;
  BV_TRY(renderer.render_view(device, target, view, 0.0f));
  return gpu::read_rgba(device, target, size, size);
}

tl::expected<std::size_t, std::string> record_view(gpu::Device& device, render::Renderer& renderer,
                                                   const render::view::Camera& camera) {
  auto target = BV_TRY(gpu::render_target(device, "t", 64, 32, gpu::TextureFormat::rgba8_unorm_srgb));
  // Read after the target is made and before the view is rendered, so commands already in the list
  // are not counted as the view's. It is 0 on a device that does not record.
  const std::size_t first = device.recording() ? device.recording()->commands.size() : 0;
  render::Renderer::ViewOptions view;
  view.camera = camera;
  BV_TRY(renderer.render_view(device, target, view, 0.0f));
  return first;
}

}  // namespace bv_render::testing
