/*
 * Runs the GUI in passes: begin_pass takes the input, widgets call interact and painters queue
 * shapes by layer, and end_pass hands back the shapes from the bottom layer up along with texture
 * changes. Widgets of the current pass are unknown until they are declared, so hover blocking,
 * press targets and Tab order are worked out from the rectangles and layers that the previous
 * end_pass kept. Text is laid out through one font atlas whose texture is brought up to date at
 * the end of the pass. Context::State holds everything that lasts between these calls.
 */
#include "bv_gui/context.hpp"

#include <algorithm>
#include <cmath>

#include "font_atlas.hpp"
#include "text_job.hpp"

namespace bv_gui {

namespace {

struct WidgetRecord {
  Id id;
  LayerId layer;
  Rect rect;  // already cut to its clip
  Sense sense;
};

struct LayerShapes {
  LayerId layer;
  std::vector<ClippedShape> shapes;
};

// Where a layer lies: its order, then its first use within the pass.
struct LayerRank {
  // The defaulted comparison goes member by member, so `order` must stay first: a higher order
  // wins whatever the index.
  Order order;
  std::size_t index;
  friend auto operator<=>(const LayerRank&, const LayerRank&) = default;
};

// Glyphs are drawn one texel per physical pixel.
constexpr TextureOptions kFontTextureOptions{TextureFilter::linear, TextureFilter::linear,
                                             TextureWrap::clamp_to_edge};

}  // namespace

// Shape and widget lists live for one pass; the `prev_` lists, press, focus and fonts carry over
// to the next.
struct Context::State {
  InputState input;
  Memory memory;
  TextureRegistry textures;

  std::vector<LayerShapes> layers;  // this pass, in first-use order
  std::vector<WidgetRecord> widgets;
  std::vector<WidgetRecord> prev_widgets;
  std::vector<LayerId> prev_layers;  // the previous pass's layers in first-use order
  std::unordered_map<std::uint64_t, Response> responses;

  // The layer that lay on top under the pointer in the previous pass; lower layers get no hover.
  std::optional<LayerId> top_layer;
  // The widget that lay on top where the primary button went down this pass (from the previous
  // pass's rectangles). When the previous pass had nothing there, the first hovered widget of
  // this pass takes the press; when it had a hover-only widget on top, nothing does.
  Id press_target;
  bool press_known = false;
  // While set, no other widget can take a press, even if this one is no longer declared.
  Id active;  // the widget the primary button went down on, until release
  bool dragging = false;
  Id focus;
  // Waits here until the next begin_pass, so that one pass never mixes two sets of fonts.
  std::optional<uifont::FontDefinitions> pending_fonts;
  std::optional<uifont::FontDefinitions> fonts;
  FontAtlas font_atlas;
  std::optional<TextureHandle> font_texture;
  // Seconds until the next pass is wanted; infinity when nobody asked for one.
  double repaint_after = std::numeric_limits<double>::infinity();

  // Finds the layer or appends it, which fixes its place among layers of equal order. An index is
  // returned because a reference would dangle once the vector grows.
  std::size_t layer_slot(LayerId layer) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (layers[i].layer == layer) return i;
    }
    layers.push_back({layer, {}});
    return layers.size() - 1;
  }

  std::optional<LayerRank> prev_rank(LayerId layer) const {
    for (std::size_t i = 0; i < prev_layers.size(); ++i) {
      if (prev_layers[i] == layer) return LayerRank{layer.order, i};
    }
    return std::nullopt;
  }

  // Whether the pointer's top layer lies above `layer`. A layer absent from the previous pass has
  // no index yet, so only the orders are compared, and a new layer level with the top one is not
  // blocked.
  bool blocked(LayerId layer) const {
    if (!top_layer || *top_layer == layer) return false;
    const auto mine = prev_rank(layer);
    const auto top = prev_rank(*top_layer);
    if (mine && top) return *mine < *top;
    return layer.order < top_layer->order;
  }

  // The topmost of the previous pass's widgets under `p`: highest layer, then the later one.
  const WidgetRecord* top_widget_at(Vec2 p) const {
    const WidgetRecord* best = nullptr;
    std::optional<LayerRank> best_rank;
    for (const WidgetRecord& w : prev_widgets) {
      if (!w.rect.contains(p)) continue;
      const auto rank = prev_rank(w.layer);
      // With >=, a later widget of the same layer replaces an earlier one, matching the order in
      // which they were declared.
      if (!best || (rank && best_rank && *rank >= *best_rank)) {
        best = &w;
        best_rank = rank;
      }
    }
    return best;
  }

  // Steps through the previous pass's clickable widgets in declaration order, each id once. It
  // wraps round: with three widgets, going backwards from index 0 gives (0 + 3 - 1) % 3 = 2. If
  // the focus is not in the list, it starts at the first or, backwards, the last.
  void move_focus_by_tab(bool backwards) {
    std::vector<Id> order;
    for (const WidgetRecord& w : prev_widgets) {
      if (w.sense.click && std::find(order.begin(), order.end(), w.id) == order.end()) {
        order.push_back(w.id);
      }
    }
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), focus);
    if (it == order.end()) {
      focus = backwards ? order.back() : order.front();
      return;
    }
    const std::size_t i = static_cast<std::size_t>(it - order.begin());
    focus = order[backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size()];
  }
};

