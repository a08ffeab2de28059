/*
 * Runs a menu frame: draws the current screen with its header and tabs, lays any dialog over it,
 * and passes the chosen action back to the caller. MenuState::ui enters through menu_frame, which
 * makes sure the fonts are ready and afterwards plays the collected sounds. In between,
 * screens::ui draws the screen on layer 0, then gives one dialog its turn, and leaves Escape for
 * last. Screens are reached through a table of functions, so a caller can pass in its own set. The
 * shared helpers for keys, lists and text fields read the events of the current frame.
 */
#include "bv_menu/screens/chrome.hpp"

#include <algorithm>

#include "bv_base/utf8.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/custom.hpp"
#include "bv_menu/screens/help.hpp"
#include "bv_menu/screens/in_game.hpp"
#include "bv_menu/screens/online.hpp"
#include "bv_menu/screens/options.hpp"
#include "bv_menu/screens/play.hpp"
#include "bv_menu/screens/players.hpp"
#include "bv_menu/screens/solo.hpp"
#include "bv_menu/screens/tutorial.hpp"
#include "bv_menu/theme.hpp"

namespace bv_menu::screens {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;
using gfx::Gfx;


// The header band's height below the canvas top.
constexpr float kHeaderBottom = 108.0f;

// The tab sizes tried in order: (caption size, margin).
constexpr std::array<std::pair<float, float>, 6> kTabSizes{
    {{30, 40}, {30, 32}, {30, 24}, {27, 24}, {24, 24}, {21, 24}}};

// Depends on the declaration order of Screen: values up to and including QuitConfirm get the
// header and tabs, later ones do not. A new enumerator has to go on the right side of that mark.
bool has_chrome(Screen s) noexcept { return static_cast<std::uint8_t>(s) <= static_cast<std::uint8_t>(Screen::QuitConfirm); }

// The screen under the quit prompt, or the top itself.
Screen beneath_of(const MenuState& state, Screen top) {
  // With the stack MainMenu, Settings, QuitConfirm this gives Settings; a prompt alone on the
  // stack counts as lying over the main menu.
  if (top != Screen::QuitConfirm) return top;
  return state.stack.size() >= 2 ? state.stack[state.stack.size() - 2] : Screen::MainMenu;
}

// True while something lies over the screen. The result becomes the inert flag of the screen's own
// frame.
bool modal(const MenuState& state, bool script_message, Screen top) {
  return state.new_player || state.delete_player || state.password_prompt || state.masters ||
         script_message || top == Screen::QuitConfirm;
}

// An unset entry in the function table counts as a screen that draws nothing and asks for nothing.
template <typename Fn, typename... Args>
std::optional<MenuAction> call(const Fn& fn, Args&&... args) {
  if (!fn) return std::nullopt;
  return fn(std::forward<Args>(args)...);
}

// The central panel's body: chrome, tab changes, then the screen.
std::optional<MenuAction> body(Gfx& g, MenuState& state, backend::MenuBackend& backend, Screen top,
                               Screen beneath, const std::optional<GuiTexture>& backdrop,
                               const ScreenFunctions& screens) {
  if (has_chrome(top)) {
    // The header gets the screen beneath, so the tab of that screen stays highlighted while the
    // quit prompt is open.
    const std::uint8_t clicked = chrome(g, beneath, backend, backdrop);
    if (clicked == kChromeQuit) {
      state.open(Screen::QuitConfirm);
      return std::nullopt;
    }
    // The size check also filters out the "nothing clicked" value, which has to lie outside the
    // tab range. The stack is rebuilt from the main menu, so Back from any tab leads there; tab 0
    // is the main menu itself. The new screen is first drawn in the next frame.
    if (clicked < kTabScreens.size() && active_tab(top) != clicked) {
      state.reset(Screen::MainMenu);
      if (clicked > 0) state.open(kTabScreens[clicked]);
      return std::nullopt;
    }
  }
  if (top == Screen::QuitConfirm) {
    if (state.stack.size() >= 2) {
      // The screen below sees itself on top; whatever it asks for is dropped.
      const std::vector<Screen> full = state.stack;
      state.stack.pop_back();
      draw_screen(g, state, backend, state.stack.back(), screens);
      // Putting the saved copy back undoes the pop and any navigation the lower screen did while
      // it was being drawn.
      state.stack = full;
    } else {
      draw_screen(g, state, backend, top, screens);
    }
    return std::nullopt;
  }
  return draw_screen(g, state, backend, top, screens);
}

// Escape with no dialog open and no action this frame.
std::optional<MenuAction> escape_rule(MenuState& state, backend::MenuBackend& backend, Screen top) {
  // Going back fails on a stack of one screen, and then the main menu takes its place.
  const auto back_or_main = [&state] {
    if (!state.back()) state.reset(Screen::MainMenu);
  };
  switch (top) {
    case Screen::PlayerSelect:
      // Without a player there is no menu to return to, so Escape offers to quit instead.
      if (!backend.current_player()) {
        state.open(Screen::QuitConfirm);
      } else {
        back_or_main();
      }
      return std::nullopt;
    case Screen::TutorialPrompt: state.reset(Screen::MainMenu); return std::nullopt;
    case Screen::MainMenu: state.open(Screen::QuitConfirm); return std::nullopt;
    // Escape does nothing here: these screens cannot be left with it.
    case Screen::Loading:
    case Screen::Results: return std::nullopt;
    // On these two screens Escape returns to the game, so it yields an action instead of moving in
    // the stack.
    case Screen::Pause:
    case Screen::VoteMap: return MenuAction{MenuAction::Resume{}};
    default: back_or_main(); return std::nullopt;
  }
}

}  // namespace

