// One frame of the menus: the 1280 x 720 canvas, the chrome (backdrop, header band, player logo,
// the five top tabs and Quit), the screen on top of the stack drawn by its screen function, the
// Garage drawn here, and the modal dialogs and quit prompt stacked over it. Also the keyboard
// rules every screen shares: Escape, arrow keys in lists, and text entry.
//
// Stack changes take effect in the frame they happen: a tab click or the Garage's OK changes
// the stack at once, and the new screen is first drawn in the next frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bv_gui/context.hpp"
#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens {

// The 1280 x 720 rect centred on the screen rect: where all content, tabs and buttons go.
bv_gui::Rect canvas(const bv_gui::Rect& screen) noexcept;

// The screen and dialog functions the frame calls, by screen. An empty entry draws nothing and
// asks for nothing (a screen not built yet).
struct ScreenFunctions {
  using Action = std::optional<MenuAction>;
  using Full = std::function<Action(gfx::Gfx&, MenuState&, backend::MenuBackend&)>;
  using StateOnly = std::function<Action(gfx::Gfx&, MenuState&)>;
  using BackendOnly = std::function<Action(gfx::Gfx&, backend::MenuBackend&)>;
  // Dialogs draw in the overlay layer themselves (screens::frame with layer 2).
  using Dialog = std::function<Action(bv_gui::Context&, MenuState&, backend::MenuBackend&)>;
  using SilentDialog = std::function<void(bv_gui::Context&, MenuState&, backend::MenuBackend&)>;
  using StateDialog = std::function<Action(bv_gui::Context&, MenuState&)>;

  Full player_select;
  StateOnly tutorial_prompt;
  Full tutorial;
  Full main_menu;
  Full solo;
  Full high_scores;
  BackendOnly loading;
  Full custom_game;
  Full online;
  Full settings;
  Full help;
  Full credits;
  StateOnly quit_confirm;  // drawn in the overlay layer
  Full pause;
  BackendOnly results;
  Full vote_map;

  Dialog new_player_dialog;
  SilentDialog delete_dialog;
  StateDialog password_dialog;
  SilentDialog masters_dialog;
};

// The screens and dialogs built so far; MenuState::ui draws with these.
const ScreenFunctions& screen_functions();

// The layer a frame area draws in: 0 the central panel over the whole screen, above 0 an area
// of its own in front of it, ("bv-menu-layer", n); the dialogs use 2.
bv_gui::LayerId frame_layer(std::uint8_t layer) noexcept;

// Hands a finished area's sounds and hovered widget to the menu state.
void finish_area(MenuState& state, const gfx::Gfx& g);

// Runs `body` with the widget record of one area: layer `layer`, the whole screen rect, the
// canvas as its area, inert as given. Afterwards the record's sounds are appended to the
// state's pending sounds and a hovered widget becomes the state's hovered id. Returns what the
// body returns.
template <typename Body>
auto frame(bv_gui::Context& ctx, MenuState& state, std::uint8_t layer, bool inert, Body&& body) {
  const bv_gui::Rect screen = ctx.screen_rect();
  bv_gui::Ui region(ctx, frame_layer(layer), screen, screen);
  gfx::Gfx g(region, canvas(screen), screen, inert);
  if constexpr (std::is_void_v<decltype(body(g))>) {
    body(g);
    finish_area(state, g);
  } else {
    auto result = body(g);
    finish_area(state, g);
    return result;
  }
}

// What the chrome answers: nothing clicked, a tab (0 to 4) or Quit.
inline constexpr std::uint8_t kChromeNothing = 254;
inline constexpr std::uint8_t kChromeQuit = 255;

// The five tabs: "Play", "Garage", "Players", "Options", "Help".
inline constexpr std::array<const char*, 5> kTabLabels{"Play", "Garage", "Players", "Options", "Help"};
inline constexpr std::array<Screen, 5> kTabScreens{Screen::MainMenu, Screen::Garage, Screen::PlayerSelect,
                                                   Screen::Settings, Screen::Help};
// The tab shown active while `screen` is on top (or beneath the quit prompt); none for Loading
// and the in-game screens.
std::optional<std::uint8_t> active_tab(Screen screen) noexcept;

// Where the tabs go: the caption size and margin chosen, and each tab's rect.
struct TabLayout {
  float size = 18.0f;
  float margin = 24.0f;
  std::array<bv_gui::Rect, 5> rects{};
};
// Tabs start at max(logo right + 36, canvas x0 + 360) and use the largest of (30, 40), (30, 32),
// (30, 24), (27, 24), (24, 24), (21, 24) that keeps the row left of the Quit button; when none
// fits, (18, 24), and the row may overflow to the right.
TabLayout tab_layout(gfx::Gfx& g, float logo_right);

// Draws the chrome for the screen `beneath` (the one under the quit prompt, else the top) with
// an optional picture below the header band. Answers kChromeNothing, a tab or kChromeQuit.
std::uint8_t chrome(gfx::Gfx& g, Screen beneath, backend::MenuBackend& backend,
                    const std::optional<GuiTexture>& backdrop);

// Draws one screen with its screen function.
std::optional<MenuAction> draw_screen(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend,
                                      Screen screen, const ScreenFunctions& screens);

// The tank chooser with its 3D preview. Moving the highlight selects the tank at once; OK or
// Enter goes back to the main menu. Never asks for an action.
void garage(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// A message from the game's scripts as a modal dialog in the overlay layer; Enter answers yes,
// Escape answers a plain message yes and a question no. The answer goes to the backend.
void script_message_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend,
                           const backend::ScriptMessage& message);

// One menu frame on `state`: chrome, screen, overlays and the Escape rule.
std::optional<MenuAction> ui(MenuState& state, bv_gui::Context& ctx, backend::MenuBackend& backend,
                             const ScreenFunctions& screens);

// Whether the key was pressed (or repeated) during this frame.
bool pressed(const bv_gui::Context& ctx, bv_gui::Key key);
// Whether the key was pressed during this frame with Ctrl held.
bool ctrl_pressed(const bv_gui::Context& ctx, bv_gui::Key key);

// Keyboard movement in a list of `count` rows: Arrow Down and Arrow Up move `row` with
// wrapping, then it is clamped to the last row. Answers whether Enter or Space was pressed.
// With no rows nothing changes and the answer is false.
bool list_keys(const bv_gui::Context& ctx, std::size_t& row, std::size_t count);

// The keys of a text entry step.
struct TextKeys {
  bool enter = false;
  bool escape = false;
  bool tab = false;
};
// One frame of typing into `text`: typed characters (not control characters, not U+007F to
// U+009F) are appended while the text holds fewer than `max_chars` characters, Backspace
// removes the last character; Enter, Escape and Tab are reported.
TextKeys edit_text(const bv_gui::Context& ctx, std::string& text, std::size_t max_chars);

}  // namespace bv_menu::screens
