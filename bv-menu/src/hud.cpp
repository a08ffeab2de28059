/*
 * Draws one frame of the in-game HUD from a HudView. draw builds a short-lived Hud, which bundles
 * the painter, screen rectangle and pixel scale, and passes it to one function per element.
 * Elements stacked in a column return the y where the next one starts, so an absent element leaves
 * no gap. Text is laid out into a Galley first, because panels are sized from its measurements,
 * and then drawn with put. HudArt is passed in from outside and keeps decoded pictures and
 * textures from one frame to the next.
 */
#include "bv_menu/hud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bv_assets/image/resample.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/utf8.hpp"
#include "bv_menu/art.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::hud {

namespace {

using bv_gui::FontId;
using bv_gui::Galley;
using bv_gui::Stroke;
using screens::gfx::display_font;
using screens::gfx::game_font;
using screens::gfx::heading_font;

constexpr std::uint32_t kMaxPictureHeight = 4096;
constexpr std::size_t kMaxTextures = 64;

// Moves a coordinate in points to the nearest whole physical pixel. With ppp 1.5, 10.3 becomes
// 15.45 pixels, rounds to 15 and returns 10.0. ppp must not be zero.
float snap(float v, float ppp) { return std::round(v * ppp) / ppp; }

// The octagon of a rectangle with corners cut by c.
std::vector<Vec2> octagon(const Rect& r, float c) {
  // Corners run clockwise on screen from the top edge. c must not exceed half of either side or
  // the outline crosses itself; cut supplies such a value.
  return {{r.min.x + c, r.min.y}, {r.max.x - c, r.min.y}, {r.max.x, r.min.y + c}, {r.max.x, r.max.y - c},
          {r.max.x - c, r.max.y}, {r.min.x + c, r.max.y}, {r.min.x, r.max.y - c}, {r.min.x, r.min.y + c}};
}

// Limits the corner cut to half the shorter side: with most at 6, a panel 62 high and wider than
// that gets 6, while one only 8 high gets 4.
float cut(const Rect& r, float most) { return std::min(r.height() / 2.0f, std::min(r.width() / 2.0f, most)); }

// A copy of the laid-out text with every glyph in `colour`, or with its colour scaled by `f`.
Galley recoloured(const Galley& g, Color32 colour) {
  // Works on a copy because put draws the same galley twice, as shadow and as text.
  Galley out = g;
  for (auto& q : out.shape.glyphs) q.color = colour;
  return out;
}
Galley faded(const Galley& g, float f) {
  Galley out = g;
  for (auto& q : out.shape.glyphs) q.color = q.color.scaled(f);
  return out;
}

// Draws the blips first and the radar picture over them. view.blips must be set; draw checks that.
// Positions are computed for a 128 by 128 radar and scaled by 1.375 to the 176 points of the
// picture.
void radar(Hud& hud, const HudView& view, const Rect& r) {
  const float b = static_cast<float>(view.radar.blip_size) * 1.375f;
  // Small blips keep a visible minimum: size 4 gives b = 5.5, whose fifth is 1.1, so the dot
  // radius is 1.8.
  const float dot = std::max(0.2f * b, 1.8f);
  const float ring = 0.42f * b;
  bv_gui::Painter& p = hud.painter();
  for (const Blip& blip : *view.blips) {
    if (!blip.visible) continue;
    const auto at = bv_gui::hud::radar_point(view.radar, 128, 128, view.heading, blip.offset.x, blip.offset.y);
    const Vec2 pos = Vec2{at.x, at.y} * 1.375f + r.min;
    // A NaN or infinite offset drops the blip instead of reaching the painter.
    if (!bv_gui::is_finite(pos)) continue;
    if (blip.ring) {
      // The wider backing stroke goes first and shows as an edge on both sides of the coloured
      // ring.
      p.circle_stroke(pos, ring, Stroke{3.0f, kBlipBacking});
      p.circle_stroke(pos, ring, Stroke{1.5f, blip.colour});
    } else {
      p.circle_filled(pos, dot + 0.8f, kBlipBacking);
      p.circle_filled(pos, dot, blip.colour);
    }
  }
  hud.image("ui/hud/radar_base.png", r.min.x, r.min.y, 176.0f);
}

// The score panel at (left, y); returns where the next element starts.
float score(Hud& hud, std::string_view value, float left, float y) {
  const Galley label = hud.galley("Score", game_font(12.0f), kLabelText);
  const Galley text = hud.galley(value, display_font(28.0f), kMainText);
  hud.panel({{left, y}, {left + std::max(text.width, label.width) + 24.0f, y + 62.0f}}, kScoreAccent);
  hud.put(label, {left + 12.0f, y + 9.0f}, 1.0f);
  hud.put(text, {left + 12.0f, y + 26.0f}, 1.0f);
  // The panel is 62 high; the other 8 are the gap to the next element.
  return y + 70.0f;
}

void lives(Hud& hud, const Lives& lives, float left, float y) {
  const std::uint32_t n = std::min(lives.count, kMaxLifeIcons);
  // With no lives nothing is drawn, not even the text.
  if (n == 0) return;
  const std::string text = lives.text ? std::string(bv_base::utf8::trim(*lives.text)) : std::string();
  const Galley g = hud.galley(text, display_font(22.0f), kMainText);
  // Icons start 38 apart and are 34 high; the last needs no gap, so three take 110. The text adds
  // its own width plus 8, which matches its start at 12 + 38n below.
  float width = 38.0f * static_cast<float>(n) - 4.0f;
  if (lives.text) width += g.width + 8.0f;
  const Rect plate{{left, y}, {left + width + 16.0f, y + 46.0f}};
  hud.plate(plate, kPlateFill);
  for (std::uint32_t k = 0; k < n; ++k) {
    hud.image("ui/icons/lives.png", left + 8.0f + 38.0f * static_cast<float>(k), y + 6.0f, 34.0f);
  }
  if (lives.text) hud.put(g, {left + 12.0f + 38.0f * static_cast<float>(n), plate.center().y - g.height / 2.0f}, 1.0f);
}

// The clock panel centred on cx from y; returns where the next element starts.
float clock(Hud& hud, std::string_view text, float cx, float y) {
  const Galley g = hud.galley(text, display_font(34.0f), kMainText);
  const float w = g.width + 28.0f;
  const Rect panel{{cx - w / 2.0f, y}, {cx + w / 2.0f, y + g.height + 12.0f}};
  hud.panel(panel, kScoreAccent);
  hud.put(g, {panel.min.x + 14.0f, panel.min.y + 6.0f}, 1.0f);
  return panel.max.y + 8.0f;
}

float brains(Hud& hud, std::string_view text, float cx, float y) {
  const Galley g = hud.galley(text, display_font(24.0f), kMainText);
  const float w = (g.width + 47.090908f) + 20.0f;
  const Rect plate{{cx - w / 2.0f, y}, {cx + w / 2.0f, y + 40.0f}};
  hud.plate(plate, kPlateFill);
  const auto icon = hud.image("ui/icons/brainicon.png", plate.min.x + 10.0f, y + 5.0f, 30.0f);
  // Without the picture, the text starts as if a 30-wide icon stood at the plate's 10-point
  // margin.
  const float x = (icon ? icon->max.x : plate.min.x + 40.0f) + 8.0f;
  hud.put(g, {x, plate.center().y - g.height / 2.0f}, 1.0f);
  return y + 48.0f;
}

void vote(Hud& hud, const VotePrompt& vote, float cx, float y) {
  const Galley title = hud.galley(vote.title, heading_font(20.0f), kBrightText);
  const Galley text = hud.galley(vote.text, game_font(15.0f), kMainText);
  const float w = std::max(title.width, text.width) + 32.0f;
  // The 22 points are 8 above the title, 4 between title and text, and 10 below.
  hud.panel({{cx - w / 2.0f, y}, {cx + w / 2.0f, y + title.height + text.height + 22.0f}}, kGold);
  hud.put(title, {cx - title.width / 2.0f, y + 8.0f}, 1.0f);
  hud.put(text, {cx - text.width / 2.0f, y + 12.0f + title.height}, 1.0f);
}

// Draws the typing box at the bottom left: a team or all chip, then the line, then a blinking
// caret. Text too long for the box slides left so its end stays in view.
void chat_input(Hud& hud, std::string_view line, bool team, std::uint64_t time_ms) {
  const Rect& s = hud.screen();
  const float left = s.min.x + 18.0f;
  const Rect box{{left, s.max.y - 48.0f}, {left + std::min(0.45f * s.width(), 520.0f), s.max.y - 18.0f}};
  bv_gui::Painter& p = hud.painter();
  const auto outline = octagon(box, cut(box, 4.0f));
  p.convex_polygon(outline, kChatInputFill, {});
  p.convex_polygon(outline, bv_gui::kTransparent, Stroke{1.0f, kChatInputOutline});

  const float ppp = hud.pixels_per_point();
  const Galley label = hud.galley(team ? "Team" : "All", heading_font(13.0f), kChipText);
  const Rect chip{{box.min.x + 5.0f, box.min.y + 5.0f}, {box.min.x + 19.0f + label.width, box.min.y + 25.0f}};
  p.rect_filled(chip, 2.0f, team ? kTeamChip : kGold);
  p.galley({snap(chip.center().x - label.width / 2.0f, ppp), snap(chip.center().y - label.height / 2.0f, ppp)}, label);

  const Galley text = hud.galley(screens::gfx::display_text(line, kMaxPrintChars), game_font(17.0f), kMainText);
  const float from = chip.max.x + 8.0f, to = box.max.x - 6.0f;
  // Shifts by the overflow plus 6 points kept for the caret. With 200 points of room, a 250-wide
  // text starts 56 left of from and ends 6 before to; a 150-wide one does not move.
  const float x = from - std::max(0.0f, text.width - (to - from) + 6.0f);
  // Without this clip, the shifted start of a long line would be drawn over the chip.
  bv_gui::Painter clipped = p.with_clip_rect({{from, box.min.y}, {to, box.max.y}});
  clipped.galley({snap(x, ppp), snap(box.center().y - text.height / 2.0f, ppp)}, text);
  // The caret is shown for half a second and hidden for the next: at 1200 ms the quotient is 2, so
  // it shows.
  if ((time_ms / 500) % 2 == 0) {
    const float x0 = snap(x + text.width + 1.0f, ppp);
    clipped.rect_filled({{x0, box.min.y + 7.0f}, {x0 + 2.0f, box.min.y + 23.0f}}, 0.0f, kGold);
  }
}

// The health bar's colour: green while more than half is left, gold down to a quarter, then red.
Color32 health_colour(float health) {
  if (health > 0.5f) return Color32::from_rgb(92, 200, 70);
  if (health > 0.25f) return kGold;
  return Color32::from_rgb(245, 128, 110);
}

}  // namespace

