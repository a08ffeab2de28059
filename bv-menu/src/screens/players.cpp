// Player select, the new-player and delete dialogs, and the tutorial prompt.
#include "bv_menu/screens/players.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"
#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::players {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;

constexpr Color32 kError = Color32::from_rgb(245, 128, 110);

// The name is copied out of the list, so an open delete dialog keeps its target even if rows shift
// on a later draw. A row past the end, which includes row 0 of an empty list, yields nullopt, and
// the request stays unset.
std::optional<std::string> row_name(const std::vector<backend::PlayerInfo>& list, std::size_t row) {
  if (row >= list.size()) return std::nullopt;
  return list[row].name;
}

// Where a player goes once chosen or created: the one-shot tutorial prompt, else the main menu.
void enter_game_menus(MenuState& state, backend::MenuBackend& backend) {
  // Both conditions must hold: a player who is due the prompt still goes straight to the main menu
  // when there is no tutorial to offer.
  const bool prompt = backend.wants_tutorial_prompt() && backend.tutorial_available();
  state.reset(prompt ? Screen::TutorialPrompt : Screen::MainMenu);
}

// Selects the player of the row; a refusal becomes the screen's message.
bool select_row(MenuState& state, backend::MenuBackend& backend, const std::string& name) {
  // The caller moves on to another screen only when this returns true. On success the old notice
  // is left as it is.
  const tl::expected<void, std::string> done = backend.select_player(name);
  if (!done) state.notice = done.error();
  return done.has_value();
}

// Works on the caller's state: a click writes selected_player, and a double click raises accept.
// The flag is never lowered here, so an Enter press read before drawing survives. With an empty
// list it returns before touching either.
void players_table(gfx::Gfx& g, MenuState& state, const std::vector<backend::PlayerInfo>& list,
                   const std::optional<std::string>& current, bool& accept) {
  const float l = g.area.min.x, t = g.area.min.y;
  const Rect box{{l + 40.0f, t + 156.0f}, {l + 1240.0f, t + 576.0f}};
  g.inset(box, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), 4.0f);
  const Rect inner = box.expand(-2.0f);
  // These x offsets are repeated in the cells pushed for each row below; moving a column means
  // changing both places.
  const gfx::HeaderColumn columns[] = {{24, "Name"}, {520, "Combat ratio"}, {760, "Combat exp"}, {980, "Solo hi-score"}};
  const Rect body = g.header(inner, columns);
  if (list.empty()) {
    g.text("No players yet - create one", box.center().x, box.center().y, 26.0f, gfx::kLabelColour,
           gfx::kCentreMiddle);
    return;
  }
  std::vector<gfx::Row> rows;
  rows.reserve(list.size());
  for (const backend::PlayerInfo& p : list) {
    // Comparing a string with an optional is false when the optional is empty, so no row is
    // accented while there is no current player.
    rows.push_back({{p.name, 24.0f, p.name == current ? gfx::kAccent : gfx::kTextColour},
                    {p.combat_ratio, 520.0f, gfx::kTextColour},
                    {p.combat_experience, 760.0f, gfx::kTextColour},
                    {p.best_score, 980.0f, gfx::kTextColour}});
  }
  const gfx::TableClick click = g.table_sized("players", body, rows, 52.0f, 26.0f, state.selected_player);
  if (click.row) {
    state.selected_player = *click.row;
    // The row is stored first, so the caller's accept step acts on the row that was double-clicked
    // and not on the one selected before.
    if (click.double_click) accept = true;
  }
}

}  // namespace

// The reset comes first because it sets the current screen; run after open, it would put the main
// menu in place of the tutorial. The view is replaced with a fresh one, so nothing from an earlier
// visit carries over.
void open_tutorial(MenuState& state) {
  state.reset(Screen::MainMenu);
  state.open(Screen::Tutorial);
  state.tutorial = TutorialView{};
}

