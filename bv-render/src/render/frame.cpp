/*
 * Draws one view of the scene from the renderer's state, and takes in the lists of lights,
 * instances, sprites and effects that feed it. render_view leads: it picks the targets, lets
 * prepare_view cull, choose terrain chunks and upload, then records the shadow atlas, the opaque
 * scene, the blended parts and a final compose or upscale. What the preparation decides travels in
 * a ViewFrame, while static draw ranges and buffers live in the Renderer and are overwritten by
 * the next view. The preparation must therefore come before the passes of the same view, and the
 * setters before both.
 */
#include "bv_render/render/frame.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/angle.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/result.hpp"
#include "bv_render/fx/effects.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/render/detail.hpp"

namespace bv_render::render {

namespace {

using bv_assets::math::Vec3;

// A layer has a pose group of its own once set_layer has made its pose buffer; until then the
// renderer's shared group fills the slot.
const gpu::BindGroup& poses_of(const Renderer& r, const dynamic::Layer& layer) {
  return layer.poses_group ? *layer.poses_group : r.poses->bind_group;
}

// Sets what a mesh of a layer needs except the pipeline, which draw_parts chooses by blend. The
// layer's instance buffer is read without a test, so callers first pass over layers that have
// none.
void bind_dynamic(gpu::RenderPass& pass, const Renderer& r, const dynamic::Layer& layer, const dynamic::Mesh& m) {
  pass.set_bind_group(2, poses_of(r, layer));
  pass.set_bind_group(1, m.mesh.bind_group);
  pass.set_vertex_buffer(0, m.mesh.vertices);
  pass.set_vertex_buffer(1, *layer.instances);
  pass.set_index_buffer(m.mesh.indices);
}

bool has_blend(const dynamic::Mesh& m, bool opaque) {
  return std::any_of(m.mesh.batches.begin(), m.mesh.batches.end(),
                     [&](const auto& b) { return (b.blend == shapes::Blend::Opaque) == opaque; });
}

// The level instance j of a layer draws: from the mesh's detail sizes and the layer's matrix j;
// the finest without either.
std::uint32_t dynamic_level(const Renderer& r, const dynamic::Layer& layer, const dynamic::Mesh& m, std::uint32_t j,
                            const frame::DetailView& view) {
  if (m.mesh.lods.empty() || j >= layer.models.size()) return 0;
  return detail::instance_detail(m.mesh.lods.front(), layer.models[j], view.camera, r.settings, view.scale);
}

// Draws the parts of `blend` at `level` of `count` instances from j, setting the pipeline only
// when a part matches.
void draw_parts(gpu::RenderPass& pass, const Renderer& r, const dynamic::Mesh& m, std::uint32_t j, std::uint32_t count,
                shapes::Blend blend, std::uint32_t level) {
  bool set = false;
  for (const auto& b : m.mesh.batches) {
    if (b.level != level || b.blend != blend) continue;
    if (!set) pass.set_pipeline(r.shape_pipelines->for_blend(blend));
    set = true;
    pass.draw_indexed(b.end - b.start, count, b.start, j);
  }
}

// Whether the box lies wholly on the outer side of one of the view's clip planes.
bool outside_view(const view::Mat4& m, Vec3 lo, Vec3 hi) {
  // Each slot counts the corners beyond one clip plane, and the box is out when one slot reaches
  // 8. A box with 5 corners past the left plane and the other 3 past the top one is kept, though
  // it may not be visible, so the answer errs towards drawing. Comparisons with a NaN are false,
  // which also keeps the box.
  std::array<int, 6> out{};
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    out[0] += x < -w, out[1] += x > w, out[2] += y < -w, out[3] += y > w, out[4] += z < 0.0f, out[5] += z > w;
  }
  return std::any_of(out.begin(), out.end(), [](int k) { return k == 8; });
}

// The pixels of `rect` (x, y, width, height) that the box of these points can cover, with a
// margin of 2 pixels: none when they all lie behind the camera or outside, all of `rect` when
// some lie behind it.
std::optional<std::array<std::uint32_t, 4>> screen_rect(const view::Mat4& m, std::span<const Vec3> points,
                                                        const std::array<std::uint32_t, 4>& rect) {
  float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  std::size_t behind = 0;
  for (const Vec3 p : points) {
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Dividing by a w near or below zero would mirror or blow up the point, so such points are
    // counted and left out of the bounds. The negated test takes in a NaN as well.
    if (!(w > 0.001f)) {
      ++behind;
      continue;
    }
    const float x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
    const float y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  }
  if (behind == points.size()) return std::nullopt;
  if (behind > 0 || !(min_x <= max_x && min_y <= max_y)) return rect;
  const auto rx = static_cast<float>(rect[0]), ry = static_cast<float>(rect[1]);
  const auto rw = static_cast<float>(rect[2]), rh = static_cast<float>(rect[3]);
  // Clip space -1 to 1 maps onto the rectangle; y is turned over because clip y points up and
  // pixel rows run down. In a rectangle at 0 and 800 wide, x from -0.5 to 0.5 becomes 200 to 600,
  // and the margin makes it 198 to 602.
  const float x0 = std::max(std::floor(rx + (std::max(min_x, -1.0f) * 0.5f + 0.5f) * rw) - 2.0f, rx);
  const float x1 = std::min(std::ceil(rx + (std::min(max_x, 1.0f) * 0.5f + 0.5f) * rw) + 2.0f, rx + rw);
  const float y0 = std::max(std::floor(ry + (0.5f - std::min(max_y, 1.0f) * 0.5f) * rh) - 2.0f, ry);
  const float y1 = std::min(std::ceil(ry + (0.5f - std::max(min_y, -1.0f) * 0.5f) * rh) + 2.0f, ry + rh);
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  const auto px = [](float f) { return bv_base::convert::sat_cast<std::uint32_t>(f); };
  return std::array<std::uint32_t, 4>{px(x0), px(y0), px(x1 - x0), px(y1 - y0)};
}

}  // namespace

