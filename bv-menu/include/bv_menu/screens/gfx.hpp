// The menus' widget kit: one `Gfx` record per GUI area of a frame, and the painter-level widgets
// every menu screen draws with (text, panels and plates, buttons, choice widgets, sliders,
// tables, tabs and pictures).
//
// Widgets are plain calls on the record: they paint into its painter, sense the pointer through
// its GUI region and return what the user did; the caller owns every value shown. Only two
// things outlive a frame, both in the GUI context's temporary memory: a scrolled area's offset
// and a table's first row. Geometry is in GUI points, y downwards; colours are premultiplied.
//
// Texts are drawn as given except that control characters are dropped and a line is cut to
// kMaxLineChars characters before layout: names and messages from servers and files cannot
// inject line breaks or make layout arbitrarily expensive.
//
// The operations are defined in three modules: interaction and text in screens/gfx, surfaces,
// labels, plate buttons and pictures in screens/steel, the larger widgets in screens/widgets.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/backend.hpp"
#include "bv_menu/gui_port.hpp"
#include "bv_menu/screens/steel.hpp"

namespace bv_menu::screens::gfx {

using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Response;
using bv_gui::Vec2;
using steel::Plate;

// The kit's palette.
inline constexpr Color32 kTextColour = Color32::from_rgb(227, 214, 176);
inline constexpr Color32 kBrightColour = Color32::from_rgb(243, 234, 205);
inline constexpr Color32 kLabelColour = Color32::from_rgb(180, 170, 138);
inline constexpr Color32 kAccent = Color32::from_rgb(201, 182, 72);
inline constexpr Color32 kDimColour = Color32::from_rgb(116, 112, 94);
inline constexpr Color32 kWarningColour = Color32::from_rgb(226, 142, 82);
inline constexpr Color32 kErrorColour = Color32::from_rgb(245, 128, 110);
// A recessed well's fill, inner edge and outer edge.
inline constexpr Color32 kWellFill = Color32::from_rgb(17, 19, 17);
inline constexpr Color32 kWellEdge = Color32::from_rgb(23, 25, 22);
inline constexpr Color32 kWellOuter = Color32::from_rgb(94, 99, 89);

// The longest line (in characters) the kit lays out; longer texts are cut first.
inline constexpr std::size_t kMaxLineChars = 256;
// The longest text a paragraph takes, in characters.
inline constexpr std::size_t kMaxParagraphChars = 8192;

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };
struct Align {
  HAlign h = HAlign::Left;
  VAlign v = VAlign::Top;
};
inline constexpr Align kLeftTop{HAlign::Left, VAlign::Top};
inline constexpr Align kLeftMiddle{HAlign::Left, VAlign::Middle};
inline constexpr Align kCentreMiddle{HAlign::Center, VAlign::Middle};

// The font of a text: a family and a GUI font size (the em, in points).
using bv_gui::FontId;
// The game family ("bv-game", the UI face) and the display family ("bv-display", the heading
// face) at nominal size s: capitals 0.62 x s points high.
FontId game_font(float size);
FontId display_font(float size);
// The heading family ("bv-heading", the UI face's bold weight) at nominal size s.
FontId heading_font(float size);

// The GUI id of a kit widget named by `parts` (a text, then texts or indexes): the hash of the
// salt "bv-menu" and the parts in order, the same on every frame; the salt keeps the kit's ids
// apart from the GUI's own.
template <typename... Parts>
bv_gui::Id widget_id(const Parts&... parts) noexcept {
  return bv_gui::Id::of(std::string_view("bv-menu"), parts...);
}

// A widget's id value as the kit's operations take it: a text, optionally followed by a second
// text, one index or two; or an id already made with widget_id.
class WidgetId {
 public:
  WidgetId(bv_gui::Id id) : id_(id) {}
  WidgetId(const char* text) : id_(widget_id(std::string_view(text))) {}
  WidgetId(std::string_view text) : id_(widget_id(text)) {}
  WidgetId(const std::string& text) : id_(widget_id(std::string_view(text))) {}
  WidgetId(std::string_view text, std::string_view second) : id_(widget_id(text, second)) {}
  template <std::integral I>
  WidgetId(std::string_view text, I index) : id_(widget_id(text, static_cast<std::uint64_t>(index))) {}
  template <std::integral I, std::integral J>
  WidgetId(std::string_view text, I row, J column)
      : id_(widget_id(text, static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(column))) {}

  bv_gui::Id gui_id() const noexcept { return id_; }

 private:
  bv_gui::Id id_;
};

// plate_button flags, as callers pack them.
inline constexpr std::uint32_t kButtonPrimary = 0x1;
inline constexpr std::uint32_t kButtonSelected = 0x100;
inline constexpr std::uint32_t kButtonEnabled = 0x10000;
inline constexpr std::uint32_t kButtonNormal = kButtonEnabled;
inline constexpr std::uint32_t kButtonPrimaryEnabled = kButtonEnabled | kButtonPrimary;

