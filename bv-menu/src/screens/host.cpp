// The Host tab of the On-line page.
#include "bv_menu/screens/host.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/online.hpp"
#include "bv_menu/screens/selectors.hpp"

namespace bv_menu::screens::host {

namespace {

using backend::BotSetup;
using backend::BotSkill;
using backend::HostGame;
using backend::Team;
using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Stroke;
using gfx::Gfx;

constexpr Color32 kAddFill = Color32::from_rgb(18, 20, 18);

// Values of state.focus that say which string the keyboard edits. host() maps them to the text and
// its length limit, so a new value needs an entry in both choices there.
constexpr std::uint8_t kAddressFocus = 0;
constexpr std::uint8_t kNameFocus = 1;
constexpr std::uint8_t kPasswordFocus = 2;
constexpr std::size_t kMaxAddressChars = 63;

Color32 skill_colour(BotSkill skill) {
  switch (skill) {
    case BotSkill::Silver: return Color32::from_rgb(200, 204, 208);
    case BotSkill::Gold: return Color32::from_rgb(201, 182, 72);
    default: return Color32::from_rgb(226, 142, 82);
  }
}


// Points on the edges count as inside, on all four sides.
bool inside(const Rect& r, bv_gui::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

// Where left_panel put the two text fields, handed back so that host() can tell a click outside
// them.
struct Fields {
  Rect name;
  Rect password;
};

// Draws the left column and writes changes straight into `setup`. For the two text fields a click
// just sets the focus; the typing itself is applied by host() before this runs.
Fields left_panel(Gfx& g, MenuState& state, backend::MenuBackend& backend, HostGame& setup, const Rect& page) {
  const Rect panel{page.min, {page.min.x + 400.0f, page.max.y}};
  const Rect f = g.plate(panel, gfx::Plate::Steel, false, false, 12.0f, true);
  const float x0 = f.min.x + 26.0f, y0 = f.min.y + 20.0f, w = f.width() - 52.0f;
  g.text("Server name", x0, y0, 20.0f, gfx::kLabelColour, gfx::kLeftTop);
  Fields fields{{{x0, y0 + 24.0f}, {x0 + w, y0 + 64.0f}}, {}};
  if (online::field(g, "sname", fields.name, setup.name, "server name", state.focus == kNameFocus, false)) {
    state.focus = kNameFocus;
  }
  // Password and port share the width with a gap of 16 between them: w = 348 gives 166 points to
  // each.
  const float h = (w - 16.0f) / 2.0f;
  g.text("Password", x0, y0 + 74.0f, 20.0f, gfx::kLabelColour, gfx::kLeftTop);
  g.text("Port", x0 + h + 16.0f, y0 + 74.0f, 20.0f, gfx::kLabelColour, gfx::kLeftTop);
  fields.password = {{x0, y0 + 98.0f}, {x0 + h, y0 + 138.0f}};
  if (online::field(g, "spw", fields.password, setup.password, "none", state.focus == kPasswordFocus, false)) {
    state.focus = kPasswordFocus;
  }
  opt(g, backend, setup, HostOption::Port, {{x0 + h + 16.0f, y0 + 99.0f}, {x0 + w, y0 + 137.0f}});
  constexpr std::array<std::pair<const char*, HostOption>, 4> rows{{{"Mode", HostOption::Mode},
                                                                     {"Round", HostOption::Minutes},
                                                                     {"Players", HostOption::MaxPlayers},
                                                                     {"Health", HostOption::Health}}};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const float yr = y0 + 154.0f + 42.0f * static_cast<float>(k);
    g.text(rows[k].first, x0, yr + 21.0f, 22.0f, gfx::kLabelColour, gfx::kLeftMiddle);
    opt(g, backend, setup, rows[k].second, {{x0 + 90.0f, yr + 4.0f}, {x0 + w, yr + 38.0f}});
  }
  const float yt = y0 + 326.0f;
  online::tick_box(g, "portmap", {{x0, yt}, {x0 + w, yt + 28.0f}}, "Forward the port on the router", setup.port_mapping,
                   true);
  // An address of white space alone counts as no master server. The box is then disabled and its
  // label tells the player where to set one.
  const bool master = !bv_base::utf8::trim(backend.master_server()).empty();
  online::tick_box(g, "public", {{x0, yt + 32.0f}, {x0 + w, yt + 60.0f}},
                   master ? "List online" : "List online (set a master in Join)", setup.is_public, master);
  return fields;
}

// Lays the bots out as cards in three columns, each with a remove button and chips that step a
// value when clicked, followed by a card for adding a bot. Bots beyond the visible slots stay in
// the setup but are not drawn.
void bot_cards(Gfx& g, backend::MenuBackend& backend, HostGame& setup, const Rect& list) {
  const std::vector<backend::TankInfo> all_tanks = backend.tanks();
  // A view of the first three tanks at most; it points into `all_tanks`, which has to outlive it.
  const std::span<const backend::TankInfo> tanks(all_tanks.data(), std::min<std::size_t>(all_tanks.size(), 3));
  const std::size_t maximum = backend.max_bots();
  const bool teams = selectors::team_game(backend.game_modes(), setup.game.mode);
  // Planned from the maximum and not from the current count, so cards keep their size as bots come
  // and go. A maximum of 15 gives ceil(16 / 3) = 6 rows.
  const float grid_rows = std::max(std::ceil(static_cast<float>(maximum + 1) / 3.0f), 1.0f);
  // In a list 500 points high, 6 rows with 5 gaps of 10 leave 450 / 6 = 75 points a card, under
  // the cap of 84.
  const float ch = std::min((list.height() - (grid_rows - 1.0f) * 10.0f) / grid_rows, 84.0f);
  const float cw = (list.width() - 20.0f) / 3.0f;
  // Adding 10 to the height makes up for the last row having no gap after it: 510 / 85 = 6 rows.
  const float fit = std::floor((list.height() + 10.0f) / (ch + 10.0f));
  // Converting a negative or non-finite float to an integer is undefined, so such a result becomes
  // zero rows.
  const std::size_t visible = fit > 0.0f && std::isfinite(fit) ? static_cast<std::size_t>(fit) : 0;
  const std::size_t slots = 3 * visible;
  // Fills row by row: index 4 lands in the second column of the second row.
  const auto card = [&](std::size_t i) {
    const float x = list.min.x + static_cast<float>(i % 3) * (cw + 10.0f);
    const float y = list.min.y + static_cast<float>(i / 3) * (ch + 10.0f);
    return Rect{{x, y}, {x + cw, y + ch}};
  };
  // Removal waits until the loop is over, because erasing at once would shift the bots that the
  // loop still has to index.
  std::optional<std::size_t> remove;
  std::vector<BotSetup>& bots = setup.game.bots;
  for (std::size_t i = 0; i < bots.size() && i < slots; ++i) {
    const Rect c = card(i);
    g.plate(c, gfx::Plate::Steel, false, false, 6.0f, false);
    const float ny = c.min.y + 0.3f * ch;
    std::string name(bv_base::utf8::trim(bots[i].name));
    // Works on a copy, so the suffix is missing from the card but kept in the stored name: "Ace
    // [Bot]" is shown as "Ace".
    if (name.ends_with("[Bot]")) name = std::string(bv_base::utf8::trim(name.substr(0, name.size() - 5)));
    g.text_fit(name, c.min.x + 12.0f, ny, 24.0f, cw - 48.0f, gfx::kTextColour);
    const Rect x_rect{{c.max.x - 30.0f, ny - 12.0f}, {c.max.x - 6.0f, ny + 12.0f}};
    const bv_gui::Response x = g.interact_button(x_rect, gfx::WidgetId("botx", i), true);
    selectors::cross(g, g.plate(x_rect, gfx::Plate::Steel, x.hovered, x.is_pointer_button_down_on, 4.0f, false),
                     x.hovered);
    if (x.clicked && !remove) remove = i;
    // The order of the chips gives `k` its meaning in the click handling below: 0 is the skill, 1
    // the tank and 2 the team, which is added in team games alone.
    std::vector<std::pair<std::string, Color32>> chips{
        {selectors::skill_text(bots[i].skill), skill_colour(bots[i].skill)},
        {bots[i].tank < tanks.size() ? tanks[bots[i].tank].name : "", gfx::kLabelColour}};
    if (teams) chips.emplace_back(backend::name(bots[i].team), gfx::kLabelColour);
    float cx = c.min.x + 8.0f;
    const float cy0 = c.max.y - 0.42f * ch;
    // The chips were built before the clicks are handled, so a stepped value shows from the next
    // frame.
    for (std::size_t k = 0; k < chips.size(); ++k) {
      const Rect chip{{cx, cy0}, {cx + g.text_width(chips[k].first, 21.0f) + 10.0f, cy0 + 26.0f}};
      const bv_gui::Response r = g.interact_button(chip, gfx::WidgetId("bot", i, k), true);
      if (r.hovered) g.painter.rect_stroke(chip, 2.0f, Stroke{1.0f, gfx::kAccent});
      g.text(chips[k].first, chip.min.x + 5.0f, chip.center().y, 21.0f, r.hovered ? gfx::kBrightColour : chips[k].second,
             gfx::kLeftMiddle);
      if (r.clicked) {
        if (k == 0) bots[i].skill = selectors::next(bots[i].skill);
        // Wraps to the first tank after the last, so with three tanks 2 becomes 0. The max keeps
        // the modulo from dividing by zero when there are no tanks.
        if (k == 1) bots[i].tank = (bots[i].tank + 1) % std::max<std::size_t>(tanks.size(), 1);
        if (k == 2) bots[i].team = selectors::next(bots[i].team);
      }
      cx = chip.max.x + 4.0f;
    }
  }
  // Done before the add card is placed, so that card already takes the freed slot in this frame.
  if (remove) bots.erase(bots.begin() + static_cast<std::ptrdiff_t>(*remove));
  // The add card needs room under both limits, the backend's maximum and the slots that fit on the
  // page.
  if (bots.size() < maximum && bots.size() < slots) {
    const Rect c = card(bots.size());
    const bv_gui::Response r = g.interact_button(c, "botadd", true);
    g.inset(c, kAddFill, gfx::kWellEdge, r.hovered ? gfx::kAccent : gfx::kWellOuter, 6.0f);
    g.text("+ Add bot", c.center().x, c.center().y, 23.0f, r.hovered ? gfx::kBrightColour : gfx::kLabelColour, gfx::kCentreMiddle);
    if (r.clicked) bots.push_back(selectors::new_bot(bots, backend.bot_names()));
  }
}

// Draws the map or the bot list, chosen by state.host_toggle, with the player's own tank and team
// below. The toggle is read again after the tabs, so a click switches the list in the same frame.
void right_side(Gfx& g, MenuState& state, backend::MenuBackend& backend, HostGame& setup, const Rect& page) {
  const bv_gui::Vec2 origin{page.min.x + 418.0f, page.min.y};
  // An empty rotation counts as one map, since the game's own mission is put into it below.
  const std::string maps = fmt::format("Maps  {}", std::max<std::size_t>(setup.rotation.size(), 1));
  const std::string bots = fmt::format("Bots  {}/{}", setup.game.bots.size(), backend.max_bots());
  // These views point into the two strings above, which must stay alive until the tabs are drawn.
  const std::array<std::string_view, 2> tabs{maps, bots};
  if (const auto pick = g.segmented("hlist", {origin, {origin.x + 300.0f, origin.y + 34.0f}}, tabs,
                                    state.host_toggle ? 1 : 0)) {
    state.host_toggle = *pick == 1;
  }
  const Rect list{{origin.x, origin.y + 44.0f}, {page.max.x, page.max.y - 50.0f}};
  // Places a tick box flush with the right edge, level with the tabs. The width follows the label,
  // with 40 points added to its text.
  const auto tick = [&](const char* id, const char* label, bool& value, bool enabled) {
    const float w = g.text_width(label, 20.0f) + 40.0f;
    const float cy = page.min.y + 17.0f;
    online::tick_box(g, id, {{page.max.x - w, cy - 15.0f}, {page.max.x, cy + 15.0f}}, label, value, enabled);
  };
  if (!state.host_toggle) {
    // Gives the table at least the current mission to show.
    if (setup.rotation.empty()) setup.rotation.push_back(setup.game.mission);
    const std::vector<backend::MissionInfo> missions = backend.missions();
    selectors::rotation_table(g, "hmaps", list, missions, setup.rotation);
    // Runs after the table, which may have changed the rotation: the game's mission follows its
    // first entry.
    if (!setup.rotation.empty()) setup.game.mission = setup.rotation.front();
    // A random order needs two maps or more to mean something, so the box is disabled below that.
    tick("hrandom", "Random order", setup.rotation_random, setup.rotation.size() >= 2);
  } else {
    tick("replace-bots", "Players who join replace bots", setup.game.replace_bots, true);
    bot_cards(g, backend, setup, list);
  }
  g.text("You", origin.x, page.max.y - 21.0f, 22.0f, gfx::kLabelColour, gfx::kLeftMiddle);
  opt(g, backend, setup, HostOption::PlayerTank, {{origin.x + 60.0f, page.max.y - 40.0f}, {origin.x + 300.0f, page.max.y - 2.0f}});
  opt(g, backend, setup, HostOption::PlayerTeam, {{origin.x + 318.0f, page.max.y - 40.0f}, {page.max.x, page.max.y - 2.0f}});
}

}  // namespace

// Draws the control for one option in `rect` and writes the player's change straight into `setup`.
// A step of 0 from a selector means no change.
void opt(Gfx& g, backend::MenuBackend& backend, HostGame& setup, HostOption option, const Rect& rect) {
  const std::vector<backend::GameModeInfo> modes = backend.game_modes();
  const std::vector<backend::TankInfo> tanks = backend.tanks();
  const std::size_t current = selectors::mode_index(modes, setup.game.mode);
  backend::CustomGame& game = setup.game;
  switch (option) {
    case HostOption::Mode: {
      const int s = g.selector("hmode", rect, modes.empty() ? "-" : modes[current].name, false);
      if (s != 0) game.mode = selectors::step_mode(modes, game.mode, s);
      return;
    }
    case HostOption::Minutes: {
      const int s = g.selector("hminutes", rect, fmt::format("{} min", game.minutes), false);
      if (s != 0) game.minutes = selectors::step_minutes(game.minutes, s);
      return;
    }
    case HostOption::MaxPlayers: {
      const int s = g.selector("hmax", rect, fmt::format("{} max", setup.max_players), false);
      // Widened to 64 bits before adding, because the field is unsigned and the step may be
      // negative: 2 - 1 is clamped back to 2, and 64 + 1 to 64.
      if (s != 0) setup.max_players = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{setup.max_players} + s, 2, 64));
      return;
    }
    case HostOption::Health: selectors::health_packs_selector(g, backend, "hhealth", rect); return;
    case HostOption::PlayerTank: {
      const std::string name = game.player_tank < tanks.size() ? tanks[game.player_tank].name : "";
      const int s = g.selector("htank", rect, name, false);
      if (s != 0) game.player_tank = selectors::step_tank(tanks, game.player_tank, s);
      return;
    }
    case HostOption::PlayerTeam: {
      // Outside team games nothing is drawn, so the caller can ask for this option without
      // checking the mode.
      if (!selectors::team_game(modes, game.mode)) return;
      constexpr std::array<std::string_view, 3> teams{"Auto", "Green", "Blue"};
      // The label order must match the values of the Team enum, as index and value are cast into
      // each other.
      if (const auto pick = g.segmented("hteam", rect, teams, static_cast<std::size_t>(game.player_team))) {
        game.player_team = static_cast<Team>(*pick);
      }
      return;
    }
    case HostOption::Port: {
      const int s = g.selector("hport", rect, fmt::format("{}", setup.port), false);
      // Adding in 64 bits lets the clamp see the true sum: 65535 + 1 stays at 65535 instead of
      // wrapping to 0, and 1024 - 1 stays at 1024.
      if (s != 0) setup.port = static_cast<std::uint16_t>(std::clamp<std::int64_t>(std::int64_t{setup.port} + s, 1024, 65535));
      return;
    }
  }
}

