// The map, rotation and bot tables, the health-pack selector and the bot naming rules.
#include "bv_menu/screens/selectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"

namespace bv_menu::screens::selectors {

namespace {

using backend::BotSetup;
using backend::BotSkill;
using backend::MissionInfo;
using backend::Team;
using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Stroke;
using gfx::Gfx;

constexpr Color32 kOddRow = Color32{6, 6, 6, 0};
constexpr float kMapRow = 35.0f;
constexpr float kMapText = 26.0f;

// Draws the recessed well and returns its interior, 2 units in on each side, so that header and
// rows do not cover the border.
Rect framed(Gfx& g, const Rect& r) {
  g.inset(r, gfx::kWellFill, gfx::kWellEdge, gfx::kWellOuter, 4.0f);
  return r.expand(-2.0f);
}

// The Name column takes what the World column, measured at the rows' text size, leaves.
std::vector<float> name_world_columns(Gfx& g, std::span<const MissionInfo> missions, float width, float start) {
  // Starts from the heading's width, so the column fits its title even when the list is empty or
  // all world names are short.
  float world = g.label_width("World", 20.0f) + 18.0f;
  for (const MissionInfo& m : missions) world = std::max(world, g.text_width(m.world, kMapText));
  // With width 700, start 16 and world 90 the name column gets 700 - 16 - 18 - 90 = 576 and World
  // starts at 592, leaving 18 free at the right edge. The floor of 60 keeps the width positive in
  // a narrow table.
  const float name = std::max(width - start - 18.0f - world, 60.0f);
  return {start, start + name};
}


}  // namespace

// The match is exact and case-sensitive; an unknown world gets the neutral label colour.
Color32 world_colour(std::string_view world) {
  if (world == "Red") return Color32::from_rgb(216, 90, 64);
  if (world == "Blue") return Color32::from_rgb(74, 140, 224);
  if (world == "Moon") return Color32::from_rgb(184, 196, 214);
  if (world == "Green") return Color32::from_rgb(92, 200, 70);
  return gfx::kLabelColour;
}

// Returns the clicked index into missions, or nullopt without a click. The selection itself is not
// changed here: the caller passes it in as a path and has to apply the result.
std::optional<std::size_t> map_table(Gfx& g, std::string_view id, const Rect& rect, std::span<const MissionInfo> missions,
                                     std::string_view selected) {
  const Rect body = framed(g, rect);
  const std::vector<float> pos = name_world_columns(g, missions, body.width(), 16.0f);
  const std::array<gfx::HeaderColumn, 2> header{{{pos[0], "Name"}, {pos[1], "World"}}};
  const Rect rows_rect = g.header(body, header);
  std::vector<gfx::Row> rows;
  std::optional<std::size_t> highlight;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    rows.push_back({{missions[i].name, pos[0], gfx::kTextColour}, {missions[i].world, pos[1], world_colour(missions[i].world)}});
    // If several missions share the path, the first one is highlighted.
    if (!highlight && missions[i].path == selected) highlight = i;
  }
  return g.table_sized(id, rows_rect, rows, kMapRow, kMapText, highlight).row;
}