namespace frame {

Globals globals(const Renderer& r, const view::Camera& camera, float fov_deg, float time, float aspect,
                std::size_t casters, std::span<const PointLight> lights) {
  const auto& k = r.constants;
  Globals g;
  g.view_proj = camera.view_proj_near(aspect, k.near_plane, k.far_plane, fov_deg);
  const Vec3 p = camera.position;
  g.camera = {p.x, p.y, p.z, 1.0f};
  g.sun_dir = k.sun_dir;
  g.sun_color = k.sun_color;
  g.ambient = k.ambient;
  g.fog_color = k.fog_color;
  g.params = k.params;
  g.time = {time, 30.0f, static_cast<float>(casters), std::max(k.near_plane, 0.001f)};
  g.terrain = k.terrain;
  g.fog_volumes = k.fog_volumes;
  const Vec3 f = camera.forward();
  // The forward direction turned a quarter to the right in the ground plane: forward (0, 1, 0)
  // gives right (1, 0, 0) and up (0, 0, 1). Looking straight up or down leaves no length to divide
  // by, so the x axis is taken as right.
  Vec3 right{f.y, -f.x, 0.0f};
  const float rl = bv_assets::math::length(right);
  right = rl > 0.0f ? right / rl : Vec3{1.0f, 0.0f, 0.0f};
  const Vec3 up = bv_assets::math::normalize_or_zero(bv_assets::math::cross(right, f));
  g.cam_right = {right.x, right.y, right.z, 0.0f};
  g.cam_up = {up.x, up.y, up.z, 0.0f};
  g.cam_forward = {f.x, f.y, f.z, 0.0f};
  const auto& e = r.settings.extras;
  const bool post = r.post != nullptr;
  // Glass and HDR count as off while there is no post-processing, whatever the settings say, since
  // their targets belong to it.
  g.extras = {e.normal_maps ? std::clamp(e.normal_strength, 0.0f, 2.0f) : 0.0f, e.glass_jar && post ? 1.0f : 0.0f,
              e.hdr && post ? 1.8f : 1.0f, e.hdr && post ? 1.0f : 0.0f};
  const std::size_t n = std::min(lights.size(), kMaxPointLights);
  // The first value is the number of lights in use; prepare_view sets it to 0 in a second copy of
  // the block for ground that no light reaches.
  g.light_info = {static_cast<float>(n), static_cast<float>(shadows::atlas_size(e.shadows).tile),
                  static_cast<float>(std::min<std::uint8_t>(e.shadows, 2)), k.far_plane};
  for (std::size_t i = 0; i < n; ++i) {
    const auto& l = lights[i];
    // Light i takes two entries: 2i holds its position and radius, 2i + 1 its colour, so light 3
    // sits at 6 and 7. The list is cut at kMaxPointLights to stay within the array.
    g.lights[2 * i] = {l.position[0], l.position[1], l.position[2], std::max(l.radius, 0.1f)};
    g.lights[2 * i + 1] = {l.colour[0], l.colour[1], l.colour[2], 0.0f};
  }
  return g;
}

// Tests the sphere against the six clip planes taken from the matrix itself, so no separate
// frustum has to be kept. True means that the whole sphere lies beyond one plane; false can also
// be given for a sphere just off a corner of the view.
bool sphere_outside(const view::Mat4& m, const Vec3& c, float radius) noexcept {
  // Rows of the matrix combined into the planes w + x, w - x, w + y, w - y, z and w - z.
  const auto row = [&](int k) { return std::array<float, 4>{m[k], m[4 + k], m[8 + k], m[12 + k]}; };
  const auto x = row(0), y = row(1), z = row(2), w = row(3);
  const auto plus = [](const std::array<float, 4>& a, const std::array<float, 4>& b, float sign) {
    return std::array<float, 4>{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
  };
  const std::array<std::array<float, 4>, 6> planes{plus(w, x, 1.0f), plus(w, x, -1.0f), plus(w, y, 1.0f),
                                                   plus(w, y, -1.0f), z,                plus(w, z, -1.0f)};
  // A margin for the rounding of the distances below against the clipper's own.
  const float r = radius * 1.001f + 0.01f;
  for (const auto& p : planes) {
    const float n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Dividing by the normal's length makes d a true distance. At d = -5 a radius of 4 grows to r
    // = 4.014 and the sphere is outside. A plane without a normal, or a distance or radius that is
    // not finite, rejects nothing.
    const float d = (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3]) / n;
    if (n > 0.0f && std::isfinite(d) && std::isfinite(r) && d < -r) return true;
  }
  return false;
}

// Culls the static instances for one view, sorts the rest by detail level and rewrites the
// instance buffer in that order. r.static_instances stays untouched, so the next view starts from
// the full list again. The ranges are positions in the rewritten buffer: draw_static and
// glass_region are valid only after this has run for their view. Without a view_proj nothing is
// culled.
tl::expected<void, std::string> rebuild_static_ranges(gpu::Device& device, Renderer& r, const DetailView& view,
                                                      const view::Mat4* view_proj) {
  r.static_ranges.clear();
  if (!r.scene_present || !r.static_mesh || !r.static_instance_buffer) return {};
  const auto& mesh = *r.static_mesh;
  const auto count = static_cast<std::uint32_t>(r.static_instances.size());
  std::vector<shapes::InstanceData> reordered;
  reordered.reserve(count);
  std::vector<std::vector<std::uint32_t>> buckets;
  for (std::size_t g = 0; g < mesh.lods.size() && g < mesh.draw_lists.size(); ++g) {
    const auto& lod = mesh.lods[g];
    const auto& levels = mesh.draw_lists[g];
    if (levels.empty()) continue;
    buckets.assign(levels.size(), {});
    // A group without a known reach gets an infinite one, and sphere_outside never rejects a
    // radius that is not finite, so its instances are kept.
    const float reach = g < mesh.reaches.size() ? mesh.reaches[g] : INFINITY;
    for (std::uint32_t i = lod.first_instance; i < lod.instance_end && i < count; ++i) {
      const auto& model = r.static_instances[i].model;
      if (view_proj) {
        // Each vertex lies within the matrix's Frobenius norm times the reach of the instance's
        // position (billboards too: they turn about it, scaled by the columns' lengths).
        float size = 0.0f;
        for (std::size_t k = 0; k < 12; ++k) {
          if (k % 4 != 3) size += model[k] * model[k];
        }
        if (sphere_outside(*view_proj, {model[12], model[13], model[14]}, std::sqrt(size) * reach)) continue;
      }
      const auto level = detail::instance_detail(lod, model, view.camera, r.settings, view.scale);
      buckets[std::min<std::size_t>(level, levels.size() - 1)].push_back(i);
    }
    for (std::size_t l = 0; l < levels.size(); ++l) {
      if (buckets[l].empty()) continue;
      const auto first = static_cast<std::uint32_t>(reordered.size());
      // Instances 0, 1, 2 at levels 0, 1, 0 are written as 0, 2, 1; the parts of level 0 then draw
      // [0, 2) and those of level 1 draw [2, 3).
      for (const std::uint32_t i : buckets[l]) reordered.push_back(r.static_instances[i]);
      const auto end = static_cast<std::uint32_t>(reordered.size());
      for (const std::uint32_t part : levels[l]) r.static_ranges.push_back({part, first, end});
    }
  }
  if (reordered.empty()) return {};
  return device.write_buffer(*r.static_instance_buffer, 0,
                             setup::bytes_of_items(std::span<const shapes::InstanceData>(reordered)));
}

// The bindings are made at the first part that matches, so a blend without static parts leaves the
// pass as it was. Each draw's first instance is the range's place in the buffer that
// rebuild_static_ranges wrote.
void draw_static(gpu::RenderPass& pass, const Renderer& r, shapes::Blend blend) {
  if (!r.scene_present || !r.static_mesh || !r.static_instance_buffer) return;
  const auto& mesh = *r.static_mesh;
  bool bound = false;
  for (const auto& range : r.static_ranges) {
    const auto& part = mesh.batches[range.part];
    if (part.blend != blend) continue;
    if (!bound) {
      pass.set_pipeline(r.shape_pipelines->for_blend(blend));
      pass.set_bind_group(1, mesh.bind_group);
      pass.set_bind_group(2, r.poses->bind_group);
      pass.set_vertex_buffer(0, mesh.vertices);
      pass.set_vertex_buffer(1, *r.static_instance_buffer);
      pass.set_index_buffer(mesh.indices);
      bound = true;
    }
    pass.draw_indexed(part.end - part.start, range.end - range.first, part.start, range.first);
  }
}

// Levels are worked out anew for each view, while the instances stay in the order set_layer gave
// them and are not regrouped. Four instances at levels 0, 0, 1, 0 therefore make three runs: two
// instances, one and one.
void draw_dynamic_opaque(gpu::RenderPass& pass, const Renderer& r, const DetailView& view) {
  for (const auto& layer : r.dynamic->layers) {
    if (!layer.instances) continue;
    for (const auto& d : layer.draws) {
      const auto* m = r.dynamic->find(d.shape);
      if (!m || !has_blend(*m, true)) continue;
      bind_dynamic(pass, r, layer, *m);
      // Neighbouring instances that draw the same level share one instanced draw per part.
      for (std::uint32_t j = d.first; j < d.end;) {
        const std::uint32_t level = dynamic_level(r, layer, *m, j, view);
        std::uint32_t run = j + 1;
        while (run < d.end && dynamic_level(r, layer, *m, run, view) == level) ++run;
        draw_parts(pass, r, *m, j, run - j, shapes::Blend::Opaque, level);
        j = run;
      }
    }
  }
}

// Lists the single instances that have a blended part, farthest first, because blending depends on
// what is already behind. Each entry names its layer, draw and instance so that draw_blended can
// find the mesh again.
std::vector<BlendedEntry> blended_entries(const Renderer& r, Vec3 camera) {
  std::vector<BlendedEntry> out;
  for (std::size_t l = 0; l < r.dynamic->layers.size(); ++l) {
    const auto& layer = r.dynamic->layers[l];
    if (!layer.instances) continue;
    for (std::size_t d = 0; d < layer.draws.size(); ++d) {
      const auto* m = r.dynamic->find(layer.draws[d].shape);
      if (!m || !has_blend(*m, false)) continue;
      for (std::uint32_t j = layer.draws[d].first; j < layer.draws[d].end; ++j) {
        float distance = 0.0f;
        if (j < layer.positions.size()) {
          const auto& p = layer.positions[j];
          distance = bv_assets::math::length(Vec3{p[0], p[1], p[2]} - camera);
        }
        out.push_back({distance, l, d, j});
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const BlendedEntry& a, const BlendedEntry& b) {
    // std::strong_order ranks a NaN distance too, where a plain > would break the ordering the
    // sort relies on. Equal distances keep their layer and draw order.
    return std::strong_order(a.distance, b.distance) > 0;
  });
  return out;
}

// Static blended parts go first, by blend and not by distance. Sprite batches and dynamic
// instances are then merged from far to near, which expects the batches to be in that order
// already.
void draw_blended(gpu::RenderPass& pass, const Renderer& r, const DetailView& view) {
  for (const auto blend : {shapes::Blend::Translucent, shapes::Blend::TranslucentSubtractive, shapes::Blend::Additive}) {
    draw_static(pass, r, blend);
  }
  const auto& batches = r.sprites->batches();
  std::size_t b = 0;
  for (const auto& e : blended_entries(r, view.camera)) {
    // With batches at 30, 20 and 5 and an instance at 10, the first two batches are drawn, then
    // the instance, then the last batch after the loop. A batch at the same distance as an
    // instance comes after it.
    std::size_t a = b;
    while (a < batches.size() && batches[a].distance > e.distance) ++a;
    r.sprites->draw_range(pass, b, a);
    b = a;
    const auto& layer = r.dynamic->layers[e.layer];
    const auto* m = r.dynamic->find(layer.draws[e.draw].shape);
    if (!m) continue;
    bind_dynamic(pass, r, layer, *m);
    const auto level = dynamic_level(r, layer, *m, e.instance, view);
    for (const auto blend : {shapes::Blend::Translucent, shapes::Blend::TranslucentSubtractive, shapes::Blend::Additive}) {
      draw_parts(pass, r, *m, e.instance, 1, blend, level);
    }
  }
  r.sprites->draw_range(pass, b, batches.size());
}

// Draws the casters of layer 0, each into its own tile. With cells given, casters that darken no
// visible square are skipped; without them none is skipped for that reason. The pass begins, and
// so clears the atlas, even when no caster is left to draw.
tl::expected<void, std::string> draw_shadow_atlas(gpu::Device& device, const Renderer& r,
                                                  std::optional<std::span<const dynamic::ShadowCell>> cells) {
  const auto& layer = r.dynamic->layers[0];
  if (layer.casters.empty() || !layer.instances) return {};
  std::vector<bool> read(layer.casters.size(), !cells);
  if (cells) {
    for (const auto& cell : *cells) {
      if (cell.caster < read.size()) read[cell.caster] = true;
    }
  }
  auto pass = BV_TRY(device.begin_render_pass(r.shadow_targets->atlas, gpu::ClearColor{0, 0, 0, 0}, "shadow atlas"));
  pass.set_pipeline(r.shadow_atlas->pipeline);
  pass.set_bind_group(0, r.shadow_atlas->bind_group);
  pass.set_bind_group(2, poses_of(r, layer));
  pass.set_vertex_buffer(1, *layer.instances);
  const std::uint32_t tile = shadows::atlas_size(r.settings.extras.shadows).tile;
  for (std::uint32_t k = 0; k < layer.casters.size(); ++k) {
    if (!read[k]) continue;
    // A caster knows its instance's place in the layer but not its mesh, so the draw range that
    // holds the place is looked up for the shape.
    const std::uint32_t i = layer.casters[k].first;
    const auto draw = std::find_if(layer.draws.begin(), layer.draws.end(),
                                   [&](const dynamic::Draw& d) { return d.first <= i && i < d.end; });
    const auto* m = draw == layer.draws.end() ? nullptr : r.dynamic->find(draw->shape);
    if (!m) continue;
    const auto vp = shadows::tile_viewport(k, tile);
    pass.set_viewport(vp[0], vp[1], vp[2], vp[3]);
    pass.set_bind_group(1, m->mesh.bind_group);
    pass.set_vertex_buffer(0, m->mesh.vertices);
    pass.set_index_buffer(m->mesh.indices);
    // At quality 0 the mesh's own shadow range stands in for the shape; other qualities draw the
    // parts of its level 0.
    if (r.settings.extras.shadows == 0) {
      const auto& shadow = m->mesh.shadow;
      pass.draw_indexed(shadow.end - shadow.first, 1, shadow.first, i);
      continue;
    }
    // Additive parts such as glows cast no shadow.
    for (const auto& b : m->mesh.batches) {
      if (b.level == 0 && b.blend != shapes::Blend::Additive) pass.draw_indexed(b.end - b.start, 1, b.start, i);
    }
  }
  return {};
}

// Bounds the pixels that glass may cover, so that glass_copy copies no more than it must. Static
// glass in view gives the whole picture; dynamic glass is bounded by a box round each instance.
// The result counts from 0, 0, which fits the offscreen target that post-processing, needed for
// glass at all, draws into. No glass, or none on screen, gives none.
std::optional<std::array<std::uint32_t, 4>> glass_region(const Renderer& r, const view::Mat4& view_proj,
                                                         std::uint32_t width, std::uint32_t height) {
  const std::array<std::uint32_t, 4> whole{0, 0, width, height};
  if (r.static_mesh) {
    for (const auto& range : r.static_ranges) {
      if (r.static_mesh->batches[range.part].glass) return whole;
    }
  }
  float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  const auto& m = view_proj;
  for (const auto& layer : r.dynamic->layers) {
    for (const auto& d : layer.draws) {
      const auto* mesh = r.dynamic->find(d.shape);
      if (!mesh || std::none_of(mesh->mesh.batches.begin(), mesh->mesh.batches.end(),
                                [](const shapes::ShapeBatch& b) { return b.glass != 0; })) {
        continue;
      }
      for (std::uint32_t i = d.first; i < d.end; ++i) {
        if (i >= layer.models.size()) return whole;
        const auto& t = layer.models[i];
        const auto& k = mesh->centre;
        const Vec3 c{t[0] * k[0] + t[4] * k[1] + t[8] * k[2] + t[12], t[1] * k[0] + t[5] * k[1] + t[9] * k[2] + t[13],
                     t[2] * k[0] + t[6] * k[1] + t[10] * k[2] + t[14]};
        // Takes the larger of the first and third axis lengths. A radius of 2 at scale 1 becomes 2
        // * 1.25 + 0.1 = 2.6, which leaves some room beyond the mesh's own bounds.
        const float scale = std::max(bv_assets::math::length(Vec3{t[0], t[1], t[2]}),
                                     bv_assets::math::length(Vec3{t[8], t[9], t[10]}));
        const float radius = scale * mesh->radius * 1.25f + 0.1f;
        for (int corner = 0; corner < 8; ++corner) {
          const Vec3 p = c + Vec3{corner & 1 ? radius : -radius, corner & 2 ? radius : -radius,
                                  corner & 4 ? radius : -radius};
          const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
          // A corner behind the near side: the glass may cover anything.
          if (!(w > 0.001f)) return whole;
          const float x = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
          const float y = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
          min_x = std::min(min_x, x);
          max_x = std::max(max_x, x);
          min_y = std::min(min_y, y);
          max_y = std::max(max_y, y);
        }
      }
    }
  }
  if (!(min_x <= max_x) || max_x < -1.0f || min_x > 1.0f || max_y < -1.0f || min_y > 1.0f) return std::nullopt;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  const float x0 = std::max(std::floor((std::max(min_x, -1.0f) * 0.5f + 0.5f) * w - 4.0f), 0.0f);
  const float x1 = std::min(std::ceil((std::min(max_x, 1.0f) * 0.5f + 0.5f) * w + 4.0f), w);
  const float y0 = std::max(std::floor((0.5f - std::min(max_y, 1.0f) * 0.5f) * h - 4.0f), 0.0f);
  const float y1 = std::min(std::ceil((0.5f - std::max(min_y, -1.0f) * 0.5f) * h + 4.0f), h);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  const auto px = [](float v) { return bv_base::convert::sat_cast<std::uint32_t>(v); };
  return std::array<std::uint32_t, 4>{px(x0), px(y0), px(x1 - x0), px(y1 - y0)};
}

// Narrows the layer's shadow cells to those whose ground box can be seen, orders them by the
// distance of their caster and cuts the list at kMaxShadowSquares, so that the farthest shadows
// are the ones given up. The atlas, the fine terrain tiles and the shadow draws of a view work
// from this one list.
std::vector<dynamic::ShadowCell> visible_shadow_cells(const Renderer& r, const view::Mat4& view_proj, Vec3 camera) {
  const auto& layer = r.dynamic->layers[0];
  const std::int64_t n = r.terrain_block.squares;
  if (!r.scene_present || layer.shadow_cells.empty() || n <= 0) return {};
  // Per caster: its distance and the heights its shadow can reach (the corners of its box along
  // the light, from one radius before its centre to its reach beyond).
  struct Reach {
    float distance, low, high;
  };
  std::vector<Reach> reach;
  for (const auto& [instance, c] : layer.casters) {
    const Vec3 centre{c.center[0], c.center[1], c.center[2]};
    const Vec3 d{c.dir[0], c.dir[1], c.dir[2]}, u{c.u[0], c.u[1], c.u[2]}, v{c.v[0], c.v[1], c.v[2]};
    const float radius = c.center[3];
    Reach out{bv_assets::math::length(centre - camera), INFINITY, -INFINITY};
    for (const Vec3 end : {centre - d * radius, centre + d * c.dir[3]}) {
      for (const float su : {-radius, radius}) {
        for (const float sv : {-radius, radius}) {
          const float z = (end + u * su + v * sv).z;
          out.low = std::min(out.low, z);
          out.high = std::max(out.high, z);
        }
      }
    }
    reach.push_back(out);
  }
  const float origin = r.constants.terrain[0], spacing = r.constants.terrain[1];
  const auto outside = [&](Vec3 lo, Vec3 hi) { return outside_view(view_proj, lo, hi); };
  std::vector<dynamic::ShadowCell> seen;
  for (const auto& cell : layer.shadow_cells) {
    if (cell.caster >= reach.size() || cell.end <= cell.first) continue;
    // Undoes the packing of caster_of: with n = 8, the range 114 to 132 holds squares 19 to 21,
    // which is row 2 and columns 3 to 5. The box then runs from the low side of column 3 to the
    // high side of column 5.
    const std::int64_t first = cell.first / 6, last = (cell.end - 1) / 6;
    const float y0 = origin + spacing * static_cast<float>(r.terrain_block.first + first / n);
    const float x0 = origin + spacing * static_cast<float>(r.terrain_block.first + first % n);
    const float x1 = origin + spacing * static_cast<float>(r.terrain_block.first + last % n + 1);
    const Reach& k = reach[cell.caster];
    if (!outside({x0, y0, k.low}, {x1, y0 + spacing, k.high})) seen.push_back(cell);
  }
  // Being stable, the sort keeps the rows of one caster next to each other even when two casters
  // are equally far, which terrain_shadows needs to join them into one run.
  std::stable_sort(seen.begin(), seen.end(), [&](const dynamic::ShadowCell& a, const dynamic::ShadowCell& b) {
    return reach[a.caster].distance < reach[b.caster].distance;
  });
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    squares += (seen[i].end - seen[i].first) / 6;
    // The cell that would pass the limit is dropped whole, along with what follows; a caster can
    // so lose some of its rows.
    if (squares > kMaxShadowSquares) {
      seen.resize(i);
      break;
    }
  }
  return seen;
}

// Chooses the terrain chunks for a view and lays their triangles out in one index list, one
// stretch per pipeline. Tiles under visible shadow cells are handed to choose_chunks as a list of
// their own, and the box test it is given is the same as for the shadow cells.
TerrainView terrain_view(const Renderer& r, const view::Mat4& view_proj, Vec3 camera,
                         std::span<const dynamic::ShadowCell> cells) {
  TerrainView out;
  const auto& tree = r.terrain_chunks;
  if (!r.scene_present || tree.levels.empty()) return out;
  // The tiles under the shadow cells: their squares run along one row of the block.
  std::vector<std::array<std::int64_t, 2>> fine;
  const std::int64_t n = tree.squares;
  for (const auto& cell : cells) {
    if (cell.end <= cell.first) continue;
    const std::int64_t first = cell.first / 6, last = (cell.end - 1) / 6;
    const std::int64_t y = first / n;
    // A run of squares can span several tiles: if a tile had 8 squares a side, columns 6 to 10
    // would touch tiles 0 and 1. Tiles shared by several cells are listed once.
    for (std::int64_t tx = (first % n) / terrain::kTileSquares; tx <= (last % n) / terrain::kTileSquares; ++tx) {
      const std::array<std::int64_t, 2> tile{tx, y / terrain::kTileSquares};
      if (std::find(fine.begin(), fine.end(), tile) == fine.end()) fine.push_back(tile);
    }
  }
  out.choice = terrain::choose_chunks(tree, {camera.x, camera.y, camera.z}, fine,
                                      [&](const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
                                        return outside_view(view_proj, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
                                      });
  // One run per colour pipeline, in the order of their list. The bake's runs (with the detail
  // map, then without it, each nearest first) still draw all of the ground nearest first, as the
  // tiles the detail map reaches are the nearest. Ground that no point light reaches makes runs
  // of its own drawn without the lights: their sum there is exactly 0, and the software
  // rasteriser would run every light's terms at each of its pixels.
  const auto unlit = [&](const terrain::Chunk& c) {
    return !r.point_lights.empty() && std::none_of(r.point_lights.begin(), r.point_lights.end(), [&](const PointLight& l) {
      return terrain::lit_by(c.tile, l.position, l.radius);
    });
  };
  const auto draw_of = [&](const terrain::Chunk& c) -> TerrainDraw {
    const bool detail = terrain::detail_shows(c.tile, {camera.x, camera.y, camera.z});
    const bool dark = unlit(c);
    if (r.terrain_bake) return {&r.terrain_bake->colour_for(!r.point_lights.empty() && !dark, detail), 0, 0, dark};
    const bool relief = terrain::relief_shows(c.tile, {camera.x, camera.y, camera.z});
    return {&r.terrain_pipelines->colour_for(c.tile.materials, detail, relief), 0, 0, dark};
  };
  const auto same = [](const TerrainDraw& a, const TerrainDraw& b) { return a.colour == b.colour && a.unlit == b.unlit; };
  std::vector<TerrainDraw> order;
  std::vector<TerrainDraw> of_chunk;
  of_chunk.reserve(out.choice.chunks.size());
  for (const terrain::Chunk* c : out.choice.chunks) {
    of_chunk.push_back(draw_of(*c));
    const auto seen = [&](const TerrainDraw& d) { return same(d, of_chunk.back()); };
    if (std::none_of(order.begin(), order.end(), seen)) order.push_back(of_chunk.back());
  }
  // Chunks wanting pipelines A, B, A become two runs, A with the first and third chunk and B with
  // the second; within a run the order of the choice is kept. A run that yields no triangles is
  // not drawn.
  for (TerrainDraw draw : order) {
    draw.first = static_cast<std::uint32_t>(out.indices.size());
    for (std::size_t k = 0; k < out.choice.chunks.size(); ++k) {
      if (same(of_chunk[k], draw)) {
        terrain::chunk_triangles(tree, out.choice, *out.choice.chunks[k], r.terrain_tile_indices, out.indices);
      }
    }
    draw.count = static_cast<std::uint32_t>(out.indices.size()) - draw.first;
    if (draw.count > 0) out.draws.push_back(draw);
  }
  return out;
}

// Finds the pixels a caster's shadow can darken as the overlap of two screen boxes: that of its
// whole volume along the light, and that of the ground under it cut to that volume. None means the
// shadow need not be drawn.
std::optional<std::array<std::uint32_t, 4>> caster_scissor(const Renderer& r, std::uint32_t caster,
                                                           std::span<const dynamic::ShadowCell> cells,
                                                           const view::Mat4& view_proj,
                                                           const std::array<std::uint32_t, 4>& rect) {
  const auto& casters = r.dynamic->layers[0].casters;
  if (caster >= casters.size()) return std::nullopt;
  const auto& c = casters[caster].second;
  const Vec3 centre{c.center[0], c.center[1], c.center[2]};
  const Vec3 d{c.dir[0], c.dir[1], c.dir[2]}, u{c.u[0], c.u[1], c.u[2]}, v{c.v[0], c.v[1], c.v[2]};
  const float radius = c.center[3];
  std::array<Vec3, 8> corners;
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  std::size_t k = 0;
  for (const Vec3 end : {centre - d * radius, centre + d * c.dir[3]}) {
    for (const float su : {-radius, radius}) {
      for (const float sv : {-radius, radius}) {
        const Vec3 p = end + u * su + v * sv;
        corners[k++] = p;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    }
  }
  const auto whole = screen_rect(view_proj, corners, rect);
  if (!whole) return std::nullopt;
  const auto& out = *whole;
  // The ground the cells cover, its heights at the squares' corners, within the caster's box:
  // a tall box over flat ground darkens only the thin slab at its foot.
  const std::int64_t n = r.terrain_block.squares;
  if (n <= 0) return whole;
  const float origin = r.constants.terrain[0], spacing = r.constants.terrain[1];
  Vec3 glo{INFINITY, INFINITY, INFINITY}, ghi{-INFINITY, -INFINITY, -INFINITY};
  for (const auto& cell : cells) {
    if (cell.caster != caster || cell.end <= cell.first) continue;
    const std::int64_t first = cell.first / 6, last = (cell.end - 1) / 6;
    const std::int64_t gy = r.terrain_block.first + first / n;
    // Three squares in a row have four corners along it, so the loop runs one past the last
    // column, and both edges of the row are sampled.
    for (std::int64_t gx = r.terrain_block.first + first % n; gx <= r.terrain_block.first + last % n + 1; ++gx) {
      for (const std::int64_t y : {gy, gy + 1}) {
        const float z = r.terrain.height(gx, y);
        glo.z = std::min(glo.z, z), ghi.z = std::max(ghi.z, z);
      }
    }
    glo.x = std::min(glo.x, origin + spacing * static_cast<float>(r.terrain_block.first + first % n));
    ghi.x = std::max(ghi.x, origin + spacing * static_cast<float>(r.terrain_block.first + last % n + 1));
    glo.y = std::min(glo.y, origin + spacing * static_cast<float>(gy));
    ghi.y = std::max(ghi.y, origin + spacing * static_cast<float>(gy + 1));
  }
  // A volume from z = -5 to 20 over ground between 0 and 1 leaves a slab from 0 to 1. When no cell
  // belongs to the caster, the ground bounds are still inverted and the test below returns none.
  const Vec3 blo{std::max(lo.x, glo.x), std::max(lo.y, glo.y), std::max(lo.z, glo.z)};
  const Vec3 bhi{std::min(hi.x, ghi.x), std::min(hi.y, ghi.y), std::min(hi.z, ghi.z)};
  if (!(blo.x <= bhi.x && blo.y <= bhi.y && blo.z <= bhi.z)) return std::nullopt;
  for (int corner = 0; corner < 8; ++corner) {
    corners[static_cast<std::size_t>(corner)] = {corner & 1 ? bhi.x : blo.x, corner & 2 ? bhi.y : blo.y,
                                                 corner & 4 ? bhi.z : blo.z};
  }
  const auto slab = screen_rect(view_proj, corners, rect);
  if (!slab) return std::nullopt;
  const auto& ground = *slab;
  // Overlap of the two rectangles: x from 100, 200 wide, and x from 150, 300 wide, share 150 to
  // 300, so the result is 150 wide. The comparison before the subtraction keeps the unsigned
  // widths from wrapping.
  const std::uint32_t x0 = std::max(out[0], ground[0]), y0 = std::max(out[1], ground[1]);
  const std::uint32_t x1 = std::min(out[0] + out[2], ground[0] + ground[2]);
  const std::uint32_t y1 = std::min(out[1] + out[3], ground[1] + ground[3]);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  return std::array<std::uint32_t, 4>{x0, y0, x1 - x0, y1 - y0};
}

// Copies the indices of the visible cells into one list, with one run per stretch of cells of the
// same caster. Cells of 18 and 12 indices for caster 2 and of 6 for caster 5 give the runs (2, 0,
// 30) and (5, 30, 6). A cell reaching past the full index list is skipped.
TerrainShadows terrain_shadows(const Renderer& r, std::span<const dynamic::ShadowCell> cells) {
  TerrainShadows out;
  const auto& all = r.terrain_square_indices;
  for (const auto& cell : cells) {
    if (cell.end <= cell.first || cell.end > all.size()) continue;
    const auto first = static_cast<std::uint32_t>(out.indices.size());
    out.indices.insert(out.indices.end(), all.begin() + cell.first, all.begin() + cell.end);
    if (out.runs.empty() || out.runs.back().caster != cell.caster) out.runs.push_back({cell.caster, first, 0});
    out.runs.back().count += cell.end - cell.first;
  }
  return out;
}

// Draws each run under its caster's scissor. The caster number is passed as the first instance,
// which is how a draw picks its entry of caster_indices.
void draw_terrain_shadows(gpu::RenderPass& pass, const Renderer& r, std::span<const dynamic::ShadowCell> cells,
                          std::span<const ShadowRun> runs, const view::Mat4& view_proj,
                          const std::array<std::uint32_t, 4>& rect) {
  if (!r.scene_present || runs.empty() || !r.terrain_shadow) return;
  pass.set_pipeline(r.terrain_pipelines->shadow);
  pass.set_vertex_buffer(0, *r.terrain_vertices);
  pass.set_vertex_buffer(1, r.shadow_targets->caster_indices);
  pass.set_index_buffer(*r.terrain_shadow);
  for (const ShadowRun& run : runs) {
    const auto scissor = caster_scissor(r, run.caster, cells, view_proj, rect);
    if (!scissor) continue;
    pass.set_scissor((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
    pass.draw_indexed(run.count, 1, run.first, run.caster);
  }
  // The scissor goes back to the scene rectangle, since the blended parts may be drawn later in
  // the same pass.
  pass.set_scissor(rect[0], rect[1], rect[2], rect[3]);
}

}  // namespace frame

void Renderer::set_point_lights(std::span<const PointLight> lights) {
  point_lights.assign(lights.begin(), lights.begin() + static_cast<std::ptrdiff_t>(std::min(lights.size(), kMaxPointLights)));
}

tl::expected<void, std::string> Renderer::set_dynamic_with(gpu::Device& device,
                                                           std::span<const dynamic::DynamicInstance> instances,
                                                           std::span<const dynamic::InstanceOptions> options) {
  const dynamic::ShadowInputs inputs = shadow_inputs();
  return dynamic->set_layer(device, *shape_pipelines, 0, instances, options, &inputs);
}

// Gathers what caster_of and set_layer need to know of the light and the ground. It points into
// the renderer, at the terrain and the caster buffer, so it must not outlive them, and
// shadow_targets must exist.
dynamic::ShadowInputs Renderer::shadow_inputs() const noexcept {
  dynamic::ShadowInputs in;
  in.shadow_detail = settings.shadow_detail;
  in.quality = settings.extras.shadows;
  in.sun_dir = constants.sun_dir;
  in.terrain = &terrain;
  in.origin = constants.terrain[0];
  in.spacing = constants.terrain[1];
  in.block = terrain_block;
  in.casters = &shadow_targets->casters;
  return in;
}

void Renderer::set_sprites(std::span<const sprites::Sprite> list) { game_sprites.assign(list.begin(), list.end()); }

// Replaces the effect sprites and fills layer 1 with the explosions that have a shape. No shadow
// inputs are passed, so these cast none.
tl::expected<void, std::string> Renderer::set_effects(gpu::Device& device, const fx::Effects& effects) {
  effect_sprites = effects.sprites();
  std::vector<dynamic::DynamicInstance> shapes;
  std::vector<dynamic::InstanceOptions> options;
  for (const auto& x : effects.explosions()) {
    if (!x.shape) continue;
    dynamic::DynamicInstance inst;
    inst.shape = *x.shape;
    inst.model[12] = x.position.x;
    inst.model[13] = x.position.y;
    inst.model[14] = x.position.z;
    dynamic::InstanceOptions opt;
    // A shape explosion plays its first sequence once over its life.
    if (const auto shape = pose::shape(*x.shape); shape && !shape->sequences.empty()) {
      const auto& sequence = shape->sequences.front();
      // An explosion started at 1000 ms with a life of 2000 ms stands at 0.25 when it is 1500 ms,
      // so a sequence with a duration of 4 shows t = 1. The share stops at 0.999, just short of
      // the end, and a life of 0 is treated as 1 ms.
      const double share = std::clamp((effects.now_ms() - x.start_ms) / std::max(x.life_ms, 1.0), 0.0, 0.999);
      const float t = static_cast<float>(share) * sequence.duration;
      inst.nodes = pose::sequence_pose_of(*shape, sequence.name, t);
      for (const auto& level : pose::sequence_visibility_level_of(*shape, sequence.name, t)) {
        (level.level > 0.0f ? inst.shown : inst.hidden).push_back(level.object);
      }
      opt.ifl = pose::sequence_ifl_of(*shape, sequence.name, t);
    }
    shapes.push_back(std::move(inst));
    options.push_back(std::move(opt));
  }
  return dynamic->set_layer(device, *shape_pipelines, 1, shapes, options);
}

tl::expected<void, std::string> Renderer::render(gpu::Device& device, const gpu::Texture& target,
                                                 const view::Camera& camera, float time) {
  return render_view(device, target, ViewOptions{std::nullopt, camera, 60.0f, true}, time);
}

namespace {

// The depth target of this size: from the cache, else made and appended (the oldest of three
// dropped first).
[[nodiscard]] tl::expected<const gpu::Texture*, std::string> cached_depth(gpu::Device& device, Renderer& r, std::uint32_t w,
                                                                          std::uint32_t h) {
  for (const auto& e : r.depth_cache) {
    if (e.width == w && e.height == h) return &e.texture;
  }
  // A cached size is not moved up when reused, so the one dropped is the one made first, not the
  // one unused longest. The pointer returned leads into the cache and holds until a later miss
  // changes it.
  auto texture = BV_TRY(device.create_texture({"depth", w, h, 1, 1, setup::kDepthFormat, gpu::TextureDimension::d2}));
  if (r.depth_cache.size() >= 3) r.depth_cache.erase(r.depth_cache.begin());
  r.depth_cache.push_back({std::move(texture), w, h});
  return &r.depth_cache.back().texture;
}

// The "scaled view" of this size with its "blit" bind group: the cached one, else made anew in
// its place.
[[nodiscard]] tl::expected<const Renderer::ScaledView*, std::string> scaled_target_of(gpu::Device& device, Renderer& r,
                                                                                     std::uint32_t w, std::uint32_t h) {
  if (r.scaled_view && r.scaled_view->texture.width() == w && r.scaled_view->texture.height() == h) {
    return &*r.scaled_view;
  }
  // The group refers to the texture, so the pair is dropped and made as one; after a failure there
  // is none and the next call starts afresh.
  r.scaled_view.reset();
  auto texture = BV_TRY(device.create_texture({"scaled view", w, h, 1, 1, r.colour_format, gpu::TextureDimension::d2}));
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, texture, r.blit->sampler)};
  auto group = BV_TRY(device.create_bind_group("blit", entries));
  r.scaled_view.emplace(Renderer::ScaledView{std::move(texture), std::move(group)});
  return &*r.scaled_view;
}

}  // namespace

void Renderer::set_render_scale(float scale) noexcept {
  render_scale = std::isfinite(scale) ? std::clamp(scale, 0.25f, 1.0f) : 1.0f;
}

tl::expected<const Renderer::ScaledView*, std::string> Renderer::scaled_target(gpu::Device& device, std::uint32_t w,
                                                                               std::uint32_t h) {
  return scaled_target_of(device, *this, w, h);
}

namespace {

// The viewport of a view on its target: the asked rectangle clipped to the target, or the whole
// target; none when the target or the clipped rectangle is empty.
std::optional<std::array<std::uint32_t, 4>> clipped_viewport(const gpu::Texture& target,
                                                            const std::optional<std::array<std::uint32_t, 4>>& asked) {
  const std::uint32_t tw = target.width(), th = target.height();
  if (tw == 0 || th == 0) return std::nullopt;
  if (!asked) return std::array<std::uint32_t, 4>{0, 0, tw, th};
  const auto& v = *asked;
  // The corner is clipped before the size so that tw - x cannot wrap below zero: asking for x =
  // 700 and a width of 200 on a target 800 wide gives min(100, 200) = 100.
  const std::uint32_t x = std::min(v[0], tw), y = std::min(v[1], th);
  const std::uint32_t w = std::min(tw - x, v[2]), h = std::min(th - y, v[3]);
  if (w == 0 || h == 0) return std::nullopt;
  return std::array<std::uint32_t, 4>{x, y, w, h};
}

// Where one view draws: its viewport on the target, and the scene target (the target itself, the
// scaled view or post-processing's picture) with its depth and the scene rectangle in it.
struct ViewTargets {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;  // the viewport on the target
  bool full = false;       // the viewport is the whole target
  bool scaled = false;     // drawn smaller, then scaled up
  bool offscreen = false;  // drawn into a texture of its own: post-processing or scaled
  const gpu::Texture* colour = nullptr;
  const gpu::Texture* depth = nullptr;
  std::uint32_t scene_x = 0, scene_y = 0, scene_w = 0, scene_h = 0;
  // Whether the view owns the whole scene target; if not, it may not be cleared on load, as pixels
  // outside the viewport have to stay.
  bool scene_full = false;
};

// Viewport and scale: the scene target of the view, made or taken from the caches.
[[nodiscard]] tl::expected<ViewTargets, std::string> view_targets(gpu::Device& device, Renderer& r,
                                                                  const gpu::Texture& target,
                                                                  const std::array<std::uint32_t, 4>& viewport) {
  ViewTargets v;
  const std::uint32_t tw = target.width(), th = target.height();
  v.x = viewport[0], v.y = viewport[1], v.w = viewport[2], v.h = viewport[3];
  v.full = v.x == 0 && v.y == 0 && v.w == tw && v.h == th;
  v.scaled = r.render_scale < 0.999f;
  // Rounds to whole pixels but never to none: 1080 at 0.25 gives 270, and a side of 1 gives 1
  // rather than 0.
  const auto scaled_side = [&](std::uint32_t side) {
    return std::max<std::uint32_t>(
        1, bv_base::convert::sat_cast<std::uint32_t>(std::round(static_cast<float>(side) * r.render_scale)));
  };
  const std::uint32_t sw = v.scaled ? scaled_side(v.w) : v.w, sh = v.scaled ? scaled_side(v.h) : v.h;
  v.offscreen = r.post != nullptr || v.scaled;
  v.colour = &target;
  // Post-processing takes precedence and has its targets made at the scaled size, so a scaled view
  // with it needs no separate target to scale up from.
  if (r.post) {
    BV_TRY(r.post->ensure(device, sw, sh, r.glass_behind->sampler));
    v.colour = &r.post->targets()->hdr_scene;
    v.depth = &r.post->targets()->depth;
  } else if (v.scaled) {
    v.colour = &BV_TRY(r.scaled_target(device, sw, sh))->texture;
    v.depth = BV_TRY(cached_depth(device, r, sw, sh));
  } else {
    // Drawn straight to the target, the depth must be as large as the target and not just as the
    // viewport, as the attachments of a pass have to match in size.
    v.depth = BV_TRY(cached_depth(device, r, tw, th));
  }
  v.scene_x = v.offscreen ? 0 : v.x;
  v.scene_y = v.offscreen ? 0 : v.y;
  v.scene_w = v.offscreen ? sw : v.w;
  v.scene_h = v.offscreen ? sh : v.h;
  v.scene_full = v.offscreen || v.full;
  return v;
}

// The GPU timer's marks between the pass groups, when timing is on. The timer is taken for each
// mark; a mark while it is taken would interleave two frames' timestamps.
// Each mark also counts the draw calls made since the one before under its label.
class TimerMarks {
 public:
  // Starting from the device's running count, the first label gets just the draws made since here:
  // 100 now and 112 at the first mark count as 12.
  TimerMarks(const gpu::Device& device, std::optional<gputime::GpuTimer>& timer, Renderer::DrawCounts& draws)
      : device_(device), timer_(timer), draws_(draws), last_(device.draw_calls()) {
    draws_.clear();
  }
  void operator()(std::string_view label) {
    const std::uint64_t now = device_.draw_calls();
    draws_.emplace_back(label, now - last_);
    last_ = now;
    if (!timer_) return;
    if (taken_) bv_base::fatal("GPU timer marked while in use");
    taken_ = true;
    timer_->mark(label);
    taken_ = false;
  }

 private:
  const gpu::Device& device_;
  std::optional<gputime::GpuTimer>& timer_;
  Renderer::DrawCounts& draws_;
  std::uint64_t last_ = 0;
  bool taken_ = false;
};

// What the passes of one view share.
struct ViewFrame {
  const Renderer::ViewOptions& options;
  ViewTargets targets;
  frame::DetailView detail;
  Globals globals;
  std::optional<gpu::ClearColor> load;                // the scene pass's colour load
  std::optional<std::array<std::uint32_t, 4>> glass;  // the scene rectangle glass can cover
  bool separate_blended = false;  // blended parts and sprites in a pass of their own
  TimerMarks& mark;
  std::vector<dynamic::ShadowCell> shadow_cells;  // the terrain squares the shadows darken
  frame::TerrainView terrain;
  frame::TerrainShadows terrain_shadows;
};

// A view's index list into `buffer` (grown as needed, named `label`), unless it holds it already
// (`held`).
[[nodiscard]] tl::expected<void, std::string> upload_indices(gpu::Device& device, const char* label,
                                                             std::optional<gpu::Buffer>& buffer,
                                                             std::uint64_t& capacity, std::vector<std::uint32_t>& held,
                                                             const std::vector<std::uint32_t>& indices) {
  // The comparison costs a walk over the list but spares an upload while the view's choice stays
  // the same. An empty list leaves the old buffer alone, so drawing must go by the runs and not by
  // the buffer's presence.
  if (indices.empty() || (buffer && indices == held)) return {};
  if (!buffer || capacity < indices.size()) {
    capacity = dynamic::capacity_for(indices.size(), 4096);
    buffer = BV_TRY(device.create_buffer(
        {label, capacity * sizeof(std::uint32_t), gpu::buffer_usage::index | gpu::buffer_usage::copy_dst}));
  }
  BV_TRY(device.write_buffer(*buffer, 0, setup::bytes_of_items(std::span<const std::uint32_t>(indices))));
  held = indices;
  return {};
}

// The per-frame uploads of a view (static draw ranges, globals, sprites and their depth group)
// and what its passes decide from them.
[[nodiscard]] tl::expected<void, std::string> prepare_view(gpu::Device& device, Renderer& r, float time,
                                                           ViewFrame& f) {
  // The order counts: globals gives the view_proj that the culling uses, the shadow cells feed the
  // terrain choice, and glass_region reads the static ranges rebuilt here. The aspect comes from
  // the viewport, not the scaled size, so rounding the latter does not bend the picture.
  const ViewTargets& v = f.targets;
  f.globals = frame::globals(r, f.options.camera, f.options.fov_deg, time,
                             static_cast<float>(v.w) / static_cast<float>(v.h), r.dynamic->layers[0].casters.size(),
                             r.point_lights);
  BV_TRY(frame::rebuild_static_ranges(device, r, f.detail, &f.globals.view_proj));
  BV_TRY(device.write_buffer(*r.globals, 0, setup::bytes_of(f.globals)));
  if (r.scene_present) {
    f.shadow_cells = frame::visible_shadow_cells(r, f.globals.view_proj, f.detail.camera);
    f.terrain = frame::terrain_view(r, f.globals.view_proj, f.detail.camera, f.shadow_cells);
    if (std::any_of(f.terrain.draws.begin(), f.terrain.draws.end(), [](const frame::TerrainDraw& d) { return d.unlit; })) {
      Globals dark = f.globals;
      dark.light_info[0] = 0.0f;
      BV_TRY(device.write_buffer(*r.globals_unlit, 0, setup::bytes_of(dark)));
    }
    BV_TRY(upload_indices(device, "terrain lod", r.terrain_lod, r.terrain_lod_capacity, r.terrain_lod_indices,
                          f.terrain.indices));
    f.terrain_shadows = frame::terrain_shadows(r, f.shadow_cells);
    BV_TRY(upload_indices(device, "terrain shadows", r.terrain_shadow, r.terrain_shadow_capacity,
                          r.terrain_shadow_indices, f.terrain_shadows.indices));
  }
  std::vector<sprites::Sprite> all = r.game_sprites;
  all.insert(all.end(), r.effect_sprites.begin(), r.effect_sprites.end());
  r.sprites->prepare(device, all, f.detail.camera, f.options.camera.forward());
  // Three cases. A cleared view that owns its scene target loads the clear colour. An offscreen
  // view that is not cleared starts transparent, so that it can be laid over the target
  // afterwards. A view drawn straight to the target otherwise keeps what is there, and
  // opaque_scene_pass clears its viewport if asked to.
  if (f.options.clear && v.scene_full) {
    const auto& c = r.constants.clear;
    f.load = gpu::ClearColor{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                             static_cast<float>(c[3])};
  } else if (v.offscreen) {
    f.load = gpu::ClearColor{0, 0, 0, 0};
  }
  std::optional<gpu::BindGroup> depth_group;
  if (!r.sprites->batches().empty()) {
    const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, *v.depth, r.glass_behind->sampler)};
    depth_group = BV_TRY(device.create_bind_group("sprite scene depth", entries));
  }
  // Called even with no group, so that one made for an earlier view's depth does not stay set.
  r.sprites->set_scene_depth(std::move(depth_group));
  if (r.settings.extras.glass_jar && r.post) f.glass = frame::glass_region(r, f.globals.view_proj, v.scene_w, v.scene_h);
  // Sprites read the scene depth, which a pass cannot do while it also writes it, and glass needs
  // a copy of the finished opaque picture; either one calls for a second pass.
  f.separate_blended = !r.sprites->batches().empty() || f.glass.has_value();
  return {};
}

// Viewport, scene rectangle and the bind groups every scene pass starts with.
void begin_scene_pass(gpu::RenderPass& pass, const Renderer& r, const ViewTargets& v, const gpu::BindGroup& behind) {
  pass.set_viewport(v.scene_x, v.scene_y, v.scene_w, v.scene_h);
  pass.set_bind_group(0, *r.group0);
  pass.set_bind_group(3, behind);
}

// The view's terrain runs in one draw with one pipeline (the depth pre-pass).
void draw_terrain(gpu::RenderPass& pass, const Renderer& r, const gpu::Pipeline& pipeline,
                  const frame::TerrainView& terrain) {
  if (terrain.draws.empty() || !r.terrain_lod) return;
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, *r.terrain_vertices);
  pass.set_index_buffer(*r.terrain_lod);
  pass.draw_indexed(static_cast<std::uint32_t>(terrain.indices.size()), 1, 0);
}