// Draws the health and weapon panel with its bottom right at corner, growing leftwards with its
// content, and returns the panel's rectangle.
Rect tank_status(Hud& hud, const TankStatus& status, Vec2 corner) {
  // The finite test is needed because clamp would pass a NaN on; NaN and infinities count as 0.
  const float health = std::isfinite(status.health) ? std::clamp(status.health, 0.0f, 1.0f) : 0.0f;
  const Galley health_label = hud.galley("Health", game_font(12.0f), kLabelText);
  // Rounds up so that a sliver such as 0.004 reads 1%, not 0%. The 0.001 absorbs float error:
  // 29.0005 still gives 29%.
  const Galley percent =
      hud.galley(fmt::format("{}%", static_cast<int>(std::ceil(health * 100.0f - 0.001f))), display_font(20.0f), kMainText);
  const Galley weapon = hud.galley(status.weapon, game_font(12.0f), kLabelText);
  const Galley rounds = hud.galley(std::to_string(std::max(status.ammo, 0)), display_font(24.0f), kMainText);
  constexpr float kBar = 120.0f;
  // Measures "100%" too, so the panel does not change width as the number loses digits.
  const float health_width = kBar + 8.0f + std::max(percent.width, hud.galley("100%", display_font(20.0f), kMainText).width);
  const float weapon_width = std::max({weapon.width, rounds.width, 40.0f});
  const float width = 12.0f + health_width + 22.0f + weapon_width + 12.0f;
  const Rect panel{{corner.x - width, corner.y - 60.0f}, corner};
  hud.panel(panel, kScoreAccent);
  const float x = panel.min.x + 12.0f;
  hud.put(health_label, {x, panel.min.y + 9.0f}, 1.0f);
  const Rect bar{{x, panel.min.y + 32.0f}, {x + kBar, panel.min.y + 46.0f}};
  bv_gui::Painter& p = hud.painter();
  p.rect_filled(bar, 2.0f, kBlipBacking);
  if (health > 0.0f) p.rect_filled({bar.min, {bar.min.x + kBar * health, bar.max.y}}, 2.0f, health_colour(health));
  hud.put(percent, {bar.max.x + 8.0f, bar.center().y - percent.height / 2.0f}, 1.0f);
  const float wx = x + health_width + 22.0f;
  // The divider stands in the middle of the 22-point gap between the two halves.
  p.line_segment({wx - 11.0f, panel.min.y + 10.0f}, {wx - 11.0f, panel.max.y - 8.0f}, Stroke{1.0f, kPanelOutline});
  hud.put(weapon, {wx, panel.min.y + 9.0f}, 1.0f);
  hud.put(rounds, {wx, panel.min.y + 24.0f}, 1.0f);
  return panel;
}

