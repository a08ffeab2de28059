// The Options screen: its frame (working copy, tab strip, footer) and the Display, Graphics,
// Sound and Controls tabs.
#include "bv_menu/screens/options.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::options {

namespace {

using backend::DisplayMode;
using backend::MenuSettings;
using backend::NumberForm;
using backend::OptionForms;
using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Stroke;
using gfx::Gfx;

// Shared by the line above the key list and the thumb of the row scroll bar.
constexpr Color32 kRule = Color32::from_rgb(76, 82, 71);
// Both row_y and OptRows::visible use this pitch, so row placement and the number of rows that fit
// change together. The fixed offsets 216 and 226 under the Controls rows do not follow it: they
// rely on row 3 ending at 4 * 52 = 208.
constexpr float kRowPitch = 52.0f;
// Must match the cases 0 to 9 in graphics_row. A case added there stays unreachable until this
// count grows, because graphics_tab stops at it.
constexpr std::size_t kGraphicsRows = 10;

// A row label at size 26, drawn smaller (down to 18) when it would reach the control 340 to its
// right.
void label_text(Gfx& g, std::string_view label, float x, float y) {
  const float wide = g.text_width(label, 26.0f);
  // The size shrinks in proportion to the overrun: a label 440 wide at size 26 is drawn at 26 *
  // 330 / 440 = 19.5. The limit of 330 leaves a gap of 10 before the control at 340.
  const float size = wide > 330.0f ? std::max(26.0f * 330.0f / wide, 18.0f) : 26.0f;
  g.text(label, x, y, size, gfx::kTextColour, gfx::kLeftMiddle);
}

// One row of a tab: its label, and the rect its control takes (480 wide, or 160 for a check box).
struct RowLayout {
  // Both members are references, so a layout is meant to live no longer than the draw call that
  // builds it.
  Gfx& g;
  const Rect& c;
  // Draws the label as a side effect of working out the rect, so call it exactly once for each row
  // in a frame. Callers do this inside the widget's argument list.
  Rect control(std::size_t row, const char* label, bool check_box = false) const {
    const float y = row_y(c, row);
    label_text(g, label, c.min.x, y);
    // The control is 40 high and centred on the row's middle, which leaves 12 of the 52 pitch
    // between neighbouring controls.
    return {{c.min.x + 340.0f, y - 20.0f}, {c.min.x + (check_box ? 500.0f : 820.0f), y + 20.0f}};
  }
};

// Lets callers pass a braced list of names. The span borrows the list's own array, which lives
// until the caller's full expression ends, so it holds for the length of this call. An empty
// result means nothing was picked.
std::optional<std::size_t> segmented(Gfx& g, std::string_view id, const Rect& r,
                                     std::initializer_list<std::string_view> options, std::size_t selected) {
  return g.segmented(id, r, std::span<const std::string_view>(options.begin(), options.size()), selected);
}

// Turns a stored level into an index for a three-way control. A code above 2 shows as the last
// option, and the stored code stays as it was until the player picks something.
std::size_t min2(std::uint8_t code) { return std::min<std::size_t>(code, 2); }

// The slider's position of a value in its range, 0 at the low end and 1 at the high end.
float position_of(float value, const NumberForm& form) { return (value - form.lo) / (form.hi - form.lo); }
// The value at a slider position, kept in its range.
float value_at(float position, const NumberForm& form) {
  // The clamp catches rounding at the ends as well as positions outside 0 to 1, which position_of
  // gives for a stored value outside the range.
  return std::clamp(form.lo + position * (form.hi - form.lo), form.lo, form.hi);
}

// A number's slider over its whole range, labelled from the low end to the high end in percent.
void number_slider(Gfx& g, std::string_view id, const Rect& r, float& value, const NumberForm& form) {
  // The form needs hi different from lo, since position_of divides by their difference. The value
  // is written back on every draw, so drawing alone pulls it into range: with lo 0.5 and hi 1.5, a
  // stored 2.0 becomes position 1.5 and comes back as at most 1.5.
  float position = position_of(value, form);
  g.slider_pct(id, r, position, form.lo * 100.0f, form.hi * 100.0f);
  value = value_at(position, form);
}

// Draws from the working copy and writes picks straight back into it. A stored value that matches
// no option is shown as a fallback option but is kept until the player changes that row, except
// for the HUD size, which its slider clamps.
void display_tab(Gfx& g, MenuSettings& s, const OptionForms& forms, std::span<const DisplayMode> modes,
                 DisplayMode desktop, const Rect& c) {
  const RowLayout row{g, c};
  std::size_t index = mode_position(modes, s.resolution);
  // With no modes listed there is nothing to index, so the desktop mode is shown instead.
  const DisplayMode shown = modes.empty() ? desktop : modes[index];
  const std::string text =
      fmt::format("{} x {}{}", shown.width, shown.height, shown == desktop ? "  (desktop)" : "");
  // The selector call comes first in the condition so that the row is drawn even with an empty
  // mode list; the second test then keeps modes[index] from being read.
  if (const int step = g.selector("res", row.control(0, "Resolution"), text, false); step != 0 && !modes.empty()) {
    index = step_mode_position(index, step, modes.size());
    s.resolution = modes[index];
  }
  using bv_base::WindowMode;
  constexpr std::array<WindowMode, 3> kWindowModes{WindowMode::fullscreen, WindowMode::borderless, WindowMode::windowed};
  const auto shown_mode = std::find(kWindowModes.begin(), kWindowModes.end(), s.window_mode);
  // A mode that is not in the array gives a distance of 3, which the limit turns into index 2,
  // Windowed.
  const auto window = static_cast<std::size_t>(std::min<std::ptrdiff_t>(shown_mode - kWindowModes.begin(), 2));
  if (const auto pick = segmented(g, "win", row.control(1, "Window"), {"Fullscreen", "Borderless", "Windowed"}, window)) {
    s.window_mode = kWindowModes[*pick];
  }
  if (const auto pick = segmented(g, "detail", row.control(2, "Detail"), {"Low", "Medium", "High"}, min2(s.detail_level))) {
    s.detail_level = static_cast<std::uint8_t>(*pick);
  }
  g.checkbox("VSync", row.control(3, "VSync", true), s.vsync);
  number_slider(g, "hudsize", row.control(4, "HUD size"), s.hud_scale, forms.hud_scale);
  const std::size_t fps = fps_position(s.max_fps);
  if (const int step = g.selector("fpslimit", row.control(5, "FPS limit"), kFpsLimits[fps].label, false)) {
    // Signed arithmetic lets a step of -1 from position 0 reach -1 and be clamped to 0 instead of
    // wrapping to a huge unsigned number. This list stops at its ends, while the resolution list
    // wraps round.
    const auto next = std::clamp<std::int64_t>(static_cast<std::int64_t>(fps) + step, 0, kFpsLimits.size() - 1);
    s.max_fps = kFpsLimits[static_cast<std::size_t>(next)].value;
  }
  if (const auto pick = segmented(g, "shadows", row.control(6, "Shadows"), {"Classic", "Soft", "High"}, min2(s.shadows))) {
    s.shadows = static_cast<std::uint8_t>(*pick);
  }
  // Tested after the rows are drawn, so a change to VSync or the limit made in this frame already
  // counts. The hint sits beside row 5, starting 16 past the control's right edge at 820.
  if (s.max_fps < 0 && s.vsync) {
    const float x = c.min.x + 836.0f;
    g.text_fit("Turn VSync off to uncap", x, row_y(c, 5), 22.0f, c.max.x - x, gfx::kLabelColour);
  }
}

// Here row names the setting and at is the slot on screen where it is drawn. They differ once the
// list is scrolled: with first at 2, setting 5 is drawn in slot 3.
void graphics_row(Gfx& g, MenuSettings& s, const OptionForms& forms, std::size_t row, const RowLayout& layout,
                  std::size_t at) {
  switch (row) {
    case 0:
      // The look is worked out from the other settings each frame instead of being stored, so
      // changing one of them can move this control to Custom. The casts rely on Look having the
      // same order as the three names.
      if (const auto pick = segmented(g, "gfxpreset", layout.control(at, "Look"), {"Classic", "Modern", "Custom"},
                                      static_cast<std::size_t>(look_of(s)))) {
        choose_look(s, static_cast<Look>(*pick), forms);
      }
      return;
    case 1: g.checkbox("glass", layout.control(at, "Glass brain jars", true), s.glass_jar); return;
    case 2: g.checkbox("hdr", layout.control(at, "HDR and glow", true), s.hdr); return;
    case 3: number_slider(g, "bloom", layout.control(at, "Bloom strength"), s.bloom, forms.bloom); return;
    case 4: g.checkbox("normals", layout.control(at, "Normal maps", true), s.normal_maps); return;
    case 5: {
      // The slider covers strengths from 0 to 0.4, so 0.1 shows as 25 percent and anything above
      // 0.4 shows as 100.
      float detail = std::min(s.normal_strength / 0.4f, 1.0f);
      const float before = detail;
      g.slider_pct("surfdetail", layout.control(at, "Surface detail"), detail, 0.0f, 100.0f);
      // Written only when the slider moved. Otherwise a stored strength of 0.6, shown as 100
      // percent, would be cut to 0.4 just by drawing the row.
      if (detail != before) s.normal_strength = detail * 0.4f;
      return;
    }
    case 6:
      if (const auto pick = segmented(g, "ssao", layout.control(at, "Ambient occlusion"), {"Off", "Low", "High"}, min2(s.ssao))) {
        s.ssao = static_cast<std::uint8_t>(*pick);
      }
      return;
    case 7: number_slider(g, "aostrength", layout.control(at, "AO strength"), s.ao_strength, forms.ao_strength); return;
    case 8: {
      // The lights are on while their strength is above the slider's low end.
      const NumberForm& form = forms.dynamic_light_strength;
      // Puts the slider at its low end while the lights are off, so that the strength and the flag
      // agree before the slider is read.
      if (!s.dynamic_lights) s.dynamic_light_strength = form.lo;
      number_slider(g, "dynlights", layout.control(at, "Dynamic lights"), s.dynamic_light_strength, form);
      // The margin of 0.005 makes a slider resting almost at the low end count as off. Because the
      // flag is derived again on each draw, lights that are on with a strength at the low end are
      // switched off here; choose_look raises the strength to avoid that.
      s.dynamic_lights = s.dynamic_light_strength > form.lo + 0.005f;
      return;
    }
    case 9: g.checkbox("showfps", layout.control(at, "Show FPS", true), s.show_fps); return;
    default: return;
  }
}

void graphics_tab(Gfx& g, MenuSettings& s, const OptionForms& forms, const Rect& c) {
  const OptRows scroller{"graphics", kGraphicsRows};
  // The scroll position has to be settled before any row is drawn, since it decides which settings
  // appear. With eight rows fitting and first at 2, settings 2 to 9 fill slots 0 to 7.
  const std::size_t first = scroller.scrolled(g, c);
  const std::size_t last = std::min(first + scroller.visible(c), kGraphicsRows);
  const RowLayout layout{g, c};
  for (std::size_t r = first; r < last; ++r) graphics_row(g, s, forms, r, layout, r - first);
}

// The sliders change only the working copy; a new volume reaches the backend when settings()
// handles Apply.
void sound_tab(Gfx& g, MenuSettings& s, const OptionForms& forms, const Rect& c) {
  const RowLayout row{g, c};
  number_slider(g, "Master", row.control(0, "Master"), s.master_volume, forms.master_volume);
  number_slider(g, "Music", row.control(1, "Music"), s.music_volume, forms.music_volume);
  number_slider(g, "Sound effects", row.control(2, "Sound effects"), s.sound_volume, forms.sound_volume);
}

// The bound keys, read-only, in two columns under the control rows.
void bindings_list(Gfx& g, std::span<const backend::KeyBinding> bindings, const Rect& c) {
  // Starts 10 below the dividing line that controls_tab draws at 216.
  const Rect k{{c.min.x, c.min.y + 226.0f}, c.max};
  const std::size_t n = bindings.size();
  // Rounds half up so that an odd binding goes to the left column: seven bindings give four rows,
  // four on the left and three on the right. The minimum of 1 keeps the scrolled height above zero
  // for an empty list.
  const std::size_t rows = std::max<std::size_t>(n - n / 2, 1);
  const float offset = g.scroll_offset("bindings", k, static_cast<float>(rows) * 30.0f);
  const float w = c.width() / 2.0f;
  // Clipping hides the parts of rows that scrolling moves beyond the list's rect.
  g.clipped(k, [&] {
    for (std::size_t i = 0; i < n; ++i) {
      // The list runs down the left column first, then the right. With four rows, index 5 lands in
      // the right column at row 5 % 4 = 1.
      const float x = i < rows ? c.min.x : c.min.x + w;
      const float y = k.min.y + static_cast<float>(i % rows) * 30.0f + 15.0f - offset;
      std::string keys;
      for (const std::string& key : bindings[i].keys) keys += (keys.empty() ? "" : ", ") + key;
      g.text_fit(bindings[i].label, x, y, 22.0f, 220.0f, gfx::kLabelColour);
      // The keys start 10 after the label's 220 and end 20 before the column's edge, so the two
      // columns do not touch.
      g.text_fit(keys, x + 230.0f, y, 22.0f, w - 250.0f, gfx::kTextColour);
    }
  });
}

void controls_tab(Gfx& g, MenuSettings& s, const OptionForms& forms, std::span<const backend::KeyBinding> bindings,
                  const Rect& c) {
  const RowLayout row{g, c};
  number_slider(g, "mouse", row.control(0, "Mouse sensitivity"), s.mouse_sensitivity, forms.mouse_sensitivity);
  g.checkbox("invert", row.control(1, "Invert mouse", true), s.invert_mouse);
  g.checkbox("revsteer", row.control(2, "Invert steering when reversing", true), s.reverse_steering);
  // Any nonzero mode shows as Camera; the stored number changes only on a pick, which writes 0 or
  // 1.
  if (const auto pick = segmented(g, "aim", row.control(3, "Aiming"), {"Classic", "Camera"}, s.aim_mode != 0 ? 1 : 0)) {
    s.aim_mode = static_cast<std::uint8_t>(*pick);
  }
  g.painter.line_segment({c.min.x, c.min.y + 216.0f}, {c.max.x, c.min.y + 216.0f}, Stroke{1.0f, kRule});
  bindings_list(g, bindings, c);
}

}  // namespace

