/*
 * Holds the menu's navigation state and a few text and display-mode helpers. Screens form a stack
 * whose last entry is the one shown: opening pushes, going back pops, and a reset replaces the
 * whole stack with one screen. All three clear the row selection and the notice, so a screen does
 * not inherit them from the one before. The remaining functions are free of menu state and work on
 * their arguments alone.
 */
#include "bv_menu/menu.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace bv_menu {

namespace {

// Visitor for debug_text. std::visit needs an overload for every alternative of the action
// variant, so a new action does not compile until it has one here.
struct ActionText {
  std::string operator()(const MenuAction::StartTutorial&) const { return "StartTutorial"; }
  std::string operator()(const MenuAction::StartSolo&) const { return "StartSolo"; }
  std::string operator()(const MenuAction::StartSoloAt& a) const { return fmt::format("StartSoloAt({})", a.level); }
  std::string operator()(const MenuAction::QuickPlay&) const { return "QuickPlay"; }
  std::string operator()(const MenuAction::StartCustom& a) const {
    return fmt::format("StartCustom({})", backend::debug_text(a.game));
  }
  std::string operator()(const MenuAction::Host& a) const {
    return fmt::format("Host({})", backend::debug_text(a.game));
  }
  std::string operator()(const MenuAction::Join& a) const {
    // The password never reaches a log: only whether there is one.
    return fmt::format("Join {{ address: {:?}, password: {}, team: {} }}", a.address,
                       a.password.empty() ? "<none>" : "<set>", backend::name(a.team));
  }
  std::string operator()(const MenuAction::Resume&) const { return "Resume"; }
  std::string operator()(const MenuAction::CallVote& a) const { return fmt::format("CallVote({:?})", a.map); }
  std::string operator()(const MenuAction::VoteMenu&) const { return "VoteMenu"; }
  std::string operator()(const MenuAction::LeaveGame&) const { return "LeaveGame"; }
  std::string operator()(const MenuAction::Quit&) const { return "Quit"; }
  std::string operator()(const MenuAction::ReimportGameData&) const { return "ReimportGameData"; }
  std::string operator()(const MenuAction::Restart&) const { return "Restart"; }
};

}  // namespace

const char* name(Screen screen) noexcept {
  switch (screen) {
    case Screen::PlayerSelect: return "PlayerSelect";
    case Screen::TutorialPrompt: return "TutorialPrompt";
    case Screen::Tutorial: return "Tutorial";
    case Screen::MainMenu: return "MainMenu";
    case Screen::Garage: return "Garage";
    case Screen::Solo: return "Solo";
    case Screen::HighScores: return "HighScores";
    case Screen::Loading: return "Loading";
    case Screen::CustomGame: return "CustomGame";
    case Screen::Online: return "Online";
    case Screen::Settings: return "Settings";
    case Screen::Help: return "Help";
    case Screen::Credits: return "Credits";
    case Screen::QuitConfirm: return "QuitConfirm";
    case Screen::Pause: return "Pause";
    case Screen::Results: return "Results";
    case Screen::VoteMap: return "VoteMap";
  }
  // Reached only by a value outside the listed enumerators.
  return "?";
}

std::string debug_text(const MenuAction& action) { return std::visit(ActionText{}, action.value); }

void MenuState::navigation_reset() {
  selected = 0;
  notice.reset();
}

void MenuState::open(Screen screen) {
  stack.push_back(screen);
  navigation_reset();
}

// Returns false and changes nothing when there is no screen underneath, which lets the caller pick
// a fallback. On success the settings state is dropped as well.
bool MenuState::back() {
  if (stack.size() < 2) return false;
  stack.pop_back();
  navigation_reset();
  settings.reset();
  return true;
}

void MenuState::reset(Screen screen) {
  stack.assign(1, screen);
  navigation_reset();
}

void MenuState::show_new_player_dialog(std::string_view name) { new_player = std::string(name); }

// An empty stack counts as the player selection, so callers need no check of their own.
Screen MenuState::top() const noexcept { return stack.empty() ? Screen::PlayerSelect : stack.back(); }

// Drops each stretch from a '<' to the next '>': "<b>Hi</b> all" becomes "Hi all". A '<' with no
// '>' after it ends the search, and the rest is kept as text, so "a < b" comes through whole.
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string strip_markup(std::string_view text) {
  const std::string tagless = strip_tags(text);
  std::string out;
  out.reserve(tagless.size());
  // Control characters are single bytes below 32; every other byte, UTF-8 sequences
  // included, passes as it is.
  for (char c : tagless) {
    // Where char is signed, UTF-8 bytes of 128 and above would be negative and fall under the
    // limit of 32; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 && c != '\t' && c != '\n') continue;
    out.push_back(c);
  }
  return out;
}

// Builds the mode list, largest first. With 1280x720, 320x200 and 1920x1080 plus a 1920x1080
// desktop, the small mode is filtered out and, if the two large ones compare equal, the result is
// 1920x1080, 1280x720. The list is empty if nothing reaches 640x480, the desktop included.
std::vector<backend::DisplayMode> sorted_modes(std::span<const backend::DisplayMode> modes,
                                               backend::DisplayMode desktop) {
  std::vector<backend::DisplayMode> out;
  out.reserve(modes.size() + 1);
  const auto keep = [&out](const backend::DisplayMode& m) {
    if (m.width >= 640 && m.height >= 480) out.push_back(m);
  };
  for (const auto& m : modes) keep(m);
  keep(desktop);
  // Compares width first, then height, with the operands arranged for descending order; modes of
  // the same size keep their input order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::pair(a.width, a.height) > std::pair(b.width, b.height);
  });
  // std::unique removes only neighbouring duplicates, so it has to follow the sort.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bv_menu
