// The main menu, the loading screen and the quit question.
#include "bv_menu/screens/play.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::play {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;
using bv_gui::Vec2;

constexpr Color32 kNextLevel = Color32::from_rgb(226, 142, 82);
// The next level's picture frame: low enough that the three lines of the campaign's
// description fit below it in the panel.
constexpr float kPictureHeight = 190.0f;

struct Mode {
  const char* name;
  const char* description;
};
// The order is shared: an entry's index is also its row on the main menu, the case in activate,
// and, for index 0, the one with a picture in mode_details. Reorder all of them together.
constexpr std::array<Mode, 4> kModes{{
    {"Solo campaign",
     "Fight through the worlds level by level with three lives. Bots get tougher, bosses guard the brains, and "
     "your best runs go into the high score table."},
    {"Quick play", "Jump straight into a deathmatch on a random map, against six bots."},
    {"Custom game", "Any map, any mode: pick the arena, game type, round length and your own bot opponents."},
    {"On-line",
     "Play with others: join a game on your network or by address, or host one that friends join while you play."},
}};

// Quick play is the only mode that returns an action; the others open a further screen and return
// nothing. The default case serves index 3, On-line, and relies on the caller having limited the
// index.
std::optional<MenuAction> activate(MenuState& state, std::size_t mode) {
  switch (mode) {
    case 0: state.open(Screen::Solo); return std::nullopt;
    case 1: return MenuAction{MenuAction::QuickPlay{}};
    case 2: state.open(Screen::CustomGame); return std::nullopt;
    default:
      state.servers_requested = false;  // the browser refreshes its list on entry
      // Keeps a focus left over from another screen from being carried into Online.
      state.focus = kNoFocus;
      state.open(Screen::Online);
      return std::nullopt;
  }
}

void mode_details(gfx::Gfx& g, backend::MenuBackend& backend, std::size_t mode, const Rect& c) {
  g.label(kModes[mode].name, c.min.x, c.min.y, 30.0f, gfx::kTextColour, gfx::kLeftTop);
  if (mode != 0) {
    g.paragraph({{c.min.x, c.min.y + 56.0f}, c.max}, kModes[mode].description, gfx::kLabelColour, 26.0f);
    return;
  }
  // Asked for only when the campaign is shown, since the other modes have returned by now.
  const backend::SoloStatus solo = backend.solo_status();
  ContextPort port(g.ui.ctx());
  const std::optional<GuiTexture> picture = backend.art(port, backend::Art{backend::Art::Mission{solo.mission}});
  float y = c.min.y + 50.0f;
  // The text follows the picture's actual lower edge, so a picture ending 240 below the panel's
  // top puts the line at 258. Without a picture it moves up to 50 and leaves no gap.
  if (picture) y = g.bezel_picture(*picture, c.min.x, c.min.y + 50.0f, c.width(), kPictureHeight).max.y + 18.0f;
  g.text(fmt::format("Next: level {}  \u00b7  {}", solo.level, solo.title), c.min.x, y, 24.0f, kNextLevel,
         gfx::kLeftTop);
  g.paragraph({{c.min.x, y + 36.0f}, c.max}, kModes[0].description, gfx::kLabelColour, 22.0f);
}

}  // namespace

void progress_bar(gfx::Gfx& g, const Rect& well, float fraction, float radius) {
  g.inset(well, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), radius);
  // A fraction that is not a number would pass through the clamp unchanged and spoil the width, so
  // it counts as 0. Infinity also gives an empty bar, not a full one.
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  // The bar stays 1 inside the well on each side: a well 202 wide at a fraction of 0.25 gives (202
  // - 2) * 0.25 = 50.
  const float p = (well.width() - 2.0f) * f;
  // A fill of half a unit or less is left out, so an empty bar shows just the well.
  if (p <= 0.5f) return;
  const float x0 = well.min.x + 1.0f, y0 = well.min.y + 1.0f, y1 = well.max.y - 1.0f;
  const Vec2 quad[] = {{x0, y0}, {x0 + p, y0}, {x0 + p, y1}, {x0, y1}};
  g.fill_steel(quad, Color32::from_rgb(181, 164, 65), Color32::from_rgb(82, 89, 43), false, y0, y1);
}

