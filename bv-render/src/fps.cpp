/*
 * Averages frame intervals over windows of at least half a second and draws the result as a
 * counter near the top right of a target. Each frame time feeds a running sum; when a window
 * closes, its mean is published and the sum starts again. Drawing first lays out the text and its
 * backing plate, storing both in the object, and then renders them as two passes, plate before
 * text.
 */
#include "bv_render/fps.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_gui/hud.hpp"

namespace bv_render::fps {

FpsCounter::FpsCounter() {
  item_.text.reserve(32);
  item_.size = 10.0f;
  item_.bold = true;
  item_.clip[2] = 1;
  item_.clip[3] = 1;
  item_.fill = 0xEBE1F0F0u;     // near-white at alpha 235
  item_.outline = 0x96000000u;  // black at alpha 150
}

void FpsCounter::frame(Clock::time_point now) {
  // The first call has no earlier time to measure from, so it only stores one. Later, 30 intervals
  // of 16.7 ms add up to 501 ms, which closes the window with 16.7 ms per frame and shows as 60
  // fps.
  if (previous_) {
    accumulated_ms_ += std::chrono::duration<double, std::milli>(now - *previous_).count();
    ++frames_;
    if (accumulated_ms_ >= 500.0) {
      ms_per_frame_ = accumulated_ms_ / frames_;
      fps_ = 1000.0 / std::max(ms_per_frame_, 0.001);
      accumulated_ms_ = 0.0;
      frames_ = 0;
    }
  }
  previous_ = now;
}

std::string FpsCounter::text() const {
  if (ms_per_frame_ > 0.0) return fmt::format("{:.0f} fps \u00b7 {:.1f} ms", fps_, ms_per_frame_);
  return "-- fps";
}

const bv_gui::uifont::TextItem& FpsCounter::place(std::uint32_t width, std::uint32_t height,
                                                  float hud_size) {
  item_.text = text();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float p = bv_gui::hud::scaled_pixels_per_point(w, h, hud_size);
  const float size = std::round(std::max(8.7f * p, 8.0f));
  const float margin = std::round(18.0f * p);
  const float text_width = bv_gui::uifont::text_width(item_.text, size, item_.bold);
  item_.size = size;
  // Right-aligned, but starting no further left than 170 points from the edge. With p = 1, w =
  // 1280 and a text 80 wide, x is max(1182, 1110) = 1182; a text 200 wide starts at 1110.
  item_.x = std::round(std::max(w - margin - text_width, w - 170.0f * p));
  item_.y = std::round((40.0f * p - size) * 0.5f + size);
  item_.clip[0] = 0;
  item_.clip[1] = 0;
  item_.clip[2] = static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX));
  item_.clip[3] = static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX));
  // A dark plate under the text: the near-white counter stays readable over a pale sky.
  const float pad = std::round(0.6f * size);
  const float x0 = std::clamp(item_.x - pad, 0.0f, w), x1 = std::clamp(item_.x + text_width + pad, 0.0f, w);
  const float y0 = std::clamp(item_.y - size - pad, 0.0f, h), y1 = std::clamp(item_.y + pad, 0.0f, h);
  backing_ = gui_gpu::OverlayRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                  static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0),
                                  kBackingColour};
  return item_;
}

tl::expected<void, std::string> FpsCounter::draw(gui_gpu::GuiRenderer& gui, gpu::Device& device,
                                                 const gpu::Texture& target, float hud_size) {
  // The overlay draws its rectangles over its texts: the plate goes in a pass of its own first.
  gui_gpu::Overlay plate;
  // The layout must run before backing_ is read, since place() computes the plate from the
  // measured text. The reference is to item_, which stays unchanged until the second pass copies
  // it.
  const auto& text = place(target.width(), target.height(), hud_size);
  plate.rects.emplace(1, backing_);
  plate.width = target.width();
  plate.height = target.height();
  if (auto drawn = gui.render(device, target, plate); !drawn) return drawn;
  gui_gpu::Overlay overlay;
  overlay.texts.push_back(text);
  overlay.width = target.width();
  overlay.height = target.height();
  return gui.render(device, target, overlay);
}

}  // namespace bv_render::fps
