// Session messages from a peer: a sequence of messages decoded on one link table never crashes,
// and every message that decodes, encoded again on a fresh table, decodes to itself. The same
// bytes read as connect arguments give valid UTF-8 texts that encode and decode to themselves,
// or a clean error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_netgame/proto.hpp"
#include "connect_args_check.hpp"

namespace proto = bv_netgame::proto;

namespace {

// Floats and texts may not compare equal to themselves (NaN, replaced bytes), so a message is
// checked by its bytes: encoding what was decoded, then decoding and encoding again, is stable.
void check_stable(const proto::Msg& m) {
  const auto once = m.encode();
  auto back = proto::Msg::decode(once);
  if (!back || back->encode() != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_connect_args(std::span(data, size));
  bv_net::msg::TextRx rx;
  // Messages, each preceded by its length byte.
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t len = std::min<std::size_t>(data[pos], size - pos - 1);
    ++pos;
    auto got = proto::Msg::decode_on(std::span(data + pos, len), rx);
    pos += len;
    if (got) check_stable(*got);
  }
  return 0;
}