// The terrain colour pass: each run with its pipeline, the unlit runs with the globals that hold
// no lights. After the depth pass each pixel is shaded once in any order; with the bake the runs
// go nearest first and write the depth.
void draw_terrain_colour(gpu::RenderPass& pass, const Renderer& r, const frame::TerrainView& terrain) {
  if (terrain.draws.empty() || !r.terrain_lod) return;
  bool unlit = false;
  for (const frame::TerrainDraw& d : terrain.draws) {
    // Group 0 changes only when a run differs from the one before it in being lit, and the last
    // line puts the usual one back for the draws that follow in the pass.
    if (d.unlit != unlit) pass.set_bind_group(0, d.unlit ? *r.group0_unlit : *r.group0);
    unlit = d.unlit;
    pass.set_pipeline(*d.colour);
    pass.set_vertex_buffer(0, *r.terrain_vertices);
    pass.set_index_buffer(*r.terrain_lod);
    pass.draw_indexed(d.count, 1, d.first);
  }
  if (unlit) pass.set_bind_group(0, *r.group0);
}

// The "scene" pass: terrain depth, opaque shapes, sky, terrain colour (with the bake: opaque
// shapes, terrain colour, sky) and the terrain's shadows, and the blended parts when they need
// no pass of their own; the GPU timer marks each of them (the blended parts under "scene").
[[nodiscard]] tl::expected<void, std::string> opaque_scene_pass(gpu::Device& device, const Renderer& r,
                                                                const ViewFrame& f) {
  const ViewTargets& v = f.targets;
  auto pass = BV_TRY(device.begin_render_pass(*v.colour, f.load, "scene", gpu::DepthAttachment{v.depth, 1.0f, false}));
  begin_scene_pass(pass, r, v, r.glass_behind->bind_group);
  // A load clear would wipe the whole target, so a view that covers part of it clears its own
  // viewport with one triangle. It must come before everything else in the pass.
  if (f.options.clear && !v.scene_full) {
    pass.set_pipeline(*r.viewport_clear);
    pass.draw(3);
  }
  // Without the bake, the ground's depth goes first, so that its costly colour runs once per
  // pixel it shows. The baked colour costs about as much as that pre-pass would, so it is drawn
  // once, after the opaque shapes: the depth test then skips the ground they hide.
  const bool pre_pass = !r.terrain_bake;
  if (pre_pass) {
    draw_terrain(pass, r, r.terrain_pipelines->depth_only, f.terrain);
    f.mark("terrain depth");
    // Handed over now, a software rasteriser draws it while the shapes' vertices are worked out,
    // instead of after the whole pass.
    device.flush();
  }
  frame::draw_static(pass, r, shapes::Blend::Opaque);
  frame::draw_dynamic_opaque(pass, r, f.detail);
  f.mark("opaque shapes");
  if (!pre_pass) {
    // The shapes are rasterised while the ground's vertices are worked out.
    device.flush();
    draw_terrain_colour(pass, r, f.terrain);
    f.mark("terrain");
  }
  if (r.sky && r.scene_present) {
    pass.set_pipeline(r.sky->pipeline);
    pass.set_bind_group(1, r.sky->bind_group);
    pass.set_vertex_buffer(0, r.sky->vertices);
    pass.draw(r.sky->vertex_count);
  }
  f.mark("sky");
  if (pre_pass) {
    draw_terrain_colour(pass, r, f.terrain);
    f.mark("terrain");
  }
  if (r.scene_present) {
    frame::draw_terrain_shadows(pass, r, f.shadow_cells, f.terrain_shadows.runs, f.globals.view_proj,
                                {v.scene_x, v.scene_y, v.scene_w, v.scene_h});
  }
  f.mark("terrain shadows");
  if (!f.separate_blended) frame::draw_blended(pass, r, f.detail);
  return {};
}

