// Replicated records on the client: applied in server order once the render clock reaches
// their tick. Every server id goes through the client's maps; a record naming an object the
// client does not know does nothing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_netgame/replicate/client.hpp"

namespace bv_netgame::replicate {

namespace {

namespace ev = bv_game::world::event;
using bv_assets::math::Vec3;
using bv_base::text::iequals;

constexpr float kPadMatchDistance = 0.5f;
// Within this distance a server explosion counts as the one the client's own step already made,
// and no second event is pushed for it.
constexpr float kExplosionSameDistance = 4.0f;

// Reads a name such as "#1F" as 31. A plus sign is stripped first because from_chars refuses one,
// and all the remaining characters must be hex digits whose value fits 32 bits; otherwise the name
// is no key.
std::optional<std::uint32_t> hex_key(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  auto digits = name.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Writes the shortest fixed-notation text that reads back as the same float, without an exponent.
// The largest finite float needs 39 digits, so the buffer has room.
std::string fixed(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Applies one record at a time: apply picks the overload of on for the record's type, and that
// overload turns server ids into local ones through the maps of c_. It holds references only, so
// the client state and the game must outlive it.
class Applier {
 public:
  Applier(ClientRep& c, ClientGame& g) : c_(c), g_(g), world_(g.world()) {}

  void apply(const rep::Rep& r) {
    std::visit([this](const auto& x) { on(x); }, r);
  }

 private:
  std::optional<std::pair<EntityId, bv_game::TankId>> tank(std::uint32_t id) const {
    const auto it = c_.tanks.find(id);
    return it != c_.tanks.end() ? std::optional{it->second} : std::nullopt;
  }
  std::optional<bv_game::TriggerId> pad(std::uint32_t id) const {
    const auto it = c_.pads.find(id);
    return it != c_.pads.end() ? std::optional{it->second} : std::nullopt;
  }
  bool own_shooter(std::uint32_t id) const { return c_.predict.own && c_.predict.own->first == id; }

  // A tank the client does not hold, or a static index past the end of the world's list, falls
  // through to a terrain hit, so the event can still be shown.
  bv_game::world::HitTarget hit(const rep::Hit& h) const {
    if (const auto* t = std::get_if<rep::HitTank>(&h)) {
      if (const auto local = tank(t->id)) return bv_game::world::hit::Tank{local->second};
    } else if (const auto* s = std::get_if<rep::HitStatic>(&h)) {
      if (s->index < world_.statics.size()) return bv_game::world::hit::Static{s->index};
    }
    return bv_game::world::hit::Terrain{};
  }

  void remove(std::optional<EntityId> e) {
    if (e) g_.remove_entity(*e);
  }

  // A repeated record with the same definition, compared without case, keeps the local tank and
  // refreshes its team and name. A changed definition removes the tank and leaves a pending entry,
  // from which create_due_tanks builds the new one. Pending entries outlive the creation, which is
  // why the old definition can be found here.
  void on(const rep::Tank& r) {
    const auto known = c_.tanks.find(r.id);
    const auto entry = c_.pending_tanks.find(r.id);
    if (known != c_.tanks.end() && entry != c_.pending_tanks.end() && iequals(entry->second.def, r.def)) {
      entry->second = PendingTank{r.def, r.player, r.team};
      world_.set_team(known->second.second, r.team);
      world_.set_player_name(known->second.second, r.player);
      return;
    }
    if (known != c_.tanks.end()) {
      // The entity is copied out first, since the erase ends the iterator it is read through.
      const auto e = known->second.first;
      c_.tanks.erase(known);
      g_.remove_entity(e);
    }
    c_.pending_tanks[r.id] = PendingTank{r.def, r.player, r.team};
  }

  // Clears the pending entry and the history as well as the tank; a leftover pair of them would
  // let create_due_tanks build the tank again.
  void on(const rep::TankGone& r) {
    c_.pending_tanks.erase(r.id);
    c_.tank_history.erase(r.id);
    if (const auto it = c_.tanks.find(r.id); it != c_.tanks.end()) {
      const auto e = it->second.first;
      c_.tanks.erase(it);
      g_.remove_entity(e);
    }
  }

  void on(const rep::Flag& r) { c_.pending_flags[r.id] = r.def; }

  void on(const rep::FlagGone& r) {
    c_.pending_flags.erase(r.id);
    c_.flag_history.erase(r.id);
    if (const auto it = c_.flags.find(r.id); it != c_.flags.end()) {
      const auto e = it->second.first;
      c_.flags.erase(it);
      g_.remove_entity(e);
    }
  }

  // The nearest mission pad of that definition within half a unit that no record took yet.
  std::optional<bv_game::TriggerId> mission_pad(const rep::Pad& r) const {
    // The twelve numbers are three matrix columns followed by the translation, so the position
    // sits at 9 to 11.
    const Vec3 at{r.transform[9], r.transform[10], r.transform[11]};
    std::optional<bv_game::TriggerId> best;
    float best_d = kPadMatchDistance;
    for (const auto& t : world_.triggers) {
      const bool taken = std::any_of(c_.pads.begin(), c_.pads.end(),
                                     [&](const auto& e) { return e.second == t.id; });
      if (taken || !iequals(t.power_up().name, r.def)) continue;
      const float d = bv_assets::math::length(t.transform.translation - at);
      // The strict comparison refuses a pad at exactly 0.5 and keeps the first of two equally near
      // ones.
      if (d < best_d) {
        best_d = d;
        best = t.id;
      }
    }
    return best;
  }

  // Finds the local pad in three steps: one already mapped, then a free mission pad close by, then
  // a new trigger built from the record. Whichever it is then takes the record's transform and on
  // state.
  void on(const rep::Pad& r) {
    std::optional<bv_game::TriggerId> id = pad(r.id);
    if (!id) id = mission_pad(r);
    if (!id) {
      bv_assets::mission::SceneObject o;
      o.class_name = r.class_name;
      o.fields.emplace_back("position", fixed(r.transform[9]) + " " + fixed(r.transform[10]) +
                                            " " + fixed(r.transform[11]));
      o.fields.emplace_back("def", g_.find_def(r.def).value_or(r.def));
      const auto e = g_.add_trigger(o);
      if (!e) return;
      // Noted just for pads created here. PadGone reads it to tell them from mission pads, which
      // it takes out of the trigger list instead.
      c_.pad_entities[r.id] = *e;
      id = g_.trigger_of(*e);
      if (!id) return;
    }
    c_.pads[r.id] = *id;
    auto* t = world_.trigger(*id);
    if (t == nullptr) return;
    if (!iequals(t->power_up().name, r.def) && g_.find_def(r.def)) {
      if (const auto e = g_.entity_of(*id)) g_.set_def(*e, r.def);
      // Looked up again, so that the code below does not lean on a pointer obtained before set_def
      // changed the pad.
      t = world_.trigger(*id);
      if (t == nullptr) return;
    }
    const auto& m = r.transform;
    t->transform.matrix = bv_assets::math::Mat3::from_cols({m[0], m[1], m[2]}, {m[3], m[4], m[5]},
                                                           {m[6], m[7], m[8]});
    t->transform.translation = {m[9], m[10], m[11]};
    t->on = r.on;
    if (auto* boost = std::get_if<bv_game::pads::Boost>(&t->kind)) boost->state = r.count;
  }

  void on(const rep::PadGone& r) {
    // Read before the erase below, which drops the mapping it comes from.
    const auto local = pad(r.id);
    c_.pads.erase(r.id);
    if (const auto it = c_.pad_entities.find(r.id); it != c_.pad_entities.end()) {
      const auto e = it->second;
      c_.pad_entities.erase(it);
      g_.remove_entity(e);
    } else if (local) {
      std::erase_if(world_.triggers, [&](const auto& t) { return t.id == *local; });
    }
  }

  void on(const rep::Weapon& r) {
    const auto local = tank(r.tank);
    if (!local) return;
    auto* t = world_.tank(local->second);
    if (t == nullptr) return;
    // An empty or unknown definition leaves the tank with no weapon.
    t->weapon = r.def.empty() ? nullptr : g_.projectile(r.def).value_or(nullptr);
  }

  void on(const rep::Projectile& r) {
    // A repeated record, or one for a projectile already known to have exploded, must not spawn a
    // second copy.
    if (c_.exploded_projectiles.contains(r.id) || c_.projectiles.contains(r.id)) return;
    std::optional<bv_game::TankId> shooter;
    if (const auto local = tank(r.shooter)) shooter = local->second;
    // The lookup can fail in two ways, no result or a null pointer inside it, and both end here
    // without a spawn.
    const auto params = g_.projectile(db_name(c_, g_, r.def));
    if (!params || !*params) return;
    const auto id = world_.spawn_projectile(*params, r.position, r.velocity, shooter, 1.0f);
    if (r.brain && !r.brain->empty() && shooter) {
      world_.push_event(ev::BrainEjected{*r.brain, id, *shooter});
    }
    c_.projectiles[r.id] = id;
    // Bounds the map by emptying it whole, the entry just added included. A later bounce of such a
    // projectile finds nothing and is ignored, while its explosion is still reported from the
    // record's own data.
    if (c_.projectiles.size() > kMapCap) c_.projectiles.clear();
  }

  void on(const rep::Bounced& r) {
    const auto it = c_.projectiles.find(r.id);
    if (it == c_.projectiles.end()) return;
    for (auto& p : world_.projectiles) {
      // A projectile the local step has already exploded or removed is not moved back into flight
      // by a late bounce.
      if (p.id == it->second && !p.removed && !p.exploded_at) {
        p.position = r.position;
        p.velocity = r.velocity;
        return;
      }
    }
  }

  // A local projectile still in flight is stopped at the server's position and marked exploded.
  // One that exploded locally stays as it is, and the event is skipped if the two places are less
  // than four units apart. With no local projectile the event is pushed with id 0.
  void on(const rep::Exploded& r) {
    c_.exploded_projectiles.insert(r.id);
    if (c_.exploded_projectiles.size() > kMapCap) c_.exploded_projectiles.clear();
    std::optional<bv_game::ProjectileId> local;
    if (const auto it = c_.projectiles.find(r.id); it != c_.projectiles.end()) {
      local = it->second;
      c_.projectiles.erase(it);
    }
    std::optional<bv_game::TankId> shooter;
    if (const auto t = tank(r.shooter)) shooter = t->second;
    auto* p = local ? world_.projectile(*local) : nullptr;
    if (p != nullptr) {
      if (!p->exploded_at) {
        p->position = r.position;
        p->velocity = {};
        p->exploded_at = world_.clock;
      } else if (bv_assets::math::length(p->position - r.position) < kExplosionSameDistance) {
        return;  // the client's own step already showed this explosion
      }
    }
    world_.push_event(ev::ProjectileExploded{db_name(c_, g_, r.def), shooter, hit(r.hit),
                                             p != nullptr ? *local : bv_game::ProjectileId{0},
                                             r.position, r.direction});
  }

  void on(const rep::Fired& r) {
    // Shots of the tank this client predicts are left out; for other tanks the event carries
    // projectile id 0, since no local projectile is looked up.
    if (own_shooter(r.tank)) return;
    if (const auto t = tank(r.tank)) {
      world_.push_event(ev::Fired{db_name(c_, g_, r.weapon), t->second, bv_game::ProjectileId{0}});
    }
  }

  void on(const rep::DryFired& r) {
    if (own_shooter(r.tank)) return;
    if (const auto t = tank(r.tank)) world_.push_event(ev::DryFired{t->second});
  }

  void on(const rep::Collided& r) {
    // Unlike the firing records, this one is passed on for the client's own tank too.
    if (const auto t = tank(r.tank)) world_.push_event(ev::Collided{t->second, hit(r.hit), r.speed});
  }

  void on(const rep::PowerUpSwitched& r) {
    if (const auto p = pad(r.pad)) world_.push_event(ev::PowerUpSwitched{*p, r.on});
  }

  void on(const rep::PadUsed& r) {
    const auto p = pad(r.pad);
    const auto t = tank(r.tank);
    if (p && t) world_.push_event(ev::PadUsed{*p, t->second, {}});
  }

  void on(const rep::VolcanoErupted& r) {
    if (const auto p = pad(r.pad)) world_.push_event(ev::VolcanoErupted{*p, r.value});
  }

  void on(const rep::ThreadPlayed& r) {
    if (const auto p = pad(r.pad)) (void)world_.play_user_thread(*p, r.thread, true, r.value);
  }

  ClientRep& c_;
  ClientGame& g_;
  bv_game::world::World& world_;
};

// A tank is created once it has a history and its first sample is at most one tick ahead of the
// render clock. At render time 99.5 a first sample at tick 100 is due, while one at 101 waits
// until the clock reaches 100.
void create_due_tanks(ClientRep& c, ClientGame& g) {
  // Ids are gathered first because the second loop may erase from pending_tanks, which would upset
  // a walk over it.
  std::vector<std::uint32_t> due;
  for (const auto& [id, _] : c.pending_tanks) {
    if (c.tanks.contains(id)) continue;
    const auto h = c.tank_history.find(id);
    if (h == c.tank_history.end() || h->second.empty()) continue;
    if (static_cast<double>(h->second.front().first) <= c.render_time + 1.0) due.push_back(id);
  }
  for (const auto id : due) {
    const auto entry = c.pending_tanks.at(id);
    const auto e = g.add_tank(entry.def, "", {0, 0, 1}, bv_assets::math::Mat3::identity());
    if (!e) {
      g.warn(fmt::format("net: no tank def {}", entry.def));
      // Dropped, so that the warning does not come back on each tick; a new tank record for the id
      // can queue it again.
      c.pending_tanks.erase(id);
      continue;
    }
    const auto local = g.tank_of(*e);
    if (!local) continue;
    auto& world = g.world();
    world.set_team(*local, entry.team);
    world.set_player_name(*local, entry.player);
    if (auto* t = world.tank(*local)) {
      t->controlling_client = 1;
      t->replicated = true;
    }
    c.tanks[id] = {*e, *local};
  }
}

// Unlike a tank, a flag needs no history first. Its entry is erased before the attempt, so a
// definition that cannot be added is not retried.
void create_flags(ClientRep& c, ClientGame& g) {
  std::vector<std::pair<std::uint32_t, std::string>> due;
  for (const auto& [id, def] : c.pending_flags) {
    if (!c.flags.contains(id)) due.emplace_back(id, def);
  }
  for (const auto& [id, def] : due) {
    c.pending_flags.erase(id);
    const auto e = g.add_flag(def, "", {0, 0, 0});
    if (!e) continue;
    const auto local = g.flag_of(*e);
    if (!local) continue;
    c.flags[id] = {*e, *local};
    if (auto* f = g.world().flag(*local)) f->replicated = true;
  }
}

// Follows the server's choice of own tank and clears control while that tank has no local copy.
// The game hears through initial_control_set of the first controlled tank and not of later
// changes.
void update_control(ClientRep& c, ClientGame& g) {
  const auto it = c.tanks.find(c.own_tank);
  if (it == c.tanks.end()) {
    c.control.reset();
    return;
  }
  const EntityId e = it->second.first;
  if (c.control == e) return;
  c.control = e;
  if (!c.control_announced) {
    c.control_announced = true;
    g.initial_control_set(e);
  }
}

}  // namespace

// A plain name comes back unchanged. A hex key is looked up among the hashes of the game's
// definition names, and an unknown key gives an empty string.
std::string db_name(ClientRep& c, const ClientGame& g, std::string_view name) {
  const auto key = hex_key(name);
  if (!key) return std::string(name);
  // Built on first use and kept afterwards, so names added to the game later are not picked up
  // while the table has entries.
  if (c.def_names.empty()) {
    for (const auto& n : g.def_names()) {
      if (!n.empty()) c.def_names[rep::name_hash(n)] = n;
    }
  }
  const auto it = c.def_names.find(*key);
  return it != c.def_names.end() ? it->second : std::string{};
}

// Runs the records before the creation steps, since they fill the pending maps those steps read,
// and sets control last, so that an own tank created in this very call is found.
void pre_tick(ClientRep& c, ClientGame* game) {
  if (!advance_clock(c) || game == nullptr) return;
  // Called for its filling of the name table; the answer is dropped.
  if (c.def_names.empty()) (void)db_name(c, *game, "#00000000");

  std::vector<std::tuple<std::uint32_t, std::uint64_t, rep::Rep>> due;
  std::vector<std::tuple<std::uint32_t, std::uint64_t, rep::Rep>> later;
  for (auto& p : c.pending) {
    (static_cast<double>(std::get<0>(p)) <= c.render_time ? due : later).push_back(std::move(p));
  }
  c.pending = std::move(later);
  // std::sort does not keep the order of equals, so the second number decides between records of
  // one tick.
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return std::pair{std::get<0>(a), std::get<1>(a)} < std::pair{std::get<0>(b), std::get<1>(b)};
  });
  Applier applier(c, *game);
  for (const auto& p : due) applier.apply(std::get<2>(p));

  create_due_tanks(c, *game);
  create_flags(c, *game);
  update_control(c, *game);
}

}  // namespace bv_netgame::replicate
