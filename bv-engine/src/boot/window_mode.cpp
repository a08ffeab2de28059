#include "bv_engine/boot/window_mode.hpp"

#include <string>

#include <fmt/format.h>

#include "bv_engine/client/game.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/host/video.hpp"

namespace bv_engine::video {

void create_canvas(host::Video& v, canvas::Canvas& screens, log::Logger& log,
                   const bv_shell::prefs::PrefValues& prefs, const host::ClientPart& client, std::string_view title) {
  v.video_title = std::string(title);
  if (const auto& asked = prefs.video_mode; asked.width > 0) {
    v.video_width = side(asked.width);
    v.video_height = side(asked.height);
    v.video_depth = asked.depth;
  }
  v.fullscreen = v.force_windowed ? false : prefs.full_screen;
  v.video_changed = true;
  screens.created = true;
  log.info(fmt::format("Video mode {}x{}x{} {} (OpenGL)", v.video_width, v.video_height,
                            v.video_depth, v.fullscreen ? "fullscreen" : "windowed"));
  // The client's video profile is checked once its window exists; without the client glue
  // (a server) there is nothing to check.
  if (auto* glue = client.part()) client::game::set_video_profile(*glue);
}

}  // namespace bv_engine::video
