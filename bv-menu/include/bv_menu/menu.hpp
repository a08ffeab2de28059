// The menu's memory between frames (MenuState), its screens and the requests it hands back to
// the engine (MenuAction), with the small text and list helpers the screens share.
//
// The menus never start games or change settings themselves: they ask the MenuBackend and
// return at most one MenuAction per frame, which the engine's menu bridge carries out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_menu/backend.hpp"

namespace bv_gui {
class Context;
}

namespace bv_menu {

namespace screens {
struct ScreenFunctions;
}

// The numbers are the screens' values everywhere (the chrome's tab table too).
enum class Screen : std::uint8_t {
  PlayerSelect = 0,
  TutorialPrompt = 1,
  Tutorial = 2,
  MainMenu = 3,
  Garage = 4,
  Solo = 5,
  HighScores = 6,
  Loading = 7,
  CustomGame = 8,
  Online = 9,
  Settings = 10,
  Help = 11,
  Credits = 12,
  QuitConfirm = 13,  // drawn over the screen beneath it
  Pause = 14,
  Results = 15,
  VoteMap = 16,
};
const char* name(Screen screen) noexcept;

// A request to the engine.
struct MenuAction {
  struct StartTutorial { friend bool operator==(const StartTutorial&, const StartTutorial&) = default; };
  // Continues the current solo run, or starts one at level 1.
  struct StartSolo { friend bool operator==(const StartSolo&, const StartSolo&) = default; };
  struct StartSoloAt {
    std::uint32_t level = 0;
    friend bool operator==(const StartSoloAt&, const StartSoloAt&) = default;
  };
  struct QuickPlay { friend bool operator==(const QuickPlay&, const QuickPlay&) = default; };
  struct StartCustom {
    backend::CustomGame game;
    friend bool operator==(const StartCustom&, const StartCustom&) = default;
  };
  struct Host {
    backend::HostGame game;
    friend bool operator==(const Host&, const Host&) = default;
  };
  struct Join {
    std::string address;
    std::string password;  // empty for none; debug_text never shows it
    backend::Team team = backend::Team::Auto;
    friend bool operator==(const Join&, const Join&) = default;
  };
  struct Resume { friend bool operator==(const Resume&, const Resume&) = default; };
  struct CallVote {
    std::string map;
    friend bool operator==(const CallVote&, const CallVote&) = default;
  };
  struct VoteMenu { friend bool operator==(const VoteMenu&, const VoteMenu&) = default; };
  struct LeaveGame { friend bool operator==(const LeaveGame&, const LeaveGame&) = default; };
  struct Quit { friend bool operator==(const Quit&, const Quit&) = default; };
  struct ReimportGameData { friend bool operator==(const ReimportGameData&, const ReimportGameData&) = default; };
  struct Restart { friend bool operator==(const Restart&, const Restart&) = default; };

  std::variant<StartTutorial, StartSolo, StartSoloAt, QuickPlay, StartCustom, Host, Join, Resume,
               CallVote, VoteMenu, LeaveGame, Quit, ReimportGameData, Restart>
      value;

  template <typename T>
  bool is() const noexcept { return std::holds_alternative<T>(value); }
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

// The action as debug text, "Join { address: \"a:1\", password: <set>, team: Auto }"; a
// password is never shown, only whether there is one.
std::string debug_text(const MenuAction& action);

// The tabs of the Options screen.
enum class SettingsTab : std::uint8_t { Display = 0, Graphics = 1, Sound = 2, Controls = 3, GameData = 4, Mods = 5 };

// The master-server dialog's edit buffer.
struct MastersEdit {
  std::vector<std::string> entries;
  std::size_t current = 0;  // the entry being edited
  bool invalid = false;     // the last save found an invalid entry
  friend bool operator==(const MastersEdit&, const MastersEdit&) = default;
};

// The Solo screen's end-of-level tally animation: which tally (start score, last step's score,
// number of steps, level) and when it started; kept while the same tally is shown.
struct TallyAnim {
  std::int64_t start_score = 0;
  std::int64_t last_score = 0;
  std::uint64_t steps = 0;
  std::uint32_t level = 0;
  double start = 0.0;  // seconds of the GUI clock
  std::size_t revealed = 0;
  bool finished = false;
  friend bool operator==(const TallyAnim&, const TallyAnim&) = default;
};

// The Tutorial screen's slide position and page turn.
struct TutorialView {
  struct Transition {
    double start = 0.0;  // seconds of the GUI clock
    std::uint32_t target = 0;
    double duration_ms = 0.0;
    friend bool operator==(const Transition&, const Transition&) = default;
  };
  bool started = false;
  std::uint32_t slide = 0;
  double shown_at = 0.0;
  double fade_in_ms = 0.0;
  std::optional<Transition> transition;
  friend bool operator==(const TutorialView&, const TutorialView&) = default;
};

// The server table's order: column 0 (the name) ascending at first.
struct ServerSort {
  std::uint64_t column = 0;
  bool descending = false;
  friend bool operator==(const ServerSort&, const ServerSort&) = default;
};

// An open server-password dialog: the server asking and the password being typed.
struct PasswordPrompt {
  std::string address;
  std::string password;
  friend bool operator==(const PasswordPrompt&, const PasswordPrompt&) = default;
};

// No Online text field has the keyboard.
inline constexpr std::uint8_t kNoFocus = 255;

// Everything the menus keep between frames. `stack` is never empty: nothing pops its last
// screen, and reset replaces the stack by one screen.
class MenuState {
 public:
  // A state showing the profile list.
  MenuState() : MenuState(Screen::PlayerSelect) {}
  // A state whose stack holds only `screen`.
  static MenuState at(Screen screen) { return MenuState(screen); }
  static MenuState pause() { return MenuState(Screen::Pause); }

