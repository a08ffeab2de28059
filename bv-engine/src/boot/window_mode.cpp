#include "bv_engine/boot/window_mode.hpp"

#include <string>

#include <fmt/format.h>

#include "bv_engine/client/game.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/host/video.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::video {

void create_canvas(host::EngineHost& host, std::string_view title) {
  auto& v = host.video;
  const auto& prefs = shell::of(host).prefs;
  v.video_title = std::string(title);
  if (const auto& asked = prefs.values().video_mode; asked.width > 0) {
    v.video_width = side(asked.width);
    v.video_height = side(asked.height);
    v.video_depth = asked.depth;
  }
  v.fullscreen = v.force_windowed ? false : prefs.values().full_screen;
  v.video_changed = true;
  host.canvas.created = true;
  host.log.info(fmt::format("Video mode {}x{}x{} {} (OpenGL)", v.video_width, v.video_height,
                            v.video_depth, v.fullscreen ? "fullscreen" : "windowed"));
  // The client's video profile is checked once its window exists; without the client glue
  // (a server) there is nothing to check.
  if (auto* glue = host.client.part()) client::game::set_video_profile(*glue);
}

}  // namespace bv_engine::video