// A click adds a map to the end of the rotation or takes it out, and a double click makes it the
// sole entry. The order column shows each map's place in the rotation, while the rows stay in
// mission order.
void rotation_table(Gfx& g, std::string_view id, const Rect& rect, std::span<const MissionInfo> missions,
                    std::vector<std::string>& rotation) {
  const Rect body = framed(g, rect);
  // Wide enough for two digits, so the Name column does not shift when the rotation grows from 9
  // to 10 maps.
  const float w = std::max(g.label_width("#", 20.0f), g.text_width("99", kMapText));
  // Name starts after the left margin of 16, the number column and a gap of 12: with w = 24 that
  // is 52.
  const std::vector<float> pos = name_world_columns(g, missions, body.width(), w + 12.0f + 16.0f);
  const std::array<gfx::HeaderColumn, 3> header{{{16.0f, "#"}, {pos[0], "Name"}, {pos[1], "World"}}};
  const Rect rows_rect = g.header(body, header);
  std::vector<gfx::Row> rows;
  std::optional<std::size_t> highlight;
  for (std::size_t i = 0; i < missions.size(); ++i) {
    const auto at = std::find(rotation.begin(), rotation.end(), missions[i].path);
    const bool in = at != rotation.end();
    // Counted from 1: the map at rotation[1] shows "2". Maps outside the rotation get an empty
    // cell and are dimmed.
    const std::string order = in ? fmt::format("{}", at - rotation.begin() + 1) : std::string();
    rows.push_back({{order, 16.0f, gfx::kAccent},
                    {missions[i].name, pos[0], in ? gfx::kTextColour : gfx::kLabelColour},
                    {missions[i].world, pos[1], in ? world_colour(missions[i].world) : gfx::kLabelColour}});
    // The highlight marks the rotation's first map. The empty test must precede front(), which is
    // undefined on an empty vector.
    if (!highlight && !rotation.empty() && missions[i].path == rotation.front()) highlight = i;
  }
  const gfx::TableClick click = g.table_sized(id, rows_rect, rows, kMapRow, kMapText, highlight);
  if (!click.row || *click.row >= missions.size()) return;
  // Refers into missions and not into rotation, so it stays valid while rotation is reassigned or
  // extended below.
  const std::string& path = missions[*click.row].path;
  if (click.double_click) {
    rotation = {path};
    return;
  }
  // Searched again for the clicked row, as the iterators from the drawing loop belonged to other
  // rows.
  const auto at = std::find(rotation.begin(), rotation.end(), path);
  if (at == rotation.end()) {
    // Erasing is refused when one map is left, so clicks cannot empty a rotation. A new map goes
    // to the end, which keeps the numbers of the others.
    rotation.push_back(path);
  } else if (rotation.size() != 1) {
    rotation.erase(at);
  }
}

// Strips trailing blanks and then one trailing "[bot]" tag in any letter case, with the blanks
// before it: "Rex [BOT] " becomes "Rex". A name that is nothing but the tag is kept, so the label
// does not turn out empty.
std::string bot_label(std::string_view name) {
  std::string_view trimmed = name;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\n' ||
                              trimmed.back() == '\r' || trimmed.back() == '\v' || trimmed.back() == '\f')) {
    trimmed.remove_suffix(1);
  }
  constexpr std::string_view kTag = "[bot]";
  if (trimmed.size() >= kTag.size()) {
    const std::string_view tail = trimmed.substr(trimmed.size() - kTag.size());
    // Folds ASCII capitals by adding 32 ('B' is 66, 'b' is 98) and leaves other bytes alone, so
    // the result does not depend on the locale.
    const bool tagged = std::equal(tail.begin(), tail.end(), kTag.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
    });
    if (tagged) {
      // Used just to test whether a name remains. The result is built from the untrimmed part
      // below, so leading blanks survive: "  Rex [bot]" gives "  Rex".
      const std::string_view before = bv_base::utf8::trim(trimmed.substr(0, trimmed.size() - kTag.size()));
      if (!before.empty()) {
        std::string_view kept = trimmed.substr(0, trimmed.size() - kTag.size());
        while (!kept.empty() && bv_base::utf8::trim(kept.substr(kept.size() - 1)).empty()) kept.remove_suffix(1);
        return std::string(kept);
      }
    }
  }
  return std::string(trimmed);
}

// Takes the first of names that no bot uses yet. When all are taken it falls back to a number, so
// four bots give "Bot 5". The other fields keep the defaults of BotSetup.
BotSetup new_bot(std::span<const BotSetup> bots, std::span<const std::string> names) {
  BotSetup bot;
  for (const std::string& n : names) {
    if (std::none_of(bots.begin(), bots.end(), [&](const BotSetup& b) { return b.name == n; })) {
      bot.name = n;
      return bot;
    }
  }
  bot.name = fmt::format("Bot {}", bots.size() + 1);
  return bot;
}

// Cycles Bronze, Silver, Gold and back to Bronze; a value outside the enum also lands on Bronze,
// so a click brings it back into the cycle.
BotSkill next(BotSkill skill) {
  switch (skill) {
    case BotSkill::Bronze: return BotSkill::Silver;
    case BotSkill::Silver: return BotSkill::Gold;
    default: return BotSkill::Bronze;
  }
}