// Glass copy: the part of the opaque scene that glass can cover, copied for glass to refract.
// The bind group through which the blended pass sees it (the default one without a copy).
[[nodiscard]] tl::expected<const gpu::BindGroup*, std::string> glass_copy(gpu::Device& device, const Renderer& r,
                                                                        const ViewFrame& f) {
  if (!f.glass || !r.post->targets()->glass_behind) return &r.glass_behind->bind_group;
  const auto& source = r.post->targets()->hdr_scene;
  const auto& copy = *r.post->targets()->glass_behind;
  const auto [gx, gy, gw, gh] = *f.glass;
  // The region is cut to the copy's own size; one that starts beyond its edge gives 0 instead of
  // wrapping, and nothing is copied.
  const std::uint32_t cw = gx < copy.width() ? std::min(copy.width() - gx, gw) : 0;
  const std::uint32_t ch = gy < copy.height() ? std::min(copy.height() - gy, gh) : 0;
  if (cw > 0 && ch > 0) BV_TRY(device.copy_texture(source, copy, gx, gy, cw, ch));
  f.mark("glass copy");
  if (r.post->targets()->glass_group) return &*r.post->targets()->glass_group;
  return &r.glass_behind->bind_group;
}

// The "scene (blended)" pass over the opaque scene's depth, read-only.
[[nodiscard]] tl::expected<void, std::string> blended_pass(gpu::Device& device, const Renderer& r, const ViewFrame& f,
                                                           const gpu::BindGroup& behind) {
  const ViewTargets& v = f.targets;
  // The colour has no load value, so the opaque picture stays, and the depth is kept and attached
  // read-only so that the sprites can sample it while it still hides what lies behind.
  auto pass = BV_TRY(device.begin_render_pass(*v.colour, std::nullopt, "scene (blended)",
                                              gpu::DepthAttachment{v.depth, std::nullopt, true}));
  begin_scene_pass(pass, r, v, behind);
  frame::draw_blended(pass, r, f.detail);
  return {};
}