struct DialogLayout {
  Rect content;    // where the dialog's body goes
  float button_y;  // the centre line of its button row
};

struct HeaderColumn {
  float x = 0.0f;  // from the band's left edge
  std::string_view title;
};

// A table cell: a line feed splits its text into a main line and a smaller second line.
struct Cell {
  std::string text;
  float x = 0.0f;  // from the table's left edge
  Color32 colour = kTextColour;
};
using Row = std::vector<Cell>;

struct TableClick {
  std::optional<std::size_t> row;
  bool double_click = false;  // the click on `row` was the second of a double click
  friend bool operator==(const TableClick&, const TableClick&) = default;
};

// A column for the column planner: its header and its cells' texts.
struct Column {
  std::string header;
  std::vector<std::string> cells;
};

struct Gfx {
  // A record over a GUI region: its painter is copied, `area` lays the screen out, `screen` is
  // what dialogs darken. An inert record draws but takes no clicks, hover ids or sounds.
  Gfx(bv_gui::Ui& ui, Rect area, Rect screen, bool inert = false);

  std::vector<backend::UiSound> sounds;  // requested by widgets during this frame
  bv_gui::Painter painter;
  bv_gui::Ui& ui;
  Rect area;
  Rect screen;
  std::uint64_t hovered = 0;  // the GUI id of the last tracked widget found hovered; 0 = none
  bool inert = false;

  // ---- interaction ----
  // Registers the rect under the id: hover only when inert, else clicks, drags and focus.
  Response interact(const Rect& rect, const WidgetId& id);
  // The same, and with `track` a hovered widget sets `hovered` and a press on it this frame
  // queues UiSound::AudioButtonDown.
  Response interact_button(const Rect& rect, const WidgetId& id, bool track);

  // ---- text ----
  // Lays `text` out on one line and places it by the anchor, the alignment and a line box of
  // height h, with its baseline at 0.8 h on the pixel grid. Returns the line box.
  Rect text_in(std::string_view text, const FontId& font, Color32 colour, Vec2 anchor, float h, Align align);
  // Game-family text of nominal size `size` (the line box height).
  Rect text(std::string_view text, float x, float y, float size, Color32 colour, Align align);
  float text_width(std::string_view text, float size);
  // One line, left end at x and centred on y, shortened with "..." to fit `max_width`.
  void text_fit(std::string_view text, float x, float y, float size, float max_width, Color32 colour);
  // A caption in the display family at size 22, label colour, from its top-left corner.
  void caption(std::string_view text, float x, float y);
  // Word-wrapped lines (line feeds break, single spaces separate words) inside `rect`; lines
  // below the rect are skipped. Returns the height all lines take, skipped ones included.
  float paragraph(const Rect& rect, std::string_view text, Color32 colour, float size);
  // The height `paragraph` gives `text` at `width` (laid out, not drawn).
  float paragraph_height(float width, std::string_view text, float size);
  // The remembered offset of a scrolled area, moved by the wheel over it, clamped to the
  // content; draws a thumb when the content is taller than the area.
  float scroll_offset(std::string_view id, const Rect& visible, float content_height);
  // A table's header band with its column titles; returns the rect below the band.
  Rect header(const Rect& rect, std::span<const HeaderColumn> columns);
  // Darkens the screen and draws a w x h steel dialog with its title, centred on the area.
  DialogLayout dialog(std::string_view title, float width, float height);
  // The look of a text entry field with a blinking caret after the text. A masked field shows
  // one "*" per character instead of the text (passwords).
  void text_field(const Rect& rect, std::string_view text, bool masked = false);
  // The logo at the area's top-left with the player's name plate below it; returns the logo rect.
  // The plate is at most as wide as the logo (at least 240), or `plate_width` when given.
  Rect top_logo(std::string_view name, std::optional<std::string_view> second, float plate_width = 0.0f);
  // `text` shortened to `max_width` at `size` for a name plate: white space before the "..."
  // is trimmed.
  std::string name_plate(std::string_view text, float size, float max_width);
  // Display-family text and its width.
  Rect label(std::string_view text, float x, float y, float size, Color32 colour, Align align);
  float label_width(std::string_view text, float size);

  // ---- surfaces ----
  // A convex polygon as a fan, with a vertical two-colour gradient between the two y values,
  // optionally in brushed steel anchored to the screen's pixels.
  void fill_steel(std::span<const Vec2> points, Color32 top, Color32 bottom, bool textured,
                  float gradient_top, float gradient_bottom);
  void header_band(const Rect& rect);
  // A steel panel; returns the rect shrunk by `margin`.
  Rect steel_panel(const Rect& rect, float margin);
  // A raised plate; returns its face rect (where a caption is centred).
  Rect plate(const Rect& rect, Plate style, bool hot, bool pressed, float cut, bool rivets);
  // A frame around the inner rect; returns the outer rect (7 larger on every side).
  Rect bezel(const Rect& inner);
  // A recessed well.
  void inset(const Rect& rect, Color32 top, Color32 bottom, Color32 edge, float radius);
  void backdrop(const Rect& rect);
  void vignette(const Rect& rect);
  // The screen's backdrop picture, cover-fitted, blurred and darkened.
  void backdrop_picture(const Rect& rect, bv_gui::TextureId texture, float aspect);

