#include "bv_gameplay/client/messages.hpp"

#include <algorithm>

#include "bv_base/convert.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/text.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client::messages {

namespace {

using bv_base::legacy::atof;
using bv_base::legacy::format_g;

constexpr std::size_t kLineChars = 50;
constexpr std::uint32_t kFadeStartMs = 8000;
constexpr double kFadeMs = 4000;
// How much of the text after a sound tag names the sound.
constexpr std::size_t kSoundNameChars = 1000;

// The message display's control codes (colours, styles); they take no room on a line.
const std::string& display_codes() {
  static const std::string codes = "\x02\x03\x04\x05\x06\x07\x0B\x0C\x0E\x10\x11";
  return codes;
}

// A name taken from a message tag that may go to the game file system as a plain name.
bool plain_sound_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find_first_of("\\:") != std::string_view::npos) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    if (bv_base::utf8::is_control(bv_base::utf8::next_char(name, pos))) return false;
  }
  return true;
}

}  // namespace

float Line::alpha_value() const { return bv_base::convert::to_f32(atof(alpha)); }

std::uint64_t MessageHud::add_line(std::string text, bool chat) {
  const std::uint64_t id = next_id++;
  lines.push_back(Line{std::move(text), "1.0", 0, id, 0, 200, chat});
  for (auto& line : lines) {
    line.row = value::lf(format_g(line.row + 1));
    const float offset = bv_base::convert::to_f32(line.row * -20 + 200 - 10);
    line.y = atof(format_g(atof(bv_base::legacy::f32_str(offset))));
  }
  return id;
}

void MessageHud::remove_line(std::uint64_t id) {
  std::erase_if(lines, [id](const Line& line) { return line.id == id; });
}

void MessageHud::animate(std::uint32_t ms) {
  for (auto& line : lines) {
    if (!line.age) continue;
    *line.age += ms;
    if (*line.age < kFadeStartMs) continue;
    const double p = std::min((*line.age - kFadeStartMs) / kFadeMs, 1.0);
    line.alpha = format_g(1 - p);
    if (p >= 1) line.age.reset();
  }
}

std::vector<std::string> wrap(std::string_view text) {
  const std::string msg = text::strip_chars(text, display_codes());
  std::vector<std::string> out;
  std::size_t pos = 0;  // byte offset of the rest of the message
  while (pos < msg.size()) {
    // The next (at most) 50 characters, remembering where the last blank among them stands.
    std::size_t end = pos;
    std::size_t chars = 0;
    std::size_t last_blank = std::string::npos;
    while (end < msg.size() && chars < kLineChars) {
      if (msg[end] == ' ') last_blank = end;
      bv_base::utf8::next_char(msg, end);
      ++chars;
    }
    // Break at the last blank only when the message goes on and a word follows the blank.
    if (end < msg.size() && last_blank != std::string::npos && last_blank + 1 < end) {
      out.emplace_back(msg.substr(pos, last_blank - pos));
      pos = last_blank + 1;
    } else {
      out.emplace_back(msg.substr(pos, end - pos));
      pos = end;
    }
  }
  return out;
}

MessageSound message_sound(std::string_view text, std::string_view voice, std::string_view pitch) {
  const auto tag = text.find("~w");
  if (tag == std::string_view::npos) return {std::nullopt, std::nullopt, std::string(text)};
  MessageSound out;
  out.text = std::string(text.substr(0, tag));
  const std::string name(bv_base::utf8::cut(text.substr(tag + 2), kSoundNameChars));
  if (!plain_sound_name(name) || (!voice.empty() && !plain_sound_name(voice))) return out;
  std::string path = voice.empty() ? "sound/sfx/" + name
                                   : "sound/voice/" + std::string(voice) + "/" + name;
  // The extension is added unless the path's first ".wav" is its end.
  const auto wav = path.find(".wav");
  if (wav == std::string::npos || wav + 4 != path.size()) path += ".wav";
  out.sound = std::move(path);
  const double p = value::lf(pitch);
  if (p >= 0.5 && p <= 2) out.pitch = std::string(pitch);
  return out;
}

}  // namespace bv_gameplay::client::messages