// Keys are read first, then the table and buttons are drawn. Enter, a double click and the Accept
// button all feed one accept flag, which is acted on once at the end. Results travel through state
// and the backend; the return value is nullopt on every path.
std::optional<MenuAction> player_select(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<backend::PlayerInfo> list = backend.players();
  const std::size_t n = list.size();
  const std::optional<std::string> current = backend.current_player();
  // Preselects the current player's row once. The flag stops later draws from pulling the
  // selection back after the user has moved it. Without a current player the flag stays unset, so
  // preselection can still happen on a later draw. A current player missing from the list gives
  // row 0.
  if (current && !state.player_row_set) {
    state.player_row_set = true;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == *current; });
    state.selected_player = it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
  }

  bool accept = false;
  const bv_gui::Context& ctx = g.ui.ctx();
  // The n > 0 test also protects the two remainders below from division by zero.
  if (!g.inert && n > 0) {
    if (pressed(ctx, Key::arrow_down)) state.selected_player = (state.selected_player + 1) % n;
    // Adding n before subtracting 1 keeps the unsigned value from wrapping below zero: with n = 3
    // and row 0, (3 + 0 - 1) % 3 = 2, the last row.
    if (pressed(ctx, Key::arrow_up)) state.selected_player = (n + state.selected_player % n - 1) % n;
    if (pressed(ctx, Key::enter)) accept = true;
    if (pressed(ctx, Key::del)) state.delete_player = row_name(list, state.selected_player);
    if (ctrl_pressed(ctx, Key::n)) state.new_player = std::string();
  }
  // The list can be shorter than on the previous draw, for example after a delete. Zero players is
  // handled apart because n - 1 would wrap to a huge value.
  state.selected_player = n == 0 ? 0 : std::min(state.selected_player, n - 1);

  const float l = g.area.min.x, t = g.area.min.y, r = g.area.max.x, b = g.area.max.y;
  g.caption(fmt::format("Players  {}/{}", n, kMaxPlayers), l + 40.0f, t + 126.0f);
  players_table(g, state, list, current, accept);
  if (state.notice) g.text(*state.notice, l + 40.0f, b - 100.0f, 22.0f, kError, gfx::kLeftMiddle);

  const auto button = [&](const char* id, const char* caption, float x, float w, bool primary, bool enabled) {
    std::uint32_t flags = enabled ? gfx::kButtonEnabled : 0u;
    if (primary) flags |= gfx::kButtonPrimary;
    return g.plate_button(id, {{x, b - 76.0f}, {x + w, b - 22.0f}}, caption, 26.0f, flags).clicked;
  };
  // The condition is repeated after the call because a disabled plate can still report a click.
  if (button("new", "New player", l + 40.0f, 220.0f, false, n < kMaxPlayers) && n < kMaxPlayers) {
    // An engaged but empty string means "dialog open, nothing typed yet"; nullopt would mean no
    // dialog.
    state.new_player = std::string();
  }
  // The button needs at least two players, so it cannot be used to remove the last one.
  if (button("del", "Delete", l + 280.0f, 160.0f, false, n >= 2) && n >= 2) {
    state.delete_player = row_name(list, state.selected_player);
  }
  // Computed after the table is drawn, so it covers a row clicked in this same pass. It is false
  // for an empty list, which is what makes the list indexing below valid.
  const bool live = !g.inert && state.selected_player < n;
  // The order of the operands matters: no tutorial means no button at all, while live is tested
  // last so that the button is still drawn when the screen is inert.
  if (backend.tutorial_available() && button("tutorial", "Tutorial", l + 460.0f, 200.0f, false, n > 0) && live) {
    if (select_row(state, backend, list[state.selected_player].name)) open_tutorial(state);
    return std::nullopt;
  }
  if (button("accept", "Accept", r - 260.0f, 220.0f, true, n > 0)) accept = true;
  // A refused selection leaves the user on this screen, with the reason in state.notice for the
  // next draw.
  if (accept && live && select_row(state, backend, list[state.selected_player].name)) {
    enter_game_menus(state, backend);
  }
  return std::nullopt;
}

std::optional<MenuAction> tutorial_prompt(gfx::Gfx& g, MenuState& state) {
  // While the screen is inert the short circuit skips list_keys, so the keyboard cannot move the
  // selection.
  const bool chosen = !g.inert && list_keys(g.ui.ctx(), state.selected, 2);
  const gfx::DialogLayout d = g.dialog("Welcome, recruit", 700.0f, 330.0f);
  const Rect& c = d.content;
  g.paragraph(c, "Take a quick look at the tutorial and practice on the target range, or jump right into battle?",
              gfx::kTextColour, 26.0f);
  const float by = d.button_y;
  // Index 0 is Tutorial and 1 is Skip, the reverse of the left-to-right drawing order.
  const auto lit = [&state](std::size_t i) { return state.selected == i ? gfx::kButtonSelected : 0u; };
  const bool skip = g.plate_button("tut-no", {{c.max.x - 380.0f, by - 25.0f}, {c.max.x - 230.0f, by + 25.0f}}, "Skip",
                                   25.0f, gfx::kButtonNormal | lit(1))
                        .clicked;
  const bool tutorial = g.plate_button("tut-yes", {{c.max.x - 210.0f, by - 25.0f}, {c.max.x, by + 25.0f}},
                                       "Tutorial", 25.0f, gfx::kButtonPrimaryEnabled | lit(0))
                            .clicked;
  // A click beats the keyboard: if Skip is clicked while Enter confirms index 0, the second branch
  // runs and the main menu opens.
  if (tutorial || (chosen && state.selected == 0 && !skip)) {
    open_tutorial(state);
  } else if (skip || chosen) {
    state.reset(Screen::MainMenu);
  }
  return std::nullopt;
}

