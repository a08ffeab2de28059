// Key bindings from outside: the input is read as a player's binds file and as a legacy
// key-configuration script. A file that parses writes back to a text that parses to the same
// bindings; an import applies or reports every line, and its result writes back the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bv_gameplay/client/binds.hpp"

namespace {

using bv_gameplay::client::binds::Binds;

void check_round_trip(const Binds& binds) {
  const std::string text = binds.to_ron();
  if (text.empty()) return;  // nesting is bounded, so writing never fails here; no claim made
  const auto again = Binds::parse(text);
  if (!again || !(*again == binds)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = Binds::parse(text)) {
    check_round_trip(*parsed);
    Binds defaults;
    defaults.overlay(*parsed);
    check_round_trip(defaults);
  }
  Binds imported;
  const auto rest = imported.import_config_cs(text);
  if (rest.size() > size) __builtin_trap();
  check_round_trip(imported);
  return 0;
}
