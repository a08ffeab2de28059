// The UTF-8 check every data file passes, against the character walker, which decodes each
// sequence and range-checks the value (a different way to the check's byte ranges): a text
// passes exactly when every byte from 0x80 up belongs to a sequence the walker decodes whole.
// Repairing any text gives a text that passes, and repairing a text that passes changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv_base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace utf8 = bv_base::utf8;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool walked_whole = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    (void)utf8::next_char(text, pos);
    // A byte from 0x80 up that the walker passes alone starts no well-formed sequence.
    if (static_cast<unsigned char>(text[at]) >= 0x80 && pos - at == 1) walked_whole = false;
  }
  const bool valid = utf8::valid(text);
  if (valid != walked_whole) __builtin_trap();
  const std::string repaired = utf8::lossy(text);
  if (!utf8::valid(repaired)) __builtin_trap();
  if (valid && repaired != text) __builtin_trap();
  return 0;
}