// Post-processing composes the offscreen picture into the viewport of the target.
void post_pass(gpu::Device& device, const Renderer& r, const gpu::Texture& target, const ViewFrame& f) {
  const ViewTargets& v = f.targets;
  const float t = std::tan(f.options.fov_deg * bv_base::angle::kDegToRad * 0.5f);
  post::PostView pv;
  pv.vols = r.constants.fog_volumes;
  pv.near_plane = r.constants.near_plane;
  pv.far_plane = r.constants.far_plane;
  // The field of view is vertical; the horizontal half follows from the viewport's shape: 90
  // degrees on 1600 by 900 gives t = 1 and about 1.78.
  pv.tan_half_v = t;
  pv.tan_half_h = t * static_cast<float>(v.w) / static_cast<float>(v.h);
  pv.visibility = r.constants.visible_distance();
  pv.fog_start = r.constants.fog_start();
  pv.camera_z = f.detail.camera.z;
  pv.axes_z = {f.globals.cam_right[2], f.globals.cam_up[2], -f.globals.cam_forward[2]};
  r.post->run(device, post::PostTarget{&target, v.x, v.y, v.w, v.h, !f.options.clear}, pv, std::ref(f.mark));
}

// The "upscale" pass: the scaled view onto the viewport, replacing it or blended over it.
[[nodiscard]] tl::expected<void, std::string> upscale_pass(gpu::Device& device, const Renderer& r,
                                                           const gpu::Texture& target, const ViewFrame& f) {
  const ViewTargets& v = f.targets;
  auto pass = BV_TRY(device.begin_render_pass(target, std::nullopt, "upscale"));
  pass.set_viewport(v.x, v.y, v.w, v.h);
  // Blending over relies on the scaled view having started transparent, as prepare_view arranges
  // for views that are not cleared.
  pass.set_pipeline(f.options.clear ? r.blit->replace : r.blit->over);
  pass.set_bind_group(0, r.scaled_view->blit_group);
  pass.draw(3);
  return {};
}

}  // namespace

