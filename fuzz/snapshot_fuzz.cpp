// Snapshots from a server: decoding against an empty baseline never crashes, every decoded
// position and velocity lies in the quantiser's range and an own-tank image's floats are finite
// (a state a server can send), and a decoded snapshot coded again against nothing, with every
// tank given room, decodes to the same header and state.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "bv_netgame/snapshot.hpp"

namespace sn = bv_netgame::snapshot;

namespace {

bool within(const std::array<std::int32_t, 3>& v, std::int32_t limit) {
  return std::all_of(v.begin(), v.end(), [&](std::int32_t x) { return x >= -limit && x <= limit; });
}

void check_ranges(const sn::State& state) {
  for (const auto& [id, t] : state.tanks) {
    if (!within(t.position, 262143) || !within(t.velocity, 4095)) __builtin_trap();
  }
  for (const auto& [id, f] : state.flags) {
    if (!within(f.position, 262143) || !within(f.velocity, 4095)) __builtin_trap();
  }
  if (state.owner && state.owner->words.size() == sn::kOwnerWords) {
    for (std::size_t i = 0; i < 35; ++i) {
      if (!std::isfinite(std::bit_cast<float>(state.owner->words[i]))) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto got = sn::decode(std::span(data, size), sn::State{});
  if (!got) return 0;
  const auto& [header, state] = *got;
  check_ranges(state);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, _] : state.tanks) ids.push_back(id);
  const auto again = sn::encode(header, state, sn::State{}, ids,
                                std::numeric_limits<std::size_t>::max() / 2);
  if (again.sent.size() != state.tanks.size() || !(again.state == state)) __builtin_trap();
  auto back = sn::decode(again.bytes, sn::State{});
  if (!back || !(back->first == header) || !(back->second == state)) __builtin_trap();
  // The same bytes against the state itself as baseline: still decodable or a clean error.
  if (const auto again_on = sn::decode(std::span(data, size), state)) check_ranges(again_on->second);
  return 0;
}