// ---- HudArt -----------------------------------------------------------------------------------

HudArt::HudArt(std::filesystem::path root) : root_(std::move(root)) {}

// Two caches work together: images_ holds each decoded file by path, textures_ holds one upload
// per path and pixel height. Failures are cached in both, so a missing picture is not loaded from
// disk again on each frame.
std::optional<GuiTexture> HudArt::texture(GuiPort& gui, const std::string& path, std::uint32_t px) {
  // Clamping before the key is built lets all out-of-range heights share one entry.
  px = std::clamp<std::uint32_t>(px, 1, kMaxPictureHeight);
  const auto key = std::make_pair(path, px);
  if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
  auto found = images_.find(path);
  if (found == images_.end()) {
    auto loaded = art::load_rgba(root_, path);
    std::shared_ptr<const bv_assets::image::Image> image;
    if (loaded) image = std::make_shared<const bv_assets::image::Image>(std::move(*loaded));
    // A failed load stores a null pointer, which marks the path as already tried.
    found = images_.emplace(path, std::move(image)).first;
  }
  std::optional<GuiTexture> texture;
  if (const auto& image = found->second) {
    const std::uint32_t height = std::max<std::uint32_t>(image->height, 1);
    const std::string name = fmt::format("bv-hud:{}:{}", path, px);
    // Pictures are only scaled down here. A 200 by 100 picture asked for at 34 is resized to 68 by
    // 34; at 100 or more it is uploaded at its own size and stretched when painted.
    if (px < height) {
      const double w = std::round(static_cast<double>(px) * std::max<std::uint32_t>(image->width, 1) / height);
      const auto width = std::max<std::uint32_t>(bv_base::convert::sat_cast<std::uint32_t>(w), 1);
      texture = gui.load_texture(name, bv_assets::image::resize(*image, width, px, bv_assets::image::Filter::Lanczos3),
                                 TextureOptions{});
    } else {
      texture = gui.load_texture(name, *image, TextureOptions{});
    }
  }
  // Clears before inserting, so the new entry survives and the map holds at most kMaxTextures + 1.
  // images_ stays, so rebuilding a texture needs no file access.
  if (textures_.size() > kMaxTextures) textures_.clear();
  textures_.emplace(key, texture);
  return texture;
}

