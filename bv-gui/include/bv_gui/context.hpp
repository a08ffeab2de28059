// The immediate-mode GUI context.
//
// A frame is one pass: `begin_pass` with the frame's input, then the program draws through
// painters and registers interactive rectangles (`interact`), then `end_pass` hands back the
// shapes (sorted by layer), the texture changes and the repaint request. Nothing is kept about
// widgets but their ids: who was hovered and pressed comes from the pointer, the rectangles of
// this pass and those of the previous one (which say which layer lies on top).
//
// A `Context` is a handle: copies share one context. It is not thread-safe; a context, its
// painters and texture handles are used on the thread that runs the GUI.
#pragma once

#include <any>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bv_gui/color.hpp"
#include "bv_gui/geom.hpp"
#include "bv_gui/id.hpp"
#include "bv_gui/input.hpp"
#include "bv_gui/shapes.hpp"
#include "bv_gui/text.hpp"
#include "bv_gui/texture.hpp"
#include "bv_gui/uifont_families.hpp"

namespace bv_gui {

// Layers paint in this order; within an order, in the order of their first use in the pass.
enum class Order : std::uint8_t { background, middle, foreground, tooltip, debug };

struct LayerId {
  Order order = Order::middle;
  Id id;
  static LayerId background() { return {Order::background, Id::of("background")}; }
  friend bool operator==(const LayerId&, const LayerId&) = default;
};

// What a rectangle reacts to. Hover is always sensed. Widgets that sense clicks can hold the
// keyboard focus: Tab and Shift+Tab move it among them, `Context::request_focus` gives it (a
// text field asks for it when clicked), Enter or Space on the focused widget count as a click,
// and a press of the pointer anywhere else drops it.
struct Sense {
  bool click = false;
  bool drag = false;
  static constexpr Sense hover() noexcept { return {false, false}; }
  static constexpr Sense click_only() noexcept { return {true, false}; }
  static constexpr Sense drag_only() noexcept { return {false, true}; }
  static constexpr Sense click_and_drag() noexcept { return {true, true}; }
  constexpr bool interactive() const noexcept { return click || drag; }
  friend constexpr bool operator==(const Sense&, const Sense&) = default;
};

// The widget's state in this pass.
struct Response {
  Id id;
  Rect rect;
  LayerId layer;
  Sense sense;
  bool hovered = false;
  // Released over the widget after a press on it without dragging, or activated by keyboard.
  bool clicked = false;
  bool double_clicked = false;
  // The primary button went down on this widget and is still down (or went down this pass).
  bool is_pointer_button_down_on = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_released = false;
  // Pointer movement during this pass while dragged.
  Vec2 drag_delta;
  bool has_focus = false;
  // The pointer position while the widget is pressed, dragged or clicked.
  std::optional<Vec2> interact_pointer_pos;
};

// Typed values kept per id between passes. Temporary values (widget state, texture caches)
// stay until `clear_temp`; persisted ones (what is installed into the context, such as its
// fonts) for the life of the context.
class Memory {
 public:
  template <typename T>
  std::optional<T> get_temp(Id id) const { return temp_.get<T>(id); }
  template <typename T>
  void insert_temp(Id id, T value) { temp_.insert(id, std::move(value)); }
  template <typename T>
  void remove_temp(Id id) { temp_.remove<T>(id); }
  void clear_temp() { temp_.clear(); }
  std::size_t temp_count() const noexcept { return temp_.size(); }

  template <typename T>
  std::optional<T> get_persisted(Id id) const { return persisted_.get<T>(id); }
  template <typename T>
  void insert_persisted(Id id, T value) { persisted_.insert(id, std::move(value)); }

 private:
  // Values of any copyable type, keyed by id and type.
  class Store {
   public:
    template <typename T>
    std::optional<T> get(Id id) const {
      auto it = values_.find(Key{id.value(), typeid(T)});
      if (it == values_.end()) return std::nullopt;
      return std::any_cast<T>(it->second);
    }
    template <typename T>
    void insert(Id id, T value) {
      values_.insert_or_assign(Key{id.value(), typeid(T)}, std::any(std::move(value)));
    }
    template <typename T>
    void remove(Id id) {
      values_.erase(Key{id.value(), typeid(T)});
    }
    void clear() { values_.clear(); }
    std::size_t size() const noexcept { return values_.size(); }

   private:
    struct Key {
      std::uint64_t id;
      std::type_index type;
      friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& k) const noexcept {
        return static_cast<std::size_t>(k.id) ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ull);
      }
    };
    std::unordered_map<Key, std::any, KeyHash> values_;
  };
  Store temp_;
  Store persisted_;
};

struct FullOutput {
  TexturesDelta textures_delta;
  // Every layer's shapes, bottom layer first.
  std::vector<ClippedShape> shapes;
  float pixels_per_point = 1.0f;
  // Seconds until the program wants another pass without new input: 0 = at once, infinity =
  // not before the next input.
  double repaint_after = std::numeric_limits<double>::infinity();
};

class Painter;

class Context {
 public:
  Context();

