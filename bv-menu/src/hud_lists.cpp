// The list-like elements of the HUD: name tags, the scoreboard, prints and chat lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"
#include "bv_gui/uifont.hpp"
#include "bv_menu/hud.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::hud {

namespace {

using bv_gui::FontId;
using bv_gui::Galley;
using bv_gui::Stroke;
using screens::gfx::display_font;
using screens::gfx::display_text;
using screens::gfx::game_font;
using screens::gfx::heading_font;

constexpr float kRowHeight = 21.0f;
// Names start 30 points in and the value columns 180 in; 8 of those 150 points stay free as a gap.
constexpr float kNameWidth = 150.0f - 8.0f;

// The colour tints team rows and also fills the circle drawn when the dot picture is missing.
struct Team {
  const char* dot;
  Color32 colour;
};
constexpr std::array<Team, 3> kTeams{{{"ui/icons/reddot.png", Color32::from_rgb(245, 128, 110)},
                                      {"ui/icons/greendot.png", Color32::from_rgb(60, 220, 60)},
                                      {"ui/icons/bluedot.png", Color32::from_rgb(60, 120, 255)}}};

// An index outside the table shows as the first team.
const Team& team_of(std::uint8_t index) { return kTeams[index < kTeams.size() ? index : 0]; }

// Counts rectangles up to one point apart as touching. place_tags leaves 2 points between tags, so
// a moved tag no longer touches the one it was moved above.
bool touches(const Rect& a, const Rect& b) {
  return a.max.y >= b.min.y - 1.0f && a.max.x >= b.min.x - 1.0f && a.min.x <= b.max.x + 1.0f &&
         a.min.y <= b.max.y + 1.0f;
}

// Edges that touch count as intersecting.
bool intersects(const Rect& a, const Rect& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

struct Column {
  const char* title;
  float width;
};

// The order here must match the order in which row fills its cells, since the two are paired by
// index.
std::vector<Column> columns(const PlayerList& list) {
  std::vector<Column> out{{"Score", 52.0f}};
  if (list.kda) out.insert(out.end(), {{"K", 30.0f}, {"D", 30.0f}, {"A", 30.0f}});
  if (list.ping) out.push_back({"Ping", 46.0f});
  return out;
}

// Draws one line of the scoreboard, for a team or a player, with its top at y. The viewer's own
// row gets a tinted background, a gold edge and bright text, which takes precedence over the team
// colour.
void row(Hud& hud, const PlayerList& list, const std::vector<Column>& cols, const Rect& panel, const ListRow& r,
         bool team_row, float y) {
  const float left = panel.min.x;
  const float c = y + kRowHeight / 2.0f;
  bv_gui::Painter& p = hud.painter();
  if (r.own) {
    p.rect_filled({{left + 2.0f, y}, {panel.max.x - 2.0f, y + kRowHeight}}, 0.0f,
                  Color32::from_rgba_premultiplied(64, 69, 33, 217));
    p.rect_filled({{left + 2.0f, y}, {left + 5.0f, y + kRowHeight}}, 0.0f, kGold);
  }
  const Team& team = team_of(r.team);
  // The fallback circle is centred 17 in, the middle of a 10-wide dot placed at 12.
  if (!hud.image(team.dot, left + 12.0f, c - 5.0f, 10.0f)) p.circle_filled({left + 17.0f, c}, 4.0f, team.colour);
  const Color32 name_colour = r.own ? kBrightText : team_row ? team.colour : kMainText;
  const Galley name = hud.galley(fit_name(hud, r.name, game_font(15.0f), kNameWidth), game_font(15.0f), name_colour);
  hud.put(name, {left + 30.0f, c - name.height / 2.0f}, 1.0f);

  std::vector<std::string_view> cells{r.score};
  constexpr std::string_view kNone;
  if (list.kda) {
    // A row without these values still adds three empty cells; otherwise its ping would slide into
    // the K column.
    for (std::size_t i = 0; i < 3; ++i) cells.push_back(r.kda ? std::string_view((*r.kda)[i]) : kNone);
  }
  if (list.ping) cells.push_back(r.ping ? std::string_view(*r.ping) : kNone);
  const Color32 cell_colour = r.own || team_row ? name_colour : kMainText;
  float x = left + 180.0f;
  for (std::size_t i = 0; i < cells.size() && i < cols.size(); ++i) {
    hud.text(cells[i], game_font(15.0f), cell_colour, x + cols[i].width / 2.0f, c, true);
    x += cols[i].width;
  }
}

bool is_word_char(char32_t cp) { return bv_base::utf8::is_alphanumeric(cp); }

}  // namespace

// ---- name tags --------------------------------------------------------------------------------

std::vector<std::optional<Rect>> place_tags(std::span<const Rect> rects) {
  // Earlier rectangles keep their place and later ones move up until they are free. Four identical
  // tags 20 high end up 0, 22 and 44 points above their start; the fourth would need 66, over the
  // limit of 2.5 heights, and gets no place. The result has one entry per input in the same order,
  // which names relies on.
  std::vector<Rect> placed;
  std::vector<std::optional<Rect>> out;
  out.reserve(rects.size());
  for (const Rect& input : rects) {
    const float h = input.height();
    Rect r = input;
    std::optional<Rect> result;
    for (int moves = 0;; ++moves) {
      // Despite its name, this is the smallest y, the highest edge on screen, among the tags
      // touched. Infinity means none was touched.
      float lowest_top = std::numeric_limits<float>::infinity();
      for (const Rect& p : placed) {
        if (touches(r, p)) lowest_top = std::min(lowest_top, p.min.y);
      }
      if (std::isinf(lowest_top)) {
        placed.push_back(r);
        result = r;
        break;
      }
      // After three moves a tag that still touches another is given up.
      if (moves == 3) break;
      r = {{r.min.x, lowest_top - 2.0f - h}, {r.max.x, lowest_top - 2.0f}};
      if (input.min.y - r.min.y > 2.5f * h) break;
    }
    out.push_back(result);
  }
  return out;
}

// Lays out the visible tags, lets place_tags separate them, then paints those that got a place on
// screen. Tags with a smaller depth are placed first, so they keep their spot, and painted last,
// so they lie on top.
void names(Hud& hud, const HudView& view) {
  struct Tag {
    const NameTag* tag;
    Galley text;
    Vec2 anchor;
  };
  std::vector<const NameTag*> kept;
  for (const NameTag& t : view.tags) {
    if (t.alpha > 0.01f) kept.push_back(&t);
  }
  // strong_order also ranks NaN depths, which a plain < would not order consistently as sorting
  // requires. Stability keeps tags of equal depth in their given order between frames.
  std::stable_sort(kept.begin(), kept.end(), [](const NameTag* a, const NameTag* b) {
    return std::strong_order(a->depth, b->depth) < 0;
  });
  const float ppp = hud.pixels_per_point();
  std::vector<Tag> tags;
  std::vector<Rect> rects;
  for (const NameTag* t : kept) {
    Galley g = hud.galley(t->text, game_font(16.0f), t->colour);
    // Tag positions arrive in physical pixels, while layout and painting use points.
    const Vec2 anchor = t->pos / ppp;
    const Vec2 half{(g.width + 10.0f) / 2.0f, (g.height + 4.0f) / 2.0f};
    rects.push_back({anchor - half, anchor + half});
    tags.push_back({t, std::move(g), anchor});
  }
  const auto placed = place_tags(rects);
  bv_gui::Painter& p = hud.painter();
  // Testing before decrementing lets the unsigned index run down to 0 without wrapping.
  for (std::size_t i = tags.size(); i-- > 0;) {
    if (!placed[i] || !intersects(*placed[i], hud.screen())) continue;
    const Rect& r = *placed[i];
    const float a = tags[i].tag->alpha;
    const Color32 colour = tags[i].tag->colour;
    // A tag pushed more than 3 points up gets a line back to its original centre.
    if (tags[i].anchor.y - r.center().y > 3.0f) {
      p.line_segment({r.center().x, r.max.y}, tags[i].anchor, Stroke{1.0f, colour.scaled(std::clamp(0.55f * a, 0.0f, 1.0f))});
    }
    hud.plate(r, kPlateFill.scaled(std::clamp(0.85f * a, 0.0f, 1.0f)));
    p.rect_filled({{r.min.x + 4.0f, r.max.y - 2.0f}, {r.max.x - 4.0f, r.max.y}}, 0.0f,
                  colour.scaled(std::clamp(0.9f * a, 0.0f, 1.0f)));
    hud.put(tags[i].text, {r.min.x + 5.0f, r.min.y + 2.0f}, a);
  }
}

// ---- scoreboard -------------------------------------------------------------------------------

std::string fit_name(Hud& hud, std::string_view raw, const FontId& font, float max_width) {
  const std::string name(bv_base::utf8::trim(display_text(raw, kMaxLineChars)));
  const auto width = [&](std::string_view t) { return hud.galley(t, font, kMainText).width; };
  // A name of one character, or none, is returned even if too wide, because there is nothing to
  // shorten.
  if (bv_base::utf8::count(name) < 2 || width(name) <= max_width) return name;
  // The longest prefix, shorter than the name and of at least one character, that fits with
  // "..." after it (trailing white space trimmed before the dots).
  const auto shortened = [](std::string_view prefix) { return fmt::format("{}...", bv_base::utf8::trim(prefix)); };
  // Dropping the last character first makes sure a shortened name really lost something before the
  // dots are added.
  const std::string_view without_last =
      std::string_view(name).substr(0, bv_base::utf8::cut(name, bv_base::utf8::count(name) - 1).size());
  // The width measured includes the dots. keep is a length in bytes, not characters.
  std::size_t keep = bv_gui::uifont::fit_prefix(without_last, max_width,
                                                [&](std::string_view prefix) { return width(shortened(prefix)); });
  // If not even one character fits, one is kept anyway, so the result may exceed max_width.
  if (keep == 0) keep = bv_base::utf8::cut(name, 1).size();
  return shortened(std::string_view(name).substr(0, keep));
}

// Draws the scoreboard at the top left and returns its bottom edge, below which draw continues the
// left column. The panel is painted before the rows, so its height has to be worked out in advance
// from the row counts.
float player_list(Hud& hud, const PlayerList& list) {
  const Rect& s = hud.screen();
  const float left = s.min.x + 18.0f;
  const float top = s.min.y + 18.0f;
  const std::vector<Column> cols = columns(list);
  const float column_widths = std::accumulate(cols.begin(), cols.end(), 0.0f,
                                              [](float sum, const Column& c) { return sum + c.width; });
  const float teams = list.teams.empty() ? 0.0f : kRowHeight * static_cast<float>(list.teams.size()) + 8.0f;
  // Two teams and five players give 28 + (42 + 8) + 105 + 8 = 191. An empty player list still
  // reserves one row.
  const float height =
      28.0f + teams + kRowHeight * static_cast<float>(std::max<std::size_t>(list.players.size(), 1)) + 8.0f;
  const Rect panel{{left, top}, {left + 180.0f + 10.0f + column_widths, top + height}};
  hud.panel(panel, kScoreboardAccent);

  hud.text("Player", display_font(11.0f), kLabelText, left + 30.0f, top + 17.0f, false);
  float x = left + 180.0f;
  for (const Column& c : cols) {
    hud.text(c.title, display_font(11.0f), kLabelText, x + c.width / 2.0f, top + 17.0f, true);
    x += c.width;
  }
  float y = top + 28.0f;
  for (const ListRow& r : list.teams) {
    row(hud, list, cols, panel, r, true, y);
    y += kRowHeight;
  }
  if (!list.teams.empty()) {
    hud.painter().rect_filled({{left + 10.0f, y + 3.0f}, {panel.max.x - 10.0f, y + 4.0f}}, 0.0f, kPanelOutline);
    // These 8 points are the ones added to teams above; change both together.
    y += 8.0f;
  }
  for (const ListRow& r : list.players) {
    row(hud, list, cols, panel, r, false, y);
    y += kRowHeight;
  }
  return panel.max.y;
}

// ---- prints and chat --------------------------------------------------------------------------

void prints(Hud& hud, std::string_view text, float wrap_width, float x_min, float x_max, float y_centre, float size) {
  // The cut comes before the markup is removed, so tags count towards the limit.
  const std::string clean = strip_markup(bv_base::utf8::cut(text, kMaxPrintChars));
  const std::string_view trimmed = bv_base::utf8::trim(clean);
  // Text made only of markup or white space leaves no empty plate behind.
  if (trimmed.empty()) return;
  bv_gui::LayoutJob job;
  job.sections.push_back({std::string(trimmed), kMainText});
  job.font = heading_font(size);
  job.wrap_width = wrap_width;
  job.center_rows = true;
  const Galley g = hud.galley(job);
  const float cx = (x_min + x_max) / 2.0f;
  // Padding is 18 at each side and 7 above and below, which is why the text starts 7 under the top
  // edge.
  const Vec2 half{(g.width + 36.0f) / 2.0f, (g.height + 14.0f) / 2.0f};
  const Rect box{Vec2{cx, y_centre} - half, Vec2{cx, y_centre} + half};
  hud.plate(box, kPlateFill);
  hud.painter().rect_filled({{box.min.x + 4.0f, box.min.y}, {box.max.x - 4.0f, box.min.y + 2.0f}}, 0.0f,
                            Color32::from_rgba_premultiplied(161, 146, 58, 204));
  hud.put(g, {cx - g.width / 2.0f, box.min.y + 7.0f}, 1.0f);
}

// Splits a line into coloured sections, giving whole-word highlights their own colour and the rest
// base. With "Ann" and "Ann Lee" as highlights, "Ann Lee: hi" becomes "Ann Lee" and ": hi", while
// "Anna" stays plain because a word character follows.
bv_gui::LayoutJob line_job(std::string_view text, Color32 base, std::span<const Highlight> highlights,
                           const FontId& font) {
  bv_gui::LayoutJob job;
  job.font = font;
  std::string pending;
  char32_t before = 0;
  bool at_start = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const Highlight* best = nullptr;
    // A match may only begin at the start of the text or after a character that is not part of a
    // word.
    if (at_start || !is_word_char(before)) {
      for (const Highlight& h : highlights) {
        if (h.text.empty() || text.substr(pos).substr(0, h.text.size()) != h.text) continue;
        // The longest match wins; among equally long ones the later entry does.
        if (best && h.text.size() < best->text.size()) continue;
        if (const std::size_t end = pos + h.text.size(); end < text.size()) {
          std::size_t next = end;
          if (is_word_char(bv_base::utf8::next_char(text, next))) continue;
        }
        best = &h;
      }
    }
    if (best) {
      // Text gathered before the match goes out first to keep the sections in reading order.
      if (!pending.empty()) job.sections.push_back({std::move(pending), base});
      pending.clear();
      job.sections.push_back({best->text, best->colour});
      // The character before the next position is the match's last one.
      std::size_t p = pos;
      while (p < pos + best->text.size()) before = bv_base::utf8::next_char(text, p);
      pos += best->text.size();
    } else {
      const std::size_t start = pos;
      // next_char moves pos past the character, so the bytes from start to pos are that whole
      // character.
      before = bv_base::utf8::next_char(text, pos);
      pending.append(text.substr(start, pos - start));
    }
    at_start = false;
  }
  if (!pending.empty()) job.sections.push_back({std::move(pending), base});
  return job;
}

