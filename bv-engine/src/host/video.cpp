/*
 * Applies a requested video mode to the host's state and writes the outcome to the preferences.
 */
#include "bv_engine/host/video.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace bv_engine::video {

std::uint32_t side(std::int32_t value) {
  return std::min(static_cast<std::uint32_t>(value), kMaxSide);
}

void set_mode(host::Video& v, bv_shell::prefs::Prefs& prefs, std::int32_t width, std::int32_t height,
              std::int32_t depth, std::uint8_t fullscreen) {
  // Width and height are taken only as a pair, so one bad value keeps the old size.
  if (width > 0 && height > 0) {
    v.video_width = side(width);
    v.video_height = side(height);
  }
  if (depth > 15) v.video_depth = static_cast<std::uint32_t>(depth);
  // 0 selects windowed, 2 keeps the present state, and other values select full screen.
  if (fullscreen == 0)
    v.fullscreen = false;
  else if (fullscreen != 2)
    v.fullscreen = true;
  v.video_changed = true;
  prefs.set("video.resolution",
            fmt::format("{} {} {}", v.video_width, v.video_height, v.video_depth));
  prefs.set("video.full_screen", v.fullscreen ? "1" : "0");
}

}  // namespace bv_engine::video
