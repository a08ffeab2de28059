// A client's game for replication tests: a world, entities numbered from 1, tank and
// projectile types by name, pads made as power-up pads.
#pragma once

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bv_base/text.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_game/world.hpp"

namespace bv_netgame::testing {

// Each object lives twice: in the world under its own typed id, and in the entity table under the
// number make() handed out. The add methods fill both and remove_entity() clears both, so a test
// that edits the world directly leaves the table pointing at objects that are gone. Definition
// names match without regard to case.
class FakeClientGame final : public replicate::ClientGame {
 public:
  using EntityId = replicate::EntityId;
  using Object = std::variant<bv_game::TankId, bv_game::FlagId, bv_game::TriggerId>;

  bv_game::world::World w;
  std::map<std::string, std::shared_ptr<bv_game::data::TankParams>> tank_types;
  std::map<std::string, std::shared_ptr<bv_game::data::ProjectileParams>> projectile_types;
  std::vector<std::string> defs;  // the definitions the server sent
  std::map<std::uint32_t, Object> entities;
  std::vector<std::string> warnings;
  std::vector<EntityId> announced;
  // Only ever goes up, so the number of a removed entity is not handed out again and a stale id
  // finds nothing.
  std::uint32_t next = 1;

  FakeClientGame() { w.config.authoritative = false; }

  bv_game::world::World& world() override { return w; }

  std::optional<EntityId> add_tank(std::string_view def, std::string_view name, bv_game::geom::Vec3 at,
                                   const bv_game::geom::Mat3& rotation) override {
    // A tank type must be registered in tank_types first. An unknown name returns nothing and
    // leaves both the world and the numbering untouched.
    const auto it = find(tank_types, def);
    if (it == tank_types.end()) return std::nullopt;
    const auto id = w.add_tank_at(it->second, at, rotation);
    w.set_player_name(id, name);
    return make(id);
  }
  std::optional<EntityId> add_flag(std::string_view def, std::string_view, bv_game::geom::Vec3 at) override {
    // Unlike tanks, flags need no registration: any definition name is accepted and gets fresh
    // parameters holding just that name.
    auto params = std::make_shared<bv_game::data::FlagParams>();
    params->name = std::string(def);
    return make(w.add_flag(params, at));
  }
  std::optional<EntityId> add_trigger(const bv_assets::mission::SceneObject& o) override {
    auto params = std::make_shared<bv_game::data::PowerUpParams>();
    params->name = std::string(o.get("def").value_or(""));
    bv_game::geom::Affine at;
    const auto pos = o.get("position").value_or("");
    std::array<float, 3> xyz{};
    // from_chars does not skip spaces, so the loop does. A component that is missing or unreadable
    // stays 0 and the pointer stays put: "4 5" gives {4, 5, 0}, and "4 x 6" gives {4, 0, 0}
    // because the third read stops at the x again.
    const char* p = pos.data();
    const char* end = pos.data() + pos.size();
    for (auto& v : xyz) {
      while (p < end && *p == ' ') ++p;
      p = std::from_chars(p, end, v).ptr;
    }
    at.translation = {xyz[0], xyz[1], xyz[2]};
    return make(w.add_power_up(o.class_name, at, {}, params));
  }
  void remove_entity(EntityId id) override {
    const auto it = entities.find(static_cast<std::uint32_t>(id));
    if (it == entities.end()) return;
    if (const auto* t = std::get_if<bv_game::TankId>(&it->second)) {
      std::erase_if(w.tanks, [&](const auto& x) { return x.id == *t; });
    } else if (const auto* f = std::get_if<bv_game::FlagId>(&it->second)) {
      std::erase_if(w.flags, [&](const auto& x) { return x.id == *f; });
    } else if (const auto* p = std::get_if<bv_game::TriggerId>(&it->second)) {
      std::erase_if(w.triggers, [&](const auto& x) { return x.id == *p; });
    }
    // Erased last, because t, f and p above point into this entry and the predicates read through
    // them.
    entities.erase(it);
  }
  void set_def(EntityId, std::string_view) override {}
  std::optional<predict::ProjectileRef> projectile(std::string_view def) override {
    const auto it = find(projectile_types, def);
    if (it == projectile_types.end()) return std::nullopt;
    return it->second;
  }
  std::optional<bv_game::TankId> tank_of(EntityId id) const override { return get<bv_game::TankId>(id); }
  std::optional<bv_game::FlagId> flag_of(EntityId id) const override { return get<bv_game::FlagId>(id); }
  std::optional<bv_game::TriggerId> trigger_of(EntityId id) const override {
    return get<bv_game::TriggerId>(id);
  }
  // Reverse lookup by scanning the table. Comparing whole variants checks the kind as well as the
  // value, so a tank whose id has the same number as the trigger does not match.
  std::optional<EntityId> entity_of(bv_game::TriggerId id) const override {
    for (const auto& [e, o] : entities) {
      if (o == Object{id}) return EntityId{e};
    }
    return std::nullopt;
  }
  std::vector<std::string> def_names() const override { return defs; }
  std::optional<std::string> find_def(std::string_view name) const override {
    for (const auto& d : defs) {
      // Returns the spelling the server sent, not the one asked for: with "Heavy" in defs, asking
      // for "HEAVY" gives "Heavy".
      if (bv_base::text::iequals(d, name)) return d;
    }
    return std::nullopt;
  }
  void warn(std::string_view line) override { warnings.emplace_back(line); }
  void initial_control_set(EntityId id) override { announced.push_back(id); }

 private:
  template <typename Map>
  static typename Map::const_iterator find(const Map& m, std::string_view name) {
    // The maps are ordered by case-sensitive keys, so their own find() would miss "heavy" stored
    // as "Heavy". If two keys differ only in case, the first in map order wins.
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (bv_base::text::iequals(it->first, name)) return it;
    }
    return m.end();
  }
  EntityId make(Object o) {
    const std::uint32_t e = next++;
    entities[e] = o;
    return EntityId{e};
  }
  template <typename T>
  std::optional<T> get(EntityId id) const {
    const auto it = entities.find(static_cast<std::uint32_t>(id));
    if (it == entities.end()) return std::nullopt;
    // An id of another kind gives nothing, just like an unknown id, so flag_of() on a tank's
    // entity is empty rather than an error.
    if (const auto* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
  }
};

}  // namespace bv_netgame::testing