// Draws the chat lines clipped to an area above the input box, each at its own slot and opacity.
void chat_lines(Hud& hud, const HudView& view) {
  const Rect& s = hud.screen();
  const float left = s.min.x + 18.0f;
  const Rect area{{left, s.max.y - 272.0f}, {left + std::min(s.width() / 2.0f, 620.0f), s.max.y - 56.0f}};
  bv_gui::Painter& painter = hud.painter();
  // hud.plate and hud.put paint through this same painter, so the clip is set on it directly. It
  // must be restored at the end, or whatever is drawn afterwards would be clipped as well.
  const bv_gui::Painter saved = painter;
  painter = painter.with_clip_rect(area);
  for (const ChatLine& line : view.chat) {
    // Written as a negated test so that a NaN alpha is skipped too.
    if (!(line.alpha > 0.01f)) continue;
    const Color32 base = line.team ? kTeamChat : kMainText;
    // One line: a line feed that survives the markup removal is dropped too.
    const std::string text = display_text(strip_markup(line.text), kMaxLineChars);
    const Galley g = hud.galley(line_job(text, base, view.highlights, game_font(17.0f)));
    // Slots count upwards in steps of 24. The area is 216 high and fits nine: slot 1 is the
    // lowest, slot 9 starts at the top edge, and slot 0 lies just below the area and is clipped
    // away.
    const float top = (s.max.y - 56.0f) - 24.0f * line.slot;
    const float bottom = top + 22.0f;
    hud.plate({{left, top}, {left + g.width + 16.0f, bottom}}, kPlateFill.scaled(std::clamp(0.85f * line.alpha, 0.0f, 1.0f)));
    if (line.team) {
      painter.rect_filled({{left, top + 4.0f}, {left + 2.0f, bottom - 4.0f}}, 0.0f,
                          kTeamChat.scaled(std::clamp(line.alpha, 0.0f, 1.0f)));
    }
    hud.put(g, {left + 8.0f, (top + bottom) / 2.0f - g.height / 2.0f}, line.alpha);
  }
  painter = saved;
}

}  // namespace bv_menu::hud