// A fixed 1280x720 area around the screen's centre. On a 1600x720 screen starting at 0 it spans x
// from 160 to 1440, and the strips at the sides lie outside it.
Rect canvas(const Rect& screen) noexcept {
  const bv_gui::Vec2 c = screen.center();
  return {{c.x - 640.0f, c.y - 360.0f}, {c.x + 640.0f, c.y + 360.0f}};
}

namespace {

// Each screen's module registers its functions here.
ScreenFunctions built_screens() {
  ScreenFunctions f;
  f.player_select = players::player_select;
  f.tutorial_prompt = players::tutorial_prompt;
  f.new_player_dialog = players::new_player_dialog;
  f.delete_dialog = players::delete_dialog;
  f.tutorial = tutorial::tutorial;
  f.main_menu = play::main_menu;
  f.loading = play::loading;
  f.quit_confirm = play::quit_confirm;
  f.help = help::help;
  f.credits = help::credits;
  f.online = online::online;
  f.password_dialog = online::password_dialog;
  f.masters_dialog = online::masters_dialog;
  f.solo = solo::solo;
  f.pause = in_game::pause;
  f.results = in_game::results;
  f.vote_map = in_game::vote_map;
  f.high_scores = solo::high_scores;
  f.custom_game = custom::custom_game;
  f.settings = options::settings;
  return f;
}

}  // namespace

// The table is built on first use and shared from then on; callers get a reference to the one
// instance.
const ScreenFunctions& screen_functions() {
  static const ScreenFunctions built = built_screens();
  return built;
}

// Layer 0 is the background. Other numbers go to the foreground order, each with an id made from
// its number so that it stays the same from frame to frame.
bv_gui::LayerId frame_layer(std::uint8_t layer) noexcept {
  if (layer == 0) return bv_gui::LayerId::background();
  return {bv_gui::Order::foreground, bv_gui::Id::of("bv-menu-layer", std::uint64_t{layer})};
}

// Collects what an area produced into the menu state, where menu_frame picks it up. An area with
// nothing hovered leaves the earlier value alone, so a later area does not erase it with 0.
void finish_area(MenuState& state, const Gfx& g) {
  state.sounds.insert(state.sounds.end(), g.sounds.begin(), g.sounds.end());
  if (g.hovered != 0) state.hovered = g.hovered;
}

// Maps a screen to the index of its tab; subscreens such as Solo or Credits light up the tab they
// belong to. Screens without a tab give no value, and chrome then disables all the tabs.
std::optional<std::uint8_t> active_tab(Screen screen) noexcept {
  switch (screen) {
    case Screen::MainMenu:
    case Screen::Solo:
    case Screen::HighScores:
    case Screen::CustomGame:
    case Screen::Online: return 0;
    case Screen::Garage: return 1;
    case Screen::PlayerSelect:
    case Screen::TutorialPrompt:
    case Screen::Tutorial: return 2;
    case Screen::Settings: return 3;
    case Screen::Help:
    case Screen::Credits: return 4;
    default: return std::nullopt;
  }
}

