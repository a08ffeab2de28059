// The on-screen frame counter: measures the frame rate over half-second windows and draws
// "{fps} fps · {ms} ms" on a dark plate in the top-right corner of the target, sized with the
// HUD.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "bv_gui/uifont.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/gui_gpu.hpp"

namespace bv_render::fps {

class FpsCounter {
 public:
  using Clock = std::chrono::steady_clock;

  FpsCounter();

  // One displayed frame at `now`: the time since the previous frame is added up, and once half
  // a second has gathered the rate is measured again from it.
  void frame(Clock::time_point now);

  double fps() const noexcept { return fps_; }
  double ms_per_frame() const noexcept { return ms_per_frame_; }

  // "{fps} fps · {ms} ms" (no decimals, one decimal), "-- fps" before the first measurement.
  std::string text() const;

  // The backing plate's colour: black at alpha 150, premultiplied (red in the low byte).
  static constexpr std::uint32_t kBackingColour = 0x96000000u;

  // Sets the text item for a width x height target and the HUD size setting: the text, its size
  // and its top-right position, clipped to the target, and the dark plate behind it. Answers the
  // item.
  const bv_gui::uifont::TextItem& place(std::uint32_t width, std::uint32_t height, float hud_size);
  const bv_gui::uifont::TextItem& item() const noexcept { return item_; }
  const gui_gpu::OverlayRect& backing() const noexcept { return backing_; }

  // Places the text and draws it as the only item of an overlay the size of the target.
  [[nodiscard]] tl::expected<void, std::string> draw(gui_gpu::GuiRenderer& gui, gpu::Device& device,
                                                     const gpu::Texture& target, float hud_size);

 private:
  bv_gui::uifont::TextItem item_;
  gui_gpu::OverlayRect backing_;
  std::optional<Clock::time_point> previous_;
  double accumulated_ms_ = 0.0;
  std::uint32_t frames_ = 0;
  double fps_ = 0.0;
  double ms_per_frame_ = 0.0;
};

}  // namespace bv_render::fps