std::optional<MenuAction> main_menu(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const bv_gui::Context& ctx = g.ui.ctx();
  // Keys, a click on a row and the Play button all write here, and the mode starts once at the
  // end, after everything is drawn. If several happen in one frame, the last one written wins.
  std::optional<std::size_t> activated;
  if (!g.inert && list_keys(ctx, state.selected, kModes.size())) activated = state.selected;

  const float x0 = g.area.min.x, y0 = g.area.min.y, x1 = g.area.max.x, y1 = g.area.max.y;
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    // The rows start at 142, 257, 372 and 487; the last ends at 582, level with the bottom of the
    // details panel.
    const float top = y0 + 142.0f + 115.0f * static_cast<float>(i);
    const Rect r{{x0 + 40.0f, top}, {x0 + 460.0f, top + 95.0f}};
    const bv_gui::Response resp = g.interact_button(r, gfx::WidgetId("mode", i), true);
    // Updated before the highlight is worked out, so a row taken over by the pointer lights up in
    // the same frame.
    if (g.hover_selects(resp)) state.selected = i;
    const bool selected = state.selected == i;
    const Rect face = g.plate(r, selected ? gfx::Plate::Olive : gfx::Plate::Steel, false,
                              resp.is_pointer_button_down_on, 10.0f, true);
    g.label(kModes[i].name, face.min.x + 34.0f, face.center().y, 34.0f,
            selected ? gfx::kBrightColour : gfx::kTextColour, gfx::kLeftMiddle);
    if (resp.clicked) activated = i;
  }

  // The state's selection may be beyond this list, so the index is limited before it is used. The
  // same limit is applied when activating, so the mode that starts is the one described.
  const std::size_t shown = std::min<std::size_t>(state.selected, kModes.size() - 1);
  mode_details(g, backend, shown, g.steel_panel({{x0 + 490.0f, y0 + 142.0f}, {x0 + 1240.0f, y0 + 582.0f}}, 26.0f));

  // The middle of the bottom buttons, which run from 80 to 22 above the lower edge.
  const float mid = y1 - 51.0f;
  if (g.plate_button("play", {{x1 - 280.0f, y1 - 80.0f}, {x1 - 40.0f, y1 - 22.0f}}, "Play", 32.0f,
                     gfx::kButtonPrimaryEnabled)
          .clicked) {
    activated = state.selected;
  }
  // The button has no text of its own; the badge and the word are drawn over it afterwards, which
  // is why they must come later.
  if (g.plate_button("community", {{x0 + 40.0f, y1 - 80.0f}, {x0 + 240.0f, y1 - 22.0f}}, "", 26.0f,
                     gfx::kButtonNormal)
          .clicked) {
    backend.open_link(kCommunityLink);
  }
  g.chat_badge(x0 + 86.0f, mid - 2.0f, 34.0f);
  g.label("Community", x0 + 112.0f, mid - 2.0f, 24.0f, gfx::kTextColour, gfx::kLeftMiddle);
  // Keeps the right edge of the version text, so the update button moves along with a longer
  // version string.
  const float vx = g.text(backend.version(), x0 + 260.0f, mid, 18.0f, gfx::kLabelColour, gfx::kLeftMiddle).max.x;
  if (const std::optional<std::string> tag = backend.update_available()) {
    if (g.plate_button("update", {{vx + 24.0f, y1 - 72.0f}, {vx + 274.0f, y1 - 30.0f}}, fmt::format("Get {}", *tag),
                       22.0f, gfx::kButtonNormal)
            .clicked) {
      backend.open_releases();
    }
    g.text("A new version is out", vx + 290.0f, y1 - 51.0f, 20.0f, gfx::kLabelColour, gfx::kLeftMiddle);
  }

  // Nothing starts while the menu is inert, even if a widget reported a click.
  if (!activated || g.inert) return std::nullopt;
  return activate(state, std::min<std::size_t>(*activated, kModes.size() - 1));
}

std::optional<MenuAction> loading(gfx::Gfx& g, backend::MenuBackend& backend) {
  const backend::Loading load = backend.loading().value_or(backend::Loading{"", "Loading", 0.0f});
  const gfx::DialogLayout d = g.dialog("Loading", 700.0f, 300.0f);
  const Rect& c = d.content;
  g.label(load.title, c.min.x, c.min.y, 30.0f, gfx::kTextColour, gfx::kLeftTop);
  g.text(load.status, c.min.x, c.min.y + 46.0f, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
  progress_bar(g, {{c.min.x, c.min.y + 84.0f}, {c.max.x, c.min.y + 96.0f}}, load.progress, 2.0f);
  const bool cancel = g.plate_button("cancel", {{c.max.x - 170.0f, d.button_y - 25.0f}, {c.max.x, d.button_y + 25.0f}},
                                     "Cancel", 25.0f, gfx::kButtonNormal)
                          .clicked;
  // Escape does the same as the button, but the key is read directly and so needs its own inert
  // check.
  if (cancel || (!g.inert && pressed(g.ui.ctx(), Key::escape))) return MenuAction{MenuAction::LeaveGame{}};
  return std::nullopt;
}

std::optional<MenuAction> quit_confirm(gfx::Gfx& g, MenuState& state) {
  // Row 0 is Quit and row 1 is Stay, although Stay is drawn on the left. The lit calls and the
  // test on the result below depend on this numbering.
  const bool chosen = !g.inert && list_keys(g.ui.ctx(), state.selected, 2);
  const gfx::DialogLayout d = g.dialog("Quit OpenBV?", 620.0f, 270.0f);
  const Rect& c = d.content;
  g.paragraph(c, "Your players and scores are saved.", gfx::kLabelColour, 24.0f);
  const float by = d.button_y;
  // Gives the highlight as a flag to merge into a button's style, or 0 to leave the style
  // unchanged.
  const auto lit = [&state](std::size_t row) { return state.selected == row ? gfx::kButtonSelected : 0u; };
  const bool stay = g.plate_button("q-no", {{c.max.x - 300.0f, by - 25.0f}, {c.max.x - 160.0f, by + 25.0f}}, "Stay",
                                   25.0f, gfx::kButtonNormal | lit(1))
                        .clicked;
  const bool quit = g.plate_button("q-yes", {{c.max.x - 140.0f, by - 25.0f}, {c.max.x, by + 25.0f}}, "Quit", 25.0f,
                                   gfx::kButtonPrimaryEnabled | lit(0))
                        .clicked;
  // A click on Quit decides at once. The keyboard choice of row 0 quits only if Stay was not
  // clicked in the same frame.
  if (quit || (chosen && state.selected == 0 && !stay)) return MenuAction{MenuAction::Quit{}};
  // A keyboard choice that gets this far is either row 1 or overruled by a click on Stay, so both
  // cases close the question.
  if (stay || chosen) state.back();
  return std::nullopt;
}

}  // namespace bv_menu::screens::play
