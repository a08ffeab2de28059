// The screen model of the game's own interface: one full-screen content and a stack of dialogs
// on layers. Nothing is drawn from it directly; the HUD, the menu bridge and the menu backend
// ask it what is open, the client glue and the shell change it, and it decides whether the
// mouse cursor shows and whether the pointer may be captured.
//
// Every change is ignored until the window's canvas is created (a dedicated server never
// creates one). Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_engine::canvas {

// The content ids.
enum Ctrl : std::uint8_t {
  PlayGui = 0,
  EndGameGui = 1,
  MessageHud = 2,
  PlayerListGui = 3,
  loadPlayerGui = 4,
  tankSelectionGui = 5,
  soloPlayGui = 6,
  soloGameOverGui = 7,
  loadingGui = 8,
  connErrorGui = 9,
  joinGameGui = 10,
  MarqueeGui = 11,
};
inline constexpr std::uint8_t kCtrlCount = 12;

// The id's name; "?" for an id outside the table.
std::string_view name(std::uint8_t id);

// What opening and closing screens does to the modules around the canvas (the client state,
// the input maps, the rules server, the client glue). The null form does nothing and reports
// no solo campaign.
class Effects {
 public:
  virtual ~Effects() = default;
  // The client glue's switch: the pointer capture follows the cursor.
  virtual bool capture_follows_cursor() { return false; }
  virtual void push_move_map() {}
  virtual void pop_move_map() {}
  // Whether the rules server runs a solo campaign (read under the server's access guard).
  virtual bool solo_campaign() { return false; }
  // The play screen opened: set the client's play-screen flag and wake its play state.
  virtual void play_wake(bool /*solo*/, std::uint64_t /*now*/) {}
  // The end-of-game screen opened: the client's loading progress text becomes "0".
  virtual void end_game_opened() {}
};

struct Entry {
  std::uint8_t id = 0;
  std::int32_t layer = 0;
  bool operator==(const Entry&) const = default;
};

struct Canvas {
  std::vector<Entry> stack;  // entry 0 is the content, then dialogs by ascending layer
  std::string cursor;
  std::vector<std::string> trace;
  bool created = false;
  bool cursor_on = false;
  // Whether the window may capture the pointer; the cursor rule changes it when the capture
  // follows the cursor.
  bool pointer_capture = false;
  std::unique_ptr<Effects> effects = std::make_unique<Effects>();

  // The content showing: the first entry.
  std::optional<std::uint8_t> content() const;
  bool has(std::uint8_t id) const;
  // "(empty)", or "content NAME" and ", dialog NAME (layer N)" for each dialog.
  std::string describe() const;
};

// Each takes the canvas and the game clock (`now`, in ms, for the trace and the play screen's
// wake-up). Ids outside the table are ignored.
void set_content(Canvas& canvas, std::uint64_t now, std::uint8_t id);
void set_content_raw(Canvas& canvas, std::uint64_t now, std::uint8_t id);
void push_dialog(Canvas& canvas, std::uint64_t now, std::uint8_t id, std::int32_t layer);
void pop_dialog(Canvas& canvas, std::uint64_t now, std::uint8_t id);
// The insertion step of the two above: opening effects only for an id not on the stack yet.
void add(Canvas& canvas, std::uint64_t now, std::uint8_t id, std::int32_t layer, std::size_t position);

}  // namespace bv_engine::canvas