// Chooses the first size at which all tabs fit between the logo and the Quit button, then places
// them. If none fits, the size and margin that TabLayout starts with are used.
TabLayout tab_layout(Gfx& g, float logo_right) {
  const float start = std::max(logo_right + 36.0f, g.area.min.x + 360.0f);
  // Subtracts the Quit button's right margin of 40, its width of 112 and a gap of 24. On a canvas
  // from 0 to 1280 the tabs must end by 1104. These numbers must match the button's rectangle in
  // chrome.
  const float limit = g.area.max.x - 40.0f - 112.0f - 24.0f;
  TabLayout out;
  for (const auto& [size, margin] : kTabSizes) {
    float x = start;
    for (const char* label : kTabLabels) x += g.label_width(label, size) + margin + 6.0f;
    if (x <= limit) {
      out.size = size;
      out.margin = margin;
      break;
    }
  }
  float x = start;
  for (std::size_t i = 0; i < kTabLabels.size(); ++i) {
    // Uses the same width formula as the trial loop, so the placement agrees with the fit just
    // tested. A caption 100 wide with margin 40 makes a tab of 140, and the next one starts 146
    // further on.
    const float w = g.label_width(kTabLabels[i], out.size) + out.margin;
    out.rects[i] = {{x, g.area.min.y + 29.0f}, {x + w, g.area.min.y + 79.0f}};
    x += w + 6.0f;
  }
  return out;
}

// Draws the background, logo, tabs and Quit button, and returns the clicked tab's index,
// kChromeQuit or kChromeNothing. It changes no menu state; body acts on the result.
std::uint8_t chrome(Gfx& g, Screen beneath, backend::MenuBackend& backend,
                    const std::optional<GuiTexture>& backdrop) {
  const Rect& screen = g.screen;
  const Rect& area = g.area;
  // The backdrop picture and the header band cover the whole screen: no steel shows under them.
  if (!backdrop) g.backdrop(screen);
  if (backdrop) {
    // The minimum of 1 avoids a division by zero for a texture without height.
    const float aspect = static_cast<float>(backdrop->size[0]) /
                         static_cast<float>(std::max<std::uint32_t>(backdrop->size[1], 1));
    g.backdrop_picture({{screen.min.x, area.min.y + kHeaderBottom}, screen.max}, texture_id(*backdrop), aspect);
  }
  g.vignette(screen);
  g.header_band({screen.min, {screen.max.x, area.min.y + kHeaderBottom}});

  const std::vector<backend::TankInfo> tanks = backend.tanks();
  const std::size_t tank = backend.selected_tank();
  std::optional<std::string> subtitle;
  // The index is checked against the list because the two come from separate backend calls.
  if (tank < tanks.size()) subtitle = tanks[tank].name + " tank";
  const std::optional<std::string> player = backend.current_player();
  const Rect logo = player ? g.top_logo(*player, subtitle) : g.top_logo("No player", std::nullopt);

  const std::optional<std::uint8_t> active = active_tab(beneath);
  // Tabs respond only once a player is selected and the screen beneath belongs to a tab.
  const bool enabled = active && player.has_value();
  const TabLayout tabs = tab_layout(g, logo.max.x);
  std::uint8_t result = kChromeNothing;
  for (std::uint8_t i = 0; i < kTabLabels.size(); ++i) {
    const Rect& r = tabs.rects[i];
    // An empty optional equals no index, so no tab is drawn as active on a screen without one.
    const bool is_active = active == i;
    const bv_gui::Response resp = g.interact_button(r, gfx::WidgetId("tab", kTabLabels[i]), !is_active && enabled);
    Color32 colour = gfx::kLabelColour;
    if (is_active) {
      g.inset(r, Color32::from_rgb(64, 69, 34), Color32::from_rgb(86, 94, 46), Color32::from_rgb(191, 173, 68), 5.0f);
      colour = gfx::kBrightColour;
    } else if (resp.hovered && enabled) {
      colour = gfx::kTextColour;
    }
    g.label(kTabLabels[i], r.center().x, r.center().y, tabs.size, colour, gfx::kCentreMiddle);
    if (enabled && resp.clicked) result = i;
  }

  const Rect quit{{area.max.x - 152.0f, area.min.y + 31.0f}, {area.max.x - 40.0f, area.min.y + 77.0f}};
  if (g.plate_button(gfx::WidgetId("top-quit"), quit, "Quit", 24.0f, gfx::kButtonNormal).clicked) {
    // Checked after the tabs, so Quit wins if both report a click in the same frame.
    result = kChromeQuit;
  }
  return result;
}

