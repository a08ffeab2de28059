// Lines typed at the dedicated server's console, one per input line: reading never crashes, a
// line reads as nothing exactly when it is blank, and a setting it names is one the setting
// reader accepts as it stands.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "bv_base/text.hpp"
#include "bv_engine/console/command.hpp"

namespace console = bv_engine::console;

namespace {

void check_key(const std::string& key) {
  const auto again = console::pref_name(key);
  if (!again || *again != key) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const auto command = console::parse(line);
    if (command.has_value() == bv_base::text::trim(line).empty()) __builtin_trap();
    if (command) {
      if (const auto* set = std::get_if<console::cmd::Set>(&*command)) check_key(set->key);
      if (const auto* get = std::get_if<console::cmd::Get>(&*command)) check_key(get->key);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
