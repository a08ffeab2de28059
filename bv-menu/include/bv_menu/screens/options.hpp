// The Options screen: a working copy of the user's settings edited over the Display, Graphics,
// Sound and Controls tabs and handed to the engine in one call on Apply (Back drops it), and the
// Game data and Mods tabs, which act at once: Re-import and Restart are the screen's actions,
// and a mod change goes to the engine in the frame it is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::options {

// One frame of the screen on the widget kit's menu area.
std::optional<MenuAction> settings(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The tabs shown, in order: Mods only when the engine has a mods list.
std::vector<SettingsTab> tab_list(bool mods);
const char* tab_label(SettingsTab tab) noexcept;

// The panel's content area on the canvas `area`: (L+56, T+184)-(L+1224, T+610).
gfx::Rect content_rect(const gfx::Rect& area) noexcept;
// The centre line of row i of a tab: 26 below the content's top, then 52 a row.
float row_y(const gfx::Rect& content, std::size_t row) noexcept;

// The vertical scroller of a tab whose rows do not all fit the content area: 52 points a row,
// the first visible row kept in the GUI's memory under ("bv-menu-opt-rows", tab).
struct OptRows {
  std::string_view tab;
  std::size_t rows = 0;
  // The rows that fit the content area (at least 1).
  std::size_t visible(const gfx::Rect& content) const noexcept;
  // This frame's first visible row: the kept one moved by one row for a wheel turn over the
  // content (grown by 16), kept in 0 ..= rows - visible. Draws the scroll bar when rows are
  // hidden.
  std::size_t scrolled(gfx::Gfx& g, const gfx::Rect& content) const;
};

// ---- Display tab ----
// The position of `mode` in `modes`, 0 when it is not there.
std::size_t mode_position(std::span<const backend::DisplayMode> modes, backend::DisplayMode mode) noexcept;
// The position after an arrow (the list is largest first, so +1 moves to the next larger mode),
// wrapping at both ends.
std::size_t step_mode_position(std::size_t position, int step, std::size_t count) noexcept;

struct FpsLimit {
  std::string_view label;
  std::int32_t value;
};
inline constexpr std::array<FpsLimit, 6> kFpsLimits{{{"Monitor rate", 0},
                                                     {"30 FPS", 30},
                                                     {"60 FPS", 60},
                                                     {"120 FPS", 120},
                                                     {"144 FPS", 144},
                                                     {"Unlimited", -1}}};
// The entry whose value is `max_fps`; 0 ("Monitor rate") for any other value.
std::size_t fps_position(std::int32_t max_fps) noexcept;

// ---- Graphics tab ----
enum class Look : std::uint8_t { Classic = 0, Modern = 1, Custom = 2 };
// Classic with every effect off, Modern with every one on, Custom otherwise; bloom and the
// strengths do not count.
Look look_of(const backend::MenuSettings& s) noexcept;
// A click on a look: Classic and Modern set their switches and bloom's first value (Modern
// brings a light strength at the low end back to its first value); Custom changes nothing.
void choose_look(backend::MenuSettings& s, Look look, const backend::OptionForms& forms) noexcept;

}  // namespace bv_menu::screens::options

namespace bv_menu::screens::options::mods_tab {

// The Game data tab in the content area: where the data came from, and Re-import, which
// answers ReimportGameData.
std::optional<MenuAction> game_data(gfx::Gfx& g, backend::MenuBackend& backend, const gfx::Rect& content);

// The Mods tab in the content area: the mods list with its On boxes, the selected mod's detail
// column with Enable/Disable, Move up and Move down, and Open mods folder. "Restart now", shown
// while the enabled mods differ from those loaded, answers Restart.
std::optional<MenuAction> mods(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend, const gfx::Rect& content);

// Switches entry `index` on or off and moves it to the end of the enabled mods: a mod switched
// on becomes the last enabled one, one switched off the first disabled one.
void toggle(backend::ModsInfo& mods, std::size_t index);

}  // namespace bv_menu::screens::options::mods_tab
