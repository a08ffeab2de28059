// The pieces of a frame that other views share: the globals of a camera and the draw lists of
// the scene pass (static parts, dynamic parts, blended parts interleaved with sprites far to
// near). Renderer::render_view strings them together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/globals.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/render/view.hpp"

namespace bv_render::render::frame {

// The globals of a view of `r` at this aspect, with `casters` shadow casters and the first
// kMaxPointLights of `lights`.
Globals globals(const Renderer& r, const view::Camera& camera, float fov_deg, float time, float aspect,
                std::size_t casters, std::span<const PointLight> lights);

// What picks the detail levels of a view: the camera position and the view's detail scale.
struct DetailView {
  bv_assets::math::Vec3 camera;
  float scale = 0.0f;
};

// The static draw ranges of this view: each static shape's instances bucketed by the level they
// draw, each bucket a contiguous run of the rewritten "static instances" buffer, and per part of
// that level one range over the run. With the view's projection, the instances that lie wholly
// outside it are left out: none of their vertices could reach a pixel.
[[nodiscard]] tl::expected<void, std::string> rebuild_static_ranges(gpu::Device& device, Renderer& r, const DetailView& view,
                                                                    const view::Mat4* view_proj = nullptr);
// Whether a sphere lies wholly outside one of the clip planes of a view-projection (clip depth
// 0..1): then no point of it is drawn. Not a finite sphere or plane is never outside.
bool sphere_outside(const view::Mat4& view_proj, const bv_assets::math::Vec3& centre, float radius) noexcept;
// The static draw ranges whose part has this blend mode, one instanced draw each.
void draw_static(gpu::RenderPass& pass, const Renderer& r, shapes::Blend blend);
// The opaque parts of both dynamic layers, each instance at its own detail level: neighbouring
// instances of one shape at one level share an instanced draw per part.
void draw_dynamic_opaque(gpu::RenderPass& pass, const Renderer& r, const DetailView& view);

// The "shadow atlas" pass: each caster of layer 0 draws its instance's silhouette into its own
// tile (the shadow geometry at the low quality, else the finest level's parts that are not
// additive). Nothing without casters; a caster whose shape has no mesh leaves its tile empty.
// With the view's shadow cells (visible_shadow_cells), only the casters that darken some of them
// are drawn: only those cells read the atlas, each only its own caster's tile.
[[nodiscard]] tl::expected<void, std::string> draw_shadow_atlas(
    gpu::Device& device, const Renderer& r, std::optional<std::span<const dynamic::ShadowCell>> cells = std::nullopt);
// The terrain of one view, as few draws: the chunks it can see (terrain::choose_chunks; one whose
// box lies wholly outside one of the view's clip planes, the far one included, is left out) at
// the levels their distance allows, level 0 under the shadow `cells`, whose darkening redraws
// the mesh's own triangles there. Their triangles go into `indices`, one run per colour
// pipeline, each run nearest chunk first; the depth pre-pass draws all runs at once. In a frame
// with point lights, the chunks none of them reaches (terrain::lit_by) make runs of their own,
// drawn with the group-0 bind group whose globals hold no lights.
struct TerrainDraw {
  const gpu::Pipeline* colour = nullptr;
  std::uint32_t first = 0, count = 0;  // into `indices`
  bool unlit = false;
};
struct TerrainView {
  terrain::LodChoice choice;
  std::vector<std::uint32_t> indices;
  std::vector<TerrainDraw> draws;
};
TerrainView terrain_view(const Renderer& r, const view::Mat4& view_proj, bv_assets::math::Vec3 camera,
                         std::span<const dynamic::ShadowCell> cells);

// Terrain squares the shadow cells of one frame draw at most: a few screens' worth of ground
// under casters, so that no caster (a huge or degenerate one included) makes a frame redraw the
// terrain without bound.
inline constexpr std::uint64_t kMaxShadowSquares = 4096;
// The shadow cells of layer 0 that this view can show: a cell whose box (its squares, between
// the lowest and highest point its caster's shadow can reach) lies wholly outside the view is
// left out; the rest go nearest caster first until kMaxShadowSquares squares are taken (a cell
// that would pass the bound and all after it are left out).
std::vector<dynamic::ShadowCell> visible_shadow_cells(const Renderer& r, const view::Mat4& view_proj,
                                                      bv_assets::math::Vec3 camera);
// The rectangle of `rect` (x, y, width, height; a view's scene rectangle) that the shadow of
// layer 0's caster can darken in this view on the ground of its `cells` (those of other casters
// are passed over), with a margin of 2 pixels: all of `rect` when the shadow reaches behind the
// near side; none when it lies outside or misses the cells' ground.
std::optional<std::array<std::uint32_t, 4>> caster_scissor(const Renderer& r, std::uint32_t caster,
                                                           std::span<const dynamic::ShadowCell> cells,
                                                           const view::Mat4& view_proj,
                                                           const std::array<std::uint32_t, 4>& rect);
// The terrain triangles under a view's shadow cells, copied from the terrain's index list so
// that each caster's cells make one run: one draw a caster in place of one a row of squares.
// Cells of one caster that are not neighbours in the list make a run each.
struct ShadowRun {
  std::uint32_t caster = 0;
  std::uint32_t first = 0, count = 0;  // into `indices`
  friend bool operator==(const ShadowRun&, const ShadowRun&) = default;
};
struct TerrainShadows {
  std::vector<std::uint32_t> indices;
  std::vector<ShadowRun> runs;
};
TerrainShadows terrain_shadows(const Renderer& r, std::span<const dynamic::ShadowCell> cells);
// The terrain again under these cells (their runs in the renderer's "terrain shadows" buffer),
// darkened where their casters' silhouettes fall; each run drawn only inside its caster's
// caster_scissor (the scissor is `rect` again afterwards).
void draw_terrain_shadows(gpu::RenderPass& pass, const Renderer& r, std::span<const dynamic::ShadowCell> cells,
                          std::span<const ShadowRun> runs, const view::Mat4& view_proj,
                          const std::array<std::uint32_t, 4>& rect);

// The rectangle (x, y, width, height) of a width x height scene target that glass can cover in
// this view, with a margin of 4 pixels: the whole target when a static glass part is drawn or a
// glass instance reaches behind the near side; none when no glass is in view.
std::optional<std::array<std::uint32_t, 4>> glass_region(const Renderer& r, const view::Mat4& view_proj,
                                                         std::uint32_t width, std::uint32_t height);

// One blended dynamic instance of the frame.
struct BlendedEntry {
  float distance = 0.0f;
  std::size_t layer = 0;
  std::size_t draw = 0;  // into the layer's draws
  std::uint32_t instance = 0;
};
// The blended dynamic instances, farthest first; equal distances keep layer and list order.
std::vector<BlendedEntry> blended_entries(const Renderer& r, bv_assets::math::Vec3 camera);
// The blended static parts, then blended dynamic instances and sprite batches from far to
// near (a sprite batch as far as an instance is drawn after it).
void draw_blended(gpu::RenderPass& pass, const Renderer& r, const DetailView& view);

}  // namespace bv_render::render::frame
