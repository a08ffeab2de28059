// Message texts from servers and other players, as the client shows them: the input is one
// message, wrapped into lines, queued and shown by the client state's timers, and searched for
// a sound tag. Lines hold at most 50 characters and never more than the text; a sound path
// from a tag never names a parent folder, an absolute path, a drive or a control character.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "bv_base/utf8.hpp"
#include "bv_gameplay/client/messages.hpp"
#include "bv_gameplay/client/state.hpp"

namespace {

using namespace bv_gameplay::client;

void check_sound_path(const std::string& path) {
  if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos) {
    __builtin_trap();
  }
  // Under "sound/" and no parent component ("a..wav" is a plain file name, and a doubled slash
  // stays inside the folder).
  if (!path.starts_with("sound/")) __builtin_trap();
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    const std::string_view part =
        std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") __builtin_trap();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t chars = 0;
  for (const auto& line : messages::wrap(text)) {
    const std::size_t n = bv_base::utf8::count(line);
    if (n > 50) __builtin_trap();
    chars += n;
  }
  if (chars > bv_base::utf8::count(text)) __builtin_trap();

  const auto split = text.find('|');
  const std::string_view voice = split == std::string_view::npos ? "" : text.substr(0, split);
  const std::string_view body = split == std::string_view::npos ? text : text.substr(split + 1);
  const auto sound = messages::message_sound(body, voice, "1");
  if (sound.sound) check_sound_path(*sound.sound);

  ClientState state;
  state.add_message(text, true, true, 1000);
  state.advance(std::numeric_limits<std::uint64_t>::max());
  state.animate(20000);
  if (!state.messages.lines.empty() || !state.timers.empty()) __builtin_trap();
  state.chat_open = true;
  state.chat_key(4, true, text);  // the keyboard's A typing the text
  if (bv_base::utf8::count(state.chat_line) > 120) __builtin_trap();
  return 0;
}
