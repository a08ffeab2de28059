/*
 * Draws the GUI library's output onto GPU textures, with one layer for the HUD and one for the
 * menu and its tank preview. Each layer owns its GUI context and GL renderer and installs the
 * theme's fonts when built. Both are made through create, which makes the device current first
 * because building a GL renderer needs a current context. paint is the step that uploads textures,
 * tessellates the shapes and draws them.
 */
#include "bv_engine/view/menu_gpu.hpp"

#include <algorithm>
#include <cmath>

#include <bv_base/result.hpp>
#include <bv_gui/tessellate.hpp>
#include <bv_menu/context_port.hpp>
#include <bv_menu/theme.hpp>

namespace bv_engine::menu_gpu {

namespace {

namespace gpu = bv_render::gpu;

constexpr float kChanged = 0.0001f;

void install_fonts(bv_gui::Context& context) {
  bv_menu::ContextPort port(context);
  bv_menu::theme::install_fonts(port);
}

void keep_scale(bv_gui::Context& context, float ppp) {
  // Differences within kChanged are ignored, so rounding noise from a recomputed scale does not
  // count as a change.
  if (std::fabs(context.pixels_per_point() - ppp) > kChanged) context.set_pixels_per_point(ppp);
}

}  // namespace

tl::expected<void, std::string> paint(bv_gui::GlRenderer& renderer, gpu::Device& device, const gpu::Texture& target,
                                      const bv_gui::FullOutput& output, std::string_view label) {
  device.make_current();
  // New textures go up before the draw that may use them, and dropped ones are freed only after
  // submit, since this frame may still refer to them. An upload error is kept and returned at the
  // end, so the frame is still drawn.
  auto set = renderer.set_textures(output.textures_delta);
  const auto primitives = bv_gui::tessellate(output.shapes, output.pixels_per_point);
  {
    // The pass lives only inside this block, so it has ended by the time the device submits.
    auto pass = BV_TRY(device.begin_render_pass(target, std::nullopt, label));
    renderer.paint(primitives, target.width(), target.height(), output.pixels_per_point);
  }
  device.submit();
  renderer.free_textures(output.textures_delta);
  return set;
}

HudLayer::HudLayer(bv_gui::GlRenderer renderer, std::filesystem::path art)
    : renderer_(std::move(renderer)), art_(std::make_unique<bv_menu::hud::HudArt>(std::move(art))) {
  install_fonts(context_);
}

tl::expected<HudLayer, std::string> HudLayer::create(gpu::Device& device, std::filesystem::path art_folder) {
  device.make_current();
  return HudLayer(BV_TRY(bv_gui::GlRenderer::create()), std::move(art_folder));
}

tl::expected<void, std::string> HudLayer::draw(gpu::Device& device, const gpu::Texture& target,
                                               const bv_menu::hud::HudView& view, double time, float hud_size) {
  const auto w = static_cast<float>(target.width()), h = static_cast<float>(target.height());
  const float p = bv_menu::hud::scaled_pixels_per_point(w, h, hud_size);
  bv_gui::RawInput input;
  // The rectangle is in points, not pixels: a target 1920 pixels wide at 1.5 pixels per point is
  // 1280 points wide.
  input.screen_rect = bv_gui::Rect{{0, 0}, {w / p, h / p}};
  input.time = time;
  keep_scale(context_, p);
  // Read back from the context rather than taken from p, because keep_scale leaves the old value
  // when the two nearly agree.
  input.pixels_per_point = context_.pixels_per_point();
  const auto output = context_.run(std::move(input), [&](bv_gui::Context& c) { bv_menu::hud::draw(c, view, *art_); });
  return paint(renderer_, device, target, output, "hud");
}

MenuLayer::MenuLayer(bv_gui::GlRenderer renderer) : renderer_(std::move(renderer)) { install_fonts(context_); }

tl::expected<MenuLayer, std::string> MenuLayer::create(gpu::Device& device) {
  device.make_current();
  return MenuLayer(BV_TRY(bv_gui::GlRenderer::create()));
}

void MenuLayer::set_size(std::uint32_t width, std::uint32_t height) {
  // The tighter side decides: 2560 x 1440 gives 2, while 1920 x 720 stays at 1. Below 640 x 360
  // the scale stops at 0.5.
  const float s = std::max(std::min(static_cast<float>(width) / 1280.0f, static_cast<float>(height) / 720.0f), 0.5f);
  keep_scale(context_, s);
}

tl::expected<PreviewAnswer, std::string> MenuLayer::render_preview(gpu::Device& device,
                                                                   const menu::PreviewRequest& request, double time) {
  const std::uint32_t w = std::clamp<std::uint32_t>(request.size[0], 16, 2048);
  const std::uint32_t h = std::clamp<std::uint32_t>(request.size[1], 16, 2048);
  // The target is kept between calls and rebuilt only when the clamped size changes. The first
  // call also creates the view and registers the texture with the GUI renderer.
  if (!preview_ || preview_->width != w || preview_->height != h) {
    auto target = BV_TRY(gpu::render_target(device, "tank preview", w, h, gpu::TextureFormat::rgba8_unorm_srgb));
    if (!preview_) {
      auto view = BV_TRY(bv_render::objectview::ObjectView::create(device, gpu::TextureFormat::rgba8_unorm_srgb));
      const bv_gui::TextureId id = renderer_.register_native_texture(target.gl_name());
      preview_.emplace(TankPreview{id, std::make_unique<bv_render::objectview::ObjectView>(std::move(view)),
                                   std::move(target), w, h, 2.7f, 6.0f, {}, std::nullopt});
    } else {
      // The existing id is pointed at the new texture before the old target is replaced, so an id
      // handed out in an earlier answer keeps working after a resize.
      renderer_.update_native_texture(preview_->texture, target.gl_name());
      preview_->target = std::move(target);
      preview_->width = w;
      preview_->height = h;
    }
  }
  TankPreview& p = *preview_;
  // The turn follows the clock, so the tank turns at one speed whatever the frame rate.
  if (p.last_time) p.angle += kPreviewTurnRate * static_cast<float>(std::max(time - *p.last_time, 0.0));
  p.last_time = time;
  p.view->time = static_cast<float>(time);

  const auto instances = bv_render::objectview::ObjectView::tank_preview(request.shape, request.jar);
  const auto centre = bv_render::objectview::shape_center(request.shape).value_or(std::array<float, 3>{0, 0, 0});
  const bv_assets::math::Vec3 look{centre[0] + p.offset.x, centre[1] + p.offset.y, centre[2] + p.offset.z};
  const float d = std::max(p.distance, 0.0f);
  // The camera orbits while the tank stays still: it stands d units behind the look point along
  // its own heading, so at angle 0 it is d units towards negative y.
  const bv_render::render::view::Camera camera{
      look - d * bv_assets::math::Vec3{std::sin(p.angle), std::cos(p.angle), 0.0f}, p.angle, 0.0f};
  const bv_render::objectview::PreviewLight light{{0.0f, 0.70710677f, -0.70710677f}, {0, 0, 0}, {1, 1, 1}};
  BV_TRY(p.view->render(device, p.target, std::nullopt, instances, camera, light));
  return PreviewAnswer{request.tank, p.texture};
}

}  // namespace bv_engine::menu_gpu