  void begin_pass(RawInput input);
  FullOutput end_pass();
  // One pass around `ui(ctx)`.
  template <typename F>
  FullOutput run(RawInput input, F&& ui) {
    begin_pass(std::move(input));
    ui(*this);
    return end_pass();
  }

  const InputState& input() const noexcept;
  float pixels_per_point() const noexcept;
  // Takes effect now and stays until a pass's input brings another value.
  void set_pixels_per_point(float ppp);
  Rect screen_rect() const noexcept;

  // Registers `rect` (cut to `clip`) under `id` on `layer` for this pass and answers its state.
  // Registering one id twice in a pass answers the second time from the same interaction.
  Response interact(const Rect& rect, Id id, Sense sense, LayerId layer = LayerId::background(),
                    const Rect& clip = Rect::everything());

  // A painter for the layer, clipped to the screen.
  Painter layer_painter(LayerId layer);
  // Adds a shape to a layer (what painters do).
  void add_shape(LayerId layer, const Rect& clip, Shape shape);

  Memory& memory() noexcept;
  const Memory& memory() const noexcept;

  TextureHandle load_texture(std::string name, ColorImage image, TextureOptions options);
  const TextureRegistry& textures() const noexcept;

  // Replaces the font definitions from the next pass on (a pass lays its texts out with one
  // set of fonts throughout).
  void set_fonts(uifont::FontDefinitions fonts);
  // The definitions in use in this pass; none before a pass began with some.
  const uifont::FontDefinitions* fonts() const noexcept;
  // One line of `text` in the font, in this pass's fonts at the current pixels per point; an
  // empty line (no glyphs, no height) when the family is unknown or no fonts are in use yet.
  Galley layout_text(std::string_view text, const FontId& font, Color32 color);
  // The job's sections in its font, wrapped and aligned as it says (bv_gui/text.hpp). Rows are
  // as high as one line of the font; a job without text is one empty row.
  Galley layout_job(const LayoutJob& job);

  Id focused() const noexcept;
  void request_focus(Id id);
  void surrender_focus(Id id);

  void request_repaint();
  void request_repaint_after(double seconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Adds shapes to one layer of a context, clipped to a rectangle. Cheap to copy.
class Painter {
 public:
  Painter(Context ctx, LayerId layer, Rect clip) : ctx_(std::move(ctx)), layer_(layer), clip_(clip) {}

  Context& ctx() noexcept { return ctx_; }
  const Context& ctx() const noexcept { return ctx_; }
  LayerId layer() const noexcept { return layer_; }
  const Rect& clip_rect() const noexcept { return clip_; }
  void set_clip_rect(const Rect& clip) noexcept { clip_ = clip; }
  // A copy clipped to the intersection of this painter's clip and `clip`.
  Painter with_clip_rect(const Rect& clip) const;
  float pixels_per_point() const noexcept { return ctx_.pixels_per_point(); }

  void add(Shape shape);
  void rect(const Rect& rect, float rounding, Color32 fill, Stroke stroke);
  void rect_filled(const Rect& rect, float rounding, Color32 fill);
  void rect_stroke(const Rect& rect, float rounding, Stroke stroke);
  void circle(Vec2 center, float radius, Color32 fill, Stroke stroke);
  void circle_filled(Vec2 center, float radius, Color32 fill);
  void circle_stroke(Vec2 center, float radius, Stroke stroke);
  void line_segment(Vec2 a, Vec2 b, Stroke stroke);
  // An open path.
  void line(std::vector<Vec2> points, Stroke stroke);
  // A closed convex path, filled and/or outlined.
  void convex_polygon(std::vector<Vec2> points, Color32 fill, Stroke stroke);
  // The texture's `uv` rectangle (0..1) drawn on `rect`, multiplied by the premultiplied tint.
  void image(TextureId texture, const Rect& rect, const Rect& uv, Color32 tint);
  void mesh(Mesh mesh);
  void text(TextShape text);
  // A laid-out line with its top-left corner at `pos`; each glyph lands on whole pixels.
  void galley(Vec2 pos, const Galley& galley);

 private:
  Context ctx_;
  LayerId layer_;
  Rect clip_;
};

// A region of a layer: where a screen area lays out, paints and registers its widgets.
class Ui {
 public:
  Ui(Context ctx, LayerId layer, Rect max_rect, Rect clip)
      : painter_(std::move(ctx), layer, clip), max_rect_(max_rect) {}

  Context& ctx() noexcept { return painter_.ctx(); }
  const Context& ctx() const noexcept { return painter_.ctx(); }
  const Painter& painter() const noexcept { return painter_; }
  Painter& painter() noexcept { return painter_; }
  LayerId layer() const noexcept { return painter_.layer(); }
  const Rect& max_rect() const noexcept { return max_rect_; }
  const Rect& clip_rect() const noexcept { return painter_.clip_rect(); }
  const InputState& input() const noexcept { return painter_.ctx().input(); }

  Response interact(const Rect& rect, Id id, Sense sense);
  // A region inside this one, clipped to both clip rectangles.
  Ui child(const Rect& max_rect, const Rect& clip) const;

 private:
  Painter painter_;
  Rect max_rect_;
};

}  // namespace bv_gui
