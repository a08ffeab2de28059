// The player's key bindings as plain data: named binding maps, each a list of bindings of a
// device key to a game action, with a condition, an optional scale and an inversion flag.
// Read and written as RON ("data/binds.ron" in the asset tree holds the defaults, "binds.ron"
// in the user data directory the player's own), edited, laid over the defaults, and filled
// once from a legacy key-configuration script.
//
// Invariants kept by the editing operations (not by the reader): map names are unique
// ignoring ASCII case; after `bind`, a key (compared by `normal_key`) is bound at most once per
// device within a map. Engine thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace bv_gameplay::client::binds {

enum class Device : std::uint8_t { Keyboard, Mouse };

// A key, button or axis as a code on its device. Keyboard codes are the USB HID keyboard usage
// numbers, which the window system's scancodes are; mouse codes are the button numbers and the
// three axes below. Names exist only where bindings are written and shown.
using KeyCode = std::uint16_t;
inline constexpr KeyCode kMouseX = 0x100;  // "xaxis"
inline constexpr KeyCode kMouseY = 0x101;  // "yaxis"
inline constexpr KeyCode kWheel = 0x102;   // "zaxis"

// The keyboard keys the chat line acts on, by their codes.
namespace key_codes {
inline constexpr KeyCode kReturn = 40;
inline constexpr KeyCode kEscape = 41;
inline constexpr KeyCode kBackspace = 42;
inline constexpr KeyCode kTab = 43;
inline constexpr KeyCode kTilde = 53;  // the key left of 1
inline constexpr KeyCode kF1 = 58;
inline constexpr KeyCode kDown = 81;
inline constexpr KeyCode kUp = 82;
inline constexpr KeyCode kNumpadEnter = 88;
}  // namespace key_codes

// When a binding is put into the input maps.
enum class When : std::uint8_t {
  Always,
  Debug,        // only when the program is not a release build
  DebugOrDemo,  // as Debug
  Mac,          // only when the platform name is "macos" (ignoring ASCII case)
  NotMac,
};

enum class BindAction : std::uint8_t {
  EscapeFromGame, MoveLeft, MoveRight, MoveForward, MoveBackward, MoveUp, MoveDown, TurnLeft,
  TurnRight, PanUp, PanDown, Yaw, Pitch, Fire, ToggleFreeLook, ToggleFirstPerson, ToggleCamera,
  Chat, TeamChat, PageMessagesUp, PageMessagesDown, ResizeMessages, StartDemoRecording,
  StopDemoRecording, DropCameraAtPlayer, DropPlayerAtCamera, Spawn, CycleDebugRenderMode,
  ToggleConsole, ToggleFullScreen, ToggleHelp, ToggleLogMode, ToggleScriptTrace, DoProfile,
  CycleRenderMode, CycleTank, TogglePlayerAi, Quit, Screenshot, VoteYes, VoteNo, VoteMenu,
  // Any action name a binds file holds that is none of the above.
  Unknown,
};

// The action a legacy script function name stands for (case-insensitive; numbered variants
// such as "moveforward3" fold to their base name); none for anything else. Never Unknown.
std::optional<BindAction> from_function(std::string_view name);

struct Binding {
  Device device = Device::Keyboard;
  std::string key;  // the key with its modifiers ("w", "ctrl q", "button0", "xaxis"), as written
  BindAction action = BindAction::Unknown;
  When when = When::Always;
  std::optional<float> scale;  // factor on the input value; none acts as 1
  bool invert = false;         // the input value is negated

  friend bool operator==(const Binding&, const Binding&) = default;
};

struct BindMap {
  std::string name;  // "MoveMap" (in game) or "GlobalActionMap" (always active), or others
  std::vector<Binding> binds;

  friend bool operator==(const BindMap&, const BindMap&) = default;
};

// A key's comparison form: split at Unicode white space, each word ASCII-lower-cased, joined
// by single blanks ("Ctrl  Q" gives "ctrl q"; an all-blank key gives "").
std::string normal_key(std::string_view key);

class Binds {
 public:
  std::vector<BindMap> maps;

  // Reads the text of a binds file. The whole file is refused on the first error: the reader's
  // message with line and column. Unknown field names are skipped; an unknown action name
  // reads as Unknown; a bare scale needs the file's "#![enable(implicit_some)]" line.
  [[nodiscard]] static tl::expected<Binds, std::string> parse(std::string_view text);
  // Reads a binds file of the asset tree (a mod's copy in its place) and parses it. Errors
  // name the path read.
  [[nodiscard]] static tl::expected<Binds, std::string> load(const std::filesystem::path& path);
  // The pretty RON text: four-blank indentation, no record names, no extension lines; `when`
  // only when not Always, `scale` as Some(..) when set, `invert` only when true. The empty
  // text when writing fails.
  std::string to_ron() const;

  // The first map of that name ignoring ASCII case, or a new empty map appended under the
  // name as given.
  BindMap& map_mut(std::string_view name);
  // Replaces every binding of the same device and key in the map, then appends `binding`.
  void bind(std::string_view map, Binding binding);
  // Removes every binding of that device and key from the map (an unknown map is created).
  void unbind(std::string_view map, Device device, std::string_view key);
  // Lays the player's maps over these: each of the player's maps takes the place of the map
  // of its name, keeping after the player's bindings those defaults that bind neither an
  // action the player bound nor a key the player bound on the same device. Maps only the
  // player has are appended.
  void overlay(Binds player);

  // Applies a legacy key-configuration script line by line; returns the (trimmed) lines that
  // were not imported, in order. Blank lines and "//" comment lines are neither.
  std::vector<std::string> import_config_cs(std::string_view script);
  // One trimmed script line: a "bind" or "bindcmd" call on an action map becomes a binding
  // (or, with an empty function, an unbinding). False, with nothing changed, when the line is
  // not understood.
  bool import_line(std::string_view line);

  friend bool operator==(const Binds&, const Binds&) = default;
};

}  // namespace bv_gameplay::client::binds
