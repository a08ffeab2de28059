// The in-game HUD of one drawn frame as the HUD painter's record (`bv_menu::hud::HudView`):
// chat lines, prints, the game clock, the solo counters, the radar, the name tags over the
// other tanks, the vote prompt and the players list, read from the client state, the screen
// model and the game. The only state it changes is the game clock's visibility and last shown
// second, whose change plays the clock's tick; so it runs once per drawn frame, on the engine
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <bv_gameplay/client/players.hpp>
#include <bv_gameplay/client/state.hpp>
#include <bv_menu/hud.hpp>
#include <bv_render/render/view.hpp>

#include "bv_engine/audio/audio.hpp"
#include "bv_engine/game/sim.hpp"
#include "bv_engine/host/canvas.hpp"

namespace bv_engine::engine {
class Engine;
}

namespace bv_engine::hud {

// What the HUD reads besides the frame's size, clock and camera.
struct HudSources {
  const canvas::Canvas* canvas = nullptr;
  bv_gameplay::client::ClientState* client = nullptr;  // none: no HUD
  audio::Audio* audio = nullptr;                       // plays the clock's tick when set
  std::uint64_t clock_now = 0;                         // the scheduler's clock, ms
  const game::GameSim* game = nullptr;                 // none: no radar and no name tags
  std::optional<bv_game::TankId> own_tank;                     // the tank this client controls
  float visible_distance = 500.0f;                     // of the mission's sky
  std::string player_name;                             // the "player.name" preference
  std::optional<std::pair<std::string, std::string>> vote;  // (title, line) while a vote runs
};

// The HUD view of a frame `width` x `height` pixels at the frame clock `now` (ms), with the
// game view's camera and horizontal field of view (degrees) when there is one; none unless the
// play screen is the canvas content.
std::optional<bv_menu::hud::HudView> build_hud_view(HudSources& sources, std::uint32_t width, std::uint32_t height,
                                                    std::uint64_t now,
                                                    const std::optional<bv_render::render::view::Camera>& camera,
                                                    float fov);

// build_hud_view over the engine's parts.
std::optional<bv_menu::hud::HudView> hud_view(engine::Engine& engine, std::uint32_t width, std::uint32_t height,
                                              std::uint64_t now,
                                              const std::optional<bv_render::render::view::Camera>& camera, float fov);

// The "visible_distance" of the first "sky" node of a mission tree in pre-order; 500 without one.
float visible_distance(const game::MissionLoad* mission);

// Whether a players-list row's name is the local player's: the text before its first " ["
// with blanks trimmed, equal byte for byte; never for an empty player name.
bool is_local_row(std::string_view row_name, std::string_view player_name);

// A players-list row as the HUD's row, marked when it is the local player's.
bv_menu::hud::ListRow list_row(const bv_gameplay::client::players::RowView& row, std::string_view player_name);

}  // namespace bv_engine::hud