// Cycles Auto, Green, Blue and back to Auto, with the same fallback for other values.
Team next(Team team) {
  switch (team) {
    case Team::Auto: return Team::Green;
    case Team::Green: return Team::Blue;
    default: return Team::Auto;
  }
}

const char* skill_text(BotSkill skill) {
  switch (skill) {
    case BotSkill::Silver: return "Silver";
    case BotSkill::Gold: return "Gold";
    default: return "Bronze";
  }
}

void cross(Gfx& g, const Rect& face, bool hovered) {
  const bv_gui::Vec2 c = face.center();
  const float e = 0.2f * std::min(face.width(), face.height());
  const Stroke stroke{2.0f, hovered ? gfx::kBrightColour : gfx::kLabelColour};
  g.painter.line_segment({c.x - e, c.y - e}, {c.x + e, c.y + e}, stroke);
  g.painter.line_segment({c.x - e, c.y + e}, {c.x + e, c.y - e}, stroke);
}

namespace {

// The x values are relative to the left edge of the table body. header starts with Name and spans
// does not, so spans[c] belongs to header[c + 1].
struct BotColumns {
  float name_width = 0.0f;
  std::vector<std::pair<float, float>> spans;  // (x, width) of skill, tank, team
  std::vector<gfx::HeaderColumn> header;
};

// Skill, Tank and Team are sized to their widest text, and Name takes what is left. With a body of
// 600 and the others at 310 in total, Name gets 600 - 14 - 36 - 310 = 240 and Skill starts at 254.
// The 36 is the strip at the right edge where bot_table puts the remove button.
BotColumns bot_columns(Gfx& g, std::span<const backend::TankInfo> tanks, bool team_game, float body_width) {
  // Titles are measured at their size of 20 and cells at 22, matching how they are drawn.
  const auto widest = [&](std::string_view title, std::initializer_list<std::string_view> cells) {
    float w = g.label_width(title, 20.0f);
    for (std::string_view c : cells) w = std::max(w, g.text_width(c, 22.0f));
    return w;
  };
  std::vector<std::pair<std::string_view, float>> columns;
  columns.emplace_back("Skill", widest("Skill", {"Bronze", "Silver", "Gold"}) + 8.0f + 12.0f);
  float tank_w = g.label_width("Tank", 20.0f);
  for (const backend::TankInfo& t : tanks) tank_w = std::max(tank_w, g.text_width(t.name, 22.0f));
  columns.emplace_back("Tank", tank_w + 20.0f);
  // bot_table adds its team cell under the same condition; the two must agree, or its index into
  // spans would run past the end.
  if (team_game) columns.emplace_back("Team", widest("Team", {"Auto", "Green", "Blue"}) + 20.0f);
  float others = 0.0f;
  for (const auto& c : columns) others += c.second;
  BotColumns out;
  out.name_width = std::max(body_width - 14.0f - 36.0f - others, 60.0f);
  out.header.push_back({14.0f, "Name"});
  float x = 14.0f + out.name_width;
  for (const auto& [title, width] : columns) {
    out.header.push_back({x, title});
    // The click area is 8 narrower than the column, which leaves a gap between neighbouring cells.
    out.spans.emplace_back(x, width - 8.0f);
    x += width;
  }
  return out;
}

}  // namespace