Context::Context() : state_(std::make_shared<State>()) {}

void Context::begin_pass(RawInput raw) {
  State& s = *state_;
  s.input = s.input.begin_pass(std::move(raw));
  s.layers.clear();
  s.widgets.clear();
  s.responses.clear();
  s.repaint_after = std::numeric_limits<double>::infinity();
  if (s.pending_fonts) {
    s.fonts = std::move(s.pending_fonts);
    // A moved-from optional still holds a value; without the reset the next pass would install the
    // emptied definitions over the real ones.
    s.pending_fonts.reset();
  }
  // Glyphs left out of a pass that overflowed the texture come back in the next one.
  if (s.font_atlas.begin_pass()) s.repaint_after = 0.0;

  const PointerState& p = s.input.pointer;
  s.top_layer.reset();
  if (p.latest_pos) {
    if (const WidgetRecord* w = s.top_widget_at(*p.latest_pos)) s.top_layer = w->layer;
  }
  s.press_target = Id::none();
  s.press_known = false;
  // Uses the press position, not the latest one, since the pointer may have moved on within the
  // same pass.
  if (s.input.pointer_pressed() && p.press_origin) {
    if (const WidgetRecord* w = s.top_widget_at(*p.press_origin)) {
      s.press_known = true;
      if (w->sense.interactive()) s.press_target = w->id;
    }
  }
  // Handled before any widget is declared, so the newly focused one already reports has_focus in
  // this pass.
  for (const Event& e : s.input.events) {
    const auto* k = std::get_if<event::KeyEvent>(&e);
    if (k && k->key == Key::tab && k->pressed) s.move_focus_by_tab(k->modifiers.shift);
  }
}

FullOutput Context::end_pass() {
  State& s = *state_;
  FullOutput out;
  const bool pressed = s.input.pointer_pressed();
  if (pressed && s.active != s.focus) s.focus = Id::none();  // a press elsewhere drops focus
  // Cleared only now, after the widgets ran, because interact needs the active widget and the drag
  // state in the pass of the release to report a click or a drag's end.
  if (!s.input.pointer_down()) {
    s.active = Id::none();
    s.dragging = false;
  }
  // Focus survives only if its widget was declared in this pass; otherwise a vanished widget would
  // go on holding it.
  const bool focus_alive = std::any_of(s.widgets.begin(), s.widgets.end(),
                                       [&](const WidgetRecord& w) { return w.id == s.focus; });
  if (!focus_alive) s.focus = Id::none();

  // The sort must be stable: layers of equal order keep their first-use order, and the later one
  // is painted on top.
  std::stable_sort(s.layers.begin(), s.layers.end(), [](const LayerShapes& a, const LayerShapes& b) {
    return a.layer.order < b.layer.order;
  });
  for (LayerShapes& l : s.layers) {
    std::move(l.shapes.begin(), l.shapes.end(), std::back_inserter(out.shapes));
  }
  // Recorded after the sort but before the layers are cleared, so that prev_rank agrees with what
  // was painted.
  s.prev_layers.clear();
  for (const LayerShapes& l : s.layers) s.prev_layers.push_back(l.layer);
  s.prev_widgets = std::move(s.widgets);
  s.widgets.clear();
  s.layers.clear();

  if (s.font_texture) {
    if (auto changed = s.font_atlas.take_changes()) {
      // New glyphs go up as the band of rows they fill, an emptied texture as a whole.
      bool written = false;
      if (changed->pos) written = s.font_texture->set_partial(*changed->pos, std::move(changed->image)).has_value();
      // Reached when there is no region or the region was refused, as when it does not fit the 1 x
      // 1 placeholder from layout_text. The whole picture then sets the size.
      if (!written) s.font_texture->set(s.font_atlas.pixels(), kFontTextureOptions);
    }
  }
  // Must follow the font update, so that new glyphs arrive in the same output as the text drawn
  // with them.
  out.textures_delta = s.textures.take_delta();
  out.pixels_per_point = s.input.pixels_per_point;
  out.repaint_after = s.repaint_after;
  return out;
}

