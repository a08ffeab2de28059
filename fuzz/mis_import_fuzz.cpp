// A mission script's bytes through the import past the parser: the text sniffing (UTF-16 with
// and without a mark, UTF-8 with a mark, else ISO 8859-1), the declarations with their file
// references through a resolver, and the conversion to a mission file.
//
// Checked: the decoded text is UTF-8 without NUL, and without a mark or a UTF-16 guess it is
// the bytes read as ISO 8859-1, NULs left out; a converted mission file has objects, reads
// back with the mission reader, and writes and reads again unchanged; every resolver call
// gets the script's folder; a failure names the script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/convert.hpp"

namespace {

namespace convert = bv_import::convert;

constexpr std::string_view kDir = "game/data/missions";

bool guessed_utf16(const convert::Text& t) {
  return std::any_of(t.warnings.begin(), t.warnings.end(),
                     [](const std::string& w) { return w.starts_with("decoded from UTF-16"); });
}

void check_text(std::span<const std::uint8_t> bytes) {
  const convert::Text t = convert::mission_text(bytes);
  if (!bv_base::utf8::valid(t.text) || t.text.find('\0') != std::string::npos) __builtin_trap();
  const bool marked = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                            (bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                            (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF));
  if (marked || guessed_utf16(t)) return;
  std::string plain = bv_assets::latin1(bytes);
  std::erase(plain, '\0');
  if (t.text != plain) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_text(bytes);

  // References to shapes move into the asset tree's shapes folder; anything else is kept.
  const convert::Resolver resolve = [](std::string_view value, std::string_view dir) -> std::optional<std::string> {
    if (dir != kDir) __builtin_trap();
    if (value.size() > 4 && bv_base::text::iequals(value.substr(value.size() - 4), ".dts")) {
      return "shapes/" + bv_base::text::ascii_lower(value);
    }
    return std::nullopt;
  };
  const auto file = convert::mission_file(std::string(kDir) + "/fuzz.mis", bytes, resolve);
  if (!file) {
    if (!file.error().starts_with(std::string(kDir) + "/fuzz.mis: ")) __builtin_trap();
    return 0;
  }
  const auto mission = bv_assets::data::mission::parse(file->ron);
  if (!mission || mission->objects.empty()) __builtin_trap();
  const auto again_text = bv_assets::data::to_ron("", *mission);
  if (!again_text) __builtin_trap();
  const auto again = bv_assets::data::mission::parse(*again_text);
  if (!again || !(*again == *mission)) __builtin_trap();
  return 0;
}
