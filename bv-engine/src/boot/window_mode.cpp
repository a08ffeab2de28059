#include "bv_engine/boot/window_mode.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include <bv_base/legacy.hpp>

#include "bv_engine/client/game.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/host/video.hpp"
#include "bv_engine/shell/shell.hpp"
#include "game/numbers.hpp"

namespace bv_engine::video {

void create_canvas(host::EngineHost& host, std::string_view title) {
  auto& v = host.video;
  const auto& prefs = shell::of(host).prefs;
  v.video_title = std::string(title);
  const std::string resolution = prefs.get("video.resolution");
  std::vector<std::int32_t> words;
  for (const auto& word : game::numbers::pieces(resolution)) words.push_back(bv_base::legacy::atoi(word));
  if (words.size() >= 2 && words[0] > 0 && words[1] > 0) {
    v.video_width = side(words[0]);
    v.video_height = side(words[1]);
    if (words.size() == 2)
      v.video_depth = 32;
    else
      v.video_depth = words[2] >= 17 ? static_cast<std::uint32_t>(words[2]) : 16u;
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