const InputState& Context::input() const noexcept { return state_->input; }
float Context::pixels_per_point() const noexcept { return state_->input.pixels_per_point; }

void Context::set_pixels_per_point(float ppp) {
  // Zero, negative and non-finite values are ignored, as galley divides by this number.
  if (std::isfinite(ppp) && ppp > 0.0f) state_->input.pixels_per_point = ppp;
}

Rect Context::screen_rect() const noexcept { return state_->input.screen_rect; }

// Registers a widget and works out its response from this pass's input. A second call with the
// same id in a pass gets the first answer back, and its rectangle is not recorded.
Response Context::interact(const Rect& rect, Id id, Sense sense, LayerId layer, const Rect& clip) {
  State& s = *state_;
  if (auto it = s.responses.find(id.value()); it != s.responses.end()) return it->second;
  // Gives the layer a rank even if nothing is painted on it, so that it can still block layers
  // below in the next pass.
  s.layer_slot(layer);
  const Rect hit = rect.intersect(clip);
  s.widgets.push_back({id, layer, hit, sense});

  const InputState& in = s.input;
  const PointerState& p = in.pointer;
  Response r;
  r.id = id;
  r.rect = rect;
  r.layer = layer;
  r.sense = sense;
  const bool contains = p.latest_pos && hit.contains(*p.latest_pos);
  r.hovered = contains && !s.blocked(layer);

  if (sense.interactive()) {
    if (in.pointer_pressed() && s.active.is_none() && r.hovered &&
        (!s.press_known || s.press_target == id)) {
      s.active = id;
      s.dragging = false;
    }
    if (s.active == id) {
      // The second test covers a press and release that fall within one pass.
      r.is_pointer_button_down_on = in.pointer_down() || in.pointer_pressed();
      r.interact_pointer_pos = p.latest_pos;
      // A widget that also senses clicks waits for movement before a drag starts; a drag-only one
      // starts in the first pass after the press, even with the pointer still.
      const bool drag_moved = p.moved_since_press || !sense.click;
      if (sense.drag && !s.dragging && in.pointer_down() && drag_moved && !in.pointer_pressed()) {
        s.dragging = true;
        r.drag_started = true;
      }
      r.dragged = s.dragging && in.pointer_down();
      if (r.dragged) r.drag_delta = p.delta;
      if (in.pointer_released()) {
        // A drag's release never counts as a click, and a click needs the pointer still inside the
        // clipped rectangle.
        if (s.dragging) {
          r.drag_released = true;
        } else if (sense.click && contains && p.click) {
          r.clicked = true;
          r.double_clicked = p.double_click;
        }
      }
    }
    // The keyboard path needs focus alone, wherever the pointer is.
    if (sense.click && s.focus == id && (in.key_pressed(Key::enter) || in.key_pressed(Key::space))) {
      r.clicked = true;
    }
    r.has_focus = s.focus == id;
  }
  s.responses.emplace(id.value(), r);
  return r;
}

Painter Context::layer_painter(LayerId layer) { return Painter(*this, layer, screen_rect()); }

void Context::add_shape(LayerId layer, const Rect& clip, Shape shape) {
  State& s = *state_;
  s.layers[s.layer_slot(layer)].shapes.push_back({clip, std::move(shape)});
}

Memory& Context::memory() noexcept { return state_->memory; }
const Memory& Context::memory() const noexcept { return state_->memory; }

TextureHandle Context::load_texture(std::string name, ColorImage image, TextureOptions options) {
  return state_->textures.load(std::move(name), std::move(image), options);
}

const TextureRegistry& Context::textures() const noexcept { return state_->textures; }

Id Context::focused() const noexcept { return state_->focus; }
// The request lapses at end_pass unless the widget is declared in that pass.
void Context::request_focus(Id id) { state_->focus = id; }
void Context::surrender_focus(Id id) {
  if (state_->focus == id) state_->focus = Id::none();
}

void Context::request_repaint() { state_->repaint_after = 0.0; }
// The earliest request of a pass wins: 2.0 then 0.5 leaves 0.5, and negative delays count as 0.
// NaN is dropped.
void Context::request_repaint_after(double seconds) {
  if (std::isnan(seconds)) return;
  state_->repaint_after = std::min(state_->repaint_after, std::max(seconds, 0.0));
}

