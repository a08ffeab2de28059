// The server's queue of a remote client's moves: taken from its input messages, one applied
// per step, with a smoothed lag estimate.
#include "bv_netgame/replicate/server.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "bv_base/convert.hpp"
#include "bv_game/world.hpp"

namespace bv_netgame::replicate {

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
    while (moves.size() > kMoveQueueCap) {
      // The oldest move is dropped, but its aim is a turn the player made once and its trigger
      // may be a click: both go on with the next move, so the turret still ends where the
      // player aimed it and a press is never lost.
      const Move dropped = moves.front().second;
      moves.pop_front();
      moves.front().second.turret_yaw += dropped.turret_yaw;
      moves.front().second.turret_pitch += dropped.turret_pitch;
      moves.front().second.fire = moves.front().second.fire || dropped.fire;
    }
  }
}

void apply_moves(ServerRep& rep, bool in_game, std::optional<bv_game::TankId> tank,
                 bv_game::world::World& world) {
  if (!in_game) return;
  if (!rep.moves.empty()) {
    rep.last_applied = rep.moves.front().first;
    rep.trigger_held = rep.last_move.fire;
    rep.last_move = rep.moves.front().second;
    rep.moves.pop_front();
    rep.missed_ticks = 0;
  } else {
    ++rep.missed_ticks;
  }
  if (rep.view) {
    const auto [seq, render] = *rep.view;
    const std::uint32_t d = seq - rep.last_applied;
    if (d <= 64) {
      const double tick = snapshot::tick_of(world.clock);
      const double sample = std::clamp(double(d) - render + tick + 1.0, 0.0, double(kMaxLagSample));
      const auto s = static_cast<float>(sample);
      rep.lag = rep.lag ? 0.1f * s + 0.9f * *rep.lag : s;
    }
  }
  if (!tank) return;
  if (rep.missed_ticks == 0) {
    world.set_move(*tank, rep.last_move);
    return;
  }
  // A stalled client's last move is held, but its aim is a turn made once: repeated, it would
  // swing the turret on for every step the next move is late (to its stop on a slow client).
  // Its trigger stays down only when it was already down the move before: a click held on
  // would fire again once the weapon reloads, a shot the player never made.
  Move held = rep.last_move;
  held.turret_yaw = 0.0f;
  held.turret_pitch = 0.0f;
  held.fire = rep.last_move.fire && rep.trigger_held;
  world.set_move(*tank, held);
}

void apply_remote_moves(std::span<const RemoteMoves> remotes,
                        const std::unordered_map<std::uint32_t, EntityId>& control,
                        const bv_gameplay::entity::EntityTable& entities,
                        bv_game::world::World& world, bool lag_compensation) {
  world.lagcomp.latency.clear();
  for (const auto& r : remotes) {
    if (r.rep == nullptr) continue;
    const auto e = control.find(r.client);
    if (e == control.end()) {
      apply_moves(*r.rep, r.in_game, std::nullopt, world);
      continue;
    }
    const auto tank = entities.tank(e->second);
    apply_moves(*r.rep, r.in_game, tank, world);
    if (tank && r.rep->lag && lag_compensation) {
      world.lagcomp.latency[*tank] = std::min(*r.rep->lag, kMaxWorldLag);
    }
  }
}

}  // namespace bv_netgame::replicate