  // ---- pictures ----
  // The picture at its native size (shrunk to fit, never enlarged) at the area's top-left
  // inside a bezel; returns the frame's outer rect.
  Rect bezel_picture(const GuiTexture& texture, float x, float y, float width, float height);
  // The community-chat badge centred on (x, y).
  void chat_badge(float x, float y, float size);

  // ---- buttons ----
  Response plate_button(const WidgetId& id, const Rect& rect, std::string_view caption, float size,
                        std::uint32_t flags);
  Response arrow(const WidgetId& id, const Rect& rect, bool left);

  // ---- choice widgets ----
  // A tick box and "On"/"Off" on a row; a click anywhere on the row flips `value`.
  void checkbox(const WidgetId& id, const Rect& row, bool& value);
  // The box alone (no input).
  void check_box(const Rect& rect, bool checked, bool hot);
  // A value between two arrows: -1 for the left arrow, +1 for the right, 0 otherwise.
  int selector(std::string_view id, const Rect& rect, std::string_view value, bool active);
  // One of N options; the option clicked this frame (never the selected one).
  std::optional<std::size_t> segmented(std::string_view id, const Rect& rect,
                                       std::span<const std::string_view> options, std::size_t selected);
  // 12 segments lit for a fraction 0..1.
  void spec_bar(const Rect& rect, float fraction);
  void row_fill(const Rect& row, bool selected, bool hovered, bool alternate);

  // ---- sliders, tables, tabs ----
  // A 0..1 slider with its number (low..high) as a percentage to its right; `value` changes
  // only when the user presses or drags on it.
  void slider_pct(std::string_view id, const Rect& rect, float& value, float low, float high);
  // A table of fixed-height rows that remembers its first row and follows the selection.
  TableClick table_sized(std::string_view id, const Rect& rect, std::span<const Row> rows,
                         float row_height, float text_size, std::optional<std::size_t> selected);
  // The first visible row a table with this id keeps, if it was drawn.
  std::optional<std::size_t> table_offset(std::string_view id) const;
  // The x offsets of columns sized to their contents (cells measured at `text_size`), column
  // `stretch` taking the rest.
  std::vector<float> columns(std::size_t stretch, std::span<const Column> columns, float available,
                             float start, float gap, float text_size = 22.0f);
  // Notched tabs standing on the panel's top edge; the inactive tab clicked this frame.
  std::optional<std::size_t> subtabs(std::string_view id, std::span<const std::string_view> labels,
                                     std::size_t active, const Rect& panel);

  // Runs `draw` with painting and the widgets' hit areas clipped to the intersection of `rect`
  // and the current clip, then restores the clip; answers what `draw` answers.
  template <typename Draw>
  decltype(auto) clipped(const Rect& rect, Draw&& draw) {
    struct Restore {
      bv_gui::Painter& painter;
      Rect clip;
      ~Restore() { painter.set_clip_rect(clip); }
    } restore{painter, painter.clip_rect()};
    painter = painter.with_clip_rect(rect);
    return std::forward<Draw>(draw)();
  }

  // The GUI context's pixels per point and this frame's input.
  float pixels_per_point() const noexcept { return painter.pixels_per_point(); }
  const bv_gui::InputState& input() const noexcept { return ui.input(); }
  // A list row under a pointer that moved this frame takes the list's selection. A pointer left
  // resting where it was (over a menu that opened beneath it) leaves the keys' selection alone.
  bool hover_selects(const Response& r) const noexcept;

 private:
  Response sense(const Rect& rect, bv_gui::Id id, bool clickable);
  void track(const Response& r);
  bv_gui::Galley layout(std::string_view text, const FontId& font, Color32 colour);
  std::uint64_t steel_texture();
  // A rivet of radius r: shadow, body, glint and spark.
  void rivet(Vec2 centre, float r, Color32 body);
};

// The picture at native size without a frame; returns where it was drawn.
Rect native_picture(Gfx& gfx, const GuiTexture& texture, float x, float y, float width, float height);
// The four lines that set a picture into its frame, one point outside `inner`: dark top and left,
// light bottom and right.
void picture_edges(bv_gui::Painter& painter, const Rect& inner);
// The picture cover-fitted into the rect inside a bezel; without a texture the empty frame.
void picture(Gfx& gfx, std::optional<bv_gui::TextureId> texture, const Rect& rect, float aspect);

// A text as the kit lays it out: control characters dropped, cut to `max_chars` characters.
std::string display_text(std::string_view text, std::size_t max_chars = kMaxLineChars);

}  // namespace bv_menu::screens::gfx