// Draws the bots and edits game.bots in place. Clicking a cell steps its value, the cross removes
// the row and the button under the rows adds a bot. Cell texts are built before clicks are
// handled, so a change is seen on the next draw.
void bot_table(Gfx& g, backend::CustomGame& game, std::span<const backend::TankInfo> tanks,
               std::span<const std::string> names, std::size_t max_bots, bool team_game, const Rect& rect) {
  // Taken before any edit and used as the loop bound, which is why removal has to wait until the
  // loop is over.
  const std::size_t count = game.bots.size();
  g.caption(fmt::format("Bots  {}/{}", count, max_bots), rect.min.x, rect.min.y - 30.0f);
  const Rect body = framed(g, rect);
  const BotColumns cols = bot_columns(g, tanks, team_game, body.width());
  const Rect r = g.header(body, cols.header);
  // Divides the height among all possible bots plus one slot for the add button: 330 high with
  // max_bots 7 gives 41.25. When the lower limit of 30 applies, the rows may exceed the height and
  // the table scrolls.
  const float rh = std::clamp(r.height() / static_cast<float>(max_bots + 1), 30.0f, 44.0f);
  // The extra 40 is the add button's 34 plus the 6 above it.
  const float content = static_cast<float>(count) * rh + (count < max_bots ? 40.0f : 0.0f);
  const float y0 = r.min.y - g.scroll_offset("bot-rows", r, content);

  std::optional<std::size_t> remove;
  g.clipped(r, [&] {
    for (std::size_t i = 0; i < count; ++i) {
      BotSetup& bot = game.bots[i];
      const float y = y0 + static_cast<float>(i) * rh;
      const float cy = y + rh / 2.0f;
      if (i % 2 == 1) g.painter.rect_filled({{r.min.x, y}, {r.max.x, y + rh}}, 0.0f, kOddRow);
      g.text_fit(bot_label(bot.name), r.min.x + 14.0f, cy, 22.0f, cols.name_width - 8.0f, gfx::kTextColour);
      // A tank index outside the list shows as an empty cell instead of reading past the end.
      std::vector<std::string> cells{skill_text(bot.skill), bot.tank < tanks.size() ? tanks[bot.tank].name : ""};
      if (team_game) cells.emplace_back(backend::name(bot.team));
      for (std::size_t c = 0; c < cells.size(); ++c) {
        // Starts 4 left of the column so that the text, drawn 4 inside the cell, lines up with the
        // heading.
        const Rect cell{{r.min.x + cols.spans[c].first - 4.0f, y + 6.0f},
                        {r.min.x + cols.spans[c].first - 4.0f + cols.spans[c].second, y + rh - 6.0f}};
        // Row and column are part of the id, so each cell has its own interaction state.
        const bv_gui::Response resp = g.interact_button(cell, gfx::WidgetId("bot", i, c), true);
        if (resp.hovered) g.painter.rect_stroke(cell, 2.0f, Stroke{1.0f, gfx::kAccent});
        g.text_in(cells[c], gfx::game_font(22.0f), resp.hovered ? gfx::kBrightColour : gfx::kAccent, {cell.min.x + 4.0f, cy}, 22.0f,
                  gfx::kLeftMiddle);
        if (resp.clicked) {
          if (c == 0) bot.skill = next(bot.skill);
          // The max avoids a remainder by zero when there are no tanks. An index beyond the list
          // is also brought back into range here.
          if (c == 1) bot.tank = (bot.tank + 1) % std::max<std::size_t>(tanks.size(), 1);
          if (c == 2) bot.team = next(bot.team);
        }
      }
      // The whole strip of 36 by the row height reacts to the pointer, more than the 26-unit plate
      // drawn in its middle.
      const Rect x_area{{r.max.x - 36.0f, y}, {r.max.x, y + rh}};
      const bv_gui::Response x = g.interact_button(x_area, gfx::WidgetId("botx", i), true);
      const bv_gui::Vec2 m = x_area.center();
      const Rect face = g.plate({{m.x - 13.0f, m.y - 13.0f}, {m.x + 13.0f, m.y + 13.0f}}, gfx::Plate::Steel, x.hovered,
                                x.is_pointer_button_down_on, 4.0f, false);
      cross(g, face, x.hovered);
      // Just noted here: erasing now would shift the following bots under the running index and
      // leave it past the end.
      if (x.clicked && !remove) remove = i;
    }
    if (remove) game.bots.erase(game.bots.begin() + static_cast<std::ptrdiff_t>(*remove));
    // Uses the count from before the removal, so a table that was full gets its add button on the
    // next draw. The position uses the current size.
    if (count < max_bots) {
      const float y = y0 + static_cast<float>(game.bots.size()) * rh + 6.0f;
      if (g.plate_button("botadd", {{r.min.x + 10.0f, y}, {r.min.x + 160.0f, y + 34.0f}}, "+ Add bot", 17.0f,
                         gfx::kButtonNormal)
              .clicked) {
        // new_bot finishes reading the vector before push_back can reallocate it, so the span
        // passed to it stays valid for as long as it is used.
        game.bots.push_back(new_bot(game.bots, names));
      }
    }
  });
}

