// The pause menu, the round results and the map vote.
#include "bv_menu/screens/in_game.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/play.hpp"

namespace bv_menu::screens::in_game {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;

// Draws three overlays over a running game, each rebuilt from scratch on every call and reporting
// the player's choice as a return value. Each one computes its height from its content, calls
// panel to dim the frame and get a rect, and places everything else by offsets from that rect.
// pause and vote_map keep the highlighted row in state.selected, which keyboard and mouse both
// move. A returned MenuAction is left to the caller to carry out, while nullopt means that nothing
// was chosen or that state.open already switched screens.
constexpr gfx::Align kRightTop{gfx::HAlign::Right, gfx::VAlign::Top};
constexpr gfx::Align kRightMiddle{gfx::HAlign::Right, gfx::VAlign::Middle};
constexpr gfx::Align kLeftBottom{gfx::HAlign::Left, gfx::VAlign::Bottom};

void inset_box(gfx::Gfx& g, const Rect& r) {
  g.inset(r, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), 4.0f);
}

// Dims the whole frame and draws a w x h steel panel centred on the canvas; returns the panel.
Rect panel(gfx::Gfx& g, std::uint8_t dim, float w, float h) {
  // The dimming covers g.screen while the panel is centred on g.area. It has to be painted first,
  // because whatever is drawn earlier ends up beneath it.
  g.painter.rect_filled(g.screen, 0.0f, Color32::from_black_alpha(dim));
  const bv_gui::Vec2 c = g.area.center();
  const Rect p{{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}};
  g.steel_panel(p, 0.0f);
  return p;
}

// Serves both the stripes of the team band and the dots in the player rows, so the two match. Any
// value other than 1 or 2, negative ones included, gets the third colour.
Color32 team_colour(std::int8_t team) {
  switch (team) {
    case 1: return Color32::from_rgb(60, 220, 60);
    case 2: return Color32::from_rgb(60, 120, 255);
    default: return Color32::from_rgb(245, 128, 110);
  }
}

// The values index kEntryCaptions, so the order here and the order of the captions must change
// together.
enum class Entry : std::uint8_t { Return, Vote, Options, Help, Leave, Quit };
constexpr std::array<const char*, 6> kEntryCaptions{"Return to game", "Vote for a map", "Options",
                                                    "Help",           "Leave game",     "Quit"};

}  // namespace

std::optional<MenuAction> pause(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  std::vector<Entry> entries{Entry::Return, Entry::Vote, Entry::Options, Entry::Help, Entry::Leave, Entry::Quit};
  // Removes Vote by its position, so it must stay second in the list above. The later buttons then
  // move up one place: Options sits at position 1 but still finds its caption through its enum
  // value, 2.
  if (!backend.can_vote()) entries.erase(entries.begin() + 1);
  const std::size_t n = entries.size();
  std::optional<std::size_t> chosen;
  // Taken before the buttons are drawn, so a mouse click in the same frame overrides the key.
  if (!g.inert && list_keys(g.ui.ctx(), state.selected, n)) chosen = state.selected;

  // Each entry takes 70 units and the title and margins take 120: six entries give a height of
  // 540, five give 470.
  const Rect p = panel(g, 150, 460.0f, 70.0f * static_cast<float>(n) + 120.0f);
  g.label("Paused", p.min.x + 30.0f, p.min.y + 26.0f, 34.0f, gfx::kTextColour, gfx::kLeftTop);
  for (std::size_t j = 0; j < n; ++j) {
    const float top = p.min.y + 90.0f + 70.0f * static_cast<float>(j);
    const std::uint32_t flags = gfx::kButtonNormal | (j == 0 ? gfx::kButtonPrimary : 0u) |
                                (j == state.selected ? gfx::kButtonSelected : 0u);
    const bv_gui::Response r = g.plate_button(gfx::WidgetId("pause", j), {{p.min.x + 30.0f, top}, {p.min.x + 430.0f, top + 54.0f}},
                                              kEntryCaptions[static_cast<std::size_t>(entries[j])], 26.0f, flags);
    // The flags for this button were computed above, so a selection moved by hovering shows on it
    // from the next frame.
    if (g.hover_selects(r)) state.selected = j;
    if (r.clicked) chosen = j;
  }
  // state.selected outlives the frame and the number of entries can shrink, so the index is
  // checked before it is used.
  if (!chosen || *chosen >= n) return std::nullopt;
  switch (entries[*chosen]) {
    case Entry::Return: return MenuAction{MenuAction::Resume{}};
    case Entry::Vote: return MenuAction{MenuAction::VoteMenu{}};
    case Entry::Options: state.open(Screen::Settings); return std::nullopt;
    case Entry::Help: state.open(Screen::Help); return std::nullopt;
    case Entry::Leave: return MenuAction{MenuAction::LeaveGame{}};
    case Entry::Quit: return MenuAction{MenuAction::Quit{}};
  }
  return std::nullopt;
}