// Calls the function registered for a screen and returns its action. A null entry does nothing;
// the garage is called directly rather than through the table.
std::optional<MenuAction> draw_screen(Gfx& g, MenuState& state, backend::MenuBackend& backend, Screen screen,
                                      const ScreenFunctions& screens) {
  // When the tutorial is not available its two screens send the player to the main menu, which
  // appears in the next frame.
  const auto tutorial_fallback = [&state] {
    state.reset(Screen::MainMenu);
    return std::nullopt;
  };
  switch (screen) {
    case Screen::PlayerSelect: return call(screens.player_select, g, state, backend);
    case Screen::TutorialPrompt:
      if (!backend.tutorial_available()) return tutorial_fallback();
      return call(screens.tutorial_prompt, g, state);
    case Screen::Tutorial:
      if (!backend.tutorial_available()) return tutorial_fallback();
      return call(screens.tutorial, g, state, backend);
    case Screen::MainMenu: return call(screens.main_menu, g, state, backend);
    case Screen::Garage: garage(g, state, backend); return std::nullopt;
    case Screen::Solo: return call(screens.solo, g, state, backend);
    case Screen::HighScores: return call(screens.high_scores, g, state, backend);
    case Screen::Loading: return call(screens.loading, g, backend);
    case Screen::CustomGame: return call(screens.custom_game, g, state, backend);
    case Screen::Online: return call(screens.online, g, state, backend);
    case Screen::Settings: return call(screens.settings, g, state, backend);
    case Screen::Help: return call(screens.help, g, state, backend);
    case Screen::Credits: return call(screens.credits, g, state, backend);
    case Screen::QuitConfirm: return std::nullopt;  // the overlay draws the prompt
    case Screen::Pause: return call(screens.pause, g, state, backend);
    case Screen::Results: return call(screens.results, g, backend);
    case Screen::VoteMap: return call(screens.vote_map, g, state, backend);
  }
  return std::nullopt;
}

// One pass over the menu. After the screen, at most one overlay is handled, in the order quit
// prompt, script message, new player, delete, password, masters; the first that applies returns,
// so Escape reaches escape_rule only when none is open.
std::optional<MenuAction> ui(MenuState& state, bv_gui::Context& ctx, backend::MenuBackend& backend,
                             const ScreenFunctions& screens) {
  // Taken before drawing, since the screen may change the stack; the Escape check at the end
  // compares against it.
  const Screen top = state.top();
  if (top != Screen::Solo) state.tally_restart = true;
  // The chosen level survives a move between Solo and HighScores and is dropped on any other
  // screen.
  if (top != Screen::Solo && top != Screen::HighScores) state.solo_level.reset();
  // Fetched once, so that the inert flag and the dialog further down work from the same message.
  const std::optional<backend::ScriptMessage> message = backend.script_message();
  const Screen beneath = beneath_of(state, top);

  std::optional<GuiTexture> backdrop;
  // The mission picture belongs to the first row of the main menu, and it stays behind the quit
  // prompt because the test uses the screen beneath.
  if (beneath == Screen::MainMenu && state.selected == 0) {
    ContextPort port(ctx);
    backdrop = backend.art(port, backend::Art{backend::Art::MissionBackdrop{backend.solo_status().mission}});
  }

  const bool inert = modal(state, message.has_value(), top);
  // A dialog the screen opens during this frame is first drawn in the next one, so that the
  // key that opened it (Enter on the browser) does not also confirm it.
  const bool password_was_open = state.password_prompt.has_value();
  const bool masters_were_open = state.masters.has_value();
  const std::optional<MenuAction> screen_action = frame(ctx, state, 0, inert, [&](Gfx& g) {
    return body(g, state, backend, top, beneath, backdrop, screens);
  });

  if (top == Screen::QuitConfirm) {
    return frame(ctx, state, 2, false, [&](Gfx& g) { return call(screens.quit_confirm, g, state); });
  }
  // While a message is open, whatever the screen asked for is discarded; only the answer to the
  // message counts.
  if (message) {
    script_message_dialog(ctx, state, backend, *message);
    return std::nullopt;
  }
  if (state.new_player) return call(screens.new_player_dialog, ctx, state, backend);
  if (state.delete_player) {
    if (screens.delete_dialog) screens.delete_dialog(ctx, state, backend);
    return std::nullopt;
  }
  if (state.password_prompt) {
    // In the frame that opened the prompt the screen's own result is returned, and the dialog gets
    // its first turn in the next one.
    return password_was_open ? call(screens.password_dialog, ctx, state) : screen_action;
  }
  if (state.masters) {
    if (!masters_were_open) return screen_action;
    if (screens.masters_dialog) screens.masters_dialog(ctx, state, backend);
    return std::nullopt;
  }
  // The flag says that Escape has already been used during this frame. It is cleared here so that
  // the next press works normally.
  if (state.escape_taken) {
    state.escape_taken = false;
    return screen_action;
  }
  // Escape applies only if the screen asked for nothing and is still on top. Without the second
  // test, a press that already changed the screen could act again on the new one.
  if (!screen_action && state.top() == top && pressed(ctx, Key::escape)) return escape_rule(state, backend, top);
  return screen_action;
}

