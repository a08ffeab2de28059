// The kit's larger widgets: sliders, tables, the column planner, sub-tabs and the choice
// widgets.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "bv_menu/screens/gfx.hpp"
#include "kit.hpp"

namespace bv_menu::screens::gfx {

using namespace kit;

namespace {

using bv_gui::Stroke;

constexpr Color32 kWellTop = Color32::from_rgb(17, 19, 17);
constexpr Color32 kWellBottom = Color32::from_rgb(23, 25, 22);
constexpr Color32 kNeutralEdge = Color32::from_rgb(94, 99, 89);
constexpr Color32 kThumb = Color32::from_rgb(76, 82, 71);

// What a table keeps between frames.
struct TableMemory {
  std::size_t first = 0;
  std::optional<std::size_t> selected;  // as passed on the frame it was stored
};

// table_sized stores under this key and table_offset reads under it, so both must build it here.
bv_gui::Id table_key(std::string_view id) { return bv_gui::Id::of("bv-menu-scroll", id); }

// The first visible row of a table of k visible rows, from what it remembers and the selection.
std::size_t first_row(const std::optional<TableMemory>& memory, std::optional<std::size_t> sel, std::size_t k) {
  // On the first frame the table opens with the selection in view: with 10 visible rows and row 14
  // selected it starts at row 5 and shows 5 to 14.
  if (!memory) return sel && *sel >= k ? *sel - k + 1 : 0;
  const std::size_t f0 = memory->first;
  if (!sel || sel == memory->selected) return f0;  // the user's own scrolling stays
  // A changed selection scrolls the table just far enough to show it. With rows 5 to 14 in view,
  // selecting row 15 moves the first row to 6, and selecting row 3 moves it to 3.
  if (*sel < f0) return *sel;
  if (*sel >= f0 + k) return *sel - k + 1;
  return f0;
}

// Without a line break, find returns npos and the whole text is kept.
std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace

// ---- slider -----------------------------------------------------------------------------------

void Gfx::slider_pct(std::string_view id, const Rect& r, float& value, float low, float high) {
  // The value is a fraction from 0 to 1; low and high affect only the percentage shown beside the
  // track.
  const float cy = (r.min.y + r.max.y) / 2.0f;
  const Rect track{{r.min.x, cy - 4.0f}, {r.max.x, cy + 4.0f}};
  // The whole rectangle takes the pointer, not just the 8 pixel track, which makes the slider
  // easier to grab.
  const Response resp = interact(r, WidgetId(id));
  if (resp.interact_pointer_pos && (resp.clicked || resp.is_pointer_button_down_on || resp.dragged)) {
    // The value follows the pointer's absolute position, so a press anywhere on the track jumps
    // there. A track of zero width yields a value that is not finite, and the old one is kept.
    const float v = (resp.interact_pointer_pos->x - track.min.x) / track.width();
    if (std::isfinite(v)) value = std::clamp(v, 0.0f, 1.0f);
  }
  // A value from the caller that is out of range or not finite is corrected for drawing only and
  // is not written back.
  const float f = std::isfinite(value) ? std::min(std::max(value, 0.0f), 1.0f) : 0.0f;
  inset(track, kWellTop, kWellBottom, kNeutralEdge, 2.0f);
  const float fw = (track.width() - 2.0f) * f;
  if (fw > 0.5f) {
    const Vec2 fill[] = {{track.min.x + 1.0f, cy - 3.0f}, {track.min.x + 1.0f + fw, cy - 3.0f},
                         {track.min.x + 1.0f + fw, cy + 3.0f}, {track.min.x + 1.0f, cy + 3.0f}};
    fill_steel(fill, Color32::from_rgb(181, 164, 65), Color32::from_rgb(82, 89, 43), false, cy - 3.0f, cy + 3.0f);
  }
  const float kx = track.min.x + track.width() * f;
  plate({{kx - 8.0f, cy - 14.0f}, {kx + 8.0f, cy + 14.0f}},
        resp.hovered || resp.dragged ? Plate::Gold : Plate::Steel, false, false, 3.0f, false);
  // The fraction is mapped linearly: with low 50 and high 150, a value of 0.25 shows as 75%.
  const double shown = std::round(static_cast<double>(low) + (static_cast<double>(high) - low) * f);
  text_in(fmt::format("{:.0f}%", shown), game_font(24.0f), kLabelColour, {r.max.x + 16.0f, cy}, 24.0f, kLeftMiddle);
}

// ---- table ------------------------------------------------------------------------------------

TableClick Gfx::table_sized(std::string_view id, const Rect& r, std::span<const Row> rows, float rh,
                            float s, std::optional<std::size_t> sel) {
  const std::size_t n = rows.size();
  // The extra pixel forgives rounding in the layout: a height of 299 with rows of 30 still holds
  // 10 rows. A row height of zero or less falls back to one row.
  const float fit = rh > 0.0f ? std::floor((r.height() + 1.0f) / rh) : 1.0f;
  // The cap comes before the cast because converting a float too large for the integer type is
  // undefined.
  const std::size_t k = fit >= 1.0f && std::isfinite(fit) ? static_cast<std::size_t>(std::min(fit, 1e6f)) : 1;
  // The highest first row that still fills the table; zero when all rows fit.
  const std::size_t mf = n > k ? n - k : 0;

  const bv_gui::Id key = table_key(id);
  bv_gui::Memory& memory = ui.ctx().memory();
  // Order matters from here: the remembered row is adjusted for the selection, then by the wheel,
  // then limited, and only the result is stored.
  std::size_t f = first_row(memory.get_temp<TableMemory>(key), sel, k);
  const bv_gui::InputState& in = ui.input();
  // The wheel acts only on the table under the pointer, and not while the interface is inert.
  if (!inert && in.pointer.latest_pos && r.contains(*in.pointer.latest_pos) && rh > 0.0f) {
    const float d = in.scroll_delta.y;
    const auto rows_for = [rh](float delta) {
      // A small wheel movement still scrolls one row; a delta of 50 with rows of 30 is 1.67 and
      // scrolls two.
      return static_cast<std::size_t>(std::max(std::min(std::round(delta / rh), 1e6f), 1.0f));
    };
    // A positive delta moves towards the start of the list. The index is unsigned, so no more than
    // f may be subtracted.
    if (d > 0.5f) f -= std::min(f, rows_for(d));
    if (d < -0.5f) f += rows_for(-d);
  }
  // Also brings the view back when the list has become shorter since the last frame.
  f = std::min(f, mf);
  // Storing the selection lets first_row see next time whether it changed. Without it, the wheel
  // could not move the selected row out of view, since each frame would scroll back to it.
  memory.insert_temp(key, TableMemory{f, sel});

  // When there are more rows than fit, 8 pixels on the right are kept free for the scroll thumb.
  const float rw = n > k ? r.width() - 8.0f : r.width();
  TableClick click;
  for (std::size_t i = f; i < f + k && i < n; ++i) {
    const float y = r.min.y + static_cast<float>(i - f) * rh;
    const Rect row{{r.min.x, y}, {r.min.x + rw, y + rh}};
    // The id uses the index in the whole list, not the position on screen, so a row keeps its
    // identity while scrolling.
    const Response resp = interact(row, WidgetId(id, i));
    const bool selected = sel == i;
    row_fill(row, selected, resp.hovered, i % 2 == 1);
    const float my = y + rh / 2.0f;
    const Row& cells = rows[i];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      // Accent text is swapped for the bright colour on a selected row, where it would stand out
      // less from the highlight.
      const Color32 colour = selected && cell.colour == kAccent ? kBrightColour : cell.colour;
      // A cell may run up to 10 pixels before the next column, or before the row's end for the
      // last one, but gets at least 20 pixels however tight the columns are.
      const float next = c + 1 < cells.size() ? cells[c + 1].x : rw;
      const float limit = std::max(next - 10.0f - cell.x, 20.0f);
      const float x = r.min.x + cell.x;
      const std::size_t lf = cell.text.find('\n');
      if (lf == std::string::npos) {
        text_fit(cell.text, x, my, s, limit, colour);
      } else {
        // A line break splits the cell into a main line and a smaller one below. At size 20 the
        // first is centred 7.6 pixels above the middle and the second 10 below, at size 15.2.
        text_fit(std::string_view(cell.text).substr(0, lf), x, my - 0.38f * s, s, limit, colour);
        text_fit(std::string_view(cell.text).substr(lf + 1), x, my + 0.5f * s, 0.76f * s, limit,
                 colour == kDimColour ? kDimColour : kLabelColour);
      }
    }
    if (resp.clicked) click.row = i;
    // Assigned after the plain click, so a double click replaces it for the same row.
    if (resp.double_clicked) click = {i, true};
  }
  // More rows than fit also means that mf is at least 1, so the division below is sound.
  if (n > k) {
    const float t = r.height() - 4.0f;
    // The thumb's share of the track equals the visible share of the rows: 10 of 40 rows on a 300
    // pixel track give 75 pixels. It never gets shorter than 16. At the last scroll position it
    // ends 2 pixels above the bottom edge.
    const float q = std::max(static_cast<float>(k) * t / static_cast<float>(n), 16.0f);
    const float top = r.min.y + 2.0f + (t - q) * static_cast<float>(f) / static_cast<float>(mf);
    painter.rect_filled({{r.max.x - 5.0f, top}, {r.max.x - 1.0f, top + q}}, 2.0f, kThumb);
  }
  return click;
}

// Gives the first visible row as of the last time the table was drawn, or nothing if no memory is
// held for this id.
std::optional<std::size_t> Gfx::table_offset(std::string_view id) const {
  const auto memory = ui.ctx().memory().get_temp<TableMemory>(table_key(id));
  if (!memory) return std::nullopt;
  return memory->first;
}

// Returns the left offset of each column. Every column takes its natural width except the one at
// index stretch, which gets what is left. With 600 available, start 10 and natural widths of 100
// and 120 around a stretched middle column, that one gets 600 - 10 - 18 - 220 = 352, and the
// offsets are 10, 110 and 462.
std::vector<float> Gfx::columns(std::size_t stretch, std::span<const Column> cols, float available,
                                float start, float gap, float text_size) {
  std::vector<float> natural;
  for (std::size_t j = 0; j < cols.size(); ++j) {
    float w = label_width(cols[j].header, 20.0f) + 18.0f;
    // Only a cell's first line counts towards the width; table_sized fits the smaller second line
    // into whatever results.
    for (const std::string& cell : cols[j].cells) w = std::max(w, text_width(first_line(cell), text_size));
    // The gap belongs to the column on its left, so the last column has none.
    if (j + 1 < cols.size()) w += gap;
    natural.push_back(w);
  }
  float others = 0.0f;
  for (std::size_t j = 0; j < natural.size(); ++j) {
    if (j != stretch) others += natural[j];
  }
  // At least 60 pixels remain for the stretched column, even if the columns then exceed the
  // available width.
  const float stretched = std::max(available - start - 18.0f - others, 60.0f);
  std::vector<float> starts;
  float x = start;
  for (std::size_t j = 0; j < natural.size(); ++j) {
    starts.push_back(x);
    x += j == stretch ? stretched : natural[j];
  }
  return starts;
}

// ---- sub-tabs ---------------------------------------------------------------------------------

std::optional<std::size_t> Gfx::subtabs(std::string_view id, std::span<const std::string_view> labels,
                                        std::size_t active, const Rect& panel) {
  // Returns the tab clicked in this frame, if any. The caller has to store it and pass it back as
  // active.
  if (labels.empty()) return std::nullopt;
  const Color32 base = Color32::from_rgb(46, 50, 44);
  const Color32 outline = Color32::from_rgb(16, 18, 16);
  std::optional<std::size_t> result;
  float x = panel.min.x + 14.0f;
  // The tabs stand on the panel's top edge, outside its rectangle, so the caller must leave room
  // above: 36 pixels, and 4 more for the active tab.
  const float y0 = panel.min.y - 36.0f, y1 = panel.min.y;
  for (std::size_t j = 0; j < labels.size(); ++j) {
    const float x0 = x, x1 = x + label_width(labels[j], 24.0f) + 40.0f;
    x = x1 + 4.0f;
    const bool is_active = j == active;
    const float top = is_active ? y0 - 4.0f : y0;
    // The active tab is passed as not enabled, and only the branch for the others reports a click,
    // so choosing the current tab again has no result.
    const Response resp = interact_button({{x0, top}, {x1, y1}}, WidgetId(id, j), !is_active);
    if (!is_active) {
      const float t = resp.hovered ? -0.06f : -0.2f;
      // The points start and end on the bottom edge. Filled they form a closed shape; drawn as a
      // line they leave the bottom open.
      const std::vector<Vec2> notched{{x0, y1}, {x0, y0 + 7.0f}, {x0 + 7.0f, y0}, {x1 - 7.0f, y0}, {x1, y0 + 7.0f}, {x1, y1}};
      fill_steel(notched, shade(base, t + 0.02f), shade(base, t - 0.16f), true, y0, y1);
      // Limits the cut corner of the highlight to half the tab's inner size, so its ends cannot
      // cross on a very small tab.
      const float e = std::min({(x1 - x0 - 2.0f) / 2.0f, (y1 - y0 - 2.0f) / 2.0f, 6.6f});
      painter.line({{x0 + 1.0f, y0 + 1.0f + e}, {x0 + 1.0f + e, y0 + 1.0f}, {x1 - 1.0f - e, y0 + 1.0f}, {x1 - 1.0f, y0 + 1.0f + e}},
                   Stroke{1.0f, shade(base, resp.hovered ? 0.2f : 0.06f)});
      painter.line(notched, Stroke{1.0f, outline});
      painter.line_segment({x0, y1 - 1.0f}, {x1, y1 - 1.0f}, Stroke{2.0f, Color32::from_black_alpha(90)});
      label(labels[j], (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, 22.0f, resp.hovered ? kTextColour : kLabelColour, kCentreMiddle);
      if (resp.clicked) result = j;
    } else {
      const float t = top;
      painter.convex_polygon({{x0 - 2.0f, y1 - 1.0f}, {x0 - 2.0f, t + 6.0f}, {x0 + 5.0f, t - 1.0f}, {x1 - 5.0f, t - 1.0f},
                              {x1 + 2.0f, t + 6.0f}, {x1 + 2.0f, y1 - 1.0f}},
                             Color32::from_black_alpha(60), {});
      // The face reaches 2.5 pixels below the panel's top edge and paints over what was drawn
      // there, so the active tab seems to merge with the panel. The outline below has no bottom
      // side for the same reason.
      const Vec2 face[] = {{x0, y1 + 2.5f}, {x0, t + 7.0f}, {x0 + 7.0f, t}, {x1 - 7.0f, t}, {x1, t + 7.0f}, {x1, y1 + 2.5f}};
      fill_steel(face, Color32::from_rgb(71, 75, 69), Color32::from_rgb(56, 60, 55), true, t, y1);
      painter.line({{x0, y1}, {x0, t + 7.0f}, {x0 + 7.0f, t}, {x1 - 7.0f, t}, {x1, t + 7.0f}, {x1, y1}}, Stroke{1.0f, outline});
      const float e = std::min({(x1 - x0 - 3.0f) / 2.0f, (y1 - t - 3.0f) / 2.0f, 6.4f});
      painter.line({{x0 + 1.5f, t + 1.5f + e}, {x0 + 1.5f + e, t + 1.5f}, {x1 - 1.5f - e, t + 1.5f}, {x1 - 1.5f, t + 1.5f + e}},
                   Stroke{2.0f, kAccent});
      painter.line_segment({x0 + 1.0f, t + 8.0f}, {x0 + 1.0f, y1 + 1.0f}, Stroke{1.0f, Color32::from_rgb(88, 91, 86)});
      label(labels[j], (x0 + x1) / 2.0f, (t + y1) / 2.0f + 1.0f, 24.0f, kBrightColour, kCentreMiddle);
    }
  }
  return result;
}

// ---- choice widgets ---------------------------------------------------------------------------

void Gfx::checkbox(const WidgetId& id, const Rect& row, bool& value) {
  // The box takes 72% of the row height, kept between 22 and 30 pixels: a row of 36 gives about
  // 26.
  const float b = std::clamp(0.72f * row.height(), 22.0f, 30.0f);
  const float c = (row.min.y + row.max.y) / 2.0f;
  const Rect box{{row.min.x, c - b / 2.0f}, {row.min.x + b, c + b / 2.0f}};
  // The whole row reacts, including the text beside the box.
  const Response resp = interact_button(row, id, true);
  // Toggled before drawing, so box and text show the new state in the same frame.
  if (resp.clicked) value = !value;
  check_box(box, value, resp.hovered);
  text_in(value ? "On" : "Off", game_font(24.0f), value ? kTextColour : kLabelColour, {box.max.x + 12.0f, c}, 24.0f,
          kLeftMiddle);
}

// Only draws; the click is handled by the caller, as checkbox does.
void Gfx::check_box(const Rect& r, bool checked, bool hot) {
  inset(r, kWellTop, kWellBottom, hot ? kAccent : kNeutralEdge, 3.0f);
  if (!checked) return;
  const Rect m = shrink(r, 0.22f * r.width());
  // The corner cut may not exceed half the mark's size, or the octagon's edges would cross.
  const float c = std::min({2.0f, m.width() / 2.0f, m.height() / 2.0f});
  fill_steel(octagon(m, c), Color32::from_rgb(209, 193, 99), Color32::from_rgb(161, 146, 58), false, m.min.y, m.max.y);
  painter.convex_polygon(octagon(m, c), bv_gui::kTransparent, Stroke{1.0f, Color32::from_black_alpha(120)});
}

// Returns -1, 0 or 1 for the arrow clicked and leaves the value alone; the caller applies the step
// and decides what happens at the ends of its list.
int Gfx::selector(std::string_view id, const Rect& r, std::string_view value, bool active) {
  const float h = r.height();
  // Both arrows are squares with the selector's height as their side, so the well shrinks as the
  // selector gets taller.
  const Rect left{r.min, {r.min.x + h, r.max.y}};
  const Rect right{{r.max.x - h, r.min.y}, r.max};
  const Rect well{{r.min.x + h + 4.0f, r.min.y}, {r.max.x - h - 4.0f, r.max.y}};
  inset(well, kWellTop, kWellBottom, active ? kAccent : kNeutralEdge, 3.0f);
  int step = 0;
  if (arrow(WidgetId(id, 0), left, true).clicked) step = -1;
  if (arrow(WidgetId(id, 1), right, false).clicked) step = 1;
  // A long value is drawn smaller (down to size 16) rather than over the arrows.
  const float room = well.width() - 8.0f;
  const float wide = text_width(value, 24.0f);
  // The size falls in proportion to the excess: a text 160 wide at size 24 in a room of 120 is
  // drawn at 18. One 240 wide would need 12 but stays at 16.
  const float size = wide > room && wide > 0.0f ? std::max(24.0f * room / wide, 16.0f) : 24.0f;
  text_in(value, game_font(size), kTextColour, well.center(), size, kCentreMiddle);
  return step;
}

// Draws a row of equal segments with segment n selected and returns a newly clicked one. If n is
// not a valid index, no segment is shown as selected.
std::optional<std::size_t> Gfx::segmented(std::string_view id, const Rect& r, std::span<const std::string_view> options,
                                          std::size_t n) {
  inset(r, Color32::from_rgb(16, 18, 15), Color32::from_rgb(32, 34, 31), kNeutralEdge, 4.0f);
  const std::size_t count = options.size();
  // The count is raised to at least 1 because this division runs before the check for an empty
  // list.
  const float sw = ((r.max.x - 2.0f) - (r.min.x + 2.0f)) / static_cast<float>(std::max<std::size_t>(count, 1));
  if (count == 0) return std::nullopt;
  for (std::size_t i = 1; i < count; ++i) {
    if (i == n || i == n + 1) continue;
    const float x = r.min.x + 2.0f + static_cast<float>(i) * sw;
    painter.line_segment({x, r.min.y + 8.0f}, {x, r.max.y - 8.0f}, Stroke{1.0f, Color32::from_black_alpha(160)});
    painter.line_segment({x + 1.0f, r.min.y + 8.0f}, {x + 1.0f, r.max.y - 8.0f}, Stroke{1.0f, Color32::from_rgb(51, 53, 50)});
  }
  const float g = std::min(0.62f * r.height(), 23.0f);
  const float lamp = std::max(0.22f * g, 3.5f);
  std::optional<std::size_t> result;
  for (std::size_t i = 0; i < count; ++i) {
    const Rect seg{{r.min.x + 2.0f + static_cast<float>(i) * sw, r.min.y + 2.0f},
                   {r.min.x + 2.0f + static_cast<float>(i + 1) * sw, r.max.y - 2.0f}};
    const bool selected = i == n;
    // The selected segment does not sense clicks and is not passed to track, so it does not act as
    // a button.
    const Response resp = sense(seg, WidgetId(id, i).gui_id(), !selected);
    if (!selected) track(resp);
    Rect face = seg;
    if (selected) {
      // The label is centred on the rectangle plate returns, not on the segment itself.
      face = plate(seg, Plate::Olive, false, false, 3.0f, false);
    } else if (resp.hovered) {
      painter.rect_filled({{seg.min.x + 1.0f, r.min.y + 3.0f}, {seg.max.x - 1.0f, r.max.y - 3.0f}}, 2.0f,
                          Color32::from_rgba_premultiplied(66, 66, 66, 14));
    }
    const float tw = text_width(options[i], g);
    // Lamp, 8 pixel space and text are centred as one group. At text size 20 the lamp radius is
    // 4.4, so a text 60 wide makes a group of 76.8 that starts 38.4 left of the centre.
    const float gx = (face.min.x + face.max.x) / 2.0f - (tw + 8.0f + 2.0f * lamp) / 2.0f;
    const float cy = (face.min.y + face.max.y) / 2.0f;
    const Vec2 lc{gx + lamp, cy};
    Color32 colour = kBrightColour;
    if (selected) {
      painter.circle_filled(lc, lamp + 1.0f, Color32::from_black_alpha(140));
      painter.circle_filled(lc, lamp, kAccent);
      painter.circle_filled({lc.x - 0.3f * lamp, cy - 0.3f * lamp}, 0.35f * lamp,
                            Color32::from_rgba_premultiplied(182, 182, 182, 120));
    } else {
      painter.circle_stroke(lc, lamp, Stroke{1.5f, resp.hovered ? kTextColour : kDimColour});
      colour = resp.hovered ? kTextColour : kLabelColour;
    }
    text_in(options[i], game_font(g), colour, {gx + 2.0f * lamp + 8.0f, cy}, g, kLeftMiddle);
    if (resp.clicked && !selected) result = i;
  }
  return result;
}

void Gfx::spec_bar(const Rect& r, float fraction) {
  inset(r, kWellTop, kWellBottom, kNeutralEdge, 0.0f);
  // A fraction that is not finite counts as zero and leaves the bar empty.
  const float v = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  const float p = (r.width() - 2.0f) / 12.0f;
  for (int i = 0; i < 12; ++i) {
    // A segment lights up once the fraction reaches its midpoint. At 0.5 the sixth, with its
    // midpoint at 0.458, is lit and the seventh, at 0.542, is not.
    if ((static_cast<float>(i) + 0.5f) / 12.0f > v) continue;
    // The left side is moved in by 2 pixels and the right side is not, which leaves a gap of 2
    // between segments.
    const float x0 = r.min.x + 2.0f + static_cast<float>(i) * p, x1 = r.min.x + static_cast<float>(i) * p + p;
    const Vec2 seg[] = {{x0, r.min.y + 2.0f}, {x1, r.min.y + 2.0f}, {x1, r.max.y - 2.0f}, {x0, r.max.y - 2.0f}};
    fill_steel(seg, Color32::from_rgb(206, 189, 90), Color32::from_rgb(151, 137, 54), false, r.min.y + 2.0f, r.max.y - 2.0f);
  }
}

// Selection takes precedence over hovering, and hovering over the alternate shade. A plain row
// draws nothing and shows what lies beneath.
void Gfx::row_fill(const Rect& row, bool selected, bool hovered, bool alternate) {
  if (selected) {
    painter.rect_filled(row, 0.0f, Color32::from_rgb(75, 81, 39));
    painter.rect_filled({row.min, {row.min.x + 3.0f, row.max.y}}, 0.0f, kAccent);
  } else if (hovered) {
    painter.rect_filled(row, 0.0f, Color32::from_rgba_premultiplied(25, 27, 13, 70));
  } else if (alternate) {
    // With premultiplied blending, an alpha of zero adds the colour to the background, so the row
    // is slightly lightened instead of covered.
    painter.rect_filled(row, 0.0f, Color32::from_rgba_premultiplied(6, 6, 6, 0));
  }
}

}  // namespace bv_menu::screens::gfx
