// The object preview: one object (in practice the player's tank with its turret) drawn into an
// offscreen texture for the menus, by a renderer without a scene.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/render/renderer.hpp"

namespace bv_render::objectview {

struct PreviewLight {
  std::array<float, 3> direction{0, 0, -1};  // the way the light travels
  std::array<float, 3> sun_color{1, 1, 1};
  std::array<float, 3> ambient{0.3f, 0.3f, 0.3f};
};

// The centre point stored in a shape; none when the shape does not load.
std::optional<std::array<float, 3>> shape_center(const std::filesystem::path& shape);

// The child shape placed at node `node` (ASCII case ignored) of the parent under its node
// overrides, with the parent's light; none when the parent does not load or has no such node.
std::optional<render::dynamic::DynamicInstance> mounted(const render::dynamic::DynamicInstance& parent,
                                                        const std::filesystem::path& child, std::string_view node);

class ObjectView {
 public:
  [[nodiscard]] static tl::expected<ObjectView, std::string> create(gpu::Device& device, gpu::TextureFormat colour_format);

  // The tank, then its turret at the tank's node "codeSeat" when it has one.
  static std::vector<render::dynamic::DynamicInstance> tank_preview(const std::filesystem::path& tank,
                                                                    const std::filesystem::path& turret);

  // Draws the instances into `target` (or a viewport of it): cleared to the background when one
  // is set, else drawn over what the target holds.
  [[nodiscard]] tl::expected<void, std::string> render(gpu::Device& device, const gpu::Texture& target,
                                         std::optional<std::array<std::uint32_t, 4>> viewport,
                                         std::span<const render::dynamic::DynamicInstance> instances,
                                         const render::view::Camera& camera, const PreviewLight& light);

  std::optional<std::array<float, 4>> background;  // display (sRGB) colour
  float fov = 0.8976f;  // horizontal, radians
  float near = 0.1f;
  float far = 2100.0f;
  float time = 0.0f;  // seconds
  render::Renderer renderer;

 private:
  explicit ObjectView(render::Renderer r) : renderer(std::move(r)) {}
};

// The vertical field of view in degrees of a horizontal one in radians at this aspect.
float vertical_fov_deg(float horizontal_rad, float aspect) noexcept;

}  // namespace bv_render::objectview
