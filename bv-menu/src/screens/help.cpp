// Help and credits.
#include "bv_menu/screens/help.hpp"

#include <algorithm>
#include <array>

#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::help {

namespace {

using bv_gui::Color32;
using bv_gui::Rect;

constexpr Color32 kHeading = Color32::from_rgb(226, 142, 82);
// Row height of the credits. The scroll range and the row positions both use it and must agree, or
// the last lines could not be reached.
constexpr float kLine = 28.0f;

struct Rule {
  const char* heading;
  const char* text;
};
// The page does not scroll, so a longer list must still fit the panel: paragraph() leaves out
// lines that would pass its bottom.
constexpr std::array<Rule, 6> kRules{{
    {"Goal", "Destroy the other tanks. Every kill scores a point."},
    {"Power-ups", "Drive through them: weapon power-ups give special shots, health power-ups heal you fully."},
    {"Reload", "Out of shots? Drive through the arch to reload."},
    {"Pads", "Boost and jump pads launch you: escape or charge."},
    {"Scrum", "Grab the ball and drive it into any goal."},
    {"Solo", "Three lives. Quick kills in a row multiply the points."},
}};

// Both pages take their panel from here, so the tabs keep their place when the player switches;
// the height is 626 - 168 = 458 points.
Rect panel_at(const gfx::Gfx& g, float width) {
  const float l = g.area.min.x, t = g.area.min.y;
  return {{l + 40.0f, t + 168.0f}, {l + 40.0f + width, t + 626.0f}};
}

}  // namespace

void help_tabs(gfx::Gfx& g, MenuState& state, std::size_t active, const Rect& panel) {
  const std::string_view labels[] = {"How to play", "Credits"};
  const std::optional<std::size_t> clicked = g.subtabs("htab", labels, active, panel);
  if (!clicked) return;
  // Goes back to the main menu before opening the page, so switching tabs does not pile up
  // screens.
  state.reset(Screen::MainMenu);
  state.open(*clicked == 0 ? Screen::Help : Screen::Credits);
}

std::vector<std::string> credit_lines(std::string_view text) {
  std::string shown = strip_markup(text);
  constexpr std::string_view kPlaceholder = "{product}";
  // The search goes on 6 bytes further, the length of the replacement, so the inserted text is not
  // scanned again. This number must change along with the replacement.
  for (std::size_t at = shown.find(kPlaceholder); at != std::string::npos; at = shown.find(kPlaceholder, at + 6)) {
    shown.replace(at, kPlaceholder.size(), "OpenBV");
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line feed at the end adds no empty line, but blank lines in between stay: "a\n\nb\n" gives
  // "a", "" and "b".
  while (start < shown.size()) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Draws the page and never asks for an action; the tabs change `state` directly.
std::optional<MenuAction> help(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const float l = g.area.min.x;
  const Rect controls_panel = panel_at(g, 520.0f);
  const Rect controls = g.steel_panel(controls_panel, 16.0f);
  help_tabs(g, state, 0, controls_panel);
  g.label("Controls", controls.min.x, controls.min.y, 28.0f, gfx::kAccent, gfx::kLeftTop);
  float y = controls.min.y + 48.0f;
  for (const backend::KeyBinding& binding : backend.key_bindings()) {
    // Bindings that would pass the bottom of the panel are left out.
    if (y + 34.0f > controls.max.y) break;
    g.text(binding.label, controls.min.x, y, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
    // Shows just the first key of a binding, or nothing when it has none.
    const std::string_view key = binding.keys.empty() ? std::string_view() : binding.keys.front();
    g.text(key, controls.max.x, y, 22.0f, gfx::kTextColour, gfx::Align{gfx::HAlign::Right, gfx::VAlign::Top});
    y += 34.0f;
  }

  const Rect rules_panel{{l + 580.0f, controls_panel.min.y}, {l + 1240.0f, controls_panel.max.y}};
  const Rect rules = g.steel_panel(rules_panel, 16.0f);
  g.label("Rules", rules.min.x, rules.min.y, 28.0f, gfx::kAccent, gfx::kLeftTop);
  y = rules.min.y + 48.0f;
  for (const Rule& rule : kRules) {
    g.text(rule.heading, rules.min.x, y, 22.0f, kHeading, gfx::kLeftTop);
    const float h = g.paragraph({{rules.min.x + 130.0f, y}, rules.max}, rule.text, gfx::kTextColour, 22.0f);
    // A rule takes at least 34 points plus a gap of 12. Two lines at size 22 are 50 points high,
    // so the next rule starts 62 lower; a single line of 25 is raised to 34 and gives 46.
    y += std::max(h, 34.0f) + 12.0f;
  }
  return std::nullopt;
}

std::optional<MenuAction> credits(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<std::string> lines = credit_lines(backend.credits());
  const Rect panel = panel_at(g, 1200.0f);
  const Rect c = g.steel_panel(panel, 16.0f);
  help_tabs(g, state, 1, panel);
  // The range covers the full list, drawn or not, and the offset is taken off each row's y below.
  const float s = g.scroll_offset("credits", c, kLine * static_cast<float>(lines.size()));
  g.clipped(c, [&] {
    const float cx = (c.min.x + c.max.x) / 2.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const float y = c.min.y + kLine * static_cast<float>(i) - s;
      // Skips rows above the panel. With an offset of 100, row 2 ends at -16 and is skipped, while
      // row 3 runs from -16 to 12 and is drawn, cut by the clip. As y grows with i, the first row
      // below the panel ends the loop.
      if (y + kLine < c.min.y) continue;
      if (y > c.max.y) break;
      g.text(lines[i], cx, y, 24.0f, i == 0 ? gfx::kAccent : gfx::kTextColour,
             gfx::Align{gfx::HAlign::Center, gfx::VAlign::Top});
    }
  });
  return std::nullopt;
}

}  // namespace bv_menu::screens::help