// An unknown id gives 0, and so does an empty list; a caller must rule out the empty list before
// indexing with the result.
std::size_t mode_index(std::span<const backend::GameModeInfo> modes, std::uint32_t id) {
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i].id == id) return i;
  }
  return 0;
}

// An unknown id counts as no team game, whereas mode_index falls back to the first entry.
bool team_game(std::span<const backend::GameModeInfo> modes, std::uint32_t id) {
  return std::any_of(modes.begin(), modes.end(), [&](const auto& m) { return m.id == id && m.team_game; });
}

namespace {

// (index + step) mod n, never negative.
std::size_t wrap(std::size_t index, int step, std::size_t n) {
  // The remainder of a negative number is negative in C++, hence the correction: index 0, step -1
  // and n = 4 give -1, then 3. n must not be 0.
  const std::int64_t v = (static_cast<std::int64_t>(index % n) + step) % static_cast<std::int64_t>(n);
  return static_cast<std::size_t>(v < 0 ? v + static_cast<std::int64_t>(n) : v);
}

}  // namespace

// An empty list returns the id unchanged, which also keeps wrap from dividing by zero. An unknown
// id steps from the first mode.
std::uint32_t step_mode(std::span<const backend::GameModeInfo> modes, std::uint32_t id, int step) {
  if (modes.empty()) return id;
  return modes[wrap(mode_index(modes, id), step, modes.size())].id;
}

// Keeps stepping in the same direction past locked tanks: with tank 1 of 3 locked, a step of 1
// from 0 lands on 2. The number of tries is bounded by the list size, so the loop ends even if all
// are locked. An empty list returns the index as it came.
std::size_t step_tank(std::span<const backend::TankInfo> tanks, std::size_t index, int step) {
  for (std::size_t tries = 0; tries < tanks.size(); ++tries) {
    index = wrap(index, step, tanks.size());
    if (!tanks[index].locked) break;
  }
  return index;
}

std::uint32_t step_minutes(std::uint32_t minutes, int step) {
  const std::int64_t m = minutes;
  // Single minutes below 10 and five at a time from there: 7 goes to 8, 15 to 20. The signed type
  // lets a step below zero reach the clamp, which holds the result within 1 to 60, instead of
  // wrapping.
  const std::int64_t next = m < 10 ? m + step : m + 5 * step;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(next, 1, 60));
}

std::vector<BotSetup> default_bots(std::span<const std::string> names, std::size_t tank_count) {
  constexpr std::array<BotSkill, 3> skills{BotSkill::Bronze, BotSkill::Silver, BotSkill::Gold};
  // Spreads the bots over at most the first three tanks: with two tanks the indexes are 0, 1, 0.
  // The minimum of 1 keeps i % k defined when there are no tanks.
  const std::size_t k = std::max<std::size_t>(std::min<std::size_t>(tank_count, 3), 1);
  std::vector<BotSetup> bots;
  // One bot per skill level, and fewer if there are fewer than three names.
  for (std::size_t i = 0; i < names.size() && i < skills.size(); ++i) bots.push_back({names[i], skills[i], i % k, Team::Auto});
  return bots;
}

void health_packs_selector(Gfx& g, backend::MenuBackend& backend, std::string_view id, const Rect& rect) {
  const std::uint32_t n = backend.min_health_packs();
  // The selector offers 0 to 3. A larger stored value is shown as 3 and stepping starts from
  // there, so a stored 7 stepped down becomes 2.
  const std::uint32_t shown = std::min<std::uint32_t>(n, 3);
  const std::string text = n == 0 ? "classic" : fmt::format("at least {}", shown);
  const int step = g.selector(id, rect, text, false);
  // Nothing is written without a step, so merely showing the selector leaves a larger stored value
  // alone.
  if (step != 0) {
    // Computed as int so that stepping down from 0 gives -1 and is clamped to 0; unsigned
    // arithmetic would wrap.
    backend.set_min_health_packs(static_cast<std::uint32_t>(std::clamp(static_cast<int>(shown) + step, 0, 3)));
  }
}

}  // namespace bv_menu::screens::selectors
