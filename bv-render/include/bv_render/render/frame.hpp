// The pieces of a frame that other views share: the globals of a camera and the draw lists of
// the scene pass (static parts, dynamic parts, blended parts interleaved with sprites far to
// near). Renderer::render_view strings them together.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "bv_render/gpu.hpp"
#include "bv_render/render/globals.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/render/view.hpp"

namespace bv_render::render::frame {

// The globals of a view of `r` at this aspect, with `casters` shadow casters and the first
// kMaxPointLights of `lights`.
Globals globals(const Renderer& r, const view::Camera& camera, float fov_deg, float time, float aspect,
                std::size_t casters, std::span<const PointLight> lights);

// The static parts of one blend mode class, at the finest detail level.
void draw_static(gpu::RenderPass& pass, const Renderer& r, bool opaque);
// The opaque parts of both dynamic layers, one draw per instance.
void draw_dynamic_opaque(gpu::RenderPass& pass, const Renderer& r);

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
void draw_blended(gpu::RenderPass& pass, const Renderer& r, bv_assets::math::Vec3 camera);

}  // namespace bv_render::render::frame