// ---- Hud --------------------------------------------------------------------------------------

Hud::Hud(bv_gui::Context& ctx, HudArt& art)
    : ctx_(ctx),
      art_(art),
      painter_(ctx.layer_painter({bv_gui::Order::background, bv_gui::Id::of("bv-hud")})),
      screen_(ctx.screen_rect()),
      ppp_(ctx.pixels_per_point()) {}

// Passes the text through display_text with the kMaxLineChars limit before layout. The LayoutJob
// overload below does not, so its callers prepare their text themselves.
Galley Hud::galley(std::string_view text, const FontId& font, Color32 colour) {
  return ctx_.layout_text(screens::gfx::display_text(text, kMaxLineChars), font, colour);
}

Galley Hud::galley(const bv_gui::LayoutJob& job) { return ctx_.layout_job(job); }

// Draws the text over a shadow one point down and right. Snapping the position to whole pixels
// keeps both copies aligned to the pixel grid.
void Hud::put(const Galley& g, Vec2 pos, float opacity) {
  if (!g.has_glyphs()) return;
  pos = {snap(pos.x, ppp_), snap(pos.y, ppp_)};
  opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;  // NaN gives 0
  // At most 190, so the value fits the byte.
  const auto shadow_alpha = static_cast<std::uint8_t>(std::lround(190.0f * opacity));
  painter_.galley(pos + Vec2{1.0f, 1.0f}, recoloured(g, Color32::from_black_alpha(shadow_alpha)));
  painter_.galley(pos, opacity >= 0.999f ? g : faded(g, opacity));
}

// x is the left edge or, if centred, the middle; y is the vertical middle. The returned rectangle
// is the position before put snaps it.
Rect Hud::text(std::string_view t, const FontId& font, Color32 colour, float x, float y, bool centred) {
  const Galley g = galley(t, font, colour);
  const Vec2 pos{centred ? x - g.width / 2.0f : x, y - g.height / 2.0f};
  put(g, pos, 1.0f);
  return Rect::from_min_size(pos, {g.width, g.height});
}

