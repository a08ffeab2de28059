// What the client glue reaches outside itself, as narrow interfaces: the network session that
// carries commands to the server, the canvas and shell with the preference store, the
// in-process rules server, and the input action maps. Each module that owns one of these
// implements its interface; the tests use recording fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_gameplay/client/binds.hpp>
#include <bv_gameplay/msg.hpp>
#include <bv_shell/prefs.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/input/input.hpp"

namespace bv_engine::client {

// The canvas content ids, as the canvas numbers them.
using Content = canvas::Ctrl;
inline constexpr std::uint8_t kNoContent = 255;

// A connection event of the network session, delivered once per tick in order.
struct ClientCb {
  enum class Kind : std::uint32_t {
    Accepted = 0,
    ControlObject = 1,
    Dropped = 2,
    TimedOut = 3,
    Failed = 4,
    Rejected = 5,
    ConnectTimedOut = 6,
    DefsProgress = 7,
    ObjectsExpected = 8,
    ObjectReceived = 9,
    LightingDone = 10,
  };
  Kind kind = Kind::Accepted;
  std::uint32_t a = 0;  // DefsProgress: done; ObjectsExpected: count
  std::uint32_t b = 0;  // DefsProgress: total
  std::string text;     // Dropped, Failed: reason; Rejected: code
};

// The client half of the network session.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual void send_cmd(bv_gameplay::msg::ClientCmd cmd) = 0;
  // Queues an event at the back of the delivery queue (handled in a later delivery step).
  virtual void queue(ClientCb event) = 0;
  // Deletes the client connection; nothing when there is none.
  virtual void delete_conn() = 0;
  // The address of a connection; none when it is unknown.
  virtual std::optional<std::string> address(std::uint32_t conn) = 0;
  virtual void connect_to(std::string_view address, std::string_view player) = 0;
  // The session binds any free port.
  virtual void use_any_port() = 0;
  // Whether the client's control object is a tank of the game world that is a corpse.
  virtual bool control_is_corpse() = 0;
};

// The canvas, the shell's screens and request flags, the preference store and the video mode.
class Screens {
 public:
  virtual ~Screens() = default;
  virtual Content content() = 0;
  virtual void set_content(Content content) = 0;
  // The shell's show step: the screen with a message text.
  virtual void show(Content content, std::string_view text) = 0;
  virtual void push_dialog(Content dialog, std::uint8_t layer) = 0;
  virtual void pop_dialog(Content dialog) = 0;
  // The canvas shows its mouse cursor (a dialog with a cursor is up).
  virtual bool cursor_on() = 0;
  virtual bool shell_active() = 0;
  // The shell's pending message: kind 0 a yes/no question, 2 a note.
  virtual void set_pending(std::string text, std::uint8_t kind, bool leave_on_no) = 0;
  virtual void set_loading_title(std::string text) = 0;
  virtual void set_loading_phase(std::string text) = 0;
  virtual void set_loading_progress(float progress) = 0;
  virtual void quit() = 0;
  virtual void quit_show() = 0;
  virtual void request_help() = 0;
  virtual void request_vote_menu() = 0;
  virtual void set_mode(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                        bool full_screen) = 0;
  virtual bv_shell::prefs::Prefs& prefs() = 0;
  // The shell's preference setter (the menus see the change).
  virtual void set_pref_val(std::string_view key, bv_shell::vars::VarValue value) = 0;
  // Adds a multiplayer game to the selected profile and writes "players.ron".
  virtual void record_mp_game(double kills, double deaths) = 0;
};

// The in-process rules server, read and changed under its access guard.
class Rules {
 public:
  virtual ~Rules() = default;
  virtual bool solo_campaign() = 0;
  virtual bool target_practice() = 0;
  // Destroys the hosted game; answers the round-timer id it held, and clears its end-of-round
  // and next-round-pending flags.
  virtual std::optional<std::uint32_t> destroy_server() = 0;
  virtual void toggle_player_ai() = 0;
};

using ::bv_engine::input::Bound;
using ::bv_engine::input::InputEvent;
using ::bv_engine::input::KeyCode;

// The engine's input action maps: named maps of bindings, the global map and a stack.
class InputMaps {
 public:
  virtual ~InputMaps() = default;
  virtual void new_map(std::string_view name) = 0;
  virtual bool has_map(std::string_view name) = 0;
  virtual void pop_map(std::string_view name) = 0;
  // An error text when the binding is refused.
  virtual std::optional<std::string> bind(std::string_view map,
                                          const bv_gameplay::client::binds::Binding& binding,
                                          bool command, float scale) = 0;
  // The actions the event triggers in the global map and/or the pushed maps (most recently
  // pushed first). The maps keep the modifiers and the keys that are down, with the binding
  // each press fired.
  virtual std::vector<Bound> dispatch(const InputEvent& event, bool global, bool stack) = 0;
  // Empties the held table, answering the release action of each entry in its order; the
  // modifiers clear.
  virtual std::vector<Bound> take_held() = 0;
};

struct Ports {
  Sender& net;
  Screens& screens;
  Rules& rules;
  InputMaps& input;
};

}  // namespace bv_engine::client