std::optional<MenuAction> results(gfx::Gfx& g, backend::MenuBackend& backend) {
  // Without results from the backend an empty set stands in, so the panel, the status line and the
  // Leave button are still drawn.
  const backend::RoundResults r = backend.round_results().value_or(backend::RoundResults{});
  const bool band = !r.teams.empty();
  // Room for one to twelve rows of 38 units, so twelve or more players give 456. The cap on the
  // next line can shrink the panel further on a low canvas.
  const float list_h = r.rows.empty() ? 38.0f : 38.0f * static_cast<float>(std::min<std::size_t>(r.rows.size(), 12));
  const float h = std::min(246.0f + (band ? 78.0f : 0.0f) + list_h, g.area.height() - 40.0f);
  const Rect p = panel(g, 170, 860.0f, h);
  const float x0 = p.min.x, y0 = p.min.y, x1 = p.max.x, y1 = p.max.y;
  g.label("Final scores", x0 + 30.0f, y0 + 26.0f, 34.0f, gfx::kTextColour, gfx::kLeftTop);
  if (!r.subtitle.empty()) g.text(r.subtitle, x1 - 30.0f, y0 + 34.0f, 24.0f, gfx::kLabelColour, kRightTop);

  if (band) {
    const float yb = y0 + 88.0f, W = (x1 - 30.0f) - (x0 + 30.0f);
    const float t = static_cast<float>(r.teams.size());
    // Splits the width evenly after taking out the 16-unit gaps: two teams share 800 as (800 - 16)
    // / 2 = 392 each. The division is sound because band is true only when there is at least one
    // team.
    const float w = (W - 16.0f * (t - 1.0f)) / t;
    for (std::size_t i = 0; i < r.teams.size(); ++i) {
      const backend::ResultRow& team = r.teams[i];
      const float x = x0 + 30.0f + static_cast<float>(i) * (w + 16.0f);
      inset_box(g, {{x, yb}, {x + w, yb + 62.0f}});
      g.painter.rect_filled({{x + 2.0f, yb + 2.0f}, {x + 8.0f, yb + 60.0f}}, 0.0f, team_colour(team.team));
      g.text(team.name, x + 22.0f, yb + 31.0f, 28.0f, gfx::kTextColour, gfx::kLeftMiddle);
      g.text(fmt::format("{}", team.score), x + w - 18.0f, yb + 31.0f, 40.0f, gfx::kAccent, kRightMiddle);
    }
  }

  // The 78 units between the two cases are the same 78 that the band adds to the panel's height,
  // so the list gets equal room either way.
  const float yt = band ? y0 + 166.0f : y0 + 88.0f;
  const Rect box{{x0 + 30.0f, yt}, {x1 - 30.0f, y1 - 106.0f}};
  inset_box(g, box);
  const float xi = x0 + 32.0f;
  (void)g.header({{xi, yt + 2.0f}, {x1 - 32.0f, y1 - 108.0f}}, {});
  // x is measured from xi. The row code below repeats these positions as plain numbers, so a
  // column has to be moved in both places.
  struct Col {
    const char* title;
    float x;
  };
  std::vector<Col> cols{{"#", 16.0f}, {"Player", 64.0f}, {r.goals ? "Goals" : "Score", 470.0f}};
  if (r.kda) cols.insert(cols.end(), {{"K", 580.0f}, {"D", 650.0f}, {"A", 720.0f}});
  for (std::size_t c = 0; c < cols.size(); ++c) {
    // Number columns are centred 20 units right of their x: Score at 470 is centred on 490, which
    // is where the rows put their values.
    const bool centred = c >= 2;
    g.label(cols[c].title, xi + cols[c].x + (centred ? 20.0f : 0.0f), yt + 22.0f, 22.0f, gfx::kLabelColour,
            centred ? gfx::kCentreMiddle : gfx::kLeftMiddle);
  }
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const float top = yt + 42.0f + 38.0f * static_cast<float>(i);
    // The list does not scroll. The first row that would cross the bottom of the box ends the
    // loop, and the rows after it are not shown.
    if (top + 38.0f > box.max.y - 1.0f) break;
    const backend::ResultRow& row = r.rows[i];
    const float my = top + 19.0f;
    g.row_fill({{xi, top}, {x1 - 32.0f, top + 38.0f}}, row.is_self, false, i % 2 == 1);
    const Color32 main = row.is_self ? gfx::kBrightColour : gfx::kTextColour;
    g.text(fmt::format("{}", i + 1), xi + 16.0f, my, 24.0f, gfx::kLabelColour, gfx::kLeftMiddle);
    g.painter.circle_filled({xi + 46.0f, my}, 6.0f, team_colour(row.team));
    g.text_fit(row.name, xi + 64.0f, my, 26.0f, 380.0f, main);
    g.text(fmt::format("{}", row.score), xi + 490.0f, my, 26.0f, main, gfx::kCentreMiddle);
    if (r.kda) {
      g.text(fmt::format("{}", row.kills), xi + 600.0f, my, 26.0f, gfx::kTextColour, gfx::kCentreMiddle);
      g.text(fmt::format("{}", row.deaths), xi + 670.0f, my, 26.0f, gfx::kTextColour, gfx::kCentreMiddle);
      g.text(fmt::format("{}", row.assists), xi + 740.0f, my, 26.0f, gfx::kTextColour, gfx::kCentreMiddle);
    }
  }

  std::string status = "Next map";
  float fraction = 0.0f;
  if (r.loading) {
    const float lp = std::isfinite(*r.loading) ? *r.loading : 0.0f;
    // The clamp keeps the value within what long long can hold before the cast. The text may go
    // past 100% while the bar cannot: 1.2 reads 120% beside a full bar.
    status = fmt::format("Loading the next map  {}%", static_cast<long long>(std::round(100.0 * std::clamp(lp, -1e6f, 1e6f))));
    fraction = std::clamp(lp, 0.0f, 1.0f);
  } else if (r.next_map_in) {
    const float s = std::isfinite(*r.next_map_in) ? std::clamp(*r.next_map_in, 0.0f, 1e6f) : 0.0f;
    // Rounds up, so 4.2 reads as 5 s and 0 appears only once no time is left.
    status = fmt::format("Next map in {} s", static_cast<long long>(std::ceil(s)));
  }
  g.text(status, x0 + 30.0f, y1 - 52.0f, 22.0f, gfx::kLabelColour, kLeftBottom);
  play::progress_bar(g, {{x0 + 30.0f, y1 - 44.0f}, {x1 - 290.0f, y1 - 30.0f}}, fraction, 2.0f);
  // Asks for another frame within a tenth of a second, so the countdown and the loading bar
  // advance without any input.
  g.ui.ctx().request_repaint_after(0.1);

  if (g.plate_button("results-leave", {{x1 - 250.0f, y1 - 72.0f}, {x1 - 30.0f, y1 - 22.0f}}, "Leave game", 25.0f,
                     gfx::kButtonNormal)
          .clicked) {
    return MenuAction{MenuAction::LeaveGame{}};
  }
  return std::nullopt;
}

