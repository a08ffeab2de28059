/*
 * Draws the text, tables, dialogs and fields that menu screens are built from, and reads the
 * pointer for them. Text takes one path: display_text cuts and cleans the string, layout shapes
 * it, and text_in aligns it, snaps it to the pixel grid and paints it. Fitting and wrapping
 * measure through the same layout, so measured and painted widths agree. Hit tests go through
 * sense, which applies the inert state and the painter's clip. The hovered widget and the queued
 * sounds collect in the Gfx object, while scroll offsets live in the context's memory.
 */
#include "bv_menu/screens/gfx.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/convert.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gui/uifont.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/logo.hpp"
#include "bv_menu/theme.hpp"

namespace bv_menu::screens::gfx {

namespace {

using bv_gui::Id;
using bv_gui::Sense;
using bv_gui::Stroke;

constexpr std::string_view kEllipsis = "...";

// Rounds a position in points to the nearest physical pixel: 10.3 at a scale of 2 is 20.6 pixels,
// which becomes 21 and so 10.5 points.
float snap(float v, float ppp) { return std::round(v * ppp) / ppp; }

// The byte length of `text` without its trailing white space.
std::size_t end_without_white_space(std::string_view text) {
  // next_char moves `pos` past the character it reads, so `end` falls on a character boundary even
  // in multi-byte text. "a b  " gives 3, and text of white space alone gives 0.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!bv_base::utf8::is_white_space(bv_base::utf8::next_char(text, pos))) end = pos;
  }
  return end;
}

}  // namespace

// As in the two helpers below, the size is converted for the face that goes with the family, so
// callers pass the nominal size and must not convert it first.
FontId game_font(float size) {
  return {theme::kGame, theme::gui_font_size(size, bv_gui::uifont::ui_font().medium)};
}

FontId display_font(float size) {
  return {theme::kDisplay, theme::gui_font_size(size, bv_gui::uifont::heading_face())};
}

FontId heading_font(float size) {
  return {theme::kHeading, theme::gui_font_size(size, bv_gui::uifont::ui_font().bold)};
}

// Cuts before it removes the control characters, so these count towards max_chars and the result
// can be shorter than the limit.
std::string display_text(std::string_view text, std::size_t max_chars) {
  return bv_base::utf8::without_controls(bv_base::utf8::cut(text, max_chars));
}

Gfx::Gfx(bv_gui::Ui& region, Rect area_rect, Rect screen_rect, bool is_inert)
    : painter(region.painter()), ui(region), area(area_rect), screen(screen_rect), inert(is_inert) {}

// ---- interaction ------------------------------------------------------------------------------

Response Gfx::sense(const Rect& rect, Id id, bool clickable) {
  // Hit areas follow the painter's clip, so rows scrolled out of a clipped area take no clicks.
  return ui.ctx().interact(rect, id, inert || !clickable ? Sense::hover() : Sense::click_and_drag(), ui.layer(),
                           painter.clip_rect());
}

// Each tracked hover overwrites `hovered`, so the last one drawn wins where widgets overlap. The
// sound is queued when the pointer goes down, not when the click completes.
void Gfx::track(const Response& r) {
  if (inert || !r.hovered) return;
  hovered = r.id.value();
  if (ui.input().pointer_pressed()) sounds.push_back(backend::UiSound::AudioButtonDown);
}

// Asks for a pointer move in this frame, so a pointer resting on a row does not take the selection
// back from the keyboard.
bool Gfx::hover_selects(const Response& r) const noexcept {
  if (!r.hovered || inert) return false;
  const auto& events = ui.input().events;
  return std::any_of(events.begin(), events.end(),
                     [](const bv_gui::Event& e) { return std::holds_alternative<bv_gui::event::PointerMoved>(e); });
}

Response Gfx::interact(const Rect& rect, const WidgetId& id) { return sense(rect, id.gui_id(), true); }

// `tracked` decides just about the hover record and the sound; the response is the same either
// way.
Response Gfx::interact_button(const Rect& rect, const WidgetId& id, bool tracked) {
  const Response r = sense(rect, id.gui_id(), true);
  if (tracked) track(r);
  return r;
}

// ---- text -------------------------------------------------------------------------------------

bv_gui::Galley Gfx::layout(std::string_view text, const FontId& font, Color32 colour) {
  return ui.ctx().layout_text(display_text(text), font, colour);
}