// Shows the message over the menu and sends at most one answer per frame to the backend. Buttons
// are read after the keys, so a click overrides a key press from the same frame.
void script_message_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend,
                           const backend::ScriptMessage& message) {
  std::optional<bool> answer;
  if (pressed(ctx, Key::enter)) {
    answer = true;
  } else if (pressed(ctx, Key::escape)) {
    answer = !message.question;  // a plain message is acknowledged, a question declined
  }
  frame(ctx, state, 2, false, [&](Gfx& g) {
    // A message longer than the dialog's six lines makes the dialog taller, up to the canvas,
    // so that its last lines are not lost.
    const std::string text = strip_markup(message.text);
    // Measured at the dialog's inner width, 660 - 56 = 604, so that the height matches the wrapped
    // lines.
    const float text_height = g.paragraph_height(660.0f - 2.0f * 28.0f, text, 26.0f);
    // A text 300 high gives 300 + 156 = 456, while one of 100 would give 256 and is raised to 330.
    // In an area 720 high the ceiling is 680. The inner maximum keeps the upper bound from
    // dropping below the lower one, which std::clamp does not allow.
    const float height = std::clamp(text_height + 76.0f + 80.0f, 330.0f, std::max(g.area.height() - 40.0f, 330.0f));
    const gfx::DialogLayout layout = g.dialog(message.question ? "Question" : "Message", 660.0f, height);
    const Rect& content = layout.content;
    const float line = layout.button_y;
    g.paragraph(content, text, gfx::kTextColour, 26.0f);
    const float size = std::min(25.0f, 26.0f);
    // The offsets count leftwards from the content's right edge: Yes covers the last 140 units and
    // No runs from 290 to 160, which leaves a gap of 20.
    const auto button = [&](const char* id, const char* caption, float from, float to, std::uint32_t flags) {
      const Rect r{{content.max.x - from, line - 25.0f}, {content.max.x - to, line + 25.0f}};
      return g.plate_button(gfx::WidgetId(id), r, caption, size, flags).clicked;
    };
    if (message.question) {
      if (button("msg-no", "No", 290.0f, 160.0f, gfx::kButtonNormal)) answer = false;
      if (button("msg-yes", "Yes", 140.0f, 0.0f, gfx::kButtonPrimaryEnabled)) answer = true;
    } else if (button("msg-ok", "OK", 140.0f, 0.0f, gfx::kButtonPrimaryEnabled)) {
      answer = true;
    }
  });
  // Sent after the frame has been drawn, so the message stays unchanged while its dialog is built.
  if (answer) backend.answer_script_message(*answer);
}

bool pressed(const bv_gui::Context& ctx, Key key) { return ctx.input().key_pressed(key); }

// Looks at the modifiers stored in the key event itself, so the shortcut still counts if Ctrl is
// released later in the same frame.
bool ctrl_pressed(const bv_gui::Context& ctx, Key key) {
  for (const bv_gui::Event& event : ctx.input().events) {
    const auto* k = std::get_if<bv_gui::event::KeyEvent>(&event);
    if (k && k->pressed && k->key == key && k->modifiers.ctrl) return true;
  }
  return false;
}

// Moves the row with the arrow keys, wrapping at both ends, and returns true when Enter or Space
// confirms it. With 5 rows, Down from 4 gives 5 % 5 = 0 and Up from 0 gives 4 % 5 = 4. An empty
// list returns early, since the modulo and count - 1 need at least one row.
bool list_keys(const bv_gui::Context& ctx, std::size_t& row, std::size_t count) {
  if (count == 0) return false;
  if (pressed(ctx, Key::arrow_down)) row = (row % count + 1) % count;
  if (pressed(ctx, Key::arrow_up)) row = (row % count + count - 1) % count;
  // Brings a row back into range when the list has shrunk and no arrow was pressed: row 7 of 5
  // becomes 4.
  row = std::min(row, count - 1);
  return pressed(ctx, Key::enter) || pressed(ctx, Key::space);
}