std::optional<MenuAction> vote_map(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<std::pair<std::string, std::string>> maps = backend.vote_maps();
  const std::size_t n = maps.size();
  const bv_gui::Context& ctx = g.ui.ctx();
  bool activate = false;
  std::optional<std::size_t> digit;
  if (!g.inert) {
    activate = list_keys(ctx, state.selected, n);
    static constexpr std::array<Key, 9> kDigits{Key::num1, Key::num2, Key::num3, Key::num4, Key::num5,
                                                Key::num6, Key::num7, Key::num8, Key::num9};
    for (std::size_t k = 0; k < kDigits.size(); ++k) {
      // Only the first pressed digit in key order counts. The 3 key means index 2, and a digit
      // past the end of the list is dropped without activating anything.
      if (!pressed(ctx, kDigits[k])) continue;
      if (k < n) {
        digit = k;
        activate = true;
      }
      break;
    }
  }

  // At most nine rows are given room, as many as there are digit keys. An empty list keeps the
  // height of one row.
  const float list_h = n == 0 ? 40.0f : 40.0f * static_cast<float>(std::min<std::size_t>(n, 9));
  const Rect p = panel(g, 130, 620.0f, 226.0f + list_h);
  const float x0 = p.min.x, y0 = p.min.y, x1 = p.max.x, y1 = p.max.y;
  g.label("Vote for a map", x0 + 30.0f, y0 + 24.0f, 34.0f, gfx::kTextColour, gfx::kLeftTop);
  g.text("If most players vote yes, the round ends and this map starts.", x0 + 30.0f, y0 + 74.0f, 20.0f,
         gfx::kLabelColour, gfx::kLeftTop);
  const Rect box{{x0 + 30.0f, y0 + 116.0f}, {x1 - 30.0f, y0 + 132.0f + list_h}};
  inset_box(g, box);
  const Rect inner = box.expand(-6.0f);
  std::vector<gfx::Row> rows;
  for (std::size_t i = 0; i < n; ++i) {
    rows.push_back({{fmt::format("{}", i + 1), 14.0f, gfx::kAccent},
                    {maps[i].second, 52.0f, gfx::kTextColour},
                    {maps[i].first, inner.width() - 110.0f, gfx::kLabelColour}});
  }
  // Clamps only the highlight passed to the table and leaves state.selected as it is. Testing for
  // zero first avoids n - 1 wrapping around.
  const std::size_t shown = n == 0 ? 0 : std::min(state.selected, n - 1);
  const gfx::TableClick click = g.table_sized("votemaps", inner, rows, 40.0f, 26.0f, shown);
  std::optional<std::size_t> double_clicked;
  if (click.row && *click.row < n) {
    state.selected = *click.row;
    if (click.double_click) {
      double_clicked = *click.row;
      activate = true;
    }
  }

  const bool cancel = g.plate_button("vote-cancel", {{x1 - 430.0f, y1 - 74.0f}, {x1 - 260.0f, y1 - 24.0f}}, "Cancel",
                                     25.0f, gfx::kButtonNormal)
                          .clicked;
  const bool call = g.plate_button("vote-call", {{x1 - 240.0f, y1 - 74.0f}, {x1 - 30.0f, y1 - 24.0f}}, "Call vote",
                                   25.0f, n > 0 ? gfx::kButtonPrimaryEnabled : gfx::kButtonPrimary)
                        .clicked;
  // Cancel is tested first, so it wins over a vote asked for in the same frame.
  if (cancel) return MenuAction{MenuAction::Resume{}};
  if (!call && !activate) return std::nullopt;
  // A double-clicked row comes first, then a digit, then the highlighted row.
  const std::size_t index = double_clicked.value_or(digit.value_or(state.selected));
  // Also covers an empty list: with n at 0 every index is out of range, so Call vote and Enter do
  // nothing.
  if (index >= n) return std::nullopt;
  return MenuAction{MenuAction::CallVote{maps[index].first}};
}

}  // namespace bv_menu::screens::in_game
