// The Custom game screen.
#include "bv_menu/screens/custom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/selectors.hpp"

namespace bv_menu::screens::custom {

namespace {

using backend::CustomGame;
using backend::MissionInfo;
using backend::Team;
using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Vec2;
using gfx::Gfx;

// Anchors text by its bottom edge, so the world line in preview() sits a fixed 8 points above the
// lower edge of the picture.
constexpr gfx::Align kLeftBottom{gfx::HAlign::Left, gfx::VAlign::Bottom};

// Turns an offset and a size in points, relative to the corner `a`, into an absolute rect: at({10,
// 20}, 40, 156, 380, 470) spans (50, 176) to (430, 646).
Rect at(const Vec2& a, float x, float y, float w, float h) { return {{a.x + x, a.y + y}, {a.x + x + w, a.y + y + h}}; }

// Whether the mode shown for `id` (the first one for an unknown id) is a team game.
bool team_mode(std::span<const backend::GameModeInfo> modes, std::uint32_t id) {
  // The empty check has to come first, because indexing an empty list is undefined whatever index
  // mode_index gives.
  return !modes.empty() && modes[selectors::mode_index(modes, id)].team_game;
}

// Converts points to physical pixels: 400 points at a scale of 1.5 ask for 600 pixels. It goes
// through sat_cast because a plain cast of an out-of-range float to an unsigned type is undefined.
std::uint32_t pixels(float points, float ppp) { return bv_base::convert::sat_cast<std::uint32_t>(points * ppp); }

// Takes the first source that is there: a picture the backend renders at the wanted pixel size,
// else the chosen mission's art, else its name with a note. `chosen` is null when the setup's path
// matches no listed mission; then just the bezel and its edges are drawn.
void preview(Gfx& g, backend::MenuBackend& backend, const CustomGame& setup, const MissionInfo* chosen,
             const Rect& rect) {
  const float ppp = g.pixels_per_point();
  const std::array<std::uint32_t, 2> size{pixels(rect.width(), ppp), pixels(rect.height(), ppp)};
  // A rendered picture fills the whole rect and ends the function, so the bezel, the edges and the
  // world line belong to the fallback.
  if (const std::optional<GuiTexture> rendered = backend.mission_preview(setup.mission, size)) {
    gfx::picture(g, texture_id(*rendered), rect, rect.width() / rect.height());
    return;
  }
  const Rect inner = rect.expand(-7.0f);
  g.bezel(inner);
  if (chosen) {
    ContextPort port(g.ui.ctx());
    if (const std::optional<GuiTexture> art = backend.art(port, backend::Art{backend::Art::Mission{chosen->id}})) {
      // Native size, shrunk (keeping its shape) to the inner rect, centred.
      const float w = static_cast<float>(art->size[0]) / ppp, h = static_cast<float>(art->size[1]) / ppp;
      // The cap of 1 keeps small art from being enlarged. In an inner rect of 386 by 186, art of
      // 512 by 256 points gives min(0.754, 0.727, 1) = 0.727 and is drawn about 372 by 186. Art
      // with a zero side gets scale 0, which avoids dividing by zero.
      const float s = w > 0.0f && h > 0.0f ? std::min({inner.width() / w, inner.height() / h, 1.0f}) : 0.0f;
      const Vec2 c = inner.center();
      gfx::native_picture(g, *art, c.x - w * s / 2.0f, c.y - h * s / 2.0f, w * s, h * s);
    } else {
      const Vec2 c = inner.center();
      g.text(chosen->name, c.x, c.y - 14.0f, 30.0f, gfx::kDimColour, gfx::kCentreMiddle);
      g.text("no picture", c.x, c.y + 20.0f, 20.0f, gfx::kDimColour, gfx::kCentreMiddle);
    }
  }
  // Drawn after the art so that the edges lie over it.
  gfx::picture_edges(g.painter, inner);
  if (chosen) {
    // A dark plate keeps the line readable over the map's picture.
    const std::string world = fmt::format("{} world", chosen->world);
    const float x = inner.min.x + 12.0f, y = inner.max.y - 8.0f;
    // The width comes from the measured text, with 5 points to spare on both sides. It must be
    // painted before the text, or it would darken it.
    g.painter.rect_filled({{x - 5.0f, y - 23.0f}, {x + g.text_width(world, 20.0f) + 5.0f, y + 2.0f}}, 3.0f,
                          Color32::from_black_alpha(150));
    g.text(world, x, y, 20.0f, selectors::world_colour(chosen->world), kLeftBottom);
  }
}

// The five option rows of the panel: mode, round, health packs, tank and (team games) team.
void options(Gfx& g, backend::MenuBackend& backend, CustomGame& setup, const Rect& panel,
             std::span<const backend::GameModeInfo> modes, std::span<const backend::TankInfo> tanks) {
  const Rect p = g.steel_panel(panel, 16.0f);
  // The height is split by five even when the team row is left out, so the other rows stay put
  // when the mode changes.
  const float rh = p.height() / 5.0f;
  const auto row = [&](std::size_t k, const char* label) {
    const float top = p.min.y + static_cast<float>(k) * rh;
    g.text(label, p.min.x, top + rh / 2.0f, 24.0f, gfx::kLabelColour, gfx::kLeftMiddle);
    // Centres the 40-point control in its row: in a row 46 points high it starts 3 points down.
    const float y = top + (rh - 40.0f) / 2.0f;
    return Rect{{p.min.x + 100.0f, y}, {p.max.x, y + 40.0f}};
  };
  const std::size_t shown = selectors::mode_index(modes, setup.mode);
  // A result of 0 means no step, so the setup is left alone; the same holds for the other
  // selectors here.
  if (const int s = g.selector("mode", row(0, "Mode"), modes.empty() ? "-" : modes[shown].name, false)) {
    setup.mode = selectors::step_mode(modes, setup.mode, s);
  }
  if (const int s = g.selector("minutes", row(1, "Round"), fmt::format("{} min", setup.minutes), false)) {
    setup.minutes = selectors::step_minutes(setup.minutes, s);
  }
  // This row works on the backend and is not given `setup`, so its choice is not written to the
  // setup being edited.
  selectors::health_packs_selector(g, backend, "health", row(2, "Health"));
  // The stored index may lie past the end of the current tank list; the name is then left empty
  // instead of being read out of range.
  const std::string tank = setup.player_tank < tanks.size() ? tanks[setup.player_tank].name : std::string();
  if (const int s = g.selector("ptank", row(3, "Tank"), tank, false)) {
    setup.player_tank = selectors::step_tank(tanks, setup.player_tank, s);
  }
  // Looks at setup.mode after the mode row may have stepped it, so the team row comes or goes in
  // the same frame.
  if (team_mode(modes, setup.mode)) {
    constexpr std::array<std::string_view, 3> teams{"Auto", "Green", "Blue"};
    // The segment index and the Team value are cast into each other, so the order of the labels
    // must match the values of the enum.
    if (const auto pick = g.segmented("pteam", row(4, "Team"), teams, static_cast<std::size_t>(setup.player_team))) {
      setup.player_team = static_cast<Team>(*pick);
    }
  }
}

}  // namespace

// Builds the setup used when the menu state holds none. Empty mission or mode lists are allowed
// and give an empty path or mode id 0.
CustomGame default_custom(backend::MenuBackend& backend) {
  CustomGame setup;
  const std::vector<MissionInfo> missions = backend.missions();
  const std::vector<backend::GameModeInfo> modes = backend.game_modes();
  setup.mission = missions.empty() ? std::string() : missions.front().path;
  setup.mode = modes.empty() ? 0 : modes.front().id;
  setup.bots = selectors::default_bots(backend.bot_names(), backend.tanks().size());
  setup.player_tank = backend.selected_tank();
  setup.replace_bots = backend.replace_bots();
  setup.minutes = 15;
  setup.player_team = Team::Auto;
  return setup;
}

// Runs one frame of the screen. The setup is taken out of state.custom, edited by the controls as
// they are drawn and put back at the end, which is how edits last from frame to frame.
std::optional<MenuAction> custom_game(Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<MissionInfo> missions = backend.missions();
  const std::vector<backend::GameModeInfo> modes = backend.game_modes();
  const std::vector<backend::TankInfo> tanks = backend.tanks();
  // Bots choose among the first three tanks at most. The min keeps the end iterator inside a
  // shorter list.
  const std::vector<backend::TankInfo> bot_tanks(tanks.begin(), tanks.begin() + std::min<std::ptrdiff_t>(tanks.size(), 3));
  const std::vector<std::string> names = backend.bot_names();
  const std::size_t max_bots = backend.max_bots();
  CustomGame setup = state.custom ? std::move(*state.custom) : default_custom(backend);
  // Moving out of an optional leaves it engaged with a moved-from value, so it is emptied by hand.
  state.custom.reset();

  const Vec2 a = g.area.min;
  g.caption("Map", a.x + 40.0f, a.y + 126.0f);
  if (const auto row = selectors::map_table(g, "maps", at(a, 40, 156, 380, 470), missions, setup.mission);
      row && *row < missions.size()) {
    setup.mission = missions[*row].path;
  }
  // Looked up after the table, so a click already changes the name and the preview in this frame.
  // `chosen` points into the local `missions`, which must not be changed while it is in use.
  const auto found = std::find_if(missions.begin(), missions.end(), [&](const MissionInfo& m) { return m.path == setup.mission; });
  const MissionInfo* chosen = found == missions.end() ? nullptr : &*found;
  g.caption(chosen ? chosen->name : std::string(), a.x + 440.0f, a.y + 126.0f);
  preview(g, backend, setup, chosen, at(a, 440, 156, 400, 200));
  options(g, backend, setup, at(a, 440, 366, 400, 260), modes, tanks);
  // The team flag is worked out here, after options(), because that call may have changed the
  // mode.
  selectors::bot_table(g, setup, bot_tanks, names, max_bots, team_mode(modes, setup.mode), at(a, 860, 156, 380, 470));

  const Rect& area = g.area;
  if (g.plate_button("back", {{area.min.x + 40.0f, area.max.y - 76.0f}, {area.min.x + 240.0f, area.max.y - 22.0f}},
                     "Back", 26.0f, gfx::kButtonNormal)
          .clicked) {
    state.back();
  }
  // The button stands before the `||` so that it is drawn even in the frame where Ctrl+Enter
  // launches.
  const bool launch = g.plate_button("launch", {{area.max.x - 260.0f, area.max.y - 76.0f}, {area.max.x - 40.0f, area.max.y - 22.0f}},
                                     "Launch", 26.0f, gfx::kButtonPrimaryEnabled)
                          .clicked ||
                      ctrl_pressed(g.ui.ctx(), bv_gui::Key::enter);
  std::optional<MenuAction> action;
  // Copies the setup into the action, and so must come before the move on the next line. An inert
  // screen launches nothing.
  if (launch && !g.inert) action = MenuAction{MenuAction::StartCustom{setup}};
  state.custom = std::move(setup);
  return action;
}

}  // namespace bv_menu::screens::custom
