/*
 * Keeps the stack of open screens: the front entry is the content and the entries behind it are
 * dialogs placed by layer. The public changes trace themselves, alter the stack and then settle
 * the cursor and pointer capture from what is open. An id is in the stack at most once, and
 * opening or closing the play screen also pushes or pops the move map through the effects
 * interface.
 */
#include "bv_engine/host/canvas.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace bv_engine::canvas {

namespace {

// Indexed by control id, so the order here has to follow the ids.
constexpr std::array<std::string_view, kCtrlCount> kNames = {
    "PlayGui",          "EndGameGui",  "MessageHud",      "PlayerListGui",
    "loadPlayerGui",    "tankSelectionGui", "soloPlayGui", "soloGameOverGui",
    "loadingGui",       "connErrorGui", "joinGameGui",    "MarqueeGui"};

bool valid(std::uint8_t id) { return id < kCtrlCount; }

void trace(Canvas& c, std::uint64_t now, std::string_view line) {
  c.trace.push_back(fmt::format("{}ms {}", now, line));
}

void remove_all(Canvas& c, std::uint8_t id) {
  std::erase_if(c.stack, [id](const Entry& e) { return e.id == id; });
}

// Removes the id as closing it does, without trace or cursor update.
void close(Canvas& c, std::uint8_t id) {
  // Closing something that is not open must do nothing, or the move map would be popped without a
  // matching push.
  if (!c.has(id)) return;
  if (id == PlayGui) c.effects->pop_move_map();
  remove_all(c, id);
}

// Every content but the play screen, the message HUD and the player list wants the cursor;
// when the capture follows the cursor, showing it releases the pointer and hiding it takes it.
void cursor_rule(Canvas& c) {
  // The test relies on the numbering: ids up to 3 other than EndGameGui do without the cursor, so
  // a new id has to be placed with that in mind.
  const bool wanted = std::any_of(c.stack.begin(), c.stack.end(),
                                  [](const Entry& e) { return e.id == EndGameGui || e.id > 3; });
  // Acts only when the wish and the state differ, so repeated calls do not disturb a capture set
  // elsewhere.
  if (wanted && !c.cursor_on) {
    if (c.effects->capture_follows_cursor()) c.pointer_capture = false;
    c.cursor_on = true;
    c.cursor = "DefaultCursor";
  } else if (!wanted && c.cursor_on) {
    if (c.effects->capture_follows_cursor()) c.pointer_capture = true;
    c.cursor_on = false;
  }
}

}  // namespace

std::string_view name(std::uint8_t id) { return valid(id) ? kNames[id] : "?"; }

std::optional<std::uint8_t> Canvas::content() const {
  if (stack.empty()) return std::nullopt;
  return stack.front().id;
}

bool Canvas::has(std::uint8_t id) const {
  return std::any_of(stack.begin(), stack.end(), [id](const Entry& e) { return e.id == id; });
}

std::string Canvas::describe() const {
  if (stack.empty()) return "(empty)";
  std::string out = fmt::format("content {}", name(stack.front().id));
  for (std::size_t i = 1; i < stack.size(); ++i)
    out += fmt::format(", dialog {} (layer {})", name(stack[i].id), stack[i].layer);
  return out;
}

void set_content(Canvas& c, std::uint64_t now, std::uint8_t id) {
  if (!c.created || !valid(id)) return;
  set_content_raw(c, now, id);
  cursor_rule(c);
}

// Leaves the cursor alone, which set_content settles afterwards. Other entries on layer 0 are
// closed, while dialogs on other layers stay open over the new content.
void set_content_raw(Canvas& c, std::uint64_t now, std::uint8_t id) {
  if (!c.created || !valid(id)) return;
  trace(c, now, fmt::format("setContent {}", name(id)));
  // Closing erases from the stack, so the loop runs over a copy.
  const auto before = c.stack;
  for (const Entry& e : before)
    if (e.id != id && e.layer == 0) close(c, e.id);
  // A screen that is already the content stays in place and does not run its opening effects
  // again.
  if (!c.stack.empty() && c.stack.front().id == id) {
    c.stack.front().layer = 0;
    return;
  }
  add(c, now, id, 0, 0);
}

void push_dialog(Canvas& c, std::uint64_t now, std::uint8_t id, std::int32_t layer) {
  if (!c.created || !valid(id)) return;
  trace(c, now, fmt::format("pushDialog {} {}", name(id), layer));
  const bool present = c.has(id);
  // The old entry goes first, so that it does not count when the new position is looked for.
  if (present) remove_all(c, id);
  std::size_t position = 0;
  if (!c.stack.empty()) {
    // The content at the front is skipped, whatever its layer. With content and dialogs on layers
    // 0, 5 and 10, a push on layer 5 lands at index 3, behind the equal one and before 10.
    position = 1;
    while (position < c.stack.size() && c.stack[position].layer <= layer) ++position;
  }
  if (!present) {
    // On an empty stack the dialog becomes the content.
    add(c, now, id, layer, c.stack.empty() ? position : std::max<std::size_t>(position, 1));
  } else {
    c.stack.insert(c.stack.begin() + static_cast<std::ptrdiff_t>(position), Entry{id, layer});
  }
  cursor_rule(c);
}

void pop_dialog(Canvas& c, std::uint64_t now, std::uint8_t id) {
  if (!c.created || !valid(id)) return;
  trace(c, now, fmt::format("popDialog {}", name(id)));
  close(c, id);
  cursor_rule(c);
}

void add(Canvas& c, std::uint64_t now, std::uint8_t id, std::int32_t layer, std::size_t position) {
  if (!valid(id)) return;
  // Has to be read before the removal: an id that was open only moves, and its opening effects do
  // not run twice.
  const bool was_open = c.has(id);
  remove_all(c, id);
  position = std::min(position, c.stack.size());
  c.stack.insert(c.stack.begin() + static_cast<std::ptrdiff_t>(position), Entry{id, layer});
  if (was_open) return;
  if (id == EndGameGui) {
    c.effects->end_game_opened();
  } else if (id == PlayGui) {
    const bool solo = c.effects->solo_campaign();
    c.effects->play_wake(solo, now);
    // The play screen is already in the stack here, so the player list lands behind it as a dialog
    // and not as the content.
    if (!solo) push_dialog(c, now, PlayerListGui, 0);
    c.effects->push_move_map();
  }
}

}  // namespace bv_engine::canvas
