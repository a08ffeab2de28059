// Snapshots from a server: decoding against an empty baseline never crashes, and a decoded
// snapshot coded again against nothing, with every tank given room, decodes to the same header
// and state.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "bv_netgame/snapshot.hpp"

namespace sn = bv_netgame::snapshot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got = sn::decode(std::span(data, size), sn::State{});
  if (!got) return 0;
  const auto& [header, state] = *got;
  std::vector<std::uint32_t> ids;
  for (const auto& [id, _] : state.tanks) ids.push_back(id);
  const auto again = sn::encode(header, state, sn::State{}, ids,
                                std::numeric_limits<std::size_t>::max() / 2);
  if (again.sent.size() != state.tanks.size() || !(again.state == state)) __builtin_trap();
  auto back = sn::decode(again.bytes, sn::State{});
  if (!back || !(back->first == header) || !(back->second == state)) __builtin_trap();
  // The same bytes against the state itself as baseline: still decodable or a clean error.
  (void)sn::decode(std::span(data, size), state);
  return 0;
}
