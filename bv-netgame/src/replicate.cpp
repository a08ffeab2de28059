/*
 * Links the game world to the network on both ends. A client packs its unacknowledged moves with
 * input_message; on the server receive_input queues them and apply_remote_moves passes one per
 * client and call to the world, while estimating how far behind each client sees it. In the other
 * direction, capture turns the events and new projectiles of a tick into tick-stamped records in
 * ServerShared.
 */
#include "bv_netgame/replicate.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "bv_base/convert.hpp"
#include "bv_game/world.hpp"

namespace bv_netgame::replicate {

// Fire uses trigger 0 and the other fields of NetMove keep their defaults; from_net must stay the
// exact reverse.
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

// Expects the body without the kind byte that input_message puts first. Input that fails to decode
// is dropped whole, leaving the queue and the last view as they were.
void ServerRep::receive_input(std::span<const std::uint8_t> body) {
  bv_net::bits::BitReader r(body);
  auto got = input.receive(r);
  if (!got) return;
  const auto present = r.read_bool();
  if (!got->empty() && present && *present) {
    // Undoes the sender's factor of 16, so 1604 means 100.25. The render time is tied to the
    // newest move in the message.
    if (const auto v = r.read_bits(32)) view = std::pair{got->back().first, double(*v) * 0.0625};
  }
  for (const auto& [seq, move] : *got) {
    // Past the cap the oldest moves are dropped, so a burst of input keeps the latest ones.
    moves.emplace_back(seq, from_net(move));
    while (moves.size() > kMoveQueueCap) moves.pop_front();
  }
}

// Consumes at most one queued move. With an empty queue the last move is repeated and the miss
// counted, so a late packet does not stop the tank. Moves are used up even without a tank, which
// keeps last_applied advancing.
void apply_moves(ServerRep& rep, bool in_game, std::optional<bv_game::TankId> tank,
                 bv_game::world::World& world) {
  if (!in_game) return;
  if (!rep.moves.empty()) {
    rep.last_applied = rep.moves.front().first;
    rep.last_move = rep.moves.front().second;
    rep.moves.pop_front();
    rep.missed_ticks = 0;
  } else {
    ++rep.missed_ticks;
  }
  if (rep.view) {
    const auto [seq, render] = *rep.view;
    const std::uint32_t d = seq - rep.last_applied;
    // The subtraction is unsigned: a view one move behind last_applied gives 4294967295 and is
    // skipped here.
    if (d <= 64) {
      const double tick = static_cast<double>(world.clock / 32);
      // With d 3, render time 96.5 and tick 100, the sample is 7.5 before clamping. As queued
      // moves are applied, d falls while tick rises, so one view keeps giving the same sample.
      const double sample = std::clamp(double(d) - render + tick + 1.0, 0.0, double(kMaxLagSample));
      const auto s = static_cast<float>(sample);
      // The first sample is taken whole; later ones count for a tenth, so a lag of 4 with a sample
      // of 8 moves to 4.4.
      rep.lag = rep.lag ? 0.1f * s + 0.9f * *rep.lag : s;
    }
  }
  if (tank) world.set_move(*tank, rep.last_move);
}

void apply_remote_moves(std::span<const RemoteMoves> remotes,
                        const std::unordered_map<std::uint32_t, EntityId>& control,
                        const bv_gameplay::entity::EntityTable& entities,
                        bv_game::world::World& world, bool lag_compensation) {
  // Rebuilt on each call, so a tank whose client is gone keeps no old latency.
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
    // The estimate is kept up even with compensation off; just its use in the world is skipped.
    if (tank && r.rep->lag && lag_compensation) {
      world.lagcomp.latency[*tank] = std::min(*r.rep->lag, kMaxWorldLag);
    }
  }
}

