// Game datagrams from the network: decoding never crashes, and whatever decodes encodes back
// into a datagram that decodes again within the size limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_net/packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bv_net::packet::Packet;
  auto p = Packet::decode(std::span(data, size));
  if (!p) return 0;
  const auto bytes = p->encode();
  if (bytes.size() > bv_net::packet::kMaxDatagram) __builtin_trap();
  auto again = Packet::decode(bytes);
  if (!again) __builtin_trap();
  if (again->kind() != p->kind()) __builtin_trap();
  // Kinds without texts round-trip exactly (texts may grow by replacement characters and be cut).
  if (p->kind() != bv_net::packet::Kind::Reject && p->kind() != bv_net::packet::Kind::Disconnect &&
      !(*again == *p)) {
    __builtin_trap();
  }
  return 0;
}
