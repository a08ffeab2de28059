// The client's input message: the moves the server has not acknowledged and the render time.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "bv_base/convert.hpp"
#include "bv_netgame/replicate/client.hpp"

namespace bv_netgame::replicate {

std::optional<std::vector<std::uint8_t>> input_message(InputState& client, bool record,
                                                       std::uint16_t packet_seq) {
  const auto& moves = client.sender.moves;
  // Nothing is sent once the newest move is acknowledged; this relies on the moves being in rising
  // sequence order.
  if (moves.empty() || moves.back().first <= client.sender.acked_seq) return std::nullopt;
  bv_net::bits::BitWriter w;
  w.write_bits(kInputKind, 8);
  client.sender.encode(w);
  const bool view = client.render_time > 0.0;
  w.write_bool(view);
  // Sent in sixteenths of a tick, which the server multiplies by 0.0625: a render time of 10.5
  // goes as 168.
  if (view) w.write_bits(bv_base::convert::sat_cast<std::uint32_t>(client.render_time * 16.0), 32);
  if (record) {
    // Pairs the packet with its newest move, so that moves_acknowledged can turn a packet's
    // acknowledgement into one for the moves.
    client.sent.emplace_back(packet_seq, moves.back().first);
    while (client.sent.size() > kSentInputCap) client.sent.pop_front();
  }
  return w.finish();
}

void moves_acknowledged(InputState& client, std::span<const std::uint16_t> acked_packets) {
  for (const std::uint16_t acked : acked_packets) {
    const auto it = std::find_if(client.sent.begin(), client.sent.end(),
                                 [&](const auto& s) { return s.first == acked; });
    if (it == client.sent.end()) continue;
    const std::uint32_t newest = client.sender.next_seq == 0 ? 0 : client.sender.next_seq - 1;
    // The minimum keeps the result at a move already numbered; the maximum stops a late
    // acknowledgement from moving it back.
    client.sender.acked_seq = std::max(client.sender.acked_seq, std::min(it->second, newest));
  }
}

}  // namespace bv_netgame::replicate