std::optional<std::vector<std::uint8_t>> input_message(InputState& client, bool record,
                                                       std::uint16_t packet_seq) {
  const auto& moves = client.sender.moves;
  // Nothing is sent once the newest move has been acknowledged.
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

namespace {

namespace ev = bv_game::world::event;

std::uint32_t raw(auto id) { return static_cast<std::uint32_t>(id); }

rep::Hit hit_of(const bv_game::world::HitTarget& t) {
  if (const auto* tank = std::get_if<bv_game::world::hit::Tank>(&t)) return rep::HitTank{raw(tank->id)};
  if (const auto* st = std::get_if<bv_game::world::hit::Static>(&t)) return rep::HitStatic{st->index};
  return std::monostate{};
}

}  // namespace

// Call it once the tick has run, with that tick's events. New projectiles are found by comparing
// the world with live_projectiles from the previous call, then the events are translated in order.
void capture(ServerShared& shared, const bv_game::world::World& world,
             std::span<const bv_game::world::Event> events) {
  const auto tick = static_cast<std::uint32_t>(world.clock / 32);
  // Events are stamped with the tick before the clock, and states read from the world one later:
  // at tick 10, an explosion gets 9 and a new projectile 10. The test for 0 prevents unsigned
  // wraparound.
  const std::uint32_t start = tick == 0 ? 0 : tick - 1;

  std::unordered_map<std::uint32_t, std::uint32_t> shots;  // shooter -> shot number
  std::unordered_map<std::uint32_t, std::string> brains;   // projectile -> brain name
  // This pass comes first because the projectile records below need the shot numbers and brain
  // names.
  for (const auto& e : events) {
    if (const auto* f = std::get_if<ev::Fired>(&e)) {
      if (const auto* t = world.tank(f->shooter)) {
        shots[raw(f->shooter)] = static_cast<std::uint32_t>(t->shots_fired);
      }
    } else if (const auto* b = std::get_if<ev::BrainEjected>(&e)) {
      if (b->projectile) brains[raw(*b->projectile)] = b->brain_shape;
    }
  }

  std::unordered_set<std::uint32_t> live;
  for (const auto& p : world.projectiles) {
    if (p.removed) continue;
    const auto id = raw(p.id);
    live.insert(id);
    if (shared.live_projectiles.contains(id)) continue;
    rep::Projectile r;
    r.id = id;
    r.def = p.params ? p.params->name : std::string{};
    r.position = p.position;
    r.velocity = p.velocity;
    r.shooter = p.owner ? raw(*p.owner) : 0;
    const auto brain = brains.find(id);
    // A brain is not a shot, so it gets no shot number, nor does a projectile whose owner has no
    // Fired event in this batch.
    if (p.owner && brain == brains.end()) {
      if (const auto shot = shots.find(raw(*p.owner)); shot != shots.end()) r.shot = shot->second;
    }
    if (brain != brains.end()) r.brain = brain->second;
    shared.records.emplace_back(start + 1, std::move(r));
  }
  shared.live_projectiles = std::move(live);

  for (const auto& e : events) {
    if (const auto* f = std::get_if<ev::Fired>(&e)) {
      const auto* p = world.projectile(f->first);
      // The weapon name is sent when the first projectile is still found and has a fire sound;
      // otherwise it stays empty and the record takes the shorter form.
      const bool sound = p != nullptr && p->params && !p->params->fire_sound.empty();
      shared.records.emplace_back(start, rep::Fired{raw(f->shooter), sound ? f->projectile : ""});
    } else if (const auto* d = std::get_if<ev::DryFired>(&e)) {
      shared.records.emplace_back(start, rep::DryFired{raw(d->tank)});
    } else if (const auto* b = std::get_if<ev::ProjectileBounced>(&e)) {
      // Position and velocity come from the world, not the event, so a bounce of a projectile no
      // longer found there yields no record.
      if (const auto* p = world.projectile(b->projectile)) {
        shared.records.emplace_back(start + 1,
                                    rep::Bounced{raw(p->id), p->position, p->velocity});
      }
    } else if (const auto* x = std::get_if<ev::ProjectileExploded>(&e)) {
      shared.records.emplace_back(
          start, rep::Exploded{raw(x->projectile), x->name, x->point, x->normal,
                               hit_of(x->target), x->owner ? raw(*x->owner) : 0});
    } else if (const auto* c = std::get_if<ev::Collided>(&e)) {
      // Slow contacts, including exactly 0.5, are not sent.
      if (c->speed > 0.5f) {
        shared.records.emplace_back(start, rep::Collided{raw(c->tank), hit_of(c->target), c->speed});
      }
    } else if (const auto* s = std::get_if<ev::PowerUpSwitched>(&e)) {
      shared.records.emplace_back(start, rep::PowerUpSwitched{raw(s->pad), s->on});
    } else if (const auto* u = std::get_if<ev::PadUsed>(&e)) {
      shared.records.emplace_back(start, rep::PadUsed{raw(u->pad), raw(u->tank)});
    } else if (const auto* v = std::get_if<ev::VolcanoErupted>(&e)) {
      shared.records.emplace_back(start, rep::VolcanoErupted{raw(v->pad), v->rocks});
    } else if (const auto* t = std::get_if<ev::UserThreadPlayed>(&e)) {
      shared.records.emplace_back(start, rep::ThreadPlayed{raw(t->pad), t->thread, t->value});
    }
  }
}

}  // namespace bv_netgame::replicate