// Mods goes last, so the other tabs keep their positions whether or not it is there. The list is
// never empty, which settings() needs for its modulo and its indexing.
std::vector<SettingsTab> tab_list(bool mods) {
  std::vector<SettingsTab> tabs{SettingsTab::Display, SettingsTab::Graphics, SettingsTab::Sound, SettingsTab::Controls,
                                SettingsTab::GameData};
  if (mods) tabs.push_back(SettingsTab::Mods);
  return tabs;
}

const char* tab_label(SettingsTab tab) noexcept {
  switch (tab) {
    case SettingsTab::Display: return "Display";
    case SettingsTab::Graphics: return "Graphics";
    case SettingsTab::Sound: return "Sound";
    case SettingsTab::Controls: return "Controls";
    case SettingsTab::GameData: return "Game data";
    case SettingsTab::Mods: return "Mods";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

// Equals the panel in settings() inset by 16 on each side, so the two sets of numbers must change
// together. The result is 1168 wide and 426 high.
Rect content_rect(const Rect& area) noexcept {
  return {{area.min.x + 56.0f, area.min.y + 184.0f}, {area.min.x + 1224.0f, area.min.y + 610.0f}};
}

// Gives the vertical middle of a row, not its top: the 26 is half the pitch, so row 0 is centred
// at 26 and row 3 at 182 below the content's top.
float row_y(const Rect& content, std::size_t row) noexcept {
  return content.min.y + 26.0f + kRowPitch * static_cast<float>(row);
}

std::size_t OptRows::visible(const Rect& content) const noexcept {
  // The extra 1 forgives a height just short of a whole row: 415 still counts as 416 / 52 = 8
  // rows. A height of 426 also gives 8.
  const float fit = std::floor((content.height() + 1.0f) / kRowPitch);
  // At least one row is reported even when none fits, so a list always has something to show.
  return fit >= 1.0f ? static_cast<std::size_t>(fit) : 1;
}

// Reads the wheel, updates the remembered first row, draws the bar if needed and returns the row
// to start from. Call it once per frame, as each call can move the list by a row.
std::size_t OptRows::scrolled(Gfx& g, const Rect& content) const {
  const std::size_t v = visible(content);
  const std::size_t most = rows > v ? rows - v : 0;
  // The tab's name is part of the key, so each scrolling tab remembers its own position.
  const bv_gui::Id key = bv_gui::Id::of("bv-menu-opt-rows", tab);
  bv_gui::Memory& memory = g.ui.ctx().memory();
  std::size_t first = memory.get_temp<std::size_t>(key).value_or(0);
  const bv_gui::InputState& in = g.input();
  // The margin of 16 takes in the scroll bar, which lies 6 to 10 right of the content, so the
  // wheel also works with the pointer over it.
  if (!g.inert && in.pointer.latest_pos && content.expand(16.0f).contains(*in.pointer.latest_pos)) {
    // One row a frame, whatever the size of the turn.
    if (in.scroll_delta.y > 0.5f && first > 0) --first;
    if (in.scroll_delta.y < -0.5f) ++first;
  }
  // Holds the downward step above at the end of the list, and also pulls back a remembered
  // position that no longer fits because more rows are now visible.
  first = std::min(first, most);
  memory.insert_temp(key, first);
  if (v < rows) {
    const float x1 = content.max.x, y0 = content.min.y, y1 = content.max.y;
    g.painter.rect_filled({{x1 + 6.0f, y0}, {x1 + 10.0f, y1}}, 2.0f, Color32::from_black_alpha(90));
    // The thumb's share of the track is the share of rows in view: 8 of 10 rows on a track of 426
    // gives 340.8. With first at 2 of at most 2, its top moves by the remaining 85.2 and it
    // touches the bottom. The division by most is valid because v < rows makes it at least 1.
    const float thumb = static_cast<float>(v) * (y1 - y0) / static_cast<float>(rows);
    const float top = y0 + static_cast<float>(first) * ((y1 - y0) - thumb) / static_cast<float>(most);
    g.painter.rect_filled({{x1 + 6.0f, top}, {x1 + 10.0f, top + thumb}}, 2.0f, kRule);
  }
  return first;
}

// An unknown mode gives 0, the same as a match on the first entry, so callers cannot tell the two
// apart. An empty list also gives 0 and must be checked before indexing.
std::size_t mode_position(std::span<const DisplayMode> modes, DisplayMode mode) noexcept {
  const auto at = std::find(modes.begin(), modes.end(), mode);
  return at == modes.end() ? 0 : static_cast<std::size_t>(at - modes.begin());
}

std::size_t step_mode_position(std::size_t position, int step, std::size_t count) noexcept {
  if (count == 0) return 0;
  const auto n = static_cast<std::int64_t>(count);
  // The step is subtracted, so a positive step moves towards the front of the list. Adding n
  // before the second modulo repairs the negative remainder C++ gives: position 0, step 1 and
  // count 4 yield -1, then 3.
  const std::int64_t next = ((static_cast<std::int64_t>(position % count) - step) % n + n) % n;
  return static_cast<std::size_t>(next);
}

std::size_t fps_position(std::int32_t max_fps) noexcept {
  for (std::size_t i = 0; i < kFpsLimits.size(); ++i) {
    if (kFpsLimits[i].value == max_fps) return i;
  }
  // A limit that is not in the table is shown as the first entry.
  return 0;
}

// A look needs all six settings to agree; any mixture is Custom. Any nonzero ambient occlusion or
// shadow level counts for Modern, so raising them to High keeps that look. Bloom and the strengths
// play no part.
Look look_of(const MenuSettings& s) noexcept {
  const bool all_on = s.glass_jar && s.hdr && s.normal_maps && s.dynamic_lights;
  const bool all_off = !s.glass_jar && !s.hdr && !s.normal_maps && !s.dynamic_lights;
  if (all_off && s.ssao == 0 && s.shadows == 0) return Look::Classic;
  if (all_on && s.ssao != 0 && s.shadows != 0) return Look::Modern;
  return Look::Custom;
}

void choose_look(MenuSettings& s, Look look, const OptionForms& forms) noexcept {
  // Custom only describes a mixture, so picking it changes nothing and the control goes on showing
  // the look the settings add up to.
  if (look == Look::Custom) return;
  const bool modern = look == Look::Modern;
  s.glass_jar = s.hdr = s.normal_maps = s.dynamic_lights = modern;
  s.ssao = modern ? 1 : 0;
  s.shadows = modern ? 1 : 0;
  s.bloom = forms.bloom.first;
  const NumberForm& lights = forms.dynamic_light_strength;
  // Without this, lights switched on with a strength at the low end would be turned off again when
  // graphics_row draws their slider. A strength the player has already raised is kept.
  if (modern && s.dynamic_light_strength <= lights.lo + 0.005f) s.dynamic_light_strength = lights.first;
}

// Runs once per frame: it takes the working copy from the state, or from the backend on the first
// frame, lets the current tab edit it, then stores it back for the next frame. Nothing is applied
// until Apply is clicked, and Back discards the edits.
std::optional<MenuAction> settings(Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  MenuSettings copy = state.settings ? *state.settings : backend.settings();
  const OptionForms forms = backend.option_forms();
  const DisplayMode desktop = backend.desktop_mode();
  const std::vector<DisplayMode> modes = sorted_modes(backend.display_modes(), desktop);
  const std::vector<backend::KeyBinding> bindings = backend.key_bindings();
  // The backend is asked only while the answer is unset, so the tab strip does not change under
  // the player from one frame to the next.
  if (!state.mods_present) state.mods_present = backend.mods().has_value();
  const std::vector<SettingsTab> tabs = tab_list(*state.mods_present);
  const auto shown = std::find(tabs.begin(), tabs.end(), state.settings_tab);
  // A remembered tab that is not in the list, such as Mods when no mods are present, falls back to
  // the first tab.
  std::size_t position = shown == tabs.end() ? 0 : static_cast<std::size_t>(shown - tabs.begin());
  if (!g.inert && pressed(g.ui.ctx(), bv_gui::Key::tab)) {
    // Wraps from the last tab to the first: with five tabs, position 4 goes to (4 + 1) % 5 = 0.
    position = (position + 1) % tabs.size();
    state.settings_tab = tabs[position];
  }

  const float l = g.area.min.x, t = g.area.min.y;
  const Rect panel{{l + 40.0f, t + 168.0f}, {l + 1240.0f, t + 626.0f}};
  const Rect c = g.steel_panel(panel, 16.0f);
  std::vector<std::string_view> labels;
  // The views point at the string literals tab_label returns, so they stay valid.
  for (const SettingsTab tab : tabs) labels.emplace_back(tab_label(tab));
  // Handled after the Tab key, so a click in the same frame decides the tab.
  if (const auto clicked = g.subtabs("stab", labels, position, panel)) {
    position = *clicked;
    state.settings_tab = tabs[position];
  }
  const SettingsTab tab = tabs[position];
  // Drops what the Mods tab keeps in the state as soon as another tab is shown.
  if (tab != SettingsTab::Mods) state.mods.reset();

  std::optional<MenuAction> action;
  // The tab is drawn before the footer buttons are handled, so an edit made in this frame is
  // already in the copy when Apply sends it.
  switch (tab) {
    case SettingsTab::Display: display_tab(g, copy, forms, modes, desktop, c); break;
    case SettingsTab::Graphics: graphics_tab(g, copy, forms, c); break;
    case SettingsTab::Sound: sound_tab(g, copy, forms, c); break;
    case SettingsTab::Controls: controls_tab(g, copy, forms, bindings, c); break;
    case SettingsTab::GameData: action = mods_tab::game_data(g, backend, c); break;
    case SettingsTab::Mods: action = mods_tab::mods(g, state, backend, c); break;
  }

  const Rect& a = g.area;
  const bool back = g.plate_button("back", {{a.min.x + 40.0f, a.max.y - 76.0f}, {a.min.x + 240.0f, a.max.y - 22.0f}},
                                   "Back", 26.0f, gfx::kButtonNormal)
                        .clicked;
  const bool apply = g.plate_button("apply", {{a.max.x - 240.0f, a.max.y - 76.0f}, {a.max.x - 40.0f, a.max.y - 22.0f}},
                                    "Apply", 26.0f, gfx::kButtonPrimaryEnabled)
                         .clicked;
  // Every field goes to the engine in one call, so the settings are stored as one change.
  if (apply) backend.apply_settings(copy);
  // Must come before the leaving step below; stored after it, the copy would survive the reset and
  // reappear on the next visit.
  state.settings = copy;
  if (back || apply) {
    // Leaving always drops the working copy, also when there is no screen to go back to.
    if (!state.back()) {
      state.settings.reset();
      state.reset(Screen::MainMenu);
    }
  }
  // Only the Game data and Mods tabs can set an action; the other four leave it empty.
  return action;
}

}  // namespace bv_menu::screens::options