// The typed name is taken out of state.new_player at the start and put back on each path that
// keeps the dialog open. Returning without putting it back closes the dialog.
std::optional<MenuAction> new_player_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend) {
  std::string name = state.new_player.value_or(std::string());
  state.new_player.reset();
  const TextKeys keys = edit_text(ctx, name, kMaxNameChars);
  bool cancel = keys.escape;
  bool create = keys.enter;
  // Holds the message of an earlier attempt. A refusal further down is stored after drawing, so it
  // appears on the next pass.
  const std::optional<std::string> error = state.notice;
  frame(ctx, state, 2, false, [&](gfx::Gfx& g) {
    const gfx::DialogLayout d = g.dialog("New player", 660.0f, 330.0f);
    const Rect& c = d.content;
    g.text("Name", c.min.x, c.min.y, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
    g.text_field({{c.min.x, c.min.y + 30.0f}, {c.max.x, c.min.y + 84.0f}}, name);
    if (error) g.text(*error, c.min.x, c.min.y + 96.0f, 20.0f, kError, gfx::kLeftTop);
    const float by = d.button_y;
    // Combined with |= so that a key press read before drawing is not overwritten by an unclicked
    // button.
    cancel |= g.plate_button("np-cancel", {{c.max.x - 330.0f, by - 25.0f}, {c.max.x - 160.0f, by + 25.0f}}, "Cancel",
                             25.0f, gfx::kButtonNormal)
                  .clicked;
    create |= g.plate_button("np-ok", {{c.max.x - 140.0f, by - 25.0f}, {c.max.x, by + 25.0f}}, "Create", 25.0f,
                             gfx::kButtonPrimaryEnabled)
                  .clicked;
  });
  // Tested before create, so Escape wins if both arrive together. The notice is cleared because
  // the player list would otherwise show it too.
  if (cancel) {
    state.notice.reset();
    return std::nullopt;
  }
  if (!create) {
    state.new_player = std::move(name);
    return std::nullopt;
  }
  // On refusal the text goes back into the state, so the user can correct it instead of typing it
  // again.
  if (const tl::expected<void, std::string> made = backend.create_player(name); !made) {
    state.notice = made.error();
    state.new_player = std::move(name);
    return std::nullopt;
  }
  state.notice.reset();
  // Read again because the new player's position is known only from the updated list.
  const std::vector<backend::PlayerInfo> list = backend.players();
  // A view into name, which therefore must not be moved from before the search is done.
  // Surrounding blanks are left out of the comparison; if no entry matches, row 0 is selected.
  const std::string_view trimmed = bv_base::utf8::trim(name);
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == trimmed; });
  state.selected_player = it == list.end() ? 0 : static_cast<std::size_t>(it - list.begin());
  enter_game_menus(state, backend);
  return std::nullopt;
}

// Uses the same take-out and put-back scheme as new_player_dialog. Escape keeps the player, but no
// key confirms: deleting takes a click on the Delete plate.
void delete_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend) {
  std::string target = state.delete_player.value_or(std::string());
  state.delete_player.reset();
  bool keep = pressed(ctx, Key::escape);
  bool confirm = false;
  frame(ctx, state, 2, false, [&](gfx::Gfx& g) {
    const gfx::DialogLayout d = g.dialog("Delete player", 660.0f, 300.0f);
    const Rect& c = d.content;
    g.paragraph(c, fmt::format("Delete \"{}\" and all of their scores?", target), gfx::kTextColour, 26.0f);
    const float by = d.button_y;
    keep |= g.plate_button("del-no", {{c.max.x - 300.0f, by - 25.0f}, {c.max.x - 160.0f, by + 25.0f}}, "Keep", 25.0f,
                           gfx::kButtonNormal)
                .clicked;
    confirm = g.plate_button("del-yes", {{c.max.x - 140.0f, by - 25.0f}, {c.max.x, by + 25.0f}}, "Delete", 25.0f,
                             gfx::kButtonPrimaryEnabled)
                  .clicked;
  });
  // Confirming closes the dialog whether or not the delete succeeds; an error goes to
  // state.notice, where player_select draws it. A click on Delete also wins over Escape in the
  // same pass.
  if (confirm) {
    if (const tl::expected<void, std::string> done = backend.delete_player(target); !done) state.notice = done.error();
    return;
  }
  // Neither button nor Escape was used, so the name goes back and the dialog stays open.
  if (!keep) state.delete_player = std::move(target);
}

}  // namespace bv_menu::screens::players