// ---- Painter ----------------------------------------------------------------------------------

Painter Painter::with_clip_rect(const Rect& clip) const {
  Painter p = *this;
  // Intersecting means a derived painter can narrow its clip but never widen it.
  p.clip_ = clip_.intersect(clip);
  return p;
}

void Painter::add(Shape shape) { ctx_.add_shape(layer_, clip_, std::move(shape)); }

void Painter::rect(const Rect& r, float rounding, Color32 fill, Stroke stroke) {
  add(RectShape{r, rounding, fill, stroke});
}
void Painter::rect_filled(const Rect& r, float rounding, Color32 fill) { rect(r, rounding, fill, {}); }
void Painter::rect_stroke(const Rect& r, float rounding, Stroke stroke) {
  rect(r, rounding, kTransparent, stroke);
}
void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) {
  add(CircleShape{center, radius, fill, stroke});
}
void Painter::circle_filled(Vec2 center, float radius, Color32 fill) { circle(center, radius, fill, {}); }
void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) {
  circle(center, radius, kTransparent, stroke);
}
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) { line({a, b}, stroke); }
void Painter::line(std::vector<Vec2> points, Stroke stroke) {
  add(PathShape{std::move(points), false, kTransparent, stroke});
}
void Painter::convex_polygon(std::vector<Vec2> points, Color32 fill, Stroke stroke) {
  add(PathShape{std::move(points), true, fill, stroke});
}
void Painter::image(TextureId texture, const Rect& r, const Rect& uv, Color32 tint) {
  Mesh m;
  m.texture = texture;
  m.add_rect_with_uv(r, uv, tint);
  add(std::move(m));
}
void Painter::mesh(Mesh m) { add(std::move(m)); }
void Painter::text(TextShape t) { add(std::move(t)); }

void Painter::galley(Vec2 pos, const Galley& g) {
  if (!g.has_glyphs()) return;
  const float ppp = pixels_per_point();
  // Works on a copy of the glyphs, so the same galley can be painted again elsewhere.
  TextShape shape{g.shape.texture, g.shape.glyphs};
  for (GlyphQuad& q : shape.glyphs) {
    const Vec2 size = q.rect.size();
    // Snaps each glyph's corner to a whole physical pixel and keeps its size: at 1.5 pixels per
    // point, 10.3 becomes 15.45 pixels, rounds to 15 and ends at 10.0.
    const Vec2 min{std::round((pos.x + q.rect.min.x) * ppp) / ppp, std::round((pos.y + q.rect.min.y) * ppp) / ppp};
    q.rect = Rect::from_min_size(min, size);
  }
  add(std::move(shape));
}

// ---- Ui ---------------------------------------------------------------------------------------

Response Ui::interact(const Rect& rect, Id id, Sense sense) {
  // The painter's clip goes along, so the parts of a widget that are cut off do not react to the
  // pointer.
  return painter_.ctx().interact(rect, id, sense, painter_.layer(), painter_.clip_rect());
}

Ui Ui::child(const Rect& max_rect, const Rect& clip) const {
  return Ui(painter_.ctx(), painter_.layer(), max_rect, painter_.clip_rect().intersect(clip));
}

// A later call before the next pass replaces the earlier fonts.
void Context::set_fonts(uifont::FontDefinitions fonts) {
  state_->pending_fonts = std::move(fonts);
  request_repaint();  // the next pass is the first to have them
}

// Null until a pass has begun after set_fonts.
const uifont::FontDefinitions* Context::fonts() const noexcept {
  return state_->fonts ? &*state_->fonts : nullptr;
}

Galley Context::layout_text(std::string_view text, const FontId& font, Color32 color) {
  State& s = *state_;
  // Without fonts the galley is empty, and painting it does nothing.
  if (!s.fonts) return {};
  if (!s.font_texture) {
    // A transparent placeholder gives the atlas a texture id before its first layout; end_pass
    // puts the real pixels in.
    s.font_texture = s.textures.load("bv-gui-fonts", ColorImage::filled(1, 1, kTransparent), kFontTextureOptions);
    s.font_atlas.set_texture(s.font_texture->id());
  }
  return s.font_atlas.layout(*s.fonts, text, font, color, s.input.pixels_per_point);
}

Galley Context::layout_job(const LayoutJob& job) {
  return lay_out_job(job, [&](std::string_view text, Color32 color) { return layout_text(text, job.font, color); });
}

}  // namespace bv_gui
