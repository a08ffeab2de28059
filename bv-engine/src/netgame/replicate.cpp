/*
 * Carries a player's moves from the client to the server's world. input_message packs the sender's
 * moves, with the client's render time when it has one; receive_input unpacks them into a capped
 * queue; apply_moves takes at most one move from that queue per call and gives it to the tank.
 * Both ends must keep the same field order: moves, a view flag, then 32 bits of time in
 * sixteenths.
 */
#include "bv_engine/netgame/replicate.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/convert.hpp"
#include "bv_game/world.hpp"

namespace bv_engine::netgame::replicate {

snapshot::NetMove to_net(const Move& m) {
  snapshot::NetMove n;
  n.x = m.turn;
  n.y = m.drive;
  n.yaw = m.turret_yaw;
  n.pitch = m.turret_pitch;
  n.triggers[0] = m.fire;
  return n;
}

Move from_net(const snapshot::NetMove& n) {
  Move m;
  m.turn = n.x;
  m.drive = n.y;
  m.turret_yaw = n.yaw;
  m.turret_pitch = n.pitch;
  m.fire = n.triggers[0];
  return m;
}

void ServerRep::receive_input(std::span<const std::uint8_t> body) {
  bv_net::bits::BitReader r(body);
  auto got = input.receive(r);
  if (!got) return;
  const auto present = r.read_bool();
  if (!got->empty() && present && *present) {
    if (const auto v = r.read_bits(32)) view = std::pair{got->back().first, double(*v) * 0.0625};
  }
  for (const auto& [seq, move] : *got) {
    moves.emplace_back(seq, from_net(move));
    while (moves.size() > kMoveQueueCap) moves.pop_front();
  }
}

void apply_moves(ServerRep& rep, bool in_game, std::optional<bv_game::TankId> tank,
                 bv_game::world::World& world) {
  if (!in_game) return;
  if (!rep.moves.empty()) {
    rep.last_applied = rep.moves.front().first;
    rep.last_move = rep.moves.front().second;
    rep.moves.pop_front();
    rep.missed_ticks = 0;
  } else {
    // With nothing queued, last_move stays as it was and is given to the tank again.
    ++rep.missed_ticks;
  }
  if (rep.view) {
    const auto [seq, render] = *rep.view;
    const std::uint32_t d = seq - rep.last_applied;
    // The unsigned difference becomes huge when the view's move is older than the last applied
    // one, so this test rejects that case too.
    if (d <= 64) {
      const double tick = static_cast<double>(world.clock / 32);
      // Clock 3200 is tick 100; with d = 2 and a render time of 97.5 the sample is 2 - 97.5 + 100
      // + 1 = 5.5 ticks, before the clamp.
      const double sample = std::clamp(double(d) - render + tick + 1.0, 0.0, double(kMaxLagSample));
      const auto s = static_cast<float>(sample);
      // The first sample is taken whole and later ones move the value by a tenth: a lag of 4.0 and
      // a sample of 5.5 give 4.15.
      rep.lag = rep.lag ? 0.1f * s + 0.9f * *rep.lag : s;
    }
  }
  if (tank) world.set_move(*tank, rep.last_move);
}

std::optional<std::vector<std::uint8_t>> input_message(InputState& client, bool record,
                                                       std::uint16_t packet_seq) {
  const auto& moves = client.sender.moves;
  if (moves.empty() || moves.back().first <= client.sender.acked_seq) return std::nullopt;
  bv_net::bits::BitWriter w;
  w.write_bits(kInputKind, 8);
  client.sender.encode(w);
  const bool view = client.render_time > 0.0;
  w.write_bool(view);
  if (view) w.write_bits(bv_base::convert::sat_cast<std::uint32_t>(client.render_time * 16.0), 32);
  if (record) {
    client.sent.emplace_back(packet_seq, moves.back().first);
    while (client.sent.size() > kSentInputCap) client.sent.pop_front();
  }
  return w.finish();
}

}  // namespace bv_engine::netgame::replicate
