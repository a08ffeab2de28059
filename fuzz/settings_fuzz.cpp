// Reads arbitrary text as settings.ron. Whatever reads must write and read back to the same
// text; its preference store must convert back to the same keys with the same texts; every
// getter of the store must answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

using bv_shell::settings::Settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = Settings::from_ron(text);
  if (!settings) return 0;
  const auto written = settings->to_ron();
  if (!written) std::abort();
  const auto again = Settings::from_ron(*written);
  if (!again || again->to_ron() != written) std::abort();

  const auto vars = settings->to_vars();
  const auto back = Settings::from_vars(vars).to_vars();
  if (back.size() != vars.size()) std::abort();
  for (const auto& [key, value] : vars.entries()) {
    if (!back.index(key) || back.get(key) != value.as_string()) std::abort();
  }

  bv_shell::prefs::Prefs prefs = bv_shell::prefs::Prefs::defaults();
  prefs.merge(vars);
  volatile std::size_t sink = 0;
  sink = sink + prefs.resolution().width + prefs.server_port() + prefs.host_minutes() +
         prefs.map_rotation().size() + prefs.recent_servers().size() + prefs.host_mission().size() +
         static_cast<std::size_t>(prefs.window_mode()) + prefs.detail_level() +
         static_cast<std::size_t>(prefs.hud_scale() * 4) + (prefs.vsync() ? 1 : 0);
  // The readings of their own: the canvas's mode, the Host screen's bots, the garage's tank,
  // the bots' giving way and the numbers the client's scripts read by their stored kind.
  const auto& values = prefs.values();
  sink = sink + static_cast<std::size_t>(values.video_mode.width) + values.video_mode.depth +
         static_cast<std::size_t>(values.listed_bots + values.chosen_tank + values.listed_max_players) +
         (values.replace_bots ? 1 : 0) + (values.detail_declared == 1.0 ? 1 : 0) +
         (values.chat_length == 2.0 ? 1 : 0);
  prefs.add_default_masters();
  prefs.push_recent_server(prefs.server_name());
  return 0;
}
