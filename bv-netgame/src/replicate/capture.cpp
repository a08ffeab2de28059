// The capture of a world step as records for every remote client.
#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "bv_game/world.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace bv_netgame::replicate {

namespace {

namespace ev = bv_game::world::event;


rep::Hit hit_of(const bv_game::world::HitTarget& t) {
  if (const auto* tank = std::get_if<bv_game::world::hit::Tank>(&t)) return rep::HitTank{rep::wire_id(tank->id)};
  if (const auto* st = std::get_if<bv_game::world::hit::Static>(&t)) return rep::HitStatic{st->index};
  return std::monostate{};
}

ContactKey contact_key(std::uint32_t tank, const rep::Hit& hit) {
  ContactKey key{tank, static_cast<std::uint8_t>(hit.index()), 0};
  if (const auto* t = std::get_if<rep::HitTank>(&hit)) key.other = t->id;
  if (const auto* s = std::get_if<rep::HitStatic>(&hit)) key.other = s->index;
  return key;
}

// A tank pushing against a wall or another tank collides again in every step, often twice.
// Every one of those as a record of its own would fill a player's reliable lane with hundreds
// of repeats a second in a crowded fight, and a player whose machine stalls for a moment would
// be dropped for it. Its first step is the impact clients hear; the steps after only repeat it.
void collided(ServerShared& shared, std::uint32_t start, std::uint32_t tank, const rep::Hit& hit, float speed) {
  auto [it, fresh] = shared.contacts.try_emplace(contact_key(tank, hit));
  Contact& c = it->second;
  if (!fresh && c.seen == start) {  // met again within the step: its record keeps the fastest
    if (c.record) {
      auto& r = std::get<rep::Collided>(shared.records[*c.record].second);
      r.speed = std::max(r.speed, speed);
    }
    return;
  }
  const bool held = !fresh && c.seen + 1 == start;
  c.seen = start;
  c.record.reset();
  if (held && start - c.reported < kContactRepeatTicks) return;
  c.reported = start;
  c.record = shared.records.size();
  shared.records.emplace_back(start, rep::Collided{tank, hit, speed});
}

}  // namespace

void capture(ServerShared& shared, const bv_game::world::World& world,
             std::span<const bv_game::world::Event> events) {
  const auto tick = snapshot::tick_of(world.clock);
  const std::uint32_t start = tick == 0 ? 0 : tick - 1;

  std::unordered_map<std::uint32_t, std::uint32_t> shots;  // shooter -> shot number
  std::unordered_map<std::uint32_t, std::string> brains;   // projectile -> brain name
  for (const auto& e : events) {
    if (const auto* f = std::get_if<ev::Fired>(&e)) {
      if (const auto* t = world.tank(f->shooter)) {
        shots[rep::wire_id(f->shooter)] = static_cast<std::uint32_t>(t->shots_fired);
      }
    } else if (const auto* b = std::get_if<ev::BrainEjected>(&e)) {
      if (b->projectile) brains[rep::wire_id(*b->projectile)] = b->brain_shape;
    }
  }

  // The live ids as a sorted list: a capture builds it anew each step, and a list costs one
  // allocation where a set costs one per projectile.
  const auto& known = shared.live_projectiles;
  std::vector<std::uint32_t> live;
  live.reserve(world.projectiles.size());
  for (const auto& p : world.projectiles) {
    if (p.removed) continue;
    const auto id = rep::wire_id(p.id);
    live.push_back(id);
    if (std::binary_search(known.begin(), known.end(), id)) continue;
    rep::Projectile r;
    r.id = id;
    r.def = p.params ? p.params->name : std::string{};
    r.position = p.position;
    r.velocity = p.velocity;
    r.shooter = p.owner ? rep::wire_id(*p.owner) : 0;
    const auto brain = brains.find(id);
    if (p.owner && brain == brains.end()) {
      if (const auto shot = shots.find(rep::wire_id(*p.owner)); shot != shots.end()) r.shot = shot->second;
    }
    if (brain != brains.end()) r.brain = brain->second;
    shared.records.emplace_back(start + 1, std::move(r));
  }
  // Projectiles stand in the order they were made, so their ids mostly come sorted already.
  if (!std::is_sorted(live.begin(), live.end())) std::sort(live.begin(), live.end());
  shared.live_projectiles = std::move(live);

  for (const auto& e : events) {
    if (const auto* f = std::get_if<ev::Fired>(&e)) {
      const auto* p = world.projectile(f->first);
      const bool sound = p != nullptr && p->params && !p->params->fire_sound.empty();
      shared.records.emplace_back(start, rep::Fired{rep::wire_id(f->shooter), sound ? f->projectile : ""});
    } else if (const auto* d = std::get_if<ev::DryFired>(&e)) {
      shared.records.emplace_back(start, rep::DryFired{rep::wire_id(d->tank)});
    } else if (const auto* b = std::get_if<ev::ProjectileBounced>(&e)) {
      if (const auto* p = world.projectile(b->projectile)) {
        shared.records.emplace_back(start + 1,
                                    rep::Bounced{rep::wire_id(p->id), p->position, p->velocity});
      }
    } else if (const auto* x = std::get_if<ev::ProjectileExploded>(&e)) {
      shared.records.emplace_back(
          start, rep::Exploded{rep::wire_id(x->projectile), x->name, x->point, x->normal,
                               hit_of(x->target), x->owner ? rep::wire_id(*x->owner) : 0});
    } else if (const auto* c = std::get_if<ev::Collided>(&e)) {
      if (c->speed > 0.5f) collided(shared, start, rep::wire_id(c->tank), hit_of(c->target), c->speed);
    } else if (const auto* s = std::get_if<ev::PowerUpSwitched>(&e)) {
      shared.records.emplace_back(start, rep::PowerUpSwitched{rep::wire_id(s->pad), s->on});
    } else if (const auto* u = std::get_if<ev::PadUsed>(&e)) {
      shared.records.emplace_back(start, rep::PadUsed{rep::wire_id(u->pad), rep::wire_id(u->tank)});
    } else if (const auto* v = std::get_if<ev::VolcanoErupted>(&e)) {
      shared.records.emplace_back(start, rep::VolcanoErupted{rep::wire_id(v->pad), v->rocks});
    } else if (const auto* t = std::get_if<ev::UserThreadPlayed>(&e)) {
      shared.records.emplace_back(start, rep::ThreadPlayed{rep::wire_id(t->pad), t->thread, t->value});
    }
  }
  // Contacts not met in this step have ended; meeting again is a new impact.
  std::erase_if(shared.contacts, [&](const auto& e) { return e.second.seen != start; });
}

}  // namespace bv_netgame::replicate