// Builds a full setup from the backend's defaults and the current player.
HostGame default_host(backend::MenuBackend& backend) {
  HostGame setup;
  const std::vector<backend::MissionInfo> missions = backend.missions();
  setup.game.mission = missions.empty() ? std::string() : missions.front().path;
  // The rotation starts with the game's own mission, so the two agree from the start. With no
  // missions it holds one empty path.
  setup.rotation = {setup.game.mission};
  const backend::HostDefaults first = backend.host_defaults();
  setup.game.mode = first.mode;
  setup.game.minutes = first.minutes;
  setup.game.player_team = Team::Auto;
  setup.game.player_tank = backend.selected_tank();
  setup.game.replace_bots = backend.replace_bots();
  setup.game.bots = selectors::default_bots(backend.bot_names(), backend.tanks().size());
  const std::optional<std::string> player = backend.current_player();
  setup.name = player ? fmt::format("{}'s game", *player) : std::string("OpenBV server");
  setup.max_players = first.max_players;
  setup.port = first.port;
  setup.port_mapping = first.port_mapping;
  setup.is_public = first.is_public;
  setup.rotation_random = false;
  return setup;
}

// Runs one frame of the tab: takes the setup out of `state`, applies the keyboard to the focused
// field, draws both halves, drops the focus on an outside click, handles the buttons and puts the
// setup back.
std::optional<MenuAction> host(Gfx& g, MenuState& state, backend::MenuBackend& backend, const Rect& page) {
  HostGame setup;
  if (state.host) {
    setup = std::move(*state.host);
  } else {
    setup = backend.host_settings();
    // A stored setup equal to a default-constructed one counts as none, so it is replaced by
    // useful defaults.
    if (setup == HostGame{}) setup = default_host(backend);  // nothing stored at all
  }
  // Needed because moving the value out leaves the optional engaged.
  state.host.reset();

  // Typing is applied before the fields are drawn, so new characters show in the same frame. A
  // focus value that matches no field gives a null pointer and is skipped.
  if (!g.inert && state.focus != kNoFocus) {
    std::string* text = state.focus == kNameFocus ? &setup.name
                        : state.focus == kPasswordFocus ? &setup.password
                        : state.focus == kAddressFocus ? &state.address : nullptr;
    const std::size_t max = state.focus == kNameFocus ? kMaxNameChars
                            : state.focus == kPasswordFocus ? kMaxPasswordChars : kMaxAddressChars;
    if (text) {
      const TextKeys keys = edit_text(g.ui.ctx(), *text, max);
      // Either key ends the editing, and escape_taken records in the state that the key press has
      // been used here.
      if (keys.escape || keys.tab) {
        state.focus = kNoFocus;
        state.escape_taken = true;
      }
    }
  }

  const Fields fields = left_panel(g, state, backend, setup, page);
  right_side(g, state, backend, setup, page);

  // Checked after the panels are drawn, since the table may have shortened the rotation in this
  // frame; a flag left set would otherwise go along with a single map.
  if (setup.rotation.size() < 2) setup.rotation_random = false;
  // Comes after left_panel, which may just have set the focus: that click lies inside a field and
  // keeps it. A click without a known position counts as outside.
  if (state.focus != kNoFocus && g.input().pointer.click) {
    const auto at = g.input().pointer.latest_pos;
    if (!at || (!inside(fields.name, *at) && !inside(fields.password, *at))) state.focus = kNoFocus;
  }
  std::optional<MenuAction> action;
  const Rect a = g.area;
  if (g.plate_button("back", {{a.min.x + 40.0f, a.max.y - 76.0f}, {a.min.x + 240.0f, a.max.y - 22.0f}}, "Back", 26.0f,
                     gfx::kButtonNormal)
          .clicked) {
    state.back();
  }
  // A name of white space alone does not count. The button is then drawn in another style and its
  // click is ignored.
  const bool named = !bv_base::utf8::trim(setup.name).empty();
  // The button call stands first in the condition, so it is drawn even when the later tests fail.
  if (g.plate_button("host", {{a.max.x - 260.0f, a.max.y - 76.0f}, {a.max.x - 40.0f, a.max.y - 22.0f}}, "Host", 26.0f,
                     named ? gfx::kButtonPrimaryEnabled : gfx::kButtonPrimary)
          .clicked &&
      named && !g.inert) {
    // Takes a copy, which must happen before `setup` is moved back into the state below.
    action = MenuAction{MenuAction::Host{setup}};
  }
  state.host = std::move(setup);
  return action;
}

}  // namespace bv_menu::screens::host