// Aligns against a line box of height `h`, not against the glyphs' own bounds, and returns that
// box unsnapped. Text 80 points wide, centred at x = 100, starts at 60.
Rect Gfx::text_in(std::string_view text, const FontId& font, Color32 colour, Vec2 anchor, float h, Align align) {
  const bv_gui::Galley g = layout(text, font, colour);
  float x = anchor.x, y = anchor.y;
  if (align.h == HAlign::Center) x -= g.width / 2.0f;
  if (align.h == HAlign::Right) x -= g.width;
  if (align.v == VAlign::Middle) y -= h / 2.0f;
  if (align.v == VAlign::Bottom) y -= h;
  const Rect box{{x, y}, {x + g.width, y + h}};
  // The box is returned even when there is nothing to paint, so callers can go on placing things
  // next to it.
  if (text.empty() || !g.has_glyphs()) return box;
  const float ppp = pixels_per_point();
  // The baseline sits at 0.8 of the line box: y = 100 and h = 20 put it at 116. Snapping the
  // baseline and then subtracting the galley's own lets fonts with different ascents share a line.
  const float baseline = snap(y + 0.8f * h, ppp);
  painter.galley({snap(x, ppp), baseline - g.baseline}, g);
  return box;
}

Rect Gfx::text(std::string_view t, float x, float y, float size, Color32 colour, Align align) {
  return text_in(t, game_font(size), colour, {x, y}, size, align);
}

float Gfx::text_width(std::string_view t, float size) { return layout(t, game_font(size), kTextColour).width; }

Rect Gfx::label(std::string_view t, float x, float y, float size, Color32 colour, Align align) {
  return text_in(t, display_font(size), colour, {x, y}, size, align);
}

float Gfx::label_width(std::string_view t, float size) {
  return layout(t, display_font(size), kTextColour).width;
}

void Gfx::text_fit(std::string_view raw, float x, float y, float size, float max_width, Color32 colour) {
  const std::string t = display_text(raw);
  std::string shown = t;
  if (text_width(t, size) > max_width) {
    // The callback measures the prefix together with the dots, so room for them is already counted
    // when the prefix is chosen.
    const std::size_t keep = bv_gui::uifont::fit_prefix(t, max_width, [&](std::string_view prefix) {
      return text_width(std::string(prefix) + std::string(kEllipsis), size);
    });
    shown = t.substr(0, keep) + std::string(kEllipsis);
  }
  text_in(shown, game_font(size), colour, {x, y}, size, kLeftMiddle);
}

// Returns the shortened text for the caller to draw. Unlike text_fit it drops white space before
// the dots, so a cut after "Red " gives "Red..." and not "Red ...".
std::string Gfx::name_plate(std::string_view raw, float size, float max_width) {
  const std::string t = display_text(raw);
  if (text_width(t, size) <= max_width) return t;
  // Used both for measuring and for the result, so the string returned is the one that was
  // measured.
  const auto candidate = [](std::string_view prefix) {
    return std::string(prefix.substr(0, end_without_white_space(prefix))) + std::string(kEllipsis);
  };
  const std::size_t keep = bv_gui::uifont::fit_prefix(
      t, max_width, [&](std::string_view prefix) { return text_width(candidate(prefix), size); });
  return candidate(std::string_view(t).substr(0, keep));
}

void Gfx::caption(std::string_view t, float x, float y) {
  text_in(t, display_font(22.0f), kLabelColour, {x, y}, 22.0f, kLeftTop);
}

// Wraps at spaces, breaks at line feeds and returns the height of the whole text, including lines
// that did not fit the rect and were not painted. A line takes size + 3 points, so even empty text
// at size 20 returns 23.
float Gfx::paragraph(const Rect& rect, std::string_view raw, Color32 colour, float size) {
  const float step = size + 3.0f;
  const float limit = rect.width();
  float y = rect.min.y;
  const auto draw = [&](const std::string& line) {
    if (y + step <= rect.max.y) text_in(line, game_font(size), colour, {rect.min.x, y}, size, kLeftTop);
    // Moves on whether or not the line was painted; paragraph_height depends on this.
    y += step;
  };
  const std::string_view text = bv_base::utf8::cut(raw, kMaxParagraphChars);
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    // Split at line feeds first and cleaned after, because removing control characters first would
    // take the line feeds out as well.
    const std::string segment = display_text(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start),
                                             kMaxParagraphChars);
    std::string line;
    std::size_t word_start = 0;
    while (true) {
      const std::size_t space = segment.find(' ', word_start);
      const std::string word = segment.substr(word_start, space == std::string::npos ? std::string::npos : space - word_start);
      std::string candidate = line.empty() ? word : line + " " + word;
      // A word is put on an empty line without a width test, so a word wider than the rect gets a
      // line to itself and is not broken.
      if (!line.empty() && text_width(candidate, size) > limit) {
        draw(line);
        line = word;
      } else {
        line = std::move(candidate);
      }
      if (space == std::string::npos) break;
      word_start = space + 1;
    }
    // Draws what is left of the segment. An empty segment still takes a line, which keeps blank
    // lines in the text.
    draw(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return y - rect.min.y;
}

