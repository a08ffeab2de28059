// The message HUD's lines: server and chat messages cut into lines of at most 50 characters,
// stacked with the newest at the bottom, readable for eight seconds, faded out over four.
//
// Positions and the opacity are kept as script numbers (the opacity as text), as the old HUD
// scripts kept them, so the arithmetic goes through the legacy number texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv_gameplay::client::messages {

struct Line {
  std::string text;                      // the line as wrapped
  std::string alpha = "1.0";             // opacity as a script number
  std::optional<std::uint32_t> age = 0;  // ms since added; none once faded out completely
  std::uint64_t id = 0;                  // unique within its MessageHud
  double row = 0;                        // place counted from the newest line (newest = 1)
  double y = 200;                        // vertical offset in the box: 190 - 20 * row
  bool chat = false;                     // from a chat message (false: a server message)

  // The opacity as a number (atof of `alpha`).
  float alpha_value() const;

  friend bool operator==(const Line&, const Line&) = default;
};

// Lines leave only through remove_line; the client state's timers remove each line 12100 ms
// after it was due.
class MessageHud {
 public:
  std::vector<Line> lines;  // oldest first
  std::uint64_t next_id = 1;

  // Appends a line and moves the others up one row; returns the new line's id.
  std::uint64_t add_line(std::string text, bool chat);
  // Removes the line with that id; nothing happens when there is none.
  void remove_line(std::uint64_t id);
  // Ages every line that is still fading by `ms` (32-bit, wrapping): after 8000 ms the opacity
  // falls linearly to 0 over 4000 ms, then the line stops ageing.
  void animate(std::uint32_t ms);
};

// The lines of a message: the message-display control codes stripped, then cut into lines of
// at most 50 characters, each line broken at its last blank (which is dropped) when the
// message goes on after it. Joining the lines with a blank at each dropped blank gives back
// the stripped text. The empty text gives no line.
std::vector<std::string> wrap(std::string_view text);

struct MessageSound {
  std::optional<std::string> sound;  // the sound's game path
  std::optional<std::string> pitch;  // pitch text as given, when within 0.5 .. 2
  std::string text;                  // the message without its sound tag

  friend bool operator==(const MessageSound&, const MessageSound&) = default;
};

// Splits a "~w" sound tag off a message. The sound is "sound/sfx/<name>" without a voice and
// "sound/voice/<voice>/<name>" with one, ".wav" appended unless the path ends in it. The tag
// comes from other players and from servers: a name or voice that is empty, starts with "/",
// or holds "..", "\", ":" or a control character gives no sound (the tag is still cut off);
// anything else is a plain game path for the game file system to resolve.
MessageSound message_sound(std::string_view text, std::string_view voice, std::string_view pitch);

}  // namespace bv_gameplay::client::messages