// Takes its height in points but asks HudArt for the matching physical height, so the picture is
// sharp at any scale. Width follows the texture's proportions. An empty result means nothing was
// drawn, and some callers then use a fallback.
std::optional<Rect> Hud::image(const std::string& path, float x, float y, float height) {
  ContextPort port(ctx_);
  const auto px = bv_base::convert::sat_cast<std::uint32_t>(std::round(height * ppp_));
  const auto texture = art_.texture(port, path, px);
  if (!texture) return std::nullopt;
  const float width = static_cast<float>(texture->size[0]) * height /
                      static_cast<float>(std::max<std::uint32_t>(texture->size[1], 1));
  const Rect r = Rect::from_min_size({snap(x, ppp_), snap(y, ppp_)}, {width, height});
  painter_.image(texture_id(*texture), r, {{0.0f, 0.0f}, {1.0f, 1.0f}}, bv_gui::kWhite);
  return r;
}

void Hud::panel(const Rect& r, Color32 accent) {
  const auto outline = octagon(r, cut(r, 6.0f));
  painter_.convex_polygon(outline, kPanelFill, {});
  painter_.convex_polygon(outline, bv_gui::kTransparent, Stroke{1.0f, kPanelOutline});
  // The accent strip is inset by the 6 points of the corner cut, so it stays on the straight part
  // of the top edge.
  painter_.rect_filled({{r.min.x + 6.0f, r.min.y}, {r.max.x - 6.0f, r.min.y + 2.0f}}, 0.0f, accent);
}

void Hud::plate(const Rect& r, Color32 fill) { painter_.convex_polygon(octagon(r, cut(r, 4.0f)), fill, {}); }

// ---- the frame --------------------------------------------------------------------------------

void draw(bv_gui::Context& ctx, const HudView& view, HudArt& art) {
  Hud hud(ctx, art);
  const Rect s = hud.screen();
  const float left = s.min.x + 18.0f;
  const float cx = s.center().x;

  // Name tags come first so that every later element covers them.
  names(hud, view);

  // A square of 194 - 18 = 176 points, the size radar scales to.
  const Rect radar_rect{s.max - Vec2{194.0f, 194.0f}, s.max - Vec2{18.0f, 18.0f}};
  if (view.lagging) hud.image("ui/hud/lagicon.png", radar_rect.min.x + 136.0f, radar_rect.min.y - 44.0f, 40.0f);
  if (view.blips) radar(hud, view, radar_rect);
  if (view.tank) tank_status(hud, *view.tank, {radar_rect.min.x - 12.0f, radar_rect.max.y});

  // y runs down the left column: scoreboard, score, lives. It is reset below for the centre
  // column.
  float y = s.min.y + 18.0f;
  if (view.scoreboard) y = player_list(hud, *view.scoreboard) + 10.0f;
  if (view.score) y = score(hud, *view.score, left, y);
  if (view.lives) lives(hud, *view.lives, left, y);

  y = s.min.y + 18.0f;
  if (view.clock) y = clock(hud, *view.clock, cx, y);
  if (view.brains) y = brains(hud, *view.brains, cx, y);
  if (view.vote) vote(hud, *view.vote, cx, y);

  const float wrap = std::min(0.7f * s.width(), 820.0f);
  if (view.center_print) prints(hud, *view.center_print, wrap, s.min.x, s.max.x, s.min.y + 0.36f * s.height(), 26.0f);
  if (view.bottom_print) prints(hud, *view.bottom_print, wrap, s.min.x, s.max.x, s.min.y + 0.74f * s.height(), 21.0f);

  chat_lines(hud, view);
  if (view.chat_input) chat_input(hud, *view.chat_input, view.team_chat, view.time_ms);
}

// Removes tags, then control characters, but keeps line feeds. A line feed is itself a control
// character, so the text is cleaned line by line and the feeds are put back.
std::string strip_markup(std::string_view text) {
  const std::string tagless = strip_tags(text);
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t lf = tagless.find('\n', start);
    // On the last line lf is npos; the length is then huge and substr stops at the end of the
    // text.
    out += bv_base::utf8::without_controls(std::string_view(tagless).substr(start, lf - start));
    if (lf == std::string::npos) return out;
    out += '\n';
    start = lf + 1;
  }
}

}  // namespace bv_menu::hud
