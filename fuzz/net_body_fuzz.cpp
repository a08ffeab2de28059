// Data packet bodies: decoding never crashes, and a decoded body survives encode and decode.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_net/packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bv_net::packet::DataBody;
  auto body = DataBody::decode(std::span(data, size));
  if (!body) return 0;
  auto again = DataBody::decode(body->encode());
  if (!again || !(*again == *body)) __builtin_trap();
  return 0;
}