float Gfx::paragraph_height(float width, std::string_view text, float size) {
  // With a rect of zero height no line passes the bottom test in paragraph(), so the text is
  // measured without being painted.
  return paragraph({{0.0f, 0.0f}, {width, 0.0f}}, text, kTextColour, size);
}

// Returns how far, in points, the caller must shift its content up. The offset is stored under
// `id`, so two areas with the same id would scroll together.
float Gfx::scroll_offset(std::string_view id, const Rect& visible, float content_height) {
  const Id key = Id::of("bv-menu-scroll-px", id);
  bv_gui::Memory& memory = ui.ctx().memory();
  float offset = memory.get_temp<float>(key).value_or(0.0f);
  const bv_gui::InputState& in = ui.input();
  if (!inert && in.pointer.latest_pos && visible.contains(*in.pointer.latest_pos)) {
    offset -= in.scroll_delta.y;
  }
  const float max = std::max(content_height - visible.height(), 0.0f);
  // Clamped on each call, so content that has become shorter pulls the offset back: 900 points in
  // a 400-point area allow at most 500.
  offset = std::clamp(offset, 0.0f, max);
  // std::clamp lets a NaN through, since its comparisons are false, and the NaN would otherwise be
  // stored and come back next frame.
  if (!std::isfinite(offset)) offset = 0.0f;
  memory.insert_temp(key, offset);
  if (max > 0.0f) {
    const float track = visible.height() - 4.0f;
    // The thumb's share of the track is the visible share of the content. For 400 visible points
    // of 1000 the track is 396 and the thumb 158.4; at half the range its top is 2 + 237.6 / 2 =
    // 120.8 points down.
    const float thumb = std::max(visible.height() * track / content_height, 16.0f);
    const float top = visible.min.y + 2.0f + (track - thumb) * offset / max;
    painter.rect_filled({{visible.max.x - 4.0f, top}, {visible.max.x, top + thumb}}, 2.0f,
                        Color32::from_rgb(76, 82, 71));
  }
  return offset;
}

// Column positions count from the left edge of `r`. Returns the area left under the 40-point band,
// where the caller puts its rows.
Rect Gfx::header(const Rect& r, std::span<const HeaderColumn> columns) {
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x;
  const Vec2 band[] = {{x0, y0}, {x1, y0}, {x1, y0 + 40.0f}, {x0, y0 + 40.0f}};
  fill_steel(band, Color32::from_rgb(66, 71, 63), Color32::from_rgb(51, 55, 48), false, y0, y0 + 40.0f);
  painter.line_segment({x0, y0 + 40.0f}, {x1, y0 + 40.0f}, Stroke{1.0f, Color32::from_black_alpha(140)});
  for (const HeaderColumn& c : columns) {
    text_in(c.title, display_font(20.0f), kLabelColour, {x0 + c.x, y0 + 20.0f}, 20.0f, kLeftMiddle);
  }
  return {{x0, y0 + 40.0f}, {x1, r.max.y}};
}

// Dims the whole screen but centres the panel in the area. A dialog of 500 by 300 returns a
// content rect of 444 by 144; the second value is a y inside the 80 points left free under it.
DialogLayout Gfx::dialog(std::string_view title, float width, float height) {
  painter.rect_filled(screen, 0.0f, Color32::from_black_alpha(160));
  const Vec2 c = area.center();
  const Rect p{{c.x - width / 2.0f, c.y - height / 2.0f}, {c.x + width / 2.0f, c.y + height / 2.0f}};
  steel_panel(p, 0.0f);
  text_in(title, display_font(30.0f), kTextColour, {p.min.x + 28.0f, p.min.y + 24.0f}, 30.0f, kLeftTop);
  return {{{p.min.x + 28.0f, p.min.y + 76.0f}, {p.max.x - 28.0f, p.max.y - 80.0f}}, p.max.y - 46.0f};
}

