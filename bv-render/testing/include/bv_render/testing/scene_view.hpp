// A plain view of a renderer's scene for render tests and review pictures, with a hand-made
// shadow caster: globals for a camera, one optional shadow caster drawn into the atlas, the
// scene pass (terrain depth, opaque static shapes at their detail levels, sky, terrain colour,
// terrain shadows), the blended static parts and sprites in a pass with read-only depth, then
// post-processing when the renderer has it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/render/renderer.hpp"
#include "bv_render/render/view.hpp"

namespace bv_render::testing {

// A caster: an instance of a mesh whose record carries the caster index 0 in pose y.
struct TestCaster {
  const render::meshes::ShapeMesh* mesh = nullptr;
  const gpu::Buffer* instances = nullptr;
  std::uint32_t instance = 0;
  render::shadows::ShadowCaster caster;
};

struct SceneView {
  render::view::Camera camera;
  float fov_deg = 60.0f;
  float time = 0.0f;
  std::vector<sprites::Sprite> sprites;
  std::optional<TestCaster> caster;
  std::vector<render::PointLight> lights;
};

// Replaces the scene's terrain mesh by a block of `squares` x `squares` squares of `square`
// metres from (origin, origin), its grid coordinates from 0, six indices a square row by row (as
// the scene meshes it), at the heights `height` gives (flat at 0 without it), with the normals of
// its slope over 2 m.
void grid_terrain(scene::Scene& s, float origin, float square, std::uint32_t squares,
                  const std::function<float(float, float)>& height = {});

// The globals of a view of `renderer` at this aspect.
render::Globals view_globals(const render::Renderer& renderer, const SceneView& view, float aspect);

// Draws the view over the whole target (cleared to the fog colour).
[[nodiscard]] tl::expected<void, std::string> draw_scene(gpu::Device& device, render::Renderer& renderer,
                                           const gpu::Texture& target, const SceneView& view);

// Renders the renderer's own frame of `camera` into a new `size` x `size` sRGB target and reads
// its pixels back (RGBA, row by row).
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> view_pixels(
    gpu::Device& device, render::Renderer& renderer, const render::view::Camera& camera, std::uint32_t size);

// Renders the renderer's own frame of `camera` into a new 64 x 32 target of a recording device;
// the index of the first command it recorded.
[[nodiscard]] tl::expected<std::size_t, std::string> record_view(gpu::Device& device, render::Renderer& renderer,
                                                                 const render::view::Camera& camera);

}  // namespace bv_render::testing
