/*
 * Draws a few shapes on their own, outside a full scene, with a caller-chosen light, camera and
 * background. tank_preview and mounted build the instance list, hanging a child shape on a named
 * node of its parent through the pose functions. ObjectView::render then fills the renderer's
 * constants, hands over the instances and draws the view, in that order.
 */
#include "bv_render/objectview.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/result.hpp"
#include "bv_render/pose.hpp"

namespace bv_render::objectview {

namespace {

// Decodes one sRGB channel to linear light, so 0.5 becomes about 0.214.
float linear(float srgb) {
  const float x = std::clamp(srgb, 0.0f, 1.0f);
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::optional<std::array<float, 3>> shape_center(const std::filesystem::path& shape) {
  const auto s = pose::shape(shape);
  if (!s) return std::nullopt;
  return std::array<float, 3>{s->center.x, s->center.y, s->center.z};
}

// Gives nothing when the parent's shape cannot be had or lacks the node. The parent's own node
// overrides count, so the child follows a posed parent; the child's shape is not looked up here.
std::optional<render::dynamic::DynamicInstance> mounted(const render::dynamic::DynamicInstance& parent,
                                                        const std::filesystem::path& child, std::string_view node) {
  const auto s = pose::shape(parent.shape);
  if (!s) return std::nullopt;
  const auto at = pose::node_transform(*s, parent.nodes, node);
  if (!at) return std::nullopt;
  render::dynamic::DynamicInstance out;
  out.shape = child;
  // The node's transform applies first and the parent's model second, since points are multiplied
  // on the right.
  out.model = render::view::multiply(parent.model, *at);
  out.light = parent.light;
  return out;
}

tl::expected<ObjectView, std::string> ObjectView::create(gpu::Device& device, gpu::TextureFormat colour_format) {
  return ObjectView(BV_TRY(render::Renderer::objects_only(device, colour_format)));
}

std::vector<render::dynamic::DynamicInstance> ObjectView::tank_preview(const std::filesystem::path& tank,
                                                                       const std::filesystem::path& turret) {
  std::vector<render::dynamic::DynamicInstance> out(1);
  out[0].shape = tank;
  if (auto t = mounted(out[0], turret, "codeSeat")) out.push_back(std::move(*t));
  return out;
}

// A horizontal angle of 90 degrees at aspect 16:9 gives 2 * atan(1 / 1.778), about 58.7 degrees.
// The lower bound on the aspect keeps the division finite.
float vertical_fov_deg(float horizontal_rad, float aspect) noexcept {
  return 2.0f * std::atan(std::tan(horizontal_rad / 2.0f) / std::max(aspect, 0.001f)) * 57.29578f;
}

tl::expected<void, std::string> ObjectView::render(gpu::Device& device, const gpu::Texture& target,
                                                   std::optional<std::array<std::uint32_t, 4>> viewport,
                                                   std::span<const render::dynamic::DynamicInstance> instances,
                                                   const render::view::Camera& camera, const PreviewLight& light) {
  auto& k = renderer.constants;
  // The constants outlive the call, so both branches set both colours; otherwise an earlier
  // background would stay.
  if (background) {
    const auto& b = *background;
    const std::array<float, 4> c{linear(b[0]), linear(b[1]), linear(b[2]), std::clamp(b[3], 0.0f, 1.0f)};
    k.fog_color = {c[0], c[1], c[2], c[3]};
    k.clear = {c[0], c[1], c[2], c[3]};
  } else {
    k.fog_color = {0, 0, 0, 0};
    k.clear = {0, 0, 0, 0};
  }
  const auto& d = light.direction;
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The shader constant is the unit vector against the light's direction: {0, 0, -2} becomes {0,
  // 0, 1}. A zero or non-finite length cannot be normalised and falls back to +z.
  k.sun_dir = len > 0.0f && std::isfinite(len) ? render::Vec4{-d[0] / len, -d[1] / len, -d[2] / len, 0.0f}
                                               : render::Vec4{0, 0, 1, 0};
  k.sun_color = {light.sun_color[0], light.sun_color[1], light.sun_color[2], 1.0f};
  k.ambient = {light.ambient[0], light.ambient[1], light.ambient[2], 1.0f};
  k.near_plane = near;
  k.far_plane = far;
  BV_TRY(renderer.set_dynamic_with(device, instances, {}));
  const std::uint32_t w = viewport ? (*viewport)[2] : target.width();
  const std::uint32_t h = viewport ? (*viewport)[3] : target.height();
  // Raising both sides to at least 1 avoids a division by zero for an empty viewport.
  const float aspect = static_cast<float>(std::max(w, 1u)) / static_cast<float>(std::max(h, 1u));
  return renderer.render_view(device, target, {viewport, camera, vertical_fov_deg(fov, aspect), background.has_value()},
                              time);
}

}  // namespace bv_render::objectview