void Gfx::text_field(const Rect& r, std::string_view raw, bool masked) {
  inset(r, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), kAccent, 4.0f);
  // A masked field never lays its text out: only its length shows.
  const std::string shown = masked ? std::string(bv_base::utf8::count(display_text(raw)), '*') : display_text(raw);
  const Rect box = text_in(shown, game_font(30.0f), kTextColour, {r.min.x + 12.0f, (r.min.y + r.max.y) / 2.0f},
                           30.0f, kLeftMiddle);
  const double t = ui.input().time;
  // At 3.2 s, 6.4 is cut to 6, which is even, and the caret shows; at 3.7 s, 7.4 gives 7 and it is
  // hidden.
  if (std::fmod(std::trunc(2.0 * t), 2.0) == 0.0) {  // on for half a second, off for the next
    const float cx = shown.empty() ? r.min.x + 13.0f : box.max.x + 3.0f;
    painter.line_segment({cx, r.min.y + 9.0f}, {cx, r.max.y - 9.0f}, Stroke{2.0f, kAccent});
  }
  // Without this request the caret would stop blinking while no input arrives. A quarter of a
  // second is half of one blink phase.
  ui.ctx().request_repaint_after(0.25);
}

Rect Gfx::top_logo(std::string_view name, std::optional<std::string_view> second, float plate_width) {
  const float ppp = pixels_per_point();
  ContextPort port(ui.ctx());
  const GuiTexture logo =
      logo::texture(port, bv_base::convert::sat_cast<std::uint32_t>(std::round(68.0f * ppp)));
  const Vec2 g0{snap(area.min.x + 40.0f, ppp), snap(area.min.y + 6.0f, ppp)};
  // The texture's pixel size divided by the scale gives its size in points, so one texel covers
  // one pixel; the snapped corner keeps it on the grid.
  const Rect g{g0, {g0.x + static_cast<float>(logo.size[0]) / ppp, g0.y + static_cast<float>(logo.size[1]) / ppp}};
  painter.image(texture_id(logo), g, {{0, 0}, {1, 1}}, bv_gui::kWhite);

  const float limit = plate_width > 0.0f ? plate_width : std::max(g.width() - 4.0f, 240.0f);
  std::optional<std::string> s2;
  float w2 = 0.0f;
  if (second && !second->empty()) {
    // The second text gets at most 55 percent of the room inside the margins: with a limit of 240
    // that is 0.55 * 196 = 107.8 points.
    s2 = name_plate(*second, 21.0f, 0.55f * (limit - 44.0f));
    // The 25 points are the gaps around the divider drawn below, 12 before it and 13 after it.
    w2 = text_width(*s2, 21.0f) + 25.0f;
  }
  // The name gets what the second text leaves, but is given at least 24 points.
  const std::string n = name_plate(name, 21.0f, std::max(limit - 44.0f - w2, 24.0f));
  const float nw = text_width(n, 21.0f);
  // The plate shrinks to its text and is held to the limit; the 44 points are a margin of 22 on
  // either side.
  const Rect q{{g.min.x + 2.0f, area.min.y + 84.0f},
               {g.min.x + 2.0f + std::min(nw + w2 + 44.0f, limit), area.min.y + 116.0f}};
  const Rect f = plate(q, Plate::Steel, false, false, 6.0f, false);
  const float cy = (f.min.y + f.max.y) / 2.0f;
  for (const float x : {f.min.x + 10.0f, f.max.x - 10.0f}) rivet({x, cy}, 2.8f, Color32::from_rgb(45, 50, 43));
  text_in(n, game_font(21.0f), kTextColour, {q.min.x + 22.0f, cy}, 21.0f, kLeftMiddle);
  if (s2) {
    const float xs = q.min.x + 22.0f + nw + 12.0f;
    painter.line_segment({xs, q.min.y + 5.0f}, {xs, q.max.y - 5.0f}, Stroke{1.0f, Color32::from_rgb(76, 82, 71)});
    text_in(*s2, game_font(21.0f), kLabelColour, {xs + 13.0f, cy}, 21.0f, kLeftMiddle);
  }
  return g;
}

std::uint64_t Gfx::steel_texture() {
  ContextPort port(ui.ctx());
  return steel::steel_texture(port);
}

}  // namespace bv_menu::screens::gfx