// Runs one view from start to submit. The shadow atlas and the terrain bake come before the scene
// pass that uses them, and the glass copy lies between the opaque and blended passes because a
// texture cannot be copied while a pass draws to it.
tl::expected<void, std::string> Renderer::render_view(gpu::Device& device, const gpu::Texture& target,
                                                      const ViewOptions& options, float time) {
  const auto viewport = clipped_viewport(target, options.viewport);
  // An empty viewport is a success with nothing drawn; the counts of the last view stay as they
  // were.
  if (!viewport) return {};
  TimerMarks mark(device, timer, view_draws);
  ViewFrame f{options, BV_TRY(view_targets(device, *this, target, *viewport)), {}, {}, {}, {}, false, mark, {}, {}, {}};
  // Detail goes by the viewport on the target, not by the scaled scene, so lowering the render
  // scale leaves the levels as they are. A viewport of 1280 by 720 at 90 degrees gives 2 * 360 / 1
  // = 720.
  f.detail = {options.camera.position, detail::detail_scale(f.targets.w, f.targets.h, options.fov_deg)};
  BV_TRY(prepare_view(device, *this, time, f));
  if (timer) timer->begin();
  BV_TRY(frame::draw_shadow_atlas(device, *this, f.shadow_cells));
  mark("shadows");
  if (terrain_bake && scene_present) {
    BV_TRY(terrain_bake->update(device, *group0, options.camera.position.x, options.camera.position.y));
    mark("terrain bake");
  }
  BV_TRY(opaque_scene_pass(device, *this, f));
  mark("scene");
  if (f.separate_blended) {
    const gpu::BindGroup* behind = BV_TRY(glass_copy(device, *this, f));
    BV_TRY(blended_pass(device, *this, f, *behind));
    mark("blended");
  }
  if (post) {
    post_pass(device, *this, target, f);
  } else if (f.targets.scaled) {
    BV_TRY(upscale_pass(device, *this, target, f));
    mark("upscale");
  }
  if (timer) timer->end();
  device.submit();
  if (timer) timer->submitted();
  return {};
}

}  // namespace bv_render::render
