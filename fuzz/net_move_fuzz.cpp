// Move stream messages from a client, carrying the engine's own move codec: the receiver never
// crashes, only hands out moves newer than the last accepted one, in ascending order, and never
// more than eight; every move it hands out travels again unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_netgame/snapshot.hpp"
#include "bv_net/input.hpp"

using bv_netgame::snapshot::NetMove;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  if (size < 5) return 0;
  // The first 5 bytes give the receiver's state; the rest is a sequence of messages, each
  // preceded by its length byte.
  input::InputReceiver<NetMove> rx;
  rx.have = (data[0] & 1) != 0;
  rx.last_seq = static_cast<std::uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16)) |
                (static_cast<std::uint32_t>(data[4]) << 24);
  std::size_t pos = 5;
  while (pos < size) {
    const std::size_t len = std::min<std::size_t>(data[pos], size - pos - 1);
    ++pos;
    const bool had = rx.have;
    const std::uint32_t before = rx.last_seq;
    bits::BitReader r(std::span(data + pos, len));
    pos += len;
    auto got = rx.receive(r);
    if (!got) {
      if (rx.have != had || rx.last_seq != before) __builtin_trap();
      continue;
    }
    if (got->size() > input::kMaxMoves) __builtin_trap();
    // What was accepted travels again through a sender and a fresh receiver unchanged.
    if (!got->empty()) {
      input::InputSender<NetMove> tx;
      tx.next_seq = 100;  // a fresh receiver widens from the low 16 bits alone
      for (const auto& [seq, move] : *got) tx.push(move);
      bits::BitWriter w;
      tx.encode(w);
      const auto bytes = w.finish();
      bits::BitReader back(bytes);
      input::InputReceiver<NetMove> fresh;
      auto again = fresh.receive(back);
      if (!again || again->size() != got->size()) __builtin_trap();
      for (std::size_t i = 0; i < got->size(); ++i) {
        if (!((*again)[i].second == (*got)[i].second)) __builtin_trap();
      }
    }
    // Sequence numbers are 32-bit and may wrap only near the top of their range.
    const bool near_wrap = before > 0xFFFF0000u;
    for (std::size_t i = 0; i < got->size(); ++i) {
      if (had && !near_wrap && (*got)[i].first <= before) __builtin_trap();
      if (i > 0 && (*got)[i].first != static_cast<std::uint32_t>((*got)[i - 1].first + 1)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