  // Pushes the screen; navigation reset.
  void open(Screen screen);
  // With two or more screens: pops the top, navigation reset, empties `settings` (unapplied
  // option changes are dropped) and answers true. With one it changes nothing.
  bool back();
  // The stack becomes the one screen; navigation reset (`settings` stays).
  void reset(Screen screen);
  // One menu frame: installs the menu fonts first if the context lacks them (that frame draws
  // nothing and asks for a repaint), then draws the chrome, the screen on top and its dialogs,
  // plays the frame's menu sounds (AudioButtonOver first when a new widget is hovered) and
  // answers the frame's request, if any. The first form draws the screens built so far.
  std::optional<MenuAction> ui(bv_gui::Context& ctx, backend::MenuBackend& backend);
  std::optional<MenuAction> ui(bv_gui::Context& ctx, backend::MenuBackend& backend,
                               const screens::ScreenFunctions& screens);
  // One menu frame of the backend's script message alone, over whatever lies beneath (the game):
  // no screen, no chrome. Fonts and sounds as `ui`.
  void message_ui(bv_gui::Context& ctx, backend::MenuBackend& backend);
  // Opens the new-profile dialog with `name` as the initial text.
  void show_new_player_dialog(std::string_view name);
  // The screen on display (PlayerSelect for an empty stack).
  Screen top() const noexcept;
  // selected 0, notice none: what every stack change and tab change does.
  void navigation_reset();

  std::optional<TallyAnim> tally_anim;
  bool tally_restart = false;  // set on every frame whose top screen is not Solo
  TutorialView tutorial;
  std::vector<Screen> stack;
  std::vector<backend::UiSound> sounds;  // played and emptied at the end of a frame
  std::string address;                   // typed on the Join page
  std::optional<std::string> new_player;     // open new-profile dialog, name being typed
  std::optional<std::string> delete_player;  // open delete dialog, the profile it deletes
  std::optional<std::string> notice;         // the current screen's error or status line
  std::optional<backend::ModsInfo> mods;
  std::optional<std::string> selected_mod;
  std::optional<backend::CustomGame> custom;
  std::optional<std::string> selected_server;  // cleared when the server source changes
  std::optional<PasswordPrompt> password_prompt;
  std::optional<backend::HostGame> host;
  std::optional<MastersEdit> masters;
  std::optional<std::uint32_t> solo_level;  // kept only while Solo or HighScores is on top
  ServerSort server_sort;
  std::optional<backend::MenuSettings> settings;  // the options being edited
  std::size_t selected = 0;                       // keyboard row of the screen's main list
  std::size_t selected_player = 0;
  std::uint64_t hovered = 0;         // widget under the pointer this frame (0 none)
  std::uint64_t hovered_before = 0;  // hovered at the previous frame
  bool player_row_set = false;
  std::uint8_t online_tab = 0;  // 0 Join, 1 Host
  bool servers_requested = false;
  bool internet = true;  // the Join page's source: master servers, else the local network
  bool join_toggle = false;
  bool host_toggle = false;
  bool escape_taken = false;  // a text field used Escape this frame
  std::optional<bool> mods_present;
  backend::Team join_team = backend::Team::Auto;
  std::uint8_t focus = kNoFocus;  // focused Online text field
  SettingsTab settings_tab = SettingsTab::Display;

 private:
  explicit MenuState(Screen screen) : stack{screen} {}
};

// The text without every span from "<" to the next ">" (both included); a "<" with no ">"
// after it stays with the rest of the text. No nesting.
std::string strip_tags(std::string_view text);

// strip_tags, then every character below 32 except tab and line feed removed. For texts from
// game scripts and servers before they are drawn.
std::string strip_markup(std::string_view text);

// The display modes the Options screen offers: `modes` and then `desktop`, those at least
// 640 x 480, largest (width, height) first (stable), each size once.
std::vector<backend::DisplayMode> sorted_modes(std::span<const backend::DisplayMode> modes,
                                               backend::DisplayMode desktop);

}  // namespace bv_menu