// Applies this frame's typing to the text in event order, so a Backspace between two inputs
// removes the right character. Escape, Tab and Enter are only reported; the caller decides what
// they do. The limit counts characters, not bytes, and does not shorten a text that is already
// longer.
TextKeys edit_text(const bv_gui::Context& ctx, std::string& text, std::size_t max_chars) {
  TextKeys keys;
  std::size_t chars = bv_base::utf8::count(text);
  for (const bv_gui::Event& event : ctx.input().events) {
    if (const auto* typed = std::get_if<bv_gui::event::Text>(&event)) {
      std::size_t pos = 0;
      while (pos < typed->text.size()) {
        const std::size_t from = pos;
        const char32_t cp = bv_base::utf8::next_char(typed->text, pos);
        // The position has already moved past the character here, so skipping it cannot stall the
        // loop. Control characters are dropped, as is everything beyond the limit.
        if (cp < 32 || (cp >= 127 && cp <= 159) || chars >= max_chars) continue;
        text.append(typed->text, from, pos - from);
        ++chars;
      }
    } else if (const auto* key = std::get_if<bv_gui::event::KeyEvent>(&event); key && key->pressed) {
      switch (key->key) {
        case Key::escape: keys.escape = true; break;
        case Key::tab: keys.tab = true; break;
        case Key::enter: keys.enter = true; break;
        case Key::backspace:
          if (chars > 0) {
            // Cuts at a character boundary: a text of three characters in four bytes, the second
            // one taking two, keeps two characters and three bytes.
            text.resize(bv_base::utf8::cut(text, chars - 1).size());
            --chars;
          }
          break;
        default: break;
      }
    }
  }
  return keys;
}

}  // namespace bv_menu::screens

namespace bv_menu {

namespace {

// One menu frame around `body`: the menu fonts installed first (that frame draws nothing and
// asks for a repaint), then the body, then the frame's sounds, AudioButtonOver first when a new
// widget is hovered.
template <class Body>
std::optional<MenuAction> menu_frame(MenuState& state, bv_gui::Context& ctx, backend::MenuBackend& backend,
                                     Body body) {
  ContextPort port(ctx);
  if (!theme::ensure(port)) {
    // The fonts are used from the next pass on: nothing is drawn in this one.
    theme::install_fonts(port);
    ctx.request_repaint();
    return std::nullopt;
  }
  std::optional<MenuAction> result = body();
  // The hovered id is taken and zeroed for the next frame. The sound plays when the pointer enters
  // a widget, not while it rests there; leaving for empty space stores 0, so coming back plays it
  // again.
  const std::uint64_t taken = std::exchange(state.hovered, 0);
  if (taken != 0 && taken != state.hovered_before) {
    state.sounds.insert(state.sounds.begin(), backend::UiSound::AudioButtonOver);
  }
  state.hovered_before = taken;
  // The list is emptied before playing, so no sound is carried over into the next frame.
  for (const backend::UiSound sound : std::exchange(state.sounds, {})) backend.play_ui_sound(sound);
  return result;
}

}  // namespace

std::optional<MenuAction> MenuState::ui(bv_gui::Context& ctx, backend::MenuBackend& backend) {
  return ui(ctx, backend, screens::screen_functions());
}

std::optional<MenuAction> MenuState::ui(bv_gui::Context& ctx, backend::MenuBackend& backend,
                                        const screens::ScreenFunctions& screens) {
  return menu_frame(*this, ctx, backend, [&] { return screens::ui(*this, ctx, backend, screens); });
}

// Shows just the script message, without screens or navigation, yet still goes through menu_frame
// so that fonts, hover and sounds work as they do in the full menu.
void MenuState::message_ui(bv_gui::Context& ctx, backend::MenuBackend& backend) {
  (void)menu_frame(*this, ctx, backend, [&]() -> std::optional<MenuAction> {
    if (const auto message = backend.script_message()) screens::script_message_dialog(ctx, *this, backend, *message);
    return std::nullopt;
  });
}

}  // namespace bv_menu
