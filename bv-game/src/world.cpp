// The world model: identifiers, adding objects, lookups, setters, flag hand-over by the
// engine, damage, removal, spawn places and pad animations.
#include "bv_game/world.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/carry.hpp"
#include "bv_base/legacy.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/text.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace bv_game::world {

namespace {

// clock + min + u x (max - min) in double precision, truncated toward zero; values beyond the
// i64 range saturate and a NaN gives 0.
int64_t random_time(int64_t clock, int32_t min, int32_t max, float u) {
  // Both bounds are widened before the subtraction, since max - min can overflow in int32_t. With
  // clock 1000, min 500, max 2000 and u 0.25 the result is 1000 + 500 + 375 = 1875.
  const double span = static_cast<double>(max) - static_cast<double>(min);
  const double value = static_cast<double>(clock) + static_cast<double>(min) + static_cast<double>(u) * span;
  return bv_base::convert::sat_cast<int64_t>(value);
}

// Unlike find_live this ignores any removed mark, which clear_mount relies on to reach a carrier
// that is already marked removed.
template <typename Item, typename Id>
Item* find_first(std::vector<Item>& items, Id id) {
  for (Item& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The live record of `id`. Records are appended with ids from the world's counter, which only
// grows, so a list stays sorted by id and a binary search finds the record; the walk answers
// what that cannot (no live record under the id there, a list put out of order by hand) with
// the first live record of the id, as it always did.
template <typename Item, typename Id>
Item* find_live(std::vector<Item>& items, Id id) {
  // lower_bound stops at the first record whose id is not below the key, so the id and the removed
  // mark still have to be checked. An id that is not there costs the full walk below.
  const auto it = std::lower_bound(items.begin(), items.end(), id, [](const Item& item, Id key) { return item.id < key; });
  if (it != items.end() && it->id == id && !it->removed) return &*it;
  for (Item& item : items) {
    if (!item.removed && item.id == id) return &item;
  }
  return nullptr;
}

}  // namespace

World::World(std::optional<HeightField> height_field_) : height_field(std::move(height_field_)) {}

// Tanks, flags, triggers and projectiles all draw from this one counter, so ids rise within each
// list but are not consecutive there. find_live's binary search depends on that rising order.
uint32_t World::take_id() noexcept { return next_id++; }

// ---------------------------------------------------------------------------------------------
// Adding objects

TankId World::add_tank_at(std::shared_ptr<const data::TankParams> params, Vec3 position,
                          const Mat3& rotation) {
  // Checked before an id is taken; later code such as apply_damage dereferences the tank's params
  // without a test of its own.
  if (!params) bv_base::fatal("add_tank_at: tank without parameters");
  const TankId id{take_id()};
  // Appending may reallocate the vector, so a Tank pointer obtained earlier from tank() must be
  // looked up again by id.
  tanks.emplace_back(id, std::move(params), position, rotation);
  return id;
}

FlagId World::add_flag(std::shared_ptr<const data::FlagParams> params, Vec3 position) {
  if (!params) bv_base::fatal("add_flag: flag without parameters");
  Flag flag;
  flag.id = FlagId{take_id()};
  flag.params = std::move(params);
  flag.position = position;
  flags.push_back(std::move(flag));
  // The id is read from the stored record, because the local flag has been moved from.
  return flags.back().id;
}

// The common path for all pads: add_power_up, add_boost and add_volcano build their kind and end
// here. The id is taken first because the collision object, the event and the pad itself all carry
// it.
TriggerId World::add_trigger(std::string name, const Affine& transform, data::TriggerShape shape,
                             TriggerKind kind) {
  const TriggerId id{take_id()};
  if (shape.collision) {
    StaticObject object(shape.collision, transform);
    // Ties the collision object back to its pad. Such objects share the statics list with those
    // from add_static.
    object.owner = id;
    statics.push_back(std::move(object));
  }
  Trigger pad;
  pad.id = id;
  pad.name = std::move(name);
  pad.shape = std::move(shape);
  pad.transform = transform;
  pad.kind = std::move(kind);
  pad.on = true;
  pad.off_until = 0;
  // This refers to data reached through the local pad, so it must be used up before the pad is
  // moved into the list below.
  const data::PowerUpParams& part = pad.power_up();
  // Only an authoritative world switches a pad off here, and only one with a non-zero max_off_ms
  // that does not start on. Any other pad stays on and consumes no random number, so these
  // conditions also shape the sequence of later draws.
  if (config.authoritative && part.max_off_ms != 0 && !part.starts_on) {
    const float u = rng::draw_f32(rng);
    pad.off_until = random_time(clock, part.min_off_ms, part.max_off_ms, u);
    pad.on = false;
    push_event(event::PowerUpSwitched{id, false});
  }
  triggers.push_back(std::move(pad));
  return id;
}

TriggerId World::add_power_up(std::string name, const Affine& transform, data::TriggerShape shape,
                              std::shared_ptr<const data::PowerUpParams> params) {
  if (!params) bv_base::fatal("add_power_up: pad without parameters");
  return add_trigger(std::move(name), transform, std::move(shape), pads::PowerUp{std::move(params)});
}

TriggerId World::add_boost(std::string name, const Affine& transform, data::TriggerShape shape,
                           std::shared_ptr<const data::BoostParams> params) {
  if (!params) bv_base::fatal("add_boost: pad without parameters");
  pads::Boost boost;
  // Asks for the range of state 0, the state the pad starts in, and must do so before params is
  // moved into the boost.
  const auto [min, max] = params->duration_range(0);
  // A zero minimum leaves state_end at its initial value and draws nothing. When there is a draw,
  // it comes before the one add_trigger may make; swapping them would give both pads' timers
  // different random values.
  if (min != 0) {
    const float u = rng::draw_f32(rng);
    boost.state_end = random_time(clock, min, max, u);
  }
  boost.params = std::move(params);
  boost.state = 0;
  return add_trigger(std::move(name), transform, std::move(shape), std::move(boost));
}

TriggerId World::add_volcano(std::string name, const Affine& transform, data::TriggerShape shape,
                             std::shared_ptr<const data::VolcanoParams> params) {
  if (!params) bv_base::fatal("add_volcano: pad without parameters");
  using bv_base::convert::wrap_add;
  using bv_base::convert::wrap_sub;
  pads::VolcanoState volcano;
  // The delay is a draw bounded by max - min, added to clock + min: at clock 10000 with a minimum
  // of 2000, a draw of 500 sets the eruption for 12500. This stays in integers, unlike
  // random_time, which goes through double and saturates.
  const uint32_t delay = rng::bounded(rng, wrap_sub(params->max_attack_delay, params->min_attack_delay));
  volcano.next_eruption =
      wrap_add(wrap_add(clock, int64_t{params->min_attack_delay}), static_cast<int64_t>(delay));
  volcano.zone_cursor = 0;
  volcano.rocks_left = 0;
  volcano.params = std::move(params);
  return add_trigger(std::move(name), transform, std::move(shape), std::move(volcano));
}

void World::add_marker(std::string_view name, const Aabb& box) {
  // Keys are stored in lower case, so names differing only in ASCII case share one entry, and
  // adding a marker again replaces its box.
  markers.insert_or_assign(bv_base::text::ascii_lower(name), box);
}

uint32_t World::add_static(std::shared_ptr<const StaticShape> shape, const Affine& transform) {
  statics.emplace_back(std::move(shape), transform);
  // The result is an index into statics, not an id from take_id. It holds only as long as no
  // earlier element is erased or moved.
  return static_cast<uint32_t>(statics.size() - 1);
}

ProjectileId World::spawn_projectile(std::shared_ptr<const data::ProjectileParams> params, Vec3 position,
                                     Vec3 velocity, std::optional<TankId> owner, float damage_scale) {
  if (!params) bv_base::fatal("projectile without parameters");
  const ProjectileId id{take_id()};
  // Copied out now because params is moved into the projectile before lagcomp needs the radius.
  const float blast_radius = params->blast_radius;
  Projectile p;
  p.id = id;
  p.params = std::move(params);
  p.owner = owner;
  p.spawn_time = clock;
  p.position = position;
  // Starting with both positions equal gives the new projectile no travel before its spawn point.
  p.prev_position = position;
  p.velocity = velocity;
  p.damage_scale = damage_scale;
  projectiles.push_back(std::move(p));
  // Shots are reported to lag compensation only while it holds latency entries.
  if (!lagcomp.latency.empty()) lagcomp.fired(id, owner, clock, blast_radius);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Queries

Tank* World::tank(TankId id) noexcept { return find_live(tanks, id); }

// The const overload reuses the mutable lookup; the search writes nothing, so casting const away
// changes no state. The other const lookups below work the same way.
const Tank* World::tank(TankId id) const noexcept { return const_cast<World*>(this)->tank(id); }

Projectile* World::projectile(ProjectileId id) noexcept { return find_live(projectiles, id); }

const Projectile* World::projectile(ProjectileId id) const noexcept {
  return const_cast<World*>(this)->projectile(id);
}

// Flags and triggers are found by a plain walk with no removed test, unlike tanks and projectiles.
Flag* World::flag(FlagId id) noexcept { return find_first(flags, id); }

const Flag* World::flag(FlagId id) const noexcept { return const_cast<World*>(this)->flag(id); }

Trigger* World::trigger(TriggerId id) noexcept { return find_first(triggers, id); }

const Trigger* World::trigger(TriggerId id) const noexcept {
  return const_cast<World*>(this)->trigger(id);
}

// An empty result means either that the tank carries nothing or that there is no live tank with
// this id.
std::optional<FlagId> World::get_flag(TankId id) const noexcept {
  const Tank* t = tank(id);
  return t ? t->carried_flag : std::nullopt;
}

bool World::is_corpse(TankId id) const noexcept {
  const Tank* t = tank(id);
  return t && t->corpse;
}

// ---------------------------------------------------------------------------------------------
// Setters

void World::set_move(TankId id, const Move& move) {
  // An unknown or removed id is silently ignored, here and in the setters that follow.
  if (Tank* t = tank(id)) t->move_input = move;
}

void World::set_team(TankId id, int32_t team) {
  if (Tank* t = tank(id)) t->team = team;
}

void World::set_player_name(TankId id, std::string_view name) {
  if (Tank* t = tank(id)) t->name.assign(name);
}

void World::set_controlling_client(TankId id, uint8_t client) {
  if (Tank* t = tank(id)) t->controlling_client = client;
}

void World::set_ai(TankId id, std::shared_ptr<const ai::TankAiParams> params) {
  Tank* t = tank(id);
  if (t == nullptr) return;
  // Null parameters take the brain away and leave the tank without a bot.
  if (!params) {
    t->bot.reset();
    return;
  }
  // The same record, or another with equal contents, keeps the present brain and what it has
  // gathered, such as its revenge_level. Otherwise a new one is created and that state is lost.
  if (t->bot && t->bot->params && (t->bot->params == params || *t->bot->params == *params)) return;
  t->bot = std::make_unique<ai::Bot>(ai::Bot::create(std::move(params), t->position, rng));
}

// True means that the tank was found, not that its weapon changed: null params still gives true.
bool World::set_projectile(TankId id, std::shared_ptr<const data::ProjectileParams> params) {
  Tank* t = tank(id);
  if (!t) return false;
  world::set_projectile(*t, std::move(params), clock);
  return true;
}

void set_projectile(Tank& tank, std::shared_ptr<const data::ProjectileParams> params, int64_t now) {
  if (!params) return;
  using bv_base::text::iequals;
  // Weapons are matched by name without regard to case, so two separate records with one name
  // count as the same weapon. An empty slot matches nothing.
  const auto same_name = [&](const std::shared_ptr<const data::ProjectileParams>& w) {
    return w && iequals(w->name, params->name);
  };
  // Picking up the kept weapon again only refills it.
  if (same_name(tank.prev_weapon) && !same_name(tank.weapon)) {
    // The weapon in hand, its ammo and its firing state stay untouched; only the kept slot is
    // filled up.
    tank.prev_ammo = params->rounds;
    return;
  }
  // Holding A, which can be kept, with 7 rounds and picking up B, which keeps the previous weapon
  // and has 20, gives A/7 in the kept slot and B/20 in hand. If the current weapon cannot be kept
  // or is B already, the slot stays as it was.
  if (!params->keep_previous_weapon) {
    tank.prev_weapon.reset();
    tank.prev_ammo = 0;
  } else if (tank.weapon && tank.weapon->can_be_kept && !same_name(tank.weapon)) {
    tank.prev_weapon = tank.weapon;
    tank.prev_ammo = tank.ammo;
  }
  tank.ammo = params->rounds;
  // Moved only now, because the name comparison and the round count above still read params.
  tank.weapon = std::move(params);
  // Time since the last shot is counted from the pickup, and a burst begun with the old weapon
  // ends here.
  tank.last_fire = now;
  tank.trigger_released = true;
  tank.burst_left = 0;
}

// ---------------------------------------------------------------------------------------------
// Flags

void World::set_flag_position(FlagId id, Vec3 position) {
  // Placing a flag also stops it and clears resting, so it does not count as settled at a place it
  // has just left. Its carrier field is not changed.
  if (Flag* f = flag(id)) {
    f->position = position;
    f->velocity = Vec3{};
    f->resting = false;
  }
}

void World::set_goal(FlagId id, std::optional<TriggerId> goal) {
  if (Flag* f = flag(id)) f->goal = goal;
}

void World::clear_mount(FlagId id) {
  Flag* f = flag(id);
  if (!f || !f->carrier) return;
  // Taken by value, since drop_loose receives the flag itself and the carrier is still needed for
  // the event afterwards.
  const TankId carrier = *f->carrier;
  // The carrier may already be marked removed; it still lets go of the flag.
  if (Tank* t = find_first(tanks, carrier)) t->carried_flag.reset();
  carry::drop_loose(*f, carrier);
  push_event(event::FlagDropped{carrier, id});
}

// Only the flag's side is handled here; unlike clear_mount, this leaves the tank's carried_flag as
// it is.
void World::release_flag(FlagId flag_id, TankId tank_id) {
  if (Flag* f = flag(flag_id)) carry::drop_loose(*f, tank_id);
  push_event(event::FlagDropped{tank_id, flag_id});
}

// ---------------------------------------------------------------------------------------------
// Damage, events, removal

void World::apply_damage(TankId victim, std::optional<TankId> attacker, float amount) {
  Tank* t = tank(victim);
  if (!t) return;
  // A non-finite amount, armour or product counts as no damage: NaN would stick in the tank's
  // damage for good, and an infinite one would kill through any cap-less table.
  const auto finite_or_zero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  amount = finite_or_zero(amount);
  // Armour 0.5 and amount 40 give 20. On a tank at 90 with a cap of 100 the sum of 110 is then cut
  // to 100.
  const float scaled = finite_or_zero(finite_or_zero(t->params->armor_scale) * amount);
  const float cap = t->params->damage_amount;
  float damage = t->damage + scaled;
  // A NaN cap means no upper limit.
  if (!std::isnan(cap) && cap < damage) damage = cap;
  // A negative amount repairs the tank, but never to below zero damage.
  if (damage <= 0.0f) damage = 0.0f;
  t->damage = damage;
  if (attacker && t->bot) {
    ai::Bot& brain = *t->bot;
    // Compared before last_attacker is overwritten below. The first hit from a new attacker sets
    // the level to 0 and each further one in a row adds 1, while a hit without positive damage
    // resets it.
    if (t->last_attacker == attacker) {
      brain.revenge_level = amount > 0.0f ? brain.revenge_level + 1.0f : 0.0f;
    } else {
      brain.revenge_level = 0.0f;
    }
    if (amount > 0.0f) brain.hurt_level += 1.0f;
  }
  // A hit without an attacker clears the field, so the next hit from an earlier attacker counts as
  // a first one again.
  t->last_attacker = attacker;
  // The event carries the scaled amount before the cap, so it can exceed what was really added: 20
  // in the example above, where damage rose by 10.
  push_event(event::Damaged{attacker, victim, scaled});
}

void World::hurt_me(TankId id, std::string_view amount) {
  // The tank is named as its own attacker, so this also replaces its last_attacker.
  apply_damage(id, id, static_cast<float>(bv_base::legacy::atoi(amount)));
}

void World::push_event(Event event) { events.push_back(std::move(event)); }

void World::remove_tank(TankId id) {
  Tank* t = tank(id);
  if (!t) return;
  // The flag is let go while tank() still finds this tank; once removed is set, only a lookup like
  // find_first reaches it.
  carry::drop_carried(*this, *t);
  // The record stays in the list and is only marked, so indexes into tanks keep their meaning. A
  // second call finds no live tank and sends no second event.
  t->removed = true;
  push_event(event::TankRemoved{id});
}

// ---------------------------------------------------------------------------------------------
// Spawn places and pad animations

Vec3 World::spawn_clearance(Vec3 position, std::optional<TankId> exclude) {
  // Bounds the search in a crowded place. If all 64 probes fail, the point has risen by 15 + 640
  // units and its last move is returned without a probe.
  constexpr int kTries = 64;
  Vec3 p = position;
  p.z += 15.0f;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const Aabb probe{p - Vec3{5.0f, 5.0f, 5.0f}, p + Vec3{5.0f, 5.0f, 5.0f}};
    const auto near = broad_phase.tanks_overlapping(*this, probe);
    // The broad phase yields indexes into tanks. With no tank to exclude, an id never equals the
    // empty optional, so each overlapping tank counts as crowding.
    const bool crowded = std::any_of(near.begin(), near.end(), [&](uint32_t i) { return tanks[i].id != exclude; });
    if (!crowded) break;
    const double u1 = rng::draw_f64(rng);
    const double u2 = rng::draw_f64(rng);
    // Each retry shifts the previous point, so the moves add up to a random walk: a draw of 0.75
    // moves x by 4 x 0.75 - 2 = +1. A place that is free at once draws nothing.
    p.x = static_cast<float>(static_cast<double>(p.x) + 4.0 * u1 - 2.0);
    p.y = static_cast<float>(static_cast<double>(p.y) + 4.0 * u2 - 2.0);
    // The rise equals the probe's height, so the next box starts where this one ended.
    p.z += 10.0f;
  }
  return p;
}

bool World::play_user_thread(TriggerId id, uint32_t thread, bool restart, float value) {
  Trigger* pad = trigger(id);
  // Tested before the lookup below, which has thread_sequences entries only for threads 0 to 3 to
  // offer.
  if (!pad || thread > 3) return false;
  const std::string& sequence = pad->power_up().thread_sequences[thread];
  if (sequence.empty()) return false;
  // Without a restart, a thread already playing only takes the new value and keeps the clock it
  // was started with. A different thread replaces it, as a pad holds one user thread at a time.
  if (!restart && pad->user_thread && pad->user_thread->thread == thread) {
    pad->user_thread->value = value;
  } else {
    pad->user_thread = pads::UserThread{sequence, clock, thread, value};
  }
  // Sent for a mere change of value as well as for a fresh start.
  push_event(event::UserThreadPlayed{id, thread, value});
  return true;
}

}  // namespace bv_game::world
